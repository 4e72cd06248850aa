// The logger and the free space of its volume: errors only, the stop, and how often it asks.
#include "tslCommon/tests/logger_fixture.h"

namespace {

using namespace loggertest;

TEST_F(LoggerTest, FreeSpaceForcesErrorsOnlyOnce)
{
    CLogger log;
    Configure(log);
    // With the limit at 1000 bytes, 999 free bytes is one byte short, so the check made for the
    // first line forces errors only.
    log.SetErrorsOnlyLimit(1000);
    disk_.freeBytes = 999;
    // The line whose check finds the shortage is still written, after the force notice, so it
    // becomes the file's second line.
    log.Info("in flight");
    // From here a warning no longer passes; only errors do.
    log.Warning("dropped");
    log.Error("kept");
    // Raising the level and enabling debug after the force leave the mask at errors only, so later
    // level setters do not lift the restriction.
    log.SetLevel(5);
    log.EnableLevels(CLogger::kDebugMask);
    disk_.freeBytes = std::int64_t(1) << 40; // freed again: the restriction stays
    log.Info("still dropped");
    log.Error("kept too");
    EXPECT_TRUE(log.IsErrorsOnly());
    // Mask 4 is bit 2 alone, the error level; SetLevel(3), for comparison, would give 0x0F.
    EXPECT_EQ(log.GetLevelMask(), 4);
    EXPECT_THAT(
        Lines(File("t-2024-03-01.log")),
        ElementsAre(
            "#2024-03-01 10:15:30 +0000 Force log level to errors only because of free space on log volume (999 Byte) "
            "under limit (1000 Byte)",
            " 2024-03-01 10:15:30 +0000 in flight", "#2024-03-01 10:15:30 +0000 kept",
            "#2024-03-01 10:15:30 +0000 kept too"));
}

TEST_F(LoggerTest, FreeSpaceChangesNothingAtLevelTwoOrWhenNotMeasured)
{
    // Each case keeps free space at one byte and changes one thing that must keep the logger from
    // forcing errors only: a level of 2, a network folder, or a query failing with EIO or ENOENT.
    struct Case {
        const char* what;
        std::int32_t level;
        bool network;
        int error;
    };
    const Case cases[] = {
        {"level 2", 2, false, 0},
        {"network folder", 5, true, 0},
        {"query failed", 5, false, EIO},
        {"folder missing", 5, false, ENOENT},
    };
    int n = 0;
    for (const Case& c : cases) {
        disk_.freeBytes = 1;
        disk_.network = c.network;
        disk_.error = c.error;
        // A file per case keeps one logger's lines out of the next case's expectation.
        const std::string name = "f" + std::to_string(n++) + ".log";
        CLogger log;
        Configure(log, name.c_str());
        log.SetLevel(c.level);
        log.Error("error");
        log.Info("info");
        EXPECT_FALSE(log.IsErrorsOnly()) << c.what;
        EXPECT_EQ(log.GetLevel(), c.level) << c.what;
        std::vector<std::string> expected{"#2024-03-01 10:15:30 +0000 error"};
        // At level 2 the info line is filtered by the level itself, not by free space.
        if (c.level > 2)
            expected.push_back(" 2024-03-01 10:15:30 +0000 info");
        EXPECT_EQ(Lines(File(name)), expected) << c.what;
    }
}

TEST_F(LoggerTest, StopKeepsOnlyForcedLines)
{
    const fs::path script = RecordingScript();
    CLogger log;
    Configure(log);
    log.AddHeader("Head");
    log.SetChangeCommand(script.string());
    // The 400 free bytes are set only after Open, so Open's own check still finds enough space and
    // the header and command line are written.
    log.SetStopLimit(500);
    log.Open();
    disk_.freeBytes = 400;
    // Moving the clock one second lets the next line query free space again; within the same
    // second the earlier result would stand.
    SetNow("2024-03-01 10:15:31");
    log.Error("dropped");
    EXPECT_TRUE(log.IsStopped());
    EXPECT_TRUE(log.IsErrorsOnly());
    // Mask 1 leaves only level 0, yet even that line is dropped once logging has stopped.
    EXPECT_EQ(log.GetLevelMask(), 1);
    log.Error("dropped");
    // A new day makes the file check open t-2024-03-02.log, and that file still gets the header
    // and the command line, because forced lines pass the stop.
    SetNow("2024-03-02 00:00:00");
    log.Log(0, "dropped, but the file check runs");
    EXPECT_THAT(
        Lines(File("t-2024-03-01.log")),
        ElementsAre(
            "!2024-03-01 10:15:30 +0000 Head", ::testing::StartsWith(" 2024-03-01 10:15:30 +0000 Log changed command"),
            "#2024-03-01 10:15:31 +0000 Stop logging because of free space on log volume (400 Byte) under limit (500 Byte)"));
    EXPECT_THAT(Lines(File("t-2024-03-02.log")),
                ElementsAre("!2024-03-02 00:00:00 +0000 Head",
                            ::testing::StartsWith(" 2024-03-02 00:00:00 +0000 Log changed command")));
}

TEST_F(LoggerTest, NoFreeSpaceTestWhenTheLimitIsZero)
{
    CLogger log;
    Configure(log);
    log.SetErrorsOnlyLimit(0);
    disk_.freeBytes = 0;
    log.Info("x");
    // A zero limit turns the free-space query off entirely, so even zero free bytes forces
    // nothing.
    EXPECT_EQ(disk_.calls, 0);
    EXPECT_FALSE(log.IsErrorsOnly());
}

TEST_F(LoggerTest, FreeSpaceIsAskedOncePerSecondAndAtEveryOpen)
{
    CLogger log;
    Configure(log);
    log.Open();
    log.Info("a");
    log.Info("b");
    // Open made the one query; lines a and b fall in the same second and reuse its result.
    EXPECT_EQ(disk_.calls, 1);
    disk_.freeBytes = 10; // seen only from the next second on
    log.Info("c");
    EXPECT_FALSE(log.IsErrorsOnly());
    SetNow("2024-03-01 10:15:31");
    log.Info("d");
    EXPECT_EQ(disk_.calls, 2);
    EXPECT_TRUE(log.IsErrorsOnly());
    // Open queries again even within the same second.
    log.Open();
    EXPECT_EQ(disk_.calls, 3);
}

TEST_F(LoggerTest, SapLinkDefaultErrorsOnlyLimitIsOneGiB)
{
    // The same 1000 MiB free is under the SapLink default but not under the Master one.
    for (auto [variant, below] : {std::pair{LoggerVariant::SapLink, true}, std::pair{LoggerVariant::Master, false}}) {
        disk_.freeBytes = 1000 * 1024 * 1024; // between 512 MiB and 1 GiB
        CLogger log(variant);
        Configure(log, variant == LoggerVariant::SapLink ? "s.log" : "m.log");
        log.Info("x");
        EXPECT_EQ(log.IsErrorsOnly(), below);
    }
}

} // namespace
