/*
 * Implements a printf-style formatter for narrow and wide output that works from a list of typed
 * FormatArg values instead of reading variadic arguments as it goes. ArgsFromList walks the format
 * once with ParseConversion and reads each va_list argument into a FormatArg whose kind follows
 * the conversion and the length. RunTo walks the same format again, takes those arguments in the
 * same order and appends the output. Text is converted between widths with the text helpers, bare
 * integers go through to_chars, and other numeric conversions are rebuilt as a narrow C pattern
 * for snprintf. Unknown or unfinished conversions are copied through as written.
 */
#include "platform/format.h"

#include "platform/text.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace tsl {

namespace {

enum class Length { None, Char, Short, Long, LongLong, Size, LongDouble };

// One parsed conversion. width and precision stay -1 when absent. Flags are kept as narrow
// characters even for wide formats, so both widths can share NumberSpec.
template <class C>
struct Conversion {
    std::string flags; // any of "-+ #0"
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    C conv = 0;
};

// Cuts a value to the width named by the length modifier. For example, "%hhd" of 300 gives 44, and
// "%d" of 2^32+5 gives 5.
long long TruncSigned(long long v, Length len)
{
    switch (len) {
    case Length::Char: return static_cast<signed char>(v);
    case Length::Short: return static_cast<short>(v);
    case Length::LongLong:
    case Length::Size: return v;
    default: return static_cast<int>(v); // "%d" and "%ld" are 32-bit as on Windows
    }
}

unsigned long long TruncUnsigned(unsigned long long v, Length len)
{
    switch (len) {
    case Length::Char: return static_cast<unsigned char>(v);
    case Length::Short: return static_cast<unsigned short>(v);
    case Length::LongLong:
    case Length::Size: return v;
    default: return static_cast<unsigned int>(v);
    }
}

// A printf conversion rebuilt for the C library, kept on the stack.
struct CPattern {
    char text[48];
};

// Flags and numbers stop at `end`, eight bytes short of the buffer's end. That leaves room for
// '.', a length of at most two characters, the conversion and the terminator. For example, flags
// "-0", width 8, precision 3, "ll" and 'd' give "%-08.3lld".
CPattern NumberSpec(const std::string& flags, int width, int precision, const char* length, char conv)
{
    CPattern c{};
    char* p = c.text;
    char* end = c.text + sizeof c.text - 8;
    *p++ = '%';
    for (char f : flags)
        if (p < end)
            *p++ = f;
    if (width >= 0)
        p = std::to_chars(p, end, width).ptr;
    if (precision >= 0) {
        *p++ = '.';
        p = std::to_chars(p, end, precision).ptr;
    }
    while (*length)
        *p++ = *length++;
    *p++ = conv;
    *p = '\0';
    return c;
}

template <class... V>
std::string CFormat(const CPattern& pattern, V... v)
{
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, pattern.text, v...);
    // A negative return is an encoding error, and the conversion then produces nothing.
    if (n < 0)
        return {};
    // snprintf returns the full length even when the stack buffer is too small. A longer result is
    // therefore formatted again into a string of exactly that length plus the terminator, and
    // resize then drops the terminator.
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern.text, v...);
    out.resize(static_cast<size_t>(n));
    return out;
}

template <class... V>
std::string CFormat(const char* pattern, V... v)
{
    // Copies a plain pattern into a CPattern so both overloads share one path. A pattern longer
    // than 47 characters is cut there.
    CPattern c{};
    std::snprintf(c.text, sizeof c.text, "%s", pattern);
    return CFormat(c, v...);
}

