// The built program: usage on standard error, exit codes, the crash log and the forced crash.
#include "testing/temp_root.h"

#include "platform/machine.h"
#include "platform/net.h"
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ConsoleProgram : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", "/tmp", 1); }

    tsl::CaptureResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), tsltest::BuiltProgram("tslRouterCtl/tslRouterCtl").string());
        return tsl::RunAndCapture(args, 20s);
    }

    fs::path ReportFolder() const { return tsl::CommonAppDataFolder() / "Zelvant Datentechnik" / "ZELReport"; }

    std::string Logs()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(logs.path()))
            all += tsltest::ReadFile(e.path());
        return all;
    }

    // A loopback port that nobody listens on.
    static int ClosedPort()
    {
        tsl::net::Socket s;
        EXPECT_EQ(tsl::net::Listen("127.0.0.1", 0, 1, s), 0u);
        return tsl::net::LocalPort(s);
    }

    tsltest::TempRoot root;
    tsltest::TempDir logs;
};

} // namespace

TEST_F(ConsoleProgram, UsageGoesToStandardErrorWithExitCodeOne)
{
    const std::string golden = tsltest::ReadFile(std::string(TSL_SOURCE_DIR) + "/tslRouterCtl/tests/usage.golden");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}}) {
        const auto r = Run(args);
        ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
        EXPECT_EQ(r.wait.code, 1);
        EXPECT_EQ(r.errors, golden);
        EXPECT_EQ(r.output, "");
    }
}

TEST_F(ConsoleProgram, UnreachableServerAndTheCrashLog)
{
    const auto r = Run({"-ServerPort=" + std::to_string(ClosedPort()), "-RouterId=RT01", "-LogLevel=3", "-LogPath=" + logs.path().string(),
                        "-Password=hidden"});
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
    EXPECT_EQ(r.wait.code, 1);
    const std::string log = Logs();
    EXPECT_NE(log.find("No access to tessaline\u00AE-server 'localhost:"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit(1)"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);

    const std::string crashLog = tsltest::ReadFile(ReportFolder() / "tslRouterCtl.log");
    EXPECT_NE(crashLog.find("Entering main() function"), std::string::npos) << crashLog;
    EXPECT_NE(crashLog.find("Leaving main() function"), std::string::npos);
    EXPECT_EQ(crashLog.find("hidden"), std::string::npos);
}

TEST_F(ConsoleProgram, ForcedCrashIsReported)
{
    const auto r = Run({"-Crash", "-LogLevel=4", "-LogPath=" + logs.path().string()});
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Signalled);
    EXPECT_EQ(r.wait.code, SIGSEGV);
    EXPECT_NE(Logs().find("User forced program crash"), std::string::npos);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(ReportFolder()))
        if (e.is_directory() && e.path().filename().string().rfind("tslRouterCtl_", 0) == 0)
            ++entries;
    EXPECT_EQ(entries, 1) << "one report entry";
}
