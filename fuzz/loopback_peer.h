// A peer on loopback for targets whose code under test opens its own connections (the LIST
// readers, the router's XML interface): each connection gets the greeting, then, once the
// client's request has arrived, the next reply of the current input and the end of the stream.
// It is built without the fuzzer's coverage, so that only the code under test guides the fuzzer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzpeer {

class LoopbackPeer {
public:
    // `halfCloseEnds`: the client ends its request by closing its sending side (HTTP); else the
    // request is what arrives in one piece (a command line of the server protocol).
    LoopbackPeer(std::string greeting, bool halfCloseEnds);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const;
    // The replies of the next connections, in order; a connection past the last gets none.
    // Forgets the requests of the connections before.
    void Serve(std::vector<std::string> replies);
    // The requests received since Serve, in order.
    std::vector<std::string> Requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The parts of an input cut at every `separator` (the last part runs to the end).
std::vector<std::string> SplitInput(std::string_view input, std::string_view separator);

} // namespace fuzzpeer
