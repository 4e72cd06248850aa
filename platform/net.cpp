/*
 * Wraps IPv4 sockets and reports each failure as a Winsock-style error number instead of errno. A
 * host name is first resolved to a sockaddr_in. Connect, Listen and BindUdp then open the socket
 * and move it into the caller's Socket only on success. Every wait goes through poll via WaitFor.
 * The timed calls take an optional keepWaiting callback, asked between slices, which can cut a
 * wait short.
 */
#include "platform/net.h"
#include "platform/syscalls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsl::net {

// Half-closes: the peer reads end-of-stream while this side can still receive.
void Socket::ShutdownSend()
{
    if (valid())
        ::shutdown(fd(), SHUT_WR);
}

void IgnoreSigpipe()
{
    // Process-wide; a write to a closed peer then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

DWORD ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (host.empty() || host == "0.0.0.0" || host == "*") {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // A numeric dotted address is taken as is; only other text reaches getaddrinfo, whose first
    // IPv4 result is used.
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res)
        return WsaErrorFromGai(rc != 0 ? rc : EAI_NONAME);
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return 0;
}

DWORD ResolveIPv4(const std::string& host, const std::string& service, sockaddr_in& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The service may be a name or a port number, as getaddrinfo accepts both.
    if (host.empty())
        hints.ai_flags = AI_PASSIVE; // any local address, for a listener
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0 || !res)
        return WsaErrorFromGai(rc != 0 ? rc : EAI_NONAME);
    std::memcpy(&out, res->ai_addr, sizeof out);
    freeaddrinfo(res);
    return 0;
}

static int WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative timeout waits without limit. An EINTR restarts the wait with the full timeout
        // again, not the time left.
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // Collapses poll's result to 1 ready, 0 timed out, -1 failed with errno set.
        return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
    }
}

int WaitReadable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLIN, timeoutMs);
}

int WaitWritable(int fd, int timeoutMs)
{
    return WaitFor(fd, POLLOUT, timeoutMs);
}

DWORD OpenStream(Socket& out)
{
    Socket s(sys::Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s)
        return WsaErrorFromErrno(errno);
    // out is replaced only when the socket was created.
    out = std::move(s);
    return 0;
}

DWORD ConnectStream(Socket& s, const sockaddr_in& addr, int timeoutMs)
{
    return ConnectStream(s, addr, timeoutMs, timeoutMs, nullptr);
}

DWORD ConnectStream(Socket& s, const sockaddr_in& addr, int timeoutMs, int sliceMs,
                    const std::function<bool()>& keepWaiting)
{
    // Non-blocking connect, so that the wait can be bounded; the socket's own mode comes back.
    const int flags = fcntl(s.fd(), F_GETFL, 0);
    SetNonBlocking(s.fd());
    int rc = sys::Connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0) {
        // An interrupted connect goes on by itself; both are waited for alike.
        if (errno != EINPROGRESS && errno != EINTR)
            return WsaErrorFromErrno(errno);
        int w = 0;
        // A negative timeout, or no usable slice, means one single wait for the whole timeout.
        if (timeoutMs < 0 || sliceMs <= 0 || sliceMs >= timeoutMs) {
            w = WaitWritable(s.fd(), timeoutMs);
        } else {
            // left drops by one slice per wait: a timeoutMs of 1000 with sliceMs 300 allows four
            // waits, at 1000, 700, 400 and 100 left.
            for (int left = timeoutMs; left > 0 && w == 0; left -= sliceMs) {
                w = WaitWritable(s.fd(), sliceMs);
                if (w == 0 && keepWaiting && !keepWaiting())
                    return WSAEINTR;
            }
        }
        if (w == 0)
            return WSAETIMEDOUT;
        if (w < 0)
            return WsaErrorFromErrno(errno);
        int soErr = 0;
        socklen_t len = sizeof soErr;
        // Once the socket is writable, SO_ERROR holds the outcome of the pending connect.
        getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0)
            return WsaErrorFromErrno(soErr);
    }
    fcntl(s.fd(), F_SETFL, flags);
    return 0;
}

DWORD Connect(const sockaddr_in& addr, int timeoutMs, Socket& out)
{
    Socket s;
    if (DWORD err = OpenStream(s))
        return err;
    if (DWORD err = ConnectStream(s, addr, timeoutMs))
        return err;
    out = std::move(s);
    return 0;
}

DWORD Connect(const std::string& host, std::uint16_t port, int timeoutMs, Socket& out)
{
    sockaddr_in addr;
    if (DWORD err = ResolveIPv4(host, port, addr))
        return err;
    return Connect(addr, timeoutMs, out);
}

static DWORD Bind(int type, const std::string& bindAddress, std::uint16_t port, Socket& out)
{
    sockaddr_in addr;
    if (DWORD err = ResolveIPv4(bindAddress, port, addr))
        return err;
    Socket s(sys::Socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!s)
        return WsaErrorFromErrno(errno);
    int one = 1;
    // Set before bind so a port whose earlier connections linger in TIME_WAIT can be bound again;
    // the option's result is not checked.
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return WsaErrorFromErrno(errno);
    out = std::move(s);
    return 0;
}

