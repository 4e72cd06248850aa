// The tree control: items behind handles, sorting, the expanding notification before an
// item opens, selection and deletion notifications, hit tests, colours and highlights.
#include "platform/ui/controls/treectrl.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/tests/qtwait.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tsl;
using namespace tsl::ui;

namespace {

// One notification as the test host saw it. Fields that the notification code does not carry stay
// at zero, nullptr or false.
struct Event {
    UINT code;
    UINT action;
    HTREEITEM oldItem;
    HTREEITEM newItem;
    // Item data of the item the notification concerns: the deleted item for TVN_DELETEITEM, the
    // new item otherwise.
    LPARAM lParam;
    // Whether the item was already open when TVN_ITEMEXPANDING arrived, read from the tree at that
    // moment.
    bool wasExpanded;
};

// A 16 x 16 icon filled with one colour, so a test can tell which image an item shows by sampling
// a single pixel.
QIcon Square(QColor c)
{
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

class TreeTest : public ::testing::Test {
protected:
    // Builds tree control 1534 in a shown host window with four items: "Server" at the root
    // holding "Alpha" and "beta", and "Gamma" under "Alpha". Item data 11, 21, 22 and 31 tell them
    // apart in notifications.
    void SetUp() override
    {
        hostWidget_ = new QWidget;
        hostWidget_->resize(320, 300);
        AttachWidget(host_, hostWidget_, true);
        ASSERT_TRUE(tree_.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                     TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
                                 RECT{0, 0, 300, 280}, &host_, 1534));
        // Image index 1 draws blue and every other index draws green. The items use 1 as their
        // selected image, so blue marks the selected item.
        ui::detail::SetTreeIconSource(tree_, TVSIL_NORMAL, [](int i) { return Square(i == 1 ? Qt::blue : Qt::green); });
        // Records each notification in events_, after checking that it comes from control 1534
        // with the tree's own window handle.
        auto record = [this](NMHDR& hdr) -> LRESULT {
            EXPECT_EQ(hdr.idFrom, 1534u);
            EXPECT_EQ(hdr.hwndFrom, tree_.m_hWnd);
            Event e{hdr.code, 0, nullptr, nullptr, 0, false};
            if (hdr.code == TVN_SELCHANGED || hdr.code == TVN_ITEMEXPANDING || hdr.code == TVN_ITEMEXPANDED ||
                hdr.code == TVN_DELETEITEM) {
                auto& nm = reinterpret_cast<NMTREEVIEW&>(hdr);
                e.action = nm.action;
                e.oldItem = nm.itemOld.hItem;
                e.newItem = nm.itemNew.hItem;
                // TVN_DELETEITEM describes the departing item in itemOld; the other codes describe
                // the item concerned in itemNew.
                e.lParam = hdr.code == TVN_DELETEITEM ? nm.itemOld.lParam : nm.itemNew.lParam;
                if (hdr.code == TVN_ITEMEXPANDING) {
                    e.wasExpanded = tree_.GetItemState(nm.itemNew.hItem, TVIS_EXPANDED) != 0;
                    // When a test sets onExpanding, its result answers the notification and the
                    // event is not recorded here, so the hook must push its own event. A non-zero
                    // result refuses the expansion.
                    if (onExpanding)
                        return onExpanding(nm.itemNew.hItem);
                }
            }
            events_.push_back(e);
            // Only NM_RCLICK gives a result the test chooses; setting rclickResult to 1 keeps the
            // context menu from following.
            return hdr.code == NM_RCLICK ? rclickResult : 0;
        };
        // Each code goes through the host's notify map to the same recorder, and the recorder's
        // return value becomes the notification's result.
        for (UINT code : {TVN_SELCHANGED, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED, TVN_DELETEITEM, TVN_KEYDOWN, NM_RCLICK})
            host_.AddNotify(code, 1534, [record](NMHDR* hdr, LRESULT* result) { *result = record(*hdr); });
        // Keeps each context menu request reaching the host, with its position unpacked from the
        // lParam.
        host_.AddMessage(WM_CONTEXTMENU, [this](WPARAM, LPARAM pos) -> LRESULT {
            menus_.push_back(POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)});
            return 0;
        });

