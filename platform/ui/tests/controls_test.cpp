// Controls: combo box search, tab notifications and hit tests, tooltips over disabled controls
// through the relay with a manual clock, tab tooltips, button shield and check states, cursor
// handles.
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/controls/dragdrop_p.h"
#include "platform/ui/resources/resload.h"
#include "platform/ui/framework/dialog.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/qtbridge.h"
#include "testing/seam.h"

#include "template_writer.h"
#include "platform/ui/tests/qtwait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QPixmap>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

using namespace tsl;
using namespace tsl::ui;
using tsltest::TemplateWriter;

namespace {

// Flags shared by the in-memory templates: a captioned popup dialog and a visible child control.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

TEST(ComboBox, FindStringStartsAfterTheIndexAndWrapsWithoutCase)
{
    // TemplateWriter builds a dialog template in memory, which CreateIndirect turns into the
    // dialog and its controls.
    TemplateWriter t(kPopup, 0, 0, 100, 60, u"Combo");
    t.Item(CLASS_COMBOBOX, 1010, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 5, 5, 90, 60, u"");
    const auto bytes = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    // The combo-box atom makes the layer create a CComboBox, so the cast succeeds.
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(1010));
    ASSERT_NE(combo, nullptr);
    for (const char* s : {"eth0 / 10.0.0.1", "ETH1 / 10.0.0.2", "lo", "eth0 / 192.168.1.20", "wlan0"})
        combo->AddString(s);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR); // adding selects nothing

    struct Case {
        int startAfter;
        const char* text;
        int expected;
    };
    // Starting after the start index; wrapping round to the top; the start item itself searched
    // last; a start out of range searches the whole list.
    const Case cases[] = {
        {-1, "eth", 0}, {0, "eth", 1}, {1, "ETH0", 3},    {3, "eth", 0},
        {4, "eth1", 1}, {2, "lo", 2},  {-1, "x", CB_ERR}, {99, "wlan", 4},
    };
    // Worked through the list: after 1 the search tries 2 "lo", then 3 matches "ETH0" without
    // case; item 0 would also match but only comes after the wrap. After 3, item 4 fails and the
    // wrap reaches 0. After 2, "lo" is found only at 2 itself, searched last. 99 is out of range,
    // so the whole list is searched and 4 matches.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(c.startAfter));
        EXPECT_EQ(combo->FindString(c.startAfter, c.text), c.expected);
    }
    // SetCurSel returns the new index, and the combo's window text follows the selection.
    EXPECT_EQ(combo->SetCurSel(3), 3);
    EXPECT_EQ(combo->GetLBText(3), "eth0 / 192.168.1.20");
    EXPECT_EQ(combo->GetWindowText(), "eth0 / 192.168.1.20");
    // An index past the end gives empty text.
    EXPECT_EQ(combo->GetLBText(7), "");
    // An out-of-range SetCurSel returns CB_ERR and leaves nothing selected, even though item 3 was
    // selected before.
    EXPECT_EQ(combo->SetCurSel(9), CB_ERR);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);
}

// A dialog that records the tab notifications it receives, and can refuse a change.
struct TabHost : CDialog {
    // Handlers are keyed by notification code and control id. The SELCHANGING handler refuses the
    // change through *r while refuse is set.
    TabHost()
    {
        AddNotify(TCN_SELCHANGING, 1105, [this](NMHDR*, LRESULT* r) {
            // At TCN_SELCHANGING the current selection is still the old one, so the log shows
            // where the change comes from.
            log.push_back("changing from " + std::to_string(tab().GetCurSel()));
            *r = refuse ? 1 : 0;
        });
        AddNotify(TCN_SELCHANGE, 1105,
                  [this](NMHDR*, LRESULT*) { log.push_back("change to " + std::to_string(tab().GetCurSel())); });
        // Tab tooltips use the tab index as idFrom, so the range 0..5 covers the tabs. The text
        // member keeps the string alive after the handler returns, because lpszText points into
        // it; idFrom 2 gives "Seite 703".
        AddNotifyRange(TTN_NEEDTEXT, 0, 5, [this](NMHDR* nm, LRESULT*) {
            auto* di = reinterpret_cast<NMTTDISPINFO*>(nm);
            needText.push_back(nm->idFrom);
            text = "Seite " + std::to_string(701 + nm->idFrom);
            di->lpszText = text.data();
        });
    }
    // Assumes the item with id 1105 is a CTabCtrl, which TabTemplate guarantees.
    CTabCtrl& tab() { return *static_cast<CTabCtrl*>(GetDlgItem(1105)); }
    std::vector<std::string> log;
    std::vector<UINT_PTR> needText;
    std::string text;
    bool refuse = false;
};

