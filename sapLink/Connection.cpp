/*
 * Sends and receives length-framed messages over a socket. readMessage first gets the length
 * header from readHeader, which peeks at waiting bytes and consumes them only up to the delimiter.
 * It parses that header leniently and then lets read fill a buffer taken from the process-wide
 * BufferPool, after an optional stretch of front room. Only the owner thread sends and receives,
 * so those paths read the socket without the mutex. The mutex orders close and closeAfterReply
 * against interrupt() called from another thread.
 */
#include "sapLink/Connection.h"

#include "platform/fd.h"
#include "tslCommon/LogGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace sap {

namespace {

// Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 µs. A negative fd
// or wait leaves the socket's default in place.
void setReceiveTimeout(int fd, int ms)
{
    if (fd < 0 || ms < 0)
        return;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Room left behind a read payload, so that the PJL rewrite can grow the job in place.
constexpr std::size_t kEditHeadroom = 4096;
// Memory committed before the peer has actually sent that much.
constexpr std::int64_t kTrustedReserve = 16LL << 20;
constexpr std::size_t kSmallestKept = 64u << 10;

} // namespace

std::string BufferPool::take(std::size_t capacity)
{
    std::lock_guard lock(mutex_);
    if (kept_.empty())
        return {};
    // Best fit in one pass. With kept capacities of 1, 4 and 8 MiB, a request for 3 MiB gets the 4
    // MiB buffer, and a request for 10 MiB gets the 8 MiB one, which read then grows.
    auto best = kept_.end(), largest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->capacity() >= capacity && (best == kept_.end() || it->capacity() < best->capacity()))
            best = it;
        if (it->capacity() > largest->capacity())
            largest = it;
    }
    auto chosen = best != kept_.end() ? best : largest;
    std::string buffer = std::move(*chosen);
    kept_.erase(chosen);
    // Keeps bytes_ equal to the total capacity still held in kept_, which give checks against the
    // budget.
    bytes_ -= buffer.capacity();
    return buffer;
}

void BufferPool::give(std::string buffer)
{
    const std::size_t c = buffer.capacity();
    std::lock_guard lock(mutex_);
    // Small buffers come cheaply from the allocator's own free lists.
    if (c < kSmallestKept || c > largest_ || bytes_ + c > budget_)
        return; // freed on return
    bytes_ += c;
    kept_.push_back(std::move(buffer));
}

std::size_t BufferPool::keptBytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t BufferPool::keptCount() const
{
    std::lock_guard lock(mutex_);
    return kept_.size();
}

BufferPool& BufferPool::received()
{
    // A function-local static, so the pool is built once and its initialization is thread-safe.
    static BufferPool pool(64u << 20, 8u << 20);
    return pool;
}

Connection::Connection(tsl::net::Socket socket, SapLog& log, std::string delimiter, ConnectionLimits limits)
    : log_(log), delimiter_(std::move(delimiter)), limits_(limits), socket_(std::move(socket))
{
    setReceiveTimeout(socket_.fd(), limits_.readTimeoutMs);
}

Connection::~Connection()
{
    close();
}

bool Connection::valid() const
{
    std::lock_guard lock(mutex_);
    return socket_.valid();
}

bool Connection::peerIsLoopback() const
{
    return (ntohl(peer_.sin_addr.s_addr) >> 24) == 127;
}

void Connection::closeLocked()
{
    if (socket_.valid()) {
        ::shutdown(socket_.fd(), SHUT_RDWR);
        socket_.Close();
    }
}

void Connection::close()
{
    std::lock_guard lock(mutex_);
    closeLocked();
}

void Connection::interrupt()
{
    std::lock_guard lock(mutex_);
    if (socket_.valid())
        ::shutdown(socket_.fd(), SHUT_RDWR);
}

void Connection::closeAfterReply()
{
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (!socket_.valid())
            return;
        fd = socket_.fd();
    }
    // The fd stays ours until close(); interrupt() only shuts it down.
    tsl::net::ShutdownAndDrain(fd, limits_.drainMs);
    close();
}

