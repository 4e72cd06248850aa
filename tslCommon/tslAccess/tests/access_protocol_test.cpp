// The byte level of the line protocol: scrambler vectors worked out by hand from the
// rule and the scrambler's vector passes held to the rule byte by byte, the greeting parser of
// each build, the transfer header, the letter encoding and the line splitter.
#include "tslCommon/tslAccess/LineScan.h"
#include "tslCommon/tslAccess/Scrambler.h"
#include "tslCommon/tslAccess/tslProtocol.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

using namespace tslAccess;
using namespace ZEL;
using ZEL::CScrambler;

namespace {

struct ScrambleVector {
    std::uint32_t increment, key;
    std::vector<std::uint8_t> plain, cipher;
    std::uint32_t endState;
};

// cipher = plain ^ (state & 0xFF); state += increment + cipher (mod 2^32).
const ScrambleVector kVectors[] = {
    // 0x41^0x10=0x51, s=0x10+1+0x51=0x62; 0x42^0x62=0x20, s=0x62+1+0x20=0x83
    {1, 0x10, {0x41, 0x42}, {0x51, 0x20}, 0x83},
    // wrap-around: s=0xFFFFFFF0 -> 0xDF -> 0xFE -> 0x1EE
    {0xFFFFFFFF, 0xFFFFFFF0, {0x00, 0xFF, 0x0F}, {0xF0, 0x20, 0xF1}, 0x1EE},
    // only the low byte of the state masks: 0x61^0x34=0x55, s=0x1389; 0x61^0x89=0xE8, s=0x1571
    {0x100, 0x1234, {0x61, 0x61}, {0x55, 0xE8}, 0x1571},
};

} // namespace

TEST(Scrambler, EncodesFixedVectors)
{
    for (const auto& v : kVectors) {
        CScrambler s(v.increment, v.key);
        std::vector<std::uint8_t> data = v.plain;
        s.Encode(data.data(), data.size());
        EXPECT_EQ(data, v.cipher) << "increment " << v.increment;
        EXPECT_EQ(s.State(), v.endState);
    }
}

TEST(Scrambler, DecodesFixedVectorsAndEndsInTheSameState)
{
    for (const auto& v : kVectors) {
        CScrambler s(v.increment, v.key);
        std::vector<std::uint8_t> data = v.cipher;
        s.Decode(data.data(), data.size());
        EXPECT_EQ(data, v.plain);
        EXPECT_EQ(s.State(), v.endState);
    }
}

TEST(Scrambler, StateRunsOnAcrossChunks)
{
    const auto& v = kVectors[1];
    CScrambler s(v.increment, v.key);
    std::vector<std::uint8_t> data = v.plain;
    s.Encode(data.data(), 1);
    s.Encode(data.data() + 1, data.size() - 1);
    EXPECT_EQ(data, v.cipher);
}

TEST(Scrambler, IncrementZeroIsOffWhateverTheKey)
{
    CScrambler s(0, 0x5A5A5A5A);
    std::array<std::uint8_t, 3> data{1, 2, 3};
    s.Encode(data.data(), data.size());
    EXPECT_EQ(data, (std::array<std::uint8_t, 3>{1, 2, 3}));
    s.Decode(data.data(), data.size());
    EXPECT_EQ(data, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(s.IsOn());
}

TEST(Scrambler, LostByteGarblesWhatFollows)
{
    CScrambler tx(7, 99), rx(7, 99);
    std::string text = "GETF /ROT/abc D \r\n";
    std::string wire = text;
    tx.Encode(wire.data(), wire.size());
    wire.erase(3, 1);
    rx.Decode(wire.data(), wire.size());
    EXPECT_EQ(wire.substr(0, 3), text.substr(0, 3));
    EXPECT_NE(wire.substr(3), text.substr(4));
}

// The cipher of one stream becomes the cipher of another in one pass.
TEST(Scrambler, RescramblesFromOneStreamToAnother)
{
    // From (1, 0x10): 0x51 0x20 is "AB" (first vector). To (0x100, 0x1234): 0x41^0x34=0x75,
    // s=0x1234+0x100+0x75=0x13A9; 0x42^0xA9=0xEB, s=0x13A9+0x100+0xEB=0x1594.
    CScrambler from(1, 0x10), to(0x100, 0x1234);
    std::vector<std::uint8_t> data{0x51, 0x20};
    CScrambler::Rescramble(from, to, data.data(), data.size());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x75, 0xEB}));
    EXPECT_EQ(from.State(), 0x83u);
    EXPECT_EQ(to.State(), 0x1594u);
}

