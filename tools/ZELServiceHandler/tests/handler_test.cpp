// The elevated service handler: its arguments, the compare-and-set of a request, one instance
// per service, and start, stop and end against the router simulator's service.
#include "tools/ZELServiceHandler/Handler.h"

#include "platform/eventlog.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace zelhandler;
using namespace tsl;

// The path ActionKeyPath builds from the key argument "tessaline\tslRouter".
const std::string kKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Handler\\Action";

std::string Handler()
{
    return tsltest::BuiltProgram("tools/ZELServiceHandler/ZELServiceHandler").string();
}

// The assertions only leave this helper, not the calling test.
void Write(std::uint64_t v)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, kKey), 0);
    ASSERT_EQ(k.SetQword("Value", v), 0);
}

std::uint64_t Value()
{
    std::uint64_t v = 99;
    EXPECT_TRUE(ReadRequest(kKey, v));
    return v;
}

TEST(HandlerArguments, OnlyTwoThatFit)
{
    // Each test gets a fresh TSL_ROOT folder.
    tsltest::TempRoot root;
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"tslRouter"}, 2},
        {{"tslRouter", "tessaline\\tslRouter", "more"}, 2},
        {{"tsl/Router", "tessaline\\tslRouter"}, 2},
        {{".hidden", "tessaline\\tslRouter"}, 2},
        {{"tslRouter", "tessaline\\..\\tslRouter"}, 2},
        {{"tslRouter", "tessaline\\\\tslRouter"}, 2},
        {{"tslRouter", "tessaline/tslRouter"}, 2},
        {{"tslRouter", "tessaline\\" + std::string(240, 'x')}, 2},
        {{"tslRouter", "tessaline\\tsl\nRouter"}, 2},
    };
    // Each case runs the built program as its own process and checks only its exit code.
    for (const Case& c : cases) {
        std::vector<std::string> argv{Handler()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CaptureResult r = RunAndCapture(argv, std::chrono::seconds(30));
        EXPECT_EQ(r.wait.code, c.code) << (c.args.size() > 1 ? c.args[1] : "-");
    }
    // 10 characters of "tessaline\" plus 204 make 214, the most that fits: 45 + 214 = 259.
    EXPECT_EQ(ActionKeyPath("tessaline\\tslRouter"), kKey);
    EXPECT_EQ(ActionKeyPath("tessaline\\" + std::string(204, 'x')).size(), 259u);
    // One character more reaches 260, which is refused.
    EXPECT_EQ(ActionKeyPath("tessaline\\" + std::string(205, 'x')), "");
}

TEST(HandlerRequests, CompareAndSetKeepsARequestWrittenMeanwhile)
{
    tsltest::TempRoot root;
    EXPECT_EQ(Value(), 0u); // no key yet: idle
    Write(1);
    // The wrong expected value must leave the request untouched.
    EXPECT_FALSE(CompareAndSet(kKey, 2, 0));
    EXPECT_EQ(Value(), 1u);
    EXPECT_TRUE(CompareAndSet(kKey, 1, 0));
    EXPECT_EQ(Value(), 0u);
}

TEST(HandlerRequests, EndsOnThreeOrWhenTheLauncherIsGone)
{
    tsltest::TempRoot root;
    std::atomic<bool> alive{true};
    std::atomic<bool> done{false};
    // A 5 ms poll keeps the waits short; the launcher is "alive" while the flag holds.
    RunOptions o{"tslRouter", kKey, std::chrono::milliseconds(5), [&] { return alive.load(); }};
    Write(9); // not a request: reported, left alone
    std::thread t([&] {
        zelhandler::Run(o);
        done = true;
    });
    // A warning from the handler's source shows that the stray value 9 was seen and refused.
    ASSERT_TRUE(tsltest::WaitUntil([] {
        for (const auto& r : ReadEventLog(EventLogPath()).records)
            if (r.source == kEventSource && r.type == EVENTLOG_WARNING_TYPE)
                return true;
        return false;
    }));
    EXPECT_EQ(Value(), 9u);
    // A refused value does not end the handler.
    EXPECT_FALSE(done);
    // The launcher check now fails, which must end Run on its next round.
    alive = false;
    ASSERT_TRUE(tsltest::WaitUntil([&] { return done.load(); }));
    t.join();

    done = false;
    alive = true;
    // Request 3 ends Run on its first round, and the value is left at 3.
    Write(3);
    std::thread t2([&] {
        zelhandler::Run(o);
        done = true;
    });
    ASSERT_TRUE(tsltest::WaitUntil([&] { return done.load(); }));
    t2.join();
    EXPECT_EQ(Value(), 3u);
}

// The program against the router simulator registered as "tslRouter".
TEST(HandlerProgram, StartsAndStopsTheServiceAndServesOnce)
{
    tsltest::TempRoot root;
    std::string sim = tsltest::BuiltProgram("peers/tslRouterSim/tslRouterSim").string();
    // Installs the simulator as the service "tslRouter" for the handler to start and stop.
    ASSERT_EQ(RunAndCapture({sim, "--install", "--port", "0"}, std::chrono::seconds(30)).wait.code, 0);
    // The handler starts idle.
    Write(0);
    SpawnOptions quiet;
    quiet.in = Redirect::Null();
    SpawnResult h = Spawn({Handler(), "tslRouter", "tessaline\\tslRouter"}, quiet);
    ASSERT_TRUE(h);
    // Event 1 is written after the lock is taken, so once it shows, the second handler below must
    // find the lock held.
    ASSERT_TRUE(tsltest::WaitUntil([] {
        for (const auto& r : ReadEventLog(EventLogPath()).records)
            if (r.source == kEventSource && r.eventId == 1)
                return true;
        return false;
    }));
    // A second handler for the same service is turned away.
    CaptureResult second = RunAndCapture({Handler(), "tslRouter", "tessaline\\tslRouter"}, std::chrono::seconds(30));
    // Code 1 means another handler already serves the service.
    EXPECT_EQ(second.wait.code, 1);

    Write(1);
    // A running service has a process id; 0 means none.
    EXPECT_TRUE(tsltest::WaitUntil([] { return QueryServiceProcessId("tslRouter") != 0; }));
    // The handler sets the request back to 0 before it starts the service.
    EXPECT_TRUE(tsltest::WaitUntil([] { return Value() == 0; }));
    Write(2);
    EXPECT_TRUE(tsltest::WaitUntil([] { return QueryServiceProcessId("tslRouter") == 0; }));
    // Request 3 ends the handler, which must exit normally with code 0.
    Write(3);
    WaitResult w = WaitForExit(h.pid, std::chrono::seconds(30));
    EXPECT_EQ(w.status, WaitResult::Status::Exited);
    EXPECT_EQ(w.code, 0);
}

} // namespace
