// Client sessions over real loopback sockets: greeting, command reading, the verb table, relay
// and the upstream failure window, with the central-server simulator upstream.
#include "proxy_fixture.h"

#include "platform/syscalls.h"
#include "tslCommon/tslAccess/CtslAccess.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace proxy;

namespace {

constexpr std::uint64_t kTime = 0x01DA1234ABCDEF00ull;

class SessionTest : public ProxyFixture {};

TEST(SessionTiming, SettingGivesBackTheTimingItReplaced)
{
    SessionTiming first;
    first.connectWaitMs = 111;
    tsltest::SeamGuard held(SetSessionTiming, first);
    SessionTiming second;
    second.connectWaitMs = 222;
    second.nowSeconds = [] { return std::int64_t(5); };
    EXPECT_EQ(SetSessionTiming(second).connectWaitMs, 111);
    const SessionTiming back = SetSessionTiming(SessionTiming());
    EXPECT_EQ(back.connectWaitMs, 222);
    ASSERT_TRUE(back.nowSeconds);
    EXPECT_EQ(back.nowSeconds(), 5);
    EXPECT_EQ(GetSessionTiming().connectWaitMs, SessionTiming().connectWaitMs);
}

TEST_F(SessionTest, OnlineGreetingIsTheServersOwnAndHeloIsTheProxys)
{
    std::string greeting;
    const std::string answer = Ask(port_, "HELO\r\n", &greeting);
    EXPECT_EQ(greeting.rfind("200 tslServer V3.1.0.800 66051,1245391901 tslServerSim 7 ", 0), 0u) << greeting;
    // The proxy's own version and the client's scrambler values; the copy's name and number.
    EXPECT_EQ(answer, "200 tslProxy V9.8.7.6 66051,1245391901 CopiedServer 42\r\n");
    EXPECT_EQ(CountCommands("HELO"), 0);
}

TEST_F(SessionTest, OfflineGreetingFromTheCopyWithAndWithoutScrambling)
{
    TakeServerAway();
    SetServerDbTime((std::uint64_t(0x01D9) << 32) | 0x12345678u);
    RawClient scrambled;
    ASSERT_TRUE(scrambled.Connect(port_));
    EXPECT_EQ(scrambled.greeting().rfind("200 tslServer V3.1.0.777 ", 0), 0u) << scrambled.greeting();
    EXPECT_NE(scrambled.greeting().find(" CopiedServer 42 473,305419896\r\n"), std::string::npos)
        << scrambled.greeting();
    EXPECT_NE(scrambled.increment(), 0u);
    EXPECT_NE(scrambled.key(), 0u);
    scrambled.Send("HELO\r\n");
    EXPECT_EQ(scrambled.ReadAll(),
              tsl::Format("200 tslProxy V9.8.7.6 %u,%u CopiedServer 42\r\n", scrambled.increment(), scrambled.key()));

    ObjectBlock().scrambled = 0;
    RawClient plain;
    ASSERT_TRUE(plain.Connect(port_));
    EXPECT_NE(plain.greeting().find(" 0,0 CopiedServer 42 "), std::string::npos) << plain.greeting();
    plain.Send("HELO\r\n");
    EXPECT_EQ(plain.ReadAll(), "200 tslProxy V9.8.7.6 0,0 CopiedServer 42\r\n");
}

TEST_F(SessionTest, LongLineGetsItsAnswerAndAnOrderlyClose)
{
    // The proxy reads a command of 255 bytes; the rest of the line is still coming when it
    // answers. The client must get the answer and the end of the connection, not a reset.
    TakeServerAway();
    ObjectBlock().scrambled = 0;
    const std::string line = "HELO " + std::string(std::size_t(1) << 20, 'x') + "\r\n";
    for (int i = 0; i < 5; ++i) {
        tsl::net::Socket s;
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", port_, 5000, s), 0u);
        EXPECT_EQ(tsl::net::SendAll(s, line, 30000), 0u) << i;
        std::string got;
        char buffer[65536];
        tsl::DWORD err = 0;
        long n = 0;
        while ((n = tsl::net::RecvSome(s, buffer, sizeof buffer, 30000, &err)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << i << ": error " << err;
        EXPECT_NE(got.find("\r\n200 tslProxy V9.8.7.6 0,0 CopiedServer 42\r\n"), std::string::npos) << i << ": " << got;
    }
}

TEST_F(SessionTest, LongOfflineGreetingIsCutWithItsLineEnd)
{
    TakeServerAway();
    ObjectBlock().serverVersion = "V" + std::string(62, '9');
    ObjectBlock().serverName = std::string(31, 'n');
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    EXPECT_EQ(c.greeting().size(), 127u);
    EXPECT_EQ(c.greeting().substr(125), "\r\n");
}

TEST_F(SessionTest, GreetingInPiecesReachesTheClientWhole)
{
    // Each piece waits long enough to arrive on its own; all together stay well inside the
    // one idle second of the greeting.
    struct Case {
        std::size_t piece;
        int pauseMs;
    } cases[] = {{40, 200}, {14, 100}, {1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        tslsim::SimOptions o;
        o.databaseTime = kTime;
        o.splitBytes = c.piece;
        o.splitPauseMs = c.pauseMs;
        StartSimulator(o);
        Settings().ServerPort = sim_->Port();
        std::string greeting;
        const std::string answer = Ask(port_, "HELO\r\n", &greeting);
        EXPECT_EQ(greeting, tsl::Format("200 tslServer V3.1.0.800 66051,1245391901 tslServerSim 7 %lu,%lu\r\n",
                                        static_cast<std::uint32_t>(kTime >> 32), static_cast<std::uint32_t>(kTime)));
        EXPECT_EQ(answer, "200 tslProxy V9.8.7.6 66051,1245391901 CopiedServer 42\r\n");
    }
}

TEST_F(SessionTest, VerbTable)
{
    struct Case {
        const char* command;
        const char* answerStart;
    };
    const Case cases[] = {
        {"helo\r\n", "509 unknown command\r\n"},
        {"XYZW /a\r\n", "509 unknown command\r\n"},
        {"HI\r\n", "509 unknown command\r\n"},
        {"HELOX\r\n", "200 tslProxy V9.8.7.6 "}, // five letters beginning with a verb
        {"USEV 1 2\r\n", "200 OK\r\n"},          // relayed: the simulator's answer
        {"STAT /none.txt\r\n", "550 0,0 - not found\r\n"},
    };
    for (const Case& c : cases) {
        const std::string answer = Ask(port_, c.command);
        EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << c.command << " -> " << answer;
    }
}

TEST_F(SessionTest, OfflineVerbsAnsweredByTheProxy)
{
    TakeServerAway();
    EXPECT_EQ(Ask(port_, "STAT /a.txt\r\n"), "559 No server connection\r\n");
    EXPECT_EQ(Ask(port_, "GETD /a.txt\r\n"), "559 No server connection\r\n");
    EXPECT_EQ(Ask(port_, "PUTD /a.txt 3\r\n"), "559 No server connection\r\n");
    LogMark mark;
    EXPECT_EQ(Ask(port_, "USEV x\r\n"), "200 OK\r\n");
    EXPECT_TRUE(mark.Has("USEV in offline mode"));
    // No item list in the cache: the answer of a server without that list.
    EXPECT_EQ(Ask(port_, "LIST /ROT/\r\n"), "550 Object /ROT/ not found\r\n");
}

TEST_F(SessionTest, QuitWithoutLineEndClosesWithoutAnswer)
{
    LogMark mark;
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    c.Send("QUIT");
    EXPECT_EQ(c.ReadAll(), "");
    EXPECT_TRUE(mark.Has("Command: 'QUIT'"));
    EXPECT_EQ(CountCommands("QUIT"), 0);
}

TEST_F(SessionTest, CommandInTwoPiecesIsTheFirstPieceAlone)
{
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    c.Send("LIST /R");
    // The first piece went upstream as a command of its own before the rest is sent.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return CountCommands("LIST") == 1; }));
    c.Send("OT/\r");
    c.ReadAll();
    ASSERT_EQ(CountCommands("LIST"), 1);
    EXPECT_EQ(sim_->Commands().back(), "LIST /R");
}

TEST_F(SessionTest, QuotedArgumentsKeepBlanksAndLongCommandsAreCut)
{
    Ask(port_, "GETF '/a b/c d.txt' \"X Y\" third fourth fifth\r\n");
    ASSERT_GE(CountCommands("STAT"), 1);
    EXPECT_EQ(sim_->Commands().back(), "STAT /a b/c d.txt X Y third");

    const std::string longCommand = "STAT /" + std::string(294, 'q') + "\r\n";
    Ask(port_, longCommand);
    EXPECT_EQ(sim_->Commands().back(), longCommand.substr(0, 255));
}

TEST_F(SessionTest, AuthIsLoggedAsItsVerbOnly)
{
    LogMark mark;
    Ask(port_, "AUTH secretuser secretpassword\r\n");
    EXPECT_TRUE(mark.Has("Command: 'AUTH'"));
    EXPECT_FALSE(mark.Has("secret"));
}

TEST_F(SessionTest, PutdDataInPiecesIsRelayed)
{
    RawClient c;
    ASSERT_TRUE(c.Connect(port_));
    c.Send("PUTD /up/data.bin 10\r\n");
    EXPECT_EQ(c.ReadLine(), "300 Send 10 bytes\r\n");
    c.Send("01234");
    // The second piece goes once the first has been relayed on its own.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return sim_->BodyBytesReceived() == 5; }));
    c.Send("56789");
    EXPECT_EQ(c.ReadAll(), "200 10 bytes stored\r\n");
    EXPECT_EQ(tsltest::ReadFile(tree_ / "$$DAT" / "up" / "data.bin"), "0123456789");
}

TEST_F(SessionTest, RefusingServerGoesOfflineAndTheWindowHoldsSixtySeconds)
{
    std::int64_t now = 1000000;
    SessionTiming timing = GetSessionTiming();
    timing.nowSeconds = [&now] { return now; };
    timingSeam_.Set(timing);
    const std::uint16_t live = sim_->Port();
    Settings().ServerPort = refusing_.port();

    std::string greeting;
    Ask(port_, "QUIT\r\n", &greeting);
    EXPECT_NE(greeting.find("CopiedServer"), std::string::npos) << greeting;

    // The server is back, but within 60 seconds nobody tries.
    Settings().ServerPort = live;
    now += 60;
    LogMark mark;
    Ask(port_, "QUIT\r\n", &greeting);
    EXPECT_NE(greeting.find("CopiedServer"), std::string::npos) << greeting;
    EXPECT_TRUE(mark.Has("Skipped connection because of prev. error"));
    EXPECT_EQ(sim_->ConnectionCount(), 0);

    now += 1;
    Ask(port_, "QUIT\r\n", &greeting);
    EXPECT_NE(greeting.find("tslServerSim"), std::string::npos) << greeting;
    EXPECT_EQ(sim_->ConnectionCount(), 1);
}

TEST_F(SessionTest, WrongGreetingIsTriedFourTimesThenOffline)
{
    tslsim::SimOptions o;
    o.greeting = "220 ftp.example.org ready";
    StartSimulator(o);
    Settings().ServerPort = sim_->Port();
    LogMark mark;
    std::string greeting;
    EXPECT_EQ(Ask(port_, "USEV\r\n", &greeting), "200 OK\r\n");
    EXPECT_NE(greeting.find("CopiedServer"), std::string::npos);
    EXPECT_TRUE(mark.Has("Not a tslServer"));
    EXPECT_EQ(sim_->ConnectionCount(), 4);
}

TEST_F(SessionTest, GreetingTooShortForTheScanIsNoServerAndTheWindowHolds)
{
    for (const std::string greeting :
         {"200 tslServer", "200 tslServer ", "200 tslServer V", "200 tslServer V3", "200 tslServer V\r\n"}) {
        SCOPED_TRACE(greeting);
        tslsim::SimOptions o;
        o.greeting = greeting;
        StartSimulator(o);
        Settings().ServerPort = sim_->Port();
        ResetUpstreamWindow();
        LogMark mark;
        std::string got;
        EXPECT_EQ(Ask(port_, "USEV\r\n", &got), "200 OK\r\n");
        EXPECT_EQ(got.rfind("200 tslServer V3.1.0.777 ", 0), 0u) << got;
        EXPECT_TRUE(mark.Has("Not a tslServer"));
        EXPECT_EQ(sim_->ConnectionCount(), 4);
        // The failure window is set: the next client is answered offline without a try.
        EXPECT_EQ(Ask(port_, "USEV\r\n", &got), "200 OK\r\n");
        EXPECT_EQ(got.rfind("200 tslServer V3.1.0.777 ", 0), 0u) << got;
        EXPECT_EQ(sim_->ConnectionCount(), 4);
    }
}

TEST_F(SessionTest, PeerTextReachesTheLogEscaped)
{
    // Control bytes, DEL and invalid UTF-8 from the client's line and from the server's answer.
    sim_->SetHandler("GETD",
                     [](tslsim::CSession& s) { s.Send(std::string("201 \x1b]0;owned\x07 \xff\x7f done\r\n")); });
    LogMark mark;
    EXPECT_EQ(Ask(port_, "GETD /x\x1b[2J\xc3\x28 y\r\n"), "201 \x1b]0;owned\x07 \xff\x7f done\r\n");
    EXPECT_EQ(Ask(port_, "XXXX \x1b[31mred\r\n"), "509 unknown command\r\n");
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Command: 'GETD /x\\x1B[2J\\xC3( y'"), std::string::npos) << log;
    EXPECT_NE(log.find("Server: 201 \\x1B]0;owned\\x07 \\xFF\\x7F done"), std::string::npos) << log;
    EXPECT_NE(log.find("Command: 'XXXX \\x1B[31mred'"), std::string::npos) << log;
    std::string lines = log;
    std::erase(lines, '\n');
    EXPECT_EQ(ZEL::EscapeLogText(lines), lines); // nothing raw is left
}

TEST_F(SessionTest, GarbageUpstreamAnswerIsRelayedAndTheNextClientServed)
{
    sim_->SetHandler("GETD", [](tslsim::CSession& s) { s.Send(std::string("\x01\x02garbage\xff", 11)); });
    const std::string answer = Ask(port_, "GETD /x\r\n");
    EXPECT_EQ(answer, std::string("\x01\x02garbage\xff", 11));
    EXPECT_EQ(Ask(port_, "HELO\r\n").rfind("200 tslProxy", 0), 0u);
}

TEST_F(SessionTest, SilentClientIsDroppedAfterTheFirstCommandWait)
{
    SessionTiming timing = GetSessionTiming();
    timing.firstCommandWaitSec = 2;
    timingSeam_.Set(timing);
    RawClient silent;
    ASSERT_TRUE(silent.Connect(port_));
    EXPECT_EQ(silent.ReadAll(8000), "");
    EXPECT_EQ(Ask(port_, "HELO\r\n").rfind("200 tslProxy", 0), 0u);
}

TEST_F(SessionTest, StopEndsSessionsWaitingForTheirCommand)
{
    RawClient waiting;
    ASSERT_TRUE(waiting.Connect(port_));
    ASSERT_EQ(ActiveSessionCount(), 1);
    LogMark mark;
    StopListener();
    listener_.join();
    EXPECT_EQ(listenerResult_, 0);
    EXPECT_EQ(ActiveSessionCount(), 0);
    EXPECT_TRUE(mark.Has("Proxy Server stopped"));
    EXPECT_EQ(waiting.ReadAll(2000), "");
}

TEST_F(SessionTest, StopEndsAnUpstreamConnectThatWouldStillWait)
{
    tsltest::BlackholePort blackhole; // takes no connection: the connect waits its time-out
    SessionTiming timing = GetSessionTiming();
    timing.connectWaitMs = 60000;
    timingSeam_.Set(timing);
    Settings().ServerPort = blackhole.port();
    LogMark mark;
    tsl::net::Socket client;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", port_, 5000, client), 0u);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return mark.Has("Connect to tessaline server"); }));
    StopListener();
    EXPECT_TRUE(tsltest::WaitUntil([] { return ActiveSessionCount() == 0; }));
    listener_.join();
    EXPECT_EQ(listenerResult_, 0);
}

TEST_F(SessionTest, ClientThatClosesMidReplyDoesNotHurtTheNext)
{
    // Four fills of the file run at once, and the simulator scrambles each whole reply before its
    // first byte: on a loaded machine under a sanitizer that takes longer than the fixture's
    // short wait for a fill's bytes, which this test is not about. It waits as long as a proxy
    // does by default, and so does its client.
    SessionTiming timing = GetSessionTiming();
    timing.fillIdleSec = SessionTiming().fillIdleSec;
    timingSeam_.Set(timing);
    WriteTreeFile(tree_ / "big.bin", std::string(4u << 20, 'b'), kTime);
    for (int i = 0; i < 3; ++i) {
        RawClient c;
        ASSERT_TRUE(c.Connect(port_));
        c.Send("GETF /big.bin\r\n");
        c.Close();
    }
    RawClient next;
    ASSERT_TRUE(next.Connect(port_));
    next.Send("GETF /big.bin\r\n");
    const BodyReply r = SplitReply(next.ReadAll(timing.fillIdleSec * 1000));
    EXPECT_EQ(r.line.rfind("200 4194304 P ", 0), 0u) << r.line;
    EXPECT_EQ(r.body.size(), 4u << 20);
}

// Clients connected at once and held in their greeting, each on a session thread of its own.
std::vector<std::unique_ptr<RawClient>> HoldClients(std::uint16_t port, int count)
{
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<RawClient>());
        if (!held.back()->Connect(port))
            held.back().reset();
    }
    return held;
}

int Greeted(const std::vector<std::unique_ptr<RawClient>>& clients)
{
    int n = 0;
    for (const auto& c : clients)
        n += c != nullptr;
    return n;
}

TEST_F(SessionTest, ThreadsOfEndedSessionsServeTheNextClientsEachOnItsOwn)
{
    // For each count: that many sessions at once leave that many threads waiting; as many
    // clients at once then need no thread start, and one more needs one.
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        {
            auto first = HoldClients(port_, count);
            ASSERT_EQ(Greeted(first), count);
            for (auto& c : first) {
                c->Send("HELO\r\n");
                EXPECT_EQ(c->ReadAll().rfind("200 tslProxy", 0), 0u);
            }
        }
        ASSERT_TRUE(tsltest::WaitUntil([&] { return WaitingSessionThreads() >= count; }));
        const int waiting = WaitingSessionThreads();
        LogMark mark;
        tsl::sys::FaultGuard noThreads(tsl::sys::Fault::Error(tsl::sys::Call::ThreadStart, EAGAIN).Always());
        auto again = HoldClients(port_, waiting);
        EXPECT_EQ(Greeted(again), waiting);
        EXPECT_EQ(noThreads.Seen(), 0);
        // Every waiting thread is busy now: the next client asks for a thread of its own, and
        // without one it is refused while the held clients are still served.
        RawClient extra;
        EXPECT_FALSE(extra.Connect(port_));
        EXPECT_EQ(noThreads.Fired(), 1);
        EXPECT_TRUE(tsltest::WaitUntil([&] { return mark.Has("CreateThread() failed: 11"); }));
        for (auto& c : again) {
            c->Send("HELO\r\n");
            EXPECT_EQ(c->ReadAll().rfind("200 tslProxy", 0), 0u);
        }
    }
}

TEST_F(SessionTest, StopEndsTheThreadsThatWaitForAClient)
{
    for (auto& c : HoldClients(port_, 2)) {
        ASSERT_TRUE(c);
        c->Send("HELO\r\n");
        c->ReadAll();
    }
    ASSERT_TRUE(tsltest::WaitUntil([] { return WaitingSessionThreads() == 2; }));
    StopListener();
    listener_.join();
    EXPECT_EQ(listenerResult_, 0);
    EXPECT_EQ(WaitingSessionThreads(), 0);
}

TEST_F(SessionTest, ListenerOnABusyPortReportsBind)
{
    // A second listener on the port the fixture's listener holds.
    LogMark mark;
    EXPECT_EQ(RunListener(port_), 1);
    EXPECT_TRUE(mark.Has("bind: "));
}

TEST_F(SessionTest, AccessClientReadsFilesThroughTheProxy)
{
    WriteTreeFile(tree_ / "ROT" / "r1.xml", "<doc/>", kTime);
    ZEL::AccessOptions o;
    o.firstWaitMs = 5000;
    o.bodyWaitMs = 5000;
    ZEL::CtslAccess access("127.0.0.1", port_, o);
    ASSERT_EQ(access.SendCommand("GETF /ROT/r1.xml P \r\n"), 0);
    const char* body = access.Receive5();
    ASSERT_NE(body, nullptr) << access.GetErrorText();
    EXPECT_EQ(std::string(body, access.GetBodyLength()), "<doc/>");
    EXPECT_EQ(access.GetFileFlags(), "P");
}

// The listener begins the upstream connect at the accept when the server is named by its
// address and the upstream window lets sessions try; otherwise the session connects itself.
TEST_F(SessionTest, UpstreamConnectBegunAtTheAcceptOrByTheSession)
{
    {
        UpstreamStart early = ClientSession::BeginUpstream();
        EXPECT_TRUE(early.begun);
        EXPECT_EQ(early.result, 0);
        EXPECT_TRUE(early.socket.valid());
    }
    std::string greeting;
    EXPECT_EQ(Ask(port_, "HELO\r\n", &greeting).rfind("200 tslProxy ", 0), 0u);
    EXPECT_EQ(greeting.rfind("200 tslServer V3.1.0.800 ", 0), 0u) << greeting;

    // A name could hold the listener up in its lookup: the session looks it up and connects.
    Settings().ServerName = "localhost";
    EXPECT_FALSE(ClientSession::BeginUpstream().begun);
    greeting.clear();
    EXPECT_EQ(Ask(port_, "HELO\r\n", &greeting).rfind("200 tslProxy ", 0), 0u);
    EXPECT_EQ(greeting.rfind("200 tslServer V3.1.0.800 ", 0), 0u) << greeting;

    // A refused connect begun early is the session's failed attempt: offline, the window shut.
    Settings().ServerName = "127.0.0.1";
    TakeServerAway();
    EXPECT_TRUE(ClientSession::BeginUpstream().begun);
    greeting.clear();
    EXPECT_EQ(Ask(port_, "HELO\r\n", &greeting).rfind("200 tslProxy ", 0), 0u);
    EXPECT_NE(greeting.find(" CopiedServer 42 "), std::string::npos) << greeting;
    // Within the window no session tries, and the listener begins nothing either.
    EXPECT_FALSE(ClientSession::BeginUpstream().begun);
}

// A session's answers leave as they are written: its client socket does not hold a short reply
// line or the tail of a body piece back until the client has acknowledged what came before.
TEST(SessionSocket, ClientSocketSendsWithoutWaitingForAcknowledgements)
{
    tsl::net::Socket listener, client, accepted;
    ASSERT_EQ(tsl::net::Listen("127.0.0.1", 0, 1, listener), 0u);
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", tsl::net::LocalPort(listener), 5000, client), 0u);
    ASSERT_EQ(tsl::net::Accept(listener, 5000, accepted, nullptr), 0u);
    const int fd = accepted.fd();
    int before = -1;
    socklen_t size = sizeof before;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &before, &size), 0);
    EXPECT_EQ(before, 0); // the system's default, so the check below can fail
    CLogSessionTag tag;
    ClientSession session(std::move(accepted), tag, *PlainSessionServices());
    int now = 0;
    size = sizeof now;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &now, &size), 0);
    EXPECT_NE(now, 0);
    ::shutdown(client.fd(), SHUT_RDWR); // the session's end then drains at once
}

} // namespace
