/*
 * Exercises the process-launching layer from outside. RunAndCapture starts a program, collects its
 * standard output and error, and waits for it. Spawn only starts the program and returns a pid,
 * which the test then reaps with WaitForExit. Each test checks its promise through effects it can
 * observe: captured bytes, written files, exit status, or entries under /proc for the child. Tests
 * that change process-wide state, such as the SIGPIPE action or an open descriptor, put it back
 * before they end. The last test checks SplitProgram and SplitArguments against a table of command
 * lines.
 */
#include "platform/spawn.h"

#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

namespace {
using tsl::WaitResult;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// printf gets each argument as a separate string and prints it unchanged between bars. So no shell
// expanded $HOME, the glob, the backquotes or the quotes, and "a b" stayed one argument.
TEST(Spawn, ArgumentsReachTheProgramUnexpanded)
{
    const auto r = tsl::RunAndCapture({"printf", "%s|", "$HOME", "*", "a b", "\"q\"", "`id`"});
    EXPECT_EQ(r.startError, 0);
    EXPECT_EQ(r.wait.status, WaitResult::Status::Exited);
    EXPECT_EQ(r.wait.code, 0);
    EXPECT_EQ(r.output, "$HOME|*|a b|\"q\"|`id`|");
}

TEST(Spawn, ExitCodesSignalsAndStartFailures)
{
    // 255 is the largest code a process can exit with, and it must come back unchanged with status
    // Exited.
    const auto exited = tsl::RunAndCapture({"/bin/sh", "-c", "exit 255"});
    EXPECT_EQ(exited.wait.status, WaitResult::Status::Exited);
    EXPECT_EQ(exited.wait.code, 255);

    // The shell kills itself with SIGTERM, so there is no exit code: the status is Signalled and
    // code holds the signal number.
    const auto killed = tsl::RunAndCapture({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.wait.status, WaitResult::Status::Signalled);
    EXPECT_EQ(killed.wait.code, SIGTERM);

    // An absolute path that does not exist and a bare name found nowhere on the search path both
    // count as a start failure with ENOENT, from Spawn and from RunAndCapture alike.
    for (const char* missing : {"/nonexistent/program", "no-such-program-anywhere"}) {
        const auto started = tsl::Spawn({missing});
        EXPECT_FALSE(started) << missing;
        EXPECT_EQ(started.error, ENOENT) << missing;
        EXPECT_EQ(tsl::RunAndCapture({missing}).startError, ENOENT) << missing;
    }
    // An empty argument vector names no program and is reported the same way, as ENOENT.
    EXPECT_EQ(tsl::Spawn({}).error, ENOENT);
}

TEST(Spawn, OutputAndErrorsSeparateOrMerged)
{
    const std::vector<std::string> argv{"/bin/sh", "-c", "echo out; echo err >&2"};
    const auto separate = tsl::RunAndCapture(argv);
    EXPECT_EQ(separate.output, "out\n");
    EXPECT_EQ(separate.errors, "err\n");
    // The third argument merges standard error into the output. The shell writes the two lines in
    // sequence, so they arrive as out then err, and errors stays empty.
    const auto merged = tsl::RunAndCapture(argv, std::nullopt, true);
    EXPECT_EQ(merged.output, "out\nerr\n");
    EXPECT_EQ(merged.errors, "");
}

TEST(Spawn, LargeOutputIsReadWhole)
{
    // A megabyte is far more than a pipe holds, so the whole size arrives only if the capture
    // reads while the child is still writing.
    const auto r = tsl::RunAndCapture({"head", "-c", "1000000", "/dev/zero"});
    EXPECT_EQ(r.output.size(), 1000000u);
}

TEST(Spawn, RedirectsToFilesAndWorkingDirectory)
{
    tsltest::TempDir dir("spawn");
    tsltest::WriteFile(dir.path() / "in.txt", "from stdin\n");
    tsl::SpawnOptions options;
    // The three streams are redirected separately: stdin reads in.txt, stdout creates out.txt and
    // stderr is discarded. The child also runs inside the temporary directory.
    options.in = tsl::Redirect::ToFile(dir.path() / "in.txt");
    options.out = tsl::Redirect::ToFile(dir.path() / "out.txt");
    options.err = tsl::Redirect::Null();
    options.workingDirectory = dir.path();
    const auto child = tsl::Spawn({"/bin/sh", "-c", "cat; pwd; echo noise >&2"}, options);
    ASSERT_TRUE(child);
    EXPECT_EQ(tsl::WaitForExit(child.pid).status, WaitResult::Status::Exited);
    // out.txt holds the copied stdin followed by the output of pwd, which proves the working
    // directory; the noise sent to stderr must not appear.
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "out.txt"), "from stdin\n" + dir.path().string() + "\n");