std::vector<BYTE> TabTemplate()
{
    TemplateWriter t(kPopup, 0, 0, 220, 120, u"Tabs");
    t.Item(u"SysTabControl32", 1105, kChild | WS_TABSTOP, 7, 7, 206, 100, u"");
    return t.Bytes();
}

TEST(TabControl, ChangingNotifiesBeforeAndAfterAndCanBeRefused)
{
    const auto bytes = TabTemplate();
    TabHost dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    CTabCtrl& tab = dlg.tab();
    // Each tab's lParam is 40 plus its index, so the third tab gets 42.
    for (const char* s : {"Grundeinstellung", "Einstellung Druckaufträge", "Protokolleinstellung"})
        tab.InsertItem(tab.GetItemCount(), s, 40 + tab.GetItemCount());
    EXPECT_EQ(tab.GetItemCount(), 3);
    EXPECT_EQ(tab.GetCurSel(), 0);
    EXPECT_EQ(tab.GetRowCount(), 1);
    TCITEM item;
    item.mask = TCIF_PARAM;
    ASSERT_TRUE(tab.GetItem(2, &item));
    EXPECT_EQ(item.lParam, 42);

    // SetCurSel returns the previous selection, 0, and sends no notifications, so the log stays
    // empty.
    EXPECT_EQ(tab.SetCurSel(1), 0); // no notifications
    EXPECT_TRUE(dlg.log.empty());

    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
    // A real click on the third tab runs both notifications: first "changing from 1", the
    // programmatic selection, then "change to 2".
    QTest::mouseClick(static_cast<QWidget*>(WidgetOf(&tab)->findChild<QTabBar*>()), Qt::LeftButton, {},
                      WidgetOf(&tab)->findChild<QTabBar*>()->tabRect(2).center());
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"changing from 1", "change to 2"}));
    EXPECT_EQ(tab.GetCurSel(), 2);

    dlg.log.clear();
    dlg.refuse = true;
    // UserSelect goes through the same notifications. A refusal returns false, keeps the selection
    // and skips TCN_SELCHANGE.
    EXPECT_FALSE(tab.UserSelect(0));
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"changing from 2"}));
    EXPECT_EQ(tab.GetCurSel(), 2);

    // Hit tests in the control's client coordinates.
    CRect r;
    ASSERT_TRUE(tab.GetItemRect(2, &r));
    TCHITTESTINFO hit;
    // The item rectangle is in the control's client coordinates, and so is the point; its centre
    // lies on the label.
    hit.pt = CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(tab.HitTest(&hit), 2);
    EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
    // 40 units below the item is outside every tab, so the result is −1 with TCHT_NOWHERE.
    hit.pt = CPoint(r.left + 5, r.bottom + 40);
    EXPECT_EQ(tab.HitTest(&hit), -1);
    EXPECT_EQ(hit.flags, TCHT_NOWHERE);
    // The message form answers the same as the HitTest method.
    EXPECT_EQ(tab.SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);

    EXPECT_TRUE(tab.DeleteItem(0));
    EXPECT_EQ(tab.GetItemCount(), 2);
    // An index past the end is refused and the count stays 2.
    EXPECT_FALSE(tab.DeleteItem(5));
}

// A reflecting tab control handles TCN_SELCHANGING itself, before the parent.
struct OwnTabs : CTabCtrl {
    OwnTabs()
    {
        // The reflected handler answers first; *r = 0 allows the change.
        AddNotifyReflect(TCN_SELCHANGING, [this](NMHDR*, LRESULT* r) {
            ++own;
            *r = 0;
        });
    }
    int own = 0;
};

TEST(TabControl, AReflectingControlTakesItsOwnNotification)
{
    struct Host : TabHost {
        // DDX_Control binds the member to the existing control 1105 during OnInitDialog, so
        // GetDlgItem then returns the member.
        void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1105, *tabs); }
        std::unique_ptr<OwnTabs> tabs = std::make_unique<OwnTabs>();
    };
    const auto bytes = TabTemplate();
    Host dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size())); // OnInitDialog binds the member
    OwnTabs& tabs = *dlg.tabs;
    ASSERT_NE(tabs.m_hWnd, nullptr);
    EXPECT_EQ(dlg.GetDlgItem(1105), &tabs);
    tabs.InsertItem(0, "a");
    tabs.InsertItem(1, "b");
    // The change goes ahead, and the log only shows "change to 1": the reflecting control took
    // TCN_SELCHANGING, so the parent's handler for it never ran, while TCN_SELCHANGE still reached
    // the parent.
    EXPECT_TRUE(tabs.UserSelect(1));
    EXPECT_EQ(tabs.own, 1);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"change to 1"}));

    // The member goes first: the window returns to the layer's own tab control, which still works.
    const HWND h = tabs.m_hWnd;
    dlg.tabs.reset();
    // Once the member is destroyed, the handle still maps to a CTabCtrl object, with its tabs and
    // notifications intact.
    auto* layer = dynamic_cast<CTabCtrl*>(CWnd::FromHandle(h));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetItemCount(), 2);
    EXPECT_TRUE(layer->UserSelect(0));
    EXPECT_EQ(dlg.log.back(), "change to 0");
}

// Manual time for the tooltips.
struct ManualClock {
    // An arbitrary starting time. Tests move it forward by hand and call Tick, so tooltip delays
    // are exact to the millisecond.
    std::int64_t now = 1000000;
    // The guard installs this clock through CToolTipCtrl::SetClock for as long as the object
    // lives.
    tsltest::SeamGuard<std::function<std::int64_t()>> seam{CToolTipCtrl::SetClock, [this] { return now; }};
};

