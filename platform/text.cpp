/*
 * Converts text between UTF-8 bytes, wide strings of code points, UTF-16 code units and the
 * built-in single-byte code pages. DecodeUtf8At is the shared core: NarrowToWide uses it leniently
 * and falls back to Latin-1, while IsValidUtf8 and DecodeUtf8 reject any sequence it refuses.
 * Decode and Encode switch on CodePage, and for cp1250 and cp1252 they use the SingleBytePage
 * tables that PageTable builds once. Recode chains the two. The ASCII helpers at the end change
 * only the bytes 'a'–'z' and 'A'–'Z'.
 */
#include "platform/text.h"

#include <array>
#include <mutex>
#include <unordered_map>

namespace tsl {

namespace {

// Stands in for code points that cannot be encoded (surrogates, values above 0x10FFFF) and for
// unpaired UTF-16 surrogates.
constexpr wchar_t kReplacementChar = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid.
size_t DecodeUtf8At(std::string_view text, size_t i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    // A byte below 0x80 is a whole character and can never be invalid.
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    // The lead byte sets the length and how many of its bits are kept. `min` is the smallest code
    // point that needs this length, so overlong forms fail at the range check, e.g. C0 80 decodes
    // to 0, which is below 0x80.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte of 0xF8 and up cannot begin a sequence.
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, not partly decoded.
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC: cp = 2, then (2<<6)|0x02 = 0x82,
        // then (0x82<<6)|0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates and values above U+10FFFF are well-formed bytes but not characters, so they are
    // rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Replacing the code point first means the branches below only ever see values that UTF-8 can
    // carry.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Only 0x10000–0x10FFFF reaches this four-byte form, after the check above.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The upper halves of the single-byte Windows code pages, built in: a system without iconv's
// tables must not fall back to another code page without a word. Code page 1250 leaves five
// bytes unassigned; like Windows, they stand for the C1 control of the same number, so every
// byte comes back as itself. The five of 1252 stay unassigned (0).
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Only 32 entries, for 0x80–0x9F. The constructor maps the bytes from 0xA0 up to the code point of
// the same value.
constexpr std::array<char16_t, 32> kCp1252Controls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A single-byte code page as two look-ups. 0 marks an unassigned byte.
struct SingleBytePage {
    // Indexed by byte. A 0 entry at any index other than 0 marks an unassigned byte.
    std::array<wchar_t, 256> toWide{};
    // The reverse look-up used by Encode. It has no entries for unassigned bytes, so no character
    // can encode to one.
    std::unordered_map<wchar_t, unsigned char> fromWide;

    // `high` holds the characters of 0x80 and up; bytes past its end are Latin-1.
    template <std::size_t N>
    explicit SingleBytePage(const std::array<char16_t, N>& high)
    {
        for (int b = 0; b < 256; ++b) {
            toWide[b] = b < 0x80 ? static_cast<wchar_t>(b)
                                 : (static_cast<std::size_t>(b - 0x80) < N ? static_cast<wchar_t>(high[b - 0x80])
                                                                           : static_cast<wchar_t>(b));
            // Byte 0 is kept even though its character is 0, so NUL round-trips. emplace keeps the
            // first byte if two bytes ever map to one character.
            if (b == 0 || toWide[b] != 0)
                fromWide.emplace(toWide[b], static_cast<unsigned char>(b));
        }
    }
};

const SingleBytePage* PageTable(CodePage page)
{
    // Function-local statics are built once, on first use, and their initialization is thread-safe
    // in C++11.
    static const SingleBytePage cp1250(kCp1250High);
    static const SingleBytePage cp1252(kCp1252Controls);
    switch (page) {
    case CodePage::Cp1250: return &cp1250;
    case CodePage::Cp1252: return &cp1252;
    // Only the two single-byte pages have tables, and callers reach this only for those.
    default: return nullptr;
    }
}

} // namespace

std::wstring NarrowToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (size_t len = DecodeUtf8At(text, i, cp)) {
            out += static_cast<wchar_t>(cp);
            i += len;
        } else {
            // An invalid byte becomes the code point of the same value, and decoding resumes at
            // the next byte. For example "\xE9A" gives U+00E9 then 'A', because 'A' is not a
            // continuation byte.
            out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

std::string WideToNarrow(std::wstring_view text)
{
    std::string out;
    // The byte count is only a lower bound, since characters above 0x7F take two to four bytes.
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t len = DecodeUtf8At(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::optional<std::wstring> DecodeUtf8(std::string_view text)
{
    // One pass that checks and decodes; never more characters than bytes.
    std::wstring out(text.size(), L'\0');
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Fast path for ASCII, which skips DecodeUtf8At.
        if (b < 0x80) {
            out[n++] = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        char32_t cp;
        const size_t len = DecodeUtf8At(text, i, cp);
        if (len == 0)
            return std::nullopt;
        out[n++] = static_cast<wchar_t>(cp);
        i += len;
    }
    // Trims the unused tail, since multi-byte sequences produce fewer characters than bytes.
    out.resize(n);
    return out;
}

std::optional<std::wstring> Decode(std::string_view bytes, CodePage page)
{
    switch (page) {
    case CodePage::Utf8: return DecodeUtf8(bytes);
    // Every byte is valid Latin-1 and equals its code point, so this branch cannot fail.
    case CodePage::Latin1: {
        std::wstring out(bytes.size(), L'\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        return out;
    }
    case CodePage::Utf16LE: {
        // An odd byte count cannot form whole 16-bit units.
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        // Pairs are read low byte first: bytes 41 00 give u'A'. FromUtf16 then joins surrogate
        // pairs and turns lone surrogates into U+FFFD instead of failing.
        std::u16string units(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        return FromUtf16(units);
    }
    case CodePage::Cp1250:
    case CodePage::Cp1252: {
        const SingleBytePage* t = PageTable(page);
        std::wstring out(bytes.size(), L'\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // NUL is allowed even though its entry is 0. Any other 0 entry is an unassigned byte
            // and fails the whole decode.
            if (b != 0 && t->toWide[b] == 0)
                return std::nullopt;
            out[i] = t->toWide[b];
        }
        return out;
    }
    }
    // Reached only for a value outside the named enumerators.
    return std::nullopt;
}

std::string Encode(std::wstring_view text, CodePage page, char replacement)
{
    switch (page) {
    case CodePage::Utf8: return WideToNarrow(text);
    case CodePage::Latin1: {
        std::string out(text.size(), '\0');
        for (size_t i = 0; i < text.size(); ++i)
            out[i] = (text[i] >= 0 && text[i] < 0x100) ? static_cast<char>(text[i]) : replacement;
        return out;
    }
    case CodePage::Utf16LE: {
        // Converts to UTF-16 first so that characters above U+FFFF become surrogate pairs, then
        // writes each unit low byte first.
        std::u16string units = ToUtf16(text);
        std::string out(units.size() * 2, '\0');
        for (size_t i = 0; i < units.size(); ++i) {
            out[2 * i] = static_cast<char>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
        return out;
    }
    case CodePage::Cp1250:
    case CodePage::Cp1252: {
        const SingleBytePage* t = PageTable(page);
        std::string out(text.size(), '\0');
        for (size_t i = 0; i < text.size(); ++i) {
            const wchar_t c = text[i];
            // The constructor makes every byte below 0x80 map to itself, so this test holds for
            // every ASCII character and skips the hash look-up.
            if (c >= 0 && c < 0x80 && t->toWide[static_cast<unsigned char>(c)] == c) {
                out[i] = static_cast<char>(c); // the ASCII half maps to itself
                continue;
            }
            auto it = t->fromWide.find(c);
            // Characters missing from the page become `replacement`, e.g. any character above
            // U+FFFF, since the tables hold only 16-bit values.
            out[i] = it == t->fromWide.end() ? replacement : static_cast<char>(it->second);
        }
        return out;
    }
    }
    // Reached only for a value outside the named enumerators.
    return {};
}

std::optional<std::string> Recode(std::string_view bytes, CodePage from, CodePage to)
{
    auto wide = Decode(bytes, from);
    if (!wide)
        return std::nullopt;
    // Uses Encode's default '?' replacement. Recode therefore fails only on invalid input, and
    // characters the target page lacks turn into '?' without notice.
    return Encode(*wide, to);
}

std::u16string ToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacementChar;
        // For U+1F600: cp - 0x10000 = 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D and the low
        // unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // Units are joined only when a high surrogate is directly followed by a low one. D83D DE00
        // gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += kReplacementChar;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    // Only ASCII letters change, so bytes of 0x80 and up, including UTF-8 sequences, pass through
    // untouched.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Texts of different lengths can never match, because folding keeps the length of each text.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Both sides are folded to upper case, so "Key" and "KEY" compare equal. Non-ASCII bytes
        // must match exactly.
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace tsl
