// The window model: command targets, windows behind handles, messages and timers.
// Every CWnd stands over one widget of the toolkit; the widget is the window, the CWnd the
// object that receives its messages. The toolkit stays out of this header: the layer's side of
// it (widgets, conversions) is in the private qtbridge.h.
#pragma once
#include "platform/uibase/placement.h"
#include "platform/uibase/profile.h"
#include "platform/uibase/uitypes.h"
#include "platform/uibase/windef.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tsl::ui {

class CWnd;
class CFont;
class CDC;

// The sizes a window may take, asked with WM_GETMINMAXINFO once its contents exist (after
// WM_INITDIALOG or WM_CREATE): zero fields keep what the window has. Sizes are client sizes,
// since our windows' rectangles are.
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Asked of a static's parent each time the static draws: wParam is a CDC* whose text colour
// the handler may set, lParam the static's handle. The colour is used; the brush the
// platform returns is not (statics draw on their parent's background).
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

// Where a top-level window is: its normal rectangle (the client area on the screen when
// neither maximised nor minimised, which is how the window manager places our windows) and
// how it is shown (SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED).
struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// An icon: loaded from a module's resources (resload.h) and kept for the whole run, so
// it needs no destroying.
struct HICON__;
using HICON = HICON__*;

// The state a command's user interface (menu item, tool button) is updated through.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE)
    {
        m_enabled = on;
        m_bEnableChanged = TRUE;
    }
    virtual void SetCheck(int check = 1) { m_check = check; }
    virtual void SetText(const std::string& text) { m_text = text; }
    // Routes this update through `target` (OnCmdMsg with CN_UPDATE_COMMAND_UI); whether a
    // handler took it.
    BOOL DoUpdate(class CCmdTarget* target);

    UINT m_nID = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    // What the handlers asked for, for user interfaces that read it afterwards.
    BOOL m_enabled = TRUE;
    int m_check = -1;
    std::string m_text;
};

// Something that commands are routed to: a table of command ids and their update handlers.
class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget();

    // nCode CN_COMMAND (or a control's notification code) runs the command; CN_UPDATE_COMMAND_UI
    // with pExtra a CCmdUI* updates its state. Whether this target handled it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra);

    // The message-map entries, registered by a derived class (usually in its constructor).
    void AddCommand(UINT id, std::function<void()> handler);
    // A control notification carried by WM_COMMAND (CBN_SELCHANGE, EN_CHANGE, ...).
    void AddControlNotify(UINT id, UINT code, std::function<void()> handler);
    void AddUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler);

private:
    struct Entry {
        UINT first;
        UINT last;
        int code;
        std::function<void(UINT)> run;
        std::function<void(CCmdUI*)> update;
    };
    std::vector<Entry> m_commands;
};

// A window. Controls made from a dialog template get a CWnd-derived object of the layer
// that lives as long as the widget; a program's own object takes a window over with
// SubclassDlgItem (or DDX_Control) and from then on receives its messages.
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object that receives the messages of a handle; null when unknown.
    static CWnd* FromHandle(HWND hwnd);
    // Takes over an existing window: its messages reach this object from now on.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    virtual BOOL DestroyWindow();

    // Identity and relations. Children are in creation order.
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetWindow(UINT cmd) const;
    CWnd* GetTopLevelParent() const;
    BOOL IsChild(const CWnd* wnd) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // The context help id (templates carry one per item).
    BOOL SetWindowContextHelpId(DWORD id);
    DWORD GetWindowContextHelpId() const;
    // The window's class name as the templates and scripts know it ("Button", "Edit", ...).
    std::string GetClassName() const;

    // State and geometry. Rectangles of GetWindowRect are in screen coordinates.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL IsWindow() const { return m_hWnd != nullptr; }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPPOINT pt) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT pt) const;
    BOOL BringWindowToTop();
    // Minimised (a top-level window shown as its icon).
    BOOL IsIconic() const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    // The window's icon (big and small are one icon here); null takes it away.
    void SetIcon(HICON icon, BOOL big);
    // A message box owned by this window (through the responder when one is set; dialog.h).
    int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = 0);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    BOOL SetRedraw(BOOL redraw = TRUE);

    // Text (UTF-8).
    virtual void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    // A device context with the window's font; give it back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    CWnd* SetFocus();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();

    // Messages. SendMessage runs the window's WindowProc now (GUI thread); PostMessage is
    // safe from any thread and delivers later on the GUI thread (dropped if the window is gone).
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // The message entry; dispatches to the handlers below, then to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // What a window does with a message nobody handled: WM_HELP and WM_CONTEXTMENU go on
    // to the parent, as on the platform.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Input before it is dispatched; TRUE eats it. Called from the target window upwards.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Calls PreTranslateMessage of the message's window and its parents up to `stop`
    // (included); TRUE as soon as one eats it.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification the parent reflected back to the control that sent it (child first).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    virtual BOOL OnHelpInfo(HELPINFO* info);
    virtual void OnContextMenu(CWnd* wnd, CPoint pos);
    virtual void OnSetFocus(CWnd* oldWnd);
    virtual void OnKillFocus(CWnd* newWnd);
    virtual void OnSize(UINT type, int cx, int cy);
    // WM_PAINT, each time the window paints: a handler that draws through a CPaintDC (gdi.h)
    // stands for the window's own picture; the base leaves the window to paint itself.
    virtual void OnPaint();
    // WM_QUERYDRAGICON: the icon to show while the minimised window is dragged; null for the
    // default one.
    virtual HICON OnQueryDragIcon();
    virtual void OnDestroy();
    virtual void OnClose();
    // After the window is gone; the layer's own control objects delete themselves here.
    virtual void PostNcDestroy();

    // Message-map entries for what has no virtual of its own.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using NotifyHandler = std::function<void(NMHDR*, LRESULT*)>;
    void AddMessage(UINT message, MessageHandler handler);
    void AddNotify(UINT code, UINT id, NotifyHandler handler);
    void AddNotifyRange(UINT code, UINT first, UINT last, NotifyHandler handler);
    // Handled by the control itself when its parent reflects it (child first).
    void AddNotifyReflect(UINT code, NotifyHandler handler);

    // For the layer: the class name and styles a window is made with.
    void SetClassInfo(const std::string& className, DWORD style, DWORD exStyle);

    // The insert-after values of SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

