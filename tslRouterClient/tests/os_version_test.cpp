/*
 * Tests the functions that describe the operating system from an OsFacts value. GetWindowsName,
 * GetWindowsEdition and GetServicePackText each append one part, and GetOsVersionText joins them
 * with the version and the build into one line. In the cases below they return 1 on success and 0
 * when the facts are unavailable or the part is unknown. Nt builds the facts of a Windows NT
 * system from a version, a build and a product type, and Text fails the test unless the joined
 * line is produced. On Linux the same facts come from os-release text through ParseOsRelease and
 * ReadLinuxOsFacts, so the same text functions serve both.
 */
#include "tslRouterClient/OsVersion.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace {

using namespace router;

// productType defaults to 1; in the cases below 1 gives the workstation names and 2 or 3 the
// server names.
OsFacts Nt(int major, int minor, int build, int productType = 1)
{
    OsFacts f;
    f.platform = OsFacts::kWindowsNT;
    f.major = major;
    f.minor = minor;
    f.build = build;
    f.productType = productType;
    return f;
}

std::string Text(const OsFacts& f)
{
    std::string out;
    // EXPECT inside a helper reports the failure but still returns whatever was written.
    EXPECT_EQ(GetOsVersionText(f, out), 1);
    return out;
}

TEST(OsVersion, Windows7ProfessionalServicePack1)
{
    OsFacts f = Nt(6, 1, 7601);
    f.architecture = OsFacts::kX64;
    f.productInfo = 48;
    f.servicePack = "Service Pack 1";
    f.servicePackMajor = 1;
    // The parts are joined in this order: name, bit width, edition, "V" with major.minor, build,
    // service pack text, then "V" with the service pack major and minor.
    EXPECT_EQ(Text(f), "Windows 7 64 Bit Professional Edition V6.1 build 7601 Service Pack 1 V1.0");
}

