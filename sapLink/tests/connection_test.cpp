#include "fixture.h"

#include "platform/syscalls.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using saptest::SocketPair;

struct FrameCase {
    const char* name;
    std::vector<std::string> pieces; // sent in order, then the client half-closes
    std::string expected;
    const char* wrongHeader; // the logged header, or nullptr when the header is fine
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class Framing : public ::testing::TestWithParam<FrameCase> {};

// The message read with `front` bytes of room before its payload.
void expectMessage(const FrameCase& c, std::size_t front)
{
    sap::MemoryLog log;
    SocketPair pair(log);
    std::thread sender([&] {
        for (const auto& p : c.pieces) {
            // Each piece arrives on its own: the reader has taken everything sent before.
            EXPECT_TRUE(tsltest::WaitUntil([&] { return pair.unread() == 0; }));
            pair.send(p);
        }
        pair.client.ShutdownSend();
    });
    std::string message = pair.server->readMessage(nullptr, front);
    sender.join();
    if (message.size() < front) {
        EXPECT_EQ(message, "") << "room without a payload"; // nothing to read: no room either
        message.clear();
    } else {
        message.erase(0, front);
    }
    EXPECT_EQ(message, c.expected);
    if (c.wrongHeader) {
        EXPECT_TRUE(log.has(std::string("Wrong header in Connection::readMessage: ") + c.wrongHeader, 2))
            << log.joined();
    } else {
        EXPECT_EQ(log.count("Wrong header"), 0) << log.joined();
    }
}

TEST_P(Framing, ReadsOneMessage)
{
    expectMessage(GetParam(), 0);
}

TEST_P(Framing, ReadsOneMessageBehindRoom)
{
    expectMessage(GetParam(), 40);
}

std::string bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Connection, Framing,
    ::testing::Values(FrameCase{"plain", {"5;hello"}, "hello", nullptr}, FrameCase{"empty", {"0;"}, "", nullptr},
                      FrameCase{"leading_blanks_and_early_close", {"  7;abc"}, "abc", nullptr},
                      FrameCase{"split_header", {"1", "2;", "0123456789AB"}, "0123456789AB", nullptr},
                      FrameCase{"digits_then_letters", {"12abc;0123456789AB"}, "0123456789AB", nullptr},
                      FrameCase{"not_a_number", {"x;whatever"}, "", "x"},
                      FrameCase{"close_before_delimiter", {"12"}, "", "12"},
                      FrameCase{"negative_length", {"-5;abc"}, "", nullptr},
                      FrameCase{"beyond_32_bits", {"99999999999;abc"}, "", "99999999999"},
                      FrameCase{"zero_byte_in_payload", {std::string("3;a\0b", 5)}, std::string("a\0b", 3), nullptr},
                      FrameCase{"large_payload", {"3000;" + bytes(3000)}, bytes(3000), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BufferPool, KeepsWhatFitsAndHandsOutTheClosestFit)
{
    constexpr std::size_t KiB = 1024;
    sap::BufferPool pool(1024 * KiB, 512 * KiB);
    auto buffer = [](std::size_t capacity) {
        std::string b;
        b.reserve(capacity);
        return b;
    };
    struct {
        std::size_t capacity;
        bool kept;
    } gifts[] = {{100 * KiB, true},  {4 * KiB, false}, // too small to be worth keeping
                 {600 * KiB, false},                   // larger than the largest kept
                 {300 * KiB, true},  {200 * KiB, true},
                 {450 * KiB, false}}; // over the budget: 100 + 300 + 200 + 450 > 1024
    std::size_t expectedBytes = 0;
    for (const auto& g : gifts) {
        std::string b = buffer(g.capacity);
        const std::size_t c = b.capacity();
        pool.give(std::move(b));
        if (g.kept)
            expectedBytes += c;
        EXPECT_EQ(pool.keptBytes(), expectedBytes) << g.capacity;
    }
    ASSERT_EQ(pool.keptCount(), 3u);

    const std::size_t closest = pool.take(150 * KiB).capacity(); // 200, not 300
    EXPECT_GE(closest, 200 * KiB);
    EXPECT_LT(closest, 300 * KiB);
    EXPECT_LT(pool.keptBytes(), expectedBytes);
    std::string largest = pool.take(900 * KiB); // none fits: the largest, to grow
    EXPECT_GE(largest.capacity(), 300 * KiB);
    EXPECT_LT(largest.capacity(), 400 * KiB);
    EXPECT_GE(pool.take(1).capacity(), 100 * KiB);
    EXPECT_EQ(pool.keptCount(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
    EXPECT_EQ(pool.take(1).capacity(), std::string().capacity());
}

// A kept buffer still holds the previous job's bytes: a read into it must show only what
// arrived, whether the new message is shorter, as long or longer than what the buffer held.
TEST(Connection, ReadIntoAKeptBufferShowsOnlyTheNewBytes)
{
    for (std::size_t size : {std::size_t{1000}, std::size_t{300000}, std::size_t{700000}}) {
        sap::BufferPool& pool = sap::BufferPool::received();
        while (pool.keptCount() > 0)
            pool.take(0);
        std::string old(300000, 'X');
        old.reserve(400000); // room for a 300000-byte job and the header edit
        const char* oldData = old.data();
        pool.give(std::move(old));

        sap::MemoryLog log;
        SocketPair pair(log);
        const std::string payload = bytes(size);
        std::thread sender([&] {
            pair.send(std::to_string(size) + ";" + payload);
            pair.client.ShutdownSend();
        });
        std::string message = pair.server->readMessage();
        sender.join();
        EXPECT_EQ(message.size(), size);
        EXPECT_TRUE(message == payload) << size;
        EXPECT_EQ(pool.keptCount(), 0u) << "the read took the kept buffer";
        if (size <= 300000) {
            EXPECT_EQ(message.data(), oldData) << "received in place, not in a new allocation";
        }
        pool.give(std::move(message));
    }
}

// A message that goes wrong without the peer closing: what the reader gives back and logs.
TEST(Connection, OverlongAndUnfinishedMessages)
{
    struct Case {
        const char* what;
        std::string sent; // and then nothing, without closing
        std::int64_t maxMessage;
        int readTimeoutMs;
        const char* message;
        std::string logged;
        bool closed; // the connection is given up
    };
    const sap::ConnectionLimits defaults;
    const Case cases[] = {
        {"header without end", std::string(5000, '1'), defaults.maxMessage, defaults.readTimeoutMs, "",
         "Wrong header in Connection::readMessage: " + std::string(1024, '1'), false},
        {"length above the maximum", "101;abc", 100, defaults.readTimeoutMs, "",
         "Wrong header in Connection::readMessage: 101", false},
        {"silent within the payload", "10;abc", defaults.maxMessage, 100, "abc",
         "Connection::read(): recv failed WSAError: 10060", true},
        {"silent before the header's end", "12", defaults.maxMessage, 100, "",
         "Wrong header in Connection::readMessage: 12", false},
    };
    for (const Case& c : cases) {
        sap::MemoryLog log;
        sap::ConnectionLimits limits;
        limits.maxMessage = c.maxMessage;
        limits.readTimeoutMs = c.readTimeoutMs;
        SocketPair pair(log, limits);
        pair.send(c.sent);
        EXPECT_EQ(pair.server->readMessage(), c.message) << c.what;
        EXPECT_TRUE(log.has(c.logged, 2)) << c.what << ": " << log.joined();
        if (c.closed) {
            EXPECT_FALSE(pair.server->valid()) << c.what;
        }
    }
}

TEST(Connection, WriteMessageFramesAndLogsThePayload)
{
    sap::MemoryLog log;
    SocketPair pair(log);
    ASSERT_TRUE(pair.server->writeMessage("2.00 4 5 4711\n"));
    pair.server->closeAfterReply();
    EXPECT_EQ(pair.receiveAll(), "14;2.00 4 5 4711\n");
    EXPECT_TRUE(log.has("2.00 4 5 4711\n", 5));
}

TEST(Connection, ReplyBeforeReadingSurvivesUnreadRequestBytes)
{
    // The link answers before it read the request (a refused login): the half-close and the
    // drain keep the reply from being lost to a reset.
    sap::MemoryLog log;
    SocketPair pair(log);
    std::thread sender([&] { tsl::net::SendAll(pair.client, std::string(200000, 'j').insert(0, "200000;"), 5000); });
    ASSERT_TRUE(pair.server->writeMessage("2.00 1 4 - XMLInterface\\ unavailable"));
    std::thread closer([&] { pair.server->closeAfterReply(); });
    sender.join();
    std::string got = pair.receiveAll();
    closer.join();
    EXPECT_EQ(got, "36;2.00 1 4 - XMLInterface\\ unavailable");
}

TEST(Connection, SendToAClosedPeerFailsAndCloses)
{
    sap::MemoryLog log;
    SocketPair pair(log);
    pair.client.Close();
    std::string big(4 << 20, 'x');
    EXPECT_FALSE(pair.server->sendRaw(big));
    EXPECT_EQ(log.count("Connection::read(): send failed WSAError: "), 1) << log.joined();
    EXPECT_FALSE(pair.server->valid());
}

TEST(ConnectWithTimeout, RefusedAndNeverCompleting)
{
    sap::MemoryLog log;
    tsltest::RefusingPort refusing;
    const std::string closedPort = std::to_string(refusing.port());
    EXPECT_EQ(sap::connectWithTimeout("127.0.0.1", closedPort, 1000, log), nullptr);

    tsltest::BlackholePort hole;
    ASSERT_NE(hole.port(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sap::connectWithTimeout("127.0.0.1", std::to_string(hole.port()), 500, log), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));

    EXPECT_EQ(sap::connectWithTimeout("no-such-host.invalid", "9100", 500, log), nullptr);
}

TEST(ConnectWithTimeout, ConnectsAndSendsRaw)
{
    sap::MemoryLog log;
    routersim::RouterXmlSim router;
    ASSERT_TRUE(router.start());
    auto c = sap::connectWithTimeout("127.0.0.1", std::to_string(router.jobPort()), 5000, log);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->sendRaw("raw job bytes"));
    c->close();
    ASSERT_TRUE(router.waitForJobs(1));
    EXPECT_EQ(router.receivedJobs().at(0), "raw job bytes");
}

TEST(LenientInt, Table)
{
    struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {{"12", true, 12},         {"  +7x", true, 7}, {"-3", true, -3}, {"2147483647", true, INT32_MAX},
                 {"2147483648", false, 0}, {"", false, 0},     {"x1", false, 0}, {"\t\n42", true, 42}};
    for (const auto& c : cases) {
        std::int32_t v = -99;
        EXPECT_EQ(sap::parseLenientInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace

namespace {

// Standard output into a pipe for the life of the object; the writes that reach it counted
// through the call table.
class StdoutPipe {
public:
    StdoutPipe() : guard_(tsl::sys::Fault::Error(tsl::sys::Call::Write, EIO).Skip(1 << 20).On("pipe:"))
    {
        std::fflush(stdout);
        EXPECT_EQ(::pipe(fds_), 0);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds_[1], STDOUT_FILENO);
    }
    ~StdoutPipe() { restore(); }
    // Everything written so far, standard output back as it was.
    std::string take()
    {
        restore();
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        ::close(fds_[0]);
        fds_[0] = -1;
        return all;
    }
    int writes() const { return guard_.Seen(); }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(fds_[1]);
        saved_ = -1;
    }
    tsl::sys::FaultGuard guard_;
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

// Each line goes out in one write, so that lines of requests served at the same time never
// interleave; a wrong header is shown whole, its control bytes escaped.
TEST(StdoutEcho, EachLineInOneWrite)
{
    {
        StdoutPipe out;
        ASSERT_TRUE(sap::parseRequest("submit P1 G1 4711\nJOB"));
        EXPECT_EQ(out.writes(), 1);
        EXPECT_EQ(out.take(), "submit P1 G1 4711\r\n");
    }
    {
        sap::MemoryLog log;
        SocketPair pair(log);
        pair.send(std::string("x\0y\x1b;", 5));
        StdoutPipe out;
        EXPECT_EQ(pair.server->readMessage(), "");
        EXPECT_EQ(out.writes(), 1);
        EXPECT_EQ(out.take(), "wrong header: x\\x00y\\x1B\n");
    }
}

} // namespace
