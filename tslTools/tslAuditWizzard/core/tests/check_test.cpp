// The check runner against real child processes: the fixture program tslAuditCheck in each of
// its output forms.
#include "tslTools/tslAuditWizzard/core/ConsistencyCheck.h"
#include "tslTools/tslAuditWizzard/core/TrailReader.h"

#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <unistd.h>

namespace audit {
namespace {

using Verdict = CheckOutcome::Verdict;

// The fixture program is built alongside the tests and stands in for the central server's check
// program.
std::string Fixture()
{
    return tsltest::BuiltProgram("peers/tslAuditSim/tslAuditCheck").string();
}

std::string Command(const std::string& switches)
{
    // Quoted program path, then the switches, then a quoted Windows-style trail path as the last
    // argument, the form that the check command takes in the central server's setting.
    return "\"" + Fixture() + "\" " + switches + " \"C:\\audit\\trail.dat\"";
}

TEST(ConsistencyCheck, OutputForms)
{
    constexpr const char* kStamp = "2026-03-10 12:00:00,000Z";
    const std::string unchecked(kUncheckedTimeStamp);
    struct Case {
        std::string switches;
        Verdict verdict;
        std::string firstInconsistent;
    } cases[] = {
        {"--mode=ok", Verdict::Consistent, ""},
        {"--mode=ok --lines=3000", Verdict::Consistent, ""},
        {"--mode=silent", Verdict::NoOutput, unchecked},
        {"--mode=signal", Verdict::Signalled, unchecked},
        {"--mode=exit", Verdict::FailedExit, unchecked},
        {"--mode=exit --exit=0", Verdict::Consistent, ""},
        // The stamp holds blanks: quoting keeps it one argument.
        {"--mode=error \"--stamp=" + std::string(kStamp) + "\"", Verdict::Inconsistent, kStamp},
        {"--mode=error --lines=4000 \"--stamp=" + std::string(kStamp) + "\"", Verdict::Inconsistent, kStamp},
        {"--mode=error --stderr --lines=10 \"--stamp=" + std::string(kStamp) + "\"", Verdict::Inconsistent, kStamp},
        {"--mode=error \"--stamp=2026-13-10 12:00:00,000Z\"", Verdict::BadTimeStamp, unchecked},
        {"--mode=error --stamp=yesterday", Verdict::BadTimeStamp, unchecked},
    };
    for (const Case& c : cases) {
        const CheckOutcome out = RunConsistencyCheck(Command(c.switches));
        EXPECT_EQ(out.verdict, c.verdict) << c.switches << ": " << VerdictName(out.verdict);
        EXPECT_EQ(out.firstInconsistent, c.firstInconsistent) << c.switches;
        // result is 1 only for a Consistent verdict. Every verdict that says nothing about the
        // data keeps the unchecked time stamp as firstInconsistent.
        EXPECT_EQ(out.result, c.verdict == Verdict::Consistent ? 1 : 0) << c.switches;
    }
}

TEST(ConsistencyCheck, LongOutputKeepsItsTailAndFindsTheErrorInTheMiddle)
{
    // Two lines per record: 5000 records give about 10000 lines, far more than the kept tail
    // holds.
    const CheckOutcome out =
        RunConsistencyCheck(Command("--mode=error --lines=5000 \"--stamp=2026-03-10 12:00:00,000Z\""));
    EXPECT_EQ(out.verdict, Verdict::Inconsistent);
    EXPECT_EQ(out.tail.size(), kCheckTailBytes);
    EXPECT_NE(out.tail.find("checking record 10000:"), std::string::npos);
    // The error line came early, yet the verdict is still Inconsistent, so the runner reads the
    // whole output rather than only the tail.
    EXPECT_EQ(out.tail.find("ERROR"), std::string::npos); // it lay far before the tail
}

TEST(ConsistencyCheck, ProgramsThatCannotStart)
{
    // Empty and blank lines give no program name to start.
    EXPECT_EQ(RunConsistencyCheck("").verdict, Verdict::NotStarted);
    EXPECT_EQ(RunConsistencyCheck("   ").verdict, Verdict::NotStarted);
    const CheckOutcome out = RunConsistencyCheck("\"/nonexistent/check.exe\" \"trail\"");
    EXPECT_EQ(out.verdict, Verdict::NotStarted);
    // A program that cannot start leaves the trail unchecked, not consistent.
    EXPECT_EQ(out.firstInconsistent, kUncheckedTimeStamp);
}

TEST(ConsistencyCheck, OnlyTheStandardStreamsReachTheProgram)
{
    tsltest::TempDir dir("check");
    // A descriptor of this process opened without O_CLOEXEC.
    const int leak = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(leak, 0);
    const auto list = dir.path() / "fds.txt";
    // The fixture writes each descriptor it holds, with its target, one pair per line.
    const CheckOutcome out = RunConsistencyCheck(Command("--mode=ok \"--fds=" + list.string() + "\""));
    ::close(leak);
    EXPECT_EQ(out.verdict, Verdict::Consistent);
    std::ifstream in(list);
    std::map<int, std::string> fds;
    int fd;
    std::string target;
    while (in >> fd >> target)
        fds[fd] = target;
    // Exactly 0, 1 and 2 reach the program; the leaked descriptor must not be among them.
    ASSERT_EQ(fds.size(), 3u) << tsltest::ReadFile(list);
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_EQ(fds[1], fds[2]); // one pipe for both
    EXPECT_EQ(fds[1].rfind("pipe:", 0), 0u);
}

TEST(ConsistencyCheck, TimeOutEndsTheWholeProcessGroup)
{
    tsltest::TempDir dir("check");
    const auto pidfile = dir.path() / "pid";
    // A 3000 ms limit. The hanging fixture writes its own pid to pidfile and its child's pid to
    // pidfile.child.
    const CheckOutcome out = RunConsistencyCheck(Command("--mode=hang \"--pidfile=" + pidfile.string() + "\""),
                                                 std::chrono::milliseconds(3000));
    EXPECT_EQ(out.verdict, Verdict::TimedOut);
    EXPECT_EQ(out.firstInconsistent, kUncheckedTimeStamp);
    const std::string childText = tsltest::ReadFile(pidfile.string() + ".child");
    ASSERT_FALSE(childText.empty()) << "the fixture did not get as far as starting its child";
    const pid_t child = std::stoi(childText);
    const pid_t parent = std::stoi(tsltest::ReadFile(pidfile));
    // The parent is checked at once; the child may take a moment to die, so it is polled.
    EXPECT_TRUE(tsltest::ProcessGone(parent));
    EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(child); }));
}

