// What the administrator's window tests share: the application object builds the real frame and
// views, connects through the central-server simulator to the router simulator, and is driven by
// commands, keys and mouse events; the router simulator tells what arrived. Settings go to a
// temporary machine root.
#pragma once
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

namespace adminframetest {

using namespace ZEL;

using namespace std::chrono_literals;
using namespace tsl;
using namespace tsl::ui;
using namespace router;
using namespace admin;
using admin::CtslRouterAdminApp;

// The listing the router simulator serves: a router line, device lines marked 201- and, under
// PRT/P1, three job lines marked 202- whose quoted field after the department is the name the
// tests read from column 4 of the job list, in this order "Invoice 1", "Invoice 2", "Report", the
// last one held (H).
const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" Sales \"Invoice 1\" 1 2 1000\n"
                             "202- 12 R \"2026-12-16 10:02\" hostA anna \"\" Sales \"Invoice 2\" 2 3 2000\n"
                             "202- 13 H \"2026-12-16 10:03\" hostB bert \"\" Other \"Report\" 3 1 300\n"
                             "201- PRT/P2 W\n"
                             "201- GWY/G1 H\n";

// Admin access with its first, body and connect waits each bounded at 3000 ms, so a connect that
// cannot succeed fails a test within seconds.
inline AccessOptions FastAccess()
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
    // Each poll pumps Qt's event loop before testing the condition, because the router's events
    // reach the frame as queued messages and would never be applied while the test only waits.
    return tsltest::WaitUntil([&] {
        QApplication::processEvents();
        return done();
    });
}

