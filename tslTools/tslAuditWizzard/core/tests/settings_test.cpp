/*
 * Tests how the wizard's command line is checked and split, and how AuditSettings move between the
 * registry and memory. CheckCommandLine accepts one argument shape, and SplitWindowsCommandLine
 * follows the Windows quoting and backslash rules. LoadSettings reads period, window placement,
 * column widths and time-out from the user key, and check command, interface and port from the
 * server key. Any value that is absent or has the wrong type or size falls back to its default.
 * The fixture fixes now at noon on 10 March 2026 so the default period is known, SaveSettings is
 * checked by reading raw values back, and default column widths are checked across DPI values.
 */
#include "tslTools/tslAuditWizzard/core/AuditSettings.h"
#include "tslTools/tslAuditWizzard/core/WinCommandLine.h"

#include "platform/filetime.h"
#include "platform/registry.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

TEST(AuditCommandLine, RefusalsAndTheOneAcceptedForm)
{
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    } cases[] = {
        {{"x", "/USR", "y"}, true},  {{"", "/USR", ""}, true},     {{"x", "/usr", "y"}, false},
        {{"x", "/Usr", "y"}, false}, {{"x", "/USR"}, false},       {{"x", "/USR", "y", "z"}, false},
        {{"/USR", "x", "y"}, false}, {{"x", "/USR ", "y"}, false}, {{}, false},
    };
    // Only exactly three items with "/USR" in the middle are accepted; case, a trailing blank, the
    // item count and the position all matter, while the outer items may be empty.
    for (const Case& c : cases)
        EXPECT_EQ(CheckCommandLine(c.args), c.accepted) << ::testing::PrintToString(c.args);
}

TEST(AuditCommandLine, WindowsSplitRules)
{
    struct Case {
        std::string line;
        std::vector<std::string> items;
    } cases[] = {
        {R"("C:\Program Files\chk.exe" "D:\audit\trail.dat")",
         {R"(C:\Program Files\chk.exe)", R"(D:\audit\trail.dat)"}},
        {R"(chk a  b	c)", {"chk", "a", "b", "c"}},
        {R"(chk "a b" c)", {"chk", "a b", "c"}},
        {R"(chk a\\\"b)", {"chk", R"(a\"b)"}},     // 3 backslashes: one, then a literal quote
        {R"(chk "a\\" b)", {"chk", R"(a\)", "b"}}, // 2 backslashes before the closing quote
        {R"(chk a\b\c)", {"chk", R"(a\b\c)"}},     // backslashes elsewhere are literal
        {R"(chk "a""b")", {"chk", R"(a"b)"}},      // a doubled quote inside quotes
        {R"(chk a"b c"d)", {"chk", "ab cd"}},
        {R"("C:\dir\" arg)", {R"(C:\dir\)", "arg"}}, // the program name knows no escapes
        {R"(chk "")", {"chk", ""}},
        {"   ", {}},
    };
    // Blanks and tabs separate items, so a line of blanks gives no items, while an empty quoted
    // pair still gives one empty item.
    for (const Case& c : cases)
        EXPECT_EQ(SplitWindowsCommandLine(c.line), c.items) << c.line;
}

class AuditSettingsTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    // 2026-03-10 12:00 local
    std::time_t now = [] {
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026; tm_isdst = -1
        // lets mktime decide whether summer time applies.
        tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 10, tm.tm_hour = 12, tm.tm_isdst = -1;
        return std::mktime(&tm);
    }();

    // Builds a local file time from calendar fields; the optional is dereferenced unchecked, so
    // only real dates may be passed.
    static std::uint64_t Local(int y, int mo, int d, int h, int mi, int s, int ms)
    {
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
        return *tsl::CalendarToFileTime(tm, ms);
    }

    tsl::RegKey ServerKey()
    {
        tsl::RegKey k;
        // Opens the server key under the local machine hive, where LoadSettings finds port,
        // command and interface; a non-zero status fails the test.
        EXPECT_EQ(k.Create(tsl::HKEY_LOCAL_MACHINE, kServerKey), 0);
        return k;
    }
    tsl::RegKey UserKey()
    {
        tsl::RegKey k;
        EXPECT_EQ(k.Create(tsl::HKEY_CURRENT_USER, kUserKey), 0);
        return k;
    }
};

TEST_F(AuditSettingsTest, DefaultsWithoutAnyKey)
{
    // With no keys present, the period spans the whole local day of now, columns are unset, both
    // placements are empty, the port is 55555 and the time-out is ten minutes.
    const AuditSettings s = LoadSettings(now);
    EXPECT_EQ(s.from, Local(2026, 3, 10, 0, 0, 0, 0));
    EXPECT_EQ(s.to, Local(2026, 3, 10, 23, 59, 59, 999));
    EXPECT_EQ(s.columns, kUnsetColumns);
    EXPECT_EQ(s.placement[0], tsl::ui::CRect{});
    EXPECT_EQ(s.placement[1], tsl::ui::CRect{});
    EXPECT_EQ(s.serverPort, 55555);
    EXPECT_TRUE(s.checkCommand.empty());
    EXPECT_TRUE(s.trailPath.empty());
    EXPECT_EQ(s.checkTimeout, std::chrono::milliseconds(600000));
}

