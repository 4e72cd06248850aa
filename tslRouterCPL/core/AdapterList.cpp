/*
 * Turns the system's interface list into "MAC / IPv4" entries for a picker and finds which entry a
 * stored interface text names. The system reports one record per address family, so records are
 * grouped by adapter name in order of first appearance: a packet record supplies the hardware
 * address and each IPv4 record adds one address. Entries are emitted only after the whole list has
 * been read.
 */
#include "tslRouterCPL/core/AdapterList.h"

#include "platform/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>

namespace cpl {

std::string MacText(const unsigned char* bytes, std::size_t length)
{
    if (length != 6)
        return {};
    char text[18];
    // Six bytes print as 17 uppercase characters, such as "00-1A-2B-3C-4D-5E".
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

DWORD BuildAdapterListFrom(const ifaddrs* list, std::vector<CAdapterName>& out)
{
    struct Adapter {
        std::string mac;
        std::vector<std::string> addresses;
    };
    std::vector<std::string> order;
    std::map<std::string, Adapter> adapters;
    auto adapter = [&](const char* name) -> Adapter& {
        // A null name groups under the empty name; each name enters the order list once, when
        // first seen.
        auto [it, added] = adapters.try_emplace(name ? name : "");
        if (added)
            order.push_back(it->first);
        return it->second;
    };
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // The loopback adapter has no hardware address of its own.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            adapter(a->ifa_name).mac = MacText(ll->sll_addr, ll->sll_halen);
        } else if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            char text[INET_ADDRSTRLEN];
            // Returning here leaves out untouched, since entries are appended only after the loop.
            if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                return tsl::WsaErrorFromErrno(errno);
            adapter(a->ifa_name).addresses.push_back(text);
        }
    }
    for (const std::string& name : order) {
        const Adapter& a = adapters[name];
        // Only a 6-byte address prints as 17 characters, so an adapter with no packet record or
        // another address length yields no entries.
        if (a.mac.size() != 17)
            continue;
        for (const std::string& address : a.addresses)
            out.push_back(CAdapterName{a.mac + " / " + address});
    }
    return 0;
}

DWORD BuildAdapterList(std::vector<CAdapterName>& list)
{
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return errno == ENOMEM ? 1 : 0;
    DWORD rc = BuildAdapterListFrom(all, list);
    freeifaddrs(all);
    return rc;
}

InterfaceChoice MatchInterface(const std::vector<std::string>& entries, std::string_view stored)
{
    InterfaceChoice c;
    const int n = int(entries.size());
    // With no entries, a nonempty stored text becomes extra entry 0; an empty one leaves nothing
    // selected (-1).
    if (n == 0) {
        if (!stored.empty())
            c = {0, true};
        return c;
    }
    if (stored.empty())
        return {0, false};
    for (int i = 0; i < n; ++i)
        if (tsl::EqualsNoCase(entries[std::size_t(i)], stored))
            return {i, false};
    for (int i = 0; i < n; ++i) {
        const std::string& e = entries[std::size_t(i)];
        if (e.size() >= stored.size() && tsl::EqualsNoCase(std::string_view(e).substr(0, stored.size()), stored))
            return {i, false};
    }
    return {n, true};
}

} // namespace cpl
