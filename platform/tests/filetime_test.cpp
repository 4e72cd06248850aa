/*
 * Checks conversions between file times and timespec, calendar fields and Unix seconds, along with
 * the Gregorian helpers beneath them. A file time counts 100 ns ticks from 1 January 1601 UTC.
 * Known points pin the epoch offsets, round trips check that no tick is lost, and the calendar
 * helpers are compared against timegm and gmtime_r. The last test writes and reads a real file's
 * times through the file system.
 */
#include "platform/filetime.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace {
using namespace tsl;

TEST(FileTime, KnownPoints)
{
    timespec epoch{};
    EXPECT_EQ(TimespecToFileTime(epoch), kFileTimeUnixEpoch);
    auto ts = FileTimeToTimespec(0);
    EXPECT_EQ(ts.tv_sec, -11644473600LL);
    EXPECT_EQ(ts.tv_nsec, 0);
    // 2000-01-01 00:00:00.1234567 UTC
    const std::uint64_t y2k = 125911584000000000ULL + 1234567;
    ts = FileTimeToTimespec(y2k);
    EXPECT_EQ(ts.tv_sec, 946684800);
    EXPECT_EQ(ts.tv_nsec, 123456700);
    std::tm tm{};
    int ms = 0;
    ASSERT_TRUE(FileTimeToCalendar(y2k, &tm, &ms));
    EXPECT_EQ(tm.tm_year, 100);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(ms, 123);
    // Calendar fields carry only milliseconds, so 123 ms comes back as 1230000 ticks and the last
    // 4567 ticks are lost.
    EXPECT_EQ(CalendarToFileTime(tm, 123), y2k - 1234567 + 1230000);
}

TEST(FileTime, ExactRoundTripWithNanoseconds)
{
    // Values on both sides of a second boundary and of the Unix epoch, up to the largest tick
    // count, must all come back unchanged.
    const std::uint64_t values[] = {0,
                                    1,
                                    9999999,
                                    10000000,
                                    kFileTimeUnixEpoch - 1,
                                    kFileTimeUnixEpoch,
                                    kFileTimeUnixEpoch + 1,
                                    133500000001234567ULL,
                                    UINT64_MAX};
    for (auto v : values) {
        auto ts = FileTimeToTimespec(v);
        EXPECT_GE(ts.tv_nsec, 0);
        EXPECT_LT(ts.tv_nsec, 1000000000);
        EXPECT_EQ(TimespecToFileTime(ts), v) << v;
    }
    // Before 1970 the seconds are negative and the nanoseconds still count forwards.
    timespec before{-1, 999999900};
    // -1 s plus 999999900 ns is -100 ns, exactly one tick before 1970.
    auto ft = TimespecToFileTime(before);
    ASSERT_TRUE(ft);
    EXPECT_EQ(*ft, kFileTimeUnixEpoch - 1);
    // Below 100 ns nothing is kept.
    EXPECT_EQ(TimespecToFileTime(timespec{0, 99}), kFileTimeUnixEpoch);
}

TEST(FileTime, OutOfRangeIsRefused)
{
    // This is one second before tick 0, so no unsigned tick count exists for it.
    EXPECT_FALSE(TimespecToFileTime(timespec{-11644473601LL, 0})); // before 1601
    // Nanoseconds outside 0 to 999999999 are refused rather than carried into the seconds.
    EXPECT_FALSE(TimespecToFileTime(timespec{0, -1}));
    EXPECT_FALSE(TimespecToFileTime(timespec{0, 1000000000}));
    EXPECT_FALSE(UnixToFileTime(INT64_MAX));
}

