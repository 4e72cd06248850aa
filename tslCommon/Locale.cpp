/*
 * Sets the process's locale and the thread's interface language at start from registry overrides.
 * InitLocale first takes the environment's locale, then applies each nonzero override. LID goes
 * first, so the narrower categories applied after it replace its setting.
 */
#include "tslCommon/Locale.h"

#include <clocale>
#include <ctime>

using namespace tsl;

namespace ZEL {

namespace {

constexpr const char* kOverwritesKey = "SOFTWARE\\Zelvant Datentechnik\\Overwrites";
constexpr LANGID kEnglishUK = 2057;

} // namespace

DWORD ReadRegistryDword(HKEY key, const char* valueName, DWORD defaultValue)
{
    DWORD type = 0, size = 4;
    BYTE b[4] = {};
    // A value of any type but double word, or of any length but four bytes, yields the default.
    if (RegQueryValueEx(key, valueName, nullptr, &type, b, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return defaultValue;
    // Assembles the bytes low-order first, e.g. 01 02 00 00 gives 0x0201.
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

LocaleOverrides ReadLocaleOverrides(const std::string& programKey)
{
    LocaleOverrides o;
    const std::pair<HKEY, std::string> order[] = {
        {HKEY_CURRENT_USER, programKey},
        {HKEY_CURRENT_USER, kOverwritesKey},
        {HKEY_LOCAL_MACHINE, programKey},
        {HKEY_LOCAL_MACHINE, kOverwritesKey},
    };
    for (const auto& [hive, key] : order) {
        if (key.empty())
            continue;
        HKEY k = nullptr;
        if (RegOpenKeyEx(hive, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            continue;
        o.lid = ReadRegistryDword(k, "LID", 0);
        o.cid = ReadRegistryDword(k, "CID", 0);
        o.mid = ReadRegistryDword(k, "MID", 0);
        o.nid = ReadRegistryDword(k, "NID", 0);
        o.tid = ReadRegistryDword(k, "TID", 0);
        RegCloseKey(k);
        o.hive = hive;
        o.key = key;
        // The first key that opens supplies all five values even when it holds none, so a later
        // hive never fills gaps.
        break;
    }
    return o;
}

DWORD SetLocaleCategory(LCID lcid, int category)
{
    if (lcid == 0)
        return ERROR_SUCCESS;
    std::string name = LocaleNameFromLcid(lcid);
    if (name.empty())
        return ERROR_INVALID_PARAMETER;
    // Narrow text stays UTF-8 whatever the language.
    for (const char* codeset : {".UTF-8", ".utf8"})
        if (std::setlocale(category, (name + codeset).c_str()))
            return ERROR_SUCCESS;
    // Reached when setlocale rejects both codeset spellings; the category keeps its previous
    // locale.
    return ERROR_FILE_NOT_FOUND;
}

void SetUILanguage(LANGID lang)
{
    SetThreadUILanguage(lang);
}

void InitLocale(const std::string& programKey)
{
    tzset();
    std::setlocale(LC_ALL, "");
    LocaleOverrides o = ReadLocaleOverrides(programKey);
    SetLocaleCategory(o.lid, LC_ALL);
    SetLocaleCategory(o.cid, LC_COLLATE);
    SetLocaleCategory(o.tid, LC_TIME);
    SetLocaleCategory(o.mid, LC_MONETARY);
    SetLocaleCategory(o.nid, LC_NUMERIC);
    // Without LID, a thread whose locale is not German gets English (UK) as its interface
    // language; a German thread keeps its own.
    if (o.lid != 0)
        SetUILanguage(LANGIDFROMLCID(o.lid));
    else if (PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) != LANG_GERMAN)
        SetUILanguage(kEnglishUK);
}

} // namespace ZEL
