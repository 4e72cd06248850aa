#include "tslCommon/SignatureKeys.h"

#include <mutex>

namespace tslsig {

namespace {

std::mutex& ReaderMutex()
{
    static auto* m = new std::mutex; // never destroyed: detached threads may still sign
    return *m;
}

SettingReader& Reader()
{
    static auto* r = new SettingReader;
    return *r;
}

bool DistinctSixteen(std::string_view s)
{
    if (s.size() != 16)
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        for (size_t j = i + 1; j < s.size(); ++j)
            if (s[i] == s[j])
                return false;
    return true;
}

} // namespace

void SetSettingReader(SettingReader reader)
{
    std::lock_guard lock(ReaderMutex());
    Reader() = std::move(reader);
}

bool ParseAlphabets(std::string_view text, Alphabets& out)
{
    if (text.size() != 32 || !DistinctSixteen(text.substr(0, 16)) || !DistinctSixteen(text.substr(16)))
        return false;
    out.high = std::string(text.substr(0, 16));
    out.low = std::string(text.substr(16));
    return true;
}

Alphabets CurrentAlphabets()
{
    SettingReader reader;
    {
        std::lock_guard lock(ReaderMutex());
        reader = Reader();
    }
    Alphabets a;
    if (reader) {
        if (auto text = reader(); text && ParseAlphabets(*text, a))
            return a;
    }
    return {std::string(kDefaultHighAlphabet), std::string(kDefaultLowAlphabet)};
}

} // namespace tslsig
