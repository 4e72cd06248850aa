// The application profile over the registry stand-in.
#include "platform/uibase/profile.h"

#include "platform/registry.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

using namespace tsl;
using namespace tsl::ui;

namespace {

// root_ is declared before profile_, so it is constructed before the profile and destroyed after
// it.
class ProfileTest : public ::testing::Test {
protected:
    // The registry key and profile name together place every section under HKEY_CURRENT_USER at
    // Software\<registry key>\<profile name>\<section>, as the direct registry read in the next
    // test checks.
    void SetUp() override
    {
        profile_.SetRegistryKey("Zelvant Datentechnik\\tessaline");
        profile_.SetProfileName("tslRouterAdmin");
    }
    tsltest::TempRoot root_;
    AppProfile profile_;
};

TEST_F(ProfileTest, ValuesLandUnderTheProgramsKeyWithTheirTypes)
{
    ASSERT_TRUE(profile_.WriteProfileInt("Settings", "TWidth", 230));
    ASSERT_TRUE(profile_.WriteProfileString("Settings", "JobColOrder", "1,0,"));
    const BYTE blob[] = {1, 0, 255, 7};
    // A section name may contain a backslash; the value is read back through the same two-level
    // section further down.
    ASSERT_TRUE(profile_.WriteProfileBinary("Settings\\DockState", "State", blob, sizeof blob));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\Settings", 0,
                           KEY_READ, &key),
              LONG(ERROR_SUCCESS));
    DWORD type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueEx(key, "TWidth", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 230u);
    char text[16] = {};
    // On input, size is the buffer capacity, and the first query overwrote it with the four bytes
    // of the DWORD, so it is reset before the string is read.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, "JobColOrder", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(text, "1,0,");
    RegCloseKey(key);

    // The default 200 is ignored because the stored value 230 exists.
    EXPECT_EQ(profile_.GetProfileInt("Settings", "TWidth", 200), 230u);
    EXPECT_EQ(profile_.GetProfileString("Settings", "JobColOrder"), "1,0,");
    std::vector<BYTE> back;
    ASSERT_TRUE(profile_.GetProfileBinary("Settings\\DockState", "State", back));
    EXPECT_EQ(back, std::vector<BYTE>(blob, blob + sizeof blob));
}

// A value of the wrong type reads as missing. A REG_SZ "50" gives the integer default, a DWORD
// gives the string default, and GetProfileBinary returns false and clears its output, which
// started with one byte.
TEST_F(ProfileTest, MissingOrMistypedValuesGiveTheDefault)
{
    EXPECT_EQ(profile_.GetProfileInt("Settings", "High", 100), 100u);
    EXPECT_EQ(profile_.GetProfileString("Settings", "PrtColWidth", "x"), "x");
    profile_.WriteProfileString("Settings", "Top", "50");
    EXPECT_EQ(profile_.GetProfileInt("Settings", "Top", 7), 7u); // a text is no integer
    profile_.WriteProfileInt("Settings", "Name", 3);
    EXPECT_EQ(profile_.GetProfileString("Settings", "Name", "d"), "d");
    std::vector<BYTE> none{1};
    EXPECT_FALSE(profile_.GetProfileBinary("Settings", "Name", none));
    EXPECT_TRUE(none.empty());
}

// A null value deletes one entry and leaves its neighbour. A null entry deletes the whole section.
// The default -1 comes back as UINT(-1) because GetProfileInt returns unsigned.
TEST_F(ProfileTest, NullValueRemovesTheEntryAndNullEntryTheSection)
{
    profile_.WriteProfileInt("Settings", "A", 1);
    profile_.WriteProfileInt("Settings", "B", 2);
    ASSERT_TRUE(profile_.WriteProfileString("Settings", "A", nullptr));
    EXPECT_EQ(profile_.GetProfileInt("Settings", "A", -1), UINT(-1));
    EXPECT_EQ(profile_.GetProfileInt("Settings", "B", -1), 2u);
    ASSERT_TRUE(profile_.WriteProfileString("Settings", nullptr, nullptr));
    EXPECT_EQ(profile_.GetProfileInt("Settings", "B", -1), UINT(-1));
}

// Without SetRegistryKey there is no key path, so every write fails and every read returns its
// default.
TEST(ProfileWithoutKey, ReadsDefaultsAndWritesNothing)
{
    tsltest::TempRoot root;
    AppProfile p;
    EXPECT_FALSE(p.WriteProfileInt("Settings", "A", 1));
    EXPECT_EQ(p.GetProfileInt("Settings", "A", 9), 9u);
    EXPECT_EQ(p.ProfileKeyPath(), "");
}

} // namespace
