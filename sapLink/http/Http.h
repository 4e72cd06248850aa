// The HTTP GET that the router's XML interface expects, written by hand: the router relies on
// exactly this request (request line, Host, the session cookie, nothing else).
#pragma once
#include "sapLink/SapLog.h"

#include <functional>
#include <mutex>
#include <string>

namespace sap {

// Returned by httpGet in place of a body when the exchange failed.
inline constexpr const char* kErrorMarker = "<!-!>";

// Waits and bounds of the router exchanges. Code seams with their defaults.
struct HttpLimits {
    int connectLimitMs = 5000;           // in 250 ms slices
    int readTimeoutMs = 30000;           // each receive of the reply
    std::size_t maxResponse = 64u << 20; // a longer reply is cut off and counted as a receive failure
};

// The router's session cookie, one per process: read for a request and replaced after a reply
// under its own lock.
class RouterSession {
public:
    std::string cookie() const;
    void setCookie(std::string cookie);

private:
    mutable std::mutex mutex_;
    std::string cookie_;
};

std::string httpGet(const std::string& host, int port, std::string path, RouterSession& session, SapLog& log,
                    const HttpLimits& limits = {});

// Query-value encoding: blank as "+", unreserved bytes as they are, the rest as %XX.
std::string urlEncode(std::string_view text);
// MD5 of the text (up to its first zero byte) as 32 lower-case hex digits; empty on failure.
std::string md5Hex(std::string_view text);

} // namespace sap
