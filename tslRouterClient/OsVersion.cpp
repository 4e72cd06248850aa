/*
 * Turns collected operating system facts into display texts: a name with bitness, an edition, a
 * version with build and a service pack text, which GetOsVersionText joins. Each text function
 * appends to out. It returns 0 when the facts are unavailable, and the edition also returns 0 for
 * major version 6 without product info; otherwise it returns 1. On Linux, ReadLinuxOsFacts fills
 * the facts from uname and from an os-release file read by ParseOsRelease.
 */
#include "tslRouterClient/OsVersion.h"

#include "platform/format.h"
#include "platform/text.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace router {

namespace {

bool Is64BitArchitecture(int architecture)
{
    return architecture == OsFacts::kX64 || architecture == OsFacts::kItanium || architecture == OsFacts::kArm64;
}

std::string NtName(const OsFacts& f)
{
    // A productType of 1 picks the workstation name; any other value picks the server one.
    const bool workstation = f.productType == 1;
    const auto pick = [workstation](const char* w, const char* s) { return std::string(workstation ? w : s); };
    if (f.major == 6 && f.minor == 0)
        return pick("Vista", "Server 2008");
    if (f.major == 6 && f.minor == 1)
        return pick("Windows 7", "Server 2008 R2");
    if (f.major == 6 && f.minor == 2)
        return pick("Windows 8", "Server 2012");
    if (f.major == 5 && f.minor == 2) {
        if (f.serverR2)
            return "Server 2003 R2";
        if (workstation && f.architecture == OsFacts::kX64)
            return "XP x64";
        return "Server 2003";
    }
    if (f.major == 5 && f.minor == 1)
        return "XP";
    if (f.major == 5 && f.minor == 0)
        return "2000";
    // Versions without their own name are spelled out: major 10, minor 0 on a workstation gives
    // "Windows 10.0". Major 4 and below give "NT".
    if (f.major > 4)
        return tsl::Format(workstation ? "Windows %i.%i" : "Server %i.%i", f.major, f.minor);
    return "NT";
}

std::string ProductEdition(unsigned type)
{
    struct Entry {
        unsigned type;
        const char* text;
    };
    static constexpr Entry kEditions[] = {
        {1, "Ultimate Edition"},
        {2, "Home Basic Edition"},
        {3, "Home Premium Edition"},
        {4, "Enterprise Edition"},
        {6, "Business Edition"},
        {7, "Standard Edition"},
        {8, "Datacenter Edition"},
        {9, "Small Business Server"},
        {10, "Enterprise Edition"},
        {11, "Starter Edition"},
        {12, "Datacenter Edition (core installation)"},
        {13, "Standard Edition (core installation)"},
        {14, "Enterprise Edition (core installation)"},
        {15, "Enterprise Edition for Itanium-based Systems"},
        {17, "Web Server Edition"},
        {18, "Cluster Server Edition"},
        {25, "Small Business Server Premium Edition"},
        {28, "Ultimate Edition N"},
        {47, "Starter Edition N"},
        {48, "Professional Edition"},
        {49, "Professional Edition N"},
        {74, "Prerelease Edition"},
    };
    // Searches the table in order; a missing type shows in hex, for example 31 as
    // "Type=0x0000001F".
    for (const auto& e : kEditions)
        if (e.type == type)
            return e.text;
    return tsl::Format("Type=0x%08X", type);
}

} // namespace

int GetWindowsName(const OsFacts& f, std::string& out)
{
    if (!f.available)
        return 0;
    switch (f.platform) {
    case OsFacts::kWin32s: out += "Win32s"; break;
    case OsFacts::kWindows9x: {
        // The second character of the service pack text picks the variant. Versions other than
        // 4.0, 4.10 and 4.90 add no name but still get the bitness.
        const char second = f.servicePack.size() > 1 ? f.servicePack[1] : '\0';
        if (f.major == 4 && f.minor == 0)
            out += (second == 'C' || second == 'B') ? "95 OSR2" : "95";
        else if (f.major == 4 && f.minor == 10)
            out += second == 'A' ? "98 SE" : "98";
        else if (f.major == 4 && f.minor == 90)
            out += "ME";
        break;
    }
    case OsFacts::kWindowsNT: out += NtName(f); break;
    case OsFacts::kLinux: out += f.distribution.empty() ? "Linux" : f.distribution; break;
    default: out += tsl::Format("Platform %i", f.platform); break;
    }
    out += Is64BitArchitecture(f.architecture) ? " 64 Bit" : " 32 Bit";
    return 1;
}