TEST_F(AuditSettingsTest, RoundTripKeepsEveryValueWithItsTypeAndSize)
{
    // Starting from loaded defaults means the fields not set below keep their default values.
    AuditSettings s = LoadSettings(now);
    s.from = Local(2025, 12, 31, 0, 0, 0, 0);
    s.to = Local(2026, 1, 2, 23, 59, 59, 999);
    s.placement[0] = {10, 20, 410, 320};
    // This placement lies left of the main screen, so negative coordinates must survive the round
    // trip.
    s.placement[1] = {-1600, 5, -100, 900};
    s.columns = {90, 0, 200, 333};
    ASSERT_EQ(SaveSettings(s), 0);

    const AuditSettings back = LoadSettings(now);
    EXPECT_EQ(back.from, s.from);
    EXPECT_EQ(back.to, s.to);
    EXPECT_EQ(back.placement[0], s.placement[0]);
    EXPECT_EQ(back.placement[1], s.placement[1]);
    EXPECT_EQ(back.columns, s.columns);

    tsl::RegKey k = UserKey();
    struct Expect {
        const char* name;
        tsl::DWORD type;
        std::size_t size;
    } expects[] = {{"Left", tsl::REG_BINARY, 8},   {"Top", tsl::REG_BINARY, 8},     {"Right", tsl::REG_BINARY, 8},
                   {"Bottom", tsl::REG_BINARY, 8}, {"Column", tsl::REG_BINARY, 16}, {"FromHigh", tsl::REG_DWORD, 4},
                   {"FromLow", tsl::REG_DWORD, 4}, {"ToHigh", tsl::REG_DWORD, 4},   {"ToLow", tsl::REG_DWORD, 4}};
    // Each edge value holds two 32-bit numbers in 8 bytes, Column holds four widths in 16 bytes,
    // and each period end is split into high and low DWORDs.
    for (const Expect& e : expects) {
        tsl::DWORD type = 0;
        std::vector<tsl::BYTE> data;
        ASSERT_EQ(k.Query(e.name, type, data), 0) << e.name;
        EXPECT_EQ(type, e.type) << e.name;
        EXPECT_EQ(data.size(), e.size) << e.name;
    }
    // Left holds the wizard's left edge first, then the result dialog's, little-endian.
    std::vector<tsl::BYTE> left;
    ASSERT_EQ(k.GetBinary("Left", left), 0);
    // 10 is the wizard's left edge; the last four bytes are -1600, the result dialog's left edge,
    // in two's complement 0xFFFFF9C0.
    EXPECT_EQ(left, (std::vector<tsl::BYTE>{10, 0, 0, 0, 0xC0, 0xF9, 0xFF, 0xFF}));
    tsl::DWORD low = 0;
    ASSERT_EQ(k.GetDword("ToLow", low), 0);
    // ToLow holds the low 32 bits of the 64-bit file time.
    EXPECT_EQ(low, static_cast<tsl::DWORD>(s.to));
}

TEST_F(AuditSettingsTest, ValuesOfTheWrongTypeOrSizeAreIgnored)
{
    tsl::RegKey k = UserKey();
    const tsl::BYTE seven[7] = {1, 2, 3, 4, 5, 6, 7};
    const tsl::BYTE twelve[12] = {};
    ASSERT_EQ(k.SetBinary("Left", seven, sizeof seven), 0);
    ASSERT_EQ(k.SetDword("Top", 5), 0);
    ASSERT_EQ(k.SetBinary("Column", twelve, sizeof twelve), 0);
    ASSERT_EQ(k.SetString("FromHigh", "1"), 0);
    ASSERT_EQ(k.SetQword("ToLow", 7), 0);
    // 44 + 1·256 = 300 and 88 + 2·256 = 600, the right edges of both windows; this one well-formed
    // value is taken even though its neighbours are rejected.
    const tsl::BYTE goodRight[8] = {44, 1, 0, 0, 88, 2, 0, 0};
    ASSERT_EQ(k.SetBinary("Right", goodRight, sizeof goodRight), 0);
    tsl::RegKey server = ServerKey();
    ASSERT_EQ(server.SetString("ServerPort", "1234"), 0);

    // A 7-byte Left, a DWORD Top, a 12-byte Column, a text FromHigh, a QWORD ToLow and a text
    // ServerPort each fall back to their defaults.
    const AuditSettings s = LoadSettings(now);
    EXPECT_EQ(s.placement[0].left, 0);
    EXPECT_EQ(s.placement[0].top, 0);
    EXPECT_EQ(s.placement[0].right, 300);
    EXPECT_EQ(s.placement[1].right, 600);
    EXPECT_EQ(s.columns, kUnsetColumns);
    EXPECT_EQ(s.from, Local(2026, 3, 10, 0, 0, 0, 0));
    EXPECT_EQ(s.to, Local(2026, 3, 10, 23, 59, 59, 999));
    EXPECT_EQ(s.serverPort, 55555);
}

