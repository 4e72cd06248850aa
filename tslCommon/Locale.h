// Locale and user-interface language of a program at start, from the override values of
// the registry.
#pragma once
#include "platform/locale.h"
#include "platform/registry.h"

#include <string>

namespace ZEL {

// The override values of one key: LID (whole locale and user-interface language), CID
// (collation), MID (monetary), NID (numeric), TID (time); 0 when absent.
struct LocaleOverrides {
    tsl::LCID lid = 0, cid = 0, mid = 0, nid = 0, tid = 0;
    tsl::HKEY hive = nullptr; // where they were read; null when no key opened
    std::string key;
};

// The first of these keys that opens for reading: HKCU `programKey`, HKCU
// "SOFTWARE\Zelvant Datentechnik\Overwrites", HKLM `programKey`, HKLM the same Overwrites
// (the program keys are skipped when `programKey` is empty).
LocaleOverrides ReadLocaleOverrides(const std::string& programKey);

// Sets the process's locale and the calling thread's user-interface language at start.
// `programKey` is the program's own key followed by "\locale". Every failure is ignored.
void InitLocale(const std::string& programKey);

// Sets one category of the run time's locale (LC_ALL, LC_COLLATE, ...) to the locale of
// the id, in its UTF-8 form. 0 when done or when the id is 0; ERROR_INVALID_PARAMETER for
// an id this platform does not know, ERROR_FILE_NOT_FOUND when the locale is not installed.
// A failure changes nothing.
tsl::DWORD SetLocaleCategory(tsl::LCID lcid, int category);

// The user-interface language of the calling thread.
void SetUILanguage(tsl::LANGID lang);

// The value when it exists with the double-word type; the default in every other case.
tsl::DWORD ReadRegistryDword(tsl::HKEY key, const char* valueName, tsl::DWORD defaultValue);

} // namespace ZEL
