// The tree control with a colour, a bold state and a font per item: the records behind the
// getters and setters, and what the control shows with them.
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/controls/treectrl.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tsl;
using namespace tsl::ui;

namespace {

// Fixture that builds a 240 by 160 host widget, creates the tree as its child with buttons and
// lines, adds "Router" with two children and expands it. It then shows the host and waits until it
// is exposed, so each test starts with a visible control whose items already have the control's
// own look.
class TreeExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostWidget_ = new QWidget;
        hostWidget_->resize(240, 160);
        AttachWidget(host_, hostWidget_, true);
        // An ASSERT in SetUp ends the test before its body when the control cannot be created, so
        // no test runs on a tree without a window.
        ASSERT_TRUE(tree_.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                                 RECT{0, 0, 240, 160}, &host_, 1600));
        // Every item starts with no colour, font or bold state of its own, which the first case
        // row relies on.
        root_ = tree_.InsertItem("Router");
        a_ = tree_.InsertItem("Laser left", root_);
        b_ = tree_.InsertItem("Fax", root_);
        tree_.Expand(root_, TVE_EXPAND);
        hostWidget_->show();
        ASSERT_TRUE(tsltest::WaitExposed(hostWidget_));
    }
    // Reads the font the item actually carries for column 0 under Qt::FontRole, reaching the item
    // through the private accessor. This shows what the control displays, not what the getters
    // report from the record.
    QFont Shown(HTREEITEM h) const { return ui::detail::TreeItemOf(tree_, h)->data(0, Qt::FontRole).value<QFont>(); }

    QWidget* hostWidget_ = nullptr;
    CWnd host_;
    CTreeCtrlEx tree_;
    HTREEITEM root_ = nullptr, a_ = nullptr, b_ = nullptr;
};

// Builds a LOGFONT from a face, a height, a weight and an italic flag. A negative height becomes a
// pixel size of its magnitude, so -16 shows as 16 pixels.
LOGFONT Face(const char* face, LONG height = -14, LONG weight = FW_NORMAL, BYTE italic = 0)
{
    LOGFONT lf;
    lf.lfFaceName = face;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    return lf;
}

TEST_F(TreeExTest, RecordsAsTheGettersAndSettersHaveThem)
{
    // Each row's change runs on top of all earlier rows, so every expectation is the state after
    // the whole sequence so far, not after that change alone.
    struct Case {
        const char* what;
        std::function<void()> change;
        COLORREF color; // GetItemColor of a_ afterwards
        bool hasFont;   // GetItemFont of a_
        bool bold;      // GetItemBold of a_
        bool record;    // a record exists
    };
    // Traced through the rows: bold alone sets only the state bit and makes no record; the first
    // font makes a record while the colour stays kDefaultColor. An empty face then drops the font
    // but keeps the record for the colour. Putting the colour back to kDefaultColor still leaves a
    // record.
    const Case cases[] = {
        {"nothing set", [] {}, CTreeCtrlEx::kDefaultColor, false, false, false},
        {"bold is the state, no record", [this] { tree_.SetItemBold(a_, true); }, CTreeCtrlEx::kDefaultColor, false,
         true, false},
        {"a font: the colour stays -1", [this] { tree_.SetItemFont(a_, Face("Liberation Serif")); },
         CTreeCtrlEx::kDefaultColor, true, true, true},
        {"a colour keeps the font", [this] { tree_.SetItemColor(a_, RGB(200, 0, 0)); }, RGB(200, 0, 0), true, true,
         true},
        {"an empty face: no font of its own", [this] { tree_.SetItemFont(a_, Face("")); }, RGB(200, 0, 0), false, true,
         true},
        {"bold cleared", [this] { tree_.SetItemBold(a_, false); }, RGB(200, 0, 0), false, false, true},
        {"colour -1 again", [this] { tree_.SetItemColor(a_, CTreeCtrlEx::kDefaultColor); }, CTreeCtrlEx::kDefaultColor,
         false, false, true},
    };
    // For each step, every view of item a_ must agree: colour, font presence, bold, the raw
    // TVIS_BOLD state bit and whether a record exists.
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(tree_.GetItemColor(a_), c.color) << c.what;
        LOGFONT lf;
        EXPECT_EQ(tree_.GetItemFont(a_, &lf), c.hasFont) << c.what;
        EXPECT_EQ(tree_.GetItemBold(a_), c.bold) << c.what;
        EXPECT_EQ((tree_.GetItemState(a_, TVIS_BOLD) & TVIS_BOLD) != 0, c.bold) << c.what;
        EXPECT_EQ(tree_.HasRecord(a_), c.record) << c.what;
    }
    // The other items are untouched.
    EXPECT_EQ(tree_.GetItemColor(b_), CTreeCtrlEx::kDefaultColor);
    // GetItemFont accepts a null LOGFONT pointer when only its answer is wanted.
    EXPECT_FALSE(tree_.GetItemFont(b_, nullptr));
    EXPECT_FALSE(tree_.HasRecord(b_));
}

