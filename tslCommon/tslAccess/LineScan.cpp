/*
 * Reads fields out of a line of text with a small scanf-like format, checking every position
 * against the string_view's bounds. ScanLine walks the format and the text together: it matches
 * literal characters, skips white space where the format has a blank, and fills the targets in
 * order, one per conversion. Both numeric conversions go through ScanNumber, which wraps modulo
 * 2^32. LeadingNumber reads a single atoi-style number that saturates instead.
 */
#include "tslCommon/tslAccess/LineScan.h"

#include <algorithm>
#include <climits>

namespace ZEL {

namespace {

bool IsSpace(char c)
{
    // The six characters that isspace treats as blank in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipSpace(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
}

// Optional sign and at least one digit; the value wraps like a 32-bit register.
bool ScanNumber(std::string_view text, std::size_t& pos, std::uint32_t& out)
{
    SkipSpace(text, pos);
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Overflow wraps, so "4294967297" yields 1.
        value = value * 10u + static_cast<std::uint32_t>(text[p] - '0');
        ++p;
        ++digits;
    }
    // A sign with no digit after it consumes nothing: pos and out stay unchanged.
    if (digits == 0)
        return false;
    // Negation is done modulo 2^32, so "-1" gives 0xFFFFFFFF.
    out = negative ? 0u - value : value;
    pos = p;
    return true;
}

} // namespace

int ScanLine(std::string_view text, std::string_view format, std::initializer_list<ScanTarget> targets)
{
    int stored = 0;
    std::size_t pos = 0;
    auto target = targets.begin();
    for (std::size_t f = 0; f < format.size(); ++f) {
        const char fc = format[f];
        // One blank in the format matches zero or more blanks in the text.
        if (IsSpace(fc)) {
            SkipSpace(text, pos);
            continue;
        }
        if (fc != '%') {
            if (pos >= text.size() || text[pos] != fc)
                return stored;
            ++pos;
            continue;
        }
        // A conversion: "%d", "%ld", "%lu" or "%s".
        std::size_t g = f + 1;
        if (g < format.size() && format[g] == 'l')
            ++g;
        // A trailing '%' or more conversions than targets ends the scan with the count so far.
        if (g >= format.size() || target == targets.end())
            return stored;
        const char conv = format[g];
        // Moves f onto the conversion letter, so that the loop's ++f steps past it.
        f = g;
        if (conv == 's') {
            auto* s = std::get_if<std::string*>(&*target);
            SkipSpace(text, pos);
            std::size_t start = pos;
            while (pos < text.size() && !IsSpace(text[pos]))
                ++pos;
            if (!s || pos == start)
                return stored;
            (*s)->assign(text.substr(start, pos - start));
        } else if (conv == 'd' || conv == 'u') {
            std::uint32_t v = 0;
            if (!ScanNumber(text, pos, v))
                return stored;
            if (auto* i = std::get_if<std::int32_t*>(&*target))
                **i = static_cast<std::int32_t>(v);
            else if (auto* u = std::get_if<std::uint32_t*>(&*target))
                **u = v;
            else
                return stored;
        } else {
            return stored;
        }
        ++stored;
        ++target;
    }
    return stored;
}

std::int32_t LeadingNumber(std::string_view text)
{
    std::size_t p = 0;
    SkipSpace(text, p);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // Held one past the limit, so that a number of any length stays at the limit.
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Clamping every step keeps value*10 far inside int64, however many digits follow.
        value = std::min(value * 10 + (text[p] - '0'), kLimit);
        ++p;
    }
    // A clamped 2^31 negates to INT32_MIN, so "-99999999999" gives INT32_MIN.
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min(value, kLimit - 1));
}

} // namespace ZEL
