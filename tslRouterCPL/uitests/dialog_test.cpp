// The applet loaded as the control panel loads it, its dialog driven through the layer's
// modal hook and message-box responder, against the router simulator's service.
#include "tslRouterCPL/cpl.h"
#include "tslRouterCPL/core/RouterValues.h"

#include "peers/tslRouterSim/SimService.h"
#include "peers/tslServerSim/ServerSim.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/help.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/treectrl.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using namespace tsl;
using namespace tsl::ui;
using ::testing::HasSubstr;

// Loads the library once per process and sends CPL_INIT on the first use only. There is no dlclose
// here. If the load fails, the static stays null and every later call returns null without
// retrying.
APPLET_PROC Applet()
{
    static APPLET_PROC proc = [] {
        void* lib = dlopen(TSL_BUILD_DIR "/tslRouterCPL/tslRouter.cpl", RTLD_NOW | RTLD_LOCAL);
        // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function
        // returning void, and this lambda returns the pointer.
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
    // Every helper program gets the same 60-second limit.
    return RunAndCapture(argv, std::chrono::seconds(60));
}

// Exports the parameters key to a temporary .reg file and returns its text, which lets tests
// detect any write to the key. The export's exit code is not checked, so a failure shows up as an
// empty string.
std::string Export()
{
    tsltest::TempDir d;
    auto file = d.path() / "p.reg";
    Exec({tsltest::BuiltProgram("tools/tslreg/tslreg").string(), "export",
          std::string("HKLM\\") + cpl::kParametersKey, file.string(), "/y"});
    return tsltest::ReadFile(file);
}

void Click(CDialog& d, int id)
{
    // dynamic_cast yields null both for a missing control and for one that is not a button. The
    // failed ASSERT then returns only from Click, not from the test that called it.
    auto* b = dynamic_cast<CButton*>(d.GetDlgItem(id));
    ASSERT_NE(b, nullptr) << id;
    b->Click();
}

class AppletDialog : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    std::vector<std::string> messages;
    // Set by each test before DoubleClick. While it is empty, the main dialog is cancelled at
    // once.
    std::function<void(CDialog&)> act;

    void SetUp() override
    {
        ASSERT_NE(Applet(), nullptr);
        // Every modal dialog passes through this hook. Template 102 runs act when it is set; any
        // other template, and 102 with no act, is cancelled.
        SetModalHook([this](CDialog& d) {
            if (d.GetTemplateId() == 102 && act)
                act(d);
            else
                d.EndDialog(IDCANCEL);
        });
        // Records every message box's text and answers OK, so no error or validation message
        // blocks the run.
        SetMessageBoxResponder([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalHook(nullptr);
        SetMessageBoxResponder(nullptr);
        SetScreenDpi(0);
        // Runs after every test, including those that never started the service; its result is not
        // checked.
        Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "stop", "tslRouter"});
    }
    void StartService()
    {
        std::string sim = tsltest::BuiltProgram("peers/tslRouterSim/tslRouterSim").string();
        // Installs the simulator and starts the tslRouter service; both programs must exit with 0.
        ASSERT_EQ(Exec({sim, "--install", "--port", "0"}).wait.code, 0);
        ASSERT_EQ(Exec({tsltest::BuiltProgram("tools/tslsc/tslsc").string(), "start", "tslRouter"}).wait.code, 0);
    }
    std::string ServiceLog() { return tsltest::ReadFile(routersim::ServiceLogPath()); }
    // Sends CPL_DBLCLK for applet 0 and returns the applet's answer.
    int DoubleClick() { return int(Applet()(nullptr, CPL_DBLCLK, 0, 0)); }
    // Every value set, so that nothing is written for the first time.
    void FullKey()
    {
        // Writes every definition from AllValues. A value with a text member pointer is stored as
        // a string, any other as a DWORD, taken from a RouterSettings where only the four fields
        // below differ from their defaults.
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, cpl::kParametersKey), 0);
        cpl::RouterSettings s;
        s.cachePath = "/srv/spool";
        s.interfaceName = "*";
        s.logPath = "/srv/logs";
        s.saveTime = 90;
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
        // Stores the language the applet is to use as LID under the locale key.
        k.SetDword("LID", lid);
    }
};

