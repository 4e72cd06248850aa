// The administrator's settings in the registry stand-in of a throw-away machine root.
#include "tslRouterAdmin/core/AdminSettings.h"
#include "tslRouterClient/tests/test_root.h"

#include "platform/crashreport.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace router;
using namespace admin;

// The key under the current user that holds the administrator's settings and column layouts.
const char* const kKey = "Software\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\Settings";

// The temporary root is declared first, so it exists before the profile is made. Key() creates or
// opens the settings key and expects 0 for success.
class AdminSettingsTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
    CRegistryProfile profile;
    tsl::RegKey Key()
    {
        tsl::RegKey k;
        EXPECT_EQ(k.Create(tsl::HKEY_CURRENT_USER, kKey), 0);
        return k;
    }
};

// Defaults: localhost, ports 55555 and 55556, a window from (50,50) to (600,400), so 550 by 350,
// and pane sizes 100, 200 and 250.
TEST_F(AdminSettingsTest, DefaultsWithNothingStored)
{
    const AdminSettings s = LoadAdminSettings(profile);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.serverName, "localhost");
    EXPECT_EQ(s.serverPort, 55555);
    EXPECT_EQ(s.routerObjId, "");
    EXPECT_EQ(s.routerObjName, "");
    EXPECT_EQ(s.eventPort, 55556);
    const FrameLayout l = LoadFrameLayout(profile);
    EXPECT_EQ(l.window, (tsl::ui::CRect{50, 50, 600, 400}));
    EXPECT_EQ(l.window.Width(), 550);
    EXPECT_EQ(l.window.Height(), 350);
    EXPECT_EQ(l.high, 100);
    EXPECT_EQ(l.treeWidth, 200);
    EXPECT_EQ(l.listWidth, 250);
}

// Every field is saved and read back. The password is stored in its encoded form, never as the
// plain text.
TEST_F(AdminSettingsTest, RoundTripKeepsThePasswordEncodedAndPrivate)
{
    AdminSettings s;
    s.user = "operator";
    s.password = "s3cret pass";
    s.serverName = "tsl.example";
    s.serverPort = 4000;
    s.routerObjId = "A/RT01.XML";
    s.routerObjName = "Alpha/Router One";
    s.eventPort = 4001;
    // The machine-wide file (HKLM) keeps the mode it has; the user's own hive is private.
    tsl::RegKey machine;
    ASSERT_EQ(machine.Create(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline"), 0);
    // The machine-wide database is set to 0644 before the save, so the checks below show the save
    // left it alone while the user's database became 0600.
    ASSERT_EQ(::chmod(tsl::RegistryDatabasePath().c_str(), 0644), 0);
    SaveAdminSettings(profile, s);

    tsl::RegKey k = Key();
    std::string stored;
    ASSERT_EQ(k.GetString("Password", stored), 0);
    EXPECT_EQ(stored, "mnhbcjhipkbkphfflcindb"); // the letters of "s3cret pass"
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    tsl::DWORD port = 0;
    ASSERT_EQ(k.GetDword("ServerPort", port), 0);
    EXPECT_EQ(port, 4000u);

    const AdminSettings back = LoadAdminSettings(profile);
    EXPECT_EQ(back.user, s.user);
    EXPECT_EQ(back.password, s.password);
    EXPECT_EQ(back.serverName, s.serverName);
    EXPECT_EQ(back.serverPort, s.serverPort);
    EXPECT_EQ(back.routerObjId, s.routerObjId);
    EXPECT_EQ(back.routerObjName, s.routerObjName);
    EXPECT_EQ(back.eventPort, s.eventPort);

    struct stat st;
    ASSERT_EQ(::stat(tsl::RegistryDatabasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(tsl::UserRegistryDatabasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The crash report's registry dump masks it.
    EXPECT_TRUE(tsl::IsCrashSecretValue(std::string("HKEY_CURRENT_USER\\") + kKey, "Password", {}));
}

// A User value that is present but empty is read as empty, and a Password that is not in the
// encoded form reads as empty.
TEST_F(AdminSettingsTest, PresentButEmptyUserIsEmpty)
{
    tsl::RegKey k = Key();
    k.SetString("User", "");
    k.SetString("Password", "xyz"); // not letter pairs: decodes to nothing
    const AdminSettings s = LoadAdminSettings(profile);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
}

TEST_F(AdminSettingsTest, FrameLayoutRoundTripWithoutDrift)
{
    FrameLayout l;
    l.window = {120, 80, 920, 680};
    l.high = 333;
    l.treeWidth = 260;
    l.listWidth = 500;
    // Three save and load rounds in a row must give the same values, so no value drifts a little
    // on each round.
    for (int i = 0; i < 3; ++i) {
        SaveFrameLayout(profile, l);
        const FrameLayout back = LoadFrameLayout(profile);
        EXPECT_EQ(back.window, l.window);
        EXPECT_EQ(back.high, 333);
        EXPECT_EQ(back.treeWidth, 260);
        EXPECT_EQ(back.listWidth, 500);
    }
}

// Values are named by the prefix plus ColOrder or ColWidth. The width 3 comes back as 10, and a
// stored order with three numbers for nine columns is rejected while its widths are kept.
TEST_F(AdminSettingsTest, ColumnLayouts)
{
    SaveColumnLayout(profile, "Prt", {2, 0, 1}, {150, 3, 40});
    ColumnLayout l = LoadColumnLayout(profile, "Prt", 3);
    EXPECT_EQ(l.order, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(l.widths, (std::vector<int>{150, 10, 40}));
    tsl::RegKey k = Key();
    std::string text;
    ASSERT_EQ(k.GetString("PrtColOrder", text), 0);
    EXPECT_EQ(text, "2,0,1,");
    k.SetString("JobColOrder", "1,2,0,");
    k.SetString("JobColWidth", "80,90,");
    l = LoadColumnLayout(profile, "Job", 9);
    EXPECT_FALSE(l.order.has_value()); // three numbers for nine columns
    EXPECT_EQ(l.widths, (std::vector<int>{80, 90}));
}

} // namespace
