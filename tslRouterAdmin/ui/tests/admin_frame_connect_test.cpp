// The administrator's connect: the login and the listing through both simulators, the failures
// it shows, and the window served while the listing is awaited.
#include "tslRouterAdmin/ui/tests/admin_frame_fixture.h"

namespace {

using namespace adminframetest;

TEST_F(AdminFrame, AnEmptyServerNameGreysConnect)
{
    WriteSettings("");
    Open(2057);
    EXPECT_FALSE(ConnectEnabled());
    // Greyed, the key does nothing either.
    EXPECT_FALSE(frame->RunCommand(admin::kCmdConnect));
    EXPECT_EQ(router->Accepted(), 0);
}

TEST_F(AdminFrame, ConnectLogsInLoadsAndShowsTheRouter)
{
    WriteSettings();
    Open(2057);
    Connect();
    ASSERT_TRUE(Doc().Database() && Doc().Database()->IsConnected()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(connectCaption, "tslRouterAdmin Connect");
    EXPECT_TRUE(connectIcon);
    const auto sent = router->Transcript();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], "VERS tslRouterAdmin V0.0.0.0");
    // The login's texts travel letter-encoded; the simulator accepted them.
    EXPECT_EQ(sent[1], "USER \"" + EncodeLetters(80, "op", LoadLetterKey()) + "\"");
    EXPECT_EQ(sent[2].rfind("PASS ", 0), 0u);
    EXPECT_EQ(router->LoggedIn(), 1);
    EXPECT_EQ(sent[3].rfind("LIST", 0), 0u);
    // The printer list of the whole router, and the tree below the router.
    EXPECT_EQ(List().ListType(), admin::kListDevices);
    EXPECT_EQ(List().Control().GetItemCount(), 3);
    EXPECT_GT(Tree().Control().GetCount(), 3u);
    // Nothing stored yet: every column is as wide as its heading and 15 pixels, whatever
    // the rows hold.
    ExpectHeadingWidths();
    EXPECT_NE(frame->GetWindowText().find(app->TitleText()), std::string::npos);
    EXPECT_NE(frame->GetWindowText().find("Router One"), std::string::npos);
    // Connected: no second connection.
    EXPECT_FALSE(ConnectEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AdminFrame, CaptionAndTreeReadTheRouterNameInTheServersCodePage)
{
    // The router's name travels from the central server in cp1250: "ą" is byte 0xB9 there,
    // which is "¹" when read as cp1252.
    std::string listing = kListing;
    listing.replace(listing.find("ROT/RT01"), 8, "ROT/RT09");
    ASSERT_TRUE(router->LoadListing(listing));
    WriteSettings();
    Open(2057);
    Connect();
    ASSERT_TRUE(Doc().Database() && Doc().Database()->IsConnected()) << (boxes.empty() ? "" : boxes.front());
    EXPECT_EQ(frame->GetWindowText(), "Router \xC4\x85 - " + app->TitleText());
    EXPECT_EQ(Tree().Control().GetItemText(Tree().Control().GetRootItem()), "Router \xC4\x85");
}

struct ConnectFailureCase {
    const char* objectId;
    const char* password;
    const char* message; // the start of the text shown
};

void PrintTo(const ConnectFailureCase& c, std::ostream* os)
{
    *os << c.objectId << " " << c.message;
}

class AdminConnectFailure : public AdminFrame, public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(AdminConnectFailure, ShowsOneMessageAndStaysUnconnected)
{
    const ConnectFailureCase c = GetParam();
    WriteSettings();
    CRegistryProfile().WriteString(kAdminSection, "RouterObjID", c.objectId);
    Open(2057);
    Connect(c.password);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(c.message, 0), 0u) << boxes[0];
    EXPECT_FALSE(Doc().Database() && Doc().Database()->IsConnected());
    EXPECT_TRUE(ConnectEnabled());
}

INSTANTIATE_TEST_SUITE_P(Failures, AdminConnectFailure,
                         ::testing::Values(ConnectFailureCase{"JUNK.XML", "", "Unable to read router description"},
                                           ConnectFailureCase{"NONE.XML", "", "Unable to create temporary file '"},
                                           ConnectFailureCase{"RT01.XML", "wrong", "Error "}));

