/*
 * Tests CtslDatabase, the router client, end to end over loopback against the router simulator or
 * a scripted LinePeer. Each client gets the recording log and owner from recorders.h and a
 * FakeServer that answers the LIST request for the router's display name. The path under test is
 * Connect (greeting, optional scrambling, VERS, USER, PASS), then Load, which applies the router's
 * listing to the model, then single commands or batches between StartCommand and EndCommand, while
 * router events reach the owner as lines. Outcomes are read from return codes, GetLastError, log
 * entries, the simulator's transcript and the owner's events and progress.
 */
#include "recorders.h"
#include "test_root.h"

#include "peers/tslRouterSim/RouterSim.h"
#include "tslRouterClient/RouterClient.h"
#include "tslRouterClient/RouterCommands.h"
#include "tslRouterClient/RouterProtocol.h"

#include "testing/line_peer.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace router;

// The router line comes first, then each device with its state letter, each followed by its job
// lines; the simulator answers LIST with this listing.
const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                             "202- 12 H \"2026-12-16 10:02\" hostA anna \"\" \"Sales run\" \"Invoice 2\" 2 3 2000\n"
                             "201- PRT/P2 H\n"
                             "202- 21 R \"2026-12-16 09:00\" hostB bert \"\" Other \"Report\" 7 1 300\n"
                             "201- GWY/G1 W\n";

// A central server that answers the router listing from a table and counts its calls.
class FakeServer final : public INameSource {
public:
    // Unlike FakeLister it ignores the command and answers every call with the same lines.
    bool List(const std::string& command, const std::function<bool(const std::string&)>& onLine) override
    {
        commands.push_back(command);
        if (down)
            return false;
        for (const auto& l : lines)
            if (!onLine(l))
                break;
        return true;
    }
    std::vector<std::string> commands;
    std::vector<std::string> lines;
    bool down = false;
};

class RouterClient : public ::testing::Test {
protected:
    // A default config gets the user and password that ConnectClient sends; a test that sets its
    // own user keeps it.
    void StartSim(routersim::RouterSimConfig config = {})
    {
        if (config.user.empty()) {
            config.user = "Administrator";
            config.password = "s3cret pass";
        }
        sim = std::make_unique<routersim::RouterSim>(config);
        sim->LoadListing(kListing);
        // An ASSERT here only ends StartSim; the calling test goes on and fails later if the
        // simulator did not start.
        ASSERT_EQ(sim->Start(), 0u);
    }
    std::unique_ptr<CtslDatabase> MakeClient(RouterClientOptions o = FastOptions())
    {
        // All clients share the fixture's log, owner and server, so entries from earlier clients
        // in a loop stay in the log.
        return std::make_unique<CtslDatabase>(o, &log, &owner, &server);
    }
    int ConnectClient(CtslDatabase& db, const std::string& password = "s3cret pass")
    {
        return db.Connect("127.0.0.1", sim->Port(), "Administrator", password);
    }
    bool Transcribed(const std::string& line)
    {
        const auto t = sim->Transcript();
        return std::find(t.begin(), t.end(), line) != t.end();
    }

    RecordingLog log;
    RecordingOwner owner;
    FakeServer server;
    std::unique_ptr<routersim::RouterSim> sim;
};

TEST_F(RouterClient, LogsInScrambledAndSendsTheLettersOfTheLogin)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    EXPECT_TRUE(db->IsConnected());
    // The default simulator greeting sets both scrambling numbers, so the session is scrambled.
    EXPECT_TRUE(db->IsScrambled());
    EXPECT_EQ(db->GetGreeting()[1], "tslRouter");
    EXPECT_TRUE(Transcribed("VERS tslRouterAdmin V1.0.0.1"));
    EXPECT_TRUE(Transcribed("USER \"jlhaaabdecjgenlchjpibkegkg\"")); // the letters of "Administrator"
    EXPECT_TRUE(log.Has("4 UPDATE: VERS tslRouterAdmin V1.0.0.1"));
    EXPECT_TRUE(log.Has("4 UPDATE: PASS"));
    // The password's scrambled letters must not appear in any log entry either; PASS is logged
    // without its argument.
    for (const auto& l : log.Lines())
        EXPECT_EQ(l.find("mnhbcjhipkbkphfflcindb"), std::string::npos) << l; // "s3cret pass"
    // A second Connect while connected returns 0 and opens no new connection, as Accepted
    // confirms.
    EXPECT_EQ(ConnectClient(*db), 0);                                        // already connected: nothing happens
    EXPECT_EQ(sim->Accepted(), 1);
    db->Disconnect();
    EXPECT_FALSE(db->IsConnected());
    // QUIT is the last thing the router hears.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return Transcribed("QUIT"); }));
    EXPECT_EQ(sim->Transcript().back(), "QUIT");
}

