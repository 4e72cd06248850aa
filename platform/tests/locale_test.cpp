/*
 * Checks the mapping between Windows locale ids and POSIX locale names. It also checks how the
 * user's default locale and UI language come from LC_ALL, LC_MESSAGES and LANG, and how they can
 * be changed per thread.
 */
#include "platform/locale.h"

#include "testing/temp_root.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace tsl;

TEST(Locale, NamesOfLocaleIds)
{
    // Zero and ids with no entry map to an empty name, and both 1034 and 3082 map to es_ES.
    struct Case {
        LCID id;
        const char* name;
    } cases[] = {
        {1031, "de_DE"},
        {2057, "en_GB"},
        {1033, "en_US"},
        {2055, "de_CH"},
        {3079, "de_AT"},
        {1036, "fr_FR"},
        {1045, "pl_PL"},
        {1029, "cs_CZ"},
        {3082, "es_ES"},
        {1034, "es_ES"},
        {MAKELCID(1031, 1), "de_DE"}, // the sort order does not matter
        {0, ""},
        {0x7F, ""},
        {9999, ""},
    };
    // Only the language part of the id counts: the sort bits given to MAKELCID do not change the
    // name.
    for (const Case& c : cases)
        EXPECT_EQ(LocaleNameFromLcid(c.id), c.name) << c.id;
}

TEST(Locale, IdsOfPosixNames)
{
    // Codeset and @modifier suffixes are ignored. A region with no entry of its own falls back to
    // its language's id (de_BE, en), and C, POSIX and unknown names give 0.
    struct Case {
        const char* name;
        LCID id;
    } cases[] = {
        {"de_DE", 1031},
        {"de_DE.UTF-8", 1031},
        {"de_DE.utf8@euro", 1031},
        {"de_DE@euro", 1031},
        {"en_GB.UTF-8", 2057},
        {"en_US", 1033},
        {"de_AT", 3079},
        {"de_BE", 1031},
        {"en", 1033},
        {"es_ES", 3082},
        {"C", 0},
        {"C.UTF-8", 0},
        {"POSIX", 0},
        {"xx_YY", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LcidFromLocaleName(c.name), c.id) << c.name;
}

TEST(Locale, UserDefaultFromTheEnvironment)
{
    // LC_ALL wins over LANG, and LC_MESSAGES changes only the UI language. C, an unset LANG and an
    // unknown name all fall back to 1033.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LCID locale;
        LANGID ui;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 1031, 1031},
        {nullptr, nullptr, "en_GB.UTF-8", 2057, 2057},
        {nullptr, nullptr, "en_US.UTF-8", 1033, 1033},
        {"de_DE.UTF-8", nullptr, "en_GB.UTF-8", 1031, 1031}, // LC_ALL first
        {nullptr, "de_DE.UTF-8", "en_GB.UTF-8", 2057, 1031}, // messages: the language only
        {nullptr, nullptr, "C.UTF-8", 1033, 1033},
        {nullptr, nullptr, nullptr, 1033, 1033},
        {nullptr, nullptr, "xx_YY", 1033, 1033},
    };
    for (const Case& c : cases) {
        tsltest::ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
        EXPECT_EQ(GetUserDefaultLCID(), c.locale) << (c.lang ? c.lang : "-");
        EXPECT_EQ(GetUserDefaultUILanguage(), c.ui) << (c.lang ? c.lang : "-");
    }
}

TEST(Locale, ThreadStateIsPerThread)
{
    tsltest::ScopedEnv a("LC_ALL", nullptr), l("LANG", "en_US.UTF-8");
    std::thread([] {
        EXPECT_EQ(GetThreadLocale(), 1033u);
        EXPECT_EQ(GetThreadUILanguage(), 1033);
        EXPECT_TRUE(SetThreadLocale(1031));
        // An unknown id is refused and leaves the thread locale as it was, here 1031.
        EXPECT_FALSE(SetThreadLocale(9999));
        EXPECT_EQ(GetThreadLocale(), 1031u);
        EXPECT_EQ(SetThreadUILanguage(2057), 2057);
        EXPECT_EQ(GetThreadUILanguage(), 2057);
        EXPECT_EQ(SetThreadUILanguage(0), 1033); // back to the user's default
    }).join();
    // A fresh thread starts from the user default again, so the first thread's changes did not
    // carry over.
    std::thread([] {
        EXPECT_EQ(GetThreadLocale(), 1033u);
        EXPECT_EQ(GetThreadUILanguage(), 1033);
    }).join();
}
