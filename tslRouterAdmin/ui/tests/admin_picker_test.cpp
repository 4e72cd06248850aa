// The administrator's router picker: the object picker in its resizable form with its
// placement kept in the profile, the administrator's message for a server that cannot be
// reached, a refused container, and the picker as the preference dialog opens it.
#include "tslRouterAdmin/res/admin_res.h"
#include "tslRouterAdmin/ui/AdminHelp.h"
#include "tslRouterAdmin/ui/ObjTreePicker.h"
#include "tslObjTree/ui/tests/picker_fixture.h"

#include "platform/locale.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/help.h"
#include "platform/uibase/profile.h"
#include "platform/ui/automation/screenshot.h"
#include "testing/ports/refusing_port.h"
#include "testing/seam.h"
#include "testing/ui_language.h"

#include <QWidget>

namespace {

using namespace tsl;
using namespace tsl::ui;
using namespace pickertest;
using objtree::CDlgObjTree;

// Picker tests on the picker fixture's server, with a profile under the administrator's own
// registry key and profile name, where the picker keeps its placement.
class AdminPicker : public PickerServer {
protected:
    tsltest::TempRoot root;
    AppProfile profile;

    void SetUp() override
    {
        PickerServer::SetUp();
        profile.SetRegistryKey("Zelvant Datentechnik\\tessaline");
        profile.SetProfileName("tslRouterAdmin");
    }
    // The control's widget geometry, relative to its parent.
    static QRect Geometry(CWnd* w) { return WidgetOf(w)->geometry(); }
};

TEST_F(AdminPicker, GrowsWithItsWindowAndKeepsItsPlacement)
{
    QRect placed, tree0, tree1, ok0, ok1;
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        CDlgObjTree picker(admin::AdminPickerLook());
        Aim(picker);
        // With a profile set, the picker loads its placement on opening and saves it when it
        // closes.
        picker.profile = &profile;
        picker.language = lang == 1031 ? "de" : "en";
        std::string caption;
        std::vector<std::string> children;
        Run(picker, [&](CDlgObjTree& d) {
            caption = d.GetWindowText();
            children = Children(*d.Tree(), d.Tree()->GetRootItem());
            SaveScreenshot(&d, std::string("objtree-admin-") + (lang == 1031 ? "de" : "en"));
            // Only the German run resizes; the English run then opens at the saved placement and
            // saves it again unchanged.
            if (lang != 1031)
                return;
            QWidget* w = WidgetOf(&d);
            tree0 = Geometry(d.Tree());
            ok0 = Geometry(d.GetDlgItem(IDOK));
            // Moves the window by 30 and 20 and makes it 100 wider and 80 higher.
            w->setGeometry(w->x() + 30, w->y() + 20, w->width() + 100, w->height() + 80);
            placed = w->geometry();
            tree1 = Geometry(d.Tree());
            ok1 = Geometry(d.GetDlgItem(IDOK));
            SaveScreenshot(&d, "objtree-admin-de-larger");
        });
        EXPECT_EQ(caption, lang == 1031 ? "Router Auswahl" : "Select router");
        EXPECT_EQ(children, (std::vector<std::string>{"aaa leer 5 bold +", "Alpha 5 bold +", "Beta 6", "Fremd 7"}));
    }
    // The tree takes the new room, the buttons keep their distance to the bottom right.
    EXPECT_EQ(tree1.size(), tree0.size() + QSize(100, 80));
    EXPECT_EQ(tree1.topLeft(), tree0.topLeft());
    EXPECT_EQ(ok1.topLeft(), ok0.topLeft() + QPoint(100, 80));
    EXPECT_EQ(ok1.size(), ok0.size());
    // Saved when the window went; the English run brought it back and saved it unchanged.
    auto saved = ParsePlacement(profile.GetProfileString(admin::kPickerSection, "Placement", ""));
    ASSERT_TRUE(saved.has_value());
    // QRect's right() and bottom() are inclusive, hence +1 for the stored rectangle; e.g. left 80
    // and width 650 give right() 729 and a stored right of 730.
    EXPECT_EQ(saved->normal, (CRect{placed.left(), placed.top(), placed.right() + 1, placed.bottom() + 1}));

    // A new picker with the same profile must open where the first was left, with the tree at its
    // grown size.
    CDlgObjTree again(admin::AdminPickerLook());
    Aim(again);
    again.profile = &profile;
    QRect restored, tree2;
    Run(again, [&](CDlgObjTree& d) {
        restored = WidgetOf(&d)->geometry();
        tree2 = Geometry(d.Tree());
    });
    EXPECT_EQ(restored, placed);
    EXPECT_EQ(tree2, tree1);
}

TEST_F(AdminPicker, UnreachableServerShowsTheAdministratorsMessage)
{
    // A port that refuses every connect.
    tsltest::RefusingPort refusing;
    struct Case {
        LANGID lang;
        const char* text;
    } cases[] = {{1031, "Auf den tessaline\xC2\xAE-Server kann nicht zugegriffen werden"},
                 {2057, "No connection to tessaline\xC2\xAE server"}};
    for (const Case& c : cases) {
        tsltest::ScopedUiLanguage uiLanguage(c.lang);
        boxes.clear();
        CDlgObjTree picker(admin::AdminPickerLook());
        Aim(picker);
        picker.port = refusing.port();
        // 99 stays if the hook never runs, so the check of 0 also proves the picker opened with an
        // empty tree.
        UINT count = 99;
        EXPECT_EQ(Run(picker, [&](CDlgObjTree& d) { count = d.Tree()->GetCount(); }), IDCANCEL);
        EXPECT_EQ(count, 0u);
        // Exactly one box per language, with the administrator's text.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
    }
}