TEST_F(RouterClient, ScramblesOnlyWhenBothGreetingNumbersAreSet)
{
    // The pairs cover neither number set, each one alone, and a key whose low byte is zero, which
    // still counts as set.
    for (auto pair : {std::pair<unsigned, unsigned>{0, 0}, {5, 0}, {0, 7}, {1, 0x100}}) {
        routersim::RouterSimConfig c;
        c.increment = pair.first;
        c.key = pair.second;
        StartSim(c);
        auto db = MakeClient();
        // The simulator descrambles only when both are set; a mismatch would garble the login.
        ASSERT_EQ(ConnectClient(*db), 0) << pair.first << "," << pair.second;
        EXPECT_EQ(db->IsScrambled(), pair.first != 0 && pair.second != 0);
        // A command after the login shows that the simulator read the login in the same mode the
        // client chose.
        EXPECT_EQ(db->SendCommand("SETP PRT/P1 H\r\n"), 0);
        db.reset();
        sim.reset();
    }
}

TEST_F(RouterClient, GreetingFailures)
{
    struct Case {
        const char* greeting;
        int result;
        const char* entry;
    };
    // A reply code other than 200 gives -4, V4.0 gives -15, and a scrambling pair without a comma
    // or missing altogether gives -5.
    const Case cases[] = {
        {"500 tslRouter V3.2 1,2", -4, "1 UPDATE(-4)"},
        {"200 tslRouter V4.0 1,2", -15, "1 UPDATE(-15)"},
        {"200 tslRouter V3.2 12", -5, "1 UPDATE(-5)"},
        {"200 tslRouter V3", -5, "1 UPDATE(-5)"},
    };
    for (const auto& c : cases) {
        routersim::RouterSimConfig config;
        config.greeting = c.greeting;
        StartSim(config);
        auto db = MakeClient();
        EXPECT_EQ(ConnectClient(*db), c.result) << c.greeting;
        // GetLastError reads 1 in each of these cases.
        EXPECT_EQ(db->GetLastError(), 1);
        EXPECT_FALSE(db->IsConnected());
        EXPECT_TRUE(log.Has(c.entry)) << c.entry;
        db.reset();
        // After a refused greeting nothing is sent, not even QUIT.
        EXPECT_TRUE(sim->Transcript().empty()) << "nothing is sent after a refused greeting";
        sim.reset();
    }
}

TEST_F(RouterClient, LatinOneRouterNameKeepsTheTokens)
{
    routersim::RouterSimConfig c;
    // Bytes above 0x7F in the router's name must not split tokens, so the fourth token stays
    // "3,77".
    c.greeting = "200 R\xe4uter\xfc V3.2.0.1 3,77 RT01 1";
    StartSim(c);
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    EXPECT_EQ(db->GetGreeting()[1], "R\xe4uter\xfc");
    EXPECT_EQ(db->GetGreeting()[3], "3,77");
}

TEST_F(RouterClient, NoGreetingAndNoListener)
{
    tsl::net::Socket mute;
    // A listener that accepts but never sends a greeting.
    ASSERT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, mute), 0u);
    auto db = MakeClient();
    // No greeting within the wait gives -1, logged as UPDATE(-3.1) with -1.
    EXPECT_EQ(db->Connect("127.0.0.1", tsl::net::LocalPort(mute), "u", "p"), -1);
    EXPECT_TRUE(log.Has("1 UPDATE(-3.1) -1"));
    const auto port = tsl::net::LocalPort(mute);
    mute.Close();
    // Once the listener is closed the connection is refused: -3, with the socket error in
    // GetLastError and in the log.
    EXPECT_EQ(db->Connect("127.0.0.1", port, "u", "p"), -3);
    EXPECT_EQ(db->GetLastError(), int(tsl::WSAECONNREFUSED));
    EXPECT_TRUE(log.Has("1 UPDATE(-3) 10061"));
    // An unresolvable name gives -2; the prefix match leaves the rest of the error number open.
    EXPECT_EQ(db->Connect("no-such-host.invalid", port, "u", "p"), -2);
    EXPECT_TRUE(log.HasPrefix("1 UPDATE(-2) 110"));
    EXPECT_FALSE(db->IsConnected());
}

