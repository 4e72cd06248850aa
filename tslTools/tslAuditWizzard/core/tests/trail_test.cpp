// The trail reader over files written by the simulator's trail writer.
#include "tslTools/tslAuditWizzard/core/TrailReader.h"

#include "peers/tslAuditSim/TrailWriter.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

using trailsim::TrailEntry;

// The stamps rise in order; T4 is the period's last millisecond and T5 is the first one after it.
constexpr const char* T1 = "2026-03-10 08:00:00,000Z";
constexpr const char* T2 = "2026-03-10 09:30:00,500Z";
constexpr const char* T3 = "2026-03-10 12:00:00,000Z";
constexpr const char* T4 = "2026-03-10 23:59:59,999Z";
constexpr const char* T5 = "2026-03-11 00:00:00,000Z";
constexpr const char* kFrom = "2026-03-10 00:00:00,000Z";
constexpr const char* kTo = "2026-03-10 23:59:59,999Z";

// A record with all four fields filled.
TrailEntry Full(const char* ts, const std::string& addr, const std::string& user, const std::string& msg)
{
    TrailEntry e;
    e.timeStamp = ts;
    e.address = addr;
    e.user = user;
    e.message = msg;
    return e;
}

// A record with only time stamp and address; end is written after the address, so a control
// character there ends the record early.
TrailEntry AddressOnly(const char* ts, const std::string& addr, char end = '\n')
{
    TrailEntry e;
    e.timeStamp = ts;
    e.address = addr;
    e.end = end;
    return e;
}

// A read record flattened into comparable values, with marked as the reader reported it.
struct Row {
    std::string ts, address, user, message;
    bool marked;
    bool operator==(const Row&) const = default;
};

// Lets gtest print a Row in failure messages, with its fields separated by bars.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.ts << "|" << r.address << "|" << r.user << "|" << r.message << "|" << r.marked << "}";
}

// One table case: the entries are written by the simulator, cut by cutBytes, read back over kFrom
// to kTo and compared with rows.
struct Case {
    const char* name;
    std::vector<TrailEntry> entries;
    std::vector<Row> rows;
    std::string fit = ""; // first inconsistent time stamp
    // Defaults to true, so only the export case opts out.
    bool markAll = true;
    trailsim::TrailEncoding encoding = trailsim::TrailEncoding::Utf16LE;
    std::size_t cutBytes = 0; // bytes removed from the end of the file
};

// Reads every record the reader yields for the case's query, in file order; an open failure fails
// the test, and the comparison then shows the missing rows.
std::vector<Row> ReadAll(const std::filesystem::path& file, const Case& c)
{
    TrailQuery q;
    q.fromText = kFrom;
    q.toText = kTo;
    q.firstInconsistent = c.fit;
    q.markAllWhenUnchecked = c.markAll;
    TrailReader reader(q);
    EXPECT_TRUE(reader.Open(file.string()));
    std::vector<Row> rows;
    TrailRecord r;
    while (reader.Next(r))
        rows.push_back({r.timeStamp, r.address, r.user, r.message, r.marked});
    return rows;
}

