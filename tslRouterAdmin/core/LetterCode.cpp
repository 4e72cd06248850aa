/*
 * Stores short strings as lowercase letters. Each byte is shifted by a running state that starts
 * from a LetterKey and is written as two letters, one per nibble, and decoding replays the same
 * state to undo the shift.
 */
#include "tslRouterAdmin/core/LetterCode.h"

#include "platform/registry.h"

LetterKey LoadLetterKey()
{
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kLetterKeyRegPath, tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return kLetterKeyDefault;
    return UnpackLetterKey(key.DwordOr(kLetterKeyRegValue, PackLetterKey(kLetterKeyDefault)));
}

std::string EncodeLetters(std::size_t bufferSize, std::string_view text, LetterKey key)
{
    std::string out;
    // A byte is encoded only while more than 2 bytes of room remain. For bufferSize 7 that gives
    // six letters with one byte left over, and bufferSize 0 to 2 gives an empty result.
    std::size_t room = bufferSize;
    std::uint8_t state = key.start;
    for (unsigned char c : text) {
        if (room <= 2)
            break;
        const std::uint8_t b = std::uint8_t(c + state);
        out.push_back(char('a' + (b >> 4)));
        out.push_back(char('a' + (b & 0x0F)));
        state = std::uint8_t(state + b + key.increment);
        room -= 2;
    }
    return out;
}

std::string DecodeLetters(std::size_t maxChars, std::string_view letters, LetterKey key)
{
    std::string out;
    std::uint8_t state = key.start;
    for (std::size_t i = 0; i + 1 < letters.size() && out.size() < maxChars; i += 2) {
        // The mask keeps every character in 0..15, so a letter past 'p' still decodes. An odd
        // trailing letter is ignored.
        const unsigned hi = (unsigned(static_cast<unsigned char>(letters[i])) - 'a') & 0x0F;
        const unsigned lo = (unsigned(static_cast<unsigned char>(letters[i + 1])) - 'a') & 0x0F;
        const std::uint8_t b = std::uint8_t(hi * 16 + lo);
        out.push_back(char(std::uint8_t(b - state)));
        state = std::uint8_t(state + b + key.increment);
    }
    return out;
}
