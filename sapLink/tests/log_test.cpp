/*
 * Drives SapFileLog with the time zone pinned, a fake disk-space provider installed through a seam
 * and a clock the test sets, then checks the exact bytes of the daily log files. The tests cover
 * the switch to a new file at a day change with the headers repeated, level marks and filtering,
 * the errors-only mode when disk space is low, RequestLog's grouped lines, and recovery when the
 * log folder is deleted while in use. Fixture ties these together: its log reads the member now
 * for every line, so a test moves time by assigning to it between calls.
 */
#include "platform/diskspace.h"
#include "sapLink/SapFileLog.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "tslCommon/ZELException.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Local time is pinned to UTC+1 for these tests, so file names and stamps are predictable.
struct Zone : tsltest::ScopedTimeZone {
    Zone() : ScopedTimeZone("CET-1") {}
};

// Reports freeBytes as the free space for any path; the default of 100 GiB keeps the log at its
// normal level, and a test lowers it to force errors only.
struct Space : tsl::DiskSpaceProvider {
    std::int64_t freeBytes = 100LL << 30;
    tsl::VolumeInfo Query(const std::filesystem::path&) override { return {0, false, freeBytes}; }
};

// Seconds of 2026-12-<day> <hour>:<minute> in UTC+1.
std::int64_t at(int hour, int minute, int day = 16)
{
    // timegm reads the fields as UTC, so the hour is set one back: at(23, 59) stores hour 22,
    // which the pinned zone shows as 23:59 again; tm_mon counts from 0, so 11 is the twelfth
    // month.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = day;
    // For hour 0 this stores -1, which timegm normalises to 23:00 UTC of the day before, still
    // 00:xx on the given day in UTC+1.
    tm.tm_hour = hour - 1;
    tm.tm_min = minute;
    return timegm(&tm);
}

// Member order matters: the zone and the disk-space seam are set up before the log is built, and
// the log, declared last, is destroyed before they are undone.
struct Fixture {
    Zone zone;
    Space space;
    tsltest::SeamGuard<tsl::DiskSpaceProvider*> provider{tsl::SetDiskSpaceProvider, &space};
    tsltest::TempDir dir;
    std::int64_t now = at(23, 59);
    // The clock returns the current value of now on each call, so a line written after the test
    // changes now carries the new time; the name pattern gives one file per day.
    sap::SapFileLog log{dir.path(), "tsl4sap-%Y-%m-%d.log", [this] { return ZEL::LogTime{now, 0}; }};
    Fixture() { log.setEcho(false); }
};

TEST(SapFileLog, DayChangeOpensANewFileWithTheHeader)
{
    Fixture f;
    f.log.addHeader("===== tsl4sapServer.exe 1.0.0");
    // Line breaks inside a header are dropped rather than starting a new line: it is written as
    // "linewith breaks".
    f.log.addHeader("line\r\nwith breaks");
    f.log.open();
    f.log.info("before midnight");
    f.log.debug("multi\nline");
    f.log.error("bad");
    f.log.log(6, "not written at level 5");
    // The first line after midnight opens the next day's file and writes the headers again,
    // stamped with that line's time.
    f.now = at(0, 1, 17);
    f.log.info("after midnight");

    EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log"),
              "\xEF\xBB\xBF"
              ";2026-12-16 23:59:00+0100 ===== tsl4sapServer.exe 1.0.0\n"
              ";2026-12-16 23:59:00+0100 linewith breaks\n"
              " 2026-12-16 23:59:00+0100 before midnight\n"
              " 2026-12-16 23:59:00+0100 multiline\n"
              "#2026-12-16 23:59:00+0100 bad\n");
    EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-17.log"),
              "\xEF\xBB\xBF"
              ";2026-12-17 00:01:00+0100 ===== tsl4sapServer.exe 1.0.0\n"
              ";2026-12-17 00:01:00+0100 linewith breaks\n"
              " 2026-12-17 00:01:00+0100 after midnight\n");
    // fileName() names the file now in use, as a wide string.
    EXPECT_EQ(f.log.fileName(), (f.dir.path() / "tsl4sap-2026-12-17.log").wstring());
}

TEST(SapFileLog, HourChangeKeepsTheFileAndLevelZeroWritesAnEmptyLine)
{
    Fixture f;
    f.now = at(10, 59);
    f.log.addHeader("H");
    f.log.open();
    f.log.info("a");
    // Crossing an hour keeps the same day's file; level 0 writes an empty line and then the text
    // with a blank mark.
    f.now = at(11, 0);
    f.log.log(0, "plain");
    EXPECT_EQ(
        tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log"),
        "\xEF\xBB\xBF;2026-12-16 10:59:00+0100 H\n 2026-12-16 10:59:00+0100 a\n\n 2026-12-16 11:00:00+0100 plain\n");
}

TEST(SapFileLog, BelowTenGigabytesOnlyErrorsAreWritten)
{
    Fixture f;
    // 9 GiB is below the 10 GiB limit, so after open() info lines are dropped, errors kept, and
    // the switch itself is noted in the file.
    f.space.freeBytes = 9LL << 30;
    f.log.open();
    f.log.info("dropped");
    f.log.error("kept");
    std::string text = tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log");
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("#2026-12-16 23:59:00+0100 kept"), std::string::npos);
    EXPECT_NE(text.find("Force log level to errors only"), std::string::npos);
}

