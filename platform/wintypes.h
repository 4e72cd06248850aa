// The small Windows value types that the platform calls take and return.
#pragma once
#include "platform/winerror.h"

#include <cstdint>

namespace tsl {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using LSTATUS = LONG;
using LANGID = WORD;
using LCID = DWORD;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

inline std::uint64_t FileTimeToU64(const FILETIME& ft)
{
    return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME U64ToFileTime(std::uint64_t v)
{
    return FILETIME{DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)};
}

} // namespace tsl
