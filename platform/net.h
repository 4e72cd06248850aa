// Small RAII wrappers over POSIX sockets (IPv4), with Windows Sockets numbers for failures.
#pragma once
#include "platform/fd.h"
#include "platform/winerror.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tsl::net {

// An owned socket descriptor.
class Socket : public UniqueFd {
public:
    using UniqueFd::UniqueFd;
    // shutdown(SHUT_WR): tells the peer that nothing more comes.
    void ShutdownSend();
};

// SIGPIPE is ignored process-wide, so a peer that closes early shows as an error result.
void IgnoreSigpipe();

// Resolves host (name or dotted IPv4) to an IPv4 address; 0 or a WSA number (11001 ...).
DWORD ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& out);
// The same with the port given as a service text ("9100", or a name from the services list);
// an empty host gives the any-address of a listener.
DWORD ResolveIPv4(const std::string& host, const std::string& service, sockaddr_in& out);

// A new TCP stream socket, not yet connected: 0 or a WSA number. With ConnectStream it lets a
// caller tell a failed socket from a failed connect.
DWORD OpenStream(Socket& out);
// Connects an open stream socket with a time-out in milliseconds (-1 waits as long as the
// system does): 0 or a WSA number.
DWORD ConnectStream(Socket& s, const sockaddr_in& addr, int timeoutMs);
// The same, waiting in slices of sliceMs; between slices keepWaiting() (when set) may give up
// early (WSAEINTR). The limit counts whole slices: 5000 in slices of 250 is 20 waits.
DWORD ConnectStream(Socket& s, const sockaddr_in& addr, int timeoutMs, int sliceMs,
                    const std::function<bool()>& keepWaiting);

// Connects with a time-out in milliseconds (-1 waits as long as the system does).
// 0 or a WSA number (10060 on time-out, 10061 refused, 11001 unknown host).
DWORD Connect(const std::string& host, std::uint16_t port, int timeoutMs, Socket& out);
DWORD Connect(const sockaddr_in& addr, int timeoutMs, Socket& out);

// A listening TCP socket with SO_REUSEADDR; port 0 takes any free port.
DWORD Listen(const std::string& bindAddress, std::uint16_t port, int backlog, Socket& out);
// A bound UDP socket with SO_REUSEADDR.
DWORD BindUdp(const std::string& bindAddress, std::uint16_t port, Socket& out);
// The local port a socket is bound to (0 when unknown).
std::uint16_t LocalPort(const Socket& s);
// Dotted text of an address ("127.0.0.1").
std::string AddressText(const sockaddr_in& addr);

// Waits until readable / writable: 1 ready, 0 time-out, -1 error (errno set).
// timeoutMs -1 waits without limit.
int WaitReadable(int fd, int timeoutMs);
int WaitWritable(int fd, int timeoutMs);

// Accepts one connection within the time-out: 0, WSAETIMEDOUT, or another WSA number.
DWORD Accept(const Socket& listener, int timeoutMs, Socket& out, sockaddr_in* peer = nullptr);

// Sends everything, blocking or non-blocking socket alike. A socket that takes nothing for
// timeoutMs (-1 = no limit) ends the send with WSAETIMEDOUT. With a slice, the wait goes in
// slices of sliceMs, and between slices keepWaiting() (when set) may end it early, with
// WSAETIMEDOUT too. 0 or a WSA number.
DWORD SendAll(int fd, const void* data, std::size_t size, int timeoutMs, int sliceMs,
              const std::function<bool()>& keepWaiting);
inline DWORD SendAll(int fd, std::string_view data, int timeoutMs = -1)
{
    return SendAll(fd, data.data(), data.size(), timeoutMs, -1, {});
}
inline DWORD SendAll(const Socket& s, const void* data, std::size_t size, int timeoutMs = -1)
{
    return SendAll(s.fd(), data, size, timeoutMs, -1, {});
}
inline DWORD SendAll(const Socket& s, const std::string& data, int timeoutMs = -1)
{
    return SendAll(s, data.data(), data.size(), timeoutMs);
}

// The one receive of the programs, through the call table (docs/fault-injection.md): what the
// socket holds, at most size bytes, with recv's flags (MSG_DONTWAIT, MSG_PEEK, MSG_TRUNC for a
// datagram's whole length). An interrupted call is made again. > 0 bytes, 0 the peer closed
// (or an empty datagram), -1 with errno set: EAGAIN or EWOULDBLOCK when a non-blocking socket
// holds nothing or a receive time-out ran out, else the failure.
ssize_t Receive(int fd, void* buffer, std::size_t size, int flags = 0);

// Receives what is there, waiting at most timeoutMs for the first byte.
// > 0 bytes read, 0 the peer closed, -1 error (err set), -2 time-out (err = WSAETIMEDOUT).
long RecvSome(const Socket& s, void* buffer, std::size_t size, int timeoutMs, DWORD* err = nullptr);

// Switches a socket (or any descriptor) to non-blocking mode: 0 or the errno of the failure.
int SetNonBlocking(int fd);

// The end of a conversation: shuts the sending side down, then reads away what the peer still
// sends until it closes, a receive fails, waitMs have passed or keepWaiting() (asked at least
// every 100 ms, when set) says no. A socket closed with bytes of the peer unread sends a reset,
// and the peer may then lose the answer before it has read it. The caller closes the socket.
// False when the half-close failed (nothing is read then).
bool ShutdownAndDrain(int fd, int waitMs, const std::function<bool()>& keepWaiting = {});

} // namespace tsl::net
