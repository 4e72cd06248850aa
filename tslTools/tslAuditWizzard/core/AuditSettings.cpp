/*
 * Builds the assistant's settings from defaults and the registry, and writes the user's part back.
 * LoadSettings starts with today's local day as the period and overlays each user value that has
 * exactly the expected type and size. If the server key opens, it then reads that key and fills
 * host, check command and trail path through DeriveServerValues. Window edges and column widths
 * are stored as little-endian 32-bit integers packed into binary values, with one value per edge
 * holding both placements. SaveSettings writes those values and the period halves, and commits
 * only when every write returned 0.
 */
#include "AuditSettings.h"

#include "WinCommandLine.h"
#include "platform/filetime.h"
#include "platform/registry.h"
#include "platform/uibase/dpi.h"

#include <algorithm>
#include <cstring>

namespace audit {

namespace {

// Value names of the edges, in the order EdgeOf and Edge index them: 0 left, 1 top, 2 right, 3
// bottom.
constexpr const char* kEdgeNames[4] = {"Left", "Top", "Right", "Bottom"};

// File time of the given clock time on the local calendar day of `now`: localtime_r supplies the
// date, the time fields are overwritten, and a failed conversion gives 0.
std::uint64_t LocalDayTime(std::time_t now, int h, int m, int s, int ms)
{
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return tsl::CalendarToFileTime(tm, ms).value_or(0);
}

// A value of exactly this type and size, or nothing.
bool ReadExact(const tsl::RegKey& key, const char* name, tsl::DWORD type, void* out, std::size_t size)
{
    tsl::DWORD got = 0;
    std::vector<tsl::BYTE> data;
    // Any query error, another type or another size leaves `out` untouched, so the caller's
    // default stands.
    if (key.Query(name, got, data) != 0 || got != type || data.size() != size)
        return false;
    std::memcpy(out, data.data(), size);
    return true;
}

// Little-endian decode with byte 0 lowest: bytes {16,0,0,0} give 16, and four 255 bytes give -1
// through the cast.
std::int32_t GetInt32(const tsl::BYTE* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

// Inverse of GetInt32: lowest byte first, so -1 becomes four 255 bytes.
void PutInt32(tsl::BYTE* p, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<tsl::BYTE>(u >> (8 * i));
}

// Any index other than 0 to 2 falls to bottom.
std::int32_t EdgeOf(const tsl::ui::CRect& r, int which)
{
    switch (which) {
    case 0: return r.left;
    case 1: return r.top;
    case 2: return r.right;
    default: return r.bottom;
    }
}

// Same mapping as EdgeOf, but returns a reference so LoadSettings can assign through it.
std::int32_t& Edge(tsl::ui::CRect& r, int which)
{
    switch (which) {
    case 0: return r.left;
    case 1: return r.top;
    case 2: return r.right;
    default: return r.bottom;
    }
}

// A path from a setting may use "\" as its separator.
std::string SlashPath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// Columns outside 0..3 give 0. The 96-dpi pixel width is turned into points by 72/96 before
// scaling; for example, column 3's 280 px becomes 210 points.
int DefaultColumnWidth(int column, int dpi)
{
    if (column < 0 || column >= static_cast<int>(kDefaultColumns.size()))
        return 0;
    return tsl::ui::PointsToPixels(kDefaultColumns[static_cast<std::size_t>(column)] * 72.0 / 96.0, dpi);
}

std::uint64_t StartOfDay(std::time_t now)
{
    return LocalDayTime(now, 0, 0, 0, 0);
}

std::uint64_t EndOfDay(std::time_t now)
{
    return LocalDayTime(now, 23, 59, 59, 999);
}

// host is everything after the first " / ", or all of serverInterface when there is none: "a / b /
// c" gives "b / c".
void DeriveServerValues(AuditSettings& s)
{
    s.host = s.serverInterface;
    if (const auto sep = s.serverInterface.find(" / "); sep != std::string::npos)
        s.host = s.serverInterface.substr(sep + 3);
    // Cleared first, so an authCmd that names no program leaves both empty rather than stale.
    s.checkCommand.clear();
    s.trailPath.clear();
    const std::vector<std::string> args = SplitWindowsCommandLine(s.authCmd);
    if (args.empty() || args[0].empty())
        return;
    s.checkCommand = s.authCmd;
    // The trail is taken only when at least one argument follows the program; a bare program gives
    // no trail path.
    if (args.size() >= 2)
        s.trailPath = SlashPath(args.back());
}

AuditSettings LoadSettings(std::time_t now)
{
    AuditSettings s;
    // The whole local day of `now` is the default period; registry halves below may replace parts
    // of it.
    s.from = StartOfDay(now);
    s.to = EndOfDay(now);

    tsl::RegKey user;
    if (user.Open(tsl::HKEY_CURRENT_USER, kUserKey, tsl::KEY_READ) == 0) {
        tsl::DWORD half[4];
        const char* names[4] = {"FromHigh", "FromLow", "ToHigh", "ToLow"};
        bool have[4];
        for (int i = 0; i < 4; ++i)
            have[i] = ReadExact(user, names[i], tsl::REG_DWORD, &half[i], sizeof half[i]);
        // Each half replaces its part of the default on its own, as the values are separate.
        if (have[0])
            s.from = (s.from & 0xFFFFFFFFull) | std::uint64_t(half[0]) << 32;
        // Example: with only FromLow stored, as 5, `from` keeps the default's upper 32 bits and
        // its lower 32 bits become 5.
        if (have[1])
            s.from = (s.from & ~0xFFFFFFFFull) | half[1];
        if (have[2])
            s.to = (s.to & 0xFFFFFFFFull) | std::uint64_t(half[2]) << 32;
        if (have[3])
            s.to = (s.to & ~0xFFFFFFFFull) | half[3];
        // Each edge value has 8 bytes: the wizard's edge in bytes 0-3 and the result dialog's in
        // bytes 4-7.
        for (int e = 0; e < 4; ++e) {
            tsl::BYTE bytes[8];
            if (ReadExact(user, kEdgeNames[e], tsl::REG_BINARY, bytes, sizeof bytes))
                for (int i = 0; i < 2; ++i)
                    Edge(s.placement[i], e) = GetInt32(bytes + 4 * i);
        }
        // Four widths of 4 bytes each; a value of any other size leaves all four at 0.
        tsl::BYTE columns[16];
        if (ReadExact(user, "Column", tsl::REG_BINARY, columns, sizeof columns))
            for (int i = 0; i < 4; ++i)
                s.columns[i] = GetInt32(columns + 4 * i);
        tsl::DWORD timeout = 0;
        if (ReadExact(user, std::string(kCheckTimeoutValue).c_str(), tsl::REG_DWORD, &timeout, sizeof timeout)) {
            // 0 means no limit; otherwise seconds become milliseconds, computed in 64 bits so the
            // product cannot wrap: 30 gives 30000 ms. An absent value keeps the default.
            if (timeout == 0)
                s.checkTimeout.reset();
            else
                s.checkTimeout = std::chrono::milliseconds(std::uint64_t(timeout) * 1000);
        }
    }

    tsl::RegKey server;
    // Without the server key, port and commands keep their defaults and nothing is derived.
    if (server.Open(tsl::HKEY_LOCAL_MACHINE, kServerKey, tsl::KEY_READ) != 0)
        return s;
    tsl::DWORD port = 0;
    // A stored port above 65535 is ignored rather than truncated.
    if (ReadExact(server, "ServerPort", tsl::REG_DWORD, &port, sizeof port) && port <= 0xFFFF)
        s.serverPort = static_cast<std::uint16_t>(port);
    server.GetString("AuthCmd", s.authCmd);
    server.GetString("ServerInterface", s.serverInterface);
    DeriveServerValues(s);
    return s;
}

long SaveSettings(const AuditSettings& s)
{
    tsl::RegKey user;
    // A nonzero result from Create is returned as the error.
    if (long rc = user.Create(tsl::HKEY_CURRENT_USER, kUserKey, tsl::KEY_WRITE))
        return rc;
    tsl::RegTransaction tx;
    tx.Begin();
    long rc = 0;
    // Only the first nonzero result is kept; the later writes still run.
    auto keep = [&rc](long r) {
        if (rc == 0)
            rc = r;
    };
    // Same layout that LoadSettings reads: per edge, the wizard's value, then the result dialog's.
    for (int e = 0; e < 4; ++e) {
        tsl::BYTE bytes[8];
        for (int i = 0; i < 2; ++i)
            PutInt32(bytes + 4 * i, EdgeOf(s.placement[i], e));
        keep(user.SetBinary(kEdgeNames[e], bytes, sizeof bytes));
    }
    tsl::BYTE columns[16];
    for (int i = 0; i < 4; ++i)
        PutInt32(columns + 4 * i, s.columns[i]);
    keep(user.SetBinary("Column", columns, sizeof columns));
    keep(user.SetDword("FromHigh", static_cast<tsl::DWORD>(s.from >> 32)));
    keep(user.SetDword("FromLow", static_cast<tsl::DWORD>(s.from)));
    keep(user.SetDword("ToHigh", static_cast<tsl::DWORD>(s.to >> 32)));
    keep(user.SetDword("ToLow", static_cast<tsl::DWORD>(s.to)));
    // Commit is reached only when every write returned 0; otherwise the first error is returned.
    if (rc != 0)
        return rc;
    return tx.Commit();
}

bool CheckCommandLine(const std::vector<std::string>& arguments)
{
    // Index 0 is the first argument, not the program name.
    return arguments.size() == 3 && arguments[1] == "/USR";
}

} // namespace audit
