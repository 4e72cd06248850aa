// The router object picker without its window: the central server's object tree as LIST
// replies fill it (each container's children fetched when it is first opened), the
// preselection of the configured object, and the two path forms of a server object.
//
// Object id path: the item names from below the root down to the item, joined by "/"
// (an object keeps its ".XML"); display path: their display texts joined the same way. Names
// stay the server's bytes; display texts come in its code page (1250) and are decoded.
//
// One core serves the applet's picker and the administrator's (Variant::Admin: listing
// commands end with CR LF, and a container whose listing is refused loses its children mark).
// A window mirrors the nodes; it keeps its own item in Node::ui.
#pragma once
#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace objtree {

enum class Variant { Applet, Admin };

struct Node {
    char type = 'S';  // upper case until listed ('S', 'C'), then lower case; objects 'O'
    std::string name; // file name as the server lists it; empty for the root
    std::string text; // display text, decoded (UTF-8)
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool childrenMark = false; // the window shows an expander before the children are known
    void* ui = nullptr;        // the window's item for this node

    bool IsObject() const { return type == 'O'; }
    bool IsContainer() const { return type == 'C' || type == 'c' || type == 'S' || type == 's'; }
    bool Listed() const { return type == 'c' || type == 's'; }
};

struct Options {
    std::string host;
    std::uint16_t port = 0;
    std::string language = "de"; // sent with every LIST
    Variant variant = Variant::Applet;
    ZEL::AccessOptions access = ZEL::AccessOptions::For(ZEL::AccessVariant::Applet);
};

// Paths are built for buffers of this many characters with their NUL; a path that does not
// fit is never cut: it is refused.
inline constexpr std::size_t kPathRoom = 260;
inline constexpr std::size_t kCommandPathRoom = 259;
// Longest item name and kept display text of a listing line; a longer name skips the line.
inline constexpr std::size_t kMaxName = 15;
inline constexpr std::size_t kMaxText = 259;
inline constexpr std::size_t kMaxRootText = 255;

class ObjTreeCore {
public:
    explicit ObjTreeCore(Options options);

    // "LIST / <language>" and its "S" line: 0 (root() null when no such line came) or the
    // access client's error code. Lists the root's children with `preselectIdPath`.
    int ListRoot(const std::string& preselectIdPath);
    // Lists an upper-case container's children (others: nothing); with a path, preselects it.
    void ListChildren(Node* item, const std::string& preselectIdPath = {});

    // A selection change: an object's paths become the results (when they fit), an unlisted
    // container is listed. Whether OK is to be enabled.
    bool Select(Node* item);
    // A container is being expanded: listed when not yet listed.
    void Expanding(Node* item);

    Node* root() const { return root_.get(); }
    Node* found() const { return found_; }

    // The results: in, the caller's paths; out, the last selected object's.
    void SetResults(std::string idPath, std::string displayPath);
    const std::string& IdPathResult() const { return idPath_; }
    const std::string& DisplayPathResult() const { return displayPath_; }

    // The two path forms of an item; nothing when the path needs `room` characters or more.
    static std::optional<std::string> IdPath(const Node* item, std::size_t room = kPathRoom);
    static std::optional<std::string> DisplayPath(const Node* item, std::size_t room = kPathRoom);

    // A display text as the server sends it (code page 1250, the kept length counted in its
    // bytes) as shown and stored: UTF-8. A byte that the page leaves unassigned keeps its value.
    static std::string ServerText(const std::string& bytes);

    // The commands sent so far (without line ends), for the log and for tests.
    const std::vector<std::string>& Commands() const { return commands_; }

    // Called once a container's children are in place and sorted.
    std::function<void(Node*)> onChildrenListed;
    // Called when the admin variant removes a container's children mark.
    std::function<void(Node*)> onChildrenMarkRemoved;

private:
    Node* AddChild(Node* parent, char type, std::string name, std::string text);

    Options options_;
    std::unique_ptr<Node> root_;
    Node* found_ = nullptr;
    std::string idPath_, displayPath_;
    std::vector<std::string> commands_;
};

} // namespace objtree
