/*
 * Builds and parses the text lines of the router protocol: reply lines are split into slots by
 * ZEL::SplitResponse once their line end is cut off, greetings are cut into six tokens at blank or
 * control bytes, and command lines are composed only when every value passes IsCommandToken, or
 * else nullopt is returned. NormaliseEventPath rewrites backslashes and can merge slash runs. The
 * functions share no state and need no order of calls.
 */
#include "tslRouterClient/RouterProtocol.h"

#include "tslCommon/tslAccess/tslProtocol.h"

#include <span>

namespace router {

int SplitRouterLine(std::string_view line, std::vector<std::string>& slots, int slotCount, int argCount)
{
    // A bare LF would otherwise stay in the last argument.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // The vector is always refilled with empty strings, so no earlier contents remain; a slotCount
    // of zero or less still gives one slot, so the span is never empty.
    slots.assign(slotCount > 0 ? std::size_t(slotCount) : 1, std::string());
    return ZEL::SplitResponse(line, std::span<std::string>(slots), argCount);
}

std::array<std::string, 6> SplitGreeting(std::string_view line)
{
    std::array<std::string, 6> tokens;
    std::size_t t = 0;
    for (unsigned char c : line) {
        if (c <= 0x20) {
            // Each byte from 0x00 to 0x20 moves on to the next token, so "A  B" gives "A", "" and
            // "B". Once a sixth separator is reached the loop stops, and the rest of the line is
            // ignored.
            if (++t >= tokens.size())
                break;
        } else {
            tokens[t].push_back(char(c));
        }
    }
    return tokens;
}

bool IsCommandToken(std::string_view value)
{
    if (value.empty())
        return false;
    // DEL (0x7F) is refused along with blanks and the control bytes, so a value can never split a
    // command or end it early.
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

std::optional<std::string> MakeSetDevice(std::string_view device, char state)
{
    // The state byte is viewed as a one-byte string so that it gets the same check as the other
    // values; a blank or NUL state gives nullopt.
    const char letter[1] = {state};
    if (!AllTokens({device, std::string_view(letter, 1)}))
        return std::nullopt;
    return "SETP " + std::string(device) + " " + state + "\r\n";
}

std::string NormaliseEventPath(std::string_view path, bool collapseDoubleSlash)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            c = '/';
        // The comparison is made with what has already been written, after backslashes are turned
        // into slashes, so "a\\/b" becomes "a/b" when collapsing and "a//b" when not.
        if (collapseDoubleSlash && c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

} // namespace router
