/*
 * A loopback TCP server on a free port that plays a scripted peer for the client under test. Each
 * accepted connection is sent the greeting and, once its request is in, the next queued reply,
 * then its write side is shut. One background thread owns and polls all connections. The harness
 * queues replies with Serve and reads the recorded requests with Requests, both under the shared
 * mutex. The destructor closes the wake pipe's write end, which wakes poll and ends the loop.
 */
#include "fuzz/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace fuzzpeer {

namespace {

using Clock = std::chrono::steady_clock;

// A connection whose client does nothing for this long is closed; a client of the code under
// test that is this slow is stuck, and the fuzzer reports the input as a time-out.
constexpr auto kIdleLimit = std::chrono::seconds(5);

// Request until the request is taken, Reply while output is still queued, Drain after the write
// side is shut until the client closes.
struct Connection {
    enum class Phase { Request, Reply, Drain };
    int fd = -1;
    Phase phase = Phase::Request;
    std::string reply;
    std::string request;
    // The greeting is put here at accept and the reply appended behind it, so the greeting always
    // goes first.
    std::string out; // still to be sent
    Clock::time_point lastActivity;
};

} // namespace

// One thread serves every connection with poll, so that a client may keep a connection open
// while it opens the next (a container's listing inside its parent's) and no thread is
// started per connection.
struct LoopbackPeer::State {
    std::string greeting;
    bool halfCloseEnds = false;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::uint16_t port = 0;
    mutable std::mutex lock;
    std::deque<std::string> replies;
    std::vector<std::string> requests;
    std::thread thread;

    void Loop()
    {
        std::list<Connection> connections;
        std::vector<pollfd> fds;
        for (;;) {
            // The wake pipe is at index 0 and the listener at 1, so the connection walked in i-th
            // place has entry i+2. This holds because connections only change after the walk.
            fds.assign({{wake[0], POLLIN, 0}, {listener, POLLIN, 0}});
            for (const Connection& c : connections)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            // The one-second time-out lets the idle limit be checked even when nothing happens.
            if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
                return;
            // Any event on the wake pipe ends the loop, including the hang-up when the destructor
            // closes its write end.
            if (fds[0].revents)
                break;
            const Clock::time_point now = Clock::now();
            std::size_t i = 2;
            for (auto it = connections.begin(); it != connections.end(); ++i) {
                const bool open = Serve(*it, fds[i].revents, now);
                if (open) {
                    ++it;
                } else {
                    ::close(it->fd);
                    it = connections.erase(it);
                }
            }
            // Accepting after the walk keeps the new connection out of this round, whose fds were
            // built without it.
            if (fds[1].revents & POLLIN)
                Accept(connections, now);
        }
        for (const Connection& c : connections)
            ::close(c.fd);
    }

    void Accept(std::list<Connection>& connections, Clock::time_point now)
    {
        // Non-blocking, so send and recv in Serve never stall the single thread.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Connection c;
        c.fd = fd;
        c.out = greeting;
        c.lastActivity = now;
        // The replies go to the connections in the order they were made.
        std::lock_guard<std::mutex> guard(lock);
        // Once the queue is empty, a connection gets an empty reply: after its request only the
        // write shutdown follows.
        if (!replies.empty()) {
            c.reply = std::move(replies.front());
            replies.pop_front();
        }
        connections.push_back(std::move(c));
    }

    // False when the connection is to be closed.
    bool Serve(Connection& c, short revents, Clock::time_point now)
    {
        if (revents & POLLOUT) {
            // MSG_NOSIGNAL keeps a client that has closed from raising SIGPIPE.
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false; // the client has gone
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
                c.lastActivity = now;
            }
            if (c.out.empty() && c.phase == Connection::Phase::Reply) {
                ::shutdown(c.fd, SHUT_WR);
                c.phase = Connection::Phase::Drain;
            }
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            // Zero bytes in the Request phase is the client's half-close, which the branch below
            // takes as the end of the request.
            if (n == 0 && c.phase != Connection::Phase::Request)
                return false; // the client closed after its reply
            if (n >= 0) {
                c.lastActivity = now;
                if (c.phase == Connection::Phase::Request) {
                    c.request.append(buffer, static_cast<std::size_t>(n));
                    // Without halfCloseEnds the first chunk read counts as the whole request, e.g.
                    // "LIST / de\r\n" is answered at once; with it, chunks pile up until the
                    // client shuts its write side. Data read in later phases is dropped.
                    if (n == 0 || !halfCloseEnds)
                        Answer(c);
                }
            }
        }
        return now - c.lastActivity < kIdleLimit;
    }

    // The request is in: it is noted and the reply follows, then the end of the stream.
    void Answer(Connection& c)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(c.request);
        }
        c.out += c.reply;
        c.phase = Connection::Phase::Reply;
        // With nothing left to send, POLLOUT is never asked for, so the shutdown cannot wait for a
        // send and is done here.
        if (c.out.empty()) {
            ::shutdown(c.fd, SHUT_WR);
            c.phase = Connection::Phase::Drain;
        }
    }
};

LoopbackPeer::LoopbackPeer(std::string greeting, bool halfCloseEnds) : state_(std::make_unique<State>())
{
    state_->greeting = std::move(greeting);
    state_->halfCloseEnds = halfCloseEnds;
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (state_->listener < 0 || ::bind(state_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(state_->listener, 64) != 0 ||
        ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(state_->wake, O_CLOEXEC) != 0) {
        std::perror("loopback peer");
        std::abort();
    }
    state_->port = ntohs(addr.sin_port);
    // The raw State pointer stays valid for the thread because the destructor joins it before
    // state_ is freed.
    state_->thread = std::thread([s = state_.get()] { s->Loop(); });
}

LoopbackPeer::~LoopbackPeer()
{
    ::close(state_->wake[1]);
    state_->thread.join();
    ::close(state_->wake[0]);
    ::close(state_->listener);
}

std::uint16_t LoopbackPeer::port() const
{
    return state_->port;
}

void LoopbackPeer::Serve(std::vector<std::string> replies)
{
    std::lock_guard<std::mutex> guard(state_->lock);
    // Replies left from an earlier input are dropped and the request record starts afresh.
    state_->replies.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
    state_->requests.clear();
}

std::vector<std::string> LoopbackPeer::Requests() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->requests;
}

// Empty input, or a separator at the end, gives an empty part, e.g. "a--next--\n" splits into "a"
// and "".
std::vector<std::string> SplitInput(std::string_view input, std::string_view separator)
{
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) {
            parts.emplace_back(input);
            return parts;
        }
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
}

} // namespace fuzzpeer