TEST(FileTime, UtcCalendarSecondsKnowTheDaysOfEachMonth)
{
    // seconds is nullopt for fields that name no real instant. These are 29 February in a non-leap
    // year (2023, and 2100 as a century not divisible by 400), 31 April, month 13, day 0, hour 24,
    // and minute or second 60.
    struct Case {
        int y, mo, d, h, mi, s;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {1601, 1, 1, 0, 0, 0, -11644473600},
        {2024, 2, 29, 12, 0, 0, 1709208000},
        {2000, 2, 29, 0, 0, 0, 951782400},
        {2023, 2, 29, 0, 0, 0, std::nullopt},
        {2100, 2, 29, 0, 0, 0, std::nullopt},
        {2024, 4, 31, 0, 0, 0, std::nullopt},
        {2024, 12, 31, 23, 59, 59, 1735689599},
        {2024, 13, 1, 0, 0, 0, std::nullopt},
        {2024, 1, 0, 0, 0, 0, std::nullopt},
        {2024, 1, 1, 24, 0, 0, std::nullopt},
        {2024, 1, 1, 0, 60, 0, std::nullopt},
        {2024, 1, 1, 0, 0, 60, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UtcCalendarSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.seconds)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

TEST(FileTime, DaysInMonthMatchTheSystemCalendar)
{
    for (int y : {1600, 1601, 1900, 2000, 2023, 2024, 2100, 2400}) {
        for (int m = 1; m <= 12; ++m) {
            std::tm first{}, next{};
            first.tm_year = y - 1900;
            first.tm_mon = m - 1;
            first.tm_mday = 1;
            next = first;
            next.tm_mon = m; // December carries over into the next year
            // timegm normalizes tm_mon 12 to January of y+1, so the gap in seconds divided by
            // 86400 is the month's length, e.g. 29 for 2024-02.
            const auto days = (timegm(&next) - timegm(&first)) / 86400;
            EXPECT_EQ(DaysInMonth(y, m), days) << y << "-" << m;
        }
        EXPECT_EQ(IsLeapYear(y), DaysInMonth(y, 2) == 29) << y;
    }
    EXPECT_EQ(DaysInMonth(2024, 0), 0);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
    static_assert(DaysInMonth(1900, 2) == 28 && DaysInMonth(2000, 2) == 29);
}

TEST(FileTime, CivilFromDaysMatchesTheSystemCalendar)
{
    // From before 1601 to beyond 9999, with the era edges and the leap days on the way.
    std::vector<std::int64_t> days = {0, -1, 59, 60, -719468, -719469, 11016, 10957, 2932896};
    // The 997-day stride spreads samples across month positions and leap cycles over the whole
    // range.
    for (std::int64_t d = -800000; d <= 3000000; d += 997)
        days.push_back(d);
    for (std::int64_t d : days) {
        // Whole days times 86400 is midnight UTC of that day, and gmtime_r gives the reference
        // date for it.
        const time_t t = static_cast<time_t>(d * 86400);
        std::tm tm{};
        ASSERT_TRUE(gmtime_r(&t, &tm)) << d;
        const CivilDate date = CivilFromDays(d);
        EXPECT_EQ(date.year, tm.tm_year + 1900) << d;
        EXPECT_EQ(date.month, tm.tm_mon + 1) << d;
        EXPECT_EQ(date.day, tm.tm_mday) << d;
    }
}

TEST(FileTime, CalendarFieldsToSecondsInUtcAndInTheLocalZone)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mday = 32; // 32 January is 1 February
    tm.tm_hour = 12;
    // 1706788800 is 2024-02-01 12:00 UTC, so an out-of-range day is normalized rather than
    // refused.
    EXPECT_EQ(UtcFieldsToSeconds(tm), std::optional<std::int64_t>(1706788800));

    // A zone of its own rules, so no zone database is needed: one hour east, two in summer.
    tsltest::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // In the zone rule, M3.5.0 and M10.5.0/3 are the last Sundays of March and October, so 1
    // January is standard time and 1 July is summer time.
    std::tm winter{}, summer{};
    winter.tm_year = summer.tm_year = 2024 - 1900;
    winter.tm_mday = summer.tm_mday = 1;
    winter.tm_hour = summer.tm_hour = 12;
    summer.tm_mon = 6;
    // tm_isdst -1 leaves it to the zone rules to decide whether summer time applies.
    winter.tm_isdst = summer.tm_isdst = -1;
    EXPECT_EQ(LocalFieldsToSeconds(winter), std::optional<std::int64_t>(1704106800)); // 11:00 UTC
    EXPECT_EQ(LocalFieldsToSeconds(summer), std::optional<std::int64_t>(1719828000)); // 10:00 UTC
}

TEST(FileTime, FileWriteTimeKeepsFullPrecision)
{
    tsltest::TempDir dir;
    auto file = dir.path() / "f";
    tsltest::WriteFile(file, "x");
    const std::uint64_t want = 133500000001234567ULL; // 2024, with 100 ns digits
    ASSERT_EQ(SetFileWriteTime(file, want), ERROR_SUCCESS);
    std::uint64_t got = 0;
    ASSERT_EQ(GetFileWriteTime(file, &got), ERROR_SUCCESS);
    EXPECT_EQ(got, want);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The 1234567 ticks reach the file system as 123456700 ns, so nothing was rounded to seconds
    // or microseconds.
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);

    // 10000000 ticks is one second later; passing an access time sets atime as well.
    const std::uint64_t access = want + 10000000;
    ASSERT_EQ(SetFileWriteTime(file, want, access), ERROR_SUCCESS);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(TimespecToFileTime(st.st_atim), access);

    EXPECT_EQ(GetFileWriteTime(dir.path() / "missing", &got), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetFileWriteTime(dir.path() / "missing", want), ERROR_FILE_NOT_FOUND);
}

} // namespace
