/*
 * Tests turning the local evaluation period into UTC, its text form, and the check of time stamp
 * texts under fixed time zones. A fixture pins the zone to Europe/Berlin and builds local file
 * times from calendar fields. WithDate and DateOf swap and read the date of such a time, while
 * LocalToUtc and PrepareEvaluation convert a local period to UTC. PeriodText writes a time as a
 * 24-character stamp. One test runs BeginEvaluation under six zones to show the end of the year
 * 9999 never gives a five-digit year, and a table checks which texts IsValidTimeStamp accepts.
 */
#include "tslTools/tslAuditWizzard/core/Evaluation.h"
#include "tslTools/tslAuditWizzard/core/PeriodTime.h"

#include "platform/filetime.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace audit {
namespace {

// Runs with the zone of the suite's German installations.
class PeriodTest : public ::testing::Test {
protected:
    // Converts local calendar fields plus milliseconds through the installed zone; the optional
    // result is dereferenced unchecked, so only real dates may be passed.
    static std::uint64_t At(int y, int mo, int d, int h, int mi, int s, int ms)
    {
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
        return *tsl::CalendarToFileTime(tm, ms);
    }
    // The zone is held for the fixture's lifetime, so every At call and every conversion inside a
    // test sees Berlin time.
    tsltest::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(PeriodTest, DateChangeKeepsTheTimeOfDay)
{
    const std::uint64_t to = At(2026, 3, 10, 23, 59, 59, 999);
    EXPECT_EQ(WithDate(to, {2026, 4, 1}), At(2026, 4, 1, 23, 59, 59, 999));
    EXPECT_EQ(WithDate(At(2026, 3, 10, 0, 0, 0, 0), {2024, 2, 29}), At(2024, 2, 29, 0, 0, 0, 0));
    // The 29th of February of a non-leap year and month 13 give an empty result instead of rolling
    // over; 2024 above is a leap year and is accepted.
    EXPECT_FALSE(WithDate(to, {2026, 2, 29}));
    EXPECT_FALSE(WithDate(to, {2026, 13, 1}));
    const CalendarDate d = DateOf(to);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 10);
}

TEST_F(PeriodTest, LocalToUtcFollowsSummerTimeAndKeepsMilliseconds)
{
    struct Case {
        std::uint64_t local;
        std::string utcText;
    } cases[] = {
        {At(2026, 1, 15, 0, 0, 0, 0), "2026-01-14 23:00:00,000Z"},
        {At(2026, 1, 15, 23, 59, 59, 999), "2026-01-15 22:59:59,999Z"},
        {At(2026, 7, 1, 23, 59, 59, 999), "2026-07-01 21:59:59,999Z"},
        {At(2026, 12, 31, 23, 59, 59, 999), "2026-12-31 22:59:59,999Z"},
    };
    // In January Berlin is one hour ahead of UTC and in July two, so 23:59:59,999 on 1 July
    // becomes 21:59:59,999; the milliseconds pass through unchanged.
    for (const Case& c : cases) {
        const auto utc = LocalToUtc(c.local);
        ASSERT_TRUE(utc);
        EXPECT_EQ(PeriodText(*utc), c.utcText);
    }
    EXPECT_EQ(PeriodTitle("2026-01-14 23:00:00,000Z", "2026-01-15 22:59:59,999Z"),
              "Alle Meldungen in der Zeit von 2026-01-14 23:00:00,000Z (UTC) bis 2026-01-15 22:59:59,999Z (UTC):");
}

TEST_F(PeriodTest, EvaluateRequestRefusesAStartNotBeforeTheEnd)
{
    const std::uint64_t day = At(2026, 5, 5, 0, 0, 0, 0);
    // A period of zero length is refused just like a reversed one.
    EXPECT_EQ(PrepareEvaluation(day, day).message, kMsgStartAfterEnd);
    EXPECT_EQ(PrepareEvaluation(day + 1, day).message, kMsgStartAfterEnd);
    const EvaluateRequest ok = PrepareEvaluation(day, At(2026, 5, 5, 23, 59, 59, 999));
    EXPECT_EQ(ok.message, 0);
    // 5 May falls in summer time, so local midnight is 22:00 UTC of the day before.
    EXPECT_EQ(PeriodText(ok.fromUtc), "2026-05-04 22:00:00,000Z");
    EXPECT_EQ(PeriodText(ok.toUtc), "2026-05-05 21:59:59,999Z");
}

// The end of 31.12.9999 in every zone: east of UTC its own moment, west of it (where UTC is
// already in the year 10000) the last moment a time stamp can name.
TEST(PeriodText, EndOfTheLastDayInEveryZoneStaysInTheFourDigitYears)
{
    struct Case {
        const char* zone;
        const char* toText;
    } cases[] = {
        {"UTC", "9999-12-31 23:59:59,999Z"},
        {"Europe/Berlin", "9999-12-31 22:59:59,999Z"},
        {"Pacific/Kiritimati", "9999-12-31 09:59:59,999Z"},
        {"America/New_York", "9999-12-31 23:59:59,999Z"},
        {"America/St_Johns", "9999-12-31 23:59:59,999Z"},
        {"Pacific/Pago_Pago", "9999-12-31 23:59:59,999Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Each case installs its own zone for this loop body only.
        tsltest::ScopedTimeZone zone(c.zone);
        std::tm tm{};
        tm.tm_year = 9999 - 1900, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 59;
        const std::uint64_t toLocal = *tsl::CalendarToFileTime(tm, 999);
        tm.tm_year = 2026 - 1900, tm.tm_mon = 0, tm.tm_mday = 1, tm.tm_hour = 0, tm.tm_min = 0, tm.tm_sec = 0;
        const std::uint64_t fromLocal = *tsl::CalendarToFileTime(tm, 0);
        // Kiritimati is 14 hours ahead, so local 23:59:59,999 is 09:59:59,999 UTC. New York's end
        // would fall in the year 10000 in UTC, so it is held at the last four-digit stamp.
        const EvaluateRequest r = PrepareEvaluation(fromLocal, toLocal);
        ASSERT_EQ(r.message, 0);
        const TreeLevel tree;
        const EvaluationContext e = BeginEvaluation(r.fromUtc, r.toUtc, AuditSettings{}, tree, false, {});
        EXPECT_EQ(e.toText, c.toText);
        EXPECT_NE(e.title.find(std::string("bis ") + c.toText + " (UTC)"), std::string::npos) << e.title;
        // A record of today is inside the period.
        EXPECT_LE(e.fromText, "2026-03-10 08:00:00,000Z");
        EXPECT_GE(e.toText, "2026-03-10 08:00:00,000Z");
    }
    // A file time no calendar holds is the last moment too.
    EXPECT_EQ(PeriodText(~std::uint64_t{0}), kLastPeriodText);
}

TEST(TimeStampLayout, Table)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2026-03-10 12:34:56,789Z", true},  {"2024-02-29 00:00:00,000Z", true},  {"2026-02-29 00:00:00,000Z", false},
        {"2026-13-01 00:00:00,000Z", false}, {"2026-03-10 24:00:00,000Z", false}, {"2026-03-10 12:60:00,000Z", false},
        {"2026-03-10 12:34:56.789Z", false}, {"2026-03-10 12:34:56,789", false},  {"2026-03-10T12:34:56,789Z", false},
        {"0000-01-01 00:00:00,000Z", false}, {"2026-3-10 12:34:56,789Z ", false}, {"", false},
    };
    // Only date, one blank, time with a comma before three millisecond digits and a closing Z
    // pass, and the calendar is checked too. So hour 24, minute 60, year 0000, 29 February 2026, a
    // point, a T, a missing Z, a one-digit month or a trailing blank all fail.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidTimeStamp(c.text), c.valid) << c.text;
}

} // namespace
} // namespace audit
