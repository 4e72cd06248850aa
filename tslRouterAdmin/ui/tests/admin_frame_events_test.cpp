// What the router tells the administrator and the batch it runs: events held during the listing,
// the rows they update, the router closing, the batch progress and the hourglass.
#include "tslRouterAdmin/ui/tests/admin_frame_fixture.h"

namespace {

using namespace adminframetest;

// The router's events that come while the listing is read wait until the listing is whole,
// in their order; outside a connect they are applied at once.
TEST(RouterMailbox, HeldTurnsApplyNothingAndTheReleaseWakesThemInOrder)
{
    admin::CRouterMailbox mailbox;
    std::vector<std::string> applied;
    struct Window : CWnd {
        Window(admin::CRouterMailbox& m, std::vector<std::string>& out)
        {
            AttachWidget(*this, new QWidget, true);
            AddMessage(admin::kMsgRouterEvent, [&m, &out](WPARAM, LPARAM) -> LRESULT {
                m.RunTurn([&out](const std::string& line) { out.push_back(line); });
                return 0;
            });
        }
    } window(mailbox, applied);
    mailbox.SetWindow(window.GetSafeHwnd());

    mailbox.Hold();
    mailbox.PostRouterEvent("SETP PRT/P1 H\r\n");
    mailbox.PostRouterEvent("DELJ PRT/P1/11\r\n");
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    mailbox.Hold(); // nested: the outer release counts
    mailbox.Release();
    QApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    mailbox.Release();
    EXPECT_TRUE(Eventually([&] { return applied.size() == 2; }));
    EXPECT_EQ(applied, (std::vector<std::string>{"SETP PRT/P1 H\r\n", "DELJ PRT/P1/11\r\n"}));
    mailbox.PostRouterEvent("SETJ PRT/P1/12 H\r\n");
    EXPECT_TRUE(Eventually([&] { return applied.size() == 3; }));
    // A release without a hold changes nothing.
    mailbox.Release();
    mailbox.PostRouterEvent("SETJ PRT/P1/12 R\r\n");
    EXPECT_TRUE(Eventually([&] { return applied.size() == 4; }));
}

TEST_F(AdminFrame, HoldAndReleaseComeBackAsEventsThatUpdateTheRow)
{
    WriteSettings();
    Open(1031);
    Connect();
    ShowJobsOf("PRT/P1");
    SelectRows({0});
    List().Control().SetFocus();
    router->ClearTranscript();
    ASSERT_TRUE(frame->RunCommand(admin::kCmdJobHold));
    EXPECT_EQ(Without(Without(Sent(), "CMDB"), "CMDE"), std::vector<std::string>{"SETJ PRT/P1/11 H"});
    // The router's SETJ event puts the held job at the end, with its new state.
    ASSERT_TRUE(Eventually([&] {
        return Column(4) == std::vector<std::string>{"Invoice 2", "Report", "Invoice 1"};
    })) << ::testing::PrintToString(Column(4));
    EXPECT_EQ(Column(0).back(), "Angehalten");
    EXPECT_EQ(frame->Progress(), nullptr);

    SelectRows({2});
    router->ClearTranscript();
    ASSERT_TRUE(frame->RunCommand(admin::kCmdJobContinue));
    EXPECT_EQ(Without(Without(Sent(), "CMDB"), "CMDE"), std::vector<std::string>{"SETJ PRT/P1/11 R"});
    // Released, it goes before the first held job.
    ASSERT_TRUE(Eventually([&] {
        return Column(4) == std::vector<std::string>{"Invoice 2", "Invoice 1", "Report"};
    })) << ::testing::PrintToString(Column(4));
    EXPECT_EQ(Column(0)[1], "Bereit");
}

TEST_F(AdminFrame, TheBatchProgressRunsInTheFirstPane)
{
    Open(1031);
    frame->SendMessage(admin::kMsgBatchProgress, kBatchBegin, 1);
    ASSERT_NE(frame->Progress(), nullptr);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "%d von %d       ");
    int lower = -1, upper = -1;
    frame->Progress()->GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(frame->Progress()->GetPos(), 0);
    // It sits right of the sizing text, inside pane 0.
    RECT pane{}, bar{};
    frame->StatusBar().GetItemRect(0, &pane);
    frame->Progress()->GetWindowRect(&bar);
    frame->StatusBar().ScreenToClient(&bar);
    EXPECT_GT(bar.left, pane.left + 10);
    frame->SendMessage(admin::kMsgBatchProgress, kBatchError, 0);
    EXPECT_EQ(frame->Progress()->GetPos(), 0);
    frame->SendMessage(admin::kMsgBatchProgress, kBatchStep, 0);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "1 von 1");
    frame->SendMessage(admin::kMsgBatchProgress, kBatchEnd, 0);
    EXPECT_EQ(frame->Progress(), nullptr);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "");
}

