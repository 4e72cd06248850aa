/*
 * Gives two loopback ports for connect tests: one bound but never listening, and one whose
 * listener queue is filled by a connection that is never accepted.
 */
#include "testing/refusing_port.h"

#include <arpa/inet.h>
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
    // The listener gets a backlog argument of 0, and then one connect from filler_ that is never
    // accepted.
    if (tsl::net::Listen("127.0.0.1", 0, 0, listener_) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    port_ = tsl::net::LocalPort(listener_);
    if (tsl::net::Connect("127.0.0.1", port_, 5000, filler_) != 0)
        throw std::runtime_error("cannot fill the backlog of a loopback port");
}

} // namespace tsltest