TEST_F(TreeExTest, ItemsShowTheirColourFontAndBoldState)
{
    tree_.SetItemColor(a_, RGB(10, 10, 180));
    tree_.SetItemFont(a_, Face("Liberation Serif", -16, FW_NORMAL, 1));
    // b_ gets the bold state before its colour, so the colour record is added to an item that is
    // already bold.
    tree_.SetItemBold(b_, true);
    tree_.SetItemColor(b_, RGB(200, 0, 0));
    EXPECT_EQ(tree_.GetShownTextColor(a_), RGB(10, 10, 180));
    EXPECT_EQ(tree_.GetShownTextColor(b_), RGB(200, 0, 0));
    // An item with no colour of its own reports CLR_DEFAULT as its shown colour, not
    // kDefaultColor.
    EXPECT_EQ(tree_.GetShownTextColor(root_), CLR_DEFAULT);
    const QFont fa = Shown(a_);
    EXPECT_EQ(fa.family().toStdString(), "Liberation Serif");
    // The height of -16 given to Face is shown as a 16 pixel font.
    EXPECT_EQ(fa.pixelSize(), 16);
    EXPECT_TRUE(fa.italic());
    // The record's font is FW_NORMAL and a_ has no bold state yet, so the shown font is not bold.
    EXPECT_FALSE(fa.bold());
    // A bold state shows bold, with the record's font or the control's.
    EXPECT_TRUE(Shown(b_).bold());
    tree_.SetItemBold(a_, true);
    EXPECT_TRUE(Shown(a_).bold());
    EXPECT_EQ(Shown(a_).family().toStdString(), "Liberation Serif");
    // The bold state is the state bit: a heavy font of its own does not set it.
    tree_.SetItemBold(a_, false);
    // A record font with FW_BOLD weight is stored as the item's font, yet GetItemBold still
    // reports false.
    tree_.SetItemFont(a_, Face("Liberation Sans", -14, FW_BOLD));
    EXPECT_FALSE(tree_.GetItemBold(a_));
    // Saves a picture of the host with both items drawn in their own colours and fonts.
    SaveScreenshot(&host_, "treectrlex");
}

// While the control has focus, a selected item or a drop target shows CLR_DEFAULT instead of its
// own colour, so the highlight colours are used. Clearing the drop target brings the own colour
// back.
TEST_F(TreeExTest, SelectedItemKeepsTheHighlightColoursWhileFocused)
{
    tree_.SetItemColor(a_, RGB(10, 150, 10));
    tree_.SelectItem(a_);
    QApplication::setActiveWindow(hostWidget_);
    ui::detail::TreeWidgetOf(tree_)->setFocus();
    // Focus reaches the widget through the event loop, so the test waits for it before checking
    // colours.
    ASSERT_TRUE(tsltest::QtWaitUntil([this] { return ui::detail::TreeWidgetOf(tree_)->hasFocus(); }));
    EXPECT_EQ(tree_.GetShownTextColor(a_), CLR_DEFAULT);
    tree_.SetItemColor(b_, RGB(10, 150, 10));
    EXPECT_EQ(tree_.GetShownTextColor(b_), RGB(10, 150, 10));
    tree_.SelectDropTarget(b_);
    EXPECT_EQ(tree_.GetShownTextColor(b_), CLR_DEFAULT);
    tree_.SelectDropTarget(nullptr);
    EXPECT_EQ(tree_.GetShownTextColor(b_), RGB(10, 150, 10));
}

// Deleting an item, or all items, removes its record, and a stale handle reads back as
// kDefaultColor.
TEST_F(TreeExTest, ARecordGoesWithItsItem)
{
    tree_.SetItemColor(b_, RGB(1, 2, 3));
    tree_.SetItemFont(b_, Face("Liberation Serif"));
    ASSERT_TRUE(tree_.HasRecord(b_));
    // The handle is copied before DeleteItem so the test can go on using it after the item is
    // gone.
    const HTREEITEM gone = b_;
    ASSERT_TRUE(tree_.DeleteItem(b_));
    EXPECT_FALSE(tree_.HasRecord(gone));
    EXPECT_EQ(tree_.GetItemColor(gone), CTreeCtrlEx::kDefaultColor);
    // Setting on a handle that names no item makes no record.
    tree_.SetItemColor(gone, RGB(1, 2, 3));
    EXPECT_FALSE(tree_.HasRecord(gone));
    tree_.SetItemColor(a_, RGB(4, 5, 6));
    tree_.DeleteAllItems();
    EXPECT_FALSE(tree_.HasRecord(a_));
}

} // namespace
