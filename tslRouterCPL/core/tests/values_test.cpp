// The settings key's values: reading texts, loading and saving pages, conversions, checks.
#include "tslRouterCPL/core/RouterValues.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace cpl;
using namespace tsl;

// Each test starts with the parameters key created under a temporary root, and the key stays open
// for Raw.
class Values : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    RegKey key;
    void SetUp() override { ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kParametersKey), ERROR_SUCCESS); }
    // Stores exactly size bytes under the given type, which lets a test write a text without its
    // NUL or under a wrong type.
    void Raw(const char* name, DWORD type, const void* data, std::size_t size)
    {
        ASSERT_EQ(key.Set(name, type, data, size), ERROR_SUCCESS);
    }
};

// A missing NUL still gives all four characters, an inner NUL cuts the text to "ab", a missing
// value takes the default only when one is given, and any other type, REG_EXPAND_SZ included,
// fails with ERROR_INVALID_DATA and leaves the text alone even when a default exists.
TEST_F(Values, ReadRegStringCases)
{
    Raw("WithNul", REG_SZ, "abc\0", 4);
    Raw("WithoutNul", REG_SZ, "abcd", 4);
    Raw("Inner", REG_SZ, "ab\0cd\0", 6);
    DWORD n = 7;
    Raw("Number", REG_DWORD, &n, 4);
    Raw("Expand", REG_EXPAND_SZ, "x\0", 2);
    Raw("Empty", REG_SZ, "", 0); // no bytes at all, not even the NUL
    struct Case {
        const char* name;
        const char* def;
        DWORD rc;
        const char* text;
    } cases[] = {
        {"WithNul", "d", 0, "abc"},
        {"WithoutNul", nullptr, 0, "abcd"},
        {"Inner", nullptr, 0, "ab"},
        {"Missing", "dflt", ERROR_FILE_NOT_FOUND, "dflt"},
        {"Missing", nullptr, ERROR_FILE_NOT_FOUND, "before"},
        {"Number", "dflt", ERROR_INVALID_DATA, "before"},
        {"Expand", nullptr, ERROR_INVALID_DATA, "before"},
        {"Empty", "dflt", 0, ""},
    };
    for (const Case& c : cases) {
        // Preset so that an output left untouched shows up as "before".
        std::string text = "before";
        EXPECT_EQ(ReadRegString(key.Get(), c.name, text, c.def), c.rc) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(Values, MissingKeyIsCreatedAndEveryDefaultShows)
{
    // The fixture's handle is closed before the key's tree is deleted.
    key.Close();
    RegKey parent;
    ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter", KEY_ALL_ACCESS),
              0);
    // Removes the parameters key with everything below it, so loading has to create it again.
    ASSERT_EQ(parent.DeleteTree("Parameters"), ERROR_SUCCESS);
    RouterSettings s;
    // Values set here must be overwritten by the defaults.
    s.serverName = "changed";
    s.logSize = 5;
    for (int page = 1; page <= 5; ++page)
        ASSERT_EQ(LoadPage(page, s), ERROR_SUCCESS);
    EXPECT_EQ(s.serverName, "localhost");
    EXPECT_EQ(s.serverPort, 55555u);
    EXPECT_EQ(s.bcXomPort, 55560u);
    EXPECT_EQ(s.logLevel, 3u);
    EXPECT_EQ(s.logSize, 1000u);
    EXPECT_EQ(s.logFormat, 0x12u);
    EXPECT_EQ(s.sessionTimeout, 300u);
    EXPECT_EQ(s.webPort, "55580");
    EXPECT_EQ(s.webPorts, "55580");
    EXPECT_EQ(s.sslPort, "55521");
    RegKey created;
    // This open succeeds only because loading created the key.
    EXPECT_EQ(created.Open(HKEY_LOCAL_MACHINE, kParametersKey), ERROR_SUCCESS);
}

// A key that cannot be opened leaves every page at its initial values: empty texts, zero
// numbers, whatever was held before and whatever the defaults are.
TEST(ValuesWithoutKey, APageWhoseKeyCannotBeOpenedShowsEmptyTextsAndZeros)
{
    tsltest::TempDir dir;
    tsltest::WriteFile(dir.path() / "file", "not a folder");
    // No machine root can be made below a file: the registry refuses the key.
    tsltest::ScopedEnv root("TSL_ROOT", (dir.path() / "file" / "root").c_str());
    // These preset texts must come back empty after the failed loads.
    RouterSettings s;
    s.cachePath = "/srv/spool";
    s.logPath = "/srv/logs";
    s.objId = "A/B.XML";
    for (int page = 1; page <= 5; ++page)
        EXPECT_NE(LoadPage(page, s), DWORD(ERROR_SUCCESS)) << page;
    // Each ValueDef points either to a text member or to a number member of RouterSettings; the
    // check reads whichever one is set.
    for (const ValueDef& v : AllValues()) {
        if (v.text)
            EXPECT_EQ(s.*v.text, "") << v.name;
        else
            EXPECT_EQ(s.*v.number, 0u) << v.name;
    }
}

// A value stored under the wrong type reads as its default while LoadPage still returns success;
// the 8-byte QWORD and the 4-byte REG_BINARY are both refused, so the type decides and not the
// size alone.
TEST_F(Values, ValuesOfAnotherTypeShowTheDefault)
{
    DWORD n = 12;
    Raw("ServerName", REG_DWORD, &n, 4);    // a number where a text belongs
    Raw("ServerPort", REG_SZ, "1234\0", 5); // a text where a number belongs
    std::uint64_t q = 77;
    Raw("LogSize", REG_QWORD, &q, 8);   // 8 bytes
    Raw("LogLevel", REG_BINARY, &n, 4); // 4 bytes, wrong type
    Raw("SSLPort", REG_EXPAND_SZ, "9\0", 2);
    RouterSettings s;
    // Values held from an earlier dialog give way to the defaults.
    s.serverName = "previous dialog";
    s.sslPort = "x";
    for (int page = 1; page <= 5; ++page)
        ASSERT_EQ(LoadPage(page, s), ERROR_SUCCESS);
    EXPECT_EQ(s.serverName, "localhost");
    EXPECT_EQ(s.serverPort, 55555u);
    EXPECT_EQ(s.logSize, 1000u);
    EXPECT_EQ(s.logLevel, 3u);
    EXPECT_EQ(s.sslPort, "55521");
}

// Saving the five pages into a freshly deleted key must recreate it; the enumerated names are
// compared with the pages' write orders joined in page order, and their count must equal that of
// AllValues.
TEST_F(Values, PagesWriteInTheirOrderWithTypesAndNul)
{
    key.Close();
    RegKey parent;
    ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter", KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(parent.DeleteTree("Parameters"), ERROR_SUCCESS);
    RouterSettings s;
    // The only text that differs from its default; it is read back at the end.
    s.cachePath = "/var/spool/r";
    for (int page = 1; page <= 5; ++page) {
        SaveResult r = SavePage(page, s);
        ASSERT_EQ(r.error, 0u) << page;
    }
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, kParametersKey), ERROR_SUCCESS);
    std::vector<RegKey::Value> values;
    // Lists names, types and raw data in the order the key returns them.
    ASSERT_EQ(k.Values(values), ERROR_SUCCESS);
    std::vector<std::string> expected;
    for (int page = 1; page <= 5; ++page)
        for (const ValueDef* v : WriteOrder(page))
            expected.push_back(v->name);
    ASSERT_EQ(values.size(), expected.size());
    ASSERT_EQ(expected.size(), AllValues().size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, expected[i]);
        const ValueDef* def = FindValue(values[i].name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(values[i].type, def->type) << def->name;
        // Numbers take exactly four bytes; texts end in a NUL, so even an empty text stores one
        // byte.
        if (def->type == REG_DWORD) {
            EXPECT_EQ(values[i].data.size(), 4u);
        } else {
            ASSERT_FALSE(values[i].data.empty());
            EXPECT_EQ(values[i].data.back(), 0) << def->name; // written with its NUL
        }
    }
    EXPECT_EQ(expected.front(), "CachePath");
    EXPECT_EQ(expected[2], "Interface"); // after ServerName
    std::string text;
    EXPECT_EQ(k.GetString("CachePath", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "/var/spool/r");
}

