// CtslAccess against the simulator over real loopback sockets.
#include "sim_fixture.h"

#include "platform/format.h"
#include "testing/ports/refusing_port.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <unistd.h>

using namespace simtest;
using namespace ZEL;

// Three GETFs on one client: the P and D flags pick those versions, and a path with only a deleted
// version answers with the letter X when no flag is given.
TEST_F(SimTest, FetchesEachVersionScrambled)
{
    Start();
    auto c = Client();
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml P \r\n"), 0);
    EXPECT_TRUE(c.IsScrambled());
    const char* body = c.Receive5();
    ASSERT_NE(body, nullptr) << c.GetErrorText();
    EXPECT_EQ(std::string(body, c.GetBodyLength()), "<tsl-inst>production</tsl-inst>");
    // The received body is followed by a NUL byte, one past its length.
    EXPECT_EQ(body[c.GetBodyLength()], '\0');
    EXPECT_EQ(c.GetFileFlags(), "P");
    // GetFileTime reports only the upper 32 bits of the 64-bit file time.
    EXPECT_EQ(c.GetFileTime(), static_cast<std::uint32_t>(FileTime(1700000000, 123456700) >> 32));
    EXPECT_TRUE(c.IsConnected()); // a complete body leaves the connection open

    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml D \r\n"), 0);
    ASSERT_NE(c.Receive5(), nullptr);
    EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), "<tsl-inst>development</tsl-inst>");
    EXPECT_EQ(c.GetFileFlags(), "D");

    ASSERT_EQ(c.SendCommand("GETF /ROT/gone.xml\r\n"), 0);
    ASSERT_NE(c.Receive5(), nullptr);
    EXPECT_EQ(c.GetFileFlags(), "X");

    // The transcript keeps each command without its CR LF, trailing space included.
    EXPECT_EQ(sim->Commands(),
              (std::vector<std::string>{"GETF /ROT/r1.xml P ", "GETF /ROT/r1.xml D ", "GETF /ROT/gone.xml"}));
    EXPECT_EQ(sim->ConnectionCount(), 3); // one connection per command
}

// The STAT reply text is "HIGH,LOW LETTERS". It gives the two 32-bit halves of the chosen
// version's time in decimal, then the letters of every version present, here D before P.
TEST_F(SimTest, StatCarriesTheExactTimeAndLetters)
{
    Start();
    auto c = Client();
    ASSERT_EQ(c.SendCommand("STAT /ROT/r1.xml D \r\n"), 0);
    EXPECT_EQ(c.Receive4(), 200);
    const std::uint64_t t = FileTime(1700000100, 999999900);
    EXPECT_EQ(c.GetReplyText(),
              tsl::Format("%lu,%lu DP", static_cast<std::uint32_t>(t >> 32), static_cast<std::uint32_t>(t)));
}

// Increment 0 turns scrambling off even with a nonzero key. The client still reports scrambling,
// yet a raw socket writing plain text gets a plain "200 " reply.
TEST_F(SimTest, IncrementZeroTravelsPlainWhateverTheKey)
{
    options.increment = 0;
    options.key = 0x12345678;
    Start();
    auto c = Client();
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_TRUE(c.IsScrambled()); // the key alone counts
    ASSERT_NE(c.Receive5(), nullptr);
    EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), "<tsl-inst>production</tsl-inst>");

    // A plain peer reads the same conversation without any scrambler.
    tsl::net::Socket raw;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", sim->Port(), 3000, raw), 0u);
    // 600 bytes hold the whole greeting in one read. Its content is not checked here.
    char buf[600];
    long n = tsl::net::RecvSome(raw, buf, sizeof buf, 3000);
    ASSERT_GT(n, 0);
    ASSERT_EQ(tsl::net::SendAll(raw, std::string("STAT /ROT/r1.xml\r\n")), 0u);
    n = tsl::net::RecvSome(raw, buf, sizeof buf, 3000);
    ASSERT_GT(n, 4);
    EXPECT_EQ(std::string(buf, 4), "200 ");
}

