/*
 * Builds crash-record text in caller-owned fixed buffers without allocating, and parses that text
 * back into a Record. Every SafeBuf append goes through AddChar, which keeps the buffer
 * NUL-terminated and sets overflow instead of writing past cap. Field is Key, then the escaped
 * value, then a line end. AddUtc gets its calendar fields from UtcFields. XmlEscape and
 * ParseRecord use std::string, and ParseRecord undoes AddEscaped through Unescape.
 */
#include "platform/crash_record.h"
#include "platform/filetime.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl::crashrec {

void SafeBuf::AddChar(char c)
{
    // One byte must stay free for the terminator: with cap 8, a char goes in at len 6 and the NUL
    // at 7, while len 7 only sets overflow. A cap of 0 never writes.
    if (len + 1 >= cap) {
        overflow = true;
        return;
    }
    p[len++] = c;
    p[len] = '\0';
}

void SafeBuf::Add(const char* s)
{
    for (; s && *s; ++s)
        AddChar(*s);
}

void SafeBuf::AddNum(std::uint64_t v, int base, int width)
{
    char digits[32];
    int n = 0;
    // Digits are produced least significant first and reversed by the loop below. The do-while
    // makes 0 print as "0". For example, 255 in base 16 with width 4 gives "ff", is padded to
    // "ff00", and comes out as "00ff".
    do {
        int d = int(v % unsigned(base));
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        v /= unsigned(base);
    } while (v && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    while (n)
        AddChar(digits[--n]);
}

void SafeBuf::AddSigned(long long v)
{
    if (v < 0) {
        AddChar('-');
        // Negating v+1 cannot overflow. For LLONG_MIN this gives 9223372036854775807, plus 1 is
        // 9223372036854775808.
        AddNum(std::uint64_t(-(v + 1)) + 1, 10, 1);
    } else {
        AddNum(std::uint64_t(v), 10, 1);
    }
}

void UtcFields(std::time_t t, int& year, int& month, int& day, int& hour, int& minute, int& second)
{
    long long secs = t;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    // Division truncates toward zero, so a negative time needs a floor. For t = -1, days is 0 and
    // rem is -1; this becomes rem 86399 and days -1, which is 23:59:59 of the day before.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    hour = int(rem / 3600);
    minute = int(rem % 3600 / 60);
    second = int(rem % 60);
    const CivilDate date = CivilFromDays(days);
    year = int(date.year);
    month = date.month;
    day = date.day;
}

void SafeBuf::AddUtc(std::time_t t)
{
    int y, mo, d, h, mi, s;
    UtcFields(t, y, mo, d, h, mi, s);
    AddNum(std::uint64_t(y), 10, 4);
    AddChar('-');
    AddNum(std::uint64_t(mo), 10, 2);
    AddChar('-');
    AddNum(std::uint64_t(d), 10, 2);
    AddChar(' ');
    AddNum(std::uint64_t(h), 10, 2);
    AddChar(':');
    AddNum(std::uint64_t(mi), 10, 2);
    AddChar(':');
    AddNum(std::uint64_t(s), 10, 2);
}

void SafeBuf::AddXml(const char* s)
{
    for (; s && *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        switch (c) {
        case '&': Add("&amp;"); break;
        case '<': Add("&lt;"); break;
        case '>': Add("&gt;"); break;
        case '"': Add("&quot;"); break;
        default:
            // Bytes 0x80 and above pass unchanged, so UTF-8 text survives. Other control bytes are
            // dropped.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                AddChar(char(c));
            break;
        }
    }
}

void SafeBuf::AddEscaped(const char* s)
{
    for (; s && *s; ++s) {
        switch (*s) {
        case '\\': Add("\\\\"); break;
        case '\n': Add("\\n"); break;
        case '\r': Add("\\r"); break;
        case '\t': Add("\\t"); break;
        default: AddChar(*s); break;
        }
    }
}

void SafeBuf::Key(const char* key)
{
    Add(key);
    AddChar('=');
}

void SafeBuf::Field(const char* key, const char* value)
{
    Key(key);
    AddEscaped(value);
    AddChar('\n');
}

void SafeBuf::Field(const char* key, std::uint64_t value)
{
    Key(key);
    AddNum(value, 10, 1);
    AddChar('\n');
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    char buf[8];
    for (char c : text) {
        // Eight bytes hold the longest entity, "&quot;", plus its NUL. A dropped control byte
        // leaves buf empty and adds nothing.
        SafeBuf b(buf, sizeof buf);
        char one[2] = {c, '\0'};
        b.AddXml(one);
        out += buf;
    }
    return out;
}

std::string Unescape(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A lone trailing backslash is kept as it is. An unknown escape such as "\x" gives "x".
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char n = value[++i];
        out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
    }
    return out;
}

std::optional<Record> ParseRecord(std::string_view text)
{
    Record r;
    bool first = true, ended = false;
    // The header line must come first, and anything after "end" is ignored. A last line without a
    // newline, or text that ends before "end", yields nothing.
    while (!text.empty() && !ended) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos)
            return std::nullopt; // cut short
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (first) {
            if (line != "TSLCRASH 1")
                return std::nullopt;
            first = false;
            continue;
        }
        if (line == "end") {
            ended = true;
            break;
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        std::string key(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        // A real tab splits the parts. Tabs inside a part were written as "\t", so they cannot be
        // mistaken for the split. Without a tab, the second part is empty.
        auto two = [&](std::string& a, std::string& b) {
            auto tab = value.find('\t');
            a = Unescape(value.substr(0, tab));
            b = tab == std::string_view::npos ? std::string() : Unescape(value.substr(tab + 1));
        };
        if (key == "frame") {
            r.frames.push_back(Unescape(value));
        } else if (key == "file") {
            r.files.push_back(Unescape(value));
        } else if (key == "reg") {
            std::string a, b;
            two(a, b);
            r.regs.emplace_back(a, b);
        } else if (key == "secret") {
            std::string a, b;
            two(a, b);
            r.secrets.emplace_back(a, b);
        } else if (key == "event.text") {
            std::string a, b;
            two(a, b);
            // A first part that is not a number gives language 0.
            r.eventTexts.emplace_back(unsigned(std::strtoul(a.c_str(), nullptr, 10)), b);
        } else {
            // If a single key repeats, the last value wins.
            r.single[key] = Unescape(value);
        }
    }
    if (!ended)
        return std::nullopt;
    return r;
}

} // namespace tsl::crashrec