TEST_F(RouterClient, RouterClosingDuringTheLoginFailsTheLoginOnly)
{
    tsl::net::Socket listener;
    ASSERT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, listener), 0u);
    // The peer sends the greeting and an event line before any login, reads once, then closes when
    // the socket leaves scope.
    std::thread router([&] {
        tsl::net::Socket s;
        if (tsl::net::Accept(listener, 3000, s) == 0) {
            tsl::net::SendAll(s, std::string("200 tslRouter V3.2 0,0 RT01 1\r\nHELLO before login\r\n"));
            char b[256];
            tsl::net::RecvSome(s, b, sizeof b, 3000); // the VERS line, then close
        }
    });
    auto db = MakeClient();
    // The close before any VERS reply gives -18, the same code as an unanswered VERS.
    EXPECT_EQ(db->Connect("127.0.0.1", tsl::net::LocalPort(listener), "u", "p"), -18);
    router.join();
    // The early line is logged and dropped, never passed to the owner.
    EXPECT_TRUE(owner.Events().empty());
    EXPECT_TRUE(log.Has("4 Event before login dropped: HELLO before login"));
}

TEST_F(RouterClient, KeyWithALowZeroByteSendsTheFirstByteUnchanged)
{
    tsl::net::Socket listener;
    ASSERT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, listener), 0u);
    std::string wire;
    std::thread router([&] {
        tsl::net::Socket s;
        if (tsl::net::Accept(listener, 3000, s) != 0)
            return;
        // Increment 3 and key 256 are both nonzero, so scrambling is on even though the key's low
        // byte is zero.
        tsl::net::SendAll(s, std::string("200 tslRouter V3.2 3,256 RT01 1\r\n"));
        char b[64];
        // Reads until at least two bytes of the client's first line have arrived.
        while (wire.size() < 2) {
            const long n = tsl::net::RecvSome(s, b, sizeof b, 3000);
            if (n <= 0)
                break;
            wire.append(b, std::size_t(n));
        }
    });
    auto db = MakeClient();
    // The peer never answers VERS, so Connect fails with -18 once the wait runs out.
    EXPECT_EQ(db->Connect("127.0.0.1", tsl::net::LocalPort(listener), "u", "p"), -18);
    router.join();
    ASSERT_GE(wire.size(), 2u);
    // The first byte goes out unchanged.
    EXPECT_EQ(wire[0], 'V');
    // The state grew by the first byte and the increment; its low byte masks the second.
    EXPECT_EQ(static_cast<unsigned char>(wire[1]), static_cast<unsigned char>('E' ^ ((256 + 'V' + 3) & 0xFF)));
}

TEST_F(RouterClient, LoginStepFailures)
{
    struct Case {
        const char* name;
        void (*change)(routersim::RouterSimConfig&);
        int result;
        int lastError;
        const char* entry;
    };
    // Each case changes one login step. A refused step returns that step's refusal code with 0 as
    // last error, except a refused PASS, which keeps the router's 531. An unanswered step returns
    // that step's wait code with -1 as last error.
    const Case cases[] = {
        {"VERS refused", [](routersim::RouterSimConfig& c) { c.versCode = 500; }, -19, 0, "1 UPDATE(-19)"},
        {"VERS unanswered", [](routersim::RouterSimConfig& c) { c.silent.insert("VERS"); }, -18, -1,
         "1 UPDATE(-18) -1"},
        {"USER refused", [](routersim::RouterSimConfig& c) { c.userCode = 530; }, -8, 0, "1 UPDATE(-8)"},
        {"USER unanswered", [](routersim::RouterSimConfig& c) { c.silent.insert("USER"); }, -7, -1, "1 UPDATE(-7) -1"},
        {"PASS unanswered", [](routersim::RouterSimConfig& c) { c.silent.insert("PASS"); }, -10, -1,
         "1 UPDATE(-10) -1"},
        {"PASS refused", [](routersim::RouterSimConfig& c) { c.passCode = 531; }, -11, 531, "1 UPDATE(-11) 531"},
    };
    for (const auto& c : cases) {
        routersim::RouterSimConfig config;
        // Each change is a capture-free lambda stored as a plain function pointer.
        c.change(config);
        StartSim(config);
        auto db = MakeClient();
        EXPECT_EQ(ConnectClient(*db), c.result) << c.name;
        EXPECT_EQ(db->GetLastError(), c.lastError) << c.name;
        EXPECT_FALSE(db->IsConnected()) << c.name;
        EXPECT_TRUE(log.Has(c.entry)) << c.name;
        db.reset();
        sim.reset();
    }
}

TEST_F(RouterClient, WrongPasswordIsRefused)
{
    StartSim();
    auto db = MakeClient();
    // Still -11, but GetLastError now holds 530 and the simulator counts no login.
    EXPECT_EQ(ConnectClient(*db, "wrong"), -11);
    EXPECT_EQ(db->GetLastError(), 530);
    EXPECT_EQ(sim->LoggedIn(), 0);
}

TEST_F(RouterClient, LongUserNamesAreCutToThirtyNineCharacters)
{
    routersim::RouterSimConfig c;
    // The simulator expects exactly 39 characters, so the login succeeds only if the client cuts
    // the 50 given.
    c.user = std::string(39, 'u');
    c.password = "p";
    StartSim(c);
    auto db = MakeClient();
    EXPECT_EQ(db->Connect("127.0.0.1", sim->Port(), std::string(50, 'u'), "p"), 0);
    EXPECT_TRUE(Transcribed(
        "USER \"mplfibbjejkjgjojojojojojojojojojojojojojojojojojojojojojojojojojojojojojojojoj\"")); // 39 of the 50 "u"
    // The letters come two per character, so the 39 kept characters give 78 letters within the
    // limit of 80.
    EXPECT_EQ(EncodeLetters(80, std::string(50, 'u')).size(), 78u);
}

TEST_F(RouterClient, LoadReadsTheListingAndTheRouterName)
{
    StartSim();
    // Only the object entry whose name before ".XML" equals the router id RT01 gives the name; the
    // container RT00 and the object RT02 are passed over.
    server.lines = {"200-C RT00 Other router\r\n", "200-O RT01.XML Router One\r\n", "200 O RT02 Third\r\n"};
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(db->GetRouterName(), "Router One");
    // The name is asked once, with the router's container path and the options' language.
    EXPECT_EQ(server.commands, (std::vector<std::string>{"LIST /ROT en D"}));
    EXPECT_EQ(QueueOf(*db, "PRT/P1"), "11 12");
    EXPECT_EQ(QueueOf(*db, "PRT/P2"), "21");
    EXPECT_EQ(db->FindDevice("PRT/P2")->GetState(), "H");
    EXPECT_EQ(db->FindDevice("GWY/G1")->type, kTypeGateway);
    const CtslJob* j = db->FindDevice("PRT/P1")->FindJob("12");
    EXPECT_EQ(j->time, "2026-12-16 10:02");
    EXPECT_EQ(j->process, "Sales run");
    EXPECT_EQ(j->printedName, "Invoice 2");
    // Load shows a loading notice three times and goes idle at least once.
    EXPECT_EQ(owner.loading, 3);
    EXPECT_GE(owner.idle, 1);
    // A second load rebuilds the same model.
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(QueueOf(*db, "PRT/P1"), "11 12");
    EXPECT_EQ(db->Containers().size(), 2u);
}

TEST_F(RouterClient, RouterNameFallsBackToTheId)
{
    StartSim();
    // RT011 only starts with the id, so it does not match and the id itself becomes the name.
    server.lines = {"200-O RT011 Not this one\r\n"};
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(db->GetRouterName(), "RT01");
    // With the central server down, Load still succeeds, keeps the fallback name and tells the
    // owner once that the server is unreachable.
    server.down = true;
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(db->GetRouterName(), "RT01");
    EXPECT_EQ(owner.unreachable, 1);
}

TEST_F(RouterClient, ListingWithoutRouterLineLeavesTheModelEmpty)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    // A refused LIST still returns 0 and keeps the connection; only the model stays empty.
    sim->Configure([](routersim::RouterSimConfig& c) { c.refuse.insert("LIST"); });
    EXPECT_EQ(db->Load(), 0);
    EXPECT_TRUE(db->Containers().empty());
    EXPECT_TRUE(db->IsConnected());
}

// Only a listing whose first line is the router's is applied: a device or job line first
// leaves the model empty (the client stays connected).
TEST_F(RouterClient, ListingThatDoesNotStartWithTheRouterLineIsNotApplied)
{
    using Answer = tsltest::LinePeer::Answer;
    for (const char* first :
         {"201- PRT/P1 W\r\n", "202- 11 R 10:00 hostA anna \"\" Run Invoice1 1 2 1000\r\n", "200 ROT/RT01\r\n"}) {
        tsltest::LinePeer peer("200 tslRouter V3.2 0,0 RT01 1\r\n", [first](const std::string& line) {
            const std::string verb = line.substr(0, 4);
            if (verb == "USER")
                return Answer{"331 password\r\n"};
            if (verb == "PASS")
                return Answer{"230 logged in\r\n"};
            if (verb == "LIST")
                return Answer{std::string(first) + "201- PRT/P2 W\r\n200 end of list\r\n"};
            return Answer{"200 OK\r\n"};
        });
        ASSERT_NE(peer.Port(), 0);
        auto db = MakeClient();
        // Greeting numbers 0,0 keep the login unscrambled, so the peer reads the verbs as plain
        // text.
        ASSERT_EQ(db->Connect("127.0.0.1", peer.Port(), "Administrator", "x"), 0);
        EXPECT_EQ(db->Load(), 0) << first;
        EXPECT_TRUE(db->Containers().empty()) << first;
        EXPECT_TRUE(db->IsConnected()) << first;
    }
}

TEST_F(RouterClient, UnansweredListDisconnects)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    sim->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    // No LIST reply within the wait makes Load return -1 and disconnect, unlike the refused LIST
    // above.
    EXPECT_EQ(db->Load(), -1);
    EXPECT_FALSE(db->IsConnected());
    EXPECT_TRUE(db->Containers().empty());
    EXPECT_TRUE(log.Has("1 UPDATE LIST: no answer"));
}

// The waits of a thread that serves its windows meanwhile: the serving runs on that thread
// only, between slices of the wait, and the replies, time-outs and the model are the same.
TEST_F(RouterClient, ServedWaitsKeepTheirOutcomeAndServeOnlyTheirThread)
{
    routersim::RouterSimConfig slow;
    // Every simulator reply waits 60 ms, long enough for several serving slices.
    slow.replyDelay = 60ms;
    StartSim(slow);
    server.lines = {"200-O RT01.XML Router One\r\n"};
    std::atomic<int> served{0};
    std::atomic<bool> elsewhere{false};
    const std::thread::id self = std::this_thread::get_id();
    auto db = MakeClient();
    // The callback counts its calls and flags any call that comes from another thread.
    db->ServeWhileWaiting([&] {
        ++served;
        if (std::this_thread::get_id() != self)
            elsewhere = true;
    });
    ASSERT_EQ(ConnectClient(*db), 0);
    // The login's replies take 60 ms each, waited for in slices of 20 ms.
    EXPECT_GT(served.load(), 0);
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(db->GetRouterName(), "Router One");
    EXPECT_EQ(QueueOf(*db, "PRT/P1"), "11 12");
    EXPECT_EQ(QueueOf(*db, "PRT/P2"), "21");
    EXPECT_EQ(db->Containers().size(), 2u);

    // The batch thread's waits do not serve: only the thread that asked for it is served.
    served = 0;
    // The batch's waits must not call the callback.
    ASSERT_TRUE(db->StartCommand());
    db->SendCommand("SETP PRT/P1 H\r\n");
    db->SendCommand("SETP PRT/P2 H\r\n");
    ASSERT_TRUE(db->EndCommand());
    // WaitForBatch blocks until the batch is done, so served can be read afterwards.
    db->WaitForBatch();
    EXPECT_EQ(served.load(), 0);
    EXPECT_FALSE(elsewhere);

    // An unanswered listing times out as without serving, and was served all along.
    sim->Configure([](routersim::RouterSimConfig& c) { c.silent.insert("LIST"); });
    EXPECT_EQ(db->Load(), -1);
    EXPECT_GE(served.load(), 3); // 550 ms of waits in slices of 20 ms
    EXPECT_TRUE(log.Has("1 UPDATE LIST: no answer"));
    EXPECT_FALSE(db->IsConnected());
    EXPECT_FALSE(elsewhere);

    // Served no more once it is ended.
    db->ServeWhileWaiting(nullptr);
    served = 0;
    // Clearing the silent set lets the reconnect's login be answered again.
    sim->Configure([](routersim::RouterSimConfig& c) { c.silent.clear(); });
    ASSERT_EQ(ConnectClient(*db), 0);
    EXPECT_EQ(served.load(), 0);
}

TEST_F(RouterClient, ListThatCannotBeSentDisconnectsAndReturns)
{
    using Answer = tsltest::LinePeer::Answer;
    tsltest::LinePeer peer("200 tslRouter V3.2 0,0 RT01 1\r\n", [](const std::string& line) {
        const std::string verb = line.substr(0, 4);
        if (verb == "USER")
            return Answer{"331 password\r\n"};
        if (verb == "PASS")
            return Answer{"230 logged in\r\n"};
        return Answer{"200 OK\r\n"};
    });
    ASSERT_NE(peer.Port(), 0);
    // A shared_ptr, so the detached thread below can hold the client as well.
    std::shared_ptr<CtslDatabase> db = MakeClient();
    ASSERT_EQ(db->Connect("127.0.0.1", peer.Port(), "u", "p"), 0);
    // The router answers a command, then resets the connection.
    ASSERT_EQ(db->SendCommand("SETP PRT/P1 H\r\n"), 0);
    // The peer drops the link after the reply, which the reader sees as a lost connection.
    peer.ResetConnection();
    // Once the reader has seen the reset (its QUIT), the listing's send fails.
    ASSERT_TRUE(owner.WaitFor(
        [&] { return std::find(owner.events.begin(), owner.events.end(), "QUIT") != owner.events.end(); }));

    // Load runs on a thread of its own, so that a client that hangs fails the test instead of
    // hanging the run (such a client is left behind, never destroyed).
    auto result = std::make_shared<std::atomic<int>>(1);
    std::thread([db, result]() mutable {
        const int rc = db->Load();
        db.reset(); // the test's own reference destroys it, on the test's thread
        *result = rc;
    }).detach();
    // 1 marks "not written yet", so the wait ends as soon as Load has stored its code.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return result->load() != 1; })) << "Load hangs";
    EXPECT_EQ(result->load(), -1);
    EXPECT_TRUE(log.Has("1 UPDATE LIST: send failed"));
    EXPECT_FALSE(db->IsConnected());
    EXPECT_NE(db->GetLastError(), 0);
    EXPECT_TRUE(db->Containers().empty());
    // After the failed listing the client is disconnected, so commands return -1 at once.
    EXPECT_EQ(db->SendCommand("SETP PRT/P1 R\r\n"), -1);
}

TEST_F(RouterClient, CommandsAndTheirReplies)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    // A single command waits for its reply and is logged without its CRLF.
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/11 H\r\n"), 0);
    EXPECT_TRUE(log.Has("4 Command: 'SETJ PRT/P1/11 H'"));
    // The simulator refuses the unknown job 99, and the refusal comes back as -3.
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/99 H\r\n"), -3);
    EXPECT_EQ(db->GetLastError(), 8);
    // A command over the length limit is rejected with -1, and the transcript shows it was never
    // sent.
    const std::string tooLong = "SETJ PRT/P1/" + std::string(250, '1') + " H\r\n";
    EXPECT_EQ(db->SendCommand(tooLong), -1);
    EXPECT_FALSE(Transcribed(tooLong.substr(0, tooLong.size() - 2)));
    EXPECT_EQ(db->SendCommand("SETP PRT/P1 H\r\n"), 0);
    db->Disconnect();
    // After Disconnect commands return -1.
    EXPECT_EQ(db->SendCommand("SETP PRT/P1 R\r\n"), -1);
}

TEST_F(RouterClient, LateRepliesAreDiscardedBeforeTheNextCommand)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    sim->Configure([](routersim::RouterSimConfig& c) {
        c.replyDelay = 800ms; // longer than both reply waits
    });
    // No reply within either wait gives -2, but the reply still arrives later.
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/99 H\r\n"), -2);
    sim->Configure([](routersim::RouterSimConfig& c) { c.replyDelay = 0ms; });
    // The late "550" must not be taken as the answer of the next command.
    tsltest::WaitUntil([&] { return db->PendingReplies() != 0; });
    ASSERT_EQ(db->PendingReplies(), 1u);
    // The next command first discards the queued late reply and logs it, then takes its own reply.
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/11 H\r\n"), 0);
    EXPECT_TRUE(log.HasPrefix("1 Late reply discarded: 550"));
}

TEST_F(RouterClient, BatchOfThree)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    // A second StartCommand while collecting is refused and logged; the first batch stays open.
    ASSERT_TRUE(db->StartCommand());
    EXPECT_FALSE(db->StartCommand());
    EXPECT_TRUE(log.Has("1 StartCommand while collecting"));
    // Inside a batch SendCommand only queues and returns 0, even for job 99, which the router
    // would refuse.
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/11 H\r\n"), 0);
    EXPECT_EQ(db->SendCommand("SETJ PRT/P1/99 H\r\n"), 0);
    EXPECT_EQ(db->SendCommand("MOVE AO PRT/P1/11 PRT/P2\r\n"), 0);
    EXPECT_TRUE(log.Has("4 AppendCmd: 'SETJ PRT/P1/11 H'"));
    // Cleared so the transcript shows only what EndCommand sends.
    sim->ClearTranscript();
    ASSERT_TRUE(db->EndCommand());
    db->WaitForBatch();
    EXPECT_FALSE(db->IsBatchRunning());
    // The three queued commands go out framed by "CMDB 3" and "CMDE".
    EXPECT_EQ(sim->Transcript(), (std::vector<std::string>{"CMDB 3", "SETJ PRT/P1/11 H", "SETJ PRT/P1/99 H",
                                                           "MOVE AO PRT/P1/11 PRT/P2", "CMDE"}));
    // Kind 0 opens with the command count and kind 3 closes; the single kind-1 entry comes from
    // the refused job 99.
    EXPECT_EQ(owner.Progress(), (std::vector<std::string>{"0,3", "2,0", "1,0", "2,0", "2,0", "3,0"}));
    EXPECT_TRUE(log.Has("4 QuedCmd: CMDB 3"));
    EXPECT_TRUE(log.Has("4 QuedCmd: CMDE"));
    // The batch is over, so another EndCommand is refused and logged.
    EXPECT_FALSE(db->EndCommand());
    EXPECT_TRUE(log.Has("1 EndCommand w/o StartCommand"));
}

TEST_F(RouterClient, BatchesOfOneAndNone)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    sim->ClearTranscript();
    ASSERT_TRUE(db->StartCommand());
    db->SendCommand("SETP PRT/P1 H\r\n");
    ASSERT_TRUE(db->EndCommand());
    db->WaitForBatch();
    // A batch of one goes out as the bare command, without CMDB and CMDE.
    EXPECT_EQ(sim->Transcript(), (std::vector<std::string>{"SETP PRT/P1 H"}));
    ASSERT_TRUE(db->StartCommand());
    ASSERT_TRUE(db->EndCommand());
    db->WaitForBatch();
    // An empty batch reports only 0,0 and 3,0 and sends nothing.
    EXPECT_EQ(owner.Progress(), (std::vector<std::string>{"0,1", "2,0", "3,0", "0,0", "3,0"}));
}

TEST_F(RouterClient, RouterClosingInTheMiddleOfABatch)
{
    routersim::RouterSimConfig c;
    // The simulator closes the connection partway through the batch.
    c.closeInBatchAfter = 1;
    StartSim(c);
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    ASSERT_TRUE(db->StartCommand());
    db->SendCommand("SETP PRT/P1 H\r\n");
    db->SendCommand("SETP PRT/P1 R\r\n");
    db->SendCommand("SETP PRT/P2 R\r\n");
    ASSERT_TRUE(db->EndCommand());
    db->WaitForBatch();
    const auto progress = owner.Progress();
    EXPECT_EQ(progress.front(), "0,3");
    EXPECT_EQ(progress.back(), "3,0");
    // Commands after the close report kind 1, yet progress still ends with kind 3.
    EXPECT_GE(std::count(progress.begin(), progress.end(), "1,0"), 2);
    // The lost connection reaches the owner as a QUIT event.
    EXPECT_TRUE(owner.WaitFor(
        [&] { return std::find(owner.events.begin(), owner.events.end(), "QUIT") != owner.events.end(); }));
}

TEST_F(RouterClient, EventsReachEveryClientAndALaterListShowsThem)
{
    StartSim();
    RecordingOwner otherOwner;
    // This client is built without a name source.
    auto watcher = std::make_unique<CtslDatabase>(FastOptions(), &log, &otherOwner);
    ASSERT_EQ(watcher->Connect("127.0.0.1", sim->Port(), "Administrator", "s3cret pass"), 0);
    ASSERT_EQ(watcher->Load(), 0);
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);

    // Each command the client sends also reaches every other connected client as an event.
    ASSERT_EQ(db->SendCommand("MOVE AO PRT/P1/11 PRT/P2\r\n"), 0);
    ASSERT_EQ(db->SendCommand("SETJ PRT/P1/12 R\r\n"), 0);
    ASSERT_EQ(db->SendCommand("SETP PRT/P2 R\r\n"), 0);
    sim->Inject("ADDJ PRT/P1/13 H \"2026-12-16 11:00\" hostC carl \"\" Batch \"Late job\" 9 1 10");
    sim->Inject("ADDO PRT/P3");
    sim->Inject("DELJ PRT/P2/21");
    // Three commands and three injected events make six lines, and each is applied to the
    // watcher's loaded model.
    ASSERT_TRUE(otherOwner.WaitFor([&] { return otherOwner.events.size() >= 6; }));
    // Events keep their CRLF as received.
    EXPECT_EQ(otherOwner.Events()[0], "MOVE AO PRT/P1/11 PRT/P2\r\n");
    for (const auto& e : otherOwner.Events())
        EXPECT_EQ(ApplyRouterEvent(*watcher, e), EventOutcome::Applied) << e;

    auto fresh = MakeClient();
    ASSERT_EQ(ConnectClient(*fresh), 0);
    ASSERT_EQ(fresh->Load(), 0);
    // The watcher's model, updated only by events, must match a fresh listing device by device.
    for (const char* device : {"PRT/P1", "PRT/P2", "PRT/P3"})
        EXPECT_EQ(QueueOf(*watcher, device), QueueOf(*fresh, device)) << device;
    EXPECT_EQ(QueueOf(*fresh, "PRT/P1"), "12 13");
    EXPECT_EQ(QueueOf(*fresh, "PRT/P2"), "11");
    // Both show W for P2 after the SETP R, so the events and the listing agree on the state the
    // router reports.
    EXPECT_EQ(fresh->FindDevice("PRT/P2")->GetState(), "W");
    EXPECT_EQ(watcher->FindDevice("PRT/P2")->GetState(), "W");
}

