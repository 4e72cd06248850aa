// The UI-script runner: steps by control id, run one per event-loop turn on the GUI thread so
// that a step which opens a modal dialog lets the following steps run inside that dialog's loop.
#include "platform/ui/automation/uiscript.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/busywait.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/controls/dragdrop.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/framework/frame.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/controls/menu.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/automation/screenshot_p.h"
#include "platform/ui/controls/treectrl.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/core/wnd.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

// Qt's way of offering a key to the shortcuts (accelerators, mnemonics) before the focus gets
// it, as the window system's key path does; Qt's own test library sends keys through it too.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace tsl::ui {

namespace {

// Words separated by blanks; "..." keeps blanks, with \" and \\ inside.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    word += line[i++];
                else
                    word += c;
            }
            if (!closed) {
                error = "unterminated quotes";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

struct VerbRule {
    size_t minArgs;
    size_t maxArgs;
    const char* usage;
};

const std::map<std::string, VerbRule>& Verbs()
{
    static const std::map<std::string, VerbRule> verbs = {
        {"wait", {2, 3, "wait window \"<title>\" [ms] | wait dialog <template id> [ms]"}},
        {"set", {2, 2, "set <control id> \"<text>\""}},
        {"click", {1, 1, "click <control id>"}},
        {"check", {2, 2, "check <control id> <0|1|2>"}},
        {"select", {2, 2, "select <control id> \"<text>\" | #<index>"}},
        {"key", {1, 1, "key \"<keys>\""}},
        {"type", {1, 1, "type \"<text>\""}},
        {"answer", {1, 1, "answer <IDOK|IDCANCEL|IDYES|IDNO|number>"}},
        {"file", {1, 1, "file \"<path>\" | file cancel"}},
        {"menu", {1, 1, "menu <command id> | menu cancel"}},
        {"rclick", {1, 2, "rclick <control id> [\"<row or item>\"]"}},
        {"dclick", {1, 2, "dclick <control id> [\"<row or item>\"]"}},
        {"drag", {4, 4, "drag <control id> \"<row or item>\" <control id> \"<row or item>\""}},
        {"command", {1, 1, "command <command id>"}},
        {"expect", {2, 2, "expect <control id> \"<text>\""}},
        {"dump", {0, 0, "dump"}},
        {"screenshot", {1, 1, "screenshot <name>"}},
        {"quit", {0, 1, "quit [exit code]"}},
    };
    return verbs;
}

bool ParseNumber(const std::string& s, long& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    out = v;
    return true;
}

bool ParseAnswer(const std::string& s, int& out)
{
    static const std::map<std::string, int> names = {{"IDOK", IDOK},       {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
                                                     {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},
                                                     {"IDNO", IDNO}};
    if (auto it = names.find(s); it != names.end()) {
        out = it->second;
        return true;
    }
    long v = 0;
    if (!ParseNumber(s, v) || v < 0 || v > 0xFFFF)
        return false;
    out = int(v);
    return true;
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

QWidget* TopOf(QWidget* w)
{
    return w ? w->window() : nullptr;
}

// What a user reads on a window: a status bar shows the text of its first pane.
std::string TextOf(CWnd* wnd)
{
    if (auto* status = dynamic_cast<CStatusBar*>(wnd))
        return status->GetPaneText(0);
    return wnd->GetWindowText();
}

// A password edit shows its text masked, to a user and in the transcript.
bool IsPassword(CWnd* wnd)
{
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(wnd));
    return edit && edit->echoMode() != QLineEdit::Normal;
}

std::string ShownText(CWnd* wnd)
{
    return IsPassword(wnd) ? std::string("***") : TextOf(wnd);
}

std::string ColorText(const QVariant& v)
{
    if (!v.isValid())
        return "default";
    QColor c = v.canConvert<QBrush>() ? v.value<QBrush>().color() : v.value<QColor>();
    return c.isValid() ? c.name().toStdString() : std::string("default");
}

// A report list as a user reads it: the headings in their shown order with their widths, then
// each row's cells in that order, its text colour and whether it is selected.
void DumpList(std::ostringstream& out, CListCtrl* list, const std::string& indent)
{
    detail::ListView* view = detail::ListViewOf(*list);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return;
    QHeaderView* header = view->header();
    std::vector<int> columns;
    for (int v = 0; v < header->count(); ++v)
        columns.push_back(header->logicalIndex(v));
    out << indent << "columns:";
    for (int c : columns)
        out << ' ' << Quote(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString()) << '='
            << header->sectionSize(c);
    out << '\n';
    QItemSelectionModel* selection = view->selectionModel();
    for (int r = 0; r < model->rowCount(); ++r) {
        out << indent << "row " << r << ':';
        for (int c : columns)
            out << ' ' << Quote(model->index(r, c).data(Qt::DisplayRole).toString().toStdString());
        const std::string color = ColorText(model->index(r, columns.empty() ? 0 : columns[0]).data(Qt::ForegroundRole));
        out << " color=" << color;
        // A cell drawn in another colour than its row's first is named.
        for (size_t i = 1; i < columns.size(); ++i) {
            const std::string cell = ColorText(model->index(r, columns[i]).data(Qt::ForegroundRole));
            if (cell != color)
                out << " color" << i << '=' << cell;
        }
        if (selection && selection->isRowSelected(r, QModelIndex()))
            out << " selected";
        out << '\n';
    }
}

// A tree: every item with its path of texts, open or closed, selected or not.
void DumpTree(std::ostringstream& out, QTreeWidget* tree, const std::string& indent)
{
    std::function<void(QTreeWidgetItem*, const std::string&)> walk = [&](QTreeWidgetItem* item, const std::string& up) {
        const std::string path = up.empty() ? item->text(0).toStdString() : up + "/" + item->text(0).toStdString();
        out << indent << "item " << Quote(path) << (item->isExpanded() ? " expanded" : " collapsed");
        if (item->isSelected())
            out << " selected";
        out << '\n';
        for (int c = 0; c < item->childCount(); ++c)
            walk(item->child(c), path);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), "");
}

void DumpOne(std::ostringstream& out, CWnd* wnd, int depth)
{
    RECT r{};
    wnd->GetWindowRect(&r);
    const std::string indent(size_t(depth) * 2, ' ');
    out << indent << wnd->GetClassName() << " id=" << wnd->GetDlgCtrlID() << ' ' << Quote(ShownText(wnd)) << " ["
        << r.left << ',' << r.top << ',' << (r.right - r.left) << ',' << (r.bottom - r.top) << ']'
        << (wnd->IsWindowEnabled() ? " enabled" : " disabled") << (wnd->IsWindowVisible() ? " visible" : " hidden");
    if (auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd)); b && b->isCheckable())
        out << " checked=" << wnd->SendMessage(BM_GETCHECK);
    if (auto* date = qobject_cast<QDateEdit*>(WidgetOf(wnd)))
        out << " date=" << date->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
    out << '\n';
    if (auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(wnd)))
        DumpTree(out, tree, indent + "  ");
    else if (auto* list = dynamic_cast<CListCtrl*>(wnd))
        DumpList(out, list, indent + "  ");
}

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