        TVINSERTSTRUCT ins;
        ins.hParent = TVI_ROOT;
        ins.hInsertAfter = TVI_LAST;
        // The root is inserted through the full structure, so text, both images, the bold state, a
        // child count and item data are set in one call.
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN | TVIF_PARAM;
        ins.item.pszText = "Server";
        ins.item.iImage = 4;
        ins.item.iSelectedImage = 1;
        ins.item.state = TVIS_BOLD;
        ins.item.stateMask = TVIS_BOLD;
        ins.item.cChildren = 1;
        ins.item.lParam = 11;
        root_ = tree_.InsertItem(&ins);
        ASSERT_NE(root_, nullptr);
        // The children use image 0 (green) and selected image 1 (blue); the root uses 4 and 1.
        alpha_ = tree_.InsertItem("Alpha", 0, 1, root_);
        beta_ = tree_.InsertItem("beta", 0, 1, root_);
        gamma_ = tree_.InsertItem("Gamma", 0, 1, alpha_);
        tree_.SetItemData(alpha_, 21);
        tree_.SetItemData(beta_, 22);
        tree_.SetItemData(gamma_, 31);
        hostWidget_->show();
        ASSERT_TRUE(tsltest::WaitExposed(hostWidget_));
        // A tree that gets the focus with nothing selected selects its first item.
        events_.clear();
    }

    // Mouse events and grabs go to the viewport, which uses the same coordinates as the rectangles
    // from visualItemRect.
    QWidget* viewport() const { return ui::detail::TreeWidgetOf(tree_)->viewport(); }
    // Maps a handle to the Qt item behind it. For a deleted handle it gives nullptr, as the
    // deletion test checks.
    QTreeWidgetItem* Item(HTREEITEM h) const { return ui::detail::TreeItemOf(tree_, h); }

    // Sends one event straight to the viewport with no modifiers. This way a press and a release
    // can be delivered separately, each with the button state it needs; the global position is
    // mapped from the viewport point.
    void Mouse(QEvent::Type type, QPoint vp, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, vp, viewport()->mapToGlobal(vp), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }

    // The notification codes in arrival order, so whole sequences can be compared.
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> c;
        for (const Event& e : events_)
            c.push_back(e.code);
        return c;
    }

    QWidget* hostWidget_ = nullptr;
    CWnd host_;
    CTreeCtrl tree_;
    HTREEITEM root_ = nullptr, alpha_ = nullptr, beta_ = nullptr, gamma_ = nullptr;
    std::vector<Event> events_;
    std::vector<POINT> menus_;
    std::function<LRESULT(HTREEITEM)> onExpanding;
    LRESULT rclickResult = 0;
};