// Every test gets its own router simulator, server simulator and temporary roots from SetUp; the
// program itself exists only after Open, so a test that connects calls WriteSettings, then Open,
// then Connect, in that order.
class AdminFrame : public ::testing::Test {
protected:
    tsltest::ScopedUiLanguage uiLanguage_; // the program sets its own as it starts
    void SetUp() override
    {
        routersim::RouterSimConfig rc;
        rc.user = "op";
        rc.password = "pw";
        // The simulator's user and password match the ones WriteSettings stores, so a connect with
        // the stored values is accepted.
        router = std::make_unique<routersim::RouterSim>(rc);
        ASSERT_TRUE(router->LoadListing(kListing));
        ASSERT_EQ(router->Start(), 0u);
        // The router object's RCPort is the simulator's port, which is known only after Start, so
        // the server simulator sends the administrator to this router simulator; the devices
        // PRT/P1, PRT/P2 and GWY/G1 match the listing's device lines.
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
        // A file in the ROT container that is not a document, so listing the routers also meets an
        // object that cannot be read.
        tsltest::WriteFile(tree_.path() / "ROT/JUNK.XML", "not a document");
        tslsim::SimOptions so;
        so.root = tree_.path();
        so.commandIdleMs = 100;
        so.commandWaitMs = 3000;
        server = std::make_unique<tslsim::CServerSim>(so);
        ASSERT_EQ(server->Start(), 0u);
        // Every message box is recorded in boxes and answered at once with answer, so no box waits
        // for a user.
        SetMessageBoxResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return answer;
        });
        // Help calls are recorded, and the help file is reset so that no path set by an earlier
        // test carries over.
        SetHtmlHelpBackend(&help);
        admin::ResetHelpFile();
    }
    // Closes the program while the simulators and seams it uses still exist.
    void TearDown() override { app.reset(); }
    // Stores the connection the program reads as it starts: the server simulator's port, router
    // RT01.XML and the simulator's user and password; it must run before Open to have any effect.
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
        // The check at the end of Open, that the thread's UI language equals this value, shows the
        // program took the override.
        ASSERT_EQ(locale.SetDword("LID", language), 0);
        admin::AdminEnvironment env;
        env.setupCrashReport = false;
        env.access = FastAccess();
        env.timings.settle = 0ms;
        env.timings.reader.replyUnit = replyUnit;
        // Exit codes are recorded instead of ending the test process; the router-closing test
        // expects 9 here.
        env.exitProcess = [this](int code) { exitCodes.push_back(code); };
        app = std::make_unique<CtslRouterAdminApp>(env);
        ASSERT_TRUE(app->InitInstance());
        frame = app->Frame();
        ASSERT_NE(frame, nullptr);
        // Tests drive the frame only once it is exposed on screen.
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
        // The guard installs the modal hook only for this call; the hook records the dialog's
        // caption and whether it has an icon, types the password only when one is given (otherwise
        // the dialog's own value stays) and confirms with OnOK.
        tsltest::SeamGuard hook(SetModalHook, [&](CDialog& dlg) {
            connectCaption = dlg.GetWindowText();
            connectIcon = !WidgetOf(&dlg)->windowIcon().isNull();
            if (!password.empty())
                dlg.SetDlgItemText(IDC_PASSWORD, password);
            dlg.OnOK();
        });
        // Refreshes the commands' enabled states before the connect command runs.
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
        // False when no action carries the connect command; only the first such action is looked
        // at.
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
        // Dev returns null for a path the database does not know, and it is dereferenced here.
        Tree().SelectDevice(*Dev(device));
        ASSERT_EQ(List().ListType(), admin::kListJobs);
    }
    void SelectRows(std::vector<int> rows)
    {
        CListCtrl& l = List().Control();
        // All selection is cleared first, so the given rows become the whole selection.
        for (int r = 0; r < l.GetItemCount(); ++r)
            l.SetItemState(r, 0, LVIS_SELECTED);
        for (int r : rows)
            l.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // What the router received since the last clear, once the batch thread is done.
    std::vector<std::string> Sent()
    {
        // Waits for the batch thread so the transcript holds everything the batch sent.
        Doc().Database()->WaitForBatch();
        return router->Transcript();
    }
    static std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix)
    {
        // Drops every line that starts with prefix (rfind at position 0); e.g. stripping "CMDB"
        // and then "CMDE" from a hold leaves {"SETJ PRT/P1/11 H"}.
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
            // Each column is exactly its heading's text width plus 15, so filling the list did not
            // widen it.
            EXPECT_EQ(l.GetColumnWidth(c), l.GetStringWidth(heading.c_str()) + 15) << heading;
        }
    }
    bool HorizontalScrollBarShown()
    {
        // Pending layout is processed first, so the scroll bar's visibility matches the current
        // columns.
        QApplication::processEvents();
        return ui::detail::ListViewOf(List().Control())->horizontalScrollBar()->isVisible();
    }

    // Every seam a test of the frame sets goes back when the test ends.
    tsltest::SeamGuard<ModalHook> modalSeam_{SetModalHook};
    tsltest::SeamGuard<MessageBoxResponder> boxSeam_{SetMessageBoxResponder};
    tsltest::SeamGuard<IHtmlHelp*> helpSeam_{SetHtmlHelpBackend};
    tsltest::SeamGuard<PickerSeam> pickerSeam_{SetPickerSeam};
    tsltest::SeamGuard<MenuTracker*> menuSeam_{SetMenuTracker};
    // The temporary machine root that the settings go to.
    tsltest::TempRoot root_;
    tsltest::TempDir tmp_{"adminframe-tmp"};
    tsltest::TempDir tree_{"adminframe-tree"};
    // TMPDIR points at the test's own directory for the program's temporary files.
    tsltest::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
    std::unique_ptr<routersim::RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    std::unique_ptr<CtslRouterAdminApp> app;
    admin::CMainFrame* frame = nullptr;
    std::vector<std::string> boxes;
    // What every message box returns; a test may change it before the box appears.
    int answer = IDOK;
    std::vector<int> exitCodes;
    RecordingHtmlHelp help;
    std::string connectCaption;
    bool connectIcon = false;
    std::chrono::milliseconds replyUnit{100}; // the router's reply waits: 5 and 50 units
};

} // namespace adminframetest
