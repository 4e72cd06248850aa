/*
 * Turns wire text into values and back for the simulator. DecodeLetters undoes the
 * two-letters-per-byte form of login names, using a chained byte pair that MachineLetterPair reads
 * from the machine settings. SplitLine cuts a command or listing line into fixed slots, which Word
 * reads. Quote writes a field so that SplitLine reads it back as one slot, and GreetingTokens
 * splits a greeting apart. The functions keep no state between calls.
 */
#include "peers/tslRouterSim/SimWire.h"

#include "platform/registry.h"

namespace routersim::control {

// Each failure returns the default-built pair. Only the low two bytes of the value are used, so
// 0x0321 gives start 0x21 and increment 0x03.
LetterPair MachineLetterPair()
{
    LetterPair pair;
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters",
                 tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return pair;
    tsl::DWORD value = 0;
    if (key.GetDword("LetterKey", value) != tsl::ERROR_SUCCESS)
        return pair;
    pair.start = std::uint8_t(value & 0xFF);
    pair.increment = std::uint8_t((value >> 8) & 0xFF);
    return pair;
}

// The running state starts at pair.start. After each byte it advances by that byte's encoded value
// plus the increment, so equal text bytes in a row come out as different letter pairs. With start
// 0x21 and increment 0x03, "cb" is 0x21: it gives byte 0x00 and moves the state to 0x45.
std::string DecodeLetters(std::string_view letters, LetterPair pair, std::size_t maxChars)
{
    if (letters.size() % 2 != 0)
        return {};
    std::string text;
    unsigned state = pair.start;
    // Stopping at maxChars leaves the remaining letters unchecked; a bad letter anywhere before
    // that point empties the whole result.
    for (std::size_t i = 0; i + 1 < letters.size() && text.size() < maxChars; i += 2) {
        // The subtraction is unsigned, so any byte below 'a' wraps to a large value and fails the
        // check below, just like a letter past 'p'.
        const unsigned high = unsigned(letters[i]) - 'a';
        const unsigned low = unsigned(letters[i + 1]) - 'a';
        if (high > 15 || low > 15)
            return {};
        const unsigned b = high * 16 + low;
        text.push_back(char((b - state) & 0xFF));
        state = (state + b + pair.increment) & 0xFF;
    }
    return text;
}

std::vector<std::string> SplitLine(std::string_view line)
{
    std::vector<std::string> slots(kLineSlots);
    slots[0] = std::string(line.substr(0, 4));
    std::size_t pos = 4;
    for (std::size_t slot = 1; slot < kLineSlots && pos < line.size(); ++slot) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size() || static_cast<unsigned char>(line[pos]) < 0x20)
            break;
        char end = ' ';
        // An argument that opens with a quote runs to the matching quote, or to the line's end or
        // a carriage return when none follows.
        if (line[pos] == '"' || line[pos] == '\'')
            end = line[pos++];
        const std::size_t from = pos;
        while (pos < line.size() && line[pos] != end && line[pos] != '\r')
            ++pos;
        slots[slot] = std::string(line.substr(from, pos - from));
        ++pos; // over the closing quote or blank
    }
    return slots;
}

std::string Word(const std::vector<std::string>& slots)
{
    // Trailing blanks appear when the word is shorter than four characters and is followed by
    // blanks: in "OK  x", slot 0 is "OK  ", which gives "OK".
    std::string word = slots.empty() ? std::string() : slots[0];
    while (!word.empty() && word.back() == ' ')
        word.pop_back();
    return word;
}

std::string Quote(std::string_view field)
{
    // Each condition guards a way SplitLine would misread the field: an empty slot vanishes, a
    // blank splits it, a leading quote opens a group and a leading control byte ends the line.
    const bool plain = !field.empty() && field.find(' ') == std::string_view::npos && field.front() != '"' &&
                       field.front() != '\'' && static_cast<unsigned char>(field.front()) >= 0x20;
    if (plain)
        return std::string(field);
    // A text holding both quote kinds and a blank cannot travel whole; it loses the one
    // it is quoted with.
    const char quote = field.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out(1, quote);
    for (char c : field)
        if (c != quote)
            out.push_back(c);
    out.push_back(quote);
    return out;
}

std::vector<std::string> GreetingTokens(std::string_view line)
{
    std::vector<std::string> tokens(1);
    // Bytes up to 0x20 separate tokens, so two blanks in a row give an empty token, and a
    // separator met once six tokens exist ends the scan.
    for (unsigned char c : line) {
        if (c > 0x20) {
            tokens.back().push_back(char(c));
        } else if (tokens.size() < 6) {
            tokens.emplace_back();
        } else {
            break;
        }
    }
    // Pads a short greeting to six tokens, so callers can index all six.
    tokens.resize(6);
    return tokens;
}

} // namespace routersim::control