TEST_F(AppletDialog, ControlsOfEveryDoubleClick)
{
    StartService();
    FullKey();
    // Each case gives the button ids clicked in order and the control lines the service must log
    // after them.
    struct Case {
        std::vector<int> buttons;
        const char* controls;
    } cases[] = {{{301}, "control 131\ncontrol 129\ncontrol 132\n"},
                 {{302}, "control 131\ncontrol 129\ncontrol 133\n"},
                 {{1122, 301}, "control 131\ncontrol 129\ncontrol 130\ncontrol 132\n"}};
    for (const Case& c : cases) {
        std::size_t before = ServiceLog().size();
        act = [&](CDialog& d) {
            for (int id : c.buttons)
                Click(d, id);
            // A negative modal result means the dialog is still running after the clicks; it is
            // then cancelled so that DoubleClick can return.
            if (d.GetModalResult() < 0)
                d.EndDialog(IDCANCEL);
        };
        EXPECT_EQ(DoubleClick(), 0);
        // Only the log written since this case began is searched, so an earlier case's lines
        // cannot satisfy this one.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return ServiceLog().size() > before && ServiceLog().substr(before).find(c.controls) != std::string::npos; }))
            << ServiceLog().substr(before);
        RegKey action;
        std::uint64_t value = 0;
        ASSERT_EQ(action.Open(HKEY_LOCAL_MACHINE, cpl::kActionKey), 0);
        action.GetQword("Value", value);
        // After every case, the action key's Value is expected to be 3.
        EXPECT_EQ(value, 3u);
    }
    // gtest evaluates the streamed message only on failure, so front() is reached only when
    // messages is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(AppletDialog, OkWithoutEditsLeavesTheKeyAsItWas)
{
    FullKey();
    // before must not be empty; otherwise a failed export would make both sides equal.
    const std::string before = Export();
    ASSERT_FALSE(before.empty());
    act = [](CDialog& d) { Click(d, 301); };
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(Export(), before);
}

TEST_F(AppletDialog, ValidationStopsOkWithItsMessage)
{
    FullKey();
    Language(2057);
    // Captured once, because every case below must leave the key as it was.
    const std::string before = Export();
    struct Case {
        int page, control;
        std::string text;
        std::string message;
    } cases[] = {
        {0, 1532, "", "The input box for the main console on page 'Base Settings' is empty"},
        {1, 1528, "745", "The input box 'Hours until delete'"},
        {1, 1529, "abc", "Enter a positive integer."},
        {2, 1207, "9", "The input box 'Max. File Size'"},
        {3, 1540, "59", "Enter an integer between 60 and 10800."},
        {0, 1530, std::string(51, 'x'), "Enter no more than 50 characters."},
    };
    // Each case edits one control on one page and must produce exactly one message; the last case
    // enters 51 characters, one more than the limit it names.
    for (const Case& c : cases) {
        messages.clear();
        bool stayedOpen = false;
        act = [&](CDialog& d) {
            auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(1105));
            ASSERT_NE(tabs, nullptr);
            tabs->UserSelect(c.page);
            CWnd* page = nullptr;
            // Walks the tab control's children and takes the first one that holds the control as
            // its page.
            for (CWnd* p = tabs->GetWindow(GW_CHILD); p && !page; p = p->GetWindow(GW_HWNDNEXT))
                if (p->GetDlgItem(c.control))
                    page = p;
            ASSERT_NE(page, nullptr) << c.control;
            page->GetDlgItem(c.control)->SetWindowText(c.text);
            Click(d, 301);
            // Read before EndDialog: a dialog still running after clicking 301 shows that
            // validation held it open.
            stayedOpen = d.GetModalResult() < 0;
            d.EndDialog(IDCANCEL);
        };
        DoubleClick();
        EXPECT_TRUE(stayedOpen) << c.control;
        // Exactly one message per case; a second one would mean more than one check failed.
        ASSERT_EQ(messages.size(), 1u) << c.control;
        EXPECT_THAT(messages[0], HasSubstr(c.message));
    }
    EXPECT_EQ(Export(), before);
}

// F1 over a tab shows the page's text, over a control its own or "no help"; the topmost
// switch answers 555.
TEST_F(AppletDialog, HelpPopUpsAndTheTopmostSwitch)
{
    FullKey();
    Language(2057);
    RecordingHtmlHelp help;
    // The previous backend is restored after DoubleClick returns. A failed ASSERT inside act
    // leaves only the lambda, so that line still runs.
    IHtmlHelp* previous = SetHtmlHelpBackend(&help);
    LRESULT topmost = 0;
    act = [&](CDialog& d) {
        auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(1105));
        ASSERT_NE(tabs, nullptr);
        RECT tab{};
        // Aims at the centre of tab 2. For example, a tab spanning 100..160 by 0..20 gives 130,10,
        // which is then converted to screen coordinates.
        tabs->GetItemRect(2, &tab);
        POINT at{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
        tabs->ClientToScreen(&at);
        HELPINFO info;
        info.iCtrlId = 1105;
        info.hItemHandle = tabs->GetSafeHwnd();
        // The template's form: bit 31, dialog 102 in the high word and control 1105 in the low
        // word, which is 0x80660451.
        info.dwContextId = 0x80000000u | (102u << 16) | 1105u;
        info.MousePos = at;
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        info.iCtrlId = 301;
        info.dwContextId = 0x80000000u | (102u << 16) | 301u;
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        info.dwContextId = 301; // not of the template's form: nothing shown
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        // The answer is kept and compared once the dialog has ended.
        topmost = d.SendMessage(WM_USER + 10, 1, 0);
        d.EndDialog(IDCANCEL);
    };
    DoubleClick();
    SetHtmlHelpBackend(previous);
    EXPECT_EQ(topmost, 555);
    // Only two popups are expected, the tab page's text and control 301's; the third WM_HELP must
    // add none.
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(help.calls[0].text, "Log file settings.\n\nChanging values affect the next log file opened.");
    EXPECT_EQ(help.calls[1].text, "Save changes and end console dialog");
    // The left margin is checked on the second popup only.
    EXPECT_EQ(help.calls[1].margins.left, 5);
}

