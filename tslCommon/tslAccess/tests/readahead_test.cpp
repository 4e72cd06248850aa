// The line readers take a piece of the stream per receive and keep what follows their line for
// the next read. A scripted peer sends one scrambled reply stream cut at chosen points, a pause
// after each piece so that each arrives in a receive of its own; whatever the cuts, every reader
// gets its own bytes in order. The peer is written with the bare socket calls and scrambles by
// the rule itself.
#include "tslCommon/tslAccess/CtslAccess.h"

#include "platform/net.h"
#include "platform/syscalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ZEL;

namespace {

constexpr std::uint32_t kIncrement = 0x01030507;
constexpr std::uint32_t kKey = 0x4A3B2C1D;

// Per byte: cipher = plain XOR the state's low byte; the state grows by increment and cipher.
std::string Scramble(std::string bytes, std::uint32_t& state)
{
    for (char& c : bytes) {
        const auto cipher = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ (state & 0xFF));
        c = static_cast<char>(cipher);
        state += kIncrement + cipher;
    }
    return bytes;
}

// Greets with the scrambler values (and, a pause later, sends `early` before it reads
// anything), reads the command line, sends `reply` cut before each of `cuts` (ascending
// offsets) and closes. One connection.
class ScriptedPeer {
public:
    ScriptedPeer(std::string reply, std::vector<std::size_t> cuts, int pauseMs = 15, std::string early = {})
        : reply_(std::move(reply)), cuts_(std::move(cuts)), pauseMs_(pauseMs), early_(std::move(early))
    {
        EXPECT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, listener_), 0u);
        port_ = tsl::net::LocalPort(listener_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer()
    {
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void Serve()
    {
        const int c = ::accept(listener_.fd(), nullptr, nullptr);
        if (c < 0)
            return;
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string greeting = "200 tslServer V3.1.0.284 " + std::to_string(kIncrement) + "," +
                                     std::to_string(kKey) + " Main 7 30,400\r\n";
        ::send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::uint32_t out = kKey;
        if (!early_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string wire = Scramble(early_, out);
            ::send(c, wire.data(), wire.size(), MSG_NOSIGNAL);
        }
        char ch;
        std::uint32_t in = kKey;
        while (::recv(c, &ch, 1, 0) == 1) {
            const auto cipher = static_cast<unsigned char>(ch);
            const char plain = static_cast<char>(cipher ^ (in & 0xFF));
            in += kIncrement + cipher;
            if (plain == '\n')
                break;
        }
        const std::string wire = Scramble(reply_, out);
        std::size_t from = 0;
        for (std::size_t cut : cuts_) {
            ::send(c, wire.data() + from, cut - from, MSG_NOSIGNAL);
            from = cut;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        }
        ::send(c, wire.data() + from, wire.size() - from, MSG_NOSIGNAL);
        ::close(c);
    }

    std::string reply_;
    std::vector<std::size_t> cuts_;
    int pauseMs_;
    std::string early_;
    tsl::net::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

AccessOptions Patient()
{
    AccessOptions o;
    o.firstWaitMs = o.bodyWaitMs = o.connectWaitMs = o.sendWaitMs = 5000;
    return o;
}

// Every reader in turn on one stream: a listing line, a reply line, a file transfer and bytes
// after it, then the close.
const std::string kStream = "250-first line\r\n"
                            "250 second line\r\n"
                            "200 10 P 1,2\r\n"
                            "0123456789"
                            "TAIL";

void ReadTheStream(CtslAccess& c)
{
    std::string line;
    ASSERT_EQ(c.Receive3(line), 1) << c.GetErrorText();
    EXPECT_EQ(line, "250-first line\r\n");
    EXPECT_EQ(c.Receive4(), 250) << c.GetErrorText();
    EXPECT_EQ(c.GetReplyText(), "second line");
    const char* body = c.Receive5();
    ASSERT_NE(body, nullptr) << c.GetErrorText() << " " << c.GetErrorCode();
    EXPECT_EQ(std::string(body, c.GetBodyLength()), "0123456789");
    EXPECT_EQ(c.GetFileFlags(), "P");
    char tail[8] = {};
    EXPECT_EQ(c.ReceiveBytes(tail, 4, 5000, 5000), 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    // The peer has closed: nothing more.
    EXPECT_EQ(c.ReceiveBytes(tail, 1, 5000, 5000), 0);
}

TEST(ReadAhead, EveryReaderGetsItsBytesWhereverTheStreamIsCut)
{
    // One cut at every offset of the stream: inside a line, just before and after each line
    // end, between header and body, inside the body and before the tail.
    for (std::size_t cut = 1; cut < kStream.size(); ++cut) {
        SCOPED_TRACE(cut);
        ScriptedPeer peer(kStream, {cut});
        CtslAccess c("127.0.0.1", peer.port(), Patient());
        ASSERT_EQ(c.SendCommand("LIST / en\r\n"), 0) << c.GetErrorText();
        ReadTheStream(c);
    }
}

TEST(ReadAhead, StreamInOnePieceOrInSinglesOrAtEveryLineEnd)
{
    std::vector<std::size_t> singles, lineEnds;
    for (std::size_t i = 1; i < kStream.size(); ++i) {
        singles.push_back(i);
        if (kStream[i - 1] == '\n')
            lineEnds.push_back(i);
    }
    const struct {
        const char* name;
        std::vector<std::size_t> cuts;
        int pauseMs;
    } cases[] = {
        {"one piece", {}, 0},
        {"a byte per piece", singles, 2},
        {"a piece per line", lineEnds, 15},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedPeer peer(kStream, k.cuts, k.pauseMs);
        CtslAccess c("127.0.0.1", peer.port(), Patient());
        ASSERT_EQ(c.SendCommand("LIST / en\r\n"), 0) << c.GetErrorText();
        ReadTheStream(c);
    }
}

TEST(ReadAhead, LineLongerThanTheReplyRoomLeavesItsRestForTheNextRead)
{
    const std::string longLine = "200 " + std::string(296, 'z') + "\r\n";
    ScriptedPeer peer(longLine + "250 next\r\n", {100});
    CtslAccess c("127.0.0.1", peer.port(), Patient());
    ASSERT_EQ(c.SendCommand("STAT /x\r\n"), 0);
    EXPECT_EQ(c.Receive4(), 200);
    EXPECT_EQ(c.GetReplyLine(), longLine.substr(0, 255));
    std::string rest;
    ASSERT_EQ(c.Receive3(rest), 1);
    EXPECT_EQ(rest, longLine.substr(255));
    EXPECT_EQ(c.Receive4(), 250);
    EXPECT_EQ(c.GetReplyText(), "next");
}

TEST(ReadAhead, LineWithoutItsEndGivesWhatCameWhenThePeerCloses)
{
    ScriptedPeer peer("200-unfinished", {5});
    CtslAccess c("127.0.0.1", peer.port(), Patient());
    ASSERT_EQ(c.SendCommand("LIST / en\r\n"), 0);
    std::string line;
    EXPECT_EQ(c.Receive3(line), 0);
    EXPECT_EQ(line, "200-unfinished");
}

TEST(ReadAhead, GreetingEndsAtItsLineEndAndWhatFollowsIsTheReplys)
{
    // The peer sends a line 50 ms after its greeting; a client that went on waiting for more
    // greeting (5 s here) would take it into the greeting.
    ScriptedPeer peer("200 10 P 1,2\r\n0123456789", {}, 0, "250 early\r\n");
    AccessOptions o = Patient();
    o.nextWaitMs = 5000;
    CtslAccess c("127.0.0.1", peer.port(), o);
    ASSERT_EQ(c.SendCommand("GETF /x P\r\n"), 0);
    EXPECT_EQ(c.GetServerName(), "Main");
    EXPECT_EQ(c.Receive4(), 250);
    EXPECT_EQ(c.GetReplyText(), "early");
    ASSERT_NE(c.Receive5(), nullptr) << c.GetErrorText();
    EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), "0123456789");
}

TEST(ReadAhead, ReplyInOnePieceTakesOneReceive)
{
    ScriptedPeer peer("200 10 P 1,2\r\n0123456789", {});
    tsl::sys::FaultGuard count(tsl::sys::Fault::Error(tsl::sys::Call::Recv, EIO).Skip(1 << 30));
    CtslAccess c("127.0.0.1", peer.port(), Patient());
    ASSERT_EQ(c.SendCommand("GETF /x P\r\n"), 0);
    const int greeting = count.Seen();
    ASSERT_NE(c.Receive5(), nullptr) << c.GetErrorText();
    EXPECT_EQ(std::string(c.GetBody(), c.GetBodyLength()), "0123456789");
    // Header and body came together: the line reader's receive took both.
    EXPECT_EQ(count.Seen() - greeting, 1);
}

} // namespace
