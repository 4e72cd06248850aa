// The proxy's main path (a client's GETF, downloaded from the central server into the cache
// and relayed) with each call failing once: the client gets the whole file or a failure, never
// a torn file as whole; the cache holds the whole file or none; the next client is served.
#include "proxy_fixture.h"

#include "platform/syscalls.h"
#include "tslProxySRV/FileCache.h"

using namespace proxy;
using tsl::sys::Call;
using tsl::sys::Fault;

namespace {

constexpr std::uint64_t kTime = (std::uint64_t(0x01DA0001) << 32) | 0x11223344u;
const std::string kBody = "production body";

struct Case {
    Fault fault;
    bool onCache; // restricted to the cache folder
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << tsl::sys::FaultName(c.fault) << " skip " << c.fault.skip;
}

// The plain content of a cache file, or what is wrong with it.
std::string CacheContent(const fs::path& file)
{
    std::string bytes = tsltest::ReadFile(file);
    CacheHeader h;
    if (bytes.size() < kCacheHeaderSize || !ParseCacheHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h))
        return "<no cache header>";
    std::string body = bytes.substr(kCacheHeaderSize);
    ZEL::CScrambler s(h.increment, h.state);
    s.Decode(body.data(), body.size());
    return body;
}

class ProxyFaults : public ProxyFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ProxyFaults, GetfUnderOneFaultThenTheNextClientIsServed)
{
    const Case& c = GetParam();
    WriteTreeFile(tree_ / "ROT" / "r1.xml", kBody, kTime);
    const std::string whole = "200 15 P 31064065,287454020\r\n" + kBody;
    std::string first;
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(c.onCache ? c.fault.On(cache_.string()) : c.fault);
        first = Ask(port_, "GETF /ROT/r1.xml\r\n");
        fired = guard.Fired();
    }
    EXPECT_EQ(fired, c.fault.times);
    // A 200 carries the whole file; anything else is a failure line or no answer at all.
    if (first.rfind("200 ", 0) == 0) {
        EXPECT_EQ(first, whole);
    }
    // A failed upstream connect starts the proxy's offline window; it is over by the next client.
    ResetUpstreamWindow();
    EXPECT_EQ(Ask(port_, "GETF /ROT/r1.xml\r\n"), whole);
    // The cache holds the file whole, and nothing half-written beside it.
    EXPECT_EQ(CacheContent(CacheFile("ROT", "r1.xml")), kBody);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cache_, ec))
        EXPECT_FALSE(e.is_regular_file() && IsFillLeftover(e.path().filename().string())) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, ProxyFaults,
    ::testing::Values(
        // The cache file's fill and its read for the client.
        Case{Fault::Error(Call::Open, EIO), true}, Case{Fault::Error(Call::Open, ENOSPC), true},
        Case{Fault::Error(Call::Open, EMFILE), true}, Case{Fault::Error(Call::Open, EINTR), true},
        Case{Fault::Error(Call::Open, EMFILE).Skip(1), true}, Case{Fault::Error(Call::Write, EIO), true},
        Case{Fault::Error(Call::Write, ENOSPC), true}, Case{Fault::Error(Call::Write, EINTR), true},
        Case{Fault::ShortWrite(Call::Write), true}, Case{Fault::ShortWrite(Call::Write).ThenFail(ENOSPC), true},
        Case{Fault::Error(Call::Fsync, EIO), true}, Case{Fault::Error(Call::Fsync, ENOSPC), true},
        Case{Fault::Error(Call::Rename, EIO), true}, Case{Fault::Error(Call::Rename, EINTR), true},
        // The client's session thread.
        Case{Fault::Error(Call::ThreadStart, EAGAIN), false},
        // The accept of the client, the upstream connect (the first connect is the test's
        // own), sockets, sends and receives on whichever side comes first.
        Case{Fault::Error(Call::Accept, EMFILE), false}, Case{Fault::Error(Call::Accept, EINTR), false},
        Case{Fault::Error(Call::Connect, EIO).Skip(1), false}, Case{Fault::Error(Call::Connect, EINTR).Skip(1), false},
        Case{Fault::Error(Call::Socket, EMFILE).Skip(1), false}, Case{Fault::Error(Call::Send, EIO).Skip(1), false},
        Case{Fault::Error(Call::Send, EINTR), false}, Case{Fault::ShortWrite(Call::Send).Times(4), false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = tsl::sys::FaultName(info.param.fault) + "_skip" + std::to_string(info.param.fault.skip);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });

// The proxy's own receives, one side of its connections at a time (picked by port, so that the
// test's client and the simulator read undisturbed): the client's command on the connection
// the proxy accepted; upstream, in order, the greeting, the STAT answer, the greeting of the
// download's connection and the download's reply, read a byte at a time.
enum class Side { Client, Upstream };

struct RecvCase {
    const char* name;
    Fault fault;
    Side side;
    std::string first; // the first client's whole answer; empty: none after the greeting
};

void PrintTo(const RecvCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyRecvFaults : public ProxyFixture, public ::testing::WithParamInterface<RecvCase> {};

const std::string kWhole = "200 15 P 31064065,287454020\r\n" + kBody;

TEST_P(ProxyRecvFaults, EachReceiveOfTheProxyFailsAsItsSessionShows)
{
    const RecvCase& c = GetParam();
    WriteTreeFile(tree_ / "ROT" / "r1.xml", kBody, kTime);
    const std::string part =
        c.side == Side::Client ? tsl::sys::SocketLocalPort(port_) : tsl::sys::SocketPeerPort(sim_->Port());
    std::string first;
    int fired = 0;
    {
        tsl::sys::FaultGuard guard(c.fault.On(part));
        first = Ask(port_, "GETF /ROT/r1.xml\r\n");
        fired = guard.Fired();
    }
    EXPECT_EQ(fired, c.fault.times) << "the fault reached the proxy's own receive";
    EXPECT_EQ(first, c.first);
    ResetUpstreamWindow();
    EXPECT_EQ(Ask(port_, "GETF /ROT/r1.xml\r\n"), kWhole);
    EXPECT_EQ(CacheContent(CacheFile("ROT", "r1.xml")), kBody);
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, ProxyRecvFaults,
    ::testing::Values(
        // A failed read of the command ends the session without an answer.
        RecvCase{"command_EIO", Fault::Error(Call::Recv, EIO), Side::Client, ""},
        RecvCase{"command_reset", Fault::Error(Call::Recv, ECONNRESET), Side::Client, ""},
        RecvCase{"command_EINTR", Fault::Error(Call::Recv, EINTR).Times(3), Side::Client, kWhole},
        // A failed greeting is one failed upstream attempt; the next attempt serves the client.
        RecvCase{"greeting_EIO", Fault::Error(Call::Recv, EIO), Side::Upstream, kWhole},
        RecvCase{"stat_answer_EIO", Fault::Error(Call::Recv, EIO).Skip(1), Side::Upstream, "559 /ROT/r1.xml\r\n"},
        RecvCase{"download_greeting_EIO", Fault::Error(Call::Recv, EIO).Skip(2), Side::Upstream,
                 "558 Fill cache failed\r\n"},
        RecvCase{"download_reply_EIO", Fault::Error(Call::Recv, EIO).Skip(3), Side::Upstream,
                 "558 Fill cache failed\r\n"},
        RecvCase{"upstream_EINTR", Fault::Error(Call::Recv, EINTR).Times(4), Side::Upstream, kWhole},
        // Lines that come in pieces are read on to their line ends.
        RecvCase{"upstream_short", Fault::ShortWrite(Call::Recv).Times(4), Side::Upstream, kWhole},
        RecvCase{"command_short", Fault::ShortWrite(Call::Recv), Side::Client, kWhole}),
    [](const ::testing::TestParamInfo<RecvCase>& info) { return std::string(info.param.name); });

} // namespace