// A dialog with tooltips shown over disabled controls: its PreTranslateMessage readdresses a
// mouse move over its own surface to the relay-list control under the pointer, as the applet does.
struct TipDialog : CDialog {
    TipDialog()
    {
        // The range covers every id, so any tool's request lands in Answer.
        AddNotifyRange(TTN_NEEDTEXT, 0, UINT(-1), [this](NMHDR* nm, LRESULT*) { Answer(nm); });
    }
    void Answer(NMHDR* nm)
    {
        auto* di = reinterpret_cast<NMTTDISPINFO*>(nm);
        // With TTF_IDISHWND, idFrom holds the tool's window handle rather than an id, so it is
        // turned into the control id.
        const int id =
            (di->uFlags & TTF_IDISHWND) ? tsl::ui::GetDlgCtrlID(reinterpret_cast<HWND>(nm->idFrom)) : int(nm->idFrom);
        asked.push_back(id);
        text = "Hilfe " + std::to_string(id);
        di->lpszText = text.data();
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Until the tooltip window exists, messages pass on unrelayed.
        if (tips.m_hWnd) {
            MSG relayed = *msg;
            if (msg->message == WM_MOUSEMOVE && msg->hwnd == m_hWnd) {
                const CPoint p(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
                for (CWnd* c : relay) {
                    CRect r;
                    c->GetWindowRect(&r);
                    // The control's screen rectangle is brought into dialog client coordinates,
                    // the same space as the pointer.
                    ScreenToClient(&r);
                    if (r.PtInRect(p)) {
                        relayed.hwnd = c->m_hWnd;
                        // The position becomes relative to the control: a pointer at (50, 20) over
                        // a control at (15, 15) is relayed as (35, 5).
                        relayed.lParam = MAKELPARAM(WORD(p.x - r.left), WORD(p.y - r.top));
                        break;
                    }
                }
            }
            // Every message is relayed, readdressed or not, so clicks and moves elsewhere still
            // reach the tooltip.
            tips.RelayEvent(&relayed);
            tips.Activate(TRUE);
        }
        return CDialog::PreTranslateMessage(msg);
    }
    CToolTipCtrl tips;
    std::vector<CWnd*> relay;
    std::vector<int> asked;
    std::string text;
};

TEST(ToolTips, ADisabledControlShowsItsTipThroughTheRelayAfterTheInitialDelay)
{
    ManualClock clock;
    TemplateWriter t(kPopup, 0, 0, 200, 60, u"Tips");
    t.Item(CLASS_BUTTON, 1122, kChild | WS_TABSTOP | WS_DISABLED, 10, 10, 80, 14, u"&Apply");
    t.Item(CLASS_BUTTON, 301, kChild | WS_TABSTOP, 100, 10, 50, 14, u"&OK");
    const auto bytes = t.Bytes();
    TipDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    ASSERT_TRUE(dlg.tips.Create(&dlg));
    dlg.tips.SetMaxTipWidth(300);
    // The delays in milliseconds: initial 2500, reshow 1000 and auto-pop 30000, as the steps below
    // use them.
    dlg.tips.SetDelayTime(TTDT_AUTOMATIC, 2000);
    dlg.tips.SetDelayTime(TTDT_AUTOPOP, 30000);
    dlg.tips.SetDelayTime(TTDT_INITIAL, 2500);
    dlg.tips.SetDelayTime(TTDT_RESHOW, 1000);
    CWnd* apply = dlg.GetDlgItem(1122);
    CWnd* ok = dlg.GetDlgItem(301);
    dlg.tips.AddTool(apply);
    dlg.tips.AddTool(ok);
    dlg.relay = {apply, ok};
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));

    const QPoint over = WidgetOf(apply)->geometry().center();
    QTest::mouseMove(WidgetOf(&dlg), over);
    EXPECT_FALSE(dlg.tips.IsTipVisible());
    // 2499 ms is one short of the initial delay, so the tip stays hidden; the next millisecond
    // shows it.
    clock.now += 2499;
    dlg.tips.Tick();
    EXPECT_FALSE(dlg.tips.IsTipVisible());
    clock.now += 1;
    dlg.tips.Tick();
    ASSERT_TRUE(dlg.tips.IsTipVisible());
    EXPECT_EQ(dlg.tips.TipText(), "Hilfe 1122");
    // The text is asked for once, with the id of the disabled Apply button reached through the
    // relay.
    EXPECT_EQ(dlg.asked, std::vector<int>{1122});
    const QPoint global = WidgetOf(&dlg)->mapToGlobal(over);
    // The tip is placed 20 pixels below the pointer, in screen coordinates.
    EXPECT_EQ(dlg.tips.TipPosition(), CPoint(global.x(), global.y() + 20));

    // To the next tool: the reshow delay, not the initial one.
    QTest::mouseMove(WidgetOf(&dlg), WidgetOf(ok)->geometry().center());
    EXPECT_FALSE(dlg.tips.IsTipVisible());
    // While a tip was just shown, moving to another tool waits only the 1000 ms reshow delay.
    clock.now += 1000;
    dlg.tips.Tick();
    ASSERT_TRUE(dlg.tips.IsTipVisible());
    EXPECT_EQ(dlg.tips.TipText(), "Hilfe 301");

    // Auto-pop after 30 s; a click hides it too.
    clock.now += 30000;
    dlg.tips.Tick();
    EXPECT_FALSE(dlg.tips.IsTipVisible());

    // Deactivated: nothing shows.
    dlg.tips.Activate(FALSE);
    // A move addressed straight to the button, plus 5000 ms, is well past every delay, yet a
    // deactivated control shows nothing.
    MSG away{apply->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), 0, {}};
    dlg.tips.RelayEvent(&away);
    clock.now += 5000;
    dlg.tips.Tick();
    EXPECT_FALSE(dlg.tips.IsTipVisible());
}

TEST(ToolTips, LongTextsWrapAtTheMaximumWidth)
{
    ManualClock clock;
    TemplateWriter t(kPopup, 0, 0, 200, 60, u"Tips");
    t.Item(CLASS_BUTTON, 301, kChild | WS_TABSTOP, 100, 10, 50, 14, u"&OK");
    const auto bytes = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&dlg));
    tips.SetMaxTipWidth(300);
    const std::string text = "Daten speichern und an den Dienst übergeben. \n\nDies gilt zur Zeit nur für den "
                             "Logumfang, und dieser Text ist lang genug, um umbrochen zu werden.";
    tips.AddTool(dlg.GetDlgItem(301), text);
    // The move carries the point (40, 40) as well as the client position (3, 3).
    MSG move{dlg.GetDlgItem(301)->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), 0, {40, 40}};
    tips.RelayEvent(&move);
    // No initial delay is set here, and 500 ms is enough to show the tip.
    clock.now += 500;
    tips.Tick();
    ASSERT_TRUE(tips.IsTipVisible());
    const QWidget* tip = WidgetOf(tips.m_hWnd);
    // A long text makes the tip as wide as the maximum width, 300, and wraps it onto more than
    // three lines.
    EXPECT_EQ(tip->width(), 300);
    EXPECT_GT(tip->height(), 3 * QFontMetrics(tip->font()).height());
    // The text is kept as given, blank line included; wrapping only affects the drawing.
    EXPECT_EQ(tips.TipText(), "Daten speichern und an den Dienst übergeben. \n\nDies gilt zur Zeit nur für den "
                              "Logumfang, und dieser Text ist lang genug, um umbrochen zu werden.");
}

