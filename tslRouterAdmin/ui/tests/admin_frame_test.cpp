// The administrator as a whole: the application object builds the real frame and views,
// connects through the central-server simulator to the router simulator, and is driven by
// commands, keys and mouse events; the router simulator tells what arrived. Settings go to
// a temporary machine root; screenshots in German and English.
#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/core/WaitCursor.h"
#include "tslRouterAdmin/res/admin_res.h"
#include "tslRouterAdmin/ui/AdminApp.h"
#include "tslRouterAdmin/ui/AdminDrag.h"
#include "tslRouterAdmin/ui/AdminHelp.h"
#include "tslRouterAdmin/ui/AdminViews.h"

#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/spawn.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/busywait.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/controls/dragdrop_p.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/framework/frame_p.h"
#include "platform/ui/framework/help.h"
#include "platform/ui/controls/menu.h"
#include "platform/ui/automation/screenshot.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/ui_language.h"
#include "testing/wait.h"
#include "platform/ui/tests/qtwait.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ZEL;

namespace {

using namespace std::chrono_literals;
using namespace tsl;
using namespace tsl::ui;
using namespace router;
using namespace admin;
using admin::CtslRouterAdminApp;

const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" Sales \"Invoice 1\" 1 2 1000\n"
                             "202- 12 R \"2026-12-16 10:02\" hostA anna \"\" Sales \"Invoice 2\" 2 3 2000\n"
                             "202- 13 H \"2026-12-16 10:03\" hostB bert \"\" Other \"Report\" 3 1 300\n"
                             "201- PRT/P2 W\n"
                             "201- GWY/G1 H\n";

AccessOptions FastAccess()
{
    AccessOptions o = AccessOptions::For(AccessVariant::Admin);
    o.firstWaitMs = 3000;
    o.bodyWaitMs = 3000;
    o.connectWaitMs = 3000;
    return o;
}

// Runs the event loop until the condition holds: the router's news arrive as messages.
template <class Pred>
bool Eventually(Pred done)
{
    return tsltest::WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

class AdminFrame : public ::testing::Test {
protected:
    tsltest::ScopedUiLanguage uiLanguage_; // the program sets its own as it starts
    void SetUp() override
    {
        routersim::RouterSimConfig rc;
        rc.user = "op";
        rc.password = "pw";
        router = std::make_unique<routersim::RouterSim>(rc);
        ASSERT_TRUE(router->LoadListing(kListing));
        ASSERT_EQ(router->Start(), 0u);
        tslsimtree::BuildTree(
            std::string("item / PRT PRT name.de=Drucker name.en=Printers\n"
                        "item / GWY GWY name.de=Gateways name.en=Gateways\n"
                        "item /PRT/ obj P1.XML name.de=\"Laser links\" name.en=\"Laser left\" production\n"
                        "item /PRT/ obj P2.XML name.de=\"Laser rechts\" name.en=\"Laser right\" production\n"
                        "item /GWY/ obj G1.XML name.de=Fax name.en=Fax production\n"
                        "item /ROT/ obj RT01.XML name.de=\"Router Eins\" name.en=\"Router One\" production\n"
                        "item /ROT/ obj RT09.XML name.de=\"Router \xC4\x85\" name.en=\"Router \xC4\x85\" production\n"
                        "object /ROT/RT01.XML class=ROT\nproperties\nstring RIPAdr 127.0.0.1\nnumber RCPort ") +
                std::to_string(router->Port()) + "\n",
            tree_.path());
        tsltest::WriteFile(tree_.path() / "ROT/JUNK.XML", "not a document");
        tslsim::SimOptions so;
        so.root = tree_.path();
        so.commandIdleMs = 100;
        so.commandWaitMs = 3000;
        server = std::make_unique<tslsim::CServerSim>(so);
        ASSERT_EQ(server->Start(), 0u);
        SetMessageBoxResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return answer;
        });
        SetHtmlHelpBackend(&help);
        admin::ResetHelpFile();
    }
    void TearDown() override { app.reset(); }
    void WriteSettings(const std::string& serverName = "127.0.0.1")
    {
        CRegistryProfile profile;
        AdminSettings s;
        s.serverName = serverName;
        s.serverPort = server->Port();
        s.routerObjId = "RT01.XML";
        s.routerObjName = "Router One";
        s.user = "op";
        s.password = "pw";
        SaveAdminSettings(profile, s);
    }
    void Open(LANGID language)
    {
        // The language as a user chooses it: the program's locale override.
        tsl::RegKey locale;
        ASSERT_EQ(locale.Create(HKEY_CURRENT_USER, "Software\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\locale"),
                  0);
        ASSERT_EQ(locale.SetDword("LID", language), 0);
        admin::AdminEnvironment env;
        env.setupCrashReport = false;
        env.access = FastAccess();
        env.timings.settle = 0ms;
        env.timings.reader.replyUnit = replyUnit;
        env.exitProcess = [this](int code) { exitCodes.push_back(code); };
        app = std::make_unique<CtslRouterAdminApp>(env);
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(frame)));
        ASSERT_EQ(GetThreadUILanguage(), language);
    }
    // Keys reach the frame's accelerators while it is the active window.
    void Activate()
    {
        WidgetOf(frame)->activateWindow();
        ASSERT_TRUE(tsltest::WaitActive(WidgetOf(frame)));
    }
    // The connect command with the dialog confirmed as it opens.
    void Connect(const std::string& password = {})
    {
        tsltest::SeamGuard hook(SetModalHook, [&](CDialog& dlg) {
            connectCaption = dlg.GetWindowText();
            connectIcon = !WidgetOf(&dlg)->windowIcon().isNull();
            if (!password.empty())
                dlg.SetDlgItemText(IDC_PASSWORD, password);
            dlg.OnOK();
        });
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->RunCommand(admin::kCmdConnect));
    }
    CtslDoc& Doc() { return *app->Doc(); }
    admin::CtslListView& List() { return *frame->GetListView(); }
    admin::CtslTreeView& Tree() { return *frame->GetTreeView(); }
    CtslDevice* Dev(const char* path) { return Doc().Database()->FindDevice(path); }
    bool ConnectEnabled()
    {
        frame->UpdateCommandUI();
        const auto actions = CommandActions(*frame, admin::kCmdConnect);
        return !actions.empty() && actions.front()->isEnabled();
    }
    std::vector<std::string> Column(int col)
    {
        std::vector<std::string> out;
        for (int r = 0; r < List().Control().GetItemCount(); ++r)
            out.push_back(List().Control().GetItemText(r, col));
        return out;
    }
    void ShowJobsOf(const char* device)
    {
        Tree().SelectDevice(*Dev(device));
        ASSERT_EQ(List().ListType(), admin::kListJobs);
    }
    void SelectRows(std::vector<int> rows)
    {
        CListCtrl& l = List().Control();
        for (int r = 0; r < l.GetItemCount(); ++r)
            l.SetItemState(r, 0, LVIS_SELECTED);
        for (int r : rows)
            l.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // What the router received since the last clear, once the batch thread is done.
    std::vector<std::string> Sent()
    {
        Doc().Database()->WaitForBatch();
        return router->Transcript();
    }
    static std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix)
    {
        lines.erase(
            std::remove_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
            lines.end());
        return lines;
    }
    void Shot(CWnd& window, const std::string& name) { SaveScreenshot(&window, name); }
    void ExpectHeadingWidths()
    {
        CListCtrl& l = List().Control();
        ASSERT_GT(l.GetColumnCount(), 0);
        for (int c = 0; c < l.GetColumnCount(); ++c) {
            const std::string heading =
                ui::detail::ListModelOf(l)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
            EXPECT_EQ(l.GetColumnWidth(c), l.GetStringWidth(heading.c_str()) + 15) << heading;
        }
    }
    bool HorizontalScrollBarShown()
    {
        QApplication::processEvents();
        return ui::detail::ListViewOf(List().Control())->horizontalScrollBar()->isVisible();
    }

    // Every seam a test of the frame sets goes back when the test ends.
    tsltest::SeamGuard<ModalHook> modalSeam_{SetModalHook};
    tsltest::SeamGuard<MessageBoxResponder> boxSeam_{SetMessageBoxResponder};
    tsltest::SeamGuard<IHtmlHelp*> helpSeam_{SetHtmlHelpBackend};
    tsltest::SeamGuard<PickerSeam> pickerSeam_{SetPickerSeam};
    tsltest::SeamGuard<MenuTracker*> menuSeam_{SetMenuTracker};
    tsltest::TempRoot root_;
    tsltest::TempDir tmp_{"adminframe-tmp"};
    tsltest::TempDir tree_{"adminframe-tree"};
    tsltest::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
    std::unique_ptr<routersim::RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    std::unique_ptr<CtslRouterAdminApp> app;
    admin::CMainFrame* frame = nullptr;
    std::vector<std::string> boxes;
    int answer = IDOK;
    std::vector<int> exitCodes;
    RecordingHtmlHelp help;
    std::string connectCaption;
    bool connectIcon = false;
    std::chrono::milliseconds replyUnit{100}; // the router's reply waits: 5 and 50 units
};