// The one pass gives the bytes and both end states of a descramble followed by a scramble,
// for streams on and off, any length, and a state that runs on across pieces.
TEST(Scrambler, RescrambleMatchesTheTwoPasses)
{
    struct Keys {
        std::uint32_t fromIncrement, fromKey, toIncrement, toKey;
    };
    const Keys keys[] = {
        {1, 0x10, 0x100, 0x1234},
        {0xFFFFFFFF, 0xFFFFFFF0, 0x01020304, 0x4A3B2C1D},
        {0x9E3779B9, 0, 7, 99},
        {0, 0x5A5A5A5A, 3, 0xDEADBEEF}, // a stream stored unscrambled
        {0x11111111, 0x22222222, 0, 0}, // a client that does not scramble
        {0, 0, 0, 0},
    };
    const std::size_t lengths[] = {0, 1, 2, 7, 64, 255, 5000, 65537};
    const std::size_t cuts[] = {0, 1, 3, 4096}; // the first piece's length
    for (const Keys& k : keys)
        for (std::size_t length : lengths)
            for (std::size_t cut : cuts) {
                if (cut > length)
                    continue;
                std::vector<std::uint8_t> data(length);
                for (std::size_t i = 0; i < length; ++i)
                    data[i] = static_cast<std::uint8_t>(i * 131 + 7 + (i >> 8));
                std::vector<std::uint8_t> expected = data;
                CScrambler plainFrom(k.fromIncrement, k.fromKey), plainTo(k.toIncrement, k.toKey);
                plainFrom.Decode(expected.data(), expected.size());
                plainTo.Encode(expected.data(), expected.size());

                CScrambler from(k.fromIncrement, k.fromKey), to(k.toIncrement, k.toKey);
                CScrambler::Rescramble(from, to, data.data(), cut);
                CScrambler::Rescramble(from, to, data.data() + cut, length - cut);
                EXPECT_EQ(data, expected) << "increments " << k.fromIncrement << "/" << k.toIncrement << ", length "
                                          << length << ", cut " << cut;
                EXPECT_EQ(from.State(), plainFrom.State());
                EXPECT_EQ(to.State(), plainTo.State());
            }
}

namespace {

// The rule byte by byte, as the tests below hold the fast passes to it.
struct RuleStream {
    std::uint32_t increment, state;

    void Encode(std::uint8_t* p, std::size_t size)
    {
        for (std::size_t i = 0; increment != 0 && i < size; ++i) {
            p[i] = static_cast<std::uint8_t>((state ^ p[i]) & 0xFF);
            state = state + increment + p[i];
        }
    }
    void Decode(std::uint8_t* p, std::size_t size)
    {
        for (std::size_t i = 0; increment != 0 && i < size; ++i) {
            const std::uint8_t c = p[i];
            p[i] = static_cast<std::uint8_t>((c ^ state) & 0xFF);
            state = state + increment + c;
        }
    }
};

enum class Pass { Encode, Decode, Rescramble };
const Pass kPasses[] = {Pass::Encode, Pass::Decode, Pass::Rescramble};

const char* Name(Pass pass)
{
    return pass == Pass::Encode ? "Encode" : pass == Pass::Decode ? "Decode" : "Rescramble";
}

// The widest vectors each run may use: the processor's widest, SSE2, none.
const std::size_t kWidths[] = {0, 16, 1};

// One pass over a piece with the scrambler under test (`to` is used by Rescramble only) and with
// the rule, from the same states.
struct PassPair {
    Pass pass;
    CScrambler from, to;
    RuleStream ruleFrom, ruleTo;