TEST(ToolTips, TabTipsAskTheTabControlsParentWithTheTabIndex)
{
    ManualClock clock;
    const auto bytes = TabTemplate();
    TabHost dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    CTabCtrl& tab = dlg.tab();
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&dlg));
    // The tooltip is set before the tabs are inserted, and each inserted tab registers a tool,
    // giving three tools.
    tab.SetToolTips(&tips);
    for (const char* s : {"Grundeinstellung", "Druckaufträge", "Protokoll"})
        tab.InsertItem(tab.GetItemCount(), s);
    EXPECT_EQ(tab.GetToolTips(), &tips);
    EXPECT_EQ(tips.GetToolCount(), 3);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
    auto* bar = WidgetOf(&tab)->findChild<QTabBar*>();
    QTest::mouseMove(bar, bar->tabRect(2).center());
    clock.now += 500;
    tips.Tick();
    ASSERT_TRUE(tips.IsTipVisible());
    // The request goes to the tab control's parent with the tab index, 2, as idFrom, and TabHost
    // answers "Seite 703".
    EXPECT_EQ(dlg.needText, std::vector<UINT_PTR>{2});
    EXPECT_EQ(tips.TipText(), "Seite 703");
}

TEST(Buttons, ShieldAndCheckStatesAreQueryable)
{
    TemplateWriter t(kPopup, 0, 0, 200, 60, u"Buttons");
    t.Item(CLASS_BUTTON, 1121, kChild | WS_TABSTOP, 10, 10, 86, 14, u"&Dienst starten");
    t.Item(CLASS_BUTTON, 1003, kChild | WS_TABSTOP | BS_AUTO3STATE, 10, 30, 86, 10, u"&Protokoll");
    t.Item(CLASS_STATIC, 150, kChild | SS_ICON, 120, 10, 20, 20, u"");
    const auto bytes = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    auto* start = static_cast<CButton*>(dlg.GetDlgItem(1121));
    EXPECT_FALSE(start->GetShield());
    // The shield can be set by message or by SetShield; the flag and the button's icon change
    // together.
    start->SendMessage(BCM_SETSHIELD, 0, TRUE);
    EXPECT_TRUE(start->GetShield());
    EXPECT_FALSE(static_cast<QAbstractButton*>(WidgetOf(start))->icon().isNull());
    start->SetShield(FALSE);
    EXPECT_FALSE(start->GetShield());
    EXPECT_TRUE(static_cast<QAbstractButton*>(WidgetOf(start))->icon().isNull());

    auto* check = static_cast<CButton*>(dlg.GetDlgItem(1003));
    // BS_AUTO3STATE accepts the indeterminate state, and IsDlgButtonChecked reports the same value
    // as GetCheck.
    for (int state : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
        check->SetCheck(state);
        EXPECT_EQ(check->GetCheck(), state);
        EXPECT_EQ(dlg.IsDlgButtonChecked(1003), UINT(state));
    }

    // An icon static takes the picture's size.
    auto* icon = static_cast<CStatic*>(dlg.GetDlgItem(150));
    EXPECT_FALSE(icon->HasIcon());
    // The static resizes to the 48 × 48 pixmap, whatever size the template gave it.
    SetStaticPixmap(*icon, ShieldPixmap(48));
    EXPECT_TRUE(icon->HasIcon());
    EXPECT_EQ(WidgetOf(icon)->size(), QSize(48, 48));
}

TEST(Buttons, ClicksReachTheParentAsCommands)
{
    struct Host : CDialog {
        Host()
        {
            AddCommand(1121, [this] { ++clicks; });
        }
        int clicks = 0;
    };
    TemplateWriter t(kPopup, 0, 0, 200, 60, u"Buttons");
    t.Item(CLASS_BUTTON, 1121, kChild | WS_TABSTOP, 10, 10, 86, 14, u"&Dienst starten");
    const auto bytes = t.Bytes();
    Host dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    auto* start = static_cast<CButton*>(dlg.GetDlgItem(1121));
    // Click and BM_CLICK each deliver one command to the parent's handler for id 1121.
    start->Click();
    start->SendMessage(BM_CLICK);
    EXPECT_EQ(dlg.clicks, 2);
    start->EnableWindow(FALSE);
    start->Click(); // a disabled button does nothing
    EXPECT_EQ(dlg.clicks, 2);
}

} // namespace

