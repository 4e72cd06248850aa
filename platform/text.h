// Text conversions in one place. Narrow text is the process code page (UTF-8 on a normal
// system); wide text is std::wstring holding code points. Named code pages are tables built in.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tsl {

enum class CodePage {
    Utf8,
    Latin1, // ISO-8859-1
    Cp1250, // Windows Central European
    Cp1252, // Windows Western
    Utf16LE,
};

// Narrow to wide never loses a line: valid UTF-8 sequences are decoded, every other byte is
// taken as Latin-1.
std::wstring NarrowToWide(std::string_view text);
// Wide to narrow (UTF-8). Code points that UTF-8 cannot carry (surrogates, beyond U+10FFFF)
// become U+FFFD.
std::string WideToNarrow(std::wstring_view text);

// Strict UTF-8 decoding: nothing when the bytes are not valid UTF-8.
std::optional<std::wstring> DecodeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Bytes of a named code page to wide text. Nothing when the bytes are invalid in that page
// (the five unassigned bytes of cp1252; odd-length UTF-16). Every byte of cp1250 is valid: its
// unassigned ones stand for the C1 control of the same value, as on Windows.
std::optional<std::wstring> Decode(std::string_view bytes, CodePage page);
// Wide text to a named code page; characters without a form there become `replacement`.
std::string Encode(std::wstring_view text, CodePage page, char replacement = '?');
// Re-encodes bytes from one page to another (Decode then Encode); nothing when invalid.
std::optional<std::string> Recode(std::string_view bytes, CodePage from, CodePage to);

// UTF-16 code units of a wide text (surrogate pairs above U+FFFF) and back.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// ASCII case folding, for registry key names and protocol words.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Value of one hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);

} // namespace tsl