// Replays the scrambling by hand over a raw socket, with the greeting read as plain bytes. A fresh
// scrambler seeded with the greeting's increment and key decodes the reply, so the server's
// sending stream starts from its own state, apart from the bytes it received.
TEST_F(SimTest, WireBytesAreScrambledWithTheGreetingValues)
{
    options.increment = 3;
    options.key = 0x41;
    Start();
    tsl::net::Socket raw;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", sim->Port(), 3000, raw), 0u);
    char greeting[600];
    ASSERT_GT(tsl::net::RecvSome(raw, greeting, sizeof greeting, 3000), 0);
    std::string command = "STAT /ROT/r1.xml\r\n";
    ZEL::CScrambler tx(3, 0x41), rx(3, 0x41);
    tx.Encode(command.data(), command.size());
    EXPECT_EQ(static_cast<unsigned char>(command[0]), 'S' ^ 0x41); // first byte masked by the key
    ASSERT_EQ(tsl::net::SendAll(raw, command), 0u);
    char reply[300];
    long n = tsl::net::RecvSome(raw, reply, sizeof reply, 3000);
    ASSERT_GT(n, 4);
    // Before decoding, the reply's first four bytes differ from the plain code.
    EXPECT_NE(std::string(reply, 4), "200 ");
    rx.Decode(reply, static_cast<std::size_t>(n));
    EXPECT_EQ(std::string(reply, 4), "200 ");
}

// Greeting fields in order: code, server word, version, increment and key, name, greeting number,
// and the database time as HIGH,LOW. With "0,0" the client does not scramble.
TEST_F(SimTest, PlainGreetingFields)
{
    options.greeting = "200 tslServer V3.1.0.284 0,0 Main 7 30,400\r\n";
    options.increment = 0;
    options.key = 0;
    Start();
    auto c = Client();
    ASSERT_EQ(c.Connect(), 0);
    EXPECT_FALSE(c.IsScrambled());
    EXPECT_EQ(c.GetServerVersion(), "V3.1.0.284");
    EXPECT_EQ(c.GetVersionNumbers()[3], 284);
    EXPECT_EQ(c.GetServerName(), "Main");
    EXPECT_EQ(c.GetGreetingNumber(), 7);
    // A greeting number without a comma part leaves the second value at -9999.
    EXPECT_EQ(c.GetSecondGreetingValue(), -9999);
    EXPECT_EQ(c.GetDatabaseTime(), (30ull << 32) + 400);
    EXPECT_EQ(c.GetErrorCode(), 0);
}

// Each row gives a greeting, the client variant, Connect's result, the error text and the error
// code. The same "220" greeting yields different texts for Common and Admin, and the malformed
// version reads differently in Common and Console.
TEST_F(SimTest, GreetingFailuresGiveTheirNumbers)
{
    struct Case {
        std::string greeting;
        AccessVariant variant;
        int result;
        std::string text;
        int code;
    } cases[] = {
        {"200 tslServer V4.0.0.0 1,2 Main 7 1,2\r\n", AccessVariant::Common, 6, "Wrong server version", 4},
        {"220 ftp server ready\r\n", AccessVariant::Common, 4, "Wrong server name", 0},
        {"220 ftp server ready\r\n", AccessVariant::Admin, 4, "Wrong server", 0},
        {"200 tslServer V3.1 1,2 Main 7 1,2\r\n", AccessVariant::Common, 5, "Server response format_3: V3.1", 0},
        {"200 tslServer V3.1 1,2 Main 7 1,2\r\n", AccessVariant::Console, 5, "Server response format: 3.1", 0},
        {"200 tslServer V3.1.0.1 12 Main 7 1,2\r\n", AccessVariant::Common, 5, "Server response format_4: 12", 0},
    };
    Start();
    for (const auto& k : cases) {
        auto o = options;
        o.greeting = k.greeting;
        // SetOptions changes the running simulator, so no row needs a restart.
        sim->SetOptions(o);
        auto c = Client(k.variant);
        EXPECT_EQ(c.Connect(), k.result) << k.greeting;
        EXPECT_EQ(c.GetErrorText(), k.text);
        EXPECT_EQ(c.GetErrorCode(), k.code);
        EXPECT_FALSE(c.IsConnected());
        // A failed greeting leaves the increment at 0 and the client unconnected.
        EXPECT_EQ(c.GetIncrement(), 0u);
        // SendCommand answers with the code, or the connect result where the code is 0.
        EXPECT_EQ(c.SendCommand("STAT /x\r\n"), k.code != 0 ? k.code : k.result);
    }
    // No row gets past the greeting, so the simulator records no command.
    EXPECT_TRUE(sim->Commands().empty());
}

TEST_F(SimTest, VersionLimit)
{
    options.version = "V3.9.9.9";
    Start();
    auto c = Client();
    EXPECT_EQ(c.Connect(), 0);
}

