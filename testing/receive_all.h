// What a test's client receives until the peer closes the connection (or a wait runs out).
#pragma once
#include "platform/net.h"

#include <string>

namespace tsltest {

// Everything that arrives on `s` until the peer closes it, a receive fails, or no byte comes
// for `waitMs`.
inline std::string ReceiveUntilClosed(const tsl::net::Socket& s, int waitMs = 5000)
{
    std::string all;
    char buf[4096];
    for (long n; (n = tsl::net::RecvSome(s, buf, sizeof buf, waitMs)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    return all;
}

} // namespace tsltest
