/*
 * Tests for the locale helpers. ReadLocaleOverrides takes the first of four registry keys that
 * opens and reads its DWORD values: the user program key, the user Overwrites key, the machine
 * program key, then the machine Overwrites key. InitLocale sets the thread's user-interface
 * language from that LID, or from the thread locale when there is none. ReadRegistryDword falls
 * back to a default, and SetLocaleCategory maps an LCID onto a C runtime locale. The fixture holds
 * a TempRoot for each test and puts the C locale back afterwards.
 */
#include "tslCommon/Locale.h"

#include "testing/temp_root.h"
#include "testing/ui_language.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace tsl;
using namespace ZEL;

namespace {

constexpr const char* kProgramKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters\\locale";
constexpr const char* kOverwrites = "SOFTWARE\\Zelvant Datentechnik\\Overwrites";

class InitLocaleTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    // Captured when the fixture is built, before the test body runs, so the destructor can restore
    // the C locale for later tests.
    std::string savedLocale = std::setlocale(LC_ALL, nullptr);

    ~InitLocaleTest() override { std::setlocale(LC_ALL, savedLocale.c_str()); }

    // The ASSERT_EQ calls in this void helper only leave Put on failure, and the calling test goes
    // on.
    static void Put(HKEY hive, const char* key, const char* name, DWORD value)
    {
        RegKey k;
        ASSERT_EQ(k.Create(hive, key), ERROR_SUCCESS);
        ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
    }

    // Runs InitLocale on a fresh thread with the given thread locale and returns the
    // user-interface language it leaves.
    static LANGID UiLanguageAfterInit(LCID threadLocale, const std::string& programKey, LANGID before = 0)
    {
        LANGID result = 0;
        // A separate thread that is joined at once keeps SetThreadLocale and the UI language
        // change off the test thread, and result is read only after the join.
        std::thread([&] {
            SetThreadLocale(threadLocale);
            // A zero before leaves the new thread's UI language as it was; otherwise
            // ScopedUiLanguage is built with that language before InitLocale runs.
            std::optional<tsltest::ScopedUiLanguage> starting;
            if (before)
                starting.emplace(before);
            InitLocale(programKey);
            result = GetThreadUILanguage();
        }).join();
        return result;
    }
};

} // namespace

// Each step deletes the key that won the step before, so the next key in order wins. Removing the
// user program key yields 1036 from the user Overwrites key, and the last step leaves no key,
// giving lid 0, a null hive and the 2057 default.
TEST_F(InitLocaleTest, FirstKeyThatOpensWins)
{
    Put(HKEY_CURRENT_USER, kProgramKey, "LID", 1031);
    Put(HKEY_CURRENT_USER, kOverwrites, "LID", 1036);
    Put(HKEY_LOCAL_MACHINE, kProgramKey, "LID", 1040);
    Put(HKEY_LOCAL_MACHINE, kOverwrites, "LID", 1043);
    struct Step {
        HKEY removeHive; // the key removed before this step (null: none)
        const char* removeKey;
        LCID lid;
        HKEY hive;
    } steps[] = {
        {nullptr, nullptr, 1031, HKEY_CURRENT_USER},
        {HKEY_CURRENT_USER, kProgramKey, 1036, HKEY_CURRENT_USER},
        {HKEY_CURRENT_USER, kOverwrites, 1040, HKEY_LOCAL_MACHINE},
        {HKEY_LOCAL_MACHINE, kProgramKey, 1043, HKEY_LOCAL_MACHINE},
        {HKEY_LOCAL_MACHINE, kOverwrites, 0, nullptr},
    };
    for (const Step& s : steps) {
        if (s.removeHive) {
            // RegDeleteTree removes the whole key, so the next ReadLocaleOverrides cannot open it.
            ASSERT_EQ(RegDeleteTree(s.removeHive, s.removeKey), ERROR_SUCCESS);
        }
        LocaleOverrides o = ReadLocaleOverrides(kProgramKey);
        EXPECT_EQ(o.lid, s.lid);
        EXPECT_EQ(o.hive, s.hive);
        // The user-interface language follows LID on an English thread.
        EXPECT_EQ(UiLanguageAfterInit(1033, kProgramKey), s.lid ? LANGIDFROMLCID(s.lid) : 2057) << s.lid;
    }
}

