// The audit assistant's object-tree client reading LIST replies of a central server: whatever
// the server sends, the tree stays within its limits and every request asks for a container of
// the tree as it was read. The input is the replies of the connections in order, cut at the
// lines "--next--".
#include "fuzz/loopback_peer.h"
#include "tslTools/tslAuditWizzard/core/ObjectTree.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kGreeting = "200 tslServer V3.1.0.777 0,0 FuzzServer 1 0,0\r\n";

void CheckLevel(const audit::TreeLevel& level, const std::string& path, std::set<std::string>& containers,
                std::size_t& containerCount, std::size_t& nodes)
{
    for (const audit::TreeNode& node : level) {
        ++nodes;
        if (node.name.size() > audit::kMaxNodeName || node.displayName.size() > audit::kMaxDisplayName)
            std::abort();
        if (node.name.find_first_of(". \r\n") != std::string::npos ||
            node.displayName.find_first_of("\r\n") != std::string::npos)
            std::abort();
        if (node.type != 'C' && !node.children.empty())
            std::abort(); // only containers are listed
        if (node.type == 'C') {
            const std::string child = path.empty() ? node.name : path + "/" + node.name;
            containers.insert(child);
            ++containerCount;
            CheckLevel(node.children, child, containers, containerCount, nodes);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzpeer::LoopbackPeer peer{std::string(kGreeting), false};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> replies = fuzzpeer::SplitInput(input, "--next--\n");
    peer.Serve(std::move(replies));

    ZEL::AccessOptions options = audit::AuditAccessOptions();
    options.firstWaitMs = options.bodyWaitMs = options.connectWaitMs = options.sendWaitMs = 3000;
    audit::TreeClient client(options);
    client.SetServerAddress("127.0.0.1", peer.port());
    audit::TreeLevel root;
    if (client.ListObjectTree("", root) != 0)
        std::abort(); // the server is there and the root request fits

    std::set<std::string> containers{""};
    std::size_t containerCount = 1, nodes = 0;
    CheckLevel(root, "", containers, containerCount, nodes);
    // A line of a reply takes at least six bytes; every request is the root's or a container's.
    if (nodes > size / 6 + 1 || static_cast<std::size_t>(client.RequestCount()) > containerCount)
        std::abort();
    std::size_t asked = 0;
    for (const std::string& request : peer.Requests()) {
        if (request.empty())
            continue; // a connection the client gave up before its command
        ++asked;
        if (!request.starts_with("LIST /") || !request.ends_with(" de\r\n") || request.size() > audit::kMaxRequest)
            std::abort();
        if (!containers.count(request.substr(6, request.size() - 11)))
            std::abort();
    }
    if (asked > static_cast<std::size_t>(client.RequestCount()))
        std::abort();
    return 0;
}
