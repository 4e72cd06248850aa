#include "platform/format.h"

#include <gtest/gtest.h>

using tsl::Format;

TEST(Format, NarrowCases)
{
    struct Case {
        std::string got, want;
    };
    const long long big = 0x123456789LL;
    const Case cases[] = {
        {Format("%d-%i", 42, -7), "42--7"},
        {Format("%03d ", 200), "200 "},
        {Format("%3d %s", 5, "x"), "  5 x"},
        {Format("%I64d", big), "4886718345"},
        {Format("%016I64X", 0xABCDEFULL), "0000000000ABCDEF"},
        {Format("%#08X", 5u), "0X000005"},
        {Format("%+04.04d", 100), "+0100"},
        {Format("%+04.04d", -500), "-0500"},
        {Format("%ld", big), "591751049"}, // 32-bit as on Windows
        {Format("%lu", -1), "4294967295"},
        {Format("%hu", 70000), "4464"},
        {Format("%02X", 0x1ff), "1FF"},
        {Format("%*.*s", 5, 2, "abcdef"), "   ab"},
        {Format("%-5s|", "ab"), "ab   |"},
        {Format("%s", L"wide\u00e4"), "wide\xc3\xa4"},
        {Format("%S", std::wstring(L"W")), "W"},
        {Format("%c%c", 'a', 0xe4), "a\xc3\xa4"},
        {Format("100%%"), "100%"},
        {Format("%d %d", 1), "1 "},     // a missing argument prints nothing
        {Format("%d", "text"), "text"}, // a text where a number is asked
        {Format("%s", 17), "17"},       // a number where a text is asked
        {Format("%.2f", 3.14159), "3.14"},
        {Format("%s", static_cast<const char*>(nullptr)), "(null)"},
        {Format("end %"), "end %"},
        {Format("%y"), "%y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, WideCases)
{
    EXPECT_EQ(Format(L"%s reports error %#08X", L"svc", 5u), L"svc reports error 0X000005");
    EXPECT_EQ(Format(L"%S and %s", "narrow", L"wide"), L"narrow and wide");
    EXPECT_EQ(Format(L"%s", "\xc3\xa4"), L"\u00e4"); // narrow UTF-8 is decoded
    EXPECT_EQ(Format(L"%s", "\xe4"), L"\u00e4");     // other bytes count as Latin-1
    EXPECT_EQ(Format(L"%c", L'\u0161'), L"\u0161");
    EXPECT_EQ(Format(L"%I64d Byte", 536870912LL), L"536870912 Byte");
}

namespace {

// A function of a caller's own with "...", handing its list on.
std::string ViaList(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::vector<tsl::FormatArg> list = tsl::ArgsFromList(format, args);
    // The caller's list is untouched: it can be read once more.
    const std::vector<tsl::FormatArg> again = tsl::ArgsFromList(format, args);
    va_end(args);
    EXPECT_EQ(list.size(), again.size());
    return tsl::FormatArgs(format, list);
}

std::wstring ViaListW(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::vector<tsl::FormatArg> list = tsl::ArgsFromList(format, args);
    va_end(args);
    return tsl::FormatArgs(format, list);
}

} // namespace

// An argument list already started gives what the same arguments give typed: each conversion
// takes the argument type it names on Windows.
TEST(Format, ArgumentListsReadTheTypesTheFormatNames)
{
    struct Case {
        std::string got, want;
    };
    const long long big = 0x123456789LL;
    const char* none = nullptr;
    const Case cases[] = {
        {ViaList("%d-%i|%u", 42, -7, 4000000000u), "42--7|4000000000"},
        {ViaList("%I64d %lld %I64X", big, -big, 0xABCDEFULL), "4886718345 -4886718345 ABCDEF"},
        {ViaList("%ld %lu %hu", 5L, -1, 70000), "5 4294967295 4464"},
        {ViaList("%Iu %zd", std::size_t(1) << 40, std::ptrdiff_t(-3)), "1099511627776 -3"},
        {ViaList("%*.*s|%-*d|", 5, 2, "abcdef", 4, 7), "   ab|7   |"},
        {ViaList("%s %S %ls %ws %hs", "n", L"w\u00e4", L"l", L"ws", "h"), "n w\xc3\xa4 l ws h"},
        {ViaList("%c%c %5.2f %g", 'a', 0xe4, 3.14159, 0.5), "a\xc3\xa4  3.14 0.5"},
        {ViaList("%s|%%|%y|%d", none, 9), "(null)|%|%y|9"},
        {ViaList("%p", reinterpret_cast<void*>(0x1F)), Format("%p", reinterpret_cast<void*>(0x1F))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);

    EXPECT_EQ(ViaListW(L"%s %S %hs %d %I64u", L"w\u00e4", "n", "h", -1, 18446744073709551615ULL),
              L"w\u00e4 n h -1 18446744073709551615");
    EXPECT_EQ(ViaListW(L"%-4s|%c|%.1f", L"ab", L'\u017e', 2.25), Format(L"%-4s|%c|%.1f", L"ab", L'\u017e', 2.25));
}
