// The simulator as a program: port on standard output, events from standard input,
// transcript written at SIGTERM.
#include "tslRouterClient/RouterClient.h"

#include "tslRouterClient/tests/test_root.h"

#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace router;

// Collects the event lines the client reports; the mutex lets the test poll Count while lines are
// being added.
class Events final : public IRouterOwner {
public:
    void PostRouterEvent(std::string line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    void PostBatchProgress(int, long) override {}
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Runs the built simulator as a child process with its standard output and input on pipes, and
// kills and reaps it on destruction if it is still running.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args)
    {
        // out carries the child's standard output back to the test, and in carries the test's
        // writes to the child's standard input; each side closes the pipe ends it does not use.
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        const std::string program = tsltest::BuiltProgram("peers/tslRouterSim/tslRouterSim").string();
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent has closed the child's ends, the child sees end of input as soon as
        // stdinFd is closed.
        close(out[1]);
        close(in[0]);
        stdoutFile = fdopen(out[0], "r");
        stdinFd = in[1];
    }
    ~SimProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (stdoutFile)
            fclose(stdoutFile);
        if (stdinFd >= 0)
            close(stdinFd);
    }
    // Returns one line of up to 255 bytes with its newline, or an empty string at the end of
    // output.
    std::string ReadLine()
    {
        char buffer[256] = {};
        return stdoutFile && fgets(buffer, sizeof buffer, stdoutFile) ? buffer : "";
    }
    // Returns the raw wait status; pid is cleared so the destructor does not signal a process that
    // has already been reaped.
    int Terminate()
    {
        int status = 0;
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    pid_t pid = -1;
    FILE* stdoutFile = nullptr;
    int stdinFd = -1;
};

TEST(RouterSimProgram, ServesInjectsAndWritesItsTranscript)
{
    tsltest::TempDir dir;
    const auto transcript = dir.path() / "transcript.txt";
    // Port 0 leaves the choice to the simulator, so the real port is read from its first output
    // line; the four generated jobs on two devices come out as two each.
    SimProcess sim(
        {"--port", "0", "--generate", "2,4", "--user", "op", "--password", "pw", "--transcript", transcript.string()});
    ASSERT_GT(sim.pid, 0);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(sim.ReadLine().c_str(), "port %u", &port), 1);
    ASSERT_GT(port, 0u);

    Events events;
    auto options = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    options.timings.settle = std::chrono::milliseconds(0);
    CtslDatabase db(options, nullptr, &events);
    ASSERT_EQ(db.Connect("127.0.0.1", std::uint16_t(port), "op", "pw"), 0);
    ASSERT_EQ(db.Load(), 0);
    ASSERT_NE(db.FindDevice("PRT/P0000"), nullptr);
    EXPECT_EQ(db.FindDevice("PRT/P0000")->JobCount(), 2u);
    EXPECT_EQ(db.FindDevice("PRT/P0001")->JobCount(), 2u);

    // The event goes in through standard input with a bare newline and reaches the client ending
    // in CRLF.
    const std::string inject = "DELJ PRT/P0000/1\n";
    ASSERT_EQ(write(sim.stdinFd, inject.data(), inject.size()), ssize_t(inject.size()));
    ASSERT_TRUE(tsltest::WaitUntil([&] { return events.Count() > 0; }));
    ASSERT_EQ(events.Count(), 1u);
    EXPECT_EQ(events.lines[0], "DELJ PRT/P0000/1\r\n");
    db.Disconnect();

    // SIGTERM must end the process with code 0 and leave a transcript that holds the client's own
    // lines.
    const int status = sim.Terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = tsltest::ReadFile(transcript);
    EXPECT_NE(text.find("VERS tslRouterAdmin V1.0.0.1\n"), std::string::npos);
    EXPECT_NE(text.find("LIST \n"), std::string::npos);
}

TEST(RouterSimProgram, RefusesBadArguments)
{
    // An unreadable port value ends in Usage with exit code 2; the child is reaped here and pid is
    // cleared so the destructor skips it.
    SimProcess sim({"--port", "x"});
    ASSERT_GT(sim.pid, 0);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    sim.pid = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
