// The wait count without windows: nesting, threads, and the listener that the window layer
// hangs the cursor on.
#include "platform/uibase/waitcount.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace tsl::ui {
namespace {

// Records what the listener saw, read under its own lock.
class Listening : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(WaitCursorCount(), 0); }
    std::vector<bool> Seen()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<bool> seen_;
    tsltest::SeamGuard<std::function<void()>> listener_{SetWaitCursorListener, [this] {
                                                            const std::lock_guard<std::mutex> lock(mutex_);
                                                            // the count may be read from inside the listener
                                                            seen_.push_back(IsWaiting());
                                                        }};
};

TEST_F(Listening, NestedStretchesCrossZeroOnceEachWay)
{
    {
        CWaitCursor outer;
        {
            CWaitCursor inner;
            EXPECT_EQ(WaitCursorCount(), 2);
        }
        EXPECT_TRUE(IsWaiting());
    }
    EXPECT_FALSE(IsWaiting());
    EXPECT_EQ(Seen(), (std::vector<bool>{true, false}));
}

TEST_F(Listening, AnEndWithoutABeginIsIgnored)
{
    EndWaitCursor();
    EXPECT_EQ(WaitCursorCount(), 0);
    EXPECT_TRUE(Seen().empty());
    CWaitCursor one;
    EXPECT_EQ(WaitCursorCount(), 1);
}

TEST_F(Listening, RestoreAsksTheListenerOnlyWhileWaiting)
{
    CWaitCursor().Restore(); // begin, restore, end: the temporary goes with the statement
    EXPECT_EQ(Seen(), (std::vector<bool>{true, true, false}));
    {
        CWaitCursor wait;
        wait.Restore();
        wait.Restore();
    }
    EXPECT_EQ(Seen(), (std::vector<bool>{true, true, false, true, true, true, false}));
    // A stretch ended behind the object's back: nothing to restore, and its end is ignored.
    {
        CWaitCursor wait;
        EndWaitCursor();
        wait.Restore();
    }
    EXPECT_EQ(Seen(), (std::vector<bool>{true, true, false, true, true, true, false, true, false}));
}

TEST_F(Listening, ManyThreadsCountInAndOutToNothing)
{
    CWaitCursor held; // keeps the count above 0: no crossing while the threads run
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                BeginWaitCursor();
                EndWaitCursor();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(WaitCursorCount(), 1);
    EXPECT_EQ(Seen(), (std::vector<bool>{true}));
}

TEST(WaitCount, ARemovedListenerHearsNothing)
{
    int calls = 0;
    tsltest::SeamGuard listener(SetWaitCursorListener, [&] { ++calls; });
    {
        CWaitCursor wait;
    }
    EXPECT_EQ(calls, 2);
    listener.Set(nullptr);
    {
        CWaitCursor wait;
        wait.Restore();
    }
    EXPECT_EQ(calls, 2);
}

TEST(WaitCount, SettingAListenerGivesBackTheOneItReplaced)
{
    const tsltest::SeamGuard<std::function<void()>> held(SetWaitCursorListener); // empty now, and put back after
    int first = 0, second = 0;
    EXPECT_FALSE(SetWaitCursorListener([&] { ++first; }));
    const std::function<void()> replaced = SetWaitCursorListener([&] { ++second; });
    ASSERT_TRUE(replaced);
    replaced();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    const std::function<void()> last = SetWaitCursorListener(nullptr);
    ASSERT_TRUE(last);
    last();
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(SetWaitCursorListener(nullptr)) << "removed";
}

} // namespace
} // namespace tsl::ui
