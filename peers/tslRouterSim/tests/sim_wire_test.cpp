// The simulator's own reading, writing and queue rules, pinned by literal lines and vectors so
// that they cannot drift along with the client's.
#include "peers/tslRouterSim/SimQueues.h"
#include "peers/tslRouterSim/SimWire.h"

#include "platform/registry.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <gtest/gtest.h>

using namespace routersim::control;

// Every case uses the built-in pair. Letters outside 'a'..'p', an odd count or upper case give an
// empty result, and a maxChars of 5 keeps only the first five bytes.
TEST(SimLetters, DecodesLiteralPairs)
{
    const struct {
        const char* letters;
        const char* text;
    } cases[] = {
        {"", ""},
        {"jleo", "AB"},
        {"jlhaaabdecjgenlchjpibkegkg", "Administrator"},
        {"mnkdflnmmckk", "secret"},
        {"llin", "aa"},                // equal bytes, different pairs
        {"lecbmpkmgjoo", "Z\xfcrich"}, // a byte above 0x7F
        {"jle", ""},                   // odd count
        {"jlez", ""},                  // a letter past "p"
        {"jLeo", ""},                  // upper case is not a letter of the form
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLetters(c.letters, LetterPair{}), c.text) << c.letters;
    EXPECT_EQ(DecodeLetters("jlhaaabdecjgenlchjpibkegkg", LetterPair{}, 5), "Admin");
}

TEST(SimLetters, TheMachineSettingReplacesThePair)
{
    tsltest::TempRoot root;
    // Before the key is written, the built-in pair holds; 0x0321 then gives start 0x21 and
    // increment 0x03.
    EXPECT_EQ(MachineLetterPair().start, 0x5A);
    EXPECT_EQ(MachineLetterPair().increment, 0x17);
    tsl::RegKey key;
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters"),
              tsl::ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("LetterKey", 0x0321), tsl::ERROR_SUCCESS);
    const LetterPair pair = MachineLetterPair();
    EXPECT_EQ(pair.start, 0x21);
    EXPECT_EQ(pair.increment, 0x03);
    EXPECT_EQ(DecodeLetters("jace", pair), "op");
}

// The byte scrambler is shared with the clients, so literal bytes pin it here.
TEST(SimScrambler, LiteralVectors)
{
    // Each case decodes the cipher to the text and encodes it back. Both directions must end in
    // the same state, so encoding and decoding advance the state alike.
    const struct {
        std::uint32_t increment, key;
        std::string cipher, plain;
        std::uint32_t state;
    } cases[] = {
        {17, 0x2A5C, "\x10\x34\x91\x30\x85\x36\x88", "LIST \r\n", 0x2D1B},
        {17, 0x2A5C, "\x0d\x2f\xf3\xea\xb4\x74", "QUIT\r\n", 0x2E03},
        // A key whose low byte is 0 lets the first byte through unchanged.
        {5, 0x100, std::string("\x41\x04", 2), "AB", 0x14F},
    };
    for (const auto& c : cases) {
        std::string text = c.cipher;
        ZEL::CScrambler receive(c.increment, c.key);
        receive.Decode(text.data(), text.size());
        EXPECT_EQ(text, c.plain);
        EXPECT_EQ(receive.State(), c.state);
        ZEL::CScrambler send(c.increment, c.key);
        send.Encode(text.data(), text.size());
        EXPECT_EQ(text, c.cipher);
        EXPECT_EQ(send.State(), c.state);
    }
}

TEST(SimLine, SplitsWordsAndArguments)
{
    // Slots past the listed ones must be empty, and each result must hold exactly kLineSlots
    // entries.
    const struct {
        std::string line;
        std::vector<std::string> slots; // leading slots; the rest must be empty
    } cases[] = {
        {"MOVE AO p1/12 p2", {"MOVE", "AO", "p1/12", "p2"}},
        {"LIST ", {"LIST"}},
        {"CMDE", {"CMDE"}},
        {"QUI", {"QUI"}},
        {"USER \"jleo\"", {"USER", "jleo"}},
        {"202- 11 R \"2026-12-16 10:00\" hostA anna \"\" 'Sales run' x",
         {"202-", "11", "R", "2026-12-16 10:00", "hostA", "anna", "", "Sales run", "x"}},
        {"SETJ   PRT/P1/7    H", {"SETJ", "PRT/P1/7", "H"}},
        {"201- \xc4nderung W", {"201-", "\xc4nderung", "W"}},
        {"SETP PRT/P1 H\tX", {"SETP", "PRT/P1", "H\tX"}}, // a tab inside an argument stays
        {"SETP PRT/P1 \tH", {"SETP", "PRT/P1"}},          // a control byte ends the line
        {"200- \"ROT/RT 01", {"200-", "ROT/RT 01"}},      // an open quote runs to the end
    };
    for (const auto& c : cases) {
        const auto slots = SplitLine(c.line);
        ASSERT_EQ(slots.size(), kLineSlots);
        for (std::size_t i = 0; i < kLineSlots; ++i)
            EXPECT_EQ(slots[i], i < c.slots.size() ? c.slots[i] : "") << c.line << " slot " << i;
    }
    EXPECT_EQ(Word(SplitLine("LIST ")), "LIST");
    EXPECT_EQ(Word(SplitLine("CMDB 3")), "CMDB");
}

