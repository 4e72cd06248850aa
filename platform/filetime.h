// 64-bit file times: 100-nanosecond intervals since 1601-01-01 UTC, as the suite stores and
// sends them. They convert exactly to and from struct timespec (integer arithmetic only) and
// are read from and written to files with nanoseconds (st_mtim, utimensat).
#pragma once
#include "platform/winerror.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace tsl {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// A time point to a file time; nanoseconds below 100 are dropped. Nothing for times before
// 1601 or beyond the 64-bit range, and for a tv_nsec outside 0..999999999.
std::optional<std::uint64_t> TimespecToFileTime(const timespec& ts);
// A file time to a time point; exact: TimespecToFileTime(FileTimeToTimespec(x)) == x.
timespec FileTimeToTimespec(std::uint64_t fileTime);

// Whole seconds since 1970 to a file time and back (back rounds towards the past).
std::optional<std::uint64_t> UnixToFileTime(std::int64_t seconds);
std::int64_t FileTimeToUnix(std::uint64_t fileTime);

// The present time as a file time.
std::uint64_t FileTimeNow();

// Calendar fields of a file time taken as it is (no zone conversion), and back.
// FileTimeToCalendar fails only for years beyond what struct tm can hold.
bool FileTimeToCalendar(std::uint64_t fileTime, std::tm* out, int* milliseconds = nullptr);
std::optional<std::uint64_t> CalendarToFileTime(const std::tm& calendar, int milliseconds = 0);

// Seconds since 1970 of a UTC calendar time given as numbers (month 1-12), or nothing when no
// such time exists: a day past the month's end (29 February only in leap years), hour 24,
// minute or second 60.
std::optional<std::int64_t> UtcCalendarSeconds(int year, int month, int day, int hour, int minute, int second);

// Seconds since 1970 of calendar fields taken as UTC; a field beyond its range carries over
// into the next (32 January is 1 February). Nothing beyond what time_t holds.
std::optional<std::int64_t> UtcFieldsToSeconds(const std::tm& calendar);
// The same for the local wall-clock time with the zone rules of this process (TZ); tm_isdst -1
// lets the zone decide whether summer time applies on that day. Nothing when the zone cannot
// place the time.
std::optional<std::int64_t> LocalFieldsToSeconds(const std::tm& local);

// The Gregorian calendar: 29 February every fourth year, but not in full centuries other than
// every fourth.
constexpr bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// The days of a month (1-12) of a year; 0 for a month that does not exist.
constexpr int DaysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The date of a day counted from 1970-01-01 (negative before), proleptic Gregorian. Arithmetic
// only, so a signal handler may call it.
struct CivilDate {
    std::int64_t year;
    int month; // 1-12
    int day;   // 1-31
};
constexpr CivilDate CivilFromDays(std::int64_t days)
{
    // Counted in eras of 400 years (146097 days) from 0000-03-01, so that the leap day ends a year.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;                                      // day of the era
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // year of the era
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // day of the year from March
    const std::int64_t mp = (5 * doy + 2) / 153;                                    // month from March
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, int(doy - (153 * mp + 2) / 5 + 1)};
}

// Last-write time of a file with its full precision; symbolic links are followed.
// ERROR_SUCCESS, or the Windows number of the failure (2 for a missing file).
DWORD GetFileWriteTime(const std::filesystem::path& path, std::uint64_t* fileTime);
// Sets the last-write time (and, when given, the last-access time) of a file.
DWORD SetFileWriteTime(const std::filesystem::path& path, std::uint64_t writeTime,
                       std::optional<std::uint64_t> accessTime = std::nullopt);

} // namespace tsl
