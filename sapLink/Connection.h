// Framed connections to SAP ("<length>;<payload>") and raw connections to the router's
// job port, over the platform's socket wrappers.
#pragma once
#include "platform/net.h"
#include "sapLink/SapLog.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sap {

// Receive buffers kept from one connection to the next. A job lands in memory that is already
// mapped and written to, instead of fresh pages that the kernel faults in and zeroes for every
// job (under load, the larger part of receiving it). A buffer keeps its old size: receiving
// overwrites those bytes instead of zero-filling them first, and the result is cut to what came.
class BufferPool {
public:
    // budget: bytes of capacity kept in all; largest: a larger buffer is freed, not kept.
    BufferPool(std::size_t budget, std::size_t largest) : budget_(budget), largest_(largest) {}
    // The smallest kept buffer of at least `capacity`, else the largest kept one, else an empty
    // string. Its contents are left-overs: write before reading.
    std::string take(std::size_t capacity);
    // Keeps the buffer when it fits (its contents are never shown again), frees it otherwise;
    // one under 64 KiB is not worth keeping.
    void give(std::string buffer);
    std::size_t keptBytes() const;
    std::size_t keptCount() const;

    // The pool that Connection::read takes from: 64 MiB in buffers of at most 8 MiB.
    static BufferPool& received();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;
    std::size_t budget_, largest_, bytes_ = 0;
};

// Bounds and waits of one connection. Code seams with their defaults; tests shorten them.
struct ConnectionLimits {
    std::size_t maxHeader = 1024;        // bytes of a length header before the delimiter
    std::int64_t maxMessage = 1LL << 30; // a larger announced length is a wrong header
    int readTimeoutMs = 120000;          // each receive waits at most this long
    int sendTimeoutMs = 120000;          // each wait for the peer to take more bytes
    int drainMs = 500;                   // after the reply: wait for the peer's close
    std::size_t recvChunk = 64 << 10;    // largest single receive (1 KiB receives halve the throughput)
};

class Connection {
public:
    Connection(tsl::net::Socket socket, SapLog& log, std::string delimiter = ";", ConnectionLimits limits = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Up to n bytes; fewer when the peer closes, an error occurs or a receive times out. The
    // buffer comes from BufferPool::received(); give it back there when done with it. With
    // `front`, the bytes lie behind that many bytes of room (left-overs, not zero-filled); the
    // result is empty when nothing was to be read.
    std::string read(std::int64_t n, std::size_t front = 0);
    // The length header up to the delimiter (consumed); second = complete.
    std::pair<std::string, bool> readHeader();
    // One framed payload; empty on a wrong header. `announced` gets the header's length (-1
    // for a wrong header): a payload shorter than that is cut off (the peer closed early, a
    // receive failed or its wait ran out). `front` as with read().
    std::string readMessage(std::int64_t* announced = nullptr, std::size_t front = 0);
    // Sends one framed message (logged at debug level first). False when the send failed.
    bool writeMessage(std::string_view payload);
    // Sends bytes unframed. False when the send failed (the socket is closed then).
    bool sendRaw(std::string_view bytes);

    // Shuts down both directions and closes.
    void close();
    // Half-closes, waits briefly for the peer to close (discarding what it still sends), then
    // closes: a reply written before the request was read is not lost to a reset.
    void closeAfterReply();
    // From another thread: shuts the socket down so that a blocked receive returns. The owner
    // still closes it.
    void interrupt();

    bool valid() const;
    void setDelimiter(std::string delimiter) { delimiter_ = std::move(delimiter); }
    const std::string& delimiter() const { return delimiter_; }
    void setPeer(const sockaddr_in& peer) { peer_ = peer; }
    // True for a peer in 127.0.0.0/8.
    bool peerIsLoopback() const;
    ConnectionLimits& limits() { return limits_; }

private:
    void closeLocked();
    // recv with the connection's wait; >0 bytes, 0 closed, -1 error (err set).
    long receive(char* buffer, std::size_t size, int flags, tsl::DWORD& err);

    SapLog& log_;
    std::string delimiter_;
    ConnectionLimits limits_;
    sockaddr_in peer_{};
    mutable std::mutex mutex_; // the socket's close against interrupt()
    tsl::net::Socket socket_;
};

// Outgoing connection within a time limit, waiting in 250 ms slices; none on failure.
// A keepWaiting that turns false gives up early.
std::shared_ptr<Connection> connectWithTimeout(const std::string& host, const std::string& port, int limitMs,
                                               SapLog& log, const std::function<bool()>& keepWaiting = nullptr);

// Lenient decimal conversion: leading white space, optional sign, digits. False when there
// are no digits or the value leaves the signed 32-bit range.
bool parseLenientInt(std::string_view text, std::int32_t& value);

// One line to standard output in one write, so that the lines of requests served at the same
// time never interleave.
void echoLine(std::string_view line);

} // namespace sap
