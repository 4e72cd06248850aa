// SNMPv1 traps: the BER limits as a table of raw datagrams, and the statistics lines written
// from traps sent by net-snmp's snmptrap over loopback.
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "tslProxySRV/SnmpStatistics.h"
#include "tslProxySRV/SnmpTrap.h"
#include "tslProxySRV/tests/trap_builder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <filesystem>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace proxy;
using namespace proxy::snmp;
using namespace traptest;

namespace {

// Passes the string's bytes and their count to ParseTrapPdu, so each test can build a datagram as
// a std::string and get back the parser's result code.
int Parse(const std::string& bytes, TrapRecord& r)
{
    return ParseTrapPdu(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), r);
}

} // namespace

// The default TrapParts, with no changes, give a trap that parses into these agent, trap number,
// time stamp and slot values; the receiver tests below expect the same "17" and "A" in their
// lines.
TEST(SnmpTrapParse, DecodesAWellFormedTrap)
{
    TrapRecord r;
    ASSERT_EQ(Parse(Trap({}), r), kParsed);
    EXPECT_EQ(r.AgentAddress(), 0x7F000002u);
    EXPECT_EQ(r.genericTrap, 6);
    EXPECT_EQ(r.specificTrap, 4);
    EXPECT_EQ(r.timeStamp, 1234u);
    EXPECT_EQ(r.first.kind, kInteger);
    EXPECT_EQ(r.first.AsInt32(), 17);
    EXPECT_EQ(r.second.kind, kText);
    EXPECT_EQ(r.second.Text(), "A");
}

