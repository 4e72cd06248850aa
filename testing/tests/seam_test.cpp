// The seam guard: the value it sets holds for its life, and the one it replaced comes back at
// the end, also when a failed assertion leaves the test early and for a value only one owner
// may hold.
#include "testing/seam.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

int g_number = 0;
int SetNumber(int value)
{
    return std::exchange(g_number, value);
}

std::unique_ptr<std::string> g_owned;
std::unique_ptr<std::string> SetOwned(std::unique_ptr<std::string> value)
{
    return std::exchange(g_owned, std::move(value));
}

TEST(SeamGuard, SetsForItsLifeAndPutsBackWhatWasThere)
{
    struct Case {
        int before, during, later;
    } cases[] = {{0, 5, 5}, {7, 0, 9}, {-3, -3, 4}, {12, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.during));
        g_number = c.before;
        {
            tsltest::SeamGuard guard(SetNumber, c.during);
            EXPECT_EQ(g_number, c.during);
            guard.Set(c.later);
            EXPECT_EQ(g_number, c.later);
        }
        EXPECT_EQ(g_number, c.before) << "the first value replaced comes back, not the one Set replaced";
    }
    g_number = 0;
}

TEST(SeamGuard, WithoutAValueHoldsTheSeamEmpty)
{
    g_number = 42;
    {
        tsltest::SeamGuard<int> guard(SetNumber);
        EXPECT_EQ(g_number, 0);
        guard.Set(8);
        EXPECT_EQ(g_number, 8);
    }
    EXPECT_EQ(g_number, 42);
    g_number = 0;
}

// Sets the seam and leaves through a failed assertion before the end of the function.
void LeaveThroughAFailedAssertion()
{
    tsltest::SeamGuard guard(SetNumber, 99);
    ASSERT_EQ(g_number, -1) << "fails on purpose";
    g_number = 1000; // not reached
}

TEST(SeamGuard, AFailedAssertionThatLeavesEarlyStillPutsTheValueBack)
{
    g_number = 6;
    EXPECT_FATAL_FAILURE(LeaveThroughAFailedAssertion(), "fails on purpose");
    EXPECT_EQ(g_number, 6);
    g_number = 0;
}

TEST(SeamGuard, AnOwnedValueGoesBackToItsOwnerAndTheTestsOneIsDropped)
{
    g_owned = std::make_unique<std::string>("system");
    const std::string* system = g_owned.get();
    auto mine = std::make_unique<std::string>("test");
    const std::string* test = mine.get();
    {
        tsltest::SeamGuard guard(SetOwned, std::move(mine));
        EXPECT_EQ(g_owned.get(), test);
        guard.Set(std::make_unique<std::string>("second"));
        EXPECT_EQ(*g_owned, "second");
    }
    EXPECT_EQ(g_owned.get(), system) << "the very object that was there";
    EXPECT_EQ(*g_owned, "system");
    g_owned.reset();
}

// A seam that is a member of a process-wide object takes a captureless lambda as its setter.
struct Holder {
    std::function<int()> clock;
    std::function<int()> SetClock(std::function<int()> c) { return std::exchange(clock, std::move(c)); }
};
Holder& TheHolder()
{
    static Holder holder;
    return holder;
}

TEST(SeamGuard, AMemberSeamOfAProcessWideObjectThroughALambda)
{
    TheHolder().clock = [] { return 1; };
    {
        tsltest::SeamGuard<std::function<int()>> guard(
            [](std::function<int()> c) { return TheHolder().SetClock(std::move(c)); }, [] { return 2; });
        EXPECT_EQ(TheHolder().clock(), 2);
    }
    ASSERT_TRUE(TheHolder().clock);
    EXPECT_EQ(TheHolder().clock(), 1);
}

} // namespace