TEST_F(AdminFrame, ARouterThatNeverAnswersTheListingIsAFailedConnect)
{
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    replyUnit = 20ms;
    WriteSettings();
    Open(2057);
    Connect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error 10060 connection to tslRouter.\nParameter -1");
    EXPECT_EQ(frame->GetWindowText(), app->TitleText());
    EXPECT_FALSE(Doc().Database()->IsConnected());
    EXPECT_TRUE(ConnectEnabled());
    // The window goes on working: the next connect succeeds.
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.clear(); });
    boxes.clear();
    Connect();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Doc().Database()->IsConnected());
}

// A window beside the administrator's that counts its timers, the messages it posts itself
// and its paints, and looks at what a user would see at each tick.
struct ServedProbe : CWnd {
    ServedProbe()
    {
        AttachWidget(*this, new QWidget, true);
        WidgetOf(this)->resize(80, 40);
        AddMessage(WM_USER + 7, [this](WPARAM, LPARAM) -> LRESULT {
            ++posted;
            return 0;
        });
    }
    void OnTimer(UINT_PTR) override
    {
        ++ticks;
        if (onTick)
            onTick();
        PostMessage(WM_USER + 7);
        Invalidate();
    }
    void OnPaint() override { ++paints; }
    std::function<void()> onTick;
    int ticks = 0;
    int posted = 0;
    int paints = 0;
};

// While the connect waits for a listing that never comes, the window thread goes on: timers
// fire, posted messages arrive, windows paint, the wait cursor shows; the outcome is the
// message and the window state of an unanswered listing.
TEST_F(AdminFrame, TheWindowIsServedWhileTheListingIsAwaited)
{
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    replyUnit = 40ms; // the listing's waits: 200 ms and 2000 ms
    WriteSettings();
    Open(2057);
    ServedProbe probe;
    probe.ShowWindow(SW_SHOWNOACTIVATE);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&probe)));
    int connectedTicks = 0, ticksWithoutHourglass = 0, boxesSeen = 0;
    probe.onTick = [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        if (Doc().Database() && Doc().Database()->IsConnected()) {
            ++connectedTicks; // logged in, the listing awaited
            if (!cursor || cursor->shape() != Qt::WaitCursor)
                ++ticksWithoutHourglass;
        }
        boxesSeen += int(boxes.size());
    };
    probe.SetTimer(1, 25);
    const int paintsBefore = probe.paints;
    Connect();
    const int postedDuring = probe.posted, paintsDuring = probe.paints - paintsBefore;
    probe.KillTimer(1);

    EXPECT_GT(connectedTicks, 0) << "no timer fired while the listing was awaited";
    EXPECT_EQ(ticksWithoutHourglass, 0) << "the wait cursor was not shown while the listing was awaited";
    EXPECT_GT(postedDuring, 0);
    EXPECT_GT(paintsDuring, 0);
    EXPECT_EQ(boxesSeen, 0) << "the failure was shown before the wait ended";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error 10060 connection to tslRouter.\nParameter -1");
    EXPECT_EQ(frame->GetWindowText(), app->TitleText());
    EXPECT_FALSE(Doc().Database()->IsConnected());
    EXPECT_TRUE(ConnectEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A close of the main window while the listing is awaited closes it once the connect is over.
TEST_F(AdminFrame, ClosingWhileTheListingIsAwaitedClosesAfterTheConnect)
{
    router->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    replyUnit = 20ms;
    WriteSettings();
    Open(2057);
    ServedProbe probe;
    const HWND main = frame->GetSafeHwnd();
    bool closeAsked = false, closedDuring = false;
    int ticksAfterClose = 0;
    // The close comes in the served wait: a tick that the connect dialog's own loop runs
    // (before the wait begins) would close an idle frame.
    probe.onTick = [&] {
        if (closeAsked)
            ++ticksAfterClose;
        if (!closeAsked && tsl::ui::CBusyWait::Active()) {
            closeAsked = true;
            WidgetOf(frame)->close();
        }
        closedDuring = closedDuring || !IsWindow(main);
    };
    probe.SetTimer(1, 20);
    Connect();
    probe.KillTimer(1);
    ASSERT_TRUE(closeAsked) << "no timer fired while the listing was awaited";
    EXPECT_GT(ticksAfterClose, 0) << "the wait was not served after the close";
    EXPECT_FALSE(closedDuring);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error 10060 connection to tslRouter.\nParameter -1");
    EXPECT_TRUE(Eventually([&] { return !IsWindow(main); }));
}

} // namespace