// The output of one numeric conversion, always ASCII.
std::string FormatNumber(const Conversion<char>& sp, const FormatArg& a)
{
    const char c = sp.conv;
    if (c == 'd' || c == 'i') {
        // Each branch takes a value of its own kind from whatever the argument holds. A double is
        // truncated toward zero, and any kind that does not fit counts as 0. The C pattern always
        // uses the "ll" length, so the value is passed as a long long after TruncSigned or
        // TruncUnsigned has applied the format's own length.
        long long v = a.kind == FormatArg::Kind::Int      ? a.i
                      : a.kind == FormatArg::Kind::UInt   ? static_cast<long long>(a.u)
                      : a.kind == FormatArg::Kind::Double ? static_cast<long long>(a.d)
                                                          : 0;
        return CFormat(NumberSpec(sp.flags, sp.width, sp.precision, "ll", 'd'), TruncSigned(v, sp.length));
    }
    if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
        // A double passes through long long first, so -1.0 becomes all bits set instead of an
        // out-of-range conversion.
        unsigned long long v = a.kind == FormatArg::Kind::Int    ? static_cast<unsigned long long>(a.i)
                               : a.kind == FormatArg::Kind::UInt ? a.u
                               : a.kind == FormatArg::Kind::Double
                                   ? static_cast<unsigned long long>(static_cast<long long>(a.d))
                               : a.kind == FormatArg::Kind::Pointer ? reinterpret_cast<uintptr_t>(a.p)
                                                                    : 0;
        return CFormat(NumberSpec(sp.flags, sp.width, sp.precision, "ll", c), TruncUnsigned(v, sp.length));
    }
    if (c == 'p') {
        // The digits are made first with "%0*llX", twice the pointer size in digits (16 with
        // 8-byte pointers). A "%s" pattern then places them, so only the width and the '-' flag
        // apply.
        auto v =
            static_cast<unsigned long long>(a.kind == FormatArg::Kind::Pointer ? reinterpret_cast<uintptr_t>(a.p)
                                            : a.kind == FormatArg::Kind::UInt  ? a.u
                                                                               : static_cast<unsigned long long>(a.i));
        // Windows prints a pointer as upper-case hex digits, zero-padded, without "0x".
        return CFormat(NumberSpec(sp.flags.find('-') != std::string::npos ? "-" : "", sp.width, -1, "", 's'),
                       CFormat("%0*llX", static_cast<int>(2 * sizeof(void*)), v).c_str());
    }
    // floating point
    double v = a.kind == FormatArg::Kind::Double ? a.d
               : a.kind == FormatArg::Kind::Int  ? static_cast<double>(a.i)
               : a.kind == FormatArg::Kind::UInt ? static_cast<double>(a.u)
                                                 : 0.0;
    // Floating conversions drop the length modifier. A long double argument was already narrowed
    // to double when ReadList read it.
    return CFormat(NumberSpec(sp.flags, sp.width, sp.precision, "", c), v);
}

template <class C>
std::basic_string<C> TextOf(const FormatArg& a);

template <>
std::string TextOf<char>(const FormatArg& a)
{
    // Text stored in the other width is converted with WideToNarrow or NarrowToWide; text of the
    // same width is copied.
    return a.kind == FormatArg::Kind::Wide ? WideToNarrow(a.ws) : std::string(a.s);
}

template <>
std::wstring TextOf<wchar_t>(const FormatArg& a)
{
    return a.kind == FormatArg::Kind::Narrow ? NarrowToWide(a.s) : std::wstring(a.ws);
}

template <class C>
std::basic_string<C> Widen(const std::string& ascii)
{
    // Copies each byte as one character, which holds only for the ASCII that FormatNumber returns.
    return std::basic_string<C>(ascii.begin(), ascii.end());
}

template <class C>
void Pad(std::basic_string<C>& out, const std::basic_string<C>& body, const Conversion<C>& sp)
{
    // Pads with spaces only, and text longer than the width is left whole. For example, width 5
    // and body "ab" give "   ab", or "ab   " with '-'.
    const bool left = sp.flags.find('-') != std::string::npos;
    const size_t width = sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
    const size_t fill = body.size() < width ? width - body.size() : 0;
    if (!left)
        out.append(fill, C(' '));
    out += body;
    if (left)
        out.append(fill, C(' '));
}

