// The command the logger runs when its file changes: its results per variant, its own lines,
// and a command that hangs.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

// For each case %P in the expected line becomes the command and %F the log path. The file must
// hold the command's own line and then the "after" error. Master reports the failing script's 255
// and the missing script's 2. Console writes a leading space and no error for a script that ran,
// but a '#' and error 2 when the script is missing.
TEST_F(LoggerTest, ChangeCommandResultsPerVariant)
{
    struct Case {
        LoggerVariant variant;
        std::string command;
        const char* expected; // the command's log line after the time stamp
    };
    const fs::path fails = RecordingScript(255, "fails.sh");
    const Case cases[] = {
        {LoggerVariant::Master, fails.string(),
         "#2024-03-01 10:15:30 +0000 Log changed command '%P \"%F\" CREATE' error 255"},
        {LoggerVariant::Console, fails.string(), " 2024-03-01 10:15:30 +0000  Log changed command '%P \"%F\" CREATE'"},
        {LoggerVariant::Master, (dir_.path() / "missing.sh").string(),
         "#2024-03-01 10:15:30 +0000 Log changed command '%P \"%F\" CREATE' error 2"},
        {LoggerVariant::Console, (dir_.path() / "missing.sh").string(),
         "#2024-03-01 10:15:30 +0000  Log changed command '%P \"%F\" CREATE' error 2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate file per case keeps lines from earlier cases out of the count of two.
        const std::string name = "c" + std::to_string(n++) + ".log";
        CLogger log(c.variant);
        Configure(log, name.c_str());
        log.SetChangeCommand(c.command);
        log.Error("after");
        std::string expected = c.expected;
        expected.replace(expected.find("%P"), 2, c.command);
        expected.replace(expected.find("%F"), 2, File(name).string());
        const auto lines = Lines(File(name));
        ASSERT_EQ(lines.size(), 2u) << expected;
        EXPECT_EQ(lines[0], expected);
        EXPECT_THAT(lines[1], HasSubstr("after"));
    }
}

TEST_F(LoggerTest, OwnEventMessagesCanBeTurnedOff)
{
    CLogger log;
    Configure(log);
    log.SetOwnEventMessages(false);
    log.SetChangeCommand(RecordingScript().string());
    // Ten free bytes make the logger switch to errors only. The first Info had already passed its
    // level test, "dropped" is discarded, and with own event messages off no notice of the switch
    // is written, though the command still runs three times.
    disk_.freeBytes = 10;
    log.Info("in flight: passed its level test before the check");
    log.Info("dropped");
    log.Error("kept");
    EXPECT_TRUE(log.IsErrorsOnly());
    EXPECT_EQ(Recorded().size(), 3u) << "the command still runs";
    EXPECT_THAT(Lines(File("t-2024-03-01.log")),
                ElementsAre(" 2024-03-01 10:15:30 +0000 in flight: passed its level test before the check",
                            "#2024-03-01 10:15:30 +0000 kept"));
}

TEST_F(LoggerTest, HangingChangeCommandTimesOutAndIsLeftRunning)
{
    const fs::path pidFile = dir_.path() / "pid";
    const fs::path script = dir_.path() / "hang.sh";
    // The script writes its own pid and then execs sleep, so that pid stays the sleeping process.
    tsltest::WriteFile(script, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
    fs::permissions(script, fs::perms::owner_all);
    CLogger log;
    Configure(log);
    log.SetChangeCommand(script.string());
    // With a 200 ms time-out the command line ends in error 110, and the next entry is still
    // written.
    log.SetChangeCommandTimeout(std::chrono::milliseconds(200));
    log.Info("logging goes on");
    const auto lines = Lines(File("t-2024-03-01.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "#2024-03-01 10:15:30 +0000 Log changed command '" + script.string() + " \"" +
                            File("t-2024-03-01.log").string() + "\" CREATE' error 110");
    // The script may not have got as far as its first line within the time-out.
    std::string pidText;
    // Polls until the newline is present, meaning echo has finished writing the pid.
    tsltest::WaitUntil([&] { return (pidText = tsltest::ReadFile(pidFile)).find('\n') != std::string::npos; });
    const pid_t pid = std::atoi(pidText.c_str());
    ASSERT_GT(pid, 0);
    // Signal 0 only tests that the process exists, and the following SIGKILL stops the sleep from
    // outliving the test.
    EXPECT_EQ(::kill(pid, 0), 0) << "still running";
    ::kill(pid, SIGKILL);
}

} // namespace
