// A SAP request as it comes off the wire: framing (readMessage) and the request parser.
#include "sapLink/BcXom.h"
#include "sapLink/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sap::NullLog log;
    if (size > 60000) // stays inside one socket buffer, so no writer thread is needed
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    if (size > 0 && write(fds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    shutdown(fds[1], SHUT_WR);
    sap::ConnectionLimits limits;
    limits.readTimeoutMs = 1000;
    limits.maxMessage = 1 << 20;
    sap::Connection c(tsl::net::Socket(fds[0]), log, ";", limits);
    std::string message = c.readMessage();
    if (message.size() > size)
        std::abort();
    auto cmd = sap::parseRequest(std::move(message));
    if (cmd) {
        const std::string command = cmd->command();
        if (command != "submit" && command != "poll")
            std::abort();
        for (const char* key : {"P", "EG", "EI"})
            for (unsigned char ch : cmd->get(key))
                if (ch == '"' || ch < 0x20 || ch == 0x7F)
                    std::abort();
    }
    // The payload itself as a request, without the framing.
    sap::parseRequest(std::string(reinterpret_cast<const char*>(data), size));
    close(fds[1]);
    return 0;
}
