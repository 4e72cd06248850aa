// A small, bounded stand-in for sscanf as the protocol's peers use it: "%d"/"%ld" (signed
// 32-bit), "%lu" (unsigned 32-bit, a leading '-' negates as scanf does), "%s" (a run of
// non-space bytes), a blank in the format skips any white space, other characters match
// themselves. Numbers wrap modulo 2^32 instead of overflowing. Works on a string_view, so an
// unterminated or binary buffer is safe.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ZEL {

using ScanTarget = std::variant<std::int32_t*, std::uint32_t*, std::string*>;

// Returns the number of conversions stored (stops at the first mismatch). Targets are taken in
// order; a conversion whose target has the wrong kind stops the scan.
int ScanLine(std::string_view text, std::string_view format, std::initializer_list<ScanTarget> targets);

// The value of a number's leading digits, as atoi reads it (white space, sign); 0 without digits.
// A value beyond 32 bits stays at INT32_MAX or INT32_MIN, whatever its length, where ScanLine wraps.
std::int32_t LeadingNumber(std::string_view text);

} // namespace ZEL