// A greeting of exactly 512 bytes with no CR LF, on a connection held open by noReply and holdMs.
// Connect must finish on the byte count alone, with neither a line end nor a close to end it. With
// "7,0" the Common client reads greeting number 1 and second value 0, and still reads the database
// time.
TEST_F(SimTest, GreetingOf512BytesWithoutLineEnd)
{
    std::string g = "200 tslServer V3.1.0.284 0,0 Main 7,0 30,400 ";
    g += std::string(512 - g.size(), 'x');
    ASSERT_EQ(g.size(), 512u);
    options.greeting = g;
    options.noReply = true;
    options.holdMs = 500;
    Start();
    auto c = Client();
    ASSERT_EQ(c.Connect(), 0) << c.GetErrorText();
    EXPECT_EQ(c.GetGreetingNumber(), 1);
    EXPECT_EQ(c.GetSecondGreetingValue(), 0);
    EXPECT_EQ(c.GetDatabaseTime(), (30ull << 32) + 400);
}

// Seven-byte pieces 30 ms apart arrive over several reads and still parse. A greeting delayed 300
// ms then exceeds a first wait of 50 ms, and Connect gives result 3 with "Receive1" and code 0.
TEST_F(SimTest, GreetingInPiecesAndTooLate)
{
    options.splitBytes = 7;
    options.splitPauseMs = 30; // longer than the 10 ms between chunks: several reads
    Start();
    auto c = Client();
    ASSERT_EQ(c.Connect(), 0) << c.GetErrorText();
    EXPECT_EQ(c.GetServerName(), "tslServerSim");

    auto late = options;
    late.splitBytes = 0;
    late.greetingDelayMs = 300;
    sim->SetOptions(late);
    AccessOptions quick = client;
    quick.firstWaitMs = 50;
    CtslAccess impatient("127.0.0.1", sim->Port(), quick);
    EXPECT_EQ(impatient.Connect(), 3);
    EXPECT_EQ(impatient.GetErrorText(), "Receive1");
    EXPECT_EQ(impatient.GetErrorCode(), 0);
}

// Refused and reset connections both end Connect with result 3 at "Receive1".
TEST_F(SimTest, RefusedResetAndUnreachable)
{
    options.refuse = true;
    Start();
    auto c = Client();
    EXPECT_EQ(c.Connect(), 3);
    EXPECT_EQ(c.GetErrorText(), "Receive1");

    auto o = options;
    o.refuse = false;
    o.reset = true;
    sim->SetOptions(o);
    EXPECT_EQ(c.Connect(), 3);
    EXPECT_EQ(c.GetErrorText(), "Receive1");

    // The simulator is stopped and a port that refuses connections is used instead. SendCommand
    // then reports 10060, with the host and port in its text.
    sim->Stop();
    const tsltest::RefusingPort closed;
    const std::uint16_t port = closed.port();
    CtslAccess gone("127.0.0.1", port, client);
    EXPECT_EQ(gone.SendCommand("STAT /x\r\n"), 10060);
    EXPECT_EQ(gone.GetErrorText(), tsl::Format("connect: 127.0.0.1:%d", port));

    // A 128-character host name fails as an unknown host, with result 2.
    CtslAccess longHost(std::string(128, 'h'), port, client);
    EXPECT_EQ(longHost.Connect(), 2);
    EXPECT_EQ(longHost.GetErrorText(), tsl::Format("Unknown host: %s:%d", std::string(128, 'h'), port));
}

// Announced lengths up to 1000000 are accepted, and one byte more is refused with text "Response"
// and the reply code 200. A body ending 10 bytes early reports the bytes it got: r1.xml holds 31
// bytes, so the code is 31 - 10 = 21.
TEST_F(SimTest, BodyLimits)
{
    Start();
    struct Case {
        std::optional<std::uint32_t> announce;
        std::uint32_t shortBy;
        bool ok;
        std::string error;
        std::int32_t code;
    } cases[] = {
        {0u, 0, true, "", 0},
        {1000000u, 0, true, "", 0},
        {1000001u, 0, false, "Response", 200},
        {std::nullopt, 10, false, "Filelength don't match", 31 - 10},
    };
    for (const auto& k : cases) {
        auto o = options;
        o.announceLength = k.announce;
        o.bodyShort = k.shortBy;
        sim->SetOptions(o);
        auto c = Client();
        ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
        const char* body = c.Receive5();
        EXPECT_EQ(body != nullptr, k.ok) << c.GetErrorText();
        if (k.ok) {
            // A successful body is as long as announced, 0 included.
            EXPECT_EQ(c.GetBodyLength(), *k.announce);
            EXPECT_EQ(body[c.GetBodyLength()], '\0');
        } else {
            EXPECT_EQ(c.GetErrorText(), k.error);
            EXPECT_EQ(c.GetErrorCode(), k.code);
            // A failed body leaves the client disconnected.
            EXPECT_FALSE(c.IsConnected());
        }
    }
}

