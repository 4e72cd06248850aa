// A resizable window: anchored controls, the start size as the minimum, and the placement
// saved in the profile and brought back without drift, onto the available screen.
#include "platform/ui/framework/resizable.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/profile.h"
#include "testing/temp_root.h"
#include "platform/ui/tests/qtwait.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace tsl;
using namespace tsl::ui;

namespace {

// A window of 294 x 213 with a tree and two buttons, as the router picker has them.
struct Picker {
    // Each child gets its geometry before layout.Attach, so every anchor is taken relative to
    // these start positions. The window is sized to 294 x 213 before attaching, and that start
    // size becomes its minimum, as the first test checks.
    Picker()
    {
        widget = new QWidget;
        widget->resize(294, 213);
        AttachWidget(wnd, widget, true);
        AttachWidget(tree, new QTreeWidget(widget), false);
        tree.SetDlgCtrlID(1534);
        WidgetOf(&tree)->setGeometry(7, 7, 280, 178);
        AttachWidget(ok, new QPushButton("OK", widget), false);
        ok.SetDlgCtrlID(1);
        WidgetOf(&ok)->setGeometry(183, 192, 50, 14);
        AttachWidget(cancel, new QPushButton("Cancel", widget), false);
        cancel.SetDlgCtrlID(2);
        WidgetOf(&cancel)->setGeometry(237, 192, 50, 14);
        layout.Attach(&wnd);
        // The tree is anchored at both corners, so it grows with the window. A window 100 wider
        // and 60 taller gives 280+100 by 178+60, that is 380 x 238.
        layout.AddAnchor(1534, TOP_LEFT, BOTTOM_RIGHT);
        // The buttons keep their size and their distance to the bottom right. When the window
        // grows by 100 x 60, OK moves from (183,192) to (283,252).
        layout.AddAnchor(1, BOTTOM_RIGHT);
        layout.AddAnchor(2, BOTTOM_RIGHT);
    }
    QWidget* widget;
    CWnd wnd;
    CWnd tree, ok, cancel;
    CResizableLayout layout;
};

TEST(Resizable, ControlsFollowTheirAnchorsAndTheStartIsTheMinimum)
{
    Picker p;
    p.widget->show();
    ASSERT_TRUE(tsltest::WaitExposed(p.widget));
    EXPECT_EQ(p.widget->minimumSize(), QSize(294, 213));
    p.widget->resize(394, 273);
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return p.widget->width() == 394; }));
    EXPECT_EQ(WidgetOf(&p.tree)->geometry(), QRect(7, 7, 380, 238));
    EXPECT_EQ(WidgetOf(&p.ok)->geometry(), QRect(283, 252, 50, 14));
    EXPECT_EQ(WidgetOf(&p.cancel)->geometry(), QRect(337, 252, 50, 14));
    // Going back to the start size must give exactly the start geometry again.
    p.widget->resize(294, 213);
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return p.widget->width() == 294; }));
    EXPECT_EQ(WidgetOf(&p.tree)->geometry(), QRect(7, 7, 280, 178));
}

TEST(Resizable, PlacementRoundTripsWithoutDriftAndStaysOnScreen)
{
    tsltest::TempRoot root;
    AppProfile profile;
    profile.SetRegistryKey("Zelvant Datentechnik\\tessaline");
    profile.SetProfileName("tslRouterAdmin");
    QRect placed;
    {
        Picker p;
        p.widget->setGeometry(120, 90, 400, 300);
        p.widget->show();
        ASSERT_TRUE(tsltest::WaitExposed(p.widget));
        placed = p.widget->geometry();
        // EnableSaveRestore succeeds when the profile has no entry yet, and it leaves the shown
        // geometry as it is.
        ASSERT_TRUE(p.layout.EnableSaveRestore("Settings", "ObjTree", &profile)); // nothing saved yet
        EXPECT_EQ(p.widget->geometry(), placed);
        p.widget->hide(); // saves
    }
    // The entry takes right and bottom as left+width and top+height. A window at 120,90 of 400 x
    // 300 would read 1,120,90,520,390,0.
    EXPECT_EQ(profile.GetProfileString("Settings", "ObjTree", ""),
              "1," + std::to_string(placed.left()) + "," + std::to_string(placed.top()) + "," +
                  std::to_string(placed.left() + placed.width()) + "," +
                  std::to_string(placed.top() + placed.height()) + ",0");
    // Two restore-and-save rounds must land on the same rectangle each time, so reading the entry
    // back adds no one-pixel drift.
    for (int round = 0; round < 2; ++round) {
        Picker p;
        ASSERT_TRUE(p.layout.EnableSaveRestore("Settings", "ObjTree", &profile));
        p.widget->show();
        ASSERT_TRUE(tsltest::WaitExposed(p.widget));
        EXPECT_EQ(p.widget->geometry(), placed) << round;
        // The restored 400 x 300 window is 106 x 87 larger than the 294 x 213 start, and the tree
        // grows by exactly that.
        EXPECT_EQ(WidgetOf(&p.tree)->geometry(), QRect(7, 7, 280 + 106, 178 + 87)) << round;
        p.widget->hide();
    }
    // Saved far off the screen: brought back onto it.
    profile.WriteProfileString("Settings", "ObjTree", "1,30000,30000,30400,30300,0");
    Picker p;
    ASSERT_TRUE(p.layout.EnableSaveRestore("Settings", "ObjTree", &profile));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the position is corrected. The size from the entry, 30400-30000 by 30300-30000, is
    // kept.
    EXPECT_TRUE(screen.contains(p.widget->geometry())) << p.widget->geometry().x();
    EXPECT_EQ(p.widget->size(), QSize(400, 300));
}

} // namespace
