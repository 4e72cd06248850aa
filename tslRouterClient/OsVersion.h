// The one-line description of the operating system that the administrator and the console
// log at start. The text is built from plain facts so that every table can be tested; the
// Linux provider fills the facts from uname and os-release.
#pragma once
#include <optional>
#include <string>

namespace router {

struct OsFacts {
    enum Platform { kWin32s = 0, kWindows9x = 1, kWindowsNT = 2, kLinux = 100 };
    enum Architecture { kX86 = 0, kItanium = 6, kX64 = 9, kArm64 = 12 };

    bool available = true; // false: the version information could not be read
    int platform = kWindowsNT;
    int major = 0;
    int minor = 0;
    int build = 0;
    int productType = 1; // 1 workstation
    std::string servicePack;
    int servicePackMajor = 0;
    int servicePackMinor = 0;
    unsigned suiteMask = 0;
    int architecture = kX86;
    bool serverR2 = false;
    std::optional<unsigned> productInfo; // none: the lookup is not there
    unsigned mediaCenter = 0;            // "Installed" values, 0 when missing
    unsigned tabletPc = 0;
    bool hotfixQ246009 = false;
    bool wow64 = false; // a 32-bit process on a 64-bit system
    // Linux: the distribution's name and variant from os-release.
    std::string distribution;
    std::string variant;
};

// Each appends its part and returns 1, or 0 when the facts are not available.
int GetWindowsName(const OsFacts& facts, std::string& out);
int GetWindowsEdition(const OsFacts& facts, std::string& out);
int GetWindowsBuild(const OsFacts& facts, std::string& out);
int GetServicePackText(const OsFacts& facts, std::string& out);
// The four parts separated by one blank each (an empty part leaves two blanks).
int GetOsVersionText(const OsFacts& facts, std::string& out);
bool IsWow64(const OsFacts& facts);

// The facts of the running Linux system: kernel version and machine from uname, the
// distribution from the os-release file.
OsFacts ReadLinuxOsFacts(const std::string& osReleasePath = "/etc/os-release");
// The os-release fields of interest from its text (KEY=value, values optionally quoted).
void ParseOsRelease(const std::string& text, OsFacts& facts);

} // namespace router
