// Property pages and a sheet with the administrator's context help, on a sheet of two pages:
// the help context id the pages take from the sheet, F1 and the help command on a page, the
// page shown when the sheet ended and the button that ended it; screenshots in both languages.
#include "tslRouterAdmin/ui/AdminPropSheet.h"

#include "platform/locale.h"
#include "platform/ui/framework/frame.h"
#include "platform/ui/framework/help.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/tests/template_writer.h"
#include "testing/seam.h"
#include "testing/ui_language.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tsl;
using namespace tsl::ui;

constexpr int kSheetContext = 0x20000 + 300;
constexpr int kPageContext = 0x20000 + 301;

// Builds an in-memory child dialog template for one page: a static label (class 0x82) with the id
// 0xFFFF, so it has no id of its own, and an edit (class 0x81) whose id the test picks, so F1 can
// name that control.
std::vector<BYTE> PageBytes(const std::u16string& caption, int editId, const std::u16string& label)
{
    // DS_CONTROL with WS_CHILD lets the template nest as a child inside the sheet rather than open
    // as a window of its own.
    tsltest::TemplateWriter t(WS_CHILD | DS_CONTROL, 0, 0, 180, 70, caption, 8, u"MS Shell Dlg");
    t.Item(0x82, 0xFFFF, WS_CHILD | WS_VISIBLE, 7, 9, 60, 8, label);
    t.Item(0x81, editId, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 70, 7, 100, 12, u"");
    return t.Bytes();
}

// Each test gets a help file in a fresh temporary folder, with the administrator's help pointed at
// it. Every HtmlHelp request lands in help.calls instead of opening a viewer.
class AdminPropSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = (folder.path() / "tslRouterAdmin.chm").string();
        tsltest::WriteFile(file, "@topic 300 Sheet\n<p>Sheet</p>\n");
        // The help state is reset before the path is set, so the path in force is this test's
        // file.
        admin::ResetHelpFile();
        admin::SetAppHelpPath(file);
        helpSeam.Set(&help);
    }
    // Resetting again leaves no help path behind for the next test.
    void TearDown() override { admin::ResetHelpFile(); }
    tsltest::TempDir folder{"adminpropsheet"};
    std::string file;
    RecordingHtmlHelp help;
    // The hook set through this seam runs while DoModal shows the sheet; the tests use it to
    // inspect the live sheet and end it.
    tsltest::SeamGuard<ModalHook> modalSeam{SetModalHook};
    tsltest::SeamGuard<IHtmlHelp*> helpSeam{SetHtmlHelpBackend};
};

