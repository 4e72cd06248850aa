// The simulator's answers, one handler per verb. Other libraries of the suite's test kit add or
// replace handlers through CServerSim::SetHandler (item lists, signed documents).
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslServerSim/SimTree.h"
#include "platform/atomicfile.h"
#include "platform/format.h"
#include "platform/text.h"

#include <fstream>

namespace fs = std::filesystem;

namespace tslsim {

namespace {

constexpr std::size_t kMaxServed = 64u << 20; // largest file the simulator sends
constexpr std::uint32_t kMaxPut = 16u << 20;  // largest PUTD body it takes

std::uint32_t High(std::uint64_t t)
{
    return static_cast<std::uint32_t>(t >> 32);
}
std::uint32_t Low(std::uint64_t t)
{
    return static_cast<std::uint32_t>(t);
}

void Helo(CSession& s)
{
    const auto& o = s.options();
    s.Reply(
        tsl::Format("200 tslServer %s %lu,%lu %s %s", o.version, o.increment, o.key, o.serverName, o.greetingNumber));
}

void Quit(CSession& s)
{
    s.Drop();
}

// STAT <path> [flags]: "200 <high>,<low> <letters>" with the time of the version a GETF with
// the same flags would send, and the letters of every version there is.
void Stat(CSession& s)
{
    CVersions versions(s.options().root, s.arg(0));
    if (!versions.valid())
        return s.Reply("550 0,0 - invalid path");
    const Version v = versions.Choose(s.arg(1));
    if (!v.letter)
        return s.Reply("550 0,0 - not found");
    s.Reply(tsl::Format("200 %lu,%lu %s", High(v.time), Low(v.time), versions.Letters()));
}

void SendFile(CSession& s, char letter, const fs::path& file, std::uint64_t time)
{
    auto body = ReadWholeFile(file, kMaxServed);
    if (!body)
        return s.Reply(tsl::Format("551 file open error %d", 5));
    s.ReplyBody(letter, time, *body);
}

// GETF <path> [flags]: the chosen version as a counted body.
void Getf(CSession& s)
{
    CVersions versions(s.options().root, s.arg(0));
    if (!versions.valid())
        return s.Reply(tsl::Format("550 0 %s", s.arg(0)));
    const Version v = versions.Choose(s.arg(1));
    if (!v.letter)
        return s.Reply(tsl::Format("550 2 %s", s.arg(0)));
    SendFile(s, v.letter, v.file, v.time);
}

// GETD <path>: a file of the data area.
void Getd(CSession& s)
{
    auto file = SafeJoin(s.options().root / "$$DAT", s.arg(0));
    if (!file)
        return s.Reply(tsl::Format("550 0 %s", s.arg(0)));
    const std::uint64_t time = FileTimeOf(*file);
    if (time == 0)
        return s.Reply(tsl::Format("550 2 %s", s.arg(0)));
    SendFile(s, 'P', *file, time);
}

// PUTD <path> <length>: "300", then exactly <length> bytes, stored whole in the data area.
void Putd(CSession& s)
{
    auto file = SafeJoin(s.options().root / "$$DAT", s.arg(0));
    const std::string lengthText = s.arg(1);
    if (!file || lengthText.empty() || lengthText.size() > 9 ||
        lengthText.find_first_not_of("0123456789") != std::string::npos)
        return s.Reply("501 Syntax: PUTD <path> <length>");
    const auto length = static_cast<std::uint32_t>(std::stoul(lengthText));
    if (length > kMaxPut)
        return s.Reply(tsl::Format("552 Data too large (%lu)", length));
    s.Reply(tsl::Format("300 Send %lu bytes", length));
    std::string data(length, '\0');
    const std::size_t got = s.Read(data.data(), length, s.options().commandWaitMs);
    if (got != length)
        return s.Reply(tsl::Format("550 Data incomplete (%lu of %lu)", got, length));
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    if (tsl::WriteFileAtomic(file->string(), data) != 0)
        return s.Reply(tsl::Format("553 Cannot store %s", s.arg(0)));
    s.Reply(tsl::Format("200 %lu bytes stored", length));
}

void Usev(CSession& s)
{
    s.Reply("200 OK");
}

// The keyed letter encoding of AUTH undone: each byte b of the letter pairs ('a' + b / 16,
// 'a' + b % 16) is (k + c) mod 256 for the character c, where k starts at the key and grows by
// b and the increment. Nothing for an odd count or a letter outside a..p.
std::optional<std::string> UndoLetters(std::string_view letters, std::uint32_t key, std::uint32_t increment)
{
    if (letters.size() % 2)
        return std::nullopt;
    std::string text;
    std::uint32_t k = key;
    for (std::size_t i = 0; i < letters.size(); i += 2) {
        const int high = letters[i] - 'a', low = letters[i + 1] - 'a';
        if (high < 0 || high > 15 || low < 0 || low > 15)
            return std::nullopt;
        const auto b = static_cast<std::uint32_t>(high * 16 + low);
        text += static_cast<char>((b - k) & 0xFF);
        k += b + increment;
    }
    return text;
}

// AUTH <user> <password> [extra]: both in the keyed letter encoding of this connection.
void Auth(CSession& s)
{
    const auto& o = s.options();
    auto user = UndoLetters(s.arg(0), o.key, o.increment);
    auto password = UndoLetters(s.arg(1), o.key, o.increment);
    auto it = user ? o.users.find(*user) : o.users.end();
    if (password && it != o.users.end() && it->second == *password)
        return s.Reply("200 OK");
    s.Reply("530 Login refused");
}

// One line of a plain listing: "<type>[:<states>] <name> <display name>"; states D (not in
// production) and X (deleted).
struct ListEntry {
    char type = 0;
    bool notProduction = false, deleted = false;
    std::string name, display;
};

std::optional<ListEntry> ParseListLine(const std::string& line)
{
    if (line.empty() || line[0] == '#')
        return std::nullopt;
    ListEntry e;
    const std::size_t blank = line.find(' ');
    const std::string head = line.substr(0, blank);
    if (head.empty())
        return std::nullopt;
    e.type = head[0];
    e.notProduction = head.find('D', 1) != std::string::npos;
    e.deleted = head.find('X', 1) != std::string::npos;
    if (blank == std::string::npos)
        return std::nullopt;
    const std::size_t nameEnd = line.find(' ', blank + 1);
    e.name = line.substr(blank + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - blank - 1);
    if (nameEnd != std::string::npos)
        e.display = line.substr(nameEnd + 1);
    if (!e.display.empty() && e.display.back() == '\r')
        e.display.pop_back();
    return e;
}

// Sends the entries as listing lines: "200-" on all but the last, "200 " on the last, or
// the single 300 when there are none.
void ReplyListing(CSession& s, const std::vector<ListEntry>& entries)
{
    if (entries.empty())
        return s.Reply("300 nothing available");
    for (std::size_t i = 0; i < entries.size(); ++i)
        s.Reply(tsl::Format("200%c%c %s %s", i + 1 < entries.size() ? '-' : ' ', entries[i].type, entries[i].name,
                            entries[i].display));
}

// Whether a listing of these flags shows the entry: files (F) and empty items (N) never;
// deleted ones only when asked for (X), others only when not; servers (S) in production
// unless development versions are asked for (D), then only those not in production.
bool Listed(const ListEntry& e, std::string_view flags)
{
    const bool wantDev = flags.find('D') != std::string_view::npos;
    const bool wantDeleted = flags.find('X') != std::string_view::npos;
    return e.type != 'F' && e.type != 'N' && e.deleted == wantDeleted && (e.type != 'S' || e.notProduction == wantDev);
}

std::string Language(const std::string& requested)
{
    return requested.size() == 2 ? requested : "de";
}

// LIST from the container's signed "$$items.xml". Display names travel in code page 1250.
void ListFromItems(CSession& s, const fs::path& folder)
{
    const simdocs::ItemsRead read = simdocs::ReadItems(folder / "$$items.xml", s.options().alphabets);
    if (read.error)
        return s.Reply(tsl::Format("550 Error %d reading items", *read.error));
    const std::string language = Language(s.arg(1));
    std::vector<ListEntry> entries;
    for (const simdocs::Item& item : read.items) {
        ListEntry e;
        e.type = item.cls == "nil"   ? 'N'
                 : item.cls == "fil" ? 'F'
                 : item.cls == "obj" ? 'O'
                 : item.cls == "srv" ? 'S'
                                     : 'C';
        e.notProduction = !item.production;
        e.deleted = item.deleted;
        if (!Listed(e, s.arg(2)))
            continue;
        const auto name = simdocs::DisplayName(item, language);
        if (!name) {
            // The lines before the nameless item go out; the answer then ends with the error.
            for (const ListEntry& before : entries)
                s.Reply(tsl::Format("200-%c %s %s", before.type, before.name, before.display));
            return s.Reply(tsl::Format("550 Error %d reading items", static_cast<int>(simdocs::kStructure)));
        }
        e.name = tsl::Encode(tsl::NarrowToWide(item.fsname), tsl::CodePage::Latin1);
        e.display = tsl::Encode(tsl::NarrowToWide(*name), tsl::CodePage::Cp1250, '\xB7');
        entries.push_back(std::move(e));
    }
    ReplyListing(s, entries);
}

// LIST <path> [language] [flags]: from "$$items.xml" of the container folder when there is
// one, else from "$$list.<language>.txt" or "$$list.txt".
void List(CSession& s)
{
    auto folder = SafeJoin(s.options().root, s.arg(0), true);
    if (!folder)
        return s.Reply(tsl::Format("550 Container %s not found", s.arg(0)));
    std::error_code ec;
    if (!fs::is_directory(*folder, ec))
        return s.Reply(tsl::Format("550 Container %s not found", s.arg(0)));
    if (fs::is_regular_file(*folder / "$$items.xml", ec))
        return ListFromItems(s, *folder);
    const std::string language = Language(s.arg(1));
    fs::path listing = *folder / ("$$list." + language + ".txt");
    if (!fs::is_regular_file(listing, ec))
        listing = *folder / "$$list.txt";
    std::ifstream in(listing);
    if (!in)
        return s.Reply(tsl::Format("550 Object %s not found", s.arg(0)));
    std::vector<ListEntry> entries;
    std::string line;
    while (std::getline(in, line))
        if (auto e = ParseListLine(line); e && Listed(*e, s.arg(2)))
            entries.push_back(std::move(*e));
    ReplyListing(s, entries);
}

} // namespace

std::map<std::string, CommandHandler> DefaultHandlers()
{
    return {
        {"HELO", Helo}, {"QUIT", Quit}, {"STAT", Stat}, {"GETF", Getf}, {"LIST", List},
        {"GETD", Getd}, {"PUTD", Putd}, {"USEV", Usev}, {"AUTH", Auth},
    };
}

} // namespace tslsim
