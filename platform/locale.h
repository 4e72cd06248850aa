// Locale ids and the per-thread locale and user-interface language. The user's default
// locale comes from the environment (LC_ALL, then LANG; LC_MESSAGES too for the language
// of the user interface); a locale id maps to a Linux locale name such as "de_DE".
#pragma once
#include "platform/wintypes.h"

#include <string>
#include <string_view>

namespace tsl {

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;

constexpr WORD PRIMARYLANGID(LANGID lang)
{
    return WORD(lang & 0x3FF);
}
constexpr LANGID MAKELANGID(WORD primary, WORD sub)
{
    return LANGID((sub << 10) | primary);
}
constexpr LCID MAKELCID(LANGID lang, WORD sortId)
{
    return (DWORD(sortId) << 16) | lang;
}
constexpr LANGID LANGIDFROMLCID(LCID lcid)
{
    return LANGID(lcid & 0xFFFF);
}

// The locale of the user (formats), and the user-interface language of the user.
// A locale the table does not know gives its language's first locale, or else
// English (United States), 1033.
LCID GetUserDefaultLCID();
LANGID GetUserDefaultUILanguage();

// Per thread; a thread starts with the user's defaults.
LCID GetThreadLocale();
bool SetThreadLocale(LCID lcid); // false for a locale id this platform does not know
LANGID GetThreadUILanguage();
// Sets the calling thread's user-interface language (0: the user's default) and returns
// the language now in effect.
LANGID SetThreadUILanguage(LANGID lang);

// "de_DE" for 1031, "en_GB" for 2057 ...; empty for an id this platform does not know.
// The sort-order bits of the id do not matter.
std::string LocaleNameFromLcid(LCID lcid);
// The locale id of a POSIX locale text ("de_DE.UTF-8@euro", "en_GB"); 0 when unknown.
// A known language with an unknown country gives the language's first locale.
LCID LcidFromLocaleName(std::string_view name);

} // namespace tsl