TEST_F(AdminPropSheet, PagesTakeTheSheetsHelpAndTheSheetTellsHowItEnded)
{
    // The same scenario runs once per UI language (German, then English), with the captions
    // switched on the german flag.
    for (LANGID lang : {LANGID(1031), LANGID(2057)}) {
        tsltest::ScopedUiLanguage uiLanguage(lang);
        const bool german = lang == 1031;
        // Clearing the recorder makes the count of two help calls hold for each pass.
        help.calls.clear();
        // The general page brings its own context id kPageContext and a map from control 1001 to
        // help id 0x10000 + 1001. The printers page brings neither.
        admin::CHHPropPage general(PageBytes(german ? u"Allgemein" : u"General", 1001, u"Server:"),
                                   {{1001, 0x10000 + 1001}}, true, kPageContext);
        admin::CHHPropPage printers(PageBytes(german ? u"Drucker" : u"Printers", 1002, u"Router:"), {}, false);
        admin::CHHPropSheet sheet(german ? "Eigenschaften" : "Properties", nullptr, 0, kSheetContext);
        sheet.AddPage(&general);
        sheet.AddPage(&printers);
        // The page without an id takes the sheet's; both have help, so has the sheet.
        EXPECT_EQ(general.HelpContextId(), kPageContext);
        // The printers page passed no id, so after AddPage it reports the sheet's kSheetContext.
        EXPECT_EQ(printers.HelpContextId(), kSheetContext);
        EXPECT_TRUE(general.m_psp_dwFlags & PSP_HASHELP);
        EXPECT_TRUE(printers.m_psp_dwFlags & PSP_HASHELP);
        EXPECT_TRUE(sheet.m_psh_dwFlags & PSH_HASHELP);

        std::vector<std::string> tabs;
        DWORD exStyle = 0;
        bool helpButton = false;
        // The hook runs inside DoModal with the sheet's window live. Results are copied into
        // locals and checked after the modal loop returns.
        SetModalHook([&](CDialog& d) {
            auto& s = static_cast<admin::CHHPropSheet&>(d);
            CTabCtrl* tab = s.GetTabControl();
            ASSERT_NE(tab, nullptr);
            for (int i = 0; i < tab->GetItemCount(); ++i) {
                TCITEM item;
                char text[64] = {};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                // sizeof text is 64, the buffer's full length, so a caption can be at most 63
                // characters plus the terminator.
                item.cchTextMax = sizeof text;
                tab->GetItem(i, &item);
                tabs.push_back(text);
            }
            exStyle = s.GetExStyle();
            helpButton = s.GetDlgItem(int(ID_HELP)) != nullptr;
            // A fresh sheet opens on page 0, and only that page's window is visible.
            EXPECT_EQ(s.GetActiveIndex(), 0);
            EXPECT_TRUE(general.IsWindowVisible());
            EXPECT_FALSE(printers.IsWindowVisible());
            // F1 on the edit of the first page: that control's help of the help file.
            HELPINFO info;
            info.iCtrlId = 1001;
            info.hItemHandle = general.GetDlgItem(1001)->GetSafeHwnd();
            // WM_HELP carries the HELPINFO of edit 1001. The page answers with HH_TP_HELP_WM_HELP
            // and its control-to-help-id pairs, as checked in help.calls[0].
            general.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            // The help command of the second page: the sheet's topic.
            ASSERT_TRUE(s.SetActivePage(1));
            EXPECT_TRUE(printers.IsWindowVisible());
            EXPECT_FALSE(general.IsWindowVisible());
            SaveScreenshot(&s, german ? "admin-propsheet-de" : "admin-propsheet-en");
            // The printers page took the sheet's id, so its help command asks for HH_HELP_CONTEXT
            // with kSheetContext.
            printers.SendMessage(WM_COMMAND, ID_HELP, 0);
            // OK is pressed while page 1 is active, which is why EndPage later reports 1.
            s.OnOK();
        });
        EXPECT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(tabs, (std::vector<std::string>{german ? "Allgemein" : "General", german ? "Drucker" : "Printers"}));
        EXPECT_TRUE(exStyle & WS_EX_CONTEXTHELP);
        EXPECT_TRUE(helpButton);
        EXPECT_EQ(sheet.EndPage(), 1);
        EXPECT_EQ(sheet.EndedBy(), admin::CHHPropSheet::kOk);
        // Exactly two requests are expected: the F1 on the edit and the help command of the second
        // page.
        ASSERT_EQ(help.calls.size(), 2u);
        EXPECT_EQ(help.calls[0].command, HH_TP_HELP_WM_HELP);
        EXPECT_EQ(help.calls[0].pairs, (std::vector<std::pair<DWORD, DWORD>>{{1001, 0x10000 + 1001}}));
        EXPECT_EQ(help.calls[1].command, HH_HELP_CONTEXT);
        EXPECT_EQ(help.calls[1].context, DWORD_PTR(kSheetContext));

        // Cancel on the first page.
        SetModalHook([](CDialog& d) { d.OnCancel(); });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        // The previous run ended on page 1, yet this new modal run starts on page 0, and Cancel
        // there is reported as page 0.
        EXPECT_EQ(sheet.EndPage(), 0);
        EXPECT_EQ(sheet.EndedBy(), admin::CHHPropSheet::kCancel);
    }
}

// With no context id on the page or the sheet, no help flag is set and the sheet shows no help
// button.
TEST_F(AdminPropSheet, WithoutAnyHelpIdTheSheetHasNoHelp)
{
    admin::CHHPropPage page(PageBytes(u"General", 1001, u"Server:"), {}, false);
    // The sheet is built from its caption alone, so it has no context id to hand down.
    admin::CHHPropSheet sheet("Properties");
    sheet.AddPage(&page);
    // -1 marks a page that neither has an id nor took one from the sheet.
    EXPECT_EQ(page.HelpContextId(), -1);
    EXPECT_FALSE(page.m_psp_dwFlags & PSP_HASHELP);
    EXPECT_FALSE(sheet.m_psh_dwFlags & PSH_HASHELP);
    bool helpButton = true;
    SetModalHook([&](CDialog& d) {
        helpButton = d.GetDlgItem(int(ID_HELP)) != nullptr;
        // The help command of a page without a context id shows nothing.
        page.SendMessage(WM_COMMAND, ID_HELP, 0);
        d.OnOK();
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_FALSE(helpButton);
    // Not even an empty context reaches HtmlHelp.
    EXPECT_TRUE(help.calls.empty());
    EXPECT_EQ(sheet.EndedBy(), admin::CHHPropSheet::kOk);
    EXPECT_EQ(sheet.EndPage(), 0);
}

} // namespace
