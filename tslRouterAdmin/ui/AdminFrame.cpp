/*
 * Builds the administrator's main window and what feeds it: a document that stores only the window
 * layout, a mailbox that turns router-thread reports into posted window messages, and the frame
 * that makes the panes and wires them up. Each kMsgRouterEvent message runs one turn of queued
 * event lines, bracketed by BeginEventTurn and EndEventTurn on the document. kMsgBatchProgress
 * carries the begin, step and end of a batch; each step is counted at once, but painting it goes
 * through a throttle and a one-shot timer. The list pane must be made before the tree pane, and
 * teardown detaches the mailbox and the drag before the views go.
 */
#include "tslRouterAdmin/ui/AdminFrame.h"

#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/ui/AdminDrag.h"
#include "tslRouterAdmin/ui/AdminHelp.h"
#include "tslRouterAdmin/ui/AdminViews.h"

#include "platform/ui/framework/dialog.h"
#include "platform/ui/controls/menu.h"
#include "platform/ui/framework/resizable.h"
#include "platform/uibase/placement.h"
#include "platform/uibase/resources.h"

#include <algorithm>
#include <cstring>

namespace admin {

using namespace tsl;
using namespace tsl::ui;
using namespace router;

namespace {

constexpr int kStrBanner = 113;
constexpr int kStrLoading = 125;
// The help topic of the main window: the resource id above the resources' help base.
constexpr int kMainWindowHelpId = 0x20000 + 103;
constexpr UINT kSplitterId = AFX_IDW_PANE_FIRST + 0xFF;

// Set through SetAdminProfile; while it is null, AdminProfile hands out a registry profile made on
// first use.
IProfile* g_profile = nullptr;

CMainFrame* MainFrame()
{
    // Null when there is no main window or it is not a CMainFrame; every helper here that uses it
    // then does nothing.
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}

// The views are the administrator's own classes over a list and a tree control; the
// panes below give the splitter and the command routing the platform's view of them.
class ListPane final : public CView {
public:
    CWnd* GetViewWnd() override { return view ? &view->Control() : nullptr; }
    BOOL CreateView(CWnd* parent, UINT, const RECT&, CCreateContext* context) override
    {
        // Fails without an admin document in the create context or a live parent window, and
        // OnCreateClient then destroys the splitter.
        auto* d = context ? dynamic_cast<CAdminDocument*>(context->m_pCurrentDoc) : nullptr;
        if (!d || !parent || !parent->m_hWnd)
            return FALSE;
        view = std::make_unique<CtslListView>(*parent, d->doc, AdminProfile());
        return TRUE;
    }
    std::unique_ptr<CtslListView> view;
};

class TreePane final : public CView {
public:
    // The tree view is built over this list; with a null list, CreateView fails.
    explicit TreePane(CtslListView* list) : list_(list) {}
    CWnd* GetViewWnd() override { return view ? &view->Control() : nullptr; }
    BOOL CreateView(CWnd* parent, UINT, const RECT&, CCreateContext* context) override
    {
        auto* d = context ? dynamic_cast<CAdminDocument*>(context->m_pCurrentDoc) : nullptr;
        if (!d || !parent || !parent->m_hWnd || !list_)
            return FALSE;
        view = std::make_unique<CtslTreeView>(*parent, d->doc, *list_);
        // The list is told its tree so that it can reach it too.
        list_->SetTreeView(view.get());
        return TRUE;
    }
    std::unique_ptr<CtslTreeView> view;

private:
    CtslListView* list_;
};

// Commands the list control passes to CtslListView::OnCommand; WireViews binds each of them.
constexpr int kListCommands[] = {
    admin::kCmdJobHold,       admin::kCmdJobContinue,      admin::kCmdJobSave,        admin::kCmdJobDelete,
    admin::kCmdJobTop,        admin::kCmdJobEnd,           admin::kCmdDeviceHoldMenu, admin::kCmdDeviceReleaseMenu,
    admin::kCmdDeviceHoldKey, admin::kCmdDeviceReleaseKey, admin::kCmdSelectAll,      admin::kCmdEnter,
    admin::kCmdJobProperties};
// The device hold and release ids are in both tables, so whichever control has the command handles
// them.
constexpr int kTreeCommands[] = {admin::kCmdDeviceHoldKey,   admin::kCmdDeviceReleaseKey,
                                 admin::kCmdDeviceHoldMenu,  admin::kCmdDeviceReleaseMenu,
                                 admin::kCmdHoldAllPrinters, admin::kCmdReleaseAllPrinters,
                                 admin::kCmdHoldAllGateways, admin::kCmdReleaseAllGateways};

} // namespace

IProfile& AdminProfile()
{
    // Function-local static: made on the first call that finds no profile set, and shared by every
    // later one.
    static CRegistryProfile fallback;
    return g_profile ? *g_profile : fallback;
}

void SetAdminProfile(IProfile* profile)
{
    g_profile = profile;
}

// ---------------------------------------------------------------- document

BOOL CAdminDocument::SaveModified()
{
    // Runs when the document closes. A visible frame is first put back to its normal size, so that
    // SaveLayout's GetWindowRect stores the normal rectangle and not a maximized one. Always TRUE:
    // closing is never refused.
    if (CMainFrame* frame = MainFrame()) {
        if (frame->IsWindowVisible())
            frame->ShowWindow(SW_SHOWNORMAL);
        frame->SaveLayout();
    }
    return TRUE;
}

BOOL CAdminDocument::OnSaveDocument(const char*)
{
    return TRUE;
}

// Nothing is read or written: the document has no file content.
void CAdminDocument::Serialize(CArchive&) {}

// ---------------------------------------------------------------- mailbox

void CRouterMailbox::PostRouterEvent(std::string line)
{
    // Called from the router's threads, so only the queue and the atomic window handle are touched
    // here, never held_.
    if (events_.Push(std::move(line)))
        Wake();
}

void CRouterMailbox::Wake()
{
    // No window to apply them: the lines go with the message that could not be posted.
    if (!tsl::ui::PostMessage(hwnd_.load(), admin::kMsgRouterEvent, 0, 0))
        events_.DropAll();
}

void CRouterMailbox::RunTurn(const std::function<void(const std::string&)>& apply)
{
    // During a hold the turn is only noted. Release then posts a new wake, so no lines are applied
    // during the hold and none are skipped.
    if (held_ > 0) {
        heldTurn_ = true;
        return;
    }
    // The queue applies lines until the time budget read from clock_ runs out. A true result means
    // lines remain, so the next turn is posted.
    if (events_.RunTurn(apply, clock_))
        Wake();
}

void CRouterMailbox::Release()
{
    // A Release without a Hold does nothing. Only the outermost release wakes, and only if a turn
    // was refused meanwhile. For example: Hold, Hold, a turn arrives, Release leaves held_ at 1,
    // and the second Release brings it to 0 and wakes.
    if (held_ > 0 && --held_ == 0 && heldTurn_) {
        heldTurn_ = false;
        Wake();
    }
}

void CRouterMailbox::PostBatchProgress(int kind, long value)
{
    // The post's result is ignored: a lost progress message is not sent again.
    tsl::ui::PostMessage(hwnd_.load(), admin::kMsgBatchProgress, WPARAM(kind), LPARAM(value));
}

void CRouterMailbox::ShowLoading(const std::string& deviceDisplayPath, const std::string& printedName)
{
    // The loading resource text, followed by the server part and the router part of the device.
    const std::string text = LoadText(kStrLoading) + ServerText(deviceDisplayPath) + RouterText(printedName);
    admin::SetStatusText(&text);
}

void CRouterMailbox::ShowIdle()
{
    admin::SetStatusText(nullptr);
}

void CRouterMailbox::ServerUnreachable()
{
    tsl::ui::MessageBox(hwnd_.load(), LoadText(admin::kStrNoServer), LoadText(kStrBanner), MB_OK);
}

void CRouterMailbox::LockTimedOut()
{
    // The idle text is set first, so the null status text that follows shows it in pane 0.
    admin::SetIdleStatusText("Interner Fehler 1");
    admin::SetStatusText(nullptr);
    MessageBeep(MB_OK);
}

void SetStatusText(const std::string* text)
{
    if (CMainFrame* frame = MainFrame())
        frame->SetStatusText(text);
}

void SetIdleStatusText(const std::string& text)
{
    if (CMainFrame* frame = MainFrame())
        frame->SetIdleStatusText(text);
}

// ---------------------------------------------------------------- frame

CMainFrame::CMainFrame(CRouterMailbox& mailbox) : mailbox_(mailbox)
{
    // Without a document the turn still runs and consumes its lines, but nothing applies them.
    AddMessage(admin::kMsgRouterEvent, [this](WPARAM, LPARAM) -> LRESULT {
        CtslDoc* doc = Doc();
        if (doc)
            doc->BeginEventTurn();
        mailbox_.RunTurn([doc](const std::string& line) {
            if (doc)
                doc->EventHandler(line);
        });
        if (doc)
            doc->EndEventTurn();
        return 0;
    });
    // While a job drag holds the capture, the mouse reaches it through this window.
    const auto screenOf = [this](LPARAM lParam) {
        // Mouse messages carry the frame's client coordinates as signed values; the drag expects
        // screen coordinates.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(&pt);
        return pt;
    };
    AddMessage(WM_MOUSEMOVE, [this, screenOf](WPARAM, LPARAM lParam) -> LRESULT {
        if (drag_ && drag_->IsActive())
            drag_->Move(screenOf(lParam));
        return 0;
    });
    AddMessage(WM_LBUTTONUP, [this, screenOf](WPARAM, LPARAM lParam) -> LRESULT {
        // Drop's result, whether a batch was sent, is not used here.
        if (drag_ && drag_->IsActive())
            drag_->Drop(screenOf(lParam));
        return 0;
    });
    AddMessage(admin::kMsgBatchProgress, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnBatchProgress(int(w), long(l));
        return 0;
    });
    // Shift+F10 is taken and does nothing.
    AddCommand(admin::kCmdNothing, [] {});
    // F1: the help file's topic of the main window.
    AddCommand(ID_HELP, [this] { ShowContextHelp(this, 0, kMainWindowHelpId); });
}

