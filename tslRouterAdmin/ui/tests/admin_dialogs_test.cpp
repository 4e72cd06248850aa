// The connect and preference dialogs: texts from the caller, the checks at OK, the picker
// button and F1; screenshots in German and English.
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterAdmin/res/admin_res.h"
#include "tslRouterAdmin/ui/AdminDialogs.h"

#include "platform/locale.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/help.h"
#include "platform/ui/automation/screenshot.h"
#include "testing/seam.h"
#include "testing/ui_language.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tsl;
using namespace tsl::ui;

// Every message box a dialog raises is answered OK at once and its text collected, and help
// requests go to a recorder. The seam guards put the modal hook, box responder and help backend
// back after each test.
class AdminDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answering IDOK keeps a refused OK from blocking the test. `boxes` lets each test count
        // exactly how many messages the checks showed.
        SetMessageBoxResponder([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
        SetHtmlHelpBackend(&help);
    }
    tsltest::SeamGuard<ModalHook> modalSeam{SetModalHook};
    tsltest::SeamGuard<MessageBoxResponder> boxSeam{SetMessageBoxResponder};
    tsltest::SeamGuard<IHtmlHelp*> helpSeam{SetHtmlHelpBackend};
    std::vector<std::string> boxes;
    RecordingHtmlHelp help;
};

// The caller supplies every visible text of the connect dialog. The router id and help path are
// not shown as labels, but the help test needs `helpPath` to build the pop-up file name.
void FillConnect(admin::CDlgConnect& d, bool german)
{
    d.title = german ? "tslRouterAdmin Verbinden" : "tslRouterAdmin Connect";
    d.okText = german ? "Verbinden" : "Connect";
    d.routerLabel = "tslRouter";
    d.userLabel = german ? "Benutzer" : "User";
    d.passwordLabel = german ? "Passwort" : "Password";
    d.routerName = "Alpha/Router One";
    d.routerObjId = "A/RT01.XML";
    d.user = "operator";
    d.helpPath = "/opt/tsl/tslRouterAdmin.chm";
}

TEST_F(AdminDialogs, ConnectChecksTheUserAtOk)
{
    // Each test runs once in German (1031) and once in English (2057). `boxes` is cleared at the
    // end of each pass so the count is per language.
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        const bool german = lang == 1031;
        admin::CDlgConnect d;
        FillConnect(d, german);
        std::string caption, ok;
        // The hook runs inside `DoModal` with the dialog up, so it reads the real controls and
        // acts as the user would.
        SetModalHook([&](CDialog& dlg) {
            caption = dlg.GetWindowText();
            ok = dlg.GetDlgItemText(IDOK);
            SaveScreenshot(&dlg, german ? "admin-connect-de" : "admin-connect-en");
            // 33 characters exceed the limit of 32, so OnOK shows one box and leaves the modal
            // result at -1. The 32-character retry is accepted, which shows the bound is
            // inclusive.
            dlg.SetDlgItemText(IDC_USER, std::string(33, 'u'));
            dlg.OnOK(); // refused: the dialog stays
            EXPECT_EQ(dlg.GetModalResult(), -1);
            dlg.SetDlgItemText(IDC_USER, std::string(32, 'u'));
            dlg.SetDlgItemText(IDC_PASSWORD, "secret");
            dlg.OnOK();
        });
        ASSERT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(caption, d.title);
        EXPECT_EQ(ok, d.okText);
        EXPECT_EQ(d.user, std::string(32, 'u'));
        EXPECT_EQ(d.password, "secret");
        ASSERT_EQ(boxes.size(), 1u);
        // German expects the platform's own validation text filled with "32", and English expects
        // the literal sentence.
        EXPECT_EQ(boxes[0],
                  german ? GetValidationText(ValidationText::MaxChars, "32") : "Enter no more than 32 characters.");
        boxes.clear();
    }
}

TEST_F(AdminDialogs, ConnectRouterFieldIsReadOnlyToTheEyeAndSkipsTheFirstFocus)
{
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        admin::CDlgConnect d;
        FillConnect(d, lang == 1031);
        QWidget *focus = nullptr, *router = nullptr, *user = nullptr, *browse = nullptr;
        QColor routerBase, userBase, face;
        // Only widgets, colours and focus are read here. Cancel then ends the dialog, so no check
        // at OK is involved.
        SetModalHook([&](CDialog& dlg) {
            router = WidgetOf(dlg.GetDlgItem(IDC_ROUTER_NAME));
            user = WidgetOf(dlg.GetDlgItem(IDC_USER));
            browse = WidgetOf(dlg.GetDlgItem(IDC_BROWSE));
            focus = WidgetOf(&dlg)->focusWidget();
            routerBase = router->palette().color(QPalette::Base);
            userBase = user->palette().color(QPalette::Base);
            face = WidgetOf(&dlg)->palette().color(QPalette::Window);
            dlg.OnCancel();
        });
        ASSERT_EQ(d.DoModal(), IDCANCEL);
        // The router field is no tab stop: the first focus goes to the next one, the picker's
        // Browse button.
        EXPECT_NE(focus, router);
        EXPECT_EQ(focus, browse);
        // The router field is painted in the dialog's face colour rather than the edit base colour
        // of the user field, so it looks read-only while still showing the name.
        EXPECT_NE(routerBase, userBase);
        EXPECT_EQ(routerBase, face);
    }
}

