// The service host end to end: the test service started through tslsc, killed, ended and
// stopped in the ways a running service ends, and what the host did as tslsc query shows it.
#include "platform/services.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>

using namespace tsl;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kService = "tslTestSvc";

CaptureResult Exec(std::vector<std::string> argv)
{
    return RunAndCapture(argv, std::chrono::seconds(60));
}

CaptureResult Sc(std::vector<std::string> args)
{
    args.insert(args.begin(), tsltest::BuiltProgram("tools/tslsc/tslsc").string());
    return Exec(args);
}

long Pid()
{
    return QueryServiceProcessId(kService);
}

// The host has ended: nothing can start the service any more.
bool HostGone()
{
    return QueryServiceRecovery(kService).hostPid == 0;
}

// Running again, in another process than `old`.
bool RunningAgain(long old)
{
    const long pid = Pid();
    return pid > 0 && pid != old;
}

std::int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto r = Exec({tsltest::BuiltProgram("tools/tsltestsvc/tsltestsvc").string(), "-i"});
        ASSERT_EQ(r.errors, kService + " installed\n");
    }
    void TearDown() override
    {
        Sc({"stop", kService});
        tsltest::WaitUntil(HostGone);
    }
    // Short delays as the registration records them, in ms; the reset period in seconds.
    void Actions(const std::string& reset, const std::string& actions)
    {
        ASSERT_EQ(Sc({"failure", kService, "reset=", reset, "actions=", actions}).wait.code, 0);
    }
    long Start()
    {
        auto r = Sc({"start", kService});
        EXPECT_EQ(r.wait.code, 0) << r.errors;
        return Pid();
    }
    tsltest::TempRoot root_;
};

TEST_F(Recovery, EndsWithoutStoppingAreRestartedAsRecorded)
{
    Actions("3600", "restart/100/restart/100/none/0");
    long pid = Start();
    ASSERT_GT(pid, 0);
    auto q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 0"));
    EXPECT_THAT(q.output, HasSubstr("HOST_PID           : " + std::to_string(QueryServiceRecovery(kService).hostPid)));

    // First failure: killed.
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return RunningAgain(pid); }));
    q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("STATE              : 4  RUNNING"));
    EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 1"));
    EXPECT_THAT(q.output, HasSubstr(", killed by signal 9 (SIGKILL) (RESTART)"));
    EXPECT_THAT(q.output, HasSubstr("RESTARTS           : 1"));

    // Second failure: the process ends in the middle of its run.
    pid = Pid();
    Sc({"control", kService, "142"});
    ASSERT_TRUE(tsltest::WaitUntil([&] { return RunningAgain(pid); }));
    q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 2"));
    EXPECT_THAT(q.output, HasSubstr(", exit code 3 (RESTART)"));
    EXPECT_THAT(q.output, HasSubstr("RESTARTS           : 2"));

    // Third failure: the action is none, and the service stays stopped.
    pid = Pid();
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil(HostGone));
    q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("STATE              : 1  STOPPED"));
    EXPECT_THAT(q.output, HasSubstr("WIN32_EXIT_CODE    : 1067"));
    EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 3"));
    EXPECT_THAT(q.output, HasSubstr(", killed by signal 9 (SIGKILL) (NONE)"));
    EXPECT_THAT(q.output, HasSubstr("HOST_PID           : 0"));
    EXPECT_EQ(Pid(), 0);
    std::string log = tsltest::ReadFile(root_.path() / "log" / "services" / "tsltestsvc.log");
    EXPECT_THAT(log, HasSubstr("tslsvchost: tslTestSvc: ended without stopping (exit code 3), failure 2, restart in "
                               "100 ms"));
    EXPECT_THAT(log, HasSubstr("failure 3, no action: it stays stopped"));
}

TEST_F(Recovery, FailureCountGoesBackAfterTheResetPeriod)
{
    Actions("1", "restart/50/none/0");
    long pid = Start();
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return RunningAgain(pid); }));
    const ServiceRecovery first = QueryServiceRecovery(kService);
    ASSERT_EQ(first.failures, 1u);

    // A second failure within the second would find the action none; after it, the count has
    // gone back and the first action holds again.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return NowMs() > first.lastFailureMs + 1100; }));
    pid = Pid();
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return RunningAgain(pid); }));
    const ServiceRecovery second = QueryServiceRecovery(kService);
    EXPECT_EQ(second.failures, 1u);
    EXPECT_EQ(second.restarts, 2u);
    EXPECT_GT(second.lastFailureMs, first.lastFailureMs);
}