class Runner : public QObject, public MenuTracker {
public:
    Runner(std::vector<UiScriptStep> steps, const std::string& transcript) : m_steps(std::move(steps))
    {
        if (!transcript.empty()) {
            // What was typed or read may be private: the transcript is the user's alone.
            const int fd = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0 && ::fchmod(fd, 0600) == 0)
                m_file = ::fdopen(fd, "w");
            else if (fd >= 0)
                ::close(fd);
            if (!m_file)
                std::fprintf(stderr, "UI script: cannot write the transcript %s\n", transcript.c_str());
        }
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        SetMessageBoxResponder([this](const MessageBoxRequest& box) { return AnswerBox(box); });
        SetPickerSeam([this](const PickerRequest& request) { return AnswerPicker(request); });
        SetMenuTracker(this);
        // Answers prepared at the top of the script also serve what the program asks before
        // its first window is shown.
        while (m_index < m_steps.size() && IsPreparation(m_steps[m_index].verb)) {
            const UiScriptStep& step = m_steps[m_index++];
            m_lastLine = step.line;
            Write("ok   " + step.source);
            Run(step);
        }
    }
    ~Runner() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    // Popup menus go to the script, as message boxes do.
    UINT Track(CMenu& menu, UINT, POINT screen, CWnd*) override
    {
        Write("popup menu at " + std::to_string(screen.x) + "," + std::to_string(screen.y) + ": " + MenuItems(menu));
        if (m_menus.empty())
            FailInside("(popup menu)", "a popup menu came with no prepared answer");
        const UINT id = m_menus.front();
        m_menus.pop_front();
        if (id == 0) {
            Write("  cancelled");
            return 0;
        }
        // A user can only pick an item that is there and enabled.
        const UINT state = menu.GetMenuState(id, MF_BYCOMMAND);
        if (state == UINT(-1) || (state & MF_POPUP))
            FailInside("(popup menu)", "the menu has no item " + std::to_string(id));
        if (state & (MF_GRAYED | MF_DISABLED))
            FailInside("(popup menu)", "the menu item " + std::to_string(id) + " is disabled");
        Write("  chose " + std::to_string(id));
        return id;
    }

protected:
    // While the script moves the mouse, the real pointer's events would interleave with its
    // own (warping the pointer on a display makes some): they are held back.
    bool eventFilter(QObject*, QEvent* ev) override
    {
        if (m_buttons == Qt::NoButton || !ev->spontaneous())
            return false;
        switch (ev->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return true;
        default: return false;
        }
    }

