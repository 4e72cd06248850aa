// The built program: command-line refusals and one instance per user.
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string Program()
{
    return tsltest::BuiltProgram("tslTools/tslAuditWizzard/tslAudit").string();
}

TEST(AuditProgram, WrongCommandLinesExitWithMinusOne)
{
    tsltest::TempRoot root;
    const std::vector<std::vector<std::string>> refused = {
        {}, {"a", "/USR"}, {"a", "/usr", "b"}, {"a", "/USR", "b", "c"}, {"/USR", "a", "b"}};
    for (const auto& args : refused) {
        std::vector<std::string> argv = {Program()};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = tsl::RunAndCapture(argv, std::chrono::seconds(60));
        EXPECT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << ::testing::PrintToString(args);
        EXPECT_EQ(r.wait.code, 255) << ::testing::PrintToString(args);
        // No window, but a reason on stderr.
        EXPECT_NE(r.errors.find("tslAudit: wrong command line; usage: tslAudit <x> /USR <y>"), std::string::npos)
            << r.errors;
    }
}

TEST(AuditProgram, SecondStartBringsTheFirstForwardAndEnds)
{
    tsltest::TempRoot root;
    tsltest::TempDir dir("audit");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto log = dir.path() / "first.err";
    tsl::SpawnOptions o;
    o.in = tsl::Redirect::Null();
    o.out = tsl::Redirect::Null();
    o.err = tsl::Redirect::ToFile(log);
    const auto first = tsl::Spawn({Program(), "x", "/USR", "y"}, o);
    ASSERT_TRUE(first);
    // The first holds the lock before any later start is made.
    const auto lock = root.path() / "run" / "ui" / ("tslAuditWizard-" + std::to_string(::getuid()) + ".lock");
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }));
    // Later starts end with 0 at once; one of them reaches the first once it listens.
    int laterStarts = 0;
    const bool reached = tsltest::WaitUntil([&] {
        const auto r = tsl::RunAndCapture({Program(), "x", "/USR", "y"}, std::chrono::seconds(60));
        ++laterStarts;
        EXPECT_EQ(r.wait.code, 0);
        return tsltest::ReadFile(log).find("a later start brought this window forward") != std::string::npos;
    });
    ::kill(first.pid, SIGKILL);
    tsl::WaitForExit(first.pid);
    EXPECT_TRUE(reached) << tsltest::ReadFile(log);
    EXPECT_GE(laterStarts, 1);
}

} // namespace