TEST(SapFileLog, RequestLogWritesTheLinesOfARequestTogetherWithTheirOwnTimes)
{
    Fixture f;
    f.now = at(10, 0);
    f.log.open();
    {
        // RequestLog holds its lines and writes them together at flush() or when it goes out of
        // scope, each with the time it was added; a line logged directly meanwhile lands before
        // them.
        sap::RequestLog request(f.log);
        request.info("first");
        f.now = at(10, 5);
        request.debug("multi\nline");
        request.log(6, "not written at level 5");
        f.log.info("direct");
        request.flush();
        request.error("last");
        // A line added after flush() waits for the next flush, here the one at the end of the
        // block.
        EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log").find("last"), std::string::npos);
    }
    EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log"), "\xEF\xBB\xBF"
                                                                          " 2026-12-16 10:05:00+0100 direct\n"
                                                                          " 2026-12-16 10:00:00+0100 first\n"
                                                                          " 2026-12-16 10:05:00+0100 multiline\n"
                                                                          "#2026-12-16 10:05:00+0100 last\n");
}

TEST(SapFileLog, LostFolderIsMadeAgainAtTheNextLineAndToldOnce)
{
    Fixture f;
    f.log.open();
    f.log.info("before midnight");
    const std::string lost = (f.dir.path() / "tsl4sap-2026-12-16.log").string();
    std::filesystem::remove_all(f.dir.path());
    // Waits until the logger has noticed the folder is gone; the next line then makes folder and
    // file again and first writes an error line naming the lost file.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.logger().FileEventPending(); }));
    f.now = at(0, 1, 17);
    EXPECT_NO_THROW(f.log.info("after"));
    f.log.info("later");
    // No line was lost, since the folder could be made again.
    EXPECT_EQ(f.log.failedWrites(), 0);
    EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-17.log"),
              "\xEF\xBB\xBF"
              "#2026-12-17 00:01:00+0100 The log file '" +
                  lost +
                  "' was deleted while in use; its lines go to a new file from here on\n"
                  " 2026-12-17 00:01:00+0100 after\n"
                  " 2026-12-17 00:01:00+0100 later\n");
}

TEST(SapFileLog, LostFolderThatCannotBeMadeAgainCostsLinesUntilItComesBack)
{
    Fixture f;
    f.log.open();
    f.log.info("before midnight");
    std::filesystem::remove_all(f.dir.path());
    // A plain file where the folder was keeps the folder from being made again.
    tsltest::WriteFile(f.dir.path(), "a file where the folder was");
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.logger().FileEventPending(); }));
    f.now = at(0, 1, 17);
    EXPECT_NO_THROW(f.log.info("lost"));
    EXPECT_NO_THROW(f.log.error("lost too"));
    EXPECT_EQ(f.log.failedWrites(), 1);
    std::filesystem::remove(f.dir.path());
    std::filesystem::create_directories(f.dir.path());
    // With the folder back, the next line writes the deletion notice and itself; the lines logged
    // in between are gone.
    f.log.info("back");
    const std::string day = tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-17.log");
    EXPECT_NE(day.find(" 2026-12-17 00:01:00+0100 back\n"), std::string::npos) << day;
    EXPECT_NE(day.find("was deleted while in use"), std::string::npos) << day;
    EXPECT_EQ(day.find("lost"), std::string::npos) << day;
}

// The log's folder would lie below a plain file, so open() cannot create it and throws.
TEST(SapFileLog, FolderThatCannotBeMadeThrows)
{
    Space space;
    tsltest::SeamGuard provider(tsl::SetDiskSpaceProvider, &space);
    tsltest::TempDir dir;
    tsltest::WriteFile(dir.path() / "file", "x");
    sap::SapFileLog log(dir.path() / "file" / "folder");
    log.setEcho(false);
    EXPECT_THROW(log.open(), ZEL::ZELException);
}

TEST(SapFileLog, LevelMarksAreTheTableWithFiveBlanksBehindIt)
{
    Fixture f;
    // The text given (blank, ";", "#", "-", three blanks and five more), then the logger's five.
    EXPECT_EQ(f.log.logger().GetLevelMarks(), L" ;#-" + std::wstring(13, L' '));
    f.log.open();
    // Levels 0 to 7 are logged: 0 writes an empty line and then its text with a blank mark, 1 to 3
    // take ';', '#' and '-', 4 and 5 a blank, and 6 and 7 lie above level 5 and are dropped.
    for (int level = 0; level <= 7; ++level)
        f.log.log(level, "level %d", level);
    EXPECT_EQ(tsltest::ReadFile(f.dir.path() / "tsl4sap-2026-12-16.log"), "\xEF\xBB\xBF"
                                                                          "\n"
                                                                          " 2026-12-16 23:59:00+0100 level 0\n"
                                                                          ";2026-12-16 23:59:00+0100 level 1\n"
                                                                          "#2026-12-16 23:59:00+0100 level 2\n"
                                                                          "-2026-12-16 23:59:00+0100 level 3\n"
                                                                          " 2026-12-16 23:59:00+0100 level 4\n"
                                                                          " 2026-12-16 23:59:00+0100 level 5\n");
}

} // namespace