    PassPair(Pass p, std::uint32_t fromIncrement, std::uint32_t fromKey, std::uint32_t toIncrement, std::uint32_t toKey)
        : pass(p), from(fromIncrement, fromKey),
          to(toIncrement, toKey), ruleFrom{fromIncrement, fromKey}, ruleTo{toIncrement, toKey}
    {
    }
    void Apply(std::uint8_t* p, std::size_t size)
    {
        switch (pass) {
        case Pass::Encode: from.Encode(p, size); break;
        case Pass::Decode: from.Decode(p, size); break;
        case Pass::Rescramble: CScrambler::Rescramble(from, to, p, size); break;
        }
    }
    void ApplyRule(std::uint8_t* p, std::size_t size)
    {
        switch (pass) {
        case Pass::Encode: ruleFrom.Encode(p, size); break;
        case Pass::Decode: ruleFrom.Decode(p, size); break;
        case Pass::Rescramble:
            ruleFrom.Decode(p, size);
            ruleTo.Encode(p, size);
            break;
        }
    }
    testing::AssertionResult SameStates() const
    {
        if (from.State() != ruleFrom.state || (pass == Pass::Rescramble && to.State() != ruleTo.state))
            return testing::AssertionFailure() << "states " << from.State() << "/" << to.State() << ", by the rule "
                                               << ruleFrom.state << "/" << ruleTo.state;
        return testing::AssertionSuccess();
    }
};

testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected)
{
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return testing::AssertionFailure()
                   << "byte " << i << " is " << int(got[i]) << ", by the rule " << int(expected[i]);
    return testing::AssertionSuccess();
}

// The increments that matter to the fast passes: off, the smallest, one whose low byte is 0, all
// ones, a low byte of 0xFF or 0x80, and random ones.
std::vector<std::uint32_t> Increments(std::mt19937& random)
{
    std::vector<std::uint32_t> increments{0, 1, 0xFF, 0x100, 0xFFFFFFFF, 0x80};
    for (int i = 0; i < 4; ++i)
        increments.push_back(random());
    return increments;
}

// Random bytes to take the data of each case from.
const std::vector<std::uint8_t>& RandomPool()
{
    static const std::vector<std::uint8_t> pool = [] {
        std::mt19937 random(1);
        std::vector<std::uint8_t> bytes((1 << 20) + 64);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return pool;
}

} // namespace

// Every pass gives the rule's bytes and end states for every length up to a few vectors, a few
// large ones, every increment above with random keys, start addresses off any alignment, and
// vectors of each width. The buffer ends where the data ends, so that a read past it shows under
// the address sanitizer; with the data at its start, so does a read before it.
TEST(Scrambler, FastPassesMatchTheRuleForAnyLengthAndStart)
{
    std::mt19937 random(20240611);
    const auto increments = Increments(random);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.push_back(64 * 1024 + 7);
    lengths.push_back(1 << 20);
    for (std::size_t width : kWidths) {
        tsltest::SeamGuard<std::size_t> vectors(CScrambler::SetVectorWidth, width);
        for (Pass pass : kPasses)
            for (std::size_t k = 0; k < increments.size(); ++k)
                for (std::size_t length : lengths)
                    for (std::size_t start : {0u, 1u, 7u, 13u}) {
                        if (length > 300 && start % 2)
                            continue; // the large ones at two starts only
                        // Rescramble pairs each increment with another, so that either side is off.
                        PassPair pair(pass, increments[k], random(), increments[(k + 3) % increments.size()], random());
                        const std::size_t at = random() % 64;
                        std::vector<std::uint8_t> data(RandomPool().begin() + at,
                                                       RandomPool().begin() + at + start + length);
                        std::vector<std::uint8_t> expected = data;
                        pair.Apply(data.data() + start, length);
                        pair.ApplyRule(expected.data() + start, length);
                        ASSERT_TRUE(SameBytes(data, expected))
                            << Name(pass) << ", increment " << increments[k] << ", length " << length << ", start "
                            << start << ", width " << width;
                        ASSERT_TRUE(pair.SameStates()) << Name(pass) << ", increment " << increments[k] << ", length "
                                                       << length << ", start " << start << ", width " << width;
                    }
    }
}

// One stream cut into calls at random points, from empty pieces and single bytes to pieces of
// many vectors: the state runs on across the calls as through one.
TEST(Scrambler, FastPassesCarryTheStateAcrossAnyCuts)
{
    std::mt19937 random(7);
    const auto increments = Increments(random);
    for (std::size_t width : kWidths) {
        tsltest::SeamGuard<std::size_t> vectors(CScrambler::SetVectorWidth, width);
        for (Pass pass : kPasses)
            for (std::size_t k = 0; k < increments.size(); ++k) {
                PassPair pair(pass, increments[k], random(), increments[(k + 3) % increments.size()], random());
                std::vector<std::uint8_t> data(RandomPool().begin(), RandomPool().begin() + 300000);
                std::vector<std::uint8_t> expected = data;
                std::size_t at = 0;
                while (at < data.size()) {
                    // Mostly short pieces around the vector widths, some long ones.
                    std::size_t piece = random() % 4 == 0 ? random() % 40000 : random() % 70;
                    if (piece > data.size() - at)
                        piece = data.size() - at;
                    pair.Apply(data.data() + at, piece);
                    pair.ApplyRule(expected.data() + at, piece);
                    ASSERT_TRUE(pair.SameStates())
                        << Name(pass) << ", increment " << increments[k] << ", piece at " << at << ", width " << width;
                    at += piece;
                }
                ASSERT_TRUE(SameBytes(data, expected))
                    << Name(pass) << ", increment " << increments[k] << ", width " << width;
            }
    }
}

