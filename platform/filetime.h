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

// Last-write time of a file with its full precision; symbolic links are followed.
// ERROR_SUCCESS, or the Windows number of the failure (2 for a missing file).
DWORD GetFileWriteTime(const std::filesystem::path& path, std::uint64_t* fileTime);
// Sets the last-write time (and, when given, the last-access time) of a file.
DWORD SetFileWriteTime(const std::filesystem::path& path, std::uint64_t writeTime,
                       std::optional<std::uint64_t> accessTime = std::nullopt);

} // namespace tsl
