/*
 * Turns router protocol lines into fields and back. Incoming lines are split into a four-character
 * command and its arguments, and greeting lines into whitespace tokens. Outgoing MOVE, SETJ and
 * SETP commands are built only from fields that hold no space or control byte. ScrambleBytes and
 * DescrambleBytes are a matched pair over a running state, and NormaliseEventPath and QuoteField
 * prepare paths and fields for the same lines.
 */
#include "tslRouterAdmin/core/RouterProtocol.h"

int SplitRouterLine(std::string_view line, std::vector<std::string>& slots, int slotCount, int argCount)
{
    // Slot 0 always exists and holds the first four characters, even of a shorter line, which then
    // returns 1.
    slots.assign(slotCount > 0 ? std::size_t(slotCount) : 1, std::string());
    slots[0] = std::string(line.substr(0, 4));
    if (line.size() < 4)
        return 1;
    int stored = 0;
    std::size_t pos = 4;
    const auto isControl = [](unsigned char c) { return c < 0x20; };
    // i advances only when another argument follows, so each stored argument fills the next slot.
    // A control byte such as CR ends the scan.
    for (int i = 1; i < slotCount;) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size() || isControl(static_cast<unsigned char>(line[pos])))
            break;
        char delimiter = ' ';
        if (line[pos] == '\'' || line[pos] == '"')
            delimiter = line[pos++];
        const std::size_t begin = pos;
        // A line that ends with a bare LF ends its last argument there as CR LF would.
        while (pos < line.size() && line[pos] != delimiter && line[pos] != '\r' && line[pos] != '\n')
            ++pos;
        slots[i] = std::string(line.substr(begin, pos - begin));
        ++stored;
        const bool atEnd = pos >= line.size();
        if (!atEnd)
            ++pos; // over the delimiter
        // When argCount runs down to 1, the remainder of the line, with CR and LF removed, goes
        // whole into the next slot but is not counted in the result. For MOVE AO PRT/P1/2 PRT/P2
        // with CR LF, 4 slots and argCount 2, slot 1 gets AO, slot 2 gets PRT/P1/2 PRT/P2, and 2
        // is returned.
        if (--argCount <= 1) {
            if (!atEnd && i + 1 < slotCount) {
                std::string rest;
                for (char c : line.substr(pos))
                    if (c != '\r' && c != '\n')
                        rest.push_back(c);
                slots[i + 1] = std::move(rest);
            }
            break;
        }
        if (atEnd)
            break;
        ++i;
    }
    return 1 + stored;
}

// Each byte is XORed with the low byte of state, and state then grows by the scrambled byte plus
// increment. DescrambleBytes advances by the same scrambled byte, so the same start state undoes
// this, and the returned state lets one stream be handled over several calls.
std::uint32_t ScrambleBytes(std::uint32_t state, std::uint32_t increment, char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto cipher = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) ^ (state & 0xFF));
        data[i] = static_cast<char>(cipher);
        state = state + cipher + increment;
    }
    return state;
}

std::uint32_t DescrambleBytes(std::uint32_t state, std::uint32_t increment, char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto cipher = static_cast<unsigned char>(data[i]);
        data[i] = static_cast<char>(cipher ^ (state & 0xFF));
        state = state + cipher + increment;
    }
    return state;
}

// Every byte up to 0x20 ends a token, so two spaces in a row leave an empty token. After the sixth
// token the rest of the line is ignored.
std::array<std::string, 6> SplitGreeting(std::string_view line)
{
    std::array<std::string, 6> tokens;
    std::size_t t = 0;
    for (unsigned char c : line) {
        if (c <= 0x20) {
            if (++t >= tokens.size())
                break;
        } else {
            tokens[t].push_back(char(c));
        }
    }
    return tokens;
}

// A token must be non-empty and free of space, control bytes and DEL, so it can neither end nor
// split a protocol line.
bool IsCommandToken(std::string_view value)
{
    if (value.empty())
        return false;
    for (unsigned char c : value)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

namespace {

bool AllTokens(std::initializer_list<std::string_view> values)
{
    for (auto v : values)
        if (!IsCommandToken(v))
            return false;
    return true;
}

} // namespace

std::optional<std::string> MakeMoveToDevice(std::string_view device, std::string_view job, std::string_view target)
{
    if (!AllTokens({device, job, target}))
        return std::nullopt;
    return "MOVE AO " + std::string(device) + "/" + std::string(job) + " " + std::string(target) + "\r\n";
}

std::optional<std::string> MakeMoveBefore(std::string_view device, std::string_view job, std::string_view anchor)
{
    if (!AllTokens({device, job, anchor}))
        return std::nullopt;
    return "MOVE BJ " + std::string(device) + "/" + std::string(job) + " " + std::string(anchor) + "\r\n";
}

std::optional<std::string> MakeMoveToEnd(std::string_view device, std::string_view job)
{
    if (!AllTokens({device, job}))
        return std::nullopt;
    return "MOVE A " + std::string(device) + "/" + std::string(job) + "\r\n";
}

std::optional<std::string> MakeSetJob(std::string_view device, std::string_view job, std::string_view state)
{
    if (!AllTokens({device, job, state}))
        return std::nullopt;
    return "SETJ " + std::string(device) + "/" + std::string(job) + " " + std::string(state) + "\r\n";
}

// The state character is checked like the other fields, so a space or control byte yields no line.
std::optional<std::string> MakeSetDevice(std::string_view device, char state)
{
    const char letter[1] = {state};
    if (!AllTokens({device, std::string_view(letter, 1)}))
        return std::nullopt;
    return "SETP " + std::string(device) + " " + state + "\r\n";
}

// Backslashes become slashes before the run check. With collapsing on, both PRT//P7 and PRT, then
// a backslash and a slash, then P7, give PRT/P7.
std::string NormaliseEventPath(std::string_view path, bool collapseDoubleSlash)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (collapseDoubleSlash && c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

// A non-empty field without a space goes out as it is. Otherwise double quotes are used unless the
// field holds one, then single quotes, and every quote of the chosen kind is dropped. An empty
// field becomes two double quotes.
std::string QuoteField(std::string_view field)
{
    if (!field.empty() && field.find(' ') == std::string_view::npos)
        return std::string(field);
    // A field holding both quote kinds cannot be carried whole: it loses the kind it is
    // quoted with.
    const char q = field.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out(1, q);
    for (char c : field)
        if (c != q)
            out.push_back(c);
    out.push_back(q);
    return out;
}