TEST(LineScan, ScansLikeScanfWithinBounds)
{
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(ZEL::ScanLine("V3.1.0.284", "V%d.%d.%d.%d", {&a, &b, &c, &d}), 4);
    EXPECT_EQ(d, 284);
    EXPECT_EQ(ZEL::ScanLine("V3.1", "V%d.%d.%d.%d", {&a, &b, &c, &d}), 2);
    std::uint32_t x = 0, y = 0;
    EXPECT_EQ(ZEL::ScanLine("4294967297,-1", "%lu,%lu", {&x, &y}), 2);
    EXPECT_EQ(x, 1u); // wraps like a 32-bit register
    EXPECT_EQ(y, 0xFFFFFFFFu);
    std::string s;
    EXPECT_EQ(ZEL::ScanLine("  200   12 DP 30,400\r\n", "%d %lu %s %lu", {&a, &x, &s, &y}), 4);
    EXPECT_EQ(s, "DP");
    EXPECT_EQ(y, 30u);
    EXPECT_EQ(ZEL::LeadingNumber("-42abc"), -42);
    EXPECT_EQ(ZEL::LeadingNumber("abc"), 0);
    EXPECT_EQ(ZEL::LeadingNumber("4294967297"), INT32_MAX);
    EXPECT_EQ(ZEL::LeadingNumber("-99999999999"), INT32_MIN);
}

namespace {

GreetingInfo Parse(std::string_view line, GreetingForm form, int expect, GreetingError* errOut = nullptr)
{
    GreetingInfo info;
    GreetingError err;
    EXPECT_EQ(ParseGreeting(line, form, info, err), expect) << line << " -> " << err.text;
    if (errOut)
        *errOut = err;
    return info;
}

} // namespace

TEST(Greeting, PlainGreetingGivesEveryField)
{
    for (auto form : {GreetingForm::Tokens, GreetingForm::AdminScan, GreetingForm::ConsoleScan}) {
        auto g = Parse("200 tslServer V3.1.0.284 0,0 Main 7 30,400\r\n", form, 0);
        EXPECT_EQ(g.versionText, "V3.1.0.284");
        EXPECT_EQ(g.version[0], 3);
        EXPECT_EQ(g.version[1], 1);
        EXPECT_EQ(g.version[2], 0);
        EXPECT_EQ(g.version[3], 284);
        EXPECT_EQ(g.increment, 0u);
        EXPECT_EQ(g.key, 0u);
        EXPECT_EQ(g.serverName, "Main");
        EXPECT_EQ(g.greetingNumber, 7);
        EXPECT_EQ(g.secondValue, -9999);
        EXPECT_EQ(g.dbHigh, 30u);
        EXPECT_EQ(g.dbLow, 400u);
    }
}

// Beyond 32 bits a value stays large, however long: it never wraps to a small number.
TEST(Greeting, NumberForms)
{
    struct Case {
        const char* token;
        std::int32_t number, second;
    } cases[] = {
        {"7", 7, -9999},
        {"7,0", 1, 0},
        {"7,30000", 0, 30000},
        {"7,29999", 29999, 29999},
        {",5", 0, -9999},
        {"7,-3", -3, -3},
        {"12,40000", 0, 40000},
        {"5,4294967296", 0, INT32_MAX},
        {"5,2147483648", 0, INT32_MAX},
        {"5,4294968296", 0, INT32_MAX},
        {"5,000000000000000000000000000012", 12, 12},
        {"5,123456789012345678901234567890", 0, INT32_MAX},
        {"5,-2147483649", INT32_MIN, INT32_MIN},
    };
    for (auto form : {GreetingForm::Tokens, GreetingForm::AdminScan}) {
        for (const auto& c : cases) {
            std::string line = std::string("200 tslServer V3.1.0.284 5,9 Main ") + c.token + " 1,2\r\n";
            auto g = Parse(line, form, 0);
            EXPECT_EQ(g.greetingNumber, c.number) << c.token;
            EXPECT_EQ(g.secondValue, c.second) << c.token;
        }
    }
}

