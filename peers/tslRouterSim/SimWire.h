// The simulator's own reading and writing of router lines and logins. It shares nothing with
// the router client of the suite, so that a fault made on one side shows up against the other.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace routersim::control {

// The fixed pair of the letter form of user names and passwords. The router reads it from
// its Parameters key (REG_DWORD "LetterKey": low byte the start value, second byte the
// increment); without that value the built-in pair holds.
struct LetterPair {
    std::uint8_t start = 0x5A;
    std::uint8_t increment = 0x17;
};
LetterPair MachineLetterPair();

// Letters "a".."p", two per byte, back to the text; at most maxChars bytes. Input that is
// not whole pairs of those letters gives an empty text.
std::string DecodeLetters(std::string_view letters, LetterPair pair, std::size_t maxChars = 64);

// The number of slots SplitLine fills: the word and up to 19 arguments.
inline constexpr std::size_t kLineSlots = 20;

// A line without its line end cut into slot 0, its first four characters, and the
// arguments after them: blanks separate, '...' or "..." group blanks, a control byte where
// an argument would begin ends the line. Always kLineSlots slots; missing ones are empty.
std::vector<std::string> SplitLine(std::string_view line);

// The word of a command line: its first four characters without trailing blanks.
std::string Word(const std::vector<std::string>& slots);

// A field as it stands in a listing or event line: quoted when it is empty, holds a blank
// or begins with a quote or a control byte, so that the reader gets it back whole.
std::string Quote(std::string_view field);

// The first six blank-separated tokens of a greeting (a byte up to 0x20 ends a token).
std::vector<std::string> GreetingTokens(std::string_view line);

} // namespace routersim::control