public:
    void Start()
    {
        Write("start " + std::to_string(m_steps.size()) + " steps");
        m_timer.start();
    }

private:
    static bool IsPreparation(const std::string& verb) { return verb == "answer" || verb == "file" || verb == "menu"; }

    void Write(const std::string& line)
    {
        if (m_file) {
            std::fprintf(m_file, "%s\n", line.c_str());
            std::fflush(m_file);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    [[noreturn]] void Fail(const UiScriptStep& step, const std::string& why)
    {
        const std::string line = "FAIL line " + std::to_string(step.line) + ": " + step.source + ": " + why;
        Write(line);
        std::fprintf(stderr, "UI script: %s\n", line.c_str());
        std::fflush(nullptr);
        ::_exit(kUiScriptFailed);
    }

    // A failure in what the program opened during the step running now.
    [[noreturn]] void FailInside(const std::string& what, const std::string& why)
    {
        UiScriptStep inside;
        inside.line = m_lastLine;
        inside.source = what;
        Fail(inside, why);
    }

    int AnswerBox(const MessageBoxRequest& box)
    {
        Write("message box " + Quote(box.caption) + ": " + Quote(box.text) + " icon=" + IconKind(box.type));
        if (m_answers.empty())
            FailInside("(message box)", "a message box came with no prepared answer");
        const int answer = m_answers.front();
        m_answers.pop_front();
        Write("  answered " + std::to_string(answer));
        return answer;
    }

    // The path a user would end up with: a relative one in the dialog's folder, the default
    // extension added to a name without one when saving. What the dialog would refuse (a
    // missing file to open, a missing folder) fails the run.
    std::optional<std::string> AnswerPicker(const PickerRequest& r)
    {
        static const char* const kinds[] = {"open", "save", "folder"};
        Write(std::string("file dialog ") + kinds[r.kind] + " " + Quote(r.title));
        if (m_files.empty())
            FailInside("(file dialog)", "a file dialog came with no prepared answer");
        const std::optional<std::string> answer = m_files.front();
        m_files.pop_front();
        if (!answer) {
            Write("  cancelled");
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
            FailInside("(file dialog)", "no such folder " + Quote(path.string()));
        if (r.kind == PickerRequest::OpenFile && !fs::is_regular_file(path, ec))
            FailInside("(file dialog)", "no such file " + Quote(path.string()));
        if (r.kind == PickerRequest::SaveFile && !fs::is_directory(path.parent_path(), ec))
            FailInside("(file dialog)", "no such folder " + Quote(path.parent_path().string()));
        Write("  answered " + Quote(path.string()));
        return path.string();
    }

    // The window the steps act on: the one last waited for, while it is still shown; else the
    // active modal dialog; else the active window.
    QWidget* Current()
    {
        if (m_current && m_current->isVisible())
            return m_current;
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        return QApplication::activeWindow();
    }

    CWnd* Control(const UiScriptStep& step, const std::string& idText)
    {
        long id = 0;
        if (!ParseNumber(idText, id))
            Fail(step, "not a control id: " + idText);
        QWidget* top = Current();
        if (!top)
            Fail(step, "no window to act on");
        CWnd* hidden = nullptr;
        for (HWND h : AllWindows()) {
            CWnd* wnd = CWnd::FromHandle(h);
            if (!wnd || wnd->GetDlgCtrlID() != int(id) || TopOf(WidgetOf(wnd)) != top || WidgetOf(wnd) == top)
                continue;
            if (wnd->IsWindowVisible())
                return wnd;
            if (!hidden)
                hidden = wnd;
        }
        if (hidden)
            return hidden;
        Fail(step, "no control " + idText + " in " + Quote(top->windowTitle().toStdString()));
    }

    void Tick()
    {
        // The program waits inside a command: a user could not act now, so neither does the script.
        if (m_pending || CBusyWait::Active())
            return;
        // A menu of Qt's own (an edit's) has a loop of its own that no step can answer.
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->inherits("QMenu")) {
            popup->close();
            FailInside("(menu)", "a menu came that the script cannot answer");
        }
        if (m_quitting && m_gesture.empty()) {
            CloseNext();
            return;
        }
        if (!m_gesture.empty()) {
            // One mouse event per turn, as a user's hand makes them; an event that opens a
            // modal loop lets the rest run inside it.
            std::function<void()> next = std::move(m_gesture.front());
            m_gesture.pop_front();
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this, next = std::move(next)] {
                    m_pending = false;
                    next();
                },
                Qt::QueuedConnection);
            return;
        }
        if (m_index >= m_steps.size()) {
            m_timer.stop();
            Write("end");
            return;
        }
        const UiScriptStep step = m_steps[m_index];
        if (step.verb == "wait") {
            if (!m_waiting) {
                m_waiting = true;
                m_waitClock.start();
            }
            if (QWidget* w = FindWindow(step)) {
                m_waiting = false;
                m_current = w;
                ++m_index;
                Write("ok   " + step.source);
                return;
            }
            long limit = 30000;
            if (step.args.size() == 3)
                ParseNumber(step.args[2], limit);
            if (m_waitClock.elapsed() > limit)
                Fail(step, "no such window within " + std::to_string(limit) + " ms");
            return;
        }
        // Advance first: a step that opens a modal dialog returns only when that dialog ends,
        // and the steps after it run inside the dialog's own loop meanwhile.
        // The action runs from the event loop, not from this timer's handler: Qt does not
        // fire a timer again while its handler runs, so a modal loop opened here would stall.
        ++m_index;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this, step] {
                m_pending = false;
                m_lastLine = step.line;
                Write("ok   " + step.source);
                Run(step);
            },
            Qt::QueuedConnection);
    }

    // The window a user would close next: the active modal one, else any shown window.
    static QWidget* WindowToClose()
    {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            return modal;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (w->isVisible() && type != Qt::ToolTip && type != Qt::Popup && type != Qt::SplashScreen &&
                !w->testAttribute(Qt::WA_DontShowOnScreen))
                return w;
        }
        return nullptr;
    }

    void QuitDone()
    {
        m_timer.stop();
        m_quitting = false;
        Write("end");
        std::fflush(nullptr);
        // A program that goes on with no window at all ends as when its last one closed.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }

    void CloseNext()
    {
        QWidget* w = WindowToClose();
        if (!w) {
            QuitDone();
            return;
        }
        if (w == m_closing) {
            // A window that refuses to close leaves the script where a user would be stuck.
            if (++m_closeTicks > 250)
                FailInside("(quit)", "the window " + Quote(w->windowTitle().toStdString()) + " does not close");
            return;
        }
        m_closing = w;
        m_closeTicks = 0;
        Write("  closing " + Quote(w->windowTitle().toStdString()));
        w->close();
        // The program may end as soon as its last window has gone.
        if (!WindowToClose())
            QuitDone();
    }

    // Without a window manager the window may never become active: keys go to the control
    // that has the focus inside the current window, as they would once it is.
    QWidget* KeyTarget()
    {
        QWidget* target = QApplication::focusWidget();
        if (QWidget* current = Current(); current && (!target || target->window() != current->window()))
            target = current->window()->focusWidget() ? current->window()->focusWidget() : current;
        return target;
    }

    QWidget* FindWindow(const UiScriptStep& step)
    {
        const std::string& kind = step.args[0];
        long templateId = 0;
        if (kind == "dialog" && !ParseNumber(step.args[1], templateId))
            Fail(step, "not a template id: " + step.args[1]);
        if (kind != "dialog" && kind != "window")
            Fail(step, "wait for a window or a dialog, not " + Quote(kind));
        for (HWND h : AllWindows()) {
            CWnd* wnd = CWnd::FromHandle(h);
            QWidget* w = WidgetOf(wnd);
            if (!w || !w->isWindow() || !w->isVisible())
                continue;
            if (kind == "dialog") {
                auto* dlg = dynamic_cast<CDialog*>(wnd);
                if (dlg && dlg->GetTemplateId() == UINT(templateId))
                    return w;
            } else if (w->windowTitle().toStdString() == step.args[1]) {
                return w;
            }
        }
        return nullptr;
    }

    void ClickAt(QWidget* target, QPoint pos)
    {
        QMouseEvent press(QEvent::MouseButtonPress, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    static bool ByIndex(const std::string& what, long& index)
    {
        return what.size() > 1 && what[0] == '#' && ParseNumber(what.substr(1), index);
    }

    // A tree item by its path of texts from the top, "top/child/...", each level above it
    // opened as a user does.
    QTreeWidgetItem* FindTreeItem(const UiScriptStep& step, QTreeWidget* tree, const std::string& path)
    {
        const QStringList parts = QString::fromStdString(path).split('/', Qt::SkipEmptyParts);
        QTreeWidgetItem* item = nullptr;
        for (int p = 0; p < parts.size(); ++p) {
            QTreeWidgetItem* found = nullptr;
            const int n = item ? item->childCount() : tree->topLevelItemCount();
            for (int c = 0; c < n && !found; ++c) {
                QTreeWidgetItem* child = item ? item->child(c) : tree->topLevelItem(c);
                if (child->text(0) == parts[p])
                    found = child;
            }
            if (!found)
                Fail(step, "no tree item " + Quote(parts[p].toStdString()));
            item = found;
            if (p + 1 < parts.size())
                item->setExpanded(true);
        }
        if (!item)
            Fail(step, "an empty tree path");
        return item;
    }

    // A list row by its index (#n) or by the text of its first column.
    int FindListRow(const UiScriptStep& step, QAbstractItemView* view, const std::string& what)
    {
        QAbstractItemModel* model = view->model();
        long index = -1;
        int row = -1;
        if (ByIndex(what, index)) {
            row = int(index);
        } else {
            const QString text = QString::fromStdString(what);
            for (int r = 0; r < model->rowCount() && row < 0; ++r)
                if (model->index(r, 0).data().toString() == text)
                    row = r;
        }
        if (row < 0 || row >= model->rowCount())
            Fail(step, "no such list row");
        return row;
    }

    static QAbstractItemView* ListViewOf(QWidget* w)
    {
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view)
            view = w->findChild<QAbstractItemView*>();
        return view && view->model() ? view : nullptr;
    }

    // A row or item picked with the mouse takes the focus, and its window becomes the
    // active one (without a window manager nothing else would make it so).
    static void TakeFocus(QWidget* w)
    {
        if (!w->window()->isActiveWindow())
            w->window()->activateWindow();
        w->setFocus(Qt::MouseFocusReason);
    }

    // A press gives the focus as Qt's own handling of a user's press does: to the first
    // widget from the one under the mouse outwards that takes the focus by a click, unless
    // the focus already lies on the way; its window becomes the active one.
    static void FocusByPress(QWidget* w)
    {
        if (!w->window()->isActiveWindow())
            w->window()->activateWindow();
        auto takesClicks = [](QWidget* f) { return (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus; };
        for (QWidget* f = w; f; f = f->parentWidget()) {
            QWidget* proxy = f;
            while (proxy->focusProxy())
                proxy = proxy->focusProxy();
            if (f->isEnabled() && takesClicks(f) && takesClicks(proxy)) {
                f->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (f->isWindow() || proxy->hasFocus())
                return;
        }
    }

    void Select(const UiScriptStep& step, CWnd* wnd, const std::string& what)
    {
        long index = -1;
        const bool byIndex = ByIndex(what, index);
        QWidget* w = WidgetOf(wnd);
        const QString text = QString::fromStdString(what);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const int i = byIndex ? int(index) : combo->findText(text, Qt::MatchFixedString);
            if (i < 0 || i >= combo->count())
                Fail(step, "no such item in the combo box");
            combo->setCurrentIndex(i);
            emit combo->activated(i);
            return;
        }
        if (auto* bar = w->findChild<QTabBar*>()) {
            int i = int(index);
            if (!byIndex) {
                i = -1;
                for (int t = 0; t < bar->count(); ++t)
                    if (bar->tabText(t).remove('&') == QString(text).remove('&'))
                        i = t;
            }
            if (i < 0 || i >= bar->count())
                Fail(step, "no such tab");
            ClickAt(bar, bar->tabRect(i).center());
            if (bar->currentIndex() != i)
                Fail(step, "the tab change was refused");
            return;
        }
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            QTreeWidgetItem* item = FindTreeItem(step, tree, what);
            tree->setCurrentItem(item);
            tree->scrollToItem(item);
            TakeFocus(tree);
            return;
        }
        if (QAbstractItemView* view = ListViewOf(w)) {
            const QModelIndex at = view->model()->index(FindListRow(step, view, what), 0);
            // As a click picks it: the row alone selected, and the start of a later Shift
            // selection (the view's own, which setting the current row resets). The view
            // would extend instead while it believes Shift held, as it does after a `key` step
            // with Shift; in single selection it never does.
            const QAbstractItemView::SelectionMode mode = view->selectionMode();
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setCurrentIndex(at);
            view->setSelectionMode(mode);
            view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->scrollTo(at);
            TakeFocus(view);
            return;
        }
        Fail(step, "cannot select in a " + wnd->GetClassName());
    }

    // Where a user puts the mouse on a control: on a list row, on a tree item's label (its
    // levels opened, scrolled into view), else the middle of the control. A screen point.
    QPoint Spot(const UiScriptStep& step, CWnd* wnd, const std::string& what)
    {
        QWidget* w = WidgetOf(wnd);
        if (what.empty())
            return w->mapToGlobal(w->rect().center());
        QRect rect;
        QWidget* area = nullptr;
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            QTreeWidgetItem* item = FindTreeItem(step, tree, what);
            tree->scrollToItem(item);
            auto* ours = dynamic_cast<detail::TreeWidget*>(tree);
            rect = ours ? ours->LabelRect(item) : tree->visualItemRect(item);
            area = tree->viewport();
        } else if (QAbstractItemView* view = ListViewOf(w)) {
            const QModelIndex at = view->model()->index(FindListRow(step, view, what), 0);
            view->scrollTo(at);
            rect = view->visualRect(at);
            area = view->viewport();
        } else {
            Fail(step, "no rows or items in a " + wnd->GetClassName());
        }
        const QPoint inside = rect.center();
        if (!rect.isValid() || !area->rect().contains(inside))
            Fail(step, "the row or item cannot be seen");
        return area->mapToGlobal(inside);
    }

    // A mouse event at a screen point, to the widget the platform gives it: the one holding
    // the mouse capture, else the one that took the press until its release, else the one
    // under the point in the current window.
    void MouseAt(QEvent::Type type, Qt::MouseButton button, QPoint global)
    {
        QCursor::setPos(global);
        QWidget* target = QWidget::mouseGrabber();
        if (!target && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            target = m_pressTarget;
        if (!target) {
            QWidget* top = Current();
            if (!top)
                FailInside("(mouse)", "no window under the mouse");
            target = top->childAt(top->mapFromGlobal(global));
            if (!target)
                target = top;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            if (m_buttons == Qt::NoButton)
                qApp->installEventFilter(this); // in front of the layer's own filter
            m_buttons |= button;
            m_pressTarget = target;
            if (type == QEvent::MouseButtonPress)
                FocusByPress(target);
        } else if (type == QEvent::MouseButtonRelease) {
            m_buttons &= ~Qt::MouseButtons(button);
        }
        QPointer<QWidget> guard(target);
        QMouseEvent ev(type, target->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                       m_buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &ev);
        if (type == QEvent::MouseButtonRelease && m_buttons == Qt::NoButton) {
            qApp->removeEventFilter(this);
            m_pressTarget = nullptr;
            // The menu request follows the right button's release, as on the platform.
            if (button == Qt::RightButton && guard) {
                QContextMenuEvent menu(QContextMenuEvent::Mouse, guard->mapFromGlobal(global), global);
                QApplication::sendEvent(guard, &menu);
            }
        }
    }

    // A right click, or a double click with the left button (press, release, the second press
    // that Qt and the platform report as the double click, release).
    void Clicks(const UiScriptStep& step, bool twice)
    {
        CWnd* wnd = Control(step, step.args[0]);
        if (!wnd->IsWindowEnabled())
            Fail(step, "the control is disabled");
        const QPoint at = Spot(step, wnd, step.args.size() > 1 ? step.args[1] : std::string());
        const Qt::MouseButton button = twice ? Qt::LeftButton : Qt::RightButton;
        m_gesture.push_back([this, at, button] { MouseAt(QEvent::MouseButtonPress, button, at); });
        m_gesture.push_back([this, at, button] { MouseAt(QEvent::MouseButtonRelease, button, at); });
        if (!twice)
            return;
        m_gesture.push_back([this, at] { MouseAt(QEvent::MouseButtonDblClick, Qt::LeftButton, at); });
        m_gesture.push_back([this, at] { MouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, at); });
    }

    // Press on the source, a few moves past the drag distance and on to the target, release.
    void Drag(const UiScriptStep& step)
    {
        CWnd* from = Control(step, step.args[0]);
        CWnd* to = Control(step, step.args[2]);
        const QPoint start = Spot(step, from, step.args[1]);
        const QPoint end = Spot(step, to, step.args[3]);
        m_gesture.push_back([this, start] { MouseAt(QEvent::MouseButtonPress, Qt::LeftButton, start); });
        const QPoint nudge(QApplication::startDragDistance() + 2, 0);
        m_gesture.push_back([this, p = start + nudge] { MouseAt(QEvent::MouseMove, Qt::NoButton, p); });
        constexpr int kMoves = 6;
        for (int i = 1; i <= kMoves; ++i) {
            const QPoint p = start + nudge + (end - start - nudge) * i / kMoves;
            m_gesture.push_back([this, p] { MouseAt(QEvent::MouseMove, Qt::NoButton, p); });
        }
        m_gesture.push_back([this, end] { MouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, end); });
    }

    void Run(const UiScriptStep& step)
    {
        const std::string& verb = step.verb;
        if (verb == "set") {
            CWnd* wnd = Control(step, step.args[0]);
            if (auto* date = qobject_cast<QDateEdit*>(WidgetOf(wnd))) {
                const QDate d = QDate::fromString(QString::fromStdString(step.args[1]), QStringLiteral("dd.MM.yyyy"));
                if (!d.isValid())
                    Fail(step, "not a date dd.mm.yyyy");
                date->setDate(d);
                return;
            }
            wnd->SetWindowText(step.args[1]);
        } else if (verb == "click") {
            CWnd* wnd = Control(step, step.args[0]);
            auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd));
            if (!b)
                Fail(step, "not a button: " + wnd->GetClassName());
            if (!b->isEnabled())
                Fail(step, "the button is disabled");
            b->click();
        } else if (verb == "check") {
            CWnd* wnd = Control(step, step.args[0]);
            long state = 0;
            auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd));
            if (!b || !b->isCheckable())
                Fail(step, "not a check box");
            if (!ParseNumber(step.args[1], state) || state < 0 || state > 2)
                Fail(step, "the state is 0, 1 or 2");
            if (!b->isEnabled())
                Fail(step, "the check box is disabled");
            // A user's click, so that the dialog hears of it; 2 is set directly.
            if (state != wnd->SendMessage(BM_GETCHECK)) {
                if (state == 2)
                    wnd->SendMessage(BM_SETCHECK, 2);
                else
                    b->click();
            }
            if (state != wnd->SendMessage(BM_GETCHECK))
                wnd->SendMessage(BM_SETCHECK, WPARAM(state));
        } else if (verb == "select") {
            Select(step, Control(step, step.args[0]), step.args[1]);
        } else if (verb == "key") {
            const QKeySequence seq = QKeySequence::fromString(QString::fromStdString(step.args[0]));
            if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown)
                Fail(step, "not a key: " + step.args[0]);
            if (QWidget* current = Current(); current && !current->window()->isActiveWindow())
                current->window()->activateWindow(); // the keys of a user go to the window acted on
            QWidget* target = KeyTarget();
            if (!target)
                Fail(step, "no window has the focus");
            const QKeyCombination combo = seq[0];
            // As the window system delivers a key: the shortcuts first (a frame's accelerators,
            // a dialog's "&" mnemonics with Alt), the focus only when none takes it.
            QPointer<QWidget> guard(target);
            if (!qt_sendShortcutOverrideEvent(target, 0, int(combo.key()), combo.keyboardModifiers(), QString(), false,
                                              1)) {
                QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
                if (guard)
                    QApplication::sendEvent(guard, &press);
            }
            QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
            if (guard)
                QApplication::sendEvent(guard, &release);
        } else if (verb == "type") {
            if (!KeyTarget())
                Fail(step, "no window has the focus");
            // One keystroke per turn of the event loop, each to the control that has the focus
            // then, so that a typing limit or a change handler sees every one.
            const QString text = QString::fromStdString(step.args[0]);
            for (int i = 0; i < text.size();) {
                const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString ch = text.mid(i, n);
                i += n;
                m_gesture.push_back([this, ch] {
                    QWidget* target = KeyTarget();
                    if (!target)
                        FailInside("(typing)", "no window has the focus");
                    // Qt's key code of a character is its upper-case form; the text carries it.
                    const int key = ch.size() == 1 ? int(ch.toUpper()[0].unicode()) : 0;
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
                    QApplication::sendEvent(target, &press);
                    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
                    QApplication::sendEvent(target, &release);
                });
            }
        } else if (verb == "answer") {
            int answer = 0;
            if (!ParseAnswer(step.args[0], answer))
                Fail(step, "not an answer: " + step.args[0]);
            m_answers.push_back(answer);
        } else if (verb == "file") {
            if (step.args[0] == "cancel")
                m_files.push_back(std::nullopt);
            else
                m_files.push_back(step.args[0]);
        } else if (verb == "menu") {
            long id = 0;
            if (step.args[0] == "cancel")
                id = 0;
            else if (!ParseNumber(step.args[0], id) || id <= 0 || id > 0xFFFF)
                Fail(step, "not a command id");
            m_menus.push_back(UINT(id));
        } else if (verb == "rclick" || verb == "dclick") {
            Clicks(step, verb == "dclick");
        } else if (verb == "drag") {
            Drag(step);
        } else if (verb == "command") {
            long id = 0;
            if (!ParseNumber(step.args[0], id) || id < 0 || id > 0xFFFF)
                Fail(step, "not a command id");
            CWnd* top = FromWidget(Current());
            if (!top)
                Fail(step, "no window to send the command to");
            top->SendMessage(WM_COMMAND, WPARAM(id));
        } else if (verb == "expect") {
            CWnd* wnd = Control(step, step.args[0]);
            if (TextOf(wnd) != step.args[1])
                Fail(step, "the text is " + Quote(ShownText(wnd)));
        } else if (verb == "dump") {
            std::istringstream lines(DumpWindowTree());
            for (std::string line; std::getline(lines, line);)
                Write("  " + line);
        } else if (verb == "screenshot") {
            QWidget* top = Current();
            if (!top)
                Fail(step, "no window to take");
            const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
            const std::string path = std::string(dir && *dir ? dir : ".") + "/" + step.args[0] + ".png";
            if (!SaveWidgetPng(top, path))
                Fail(step, "cannot write " + path);
            Write("  saved " + path);
        } else if (verb == "quit") {
            long code = 0;
            if (!step.args.empty() && !ParseNumber(step.args[0], code))
                Fail(step, "not an exit code");
            if (step.args.empty()) {
                // The windows are closed one by one as a user closes them, the innermost
                // first, so that their own close handling runs; the program's own code is
                // then the result.
                m_quitting = true;
                m_index = m_steps.size();
                return;
            }
            m_timer.stop();
            Write("end");
            std::fflush(nullptr);
            ::_exit(int(code & 0xFF));
        }
    }

    std::vector<UiScriptStep> m_steps;
    size_t m_index = 0;
    bool m_pending = false;
    int m_lastLine = 0; // of the step running now, for what happens inside it
    std::FILE* m_file = nullptr;
    QTimer m_timer;
    QPointer<QWidget> m_current; // dialogs end and are deleted while a script runs
    bool m_waiting = false;
    QElapsedTimer m_waitClock;
    std::deque<int> m_answers;
    std::deque<std::optional<std::string>> m_files; // nothing: cancel
    std::deque<UINT> m_menus;                       // 0: cancel
    std::deque<std::function<void()>> m_gesture;    // mouse events still to come
    Qt::MouseButtons m_buttons = Qt::NoButton;
    QPointer<QWidget> m_pressTarget;
    bool m_quitting = false;
    QPointer<QWidget> m_closing; // the window asked to close last
    int m_closeTicks = 0;
};