// Reads flags, width, precision and length of the conversion at f[i] (just past the '%') and
// returns the index of its conversion character. A '*' takes its value from takeInt().
template <class C, class TakeInt>
size_t ParseConversion(std::basic_string_view<C> f, size_t i, Conversion<C>& sp, TakeInt&& takeInt)
{
    while (i < f.size() && (f[i] == C('-') || f[i] == C('+') || f[i] == C(' ') || f[i] == C('#') || f[i] == C('0')))
        sp.flags += static_cast<char>(f[i++]);
    if (i < f.size() && f[i] == C('*')) {
        // A negative '*' width means left alignment with the absolute width, as in C: -6 becomes
        // the '-' flag and width 6.
        sp.width = takeInt();
        if (sp.width < 0) {
            sp.flags += '-';
            sp.width = -sp.width;
        }
        ++i;
    } else {
        while (i < f.size() && f[i] >= C('0') && f[i] <= C('9'))
            sp.width = (sp.width < 0 ? 0 : sp.width) * 10 + static_cast<int>(f[i++] - C('0'));
    }
    if (i < f.size() && f[i] == C('.')) {
        ++i;
        sp.precision = 0;
        if (i < f.size() && f[i] == C('*')) {
            // A '*' precision is taken as given. A negative one stays negative and later counts as
            // absent, because every use tests precision >= 0.
            sp.precision = takeInt();
            ++i;
        } else {
            while (i < f.size() && f[i] >= C('0') && f[i] <= C('9'))
                sp.precision = sp.precision * 10 + static_cast<int>(f[i++] - C('0'));
        }
    }
    // length modifiers, including the Windows forms I64, I32, I and w
    while (i < f.size()) {
        // Modifiers stack: "hh" gives Char and "ll" gives LongLong. "I64" and "I32" consume their
        // digits, a bare "I" means size-sized, and "w" counts as Long, which selects wide text for
        // %s. The loop stops at the first other character, the conversion.
        const C c = f[i];
        if (c == C('h')) {
            sp.length = sp.length == Length::Short ? Length::Char : Length::Short;
        } else if (c == C('l')) {
            sp.length = sp.length == Length::Long ? Length::LongLong : Length::Long;
        } else if (c == C('L') || c == C('q') || c == C('j')) {
            sp.length = c == C('L') ? Length::LongDouble : Length::LongLong;
        } else if (c == C('z') || c == C('t')) {
            sp.length = Length::Size;
        } else if (c == C('w')) {
            sp.length = Length::Long;
        } else if (c == C('I')) {
            if (i + 2 < f.size() && f[i + 1] == C('6') && f[i + 2] == C('4')) {
                sp.length = Length::LongLong, i += 2;
            } else if (i + 2 < f.size() && f[i + 1] == C('3') && f[i + 2] == C('2')) {
                sp.length = Length::None, i += 2;
            } else {
                sp.length = Length::Size;
            }
        } else {
            break;
        }
        ++i;
    }
    return i;
}

