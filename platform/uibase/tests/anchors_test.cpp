// Anchored layout as arithmetic.
#include "platform/uibase/anchors.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tsl::ui;

namespace {

TEST(Anchors, ControlsFollowTheirAnchors)
{
    // A 294 x 213 client area grown by 100 x 60.
    const CRect tree{7, 7, 287, 185};
    const CRect ok{183, 192, 233, 206};
    struct Case {
        CRect initial;
        AnchorPoint tl, br;
        CRect expected;
    };
    const std::vector<Case> cases = {
        {tree, TOP_LEFT, BOTTOM_RIGHT, {7, 7, 387, 245}},     {ok, BOTTOM_RIGHT, BOTTOM_RIGHT, {283, 252, 333, 266}},
        {ok, BOTTOM_LEFT, BOTTOM_LEFT, {183, 252, 233, 266}}, {ok, TOP_CENTER, TOP_CENTER, {233, 192, 283, 206}},
        {ok, MIDDLE_CENTER, NOANCHOR, {233, 222, 283, 236}},  {tree, TOP_LEFT, TOP_LEFT, tree},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnchoredRect(c.initial, 294, 213, c.tl, c.br, 394, 273), c.expected)
            << c.tl.cx << "/" << c.tl.cy << " " << c.br.cx << "/" << c.br.cy;
}

TEST(Anchors, GrowingAndShrinkingBackGivesTheStartAgain)
{
    const CRect r{10, 20, 60, 40};
    for (int w : {295, 301, 333, 799})
        for (int h : {214, 250, 999}) {
            const CRect grown = AnchoredRect(r, 294, 213, MIDDLE_CENTER, BOTTOM_RIGHT, w, h);
            // Relative to the grown state, going back is the inverse change.
            const CRect back = AnchoredRect(grown, w, h, MIDDLE_CENTER, BOTTOM_RIGHT, 294, 213);
            EXPECT_EQ(back, r) << w << "x" << h;
        }
}

// Keep flags are anchor points: every combination, against the rule written out per value.
TEST(Anchors, KeepFlagsAreAnchorPoints)
{
    EXPECT_EQ(AnchorsForKeep(KEEP_LEFT | KEEP_TOP | KEEP_WIDTH | KEEP_HEIGHT), (AnchorPair{TOP_LEFT, TOP_LEFT}));
    EXPECT_EQ(AnchorsForKeep(KEEP_LEFT | KEEP_TOP), (AnchorPair{TOP_LEFT, BOTTOM_RIGHT}));
    EXPECT_EQ(AnchorsForKeep(KEEP_WIDTH | KEEP_HEIGHT), (AnchorPair{BOTTOM_RIGHT, BOTTOM_RIGHT}));
    EXPECT_EQ(AnchorsForKeep(0), (AnchorPair{BOTTOM_RIGHT, {200, 200}})); // moves and grows
    const CRect initial{10, 20, 110, 70};                                 // 100 x 50 in a client of 400 x 300
    for (unsigned flags = 0; flags < 16; ++flags)
        for (const auto& [w, h] : {std::pair{400, 300}, std::pair{470, 330}, std::pair{380, 290}}) {
            const int dw = w - 400, dh = h - 300;
            const int left = (flags & KEEP_LEFT) ? 10 : 10 + dw;
            const int top = (flags & KEEP_TOP) ? 20 : 20 + dh;
            const int width = (flags & KEEP_WIDTH) ? 100 : 100 + dw;
            const int height = (flags & KEEP_HEIGHT) ? 50 : 50 + dh;
            EXPECT_EQ(KeptRect(initial, initial, 400, 300, flags, w, h), (CRect{left, top, left + width, top + height}))
                << flags << " " << w << "x" << h;
        }
}

TEST(Anchors, KeptValuesComeFromWhereTheControlIsNow)
{
    // Moved to 30,5 and sized 200 x 22 by someone else; left and size are kept, top follows.
    const CRect r =
        KeptRect({10, 350, 310, 370}, {30, 5, 230, 27}, 600, 400, KEEP_LEFT | KEEP_WIDTH | KEEP_HEIGHT, 700, 410);
    EXPECT_EQ(r, (CRect{30, 360, 230, 382}));
}

} // namespace
