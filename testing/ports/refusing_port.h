// A loopback port that refuses connections, for tests of "nobody listens there".
#pragma once
#include "platform/net.h"

#include <cstdint>

namespace tsltest {

// Bound on 127.0.0.1 but never listening, for the object's life: every connect is refused.
// A port freed by closing a listener can be taken at once by a parallel test's listener, or
// become a client's own ephemeral port (which then connects to itself); a bound port cannot.
class RefusingPort {
public:
    RefusingPort();
    std::uint16_t port() const { return port_; }

private:
    tsl::net::Socket socket_;
    std::uint16_t port_ = 0;
};

// A loopback port that takes no connection, for the object's life: a listener with a backlog of
// one that one never-accepted connection fills, so the SYN of every later connect is dropped
// and the connect waits until its own time-out.
class BlackholePort {
public:
    BlackholePort();
    std::uint16_t port() const { return port_; }

private:
    tsl::net::Socket listener_, filler_;
    std::uint16_t port_ = 0;
};

// A loopback port for a server under test that has to be named in its settings before it
// starts listening. Free when chosen and below the kernel's ephemeral range, so that no
// connect or port-0 listener of a parallel test is handed it in between; chosen at random in
// that range, so that two tests seldom pick the same one.
std::uint16_t ListenablePort();

} // namespace tsltest
