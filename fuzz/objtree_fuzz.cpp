// The router object picker's core reading LIST replies of a central server, in the applet's
// and the administrator's form: whatever the server sends, the nodes stay within their limits,
// each level is sorted by its texts, a selected object's paths fit their buffers, and every
// request is one the core says it sent.
// Input: one byte (bit 0: the administrator's variant), the path to preselect up to the first
// line feed, then the replies of the connections in order, cut at the lines "--next--".
#include "fuzz/loopback_peer.h"
#include "tslObjTree/core/ObjTreeCore.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kGreeting = "200 tslServer V3.1.0.777 0,0 FuzzServer 1 0,0\r\n";
// Containers opened after the first listing, at most.
constexpr int kExpansions = 16;

bool Before(const std::string& a, const std::string& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i])),
                  y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

void Collect(objtree::Node* node, std::vector<objtree::Node*>& all)
{
    all.push_back(node);
    for (auto& child : node->children)
        Collect(child.get(), all);
}

// Characters of a display text, which the core decodes from the server's code page (UTF-8).
std::size_t Characters(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void Check(const objtree::Node& node)
{
    const bool isRoot = node.parent == nullptr;
    if (node.name.size() > objtree::kMaxName ||
        Characters(node.text) > (isRoot ? objtree::kMaxRootText : objtree::kMaxText))
        std::abort();
    if (node.name.find_first_of(" \r\n") != std::string::npos || node.text.find_first_of("\r\n") != std::string::npos)
        std::abort();
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (node.children[i]->parent != &node)
            std::abort();
        if (i > 0 && Before(node.children[i]->text, node.children[i - 1]->text))
            std::abort(); // a level is sorted by its texts
        Check(*node.children[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzpeer::LoopbackPeer peer{std::string(kGreeting), false};
    if (size == 0)
        return 0;
    const bool admin = data[0] & 1;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t lineEnd = input.find('\n');
    const std::string preselect(input.substr(0, lineEnd));
    input.remove_prefix(lineEnd == std::string_view::npos ? input.size() : lineEnd + 1);
    peer.Serve(fuzzpeer::SplitInput(input, "--next--\n"));

    objtree::Options options;
    options.host = "127.0.0.1";
    options.port = peer.port();
    options.variant = admin ? objtree::Variant::Admin : objtree::Variant::Applet;
    options.access = ZEL::AccessOptions::For(admin ? ZEL::AccessVariant::Admin : ZEL::AccessVariant::Applet);
    options.access.nextWaitMs = 0; // the greeting comes in one piece
    options.access.firstWaitMs = options.access.bodyWaitMs = options.access.connectWaitMs = options.access.sendWaitMs =
        3000;
    objtree::ObjTreeCore core(options);
    if (core.ListRoot(preselect) != 0)
        std::abort(); // the server is there
    if (objtree::Node* root = core.root()) {
        if (core.found() && (core.found()->type == 'C' || core.found()->name.empty()))
            std::abort(); // a preselection lists containers and finds the items of other kinds
        std::vector<objtree::Node*> all;
        Collect(root, all);
        int expansions = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            objtree::Node* node = all[i];
            if (node->IsObject()) {
                if (core.Select(node)) {
                    const auto id = objtree::ObjTreeCore::IdPath(node),
                               display = objtree::ObjTreeCore::DisplayPath(node);
                    if (!id || !display || core.IdPathResult() != *id || core.DisplayPathResult() != *display ||
                        id->size() >= objtree::kPathRoom || Characters(*display) >= objtree::kPathRoom)
                        std::abort();
                }
            } else if (!node->Listed() && node->IsContainer() && expansions < kExpansions) {
                ++expansions;
                core.Expanding(node);
                for (auto& child : node->children)
                    Collect(child.get(), all);
            }
        }
        Check(*root);
    }
    std::set<std::string> commands;
    for (const std::string& c : core.Commands()) {
        if (!c.starts_with("LIST /") || !c.ends_with(" de"))
            std::abort();
        commands.insert(admin || c == "LIST / de" ? c + "\r\n" : c);
    }
    for (const std::string& request : peer.Requests())
        if (!request.empty() && !commands.count(request))
            std::abort(); // the server never gets a command the core did not log
    return 0;
}
