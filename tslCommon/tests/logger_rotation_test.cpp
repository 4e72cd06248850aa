// The logger's file changes: the size test and the move to ".old", the hour and the day, the
// periodic check.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

// Interval 1 tests the size at every line, and the maximum is set to the file's own size after
// "first", so only the line after "equal size stays" finds the file above it.
TEST_F(LoggerTest, RotatesOneByteAboveTheMaximumWithCloseSize)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log, "r.log");
    log.AddHeader("Head");
    log.SetCheckInterval(1);
    log.Open();
    log.Info("first");
    // Emptied so that Recorded holds only the command the rotation runs.
    fs::remove(Record());
    const auto size = static_cast<std::int64_t>(fs::file_size(File("r.log")));
    log.SetMaxSize(size);
    log.SetChangeCommand(script.string() + " -q");
    log.Info("equal size stays"); // the test sees exactly the maximum
    EXPECT_FALSE(fs::exists(File("r.log.old")));
    // A stale ".old" that the move must replace; the check at 716 shows none of its text survives.
    tsltest::WriteFile(File("r.log.old"), "an older one, replaced");
    log.Info("rotated before this line");

    const std::string old = File("r.log.old").string();
    // The extra word of the command, "-q", comes before the arguments the logger adds: the moved
    // file's path, then CLOSE and SIZE.
    EXPECT_THAT(Recorded(), ElementsAre("-q", old, "CLOSE", "SIZE", "--"));
    EXPECT_THAT(Lines(File("r.log.old")),
                ElementsAre("!2024-03-01 10:15:30 +0000 Head", " 2024-03-01 10:15:30 +0000 first",
                            " 2024-03-01 10:15:30 +0000 equal size stays",
                            " 2024-03-01 10:15:30 +0000 Log closed on size check"));
    // The new file starts again with the header, then the notice of the command, and only then the
    // line that caused the rotation.
    EXPECT_THAT(Lines(File("r.log")), ElementsAre("!2024-03-01 10:15:30 +0000 Head",
                                                  " 2024-03-01 10:15:30 +0000 Log changed command '" + script.string() +
                                                      " -q \"" + old + "\" CLOSE SIZE'",
                                                  " 2024-03-01 10:15:30 +0000 rotated before this line"));
}