TEST_F(TreeTest, ItemsKeepTextImagesStateAndData)
{
    EXPECT_EQ(tree_.GetItemText(root_), "Server");
    EXPECT_EQ(tree_.GetItemData(root_), 11u);
    int image = -1, selected = -1;
    ASSERT_TRUE(tree_.GetItemImage(root_, image, selected));
    EXPECT_EQ(image, 4);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(tree_.GetItemState(root_, TVIS_BOLD), TVIS_BOLD);
    EXPECT_EQ(tree_.GetItemState(alpha_, TVIS_BOLD), 0u);
    // Four items: Server, Alpha, beta and Gamma.
    EXPECT_EQ(tree_.GetCount(), 4u);

    // A child indicator without children.
    TVINSERTSTRUCT ins;
    ins.hParent = beta_;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = "x";
    HTREEITEM x = tree_.InsertItem(&ins);
    TVITEM it;
    it.hItem = x;
    it.mask = TVIF_CHILDREN;
    // Setting cChildren to 1 on an item without children must show the expand indicator without
    // creating a child.
    it.cChildren = 1;
    ASSERT_TRUE(tree_.SetItem(&it));
    EXPECT_TRUE(tree_.ItemHasChildren(x));
    EXPECT_EQ(Item(x)->childCount(), 0);
    EXPECT_EQ(Item(x)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST_F(TreeTest, NavigationWalksParentsChildrenAndSiblings)
{
    EXPECT_EQ(tree_.GetRootItem(), root_);
    EXPECT_EQ(tree_.GetChildItem(root_), alpha_);
    EXPECT_EQ(tree_.GetNextSiblingItem(alpha_), beta_);
    EXPECT_EQ(tree_.GetNextSiblingItem(beta_), nullptr);
    EXPECT_EQ(tree_.GetPrevSiblingItem(beta_), alpha_);
    EXPECT_EQ(tree_.GetParentItem(gamma_), alpha_);
    EXPECT_EQ(tree_.GetParentItem(root_), nullptr);
    EXPECT_EQ(tree_.GetNextItem(alpha_, TVGN_CHILD), gamma_);
    // TVI_FIRST puts the new item ahead of Alpha. Passing an item handle as the position inserts
    // right after that item, here between Alpha and beta.
    HTREEITEM first = tree_.InsertItem("first", root_, TVI_FIRST);
    EXPECT_EQ(tree_.GetChildItem(root_), first);
    HTREEITEM middle = tree_.InsertItem("middle", root_, alpha_);
    EXPECT_EQ(tree_.GetNextSiblingItem(alpha_), middle);
    EXPECT_EQ(tree_.GetNextSiblingItem(middle), beta_);
}

// In the sorting test the item data holds pointers to the names, so the comparison reads them as C
// strings. strcmp orders by byte value, which puts upper case before lower case. The third
// argument is unused.
int CompareBytes(LPARAM a, LPARAM b, LPARAM)
{
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

// Texts of the parent's direct children in sibling order; empty when the parent has none.
std::vector<std::string> ChildTexts(const CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::string> texts;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        texts.push_back(tree.GetItemText(c));
    return texts;
}

TEST_F(TreeTest, SortingOneLevelByCallback)
{
    // By byte value these names order as "B", "C", "a", "b", which is the order the sort must
    // produce.
    const char* names[] = {"b", "B", "a", "C"};
    HTREEITEM parent = tree_.InsertItem("P", root_);
    for (const char* n : names) {
        HTREEITEM c = tree_.InsertItem(n, parent);
        // The name's own pointer is stored as item data, and this is what CompareBytes receives.
        tree_.SetItemData(c, DWORD_PTR(n));
        tree_.InsertItem("child", c); // deeper levels stay as they are
    }
    HTREEITEM selected = tree_.GetChildItem(parent); // "b"
    tree_.SelectItem(selected);
    TVSORTCB sort;
    sort.hParent = parent;
    sort.lpfnCompare = CompareBytes;
    ASSERT_TRUE(tree_.SortChildrenCB(&sort));
    EXPECT_EQ(ChildTexts(tree_, parent), (std::vector<std::string>{"B", "C", "a", "b"}));
    // The selection follows the item, not its position: "b" moves from first to last and stays
    // selected.
    EXPECT_EQ(tree_.GetSelectedItem(), selected);
    EXPECT_EQ(tree_.GetItemText(tree_.GetSelectedItem()), "b");
    EXPECT_EQ(ChildTexts(tree_, selected), (std::vector<std::string>{"child"}));
    // The other levels: root children unchanged.
    EXPECT_EQ(ChildTexts(tree_, root_), (std::vector<std::string>{"Alpha", "beta", "P"}));
}

TEST_F(TreeTest, UserExpansionAsksBeforeTheItemOpens)
{
    // The hook records its own event because the recorder returns early while onExpanding is set.
    // It reads the expanded state to show the item is still closed while asked.
    onExpanding = [this](HTREEITEM item) -> LRESULT {
        events_.push_back({TVN_ITEMEXPANDING, 0, nullptr, item, LPARAM(tree_.GetItemData(item)),
                           tree_.GetItemState(item, TVIS_EXPANDED) != 0});
        // A child inserted during the notification must appear once the item opens, after the
        // existing children.
        tree_.InsertItem("listed", item); // children arrive while asked
        return 0;
    };
    tree_.SelectItem(root_);
    events_.clear();
    ui::detail::TreeWidgetOf(tree_)->setFocus();
    // Right arrow on a closed item with children opens it. The tree sends TVN_KEYDOWN first, then
    // the expanding and expanded pair.
    QTest::keyClick(ui::detail::TreeWidgetOf(tree_), Qt::Key_Right);
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_KEYDOWN, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_EQ(events_[1].newItem, root_);
    EXPECT_EQ(events_[1].lParam, 11);
    EXPECT_FALSE(events_[1].wasExpanded);
    EXPECT_TRUE(tree_.GetItemState(root_, TVIS_EXPANDED));
    EXPECT_EQ(ChildTexts(tree_, root_), (std::vector<std::string>{"Alpha", "beta", "listed"}));
}

TEST_F(TreeTest, RefusedExpansionKeepsTheItemClosed)
{
    // A non-zero answer refuses the expansion. This hook records nothing, so only the key
    // notification remains.
    onExpanding = [](HTREEITEM) -> LRESULT { return 1; };
    tree_.SelectItem(root_);
    events_.clear();
    ui::detail::TreeWidgetOf(tree_)->setFocus();
    QTest::keyClick(ui::detail::TreeWidgetOf(tree_), Qt::Key_Right);
    EXPECT_FALSE(tree_.GetItemState(root_, TVIS_EXPANDED));
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_KEYDOWN}));
}

