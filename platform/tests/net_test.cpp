#include "platform/net.h"
#include "platform/syscalls.h"
#include "testing/ports/refusing_port.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>

#include <cerrno>

using namespace tsl;
using namespace tsl::net;

TEST(Net, ListenConnectSendReceive)
{
    IgnoreSigpipe();
    Socket listener;
    ASSERT_EQ(Listen("127.0.0.1", 0, 4, listener), 0u);
    const std::uint16_t port = LocalPort(listener);
    ASSERT_NE(port, 0);

    std::thread server([&] {
        Socket c;
        sockaddr_in peer{};
        ASSERT_EQ(Accept(listener, 5000, c, &peer), 0u);
        EXPECT_EQ(AddressText(peer), "127.0.0.1");
        EXPECT_EQ(SendAll(c, std::string("hello")), 0u);
    });
    Socket client;
    ASSERT_EQ(Connect("127.0.0.1", port, 5000, client), 0u);
    std::string got;
    char buf[16];
    for (long n; (n = RecvSome(client, buf, sizeof buf, 5000)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    server.join();
    EXPECT_EQ(got, "hello");
}

TEST(Net, FailuresAreWindowsNumbers)
{
    tsltest::RefusingPort closed;
    Socket s;
    EXPECT_EQ(Connect("127.0.0.1", closed.port(), 2000, s), WSAECONNREFUSED);
    EXPECT_EQ(Connect("no-such-host.invalid", 1, 2000, s), WSAHOST_NOT_FOUND);

    Socket l2;
    ASSERT_EQ(Listen("127.0.0.1", 0, 1, l2), 0u);
    Socket accepted;
    EXPECT_EQ(Accept(l2, 10, accepted), WSAETIMEDOUT);
}

TEST(Net, ReceiveTimeoutAndPeerClose)
{
    Socket listener;
    ASSERT_EQ(Listen("127.0.0.1", 0, 1, listener), 0u);
    Socket client, server;
    ASSERT_EQ(Connect("127.0.0.1", LocalPort(listener), 2000, client), 0u);
    ASSERT_EQ(Accept(listener, 2000, server), 0u);
    char buf[4];
    DWORD err = 0;
    EXPECT_EQ(RecvSome(client, buf, sizeof buf, 10, &err), -2);
    EXPECT_EQ(err, WSAETIMEDOUT);
    server.Close();
    EXPECT_EQ(RecvSome(client, buf, sizeof buf, 2000, &err), 0);
    // sending to a closed peer is an error result, not a signal
    IgnoreSigpipe();
    DWORD rc = 0;
    for (int i = 0; i < 100 && rc == 0; ++i)
        rc = SendAll(client, std::string(4096, 'x'), 1000);
    EXPECT_EQ(rc, WSAECONNRESET);
}

namespace {

// A connected pair on loopback with small buffers, so that a peer that reads nothing stops the
// sender long before the data is out; the client side sends.
struct Pair {
    Socket client, server;
    Pair()
    {
        const int small = 8192;
        Socket listener;
        EXPECT_EQ(Listen("127.0.0.1", 0, 1, listener), 0u);
        EXPECT_EQ(::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        sockaddr_in to{};
        EXPECT_EQ(ResolveIPv4("127.0.0.1", LocalPort(listener), to), 0u);
        EXPECT_EQ(OpenStream(client), 0u);
        EXPECT_EQ(::setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        EXPECT_EQ(ConnectStream(client, to, 5000), 0u);
        EXPECT_EQ(Accept(listener, 5000, server), 0u);
    }
};

} // namespace

TEST(Net, SendAllThroughSmallBuffersAndAStallingPeer)
{
    IgnoreSigpipe();
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + i / 4096);

    // A reader that takes everything: the whole buffer arrives, blocking or non-blocking sender.
    for (bool nonBlocking : {false, true}) {
        Pair p;
        if (nonBlocking) {
            ASSERT_EQ(::fcntl(p.client.fd(), F_SETFL, ::fcntl(p.client.fd(), F_GETFL) | O_NONBLOCK), 0);
        }
        std::string got;
        std::thread reader([&] {
            char buf[65536];
            for (long n; (n = RecvSome(p.server, buf, sizeof buf, 30000)) > 0;)
                got.append(buf, static_cast<std::size_t>(n));
        });
        int asked = 0;
        EXPECT_EQ(SendAll(p.client.fd(), data.data(), data.size(), -1, 5, [&] { return ++asked > 0; }), 0u);
        p.client.ShutdownSend();
        reader.join();
        EXPECT_TRUE(got == data) << nonBlocking << " " << got.size();
    }

    // A peer that takes nothing: the time-out ends the send, or keepWaiting does.
    {
        Pair p;
        EXPECT_EQ(SendAll(p.client, data, 20), WSAETIMEDOUT);
    }
    {
        Pair p;
        int asked = 0;
        EXPECT_EQ(SendAll(p.client.fd(), data.data(), data.size(), -1, 5, [&] { return ++asked < 3; }), WSAETIMEDOUT);
        EXPECT_EQ(asked, 3);
    }
}

namespace {

// A connected loopback pair with the listener's port: the accepted side and the client side.
struct PortPair {
    Socket listener, client, server;
    std::uint16_t port = 0;
    PortPair()
    {
        EXPECT_EQ(Listen("127.0.0.1", 0, 1, listener), 0u);
        port = LocalPort(listener);
        EXPECT_EQ(Connect("127.0.0.1", port, 2000, client), 0u);
        EXPECT_EQ(Accept(listener, 2000, server), 0u);
    }
};

} // namespace

// The one receive goes through the call table, goes on after EINTR, and a fault can pick one
// end of a connection by its ports.
TEST(Net, ReceiveThroughTheTableOnOneSideOfAConnection)
{
    using tsl::sys::Call;
    using tsl::sys::Fault;
    PortPair p;
    ASSERT_EQ(SendAll(p.client, std::string("ab")), 0u);
    ASSERT_EQ(SendAll(p.server, std::string("cd")), 0u);
    char buf[8];
    {
        tsl::sys::FaultGuard guard(Fault::Error(Call::Recv, EINTR).Times(3).On(tsl::sys::SocketLocalPort(p.port)));
        ASSERT_EQ(WaitReadable(p.server.fd(), 5000), 1);
        EXPECT_EQ(Receive(p.server.fd(), buf, sizeof buf), 2);
        EXPECT_EQ(guard.Fired(), 3);
    }
    {
        // The client's end has the listener's port as its peer's: the server's end is untouched.
        tsl::sys::FaultGuard guard(Fault::Error(Call::Recv, EIO).On(tsl::sys::SocketPeerPort(p.port)));
        ASSERT_EQ(SendAll(p.client, std::string("e")), 0u);
        ASSERT_EQ(WaitReadable(p.server.fd(), 5000), 1);
        EXPECT_EQ(Receive(p.server.fd(), buf, sizeof buf), 1);
        EXPECT_EQ(guard.Seen(), 0);
        ASSERT_EQ(WaitReadable(p.client.fd(), 5000), 1);
        EXPECT_EQ(Receive(p.client.fd(), buf, sizeof buf), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(Receive(p.client.fd(), buf, sizeof buf), 2); // once: the bytes are still there
        EXPECT_EQ(guard.Fired(), 1);
    }
    EXPECT_EQ(Receive(p.server.fd(), buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(Net, SetNonBlockingAndShutdownAndDrain)
{
    IgnoreSigpipe();
    PortPair p;
    EXPECT_EQ(SetNonBlocking(p.server.fd()), 0);
    EXPECT_NE(::fcntl(p.server.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(SetNonBlocking(-1), EBADF);

    // The peer is still sending when the answer is done: what it sends is read away, so the
    // close that follows is no reset and the peer reads the answer and the end of the stream.
    ASSERT_EQ(SendAll(p.server, std::string("answer")), 0u);
    std::thread peer([&] {
        EXPECT_EQ(SendAll(p.client, std::string(1 << 20, 'x'), 30000), 0u);
        p.client.ShutdownSend();
    });
    EXPECT_TRUE(ShutdownAndDrain(p.server.fd(), 30000));
    peer.join();
    p.server.Close();
    std::string got;
    char buf[64];
    DWORD err = 0;
    long n = 0;
    while ((n = RecvSome(p.client, buf, sizeof buf, 5000, &err)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "error " << err;
    EXPECT_EQ(got, "answer");

    // A stop asked for ends the drain at once; a socket that is none is not drained.
    PortPair q;
    bool asked = false;
    EXPECT_TRUE(ShutdownAndDrain(q.server.fd(), 3600000, [&] { return !(asked = true); }));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ShutdownAndDrain(-1, 1000));
}
