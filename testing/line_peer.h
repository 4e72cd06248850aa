// A scripted peer of a line protocol on loopback, for tests that need a peer to do one exact
// thing at one exact moment (answer a few lines, then reset the connection). It speaks plain
// text, knows nothing of the protocol and serves one connection after the other.
#pragma once
#include "platform/net.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tsltest {

class LinePeer {
public:
    // What the peer does after a line: send `text` (may be empty or several lines), then
    // keep reading, close the connection, or reset it (a close that sends RST).
    struct Answer {
        enum class Then { Read, Close, Reset };
        std::string text;
        Then then = Then::Read;
    };
    // Gets every line the client sent, without its CR LF.
    using Responder = std::function<Answer(const std::string& line)>;

    // Listens on 127.0.0.1; every connection is greeted with `greeting` (sent as given).
    LinePeer(std::string greeting, Responder responder);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // The lines received so far, in order, over all connections.
    std::vector<std::string> Lines() const;
    // Connections accepted so far, and those that the peer has closed or reset.
    int Accepted() const { return accepted_.load(); }
    int Ended() const { return ended_.load(); }
    // Resets the connection being served as soon as the peer looks (within its poll), with
    // nothing more sent: the client finds out at its next read or send.
    void ResetConnection() { resetWanted_ = true; }

private:
    void Serve();
    void Talk(tsl::net::Socket& s);

    std::string greeting_;
    Responder responder_;
    tsl::net::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> ended_{0};
    std::atomic<bool> resetWanted_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

} // namespace tsltest