// Each case either changes one part of the default trap before it is encoded, or rewrites the
// encoded datagram, and names the result code the parser must give. Most limits appear as a pair:
// the largest accepted size, then one more, which is rejected.
TEST(SnmpTrapParse, BerLimitsTable)
{
    // One byte past the 256-byte community that the table accepts.
    const std::string longCommunity(257, 'c');
    // Begins the list with 1 and 3, the two sub-identifiers that BER packs into its first byte,
    // then pads it with 7s to exactly 128 entries; ids129 adds one more.
    std::vector<std::uint32_t> ids128 = {1, 3};
    while (ids128.size() < 128)
        ids128.push_back(7);
    std::vector<std::uint32_t> ids129 = ids128;
    ids129.push_back(7);

    struct Case {
        const char* what;
        std::function<void(TrapParts&)> change;
        std::function<std::string(std::string)> raw; // applied to the whole datagram
        int expected;
    };
    const std::vector<Case> cases = {
        {"indefinite length", nullptr,
         [](std::string s) {
             // The second byte is the outer sequence's length; 0x80 is BER's indefinite form,
             // which the parser rejects.
             s[1] = '\x80';
             return s;
         },
         kBadMessage},
        {"five length bytes", nullptr,
         [](std::string s) { return std::string("\x30\x85\x00\x00\x00\x00\x10", 7) + s.substr(2); }, kBadMessage},
        {"length past the end", nullptr,
         [](std::string s) {
             // Raises the outer length by one, so the sequence claims a byte that the datagram
             // does not have.
             s[1] = static_cast<char>(s[1] + 1);
             return s;
         },
         kBadMessage},
        {"not a sequence", nullptr,
         [](std::string s) {
             // 0x31 is the universal SET tag, not SEQUENCE.
             s[0] = 0x31;
             return s;
         },
         kBadMessage},
        {"high tag number", [](TrapParts& t) { t.community = std::string("\x1f\x81\x00\x01x", 5); }, nullptr,
         kBadCommunity},
        {"version 1 (v2c)", [](TrapParts& t) { t.version = Int(1); }, nullptr, kBadVersion},
        {"version of five bytes", [](TrapParts& t) { t.version = Tlv(0x02, std::string(5, '\0')); }, nullptr,
         kBadVersion},
        {"empty version", [](TrapParts& t) { t.version = Tlv(0x02, ""); }, nullptr, kBadVersion},
        {"community of 256 bytes", [](TrapParts& t) { t.community = Tlv(0x04, std::string(256, 'c')); }, nullptr,
         kParsed},
        {"community of 257 bytes", [&](TrapParts& t) { t.community = Tlv(0x04, longCommunity); }, nullptr,
         kBadCommunity},
        {"GetRequest instead of a trap", [](TrapParts& t) { t.pduTag = 0xA0; }, nullptr, kBadPdu},
        {"empty enterprise", [](TrapParts& t) { t.enterprise = Tlv(0x06, ""); }, nullptr, kParsed},
        {"enterprise of 128 sub-identifiers", [&](TrapParts& t) { t.enterprise = Oid(ids128); }, nullptr, kParsed},
        {"enterprise of 129 sub-identifiers", [&](TrapParts& t) { t.enterprise = Oid(ids129); }, nullptr,
         kBadEnterprise},
        {"unterminated sub-identifier", [](TrapParts& t) { t.enterprise = Tlv(0x06, "\x2b\x86"); }, nullptr,
         kBadEnterprise},
        {"agent of five bytes", [](TrapParts& t) { t.agent = Tlv(0x40, "12345"); }, nullptr, kBadAgent},
        {"agent of another tag", [](TrapParts& t) { t.agent = Tlv(0x04, "1234"); }, nullptr, kBadAgent},
        {"specific trap of five bytes",
         [](TrapParts& t) { t.specific = Tlv(0x02, std::string("\x01\x00\x00\x00\x00", 5)); }, nullptr,
         kBadTrapNumbers},
        {"time stamp of five bytes, leading zero",
         [](TrapParts& t) { t.time = Tlv(0x43, std::string("\x00\xff\xff\xff\xff", 5)); }, nullptr, kParsed},
        {"time stamp of five bytes", [](TrapParts& t) { t.time = Tlv(0x43, std::string("\x01\x00\x00\x00\x00", 5)); },
         nullptr, kBadTimeStamp},
        {"integer value of five bytes",
         [](TrapParts& t) { t.bindings = Bind(Tlv(0x02, std::string("\x00\x80\x00\x00\x00", 5))); }, nullptr,
         kBadBindings},
        {"counter64 of nine bytes, leading zero",
         [](TrapParts& t) { t.bindings = Bind(Tlv(0x46, std::string("\x00\xff\xff\xff\xff\xff\xff\xff\xff", 9))); },
         nullptr, kParsed},
        {"counter64 of nine bytes",
         [](TrapParts& t) { t.bindings = Bind(Tlv(0x46, std::string("\x01\xff\xff\xff\xff\xff\xff\xff\xff", 9))); },
         nullptr, kBadBindings},
        {"NULL with content", [](TrapParts& t) { t.bindings = Bind(Tlv(0x05, "x")); }, nullptr, kBadBindings},
        {"text of 257 bytes", [](TrapParts& t) { t.bindings = Bind(Tlv(0x04, std::string(257, 't'))); }, nullptr,
         kBadBindings},
        {"address value of 1024 bytes", [](TrapParts& t) { t.bindings = Bind(Tlv(0x40, std::string(1024, '\x7f'))); },
         nullptr, kParsed},
        {"address value of 1025 bytes", [](TrapParts& t) { t.bindings = Bind(Tlv(0x40, std::string(1025, '\x7f'))); },
         nullptr, kBadBindings},
        {"opaque of 1024 bytes", [](TrapParts& t) { t.bindings = Bind(Tlv(0x44, std::string(1024, 'o'))); }, nullptr,
         kParsed},
        {"opaque of 1025 bytes", [](TrapParts& t) { t.bindings = Bind(Tlv(0x44, std::string(1025, 'o'))); }, nullptr,
         kBadBindings},
        {"unknown value tag", [](TrapParts& t) { t.bindings = Bind(Tlv(0x47, "x")); }, nullptr, kBadBindings},
        {"empty binding name", [](TrapParts& t) { t.bindings = Tlv(0x30, Tlv(0x06, "") + Int(3)); }, nullptr, kParsed},
        {"binding without a value",
         [](TrapParts& t) {
             t.bindings = Tlv(0x30, Oid({1, 3, 6}));
         },
         nullptr, kBadBindings},
        {"binding with bytes after its value",
         [](TrapParts& t) {
             t.bindings = Tlv(0x30, Oid({1, 3, 6}) + Int(3) + Int(4));
         },
         nullptr, kBadBindings},
        {"no bindings", [](TrapParts& t) { t.bindings.clear(); }, nullptr, kParsed},
        {"bytes after the message", [](TrapParts& t) { t.trailer = "x"; }, nullptr, kTrailingBytes},
    };
    // Each case starts from fresh default parts, so no change leaks into the next case.
    for (const Case& c : cases) {
        TrapParts parts;
        if (c.change)
            c.change(parts);
        std::string bytes = Trap(parts);
        if (c.raw)
            bytes = c.raw(bytes);
        TrapRecord r;
        EXPECT_EQ(Parse(bytes, r), c.expected) << c.what;
    }
}