TEST_F(TreeTest, ProgrammaticExpandAsksOnlyTheFirstTime)
{
    ASSERT_TRUE(tree_.Expand(alpha_, TVE_EXPAND));
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    // Both flags are set after the first expansion. After that, the collapse and re-expand below
    // send no notifications at all.
    EXPECT_TRUE(tree_.GetItemState(alpha_, TVIS_EXPANDED | TVIS_EXPANDEDONCE) == (TVIS_EXPANDED | TVIS_EXPANDEDONCE));
    events_.clear();
    tree_.Expand(alpha_, TVE_COLLAPSE);
    tree_.Expand(alpha_, TVE_EXPAND);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(tree_.GetItemState(alpha_, TVIS_EXPANDED));
}

TEST_F(TreeTest, SelectionChangesNotifyWithOldAndNewItem)
{
    // Opening the root makes Alpha and beta visible, so they can be clicked.
    tree_.Expand(root_, TVE_EXPAND);
    events_.clear();
    ASSERT_TRUE(tree_.SelectItem(alpha_));
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGED}));
    EXPECT_EQ(events_[0].newItem, alpha_);
    EXPECT_EQ(events_[0].oldItem, root_); // chosen when the tree got the focus
    // A programmatic SelectItem reports TVC_UNKNOWN; the mouse click below reports TVC_BYMOUSE.
    EXPECT_EQ(events_[0].action, TVC_UNKNOWN);
    EXPECT_EQ(events_[0].lParam, 21);
    events_.clear();
    // The centre of beta's row in viewport coordinates, where the click lands.
    const QPoint at = ui::detail::TreeWidgetOf(tree_)->visualItemRect(Item(beta_)).center();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGED}));
    EXPECT_EQ(events_[0].oldItem, alpha_);
    EXPECT_EQ(events_[0].newItem, beta_);
    EXPECT_EQ(events_[0].action, TVC_BYMOUSE);
    EXPECT_EQ(tree_.GetSelectedItem(), beta_);
    EXPECT_EQ(tree_.GetItemState(beta_, TVIS_SELECTED), TVIS_SELECTED);
}

