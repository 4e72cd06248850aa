// The applet loaded as the control panel loads it, its dialog driven through the layer's
// modal hook and message-box responder, against the router simulator's service.
#include "tslRouterCPL/core/RouterValues.h"
#include "tslObjTree/res/objtree_res.h"
#include "tslRouterCPL/res/resource.h"

#include "peers/tslRouterSim/SimService.h"
#include "peers/tslServerSim/ServerSim.h"
#include "platform/registry.h"
#include "platform/rights.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "platform/syscalls.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/framework/help.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/uibase/cpl.h"
#include "platform/uibase/resources.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/controls/treectrl.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/ui_language.h"
#include "testing/wait.h"
#include "platform/ui/tests/qtwait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <optional>

#include <dlfcn.h>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tsl;
using namespace tsl::ui;
using ::testing::HasSubstr;

APPLET_PROC Applet()
{
    // The function-local static loads the library and sends CPL_INIT once per test process, and
    // every later call reuses it. It stays null when either the load or the symbol lookup fails,
    // and `SetUp` asserts on that.
    static APPLET_PROC proc = [] {
        // `RTLD_NOW` resolves every symbol at load time, so an unresolved one fails here rather
        // than in the middle of a test.
        void* lib = dlopen(TSL_BUILD_DIR "/tslRouterCPL/tslRouter.cpl", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib, nullptr) << dlerror();
        auto p = lib ? reinterpret_cast<APPLET_PROC>(dlsym(lib, "CPlApplet")) : nullptr;
        if (p)
            p(nullptr, CPL_INIT, 0, 0);
        return p;
    }();
    return proc;
}

CaptureResult Exec(std::vector<std::string> argv)
{
    // Each external tool gets at most 60 seconds.
    return RunAndCapture(argv, std::chrono::seconds(60));
}

std::string Export()
{
    tsltest::TempDir d;
    auto file = d.path() / "p.reg";
    // The parameters key is exported as text so that a test can compare it before and after, byte
    // for byte.
    Exec({tsltest::BuiltProgram("tools/tslreg/tslreg").string(), "export", std::string("HKLM\\") + cpl::kParametersKey,
          file.string(), "/y"});
    return tsltest::ReadFile(file);
}

void Click(CWnd& d, int id)
{
    auto* b = dynamic_cast<CButton*>(d.GetDlgItem(id));
    // An `ASSERT` in a helper returns only from the helper; the calling test goes on, with the
    // failure recorded.
    ASSERT_NE(b, nullptr) << id;
    b->Click();
}

// Selects a tab as a user does and gives the page on it that holds `control`.
CWnd* PageWith(CDialog& d, int tab, int control)
{
    // The pages can be found as children of the tab control because `AddPage` reparents every page
    // to it.
    auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
    if (!tabs)
        return nullptr;
    // Selecting the tab as a user would runs the selection notifications, so the page is placed
    // and shown as in real use.
    tabs->UserSelect(tab);
    for (CWnd* p = tabs->GetWindow(GW_CHILD); p; p = p->GetWindow(GW_HWNDNEXT))
        if (p->GetDlgItem(control))
            return p;
    return nullptr;
}

// Manual time for the tooltips.
struct ManualTipClock {
    std::int64_t now = 5000000;
    // The tooltips read their time from `now` through this seam. A test advances it by hand and
    // calls `Tick`, so no delay depends on the wall clock.
    tsltest::SeamGuard<std::function<std::int64_t()>> seam{CToolTipCtrl::SetClock, [this] { return now; }};
};

class AppletDialog : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    tsltest::ScopedUiLanguage uiLanguage_; // the applet sets its own at the double click
    std::vector<std::string> messages;
    std::function<void(CDialog&)> act;
    tsltest::SeamGuard<ModalHook> modalSeam{SetModalHook};
    tsltest::SeamGuard<MessageBoxResponder> boxSeam{SetMessageBoxResponder};
    tsltest::SeamGuard<int> dpiSeam{SetScreenDpi};

    void SetUp() override
    {
        ASSERT_NE(Applet(), nullptr);
        // The hook runs for every modal dialog, but only the settings dialog is given to `act`.
        SetModalHook([this](CDialog& d) {
            if (d.GetTemplateId() == IDD_SETTINGS && act)
                act(d);
            // A failed assertion leaves `act` early: the dialog must still end.
            if (d.GetModalResult() < 0)
                d.EndDialog(IDCANCEL);
        });
        // Every message box is recorded and answered with OK, so tests can count and read the
        // messages without any window appearing.
        SetMessageBoxResponder([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return IDOK;
        });
    }
    // The service is stopped after every test, including tests that never started it.
    void TearDown() override { Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "stop", "tslRouter"}); }
    void StartService()
    {
        std::string sim = tsltest::BuiltProgram("peers/tslRouterSim/tslRouterSim").string();
        // Port 0 is passed to the simulator's install.
        ASSERT_EQ(Exec({sim, "--install", "--port", "0"}).wait.code, 0);
        ASSERT_EQ(Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "start", "tslRouter"}).wait.code, 0);
    }
    std::string ServiceLog() { return tsltest::ReadFile(routersim::ServiceLogPath()); }
    // The double click runs the modal dialog, and the modal hook runs `act` inside it; the return
    // value is the applet's answer to the double click.
    int DoubleClick() { return int(Applet()(nullptr, CPL_DBLCLK, 0, 0)); }
    // Every value set, so that nothing is written for the first time.
    void FullKey()
    {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, cpl::kParametersKey), 0);
        cpl::RouterSettings s;
        s.cachePath = "/srv/spool";
        s.interfaceName = "*";
        s.logPath = "/srv/logs";
        s.saveTime = 90;
        // Each table entry is written through its member pointer: the text member for string
        // values and the number member for DWORDs.
        for (const cpl::ValueDef& v : cpl::AllValues()) {
            if (v.text)
                k.SetString(v.name, s.*v.text);
            else
                k.SetDword(v.name, s.*v.number);
        }
    }
    void Language(DWORD lid)
    {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, cpl::kLocaleKey), 0);
        // 1031 selects German and 2057 English, as the screenshot names below spell them.
        k.SetDword("LID", lid);
    }

    // One value of each page as stored: those FullKey writes, or those EditFivePages makes.
    static std::vector<std::string> FiveValues()
    {
        RegKey k;
        std::vector<std::string> out;
        // If the key cannot be opened, the result is empty, so any comparison with `kOldValues` or
        // `kNewValues` fails.
        if (k.Open(HKEY_LOCAL_MACHINE, cpl::kParametersKey) != 0)
            return out;
        std::string text;
        DWORD n = 0;
        k.GetString("ServerName", text);
        out.push_back(text);
        k.GetDword("SaveTime", n);
        out.push_back(std::to_string(n));
        k.GetDword("LogSize", n);
        out.push_back(std::to_string(n));
        k.GetString("WebPort", text);
        out.push_back(text);
        k.GetString("SSLPort", text);
        out.push_back(text);
        return out;
    }
    // These are the five values `FiveValues` reads after `FullKey`; `kNewValues` are the ones it
    // reads after `EditFivePages` and OK.
    inline static const std::vector<std::string> kOldValues{"localhost", "90", "1000", "55580", "55521"};
    inline static const std::vector<std::string> kNewValues{"changed.example", "300", "2000", "8080", "9999"};
    static void EditFivePages(CDialog& d)
    {
        const struct {
            int tab, id;
            const char* text;
        } edits[] = {{0, IDC_SERVERNAME, "changed.example"},
                     {1, IDC_SAVETIME, "5"},
                     {2, IDC_LOGSIZE, "2000"},
                     {3, IDC_WEBPORT, "8080"},
                     {4, IDC_SSLPORT, "9999"}};
        // One text box on each of the five tabs is edited, and each tab is selected through
        // `PageWith` the way a user would select it.
        for (const auto& e : edits)
            if (CWnd* page = PageWith(d, e.tab, e.id))
                page->GetDlgItem(e.id)->SetWindowText(e.text);
    }
};

