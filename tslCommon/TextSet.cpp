#include "tslCommon/TextSet.h"

#include "platform/text.h"
#include "tslCommon/ProcessUtils.h"

namespace {

std::string WideToCp1250Text(std::wstring_view text)
{
    return tsl::Encode(text, tsl::CodePage::Cp1250, '\xB7');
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
    if (Contains(lang))
        return false;
    map_.emplace(std::string(lang), TextSetEntry{std::wstring(text), WideToCp1250Text(text)});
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