// Each text value's character limit, then the location of each page: pages 4 and 5 share location
// 3.
TEST(ValueRules, LimitsAndLocations)
{
    struct Limit {
        const char* name;
        unsigned chars;
    } limits[] = {{"CachePath", 250}, {"ServerName", 250}, {"ObjName", 50},  {"LogPath", 250}, {"LogName", 50},
                  {"LogCmd", 200},    {"WebPort", 50},     {"WebRoot", 260}, {"SSLPort", 50},  {"SSLCertFile", 250}};
    for (const Limit& l : limits) {
        ASSERT_NE(FindValue(l.name), nullptr) << l.name;
        EXPECT_EQ(FindValue(l.name)->maxChars, l.chars) << l.name;
    }
    EXPECT_EQ(LocationOf(1), 1);
    EXPECT_EQ(LocationOf(2), 2);
    EXPECT_EQ(LocationOf(4), 3);
    EXPECT_EQ(LocationOf(5), 3);
}

// Minutes show as whole hours, 90 as 1 and 59 as 0; an unchanged hours field stores the loaded
// minutes back (90 stays 90), while a changed one stores hours * 60, so 744 becomes 44640.
TEST(ValueRules, HoursShownAndStored)
{
    struct Case {
        DWORD loaded, hours;
        bool changed;
        DWORD stored;
    } cases[] = {{90, 1, false, 90}, {90, 1, true, 60}, {0, 744, true, 44640}, {59, 0, false, 59}, {120, 3, true, 180}};
    for (const Case& c : cases) {
        EXPECT_EQ(MinutesToHours(c.loaded), c.loaded / 60);
        EXPECT_EQ(MinutesToStore(c.loaded, c.hours, c.changed), c.stored) << c.loaded << " " << c.hours;
    }
    EXPECT_EQ(MinutesToHours(90), 1u);
}

