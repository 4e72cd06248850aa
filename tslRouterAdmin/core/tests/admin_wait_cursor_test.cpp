// The counted wait cursor: nested, across threads, and while a batch is being sent.
#include "peers/tslRouterSim/RouterSim.h"
#include "testing/wait.h"
#include "tslRouterClient/RouterClient.h"
#include "tslRouterAdmin/core/WaitCursor.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterClient/tests/test_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(AdminWaitCursor, StaysUntilTheOuterOneEnds)
{
    CWaitCursorManager m;
    std::vector<bool> crossings;
    m.SetListener([&](bool waiting) { crossings.push_back(waiting); });
    {
        CPersistentWaitCursor outer(m);
        {
            CPersistentWaitCursor inner(m);
            EXPECT_EQ(m.Count(), 2);
        }
        EXPECT_TRUE(m.IsWaiting());
    }
    EXPECT_FALSE(m.IsWaiting());
    EXPECT_EQ(crossings, (std::vector<bool>{true, false}));
    m.End(); // an unmatched end leaves the count at 0
    EXPECT_EQ(m.Count(), 0);
}

// The frame's owner begins a wait when a batch starts and ends it when the batch ends; the
// batch thread posts both.
class WaitingOwner final : public IRouterOwner {
public:
    explicit WaitingOwner(CWaitCursorManager& m) : m_(m) {}
    void PostRouterEvent(std::string) override {}
    void PostBatchProgress(int kind, long) override
    {
        if (kind == kBatchBegin)
            m_.Begin();
        else if (kind == kBatchEnd)
            m_.End();
    }

private:
    CWaitCursorManager& m_;
};

TEST(AdminWaitCursor, ShowsWhileABatchRuns)
{
    RouterSim sim;
    sim.LoadListing("200- ROT/RT01\n201- PRT/P1 W\n");
    ASSERT_EQ(sim.Start(), 0u);
    CWaitCursorManager m;
    WaitingOwner owner(m);
    RecordingLog log;
    auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    o.timings.settle = 0ms;
    o.timings.reader.replyUnit = 20ms;
    CtslDatabase db(o, &log, &owner);
    ASSERT_EQ(db.Connect("127.0.0.1", sim.Port(), "u", "p"), 0);
    std::vector<bool> crossings;
    bool batchRunningAtBegin = false;
    std::mutex mutex;
    m.SetListener([&](bool waiting) {
        std::lock_guard<std::mutex> lock(mutex);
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
    EXPECT_FALSE(m.IsWaiting());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(crossings, (std::vector<bool>{true, false}));
    EXPECT_TRUE(batchRunningAtBegin);
}

} // namespace