CMainFrame::~CMainFrame()
{
    // The window outlives this object's members for a moment: nothing may reach them then.
    mailbox_.SetWindow(nullptr);
    // The drag and the tree hold on to the list: they go first.
    drag_.reset();
    // Only the views inside the panes are released. The pane pointers are then cleared, so Doc and
    // the view getters return null from now on.
    if (auto* tree = dynamic_cast<TreePane*>(treePane_))
        tree->view.reset();
    if (auto* list = dynamic_cast<ListPane*>(listPane_))
        list->view.reset();
    listPane_ = treePane_ = nullptr;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    if (!toolbar_.CreateEx(this, TBSTYLE_FLAT,
                           WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                               CBRS_SIZE_DYNAMIC) ||
        !toolbar_.LoadToolBar(UINT(admin::kMenuMain)))
        return -1;
    // Pane 0 holds the changing status text; the second pane uses the banner string resource as
    // its indicator.
    const UINT indicators[] = {ID_SEPARATOR, kStrBanner};
    if (!status_.Create(this) || !status_.SetIndicators(indicators, 2))
        return -1;
    toolbar_.SetBarStyle(toolbar_.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
    toolbar_.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&toolbar_);
    SetToolBar(&toolbar_);
    SetStatusBar(&status_);
    // The dock layout that OnClose stored under the same key.
    LoadBarState("Settings\\DockState");
    // From here on the router's messages are addressed to this window; OnDestroy and the
    // destructor take it away again.
    mailbox_.SetWindow(GetSafeHwnd());
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    IProfile& profile = AdminProfile();
    const FrameLayout layout = LoadFrameLayout(profile);
    // A stored rectangle is kept on the work area the window opens on.
    const tsl::ui::CRect r =
        tsl::ui::KeepOnWorkArea(layout.window, tsl::ui::WorkAreas(), admin::kFrameMinWidth, admin::kFrameMinHeight);
    // The window is placed and shown before the splitter exists; the panes are sized afterwards
    // from the same layout.
    MoveWindow(r);
    ShowWindow(SW_SHOW);

    // The splitter takes the last pane id, not the first that the tree pane has: every id in
    // the main window then names one window (scripts address controls by id).
    if (!splitter_.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, kSplitterId))
        return FALSE;
    SetSplitter(&splitter_);
    // The list first: the tree hands its selection to it.
    auto* list = new ListPane;
    TreePane* tree = nullptr;
    // The list goes into column 1 on the right and the tree into column 0. Each factory lambda
    // hands the splitter the pane that was already made.
    bool made = splitter_.CreateView(
        0, 1, [list] { return list; }, SIZE{200, 200}, context);
    if (made) {
        // The list's view exists only after its CreateView has succeeded, so the tree pane is made
        // after it.
        tree = new TreePane(list->view.get());
        made = splitter_.CreateView(
            0, 0, [tree] { return tree; }, SIZE{200, 200}, context);
    }
    // If either pane fails, the whole client area is dropped and the frame's creation fails.
    if (!made) {
        splitter_.DestroyWindow();
        return FALSE;
    }
    listPane_ = list;
    treePane_ = tree;
    // Stored sizes, each kept at least kSplitterMinimum by the splitter.
    splitter_.SetRowInfo(0, layout.high, kSplitterMinimum);
    splitter_.SetColumnInfo(0, layout.treeWidth, kSplitterMinimum);
    splitter_.SetColumnInfo(1, layout.listWidth, kSplitterMinimum);
    splitter_.RecalcLayout();
    WireViews();
    return TRUE;
}

