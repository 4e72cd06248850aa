/*
 * Converts between file times and timespec values, Unix seconds and calendar fields, using integer
 * ticks of 100 ns offset by the seconds from 1601 to 1970. A result that would leave the unsigned
 * 64-bit range comes back empty instead of wrapping. The file helpers read st_mtim through stat
 * and set both times through sys::SetTimes, and they turn failures into Windows numbers with
 * LastWinError.
 */
#include "platform/filetime.h"

#include "platform/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tsl {
namespace {

constexpr std::int64_t kUnixEpochSeconds = 11644473600LL; // 1601 -> 1970

} // namespace

std::optional<std::uint64_t> TimespecToFileTime(const timespec& ts)
{
    if (ts.tv_nsec < 0 || ts.tv_nsec > 999999999)
        return std::nullopt;
    // 128-bit so that no time_t value can overflow before the range check.
    const __int128 ticks =
        (__int128(ts.tv_sec) + kUnixEpochSeconds) * __int128(kFileTimeTicksPerSecond) + ts.tv_nsec / 100;
    if (ticks < 0 || ticks > __int128(UINT64_MAX))
        return std::nullopt;
    return std::uint64_t(ticks);
}

timespec FileTimeToTimespec(std::uint64_t fileTime)
{
    timespec ts{};
    // Unsigned division gives whole seconds and a tv_nsec within 0..999999900. For example,
    // 116444736012345678 gives tv_sec 1 and tv_nsec 234567800.
    ts.tv_sec = static_cast<time_t>(std::int64_t(fileTime / kFileTimeTicksPerSecond) - kUnixEpochSeconds);
    ts.tv_nsec = static_cast<long>(fileTime % kFileTimeTicksPerSecond) * 100;
    return ts;
}

std::optional<std::uint64_t> UnixToFileTime(std::int64_t seconds)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    return TimespecToFileTime(ts);
}

std::int64_t FileTimeToUnix(std::uint64_t fileTime)
{
    return std::int64_t(fileTime / kFileTimeTicksPerSecond) - kUnixEpochSeconds;
}

std::uint64_t FileTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A clock reading outside the file-time range becomes 0 instead of an empty value.
    return TimespecToFileTime(ts).value_or(0);
}

bool FileTimeToCalendar(std::uint64_t fileTime, std::tm* out, int* milliseconds)
{
    const time_t seconds = static_cast<time_t>(FileTimeToUnix(fileTime));
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm))
        return false;
    if (out)
        *out = tm;
    if (milliseconds)
        *milliseconds = int(fileTime % kFileTimeTicksPerSecond / 10000);
    return true;
}

std::optional<std::uint64_t> CalendarToFileTime(const std::tm& calendar, int milliseconds)
{
    const auto seconds = UtcFieldsToSeconds(calendar);
    if (!seconds)
        return std::nullopt;
    auto ft = UnixToFileTime(*seconds);
    if (!ft)
        return std::nullopt;
    // `milliseconds` is added without a range check, so 1500 adds one and a half seconds. A
    // negative value moves the time back and fails only before 1601.
    const __int128 value = __int128(*ft) + __int128(milliseconds) * 10000;
    if (value < 0 || value > __int128(UINT64_MAX))
        return std::nullopt;
    return std::uint64_t(value);
}

std::optional<std::int64_t> UtcCalendarSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // An invalid month makes DaysInMonth return 0, so every day fails this check and the month
    // needs no test of its own.
    if (day < 1 || day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return UtcFieldsToSeconds(tm);
}

std::optional<std::int64_t> UtcFieldsToSeconds(const std::tm& calendar)
{
    std::tm copy = calendar;
    copy.tm_isdst = 0;
    // timegm returns -1 both on error and for 1969-12-31 23:59:59. Clearing errno first tells the
    // two cases apart.
    errno = 0;
    const time_t t = timegm(&copy);
    if (t == time_t(-1) && errno != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> LocalFieldsToSeconds(const std::tm& local)
{
    std::tm copy = local;
    errno = 0;
    const time_t t = mktime(&copy);
    if (t == time_t(-1) && errno != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

DWORD GetFileWriteTime(const std::filesystem::path& path, std::uint64_t* fileTime)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return LastWinError();
    // A modification time before 1601 has no file time and is reported as invalid data.
    auto ft = TimespecToFileTime(st.st_mtim);
    if (!ft)
        return ERROR_INVALID_DATA;
    if (fileTime)
        *fileTime = *ft;
    return ERROR_SUCCESS;
}

DWORD SetFileWriteTime(const std::filesystem::path& path, std::uint64_t writeTime,
                       std::optional<std::uint64_t> accessTime)
{
    timespec times[2]{};
    // Without an access time, UTIME_OMIT in tv_nsec leaves that time unchanged, and its tv_sec is
    // ignored.
    if (accessTime)
        times[0] = FileTimeToTimespec(*accessTime);
    else
        times[0].tv_nsec = UTIME_OMIT;
    times[1] = FileTimeToTimespec(writeTime);
    if (sys::SetTimes(path.c_str(), times) != 0)
        return LastWinError();
    return ERROR_SUCCESS;
}

} // namespace tsl