// The low nibble holds the file change and the next one the charset, so 0x12 gives 2 and 1, and
// bit 0x100 is UTC; composing 3, 2 and UTC over 0x12 gives 0x123, a selection of -1 keeps the old
// nibble, and unknown nibbles such as the 9 and 5 of 0x59 split to -1.
TEST(ValueRules, LogFormatFields)
{
    LogFormatFields f = SplitLogFormat(0x12);
    EXPECT_EQ(f.fileChange, 2); // monthly
    EXPECT_EQ(f.charset, 1);    // UTF-8
    EXPECT_FALSE(f.utc);
    EXPECT_EQ(ComposeLogFormat(0x12, 3, 2, true), 0x123u);
    EXPECT_EQ(ComposeLogFormat(0xA0012, 3, 2, true), 0xA0123u); // bits above 8 survive
    EXPECT_EQ(ComposeLogFormat(0x1F7, -1, -1, false), 0x0F7u);  // no selection keeps the fields
    LogFormatFields odd = SplitLogFormat(0x59);
    EXPECT_EQ(odd.fileChange, -1);
    EXPECT_EQ(odd.charset, -1);
    // Level 9 has no list entry, so its index is -1, and storing with no selection keeps the 9.
    EXPECT_EQ(LogLevelIndex(2), 2);
    EXPECT_EQ(LogLevelIndex(9), -1);
    EXPECT_EQ(LogLevelToStore(9, -1), 9u);
    EXPECT_EQ(LogLevelToStore(9, 1), 1u);
}

TEST(ValueRules, CheckBoxStates)
{
    // Stored 0, 1 and 2 show as they are; 3 and 0xFFFFFFFF show as unchecked.
    DWORD stored[] = {0, 1, 2, 3, 0xFFFFFFFF};
    DWORD shown[] = {0, 1, 2, 0, 0};
    for (std::size_t i = 0; i < std::size(stored); ++i)
        EXPECT_EQ(CheckState(stored[i]), shown[i]) << stored[i];
}

TEST(ValueRules, ChecksInTheirOrder)
{
    // Both hour fields may reach 744; 745 in either of them, or 0xFFFFFFFF, gives the range
    // message.
    EXPECT_EQ(CheckHours(744, 744), 0);
    EXPECT_EQ(CheckHours(745, 0), kMsgHoursRange);
    EXPECT_EQ(CheckHours(0, 745), kMsgHoursRange);
    EXPECT_EQ(CheckHours(0xFFFFFFFF, 0), kMsgHoursRange);
    RouterSettings s;
    // A default RouterSettings passes, so it already holds a server name.
    EXPECT_EQ(CheckServerName(s), 0);
    s.serverName.clear();
    EXPECT_EQ(CheckServerName(s), kMsgServerNameEmpty);

    // The cases fix the order of the checks: with format 0x13 an empty log name is reported before
    // the too-small size 9, and with 0x12 the size range of 10 to 1000000 comes before the empty
    // path.
    struct Case {
        DWORD format, size;
        const char *name, *path;
        int message;
    } cases[] = {
        {0x13, 9, "", "", kMsgLogNameEmpty},
        {0x12, 9, "", "", kMsgLogSizeRange},
        {0x12, 1000001, "", "/l", kMsgLogSizeRange},
        {0x12, 10, "", "", kMsgLogPathEmpty},
        {0x12, 10, "", "/l", 0},
        {0x12, 1000000, "", "/l", 0},
        {0x13, 500, "n.log", "/l", 0},
    };
    for (const Case& c : cases) {
        RouterSettings p;
        p.logFormat = c.format;
        p.logSize = c.size;
        p.logName = c.name;
        p.logPath = c.path;
        EXPECT_EQ(CheckLogPage(p), c.message) << c.format << " " << c.size;
    }
}

} // namespace
