// tslAuditTrail: writes an audit-trail file from a description, for the demo and by hand.
//   tslAuditTrail [--utf8|--bom] OUTPUT < description
// Each line of the description is one record: time stamp|address|user|message, where a field
// may be left out at the end ("ts|addr" has neither user nor message). A line "#seal ts"
// writes the checker's own record. Mask and marker are those of the machine's settings.
#include "TrailWriter.h"
#include "platform/registry.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The machine's keys of the trail (the central server's parameters): a mask of 1..255 in
// "AuditTrailMask", a marker of 9 characters in "AuditTrailMarker"; each one
// unset or unusable keeps its default (0xA5, "#TSLSEAL#").
struct Keys {
    std::uint8_t mask = 0xA5;
    std::string marker = "#TSLSEAL#";
};

Keys MachineKeys()
{
    Keys keys;
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslServer\\Parameters") != 0)
        return keys;
    tsl::DWORD mask = 0;
    if (key.GetDword("AuditTrailMask", mask) == 0 && mask >= 1 && mask <= 0xFF)
        keys.mask = static_cast<std::uint8_t>(mask & 0xFF);
    std::string marker;
    if (key.GetString("AuditTrailMarker", marker) == 0 && marker.size() == 9)
        keys.marker = marker;
    return keys;
}

} // namespace

int main(int argc, char** argv)
{
    trailsim::TrailFormat format;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--utf8")
            format.encoding = trailsim::TrailEncoding::Utf8Bom;
        else if (a == "--bom")
            format.encoding = trailsim::TrailEncoding::Utf16LEBom;
        else
            output = a;
    }
    if (output.empty()) {
        std::fprintf(stderr, "usage: tslAuditTrail [--utf8|--bom] OUTPUT < description\n");
        return 2;
    }
    const Keys keys = MachineKeys();
    format.mask = keys.mask;
    std::vector<trailsim::TrailEntry> entries;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        if (line.rfind("#seal ", 0) == 0) {
            entries.push_back(trailsim::MarkerEntry(line.substr(6), keys.marker));
            continue;
        }
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = line.find('|', start);
            parts.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        trailsim::TrailEntry e;
        e.timeStamp = parts[0];
        e.address = parts.size() > 1 ? parts[1] : "";
        if (parts.size() > 2)
            e.user = parts[2];
        if (parts.size() > 3)
            e.message = parts[3];
        entries.push_back(std::move(e));
    }
    if (!trailsim::WriteTrail(output, entries, format)) {
        std::fprintf(stderr, "tslAuditTrail: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