void CMainFrame::WireViews()
{
    CtslListView* list = GetListView();
    CtslTreeView* tree = GetTreeView();
    CtslDoc* doc = Doc();
    // Without both views and a document nothing is wired and no drag is made, so captured mouse
    // messages do nothing.
    if (!list || !tree || !doc)
        return;
    CListCtrl& l = list->Control();
    CTreeCtrl& t = tree->Control();
    for (int id : kListCommands)
        l.AddCommand(UINT(id), [list, id] { list->OnCommand(id); });
    for (int id : kTreeCommands)
        t.AddCommand(UINT(id), [tree, id] { tree->OnCommand(id); });
    // Tab moves the focus to the other view.
    l.AddCommand(admin::kCmdOtherView, [this, tree] {
        tree->Control().SetFocus();
        SetActiveView(treePane_);
    });
    t.AddCommand(admin::kCmdOtherView, [this, list] {
        list->Control().SetFocus();
        SetActiveView(listPane_);
    });
    l.onContextMenu = [this](POINT screen) { ShowContextMenu(false, screen); };
    t.onContextMenu = [this](POINT screen) { ShowContextMenu(true, screen); };
    // The views are not the platform's view classes: the pane whose control gets the focus
    // becomes the active view here.
    list->onFocus = [this] { SetActiveView(listPane_); };
    tree->onFocus = [this] { SetActiveView(treePane_); };
    // The tree starts as the active view.
    SetActiveView(treePane_);
    // Made last because it keeps references to the document and both views. The destructor and
    // OnDestroy reset it before the views go.
    drag_ = std::make_unique<CJobDrag>(*this, *doc, *list, *tree);
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // The frame cannot be dragged smaller than 150 by 100 pixels.
    info->ptMinTrackSize.x = 150;
    info->ptMinTrackSize.y = 100;
}