// Each case must also come back unchanged through SplitLine as slot 1, which is why no case holds
// both quote kinds along with a blank.
TEST(SimLine, QuotesWhatWouldNotComeBackWhole)
{
    const struct {
        const char* field;
        const char* quoted;
    } cases[] = {
        {"Invoice", "Invoice"},
        {"", "\"\""},
        {"Sales run", "\"Sales run\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"\"x", "'\"x'"},
        {"'x", "\"'x\""},
        {"a'b", "a'b"},
        {"\tx", "\"\tx\""},
        {"x\ty", "x\ty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quote(c.field), c.quoted) << c.field;
        EXPECT_EQ(SplitLine(std::string("202- ") + Quote(c.field))[1], c.field);
    }
}

TEST(SimLine, GreetingTokens)
{
    // The double blank makes an empty third token, the trailing "1 extra" lies past the sixth
    // token, and a two-token greeting is padded to six.
    const auto t = GreetingTokens("200 tslRouter  V3.2.0.117 17,10844 RT01 1 extra");
    EXPECT_EQ(t, (std::vector<std::string>{"200", "tslRouter", "", "V3.2.0.117", "17,10844", "RT01"}));
    EXPECT_EQ(GreetingTokens("200 x").size(), 6u);
}

namespace {

// Device P1 holds ready jobs 1 and 2 ahead of held jobs 3 and 4, each group in time order; P2 has
// one ready job and P3 one held job.
const char* const kListing[] = {
    "200- ROT/RT01",
    "201- PRT/P1 W",
    "202- 1 R 10:00 h u \"\" P J1 1 1 100",
    "202- 2 R 10:05 h u \"\" P J2 2 1 100",
    "202- 3 H 10:01 h u \"\" P J3 3 1 100",
    "202- 4 H 10:07 h u \"\" P J4 4 1 100",
    "201- PRT/P2 H",
    "202- 9 R 09:00 h u \"\" P J9 9 1 100",
    "201- PRT/P3 W",
    "202- 7 H 08:00 h u \"\" P J7 7 1 100",
};

SimQueues Loaded()
{
    SimQueues q;
    for (const char* line : kListing)
        EXPECT_TRUE(q.ReadListingLine(SplitLine(line)));
    return q;
}

} // namespace

TEST(SimQueuesTest, ListingComesBackAsRead)
{
    SimQueues q = Loaded();
    EXPECT_EQ(q.RouterPath(), "ROT/RT01");
    EXPECT_EQ(q.Listing("ROT/RT01"), std::vector<std::string>(std::begin(kListing), std::end(kListing)));
    // A 200 line without the dash is not a listing line.
    EXPECT_FALSE(q.ReadListingLine(SplitLine("200 End of listing")));
}

TEST(SimQueuesTest, EventsChangeTheQueues)
{
    using O = SimQueues::Outcome;
    // MOVE AO appends the job to the target device, O puts it first there, BJ moves it before the
    // named job, A moves it to the end and - to the front. An added job goes among the ready or
    // held jobs by its time. A job made ready goes after the ready jobs, and one made held goes to
    // the end.
    const struct {
        const char* event;
        O outcome;
        const char* p1;
        const char* p2;
    } cases[] = {
        {"MOVE AO PRT/P1/2 PRT/P2", O::Changed, "1 3 4", "9 2"},
        {"MOVE O PRT/P1/2 PRT/P2", O::Changed, "1 3 4", "2 9"},
        {"MOVE AOJ PRT/P1/2 PRT/P2/9", O::Changed, "1 3 4", "9 2"},
        {"MOVE AO PRT\\P1\\2 PRT\\P2", O::Changed, "1 3 4", "9 2"},
        {"MOVE AO PRT/P1/2 PRT/P9", O::Refused, "1 2 3 4", "9"},
        {"MOVE BJ PRT/P1/4 1", O::Changed, "4 1 2 3", "9"},
        {"MOVE BJ PRT/P1/4 77", O::Refused, "1 2 3 4", "9"},
        {"MOVE BJ PRT/P1/4 4", O::Unchanged, "1 2 3 4", "9"},
        {"MOVE A PRT/P1/1", O::Changed, "2 3 4 1", "9"},
        {"MOVE - PRT/P1/4", O::Changed, "4 1 2 3", "9"},
        {"MOVE A PRT/P1/8", O::Refused, "1 2 3 4", "9"},
        {"SETJ PRT/P1/3 H", O::Unchanged, "1 2 3 4", "9"},
        {"SETJ PRT/P1/4 R", O::Changed, "1 2 4 3", "9"},
        {"SETJ PRT/P1/1 H", O::Changed, "2 3 4 1", "9"},
        {"SETJ PRT/P1/3 S", O::Changed, "1 2 3 4", "9"},
        {"SETJ PRT/P1/5 S", O::Refused, "1 2 3 4", "9"},
        {"DELJ PRT/P1/2", O::Changed, "1 3 4", "9"},
        {"DELJ PRT/P1/12", O::Refused, "1 2 3 4", "9"},
        {"ADDJ PRT/P1/5 R 10:02 h u \"\" P J5 5 1 100", O::Changed, "1 5 2 3 4", "9"},
        {"ADDJ PRT/P1/5 R 11:00 h u \"\" P J5 5 1 100", O::Changed, "1 2 5 3 4", "9"},
        {"ADDJ PRT/P1/5 H 10:03 h u \"\" P J5 5 1 100", O::Changed, "1 2 3 5 4", "9"},
        {"ADDJ PRT/P1/5 H 11:00 h u \"\" P J5 5 1 100", O::Changed, "1 2 3 4 5", "9"},
        {"ADDJ PRT//P2/5 R 10:00 h u \"\" P J5 5 1 100", O::Changed, "1 2 3 4", "9 5"},
        {"ADDJ PRT/P1/1 R 10:00 h u \"\" P J1 1 1 100", O::Unchanged, "1 2 3 4", "9"},
    };
    // Each case starts from a fresh copy of the listing; Refused and Unchanged cases must leave
    // both queues exactly as loaded.
    for (const auto& c : cases) {
        SimQueues q = Loaded();
        EXPECT_EQ(q.Apply(SplitLine(c.event)), c.outcome) << c.event;
        EXPECT_EQ(q.Queue("PRT/P1"), c.p1) << c.event;
        EXPECT_EQ(q.Queue("PRT/P2"), c.p2) << c.event;
    }
}

TEST(SimQueuesTest, HeldJobsAndDevices)
{
    SimQueues q = Loaded();
    // A ready job added to a device whose only job is held goes first.
    EXPECT_EQ(q.Apply(SplitLine("ADDJ PRT/P3/8 R 09:00 h u \"\" P J8 8 1 100")), SimQueues::Outcome::Changed);
    EXPECT_EQ(q.Queue("PRT/P3"), "8 7");
    // Releasing the only held job puts it at the end.
    EXPECT_EQ(q.Apply(SplitLine("SETJ PRT/P3/7 R")), SimQueues::Outcome::Changed);
    EXPECT_EQ(q.Queue("PRT/P3"), "8 7");
    // SETP R shows as W in the listing. A path without its separator is refused, and so is an
    // added device without a prefix. Adding an existing device changes nothing, and a new device
    // is listed last as W.
    EXPECT_EQ(q.Apply(SplitLine("SETP PRT/P2 R")), SimQueues::Outcome::Changed);
    EXPECT_EQ(q.Apply(SplitLine("SETP PRTP2 H")), SimQueues::Outcome::Refused);
    EXPECT_EQ(q.Apply(SplitLine("ADDO PRT//P4")), SimQueues::Outcome::Changed);
    EXPECT_EQ(q.Apply(SplitLine("ADDO PRT/P4")), SimQueues::Outcome::Unchanged);
    EXPECT_EQ(q.Apply(SplitLine("ADDO P4")), SimQueues::Outcome::Refused);
    EXPECT_EQ(q.Apply(SplitLine("SETJ PRT/P1/3 S")), SimQueues::Outcome::Changed);
    const auto listing = q.Listing("ROT/RT01");
    // Setting S on held job 3 adds the letter, giving HS, without moving the job.
    EXPECT_EQ(listing[4], "202- 3 HS 10:01 h u \"\" P J3 3 1 100");
    EXPECT_EQ(listing[6], "201- PRT/P2 W");
    EXPECT_EQ(listing.back(), "201- PRT/P4 W");
}

TEST(SimQueuesTest, JobLetters)
{
    const struct {
        const char* start;
        char letter;
        const char* letters;
    } cases[] = {
        {"HS", 'R', "SR"}, {"SR", 'A', "SA"}, {"A", 'D', "D"},  {"RD", 'D', "RD"},
        {"H", 'H', "H"},   {"R", 'H', "H"},   {"HA", 'X', "H"}, {"", 'S', "S"},
    };
    // The cases pin the rules letter by letter: S survives a later R, A takes R's place, D takes
    // A's, a letter already present changes nothing, and X reduces "HA" to "H".
    for (const auto& c : cases) {
        std::string letters = c.start;
        ApplyJobLetter(letters, c.letter);
        EXPECT_EQ(letters, c.letters) << c.start << " + " << c.letter;
    }
}