TEST(Greeting, ConsoleReadsThePlainNumberAndStopsAtTheComma)
{
    auto g = Parse("200 tslServer V3.1.0.284 5,9 Main 7,0 30,400\r\n", GreetingForm::ConsoleScan, 0);
    EXPECT_EQ(g.greetingNumber, 7);
    EXPECT_EQ(g.secondValue, -9999);
    EXPECT_EQ(g.dbHigh, 0u); // left unread
    EXPECT_EQ(g.dbLow, 0u);
    EXPECT_EQ(g.increment, 5u);
    EXPECT_EQ(g.key, 9u);
}

TEST(Greeting, Failures)
{
    struct Case {
        GreetingForm form;
        const char* line;
        int result;
        const char* text;
    } cases[] = {
        {GreetingForm::Tokens, "201 tslServer V3.1.0.284 0,0 Main 7 1,2\r\n", 4, "Wrong server name"},
        {GreetingForm::Tokens, "200 tslServe", 4, "Wrong server name"},
        {GreetingForm::Tokens, "200 tslServer V3.1.0 0,0 Main 7 1,2\r\n", 5, "Server response format_3: V3.1.0"},
        {GreetingForm::Tokens, "200 tslServer 3.1.0.2 0,0 Main 7 1,2\r\n", 5, "Server response format_3: 3.1.0.2"},
        {GreetingForm::Tokens, "200 tslServer V3.1.0.284 x,y Main 7 1,2\r\n", 5, "Server response format_4: x,y"},
        {GreetingForm::Tokens, "200 tslServer V3.1.0.284 5\r\n", 5, "Server response format_4: 5"},
        {GreetingForm::Tokens, "200 tslServer V4.0.0.0 0,0 Main 7 1,2\r\n", 6, "Wrong server version"},
        {GreetingForm::AdminScan, "200 tslserver V3.1.0.284 0,0 Main 7 1,2\r\n", 4, "Wrong server"},
        {GreetingForm::AdminScan, "200 tslServer V3.1 0,0 Main 7 1,2\r\n", 5, "Server response format: 3.1"},
        {GreetingForm::AdminScan, "200 tslServer", 5, "Server response format: "},
        {GreetingForm::ConsoleScan, "200 tslServer V4.0.0.0 0,0 Main 7 1,2\r\n", 6, "Wrong server version"},
    };
    for (const auto& c : cases) {
        GreetingError err;
        Parse(c.line, c.form, c.result, &err);
        EXPECT_EQ(err.text, c.text) << c.line;
        EXPECT_EQ(err.setsCode, c.result == 6);
    }
    GreetingError err;
    Parse("200 tslServer V4.0.0.0 0,0 Main 7 1,2\r\n", GreetingForm::Tokens, 6, &err);
    EXPECT_EQ(err.code, 4);
}

TEST(Greeting, VersionLimitAndLaxScans)
{
    Parse("200 tslServer V3.9.9.9 0,0 Main 7 1,2\r\n", GreetingForm::Tokens, 0);
    Parse("200 tslServer V-1.0.0.0 0,0 Main 7 1,2\r\n", GreetingForm::Tokens, 0);
    // The one-scan builds do not report a malformed increment and key.
    auto g = Parse("200 tslServer V3.1.0.284 x,y Main 7 1,2\r\n", GreetingForm::AdminScan, 0);
    EXPECT_EQ(g.increment, 0u);
    EXPECT_EQ(g.serverName, "");
    // Runs of blanks separate tokens; tokens after the time are ignored; an unreadable time
    // leaves the old value.
    GreetingInfo info;
    info.dbHigh = 77;
    GreetingError err;
    EXPECT_EQ(
        ParseGreeting("200 tslServer   V3.1.0.284  1,2 Main 7 zz extra tokens\r\n", GreetingForm::Tokens, info, err),
        0);
    EXPECT_EQ(info.increment, 1u);
    EXPECT_EQ(info.key, 2u);
    EXPECT_EQ(info.dbHigh, 77u);
}

TEST(Greeting, TextEndsAtAZeroByte)
{
    using namespace std::string_view_literals;
    auto g = Parse("200 tslServer V3.1.0.284 0,0 Ma\0in 7 1,2\r\n"sv, GreetingForm::Tokens, 0);
    EXPECT_EQ(g.serverName, "Ma");
    EXPECT_EQ(g.greetingNumber, 0);
}