TEST_F(AppletDialog, ControlsOfEveryDoubleClick)
{
    StartService();
    FullKey();
    struct Case {
        std::vector<int> buttons;
        const char* controls;
    } cases[] = {{{IDC_OK}, "control 131\ncontrol 129\ncontrol 132\n"},
                 {{IDC_CANCEL}, "control 131\ncontrol 129\ncontrol 133\n"},
                 {{IDC_APPLY, IDC_OK}, "control 131\ncontrol 129\ncontrol 130\ncontrol 132\n"}};
    for (const Case& c : cases) {
        // Only the log written after this point counts for the case, so earlier cases cannot
        // satisfy it.
        std::size_t before = ServiceLog().size();
        act = [&](CDialog& d) {
            for (int id : c.buttons)
                Click(d, id);
            // If the case's buttons left the dialog open, it is cancelled here so the double click
            // returns.
            if (d.GetModalResult() < 0)
                d.EndDialog(IDCANCEL);
        };
        EXPECT_EQ(DoubleClick(), 0);
        // The service writes its log on its own schedule, so the test polls until the expected
        // sequence of control lines appears after `before`.
        ASSERT_TRUE(tsltest::WaitUntil([&] {
            return ServiceLog().size() > before && ServiceLog().substr(before).find(c.controls) != std::string::npos;
        })) << ServiceLog().substr(before);
        RegKey action;
        std::uint64_t value = 0;
        ASSERT_EQ(action.Open(HKEY_LOCAL_MACHINE, cpl::kActionKey), 0);
        action.GetQword("Value", value);
        // After every case, the action key holds 3.
        EXPECT_EQ(value, 3u);
    }
    // Google Test evaluates the streamed text only when the check fails, so `front()` is called
    // only on a non-empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(AppletDialog, OkWithoutEditsLeavesTheKeyAsItWas)
{
    FullKey();
    // `FullKey` has set every value already, so if OK rewrites the unchanged pages, the export
    // stays identical.
    const std::string before = Export();
    ASSERT_FALSE(before.empty());
    act = [](CDialog& d) { Click(d, IDC_OK); };
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(Export(), before);
}

TEST_F(AppletDialog, ValidationStopsOkWithItsMessage)
{
    FullKey();
    // English texts make the expected messages below match.
    Language(2057);
    const std::string before = Export();
    struct Case {
        int page, control;
        std::string text;
        std::string message;
    } cases[] = {
        {0, IDC_SERVERNAME, "", "The input box for the main console on page 'Base Settings' is empty"},
        {1, IDC_SAVETIME, "745", "The input box 'Hours until delete'"},
        {1, IDC_HOLDTIME, "abc", "Enter a positive integer."},
        {2, IDC_LOGSIZE, "9", "The input box 'Max. File Size'"},
        {3, IDC_SESSIONTIMEOUT, "59", "Enter an integer between 60 and 10800."},
        {0, IDC_OBJNAME, std::string(51, 'x'), "Enter no more than 50 characters."},
    };
    for (const Case& c : cases) {
        messages.clear();
        bool stayedOpen = false;
        act = [&](CDialog& d) {
            CWnd* page = PageWith(d, c.page, c.control);
            ASSERT_NE(page, nullptr) << c.control;
            page->GetDlgItem(c.control)->SetWindowText(c.text);
            Click(d, IDC_OK);
            // Failed validation makes `OnOK` return before `EndDialog`, so a negative modal result
            // means the dialog is still open.
            stayedOpen = d.GetModalResult() < 0;
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
        EXPECT_TRUE(stayedOpen) << c.control;
        ASSERT_EQ(messages.size(), 1u) << c.control;
        EXPECT_THAT(messages[0], HasSubstr(c.message));
    }
    // None of the failed OK clicks wrote anything, so the key is as it was before the cases ran.
    EXPECT_EQ(Export(), before);
}

// Every text box of the pages takes as many characters as the value table gives its value,
// and every limited text of the table has its box.
TEST_F(AppletDialog, TextBoxesTakeTheValueTablesLimits)
{
    FullKey();
    struct Box {
        int tab, control;
        const char* value;
    } boxes[] = {
        {0, IDC_CACHEPATH, "CachePath"}, {0, IDC_SERVERNAME, "ServerName"}, {0, IDC_OBJNAME, "ObjName"},
        {2, IDC_LOGPATH, "LogPath"},     {2, IDC_LOGNAME, "LogName"},       {2, IDC_LOGCMD, "LogCmd"},
        {3, IDC_WEBPORT, "WebPort"},     {3, IDC_WEBPORTS, "WebPorts"},     {3, IDC_WEBROOT, "WebRoot"},
        {3, IDC_WEBCERT, "WebCert"},     {4, IDC_SSLSERVER, "SSLServer"},   {4, IDC_SSLPORT, "SSLPort"},
        {4, IDC_SSLCERT, "SSLCertFile"},
    };
    std::set<std::string> limited, shown;
    for (const cpl::ValueDef& v : cpl::AllValues())
        if (v.maxChars)
            limited.insert(v.name);
    for (const Box& b : boxes)
        shown.insert(b.value);
    // The check runs both ways: each limited value has a box in the list, and each box in the list
    // names a limited value.
    EXPECT_EQ(shown, limited);
    int checked = 0;
    act = [&](CDialog& d) {
        for (const Box& b : boxes) {
            CWnd* page = PageWith(d, b.tab, b.control);
            ASSERT_NE(page, nullptr) << b.value;
            auto* edit = dynamic_cast<CEdit*>(page->GetDlgItem(b.control));
            ASSERT_NE(edit, nullptr) << b.value;
            ASSERT_NE(cpl::FindValue(b.value), nullptr) << b.value;
            // The box's text limit must equal the `maxChars` that the value table gives for its
            // value.
            EXPECT_EQ(edit->GetLimitText(), cpl::FindValue(b.value)->maxChars) << b.value;
            ++checked;
        }
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    // A failed `ASSERT` inside `act` ends the loop early, which this count then exposes.
    EXPECT_EQ(checked, int(std::size(boxes)));
}

// F1 over a tab shows the page's text, over a control its own or "no help"; the topmost
// switch answers 555.
TEST_F(AppletDialog, HelpPopUpsAndTheTopmostSwitch)
{
    FullKey();
    Language(2057);
    RecordingHtmlHelp help;
    tsltest::SeamGuard helpSeam(SetHtmlHelpBackend, &help);
    LRESULT topmost = 0;
    act = [&](CDialog& d) {
        auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
        ASSERT_NE(tabs, nullptr);
        RECT tab{};
        // The centre of tab 2 is taken in screen coordinates, because `OnHelpInfo` maps the mouse
        // position back into the tab control.
        tabs->GetItemRect(2, &tab);
        POINT at{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
        tabs->ClientToScreen(&at);
        HELPINFO info;
        info.iCtrlId = IDC_TABS;
        info.hItemHandle = tabs->GetSafeHwnd();
        // The context id has the top bit set, the template id in the high word and the control id
        // in the low word. `OnHelpInfo` uses only the low 16 bits once the top bit is present.
        info.dwContextId = 0x80000000u | (IDD_SETTINGS << 16) | IDC_TABS;
        info.MousePos = at;
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        info.iCtrlId = IDC_OK;
        info.dwContextId = 0x80000000u | (IDD_SETTINGS << 16) | IDC_OK;
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        info.dwContextId = IDC_OK; // not of the template's form: nothing shown
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        // `WM_USER + 10` is the dialog's topmost switch, and wParam 1 asks for topmost.
        topmost = d.SendMessage(WM_USER + 10, 1, 0);
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    EXPECT_EQ(topmost, 555);
    // Only two popups appear, because the third request lacked the top bit.
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HH_DISPLAY_TEXT_POPUP);
    // Tab 2 is answered with text 701 + 2.
    EXPECT_EQ(help.calls[0].text, "Log file settings.\n\nChanging values affect the next log file opened.");
    EXPECT_EQ(help.calls[1].text, "Save changes and end console dialog");
    EXPECT_EQ(help.calls[1].margins.left, 5);
}

DWORD ServiceState()
{
    SERVICE_STATUS status{};
    // When the manager or the service cannot be opened, the zeroed status makes this return 0,
    // which matches no state being waited for.
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenService(manager, "tslRouter", SERVICE_QUERY_STATUS) : nullptr;
    if (service)
        QueryServiceStatus(service, &status);
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return status.dwCurrentState;
}

// As root the dialog stops and starts the service itself; the state query (timer 1) shows
// the outcome, and a start writes the pages first.
TEST_F(AppletDialog, StateQueryFollowsAStopAndAStartFromTheDialog)
{
    StartService();
    FullKey();
    Language(2057);
    struct Shown {
        std::string state, button;
        bool startStop, apply;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    act = [&](CDialog& d) {
        auto look = [&] {
            shown.push_back({d.GetDlgItem(IDC_STATE)->GetWindowText(), d.GetDlgItem(IDC_STARTSTOP)->GetWindowText(),
                             d.GetDlgItem(IDC_STARTSTOP)->IsWindowEnabled() != FALSE,
                             d.GetDlgItem(IDC_APPLY)->IsWindowEnabled() != FALSE});
        };
        look();
        // Running as root, the dialog stops the service itself. The click disables the button at
        // once, but the texts wait for the next state query.
        Click(d, IDC_STARTSTOP);
        look();
        EXPECT_TRUE(tsltest::WaitUntil([] { return ServiceState() == SERVICE_STOPPED; }));
        d.SendMessage(WM_TIMER, 2, 0); // not the state timer: nothing changes
        look();
        // Timer 1 runs the state query. The stopped service then shows the start text, and apply
        // becomes disabled.
        d.SendMessage(WM_TIMER, 1, 0);
        look();
        CWnd* page = PageWith(d, 0, IDC_SERVERNAME);
        ASSERT_NE(page, nullptr);
        // This edit is written by the start that follows, through the start hook's `ValidatePages`
        // and `WritePages`.
        page->GetDlgItem(IDC_SERVERNAME)->SetWindowText("started.example");
        Click(d, IDC_STARTSTOP);
        EXPECT_TRUE(tsltest::WaitUntil([] { return ServiceState() == SERVICE_RUNNING; }));
        d.SendMessage(WM_TIMER, 1, 0);
        look();
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    const Shown running{"Service active", "&Stop service", true, true};
    const Shown stopping{"Service active", "&Stop service", false, true};
    const Shown stopped{"The service has not been started.", "&Start service", true, false};
    // Trace of the five looks: the first is running, the stop click gives stopping, timer 2
    // changes nothing, timer 1 shows stopped, and after the start plus timer 1 it is running
    // again.
    EXPECT_EQ(shown, (std::vector<Shown>{running, stopping, stopping, stopped, running}));
    // The start wrote the pages before the service read its settings.
    EXPECT_THAT(ServiceLog(), HasSubstr("param ServerName REG_SZ started.example"));
    EXPECT_TRUE(messages.empty());
}

// The tooltip control a window made for itself.
CToolTipCtrl* TipsOf(CWnd* window)
{
    // The first child that is a tooltip control is returned; the dialog and each page make their
    // own.
    for (CWnd* c = window ? window->GetWindow(GW_CHILD) : nullptr; c; c = c->GetWindow(GW_HWNDNEXT))
        if (auto* tips = dynamic_cast<CToolTipCtrl*>(c))
            return tips;
    return nullptr;
}

// The tips of disabled controls show through the dialog's and the pages' relay after the
// initial delay.
TEST_F(AppletDialog, ToolTipsOverDisabledControlsAfterTheInitialDelay)
{
    FullKey();
    Language(2057);
    ManualTipClock clock;
    struct Case {
        int tab;     // -1: the dialog itself, else the page on that tab
        int control; // 0: the window's own surface, no control there
        const char* tip;
    } cases[] = {
        {-1, IDC_APPLY,
         "Store changes without affecting the console service. Currently available for log level changes only."},
        {-1, IDC_STATE, "current state of the service"},
        {-1, 0, nullptr},
        // The log file name is disabled unless the log changes by a name of its own.
        {2, IDC_LOGNAME, "User defined name and format of the log file."},
        {2, 0, nullptr},
    };
    act = [&](CDialog& d) {
        ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&d)));
        // Without the service the apply button is disabled: it gets no mouse input of its own.
        ASSERT_FALSE(d.GetDlgItem(IDC_APPLY)->IsWindowEnabled());
        CWnd* logPage = PageWith(d, 2, IDC_LOGNAME);
        ASSERT_NE(logPage, nullptr);
        ASSERT_FALSE(logPage->GetDlgItem(IDC_LOGNAME)->IsWindowEnabled());
        for (const Case& c : cases) {
            // Every page case uses tab 2; `IDC_LOGNAME` only serves to find that page.
            CWnd* window = c.tab < 0 ? &d : PageWith(d, c.tab, IDC_LOGNAME);
            ASSERT_NE(window, nullptr);
            CToolTipCtrl* tips = TipsOf(window);
            ASSERT_NE(tips, nullptr) << c.tab;
            // The point (3, 3) lies on the window's own surface, where there is no control; a
            // control case aims at the control's centre.
            const QPoint at = c.control ? WidgetOf(window->GetDlgItem(c.control))->geometry().center() : QPoint(3, 3);
            QTest::mouseMove(WidgetOf(window), at);
            // 2499 ms shows nothing, and the last 1 ms reaches the 2500 ms initial delay, so the
            // tip appears exactly at the delay.
            clock.now += 2499;
            tips->Tick();
            EXPECT_FALSE(tips->IsTipVisible()) << c.control;
            clock.now += 1;
            tips->Tick();
            if (!c.tip) {
                EXPECT_FALSE(tips->IsTipVisible()) << c.tab;
                continue;
            }
            ASSERT_TRUE(tips->IsTipVisible()) << c.control;
            EXPECT_THAT(tips->TipText(), HasSubstr(c.tip));
            const QPoint global = WidgetOf(window)->mapToGlobal(at);
            // The tip is placed 20 pixels below the cursor, in screen coordinates.
            EXPECT_EQ(tips->TipPosition(), CPoint(global.x(), global.y() + 20));
            // Away from every tool, so that the next case waits the initial delay again.
            QTest::mouseMove(WidgetOf(window), QPoint(3, 3));
            // Moving 5000 ms forward lets the shown tip pass and disappear before the next case.
            clock.now += 5000;
            tips->Tick();
        }
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    EXPECT_TRUE(messages.empty());
}

// The BC-XOM port box has a text of its own, shown as its tip and on F1 in both languages.
TEST_F(AppletDialog, BcXomPortShowsItsOwnTipAndHelp)
{
    FullKey();
    ManualTipClock clock;
    RecordingHtmlHelp help;
    tsltest::SeamGuard helpSeam(SetHtmlHelpBackend, &help);
    for (const auto& [lid, text] : {std::pair<DWORD, const char*>{1031, "Verwendeter Port für das Protokoll BC-XOM"},
                                    {2057, "Port used for the BC-XOM protocol"}}) {
        Language(lid);
        help.calls.clear();
        std::string tip;
        act = [&](CDialog& d) {
            ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&d)));
            CWnd* page = PageWith(d, 1, IDC_BCXOMPORT);
            ASSERT_NE(page, nullptr);
            CWnd* box = page->GetDlgItem(IDC_BCXOMPORT);
            CToolTipCtrl* tips = TipsOf(page);
            ASSERT_NE(tips, nullptr);
            QTest::mouseMove(WidgetOf(page), WidgetOf(box)->geometry().center());
            // Exactly the initial delay has passed, so the tip should be showing.
            clock.now += 2500;
            tips->Tick();
            if (tips->IsTipVisible())
                tip = tips->TipText();
            QTest::mouseMove(WidgetOf(page), QPoint(3, 3));
            clock.now += 5000;
            tips->Tick();
            box->SetFocus();
            // F1 with the box focused sends the help request for that box; exactly one popup must
            // result, with the same text as the tip.
            QTest::keyClick(WidgetOf(box), Qt::Key_F1);
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
        EXPECT_EQ(tip, text) << lid;
        ASSERT_EQ(help.calls.size(), 1u) << lid;
        EXPECT_EQ(help.calls[0].command, HH_DISPLAY_TEXT_POPUP);
        EXPECT_EQ(help.calls[0].text, text) << lid;
    }
    EXPECT_TRUE(messages.empty());
}

// An administrator who cannot write the settings key is told once and gets the dialog of a user
// outside the administrators group: nothing can be saved, started or stopped.
TEST_F(AppletDialog, SettingsKeyNotWritableGivesOneMessageAndAReadOnlyDialog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The group with id 65534 is looked up so that its name can be made the administrators group.
    const group* nobodys = getgrgid(65534);
    ASSERT_NE(nobodys, nullptr);
    FullKey();
    Language(2057);
    {
        RegKey admins;
        ASSERT_EQ(admins.Create(HKEY_LOCAL_MACHINE, kAdministratorsKey), 0);
        admins.SetString("Group", nobodys->gr_name); // the applet's user is an administrator
    }
    const std::string before = Export();
    ASSERT_FALSE(before.empty());
    // The database readable but not writable by that user.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    for (const char* file : {"registry.db", "registry.db-wal", "registry.db-shm"})
        chmod((root.path() / file).c_str(), 0644);

    struct Seen {
        std::vector<bool> enabled; // OK, apply, start/stop, cancel
        bool shield = true;
        bool stayedOpen = false;
    } seen;
    act = [&](CDialog& d) {
        for (int id : {IDC_OK, IDC_APPLY, IDC_STARTSTOP, IDC_CANCEL})
            seen.enabled.push_back(d.GetDlgItem(id)->IsWindowEnabled());
        seen.shield = dynamic_cast<CButton*>(d.GetDlgItem(IDC_STARTSTOP))->GetShield();
        // An edit and OK sent past the disabled button: still nothing is written.
        CWnd* page = PageWith(d, 0, IDC_SERVERNAME);
        ASSERT_NE(page, nullptr);
        page->GetDlgItem(IDC_SERVERNAME)->SetWindowText("changed.example");
        // The commands are sent directly, past the disabled buttons. `OnOK` and `OnApply` both
        // return early when the dialog is read-only.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OK, BN_CLICKED), 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), 0);
        seen.stayedOpen = d.GetModalResult() < 0;
        d.EndDialog(IDCANCEL);
    };
    {
        // Another spelling of the same root, so that the registry is opened anew as that user.
        const std::string rootPath = root.path().string();
        setenv("TSL_ROOT", (rootPath + "/.").c_str(), 1);
        // The group id is changed first and restored last, because once the effective user is no
        // longer root, the process has no right to change its effective group.
        ASSERT_EQ(setegid(65534), 0);
        ASSERT_EQ(seteuid(65534), 0);
        DoubleClick();
        EXPECT_EQ(seteuid(0), 0);
        EXPECT_EQ(setegid(0), 0);
        setenv("TSL_ROOT", rootPath.c_str(), 1);
    }
    ASSERT_EQ(messages.size(), 1u);
    // The single message is text 300, filled with the registry's error code and the key.
    EXPECT_EQ(messages[0], std::string("REGERR0 5: ") + cpl::kParametersKey);
    // The read-only dialog disables OK, apply and start/stop, and leaves cancel as the template
    // made it.
    EXPECT_EQ(seen.enabled, (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(seen.shield);
    EXPECT_TRUE(seen.stayedOpen);
    EXPECT_EQ(Export(), before);
}

// The browse buttons ask the layer's pickers (answered here through its seam) and take a choice.
TEST_F(AppletDialog, BrowseButtonsAskThePickersAndTakeTheChoice)
{
    FullKey();
    std::vector<PickerRequest> asked;
    std::optional<std::string> answer;
    // Each request is recorded. The answer given back is this case's `answer`, where
    // `std::nullopt` acts as a cancel.
    tsltest::SeamGuard picker(SetPickerSeam, [&](const PickerRequest& r) {
        asked.push_back(r);
        return answer;
    });
    // `longName` has 5 + 255 = 260 characters, the first length at which `PickFile` opens without
    // a start file. `longFolder` has 265, more than the 259 that `PickFolder` accepts.
    const std::string longName = "/etc/" + std::string(255, 'c');
    const std::string longFolder = "/srv/" + std::string(260, 'f');
    struct Case {
        DWORD lid;
        int tab, button, edit;
        std::string start;
        std::optional<std::string> answer;
        std::string shown; // the edit's text afterwards
        PickerRequest::Kind kind;
        std::string title, startAsked, accept;
    } cases[] = {
        {2057, 2, IDC_LOGBROWSE, IDC_LOGPATH, "/srv/logs", "/var/log/router", "/var/log/router", PickerRequest::Folder,
         "Log file folder", "/srv/logs", ""},
        {2057, 2, IDC_LOGBROWSE, IDC_LOGPATH, "/srv/logs", std::nullopt, "/srv/logs", PickerRequest::Folder,
         "Log file folder", "/srv/logs", ""},
        // A folder whose path does not fit is refused, never cut.
        {2057, 0, IDC_CACHEBROWSE, IDC_CACHEPATH, "/srv/spool", longFolder, "/srv/spool", PickerRequest::Folder,
         "Spool path", "/srv/spool", ""},
        {2057, 3, IDC_WEBCERTBROWSE, IDC_WEBCERT, "/etc/ssl/web.pem", "/etc/ssl/other.pem", "/etc/ssl/other.pem",
         PickerRequest::OpenFile, "Select the certificate file", "/etc/ssl/web.pem", "Select"},
        // A start name of 260 characters or more opens the picker without one.
        {1031, 4, IDC_SSLCERTBROWSE, IDC_SSLCERT, longName, std::nullopt, longName, PickerRequest::OpenFile,
         "Das Zertifikat für die SSL verbindung auswählen", "", "Auswahl"},
    };
    for (const Case& c : cases) {
        Language(c.lid);
        asked.clear();
        answer = c.answer;
        std::string shown;
        act = [&](CDialog& d) {
            CWnd* page = PageWith(d, c.tab, c.edit);
            ASSERT_NE(page, nullptr) << c.edit;
            page->GetDlgItem(c.edit)->SetWindowText(c.start);
            Click(*page, c.button);
            shown = page->GetDlgItem(c.edit)->GetWindowText();
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
        EXPECT_EQ(shown, c.shown) << c.button;
        ASSERT_EQ(asked.size(), 1u) << c.button;
        const PickerRequest& r = asked[0];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.title, c.title);
        // A folder request carries the start path as its folder, and a file request carries it as
        // its name.
        EXPECT_EQ(r.kind == PickerRequest::Folder ? r.startFolder : r.startName, c.startAsked);
        if (c.kind == PickerRequest::OpenFile) {
            // Both certificate pickers offer the same two filters, with the first one selected.
            EXPECT_EQ(r.filters, (std::vector<FileFilter>{{"*.pem", "*.pem"}, {"*.*", "*.*"}}));
            EXPECT_EQ(r.filterIndex, 1);
            EXPECT_TRUE(r.mustExist);
            EXPECT_EQ(r.acceptLabel, c.accept);
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Each tab is as wide as its text plus the platform's padding, so that all five fit the strip
// in German too, at every resolution.
TEST_F(AppletDialog, TabsAreAsWideAsTheirTextsAndAllFit)
{
    FullKey();
    Language(1031);
    for (int dpi : {96, 120, 192}) {
        SetScreenDpi(dpi);
        act = [&](CDialog& d) {
            auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
            ASSERT_NE(tabs, nullptr);
            QTabBar* bar = WidgetOf(tabs)->findChild<QTabBar*>();
            ASSERT_NE(bar, nullptr);
            // The padding is 6 pixels scaled to the DPI and rounded to the nearest pixel: 96 gives
            // 6, 120 gives (720 + 48) / 96 = 8, and 192 gives 12.
            const int padding = (6 * dpi + 48) / 96;
            CRect client;
            tabs->GetClientRect(&client);
            ASSERT_EQ(tabs->GetItemCount(), 5);
            for (int i = 0; i < 5; ++i) {
                CRect r;
                ASSERT_TRUE(tabs->GetItemRect(i, &r));
                // The width includes mnemonic handling, so an "&" in a tab text is not counted as
                // a visible character.
                const int text = bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width();
                EXPECT_EQ(r.Width(), text + 2 * padding) << dpi << " tab " << i;
                EXPECT_LE(r.right, client.right) << dpi << " tab " << i;
            }
            // Hidden scroll buttons confirm that all five tabs fit in the strip without scrolling.
            for (QToolButton* scroll : bar->findChildren<QToolButton*>())
                EXPECT_FALSE(scroll->isVisible()) << dpi;
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
    }
}

// The strip is as high as the platform's, so that every control of every page lies inside its
// page, and every page inside the tab control below the strip, in both languages at every
// resolution.
TEST_F(AppletDialog, EveryControlLiesInsideItsPage)
{
    FullKey();
    for (DWORD lid : {1031u, 2057u}) {
        Language(lid);
        for (int dpi : {96, 120, 192}) {
            SetScreenDpi(dpi);
            act = [&](CDialog& d) {
                auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
                ASSERT_NE(tabs, nullptr);
                CRect area, strip;
                tabs->GetWindowRect(&area);
                ASSERT_TRUE(tabs->GetItemRect(0, &strip));
                // The item rectangle is in client coordinates, so its bottom is added to the
                // window top to give the strip's lower edge on screen.
                const int stripBottom = area.top + strip.bottom;
                for (int tab = 0; tab < 5; ++tab) {
                    tabs->UserSelect(tab);
                    CWnd* page = tabs->GetWindow(GW_CHILD);
                    // The selected page is the visible child of the tab control that is a dialog.
                    while (page && !(page->IsWindowVisible() && dynamic_cast<CDialog*>(page)))
                        page = page->GetWindow(GW_HWNDNEXT);
                    ASSERT_NE(page, nullptr) << tab;
                    CRect p;
                    page->GetWindowRect(&p);
                    const std::string where =
                        std::to_string(lid) + " " + std::to_string(dpi) + " dpi tab " + std::to_string(tab);
                    EXPECT_GE(p.top, stripBottom) << where;
                    EXPECT_GE(p.left, area.left) << where;
                    EXPECT_LE(p.right, area.right) << where;
                    EXPECT_LE(p.bottom, area.bottom) << where;
                    for (CWnd* c = page->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
                        if (!c->IsWindowVisible())
                            continue;
                        CRect r;
                        c->GetWindowRect(&r);
                        EXPECT_TRUE(r.left >= p.left && r.top >= p.top && r.right <= p.right && r.bottom <= p.bottom)
                            << where << ": control " << c->GetDlgCtrlID() << " " << c->GetClassName() << " at "
                            << r.left << "," << r.top << "-" << r.right << "," << r.bottom << " outside the page "
                            << p.left << "," << p.top << "-" << p.right << "," << p.bottom;
                    }
                }
                d.EndDialog(IDCANCEL);
            };
            DoubleClick();
        }
    }
}

// The dialog carries the applet's icon 100, which the desktop also shows for it minimised.
TEST_F(AppletDialog, DialogCarriesTheAppletIcon)
{
    FullKey();
    QImage shown16, shown32;
    act = [&](CDialog& d) {
        const QIcon icon = WidgetOf(&d)->windowIcon();
        // The window icon is compared at both desktop sizes against the applet's icon 100.
        shown16 = icon.pixmap(16, 16).toImage();
        shown32 = icon.pixmap(32, 32).toImage();
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    const QIcon applet = LoadQtIcon(GetResourceModule("tslRouter.cpl"), MAKEINTRESOURCE(IDI_APPLET));
    ASSERT_FALSE(applet.isNull());
    ASSERT_FALSE(shown16.isNull());
    EXPECT_EQ(shown16, applet.pixmap(16, 16).toImage());
    EXPECT_EQ(shown32, applet.pixmap(32, 32).toImage());
}

// Minimised, the dialog's own picture is icon 100 centred in its client area, and the drag-icon
// query answers the same icon; shown normally it paints as any dialog.
TEST_F(AppletDialog, MinimisedDialogDrawsTheAppletIconCentredAndOffersItForDragging)
{
    FullKey();
    const HICON applet = LoadIconHandle(GetResourceModule("tslRouter.cpl"), MAKEINTRESOURCE(IDI_APPLET));
    ASSERT_NE(applet, nullptr);
    const QIcon picture = LoadQtIcon(GetResourceModule("tslRouter.cpl"), MAKEINTRESOURCE(IDI_APPLET));
    for (int dpi : {96, 192}) {
        SetScreenDpi(dpi);
        QImage normal, minimised, expected;
        bool iconicBefore = true, iconicAfter = false;
        LRESULT dragIcon = 0;
        act = [&](CDialog& d) {
            QWidget* w = WidgetOf(&d);
            // The dialog alone, without its controls: what its paint handler leaves.
            const auto own = [w] {
                QImage image(w->size(), QImage::Format_RGB32);
                // The magenta fill shows any pixel that the dialog's own painting leaves
                // untouched.
                image.fill(Qt::magenta);
                w->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
                return image;
            };
            iconicBefore = d.IsIconic();
            normal = own();
            d.ShowWindow(SW_MINIMIZE);
            iconicAfter = d.IsIconic();
            minimised = own();
            dragIcon = d.SendMessage(WM_QUERYDRAGICON);

            CRect client;
            d.GetClientRect(&client);
            const int size = GetSystemMetrics(SM_CXICON);
            expected = QImage(w->size(), QImage::Format_RGB32);
            expected.fill(Qt::magenta);
            QPainter p(&expected);
            p.fillRect(expected.rect(), w->palette().brush(w->backgroundRole()));
            // The expected picture uses the same centring as `OnPaint`. For a client 400 wide and
            // an icon of 32, the left edge is (400 - 32 + 1) / 2 = 184.
            p.drawPixmap(QRect((client.Width() - size + 1) / 2, (client.Height() - size + 1) / 2, size, size),
                         picture.pixmap(QSize(size, size)));
            p.end();
            d.ShowWindow(SW_RESTORE);
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
        EXPECT_FALSE(iconicBefore) << dpi;
        EXPECT_TRUE(iconicAfter) << dpi;
        ASSERT_FALSE(minimised.isNull()) << dpi;
        EXPECT_EQ(minimised, expected) << dpi << " dpi: the minimised dialog is not icon 100 centred";
        // When the dialog is shown normally, its own painting must not be the centred icon.
        EXPECT_NE(normal, expected) << dpi << " dpi: the icon shows while the dialog is not minimised";
        // The drag-icon answer must be the same handle as the icon loaded here.
        EXPECT_EQ(dragIcon, reinterpret_cast<LRESULT>(applet)) << dpi;
    }
}

// OK writes the five pages in one transaction: a process that ends in the middle of it leaves
// the old settings whole, one that gets through leaves the new ones, never some of each.
TEST_F(AppletDialog, OkEndedInTheMiddleLeavesOldOrNewSettingsNeverAMix)
{
    const struct {
        const char* endAfter; // the value after whose write the process ends; null: none
        bool committed;
    } cases[] = {
        {"ObjID", false},       // the last of page 1
        {"BC-XOM-Port", false}, // page 2
        {"LogFormat", false},   // page 3
        {"SSLEnable", false},   // every value written, not yet committed
        {nullptr, true},
    };
    for (const auto& c : cases) {
        FullKey();
        ASSERT_EQ(FiveValues(), kOldValues);
        // The dialog runs in a forked child, so that ending the process in the middle of OK leaves
        // the registry as a crash would. The parent then reads the outcome.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.endAfter)
                SetRegistryWriteObserver([&](std::string_view name) {
                    if (name == c.endAfter)
                        ::_exit(9);
                });
            act = [](CDialog& d) {
                EditFivePages(d);
                Click(d, IDC_OK);
            };
            DoubleClick();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.endAfter ? 9 : 0) << (c.endAfter ? c.endAfter : "none");
        // Only a run that reached the commit shows the new values. An end after `SSLEnable`, with
        // every value written but none committed, still shows the old ones.
        EXPECT_EQ(FiveValues(), c.committed ? kNewValues : kOldValues) << (c.endAfter ? c.endAfter : "none");
    }
}

// OK under each fault of the registry's writes, each write of its commit failing once (EIO,
// ENOSPC, EINTR, a short write, a short write on a volume that then is full): the dialog shows
// message 300 with the registry's error and the old settings stay whole, or it ends as usual
// and the new settings are all written; never some of each. The next OK writes them.
TEST_F(AppletDialog, OkUnderEachFaultOfTheRegistryLeavesOldOrNewSettings)
{
    using sys::Call;
    using sys::Fault;
    std::optional<Fault> fault;
    int seen = 0, fired = 0;
    act = [&](CDialog& d) {
        EditFivePages(d);
        std::optional<sys::FaultGuard> guard;
        if (fault)
            guard.emplace(fault->On("registry.db"));
        Click(d, IDC_OK);
        if (guard) {
            seen = guard->Seen();
            fired = guard->Fired();
        }
    };
    // How many writes OK makes: a fault that lets them all through counts them.
    FullKey();
    // The counting pass skips 2^20 writes, so the fault never fires, and its `Seen` gives the
    // number of writes the OK makes.
    fault = Fault::Error(Call::Write, EIO).Skip(1 << 20);
    EXPECT_EQ(DoubleClick(), 0);
    const int writes = seen;
    ASSERT_GE(writes, 1) << "OK's writes do not go through the call table";
    ASSERT_EQ(FiveValues(), kNewValues);

    struct Case {
        Fault fault;
        DWORD error; // 0: OK goes through
    };
    std::vector<Case> cases;
    // Every write index is paired with each of the five faults, so each write in the sequence
    // fails once in every way.
    for (int skip = 0; skip < writes; ++skip) {
        cases.push_back({Fault::Error(Call::Write, EIO).Skip(skip), ERROR_CANTWRITE});
        cases.push_back({Fault::Error(Call::Write, ENOSPC).Skip(skip), ERROR_DISK_FULL});
        // An interrupted write and a short write are cases in which the OK is expected to go
        // through, with every new value written.
        cases.push_back({Fault::Error(Call::Write, EINTR).Skip(skip), 0});
        cases.push_back({Fault::ShortWrite(Call::Write).Skip(skip), 0});
        cases.push_back({Fault::ShortWrite(Call::Write).ThenFail(ENOSPC).Skip(skip), ERROR_DISK_FULL});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(sys::FaultName(c.fault) + " skip " + std::to_string(c.fault.skip));
        FullKey();
        ASSERT_EQ(FiveValues(), kOldValues);
        messages.clear();
        fault = c.fault;
        EXPECT_EQ(DoubleClick(), 0);
        // Each case must have actually triggered its fault exactly once, or the case would test
        // nothing.
        EXPECT_EQ(fired, 1);
        if (c.error) {
            ASSERT_EQ(messages.size(), 1u);
            // The message must carry the mapped error code and the parameters key, and the old
            // values must be intact.
            EXPECT_THAT(messages[0], HasSubstr(" " + std::to_string(c.error)));
            EXPECT_THAT(messages[0], HasSubstr(cpl::kParametersKey));
            EXPECT_EQ(FiveValues(), kOldValues);
        } else {
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_EQ(FiveValues(), kNewValues);
        }
    }
    // The registry well again: OK writes the new settings.
    FullKey();
    fault.reset();
    messages.clear();
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FiveValues(), kNewValues);
}

TEST_F(AppletDialog, ScreenshotsOfEveryPage)
{
    if (!std::getenv("TSL_SCREENSHOT_DIR"))
        GTEST_SKIP() << "TSL_SCREENSHOT_DIR is not set";
    StartService();
    FullKey();
    for (DWORD lid : {1031u, 2057u}) {
        Language(lid);
        for (int dpi : {96, 120, 192}) {
            SetScreenDpi(dpi);
            act = [&](CDialog& d) {
                auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
                ASSERT_NE(tabs, nullptr);
                for (int tab = 0; tab < 5; ++tab) {
                    tabs->UserSelect(tab);
                    // Names combine the template, the language, the DPI and the tab, so no two
                    // screenshots overwrite each other.
                    std::string name = "dlg102-" + std::string(lid == 1031 ? "de" : "en") + "-" + std::to_string(dpi) +
                                       "-tab" + std::to_string(tab);
                    EXPECT_FALSE(SaveScreenshot(&d, name).empty()) << name;
                }
                d.EndDialog(IDCANCEL);
            };
            DoubleClick();
        }
    }
    EXPECT_TRUE(messages.empty());
}

// Page 1's "Browse..." opens the router object picker on the page's server, with the stored
// object preselected, and takes the chosen object into "ObjID", "ObjName" and the field.
TEST_F(AppletDialog, BrowseTakesTheRouterObjectFromThePicker)
{
    tsltest::TempDir tree;
    auto list = [&](const std::string& folder, const std::string& lines) {
        std::filesystem::create_directories(tree.path() / folder);
        tsltest::WriteFile(tree.path() / folder / "$$list.txt", lines);
    };
    // Each folder's `$$list.txt` holds the lines the simulator returns for listing that folder.
    list("", "S tslServer Zentrale\n");
    list("ROT", "C A Alpha\nO B.XML Beta\nO S.XML Router S\xFC"
                "d\n"); // the server's code page
    list("ROT/A", "O R1.XML Router Eins\n");
    tslsim::SimOptions o;
    o.root = tree.path();
    o.commandIdleMs = 20; // the applet's listing commands carry no line end
    tslsim::CServerSim server(o);
    ASSERT_EQ(server.Start(), 0u);
    FullKey();
    for (DWORD lid : {1031u, 2057u}) {
        Language(lid);
        const std::string lang = lid == 1031 ? "de" : "en";
        {
            RegKey k;
            ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, cpl::kParametersKey), 0);
            // The stored object is preselected in the picker, using the server address and port
            // the simulator was given.
            k.SetString("ServerName", "127.0.0.1");
            k.SetDword("ServerPort", server.Port());
            k.SetString("ObjID", "A/R1.XML");
            k.SetString("ObjName", "Alpha/Router Eins");
        }
        const std::size_t sent = server.Commands().size();
        std::string preselected, shown, decoded;
        // This hook replaces the fixture's, so `act` and its fallback cancel do not apply. The
        // settings dialog ends through its own OK, and any other dialog is cancelled.
        SetModalHook([&](CDialog& d) {
            if (d.GetTemplateId() == IDD_OBJTREE) {
                auto* t = dynamic_cast<CTreeCtrl*>(d.GetDlgItem(IDC_OBJTREE));
                ASSERT_NE(t, nullptr);
                preselected = t->GetItemText(t->GetSelectedItem());
                SaveScreenshot(&d, "dlg1521-" + lang);
                // The listing line was written in the server's code page, and the tree must show
                // it as the UTF-8 text checked below.
                for (HTREEITEM i = t->GetChildItem(t->GetRootItem()); i; i = t->GetNextSiblingItem(i))
                    if (t->GetItemText(i).rfind("Router S", 0) == 0)
                        decoded = t->GetItemText(i);
                HTREEITEM beta = t->GetChildItem(t->GetRootItem());
                while (beta && t->GetItemText(beta) != "Beta")
                    beta = t->GetNextSiblingItem(beta);
                // Choosing Beta, at the top level, replaces the preselected object that lies
                // inside folder A.
                t->SelectItem(beta);
                Click(d, IDOK);
            } else if (d.GetTemplateId() == IDD_SETTINGS) {
                auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(IDC_TABS));
                ASSERT_NE(tabs, nullptr);
                CWnd* page = tabs->GetWindow(GW_CHILD);
                while (page && !page->GetDlgItem(IDC_OBJBROWSE))
                    page = page->GetWindow(GW_HWNDNEXT);
                ASSERT_NE(page, nullptr);
                auto* b = dynamic_cast<CButton*>(page->GetDlgItem(IDC_OBJBROWSE));
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(b->IsWindowEnabled());
                b->Click();
                // The name of the chosen object goes into the field at once, before OK saves it.
                shown = page->GetDlgItem(IDC_OBJNAME)->GetWindowText();
                Click(d, IDC_OK);
            } else {
                d.EndDialog(IDCANCEL);
            }
        });
        DoubleClick();
        EXPECT_EQ(preselected, "Router Eins") << lang;
        EXPECT_EQ(decoded, "Router S\xC3\xBC"
                           "d")
            << lang;
        EXPECT_EQ(shown, "Beta") << lang;
        RegKey k;
        ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, cpl::kParametersKey), 0);
        std::string id, name;
        k.GetString("ObjID", id);
        k.GetString("ObjName", name);
        EXPECT_EQ(id, "B.XML") << lang;
        EXPECT_EQ(name, "Beta") << lang;
        std::vector<std::string> commands = server.Commands();
        commands.erase(commands.begin(), commands.begin() + long(sent));
        // Three listings were sent: the root, ROT, and ROT/A, which is needed to preselect
        // A/R1.XML. Each carries the dialog's language.
        EXPECT_EQ(commands, (std::vector<std::string>{"LIST / " + lang, "LIST /ROT/ " + lang, "LIST /ROT/A " + lang}));
    }
}

} // namespace