long Connection::receive(char* buffer, std::size_t size, int flags, tsl::DWORD& err)
{
    int fd = socket_.fd(); // owner thread: see writeMessage
    if (fd < 0) {
        err = tsl::WSAENOTSOCK;
        return -1;
    }
    const ssize_t n = tsl::net::Receive(fd, buffer, size, flags);
    if (n >= 0)
        return static_cast<long>(n);
    // An SO_RCVTIMEO expiry shows up as EAGAIN or EWOULDBLOCK, which is reported as a timeout and
    // not as a socket error.
    err = (errno == EAGAIN || errno == EWOULDBLOCK) ? tsl::WSAETIMEDOUT : tsl::WsaErrorFromErrno(errno);
    return -1;
}

std::string Connection::read(std::int64_t n, std::size_t front)
{
    if (n < 1)
        return {};
    // Only 16 MiB of an announced length is reserved before any byte arrives. With n = 1000 and
    // front = 20, the reserve is 20 + 1000 + 4096 = 5116. With n = 100 MiB, it is front + 16 MiB +
    // 4096.
    const std::size_t trusted = front + static_cast<std::size_t>(std::min(n, kTrustedReserve)) + kEditHeadroom;
    std::string data = BufferPool::received().take(trusted);
    // Clearing first means the reserve below does not copy left-over bytes into the new
    // allocation.
    if (data.capacity() < trusted)
        data.clear(); // it grows anyway: the old bytes need not move along
    data.reserve(trusted);
    // When the pooled buffer is already at least front long, its old bytes serve as the room and
    // are not zeroed.
    if (data.size() < front)
        data.resize(front);
    std::size_t got = front;
    while (n > 0 && valid()) {
        std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(n), limits_.recvChunk);
        // Example: with 16 MiB received and 84 MiB still announced, a single reserve of 100 MiB
        // plus headroom replaces many smaller regrowths.
        if (data.capacity() < got + want) { // the peer has proven the size: take it all at once
            data.resize(got);               // only what arrived moves to the larger buffer
            data.reserve(got + static_cast<std::size_t>(n) + kEditHeadroom);
        }
        // Only bytes beyond what the buffer held before are zero-filled; the rest is overwritten.
        if (data.size() < got + want)
            data.resize(got + want);
        tsl::DWORD err = 0;
        long r = receive(data.data() + got, want, 0, err);
        if (r == 0)
            break;
        if (r < 0) {
            log_.error("Connection::read(): recv failed WSAError: %d", err);
            close();
            break;
        }
        got += static_cast<std::size_t>(r);
        n -= r;
    }
    // Drops the unused tail of the last chunk, so the size is front plus the bytes actually
    // received.
    data.resize(got);
    return data;
}

std::pair<std::string, bool> Connection::readHeader()
{
    std::string header;
    char peek[1024];
    for (;;) {
        tsl::DWORD err = 0;
        // Peeking takes nothing off the socket, so payload bytes after the delimiter stay there
        // for read().
        long r = receive(peek, sizeof peek, MSG_PEEK, err);
        if (r <= 0)
            return {header, false};
        std::string_view seen(peek, static_cast<std::size_t>(r));
        std::size_t c = delimiter_.empty() ? std::string_view::npos : seen.find(delimiter_);
        // For the peek "12;PAYLOAD" with delimiter ";", c is 2, take is 3 and seen becomes "12".
        // The payload stays unread.
        std::size_t take = c == std::string_view::npos ? seen.size() : c + delimiter_.size();
        if (c != std::string_view::npos)
            seen = seen.substr(0, c);
        // A header is a few digits; a peer that sends more without the delimiter is wrong.
        if (header.size() + seen.size() > limits_.maxHeader) {
            // Adds only as many bytes as still fit, so a rejected header is at most maxHeader long
            // when it is logged.
            header.append(seen.substr(0, limits_.maxHeader - header.size()));
            return {header, false};
        }
        header.append(seen);
        // The bytes looked at are taken; a receive may hand them over in more than one piece.
        for (std::size_t taken = 0; taken < take;) {
            // Consumes exactly the peeked bytes that belong to the header, reusing peek as scratch
            // space because they are already copied into header.
            const long t = receive(peek + taken, take - taken, 0, err);
            if (t <= 0)
                return {header, false};
            taken += static_cast<std::size_t>(t);
        }
        if (c != std::string_view::npos)
            return {header, true};
    }
}