// Steps that come faster than the paint interval are counted, shown by the timer or by the
// next step due, and the last step always at once.
TEST_F(AdminFrame, FastBatchStepsArePaintedOncePerIntervalAndTheLastAlways)
{
    Open(1031);
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    frame->SetClock([&now] { return now; });
    const HWND hwnd = frame->GetSafeHwnd();
    const auto step = [&](int ms) {
        now += std::chrono::milliseconds(ms);
        frame->SendMessage(admin::kMsgBatchProgress, kBatchStep, 0);
    };
    frame->SendMessage(admin::kMsgBatchProgress, kBatchBegin, 5);
    step(0);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "1 von 5");
    EXPECT_EQ(frame->Progress()->GetPos(), 1);
    step(1);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "1 von 5") << "held back";
    EXPECT_EQ(frame->Progress()->GetPos(), 1);
    EXPECT_EQ(tsl::ui::test::TimerInterval(hwnd, CMainFrame::kBatchPaintTimer), 29u);
    now += std::chrono::milliseconds(29);
    ASSERT_TRUE(tsl::ui::test::FireTimer(hwnd, CMainFrame::kBatchPaintTimer));
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "2 von 5");
    EXPECT_EQ(frame->Progress()->GetPos(), 2);
    EXPECT_EQ(tsl::ui::test::TimerInterval(hwnd, CMainFrame::kBatchPaintTimer), 0u) << "no timer left";
    Shot(*frame, "admin-frame-de-batch");
    step(1);
    step(1);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "2 von 5");
    step(1);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "5 von 5") << "the last step at once";
    EXPECT_EQ(frame->Progress()->GetPos(), 5);
    EXPECT_EQ(tsl::ui::test::TimerInterval(hwnd, CMainFrame::kBatchPaintTimer), 0u);
    frame->SendMessage(admin::kMsgBatchProgress, kBatchEnd, 0);
    EXPECT_EQ(frame->Progress(), nullptr);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "");

    // A thousand steps in one instant: none is lost, the last is shown.
    frame->SendMessage(admin::kMsgBatchProgress, kBatchBegin, 1000);
    for (int i = 0; i < 1000; ++i)
        frame->SendMessage(admin::kMsgBatchProgress, kBatchStep, 0);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "1000 von 1000");
    EXPECT_EQ(frame->Progress()->GetPos(), 1000);
    // A batch that ends with a step held back ends its timer too.
    frame->SendMessage(admin::kMsgBatchProgress, kBatchBegin, 3);
    step(0);
    step(1);
    EXPECT_NE(tsl::ui::test::TimerInterval(hwnd, CMainFrame::kBatchPaintTimer), 0u);
    frame->SendMessage(admin::kMsgBatchProgress, kBatchEnd, 0);
    EXPECT_EQ(tsl::ui::test::TimerInterval(hwnd, CMainFrame::kBatchPaintTimer), 0u);
    EXPECT_EQ(frame->StatusBar().GetPaneText(0), "");
}

TEST_F(AdminFrame, TheRouterClosingEndsTheProgramWithNine)
{
    WriteSettings();
    Open(1031);
    Connect();
    ASSERT_TRUE(Doc().Database()->IsConnected());
    router->Inject("QUIT");
    ASSERT_TRUE(Eventually([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{9});
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Der tslRouter hat die Verbindung geschlossen.\r\nDer tslRouterAdmin wird beendet.");
}

// The hourglass of the router's work, also from the batch thread, is the window layer's.
TEST_F(AdminFrame, WorkOnAnyThreadShowsTheHourglass)
{
    Open(1031);
    const auto waiting = [] {
        const QCursor* c = QApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    };
    std::atomic<bool> release{false};
    std::atomic<bool> begun{false};
    std::thread batch([&] {
        CPersistentWaitCursor wait;
        begun = true;
        tsltest::WaitUntil([&] { return release.load(); });
    });
    EXPECT_TRUE(Eventually([&] { return begun.load() && waiting(); }));
    release = true;
    batch.join();
    EXPECT_TRUE(Eventually([&] { return !waiting(); }));
}

} // namespace