TEST_F(TreeTest, DeletingASubtreeNotifiesEveryItemAndForgetsTheHandles)
{
    // Deleting Alpha also deletes Gamma, so two TVN_DELETEITEM notifications arrive.
    ASSERT_TRUE(tree_.DeleteItem(alpha_));
    std::vector<LPARAM> deleted;
    for (const Event& e : events_) {
        EXPECT_EQ(e.code, TVN_DELETEITEM);
        deleted.push_back(e.lParam);
    }
    EXPECT_EQ(deleted, (std::vector<LPARAM>{31, 21})); // children first
    // After deletion the old handles name nothing: the text reads empty, SetItemData fails and the
    // parent is nullptr.
    EXPECT_EQ(tree_.GetItemText(gamma_), "");
    EXPECT_FALSE(tree_.SetItemData(alpha_, 5));
    EXPECT_EQ(tree_.GetParentItem(gamma_), nullptr);
    // Server and beta remain.
    EXPECT_EQ(tree_.GetCount(), 2u);
    // A handle is asked after with GetItem: known while its item lives.
    TVITEM item;
    item.mask = TVIF_HANDLE;
    item.hItem = gamma_;
    EXPECT_FALSE(tree_.GetItem(&item));
    item.hItem = beta_;
    EXPECT_TRUE(tree_.GetItem(&item));
    EXPECT_EQ(item.lParam, 22);
    EXPECT_EQ(ui::detail::TreeItemOf(tree_, alpha_), nullptr);
    events_.clear();
    // DeleteAllItems notifies once per remaining item, Server and beta. It leaves root_ stale, so
    // selecting it fails.
    ASSERT_TRUE(tree_.DeleteAllItems());
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_EQ(tree_.GetCount(), 0u);
    EXPECT_EQ(tree_.GetRootItem(), nullptr);
    EXPECT_FALSE(tree_.SelectItem(root_));
}

TEST_F(TreeTest, HitTestTellsIconLabelAndTheRestOfTheRow)
{
    tree_.Expand(root_, TVE_EXPAND);
    QTreeWidgetItem* item = Item(alpha_);
    // These rectangles are used in viewport coordinates here, like visualItemRect.
    const QRect icon = ui::detail::TreeWidgetOf(tree_)->IconRect(item);
    const QRect label = ui::detail::TreeWidgetOf(tree_)->LabelRect(item);
    ASSERT_TRUE(icon.isValid());
    ASSERT_TRUE(label.isValid());
    EXPECT_LE(icon.right(), label.left());
    // Converts a viewport point into the tree widget's coordinates, which HitTest takes. The last
    // two cases give points in those coordinates directly.
    auto client = [this](QPoint vp) {
        const QPoint c = viewport()->mapTo(ui::detail::TreeWidgetOf(tree_), vp);
        return POINT{c.x(), c.y()};
    };
    // Alpha's whole row. Its left edge is where the item starts after the indentation.
    const QRect cell = ui::detail::TreeWidgetOf(tree_)->visualItemRect(item);
    RECT last;
    // beta is the last visible item, so 30 pixels below its bottom lies inside the control but on
    // no item.
    ASSERT_TRUE(tree_.GetItemRect(beta_, &last, false));
    struct Case {
        POINT pt;
        HTREEITEM item;
        UINT flags;
    };
    // The points cover each part of a row. Right of the label is TVHT_ONITEMRIGHT, 4 pixels left
    // of the row is the button, and x 2 is the indentation. A y of 2000, beyond the 280-pixel-high
    // control, gives TVHT_BELOW rather than TVHT_NOWHERE.
    const std::vector<Case> cases = {
        {client(icon.center()), alpha_, TVHT_ONITEMICON},
        {client(label.center()), alpha_, TVHT_ONITEMLABEL},
        {client(QPoint(label.right() + 30, label.center().y())), alpha_, TVHT_ONITEMRIGHT},
        {client(QPoint(cell.left() - 4, cell.center().y())), alpha_, TVHT_ONITEMBUTTON},
        {client(QPoint(2, cell.center().y())), alpha_, TVHT_ONITEMINDENT},
        {POINT{20, last.bottom + 30}, nullptr, TVHT_NOWHERE},
        {POINT{20, 2000}, nullptr, TVHT_BELOW},
    };
    for (const Case& c : cases) {
        UINT flags = 0;
        EXPECT_EQ(tree_.HitTest(c.pt, &flags), c.item) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(flags, c.flags) << c.pt.x << "," << c.pt.y;
    }
}

