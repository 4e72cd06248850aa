// The two keys of the audit-trail file, in one place: the audit assistant reads with them and
// the simulators write with them. Both can be overridden by a setting of the central server's
// key with the same default, so that an installation can choose its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tslaudit {

// Every character of address, user and message is stored XOR this byte. Printable ASCII XOR
// 0xA5 lands at 0x80 and above, so no plain character of a time stamp or block ever unmasks to
// a field end.
inline constexpr std::uint8_t kDefaultTrailMask = 0xA5;
// An address equal to this text marks a record of the checker, never shown or exported.
inline constexpr std::string_view kDefaultTrailMarker = "#TSLSEAL#";
inline constexpr std::size_t kTrailMarkerLength = 9;

// Where the overrides are read (HKEY_LOCAL_MACHINE): a double word whose low byte is the mask
// (1..255; 0 is refused, it would leave the fields plain), and a text of exactly 9 characters.
inline constexpr std::string_view kTrailKeysKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslServer\\Parameters";
inline constexpr std::string_view kTrailMaskValue = "AuditTrailMask";
inline constexpr std::string_view kTrailMarkerValue = "AuditTrailMarker";

struct TrailKeys {
    std::uint8_t mask = kDefaultTrailMask;
    std::string marker = std::string(kDefaultTrailMarker);
};

// The keys in force: the defaults, replaced by each override that is set and valid. Read from
// the registry at every call (a program calls it once at start).
TrailKeys CurrentTrailKeys();

} // namespace tslaudit