// A fixed reply answers every command. Receive4 returns its code 451 and the reply text without
// the code, and Receive5 fails at "Response" with 451 as the error code.
TEST_F(SimTest, AnyReplyCodeAndNoReply)
{
    options.fixedReply = "451 busy right now";
    Start();
    auto c = Client();
    ASSERT_EQ(c.SendCommand("STAT /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.Receive4(), 451);
    EXPECT_EQ(c.GetReplyText(), "busy right now");
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.Receive5(), nullptr);
    EXPECT_EQ(c.GetErrorText(), "Response");
    EXPECT_EQ(c.GetErrorCode(), 451);

    // A server that never answers holds the client no longer than its wait.
    auto o = options;
    o.fixedReply.reset();
    o.noReply = true;
    sim->SetOptions(o);
    // firstWaitMs 100 bounds each read on a silent server.
    AccessOptions quick = client;
    quick.firstWaitMs = 100;
    CtslAccess waiting("127.0.0.1", sim->Port(), quick);
    ASSERT_EQ(waiting.SendCommand("STAT /ROT/r1.xml\r\n"), 0);
    // Starting from "old" shows that a timed-out Receive3 empties the line.
    std::string line = "old";
    EXPECT_EQ(waiting.Receive3(line), 0);
    EXPECT_EQ(line, "");
    // Receive4 and Receive2 also return 0 on silence. The error text then names the last reader
    // that timed out.
    EXPECT_EQ(waiting.Receive4(), 0);
    EXPECT_EQ(waiting.Receive2(), 0);
    EXPECT_EQ(waiting.GetErrorText(), "Receive2");
}

// Replies arrive a byte at a time with 2 ms pauses, yet Receive3 still yields whole lines. A '-'
// after the code marks every line but the last.
TEST_F(SimTest, RepliesSplitIntoSingleBytes)
{
    options.splitBytes = 1;
    options.splitPauseMs = 2;
    Start();
    auto c = Client();
    ASSERT_EQ(c.SendCommand("LIST / en\r\n"), 0);
    std::string line;
    std::vector<std::string> lines;
    while (c.Receive3(line) == 1) {
        lines.push_back(line);
        if (line[3] != '-')
            break;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "200-C ROT Router\r\n");
    EXPECT_EQ(lines[1], "200-O PRX Proxies\r\n");
    EXPECT_EQ(lines[2], "200 S SRV1 Server\r\n");
    std::vector<std::string> slots(4);
    // SplitResponse with 3 fields fills slots 1 to 3 with the letter, name and text of the line,
    // and returns 3.
    EXPECT_EQ(SplitResponse(lines[1], slots, 3), 3);
    EXPECT_EQ(slots[1], "O");
    EXPECT_EQ(slots[2], "PRX");
    EXPECT_EQ(slots[3], "Proxies");
}

// The body is descrambled piece by piece as it arrives: however the stream is cut, the body
// and the reply that follows come out plain.
TEST_F(SimTest, ScrambledBodyInPiecesOfAnySize)
{
    // 70000 bytes exceed the largest piece of 65536, so every piece size cuts the body. (i * 7919)
    // >> 3 makes neighbouring bytes differ, so a piece descrambled at the wrong offset would show.
    std::string contents(70000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>((i * 7919u) >> 3);
    Put("ROT/big.xml", contents);
    Start();
    // 4093 leaves a partial last piece, and 1 and 2 cut the stream between every byte or pair.
    for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(4093), std::size_t(65536)}) {
        auto o = options;
        o.splitBytes = piece;
        o.splitPauseMs = 0;
        sim->SetOptions(o);
        auto c = Client();
        ASSERT_EQ(c.SendCommand("GETF /ROT/big.xml\r\n"), 0);
        ASSERT_TRUE(c.IsScrambled());
        const char* body = c.Receive5();
        ASSERT_NE(body, nullptr) << piece << ": " << c.GetErrorText();
        EXPECT_EQ(std::string(body, c.GetBodyLength()), contents) << piece;
        // The stream's state is in step after the body: the next reply reads plain.
        ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
        ASSERT_NE(c.Receive5(), nullptr) << piece << ": " << c.GetErrorText();
        EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), "<tsl-inst>production</tsl-inst>") << piece;
    }
}