// Every prefix, from zero bytes up to one byte short of the whole trap, must fail with a negative
// code. No cut point, whether inside a length, a tag or a value, may pass as a complete trap.
TEST(SnmpTrapParse, EveryTruncationFails)
{
    const std::string whole = Trap({});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        TrapRecord r;
        EXPECT_LT(Parse(whole.substr(0, n), r), 0) << n << " bytes";
    }
}

// Three bindings fill slots here: the address, the text and the integer. Only the first two are
// kept, and the leading OID binding is skipped.
TEST(SnmpTrapParse, SlotsTextsAndValueKinds)
{
    TrapParts t;
    // An OID value takes no slot; a third storable value is decoded and dropped.
    t.bindings = Bind(Oid({1, 3, 6, 1})) + Bind(Tlv(0x40, std::string("\xc0\xa8\xc8\x81", 4))) +
                 Bind(Tlv(0x04, std::string("a\x01"
                                            "b\r\n\0",
                                            6))) +
                 Bind(Int(99));
    TrapRecord r;
    ASSERT_EQ(Parse(Trap(t), r), kParsed);
    EXPECT_EQ(r.first.kind, kAddress);
    EXPECT_EQ(r.first.Text(), "192.168.200.129");
    EXPECT_EQ(r.second.kind, kText);
    EXPECT_EQ(r.second.Text(), "a.b"); // trailing controls removed, inner ones become '.'

    // The same record is reused; the new parse must set both slots, and a NULL value has the text
    // "NULL".
    t.bindings = Bind(Tlv(0x05, "")) + Bind(Int(-2));
    ASSERT_EQ(Parse(Trap(t), r), kParsed);
    EXPECT_EQ(r.first.Text(), "NULL");
    EXPECT_EQ(r.second.AsInt32(), -2);

    // Unsigned readers extend a first byte of 0x80 or more with one bits.
    t.bindings = Bind(Tlv(0x41, "\xff")) + Bind(Tlv(0x46, std::string("\x00\x80\x00\x00\x00\x00\x00\x00\x01", 9)));
    ASSERT_EQ(Parse(Trap(t), r), kParsed);
    EXPECT_EQ(r.first.Text(), "4294967295");
    EXPECT_EQ(r.second.Text(), "9223372036854775809");
}

// BER encodes the first two sub-identifiers as 40*X+Y, so 0x2B (43) gives 1 and 3. Bytes 0x81 0x00
// are base 128 with a continuation bit: 1*128+0 = 128.
TEST(SnmpTrapParse, ObjectIdentifierSplitsItsFirstSubIdentifier)
{
    std::uint32_t ids[8];
    int count = 0;
    const std::string bytes = Tlv(0x06, std::string("\x2b\x06\x81\x00", 4));
    std::size_t left = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // On success the parser returns a pointer just past the whole TLV and lowers left by the bytes
    // it used, here all of them.
    ASSERT_EQ(ParseBerObjectId(p, left, ids, 8, count), p + bytes.size());
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 3u);
    EXPECT_EQ(ids[2], 6u);
    EXPECT_EQ(ids[3], 128u);
}

// ---- the receiver ----

