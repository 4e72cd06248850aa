// Simulator of SAP's BC-XOM client: framed requests ("<length>;<payload>"), requests split
// over several sends, raw bytes, and the shutdown request.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bcxom {

// "<length>;<payload>".
std::string frame(std::string_view payload);
// The payload of a framed reply, or none when the bytes are no whole frame.
std::optional<std::string> unframe(std::string_view raw);
// URL encoding of one request field (blank as "+").
std::string encodeField(std::string_view field);
// "<cmd> <P> <EG> <last>\n" with every field encoded.
std::string requestHeader(std::string_view command, std::string_view p, std::string_view eg, std::string_view last);

struct Exchange {
    std::vector<std::string> pieces; // sent one after the other
    int pauseMs = 0;                 // between two pieces
    bool halfClose = true;           // shut down the sending side after the last piece
    int timeoutMs = 15000;           // for the connect and each receive
};

// Connects, sends, reads until the peer closes. Everything received; none when the connect failed.
std::optional<std::string> exchange(const std::string& host, std::uint16_t port, const Exchange& ex);

// Splits bytes into pieces at the given offsets.
std::vector<std::string> splitAt(const std::string& bytes, const std::vector<std::size_t>& offsets);

} // namespace bcxom