TEST_F(SimTest, OverlongLinesAreBounded)
{
    Start();
    // The handler answers LONG with a line of 70004 characters, beyond any line limit of the
    // client.
    sim->SetHandler("LONG", [](tslsim::CSession& s) { s.Reply("200 " + std::string(70000, 'y')); });
    auto c = Client();
    ASSERT_EQ(c.SendCommand("LONG\r\n"), 0);
    std::string line;
    // Receive3 keeps kMaxLine characters, returns -1 and reports kLineTooLong.
    EXPECT_EQ(c.Receive3(line), -1);
    EXPECT_EQ(c.GetErrorText(), "Receive3");
    EXPECT_EQ(c.GetErrorCode(), CtslAccess::kLineTooLong);
    EXPECT_EQ(line.size(), CtslAccess::kMaxLine);

    ASSERT_EQ(c.SendCommand("LONG\r\n"), 0);
    // Receive4 reads the same overlong reply as code 200 and keeps 255 characters of its line.
    EXPECT_EQ(c.Receive4(), 200);
    EXPECT_EQ(c.GetReplyLine().size(), 255u);
}

TEST_F(SimTest, LongCommandsAreNotSent)
{
    Start();
    auto c = Client();
    // The length is checked before connecting: 512 characters are refused with 10040 and "send",
    // and the simulator counts no connection.
    EXPECT_EQ(c.SendCommand("LIST " + std::string(507, 'a')), 10040);
    EXPECT_EQ(c.GetErrorText(), "send");
    EXPECT_EQ(sim->ConnectionCount(), 0);
    EXPECT_EQ(c.SendCommand("LIST " + std::string(506, 'a')), 0); // 511 characters go
}

// ReceiveFile returns 0 for a whole file, 1 for a short body, and 2 when the target cannot be
// created, with error code 3.
TEST_F(SimTest, ReceiveFileWritesWholeFilesOnly)
{
    Start();
    tsltest::TempDir out("recv");
    const fs::path target = out.path() / "r1.xml";
    auto c = Client();
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.ReceiveFile(target.string()), 0) << c.GetErrorText();
    EXPECT_EQ(tsltest::ReadFile(target), "<tsl-inst>production</tsl-inst>");

    // A link planted under the target name is replaced, never written through.
    const fs::path victim = out.path() / "victim";
    tsltest::WriteFile(victim, "keep");
    const fs::path link = out.path() / "link.xml";
    fs::create_symlink(victim, link);
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml D\r\n"), 0);
    EXPECT_EQ(c.ReceiveFile(link.string()), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(tsltest::ReadFile(link), "<tsl-inst>development</tsl-inst>");
    EXPECT_EQ(tsltest::ReadFile(victim), "keep");

    // A short body leaves the old file as it was and no temporary file behind.
    auto o = options;
    o.bodyShort = 5;
    sim->SetOptions(o);
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml D\r\n"), 0);
    // The body stops 5 bytes early, so the result is 1 and the target keeps its production
    // content.
    EXPECT_EQ(c.ReceiveFile(target.string()), 1);
    EXPECT_EQ(tsltest::ReadFile(target), "<tsl-inst>production</tsl-inst>");
    sim->SetOptions(options);

    const std::string missing = (out.path() / "no/such/folder/f.xml").string();
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.ReceiveFile(missing), 2);
    EXPECT_EQ(c.GetErrorText(), "CreateFile: " + missing);
    EXPECT_EQ(c.GetErrorCode(), 3); // path not found

    // Exactly three entries remain, so neither the replaced link nor the short body left a
    // temporary file behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.path()))
        ++entries;
    EXPECT_EQ(entries, 3); // r1.xml, victim, link.xml
}

