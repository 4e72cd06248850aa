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

} // namespace tsltest