TEST_F(AdminFrame, FirstStartUsesTheDefaultPlaceAndSizes)
{
    Open(1031);
    RECT r{};
    frame->GetWindowRect(&r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 550);
    EXPECT_EQ(r.bottom - r.top, 350);
    int width = 0, min = 0;
    frame->Splitter().GetColumnInfo(0, width, min);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(min, 50);
    EXPECT_EQ(frame->GetWindowText(), app->TitleText());
    EXPECT_EQ(app->TitleText(), "tslRouterAdmin - V0.0.0 (build 0)");
    // The default server "localhost" offers the connect command.
    EXPECT_TRUE(ConnectEnabled());
    EXPECT_EQ(frame->StatusBar().GetPaneText(1), "tessaline® tslRouterAdmin");
    // The toolbar: connect, a gap, about; each button with its tip and its prompt.
    ASSERT_EQ(frame->ToolBar().GetCount(), 3);
    EXPECT_EQ(frame->ToolBar().GetItemID(0), UINT(admin::kCmdConnect));
    EXPECT_EQ(frame->ToolBar().GetItemID(2), UINT(admin::kCmdAbout));
    const QAction* connect = ButtonAction(frame->ToolBar(), admin::kCmdConnect);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->toolTip().toStdString(), "Verbinden");
    EXPECT_EQ(connect->statusTip().toStdString(), "Eine Verbindung zu einem tslRouter aufnehmen");
}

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