bool parseLenientInt(std::string_view text, std::int32_t& value)
{
    value = 0;
    std::size_t i = 0;
    // The range '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t v = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        v = v * 10 + (text[i] - '0');
        // The bound is 2147483648 so that "-2147483648" still parses. "2147483648" passes this
        // check and is refused below. Trailing non-digits are ignored, so "12abc" gives 12.
        if (v > 2147483648LL)
            return false;
    }
    if (!digits)
        return false;
    v = negative ? -v : v;
    if (v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

void echoLine(std::string_view line)
{
    std::fflush(stdout); // what stdio still holds comes first
    tsl::WriteAll(STDOUT_FILENO, line.data(), line.size());
}

std::string Connection::readMessage(std::int64_t* announced, std::size_t front)
{
    if (announced)
        *announced = -1;
    auto [header, complete] = readHeader();
    std::int32_t length = 0;
    // A negative header passes here. "-5" sets announced to 0, and read(-5) then returns an empty
    // string.
    if (!complete || !parseLenientInt(header, length) || length > limits_.maxMessage) {
        log_.error("Wrong header in Connection::readMessage: %s", header);
        // Shown whole, a zero byte included, and unable to steer the terminal that shows it.
        echoLine("wrong header: " + ZEL::EscapeLogText(header) + "\n");
        return {};
    }
    if (announced)
        *announced = std::max<std::int64_t>(length, 0);
    return read(length, front);
}

bool Connection::writeMessage(std::string_view payload)
{
    log_.debug("%s", payload);
    // A payload of "OK" with delimiter ";" goes out as "2;OK".
    std::string frame = std::to_string(payload.size());
    frame += delimiter_;
    frame += payload;
    // Only the owning thread sends or closes, so the socket needs no lock here.
    tsl::DWORD err = socket_.valid() ? tsl::net::SendAll(socket_, frame, limits_.sendTimeoutMs) : tsl::WSAENOTSOCK;
    if (err != 0) {
        log_.error("Connection::writeMessage(): send failed WSAError: %d", err);
        close();
        return false;
    }
    return true;
}

bool Connection::sendRaw(std::string_view bytes)
{
    tsl::DWORD err = socket_.valid() ? tsl::net::SendAll(socket_, bytes.data(), bytes.size(), limits_.sendTimeoutMs)
                                     : tsl::WSAENOTSOCK;
    if (err != 0) {
        log_.error("Connection::read(): send failed WSAError: %d", err);
        close();
        return false;
    }
    return true;
}

std::shared_ptr<Connection> connectWithTimeout(const std::string& host, const std::string& port, int limitMs,
                                               SapLog& log, const std::function<bool()>& keepWaiting)
{
    sockaddr_in addr{};
    if (tsl::net::ResolveIPv4(host, port, addr) != 0)
        return nullptr;
    tsl::net::Socket s;
    // The connect waits in 250 ms slices up to limitMs and gives up early once keepWaiting returns
    // false. The result is framed with ";".
    if (tsl::net::OpenStream(s) != 0 || tsl::net::ConnectStream(s, addr, limitMs, 250, keepWaiting) != 0)
        return nullptr;
    auto c = std::make_shared<Connection>(std::move(s), log, ";");
    c->setPeer(addr);
    return c;
}

} // namespace sap
