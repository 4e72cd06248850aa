// Build step: turns a program's version description (written by cmake/TslVersion.cmake) into a
// C++ source that places the version block in the ELF section ".tslversion".
//
//   tslversiongen <description> <output.cpp>
//
// Description lines:
//   FILEVERSION a.b.c.d | PRODUCTVERSION a.b.c.d | FILEFLAGS n | FILETYPE n
//   TRANSLATION <language> <code page>
//   STRING <language> <code page> <Name>=<value>
// The file date is the build time, or $SOURCE_DATE_EPOCH for reproducible builds.
#include "platform/atomicfile.h"
#include "platform/filetime.h"
#include "platform/version.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {
using namespace tsl;

template <class T>
bool Number(std::string_view text, T* out)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "a.b.c.d" (missing parts 0) into the two double words of the fixed part.
bool Version(const std::string& text, DWORD* ms, DWORD* ls)
{
    unsigned parts[4] = {0, 0, 0, 0};
    std::istringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '.')) {
        if (n == 4 || !Number(part, &parts[n]) || parts[n] > 0xFFFF)
            return false;
        ++n;
    }
    if (n == 0)
        return false;
    *ms = DWORD(parts[0] << 16 | parts[1]);
    *ls = DWORD(parts[2] << 16 | parts[3]);
    return true;
}

std::uint64_t BuildTime()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        std::int64_t seconds = 0;
        if (Number(std::string_view(epoch), &seconds))
            if (auto ft = UnixToFileTime(seconds))
                return *ft;
    }
    return FileTimeNow();
}

VersionStringTable& TableFor(VersionResource& res, WORD lang, WORD cp)
{
    for (auto& t : res.tables)
        if (t.language == lang && t.codePage == cp)
            return t;
    res.tables.push_back(VersionStringTable{lang, cp, {}});
    return res.tables.back();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: tslversiongen <description> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "tslversiongen: cannot read " << argv[1] << "\n";
        return 1;
    }
    VersionResource res;
    const std::uint64_t date = BuildTime();
    res.fixed.dwFileDateMS = DWORD(date >> 32);
    res.fixed.dwFileDateLS = DWORD(date & 0xFFFFFFFF);

    std::string line;
    int lineNo = 0;
    auto fail = [&](const char* why) {
        std::cerr << argv[1] << ":" << lineNo << ": " << why << ": " << line << "\n";
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty())
            continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "FILEVERSION" || key == "PRODUCTVERSION") {
            std::string v;
            words >> v;
            DWORD* ms = key == "FILEVERSION" ? &res.fixed.dwFileVersionMS : &res.fixed.dwProductVersionMS;
            DWORD* ls = key == "FILEVERSION" ? &res.fixed.dwFileVersionLS : &res.fixed.dwProductVersionLS;
            if (!Version(v, ms, ls))
                return fail("bad version");
        } else if (key == "FILEFLAGS" || key == "FILETYPE") {
            std::string v;
            words >> v;
            if (!Number(v, key == "FILEFLAGS" ? &res.fixed.dwFileFlags : &res.fixed.dwFileType))
                return fail("bad number");
        } else if (key == "TRANSLATION" || key == "STRING") {
            std::string l, c;
            words >> l >> c;
            WORD lang = 0, cp = 0;
            if (!Number(l, &lang) || !Number(c, &cp))
                return fail("bad language or code page");
            if (key == "TRANSLATION") {
                res.translations.emplace_back(lang, cp);
                continue;
            }
            std::string rest;
            std::getline(words >> std::ws, rest);
            size_t eq = rest.find('=');
            if (eq == 0 || eq == std::string::npos)
                return fail("expected Name=value");
            auto& values = TableFor(res, lang, cp).values;
            std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
            bool replaced = false;
            for (auto& [n, v] : values)
                if (n == name)
                    v = value, replaced = true;
            if (!replaced)
                values.emplace_back(name, value);
        } else {
            return fail("unknown entry");
        }
    }

    const auto block = BuildVersionBlock(res);
    std::ostringstream out;
    out << "// Generated by tslversiongen from " << argv[1] << "; do not edit.\n"
        << "__attribute__((section(\"" << kVersionSectionName << "\"), used, aligned(4)))\n"
        << "static const unsigned char tsl_version_block[" << block.size() << "] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 16 == 0)
            out << "\n   ";
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02x,", block[i]);
        out << hex;
    }
    out << "\n};\n";

    // Whole or not at all: the build never sees half a source.
    if (int err = tsl::WriteFileAtomic(argv[2], out.str())) {
        std::cerr << "tslversiongen: cannot write " << argv[2] << ": " << std::strerror(err) << "\n";
        return 1;
    }
    return 0;
}
