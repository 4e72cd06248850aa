// The event lines' way to the window thread: one wake-up per turn, turns bounded by their
// budget on an injected clock, and nothing lost between the reader and the turns.
#include "tslRouterAdmin/core/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace admin;

// A clock that moves on by one step whenever it is read.
struct SteppingClock {
    std::chrono::steady_clock::time_point t{};
    std::chrono::milliseconds step;
    std::chrono::steady_clock::time_point operator()() { return t += step; }
};

TEST(AdminEventQueue, OneWakeUpPerTurn)
{
    CRouterEventQueue q;
    EXPECT_TRUE(q.Push("a"));
    EXPECT_FALSE(q.Push("b")); // a turn is pending already
    EXPECT_FALSE(q.Push("c"));
    std::vector<std::string> seen;
    SteppingClock clock{{}, 1ms};
    EXPECT_FALSE(q.RunTurn([&](const std::string& l) { seen.push_back(l); }, std::ref(clock), 1h));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    // The queue ran dry: the next line wakes again.
    EXPECT_TRUE(q.Push("d"));
}

TEST(AdminEventQueue, ATurnEndsWhenItsBudgetIsSpent)
{
    struct Case {
        std::chrono::milliseconds step, budget;
        std::size_t lines, firstTurn;
    };
    // Each line costs one step of the clock (the first read starts the turn).
    const Case cases[] = {
        {1ms, 15ms, 100, 15},
        {1ms, 15ms, 10, 10}, // all fit
        {20ms, 15ms, 5, 1},  // a line longer than the budget: still one per turn
        {5ms, 15ms, 3, 3},   // the last line spends the budget, nothing is left
    };
    for (const auto& c : cases) {
        CRouterEventQueue q;
        for (std::size_t i = 0; i < c.lines; ++i)
            q.Push(std::to_string(i));
        SteppingClock clock{{}, c.step};
        std::vector<std::string> seen;
        const bool more = q.RunTurn([&](const std::string& l) { seen.push_back(l); }, std::ref(clock), c.budget);
        EXPECT_EQ(seen.size(), c.firstTurn) << c.lines;
        EXPECT_EQ(more, c.firstTurn < c.lines) << c.lines;
        EXPECT_EQ(q.Waiting(), c.lines - c.firstTurn);
        // While lines remain the turn stays pending: a push needs no wake-up of its own.
        EXPECT_EQ(q.Push("x"), !more) << c.lines;
        while (q.RunTurn([&](const std::string& l) { seen.push_back(l); }, std::ref(clock), c.budget)) {
        }
        ASSERT_EQ(seen.size(), c.lines + 1);
        for (std::size_t i = 0; i < c.lines; ++i)
            EXPECT_EQ(seen[i], std::to_string(i));
    }
}

TEST(AdminEventQueue, DroppedWhenNoWindowTakesThem)
{
    CRouterEventQueue q;
    EXPECT_TRUE(q.Push("a"));
    q.DropAll();
    EXPECT_EQ(q.Waiting(), 0u);
    EXPECT_TRUE(q.Push("b"));
}

TEST(AdminEventQueue, LinesFromAnotherThreadAllArriveInOrder)
{
    CRouterEventQueue q;
    std::atomic<int> wakes{0};
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i)
            if (q.Push(std::to_string(i)))
                ++wakes;
    });
    std::vector<std::string> seen;
    int turns = 0;
    while (seen.size() < 20000) {
        // A turn runs only for a wake-up that was asked for, as the window's message does.
        if (turns < wakes.load()) {
            while (q.RunTurn([&](const std::string& l) { seen.push_back(l); })) {
            }
            ++turns;
        } else {
            std::this_thread::yield();
        }
    }
    reader.join();
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(seen[std::size_t(i)], std::to_string(i));
    EXPECT_EQ(q.Waiting(), 0u);
}

} // namespace
