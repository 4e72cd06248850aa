// The fixed-key letter encoding of router user names and passwords: every byte becomes two
// letters "a".."p", mixed with a running 8-bit state so that equal characters at different
// places look different. The router service, the administrator, the console and the router
// simulator must all use the same start value and increment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace router {

struct LetterKey {
    std::uint8_t start = 0;
    std::uint8_t increment = 0;
};

// The built-in pair. One setting can replace it for a whole machine (LoadLetterKey).
inline constexpr std::uint8_t kLetterStartDefault = 0x5A;
inline constexpr std::uint8_t kLetterIncrementDefault = 0x17;
inline constexpr LetterKey kLetterKeyDefault{kLetterStartDefault, kLetterIncrementDefault};

// Where the machine-wide setting lives: a REG_DWORD whose low byte is the start value and
// whose second byte is the increment, under the router service's parameters key.
inline constexpr const char* kLetterKeyRegPath = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters";
inline constexpr const char* kLetterKeyRegValue = "LetterKey";
inline constexpr std::uint32_t PackLetterKey(LetterKey k)
{
    return k.start | (std::uint32_t(k.increment) << 8);
}
inline constexpr LetterKey UnpackLetterKey(std::uint32_t v)
{
    return LetterKey{std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)};
}

// The pair in effect on this machine: the setting when present, else the built-in one.
LetterKey LoadLetterKey();

// Encodes at most (bufferSize - 1) / 2 bytes of the text (the rest is dropped), as an
// output buffer of bufferSize bytes with its terminating NUL would hold them.
std::string EncodeLetters(std::size_t bufferSize, std::string_view text, LetterKey key = LoadLetterKey());

// Decodes at most maxChars characters. Input that is not pairs of "a".."p" decodes to an
// empty text.
std::string DecodeLetters(std::size_t maxChars, std::string_view letters, LetterKey key = LoadLetterKey());

} // namespace router