namespace {

TEST(ControlClasses, ARegisteredFactoryBuildsItsClassFromTemplatesAndOthersGetAPlaceholder)
{
    int built = 0;
    // The factory builds the widget at the template's rectangle and registers it with the
    // template's style, extended style and id.
    RegisterControlClass("TestView32", [&](const DialogItemTemplate& item, CWnd* parent, const RECT& rect) {
        ++built;
        auto* w = new QLabel(QStringLiteral("view"), WidgetOf(parent));
        w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        return CWnd::FromHandle(RegisterControlWidget(w, "TestView32", item.style, item.exStyle, item.ControlId()));
    });
    TemplateWriter t(kPopup, 0, 0, 200, 100, u"Views");
    // The template spells the class in lower case and still reaches the factory registered as
    // "TestView32". The last argument is the item's help id.
    t.Item(u"testview32", 1200, kChild | WS_TABSTOP, 5, 5, 90, 80, u"", 0x80900000u | 1200);
    t.Item(u"SysUnknown32", 1201, kChild, 100, 5, 90, 80, u"");
    const auto bytes = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    // The factory runs once; the unregistered class gets a placeholder without calling it.
    EXPECT_EQ(built, 1);
    CWnd* view = dlg.GetDlgItem(1200);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetClassName(), "TestView32");
    EXPECT_EQ(view->GetWindowContextHelpId(), 0x80900000u | 1200);
    EXPECT_NE(qobject_cast<QLabel*>(WidgetOf(view)), nullptr);
    CWnd* unknown = dlg.GetDlgItem(1201);
    ASSERT_NE(unknown, nullptr);
    // The placeholder keeps the class name from the template.
    EXPECT_EQ(unknown->GetClassName(), "SysUnknown32");
    // The placeholder follows the view in window order, so controls are created in template order.
    EXPECT_EQ(unknown->GetWindow(GW_HWNDPREV), view);
}

} // namespace

// A static asks its parent for its text colour when it draws; without an answer it keeps the
// colour it has.
TEST(Statics, TextColourFromTheParent)
{
    struct Parent : CWnd {
        Parent()
        {
            AttachWidget(*this, new QWidget, true);
            WidgetOf(this)->resize(200, 80);
            // The parent sets a red text colour on the supplied device context, only for redOne,
            // and returns 0 in every case.
            AddMessage(WM_CTLCOLORSTATIC, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
                ++asked;
                if (red && reinterpret_cast<HWND>(lParam) == redOne)
                    reinterpret_cast<CDC*>(wParam)->SetTextColor(RGB(204, 0, 0));
                return 0;
            });
        }
        int asked = 0;
        bool red = true;
        HWND redOne = nullptr;
    } parent;
    CStatic notice, plain;
    ASSERT_TRUE(notice.Create("Achtung", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{0, 0, 100, 20}, &parent, 10));
    ASSERT_TRUE(plain.Create("Text", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{0, 30, 100, 50}, &parent, 11));
    parent.redOne = notice.m_hWnd;
    const QColor before = WidgetOf(&plain)->palette().color(QPalette::WindowText);
    // Grabbing the parent paints both statics, and each asks the parent once or more.
    WidgetOf(&parent)->grab();
    EXPECT_GE(parent.asked, 2);
    EXPECT_EQ(WidgetOf(&notice)->palette().color(QPalette::WindowText), QColor(204, 0, 0));
    // The plain static got no colour in its answer and keeps its palette colour.
    EXPECT_EQ(WidgetOf(&plain)->palette().color(QPalette::WindowText), before);
}