TEST(OsVersion, NamesByVersionAndProductType)
{
    struct Case {
        int major, minor, productType;
        const char* name;
    };
    // Versions without a name of their own, such as 6.3 and 10.0, fall back to "Windows" or
    // "Server" followed by the numbers. Each name ends in " 32 Bit" because the architecture stays
    // at its default.
    const Case cases[] = {
        {6, 0, 1, "Vista"},        {6, 0, 3, "Server 2008"}, {6, 1, 3, "Server 2008 R2"},
        {6, 2, 1, "Windows 8"},    {6, 2, 2, "Server 2012"}, {6, 3, 1, "Windows 6.3"},
        {10, 0, 3, "Server 10.0"}, {5, 1, 1, "XP"},          {5, 0, 3, "2000"},
        {5, 2, 3, "Server 2003"},  {4, 0, 1, "NT"},          {3, 51, 1, "NT"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(GetWindowsName(Nt(c.major, c.minor, 1, c.productType), out), 1);
        EXPECT_EQ(out, std::string(c.name) + " 32 Bit") << c.major << "." << c.minor;
    }
    // 5.2 with product type 1 gives the x64 XP name; setting serverR2 switches it to the Server
    // 2003 R2 name.
    OsFacts xp64 = Nt(5, 2, 3790);
    xp64.architecture = OsFacts::kX64;
    std::string out;
    GetWindowsName(xp64, out);
    EXPECT_EQ(out, "XP x64 64 Bit");
    xp64.serverR2 = true;
    out.clear();
    GetWindowsName(xp64, out);
    EXPECT_EQ(out, "Server 2003 R2 64 Bit");
}

TEST(OsVersion, OtherPlatforms)
{
    struct Case {
        int platform, major, minor;
        const char* sp;
        const char* name;
    };
    // For 9x the name depends on the minor version and on the letter in the service pack text: "
    // C" makes 95 into OSR2 and " A" makes 98 into SE. Minor 50 has no name and leaves only " 32
    // Bit", and an unknown platform is printed as its number.
    const Case cases[] = {
        {OsFacts::kWin32s, 3, 1, "", "Win32s 32 Bit"},
        {OsFacts::kWindows9x, 4, 0, " C", "95 OSR2 32 Bit"},
        {OsFacts::kWindows9x, 4, 0, "", "95 32 Bit"},
        {OsFacts::kWindows9x, 4, 10, " A", "98 SE 32 Bit"},
        {OsFacts::kWindows9x, 4, 90, "", "ME 32 Bit"},
        {OsFacts::kWindows9x, 4, 50, "", " 32 Bit"},
        {7, 1, 0, "", "Platform 7 32 Bit"},
    };
    for (const auto& c : cases) {
        OsFacts f;
        f.platform = c.platform;
        f.major = c.major;
        f.minor = c.minor;
        f.servicePack = c.sp;
        std::string out;
        GetWindowsName(f, out);
        EXPECT_EQ(out, c.name);
        std::string edition, sp;
        EXPECT_EQ(GetWindowsEdition(f, edition), 1);
        EXPECT_EQ(GetServicePackText(f, sp), 1);
        // Outside NT neither the edition nor the service pack adds text, yet both calls report
        // success.
        EXPECT_EQ(edition + sp, "");
    }
}

TEST(OsVersion, Editions)
{
    std::string out;
    OsFacts f = Nt(6, 1, 1);
    f.productInfo = 0;
    GetWindowsEdition(f, out);
    // A product type with no name is printed as "Type=" and eight hex digits.
    EXPECT_EQ(out, "Type=0x00000000");
    out.clear();
    f.productInfo = 12;
    GetWindowsEdition(f, out);
    EXPECT_EQ(out, "Datacenter Edition (core installation)");
    // Without productInfo a 6.x system has no edition, and the call returns 0.
    f.productInfo.reset();
    EXPECT_EQ(GetWindowsEdition(f, out), 0);

    struct XpCase {
        unsigned media, tablet, suite;
        int arch;
        const char* edition;
    };
    // On 5.1 a nonzero media center value wins over the tablet flag and over the suite bits. Media
    // center 2 yields no text at all, so the 0x200 suite is never reached in that row.
    // Architecture 9 gives the x64 edition.
    const XpCase xp[] = {
        {1, 1, 0, 0, "Media Center Edition"},
        {0, 1, 0, 0, "Tablet PC Edition"},
        {2, 0, 0x200, 0, ""},
        {0, 0, 0x200, 0, "Home Edition"},
        {0, 0, 0x40, 0, "Embedded"},
        {0, 0, 0, 9, "Professional x64 Edition"},
        {0, 0, 0, 0, "Professional"},
    };
    for (const auto& c : xp) {
        OsFacts x = Nt(5, 1, 2600);
        x.mediaCenter = c.media;
        x.tabletPc = c.tablet;
        x.suiteMask = c.suite;
        x.architecture = c.arch;
        out.clear();
        GetWindowsEdition(x, out);
        EXPECT_EQ(out, c.edition);
    }
    out.clear();
    // NT 4 takes "Workstation 4.0" from its version and product type alone.
    GetWindowsEdition(Nt(4, 0, 1381), out);
    EXPECT_EQ(out, "Workstation 4.0");
}

TEST(OsVersion, EmptyPartsLeaveTheirBlanks)
{
    // An empty edition and an empty service pack still keep their separating blanks, hence the
    // double blank and the trailing blank.
    EXPECT_EQ(Text(Nt(10, 0, 19045)), "Windows 10.0 32 Bit  V10.0 build 19045 ");
    EXPECT_EQ(Text(Nt(5, 0, 2195)), "2000 32 Bit Professional V5.0 build 2195 ");
    // Only the low 16 bits of the build number count.
    EXPECT_EQ(Text(Nt(5, 0, 0x10000 + 2195)), "2000 32 Bit Professional V5.0 build 2195 ");
}

TEST(OsVersion, ServicePackSixA)
{
    OsFacts f = Nt(4, 0, 1381);
    f.servicePack = "service pack 6";
    std::string out;
    GetServicePackText(f, out);
    EXPECT_EQ(out, "service pack 6");
    // With the hotfix flag set, the text becomes "Service Pack 6a" in this exact casing rather
    // than the given text.
    f.hotfixQ246009 = true;
    out.clear();
    GetServicePackText(f, out);
    EXPECT_EQ(out, "Service Pack 6a");
}

TEST(OsVersion, UnavailableFactsGiveNothing)
{
    OsFacts f;
    f.available = false;
    std::string out;
    EXPECT_EQ(GetOsVersionText(f, out), 0);
    EXPECT_EQ(GetWindowsName(f, out), 0);
    EXPECT_EQ(out, "");
}

TEST(OsVersion, LinuxFacts)
{
    OsFacts f;
    f.platform = OsFacts::kLinux;
    // Quotes of either kind are stripped, comment lines are skipped and VARIANT becomes the
    // edition. When NAME and PRETTY_NAME are both present, PRETTY_NAME is the one used.
    ParseOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVARIANT='Server'\n# x\n",
                   f);
    f.major = 6;
    f.minor = 1;
    f.build = 55;
    f.architecture = OsFacts::kX64;
    EXPECT_EQ(Text(f), "Debian GNU/Linux 12 (bookworm) 64 Bit Server V6.1 build 55 ");
    OsFacts bare;
    bare.platform = OsFacts::kLinux;
    // The control character at the end of the value is dropped.
    ParseOsRelease("NAME=Alpine\x01\n", bare);
    EXPECT_EQ(bare.distribution, "Alpine");
}

TEST(OsVersion, ReadsTheRunningSystem)
{
    tsltest::TempDir dir;
    // Only the os-release path is redirected; version and architecture still come from the running
    // system, so they are checked loosely.
    tsltest::WriteFile(dir.path() / "os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    const OsFacts f = ReadLinuxOsFacts((dir.path() / "os-release").string());
    ASSERT_TRUE(f.available);
    EXPECT_EQ(f.distribution, "Test OS 1");
    EXPECT_GT(f.major, 0);
    // IsWow64 holds only for a 32-bit build of the test running on an x64 system.
    EXPECT_EQ(IsWow64(f), sizeof(void*) == 4 && f.architecture == OsFacts::kX64);
    std::string out;
    EXPECT_EQ(GetOsVersionText(f, out), 1);
    // rfind at position 0 checks that the line starts with the distribution followed by a blank.
    EXPECT_EQ(out.rfind("Test OS 1 ", 0), 0u);
    const OsFacts missing = ReadLinuxOsFacts((dir.path() / "none").string());
    // A missing file leaves the distribution empty.
    EXPECT_EQ(missing.distribution, "");
}

} // namespace
