// The report list: columns and their order, rows, sorting, colours, hit tests and the
// notifications that mouse and keys bring.
#include "platform/ui/controls/listctrl.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace tsl;
using namespace tsl::ui;

namespace {

// One recorded notification; item stays -1 and key 0 for codes that carry neither, and pt holds
// the notify's ptAction.
struct Recorded {
    UINT code;
    int item;
    WORD key;
    POINT pt;
};

// Fixture: a 420x320 host widget holding a report list of id 1024 with three columns and five
// rows; notifications to the parent land in events_ and context-menu requests in menus_.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostWidget_ = new QWidget;
        hostWidget_->resize(420, 320);
        // Binding a widget to host_ gives the list a parent window it can be created in; a CWnd
        // without one is refused, as the last test shows.
        AttachWidget(host_, hostWidget_, true);
        ASSERT_TRUE(list_.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 300}, &host_, 1024));
        list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
        // Each notify is read as the struct its code implies; the casts hold because the handler
        // is registered only for the five codes below.
        auto record = [this](NMHDR& hdr) -> LRESULT {
            Recorded r{hdr.code, -1, 0, {}};
            if (hdr.code == LVN_BEGINDRAG) {
                auto& nm = reinterpret_cast<NMLISTVIEW&>(hdr);
                r.item = nm.iItem;
                r.pt = nm.ptAction;
            } else if (hdr.code == NM_RCLICK || hdr.code == NM_DBLCLK || hdr.code == NM_CLICK) {
                auto& nm = reinterpret_cast<NMITEMACTIVATE&>(hdr);
                r.item = nm.iItem;
                r.pt = nm.ptAction;
            } else if (hdr.code == LVN_KEYDOWN) {
                r.key = reinterpret_cast<NMLVKEYDOWN&>(hdr).wVKey;
            }
            // Every notification must name the list both by control id and by handle.
            EXPECT_EQ(hdr.idFrom, 1024u);
            EXPECT_EQ(hdr.hwndFrom, list_.m_hWnd);
            events_.push_back(r);
            // A nonzero answer to NM_RCLICK claims the click and stops the WM_CONTEXTMENU that
            // would follow.
            return hdr.code == NM_RCLICK ? rclickResult_ : 0;
        };
        for (UINT code : {LVN_BEGINDRAG, NM_RCLICK, NM_DBLCLK, NM_CLICK, LVN_KEYDOWN})
            host_.AddNotify(code, 1024, [record](NMHDR* hdr, LRESULT* result) { *result = record(*hdr); });
        // A right click the control does not take reaches the parent as WM_CONTEXTMENU.
        host_.AddMessage(WM_CONTEXTMENU, [this](WPARAM from, LPARAM pos) -> LRESULT {
            EXPECT_EQ(reinterpret_cast<HWND>(from), list_.m_hWnd);
            menus_.push_back(POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)});
            return 0;
        });
        // Column 2 is never filled, so its cells stay empty; columns 0 and 1 read rowN and tN for
        // row N.
        list_.InsertColumn(0, "State", LVCFMT_LEFT, 100);
        list_.InsertColumn(1, "Time", LVCFMT_LEFT, 80);
        list_.InsertColumn(2, "User", LVCFMT_LEFT, 90);
        for (int i = 0; i < 5; ++i) {
            const std::string text = "row" + std::to_string(i);
            // InsertItem returns the index the row landed at.
            ASSERT_EQ(list_.InsertItem(i, text.c_str()), i);
            list_.SetItemText(i, 1, ("t" + std::to_string(i)).c_str());
        }
        // The host is shown and waited for so that visualRect and hit tests see laid-out rows.
        hostWidget_->show();
        ASSERT_TRUE(tsltest::WaitExposed(hostWidget_));
    }

    QWidget* viewport() const { return ui::detail::ListViewOf(list_)->viewport(); }

    // The centre of a row's cell in column `col`, in viewport coordinates.
    QPoint CellCentre(int row, int col = 0) const
    {
        // visualRect is in viewport coordinates, the same space Mouse sends its events in.
        return ui::detail::ListViewOf(list_)->visualRect(ui::detail::ListModelOf(list_)->index(row, col)).center();
    }

    void Mouse(QEvent::Type type, QPoint vp, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The global position is derived from the viewport point so both coordinates agree;
        // sendEvent dispatches synchronously, so the effects are visible when Mouse returns.
        QMouseEvent e(type, vp, viewport()->mapToGlobal(vp), button, buttons, mods);
        QApplication::sendEvent(viewport(), &e);
    }

    // Only the codes, in arrival order, so whole sequences can be compared.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const auto& e : events_)
            codes.push_back(e.code);
        return codes;
    }

    QWidget* hostWidget_ = nullptr;
    CWnd host_;
    CListCtrl list_;
    std::vector<Recorded> events_;
    std::vector<POINT> menus_;
    // Returned for NM_RCLICK; a test sets it to 1 to claim the right click.
    LRESULT rclickResult_ = 0;
};