// Waits for the first top-level window to be shown, then starts the runner.
class FirstShow : public QObject {
public:
    explicit FirstShow(Runner* runner) : m_runner(runner) {}

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, m_runner, [r = m_runner] { r->Start(); });
            deleteLater();
        }
        return false;
    }

private:
    Runner* m_runner;
};

void StartFromEnvironment()
{
    const char* path = std::getenv("TSL_UI_SCRIPT");
    if (!path || !*path)
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "UI script: cannot read %s\n", path);
        ::_exit(kUiScriptFailed);
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<UiScriptStep> steps;
    std::string error;
    if (!ParseUiScript(text.str(), steps, error)) {
        std::fprintf(stderr, "UI script %s: %s\n", path, error.c_str());
        ::_exit(kUiScriptFailed);
    }
    const char* transcript = std::getenv("TSL_UI_TRANSCRIPT");
    StartUiScript(std::move(steps), transcript ? transcript : "");
}

} // namespace

bool ParseUiScript(const std::string& text, std::vector<UiScriptStep>& steps, std::string& error)
{
    steps.clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        std::string why;
        if (!SplitWords(line, words, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (words.empty() || words[0][0] == '#')
            continue;
        const auto rule = Verbs().find(words[0]);
        if (rule == Verbs().end()) {
            error = "line " + std::to_string(number) + ": unknown step " + Quote(words[0]);
            return false;
        }
        const size_t n = words.size() - 1;
        if (n < rule->second.minArgs || n > rule->second.maxArgs) {
            error = "line " + std::to_string(number) + ": " + rule->second.usage;
            return false;
        }
        UiScriptStep step;
        step.line = number;
        step.verb = words[0];
        step.args.assign(words.begin() + 1, words.end());
        const auto first = line.find_first_not_of(" \t");
        step.source = line.substr(first);
        steps.push_back(std::move(step));
    }
    return true;
}

void StartUiScript(std::vector<UiScriptStep> steps, const std::string& transcript)
{
    auto* runner = new Runner(std::move(steps), transcript);
    runner->setParent(qApp);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            QTimer::singleShot(0, runner, [runner] { runner->Start(); });
            return;
        }
    }
    qApp->installEventFilter(new FirstShow(runner));
}

std::string DumpWindowTree()
{
    // Children under their parent, each level in creation order.
    std::map<HWND, std::vector<CWnd*>> children;
    std::vector<CWnd*> roots;
    const std::vector<HWND> all = AllWindows();
    const std::set<HWND> known(all.begin(), all.end());
    for (HWND h : all) {
        CWnd* wnd = CWnd::FromHandle(h);
        if (!wnd)
            continue;
        CWnd* parent = wnd->GetParent();
        if (parent && known.count(parent->GetSafeHwnd()))
            children[parent->GetSafeHwnd()].push_back(wnd);
        else
            roots.push_back(wnd);
    }
    std::ostringstream out;
    std::function<void(CWnd*, int)> walk = [&](CWnd* wnd, int depth) {
        DumpOne(out, wnd, depth);
        for (CWnd* child : children[wnd->GetSafeHwnd()])
            walk(child, depth + 1);
    };
    for (CWnd* root : roots)
        walk(root, 0);
    return out.str();
}

} // namespace tsl::ui

// Every program on the layer can be scripted: the runner is set up as the application starts.
static void TslUiScriptStartup()
{
    tsl::ui::StartFromEnvironment();
}
Q_COREAPP_STARTUP_FUNCTION(TslUiScriptStartup)
