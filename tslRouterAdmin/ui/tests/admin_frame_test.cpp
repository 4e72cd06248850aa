// The administrator's frame: its place, sizes, bars and columns at the first start, what it
// keeps for the next one, the stored preferences; screenshots in German and English.
#include "tslRouterAdmin/ui/tests/admin_frame_fixture.h"

namespace {

using namespace adminframetest;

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
    for (const Case c :
         {Case{true, false, 1031}, Case{false, true, 2057}, Case{false, false, 1031}, Case{true, true, 2057}}) {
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
