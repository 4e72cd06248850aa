// The period's times: local wall-clock file times as the settings keep them, their change by a
// date picker, the step to UTC and the texts that trail time stamps are compared with.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audit {

struct CalendarDate {
    int year = 0, month = 0, day = 0;
};

// The date part of a local file time.
CalendarDate DateOf(std::uint64_t localFileTime);
// The file time with another date and the same time of day; nothing for an invalid date.
std::optional<std::uint64_t> WithDate(std::uint64_t localFileTime, CalendarDate date);

// Local wall-clock time to UTC with the zone rules of this process (TZ); the milliseconds
// stay. Nothing when the zone cannot place the time.
std::optional<std::uint64_t> LocalToUtc(std::uint64_t localFileTime);

// The last moment the four-digit year of a trail time stamp can name.
inline constexpr std::string_view kLastPeriodText = "9999-12-31 23:59:59,999Z";

// "YYYY-MM-DD hh:mm:ss,mmmZ" of a UTC file time, with its real milliseconds. A time past
// kLastPeriodText (the end of 31.12.9999 west of UTC) is said as kLastPeriodText: a fifth digit
// of the year would compare below every time stamp.
std::string PeriodText(std::uint64_t utcFileTime);
// "Alle Meldungen in der Zeit von %s (UTC) bis %s (UTC):"
std::string PeriodTitle(std::string_view fromText, std::string_view toText);

// Whether a text has the layout of a trail time stamp and names a real moment.
bool IsValidTimeStamp(std::string_view text);

} // namespace audit