TEST_F(RouterClient, OverlongLinesAndBareLineFeeds)
{
    routersim::RouterSimConfig c;
    // The simulator sends one 6000-byte line and ends its lines with LF only.
    c.overlongLine = 6000;
    c.bareLf = true;
    StartSim(c);
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    // The too-long line overflows the reader's buffer and is logged, but the session goes on.
    EXPECT_TRUE(log.Has("1 EventThread buffer overflow"));
    ASSERT_EQ(db->Load(), 0);
    EXPECT_EQ(QueueOf(*db, "PRT/P1"), "11 12");
    EXPECT_EQ(db->FindDevice("PRT/P1")->FindJob("11")->bytes, "1000");
    EXPECT_EQ(db->SendCommand("SETP PRT/P1 H\r\n"), 0);
    for (const auto& e : owner.Events())
        EXPECT_LT(e.size(), CRouterReader::kMaxLine + 1);
}

TEST_F(RouterClient, RouterQuitAndLostConnectionPostQuit)
{
    StartSim();
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    // A router QUIT arrives as an event with its CRLF; once the connection is gone the reader
    // posts its own bare QUIT.
    sim->Inject("QUIT");
    ASSERT_TRUE(owner.WaitFor([&] { return owner.events.size() >= 2; }));
    EXPECT_EQ(owner.Events()[0], "QUIT\r\n");
    EXPECT_EQ(owner.Events()[1], "QUIT"); // the reader's own after the close
    EXPECT_TRUE(log.Has("4 EventThread Event connect error (force QUIT)"));
    // A command after the QUIT gets -2, not the -1 of a client that has disconnected.
    EXPECT_EQ(db->SendCommand("SETP PRT/P1 H\r\n"), -2);
}

TEST_F(RouterClient, DocumentCommandsInOneBatch)
{
    StartSim();
    // The injected job gives P1 a third job before this client loads.
    sim->Inject("ADDJ PRT/P1/13 R \"2026-12-16 10:03\"");
    auto db = MakeClient();
    ASSERT_EQ(ConnectClient(*db), 0);
    ASSERT_EQ(db->Load(), 0);
    CtslDevice& p1 = *db->FindDevice("PRT/P1");
    CtslDevice& p2 = *db->FindDevice("PRT/P2");
    CtslJob& j11 = *p1.FindJob("11");
    CtslJob& j12 = *p1.FindJob("12");
    sim->ClearTranscript();
    ASSERT_TRUE(db->StartCommand());
    // Moving 12 before 11 sends MOVE BJ with the job's path and the anchor's name.
    EXPECT_EQ(MoveJobInQueue(*db, &j11, j12), 0);
    // A null anchor sends MOVE A with the job's path.
    EXPECT_EQ(MoveJobInQueue(*db, nullptr, j11), 0);
    EXPECT_EQ(MoveJobInQueue(*db, p2.FindJob("21"), j11), 0); // anchor elsewhere: nothing
    EXPECT_EQ(SetJobState(*db, j12, 'H'), 0);
    // Moving to another device sends MOVE AO with the job's path and the target device.
    EXPECT_EQ(MoveJobToDevice(*db, p2, j11), 0);
    EXPECT_EQ(SetDeviceState(*db, p2, 'R'), 0);
    ASSERT_TRUE(db->EndCommand());
    db->WaitForBatch();
    // Five commands were queued; the anchor on another device added none.
    EXPECT_EQ(sim->Transcript(),
              (std::vector<std::string>{"CMDB 5", "MOVE BJ PRT/P1/12 11", "MOVE A PRT/P1/11", "SETJ PRT/P1/12 H",
                                        "MOVE AO PRT/P1/11 PRT/P2", "SETP PRT/P2 R", "CMDE"}));
    // All five were accepted, so there is no kind-1 progress.
    EXPECT_EQ(std::count(owner.progress.begin(), owner.progress.end(), "1,0"), 0);

    // A name that cannot stand in a command is never sent.
    CtslJob odd;
    // A blank inside the name would split the command's tokens.
    odd.name = "a b";
    odd.parent = &p1;
    // Such a name is refused with -1 and logged.
    EXPECT_EQ(SetJobState(*db, odd, 'H'), -1);
    EXPECT_TRUE(log.HasPrefix("1 Command refused, name not usable"));
}

} // namespace