TEST_F(ListTest, ColumnOrderArrayMapsDisplayPositionsToColumns)
{
    // The index is the display position and the value the column: {2, 0, 1} shows column 2 first,
    // then 0, then 1, and the header's logicalIndex at each visual position must agree.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}};
    for (const auto& order : orders) {
        ASSERT_TRUE(list_.SetColumnOrderArray(3, order.data()));
        int back[3] = {-1, -1, -1};
        ASSERT_TRUE(list_.GetColumnOrderArray(back, 3));
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(back[v], order[std::size_t(v)]);
            EXPECT_EQ(ui::detail::ListViewOf(list_)->header()->logicalIndex(v), order[std::size_t(v)])
                << "visual " << v;
        }
        // Widths stay with their column, whatever its place.
        EXPECT_EQ(list_.GetColumnWidth(0), 100);
        EXPECT_EQ(list_.GetColumnWidth(2), 90);
    }
}

TEST_F(ListTest, ColumnOrderArrayThatIsNoPermutationChangesNothing)
{
    // Each bad order is tried against this known start, so any partial write would show in the
    // read-back.
    const int start[3] = {2, 0, 1};
    ASSERT_TRUE(list_.SetColumnOrderArray(3, start));
    // A duplicate, an index past the three columns, a negative index and a short array are each
    // refused.
    const std::vector<std::vector<int>> bad = {{0, 0, 1}, {0, 1, 3}, {-1, 0, 1}, {0, 1}};
    for (const auto& order : bad) {
        EXPECT_FALSE(list_.SetColumnOrderArray(int(order.size()), order.data()));
        int back[3];
        ASSERT_TRUE(list_.GetColumnOrderArray(back, 3));
        EXPECT_EQ(back[0], 2);
        EXPECT_EQ(back[1], 0);
        EXPECT_EQ(back[2], 1);
    }
}

TEST_F(ListTest, HeaderMovesByDragButIsNoButton)
{
    // LVS_EX_HEADERDRAGDROP from the fixture makes sections movable and dropping the style turns
    // that off; the header is not clickable in either case.
    EXPECT_TRUE(ui::detail::ListViewOf(list_)->header()->sectionsMovable());
    EXPECT_FALSE(ui::detail::ListViewOf(list_)->header()->sectionsClickable());
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(ui::detail::ListViewOf(list_)->header()->sectionsMovable());
}