    // The second argument true opens the file for appending, so the earlier contents stay and the
    // echoed line follows them.
    options.out = tsl::Redirect::ToFile(dir.path() / "out.txt", true);
    const auto again = tsl::Spawn({"echo", "appended"}, options);
    ASSERT_TRUE(again);
    tsl::WaitForExit(again.pid);
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "out.txt"), "from stdin\n" + dir.path().string() + "\nappended\n");
}

TEST(Spawn, TimeOutLeavesTheChildRunning)
{
    const auto child = tsl::Spawn({"sleep", "30"});
    ASSERT_TRUE(child);
    // A 50 ms wait on a 30 s sleep gives TimedOut. kill with signal 0 only checks that the pid
    // still exists, which shows the wait neither killed nor reaped the child.
    const auto first = tsl::WaitForExit(child.pid, std::chrono::milliseconds(50));
    EXPECT_EQ(first.status, WaitResult::Status::TimedOut);
    EXPECT_EQ(::kill(child.pid, 0), 0) << "still running";
    ::kill(child.pid, SIGKILL);
    // After the test sends SIGKILL itself, a second wait reaps the child and reports Signalled
    // with SIGKILL as the code.
    const auto second = tsl::WaitForExit(child.pid, std::chrono::milliseconds(10000));
    EXPECT_EQ(second.status, WaitResult::Status::Signalled);
    EXPECT_EQ(second.code, SIGKILL);
}

TEST(Spawn, CaptureTimeOutReturnsTheOutputSoFar)
{
    // A loaded machine may not even have started the shell by the first time-out: each run
    // times out with the output so far, and a longer one sees the line.
    std::string output;
    // The wait grows 200, 800, 3200 and 12800 ms, and the loop stops at the first run that
    // captured anything. The next value, 51200, is past the 25600 bound, so there are at most four
    // runs.
    for (int ms = 200; ms <= 25600 && output.empty(); ms *= 4) {
        // exec makes sleep the child itself, still holding the output pipe open, so the capture
        // can end only through the time-out.
        const auto r =
            tsl::RunAndCapture({"/bin/sh", "-c", "echo early; exec sleep 30"}, std::chrono::milliseconds(ms));
        EXPECT_EQ(r.wait.status, WaitResult::Status::TimedOut);
        output = r.output;
    }
    EXPECT_EQ(output, "early\n");
}

TEST(Spawn, ChildStartsWithDefaultSigpipe)
{
    // This process ignores SIGPIPE; a child must not inherit that.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE is ignored only around the one run, and the old action is restored at once so the
    // rest of the test program keeps its normal behaviour.
    sigaction(SIGPIPE, &ignore, &old);
    // The child prints its own SigIgn line from /proc. That line ends in a hexadecimal mask of
    // ignored signals, which is parsed from the last blank onward.
    const auto r = tsl::RunAndCapture({"/bin/sh", "-c", "grep SigIgn /proc/self/status"});
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_EQ(r.wait.code, 0);
    const std::string hex = r.output.substr(r.output.find_last_of("\t ") + 1);
    const unsigned long ignored = std::stoul(hex, nullptr, 16);
    // Bit n-1 of the mask stands for signal n. SIGPIPE is 13, so bit 12 must be clear.
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0ul) << r.output;
}

TEST(Spawn, OwnProcessGroupAndNoOtherDescriptors)
{
    tsltest::TempDir dir("spawn");
    const auto out = dir.path() / "out.txt";
    // The descriptor is opened without close-on-exec, so it passes into a child unless the spawn
    // closes other descriptors.
    const int leak = ::open("/dev/null", O_RDONLY); // without O_CLOEXEC
    ASSERT_GE(leak, 0);
    // The fifth field of /proc/$$/stat is the process group. The script prints its pid and that
    // group, then prints leaked if the test's descriptor number is open in it. exit 0 keeps the
    // status zero when the [ test fails.
    const std::string script = "read a b c d pgrp rest < /proc/$$/stat; echo \"$$ $pgrp\"; "
                               "[ -e /proc/$$/fd/" +
                               std::to_string(leak) + " ] && echo leaked; exit 0";
    // Both options are off in the first run and on in the second. Off, the child shares the test's
    // group and inherits the descriptor; on, its group id equals its own pid and the descriptor is
    // gone.
    for (bool isolated : {false, true}) {
        tsl::SpawnOptions o;
        o.out = tsl::Redirect::ToFile(out);
        o.newProcessGroup = isolated;
        o.closeOtherDescriptors = isolated;
        const auto child = tsl::Spawn({"/bin/sh", "-c", script}, o);
        ASSERT_TRUE(child);
        ASSERT_EQ(tsl::WaitForExit(child.pid).code, 0);
        std::istringstream in(tsltest::ReadFile(out));
        int pid = 0, group = 0;
        // When nothing leaked, the third read finds no word and leaves leaked empty.
        std::string leaked;
        in >> pid >> group >> leaked;
        EXPECT_EQ(pid, child.pid);
        EXPECT_EQ(group == child.pid, isolated);
        EXPECT_EQ(leaked.empty(), isolated);
    }
    ::close(leak);
}