namespace {

// Runs TrapReceiver on its own thread against a temporary statistics folder. It collects the
// counters and the reported log errors so that tests can check them after Stop.
class TrapReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The receiver reads stop_ through this pointer; Stop's store of 1 is what ends its loop.
        setup_.stopFlag = &stop_;
        setup_.log = &log_;
        setup_.bindAddress = "127.0.0.1";
        fs::create_directories(dir_.path() / "stat");
        setup_.settings.path = (dir_.path() / "stat").string();
        setup_.settings.format = 0x100; // UTC
        setup_.counters = &counters_;
        setup_.waitMs = 50;
        // Every log error the receiver reports is collected here, so a test can count how many
        // reports one failure produced.
        setup_.reportLogError = [this](const std::string& text) { errors_.push_back(text); };
    }
    // Also ends and joins a receiver that the test did not stop itself; joinable makes a second
    // Stop harmless.
    void TearDown() override { Stop(); }

    void Start()
    {
        // The receiver reports its bound port through onBound. Start waits up to five seconds for
        // it, and every send and snmptrap target afterwards uses that port.
        std::promise<std::uint16_t> bound;
        auto future = bound.get_future();
        setup_.onBound = [&bound](std::uint16_t port) { bound.set_value(port); };
        thread_ = std::thread([this] { result_ = TrapReceiver(setup_); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        port_ = future.get();
    }
    int Stop()
    {
        stop_ = 1;
        if (thread_.joinable())
            thread_.join();
        return result_;
    }
    // Waits until the receiver has taken n datagrams.
    void AwaitReceived(std::uint64_t n)
    {
        // The wait's own result is ignored; the assertion then demands exactly n, so both too few
        // and too many datagrams fail.
        tsltest::WaitUntil([&] { return counters_.received.load() >= n; });
        ASSERT_EQ(counters_.received.load(), n);
    }

    void SendRaw(const std::string& bytes)
    {
        // A fresh UDP socket for each datagram, sent to the loopback address on the receiver's
        // port.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_GE(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(fd);
    }

    void SnmpTrap(std::vector<std::string> args)
    {
        // Runs net-snmp's snmptrap through env. Its persistent and config directories point into
        // the temporary folder, and MIBS is empty, so nothing from the host's configuration is
        // loaded.
        std::vector<std::string> argv = {"env", "SNMP_PERSISTENT_DIR=" + (dir_.path() / "snmp").string(),
                                         "SNMPCONFPATH=" + dir_.path().string(), "MIBS=", "snmptrap"};
        argv.insert(argv.end(), args.begin(), args.end());
        const tsl::CaptureResult r = tsl::RunAndCapture(argv, std::chrono::seconds(10), true);
        ASSERT_EQ(r.startError, 0);
        // The test fails if snmptrap could not start, did not exit normally, or exited with a
        // non-zero code; its output is printed with the failure.
        ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << r.output;
        ASSERT_EQ(r.wait.code, 0) << r.output;
    }
    std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }

    // The lines of the one statistics file, without its byte-order mark.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        const fs::path folder = dir_.path() / "stat";
        if (!fs::exists(folder))
            return lines;
        // Reads every file in the folder and keeps only lines that end in '\n'; a last line
        // without one is not returned.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string text = tsltest::ReadFile(entry.path());
            if (text.rfind("\xEF\xBB\xBF", 0) == 0)
                text.erase(0, 3);
            std::size_t start = 0;
            for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    tsltest::TempDir dir_;
    std::atomic<std::int32_t> stop_{0};
    CLogSNMP log_;
    TrapCounters counters_;
    TrapReceiverSetup setup_;
    std::thread thread_;
    int result_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::string> errors_;
};

// Matches the quoted time field: a two-digit day, a three-letter month, a four-digit year, the
// time of day, and the UTC suffix.
const std::string kTime = R"("\d{2}/[A-Za-z]{3}/\d{4}:\d{2}:\d{2}:\d{2} UTC")";

} // namespace

// Specific traps 4, 1 and 6 each write one line: the trap number, the agent, the time, then the
// two slots. In the third trap the OID binding takes no slot, so "job done" is its second slot.
TEST_F(TrapReceiverTest, LinesOfTraps146FromSnmptrap)
{
    Start();
    SnmpTrap({"-v", "1", "-c", "public", Target(), "1.3.6.1.4.1.9999", "127.0.0.2", "6", "4", "", "1.3.6.1.4.1.9999.1",
              "i", "17", "1.3.6.1.4.1.9999.2", "s", "A"});
    SnmpTrap({"-v", "1", "-c", "public", Target(), "1.3.6.1.4.1.9999", "127.0.0.3", "6", "1", "", "1.3.6.1.4.1.9999.1",
              "a", "127.0.0.5", "1.3.6.1.4.1.9999.2", "s", "printer one"});
    SnmpTrap({"-v", "1", "-c", "public", Target(), "1.3.6.1.4.1.9999", "127.1.2.3", "6", "6", "", "1.3.6.1.4.1.9999.1",
              "a", "127.9.8.7", "1.3.6.1.4.1.9999.3", "o", "1.3.6", "1.3.6.1.4.1.9999.2", "s", "job done"});
    // Other specific traps write nothing; a v2c notification does not decode.
    SnmpTrap({"-v", "1", "-c", "public", Target(), "1.3.6.1.4.1.9999", "127.0.0.2", "6", "5", "", "1.3.6.1.4.1.9999.1",
              "i", "5"});
    // The v2c notification is the one dropped datagram; the specific-5 trap is received but
    // neither written nor dropped.
    SnmpTrap({"-v", "2c", "-c", "public", Target(), "", "1.3.6.1.4.1.9999.0.4", "1.3.6.1.4.1.9999.1", "i", "17"});
    AwaitReceived(5);
    EXPECT_EQ(Stop(), 0);

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"("4", "127\.0\.0\.2", )" + kTime + R"(, "17", "A")")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(R"("1", "127\.0\.0\.3", )" + kTime + R"(, "127\.0\.0\.5", "printer one")")))
        << lines[1];
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex(R"("6", "127\.1\.2\.3", )" + kTime + R"(, "127\.9\.8\.7", "job done")")))
        << lines[2];
    EXPECT_EQ(counters_.written.load(), 3u);
    EXPECT_EQ(counters_.dropped.load(), 1u);
}

