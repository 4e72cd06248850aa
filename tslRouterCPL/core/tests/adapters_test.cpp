// The adapter list over crafted interface lists, and how a stored "Interface" is shown.
#include "tslRouterCPL/core/AdapterList.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace {

using namespace cpl;

// A hand-made getifaddrs list.
class IfList {
public:
    // sll_halen carries the MAC length, so an empty vector gives a node with no hardware address.
    void Packet(const char* name, std::vector<unsigned char> mac, unsigned flags = IFF_UP)
    {
        sockaddr_ll& ll = lls_.emplace_back();
        ll.sll_family = AF_PACKET;
        ll.sll_halen = static_cast<unsigned char>(mac.size());
        std::copy(mac.begin(), mac.end(), ll.sll_addr);
        Add(name, reinterpret_cast<sockaddr*>(&ll), flags);
    }
    void Inet(const char* name, const char* address, unsigned flags = IFF_UP)
    {
        sockaddr_in& in = ins_.emplace_back();
        in.sin_family = AF_INET;
        // The dotted text is parsed into the node's IPv4 address.
        inet_pton(AF_INET, address, &in.sin_addr);
        Add(name, reinterpret_cast<sockaddr*>(&in), flags);
    }
    void Inet6(const char* name)
    {
        // The IPv6 address itself stays zeroed; only the family matters to the list.
        sockaddr_in6& in6 = in6s_.emplace_back();
        in6.sin6_family = AF_INET6;
        Add(name, reinterpret_cast<sockaddr*>(&in6), IFF_UP);
    }
    // Links the nodes in insertion order when called, so the list is complete only once every node
    // has been added. An empty list gives nullptr.
    const ifaddrs* Head()
    {
        for (std::size_t i = 0; i + 1 < nodes_.size(); ++i)
            nodes_[i].ifa_next = &nodes_[i + 1];
        return nodes_.empty() ? nullptr : &nodes_.front();
    }

private:
    void Add(const char* name, sockaddr* addr, unsigned flags)
    {
        ifaddrs& n = nodes_.emplace_back();
        // ifaddrs holds a non-const name; it is only read here.
        n.ifa_name = const_cast<char*>(name);
        n.ifa_addr = addr;
        n.ifa_flags = flags;
    }
    // Deques keep element addresses stable across emplace_back, so the sockaddr pointers held in
    // the nodes stay valid.
    std::deque<ifaddrs> nodes_;
    std::deque<sockaddr_ll> lls_;
    std::deque<sockaddr_in> ins_;
    std::deque<sockaddr_in6> in6s_;
};

std::vector<std::string> Texts(const std::vector<CAdapterName>& list)
{
    std::vector<std::string> out;
    for (const auto& a : list)
        out.push_back(a.text);
    return out;
}

TEST(Adapters, OneEntryPerAddressOfEveryAdapterWithAMac)
{
    IfList l;
    // Loopback, an empty MAC (tun0), an 8-byte one (ib0) and an adapter with only IPv6 (eth1) give
    // no entries. eth0's two IPv4 addresses give two, appended after the existing "kept" entry.
    l.Packet("lo", {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK);
    l.Packet("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    l.Packet("tun0", {});                                 // no hardware address
    l.Packet("ib0", std::vector<unsigned char>(8, 0x11)); // 8 bytes: not an adapter of ours
    l.Packet("eth1", {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01});
    l.Inet("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
    l.Inet("eth0", "192.168.1.20");
    l.Inet("tun0", "10.8.0.1");
    l.Inet("ib0", "10.9.0.1");
    l.Inet("eth0", "192.168.1.21");
    l.Inet6("eth1"); // no IPv4 address: no entry
    std::vector<CAdapterName> list{{"kept"}};
    EXPECT_EQ(BuildAdapterListFrom(l.Head(), list), 0u);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"kept", "00-1A-2B-3C-4D-5E / 192.168.1.20",
                                                     "00-1A-2B-3C-4D-5E / 192.168.1.21"}));
}

TEST(Adapters, TheMachinesListHasNoLoopbackEntry)
{
    std::vector<CAdapterName> list;
    // On the real machine each entry is a 17-character MAC followed by " / " at position 17.
    EXPECT_EQ(BuildAdapterList(list), 0u);
    for (const auto& a : list) {
        EXPECT_EQ(a.text.find("127.0.0.1"), std::string::npos);
        EXPECT_EQ(a.text.size() > 20 ? a.text.substr(17, 3) : "", " / ");
    }
}

TEST(Adapters, MacText)
{
    unsigned char mac[] = {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(MacText(mac, 6), "00-1A-2B-3C-4D-5E");
    // A length other than 6 gives an empty text.
    EXPECT_EQ(MacText(mac, 5), "");
}

TEST(Adapters, StoredInterfaceChoice)
{
    const std::vector<std::string> entries{"00-11-22-33-44-55 / 10.0.0.1", "00-11-22-33-44-55 / 10.0.0.2",
                                           "AA-BB-CC-DD-EE-FF / 192.168.0.9"};
    // selected indexes the entries; extra means the stored value is shown as an added entry at
    // index entries.size(), so three entries give index 3.
    struct Case {
        std::vector<std::string> entries;
        const char* stored;
        int selected;
        bool extra;
    } cases[] = {
        {entries, "00-11-22-33-44-55 / 10.0.0.1", 0, false},    // exact beats the prefix search's start
        {entries, "aa-bb-cc-dd-ee-ff / 192.168.0.9", 2, false}, // ignoring case
        {entries, "00-11-22-33-44-55", 0, false},               // a MAC alone: the first of its addresses
        {entries, "00-11-22-33-44-55 / 10.0.0.", 0, false},
        {entries, "AA-BB", 2, false},
        {{"x1", "y", "x2"}, "x", 0, false}, // the first entry counts too
        {{"y", "x1", "x2"}, "X", 1, false},
        {entries, "*", 3, true}, // matches nothing: shown as it is
        {entries, "00-11-22-33-44-55 / 10.0.0.7", 3, true},
        {entries, "", 0, false},
        {{}, "*", 0, true}, // empty list keeps the value
        {{}, "", -1, false},
    };
    // An empty stored value selects the first entry, or -1 when there are none.
    for (const Case& c : cases) {
        InterfaceChoice choice = MatchInterface(c.entries, c.stored);
        EXPECT_EQ(choice.selected, c.selected) << c.stored;
        EXPECT_EQ(choice.extra, c.extra) << c.stored;
    }
}

} // namespace
