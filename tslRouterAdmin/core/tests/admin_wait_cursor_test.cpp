// The counted wait cursor: nested, across threads, and while a batch is being sent.
#include "peers/tslRouterSim/RouterSim.h"
#include "testing/seam.h"
#include "testing/wait.h"
#include "tslRouterClient/RouterClient.h"
#include "tslRouterAdmin/core/WaitCursor.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterClient/tests/test_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace router;
using namespace admin;

// The application's wait count as the window layer hears it: each crossing of 0.
class Crossings {
public:
    std::vector<bool> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<bool> seen_;
    tsltest::SeamGuard<std::function<void()>> listener_{tsl::ui::SetWaitCursorListener, [this] {
                                                            std::lock_guard<std::mutex> lock(mutex_);
                                                            seen_.push_back(tsl::ui::IsWaiting());
                                                        }};
};

TEST(AdminWaitCursor, StaysUntilTheOuterOneEnds)
{
    Crossings crossings;
    {
        CPersistentWaitCursor outer;
        {
            CPersistentWaitCursor inner;
            EXPECT_EQ(tsl::ui::WaitCursorCount(), 2);
        }
        EXPECT_TRUE(tsl::ui::IsWaiting());
    }
    EXPECT_FALSE(tsl::ui::IsWaiting());
    EXPECT_EQ(crossings.Seen(), (std::vector<bool>{true, false}));
    tsl::ui::EndWaitCursor(); // an unmatched end leaves the count at 0
    EXPECT_EQ(tsl::ui::WaitCursorCount(), 0);
}

TEST(AdminWaitCursor, AStretchOnAnotherThreadCounts)
{
    Crossings crossings;
    std::atomic<bool> release{false};
    std::atomic<bool> begun{false};
    std::thread batch([&] {
        CPersistentWaitCursor wait;
        begun = true;
        tsltest::WaitUntil([&] { return release.load(); });
    });
    ASSERT_TRUE(tsltest::WaitUntil([&] { return begun.load(); }));
    EXPECT_TRUE(tsl::ui::IsWaiting());
    release = true;
    batch.join();
    EXPECT_FALSE(tsl::ui::IsWaiting());
    EXPECT_EQ(crossings.Seen(), (std::vector<bool>{true, false}));
}

// The frame's owner begins a wait when a batch starts and ends it when the batch ends; the
// batch thread posts both.
class WaitingOwner final : public IRouterOwner {
public:
    void PostRouterEvent(std::string) override {}
    void PostBatchProgress(int kind, long) override
    {
        if (kind == kBatchBegin)
            tsl::ui::BeginWaitCursor();
        else if (kind == kBatchEnd)
            tsl::ui::EndWaitCursor();
    }
};

TEST(AdminWaitCursor, ShowsWhileABatchRuns)
{
    routersim::RouterSim sim;
    sim.LoadListing("200- ROT/RT01\n201- PRT/P1 W\n");
    ASSERT_EQ(sim.Start(), 0u);
    WaitingOwner owner;
    RecordingLog log;
    auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    o.timings.settle = 0ms;
    o.timings.reader.replyUnit = 20ms;
    CtslDatabase db(o, &log, &owner);
    ASSERT_EQ(db.Connect("127.0.0.1", sim.Port(), "u", "p"), 0);
    std::vector<bool> crossings;
    bool batchRunningAtBegin = false;
    std::mutex mutex;
    tsltest::SeamGuard listener(tsl::ui::SetWaitCursorListener, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        const bool waiting = tsl::ui::IsWaiting();
        if (waiting)
            batchRunningAtBegin = db.IsBatchRunning();
        crossings.push_back(waiting);
    });
    ASSERT_TRUE(db.StartCommand());
    db.SendCommand("SETJ PRT/P1/1 H\r\n");
    db.SendCommand("SETJ PRT/P1/2 H\r\n");
    ASSERT_TRUE(db.EndCommand());
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !crossings.empty();
    }));
    db.WaitForBatch();
    listener.Set(nullptr);
    EXPECT_FALSE(tsl::ui::IsWaiting());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(crossings, (std::vector<bool>{true, false}));
    EXPECT_TRUE(batchRunningAtBegin);
}

} // namespace
