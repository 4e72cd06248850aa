// The console's main path (the router document from the central server, the router's listing,
// the moves, the log) with each call failing once: the run ends with its code, done or failed
// with the reason in its log, and leaves no document behind and no torn log line; the next run
// moves the jobs.
#include "tslRouterCtl/ConsoleRun.h"

#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/syscalls.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tsl::sys::Call;
using tsl::sys::Fault;

namespace {

enum class Where { Anywhere, Document, Log };

struct Case {
    Fault fault;
    Where where;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip;
}

class ConsoleFaults : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        RouterSimConfig config;
        config.user = "operator";
        config.password = "pw";
        router = std::make_unique<RouterSim>(config);
        ASSERT_TRUE(router->LoadListing("200- ROT/RT01\n201- PRT/P1 W\n"
                                        "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                                        "201- PRT/P2 W\n"));
        ASSERT_EQ(router->Start(), 0u);
        tslsimtree::BuildTree("item / ROT ROT name.de=Router\n"
                              "item /ROT/ srv RT01.XML \"name.de=Router eins\"\n"
                              "object /ROT/RT01.XML class=router\n"
                              "  string RIPAdr 127.0.0.1\n"
                              "  number RCPort " + std::to_string(router->Port()) + "\n",
                              tree.path());
        tslsim::SimOptions so;
        so.root = tree.path();
        so.commandIdleMs = 20;
        so.commandWaitMs = 2000;
        so.holdMs = 2000;
        server = std::make_unique<tslsim::CServerSim>(so);
        ASSERT_EQ(server->Start(), 0u);

        env.tempFolder = temp.path().string();
        env.access.firstWaitMs = env.access.bodyWaitMs = env.access.connectWaitMs = env.access.sendWaitMs = 2000;
        env.router.settle = 0ms;
        env.router.connect = 2000ms;
        env.router.reader.poll = 50ms;
        env.router.reader.replyUnit = 100ms; // the console's waits: 500 ms, then 500 ms more
        env.router.lockWait = 500ms;
        env.finalWait = 0ms;
    }

    int Run()
    {
        return RunConsole({"-ServerPort=" + std::to_string(server->Port()), "-RouterId=RT01", "-User=operator",
                           "-Password=pw", "-SrcObjId=PRT/P1", "-DstObjId=PRT/P2", "-LogPath=" + logs.path().string(),
                           "-LogLevel=4"},
                          env);
    }

    // Every log line whole: a file is empty (its open failed) or starts with its mark, and ends
    // with a line end.
    void ExpectWholeLog()
    {
        for (const auto& e : fs::directory_iterator(logs.path())) {
            const std::string text = tsltest::ReadFile(e.path());
            EXPECT_TRUE(text.empty() || text.rfind("\xEF\xBB\xBF", 0) == 0) << e.path();
            EXPECT_TRUE(text.size() <= 3 || text.back() == '\n') << e.path() << " ends inside a line";
        }
    }

    std::string LogText()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(logs.path()))
            all += tsltest::ReadFile(e.path());
        return all;
    }

    tsltest::TempRoot root;
    tsltest::TempDir tree, temp, logs;
    tsltest::ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
    std::unique_ptr<RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    ConsoleEnvironment env;
};

} // namespace

TEST_P(ConsoleFaults, RunUnderOneFaultThenTheNextRunMoves)
{
    const Case& c = GetParam();
    Fault fault = c.fault;
    if (c.where == Where::Document)
        fault = fault.On(temp.path().string());
    else if (c.where == Where::Log)
        fault = fault.On(logs.path().string());
    int rc = -1;
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(fault);
        EXPECT_NO_THROW(rc = Run());
        fired = guard.Fired();
    }
    EXPECT_EQ(fired, c.fault.times);
    EXPECT_TRUE(rc == kExitDone || rc == kExitFailed) << rc;
    if (rc == kExitFailed) {
        // The reason is in the log, unless it was the log that failed.
        EXPECT_TRUE(c.where == Where::Log || LogText().find("Exit(1)") != std::string::npos) << LogText();
    }
    EXPECT_TRUE(fs::is_empty(temp.path())) << "a document was left behind";
    ExpectWholeLog();

    if (rc != kExitDone) {
        EXPECT_EQ(Run(), kExitDone) << LogText();
    }
    EXPECT_EQ(router->Queue("PRT/P1"), "");
    EXPECT_EQ(router->Queue("PRT/P2"), "11");
    ExpectWholeLog();
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, ConsoleFaults,
    ::testing::Values(
        // The router document from the central server.
        Case{Fault::Error(Call::Open, EIO), Where::Document}, Case{Fault::Error(Call::Open, EMFILE), Where::Document},
        Case{Fault::Error(Call::Open, EINTR), Where::Document}, Case{Fault::Error(Call::Write, ENOSPC), Where::Document},
        Case{Fault::Error(Call::Write, EINTR), Where::Document}, Case{Fault::ShortWrite(Call::Write), Where::Document},
        Case{Fault::ShortWrite(Call::Write).ThenFail(ENOSPC), Where::Document},
        Case{Fault::Error(Call::Fsync, EIO), Where::Document}, Case{Fault::Error(Call::Rename, ENOSPC), Where::Document},
        // The console's log.
        Case{Fault::Error(Call::Open, EIO), Where::Log}, Case{Fault::Error(Call::Open, EMFILE), Where::Log},
        Case{Fault::Error(Call::Write, ENOSPC), Where::Log}, Case{Fault::Error(Call::Write, EIO).Skip(3), Where::Log},
        Case{Fault::Error(Call::Write, EINTR).Skip(2), Where::Log}, Case{Fault::ShortWrite(Call::Write).Skip(2), Where::Log},
        // Sockets to the central server and the router (the simulators' own calls count too).
        Case{Fault::Error(Call::Socket, EMFILE), Where::Anywhere}, Case{Fault::Error(Call::Connect, EIO), Where::Anywhere},
        Case{Fault::Error(Call::Connect, EINTR), Where::Anywhere}, Case{Fault::Error(Call::Connect, EMFILE).Skip(1), Where::Anywhere},
        Case{Fault::Error(Call::Send, EIO), Where::Anywhere}, Case{Fault::Error(Call::Send, EINTR), Where::Anywhere},
        Case{Fault::ShortWrite(Call::Send).Times(4), Where::Anywhere}, Case{Fault::Error(Call::Recv, EINTR), Where::Anywhere},
        Case{Fault::ShortWrite(Call::Recv).Times(4), Where::Anywhere}, Case{Fault::Error(Call::Accept, EMFILE), Where::Anywhere}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = tsl::sys::FaultName(info.param.fault) + "_skip" + std::to_string(info.param.fault.skip);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });
