#include "testing/ports/refusing_port.h"

#include <arpa/inet.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>

namespace tsltest {

RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket_ || ::bind(socket_.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    port_ = tsl::net::LocalPort(socket_);
}

BlackholePort::BlackholePort()
{
    if (tsl::net::Listen("127.0.0.1", 0, 0, listener_) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    port_ = tsl::net::LocalPort(listener_);
    if (tsl::net::Connect("127.0.0.1", port_, 5000, filler_) != 0)
        throw std::runtime_error("cannot fill the backlog of a loopback port");
    // The filler's connect returns once its SYN-ACK is in, while the listener may take the
    // final ACK later, on another core: until then a parallel SYN still finds the queue empty
    // and is answered. The listener turns readable when the connection is queued.
    pollfd queued{listener_.fd(), POLLIN, 0};
    if (::poll(&queued, 1, 5000) != 1)
        throw std::runtime_error("the filler of a loopback port was never queued");
}

std::uint16_t ListenablePort()
{
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    const int low = 10000, high = ephemeralLow - 1;
    if (high > low) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<int> in(low, high);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = static_cast<std::uint16_t>(in(pick));
            tsl::net::Socket probe;
            if (tsl::net::Listen("127.0.0.1", port, 1, probe) == 0)
                return port;
        }
    }
    // No room below the ephemeral range: any free port, with the race that this avoids.
    tsl::net::Socket probe;
    if (tsl::net::Listen("127.0.0.1", 0, 1, probe) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    return tsl::net::LocalPort(probe);
}

} // namespace tsltest
