/*
 * Connects dialogs and the main window to HTML Help: it finds and remembers the help file, calls
 * the help engine, and adds F1, WM_HELP and right-click "Was ist das?" handling to dialogs.
 * GetHelpFile leaves the choice of file to admin::GetHelpFile, handing it callbacks that open a
 * file, search PATH, ask a yes/no question and pick a file. The result is kept in one process-wide
 * state. ShowContextHelp turns a control id and a help id into either a WM_HELP-style popup call
 * or a context call. Every call that shows help does nothing when the help engine is not
 * available.
 */
#include "tslRouterAdmin/ui/AdminHelp.h"

#include "platform/ui/framework/filedialog.h"
#include "platform/ui/framework/frame.h"
#include "platform/ui/controls/menu.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace admin {

using namespace tsl;
using namespace tsl::ui;

namespace {

// The id of the single item, compared with what TrackPopupMenu returns.
constexpr UINT kWhatsThisCommand = 1;

struct HelpState {
    std::string appHelpPath;
    std::string helpFile;
};

HelpState& State()
{
    // One state for the whole process, made on first use.
    static HelpState s;
    return s;
}

bool CanOpen(const std::string& path)
{
    // True when the path can be opened for reading as a file.
    std::ifstream in(path, std::ios::binary);
    return bool(in);
}

// The name with its extension in the folders of PATH.
std::string SearchPathFor(const std::string& name, const std::string& extension)
{
    // The folders are split at ':' and empty entries are skipped. The first folder whose name plus
    // extension can be opened wins. The result is an empty string when PATH is unset or nothing
    // matches.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / (name + extension);
        if (CanOpen(candidate.string()))
            return candidate.string();
    }
    return {};
}

// "&Was ist das?" as the one item of the right click's menu.
CMenu* WhatsThisMenu()
{
    // Built once, on the first call that finds help available. Availability is checked on every
    // call, so null is returned whenever help is not available, even after the menu was built.
    static std::unique_ptr<CMenu> menu;
    if (!menu && GetHtmlHelp().Available()) {
        menu = std::make_unique<CMenu>();
        menu->CreatePopupMenu();
        menu->InsertMenu(0, MF_BYPOSITION | MF_STRING, kWhatsThisCommand, "&Was ist das?");
    }
    return GetHtmlHelp().Available() ? menu.get() : nullptr;
}

void ShowNoHelpPopup(CWnd& dialog, CWnd& control)
{
    RECT r{};
    control.GetWindowRect(&r);
    HH_POPUP popup;
    popup.idString = 0;
    popup.pszText = admin::kNoHelpText;
    // The popup is centred on the control it answers for.
    popup.pt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    popup.pszFont = "MS Sans Serif,8,,";
    CallHtmlHelp(&dialog, {}, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

bool ShowWhatsThis(CDialog& dialog, const DialogHelp& help, const HELPINFO& info)
{
    CWnd* window = CWnd::FromHandle(static_cast<HWND>(info.hItemHandle));
    // Whether the help request came from a help popup window itself.
    const bool onPopup = window && window->GetClassName() == "hh_popup";
    const int windowId = window ? window->GetDlgCtrlID() : 0;
    const bool tabStop = window && (window->GetStyle() & WS_TABSTOP);
    const admin::WhatsThisDecision d =
        admin::DecideWhatsThis(onPopup, info.iCtrlId, windowId, tabStop, help.table, help.controlIdsAreHelpIds);
    switch (d.kind) {
    case admin::WhatsThis::ControlHelp: ShowContextHelp(window ? window : &dialog, d.controlId, d.helpId); return true;
    case admin::WhatsThis::NoHelpPopup:
        if (window)
            ShowNoHelpPopup(dialog, *window);
        return true;
    case admin::WhatsThis::NotHandled: break;
    }
    return false;
}

void ShowContextMenuHelp(CDialog& dialog, const DialogHelp& help, CWnd* clicked, POINT screen)
{
    CMenu* menu = WhatsThisMenu();
    if (!menu || !clicked)
        return;
    CWnd* target = clicked;
    // A right click on the dialog itself, rather than on a control, looks for the visible child
    // under the point. When children overlap, the last one in child order wins.
    if (clicked == &dialog) {
        target = nullptr;
        for (CWnd* c = dialog.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
            RECT r{};
            c->GetWindowRect(&r);
            if (c->IsWindowVisible() && screen.x >= r.left && screen.x < r.right && screen.y >= r.top &&
                screen.y < r.bottom)
                target = c;
        }
    }
    if (!target)
        return;
    const int control = target->GetDlgCtrlID();
    const int helpId = admin::FindHelpId(help.table, control, help.controlIdsAreHelpIds);
    // Controls without a help id get no menu.
    if (helpId == 0)
        return;
    // TPM_NONOTIFY keeps the menu's messages away from the dialog, and TPM_RETURNCMD returns the
    // choice, 0 when the menu is dismissed.
    const UINT command = UINT(menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                                   screen.x, screen.y, &dialog));
    if (command == kWhatsThisCommand)
        ShowContextHelp(target, control, helpId);
}

} // namespace

