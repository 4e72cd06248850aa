// Anchored layout and saved placements as arithmetic.
#include "platform/uibase/anchors.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tsl::ui;

namespace {

TEST(Anchors, ControlsFollowTheirAnchors)
{
    // A 294 x 213 client area grown by 100 x 60.
    const AnchorRect tree{7, 7, 287, 185};
    const AnchorRect ok{183, 192, 233, 206};
    struct Case {
        AnchorRect initial;
        AnchorPoint tl, br;
        AnchorRect expected;
    };
    const std::vector<Case> cases = {
        {tree, TOP_LEFT, BOTTOM_RIGHT, {7, 7, 387, 245}},
        {ok, BOTTOM_RIGHT, BOTTOM_RIGHT, {283, 252, 333, 266}},
        {ok, BOTTOM_LEFT, BOTTOM_LEFT, {183, 252, 233, 266}},
        {ok, TOP_CENTER, TOP_CENTER, {233, 192, 283, 206}},
        {ok, MIDDLE_CENTER, NOANCHOR, {233, 222, 283, 236}},
        {tree, TOP_LEFT, TOP_LEFT, tree},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnchoredRect(c.initial, 294, 213, c.tl, c.br, 394, 273), c.expected)
            << c.tl.cx << "/" << c.tl.cy << " " << c.br.cx << "/" << c.br.cy;
}

TEST(Anchors, GrowingAndShrinkingBackGivesTheStartAgain)
{
    const AnchorRect r{10, 20, 60, 40};
    for (int w : {295, 301, 333, 799})
        for (int h : {214, 250, 999}) {
            const AnchorRect grown = AnchoredRect(r, 294, 213, MIDDLE_CENTER, BOTTOM_RIGHT, w, h);
            // Relative to the grown state, going back is the inverse change.
            const AnchorRect back = AnchoredRect(grown, w, h, MIDDLE_CENTER, BOTTOM_RIGHT, 294, 213);
            EXPECT_EQ(back, r) << w << "x" << h;
        }
}

TEST(Placement, RoundTripsAndRefusesOtherTexts)
{
    const Placement p{{-20, 30, 700, 500}, true};
    const std::string text = FormatPlacement(p);
    EXPECT_EQ(text, "1,-20,30,700,500,1");
    EXPECT_EQ(ParsePlacement(text), p);
    for (const char* bad : {"", "1,0,0,10", "2,0,0,10,10,0", "1,0,0,10,10,0x", "1,10,0,10,10,0", "1,0,0,10,10,2",
                            "WINDOWPLACEMENT"})
        EXPECT_FALSE(ParsePlacement(bad).has_value()) << bad;
}

TEST(Placement, ClampKeepsTheWindowOnTheAvailableScreen)
{
    const AnchorRect screen{0, 0, 1024, 768};
    struct Case {
        AnchorRect in, out;
    };
    const std::vector<Case> cases = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},  // inside: unchanged
        {{900, 700, 1200, 900}, {724, 568, 1024, 768}}, // off the bottom right: moved in
        {{-300, -50, 0, 150}, {0, 0, 300, 200}},        // off the top left
        {{0, 0, 3000, 2000}, {0, 0, 1024, 768}},        // larger than the screen: shrunk
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampToArea(c.in, screen, 150, 100), c.out);
    // The minimum wins over a tiny screen.
    EXPECT_EQ(ClampToArea({0, 0, 50, 50}, {0, 0, 100, 80}, 150, 100), (AnchorRect{0, 0, 150, 100}));
}

} // namespace
