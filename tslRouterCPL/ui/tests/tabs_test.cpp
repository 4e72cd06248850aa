// The tab control that hosts one page per tab: adding, placing, showing and removing pages,
// the focus kept per tab, and tabs as wide as the platform makes them.
#include "tslRouterCPL/ui/TabCtrlEx.h"

#include "platform/ui/core/gdi.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/tests/template_writer.h"
#include "platform/ui/tests/qtwait.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>

namespace {

using namespace tsl::ui;
using cpl::CTabCtrlEx;
using cpl::CTabPage;
using tsltest::TemplateWriter;

// Style of the host dialog that SetUp builds from bytes.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The predefined edit class's atom, given in a template item where a class name would otherwise
// go.
constexpr unsigned kEdit = 0x81;

// A page that records the tab control's calls and its own end.
struct Page : CTabPage {
    // deleted may be null, and then the destructor records nothing.
    explicit Page(bool* deleted = nullptr) : deleted(deleted) {}
    ~Page() override
    {
        if (deleted)
            *deleted = true;
    }
    // Points at a flag owned by the test, which must outlive the page.
    bool* deleted;
};

// Logs each of the three notifications as "event index/data" so the tests can check their order
// and arguments.
struct Tabs : CTabCtrlEx {
    std::vector<std::string> log;
    void OnPageSelected(int i, LPARAM d) override { log.push_back("selected " + Text(i, d)); }
    void OnPageDeselecting(int i, LPARAM d) override { log.push_back("deselecting " + Text(i, d)); }
    void OnPageRemoved(int i, LPARAM d) override { log.push_back("removed " + Text(i, d)); }
    // For example, index 1 with data 20 gives "1/20".
    static std::string Text(int i, LPARAM d) { return std::to_string(i) + "/" + std::to_string(d); }
};

class TabHost : public ::testing::Test {
protected:
    // Builds both templates in memory for each test. The host is a 200x120 dialog with a tab
    // control 1105 at 5,5, size 190x110. The page is a child template with edits 11 and 12, placed
    // 20 units apart.
    void SetUp() override
    {
        TemplateWriter t(kPopup, 0, 0, 200, 120, u"Host");
        t.Item(u"SysTabControl32", 1105, kChild | WS_TABSTOP, 5, 5, 190, 110, u"");
        host = t.Bytes();
        TemplateWriter p(WS_CHILD | DS_CONTROL, 0, 0, 180, 80, u"");
        p.Item(kEdit, 11, kChild | WS_TABSTOP, 5, 5, 60, 12, u"");
        p.Item(kEdit, 12, kChild | WS_TABSTOP, 5, 25, 60, 12, u"");
        page = p.Bytes();
        // host and page are fixture members, so the bytes outlive this call and every later
        // MakePage.
        ASSERT_TRUE(dlg.CreateIndirect(host.data(), host.size()));
        // Subclasses the existing control 1105, so the overrides in Tabs receive its
        // notifications.
        ASSERT_TRUE(tabs.SubclassDlgItem(1105, &dlg));
    }
    // Creates the page as a child of the dialog; AddPage moves it under the tab control, which the
    // placement test checks.
    bool MakePage(CTabPage& p) { return p.CreateIndirect(page.data(), page.size(), &dlg) != FALSE; }

