/*
 * Builds the picker's node tree from LIST replies that are read one byte at a time. ListRoot sends
 * "LIST / <language>", keeps the first "S" line as the root and then calls ListChildren on it.
 * ListChildren opens its own connection for each container and adds a node for each accepted line.
 * It lowers the container's type letter to mark it listed, and when a preselection segment names a
 * child it recurses into that container or records the child as found. Select and Expanding are
 * the window's entry points, and Select turns an object's two paths into the results.
 */
#include "tslObjTree/core/ObjTreeCore.h"

#include "tslCommon/ProcessUtils.h"

#include <algorithm>
#include <cctype>

using namespace ZEL;

namespace objtree {

namespace {

// The reply of one command, read a byte at a time.
class ByteReader {
public:
    // Keeps references only, so the access client and the options must outlive the reader; each
    // command in this file builds its reader on a local access client.
    ByteReader(CtslAccess& access, const AccessOptions& options) : access_(access), options_(options) {}
    // One byte, or false on time-out, close or error.
    bool Next(char& c) { return access_.ReceiveBytes(&c, 1, options_.firstWaitMs, options_.nextWaitMs) > 0; }
    // Reads and drops the rest of the reply.
    void Drain()
    {
        char c;
        // Stops at a zero byte or at the first failed read, so a reply that never sends a zero
        // costs one time-out here.
        while (Next(c) && c != '\0') {
        }
    }
    // Reads up to (and dropping) the next LF.
    bool SkipLine()
    {
        char c;
        // A CR before the LF is dropped with the rest of the line; false means the line ended by
        // time-out or close, not by LF.
        while (Next(c))
            if (c == '\n')
                return true;
        return false;
    }

private:
    CtslAccess& access_;
    const AccessOptions& options_;
};

// Despite its name this is a case-insensitive less-than, which makes it the ordering of the stable
// sort below; "aaa leer" sorts before "Alpha", which sorts before "Beta".
bool SameNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Characters of a UTF-8 text (display texts are decoded; names stay the server's bytes).
std::size_t Characters(const std::string& text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter
    // counts once.
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::string> BuildPath(const Node* item, std::size_t room, bool names)
{
    std::vector<const Node*> chain;
    // Stops before the node without a parent, so the root is never part of a path and the root's
    // own path is empty.
    for (const Node* n = item; n && n->parent; n = n->parent)
        chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += names ? (*it)->name : (*it)->text;
    }
    // The room includes the terminating NUL, hence >=; names are counted in bytes and decoded
    // texts in characters, so 259 characters fit room 260 even when they take 518 bytes.
    if ((names ? path.size() : Characters(path)) >= room)
        return std::nullopt;
    return path;
}

} // namespace

ObjTreeCore::ObjTreeCore(Options options) : options_(std::move(options)) {}

std::string ObjTreeCore::ServerText(const std::string& bytes)
{
    return ZEL::Cp1250ToUtf8(bytes);
}

std::optional<std::string> ObjTreeCore::IdPath(const Node* item, std::size_t room)
{
    return BuildPath(item, room, true);
}

std::optional<std::string> ObjTreeCore::DisplayPath(const Node* item, std::size_t room)
{
    return BuildPath(item, room, false);
}

void ObjTreeCore::SetResults(std::string idPath, std::string displayPath)
{
    idPath_ = std::move(idPath);
    displayPath_ = std::move(displayPath);
}

Node* ObjTreeCore::AddChild(Node* parent, char type, std::string name, std::string text)
{
    auto node = std::make_unique<Node>();
    node->type = type;
    node->name = std::move(name);
    node->text = ServerText(text);
    node->parent = parent;
    // Only the upper-case, not yet listed container letters get the expander mark.
    node->childrenMark = type == 'C' || type == 'S';
    parent->children.push_back(std::move(node));
    // The returned pointer stays valid while the node is owned by the parent: sorting and vector
    // growth move the unique_ptrs, not the nodes.
    return parent->children.back().get();
}

int ObjTreeCore::ListRoot(const std::string& preselectIdPath)
{
    // The old tree is dropped even when the listing below fails, so after a failure root() is
    // null.
    root_.reset();
    found_ = nullptr;
    std::string command = "LIST / " + options_.language;
    commands_.push_back(command);
    CtslAccess access(options_.host, options_.port, options_.access);
    // A fresh connection per command; the root command always ends with CR LF, whatever the
    // variant.
    if (int rc = access.SendCommand(command + "\r\n"))
        return rc;
    ByteReader in(access, options_.access);
    for (;;) {
        char code[3], c = 0;
        if (!in.Next(code[0]) || !in.Next(code[1]) || !in.Next(code[2]))
            return 0;
        // Any code other than 200 ends the listing with 0 and no root, so the caller tells a
        // refusal from success only by root().
        if (code[0] != '2' || code[1] != '0' || code[2] != '0')
            return 0;
        char continuation = 0, type = 0;
        if (!in.Next(continuation) || !in.Next(type))
            return 0;
        // Lines of another type are skipped whatever their continuation mark, so reading goes on
        // until an "S" line comes or a read fails.
        if (type != 'S') {
            if (!in.SkipLine())
                return 0;
            continue;
        }
        do {
            if (!in.Next(c))
                return 0;
        } while (c == ' ');
        // The loop runs while c is not a blank, so it stops on the blank after the name; a line
        // end or a failed read before that blank drops the whole listing.
        while (c != ' ') { // the name, dropped
            if (c == '\r' || c == '\n' || !in.Next(c))
                return 0;
        }
        std::string text;
        while (in.Next(c) && c != '\r' && c != '\n')
            if (text.size() < kMaxRootText)
                text += c;
        // Only the first "S" line is used; the rest of the reply is read and thrown away before
        // the connection is closed.
        in.Drain();
        root_ = std::make_unique<Node>();
        root_->type = 'S';
        root_->text = ServerText(text);
        root_->childrenMark = true;
        break;
    }
    access.Close();
    // Runs only when a root was built, because every failure path above has already returned.
    ListChildren(root_.get(), preselectIdPath);
    return 0;
}

void ObjTreeCore::ListChildren(Node* item, const std::string& preselectIdPath)
{
    if (!item || (item->type != 'C' && item->type != 'S'))
        return;
    const std::size_t slash = preselectIdPath.find('/');
    const std::string segment = preselectIdPath.substr(0, slash);
    // "A/R2.XML" gives the segment "A" and the rest "R2.XML"; a path without a slash gives the
    // whole path as the segment and an empty rest.
    const std::string rest = slash == std::string::npos ? std::string() : preselectIdPath.substr(slash + 1);
    // found_ reflects only the latest listing, so a later Select or Expanding clears an earlier
    // preselection hit.
    found_ = nullptr;
    auto path = IdPath(item, kCommandPathRoom);
    if (!path)
        return; // a container whose path does not fit cannot be asked for
    // For the root the path is empty, which gives "LIST /ROT/ de".
    std::string command = "LIST /ROT/" + *path + " " + options_.language;
    commands_.push_back(command);
    CtslAccess access(options_.host, options_.port, options_.access);
    // The applet's command goes out without a line end. If sending fails, the type stays upper
    // case, so the container can be asked for again.
    if (access.SendCommand(options_.variant == Variant::Admin ? command + "\r\n" : command))
        return;
    // The container is marked listed before its reply is read, so a reply cut short is not fetched
    // a second time.
    item->type = char(std::tolower(static_cast<unsigned char>(item->type)));
    ByteReader in(access, options_.access);
    bool refused = false;
    for (;;) {
        char code[3];
        if (!in.Next(code[0]) || !in.Next(code[1]) || !in.Next(code[2]))
            break;
        // A non-200 code ends the reply; in the admin variant it can also remove the expander mark
        // below.
        if (code[0] != '2' || code[1] != '0' || code[2] != '0') {
            refused = true;
            break;
        }
        char continuation = 0, type = 0, separator = 0, c = 0;
        if (!in.Next(continuation) || !in.Next(type) || !in.Next(separator))
            break;
        std::string name, text;
        bool ok = true, nameTooLong = false;
        // A name longer than kMaxName (15) bytes, such as the 20-character "ABCDEFGHIJKLMNOP.XML",
        // is still read to its end but the line is not added.
        while ((ok = in.Next(c)) && c != ' ' && c != '\r' && c != '\n') {
            if (name.size() < kMaxName)
                name += c;
            else
                nameTooLong = true;
        }
        if (!ok)
            break;
        if (c == ' ') {
            while ((ok = in.Next(c)) && c != '\r' && c != '\n')
                if (text.size() < kMaxText)
                    text += c;
            if (!ok)
                break;
        }
        // Consumes the LF after a CR so that the next read starts at the next line's code.
        if (c == '\r' && !in.Next(c))
            break;
        if (!nameTooLong) {
            Node* child = AddChild(item, type, name, text);
            if (!segment.empty() && name == segment) {
                if (child->type == 'C') {
                    // The child is listed on its own connection while this container's reply is
                    // still being read; only a 'C' child is entered, and any other type that
                    // matches becomes found_.
                    ListChildren(child, rest);
                } else {
                    found_ = child;
                }
            }
        }
        if (continuation != '-')
            break;
    }
    in.Drain();
    // Only a refusal that leaves no children removes the mark; lines that came before the refusal
    // keep it.
    if (refused && options_.variant == Variant::Admin && item->children.empty()) {
        item->childrenMark = false;
        if (onChildrenMarkRemoved)
            onChildrenMarkRemoved(item);
    }
    // Stable, so children whose texts compare equal keep the server's order.
    std::stable_sort(
        item->children.begin(), item->children.end(),
        [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) { return SameNoCase(a->text, b->text); });
    if (onChildrenListed)
        onChildrenListed(item);
}

bool ObjTreeCore::Select(Node* item)
{
    if (!item)
        return false;
    if (item->IsObject()) {
        // Both paths must fit kPathRoom; otherwise the previous results stay and OK stays
        // disabled.
        auto id = IdPath(item), display = DisplayPath(item);
        if (!id || !display)
            return false;
        idPath_ = *id;
        displayPath_ = *display;
        return true;
    }
    // An upper-case 'S' is not listed here, only through Expanding.
    if (item->type == 'C')
        ListChildren(item);
    return false;
}

void ObjTreeCore::Expanding(Node* item)
{
    // Lower-case (listed) containers are left alone, so collapsing and expanding sends nothing.
    if (item && (item->type == 'C' || item->type == 'S'))
        ListChildren(item);
}

} // namespace objtree