TEST_F(AdminDialogs, PreferencesPortRangeAndThePickerSeesTheTypedServer)
{
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        admin::CDlgPref d;
        d.serverName = "localhost";
        d.serverPort = 55555;
        d.user = "operator";
        d.routerName = "Alpha/Router One";
        d.routerObjId = "A/RT01.XML";
        std::string pickedServer;
        int pickedPort = 0;
        // The stub records the server and port it is handed and checks that the current id is
        // passed in. It then returns a different router, as a user's choice in the picker would.
        d.pick = [&](const std::string& server, int port, std::string& name, std::string& id) {
            pickedServer = server;
            pickedPort = port;
            EXPECT_EQ(id, "A/RT01.XML");
            name = "Beta/Router Two";
            id = "B/RT02.XML";
            return true;
        };
        SetModalHook([&](CDialog& dlg) {
            SaveScreenshot(&dlg, lang == 1031 ? "admin-prefs-filled-de" : "admin-prefs-filled-en");
            dlg.SetDlgItemText(IDC_PREF_SERVER, "tsl.example");
            dlg.SetDlgItemText(IDC_PREF_PORT, "4000");
            // Browse is pressed after typing a server and port but before OK. The picker must see
            // "tsl.example" and 4000, not the stored "localhost" and 55555.
            dlg.OnCmdMsg(IDC_BROWSE, 0, nullptr);
            EXPECT_EQ(dlg.GetDlgItemText(IDC_PREF_ROUTER), "Beta/Router Two");
            // 65536 is one past the range, so OK is refused with a box. 65535 is then accepted and
            // stored, so the upper bound is inclusive.
            dlg.SetDlgItemText(IDC_PREF_PORT, "65536");
            dlg.OnOK();
            EXPECT_EQ(dlg.GetModalResult(), -1);
            dlg.SetDlgItemText(IDC_PREF_PORT, "65535");
            dlg.OnOK();
        });
        ASSERT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(pickedServer, "tsl.example");
        EXPECT_EQ(pickedPort, 4000);
        EXPECT_EQ(d.serverPort, 65535);
        EXPECT_EQ(d.routerObjId, "B/RT02.XML");
        EXPECT_EQ(d.routerName, "Beta/Router Two");
        ASSERT_EQ(boxes.size(), 1u);
        // Only the English wording is pinned. The German pass checks just that one box appeared.
        if (lang == 2057) {
            EXPECT_EQ(boxes[0], "Enter an integer between 0 and 65535.");
        }
        boxes.clear();
    }
}

TEST_F(AdminDialogs, HelpKeyShowsThePopUpOfTheHelpFile)
{
    admin::CDlgConnect d;
    FillConnect(d, false);
    // The first WM_HELP carries a context id from the caller. The second carries 0, which the
    // recorder shows reaching the help backend as 1.
    SetModalHook([&](CDialog& dlg) {
        HELPINFO info;
        info.iCtrlId = IDC_USER;
        info.hItemHandle = dlg.GetDlgItem(IDC_USER)->GetSafeHwnd();
        info.dwContextId = 0x80000007u;
        info.MousePos = POINT{120, 80};
        dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        info.dwContextId = 0;
        dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HH_DISPLAY_TEXT_POPUP);
    // The pop-up is read from a text file inside the dialog's `helpPath`, joined with "::/".
    EXPECT_EQ(help.calls[0].file, "/opt/tsl/tslRouterAdmin.chm::/PopUps.txt");
    EXPECT_EQ(help.calls[0].idString, 0x80000007u);
    EXPECT_EQ(help.calls[0].pt.x, 120);
    EXPECT_EQ(help.calls[1].idString, 1u);
}

TEST_F(AdminDialogs, AboutBoxShowsTheTitleText)
{
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        // TitleText("tslRouterAdmin", 3, 1, 0, 284) gives "tslRouterAdmin - V3.1.0 (build 284)",
        // as checked below.
        admin::CAboutDlg d(admin::TitleText("tslRouterAdmin", 3, 1, 0, 284));
        std::string title, caption;
        SetModalHook([&](CDialog& dlg) {
            title = dlg.GetDlgItemText(IDC_ABOUT_TITLE);
            caption = dlg.GetWindowText();
            SaveScreenshot(&dlg, lang == 1031 ? "admin-about-version-de" : "admin-about-version-en");
            dlg.OnOK();
        });
        ASSERT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(title, "tslRouterAdmin - V3.1.0 (build 284)");
        // The literal is split after the escape because a \x escape would otherwise swallow the
        // following hex letter "b".
        EXPECT_EQ(caption, lang == 1031 ? "Info \xC3\xBC"
                                          "ber tslRouterAdmin"
                                        : "About tslRouterAdmin");
    }
}

} // namespace
