/*
 * Converts between file times and calendar fields through the platform helpers, in both
 * directions, always carrying the sub-second ticks over unchanged. The UTC texts it makes have the
 * fixed, zero-padded layout of trail time stamps, so the trail reader can compare them as plain
 * strings.
 */
#include "PeriodTime.h"

#include "platform/filetime.h"
#include "platform/format.h"

#include <cctype>

namespace audit {

CalendarDate DateOf(std::uint64_t localFileTime)
{
    std::tm tm{};
    // A time the helper cannot convert gives the zero date.
    if (!tsl::FileTimeToCalendar(localFileTime, &tm))
        return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::optional<std::uint64_t> WithDate(std::uint64_t localFileTime, CalendarDate date)
{
    // Years outside 1601 to 30827 are refused, and the day is checked against its month, so
    // 2023-02-29 gives nothing.
    if (date.year < 1601 || date.year > 30827 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > tsl::DaysInMonth(date.year, date.month))
        return std::nullopt;
    std::tm tm{};
    int ms = 0;
    if (!tsl::FileTimeToCalendar(localFileTime, &tm, &ms))
        return std::nullopt;
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // Whole seconds are rebuilt with zero milliseconds, and the original ticks below a second are
    // then added back.
    const auto base = tsl::CalendarToFileTime(tm, 0);
    if (!base)
        return std::nullopt;
    // The sub-second part is kept exactly, not only its milliseconds.
    return *base + localFileTime % tsl::kFileTimeTicksPerSecond;
}

std::optional<std::uint64_t> LocalToUtc(std::uint64_t localFileTime)
{
    std::tm tm{};
    if (!tsl::FileTimeToCalendar(localFileTime, &tm))
        return std::nullopt;
    tm.tm_isdst = -1; // the zone decides whether summer time applies on that day
    // Local fields become seconds under the zone rules, and those seconds become a file time.
    const auto local = tsl::LocalFieldsToSeconds(tm);
    if (!local)
        return std::nullopt;
    const auto seconds = tsl::UnixToFileTime(*local);
    if (!seconds)
        return std::nullopt;
    return *seconds + localFileTime % tsl::kFileTimeTicksPerSecond;
}

std::string PeriodText(std::uint64_t utcFileTime)
{
    std::tm tm{};
    int ms = 0;
    // A time that cannot be converted, or whose year is past 9999, is said as kLastPeriodText.
    if (!tsl::FileTimeToCalendar(utcFileTime, &tm, &ms) || tm.tm_year + 1900 > 9999)
        return std::string(kLastPeriodText);
    // Every field has a fixed width, so text order is time order; 7 milliseconds is written
    // ",007Z".
    return tsl::Format("%04d-%02d-%02d %02d:%02d:%02d,%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, ms);
}

std::string PeriodTitle(std::string_view fromText, std::string_view toText)
{
    return tsl::Format("Alle Meldungen in der Zeit von %s (UTC) bis %s (UTC):", fromText, toText);
}

bool IsValidTimeStamp(std::string_view t)
{
    // "YYYY-MM-DD hh:mm:ss,mmmZ"
    static constexpr std::string_view kLayout = "dddd-dd-dd dd:dd:dd,dddZ";
    if (t.size() != kLayout.size())
        return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
        // A 'd' position needs a digit; every other position needs the same character as the
        // layout.
        if (kLayout[i] == 'd' ? !digit : t[i] != kLayout[i])
            return false;
    }
    auto num = [&](std::size_t pos, std::size_t len) {
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i)
            v = v * 10 + (t[i] - '0');
        return v;
    };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    // Year from 1601, the day within its month, hour below 24; "2024-02-30 10:00:00,000Z" is
    // refused. The milliseconds only need to be digits.
    return y >= 1601 && mo >= 1 && mo <= 12 && d >= 1 && d <= tsl::DaysInMonth(y, mo) && h < 24 && mi < 60 && s < 60;
}

} // namespace audit
