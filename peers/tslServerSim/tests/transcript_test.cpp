// Conversations with the simulator as literal wire bytes, worked out by hand from the rules
// of the line protocol: greeting in plain text, then both directions scrambled from the key
// (cipher = plain XOR the state's low byte; state += increment + cipher byte), credentials
// in the keyed letter encoding.
#include "sim_fixture.h"

#include "testing/receive_all.h"

namespace {

using simtest::SimTest;

// The wire bytes of one connection: the greeting, then everything the simulator sends after
// `command` until it closes.
struct Wire {
    std::string greeting, reply;
};

Wire Converse(std::uint16_t port, const std::string& command)
{
    Wire w;
    tsl::net::Socket raw;
    EXPECT_EQ(tsl::net::Connect("127.0.0.1", port, 3000, raw), 0u);
    char buf[600];
    while (w.greeting.empty() || w.greeting.back() != '\n') {
        const long n = tsl::net::RecvSome(raw, buf, sizeof buf, 3000);
        if (n <= 0)
            return w;
        w.greeting.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(tsl::net::SendAll(raw, command), 0u);
    w.reply = tsltest::ReceiveUntilClosed(raw, 3000);
    return w;
}

// Increment 0x00010203 and key 0x4A3B2C1D, the simulator's defaults.
constexpr char kGreeting[] = "200 tslServer V3.1.0.800 66051,1245391901 tslServerSim 7 30,400\r\n";

} // namespace

TEST_F(SimTest, TranscriptListScrambled)
{
    options.databaseTime = (30ull << 32) + 400;
    Start();
    // "LIST / de\r\n" and its answer "200-C ROT Router\r\n200-O PRX Proxies\r\n200 S SRV1 Server\r\n".
    const Wire w = Converse(sim->Port(), "\x51\x38\xff\xfa\x8b\x16\x72\xa3\x08\x75\xfa");
    EXPECT_EQ(w.greeting, kGreeting);
    EXPECT_EQ(w.reply,
              std::string("\x2f\x7f\xe1\x98\x13\x46\xfd\xe0\xc6\x7b\x8b\x08\x07\x08\xe2\x1e\x80\x1a\x1f\x7f\xe1"
                          "\x98\x1f\x52\x97\x33\xcf\x49\xe5\xef\xe0\x0a\x16\xfd\xeb\x8b\x1e\x07\x0f\x61\x95\x1e"
                          "\x4e\xec\xfc\xfb\x9a\x68\xe0\xf3\xfe\xfb\xee\x0e\x80\x1a"));
    EXPECT_EQ(sim->Commands(), (std::vector<std::string>{"LIST / de"}));
}

TEST_F(SimTest, TranscriptLogin)
{
    options.databaseTime = (30ull << 32) + 400;
    options.users["admin"] = "s3cr\xe9t";
    Start();
    // "AUTH hoacbabpeg jaodpjaeicjc\r\n": "admin" and "s3cr\xe9t" in the letter encoding of
    // this key and increment.
    const std::string auth(
        "\x5c\x29\xfc\xef\xb9\x3d\xfa\xf3\xeb\x14\xec\x1e\xed\xe8\x1f\xba\x3d\xf6\xff\xf6\xfb\xe3\x0e"
        "\xe5\x01\x0f\x14\xf6\x83\x1e");
    const Wire ok = Converse(sim->Port(), auth);
    EXPECT_EQ(ok.greeting, kGreeting);
    EXPECT_EQ(ok.reply, "\x2f\x7f\xe1\x95\x02\x19\x63\xde"); // "200 OK\r\n"
    auto o = options;
    o.users["admin"] = "other";
    sim->SetOptions(o);
    EXPECT_EQ(Converse(sim->Port(), auth).reply, // "530 Login refused\r\n"
              "\x28\x7b\xf6\x9f\x2d\xfe\xf5\xe3\x1e\xb1\x37\x1a\xfa\xec\xfb\xe3\x08\x7a\xfe");

    // The client's encoding of the same texts under the same greeting.
    auto c = Client();
    ASSERT_EQ(c.Connect(), 0);
    EXPECT_EQ(c.EncodeCredential("admin"), "hoacbabpeg");
    EXPECT_EQ(c.EncodeCredential("s3cr\xe9t"), "jaodpjaeicjc");
}

TEST_F(SimTest, TranscriptPlainGreetingAndHelo)
{
    options.greeting = "200 tslServer V3.1.0.284 0,0 Main 7 30,400\r\n";
    options.increment = 0;
    options.key = 0;
    Start();
    // Unscrambled: HELO answers with the server's own line.
    const Wire w = Converse(sim->Port(), "HELO tslProxy V1.0.0.1");
    EXPECT_EQ(w.greeting, "200 tslServer V3.1.0.284 0,0 Main 7 30,400\r\n");
    EXPECT_EQ(w.reply, "200 tslServer V3.1.0.800 0,0 tslServerSim 7\r\n");
}
