/*
 * Runs a loopback listener whose one background thread serves connections one after the other.
 * Each connection gets the greeting, and its input is then cut into lines that are recorded under
 * the mutex and passed to the responder, whose answer is sent before the next line is read. Each
 * accept and receive waits at most kPollMs, so stop_ and resetWanted_ set from the test's thread
 * are seen within that time.
 */
#include "testing/line_peer.h"

#include <sys/socket.h>

namespace tsltest {

namespace {
constexpr int kPollMs = 50;
}

LinePeer::LinePeer(std::string greeting, Responder responder)
    : greeting_(std::move(greeting)), responder_(std::move(responder))
{
    // If listening fails, Port stays 0 and no thread is started.
    if (tsl::net::Listen("127.0.0.1", 0, 8, listener_) != 0)
        return;
    port_ = tsl::net::LocalPort(listener_);
    thread_ = std::thread([this] { Serve(); });
}

LinePeer::~LinePeer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::string> LinePeer::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void LinePeer::Serve()
{
    while (!stop_) {
        tsl::net::Socket s;
        // A non-zero result, a timed-out wait included, loops back to check stop_.
        if (tsl::net::Accept(listener_, kPollMs, s) != 0)
            continue;
        ++accepted_;
        Talk(s);
    }
}

namespace {

// A close that sends RST instead of FIN.
void CloseHard(tsl::net::Socket& s)
{
    // Linger on with a zero time-out makes the close send RST.
    const linger hard{1, 0};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    s.Close();
}

} // namespace

void LinePeer::Talk(tsl::net::Socket& s)
{
    // A reset asked for between connections does not carry over to this one.
    resetWanted_ = false;
    if (tsl::net::SendAll(s, greeting_, 5000) != 0)
        return;
    std::string pending;
    char buffer[4096];
    while (!stop_) {
        if (resetWanted_.exchange(false)) {
            CloseHard(s);
            ++ended_;
            return;
        }
        const long n = tsl::net::RecvSome(s, buffer, sizeof buffer, kPollMs);
        if (n == -2)
            continue;
        // 0 (closed) or a failure ends the talk without counting it in Ended.
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        // "a\r\nb" gives the line "a" and leaves "b" pending for the next receive.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            const Answer a = responder_(line);
            if (!a.text.empty() && tsl::net::SendAll(s, a.text, 5000) != 0)
                return;
            if (a.then != Answer::Then::Read) {
                if (a.then == Answer::Then::Reset)
                    CloseHard(s);
                s.Close();
                ++ended_;
                return;
            }
        }
    }
}

} // namespace tsltest
