/*
 * Maps locale ids to POSIX locale names through one fixed table, and derives the user's defaults
 * from environment variables. LcidFromLocaleName and LocaleNameFromLcid both scan kLocales in
 * order, so an earlier entry wins over a later one. The user defaults go through FromEnv. The
 * per-thread getters fall back to those defaults while their thread_local values are still 0.
 */
#include "platform/locale.h"

#include <cstdlib>

namespace tsl {
namespace {

// One row of kLocales: a language id and its locale name. Several ids may share a name, as 3082
// and 1034 both do with es_ES.
struct LocaleEntry {
    LANGID id;
    const char* name;
};

// The first entry of a language is its default when only the language is known.
const LocaleEntry kLocales[] = {
    {1031, "de_DE"}, {2055, "de_CH"}, {3079, "de_AT"}, {4103, "de_LU"}, {5127, "de_LI"}, {1033, "en_US"},
    {2057, "en_GB"}, {3081, "en_AU"}, {4105, "en_CA"}, {5129, "en_NZ"}, {6153, "en_IE"}, {7177, "en_ZA"},
    {1036, "fr_FR"}, {2060, "fr_BE"}, {3084, "fr_CA"}, {4108, "fr_CH"}, {5132, "fr_LU"}, {1040, "it_IT"},
    {2064, "it_CH"}, {3082, "es_ES"}, {1034, "es_ES"}, {2058, "es_MX"}, {1043, "nl_NL"}, {2067, "nl_BE"},
    {2070, "pt_PT"}, {1046, "pt_BR"}, {1045, "pl_PL"}, {1029, "cs_CZ"}, {1051, "sk_SK"}, {1038, "hu_HU"},
    {1060, "sl_SI"}, {1050, "hr_HR"}, {1048, "ro_RO"}, {1026, "bg_BG"}, {1049, "ru_RU"}, {1058, "uk_UA"},
    {1053, "sv_SE"}, {1030, "da_DK"}, {1044, "nb_NO"}, {1035, "fi_FI"}, {1055, "tr_TR"}, {1032, "el_GR"},
    {1041, "ja_JP"}, {2052, "zh_CN"}, {1042, "ko_KR"},
};

// Returned when no variable is set, or when the set one names no known language; 1033 is en_US in
// kLocales.
constexpr LCID kFallback = 1033;

const char* Env(const char* name)
{
    // An empty variable counts as unset, so LANG= behaves like no LANG at all.
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Only the first non-empty variable is consulted. With LC_ALL=xx and LANG=de_DE the result is
// kFallback, not 1031, because an unknown value does not pass on to the next name.
LCID FromEnv(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (const char* v = Env(name)) {
            LCID id = LcidFromLocaleName(v);
            return id ? id : kFallback;
        }
    return kFallback;
}

// 0 until the thread sets its own.
thread_local LCID t_locale = 0;
thread_local LANGID t_uiLanguage = 0;

} // namespace

// Compares only the low 16 bits, so MAKELCID(1031, 1) still gives de_DE; the first row with that
// id wins.
std::string LocaleNameFromLcid(LCID lcid)
{
    LANGID lang = LANGIDFROMLCID(lcid);
    for (const LocaleEntry& e : kLocales)
        if (e.id == lang)
            return e.name;
    return {};
}

LCID LcidFromLocaleName(std::string_view name)
{
    // language[_territory][.codeset][@modifier]
    std::size_t end = name.find_first_of(".@");
    // Example: "de_DE.UTF-8@euro" is cut at '.', giving base "de_DE" and language "de". When
    // neither '.' nor '@' occurs, npos keeps the whole text.
    std::string_view base = name.substr(0, end);
    std::string_view language = base.substr(0, base.find('_'));
    // An empty or one-letter language gives 0, so "C" and "" are unknown.
    if (language.size() < 2)
        return 0;
    const LocaleEntry* first = nullptr;
    for (const LocaleEntry& e : kLocales) {
        std::string_view entry = e.name;
        if (entry == base)
            return e.id;
        // Remembers the first row of the same language, used only when no row matches base
        // exactly: "de_BE" gives 1031 from de_DE. An exact match returns at once, so "es_ES" gives
        // 3082, the earlier of its two rows.
        if (!first && entry.substr(0, entry.find('_')) == language)
            first = &e;
    }
    return first ? first->id : 0;
}

LCID GetUserDefaultLCID()
{
    return FromEnv({"LC_ALL", "LANG"});
}

LANGID GetUserDefaultUILanguage()
{
    return LANGIDFROMLCID(FromEnv({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

LCID GetThreadLocale()
{
    return t_locale ? t_locale : GetUserDefaultLCID();
}

bool SetThreadLocale(LCID lcid)
{
    // Validates through the name table, so an id outside kLocales leaves the thread's locale
    // unchanged.
    if (LocaleNameFromLcid(lcid).empty())
        return false;
    t_locale = lcid;
    return true;
}

LANGID GetThreadUILanguage()
{
    return t_uiLanguage ? t_uiLanguage : GetUserDefaultUILanguage();
}

LANGID SetThreadUILanguage(LANGID lang)
{
    // Stores any value unchecked; 0 makes GetThreadUILanguage follow the environment again.
    t_uiLanguage = lang;
    return GetThreadUILanguage();
}

} // namespace tsl