TEST(Cursors, AHandleNamesOneOfTheLayersCursorsAndAMadeUpOneNothing)
{
    const HCURSOR arrow = LoadStandardCursor(IDC_ARROW);
    const HCURSOR no = LoadStandardCursor(IDC_NO);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_NE(arrow, no);
    // A second load of the same shape returns the same handle.
    EXPECT_EQ(LoadStandardCursor(IDC_ARROW), arrow); // one handle per shape
    ASSERT_NE(ui::detail::CursorOf(no), nullptr);
    EXPECT_EQ(ui::detail::CursorOf(arrow)->shape(), Qt::ArrowCursor);
    EXPECT_EQ(ui::detail::CursorOf(no)->shape(), Qt::ForbiddenCursor);

    int notACursor = 0;
    // Three handles no cursor was made for: the address of an int, a large value and the all-ones
    // value.
    const HCURSOR madeUp[] = {reinterpret_cast<HCURSOR>(&notACursor),
                              reinterpret_cast<HCURSOR>(std::uintptr_t(1) << 40),
                              reinterpret_cast<HCURSOR>(std::uintptr_t(-1))};
    EXPECT_EQ(ui::detail::CursorOf(nullptr), nullptr);
    // SetCursor returns the previous cursor, restored at the end.
    const HCURSOR before = SetCursor(no);
    EXPECT_EQ(GetCursor(), no);
    for (HCURSOR cursor : madeUp) {
        EXPECT_EQ(ui::detail::CursorOf(cursor), nullptr);
        // An unknown handle is refused with nullptr and leaves the current cursor unchanged.
        EXPECT_EQ(SetCursor(cursor), nullptr);
        EXPECT_EQ(GetCursor(), no); // nothing changed
    }
    EXPECT_EQ(SetCursor(before), no);
}

// A disabled edit, read-only or not, is drawn on the face colour with grey text, as the
// platform draws it; an enabled one on the window colour (a read-only one on the face colour)
// with the window's text colour.
TEST(Edits, DisabledOnesAreDrawnGreyLikeThePlatformsOwn)
{
    TemplateWriter t(kPopup, 0, 0, 200, 120, u"Edits");
    const DWORD kEdit = kChild | WS_BORDER | ES_AUTOHSCROLL;
    t.Item(CLASS_EDIT, 1001, kEdit, 5, 5, 150, 14, u"IIIIIIIIIIII");
    t.Item(CLASS_EDIT, 1002, kEdit | ES_READONLY, 5, 25, 150, 14, u"IIIIIIIIIIII");
    t.Item(CLASS_EDIT, 1003, kEdit | ES_MULTILINE, 5, 45, 150, 24, u"IIIIIIIIIIII");
    const auto bytes = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    // GetSysColor packs the colour as 0x00BBGGRR, so red is the lowest byte.
    const QColor window(GetSysColor(COLOR_WINDOW) & 0xFF, (GetSysColor(COLOR_WINDOW) >> 8) & 0xFF,
                        (GetSysColor(COLOR_WINDOW) >> 16) & 0xFF);
    const QPalette normal = QApplication::palette();
    const QColor face = normal.color(QPalette::Window);
    const QColor grey = normal.color(QPalette::Disabled, QPalette::Text);
    // Without distinct face and window colours, the cases below could not tell the two backgrounds
    // apart.
    ASSERT_NE(face, window);
    // The colour inside the frame that is most common, and the darkest one (the text's).
    auto look = [](CWnd* edit) {
        const QImage image = WidgetOf(edit)->grab().toImage();
        std::map<QRgb, int> counts;
        int darkest = 255;
        // A margin of 4 pixels on each side leaves the frame out of the counts.
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x) {
                const QColor c = image.pixelColor(x, y);
                ++counts[c.rgb()];
                darkest = std::min(darkest, qGray(c.rgb()));
            }
        // The most frequent colour is taken as the background, and the darkest grey level as the
        // text.
        auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        return std::pair{QColor(most->first), darkest};
    };
    struct Case {
        int id;
        bool enabled;
        QColor background;
    } cases[] = {{1001, true, window}, {1002, true, face},  {1003, true, window},
                 {1001, false, face},  {1002, false, face}, {1003, false, face}};
    for (const Case& c : cases) {
        CWnd* edit = dlg.GetDlgItem(c.id);
        ASSERT_NE(edit, nullptr) << c.id;
        edit->EnableWindow(c.enabled);
        const auto [background, darkest] = look(edit);
        EXPECT_EQ(background, c.background) << c.id << " enabled=" << c.enabled;
        if (c.enabled)
            EXPECT_LT(darkest, 80) << c.id; // black text
        else
            EXPECT_GE(darkest, qGray(grey.rgb()) - 24) << c.id; // nothing darker than grey
    }
}