TEST_F(AdminFrame, ColumnsKeepTheirHeadingWidthsWhenFilled)
{
    WriteSettings();
    // A long job name that the first fill must not widen its column for.
    std::string listing = kListing;
    listing.replace(listing.find("\"Report\""), 8, "\"" + std::string(52, 'W') + "\"");
    ASSERT_TRUE(router->LoadListing(listing));
    for (LANGID language : {LANGID(1031), LANGID(2057)}) {
        Open(language);
        Connect();
        ASSERT_TRUE(Doc().Database() && Doc().Database()->IsConnected());
        ExpectHeadingWidths();
        // The printer list's columns fit the list: no horizontal scroll bar.
        EXPECT_FALSE(HorizontalScrollBarShown());
        Shot(*frame, language == 1031 ? "admin-devices-de" : "admin-devices-en");
        ShowJobsOf("PRT/P1");
        ExpectHeadingWidths();
        Shot(*frame, language == 1031 ? "admin-jobs-de" : "admin-jobs-en");
        app.reset();
        // The layout saved on closing would decide the next start's widths.
        CRegistryProfile p;
        for (const char* name : {"JobColWidth", "JobColOrder", "PrtColWidth", "PrtColOrder"})
            p.WriteString(kAdminSection, name, "");
    }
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

// The router's events that come while the listing is read wait until the listing is whole,
// in their order; outside a connect they are applied at once.
// Without any display the administrator does not run invisibly until killed: it ends and
// names the ways to give it one.
TEST(AdminProgram, WithoutADisplayItEndsAndSaysSo)
{
    tsltest::TempRoot root;
    tsltest::ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        platform("QT_QPA_PLATFORM", nullptr);
    const auto r = tsl::RunAndCapture({tsltest::BuiltProgram("tslRouterAdmin/tslRouterAdmin").string()}, 60s);
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_NE(r.errors.find("tslRouterAdmin: no display: set DISPLAY"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << r.errors;
}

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

// A job command by its key in each language reaches the router as its line.
struct KeyCase {
    LANGID language;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* sent; // empty: nothing
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.language << " " << QKeySequence(int(c.modifiers) | int(c.key)).toString().toStdString();
}

class AdminKeys : public AdminFrame, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AdminKeys, SendTheJobCommandOfTheLanguage)
{
    const KeyCase c = GetParam();
    WriteSettings();
    Open(c.language);
    Connect();
    ASSERT_TRUE(Doc().Database()->IsConnected());
    ShowJobsOf("PRT/P1");
    SelectRows({2});
    Activate();
    List().Control().SetFocus();
    ASSERT_TRUE(Eventually(
        [&] { return frame->GetActiveView() && frame->GetActiveView()->GetViewWnd() == &List().Control(); }));
    router->ClearTranscript();
    QTest::keyClick(ui::detail::ListViewOf(List().Control()), c.key, c.modifiers);
    const auto sent = Without(Without(Sent(), "CMDB"), "CMDE");
    if (*c.sent)
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    else
        EXPECT_TRUE(sent.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, AdminKeys,
                         ::testing::Values(KeyCase{1031, Qt::Key_H, Qt::ControlModifier, "SETJ PRT/P1/13 H"},
                                           KeyCase{1031, Qt::Key_W, Qt::ControlModifier, "SETJ PRT/P1/13 R"},
                                           KeyCase{1031, Qt::Key_R, Qt::ControlModifier, ""},
                                           KeyCase{2057, Qt::Key_R, Qt::ControlModifier, "SETJ PRT/P1/13 R"},
                                           KeyCase{2057, Qt::Key_W, Qt::ControlModifier, ""},
                                           KeyCase{1031, Qt::Key_E, Qt::ControlModifier, "MOVE A PRT/P1/13"},
                                           KeyCase{2057, Qt::Key_B, Qt::ControlModifier, "MOVE A PRT/P1/13"},
                                           KeyCase{2057, Qt::Key_T, Qt::ControlModifier, "MOVE BJ PRT/P1/13 11"},
                                           KeyCase{1031, Qt::Key_S, Qt::ControlModifier, "SETJ PRT/P1/13 S"},
                                           KeyCase{2057, Qt::Key_Delete, Qt::NoModifier, "SETJ PRT/P1/13 D"},
                                           KeyCase{2057, Qt::Key_F10, Qt::ShiftModifier, ""}));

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

// The drag as the user makes it: press on a selected row, move past the drag distance,
// then moves and the release reach the frame, which holds the mouse.
class AdminFrameDrag : public AdminFrame {
protected:
    void Begin(std::vector<int> rows)
    {
        WriteSettings();
        Open(2057);
        Connect();
        ShowJobsOf("PRT/P1");
        SelectRows(rows);
        QWidget* viewport = ui::detail::ListViewOf(List().Control())->viewport();
        const QPoint at = RowCentre(rows.front());
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        const QPoint away = at + QPoint(0, QApplication::startDragDistance() + 2);
        QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        ASSERT_NE(frame->Drag(), nullptr);
        ASSERT_TRUE(frame->Drag()->IsActive());
        router->ClearTranscript();
    }
    QPoint RowCentre(int row)
    {
        RECT r{};
        EXPECT_TRUE(List().Control().GetItemRect(row, &r, LVIR_LABEL));
        const QPoint client((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return ui::detail::ListViewOf(List().Control())
            ->viewport()
            ->mapFrom(ui::detail::ListViewOf(List().Control()), client);
    }
    QPoint TreeItemCentre(const char* device)
    {
        RECT r{};
        EXPECT_TRUE(Tree().Control().GetItemRect(Tree().ItemOf(Dev(device)), &r, true));
        return ui::detail::TreeWidgetOf(Tree().Control())
            ->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void FrameMouse(QEvent::Type type, QPoint global)
    {
        QWidget* w = WidgetOf(frame);
        const QPoint local = w->mapFromGlobal(global);
        QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(AdminFrameDrag, TwoJobsOntoAnotherPrinterAreOneBatch)
{
    Begin({0, 1});
    const ui::detail::DragImageState image = ui::detail::GetDragImageState();
    EXPECT_TRUE(image.dragging);
    EXPECT_EQ(image.size, QSize(32, 32));
    EXPECT_EQ(image.hotSpot, QPoint(-16, 0));
    const QPoint target = TreeItemCentre("PRT/P2");
    FrameMouse(QEvent::MouseMove, target);
    EXPECT_EQ(frame->Drag()->Cursor(), admin::DropCursor::Arrow);
    EXPECT_EQ(Tree().Control().GetDropHilightItem(), Tree().ItemOf(Dev("PRT/P2")));
    if (const char* dir = std::getenv("TSL_SCREENSHOT_DIR"); dir && *dir)
        Shot(*frame, "admin-frame-drag-en");
    FrameMouse(QEvent::MouseButtonRelease, target);
    const auto sent = Sent();
    EXPECT_EQ(Without(Without(sent, "CMDB"), "CMDE"),
              (std::vector<std::string>{"MOVE AO PRT/P1/11 PRT/P2", "MOVE AO PRT/P1/12 PRT/P2"}));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("CMDB", 0) == 0; }), 1);
    EXPECT_FALSE(frame->Drag()->IsActive());
    EXPECT_FALSE(ui::detail::GetDragImageState().dragging);
    EXPECT_EQ(Tree().Control().GetDropHilightItem(), nullptr);
    // The router's MOVE events take the two jobs out of the list.
    EXPECT_TRUE(Eventually([&] { return Column(4) == std::vector<std::string>{"Report"}; }));
}

TEST_F(AdminFrameDrag, ADropOnTheShownPrinterSendsNothing)
{
    Begin({0});
    const QPoint own = TreeItemCentre("PRT/P1");
    FrameMouse(QEvent::MouseMove, own);
    EXPECT_EQ(frame->Drag()->Cursor(), admin::DropCursor::No);
    FrameMouse(QEvent::MouseButtonRelease, own);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(frame->Drag()->IsActive());
    EXPECT_FALSE(ui::detail::GetDragImageState().dragging);
}

TEST_F(AdminFrame, SettingsComeBackAsTheyWereLeft)
{
    WriteSettings();
    Open(2057);
    Connect();
    frame->MoveWindow(100, 60, 600, 400);
    frame->Splitter().SetColumnInfo(0, 260, 50);
    frame->Splitter().RecalcLayout();
    CListCtrl& l = List().Control();
    const int order[] = {2, 0, 1};
    ASSERT_TRUE(l.SetColumnOrderArray(3, order));
    l.SetColumnWidth(0, 140);
    l.SetColumnWidth(2, 33);
    frame->ShowControlBar(&frame->ToolBar(), FALSE);
    QApplication::processEvents();
    int tree = 0, list = 0, high = 0, min = 0;
    frame->Splitter().GetColumnInfo(0, tree, min);
    frame->Splitter().GetColumnInfo(1, list, min);
    frame->Splitter().GetRowInfo(0, high, min);
    RECT before{};
    frame->GetWindowRect(&before);
    frame->SendMessage(WM_CLOSE);
    app.reset();

    Open(2057);
    Connect();
    RECT after{};
    frame->GetWindowRect(&after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    QApplication::processEvents();
    int tree2 = 0, list2 = 0, high2 = 0;
    frame->Splitter().GetColumnInfo(0, tree2, min);
    frame->Splitter().GetColumnInfo(1, list2, min);
    frame->Splitter().GetRowInfo(0, high2, min);
    EXPECT_EQ(tree2, tree);
    EXPECT_EQ(list2, list);
    EXPECT_EQ(high2, high);
    int order2[3] = {};
    List().Control().GetColumnOrderArray(order2, 3);
    EXPECT_EQ(std::vector<int>(order2, order2 + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(List().Control().GetColumnWidth(0), 140);
    EXPECT_EQ(List().Control().GetColumnWidth(2), 33);
    EXPECT_FALSE(frame->ToolBar().IsWindowVisible());
    // The connection values stay as the preferences left them.
    EXPECT_EQ(app->Settings().user, "op");
    EXPECT_EQ(app->Settings().routerObjId, "RT01.XML");
}

// Bars hidden through the View menu stay hidden at the next start, each on its own.
TEST_F(AdminFrame, HiddenBarsStayHiddenAtTheNextStart)
{
    struct Case {
        bool toolbar, status;
        LANGID language;
    };
    for (const Case c : {Case{true, false, 1031}, Case{false, true, 2057}, Case{false, false, 1031},
                         Case{true, true, 2057}}) {
        Open(c.language);
        if (!c.toolbar) {
            ASSERT_TRUE(frame->RunCommand(ID_VIEW_TOOLBAR));
        }
        if (!c.status) {
            ASSERT_TRUE(frame->RunCommand(ID_VIEW_STATUS_BAR));
        }
        frame->SendMessage(WM_CLOSE);
        app.reset();
        Open(c.language);
        EXPECT_EQ(bool(frame->ToolBar().IsWindowVisible()), c.toolbar) << c.toolbar << c.status;
        EXPECT_EQ(bool(frame->StatusBar().IsWindowVisible()), c.status) << c.toolbar << c.status;
        Shot(*frame, std::string("admin-frame-") + (c.language == 1031 ? "de" : "en") + "-bars-" +
                         (c.toolbar ? "toolbar" : "notoolbar") + "-" + (c.status ? "status" : "nostatus"));
        // Shown again through the menu, it is shown at the start after.
        if (!c.status) {
            ASSERT_TRUE(frame->RunCommand(ID_VIEW_STATUS_BAR));
        }
        if (!c.toolbar) {
            ASSERT_TRUE(frame->RunCommand(ID_VIEW_TOOLBAR));
        }
        frame->SendMessage(WM_CLOSE);
        app.reset();
        Open(c.language);
        EXPECT_TRUE(frame->ToolBar().IsWindowVisible());
        EXPECT_TRUE(frame->StatusBar().IsWindowVisible());
        frame->SendMessage(WM_CLOSE);
        app.reset();
    }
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

TEST_F(AdminFrame, PreferencesAreStoredAfterOk)
{
    WriteSettings();
    Open(1031);
    SetModalHook([](CDialog& dlg) {
        dlg.SetDlgItemText(IDC_PREF_USER, "neu");
        dlg.SetDlgItemText(IDC_PREF_PORT, "65535");
        dlg.OnOK();
    });
    ASSERT_TRUE(frame->RunCommand(admin::kCmdPreferences));
    const AdminSettings stored = LoadAdminSettings(admin::AdminProfile());
    EXPECT_EQ(stored.user, "neu");
    EXPECT_EQ(stored.serverPort, 65535);
    EXPECT_EQ(stored.password, "pw");
    // What the dialog was not asked to change comes back as it was stored.
    EXPECT_EQ(stored.serverName, "127.0.0.1");
    EXPECT_EQ(stored.routerObjId, "RT01.XML");
    EXPECT_EQ(stored.routerObjName, "Router One");
    EXPECT_EQ(stored.eventPort, AdminSettings{}.eventPort);
    EXPECT_EQ(app->Settings().user, "neu");
}

TEST_F(AdminFrame, F1AsksForAMissingHelpFileAndOpensTheTopic)
{
    Open(1031);
    const std::string chosen = (tmp_.path() / "picked.chm").string();
    tsltest::WriteFile(chosen, "@topic 131175 Main\n<p>Main</p>\n");
    std::vector<PickerRequest> asked;
    SetPickerSeam([&](const PickerRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return chosen;
    });
    answer = IDNO;
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Kann die Hilfedatei '"), std::string::npos);
    EXPECT_TRUE(help.calls.empty());
    EXPECT_TRUE(asked.empty());
    // Asked again, the user looks for it: the full path is kept.
    answer = IDYES;
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultExt, "chm");
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(help.calls[0].file, chosen);
    EXPECT_EQ(admin::ResolvedHelpFile(), chosen);
    // Resolved once, no question any more.
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(help.calls.size(), 2u);
}

// What's this help of a dialog over the picker's template: F1 and the right click's menu.
class RecordingTracker final : public MenuTracker {
public:
    UINT Track(CMenu& menu, UINT, POINT, CWnd*) override
    {
        std::string text;
        menu.GetMenuString(0, text, MF_BYPOSITION);
        shown.push_back(text);
        return choose;
    }
    UINT choose = 1;
    std::vector<std::string> shown;
};

TEST_F(AdminFrame, DialogsAnswerF1AndRightClicksWithWhatsThisHelp)
{
    Open(1031);
    const std::string file = (tmp_.path() / "tslRouterAdmin.chm").string();
    tsltest::WriteFile(file, "@popup 1020\nDer Baum\n");
    admin::SetAppHelpPath(file);
    RecordingTracker tracker;
    SetMenuTracker(&tracker);
    CDialog picker(IDD_OBJTREE, frame);
    admin::AttachDialogHelp(picker, {});
    SetModalHook([&](CDialog& dlg) {
        CWnd* treeCtl = dlg.GetDlgItem(IDC_OBJTREE);
        ASSERT_NE(treeCtl, nullptr);
        HELPINFO info;
        info.iCtrlId = IDC_OBJTREE;
        info.hItemHandle = treeCtl->GetSafeHwnd();
        dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        // A label has no help id and no tab stop: nothing.
        for (CWnd* c = dlg.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
            if (c->GetDlgCtrlID() == 0xFFFF || c->GetDlgCtrlID() == -1) {
                HELPINFO label;
                label.iCtrlId = -1;
                label.hItemHandle = c->GetSafeHwnd();
                dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&label));
                break;
            }
        RECT r{};
        treeCtl->GetWindowRect(&r);
        dlg.SendMessage(WM_CONTEXTMENU, WPARAM(dlg.GetSafeHwnd()),
                        MAKELPARAM(WORD((r.left + r.right) / 2), WORD((r.top + r.bottom) / 2)));
        dlg.EndDialog(IDCANCEL);
    });
    picker.DoModal();
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HH_TP_HELP_WM_HELP);
    EXPECT_EQ(help.calls[0].file, file);
    EXPECT_EQ(help.calls[0].pairs, (std::vector<std::pair<DWORD, DWORD>>{{IDC_OBJTREE, IDC_OBJTREE}}));
    EXPECT_EQ(tracker.shown, std::vector<std::string>{"&Was ist das?"});
    EXPECT_EQ(help.calls[1].command, HH_TP_HELP_WM_HELP);
    EXPECT_TRUE(boxes.empty());
}

// The context menus as a right click opens them: which menu, what is grey, and the choice
// reaching the router from the view that was clicked.
class ChoosingTracker final : public MenuTracker {
public:
    UINT Track(CMenu& menu, UINT, POINT, CWnd*) override
    {
        greyed.clear();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            if (const UINT id = menu.GetMenuItemID(i); id && (menu.GetMenuState(UINT(i), MF_BYPOSITION) & MF_GRAYED))
                greyed.push_back(int(id));
        ++shown;
        return choose;
    }
    UINT choose = 0;
    int shown = 0;
    std::vector<int> greyed;
};

struct MenuCase {
    int row;
    std::vector<int> greyed;
    int choose;
    const char* sent;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << "row" << c.row << " " << c.choose;
}

class AdminJobMenu : public AdminFrame, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(AdminJobMenu, GreysWhatCannotApplyAndSendsTheChoice)
{
    const MenuCase c = GetParam();
    WriteSettings();
    Open(1031);
    Connect();
    ShowJobsOf("PRT/P1");
    SelectRows({c.row});
    ChoosingTracker tracker;
    tracker.choose = UINT(c.choose);
    SetMenuTracker(&tracker);
    RECT r{};
    ASSERT_TRUE(List().Control().GetItemRect(c.row, &r, LVIR_LABEL));
    const QPoint at =
        ui::detail::ListViewOf(List().Control())->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    router->ClearTranscript();
    frame->ShowContextMenu(false, POINT{at.x(), at.y()});
    EXPECT_EQ(tracker.shown, 1);
    std::vector<int> greyed = tracker.greyed, expected = c.greyed;
    std::sort(greyed.begin(), greyed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(greyed, expected);
    EXPECT_EQ(Without(Without(Sent(), "CMDB"), "CMDE"), std::vector<std::string>{c.sent});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AdminJobMenu,
    ::testing::Values(MenuCase{0, {admin::kCmdJobTop, admin::kCmdJobContinue}, admin::kCmdJobHold, "SETJ PRT/P1/11 H"},
                      MenuCase{
                          2, {admin::kCmdJobEnd, admin::kCmdJobHold}, admin::kCmdJobContinue, "SETJ PRT/P1/13 R"}));

TEST_F(AdminFrame, RightClickOnTheGatewaysHoldsAllGateways)
{
    WriteSettings();
    Open(2057);
    Connect();
    ChoosingTracker tracker;
    tracker.choose = admin::kCmdHoldAllGateways;
    SetMenuTracker(&tracker);
    CtslObject* gateways = nullptr;
    for (HTREEITEM i = Tree().Control().GetChildItem(Tree().Control().GetRootItem()); i;
         i = Tree().Control().GetNextSiblingItem(i))
        if (Tree().Control().GetItemText(i) == "Gateways")
            gateways = Tree().ObjectOf(i);
    ASSERT_NE(gateways, nullptr);
    RECT r{};
    ASSERT_TRUE(Tree().Control().GetItemRect(Tree().ItemOf(gateways), &r, true));
    const QPoint at =
        ui::detail::TreeWidgetOf(Tree().Control())->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    router->ClearTranscript();
    frame->ShowContextMenu(true, POINT{at.x(), at.y()});
    EXPECT_EQ(tracker.shown, 1);
    // G1 is held already: releasing all would send, holding all has nothing to do.
    EXPECT_TRUE(Sent().empty());
    tracker.choose = admin::kCmdReleaseAllGateways;
    frame->ShowContextMenu(true, POINT{at.x(), at.y()});
    EXPECT_EQ(Sent(), std::vector<std::string>{"SETP GWY/G1 R"});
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

TEST_F(AdminFrame, ScreenshotsOfTheWindowsInBothLanguages)
{
    const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "TSL_SCREENSHOT_DIR is not set";
    WriteSettings();
    for (LANGID language : {LANGID(1031), LANGID(2057)}) {
        const std::string lang = language == 1031 ? "de" : "en";
        Open(language);
        Connect();
        ShowJobsOf("PRT/P1");
        SelectRows({1});
        QApplication::processEvents();
        EXPECT_FALSE(SaveScreenshot(frame, "admin-main-jobs-" + lang).empty());
        Tree().Control().SelectItem(Tree().Control().GetRootItem());
        QApplication::processEvents();
        EXPECT_FALSE(SaveScreenshot(frame, "admin-main-printers-" + lang).empty());
        SetModalHook([&](CDialog& dlg) {
            EXPECT_FALSE(SaveScreenshot(&dlg, "admin-about-" + lang).empty());
            dlg.EndDialog(IDOK);
        });
        frame->RunCommand(admin::kCmdAbout);
        SetModalHook([&](CDialog& dlg) {
            EXPECT_FALSE(SaveScreenshot(&dlg, "admin-prefs-" + lang).empty());
            dlg.EndDialog(IDCANCEL);
        });
        frame->RunCommand(admin::kCmdPreferences);
        app.reset();
    }
}

} // namespace
