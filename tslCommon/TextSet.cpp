#include "tslCommon/TextSet.h"

#include "platform/text.h"

std::string WideToCp1250Text(std::wstring_view text)
{
    return tsl::Encode(text, tsl::CodePage::Cp1250, '\xB7');
}

std::wstring Cp1250TextToWide(std::string_view text)
{
    if (auto w = tsl::Decode(text, tsl::CodePage::Cp1250))
        return *std::move(w);
    // Some byte is unassigned in the page: convert byte by byte.
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) {
        auto w = tsl::Decode(std::string_view(&c, 1), tsl::CodePage::Cp1250);
        out += w && w->size() == 1 ? (*w)[0] : static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return out;
}

bool TextSet::Add(std::string_view lang, std::string_view cp1250)
{
    if (Contains(lang))
        return false;
    map_.emplace(std::string(lang), TextSetEntry{Cp1250TextToWide(cp1250), std::string(cp1250)});
    return true;
}

bool TextSet::AddW(std::string_view lang, std::wstring_view text)
{
    if (Contains(lang))
        return false;
    map_.emplace(std::string(lang), TextSetEntry{std::wstring(text), WideToCp1250Text(text)});
    return true;
}

void TextSet::Set(std::string_view lang, std::string_view cp1250)
{
    map_.insert_or_assign(std::string(lang), TextSetEntry{Cp1250TextToWide(cp1250), std::string(cp1250)});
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