TEST_F(TrapReceiverTest, LocalTimeCarriesTheZoneOffset)
{
    // With local time, the time field ends in a signed four-digit zone offset, and the file name
    // carries the year and month.
    setup_.settings.format = 0x12; // monthly file, UTF-8, local time
    Start();
    SnmpTrap({"-v", "1", "-c", "public", Target(), "1.3.6.1.4.1.9999", "127.0.0.2", "6", "4", "", "1.3.6.1.4.1.9999.1",
              "i", "-3", "1.3.6.1.4.1.9999.2", "s", "B"});
    AwaitReceived(1);
    Stop();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"("4", "127\.0\.0\.2", "[^"]+ [+-]\d{4}", "-3", "B")")))
        << lines[0];
    const auto entry = *fs::directory_iterator(dir_.path() / "stat");
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex(R"(statistic-\d{4}-\d{2}\.log)")));
}

TEST_F(TrapReceiverTest, EmptyOversizedAndMalformedDatagramsAreDroppedAndTheReceiverGoesOn)
{
    Start();
    // An empty datagram, 5000 bytes of 0x30, and a sequence with an indefinite length. All three
    // are counted as received and dropped, and the valid trap sent after them is still written.
    SendRaw(std::string());
    SendRaw(std::string(5000, '\x30'));
    SendRaw("\x30\x80garbage");
    TrapParts t;
    // Only the agent address differs from the default trap, so the written line shows that address
    // in its second field.
    t.agent = Tlv(0x40, std::string("\x7f\x00\x00\x09", 4));
    SendRaw(Trap(t));
    AwaitReceived(4);
    EXPECT_EQ(Stop(), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"("4", "127\.0\.0\.9", )" + kTime + R"(, "17", "A")")))
        << lines[0];
    EXPECT_EQ(counters_.dropped.load(), 3u);
}

TEST_F(TrapReceiverTest, LogFailuresAreReportedOnceAndTheReceiverKeepsRunning)
{
    // A regular file stands where the statistics folder's parent should be, so the log cannot
    // create the folder and every write fails.
    tsltest::WriteFile(dir_.path() / "file", "a file where the folder should be");
    setup_.settings.path = (dir_.path() / "file" / "stat").string();
    Start();
    SendRaw(Trap({}));
    SendRaw(Trap({}));
    AwaitReceived(2);
    EXPECT_EQ(Stop(), 0);
    // Two failed writes produce one report: the receiver keeps running and writes nothing.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("Statistics log error: "), std::string::npos);
    EXPECT_EQ(counters_.written.load(), 0u);
}

TEST_F(TrapReceiverTest, BindFailureReturnsTheSocketError)
{
    setup_.bindAddress = "192.0.2.1"; // not a local address
    // Called on the test thread with no onBound. A failed bind returns a non-zero socket error
    // instead of running.
    EXPECT_NE(TrapReceiver(setup_), 0);
}

TEST(StatisticsLog, ConfigurationFromTheSettings)
{
    tsltest::TempDir dir;
    CLogSNMP log;
    StatisticSettings s;
    s.path = dir.path().string();
    // These settings are applied by ConfigureStatisticsLog; the test then checks the level, the
    // file name built from the %Y pattern, and the absence of header lines.
    s.format = 0x3;
    s.name = "stats-%Y.log";
    s.sizeKb = 0x00500000; // 5 GiB: the product needs 64 bits
    ConfigureStatisticsLog(log, s);
    EXPECT_EQ(log.GetLevel(), 6);
    ZEL::CLogContext context;
    context.mark = L"\"4\", ";
    log.Log(context, 6, "x"); // without a tag: the local placeholder address
    const auto entry = *fs::directory_iterator(dir.path());
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex(R"(stats-\d{4}\.log)")));
    std::string text = tsltest::ReadFile(entry.path());
    EXPECT_NE(text.find("\"4\", \"-\", \"127.0.0.1\", \""), std::string::npos) << text;
    EXPECT_EQ(text.find("==="), std::string::npos); // no header lines
}