TEST_F(TreeTest, ColourCallbackSkipsTheFocusedItem)
{
    tree_.Expand(root_, TVE_EXPAND);
    // Alpha's data 21 asks for red and beta's 22 for blue; every other item keeps CLR_DEFAULT.
    tree_.SetItemColorCallback([](HTREEITEM, DWORD_PTR data) {
        return data == 21 ? RGB(200, 0, 0) : data == 22 ? RGB(10, 10, 180) : CLR_DEFAULT;
    });
    EXPECT_EQ(tree_.GetShownTextColor(alpha_), RGB(200, 0, 0));
    EXPECT_EQ(tree_.GetShownTextColor(beta_), RGB(10, 10, 180));
    EXPECT_EQ(tree_.GetShownTextColor(root_), CLR_DEFAULT);
    // Once Alpha is selected, its shown colour drops back to CLR_DEFAULT, while beta keeps its
    // colour.
    tree_.SelectItem(alpha_);
    EXPECT_EQ(tree_.GetShownTextColor(alpha_), CLR_DEFAULT);
    EXPECT_EQ(tree_.GetShownTextColor(beta_), RGB(10, 10, 180));
}

TEST_F(TreeTest, SelectedImageShowsOnTheSelectedItem)
{
    tree_.Expand(root_, TVE_EXPAND);
    // Samples the centre pixel of the item's 16 x 16 icon to tell green (image 0) from blue
    // (selected image 1).
    auto colourOf = [this](HTREEITEM h) {
        const QIcon icon = Item(h)->data(0, Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
    };
    EXPECT_EQ(colourOf(alpha_), QColor(Qt::green));
    tree_.SelectItem(alpha_);
    EXPECT_EQ(colourOf(alpha_), QColor(Qt::blue));
    EXPECT_EQ(colourOf(beta_), QColor(Qt::green));
}

TEST_F(TreeTest, OneDropTargetAtATime)
{
    ASSERT_TRUE(tree_.SelectDropTarget(alpha_));
    EXPECT_EQ(tree_.GetDropHilightItem(), alpha_);
    // Making beta the drop target clears the highlight on Alpha.
    ASSERT_TRUE(tree_.SelectDropTarget(beta_));
    EXPECT_EQ(tree_.GetDropHilightItem(), beta_);
    EXPECT_EQ(tree_.GetItemState(alpha_, TVIS_DROPHILITED), 0u);
    EXPECT_EQ(tree_.GetItemState(beta_, TVIS_DROPHILITED), TVIS_DROPHILITED);
    // nullptr removes the highlight altogether.
    ASSERT_TRUE(tree_.SelectDropTarget(nullptr));
    EXPECT_EQ(tree_.GetDropHilightItem(), nullptr);
}

TEST_F(TreeTest, RightClickKeepsTheSelectionAndLeadsToTheContextMenu)
{
    tree_.Expand(root_, TVE_EXPAND);
    tree_.SelectItem(alpha_);
    events_.clear();
    const QPoint at = ui::detail::TreeWidgetOf(tree_)->visualItemRect(Item(beta_)).center();
    // The press carries RightButton as held, and the release carries no button.
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_RCLICK}));
    // A right click does not move the selection to beta.
    EXPECT_EQ(tree_.GetSelectedItem(), alpha_);
    ASSERT_EQ(menus_.size(), 1u);
    // The menu position is the click point in screen coordinates.
    const QPoint screen = viewport()->mapToGlobal(at);
    EXPECT_EQ(menus_[0].x, screen.x());
    EXPECT_EQ(menus_[0].y, screen.y());
    // A non-zero NM_RCLICK result means no WM_CONTEXTMENU follows, so the count stays at one.
    rclickResult = 1;
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(menus_.size(), 1u);
}

} // namespace