int GetWindowsEdition(const OsFacts& f, std::string& out)
{
    if (!f.available)
        return 0;
    if (f.platform == OsFacts::kLinux) {
        out += f.variant;
        return 1;
    }
    if (f.platform != OsFacts::kWindowsNT)
        return 1;
    if (f.major == 6) {
        if (!f.productInfo)
            return 0;
        out += ProductEdition(*f.productInfo);
    } else if (f.major == 5 && f.minor == 1) {
        // The checks run in order: a Media Center value of 1 beats a Tablet PC value of 1, and the
        // suite bits are read only when both values are 0.
        if (f.mediaCenter == 1)
            out += "Media Center Edition";
        else if (f.tabletPc == 1)
            out += "Tablet PC Edition";
        else if (f.mediaCenter != 0 || f.tabletPc != 0) {
            // Installed with another value: no edition can be named.
        } else if (f.suiteMask & 0x200)
            out += "Home Edition";
        else if (f.suiteMask & 0x40)
            out += "Embedded";
        else if (f.architecture == OsFacts::kX64)
            out += "Professional x64 Edition";
        else
            out += "Professional";
    } else if (f.major == 5 && f.minor == 0) {
        out += "Professional";
    } else if (f.major == 4) {
        out += "Workstation 4.0";
    }
    return 1;
}

int GetWindowsBuild(const OsFacts& f, std::string& out)
{
    if (!f.available)
        return 0;
    out += tsl::Format("V%i.%i", f.major, f.minor);
    // Only the low 16 bits of the build show, so 70000 appears as 4464.
    out += tsl::Format(" build %i", f.build & 0xFFFF);
    return 1;
}

int GetServicePackText(const OsFacts& f, std::string& out)
{
    if (!f.available)
        return 0;
    if (f.platform != OsFacts::kWindowsNT)
        return 1;
    // Only NT 4 with "Service Pack 6" in any case is relabelled, and only when the hotfix flag is
    // set; otherwise the stored text is kept without version numbers.
    if (f.major == 4 && tsl::EqualsNoCase(f.servicePack, "Service Pack 6")) {
        out += f.hotfixQ246009 ? std::string("Service Pack 6a") : f.servicePack;
    } else if (!f.servicePack.empty()) {
        out += f.servicePack;
        out += tsl::Format(" V%i.%i", f.servicePackMajor, f.servicePackMinor);
    }
    return 1;
}

int GetOsVersionText(const OsFacts& f, std::string& out)
{
    if (!f.available)
        return 0;
    // The parts are joined with one space each whatever they return, so an empty edition leaves
    // two spaces in a row.
    GetWindowsName(f, out);
    out += ' ';
    GetWindowsEdition(f, out);
    out += ' ';
    GetWindowsBuild(f, out);
    out += ' ';
    GetServicePackText(f, out);
    return 1;
}

bool IsWow64(const OsFacts& f)
{
    return f.wow64;
}

void ParseOsRelease(const std::string& text, OsFacts& facts)
{
    std::istringstream in(text);
    std::string line, name, pretty;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#')
            continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Only a matching pair of quotes is removed: NAME='Example' gives Example, while a value
        // opened with a double quote and closed with a single one is kept whole.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // Control bytes from a damaged file stay out of the log line.
        std::erase_if(value, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VARIANT")
            facts.variant = value;
    }
    // PRETTY_NAME beats NAME, and a repeated key keeps its last value.
    facts.distribution = !pretty.empty() ? pretty : name;
}

OsFacts ReadLinuxOsFacts(const std::string& osReleasePath)
{
    OsFacts facts;
    facts.platform = OsFacts::kLinux;
    utsname u{};
    // A failed uname marks the facts unavailable, so the text functions answer 0.
    if (uname(&u) != 0) {
        facts.available = false;
        return facts;
    }
    int patch = 0;
    // A release "6.1.0-13" gives major 6, minor 1 and build 0; numbers sscanf cannot read keep
    // their defaults.
    std::sscanf(u.release, "%d.%d.%d", &facts.major, &facts.minor, &patch);
    facts.build = patch;
    const std::string machine = u.machine;
    if (machine == "x86_64")
        facts.architecture = OsFacts::kX64;
    else if (machine == "aarch64" || machine == "arm64")
        facts.architecture = OsFacts::kArm64;
    else if (machine == "ia64")
        facts.architecture = OsFacts::kItanium;
    // True only when this program is a 32-bit build on a 64-bit kernel.
    facts.wow64 = sizeof(void*) == 4 && Is64BitArchitecture(facts.architecture);
    std::ifstream in(osReleasePath, std::ios::binary);
    // A missing file leaves the distribution empty, which GetWindowsName shows as "Linux".
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        ParseOsRelease(text.str(), facts);
    }
    return facts;
}

} // namespace router
