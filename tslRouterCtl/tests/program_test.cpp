// The built program: usage on standard error, exit codes, the crash log and the forced crash.
#include "testing/line_peer.h"
#include "testing/ports/refusing_port.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include "platform/machine.h"
#include "platform/net.h"
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/types.h>
#include <signal.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ConsoleProgram : public ::testing::Test {
protected:
    // The built program is put in front as argv[0]; RunAndCapture waits at most 20 seconds and
    // returns the exit status, standard output and standard error.
    tsl::CaptureResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), tsltest::BuiltProgram("tslRouterCtl/tslRouterCtl").string());
        return tsl::RunAndCapture(args, 20s);
    }

    // The crash log and report entries are looked for under the common application data folder, in
    // the subfolders the program writes to.
    fs::path ReportFolder() const { return tsl::CommonAppDataFolder() / "Zelvant Datentechnik" / "ZELReport"; }

    // Joins every file in the log folder, since a run may write more than one.
    std::string Logs()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(logs.path()))
            all += tsltest::ReadFile(e.path());
        return all;
    }

    tsltest::TempRoot root;
    tsltest::TempDir logs;
    tsltest::ScopedEnv tmpdir{"TMPDIR", "/tmp"};
};

} // namespace

TEST_F(ConsoleProgram, UsageGoesToStandardErrorWithExitCodeOne)
{
    const std::string golden = tsltest::ReadFile(std::string(TSL_SOURCE_DIR) + "/tslRouterCtl/tests/usage.golden");
    // Both no arguments and "--help" must give the golden usage on standard error, exit code 1 and
    // nothing on standard output.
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
    // A port that refuses connections, so the first access to the central server fails and the run
    // ends with 1.
    tsltest::RefusingPort refusing;
    const auto r = Run({"-ServerPort=" + std::to_string(refusing.port()), "-RouterId=RT01", "-LogLevel=3",
                        "-LogPath=" + logs.path().string(), "-Password=hidden"});
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
    EXPECT_EQ(r.wait.code, 1);
    const std::string log = Logs();
    // The reason reaches the log at level 3, while the password given as "hidden" appears in
    // neither the log nor the crash log.
    EXPECT_NE(log.find("No access to tessaline\u00AE-server 'localhost:"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit(1)"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);

    const std::string crashLog = tsltest::ReadFile(ReportFolder() / "tslRouterCtl.log");
    // The crash log records entering and leaving main even for a run that failed.
    EXPECT_NE(crashLog.find("Entering main() function"), std::string::npos) << crashLog;
    EXPECT_NE(crashLog.find("Leaving main() function"), std::string::npos);
    EXPECT_EQ(crashLog.find("hidden"), std::string::npos);
}

// A wrong server port without /LogLevel: the run still says why it ended.
TEST_F(ConsoleProgram, AFailedRunSaysWhyOnStandardErrorWithoutALog)
{
    tsltest::RefusingPort refusing;
    const std::string port = std::to_string(refusing.port());
    const auto r = Run({"-ServerPort=" + port, "-RouterId=RT01", "-Password=hidden"});
    ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited);
    EXPECT_EQ(r.wait.code, 1);
    // Without a log the reason is one line on standard error, prefixed with the program name and
    // compared exactly.
    EXPECT_EQ(r.errors, "tslRouterCtl: No access to tessaline\u00AE-server 'localhost:" + port + "'\n");
    EXPECT_EQ(r.output, "");
}

TEST_F(ConsoleProgram, ForcedCrashIsReported)
{
    // -Crash ends the process with SIGSEGV; level 4 lets the "User forced program crash" line
    // reach the log first.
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

TEST_F(ConsoleProgram, PasswordLeavesTheProcessList)
{
    // A central server that takes the connection and never greets: the console waits there,
    // long after it has read its arguments.
    tsltest::LinePeer server("", [](const std::string&) { return tsltest::LinePeer::Answer{}; });
    ASSERT_NE(server.Port(), 0);
    // The last spelling mixes "-" and "/" in front of a mixed-case name; each must still be
    // masked.
    const std::string spellings[] = {"-Password=hidden1", "--PASSWORD=\"hid den2\"", "/password='hidden3'",
                                     "//Password=hidden4", "-/PassWord=hidden5"};
    int connections = 0;
    for (const std::string& password : spellings) {
        tsl::SpawnOptions quiet;
        quiet.out = quiet.err = tsl::Redirect::Null();
        const auto child =
            tsl::Spawn({tsltest::BuiltProgram("tslRouterCtl/tslRouterCtl").string(),
                        "-ServerPort=" + std::to_string(server.Port()), "-RouterId=RT01", password, "-User=operator"},
                       quiet);
        ASSERT_TRUE(child) << child.error;
        ++connections;
        // Waits until the server has accepted this child's connection, so the child is past its
        // argument handling when its command line is read.
        const bool waiting = tsltest::WaitUntil([&] { return server.Accepted() == connections; });
        // /proc/<pid>/cmdline holds the arguments, each ended by a NUL byte.
        std::ifstream in("/proc/" + std::to_string(child.pid) + "/cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::kill(child.pid, SIGKILL);
        tsl::WaitForExit(child.pid);
        ASSERT_TRUE(waiting) << password;
        EXPECT_EQ(cmdline.find("hid"), std::string::npos) << password;
        const std::string name = password.substr(0, password.find('=') + 1);
        EXPECT_NE(cmdline.find(name + std::string(1, '\0')), std::string::npos) << password << ": the name stays";
        EXPECT_NE(cmdline.find("-User=operator"), std::string::npos) << "other arguments stay";
        // Nothing of the value's length is left among the arguments: the freed bytes are at the end.
        const std::string shown = tsltest::BuiltProgram("tslRouterCtl/tslRouterCtl").string() + '\0' +
                                  "-ServerPort=" + std::to_string(server.Port()) + '\0' + "-RouterId=RT01" + '\0' +
                                  name + '\0' + "-User=operator" + '\0';
        // The masked bytes move to the end: "-Password=hidden1" is 17 bytes and its name
        // "-Password=" 10, so 7 extra NULs follow and the length stays the same.
        EXPECT_EQ(cmdline, shown + std::string(password.size() - name.size(), '\0')) << password;
    }
}

TEST_F(ConsoleProgram, PasswordFileStaysInTheProcessListAndItsPasswordOut)
{
    tsltest::LinePeer server("", [](const std::string&) { return tsltest::LinePeer::Answer{}; });
    ASSERT_NE(server.Port(), 0);
    const fs::path file = logs.path() / "password.txt";
    std::ofstream(file) << "hidden\n";
    tsl::SpawnOptions quiet;
    quiet.out = quiet.err = tsl::Redirect::Null();
    const auto child =
        tsl::Spawn({tsltest::BuiltProgram("tslRouterCtl/tslRouterCtl").string(),
                    "-ServerPort=" + std::to_string(server.Port()), "-RouterId=RT01", "-PasswordFile=" + file.string()},
                   quiet);
    ASSERT_TRUE(child) << child.error;
    const bool waiting = tsltest::WaitUntil([&] { return server.Accepted() == 1; });
    const std::string cmdline = tsltest::ReadFile("/proc/" + std::to_string(child.pid) + "/cmdline");
    ::kill(child.pid, SIGKILL);
    tsl::WaitForExit(child.pid);
    ASSERT_TRUE(waiting);
    // The path of a password file stays visible; only the file's content must never appear in the
    // command line.
    EXPECT_NE(cmdline.find("-PasswordFile=" + file.string() + '\0'), std::string::npos) << "a path is no secret";
    EXPECT_EQ(cmdline.find("hidden"), std::string::npos);
}