TEST(TransferHeader, Fields)
{
    auto h = ParseTransferHeader("200 1234 DP 30,400\r\n");
    EXPECT_EQ(h.code, 200);
    EXPECT_EQ(h.length, 1234u);
    EXPECT_EQ(h.flags, "DP");
    EXPECT_EQ(h.fileTime, 30u);
    h = ParseTransferHeader("200\r\n");
    EXPECT_EQ(h.code, 200);
    EXPECT_EQ(h.length, 0u);
    h = ParseTransferHeader("200 5 " + std::string(40, 'D') + " 9\r\n");
    EXPECT_EQ(h.flags.size(), kMaxFlags);
    EXPECT_EQ(h.fileTime, 9u);
}

TEST(LetterEncoding, FixedVector)
{
    // b = (k + c) & 0xFF: (0x10+0x41)=0x51 -> "fb", k=0x62; (0x62+0x42)=0xA4 -> "ke".
    EXPECT_EQ(EncodeLetters("AB", 0x10, 1, 80), "fbke");
    EXPECT_EQ(EncodeLetters("", 0x10, 1, 80), "");
    EXPECT_EQ(EncodeLetters(std::string(40, 'x'), 3, 5, 80).size(), 78u);
    // k=0: 0x61 -> "gb", k=0x61; 0x61+0x62=0xC3 -> "md". Room counts the terminating zero.
    EXPECT_EQ(EncodeLetters("abc", 0, 0, 2), "");
    EXPECT_EQ(EncodeLetters("abc", 0, 0, 3), "gb");
    EXPECT_EQ(EncodeLetters("abc", 0, 0, 5), "gbmd");
    const std::string secret = "p\xE4ssw\xF6rd";
    const std::string letters = EncodeLetters(secret, 0xDEADBEEF, 0x1234567, 80);
    EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnop"), std::string::npos);
    EXPECT_EQ(DecodeLetters(letters, 0xDEADBEEF, 0x1234567), secret);
    EXPECT_FALSE(DecodeLetters("abz", 0, 0));
    EXPECT_FALSE(DecodeLetters("aq", 0, 0));
}

namespace {

std::vector<std::string> Split(std::string_view line, std::size_t slots, int argCount, int expect)
{
    std::vector<std::string> out(slots);
    EXPECT_EQ(SplitResponse(line, out, argCount), expect) << line;
    return out;
}

} // namespace

TEST(SplitResponse, RouterEventLine)
{
    auto s = Split("MOVE AO p1/12 p2\r\n", 20, 20, 4);
    EXPECT_EQ(s[0], "MOVE");
    EXPECT_EQ(s[1], "AO");
    EXPECT_EQ(s[2], "p1/12");
    EXPECT_EQ(s[3], "p2");
    EXPECT_EQ(s[4], "");
    s = Split("MOVE AO p1/12 p2\r\n", 20, 2, 2);
    EXPECT_EQ(s[1], "AO");
    EXPECT_EQ(s[2], "p1/12 p2");
}

TEST(SplitResponse, QuotesShortLinesAndHighBytes)
{
    auto s = Split("200 'a b' \"c d\" e", 10, 10, 4);
    EXPECT_EQ(s[1], "a b");
    EXPECT_EQ(s[2], "c d");
    EXPECT_EQ(s[3], "e");
    s = Split("200", 4, 10, 1);
    EXPECT_EQ(s[0], "200");
    s = Split("200-\xE4gypten x", 4, 10, 3);
    EXPECT_EQ(s[1], "\xE4gypten");
    s = Split("200 a\tb", 4, 10, 2); // a control byte ends the split
    EXPECT_EQ(s[1], "a\tb");
    s = Split("200 'unclosed quote", 4, 10, 2);
    EXPECT_EQ(s[1], "unclosed quote");
}

TEST(SplitResponse, NeverStoresPastItsLastSlot)
{
    auto s = Split("LIST a b c d e f\r\n", 3, 20, 3);
    EXPECT_EQ(s[1], "a");
    EXPECT_EQ(s[2], "b");
    // The remainder would go to slot 3, which does not exist.
    s = Split("LIST a b c\r\n", 2, 2, 2);
    EXPECT_EQ(s[1], "a");
    std::vector<std::string> none;
    EXPECT_EQ(SplitResponse("LIST a", none, 5), 0);
}