DWORD Listen(const std::string& bindAddress, std::uint16_t port, int backlog, Socket& out)
{
    Socket s;
    if (DWORD err = Bind(SOCK_STREAM, bindAddress, port, s))
        return err;
    if (::listen(s.fd(), backlog) != 0)
        return WsaErrorFromErrno(errno);
    out = std::move(s);
    return 0;
}

DWORD BindUdp(const std::string& bindAddress, std::uint16_t port, Socket& out)
{
    return Bind(SOCK_DGRAM, bindAddress, port, out);
}

// After binding port 0 this gives the port the system chose; 0 when getsockname fails.
std::uint16_t LocalPort(const Socket& s)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

std::string AddressText(const sockaddr_in& addr)
{
    // Zeroed so a failed inet_ntop yields an empty string.
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf);
    return buf;
}

DWORD Accept(const Socket& listener, int timeoutMs, Socket& out, sockaddr_in* peer)
{
    // Waits for a pending connection first, so a timeout returns WSAETIMEDOUT instead of blocking
    // in accept.
    int w = WaitReadable(listener.fd(), timeoutMs);
    if (w == 0)
        return WSAETIMEDOUT;
    if (w < 0)
        return WsaErrorFromErrno(errno);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = sys::Accept(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return WsaErrorFromErrno(errno);
    out = Socket(fd);
    if (peer)
        *peer = addr;
    return 0;
}

// The timeout counts from the last byte sent, not from the start, so a slow but moving transfer
// never times out.
DWORD SendAll(int fd, const void* data, std::size_t size, int timeoutMs, int sliceMs,
              const std::function<bool()>& keepWaiting)
{
    using Clock = std::chrono::steady_clock;
    const char* p = static_cast<const char*>(data);
    auto lastProgress = Clock::now();
    while (size > 0) {
        // MSG_DONTWAIT makes each send non-blocking whatever the socket's mode, and MSG_NOSIGNAL
        // avoids SIGPIPE.
        const ssize_t n = sys::Send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int wait = timeoutMs;
            if (timeoutMs >= 0) {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress);
                if (waited.count() >= timeoutMs)
                    return WSAETIMEDOUT;
                // Example: with timeoutMs 5000 and 2000 ms since progress, wait is 3000; a sliceMs
                // of 1000 then caps it to 1000.
                wait = timeoutMs - static_cast<int>(waited.count());
            }
            if (sliceMs > 0 && (wait < 0 || wait > sliceMs))
                wait = sliceMs;
            const int w = WaitWritable(fd, wait);
            if (w < 0)
                return WsaErrorFromErrno(errno);
            // keepWaiting is asked only after a slice passes with no room to send.
            if (w == 0 && keepWaiting && !keepWaiting())
                return WSAETIMEDOUT;
            continue;
        }
        // A send of 0 bytes is reported as EPIPE.
        return WsaErrorFromErrno(n < 0 ? errno : EPIPE);
    }
    return 0;
}

// Returns the byte count, 0 when the peer has closed, -1 on failure and -2 on timeout; err is
// optional and 0 on success.
long RecvSome(const Socket& s, void* buffer, std::size_t size, int timeoutMs, DWORD* err)
{
    int w = WaitReadable(s.fd(), timeoutMs);
    if (w == 0) {
        if (err)
            *err = WSAETIMEDOUT;
        return -2;
    }
    if (w < 0) {
        if (err)
            *err = WsaErrorFromErrno(errno);
        return -1;
    }
    const ssize_t n = Receive(s.fd(), buffer, size, 0);
    if (n < 0) {
        if (err)
            *err = WsaErrorFromErrno(errno);
        return -1;
    }
    if (err)
        *err = 0;
    return static_cast<long>(n);
}

ssize_t Receive(int fd, void* buffer, std::size_t size, int flags)
{
    for (;;) {
        const ssize_t n = sys::Recv(fd, buffer, size, flags);
        // Retries only on EINTR; any other result, EAGAIN included, goes back to the caller.
        if (!(n < 0 && errno == EINTR))
            return n;
    }
}

int SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // Returns 0 or the errno of the failing fcntl call.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// Half-closes, then reads and discards until the peer closes, the deadline passes, a read fails or
// keepWaiting says stop. Returns false only when fd is invalid or shutdown fails.
bool ShutdownAndDrain(int fd, int waitMs, const std::function<bool()>& keepWaiting)
{
    if (fd < 0 || ::shutdown(fd, SHUT_WR) != 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    char sink[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || (keepWaiting && !keepWaiting()))
            return true;
        // Waits at most 100 ms at a time, so keepWaiting and the deadline are checked at least
        // that often.
        const int ready = WaitReadable(fd, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR)
            return true;
        if (ready <= 0)
            continue;
        // MSG_DONTWAIT keeps a spurious wake-up from blocking past the deadline.
        const ssize_t n = Receive(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true; // closed by the peer, or broken
    }
}

} // namespace tsl::net
