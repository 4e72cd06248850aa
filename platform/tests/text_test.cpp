/*
 * Checks text conversion in two directions and two strictnesses. NarrowToWide never fails: bytes
 * that are not valid UTF-8 fall back to Latin-1, one code point per byte. DecodeUtf8, by contrast,
 * refuses any invalid input. Further tests cover named code pages with a replacement character for
 * letters a page lacks, UTF-16 both in memory and as bytes, ASCII-only case handling, and hex
 * digit values.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace tsl;

TEST(Text, NarrowToWideNeverLosesALine)
{
    EXPECT_EQ(NarrowToWide("abc"), L"abc");
    EXPECT_EQ(NarrowToWide("Gr\xc3\xbc\xc3\x9f"), L"Gr\u00fc\u00df");
    // invalid UTF-8 bytes are read as Latin-1, valid sequences around them still decode
    EXPECT_EQ(NarrowToWide("M\xfc"
                           "ller \xc3\xa4"),
              L"M\u00fcller \u00e4");
    // A lead byte with nothing after it is taken as Latin-1, one code point for its one byte.
    EXPECT_EQ(NarrowToWide("\xc3"), L"\u00c3");
    // A three-byte sequence that would encode a surrogate is refused as UTF-8, so all three bytes
    // are read as Latin-1.
    EXPECT_EQ(NarrowToWide("\xed\xa0\x80"), L"\u00ed\u00a0\u0080"); // encoded surrogate is not UTF-8
}

TEST(Text, WideToNarrowAndStrictDecode)
{
    EXPECT_EQ(WideToNarrow(L"\u20ac\U0001F600"), "\xe2\x82\xac\xf0\x9f\x98\x80");
    // A lone surrogate has no UTF-8 form, so it is replaced rather than dropped.
    EXPECT_EQ(WideToNarrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
    EXPECT_FALSE(DecodeUtf8("\xff"));
    EXPECT_FALSE(DecodeUtf8("\xc0\x80")); // overlong
    EXPECT_EQ(DecodeUtf8("ok").value(), L"ok");
    // ASCII runs beside multi-byte characters, and a fault after a run of them
    EXPECT_EQ(DecodeUtf8("Drucker M\xc3\xbcnchen \xe2\x82\xac 7").value(), L"Drucker M\u00fcnchen \u20ac 7");
    EXPECT_EQ(DecodeUtf8("").value(), L"");
    EXPECT_FALSE(DecodeUtf8("Drucker M\xfcnchen"));
    EXPECT_FALSE(DecodeUtf8("abc\xe2\x82")); // cut short at the end
}

TEST(Text, NamedCodePages)
{
    // Central European letters of code page 1250
    const std::string cp1250 = "\x8a\x9a\xe8\xf8\xb9";
    const std::wstring wide = L"\u0160\u0161\u010d\u0159\u0105";
    EXPECT_EQ(Decode(cp1250, CodePage::Cp1250).value(), wide);
    EXPECT_EQ(Encode(wide, CodePage::Cp1250), cp1250);
    EXPECT_EQ(Encode(L"\u20ac", CodePage::Cp1252), "\x80");
    // The replacement defaults to ? when the page has no form for a character.
    EXPECT_EQ(Encode(L"\u4e2d", CodePage::Cp1250), "?"); // no form in 1250
    // The third argument gives the replacement: only the one unmapped letter becomes it, while the
    // rest maps normally.
    EXPECT_EQ(Encode(L"B\u00fcro 12, \u0160tok\u4e2d", CodePage::Cp1250, '\xb7'), "B\xfcro 12, \x8atok\xb7");
    // Embedded NULs are kept, since the length comes from the string and not from a terminator.
    EXPECT_EQ(Encode(std::wstring(L"a\0b", 3), CodePage::Cp1252), std::string("a\0b", 3));
    EXPECT_FALSE(Decode("\x81", CodePage::Cp1252)); // unassigned byte
    EXPECT_EQ(Decode("\xe4", CodePage::Latin1).value(), L"\u00e4");
    EXPECT_EQ(Encode(L"\u0161", CodePage::Latin1, '_'), "_");
    EXPECT_EQ(Recode("\xe4", CodePage::Cp1252, CodePage::Utf8).value(), "\xc3\xa4");
}

TEST(Text, Utf16)
{
    const std::wstring w = L"a\U0001F600";
    const std::u16string u = ToUtf16(w);
    // The second character lies outside the Basic Multilingual Plane and needs a surrogate pair,
    // so two characters give three UTF-16 units.
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(FromUtf16(u), w);
    const std::string le = Encode(L"A\u00e4", CodePage::Utf16LE);
    EXPECT_EQ(le, std::string("A\0\xe4\0", 4));
    EXPECT_EQ(Decode(le, CodePage::Utf16LE).value(), L"A\u00e4");
    // UTF-16LE takes bytes in pairs, so three bytes cannot be decoded.
    EXPECT_FALSE(Decode("abc", CodePage::Utf16LE));
}

TEST(Text, CaseFolding)
{
    EXPECT_TRUE(EqualsNoCase("Software\\Zelvant", "SOFTWARE\\zelvant"));
    EXPECT_FALSE(EqualsNoCase("a", "ab"));
    // Only ASCII letters change; a byte above 127 stays as it is.
    EXPECT_EQ(AsciiUpper("get\xe4"), "GET\xe4");
}

TEST(Text, HexDigitValues)
{
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},  {'A', 10},
                                          {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1},  {':', -1},
                                          {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xe4', -1}};
    // The characters just outside the digit and letter ranges, the NUL and a high byte all give
    // -1.
    for (const auto& [c, value] : cases)
        EXPECT_EQ(HexDigitValue(c), value) << int(static_cast<unsigned char>(c));
}