    std::vector<BYTE> host, page;
    CDialog dlg;
    Tabs tabs;
    // Guards the SetScreenDpi seam for the fixture's lifetime, since the padding test changes the
    // resolution.
    tsltest::SeamGuard<int> dpiSeam{SetScreenDpi};
};

TEST_F(TabHost, AddPageWithoutAPageLeavesNoTab)
{
    // A null page is refused with -1, and neither a tab nor a page entry is added.
    EXPECT_EQ(tabs.AddPage("Eins", 7, nullptr), -1);
    EXPECT_EQ(tabs.GetItemCount(), 0);
    EXPECT_EQ(tabs.GetPageCount(), 0);
}

TEST_F(TabHost, PagesArePlacedBelowTheStripAndOnlyTheCurrentOneShows)
{
    Page one, two;
    ASSERT_TRUE(MakePage(one));
    ASSERT_TRUE(MakePage(two));
    // A newly created page starts hidden; it becomes visible only as the current tab once the
    // dialog is shown.
    EXPECT_FALSE(one.IsWindowVisible());
    EXPECT_EQ(tabs.AddPage("Eins", 10, &one), 0);
    EXPECT_EQ(tabs.AddPage("Zwei", 20, &two), 1);
    dlg.ShowWindow(SW_SHOW);
    // Visibility is checked only after the dialog's widget is exposed.
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
    EXPECT_TRUE(one.IsWindowVisible());
    EXPECT_FALSE(two.IsWindowVisible());
    EXPECT_EQ(one.GetParent(), &tabs);

    CRect client, tab, placed;
    tabs.GetClientRect(&client);
    tabs.GetItemRect(0, &tab);
    one.GetWindowRect(&placed);
    tabs.ScreenToClient(&placed);
    // Each page is inset 4 pixels on every side, with its top below the strip by the tab's height.
    // For example, a 20-pixel tab in a 300x200 client gives 4,24,296,196.
    EXPECT_EQ(placed, CRect(4, tab.Height() + 4, client.Width() - 4, client.Height() - 4));

    ASSERT_TRUE(tabs.UserSelect(1));
    EXPECT_FALSE(one.IsWindowVisible());
    EXPECT_TRUE(two.IsWindowVisible());
    two.GetWindowRect(&placed);
    tabs.ScreenToClient(&placed);
    EXPECT_EQ(placed, CRect(4, tab.Height() + 4, client.Width() - 4, client.Height() - 4));
    // UserSelect notifies the old tab before the new one, each with its index and the data passed
    // to AddPage.
    EXPECT_EQ(tabs.log, (std::vector<std::string>{"deselecting 0/10", "selected 1/20"}));
}

TEST_F(TabHost, SwitchingTabsAndBackRestoresTheFocus)
{
    Page one, two;
    ASSERT_TRUE(MakePage(one));
    ASSERT_TRUE(MakePage(two));
    tabs.AddPage("Eins", 0, &one);
    tabs.AddPage("Zwei", 1, &two);
    dlg.ShowWindow(SW_SHOW);
    QApplication::setActiveWindow(WidgetOf(&dlg));
    ASSERT_TRUE(tsltest::WaitActive(WidgetOf(&dlg)));
    // The second edit is focused rather than the first, so restoring it can be told apart from the
    // default of the first control.
    one.GetDlgItem(12)->SetFocus();
    ASSERT_EQ(CWnd::GetFocus(), one.GetDlgItem(12));
    ASSERT_TRUE(tabs.UserSelect(1));
    // A tab shown for the first time focuses its page's first control.
    EXPECT_EQ(CWnd::GetFocus(), two.GetDlgItem(11));
    ASSERT_TRUE(tabs.UserSelect(0));
    EXPECT_EQ(CWnd::GetFocus(), one.GetDlgItem(12));
}

TEST_F(TabHost, DestroyingRemovesPagesLastFirstAndDeletesOwnedOnes)
{
    bool ownedDeleted = false;
    Page kept;
    auto* owned = new Page(&ownedDeleted);
    ASSERT_TRUE(MakePage(kept));
    ASSERT_TRUE(MakePage(*owned));
    tabs.AddPage("Eins", 1, &kept);
    // The extra argument hands the page to the tab control, which deletes it. kept is a stack
    // object and loses only its window.
    tabs.AddPage("Zwei", 2, owned, 1);
    dlg.DestroyWindow();
    // Removal runs from the last tab to the first.
    EXPECT_EQ(tabs.log, (std::vector<std::string>{"removed 1/2", "removed 0/1"}));
    EXPECT_TRUE(ownedDeleted);
    // kept is still a live object, but its window is gone.
    EXPECT_EQ(kept.GetSafeHwnd(), nullptr);
    EXPECT_EQ(tabs.GetPageCount(), 0);
}

// The platform's width: the text and its padding on either side, at each resolution.
TEST_F(TabHost, TabsAreTheirTextPlusThePlatformsPadding)
{
    struct Case {
        int dpi, padding;
    } cases[] = {{96, 6}, {120, 8}, {144, 9}, {192, 12}};
    for (const Case& c : cases) {
        SetScreenDpi(c.dpi);
        EXPECT_EQ(CTabCtrlEx::TabPadding(), c.padding) << c.dpi;
    }
    // Back at 96, the padding is 6 on each side, hence the +12 below.
    SetScreenDpi(96);
    Page one, two;
    ASSERT_TRUE(MakePage(one));
    ASSERT_TRUE(MakePage(two));
    tabs.AddPage("Protokolleinstellung", 0, &one);
    tabs.AddPage("SSL Verbindung", 1, &two);
    QTabBar* bar = WidgetOf(&tabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < 2; ++i) {
        CRect r;
        ASSERT_TRUE(tabs.GetItemRect(i, &r));
        // The tab's width is the bar's own advance for its text plus the padding on both sides.
        EXPECT_EQ(r.Width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + 12) << i;
    }
}

} // namespace