TEST_F(AuditSettingsTest, ServerValuesFromTheServersKey)
{
    struct Case {
        std::string authCmd, serverInterface;
        std::string host, check, trail;
    } cases[] = {
        {R"("C:\tsl\chk.exe" "D:\audit\trail.dat")", "00-11-22-33-44-55 / 10.1.2.3", "10.1.2.3",
         R"("C:\tsl\chk.exe" "D:\audit\trail.dat")", "D:/audit/trail.dat"},
        // Without " / " the whole text is the host; an empty interface does not stop the check.
        {R"("/opt/chk" "--x" "/var/trail")", "srv.example", "srv.example", R"("/opt/chk" "--x" "/var/trail")",
         "/var/trail"},
        {R"(/opt/chk /var/trail)", "", "", "/opt/chk /var/trail", "/var/trail"},
        // A program alone names no trail.
        {"/opt/chk", "a / b / c", "b / c", "/opt/chk", ""},
        {"", "a / b", "b", "", ""},
    };
    // The trail is the last item of AuthCmd split by the Windows rules, with backslashes turned
    // into slashes, and it is empty when AuthCmd has one item. The host is everything after the
    // first " / ", or the whole interface text when there is none. The check command is AuthCmd
    // unchanged.
    for (const Case& c : cases) {
        // Each case overwrites the values the previous case set on the same key.
        tsl::RegKey k = ServerKey();
        ASSERT_EQ(k.SetString("AuthCmd", c.authCmd), 0);
        ASSERT_EQ(k.SetString("ServerInterface", c.serverInterface), 0);
        ASSERT_EQ(k.SetDword("ServerPort", 4711), 0);
        const AuditSettings s = LoadSettings(now);
        EXPECT_EQ(s.host, c.host) << c.authCmd;
        EXPECT_EQ(s.checkCommand, c.check) << c.authCmd;
        EXPECT_EQ(s.trailPath, c.trail) << c.authCmd;
        EXPECT_EQ(s.serverPort, 4711);
    }
    // Any length: a trail path far beyond 259 characters stays whole.
    const std::string longPath = "/data/" + std::string(400, 'x');
    tsl::RegKey k = ServerKey();
    ASSERT_EQ(k.SetString("AuthCmd", "\"/opt/chk\" \"" + longPath + "\""), 0);
    EXPECT_EQ(LoadSettings(now).trailPath, longPath);
}

TEST_F(AuditSettingsTest, CheckTimeoutTenMinutesUnlessSet)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        void (*set)(tsl::RegKey&);
        std::optional<milliseconds> timeout;
    } cases[] = {
        {"not set", [](tsl::RegKey& k) { k.DeleteValue(kCheckTimeoutValue); }, milliseconds(600000)},
        {"0: no limit", [](tsl::RegKey& k) { k.SetDword(kCheckTimeoutValue, 0); }, std::nullopt},
        {"90 seconds", [](tsl::RegKey& k) { k.SetDword(kCheckTimeoutValue, 90); }, milliseconds(90000)},
        {"a text is no setting", [](tsl::RegKey& k) { k.SetString(kCheckTimeoutValue, "90"); }, milliseconds(600000)},
    };
    tsl::RegKey k = UserKey();
    // The cases run in order on one key: the first deletes the value and each later one overwrites
    // it. The value counts seconds, so 90 gives 90000 ms and 0 gives no limit.
    for (const Case& c : cases) {
        c.set(k);
        EXPECT_EQ(LoadSettings(now).checkTimeout, c.timeout) << c.what;
    }
}

TEST(AuditColumns, DefaultWidthsScaleFromTheirWidthAt96Dpi)
{
    struct Case {
        int dpi;
        int widths[4];
    } cases[] = {
        {96, {150, 150, 150, 280}},
        {120, {188, 188, 188, 350}},
        {144, {225, 225, 225, 420}},
        {192, {300, 300, 300, 560}},
    };
    // Widths scale by dpi/96 and round to the nearest value: at 120 dpi, 150 gives 187.5, so 188,
    // and 280 gives 350.
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(DefaultColumnWidth(i, c.dpi), c.widths[i]) << c.dpi << " dpi, column " << i;
    // Indexes outside 0 to 3 give a width of 0.
    EXPECT_EQ(DefaultColumnWidth(4, 96), 0);
    EXPECT_EQ(DefaultColumnWidth(-1, 96), 0);
}

} // namespace
} // namespace audit