TEST_F(Recovery, StopsAreNeverRestarted)
{
    Actions("3600", "restart/0");
    const struct {
        const char* name;
        std::function<void(long pid)> end;
    } cases[] = {
        {"stop through the manager",
         [](long) {
             EXPECT_EQ(Sc({"stop", kService}).wait.code, 0);
         }},
        {"SIGTERM to the service", [](long pid) { EXPECT_EQ(kill(pid_t(pid), SIGTERM), 0); }},
        {"the service reports its stop",
         [](long) {
             Sc({"control", kService, "143"});
         }},
    };
    for (const auto& c : cases) {
        const long pid = Start();
        ASSERT_GT(pid, 0) << c.name;
        c.end(pid);
        ASSERT_TRUE(tsltest::WaitUntil(HostGone)) << c.name;
        EXPECT_EQ(Pid(), 0) << c.name;
        auto q = Sc({"query", kService});
        EXPECT_THAT(q.output, HasSubstr("STATE              : 1  STOPPED")) << c.name;
        EXPECT_THAT(q.output, HasSubstr("WIN32_EXIT_CODE    : 0  (0x0)")) << c.name;
        EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 0")) << c.name;
        EXPECT_THAT(q.output, HasSubstr("RESTARTS           : 0")) << c.name;
    }
}

TEST_F(Recovery, AStopOrAStartDuringTheDelayEndsTheWait)
{
    Actions("3600", "restart/600000");
    long pid = Start();
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([] { return QueryServiceRecovery(kService).restartAtMs != 0; }));
    EXPECT_THAT(Sc({"query", kService}).output, HasSubstr("RESTART_PENDING    : at "));

    // A start takes over at once; the count goes on.
    pid = Start();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(QueryServiceRecovery(kService).failures, 1u);

    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([] { return QueryServiceRecovery(kService).restartAtMs != 0; }));
    // A stop gives the restart up.
    auto r = Sc({"stop", kService});
    EXPECT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_TRUE(HostGone());
    auto q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("FAILURE_COUNT      : 2"));
    EXPECT_THAT(q.output, Not(HasSubstr("RESTART_PENDING")));
}

TEST_F(Recovery, KillingTheHostEndsItsService)
{
    Actions("3600", "restart/0");
    const long pid = Start();
    const long host = QueryServiceRecovery(kService).hostPid;
    ASSERT_GT(host, 0);
    ASSERT_EQ(kill(pid_t(host), SIGKILL), 0);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(pid_t(pid)); }));
    EXPECT_EQ(Pid(), 0);
    // The service took the parent's end as a shutdown: it stopped, and nothing restarts it.
    EXPECT_THAT(Sc({"query", kService}).output, HasSubstr("WIN32_EXIT_CODE    : 0  (0x0)"));
    EXPECT_TRUE(HostGone());
}

TEST_F(Recovery, BootStartsTheAutomaticServicesAndShutdownStopsThem)
{
    ASSERT_EQ(Sc({"create", "manual", "binPath=", "/bin/true", "start=", "demand"}).wait.code, 0);
    auto r = Sc({"boot"});
    EXPECT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_EQ(r.output, "[SC] tslTestSvc started\n");
    EXPECT_GT(Pid(), 0);
    EXPECT_EQ(Sc({"boot"}).output, ""); // what runs is left alone

    // A service that cannot start is told, and the others are still started.
    ASSERT_EQ(Sc({"create", "broken", "binPath=", "/nonexistent/program", "start=", "auto"}).wait.code, 0);
    ASSERT_EQ(Sc({"stop", kService}).wait.code, 0);
    r = Sc({"boot"});
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_THAT(r.errors, HasSubstr("[SC] StartService broken FAILED 2:"));
    EXPECT_EQ(r.output, "[SC] tslTestSvc started\n");

    r = Sc({"shutdown"});
    EXPECT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_EQ(r.output, "[SC] tslTestSvc stopped\n");
    EXPECT_EQ(Pid(), 0);
    EXPECT_TRUE(tsltest::WaitUntil(HostGone));
}

} // namespace