// With TVS_HASLINES and TVS_HASBUTTONS the tree draws dotted lines from each item to its
// siblings and its parent's line, and a +/- box on an item with children, as the platform
// does; without TVS_HASLINES no dotted lines.
TEST_F(TreeTest, LinesAndButtonsAsThePlatformDrawsThem)
{
    tree_.Expand(root_, TVE_EXPAND);
    // Colours expected from the palette: Dark for the dots and the box frame, Text for the plus
    // and minus signs.
    ui::detail::TreeWidget* widget = ui::detail::TreeWidgetOf(tree_);
    const QColor dots = widget->palette().color(QPalette::Dark);
    const QColor sign = widget->palette().color(QPalette::Text);
    const int indent = widget->indentation();
    struct Row {
        int midX, midY, top, bottom, right;
    };
    // For an item, midX is the centre of the indentation column just left of its row, midY is the
    // row's vertical centre, and right is the last pixel before the row starts.
    auto row = [&](HTREEITEM h) {
        const QRect r = widget->visualItemRect(Item(h));
        const int left = r.left() - indent;
        return Row{left + indent / 2, r.top() + r.height() / 2, r.top(), r.bottom(), r.left() - 1};
    };
    // Counts dot-coloured pixels in the rectangle from `from` to `to`, both corners included.
    auto count = [&](const QImage& image, QPoint from, QPoint to) {
        int n = 0;
        for (int x = from.x(); x <= to.x(); ++x)
            for (int y = from.y(); y <= to.y(); ++y)
                n += image.pixel(x, y) == dots.rgb();
        return n;
    };
    QImage image = viewport()->grab().toImage();
    const Row server = row(root_), alpha = row(alpha_), beta = row(beta_);
    // The first root item: nothing above its box, nothing below (no sibling follows).
    EXPECT_EQ(count(image, {server.midX, server.top}, {server.midX, server.midY - 5}), 0);
    // With the box open, there is no vertical stroke 2 pixels above the centre, but there is a
    // horizontal stroke 2 pixels left of it.
    EXPECT_EQ(image.pixel(server.midX - 4, server.midY), dots.rgb()); // the box's frame
    EXPECT_NE(image.pixel(server.midX, server.midY - 2), sign.rgb()); // open: a minus only
    EXPECT_EQ(image.pixel(server.midX - 2, server.midY), sign.rgb());
    // Alpha: a closed box with a plus, the line on above and below it to beta.
    EXPECT_EQ(image.pixel(alpha.midX, alpha.midY - 2), sign.rgb());
    // The lines are dotted, so only some pixels on a span have the dot colour. The checks
    // therefore ask for at least 2, or half the span.
    EXPECT_GE(count(image, {alpha.midX, alpha.top}, {alpha.midX, alpha.midY - 5}), 2);
    EXPECT_GE(count(image, {alpha.midX, alpha.midY + 5}, {alpha.midX, alpha.bottom}), 2);
    // beta, the last child: up to the middle and on to its icon, nothing below.
    const int across = beta.right - beta.midX + 1;
    EXPECT_GE(count(image, {beta.midX, beta.midY}, {beta.right, beta.midY}), across / 2);
    EXPECT_GE(count(image, {beta.midX, beta.top}, {beta.midX, beta.midY}), (beta.midY - beta.top) / 2);
    EXPECT_EQ(count(image, {beta.midX, beta.midY + 1}, {beta.midX, beta.bottom}), 0);
    // Opening Alpha turns its plus into a minus.
    tree_.Expand(alpha_, TVE_EXPAND);
    // The grab is a snapshot, so it is taken again after opening Alpha. Alpha's row stays where it
    // was because Gamma appears below it.
    image = viewport()->grab().toImage();
    EXPECT_NE(image.pixel(alpha.midX, alpha.midY - 2), sign.rgb());
    EXPECT_EQ(image.pixel(alpha.midX - 2, alpha.midY), sign.rgb());

    // The same items without TVS_HASLINES: no dots.
    CTreeCtrl plain;
    // A second tree, 1535, in the same host and without TVS_HASLINES.
    ASSERT_TRUE(
        plain.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, RECT{0, 0, 300, 280}, &host_, 1535));
    HTREEITEM top = plain.InsertItem("Server");
    plain.InsertItem("Alpha", top);
    HTREEITEM last = plain.InsertItem("beta", top);
    plain.Expand(top, TVE_EXPAND);
    ui::detail::TreeWidget* plainWidget = ui::detail::TreeWidgetOf(plain);
    plainWidget->raise();
    const QRect r = plainWidget->visualItemRect(ui::detail::TreeItemOf(plain, last));
    const QImage bare = plainWidget->viewport()->grab().toImage();
    // The whole indentation column left of beta's row, from top to bottom, must hold no
    // dot-coloured pixel.
    EXPECT_EQ(count(bare, {r.left() - indent, r.top()}, {r.left() - 1, r.bottom()}), 0);
}