TEST_F(ListTest, ColumnsInsertAndDeleteKeepTheCellsOfTheOthers)
{
    // Inserting at 1 pushes the Time cells to column 2 and leaves the new column empty.
    list_.InsertColumn(1, "Host", LVCFMT_LEFT, 70);
    EXPECT_EQ(list_.GetColumnCount(), 4);
    EXPECT_EQ(list_.GetItemText(2, 0), "row2");
    EXPECT_EQ(list_.GetItemText(2, 1), "");
    EXPECT_EQ(list_.GetItemText(2, 2), "t2");
    // Deleting column 0 shifts all cells left, so t2 is back in column 1 and Host heads column 0;
    // an out-of-range column is refused.
    ASSERT_TRUE(list_.DeleteColumn(0));
    EXPECT_EQ(list_.GetItemText(2, 1), "t2");
    EXPECT_EQ(ui::detail::ListModelOf(list_)->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Host");
    EXPECT_FALSE(list_.DeleteColumn(7));
}

TEST_F(ListTest, RowsInsertAtAPlaceAndAreFoundByTheirData)
{
    // After the insert at 2 there are six rows, so the index 99 appends at 6.
    EXPECT_EQ(list_.InsertItem(2, "new"), 2);
    EXPECT_EQ(list_.InsertItem(99, "end"), 6); // past the end: appended
    EXPECT_EQ(list_.GetItemText(2, 0), "new");
    EXPECT_EQ(list_.GetItemText(3, 0), "row2");
    // Row i gets data 100 + i, so 103 sits at row 3, which after the insert holds row2.
    for (int i = 0; i < list_.GetItemCount(); ++i)
        list_.SetItemData(i, DWORD_PTR(100 + i));
    LVFINDINFO find;
    find.flags = LVFI_PARAM;
    find.lParam = 103;
    EXPECT_EQ(list_.FindItem(&find), 3);
    EXPECT_EQ(list_.FindItem(&find, 3), -1); // the search starts after `start`
    find.lParam = 7;
    EXPECT_EQ(list_.FindItem(&find), -1);
    // Deleting row 3 (row2) moves row3 up into index 3; an index past the end is refused.
    ASSERT_TRUE(list_.DeleteItem(3));
    EXPECT_EQ(list_.GetItemText(3, 0), "row3");
    EXPECT_FALSE(list_.DeleteItem(40));
    EXPECT_TRUE(list_.DeleteAllItems());
    EXPECT_EQ(list_.GetItemCount(), 0);
}

TEST_F(ListTest, ColourCallbackIsShownAsRoles)
{
    // Only row 1 gets data 1, so only row 1 has red text.
    list_.SetItemData(1, 1);
    // The callback runs per cell; CLR_DEFAULT means no colour, which the model shows as an invalid
    // role value rather than a colour.
    list_.SetItemColorCallback([](int row, int sub, DWORD_PTR data) {
        ListItemColors c;
        c.text = data == 1 ? RGB(200, 0, 0) : CLR_DEFAULT;
        c.back = row % 2 ? RGB(230, 230, 230) : RGB(255, 255, 255);
        if (sub == 2)
            c.back = CLR_DEFAULT;
        return c;
    });
    struct Case {
        int row, col;
        QVariant fg, bg;
    };
    const QVariant none;
    // Row 1 column 2 keeps the red text but has no background because sub 2 forces CLR_DEFAULT;
    // row 2 has data 0, so no foreground, and even rows are white.
    const std::vector<Case> cases = {
        {0, 0, none, QColor(255, 255, 255)},
        {1, 0, QColor(200, 0, 0), QColor(230, 230, 230)},
        {1, 1, QColor(200, 0, 0), QColor(230, 230, 230)},
        {1, 2, QColor(200, 0, 0), none},
        {2, 1, none, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const QModelIndex i = ui::detail::ListModelOf(list_)->index(c.row, c.col);
        const QVariant fg = i.data(Qt::ForegroundRole);
        const QVariant bg = i.data(Qt::BackgroundRole);
        EXPECT_EQ(fg.isValid(), c.fg.isValid()) << c.row << "," << c.col;
        EXPECT_EQ(bg.isValid(), c.bg.isValid()) << c.row << "," << c.col;
        if (c.fg.isValid()) {
            EXPECT_EQ(fg.value<QBrush>().color(), c.fg.value<QColor>());
        }
        if (c.bg.isValid()) {
            EXPECT_EQ(bg.value<QBrush>().color(), c.bg.value<QColor>());
        }
    }
}

TEST_F(ListTest, HitTestTellsRowsFromTheRestAndBelowTheRows)
{
    // An icon source for the small image list gives the image set on row 1 a real LVIR_ICON
    // rectangle.
    ui::detail::SetListIconSource(list_, LVSIL_SMALL, [](int) {
        QPixmap p(16, 16);
        p.fill(Qt::red);
        return QIcon(p);
    });
    list_.SetItem(1, 0, "with icon", 0);
    RECT icon;
    ASSERT_TRUE(list_.GetItemRect(1, &icon, LVIR_ICON));
    RECT row3;
    ASSERT_TRUE(list_.GetItemRect(3, &row3, LVIR_BOUNDS));
    RECT last;
    ASSERT_TRUE(list_.GetItemRect(4, &last, LVIR_BOUNDS));
    const int headerHeight = ui::detail::ListViewOf(list_)->header()->height();
    struct Case {
        POINT pt;
        int item;
        UINT flags;
    };
    // In client coordinates: row 1's icon hits the icon; x 150 lies in the Time column (100 to
    // 180) and still counts as label; a point below the last row inside the view gives NOWHERE
    // with BELOWROWS; the header band hits no row; y 1000 is below the control and x -5 left of
    // it.
    const std::vector<Case> cases = {
        {{icon.left + 6, (icon.top + icon.bottom) / 2}, 1, LVHT_ONITEMICON},
        {{150, (row3.top + row3.bottom) / 2}, 3, LVHT_ONITEMLABEL},
        {{40, last.bottom + 20}, -1, LVHT_NOWHERE | LVHT_EX_BELOWROWS},
        {{40, headerHeight / 2}, -1, LVHT_NOWHERE},
        {{40, 1000}, -1, LVHT_BELOW},
        {{-5, 40}, -1, LVHT_TOLEFT},
    };
    for (const Case& c : cases) {
        UINT flags = 0;
        EXPECT_EQ(list_.HitTest(c.pt, &flags), c.item) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(flags, c.flags) << c.pt.x << "," << c.pt.y;
    }
}

TEST_F(ListTest, DropHighlightIsAStateDrawnAsSelected)
{
    // The drop highlight is set under its own mask and reads back without LVIS_SELECTED, yet the
    // delegate paints the row as selected.
    ASSERT_TRUE(list_.SetItemState(2, LVIS_DROPHILITED, LVIS_DROPHILITED));
    EXPECT_EQ(list_.GetItemState(2, LVIS_DROPHILITED | LVIS_SELECTED), LVIS_DROPHILITED);
    auto* delegate = static_cast<ui::detail::ListDelegate*>(ui::detail::ListViewOf(list_)->itemDelegate());
    QStyleOptionViewItem opt;
    delegate->InitOption(&opt, ui::detail::ListModelOf(list_)->index(2, 1));
    EXPECT_TRUE(opt.state & QStyle::State_Selected);
    QStyleOptionViewItem other;
    delegate->InitOption(&other, ui::detail::ListModelOf(list_)->index(1, 1));
    EXPECT_FALSE(other.state & QStyle::State_Selected);
    // A zero state under the DROPHILITED mask clears only that bit.
    list_.SetItemState(2, 0, LVIS_DROPHILITED);
    EXPECT_EQ(list_.GetItemState(2, LVIS_DROPHILITED), 0u);
}

TEST_F(ListTest, PressOnASelectedRowThenAMoveBeginsADragKeepingTheSelection)
{
    // Rows 1 and 3 start selected; pressing on row 3 must not collapse the selection, since a drag
    // may follow.
    list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list_.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    const QPoint start = CellCentre(3, 1);
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Within the drag distance nothing starts.
    Mouse(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(events_.empty());
    // Past startDragDistance a single LVN_BEGINDRAG fires for the pressed row, with ptAction the
    // press point converted by ToClient, not the point the mouse moved to.
    Mouse(QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(Codes(), (std::vector<UINT>{LVN_BEGINDRAG}));
    EXPECT_EQ(events_[0].item, 3);
    const QPoint client = ui::detail::ListViewOf(list_)->ToClient(start);
    EXPECT_EQ(events_[0].pt.x, client.x());
    EXPECT_EQ(events_[0].pt.y, client.y());
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1, 3}));
    // Further moves start no second drag.
    Mouse(QEvent::MouseMove, start + QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(events_.size(), 1u);
}

TEST_F(ListTest, PressAndReleaseOnASelectedRowSelectsItAlone)
{
    list_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list_.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    const QPoint at = CellCentre(1);
    // On press the multi-selection stays, as in the drag case; only a release without a drag makes
    // row 1 the sole selection and sends NM_CLICK.
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1, 3}));
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{1}));
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_CLICK}));
}