void CMainFrame::OnClose()
{
    // Column widths are saved here; the window rectangle and splitter sizes are saved by
    // SaveModified.
    if (CtslListView* list = GetListView())
        list->SaveCurrentColumnLayout();
    SaveBarState("Settings\\DockState");
    CFrameWnd::OnClose();
}

void CMainFrame::OnDestroy()
{
    // The focus callbacks capture this frame. They are cleared so that the views stop calling into
    // it while the window goes.
    if (CtslListView* list = GetListView())
        list->onFocus = nullptr;
    if (CtslTreeView* tree = GetTreeView())
        tree->onFocus = nullptr;
    mailbox_.SetWindow(nullptr);
    drag_.reset();
    progress_.reset();
    CFrameWnd::OnDestroy();
}

void CMainFrame::SaveLayout()
{
    RECT r{};
    GetWindowRect(&r);
    FrameLayout layout;
    layout.window = r;
    // The splitter's minimum sizes are read into this variable and thrown away; only the current
    // sizes are stored.
    int min = 0;
    splitter_.GetRowInfo(0, layout.high, min);
    splitter_.GetColumnInfo(0, layout.treeWidth, min);
    splitter_.GetColumnInfo(1, layout.listWidth, min);
    SaveFrameLayout(AdminProfile(), layout);
}

CtslListView* CMainFrame::GetListView() const
{
    auto* pane = dynamic_cast<ListPane*>(listPane_);
    return pane ? pane->view.get() : nullptr;
}

CtslTreeView* CMainFrame::GetTreeView() const
{
    auto* pane = dynamic_cast<TreePane*>(treePane_);
    return pane ? pane->view.get() : nullptr;
}

CtslDoc* CMainFrame::Doc() const
{
    // The document is reached through the list pane; after the destructor clears listPane_, this
    // is null.
    auto* d = listPane_ ? dynamic_cast<CAdminDocument*>(listPane_->GetDocument()) : nullptr;
    return d ? &d->doc : nullptr;
}

void CMainFrame::SetStatusText(const std::string* text)
{
    // Before the status bar's window exists, or after it is gone, the text is dropped.
    if (status_.GetSafeHwnd())
        status_.SetPaneText(0, (text ? *text : idleText_).c_str());
}

void CMainFrame::ShowProgressBar(const std::string& sizingText)
{
    // Measures the sizing text in the status bar's device context, shows it in pane 0 and repaints
    // at once. The bar is then placed 10 pixels to the right of the text. For example, a pane from
    // 0 to 400 with text 120 wide gives a bar from 130 to 400. Text wider than the pane leaves a
    // bar of zero width, and with no device context the width counts as 0.
    CDC* dc = status_.GetDC();
    const int width = dc ? int(dc->GetTextExtent(sizingText).cx) : 0;
    status_.ReleaseDC(dc);
    status_.SetPaneText(0, sizingText.c_str());
    status_.Invalidate();
    status_.UpdateWindow();
    RECT r{};
    status_.GetItemRect(0, &r);
    r.left += width + 10;
    if (r.right < r.left)
        r.right = r.left;
    // progress_ must already exist; only kBatchBegin calls this, right after making it.
    progress_->Create(WS_CHILD | WS_VISIBLE, r, &status_, 1);
    progress_->SetPos(0);
}

