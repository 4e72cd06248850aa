#include "platform/filetime.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(CalendarToFileTime(tm, 123), y2k - 1234567 + 1230000);
}

TEST(FileTime, ExactRoundTripWithNanoseconds)
{
    const std::uint64_t values[] = {0, 1, 9999999, 10000000, kFileTimeUnixEpoch - 1, kFileTimeUnixEpoch,
                                    kFileTimeUnixEpoch + 1, 133500000001234567ULL, UINT64_MAX};
    for (auto v : values) {
        auto ts = FileTimeToTimespec(v);
        EXPECT_GE(ts.tv_nsec, 0);
        EXPECT_LT(ts.tv_nsec, 1000000000);
        EXPECT_EQ(TimespecToFileTime(ts), v) << v;
    }
    // Before 1970 the seconds are negative and the nanoseconds still count forwards.
    timespec before{-1, 999999900};
    auto ft = TimespecToFileTime(before);
    ASSERT_TRUE(ft);
    EXPECT_EQ(*ft, kFileTimeUnixEpoch - 1);
    // Below 100 ns nothing is kept.
    EXPECT_EQ(TimespecToFileTime(timespec{0, 99}), kFileTimeUnixEpoch);
}

TEST(FileTime, OutOfRangeIsRefused)
{
    EXPECT_FALSE(TimespecToFileTime(timespec{-11644473601LL, 0})); // before 1601
    EXPECT_FALSE(TimespecToFileTime(timespec{0, -1}));
    EXPECT_FALSE(TimespecToFileTime(timespec{0, 1000000000}));
    EXPECT_FALSE(UnixToFileTime(INT64_MAX));
}

TEST(FileTime, UtcCalendarSecondsKnowTheDaysOfEachMonth)
{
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
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);

    const std::uint64_t access = want + 10000000;
    ASSERT_EQ(SetFileWriteTime(file, want, access), ERROR_SUCCESS);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(TimespecToFileTime(st.st_atim), access);

    EXPECT_EQ(GetFileWriteTime(dir.path() / "missing", &got), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetFileWriteTime(dir.path() / "missing", want), ERROR_FILE_NOT_FOUND);
}

} // namespace