TEST_F(InitLocaleTest, AKeyWithoutValuesStillWins)
{
    // An empty program key under the user hive still opens, so it wins over the machine Overwrites
    // LID 1031 and lid stays 0, which leaves the UI language at 2057.
    RegKey empty;
    ASSERT_EQ(empty.Create(HKEY_CURRENT_USER, kProgramKey), ERROR_SUCCESS);
    Put(HKEY_LOCAL_MACHINE, kOverwrites, "LID", 1031);
    LocaleOverrides o = ReadLocaleOverrides(kProgramKey);
    EXPECT_EQ(o.hive, HKEY_CURRENT_USER);
    EXPECT_EQ(o.key, kProgramKey);
    EXPECT_EQ(o.lid, 0u);
    EXPECT_EQ(UiLanguageAfterInit(1033, kProgramKey), 2057);
    // Without a program key the first Overwrites key is read.
    o = ReadLocaleOverrides("");
    EXPECT_EQ(o.hive, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(o.lid, 1031u);
}

TEST_F(InitLocaleTest, ReadsAllFiveValues)
{
    for (auto [name, v] : {std::pair{"LID", 1031u}, {"CID", 2057u}, {"MID", 1036u}, {"NID", 1040u}, {"TID", 1043u}})
        Put(HKEY_LOCAL_MACHINE, kProgramKey, name, v);
    RegKey k;
    // Opened with full access so the same handle can later replace LID with a string value.
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kProgramKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    LocaleOverrides o = ReadLocaleOverrides(kProgramKey);
    EXPECT_EQ(o.lid, 1031u);
    EXPECT_EQ(o.cid, 2057u);
    EXPECT_EQ(o.mid, 1036u);
    EXPECT_EQ(o.nid, 1040u);
    EXPECT_EQ(o.tid, 1043u);
    // A value of another type counts as absent.
    ASSERT_EQ(k.SetString("LID", "1031"), ERROR_SUCCESS);
    // LID now holds the string "1031", which is read as absent, so lid becomes 0.
    EXPECT_EQ(ReadLocaleOverrides(kProgramKey).lid, 0u);
}

TEST_F(InitLocaleTest, UiLanguageWithoutOverrides)
{
    // English (or any non-German) thread locale: English (United Kingdom).
    EXPECT_EQ(UiLanguageAfterInit(1033, kProgramKey), 2057);
    // A thread locale of 1036 also ends at 2057.
    EXPECT_EQ(UiLanguageAfterInit(1036, kProgramKey), 2057);
    // A German thread locale keeps its language.
    EXPECT_EQ(UiLanguageAfterInit(1031, kProgramKey, 1031), 1031);
    EXPECT_EQ(UiLanguageAfterInit(3079, kProgramKey, 3079), 3079);
    // LID wins on a German system too, whether or not its locale is installed.
    Put(HKEY_LOCAL_MACHINE, kOverwrites, "LID", 2057);
    EXPECT_EQ(UiLanguageAfterInit(1031, kProgramKey, 1031), 2057);
}

// Only a full-size REG_DWORD is returned. A string, a QWORD, a two-byte REG_DWORD and a missing
// name all give the default 77, as does a null key handle.
TEST(ReadRegistryDword, DefaultsForAnythingButADword)
{
    tsltest::TempRoot root;
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\R"), ERROR_SUCCESS);
    k.SetDword("d", 0x01020304);
    k.SetString("s", "5");
    k.SetQword("q", 5);
    k.Set("short", REG_DWORD, "ab", 2);
    struct Case {
        const char* name;
        DWORD expected;
    } cases[] = {{"d", 0x01020304}, {"s", 77}, {"q", 77}, {"short", 77}, {"missing", 77}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadRegistryDword(k.Get(), c.name, 77), c.expected) << c.name;
    EXPECT_EQ(ReadRegistryDword(nullptr, "d", 77), 77u);
}

TEST(SetLocaleCategory, MapsIdsAndChangesNothingOnFailure)
{
    std::string saved = std::setlocale(LC_ALL, nullptr);
    // An id of 0 reports success but changes nothing, and 9999 is rejected with
    // ERROR_INVALID_PARAMETER, also leaving the locale as it was.
    EXPECT_EQ(SetLocaleCategory(0, LC_ALL), ERROR_SUCCESS);
    EXPECT_EQ(saved, std::setlocale(LC_ALL, nullptr));
    EXPECT_EQ(SetLocaleCategory(9999, LC_ALL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(saved, std::setlocale(LC_ALL, nullptr));
    // Whether a locale is installed differs between machines: either it is set, in its
    // UTF-8 form, or nothing changes.
    for (LCID id : {1031u, 2057u, 1033u, 1036u, 1045u}) {
        for (int category : {LC_ALL, LC_COLLATE, LC_TIME, LC_MONETARY, LC_NUMERIC}) {
            std::string before = std::setlocale(category, nullptr);
            DWORD r = SetLocaleCategory(id, category);
            std::string after = std::setlocale(category, nullptr);
            if (r == ERROR_SUCCESS) {
                // rfind with position 0 checks for a prefix, so for 2057 the locale string must
                // start with LocaleNameFromLcid(2057) followed by a dot.
                EXPECT_EQ(after.rfind(LocaleNameFromLcid(id) + ".", 0), 0u) << after;
            } else {
                EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);
                EXPECT_EQ(after, before);
            }
            // LC_ALL is reset after every pair, so the next before reflects the saved locale and
            // not the previous case.
            std::setlocale(LC_ALL, saved.c_str());
        }
    }
}