TEST_F(AdminPicker, RefusedContainerLosesItsExpander)
{
    // The root lists one server, /ROT/ lists one container named "Weg", and every other LIST is
    // answered 550, so expanding that container fails.
    server->SetHandler("LIST", [](tslsim::CSession& s) {
        if (s.arg(0) == "/")
            s.Reply("200 S srv Wurzel");
        else if (s.arg(0) == "/ROT/")
            s.Reply("200 C Gone Weg");
        else
            s.Reply("550 Container " + s.arg(0) + " not found");
    });
    CDlgObjTree picker(admin::AdminPickerLook());
    Aim(picker);
    bool before = false, after = true;
    Run(picker, [&](CDlgObjTree& d) {
        CTreeCtrl& tree = *d.Tree();
        HTREEITEM gone = ChildNamed(tree, tree.GetRootItem(), "Weg");
        ASSERT_NE(gone, nullptr);
        // The container shows an expander before the failed expand and none after it.
        before = tree.ItemHasChildren(gone);
        UserExpand(tree, gone);
        after = tree.ItemHasChildren(gone);
    });
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(server->Commands().back(), "LIST /ROT/Gone de");
}

// The preference dialog's "Browse..." opens the object picker on the server typed there.
TEST_F(AdminPicker, PreferencesOpenThePickerOnTheTypedServer)
{
    tsltest::ScopedUiLanguage english(2057);
    // The dialog starts on a server and port that cannot be used; the hook types the simulator's
    // address before pressing Browse, so the picker can only have reached the server through the
    // typed values.
    admin::CDlgPref prefs;
    prefs.serverName = "tsl.invalid";
    prefs.serverPort = 1;
    prefs.routerName = "Alpha/Router Eins";
    prefs.routerObjId = "A/R1.XML";
    std::string preselected;
    SetModalHook([&](CDialog& d) {
        // The hook serves both dialogs by their template: the preferences type and browse, the
        // picker picks, anything else is cancelled.
        if (d.GetTemplateId() == IDD_PREFS) {
            d.SetDlgItemText(IDC_PREF_SERVER, "127.0.0.1");
            d.SetDlgItemText(IDC_PREF_PORT, std::to_string(server->Port()));
            d.OnCmdMsg(IDC_BROWSE, 0, nullptr);
            d.OnOK();
        } else if (d.GetTemplateId() == IDD_OBJTREE) {
            auto& picker = dynamic_cast<CDlgObjTree&>(d);
            CTreeCtrl& tree = *picker.Tree();
            // The picker opens with the current router A/R1.XML selected, shown by its name
            // "Router Eins".
            preselected = tree.GetItemText(tree.GetSelectedItem());
            tree.SelectItem(ChildNamed(tree, tree.GetRootItem(), "Beta"));
            d.OnOK();
        } else {
            d.EndDialog(IDCANCEL);
        }
    });
    ASSERT_EQ(prefs.DoModal(), IDOK);
    EXPECT_EQ(preselected, "Router Eins");
    EXPECT_EQ(prefs.routerObjId, "B.XML");
    EXPECT_EQ(prefs.routerName, "Beta");
    EXPECT_EQ(prefs.serverName, "127.0.0.1");
    // The picker lists the root, then /ROT/, then /ROT/A on the way to the preselected router,
    // each in English.
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"LIST / en", "LIST /ROT/ en", "LIST /ROT/A en"}));
    EXPECT_TRUE(boxes.empty());
}

// The picker of the connection dialogs answers F1 on its tree with that control's help.
TEST_F(AdminPicker, HelpKeyOnTheTreeShowsItsHelp)
{
    // A help file whose one popup text the help backend should be pointed to for the tree.
    const std::string file = (folder.path() / "tslRouterAdmin.chm").string();
    tsltest::WriteFile(file, "@popup 1020\nDer Baum\n");
    // Resets any earlier help path before setting this file, and resets again after the call so
    // later tests do not see it.
    admin::ResetHelpFile();
    admin::SetAppHelpPath(file);
    RecordingHtmlHelp help;
    tsltest::SeamGuard helpSeam(SetHtmlHelpBackend, &help);
    SetModalHook([&](CDialog& d) {
        CWnd* tree = d.GetDlgItem(IDC_OBJTREE);
        ASSERT_NE(tree, nullptr);
        HELPINFO info;
        info.iCtrlId = IDC_OBJTREE;
        info.hItemHandle = tree->GetSafeHwnd();
        d.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        d.EndDialog(IDCANCEL);
    });
    std::string name = "Beta", id = "B.XML";
    // ObjTreePicker yields a callable taking server, port and the router's name and id, which it
    // changes only when a router is picked; the hook cancels, so false comes back.
    const bool picked = admin::ObjTreePicker(&profile)("127.0.0.1", server->Port(), name, id);
    admin::ResetHelpFile();
    EXPECT_FALSE(picked);
    EXPECT_EQ(name, "Beta"); // cancelled: the caller's paths stay
    EXPECT_EQ(id, "B.XML");
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].command, HH_TP_HELP_WM_HELP);
    EXPECT_EQ(help.calls[0].file, file);
    // The help request names the tree control and the topic of the same id.
    EXPECT_EQ(help.calls[0].pairs, (std::vector<std::pair<DWORD, DWORD>>{{IDC_OBJTREE, IDC_OBJTREE}}));
}

} // namespace