TEST(Spawn, PidFdTurnsReadableWhenTheChildEnds)
{
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    tsl::SpawnOptions o;
    // The read end becomes the child's stdin. Once the test closes its own copy of it, the write
    // end gate[1] is all that keeps the child waiting on read.
    o.in = tsl::Redirect::ToFd(gate[0]);
    // The child runs until its stdin closes.
    const auto child = tsl::Spawn({"/bin/sh", "-c", "read line; exit 7"}, o);
    ::close(gate[0]);
    ASSERT_TRUE(child);
    // If no pidfd can be opened, the child is released and reaped before the skip, so no process
    // is left behind.
    const int pidfd = tsl::OpenPidFd(child.pid);
    if (pidfd < 0) {
        ::close(gate[1]);
        tsl::WaitForExit(child.pid);
        GTEST_SKIP() << "no pidfd on this kernel: " << std::strerror(errno);
    }
    // A zero timeout makes poll report only the current state without blocking.
    auto readable = [&] {
        pollfd p{pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    // While the child still waits on read, the pidfd must not be readable.
    EXPECT_FALSE(readable());
    ::close(gate[1]);
    EXPECT_TRUE(tsltest::WaitUntil(readable));
    // The child has already ended, so even a zero-millisecond wait collects status Exited with
    // code 7.
    const auto end = tsl::WaitForExit(child.pid, std::chrono::milliseconds(0));
    EXPECT_EQ(end.status, WaitResult::Status::Exited);
    EXPECT_EQ(end.code, 7);
    ::close(pidfd);
}

TEST(CommandLineSplit, Table)
{
    struct Case {
        const char* line;
        const char* program;
        const char* arguments;
        std::vector<std::string> items;
    };
    // Quotes group blanks and are removed, and a quote in mid-word joins the parts, so a"b c"d
    // gives ab cd. A doubled quote inside quotes yields one quote, backslashes, $, * and ; are
    // plain text, an unterminated quote runs to the end, and an empty quoted item is kept.
    const Case cases[] = {
        {"prog a b", "prog", "a b", {"prog", "a", "b"}},
        {"\"/opt/my tools/notify\" -q", "/opt/my tools/notify", "-q", {"/opt/my tools/notify", "-q"}},
        {"  a \t \"b c\"   d  ", "a", "\"b c\"   d", {"a", "b c", "d"}},
        {"a\"b c\"d", "ab cd", "", {"ab cd"}},
        {"say \"he said \"\"hi\"\"\"", "say", "\"he said \"\"hi\"\"\"", {"say", "he said \"hi\""}},
        {"C:\\tools\\x.exe $HOME *.log ;rm",
         "C:\\tools\\x.exe",
         "$HOME *.log ;rm",
         {"C:\\tools\\x.exe", "$HOME", "*.log", ";rm"}},
        {"\"unterminated x", "unterminated x", "", {"unterminated x"}},
        {"\"\" b", "", "b", {"", "b"}},
        {"", "", "", {}},
        {"   ", "", "", {}},
    };
    for (const Case& c : cases) {
        // SplitProgram only splits the program off and keeps the rest of the line as written,
        // minus the blanks before it. SplitArguments splits the whole line, so its items start
        // with the program.
        const auto split = tsl::SplitProgram(c.line);
        EXPECT_EQ(split.program, c.program) << c.line;
        EXPECT_EQ(split.arguments, c.arguments) << c.line;
        EXPECT_THAT(tsl::SplitArguments(c.line), ElementsAreArray(c.items)) << c.line;
    }
}

} // namespace
