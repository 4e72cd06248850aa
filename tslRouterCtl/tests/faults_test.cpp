// The console's main path (the router document from the central server, the router's listing,
// the moves, the log) with each call failing once: the run ends with its code, done or failed
// with the reason in its log, and leaves no document behind and no torn log line; the next run
// moves the jobs.
#include "tslRouterCtl/ConsoleRun.h"

#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/eventlog.h"
#include "platform/syscalls.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tsl::sys::Call;
using tsl::sys::Fault;

namespace {

using namespace console;

enum class Where { Anywhere, Document, Log };

struct Case {
    Fault fault;
    Where where;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip;
}

// The simulators of one run and the console's folders.
class ConsoleRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        routersim::RouterSimConfig config;
        config.user = "operator";
        config.password = "pw";
        router = std::make_unique<routersim::RouterSim>(config);
        ASSERT_TRUE(
            router->LoadListing("200- ROT/RT01\n201- PRT/P1 W\n"
                                "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                                "201- PRT/P2 W\n"));
        ASSERT_EQ(router->Start(), 0u);
        tslsimtree::BuildTree("item / ROT ROT name.de=Router\n"
                              "item /ROT/ srv RT01.XML \"name.de=Router eins\"\n"
                              "object /ROT/RT01.XML class=router\n"
                              "  string RIPAdr 127.0.0.1\n"
                              "  number RCPort " +
                                  std::to_string(router->Port()) + "\n",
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
    std::unique_ptr<routersim::RouterSim> router;
    std::unique_ptr<tslsim::CServerSim> server;
    ConsoleEnvironment env;
};

class ConsoleFaults : public ConsoleRunFixture, public ::testing::WithParamInterface<Case> {};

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
        Case{Fault::Error(Call::Open, EINTR), Where::Document},
        Case{Fault::Error(Call::Write, ENOSPC), Where::Document},
        Case{Fault::Error(Call::Write, EINTR), Where::Document}, Case{Fault::ShortWrite(Call::Write), Where::Document},
        Case{Fault::ShortWrite(Call::Write).ThenFail(ENOSPC), Where::Document},
        Case{Fault::Error(Call::Fsync, EIO), Where::Document},
        Case{Fault::Error(Call::Rename, ENOSPC), Where::Document},
        // The console's log.
        Case{Fault::Error(Call::Open, EIO), Where::Log}, Case{Fault::Error(Call::Open, EMFILE), Where::Log},
        Case{Fault::Error(Call::Write, ENOSPC), Where::Log}, Case{Fault::Error(Call::Write, EIO).Skip(3), Where::Log},
        Case{Fault::Error(Call::Write, EINTR).Skip(2), Where::Log},
        Case{Fault::ShortWrite(Call::Write).Skip(2), Where::Log},
        // Sockets to the central server and the router (the simulators' own calls count too).
        Case{Fault::Error(Call::Socket, EMFILE), Where::Anywhere},
        Case{Fault::Error(Call::Connect, EIO), Where::Anywhere},
        Case{Fault::Error(Call::Connect, EINTR), Where::Anywhere},
        Case{Fault::Error(Call::Connect, EMFILE).Skip(1), Where::Anywhere},
        Case{Fault::Error(Call::Send, EIO), Where::Anywhere}, Case{Fault::Error(Call::Send, EINTR), Where::Anywhere},
        Case{Fault::ShortWrite(Call::Send).Times(4), Where::Anywhere},
        Case{Fault::Error(Call::Recv, EINTR), Where::Anywhere},
        Case{Fault::ShortWrite(Call::Recv).Times(4), Where::Anywhere},
        Case{Fault::Error(Call::Accept, EMFILE), Where::Anywhere}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = tsl::sys::FaultName(info.param.fault) + "_skip" + std::to_string(info.param.fault.skip);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });

namespace {

// The log's file name changes with the day, so a day that changes during the run reopens it:
// that is where a folder that is gone, or a volume that refuses new files, shows.
struct LostLogCase {
    const char* what;
    int changeAt;               // the clock's call at which the next day begins
    bool removeFolder;          // ... and the log folder goes with it
    int returnAt;               // the clock's call at which the folder comes back (0: never)
    std::optional<Fault> fault; // in force for the whole run, on the second day's file
};

void PrintTo(const LostLogCase& c, std::ostream* os)
{
    *os << c.what;
}

class ConsoleLostLog : public ConsoleRunFixture, public ::testing::WithParamInterface<LostLogCase> {};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// Whatever the log does after it was opened, the jobs are moved and the run ends with 0; the
// failure is reported once on stderr and once in the event log, and the lines that could be
// written are whole.
TEST_P(ConsoleLostLog, LostLinesNeverCostTheRun)
{
    const LostLogCase& c = GetParam();
    constexpr std::int64_t kDayOne = 1797400800; // 2026-12-16 06:00:00 UTC
    struct Clock {
        std::atomic<int> calls{0};
        std::atomic<bool> changed{false};
    };
    auto clock = std::make_shared<Clock>();
    const fs::path folder = logs.path();
    env.clock = [clock, folder, c] {
        const int n = ++clock->calls;
        if (n == c.changeAt) {
            if (c.removeFolder)
                fs::remove_all(folder);
            clock->changed = true;
        }
        if (c.returnAt && n == c.returnAt)
            fs::create_directories(folder);
        return ZEL::LogTime{kDayOne + (clock->changed ? 86400 : 0) + n, 0};
    };

    int rc = -1;
    ::testing::internal::CaptureStderr();
    {
        std::optional<tsl::sys::FaultGuard> guard;
        if (c.fault)
            guard.emplace(c.fault->On("tslRouterCtl-2026-12-17.log"));
        EXPECT_NO_THROW(rc = Run());
        if (guard) {
            EXPECT_EQ(guard->Fired(), c.fault->times > 0 ? c.fault->times : guard->Seen());
            EXPECT_GE(guard->Fired(), 1);
        }
    }
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_GT(clock->calls.load(), std::max(c.changeAt, c.returnAt)) << "the case's steps were not reached";

    EXPECT_EQ(rc, kExitDone) << stderrText;
    EXPECT_EQ(router->Queue("PRT/P1"), "");
    EXPECT_EQ(router->Queue("PRT/P2"), "11");

    EXPECT_EQ(Count(stderrText, "can't be written, its lines are dropped"), 1) << stderrText;
    EXPECT_NE(stderrText.find("tslRouterCtl-2026-12-17.log"), std::string::npos) << stderrText;
    int events = 0;
    for (const auto& r : tsl::ReadEventLog(tsl::EventLogPath()).records)
        if (r.source == L"tslRouterCtl" && r.text.find(L"tslRouterCtl-2026-12-17.log") != std::wstring::npos)
            ++events;
    EXPECT_EQ(events, 1);

    if (fs::exists(logs.path())) {
        ExpectWholeLog();
        const fs::path second = logs.path() / "tslRouterCtl-2026-12-17.log";
        // A folder that came back, or a refusal that ended, takes the lines again.
        if (c.returnAt || (c.fault && c.fault->times > 0)) {
            EXPECT_NE(tsltest::ReadFile(second).find("Exit(0)"), std::string::npos) << tsltest::ReadFile(second);
        } else {
            EXPECT_FALSE(fs::exists(second) && fs::file_size(second) > 3);
        }
    }
    if (!c.removeFolder) {
        const std::string first = tsltest::ReadFile(logs.path() / "tslRouterCtl-2026-12-16.log");
        EXPECT_NE(first.find("Process start"), std::string::npos) << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DayChange, ConsoleLostLog,
    ::testing::Values(LostLogCase{"folder gone before the document", 3, true, 0, std::nullopt},
                      LostLogCase{"folder gone before the listing", 8, true, 0, std::nullopt},
                      LostLogCase{"folder gone before the moves", 11, true, 0, std::nullopt},
                      LostLogCase{"folder gone and back", 4, true, 9, std::nullopt},
                      LostLogCase{"every new file refused", 5, false, 0, Fault::Error(Call::Open, EIO).Always()},
                      LostLogCase{"no descriptor for the new file, twice", 5, false, 0,
                                  Fault::Error(Call::Open, EMFILE).Times(2)},
                      LostLogCase{"the new file's mark not written", 6, false, 0, Fault::Error(Call::Write, ENOSPC)}),
    [](const ::testing::TestParamInfo<LostLogCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });
