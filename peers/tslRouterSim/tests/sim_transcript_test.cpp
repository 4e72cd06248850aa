// The simulator over loopback, spoken to byte by byte: the greeting, a scrambled login with
// letter-encoded names, the listing and a command with its reply and event, all as literal
// lines of the router's control protocol.
#include "peers/tslRouterSim/RouterSim.h"

#include "platform/net.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <gtest/gtest.h>

namespace {

// Reads the server's bytes as they arrive and sends each line through its own scrambler, so the
// test sees the protocol without a client library.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) { EXPECT_EQ(tsl::net::Connect("127.0.0.1", port, 5000, socket_), 0u); }
    // One line as it arrived, its line end included; empty when none came.
    std::string Line()
    {
        // Returns a buffered line first. Otherwise it waits up to 10 seconds per read and returns
        // an empty string on timeout or close, keeping any partial line in the buffer.
        for (;;) {
            const auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return line;
            }
            char chunk[512];
            const long n = tsl::net::RecvSome(socket_, chunk, sizeof chunk, 10000);
            if (n <= 0)
                return {};
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // Sends the line scrambled with the pair of the greeting.
    void Send(std::string line)
    {
        // The scrambler is a member, so its state carries on across Send calls as one stream.
        send_.Encode(line.data(), line.size());
        ASSERT_EQ(tsl::net::SendAll(socket_, line, 5000), 0u);
    }
    // Call this with the two numbers from the greeting before the first scrambled send.
    void Scramble(std::uint32_t increment, std::uint32_t key) { send_.Reset(increment, key); }

private:
    tsl::net::Socket socket_;
    std::string buffer_;
    ZEL::CScrambler send_;
};

routersim::RouterSimConfig Config()
{
    routersim::RouterSimConfig c;
    c.user = "Administrator";
    c.password = "secret";
    // The letter pair is set to the built-in one, which is the pair the letter strings in these
    // tests are written in.
    c.letters = routersim::control::LetterPair{};
    return c;
}

// One router and device P1 with a single job, whose fields include a quoted date, an empty field
// and a field with blanks, plus an empty device P2.
const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                             "201- PRT/P2 H\n";

} // namespace

// The greeting gives the pair 17,10844 that the client then scrambles with. The transcript holds
// each decoded line without its line end, and with the password masked.
TEST(SimTranscript, LoginListingAndCommand)
{
    tsltest::TempRoot root;
    routersim::RouterSim sim(Config());
    ASSERT_TRUE(sim.LoadListing(kListing));
    ASSERT_EQ(sim.Start(), 0u);
    RawClient a(sim.Port());
    EXPECT_EQ(a.Line(), "200 tslRouter V3.2.0.117 17,10844 RT01 1\r\n");
    a.Scramble(17, 10844);
    a.Send("VERS tslRouterAdmin V1.2.3.4\r\n");
    EXPECT_EQ(a.Line(), "200 Version accepted\r\n");
    a.Send("USER \"jlhaaabdecjgenlchjpibkegkg\"\r\n");
    EXPECT_EQ(a.Line(), "331 Password required\r\n");
    a.Send("PASS \"mnkdflnmmckk\"\r\n");
    EXPECT_EQ(a.Line(), "230 Logged in\r\n");
    a.Send("LIST \r\n");
    EXPECT_EQ(a.Line(), "200- ROT/RT01\r\n");
    EXPECT_EQ(a.Line(), "201- PRT/P1 W\r\n");
    EXPECT_EQ(a.Line(), "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\r\n");
    EXPECT_EQ(a.Line(), "201- PRT/P2 H\r\n");
    EXPECT_EQ(a.Line(), "200 End of listing\r\n");
    // A change is answered with 200 and then echoed as an event, to its sender as well.
    a.Send("MOVE AO PRT/P1/11 PRT/P2\r\n");
    EXPECT_EQ(a.Line(), "200 Done\r\n");
    EXPECT_EQ(a.Line(), "MOVE AO PRT/P1/11 PRT/P2\r\n");
    EXPECT_EQ(sim.Queue("PRT/P2"), "11");
    // The event carries only H, although the command asked for HS; the transcript keeps the
    // command as it was sent.
    a.Send("SETJ PRT/P2/11 HS\r\n");
    EXPECT_EQ(a.Line(), "200 Done\r\n");
    EXPECT_EQ(a.Line(), "SETJ PRT/P2/11 H\r\n");
    a.Send("SETP PRT/P9 H\r\n");
    EXPECT_EQ(a.Line(), "550 No such object\r\n");
    a.Send("QUIT\r\n");
    // Line returns an empty string after its 10-second wait or when the connection closes.
    EXPECT_EQ(a.Line(), "") << "QUIT is not answered";
    EXPECT_EQ(sim.Transcript(),
              (std::vector<std::string>{"VERS tslRouterAdmin V1.2.3.4", "USER \"jlhaaabdecjgenlchjpibkegkg\"",
                                        "PASS ********", "LIST ", "MOVE AO PRT/P1/11 PRT/P2", "SETJ PRT/P2/11 HS",
                                        "SETP PRT/P9 H", "QUIT"}));
}

TEST(SimTranscript, RefusesAWrongLoginAndCommandsBeforeIt)
{
    tsltest::TempRoot root;
    routersim::RouterSimConfig config = Config();
    config.increment = 0; // plain text both ways
    routersim::RouterSim sim(config);
    ASSERT_EQ(sim.Start(), 0u);
    RawClient a(sim.Port());
    EXPECT_EQ(a.Line(), "200 tslRouter V3.2.0.117 0,10844 RT01 1\r\n");
    // Commands before login are refused, and a password that is wrong or not in letter form gets
    // the same refusal.
    a.Send("LIST \r\n");
    EXPECT_EQ(a.Line(), "530 Not logged in\r\n");
    a.Send("USER \"jlhaaabdecjgenlchjpibkegkg\"\r\n");
    EXPECT_EQ(a.Line(), "331 Password required\r\n");
    a.Send("PASS \"jleo\"\r\n");
    EXPECT_EQ(a.Line(), "530 Login incorrect\r\n");
    a.Send("PASS \"not letters\"\r\n");
    EXPECT_EQ(a.Line(), "530 Login incorrect\r\n");
    EXPECT_EQ(sim.LoggedIn(), 0);
}

TEST(SimTranscript, EventsGoToEveryLoggedInClient)
{
    tsltest::TempRoot root;
    routersim::RouterSimConfig config = Config();
    config.increment = 0;
    // bareLf makes every line the simulator sends end in a newline alone; client lines still end
    // in CRLF.
    config.bareLf = true;
    routersim::RouterSim sim(config);
    ASSERT_TRUE(sim.LoadListing(kListing));
    ASSERT_EQ(sim.Start(), 0u);
    RawClient a(sim.Port()), b(sim.Port());
    for (RawClient* c : {&a, &b}) {
        EXPECT_EQ(c->Line(), "200 tslRouter V3.2.0.117 0,10844 RT01 1\n");
        c->Send("USER \"jlhaaabdecjgenlchjpibkegkg\"\r\n");
        EXPECT_EQ(c->Line(), "331 Password required\n");
        c->Send("PASS \"mnkdflnmmckk\"\r\n");
        EXPECT_EQ(c->Line(), "230 Logged in\n");
    }
    // A batch start is answered, then broadcast as an event to both clients.
    a.Send("CMDB 2\r\n");
    EXPECT_EQ(a.Line(), "200 Batch begins\n");
    EXPECT_EQ(a.Line(), "CMDB 2\n");
    EXPECT_EQ(b.Line(), "CMDB 2\n");
    // The injected path has a double slash, yet the listing shows the job under P2. Both clients
    // get the event before the reply to the following MOVE.
    sim.Inject("ADDJ PRT//P2/12 H 10:30 h u \"\" P \"Late job\" 2 1 10");
    a.Send("MOVE A PRT/P1/11\r\n");
    EXPECT_EQ(a.Line(), "ADDJ PRT//P2/12 H 10:30 h u \"\" P \"Late job\" 2 1 10\n");
    EXPECT_EQ(a.Line(), "200 Done\n");
    EXPECT_EQ(a.Line(), "MOVE A PRT/P1/11\n");
    EXPECT_EQ(b.Line(), "ADDJ PRT//P2/12 H 10:30 h u \"\" P \"Late job\" 2 1 10\n");
    EXPECT_EQ(b.Line(), "MOVE A PRT/P1/11\n");
    EXPECT_EQ(sim.Listing().back(), "202- 12 H 10:30 h u \"\" P \"Late job\" 2 1 10");
    // An injected QUIT reaches every client as an event, after which the simulator closes them.
    sim.Inject("QUIT");
    EXPECT_EQ(a.Line(), "QUIT\n");
    EXPECT_EQ(b.Line(), "QUIT\n");
    EXPECT_EQ(b.Line(), "") << "closed after QUIT";
}
