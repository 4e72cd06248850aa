#include "tslTools/tslAuditWizzard/core/Layout.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

LayoutSlot ResultSlot()
{
    // A window of 620 x 440 with a client area of 600 x 400.
    LayoutSlot slot = InitLayout({620, 440}, {600, 400});
    const std::map<int, LayoutRect> controls = {
        {1024, {10, 40, 580, 300}}, {1028, {10, 350, 300, 20}}, {1027, {400, 360, 90, 25}}, {1026, {500, 360, 90, 25}}};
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
         {{1024, {10, 40, 580, 300}},
          {1028, {10, 350, 300, 20}},
          {1027, {400, 360, 90, 25}},
          {1026, {500, 360, 90, 25}}}},
        // 100 wider: the list widens by 100, both buttons move right by 100, the notice stays.
        {{700, 400},
         {{1024, {10, 40, 680, 300}},
          {1028, {10, 350, 300, 20}},
          {1027, {500, 360, 90, 25}},
          {1026, {600, 360, 90, 25}}}},
        // 50 higher: the list grows, notice and buttons move down.
        {{600, 450},
         {{1024, {10, 40, 580, 350}},
          {1028, {10, 400, 300, 20}},
          {1027, {400, 410, 90, 25}},
          {1026, {500, 410, 90, 25}}}},
        {{800, 600},
         {{1024, {10, 40, 780, 500}},
          {1028, {10, 550, 300, 20}},
          {1027, {600, 560, 90, 25}},
          {1026, {700, 560, 90, 25}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyLayout(slot, c.client), c.placed) << c.client.width << "x" << c.client.height;
}

TEST(LayoutEngine, KeptValuesComeFromThePresentRectangle)
{
    const LayoutSlot slot = ResultSlot();
    // The notice was moved by someone else: its kept left edge and size follow it.
    const auto placed = ApplyLayout(slot, {700, 410}, [](int id) {
        return id == 1028 ? std::optional<LayoutRect>({30, 0, 200, 22}) : std::nullopt;
    });
    EXPECT_EQ(placed[1], (PlacedControl{1028, {30, 360, 200, 22}}));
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
        AddLayoutControl(slot, 0, 2000 + i, LayoutRect{});
    EXPECT_EQ(slot.controls.size(), kMaxLayoutControls);
}

} // namespace
} // namespace audit