template <class C>
void RunTo(std::basic_string<C>& out, std::basic_string_view<C> f, std::span<const FormatArg> args)
{
    size_t next = 0;
    // take and takeInt consume arguments strictly in order, matching the order in which ReadList
    // pushed them, '*' values included. Past the end, take yields null and takeInt yields 0.
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    auto takeInt = [&]() -> int {
        const FormatArg* a = take();
        if (!a)
            return 0;
        return a->kind == FormatArg::Kind::UInt ? static_cast<int>(a->u) : static_cast<int>(a->i);
    };

    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != C('%')) {
            // Literal text up to the next conversion in one append.
            size_t end = f.find(C('%'), i);
            if (end == f.npos)
                end = f.size();
            out.append(f.substr(i, end - i));
            // i is set one short because the loop's ++i then moves it onto the '%'.
            i = end - 1;
            continue;
        }
        const size_t start = i++;
        if (i < f.size() && f[i] == C('%')) {
            out += C('%');
            continue;
        }
        Conversion<C> sp;
        i = ParseConversion(f, i, sp, takeInt);
        // Any flags, width or length read so far are copied along, so "%-5" at the end stays
        // "%-5". A '*' there has still consumed an argument.
        if (i >= f.size()) { // a lone '%' at the end stays as written
            out.append(f.substr(start));
            break;
        }
        sp.conv = f[i];
        const char conv = static_cast<char>(sp.conv);
        switch (conv) {
        // "%n" writes nothing but consumes its argument, so later arguments stay aligned.
        case 'n': take(); break;
        case 's':
        case 'S':
        case 'Z': {
            const FormatArg* a = take();
            if (!a)
                break;
            if (sp.width < 0 && sp.precision < 0) {
                // Unpadded text of the output's own width goes straight in.
                if constexpr (sizeof(C) == 1) {
                    if (a->kind == FormatArg::Kind::Narrow) {
                        out.append(a->s);
                        break;
                    }
                } else {
                    if (a->kind == FormatArg::Kind::Wide) {
                        out.append(a->ws);
                        break;
                    }
                }
            }
            // Every other case lands here. Text of the other width is converted, and a number is
            // shown as with %lld, %llu or %g. The result is then cut to the precision, counted in
            // output characters, and padded.
            std::basic_string<C> body;
            if (a->kind == FormatArg::Kind::Narrow || a->kind == FormatArg::Kind::Wide) {
                body = TextOf<C>(*a);
            } else {
                Conversion<char> ns;
                ns.conv = a->kind == FormatArg::Kind::Double ? 'g' : a->kind == FormatArg::Kind::UInt ? 'u' : 'd';
                ns.length = Length::LongLong;
                body = Widen<C>(FormatNumber(ns, *a));
            }
            if (sp.precision >= 0 && body.size() > static_cast<size_t>(sp.precision))
                body.resize(static_cast<size_t>(sp.precision));
            Pad(out, body, sp);
            break;
        }
        case 'c':
        case 'C': {
            const FormatArg* a = take();
            if (!a)
                break;
            std::basic_string<C> body;
            if (a->kind == FormatArg::Kind::Narrow || a->kind == FormatArg::Kind::Wide) {
                body = TextOf<C>(*a).substr(0, 1);
            } else {
                auto code = a->kind == FormatArg::Kind::UInt ? static_cast<long long>(a->u) : a->i;
                // The low byte is taken for narrow output and for "%hc", so 0x141 under "%c" in a
                // narrow format gives 'A'. In narrow output a code from 0x80 up goes through
                // WideToNarrow and may take several bytes.
                if (sp.length == Length::Short || (sizeof(C) == 1 && sp.length == Length::None))
                    code &= 0xFF;
                if constexpr (sizeof(C) == 1)
                    body = code < 0x80 ? std::string(1, static_cast<char>(code))
                                       : WideToNarrow(std::wstring(1, static_cast<wchar_t>(code)));
                else
                    body = std::wstring(1, static_cast<wchar_t>(code));
            }
            Pad(out, body, sp);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
            // The common case, a bare "%d" or "%u", needs no C library call.
            if (sp.flags.empty() && sp.width < 0 && sp.precision < 0 && next < args.size() &&
                (args[next].kind == FormatArg::Kind::Int || args[next].kind == FormatArg::Kind::UInt)) {
                const FormatArg& a = *take();
                char buf[24];
                char* end;
                // Under %d an unsigned argument is reinterpreted as signed before truncation, so
                // UInt 4294967295 prints -1.
                if (conv == 'u' || a.kind == FormatArg::Kind::UInt) {
                    unsigned long long v = a.kind == FormatArg::Kind::UInt ? a.u : static_cast<unsigned long long>(a.i);
                    if (conv == 'u')
                        end = std::to_chars(buf, buf + sizeof buf, TruncUnsigned(v, sp.length)).ptr;
                    else
                        end =
                            std::to_chars(buf, buf + sizeof buf, TruncSigned(static_cast<long long>(v), sp.length)).ptr;
                } else {
                    end = std::to_chars(buf, buf + sizeof buf, TruncSigned(a.i, sp.length)).ptr;
                }
                out.append(buf, end);
                break;
            }
            [[fallthrough]];
        case 'x':
        case 'X':
        case 'o':
        case 'p':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const FormatArg* a = take();
            if (!a)
                break;
            // A text argument under a numeric conversion is written as text, padded to the width.
            if (a->kind == FormatArg::Kind::Narrow || a->kind == FormatArg::Kind::Wide) {
                Pad(out, TextOf<C>(*a), sp);
                break;
            }
            Conversion<char> ns;
            // Flags, width, precision and length are passed on unchanged, and FormatNumber
            // rebuilds them as a C pattern.
            ns.flags = sp.flags, ns.width = sp.width, ns.precision = sp.precision, ns.length = sp.length,
            ns.conv = conv;
            out += Widen<C>(FormatNumber(ns, *a));
            break;
        }
        default: // unknown conversion: written as it stands
            // Copies from the '%' through the unknown character with its flags and width, so "%5k"
            // stays "%5k". No argument is consumed, apart from any '*' values.
            out.append(f.substr(start, i - start + 1));
            break;
        }
    }
}

