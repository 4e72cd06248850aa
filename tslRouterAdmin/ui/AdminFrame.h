// The administrator's main window: toolbar, status bar with the batch progress, the splitter
// with the router tree on the left and the job or printer list on the right, the command
// table, the two messages of the router's threads and the drag of jobs. The document
// around the window-free CtslDoc lives here too, since the frame and it close together.
#pragma once
#include "tslRouterAdmin/core/AdminDoc.h"
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterAdmin/core/AdminSettings.h"
#include "tslRouterAdmin/core/EventQueue.h"
#include "tslRouterClient/RouterHost.h"

#include "platform/ui/framework/docview.h"
#include "platform/ui/framework/frame.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace admin {

class CJobDrag;
class CtslListView;
class CtslTreeView;

// The platform's document around the administrator's one: no file, nothing saved; closing
// it stores the window layout.
class CAdminDocument final : public tsl::ui::CDocument {
public:
    explicit CAdminDocument(IDocHost& host) : doc(host) {}
    tsl::ui::BOOL SaveModified() override;
    // There is no document file: saving succeeds and writes nothing, and nothing is
    // stored or loaded.
    tsl::ui::BOOL OnSaveDocument(const char* pathName) override;
    void Serialize(tsl::ui::CArchive& archive) override;

    CtslDoc doc;
};

// Where the frame and the list read and write their settings.
IProfile& AdminProfile();
void SetAdminProfile(IProfile* profile);

// What the router's threads tell the main window. It outlives the frame and the router
// connection: a thread that still reports after the window went only posts into nothing.
// Event lines wait here in order; a posted message starts a turn that applies them within
// its time budget and posts the next turn while lines remain.
class CRouterMailbox final : public router::IRouterOwner {
public:
    void SetWindow(tsl::ui::HWND hwnd) { hwnd_.store(hwnd); }
    // One turn of event lines on the window thread.
    void RunTurn(const std::function<void(const std::string&)>& apply);
    // Where a turn reads the time (a test's clock).
    void SetClock(CRouterEventQueue::Clock clock) { clock_ = std::move(clock); }
    // While held (the connect reads the listing), turns apply nothing: the lines wait in order,
    // as they would behind a window busy with the listing, and the release wakes a turn for
    // them. Window thread only; holds nest.
    void Hold() { ++held_; }
    void Release();

    void PostRouterEvent(std::string line) override;
    void PostBatchProgress(int kind, long value) override;
    void ShowLoading(const std::string& deviceDisplayPath, const std::string& printedName) override;
    void ShowIdle() override;
    void ServerUnreachable() override;
    void LockTimedOut() override;

private:
    void Wake();

    std::atomic<tsl::ui::HWND> hwnd_{nullptr};
    int held_ = 0;          // window thread only
    bool heldTurn_ = false; // a turn came while held
    CRouterEventQueue events_;
    CRouterEventQueue::Clock clock_ = CRouterEventQueue::SteadyNow;
};

class CMainFrame final : public tsl::ui::CFrameWnd {
public:
    explicit CMainFrame(CRouterMailbox& mailbox);
    ~CMainFrame() override;

    int OnCreate(tsl::ui::LPCREATESTRUCT cs) override;
    tsl::ui::BOOL OnCreateClient(tsl::ui::LPCREATESTRUCT cs, tsl::ui::CCreateContext* context) override;
    void OnGetMinMaxInfo(tsl::ui::MINMAXINFO* info) override;
    void OnClose() override;
    void OnDestroy() override;

    // Window rectangle and splitter sizes into the settings.
    void SaveLayout();
    CtslTreeView* GetTreeView() const;
    CtslListView* GetListView() const;
    CtslDoc* Doc() const;
    CJobDrag* Drag() const { return drag_.get(); }
    tsl::ui::CStatusBar& StatusBar() { return status_; }
    tsl::ui::CToolBar& ToolBar() { return toolbar_; }
    tsl::ui::CSplitterWnd& Splitter() { return splitter_; }
    tsl::ui::CProgressCtrl* Progress() const { return progress_.get(); }

    // Status pane 0; no text shows the idle text.
    void SetStatusText(const std::string* text);
    void SetIdleStatusText(const std::string& text) { idleText_ = text; }
    const std::string& IdleStatusText() const { return idleText_; }

    // The context menu of a view at a screen point, as a right click opens it.
    void ShowContextMenu(bool tree, tsl::ui::POINT screen);

    // Where the batch progress reads the time (a test's clock).
    using Clock = std::function<CBatchPaintThrottle::TimePoint()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    static constexpr tsl::ui::UINT_PTR kBatchPaintTimer = 1;

private:
    void OnBatchProgress(int kind, long value);
    void OnTimer(tsl::ui::UINT_PTR id) override;
    void ShowProgressBar(const std::string& sizingText);
    // The counted step into the progress bar and pane 0.
    void PaintBatchStep();
    void WireViews();

    CRouterMailbox& mailbox_;
    tsl::ui::CToolBar toolbar_;
    tsl::ui::CStatusBar status_;
    tsl::ui::CSplitterWnd splitter_;
    tsl::ui::CView* listPane_ = nullptr;
    tsl::ui::CView* treePane_ = nullptr;
    std::unique_ptr<tsl::ui::CProgressCtrl> progress_;
    // The batch's steps as counted, and what of them is shown.
    int batchPosition_ = 0;
    int batchUpper_ = 0;
    bool batchPaintHeld_ = false; // a step waits for kBatchPaintTimer
    CBatchPaintThrottle batchPaint_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::unique_ptr<CJobDrag> drag_;
    std::string idleText_;
};

// Status pane 0 of the main window; nothing while there is none. No text: the idle text.
void SetStatusText(const std::string* text = nullptr);
void SetIdleStatusText(const std::string& text);

} // namespace admin