TEST_F(ListTest, PressOnAnUnselectedRowSelectsItAndMayDragIt)
{
    list_.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    const QPoint start = CellCentre(2);
    // An unselected row is selected alone at press time, dropping row 0, and a vertical move past
    // the drag distance then drags it.
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{2}));
    Mouse(QEvent::MouseMove, start + QPoint(0, QApplication::startDragDistance() + 3), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(Codes(), (std::vector<UINT>{LVN_BEGINDRAG}));
    EXPECT_EQ(events_[0].item, 2);
}

TEST_F(ListTest, RightClickNotifiesThenOpensTheContextMenuAtScreenCoordinates)
{
    const QPoint at = CellCentre(2);
    // Press and release of the right button give NM_RCLICK for row 2, which becomes the selection,
    // then one WM_CONTEXTMENU whose point is the click mapped to screen coordinates.
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(Codes(), (std::vector<UINT>{NM_RCLICK}));
    EXPECT_EQ(events_[0].item, 2);
    ASSERT_EQ(menus_.size(), 1u);
    const QPoint screen = viewport()->mapToGlobal(at);
    EXPECT_EQ(menus_[0].x, screen.x());
    EXPECT_EQ(menus_[0].y, screen.y());
    EXPECT_EQ(list_.GetSelectedItems(), (std::vector<int>{2}));

    // A handled right click opens no menu.
    rclickResult_ = 1;
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(menus_.size(), 1u);
}