TEST(TrailReader, Table)
{
    // Used as the address of checker records, which the reader drops.
    const std::string marker(tslaudit::kDefaultTrailMarker);
    // Each field exceeds its limit: 70 against 64, 300 against 256 and 600 against 512.
    const std::string longAddress(70, 'a');
    const std::string longUser(300, 'u');
    const std::string longMessage(600, 'm');
    const Case cases[] = {
        {"period edges are inclusive, outside records are passed over",
         {Full("2026-03-09 23:59:59,999Z", "10.0.0.1", "/USR/a", "ACTF x"), Full(kFrom, "10.0.0.2", "u", "m"),
          Full(T4, "10.0.0.3", "u", "m"), Full(T5, "10.0.0.4", "u", "m")},
         {{kFrom, "10.0.0.2", "u", "m", false}, {T4, "10.0.0.3", "u", "m", false}}},
        {"the mark is set before the period test and stays",
         {Full("2026-03-09 10:00:00,000Z", "a", "u", "m"), Full(T1, "b", "u", "m"), Full(T2, "c", "u", "m")},
         {{T1, "b", "u", "m", true}, {T2, "c", "u", "m", true}},
         "2026-03-09 10:00:00,000Z"},
        {"the mark from the matching record on",
         {Full(T1, "a", "u", "m"), Full(T2, "b", "u", "m"), Full(T3, "c", "u", "m")},
         {{T1, "a", "u", "m", false}, {T2, "b", "u", "m", true}, {T3, "c", "u", "m", true}},
         T2},
        {"an unchecked trail marks every row of the list",
         {Full(T1, "a", "u", "m"), Full(T2, "b", "u", "m")},
         {{T1, "a", "u", "m", true}, {T2, "b", "u", "m", true}},
         std::string(kUncheckedTimeStamp)},
        {"but not for the export",
         {Full(T1, "a", "u", "m")},
         {{T1, "a", "u", "m", false}},
         std::string(kUncheckedTimeStamp),
         false},
        {"checker records are dropped, with or without further fields",
         {Full(T1, marker, "---", "SEAL 1"), AddressOnly(T2, marker), Full(T3, "c", "u", "m")},
         {{T3, "c", "u", "m", false}}},
        {"an address ending in a control character ends the record",
         {AddressOnly(T1, "10.0.0.9", '\x01'), Full(T2, "b", "u", "the message")},
         {{T1, "10.0.0.9", "", "", false}, {T2, "b", "u", "the message", false}}},
        {"a user ending in a control character has no message",
         {[] {
              // With the user filled, the end character follows the user, so the record carries no
              // message.
              TrailEntry e = AddressOnly(T1, "a");
              e.user = "admin";
              e.end = '\x1F';
              return e;
          }(),
          Full(T2, "b", "u", "m")},
         {{T1, "a", "admin", "", false}, {T2, "b", "u", "m", false}}},
        {"blanks belong to the message, 0x80..0xFF are ordinary, DEL ends",
         {Full(T1, "a", "u", "PUTD /ROT/x  \xE4\xF6\xFC \x80\xFF"), Full(T2, "b", "u", "x\x7Fy")},
         // What follows DEL is read as the next record's beginning, which the file's end cuts.
         {{T1, "a", "u", "PUTD /ROT/x  \xE4\xF6\xFC \x80\xFF", false}, {T2, "b", "u", "x", false}}},
        {"over-long fields are cut, the next field and record stay in step",
         {Full(T1, longAddress, longUser, longMessage), Full(T2, "b", "u", "m")},
         {{T1, std::string(64, 'a'), std::string(256, 'u'), std::string(512, 'm'), false}, {T2, "b", "u", "m", false}}},
        {"fields of exactly the longest length are whole",
         {Full(T1, std::string(64, 'a'), std::string(256, 'u'), std::string(512, 'm'))},
         {{T1, std::string(64, 'a'), std::string(256, 'u'), std::string(512, 'm'), false}}},
        {"a UTF-16LE byte-order mark",
         {Full(T1, "a", "u", "m\xE9")},
         {{T1, "a", "u", "m\xE9", false}},
         "",
         true,
         trailsim::TrailEncoding::Utf16LEBom},
        {"a UTF-8 byte-order mark",
         {Full(T1, "a", "\xDCser", "m\xE9")},
         {{T1, "a", "\xDCser", "m\xE9", false}},
         "",
         true,
         trailsim::TrailEncoding::Utf8Bom},
        {"the end of the file in the middle of a record ends the reading",
         {Full(T1, "a", "u", "m"), Full(T2, "b", "user", "message")},
         {{T1, "a", "u", "m", false}},
         "",
         true,
         trailsim::TrailEncoding::Utf16LE,
         8},
        {"the end of the file inside a time stamp",
         {Full(T1, "a", "u", "m"), Full(T2, "b", "u", "m")},
         {{T1, "a", "u", "m", false}},
         "",
         true,
         trailsim::TrailEncoding::Utf16LE,
         2 * (24 + 24 + 6) - 10},
        {"a period before every record yields nothing", {Full(T5, "a", "u", "m")}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own temporary folder and file.
        tsltest::TempDir dir("trail");
        const auto file = dir.path() / "trail.dat";
        trailsim::TrailFormat format;
        format.encoding = c.encoding;
        std::string bytes = trailsim::EncodeTrail(c.entries, format);
        // Keeps the unsigned subtraction below from wrapping around.
        ASSERT_GE(bytes.size(), c.cutBytes);
        // Cuts count bytes of UTF-16LE, two per character, so a cut of 8 removes four characters
        // from the last record.
        bytes.resize(bytes.size() - c.cutBytes);
        tsltest::WriteFile(file, bytes);
        EXPECT_EQ(ReadAll(file, c), c.rows) << c.name;
    }
}

TEST(TrailReader, TextModeLineEndsAndAnOverriddenMask)
{
    tsltest::TempDir dir("trail");
    const auto file = dir.path() / "trail.dat";
    // 0xAF masks to LF, which a text-mode writer puts down as CR LF; it reads back as one
    // character.
    tsltest::WriteFile(file, trailsim::EncodeTrail({Full(T1, "a", "u", "x\xAFy")}, trailsim::TrailFormat{}));
    // The file holds CR and LF as two UTF-16LE units, which shows the writer expanded the line
    // end.
    EXPECT_NE(tsltest::ReadFile(file).find(std::string("\x0D\x00\x0A\x00", 4)), std::string::npos);
    TrailQuery q;
    q.fromText = kFrom;
    q.toText = kTo;
    {
        TrailReader reader(q);
        ASSERT_TRUE(reader.Open(file.string()));
        TrailRecord r;
        ASSERT_TRUE(reader.Next(r));
        EXPECT_EQ(r.message, "x\xAFy");
        // The CR LF pair did not split the record, so there is no second one.
        EXPECT_FALSE(reader.Next(r));
    }
    // Another mask, set by the installation, on both sides.
    trailsim::TrailFormat format;
    format.mask = 0x5A;
    tsltest::WriteFile(file, trailsim::EncodeTrail({Full(T1, "10.1.1.1", "admin", "PUTD x")}, format));
    // The query needs the same mask as the writer; the query above used its default.
    q.keys.mask = 0x5A;
    TrailReader reader(q);
    ASSERT_TRUE(reader.Open(file.string()));
    TrailRecord r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r.address, "10.1.1.1");
    EXPECT_EQ(r.user, "admin");
    EXPECT_EQ(r.message, "PUTD x");
}

TEST(TrailReader, MissingFileDoesNotOpen)
{
    // A default query is enough, since Open fails before any field is read.
    TrailReader reader(TrailQuery{});
    EXPECT_FALSE(reader.Open("/nonexistent/trail.dat"));
}

} // namespace
} // namespace audit