void SetAppHelpPath(std::string path)
{
    State().appHelpPath = std::move(path);
}
const std::string& AppHelpPath()
{
    return State().appHelpPath;
}
const std::string& ResolvedHelpFile()
{
    return State().helpFile;
}
void ResetHelpFile()
{
    State().helpFile.clear();
}

std::string GetHelpFile(CWnd* owner)
{
    HelpState& s = State();
    admin::HelpFileEnv env;
    env.canOpen = CanOpen;
    env.search = SearchPathFor;
    // The owner's window, or none, parents the question box and the file dialog.
    env.ask = [owner](const std::string& question) {
        const HWND hwnd = owner ? owner->GetSafeHwnd() : nullptr;
        return tsl::ui::MessageBox(hwnd, question, "tslRouterAdmin", MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
    };
    env.pick = [owner](const std::string& initialName) -> std::optional<std::string> {
        CFileDialog dialog(TRUE, ".chm", initialName.c_str(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                           "HTML Help Files (*.chm)|*.chm||", owner);
        if (dialog.DoModal() != IDOK)
            return std::nullopt;
        return dialog.GetPathName();
    };
    // ResetHelpFile clears the stored file passed here, so the next call looks for the file again.
    return admin::GetHelpFile(s.helpFile, s.appHelpPath, env);
}

HWND CallHtmlHelp(CWnd* window, const std::string& file, UINT command, DWORD_PTR data)
{
    IHtmlHelp& help = GetHtmlHelp();
    if (!help.Available())
        return nullptr;
    std::string target = file;
    // The marker stands for "the resolved help file". If none can be found, no call is made and
    // null is returned.
    if (file == kHelpFileMarker) {
        target = GetHelpFile(window);
        if (target.empty())
            return nullptr;
    }
    return help.Call(window ? window->GetSafeHwnd() : nullptr, target, command, data);
}

void ShowContextHelp(CWnd* window, int controlId, int helpId)
{
    if (!GetHtmlHelp().Available())
        return;
    const std::string file = GetHelpFile(window);
    const auto call = admin::ContextHelpCall(controlId, helpId, file);
    if (!call)
        return;
    if (call->command == admin::kHelpWmHelpCommand) {
        // A control-id and help-id pair followed by a terminating pair of zeros.
        const DWORD ids[4] = {DWORD(call->controlId), DWORD(call->helpId), 0, 0};
        CallHtmlHelp(window, call->file, HH_TP_HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(ids));
    } else {
        CallHtmlHelp(window, call->file, HH_HELP_CONTEXT, DWORD_PTR(DWORD(call->helpId)));
    }
}

void AttachDialogHelp(CDialog& dialog, DialogHelp help)
{
    // The three handlers share one copy of the help table. They capture the dialog by reference
    // and live as its own handlers.
    auto shared = std::make_shared<DialogHelp>(std::move(help));
    dialog.AddMessage(WM_HELP, [&dialog, shared](WPARAM, LPARAM l) -> LRESULT {
        const auto* info = reinterpret_cast<const HELPINFO*>(l);
        return info && ShowWhatsThis(dialog, *shared, *info) ? TRUE : FALSE;
    });
    dialog.AddMessage(WM_CONTEXTMENU, [&dialog, shared](WPARAM w, LPARAM l) -> LRESULT {
        // Cast to signed short so that negative screen coordinates on monitors left of or above
        // the primary one keep their sign.
        const POINT screen{short(LOWORD(l)), short(HIWORD(l))};
        ShowContextMenuHelp(dialog, *shared, CWnd::FromHandle(reinterpret_cast<HWND>(w)), screen);
        return 0;
    });
    dialog.AddCommand(ID_HELP, [&dialog, shared] {
        // A helpContextId of -1 or below means the dialog has no F1 topic.
        if (shared->helpContextId > -1)
            ShowContextHelp(&dialog, 0, shared->helpContextId);
    });
}

bool HasWhatsThisMenu()
{
    // True only while help is available, since the menu is withheld otherwise.
    return WhatsThisMenu() != nullptr;
}

} // namespace admin