TEST_F(ListTest, DoubleClickAndKeysNotify)
{
    const QPoint at = CellCentre(4);
    // A double click may bring earlier click notifications too, so only the last event is checked.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().code, NM_DBLCLK);
    EXPECT_EQ(events_.back().item, 4);
    events_.clear();
    ui::detail::ListViewOf(list_)->setFocus();
    struct Key {
        Qt::Key key;
        WORD vk;
    };
    // Each key gives one LVN_KEYDOWN whose wVKey is the platform virtual-key code: 0x2E for
    // Delete, 0x0D for Return, the uppercase letter for A and 0x75 for F6.
    for (const Key& k :
         {Key{Qt::Key_Delete, 0x2E}, Key{Qt::Key_Return, 0x0D}, Key{Qt::Key_A, 'A'}, Key{Qt::Key_F6, 0x75}}) {
        events_.clear();
        QTest::keyClick(ui::detail::ListViewOf(list_), k.key);
        ASSERT_EQ(Codes(), (std::vector<UINT>{LVN_KEYDOWN}));
        EXPECT_EQ(events_[0].key, k.vk);
    }
}

TEST_F(ListTest, TakingTheFocusGivesNoRowTheFocus)
{
    // Alternating backgrounds make any fill painted over a current row show up in the grab below.
    list_.SetItemColorCallback([](int row, int, DWORD_PTR) {
        ListItemColors c;
        c.back = row % 2 ? RGB(230, 230, 230) : RGB(255, 255, 255);
        return c;
    });
    // The window has to be active before SetFocus can give the view real focus.
    hostWidget_->activateWindow();
    ASSERT_TRUE(tsltest::WaitActive(hostWidget_));
    list_.SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(ui::detail::ListViewOf(list_)->hasFocus());
    // Focus on the list leaves every row unfocused.
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), -1);
    // Every row shows its own background, the first one too: no fill of a current row.
    const QImage shot = viewport()->grab().toImage();
    for (int row : {0, 1, 2}) {
        const QRect cell = ui::detail::ListViewOf(list_)->visualRect(ui::detail::ListModelOf(list_)->index(row, 2));
        // The pixel is taken four pixels inside the right edge of the empty column 2, away from
        // any text, and must be the row's colour from the callback.
        const QColor seen = shot.pixelColor(cell.right() - 4, cell.center().y());
        EXPECT_EQ(seen, row % 2 ? QColor(230, 230, 230) : QColor(255, 255, 255)) << row;
    }
    // A key picks the first row, as on the platform.
    QTest::keyClick(ui::detail::ListViewOf(list_), Qt::Key_Down);
    EXPECT_EQ(list_.GetNextItem(-1, LVNI_FOCUSED), 0);
}