TEST_F(AppletDialog, ScreenshotsOfEveryPage)
{
    if (!std::getenv("TSL_SCREENSHOT_DIR"))
        GTEST_SKIP() << "TSL_SCREENSHOT_DIR is not set";
    StartService();
    FullKey();
    // Two languages by three resolutions by five tabs gives 30 screenshots, named for example
    // "dlg102-de-120-tab3".
    for (DWORD lid : {1031u, 2057u}) {
        Language(lid);
        for (int dpi : {96, 120, 192}) {
            SetScreenDpi(dpi);
            act = [&](CDialog& d) {
                auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(1105));
                ASSERT_NE(tabs, nullptr);
                for (int tab = 0; tab < 5; ++tab) {
                    tabs->UserSelect(tab);
                    std::string name = "dlg102-" + std::string(lid == 1031 ? "de" : "en") + "-" +
                                       std::to_string(dpi) + "-tab" + std::to_string(tab);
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
    // Each folder of the simulator's tree gets its own listing file: the root, ROT and ROT/A.
    list("", "S tslServer Zentrale\n");
    list("ROT", "C A Alpha\nO B.XML Beta\n");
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
            k.SetString("ServerName", "127.0.0.1");
            k.SetDword("ServerPort", server.Port());
            k.SetString("ObjID", "A/R1.XML");
            k.SetString("ObjName", "Alpha/Router Eins");
        }
        // The commands already seen are counted, so only this language's round is compared at the
        // end.
        const std::size_t sent = server.Commands().size();
        std::string preselected, shown;
        // Replaces the fixture's hook for this test. The picker (1521) and the main dialog (102)
        // are driven, and any other dialog is cancelled. TearDown clears the hook.
        SetModalHook([&](CDialog& d) {
            if (d.GetTemplateId() == 1521) {
                auto* t = dynamic_cast<CTreeCtrl*>(d.GetDlgItem(1534));
                ASSERT_NE(t, nullptr);
                // The selection is read before it is changed, so it shows what the picker
                // preselected.
                preselected = t->GetItemText(t->GetSelectedItem());
                SaveScreenshot(&d, "dlg1521-" + lang);
                HTREEITEM beta = t->GetChildItem(t->GetRootItem());
                // Walks the root's children for "Beta"; if none matches, beta ends up null.
                while (beta && t->GetItemText(beta) != "Beta")
                    beta = t->GetNextSiblingItem(beta);
                t->SelectItem(beta);
                Click(d, IDOK);
            } else if (d.GetTemplateId() == 102) {
                auto* tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(1105));
                ASSERT_NE(tabs, nullptr);
                CWnd* page = tabs->GetWindow(GW_CHILD);
                while (page && !page->GetDlgItem(1531))
                    page = page->GetWindow(GW_HWNDNEXT);
                ASSERT_NE(page, nullptr);
                auto* b = dynamic_cast<CButton*>(page->GetDlgItem(1531));
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(b->IsWindowEnabled());
                b->Click();
                // The field is read after Click returns, by which time the picker has already run
                // through this hook.
                shown = page->GetDlgItem(1530)->GetWindowText();
                // Clicks 301 on the main dialog so that the chosen object is written to the key.
                Click(d, 301);
            } else {
                d.EndDialog(IDCANCEL);
            }
        });
        DoubleClick();
        EXPECT_EQ(preselected, "Router Eins") << lang;
        EXPECT_EQ(shown, "Beta") << lang;
        RegKey k;
        ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, cpl::kParametersKey), 0);
        std::string id, name;
        k.GetString("ObjID", id);
        k.GetString("ObjName", name);
        EXPECT_EQ(id, "B.XML") << lang;
        EXPECT_EQ(name, "Beta") << lang;
        std::vector<std::string> commands = server.Commands();
        // Drops the commands sent before this round.
        commands.erase(commands.begin(), commands.begin() + long(sent));
        // Three listings in this order, each ending with the language code; the exact paths are
        // compared, including the trailing slash after ROT.
        EXPECT_EQ(commands, (std::vector<std::string>{"LIST / " + lang, "LIST /ROT/ " + lang, "LIST /ROT/A " + lang}));
    }
}

} // namespace