// A check that hangs, started on its own thread; the pids of it and of its child.
struct HangingCheck {
    // pidfile and done are declared before run, so both exist before run is built with a command
    // that uses pidfile and a callback that counts into done. No time-out is given, so only the
    // test's own action ends the check.
    explicit HangingCheck(const tsltest::TempDir& dir)
        : pidfile(dir.path() / "pid"),
          run(Command("--mode=hang \"--pidfile=" + pidfile.string() + "\""), std::nullopt, [this] { ++done; })
    {
    }
    // The child's pid file is written only once the fixture has started its child, so the whole
    // group exists by then.
    bool Started() const { return !tsltest::ReadFile(pidfile.string() + ".child").empty(); }
    pid_t Parent() const { return std::stoi(tsltest::ReadFile(pidfile)); }
    pid_t Child() const { return std::stoi(tsltest::ReadFile(pidfile.string() + ".child")); }

    std::filesystem::path pidfile;
    std::atomic<int> done{0};
    CheckRun run;
};

TEST(ConsistencyCheck, RunningCheckIsEndedWithItsGroup)
{
    struct Case {
        const char* what;
        void (*end)(CheckRun&);
        Verdict verdict;
    } cases[] = {
        {"cancelled when the assistant ends", [](CheckRun& r) { r.Cancel(); }, Verdict::Cancelled},
        // What a termination signal does: every running check's group is killed.
        {"all running checks ended", [](CheckRun&) { EndRunningChecks(); }, Verdict::Signalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tsltest::TempDir dir("check");
        HangingCheck check(dir);
        // The check is ended only after both processes exist, so ending it must reach the child as
        // well.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return check.Started(); }));
        EXPECT_FALSE(check.run.Finished());
        c.end(check.run);
        const CheckOutcome out = check.run.Wait();
        EXPECT_EQ(out.verdict, c.verdict) << VerdictName(out.verdict);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.firstInconsistent, kUncheckedTimeStamp);
        // The finish callback runs exactly once, whichever way the check ended.
        EXPECT_EQ(check.done.load(), 1);
        EXPECT_TRUE(check.run.Finished());
        EXPECT_TRUE(tsltest::ProcessGone(check.Parent()));
        const pid_t child = check.Child();
        EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ProcessGone(child); }));
    }
}

TEST(ConsistencyCheck, RunOnItsThreadGivesTheSameOutcome)
{
    std::atomic<int> done{0};
    // The same error case as in OutputForms, run through CheckRun with a ten-minute limit that
    // never comes into play.
    CheckRun run(Command("--mode=error \"--stamp=2026-03-10 12:00:00,000Z\""), std::chrono::minutes(10),
                 [&] { ++done; });
    const CheckOutcome out = run.Wait();
    EXPECT_EQ(out.verdict, Verdict::Inconsistent);
    EXPECT_EQ(out.firstInconsistent, "2026-03-10 12:00:00,000Z");
    EXPECT_EQ(done.load(), 1);
}

} // namespace
} // namespace audit