protected:
    // Sends a reflected notification to the child `child`; whether it took it.
    static BOOL ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool m_autoDelete = false;

private:
    friend struct WindowTable;
    explicit CWnd(HWND special);
    struct Notify {
        UINT code;
        UINT first;
        UINT last;
        NotifyHandler run;
    };
    std::map<UINT, MessageHandler> m_messages;
    std::vector<Notify> m_notifies;
    std::vector<std::pair<UINT, NotifyHandler>> m_notifyReflect;
};

// The handle-level calls, for code written against them.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);
BOOL IsWindow(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
// No frame: our windows' rectangles are client rectangles placed by the window manager.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Sets the normal rectangle and the show state; the rectangle is taken as given (a caller
// that wants it on a screen passes it through KeepOnWorkArea with WorkAreas() first).
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// The work areas of the screens (their geometry without the desktop's panels), the primary
// screen's first: what WorkAreaFor and KeepOnWorkArea (placement.h), the one rule for which
// screen holds a window, need. Empty without a display.
std::vector<CRect> WorkAreas();

// The system's colours, from the application's palette.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
COLORREF GetSysColor(int index);

// The desktop's warning sound (any type: the one beep the platform has).
BOOL MessageBeep(UINT type);

// Every live window, in creation order (for scripts and tests that walk the window tree).
std::vector<HWND> AllWindows();

// The application object: InitInstance, Run (the event loop) and ExitInstance over one
// QApplication, and the main window.
class CWinApp : public CCmdTarget, public AppProfile {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    // The profile lives under HKEY_CURRENT_USER\Software\<key>\<profile name>; the profile
    // name is the application's name unless set before.
    void SetRegistryKey(const char* key)
    {
        AppProfile::SetRegistryKey(key);
        if (profileName_.empty())
            SetProfileName(m_pszAppName.c_str());
    }

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs the event loop until the last window closes or Quit; the result of ExitInstance.
    virtual int Run();
    // Creates the QApplication when none exists (with our high-DPI settings; without a display
    // it ends at once with kExitNoDisplay, see RequireDisplay), then InitInstance; Run when it
    // returned TRUE, else ExitInstance. The exit code.
    int Main(int argc, char** argv);

    CWnd* m_pMainWnd = nullptr;
    std::string m_pszAppName;
    std::string m_pszExeName;

private:
    struct QtApp;
    std::unique_ptr<QtApp> m_qt;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Sets up the process for Qt before a QApplication is created: high-DPI scaling off (the DPI
// comes from one seam, see gdi.h).
void PrepareQtEnvironment();
// Whether windows have somewhere to go: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set (not
// empty). Nothing is chosen for a process without any of them.
bool HaveDisplay();
// HaveDisplay; without one, a line on stderr that names DISPLAY and QT_QPA_PLATFORM=offscreen,
// and false. CWinApp::Main ends with kExitNoDisplay then.
bool RequireDisplay(const char* program);
inline constexpr int kExitNoDisplay = 1;

namespace test {
// Fires timer `id` of `hwnd` now, as if it had elapsed; false when no such timer runs.
bool FireTimer(HWND hwnd, UINT_PTR id);
// The interval of a running timer, 0 when none.
UINT TimerInterval(HWND hwnd, UINT_PTR id);
} // namespace test

} // namespace tsl::ui
