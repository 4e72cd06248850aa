#include "tslCommon/TextSet.h"

#include "platform/text.h"
#include "tslCommon/ProcessUtils.h"

#include <cstdint>
#include <vector>

namespace ZEL {

namespace {

// The platform's code page 1250 as one flat look-up from a character to its byte (plus one; 0
// for none), built once from the platform's own table: the first byte of a character wins, as
// in the platform's encoder.
class Cp1250Bytes {
public:
    Cp1250Bytes()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const auto wide = tsl::Decode(std::string_view(&byte, 1), tsl::CodePage::Cp1250);
            if (!wide || wide->size() != 1 || (*wide)[0] < 0)
                continue;
            const auto c = static_cast<std::size_t>((*wide)[0]);
            if (c >= bytes_.size())
                bytes_.resize(c + 1, 0);
            if (bytes_[c] == 0)
                bytes_[c] = static_cast<std::uint16_t>(b + 1);
        }
    }
    // The byte of c, or `replacement` when the code page lacks it.
    char Of(wchar_t c, char replacement) const
    {
        const auto i = static_cast<std::size_t>(c);
        return c >= 0 && i < bytes_.size() && bytes_[i] != 0 ? static_cast<char>(bytes_[i] - 1) : replacement;
    }

private:
    std::vector<std::uint16_t> bytes_;
};

// Texts are read by the thousand with each item list: one look-up per character.
std::string WideToCp1250Text(std::wstring_view text)
{
    static const Cp1250Bytes page;
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = page.Of(text[i], '\xB7');
    return out;
}

} // namespace

bool TextSet::Add(std::string_view lang, std::string_view cp1250)
{
    if (Contains(lang))
        return false;
    map_.emplace(std::string(lang), TextSetEntry{Cp1250ToWide(cp1250), std::string(cp1250)});
    return true;
}

bool TextSet::AddW(std::string_view lang, std::wstring_view text)
{
    return AddW(lang, std::wstring(text));
}

bool TextSet::AddW(std::string_view lang, std::wstring&& text)
{
    const auto at = map_.lower_bound(lang);
    if (at != map_.end() && at->first == lang)
        return false;
    std::string narrow = WideToCp1250Text(text);
    map_.emplace_hint(at, std::string(lang), TextSetEntry{std::move(text), std::move(narrow)});
    return true;
}

void TextSet::Set(std::string_view lang, std::string_view cp1250)
{
    map_.insert_or_assign(std::string(lang), TextSetEntry{Cp1250ToWide(cp1250), std::string(cp1250)});
}

void TextSet::SetW(std::string_view lang, std::wstring_view text)
{
    map_.insert_or_assign(std::string(lang), TextSetEntry{std::wstring(text), WideToCp1250Text(text)});
}

const TextSetEntry* TextSet::Find(std::string_view lang) const
{
    auto it = map_.find(lang);
    return it == map_.end() ? nullptr : &it->second;
}

} // namespace ZEL
