/*
 * Chooses the two alphabets of the document digest text. A process-wide reader function, guarded
 * by one mutex, may supply an override text; CurrentAlphabets copies that reader under the lock,
 * calls it outside the lock, validates its text with ParseAlphabets and otherwise falls back to
 * the built-in defaults. RegistrySettingReader makes such a reader from one registry read.
 */
#include "tslCommon/SignatureKeys.h"

#include "platform/registry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tslsig {

namespace {

std::mutex& ReaderMutex()
{
    static auto* m = new std::mutex; // never destroyed: detached threads may still sign
    return *m;
}

SettingReader& Reader()
{
    // Allocated and never freed like the mutex, so it outlives static destruction.
    static auto* r = new SettingReader;
    return *r;
}

// Pairwise comparison: 120 checks for 16 characters. "aa" anywhere in a half fails.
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

SettingReader SetSettingReader(SettingReader reader)
{
    std::lock_guard lock(ReaderMutex());
    // The old reader comes back to the caller; the lock keeps CurrentAlphabets from copying a
    // half-assigned function.
    return std::exchange(Reader(), std::move(reader));
}

bool ParseAlphabets(std::string_view text, Alphabets& out)
{
    // A character may appear in both halves; only repeats within one half fail.
    if (text.size() != 32 || !DistinctSixteen(text.substr(0, 16)) || !DistinctSixteen(text.substr(16)))
        return false;
    out.high = std::string(text.substr(0, 16));
    out.low = std::string(text.substr(16));
    return true;
}

namespace {

std::optional<std::string> ReadOverrideValue()
{
    tsl::HKEY key = nullptr;
    const std::string path(kOverrideKey);
    if (tsl::RegOpenKeyEx(tsl::HKEY_LOCAL_MACHINE, path.c_str(), 0, tsl::KEY_QUERY_VALUE, &key) != 0)
        return std::nullopt;
    const std::string name(kOverrideValue);
    tsl::DWORD type = 0;
    std::vector<tsl::BYTE> data(128);
    tsl::DWORD size = static_cast<tsl::DWORD>(data.size());
    const auto rc = tsl::RegQueryValueEx(key, name.c_str(), nullptr, &type, data.data(), &size);
    tsl::RegCloseKey(key);
    if (rc != 0 || type != tsl::REG_SZ)
        return std::nullopt;
    // The reported size includes the terminating zero of REG_SZ, which the loop below strips.
    std::string text(reinterpret_cast<const char*>(data.data()), std::min<size_t>(size, data.size()));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

SettingReader RegistrySettingReader()
{
    // Read once, like every other setting of a program: a change counts from the next start.
    return [value = ReadOverrideValue()] { return value; };
}

Alphabets CurrentAlphabets()
{
    SettingReader reader;
    {
        std::lock_guard lock(ReaderMutex());
        // The copy is called after the lock is released, so a reader that itself calls
        // SetSettingReader does not deadlock.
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