// Walks the format with the same parser as RunTo, so each FormatArg lands where RunTo will take
// it. '*' values are pushed by takeInt as they are met, before the argument of their conversion.
template <class C>
std::vector<FormatArg> ReadList(std::basic_string_view<C> f, va_list given)
{
    std::vector<FormatArg> list;
    va_list ap;
    // Works on a copy, so the caller's va_list stays usable; va_end closes only the copy.
    va_copy(ap, given);
    auto push = [&list](FormatArg a) { list.push_back(a); };
    auto takeInt = [&]() -> int {
        const int v = va_arg(ap, int);
        FormatArg a;
        a.i = v;
        push(a);
        return v;
    };
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != C('%'))
            continue;
        ++i;
        if (i < f.size() && f[i] == C('%'))
            continue;
        Conversion<C> sp;
        i = ParseConversion(f, i, sp, takeInt);
        if (i >= f.size())
            break;
        const char conv = static_cast<char>(f[i]);
        FormatArg a;
        switch (conv) {
        case 'd':
        case 'i':
            a.kind = FormatArg::Kind::Int;
            // Only LongLong and Size read 64-bit values. Every other length reads an int, and
            // truncation to char or short happens later in RunTo.
            a.i = sp.length == Length::LongLong ? va_arg(ap, long long)
                  : sp.length == Length::Size   ? static_cast<long long>(va_arg(ap, std::ptrdiff_t))
                                                : va_arg(ap, int);
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            a.kind = FormatArg::Kind::UInt;
            a.u = sp.length == Length::LongLong ? va_arg(ap, unsigned long long)
                  : sp.length == Length::Size   ? static_cast<unsigned long long>(va_arg(ap, std::size_t))
                                                : va_arg(ap, unsigned int);
            break;
        case 'c':
        case 'C':
            a.kind = FormatArg::Kind::Int;
            a.i = va_arg(ap, int);
            break;
        case 'p':
        // "%n" reads and keeps its pointer only so the argument count matches; RunTo never writes
        // through it.
        case 'n':
            a.kind = FormatArg::Kind::Pointer;
            a.p = va_arg(ap, void*);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            a.kind = FormatArg::Kind::Double;
            // A long double argument is narrowed to double, so its extra precision is lost.
            a.d = sp.length == Length::LongDouble ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
            break;
        case 's':
        case 'S':
        case 'Z': {
            // The format's own width unless h or l/w says otherwise; "%S" is the other one.
            bool wide = sizeof(C) != 1;
            if (conv == 'S')
                wide = !wide;
            if (sp.length == Length::Short)
                wide = false;
            else if (sp.length == Length::Long)
                wide = true;
            if (wide) {
                const wchar_t* text = va_arg(ap, const wchar_t*);
                a.kind = FormatArg::Kind::Wide;
                // A null string pointer is replaced by "(null)", which then appears in the output.
                a.ws = text ? std::wstring_view(text) : std::wstring_view(L"(null)");
            } else {
                const char* text = va_arg(ap, const char*);
                a.kind = FormatArg::Kind::Narrow;
                a.s = text ? std::string_view(text) : std::string_view("(null)");
            }
            break;
        }
        default: // written as it stands, takes nothing
            continue;
        }
        push(a);
    }
    va_end(ap);
    return list;
}

template <class C>
std::basic_string<C> Run(std::basic_string_view<C> f, std::span<const FormatArg> args)
{
    std::basic_string<C> out;
    // Reserves the format's length plus 16 characters per argument, which spares most regrowth.
    out.reserve(f.size() + 16 * args.size());
    RunTo(out, f, args);
    return out;
}

} // namespace

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args)
{
    return Run<char>(format, args);
}

std::wstring FormatArgs(std::wstring_view format, std::span<const FormatArg> args)
{
    return Run<wchar_t>(format, args);
}

std::vector<FormatArg> ArgsFromList(std::string_view format, va_list args)
{
    return ReadList<char>(format, args);
}

std::vector<FormatArg> ArgsFromList(std::wstring_view format, va_list args)
{
    return ReadList<wchar_t>(format, args);
}

// FormatArgsTo appends to `out` and keeps what it already held, where FormatArgs returns a fresh
// string.
void FormatArgsTo(std::string& out, std::string_view format, std::span<const FormatArg> args)
{
    RunTo<char>(out, format, args);
}

void FormatArgsTo(std::wstring& out, std::wstring_view format, std::span<const FormatArg> args)
{
    RunTo<wchar_t>(out, format, args);
}

} // namespace tsl
