// The frame window and its bars: CFrameWnd over a QMainWindow with a menu bar, a dockable
// toolbar, a status bar with panes (and a progress control placed on them), a static splitter
// holding the views, accelerators from the resources, command routing (active view, its
// document, the frame, the application) and command-UI updates on idle.
#pragma once
#include "platform/ui/framework/docview.h"
#include "platform/ui/controls/menu.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/wnd.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

class AppProfile;

// Platform command ids.
inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_CONTEXT_HELP = 57669;
inline constexpr UINT ID_HELP = 57670;
inline constexpr UINT ID_NEXT_PANE = 57680;
inline constexpr UINT ID_PREV_PANE = 57681;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

// Bar styles.
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;
inline constexpr DWORD CBRS_GRIPPER = 0x00400000;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0080;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    UINT id = 0;
    int cy = 0, cx = 0, y = 0, x = 0;
    DWORD style = 0;
    std::string name;
    DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

class CFrameWnd;

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos); // the previous position
    int GetPos() const;
    int SetStep(int step); // the previous step
    int StepIt();          // the previous position; past the upper end it starts again at the lower

private:
    int step_ = 10;
};

class CStatusBar : public CWnd {
public:
    CStatusBar();
    ~CStatusBar() override;
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id: ID_SEPARATOR a stretching pane, another id a pane sized for (and
    // showing) the string of that id.
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const;
    BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
    std::string GetPaneText(int index) const;
    // The pane's rectangle in the status bar's client coordinates.
    void GetItemRect(int index, LPRECT rect) const;

private:
    struct Pane;
    std::vector<Pane> panes_;
};

class CToolBar : public CWnd {
public:
    BOOL CreateEx(CFrameWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, UINT id = AFX_IDW_TOOLBAR);
    // The toolbar resource (button size and commands) and the bitmap strip of the same id;
    // light grey (192, 192, 192) is transparent. Tool tips and prompts come from the string
    // of each command ("prompt\ntip").
    BOOL LoadToolBar(UINT id, HINSTANCE module = nullptr);
    void EnableDocking(DWORD style);
    void SetBarStyle(DWORD style) { barStyle_ = style; }
    DWORD GetBarStyle() const { return barStyle_; }
    int GetCount() const;
    UINT GetItemID(int index) const;

private:
    CFrameWnd* frame_ = nullptr;
    DWORD barStyle_ = 0;
    std::vector<UINT> items_;
};

// A static splitter of one row and n columns over a QSplitter. The last column takes what
// the others leave.
class CSplitterWnd : public CWnd {
public:
    using ViewFactory = std::function<CView*()>;
    BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                      UINT id = AFX_IDW_PANE_FIRST);
    // The factory's view becomes the window of pane (row, col); the frame owns it from now on.
    BOOL CreateView(int row, int col, ViewFactory factory, SIZE initial, CCreateContext* context);
    CWnd* GetPane(int row, int col) const;
    int GetRowCount() const { return 1; }
    int GetColumnCount() const { return int(cols_.size()); }

    void SetColumnInfo(int col, int ideal, int min);
    // The current width (the ideal one before the first layout) and the minimum.
    void GetColumnInfo(int col, int& current, int& min) const;
    void SetRowInfo(int row, int ideal, int min);
    void GetRowInfo(int row, int& current, int& min) const;
    virtual void RecalcLayout();
    // F6 and Shift+F6: the focus to the next or previous pane.
    virtual void ActivateNext(BOOL previous = FALSE);

private:
    void Apply();
    struct Info {
        int ideal = 0;
        int min = 0;
    };
    std::vector<Info> cols_;
    std::vector<int> widths_; // the first columns' widths to keep
    Info row_;
    std::vector<CWnd*> panes_;
    std::vector<std::unique_ptr<CView>> owned_;
    bool pending_ = false;
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the window with menu `resourceId`, the accelerator table and icon of that id,
    // then OnCreate (which calls OnCreateClient) and the minimum size of OnGetMinMaxInfo.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnClose() override;
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    void ActivateFrame(int cmdShow = -1);

    // Menus and accelerators.
    // The table of `id` in the UI language, replacing any earlier one.
    BOOL LoadAccelTable(UINT id, HINSTANCE module = nullptr);
    BOOL SetAccelerators(const std::vector<AccelEntry>& table);

    // Command routing: the active view (and its document), the frame, the application.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra) override;
    // Runs a command as a menu item or key would: not when its update handler disables it.
    BOOL RunCommand(UINT id);
    // Brings every command's user interface up to date now (idle does it by itself).
    void UpdateCommandUI();

    CView* GetActiveView() const { return activeView_; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    CDocument* GetActiveDocument() const;

    // Bars the frame knows of: shown and hidden by 59392/59393, saved by SaveBarState.
    void EnableDocking(DWORD style);
    void DockControlBar(CToolBar* bar, UINT side = 0);
    void ShowControlBar(CWnd* bar, BOOL show, BOOL delay = FALSE);
    void SetStatusBar(CStatusBar* bar) { statusBar_ = bar; }
    void SetToolBar(CToolBar* bar) { toolBar_ = bar; }
    void SetSplitter(CSplitterWnd* splitter) { splitter_ = splitter; }
    // The toolbar's place and visibility as one binary value "State" under profile section
    // `profileName` of `profile` (the application's when null), the status bar's visibility
    // beside it as "StatusBar" (1 shown, 0 hidden). The load answers for "State".
    void SaveBarState(const char* profileName, AppProfile* profile = nullptr) const;
    BOOL LoadBarState(const char* profileName, AppProfile* profile = nullptr);

    // The text of status pane 0 (fly-by prompts and programs).
    void SetMessageText(const char* text);

    CSingleDocTemplate* m_pTemplate = nullptr;

private:
    friend class CSingleDocTemplate;
    friend struct FrameAccess; // the uses of each command (frame_p.h)
    void ScheduleIdleUpdate();
    void BuildMenuBar();
    struct Impl;
    std::unique_ptr<Impl> m;
    std::unique_ptr<CMenu> menu_;
    CView* activeView_ = nullptr;
    CStatusBar* statusBar_ = nullptr;
    CToolBar* toolBar_ = nullptr;
    CSplitterWnd* splitter_ = nullptr;
};

} // namespace tsl::ui
