// The window layer's value seams: the screen resolution and the tooltips' clock give back the
// value they replaced (0 or the steady clock for the system's own), so that a guard can put
// the first one back.
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/gdi.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

using namespace tsl::ui;

namespace {

TEST(LayerSeams, ScreenDpiGivesBackTheValueItReplaced)
{
    tsltest::SeamGuard<int> held(SetScreenDpi);
    const int screen = GetScreenDpi();
    struct Case {
        int set, replaced, inForce;
    } cases[] = {{120, 0, 120}, {192, 120, 192}, {-5, 192, screen}, {0, 0, screen}, {96, 0, 96}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetScreenDpi(c.set), c.replaced) << c.set;
        EXPECT_EQ(GetScreenDpi(), c.inForce) << c.set;
    }
}

TEST(LayerSeams, TooltipClockGivesBackTheClockItReplaced)
{
    tsltest::SeamGuard<std::function<std::int64_t()>> held(CToolTipCtrl::SetClock);
    const std::function<std::int64_t()> steady = CToolTipCtrl::SetClock([] { return std::int64_t(7); });
    ASSERT_TRUE(steady) << "the steady clock stands in for the empty value";
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    EXPECT_NEAR(double(steady()), double(now), 1000.0);
    const std::function<std::int64_t()> manual = CToolTipCtrl::SetClock(steady);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual(), 7);
}

} // namespace