TEST(ReportList, SingleSelectionHoldsOneRow)
{
    CWnd host;
    auto* hostWidget = new QWidget;
    hostWidget->resize(300, 200);
    // A host built by hand, because this list needs LVS_SINGLESEL and no header drag style, unlike
    // the fixture's.
    AttachWidget(host, hostWidget, true);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, RECT{0, 0, 300, 200},
                            &host, 1024));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "Datum / Uhrzeit (UTC)", LVCFMT_LEFT, 150);
    for (int i = 0; i < 3; ++i)
        list.InsertItem(i, "x");
    hostWidget->show();
    ASSERT_TRUE(tsltest::WaitExposed(hostWidget));
    // With single selection, selecting row 2 drops row 0, and a Ctrl-click on row 1 still replaces
    // the selection rather than adding to it.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedItems(), (std::vector<int>{2}));
    QWidget* vp = ui::detail::ListViewOf(list)->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier,
                      ui::detail::ListViewOf(list)->visualRect(ui::detail::ListModelOf(list)->index(1, 0)).center());
    EXPECT_EQ(list.GetSelectedItems(), (std::vector<int>{1}));
    // Without LVS_EX_HEADERDRAGDROP the header is not movable, and it is not clickable either.
    EXPECT_FALSE(ui::detail::ListViewOf(list)->header()->sectionsMovable());
    EXPECT_FALSE(ui::detail::ListViewOf(list)->header()->sectionsClickable());
}

TEST(ReportList, AListNeedsAParentWindowAndEndsWithItsWindow)
{
    CListCtrl orphan;
    // Create is refused with no parent and with a parent CWnd that has no widget; the object then
    // has no view, and InsertItem answers -1.
    EXPECT_FALSE(orphan.Create(WS_CHILD | LVS_REPORT, RECT{0, 0, 100, 100}, nullptr, 1));
    CWnd windowless;
    EXPECT_FALSE(orphan.Create(WS_CHILD | LVS_REPORT, RECT{0, 0, 100, 100}, &windowless, 1));
    EXPECT_EQ(ui::detail::ListViewOf(orphan), nullptr);
    EXPECT_EQ(orphan.InsertItem(0, "x"), -1);

    CWnd host;
    AttachWidget(host, new QWidget, true);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | LVS_REPORT, RECT{0, 0, 100, 100}, &host, 7));
    EXPECT_FALSE(list.Create(WS_CHILD | LVS_REPORT, RECT{0, 0, 100, 100}, &host, 8)); // once only
    EXPECT_EQ(list.GetParent(), &host);
    list.InsertColumn(0, "Name");
    ASSERT_EQ(list.InsertItem(0, "x"), 0);
    ASSERT_NE(ui::detail::ListModelOf(list), nullptr);

    // Its view and model go with the window; the object then answers as an empty list.
    list.DestroyWindow();
    // The view may outlive the DestroyWindow call, so the test polls until it is gone.
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return ui::detail::ListViewOf(list) == nullptr; }));
    EXPECT_EQ(ui::detail::ListModelOf(list), nullptr);
    // Afterwards the object reports zero rows and empty text, and inserts fail with -1.
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.InsertItem(0, "y"), -1);
}

} // namespace
