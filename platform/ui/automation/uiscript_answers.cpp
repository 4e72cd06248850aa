// The answers a script prepares for the program's message boxes, file dialogs and popup
// menus, given as a user would give them.
#include "platform/ui/automation/uiscript_p.h"

#include <filesystem>

namespace tsl::ui::script {

namespace {

// The picture a message box shows beside its text.
const char* IconKind(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "none";
    }
}

// The items of a popup menu for the transcript: text=id, with disabled and checked marks.
std::string MenuItems(const CMenu& menu)
{
    std::string out;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const UINT id = menu.GetMenuItemID(i);
        if (id == 0)
            continue; // a separator
        std::string text;
        menu.GetMenuString(UINT(i), text, MF_BYPOSITION);
        if (!out.empty())
            out += ", ";
        if (CMenu* sub = menu.GetSubMenu(i)) {
            out += Quote(text) + " [" + MenuItems(*sub) + "]";
            continue;
        }
        const UINT state = menu.GetMenuState(UINT(i), MF_BYPOSITION);
        out += Quote(text) + "=" + std::to_string(id);
        if (state & (MF_GRAYED | MF_DISABLED))
            out += " disabled";
        if (state & MF_CHECKED)
            out += " checked";
    }
    return out;
}

} // namespace

Answers::Answers(Transcript& out) : m_out(out)
{
    SetMessageBoxResponder([this](const MessageBoxRequest& box) { return AnswerBox(box); });
    SetPickerSeam([this](const PickerRequest& request) { return AnswerPicker(request); });
    SetMenuTracker(this);
}

Answers::~Answers()
{
    SetMessageBoxResponder(nullptr);
    SetPickerSeam(nullptr);
    SetMenuTracker(nullptr);
}

// Popup menus go to the script, as message boxes do.
UINT Answers::Track(CMenu& menu, UINT, POINT screen, CWnd*)
{
    m_out.Write("popup menu at " + std::to_string(screen.x) + "," + std::to_string(screen.y) + ": " + MenuItems(menu));
    if (m_menus.empty())
        m_out.FailInside("(popup menu)", "a popup menu came with no prepared answer");
    const UINT id = m_menus.front();
    m_menus.pop_front();
    if (id == 0) {
        m_out.Write("  cancelled");
        return 0;
    }
    // A user can only pick an item that is there and enabled.
    const UINT state = menu.GetMenuState(id, MF_BYCOMMAND);
    if (state == UINT(-1) || (state & MF_POPUP))
        m_out.FailInside("(popup menu)", "the menu has no item " + std::to_string(id));
    if (state & (MF_GRAYED | MF_DISABLED))
        m_out.FailInside("(popup menu)", "the menu item " + std::to_string(id) + " is disabled");
    m_out.Write("  chose " + std::to_string(id));
    return id;
}

int Answers::AnswerBox(const MessageBoxRequest& box)
{
    m_out.Write("message box " + Quote(box.caption) + ": " + Quote(box.text) + " icon=" + IconKind(box.type));
    if (m_boxes.empty())
        m_out.FailInside("(message box)", "a message box came with no prepared answer");
    const int answer = m_boxes.front();
    m_boxes.pop_front();
    m_out.Write("  answered " + std::to_string(answer));
    return answer;
}

// The path a user would end up with: a relative one in the dialog's folder, the default
// extension added to a name without one when saving. What the dialog would refuse (a
// missing file to open, a missing folder) fails the run.
std::optional<std::string> Answers::AnswerPicker(const PickerRequest& r)
{
    static const char* const kinds[] = {"open", "save", "folder"};
    m_out.Write(std::string("file dialog ") + kinds[r.kind] + " " + Quote(r.title));
    if (m_files.empty())
        m_out.FailInside("(file dialog)", "a file dialog came with no prepared answer");
    const std::optional<std::string> answer = m_files.front();
    m_files.pop_front();
    if (!answer) {
        m_out.Write("  cancelled");
        return std::nullopt;
    }
    namespace fs = std::filesystem;
    fs::path path(*answer);
    std::error_code ec;
    if (path.is_relative())
        path = (r.startFolder.empty() ? fs::current_path(ec) : fs::path(r.startFolder)) / path;
    if (r.kind == PickerRequest::SaveFile && !r.defaultExt.empty() && !path.has_extension())
        path += "." + r.defaultExt;
    path = path.lexically_normal();
    if (r.kind == PickerRequest::Folder && !fs::is_directory(path, ec))
        m_out.FailInside("(file dialog)", "no such folder " + Quote(path.string()));
    if (r.kind == PickerRequest::OpenFile && !fs::is_regular_file(path, ec))
        m_out.FailInside("(file dialog)", "no such file " + Quote(path.string()));
    if (r.kind == PickerRequest::SaveFile && !fs::is_directory(path.parent_path(), ec))
        m_out.FailInside("(file dialog)", "no such folder " + Quote(path.parent_path().string()));
    m_out.Write("  answered " + Quote(path.string()));
    return path.string();
}

} // namespace tsl::ui::script
