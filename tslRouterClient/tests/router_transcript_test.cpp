// The router client against literal router lines: every line the client sends and every line
// the peer answers is written out here byte for byte, as the router control protocol gives
// them, so that client and simulator cannot agree on a fault between themselves.
#include "recorders.h"
#include "test_root.h"

#include "tslRouterClient/RouterClient.h"
#include "tslRouterClient/RouterCommands.h"

#include "platform/net.h"
#include "testing/line_peer.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace router;
using Answer = tsltest::LinePeer::Answer;
using Lines = std::vector<std::string>;

RouterClientOptions Options()
{
    auto o = FastOptions();
    o.letters = kLetterKeyDefault;
    return o;
}

// A router that answers the login, one listing and the commands with literal lines; a
// command's reply and its event come in one segment.
Answer Router(const std::string& line)
{
    const std::string word = line.substr(0, 4);
    if (word == "VERS")
        return {"200 Version accepted\r\n"};
    if (word == "USER")
        return {"331 Password required\r\n"};
    if (word == "PASS")
        return {"230 Logged in\r\n"};
    if (word == "LIST")
        return {"200- ROT/RT01\r\n"
                "201- PRT/P1 W\r\n"
                "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\r\n"
                "202- 12 HS '2026-12-16 10:02' hostA anna PRC/Run \"\" Invoice2 2 3 2000\r\n"
                "201- PR/P5 W\r\n"
                "202- 51 R 10:03 hostB bert \"\" Run Lost 5 1 10\r\n"
                "201- GWY/G1 H\r\n"
                "201- PRT/P2 EW\r\n"
                "200 End of listing\r\n"};
    if (word == "MOVE")
        return {"200 Done\r\nMOVE AO PRT/P1/11 PRT/P2\r\n"};
    if (word == "SETJ")
        return {"200 Done\r\nSETJ PRT/P1/12 R\r\n"};
    if (word == "SETP")
        return {"550 No such object\r\n"};
    if (word == "QUIT")
        return {"", Answer::Then::Close};
    return {"500 Unknown command\r\n"};
}

TEST(RouterTranscript, LoginListingCommandsAndEventsAsLiteralLines)
{
    tsltest::LinePeer peer("200 tslRouter V3.2.0.117 0,0 RT01 1\r\n", Router);
    ASSERT_NE(peer.Port(), 0);
    RecordingLog log;
    RecordingOwner owner;
    CtslDatabase db(Options(), &log, &owner);
    ASSERT_EQ(db.Connect("127.0.0.1", peer.Port(), "Administrator", "s3cret pass"), 0);
    EXPECT_FALSE(db.IsScrambled());
    ASSERT_EQ(db.Load(), 0);

    const CtslDevice* p1 = db.FindDevice("PRT/P1");
    ASSERT_NE(p1, nullptr);
    ASSERT_EQ(p1->JobCount(), 2u);
    const CtslJob& j11 = *p1->JobAt(0);
    EXPECT_EQ(j11.name, "11");
    EXPECT_EQ(j11.state, "R");
    EXPECT_EQ(j11.time, "2026-12-16 10:00");
    EXPECT_EQ(j11.host, "hostA");
    EXPECT_EQ(j11.user, "anna");
    EXPECT_EQ(j11.process, "Sales run");
    EXPECT_EQ(j11.printedName, "Invoice 1");
    EXPECT_EQ(j11.fileNumber, "1");
    EXPECT_EQ(j11.pages, "2");
    EXPECT_EQ(j11.bytes, "1000");
    const CtslJob& j12 = *p1->JobAt(1);
    EXPECT_EQ(j12.state, "HS");
    EXPECT_EQ(j12.time, "2026-12-16 10:02");
    EXPECT_EQ(j12.processId, "PRC/Run");
    EXPECT_EQ(j12.GetStateText(UiLanguage::English), "Hold/Saved");
    // A device path without a three-character container yields no device, and its job is
    // skipped with it.
    EXPECT_TRUE(log.Has("1 Device: 201- PR/P5"));
    EXPECT_EQ(db.FindDevice("PR/P5"), nullptr);
    ASSERT_NE(db.FindDevice("GWY/G1"), nullptr);
    EXPECT_EQ(db.FindDevice("GWY/G1")->type, kTypeGateway);
    EXPECT_EQ(db.FindDevice("GWY/G1")->GetState(), "H");
    EXPECT_EQ(db.FindDevice("PRT/P2")->GetState(), "W") << "the last letter decides";

    EXPECT_EQ(db.SendCommand("MOVE AO PRT/P1/11 PRT/P2\r\n"), 0);
    EXPECT_EQ(db.SendCommand("SETJ PRT/P1/12 R\r\n"), 0);
    EXPECT_EQ(db.SendCommand("SETP PRT/P9 H\r\n"), -3);
    EXPECT_EQ(db.GetLastError(), 8);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return owner.Events().size() >= 2; }));
    EXPECT_EQ(owner.Events(), (Lines{"MOVE AO PRT/P1/11 PRT/P2\r\n", "SETJ PRT/P1/12 R\r\n"}));
    for (const auto& e : owner.Events())
        EXPECT_EQ(ApplyRouterEvent(db, e), EventOutcome::Applied) << e;
    EXPECT_EQ(QueueOf(db, "PRT/P1"), "12");
    EXPECT_EQ(QueueOf(db, "PRT/P2"), "11");
    EXPECT_EQ(j12.state, "SR");

    db.Disconnect();
    ASSERT_TRUE(tsltest::WaitUntil([&] { return peer.Ended() == 1; }));
    EXPECT_EQ(peer.Lines(), (Lines{"VERS tslRouterAdmin V1.0.0.1", "USER \"jlhaaabdecjgenlchjpibkegkg\"",
                                   "PASS \"mnhbcjhipkbkphfflcindb\"", "LIST ", "MOVE AO PRT/P1/11 PRT/P2",
                                   "SETJ PRT/P1/12 R", "SETP PRT/P9 H", "QUIT"}));
}

// A listener that greets, then keeps the first bytes it gets and closes.
class RawRouter {
public:
    RawRouter(std::string greeting, std::size_t keep)
    {
        tsl::net::IgnoreSigpipe();
        EXPECT_EQ(tsl::net::Listen("127.0.0.1", 0, 1, listener_), 0u);
        port_ = tsl::net::LocalPort(listener_);
        thread_ = std::thread([this, greeting, keep] {
            tsl::net::Socket s;
            if (tsl::net::Accept(listener_, 10000, s) != 0)
                return;
            tsl::net::SendAll(s, greeting, 5000);
            std::string got;
            char buffer[256];
            while (got.size() < keep) {
                const long n = tsl::net::RecvSome(s, buffer, sizeof buffer, 10000);
                if (n <= 0)
                    break;
                got.append(buffer, std::size_t(n));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_ = got.substr(0, keep);
        });
    }
    ~RawRouter() { thread_.join(); }
    std::uint16_t Port() const { return port_; }
    std::string Bytes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    tsl::net::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string bytes_;
};

TEST(RouterTranscript, TheFirstLineGoesOutScrambledFromTheKey)
{
    // "VERS tslRouterAdmin V1.0.0.1\r\n" under increment 17 and key 10844: each byte is XORed
    // with the low byte of the state, which then grows by that cipher byte and 17.
    const std::string cipher = "\x0a\x32\xe8\xe0\x84\x4d\xe4\xe0\x2f\xd2\xd5\xf2\xec\xf4\xca\x02\x14\xf7\xc8\x5f"
                               "\xb9\x88\x7c\xef\xf1\xd1\xed\xf0\xcf\xa8";
    RawRouter router("200 tslRouter V3.2.0.117 17,10844 RT01 1\r\n", cipher.size());
    RecordingLog log;
    RecordingOwner owner;
    CtslDatabase db(Options(), &log, &owner);
    EXPECT_EQ(db.Connect("127.0.0.1", router.Port(), "Administrator", "s3cret pass"), -18);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return !router.Bytes().empty(); }));
    EXPECT_EQ(router.Bytes(), cipher);
}

} // namespace