// Authenticate returns 0 for a good password and 1 for a wrong one, also with a non-ASCII password
// byte. The user is sent as EncodeLetters of the name with the session's key and increment, and
// both EncodeCredential forms give the same text.
TEST_F(SimTest, AuthenticateWithTheLetterEncoding)
{
    options.users["admin"] = "s3cr\xE9t";
    Start();
    auto c = Client();
    EXPECT_EQ(c.Authenticate("admin", "s3cr\xE9t"), 0);
    EXPECT_EQ(c.Authenticate("admin", "wrong"), 1);
    const std::string user = tslAccess::EncodeLetters("admin", options.key, options.increment, 80);
    EXPECT_EQ(c.EncodeCredential("admin"), user);
    char buffer[80];
    c.EncodeCredential(sizeof buffer, buffer, "admin");
    EXPECT_EQ(std::string(buffer), user);
    // The transcript keeps the user and never the password.
    EXPECT_EQ(sim->Commands(), (std::vector<std::string>{"AUTH " + user + " ********", "AUTH " + user + " ********"}));

    // Servers before build 780 know no logins: nothing is sent.
    auto o = options;
    o.version = "V3.1.0.779";
    sim->SetOptions(o);
    // Even a wrong password returns 0 here, since no AUTH goes out.
    EXPECT_EQ(c.Authenticate("admin", "wrong"), 0);
    EXPECT_EQ(sim->Commands().size(), 2u);
}

// The same "7,0" greeting number reads as 1 in the Common, Admin and Applet variants and as 7 in
// Console. Console also leaves the database time at 0.
TEST_F(SimTest, AdminAndConsoleReadTheGreetingInOneScan)
{
    options.greetingNumber = "7,0";
    options.databaseTime = (30ull << 32) + 400;
    Start();
    auto common = Client(AccessVariant::Common);
    ASSERT_EQ(common.Connect(), 0);
    EXPECT_EQ(common.GetGreetingNumber(), 1);
    auto admin = Client(AccessVariant::Admin);
    ASSERT_EQ(admin.Connect(), 0);
    EXPECT_EQ(admin.GetGreetingNumber(), 1);
    EXPECT_EQ(admin.GetServerVersion(), "V3.1.0.800");
    EXPECT_EQ(admin.GetDatabaseTime(), (30ull << 32) + 400);
    auto console = Client(AccessVariant::Console);
    ASSERT_EQ(console.Connect(), 0);
    EXPECT_EQ(console.GetGreetingNumber(), 7);
    EXPECT_EQ(console.GetDatabaseTime(), 0u); // unread after the comma
    auto applet = Client(AccessVariant::Applet);
    ASSERT_EQ(applet.Connect(), 0);
    EXPECT_EQ(applet.GetGreetingNumber(), 1);

    // The one-scan builds do not report a malformed increment and key.
    auto o = options;
    o.greeting = "200 tslServer V3.1.0.1 x,y Main 7 1,2\r\n";
    sim->SetOptions(o);
    // With "x,y" as increment and key, Admin still connects, while Common fails with result 5.
    EXPECT_EQ(admin.Connect(), 0);
    EXPECT_EQ(Client().Connect(), 5);
}

// With replies delayed 300 ms, a Common client asked to wait 0 ms reads nothing. Console ignores
// the given waits and receives '2', the first byte of the reply.
TEST_F(SimTest, ConsoleAlwaysWaitsItsOwnFirstWait)
{
    options.replyDelayMs = 300;
    Start();
    char c = 0;
    auto common = Client(AccessVariant::Common);
    ASSERT_EQ(common.SendCommand("USEV /x P\r\n"), 0);
    EXPECT_EQ(common.ReceiveBytes(&c, 1, 0, 0), 0); // the caller's wait: nothing yet
    auto console = Client(AccessVariant::Console);
    ASSERT_EQ(console.SendCommand("USEV /x P\r\n"), 0);
    EXPECT_EQ(console.ReceiveBytes(&c, 1, 0, 0), 1); // its own 3000 ms
    EXPECT_EQ(c, '2');
}

// Without a connection, ReceiveBytes returns -10, and Receive4 returns -7 with -10 kept as the
// error code. Receive5 returns null and ReceiveFile returns 1.
TEST_F(SimTest, ReadersWithoutAConnection)
{
    Start();
    auto c = Client();
    char b[4];
    EXPECT_EQ(c.ReceiveBytes(b, 4, 10, 10), -10);
    EXPECT_EQ(c.Receive4(), -7);
    EXPECT_EQ(c.GetErrorText(), "Receive4");
    EXPECT_EQ(c.GetErrorCode(), -10);
    EXPECT_EQ(c.Receive5(), nullptr);
    EXPECT_EQ(c.GetErrorText(), "Receive5");
    EXPECT_EQ(c.ReceiveFile((tree.path() / "x").string()), 1);
}
