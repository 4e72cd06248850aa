#include "tslTools/tslAuditWizzard/core/Layout.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

LayoutSlot ResultSlot()
{
    // A window of 620 x 440 with a client area of 600 x 400.
    LayoutSlot slot = InitLayout({620, 440}, {600, 400});
    const std::map<int, CRect> controls = {{1024, {10, 40, 590, 340}},
                                           {1028, {10, 350, 310, 370}},
                                           {1027, {400, 360, 490, 385}},
                                           {1026, {500, 360, 590, 385}}};
    for (const LayoutEntry& e : kResultLayout)
        EXPECT_TRUE(AddLayoutControl(slot, e.flags, e.id, controls.at(e.id)));
    return slot;
}

TEST(LayoutEngine, AnchorsFollowTheSizeChange)
{
    const LayoutSlot slot = ResultSlot();
    struct Case {
        LayoutSize client;
        std::vector<PlacedControl> placed;
    } cases[] = {
        {{600, 400},
         {{1024, {10, 40, 590, 340}},
          {1028, {10, 350, 310, 370}},
          {1027, {400, 360, 490, 385}},
          {1026, {500, 360, 590, 385}}}},
        // 100 wider: the list widens by 100, both buttons move right by 100, the notice stays.
        {{700, 400},
         {{1024, {10, 40, 690, 340}},
          {1028, {10, 350, 310, 370}},
          {1027, {500, 360, 590, 385}},
          {1026, {600, 360, 690, 385}}}},
        // 50 higher: the list grows, notice and buttons move down.
        {{600, 450},
         {{1024, {10, 40, 590, 390}},
          {1028, {10, 400, 310, 420}},
          {1027, {400, 410, 490, 435}},
          {1026, {500, 410, 590, 435}}}},
        {{800, 600},
         {{1024, {10, 40, 790, 540}},
          {1028, {10, 550, 310, 570}},
          {1027, {600, 560, 690, 585}},
          {1026, {700, 560, 790, 585}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyLayout(slot, c.client), c.placed) << c.client.width << "x" << c.client.height;
}

TEST(LayoutEngine, KeptValuesComeFromThePresentRectangle)
{
    const LayoutSlot slot = ResultSlot();
    // The notice was moved by someone else: its kept left edge and size follow it.
    const auto placed = ApplyLayout(slot, {700, 410}, [](int id) {
        return id == 1028 ? std::optional<CRect>({30, 0, 230, 22}) : std::nullopt;
    });
    EXPECT_EQ(placed[1], (PlacedControl{1028, {30, 360, 230, 382}}));
}

TEST(LayoutEngine, LimitsAndRegistration)
{
    LayoutSlot slot = ResultSlot();
    const LayoutMinMax m = GetLayoutMinMax(slot);
    EXPECT_EQ(m.minTrack, (LayoutSize{620, 440}));
    EXPECT_EQ(m.maxTrack, (LayoutSize{1920, 1080}));
    EXPECT_EQ(m.maxSize, (LayoutSize{1920, 1080}));
    EXPECT_EQ(m.maxX, 10);
    EXPECT_EQ(m.maxY, 20);
    // A control the dialog does not have is passed over; at most 32 are kept.
    EXPECT_FALSE(AddLayoutControl(slot, 3, 9999, std::nullopt));
    EXPECT_EQ(slot.controls.size(), 4u);
    for (int i = 0; i < 40; ++i)
        AddLayoutControl(slot, 0, 2000 + i, CRect{});
    EXPECT_EQ(slot.controls.size(), kMaxLayoutControls);
}

} // namespace
} // namespace audit