void CMainFrame::OnBatchProgress(int kind, long value)
{
    switch (kind) {
    case kBatchBegin:
        // Each begin makes a new bar object, replacing any left over from an earlier batch.
        progress_ = std::make_unique<CProgressCtrl>();
        ShowProgressBar(admin::BatchSizingText());
        progress_->SetRange32(0, int(value));
        progress_->SetStep(1);
        {
            int lower = 0;
            // The range is read back, so batchUpper_ holds the top value the control actually
            // keeps.
            progress_->GetRange(lower, batchUpper_);
        }
        batchPosition_ = progress_->GetPos();
        // The throttle starts over, and any paint still waiting from before is cancelled.
        batchPaint_.Begin();
        if (batchPaintHeld_)
            KillTimer(kBatchPaintTimer);
        batchPaintHeld_ = false;
        break;
    case kBatchStep:
        if (progress_) {
            // Every step counts, as a step of the bar would (back to 0 past its end); only the
            // painting waits.
            batchPosition_ = batchPosition_ + 1 > batchUpper_ ? 0 : batchPosition_ + 1;
            const auto now = clock_();
            // The step is painted now if the throttle allows it. Otherwise one timer is set for
            // the time the throttle still holds, at least 1 ms. Further steps while it runs only
            // add to the count.
            if (batchPaint_.PaintNow(now, batchPosition_, batchUpper_)) {
                PaintBatchStep();
            } else if (!batchPaintHeld_) {
                batchPaintHeld_ = true;
                SetTimer(kBatchPaintTimer, UINT(std::max<long long>(1, batchPaint_.HeldFor(now).count())));
            }
        }
        break;
    case kBatchEnd:
        if (batchPaintHeld_)
            KillTimer(kBatchPaintTimer);
        batchPaintHeld_ = false;
        if (progress_) {
            progress_->DestroyWindow();
            progress_.reset();
        }
        SetStatusText(nullptr);
        break;
    default: break; // a failed command is not shown; the batch goes on
    }
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    // Timers other than the paint timer go to the base class.
    if (id != kBatchPaintTimer) {
        CFrameWnd::OnTimer(id);
        return;
    }
    // Used as a one-shot timer: it is stopped on its first tick.
    KillTimer(kBatchPaintTimer);
    // A direct paint or a batch end in the meantime clears the flag, so a late tick does nothing.
    if (batchPaintHeld_ && progress_) {
        batchPaint_.Painted(clock_());
        PaintBatchStep();
    }
    batchPaintHeld_ = false;
}

void CMainFrame::PaintBatchStep()
{
    // This paint covers any step that was waiting, so the pending timer is stopped. Both callers
    // have checked progress_.
    if (batchPaintHeld_)
        KillTimer(kBatchPaintTimer);
    batchPaintHeld_ = false;
    progress_->SetPos(batchPosition_);
    const std::string text = admin::BatchStepText(batchPosition_, batchUpper_);
    SetStatusText(&text);
}

void CMainFrame::ShowContextMenu(bool tree, POINT screen)
{
    CtslListView* list = GetListView();
    CtslTreeView* tv = GetTreeView();
    if (!list || !tv)
        return;
    // ContextMenuAt takes client coordinates of the clicked control; TrackPopupMenu below still
    // takes the screen point.
    POINT p = screen;
    if (tree)
        tv->Control().ScreenToClient(&p);
    else
        list->Control().ScreenToClient(&p);
    const admin::MenuChoice choice = tree ? tv->ContextMenuAt(p) : list->ContextMenuAt(p);
    // A menu id of 0 means there is no menu at this point.
    if (choice.menu == 0)
        return;
    CMenu menu;
    if (!menu.LoadMenu(UINT(choice.menu)))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    // Items the view has chosen to disable are greyed in the popup.
    for (int id : choice.greyed)
        popup->EnableMenuItem(UINT(id), MF_BYCOMMAND | MF_GRAYED);
    const UINT command =
        UINT(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    if (command == 0)
        return;
    // The command goes to the view that was clicked, whichever has the focus.
    if (tree)
        tv->OnCommand(int(command));
    else
        list->OnCommand(int(command));
}

} // namespace admin
