// Saved placements and the one rule that keeps a window on a work area.
#include "platform/uibase/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace tsl::ui;

namespace {

TEST(Placement, RoundTripsAndRefusesOtherTexts)
{
    const Placement p{{-20, 30, 700, 500}, true};
    const std::string text = FormatPlacement(p);
    EXPECT_EQ(text, "1,-20,30,700,500,1");
    EXPECT_EQ(ParsePlacement(text), p);
    for (const char* bad :
         {"", "1,0,0,10", "2,0,0,10,10,0", "1,0,0,10,10,0x", "1,10,0,10,10,0", "1,0,0,10,10,2", "WINDOWPLACEMENT"})
        EXPECT_FALSE(ParsePlacement(bad).has_value()) << bad;
}

TEST(Placement, ClampKeepsTheWindowOnTheAvailableScreen)
{
    const CRect screen{0, 0, 1024, 768};
    struct Case {
        CRect in, out;
    };
    const std::vector<Case> cases = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},   // inside: unchanged
        {{900, 700, 1200, 900}, {724, 568, 1024, 768}}, // off the bottom right: moved in
        {{-300, -50, 0, 150}, {0, 0, 300, 200}},        // off the top left
        {{0, 0, 3000, 2000}, {0, 0, 1024, 768}},        // larger than the screen: shrunk
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToArea(c.in, screen, 150, 100), c.out);
    // The minimum wins over a tiny screen.
    EXPECT_EQ(ClampToArea({0, 0, 50, 50}, {0, 0, 100, 80}, 150, 100), (CRect{0, 0, 150, 100}));
}

// The administrator's frame rectangles, with its minimum of 150 x 100 (the same cases that
// held for its own clamp before it used this one).
TEST(Placement, FrameRectanglesOnOneScreen)
{
    const std::vector<CRect> screen{{0, 0, 1024, 768}};
    struct Case {
        CRect in, out;
    };
    const Case cases[] = {
        {{50, 50, 600, 400}, {50, 50, 600, 400}},
        {{3000, 2000, 3550, 2350}, {474, 418, 1024, 768}}, // off the screen: moved in
        {{-500, -40, 50, 310}, {0, 0, 550, 350}},
        {{0, 0, 5000, 5000}, {0, 0, 1024, 768}},      // larger than the screen: cut
        {{100, 100, 110, 105}, {100, 100, 250, 200}}, // below the minimum size
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepOnWorkArea(c.in, screen, 150, 100), c.out) << c.in.left << "," << c.in.top;
}

TEST(Placement, TheWorkAreaIsTheOneTheWindowOverlapsMostElseTheNearest)
{
    // The primary screen first, a second one to its right whose task bar takes 40 pixels.
    const CRect primary{0, 0, 1920, 1040};
    const CRect second{1920, 0, 3200, 984};
    const std::vector<CRect> areas{primary, second};
    struct Case {
        const char* what;
        CRect in;
        CRect area;
    };
    const Case cases[] = {
        {"inside the primary", {100, 100, 500, 400}, primary},
        {"inside the second", {2000, 100, 2400, 400}, second},
        {"mostly on the second", {1800, 100, 2400, 400}, second},
        {"mostly on the primary", {1500, 100, 2000, 400}, primary},
        {"even split: the earlier", {1720, 100, 2120, 400}, primary},
        {"far right of both", {5000, 100, 5400, 400}, second},
        {"above the primary", {100, -900, 500, -500}, primary},
        {"below the second", {2500, 2000, 2900, 2300}, second},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkAreaFor(c.in, areas), c.area) << c.what;
    EXPECT_FALSE(WorkAreaFor({0, 0, 10, 10}, {}).has_value());

    // Kept on its area: a window hanging over the second screen's task bar moves up.
    EXPECT_EQ(KeepOnWorkArea({2000, 800, 2400, 1100}, areas, 150, 100), (CRect{2000, 684, 2400, 984}));
    // Without a known screen it stays where it was put.
    EXPECT_EQ(KeepOnWorkArea({-5, -5, 10, 10}, {}, 150, 100), (CRect{-5, -5, 10, 10}));
}

TEST(Placement, AbsurdStoredRectanglesEndOnTheScreen)
{
    const std::vector<CRect> screen{{0, 0, 1024, 768}};
    const CRect r = KeepOnWorkArea({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, screen, 150, 100);
    EXPECT_EQ(r, (CRect{0, 0, 1024, 768}));
    const CRect far = KeepOnWorkArea({INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, screen, 150, 100);
    EXPECT_EQ(far, (CRect{874, 668, 1024, 768}));
}

} // namespace
