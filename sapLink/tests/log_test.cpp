#include "sapLink/SapFileLog.h"
#include "testing/temp_root.h"
#include "tslCommon/ZELException.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono;

// Local time is pinned to UTC+1 for these tests, so file names and stamps are predictable.
struct Zone {
    std::string old;
    bool had;
    Zone()
    {
        const char* tz = std::getenv("TZ");
        had = tz != nullptr;
        old = tz ? tz : "";
        setenv("TZ", "CET-1", 1);
        tzset();
    }
    ~Zone()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

system_clock::time_point at(int hour, int minute, int day = 16)
{
    // 2026-12-<day> <hour>:<minute> in UTC+1.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = day;
    tm.tm_hour = hour - 1;
    tm.tm_min = minute;
    return system_clock::from_time_t(timegm(&tm));
}

TEST(SapFileLog, DayChangeOpensANewFileWithTheHeader)
{
    Zone zone;
    tsltest::TempDir dir;
    system_clock::time_point now = at(23, 59);
    sap::SapFileLog log(dir.path(), "tsl4sap-%Y-%m-%d.log", [&] { return now; });
    log.addHeader("===== tsl4sapServer.exe 1.0.0");
    log.addHeader("line\r\nwith breaks");
    log.open();
    log.info("before midnight");
    log.debug("multi\nline");
    log.error("bad");
    log.log(6, "not written at level 5");
    now = at(0, 1, 17);
    log.info("after midnight");

    std::string first = tsltest::ReadFile(dir.path() / "tsl4sap-2026-12-16.log");
    EXPECT_EQ(first, "\xEF\xBB\xBF"
                     ";2026-12-16 23:59:00+0100 ===== tsl4sapServer.exe 1.0.0\n"
                     ";2026-12-16 23:59:00+0100 linewith breaks\n"
                     " 2026-12-16 23:59:00+0100 before midnight\n"
                     " 2026-12-16 23:59:00+0100 multiline\n"
                     "#2026-12-16 23:59:00+0100 bad\n");
    std::string second = tsltest::ReadFile(dir.path() / "tsl4sap-2026-12-17.log");
    EXPECT_EQ(second, "\xEF\xBB\xBF"
                      ";2026-12-17 00:01:00+0100 ===== tsl4sapServer.exe 1.0.0\n"
                      ";2026-12-17 00:01:00+0100 linewith breaks\n"
                      " 2026-12-17 00:01:00+0100 after midnight\n");
    EXPECT_EQ(log.fileName(), dir.path() / "tsl4sap-2026-12-17.log");
}

TEST(SapFileLog, HourChangeReopensTheSameFileWithoutHeader)
{
    Zone zone;
    tsltest::TempDir dir;
    system_clock::time_point now = at(10, 59);
    sap::SapFileLog log(dir.path(), "tsl4sap-%Y-%m-%d.log", [&] { return now; });
    log.addHeader("H");
    log.open();
    log.info("a");
    now = at(11, 0);
    log.log(0, "plain");
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "tsl4sap-2026-12-16.log"),
              "\xEF\xBB\xBF;2026-12-16 10:59:00+0100 H\n 2026-12-16 10:59:00+0100 a\n\n 2026-12-16 11:00:00+0100 plain\n");
}

TEST(SapFileLog, ReopenedExistingFileGetsTheHeaderAgainAtOpen)
{
    Zone zone;
    tsltest::TempDir dir;
    auto clock = [] { return at(8, 0); };
    {
        sap::SapFileLog log(dir.path(), "x-%Y.log", clock);
        log.addHeader("H");
        log.open();
    }
    sap::SapFileLog again(dir.path(), "x-%Y.log", clock);
    again.addHeader("H");
    again.open();
    EXPECT_EQ(tsltest::ReadFile(dir.path() / "x-2026.log"),
              "\xEF\xBB\xBF;2026-12-16 08:00:00+0100 H\n;2026-12-16 08:00:00+0100 H\n");
}

TEST(SapFileLog, MissingFolderThrows)
{
    sap::SapFileLog log("/nonexistent/folder/for/sure");
    EXPECT_THROW(log.open(), ZEL::ZELException);
    sap::SapFileLog unnamed("/tmp", "ab");
    EXPECT_THROW(unnamed.info("x"), ZEL::ZELException);
}

} // namespace
