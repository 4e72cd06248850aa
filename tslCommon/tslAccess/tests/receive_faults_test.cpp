// A file-transfer body whose receive fails part-way: the error code is the count of bytes that
// came, as for a body cut short. The peer is written with the bare socket calls, so that a
// fault of the call table reaches the client alone.
#include "tslCommon/tslAccess/CtslAccess.h"

#include "platform/syscalls.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ZEL;

namespace {

using tsl::sys::Call;
using tsl::sys::Fault;

// Greets without scrambling, reads the command line, answers a 31-byte body with 21 bytes and
// closes.
class BarePeer {
public:
    BarePeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~BarePeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void Serve()
    {
        for (;;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            const std::string greeting = "200 tslServer V3.1.0.284 0,0 Main 7 30,400\r\n";
            ::send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            char ch;
            while (::recv(c, &ch, 1, 0) == 1 && ch != '\n') {
            }
            const std::string reply = "200 31 P 1,2\r\n" + std::string(21, 'b');
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The receive calls of one transfer, counted with a fault that never fires.
int CountReceives(std::uint16_t port, const AccessOptions& o)
{
    tsl::sys::FaultGuard count(Fault::Error(Call::Recv, EIO).Skip(1 << 30));
    CtslAccess c("127.0.0.1", port, o);
    EXPECT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.Receive5(), nullptr);
    EXPECT_EQ(c.GetErrorCode(), 21); // cut short by the peer's close
    return count.Seen();
}

TEST(ReceiveFaults, FailedBodyReceiveCountsTheBytesThatCame)
{
    BarePeer peer;
    AccessOptions o;
    o.firstWaitMs = o.bodyWaitMs = o.connectWaitMs = o.sendWaitMs = 5000;
    const int receives = CountReceives(peer.port(), o);
    ASSERT_GE(receives, 3);
    // The last receive is the one that would have seen the close: it fails instead.
    tsl::sys::FaultGuard fail(Fault::Error(Call::Recv, EIO).Skip(receives - 1));
    CtslAccess c("127.0.0.1", peer.port(), o);
    ASSERT_EQ(c.SendCommand("GETF /ROT/r1.xml\r\n"), 0);
    EXPECT_EQ(c.Receive5(), nullptr);
    EXPECT_EQ(fail.Fired(), 1);
    EXPECT_EQ(c.GetErrorText(), "Filelength don't match");
    EXPECT_EQ(c.GetErrorCode(), 21);
}

} // namespace
