// A multilingual text set: language code -> one text in two forms, wide and code page 1250.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace ZEL {

// Each entry made from one form gets the other by conversion: characters that code page 1250
// lacks become 0xB7.
struct TextSetEntry {
    std::wstring wide;
    std::string narrow; // code page 1250
    bool operator==(const TextSetEntry&) const = default;
};

class TextSet {
public:
    using Map = std::map<std::string, TextSetEntry, std::less<>>;

    // Add a language; false (and no change) when the set holds it already.
    bool Add(std::string_view lang, std::string_view cp1250);
    bool AddW(std::string_view lang, std::wstring_view text);
    // The same, the text moved in.
    bool AddW(std::string_view lang, std::wstring&& text);
    bool AddW(std::string_view lang, const wchar_t* text) { return AddW(lang, std::wstring_view(text)); }
    // Add a language or replace its text.
    void Set(std::string_view lang, std::string_view cp1250);
    void SetW(std::string_view lang, std::wstring_view text);

    const TextSetEntry* Find(std::string_view lang) const;
    bool Contains(std::string_view lang) const { return map_.find(lang) != map_.end(); }
    bool Empty() const { return map_.empty(); }
    size_t Count() const { return map_.size(); }
    void Clear() { map_.clear(); }

    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }

    bool operator==(const TextSet&) const = default;

private:
    Map map_;
};

} // namespace ZEL
