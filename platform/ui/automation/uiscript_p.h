// The UI-script runner's parts, private to the layer: the transcript, the prepared answers, the
// lookup of windows and controls, and the hand that clicks and types.
#pragma once
#include "platform/ui/automation/uiscript.h"

#include "platform/ui/controls/menu.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/framework/filedialog.h"

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class QAbstractItemView;
class QTreeWidget;
class QTreeWidgetItem;

namespace tsl::ui::script {

// Step words.
bool ParseNumber(const std::string& s, long& out);
bool ParseAnswer(const std::string& s, int& out);
std::string Quote(const std::string& s);
bool ByIndex(const std::string& what, long& index); // "#n"

// What a user reads on a window (a status bar: its first pane), and the same with a
// password masked.
std::string TextOf(CWnd* wnd);
std::string ShownText(CWnd* wnd);

// The transcript: what the script did and saw, and the failure that ends the program.
class Transcript {
public:
    explicit Transcript(const std::string& transcript); // a path, empty: stderr
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    void Write(const std::string& line);
    [[noreturn]] void Fail(const UiScriptStep& step, const std::string& why);
    // A failure in what the program opened during the step running now.
    [[noreturn]] void FailInside(const std::string& what, const std::string& why);
    int lastLine = 0; // of the step running now

private:
    std::FILE* m_file = nullptr;
};

// The answers prepared for message boxes, file dialogs and popup menus, each taken by the
// next one of its kind.
class Answers : public MenuTracker {
public:
    explicit Answers(Transcript& out);
    ~Answers() override;
    void Box(int answer) { m_boxes.push_back(answer); }
    void File(std::optional<std::string> path) { m_files.push_back(std::move(path)); } // nothing: cancel
    void Menu(UINT id) { m_menus.push_back(id); }                                      // 0: cancel
    UINT Track(CMenu& menu, UINT flags, POINT screen, CWnd* owner) override;

private:
    int AnswerBox(const MessageBoxRequest& box);
    std::optional<std::string> AnswerPicker(const PickerRequest& r);
    Transcript& m_out;
    std::deque<int> m_boxes;
    std::deque<std::optional<std::string>> m_files;
    std::deque<UINT> m_menus;
};

// Windows and controls as a user finds them.
class Finder {
public:
    explicit Finder(Transcript& out) : m_out(out) {}
    // The window the steps act on: the one last waited for, while it is still shown; else the
    // active modal dialog; else the active window.
    QWidget* Current();
    void SetCurrent(QWidget* w) { m_current = w; }
    // A shown top-level window of the `wait` step's title or template, or null.
    QWidget* FindWindow(const UiScriptStep& step);
    // A control of the current window by its id, shown ones first.
    CWnd* Control(const UiScriptStep& step, const std::string& idText);
    // Where keys go: the focus, else the focused control inside the current window.
    QWidget* KeyTarget();
    // The window a user would close next: the active modal one, else any shown window.
    static QWidget* WindowToClose();
    QTreeWidgetItem* FindTreeItem(const UiScriptStep& step, QTreeWidget* tree, const std::string& path);
    int FindListRow(const UiScriptStep& step, QAbstractItemView* view, const std::string& what);
    static QAbstractItemView* ListViewOf(QWidget* w);
    // Where a user puts the mouse on a control, as a screen point.
    QPoint Spot(const UiScriptStep& step, CWnd* wnd, const std::string& what);

private:
    Transcript& m_out;
    QPointer<QWidget> m_current; // dialogs end and are deleted while a script runs
};

// The user's hand: clicks, picks, keys and typing. Mouse events and keystrokes that must
// come one per turn of the event loop wait in `gesture`.
class Hand : public QObject {
public:
    Hand(Transcript& out, Finder& find) : m_out(out), m_find(find) {}
    void Select(const UiScriptStep& step, CWnd* wnd, const std::string& what);
    void Clicks(const UiScriptStep& step, bool twice);
    void Drag(const UiScriptStep& step);
    void Key(const UiScriptStep& step);
    void Type(const UiScriptStep& step);
    std::deque<std::function<void()>> gesture;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void MouseAt(QEvent::Type type, Qt::MouseButton button, QPoint global);
    Transcript& m_out;
    Finder& m_find;
    Qt::MouseButtons m_buttons = Qt::NoButton;
    QPointer<QWidget> m_pressTarget;
};

} // namespace tsl::ui::script