// A 10-byte maximum is passed by the first line already, but with interval 3 the size is looked at
// only on the third line, which then opens the new file.
TEST_F(LoggerTest, SizeIsTestedOncePerInterval)
{
    CLogger log;
    Configure(log, "r.log");
    log.SetMaxSize(10);
    log.SetCheckInterval(3);
    log.Info("one"); // the first line counts 1
    log.Info("two");
    EXPECT_FALSE(fs::exists(File("r.log.old")));
    log.Info("three"); // third line: tested, too large
    EXPECT_TRUE(fs::exists(File("r.log.old")));
    EXPECT_THAT(Lines(File("r.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 three"));
}

// A maximum of 0 or less means no size test: a negative one (from a size computed too narrow)
// must not rotate at every test.
TEST_F(LoggerTest, NoSizeTestAtZeroOrBelow)
{
    // Each value, down to the lowest 64-bit one, must leave all three lines in one file with no
    // ".old".
    for (const std::int64_t max : {std::int64_t(0), std::int64_t(-1), std::int64_t(-2147482624), INT64_MIN}) {
        SCOPED_TRACE(max);
        CLogger log;
        Configure(log, "n.log");
        log.SetMaxSize(max);
        log.SetCheckInterval(1);
        for (int i = 0; i < 3; ++i)
            log.Info("line %d", i);
        EXPECT_FALSE(fs::exists(File("n.log.old")));
        EXPECT_EQ(Lines(File("n.log")).size(), 3u);
        // Closed and deleted so that the next value starts on a new file and counts just its own
        // three lines.
        log.CloseFile();
        fs::remove(File("n.log"));
    }
}

// A 1-byte maximum with interval 1 makes the second line start a rotation.
TEST_F(LoggerTest, FailedMoveIsThrownAndTheNextLineReopens)
{
    CLogger log;
    Configure(log, "r.log");
    log.SetMaxSize(1);
    log.SetCheckInterval(1);
    log.Info("one");
    // A folder that is not empty, standing at the ".old" name, makes the move fail.
    fs::create_directories(File("r.log.old") / "blocker");
    try {
        log.Info("two");
        ADD_FAILURE() << "no error";
    } catch (const ZEL::ZELException& e) {
        EXPECT_EQ(e.Text(), L"can't move logfile '" + File("r.log").wstring() + L" ==> " + File("r.log.old").wstring() +
                                L"', error = 5");
    }
    fs::remove_all(File("r.log.old"));
    log.Info("three"); // reopened, tested again at the next line
    // "two" is in no file: the close notice stays in r.log because the move failed, and the line
    // that hit the failure is lost.
    EXPECT_THAT(Lines(File("r.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 one", " 2024-03-01 10:15:30 +0000 Log closed on size check",
                            " 2024-03-01 10:15:30 +0000 three"));
    // The size test runs again on this line, and this time the move to ".old" succeeds.
    log.Info("four");
    EXPECT_TRUE(fs::exists(File("r.log.old")));
    EXPECT_THAT(Lines(File("r.log")), ElementsAre(" 2024-03-01 10:15:30 +0000 four"));
}

TEST_F(LoggerTest, HourChangeReopensTheSameNameWithoutHeaderOrCommand)
{
    // With the free-space test on, a new hour is also a new second that asks the volume; with
    // it off, the hour alone must switch the file.
    for (const bool freeSpaceTest : {true, false}) {
        SCOPED_TRACE(freeSpaceTest ? "free-space test on" : "free-space test off");
        const std::string name = freeSpaceTest ? "on-%Y-%m-%d.log" : "off-%Y-%m-%d.log";
        const fs::path file = File(freeSpaceTest ? "on-2024-03-01.log" : "off-2024-03-01.log");
        const fs::path moved = File(freeSpaceTest ? "on-moved.log" : "off-moved.log");
        fs::remove(Record());
        const fs::path script = RecordingScript();
        CLogger log;
        Configure(log, name.c_str());
        // Only the run with the free-space test off sets this limit to 0.
        if (!freeSpaceTest)
            log.SetErrorsOnlyLimit(0);
        log.AddHeader("Head");
        log.SetChangeCommand(script.string());
        // One second before the hour, so the next line crosses it.
        SetNow("2024-03-01 10:59:59");
        log.Open();
        log.Info("before");
        EXPECT_THAT(Recorded(), ElementsAre(file.string(), "CREATE", "--"));
        SetNow("2024-03-01 11:00:00");
        log.Info("after");
        EXPECT_THAT(Recorded(), ElementsAre(file.string(), "CREATE", "--")) << "no second command";
        const auto lines = Lines(file);
        // Header, command notice, "before" and "after": the reopen appends to the same name and
        // writes neither a header nor a command.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], " 2024-03-01 11:00:00 +0000 after");

        // Reopened by name: a file moved away keeps only what came before the next hour.
        fs::rename(file, moved);
        // Still within the hour, this line goes to the moved file through the handle that is
        // already open.
        log.Info("same hour");
        SetNow("2024-03-01 12:00:00");
        log.Info("next hour");
        EXPECT_EQ(Lines(moved).back(), " 2024-03-01 11:00:00 +0000 same hour");
        EXPECT_THAT(Lines(file), ElementsAre("!2024-03-01 12:00:00 +0000 Head", " 2024-03-01 12:00:00 +0000 next hour"))
            << "a new file gets the header, but the name did not change: no command";
        // Still only the CREATE from the first open.
        EXPECT_EQ(Recorded().size(), 3u);
    }
}

TEST_F(LoggerTest, MidnightSwitchesFileAndRunsCloseWithThePreviousName)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log);
    log.AddHeader("Head");
    // The command is given in quotes, yet the logged command line shows the script path without
    // them.
    log.SetChangeCommand("\"" + script.string() + "\"");
    SetNow("2024-03-01 23:59:59");
    log.Info("old day");
    SetNow("2024-03-02 00:00:01");
    log.Info("new day");
    // The day's change runs CLOSE on the previous day's name; no command is recorded for the new
    // file.
    EXPECT_THAT(Recorded(), ElementsAre(File("t-2024-03-01.log").string(), "CREATE", "--",
                                        File("t-2024-03-01.log").string(), "CLOSE", "--"));
    EXPECT_THAT(Lines(File("t-2024-03-02.log")),
                ElementsAre("!2024-03-02 00:00:01 +0000 Head",
                            " 2024-03-02 00:00:01 +0000 Log changed command '" + script.string() + " \"" +
                                File("t-2024-03-01.log").string() + "\" CLOSE'",
                            " 2024-03-02 00:00:01 +0000 new day"));
}

TEST_F(LoggerTest, PeriodicCheckWorksOnlyAfterAMinuteWithoutLines)
{
    CLogger log;
    Configure(log);
    SetNow("2024-03-01 23:59:30");
    log.Info("x");
    SetNow("2024-03-02 00:00:20");
    log.PeriodicCheck();
    // 23:59:30 to 00:00:20 is 50 s, less than the minute the check waits for.
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-01.log").wstring()) << "50 s since the last line";
    SetNow("2024-03-02 00:00:31");
    log.PeriodicCheck();
    // At 61 s without a line, the check moves to the new day's name.
    EXPECT_EQ(log.GetFileName(), File("t-2024-03-02.log").wstring());
}

} // namespace
