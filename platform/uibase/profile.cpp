/*
 * Keeps per-user settings as registry values under HKEY_CURRENT_USER, one subkey per section below
 * the path that ProfileKeyPath builds. Every read and write opens its section through OpenSection,
 * which refuses while no registry key is set, so reads then give their defaults and writes return
 * FALSE. Reads never create keys; writes create any missing ones along the path. Each opened key
 * sits in a stack Key and is closed when the call returns.
 */
#include "platform/uibase/profile.h"

#include "platform/registry.h"

namespace tsl::ui {

namespace {

// An open key that closes itself.
struct Key {
    HKEY h = nullptr;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};

} // namespace

void AppProfile::SetRegistryKey(const char* key)
{
    // A null key becomes empty, which turns the profile off again because ProfileKeyPath then
    // returns empty.
    registryKey_ = key ? key : "";
}

std::string AppProfile::ProfileKeyPath() const
{
    if (registryKey_.empty())
        return {};
    // With key "Vendor\\App" and profile name "Editor" this gives "Software\\Vendor\\App\\Editor";
    // without a profile name it stops at "Software\\Vendor\\App".
    std::string path = "Software\\" + registryKey_;
    if (!profileName_.empty())
        path += "\\" + profileName_;
    return path;
}

// With `create`, RegCreateKeyEx makes missing keys along the path and opens for reading and
// writing; otherwise the key must already exist and is opened read-only.
static bool OpenSection(const AppProfile& p, const char* section, bool create, Key& key)
{
    const std::string base = p.ProfileKeyPath();
    if (base.empty() || !section)
        return false;
    const std::string path = base + "\\" + section;
    if (create)
        return RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &key.h, nullptr) == ERROR_SUCCESS;
    return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.h) == ERROR_SUCCESS;
}

UINT AppProfile::GetProfileInt(const char* section, const char* entry, int defaultValue) const
{
    Key key;
    if (!entry || !OpenSection(*this, section, false, key))
        return UINT(defaultValue);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // Only a 4-byte REG_DWORD counts; a missing value, another type or another size gives the
    // default.
    if (RegQueryValueEx(key.h, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return UINT(defaultValue);
    // The stored bits come back as UINT, so a value written as -1 reads as 4294967295 unless the
    // caller casts to int.
    return value;
}

std::string AppProfile::GetProfileString(const char* section, const char* entry, const char* defaultValue) const
{
    const std::string fallback = defaultValue ? defaultValue : "";
    Key key;
    if (!entry || !OpenSection(*this, section, false, key))
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    // This first query only asks for the size in bytes, terminator included; REG_EXPAND_SZ is
    // accepted and returned unexpanded.
    if (RegQueryValueEx(key.h, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    std::string text(size, '\0');
    if (size &&
        RegQueryValueEx(key.h, entry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return fallback;
    // The second query reports the bytes it actually wrote; trailing NULs are then dropped, so
    // "abc" stored with its terminator comes back as three characters.
    text.resize(size);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

bool AppProfile::GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& data) const
{
    data.clear();
    Key key;
    if (!entry || !OpenSection(*this, section, false, key))
        return false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key.h, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return false;
    data.resize(size);
    if (size && RegQueryValueEx(key.h, entry, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        data.clear();
        return false;
    }
    data.resize(size);
    return true;
}

BOOL AppProfile::WriteProfileInt(const char* section, const char* entry, int value)
{
    Key key;
    if (!entry || !OpenSection(*this, section, true, key))
        return FALSE;
    const DWORD v = DWORD(value);
    return RegSetValueEx(key.h, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v)) == ERROR_SUCCESS;
}

BOOL AppProfile::WriteProfileString(const char* section, const char* entry, const char* value)
{
    if (!section)
        return FALSE;
    // A null entry deletes the whole section; at either delete step, a key that is already gone
    // counts as success.
    if (!entry) {
        const std::string base = ProfileKeyPath();
        if (base.empty())
            return FALSE;
        const std::string path = base + "\\" + section;
        const LONG r = RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
            return FALSE;
        const LONG d = RegDeleteKey(HKEY_CURRENT_USER, path.c_str());
        return d == ERROR_SUCCESS || d == ERROR_FILE_NOT_FOUND;
    }
    Key key;
    // The section is opened with create, so a missing section key is made before RegDeleteValue
    // runs; an absent value still counts as success.
    if (!value) {
        if (!OpenSection(*this, section, true, key))
            return FALSE;
        const LONG r = RegDeleteValue(key.h, entry);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    if (!OpenSection(*this, section, true, key))
        return FALSE;
    const std::string text(value);
    // The size includes the terminating NUL, which GetProfileString strips again, giving back
    // `value` up to its first NUL.
    return RegSetValueEx(key.h, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

BOOL AppProfile::WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT size)
{
    Key key;
    // Null data is accepted only with size 0, which writes an empty binary value.
    if (!entry || (!data && size) || !OpenSection(*this, section, true, key))
        return FALSE;
    return RegSetValueEx(key.h, entry, 0, REG_BINARY, data, size) == ERROR_SUCCESS;
}

} // namespace tsl::ui
