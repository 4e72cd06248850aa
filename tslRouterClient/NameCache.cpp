/*
 * Resolves id paths one segment at a time. When a segment is missing, the node fills its children
 * once from a LIST conversation, storing each child's type letter and display name. Containers
 * ('C') resolve the rest of the path, and on the way back each container puts its display name in
 * front. A node of type 'S' drops everything up to the first slash.
 */
#include "tslRouterClient/NameCache.h"

#include "tslRouterClient/RouterProtocol.h"

#include <vector>

namespace router {

std::string IDisplayNames::GetDisplayName(const std::string& idPath)
{
    std::string path = GetDisplayPath(idPath);
    const auto slash = path.rfind('/');
    // "a/b/c" gives "c", while "/abc" and "abc" come back whole.
    if (slash != std::string::npos && slash != 0)
        path.erase(0, slash + 1);
    return path;
}

CNameCacheNode::CNameCacheNode() = default;

CNameCacheNode::CNameCacheNode(CNameCacheNode* parent, std::string name, char type, std::string displayName)
    : name_(std::move(name)), type_(type), displayName_(std::move(displayName)), parent_(parent)
{
}

// Builds from the root down with a slash after each name, so the root's empty name leads: node B
// under A gives "/A/B/".
void CNameCacheNode::GetPath(std::string& out) const
{
    if (parent_)
        parent_->GetPath(out);
    out += name_;
    out += '/';
}

const CNameCacheNode* CNameCacheNode::FindChild(const std::string& name) const
{
    const auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second.get();
}

CNameCacheNode* CNameCacheNode::Child(const std::string& name)
{
    const auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second.get();
}

namespace {

void RemoveAll(std::string& text, std::string_view what)
{
    // Removes every occurrence, not only a suffix: "A.XMLB" becomes "AB".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos))
        text.erase(pos, what.size());
}

} // namespace

int CNameCacheNode::Fill(INameSource& source, const NameCacheStyle& style)
{
    if (!needsFilling_)
        return 0;
    std::string path;
    GetPath(path);
    if (style.log)
        style.log->Log(4, "Fill from tslServer: %s", path);
    // For example, node A under the root with language "de" sends "LIST /A/ de D".
    std::string command = "LIST " + path + " " + style.language + " D";
    if (style.lineEnd)
        command += "\r\n";
    bool duplicate = false;
    std::vector<std::string> slots;
    const bool sent = source.List(command, [&](const std::string& line) {
        SplitRouterLine(line, slots, 4, 3);
        // Only lines starting with '2' are entries: slot 1 gives the type letter, slot 2 the id
        // and slot 3 the display name.
        if (line.empty() || line[0] != '2')
            return true;
        std::string name = slots[2];
        RemoveAll(name, ".XML");
        if (name.empty())
            return true;
        // A repeated name ends the listing, but the children read before it stay.
        if (children_.count(name)) {
            duplicate = true;
            return false;
        }
        const char type = slots[1].empty() ? ' ' : slots[1][0];
        children_.emplace(name, std::make_unique<CNameCacheNode>(this, name, type, slots[3]));
        return true;
    });
    // An unsent command leaves needsFilling_ set, so the next missing segment asks again.
    if (!sent)
        return 1;
    // Asked once: a listing that broke off or held a duplicate is not asked again.
    needsFilling_ = false;
    return duplicate ? 1 : 0;
}

std::string CNameCacheNode::Resolve(const std::string& path, INameSource& source, const NameCacheStyle& style)
{
    const auto slash = path.find('/');
    const std::string segment = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);

    CNameCacheNode* child = Child(segment);
    if (!child) {
        // A listing that broke off still gives the names it read; only an unanswered one
        // leaves the path unresolved.
        if (Fill(source, style) != 0 && needsFilling_)
            return path;
        child = Child(segment);
        if (!child)
            return path;
    }
    std::string result = child->displayName_;
    if (child->type_ == 'C' && !rest.empty())
        result = child->Resolve(rest, source, style);

    // Traced: root 'S', child A ('C', "Alpha") holding B ("Beta"). A returns "Alpha/Beta" and the
    // root cuts up to its first slash, which leaves "Beta". An unresolved tail comes back as it
    // is, and the containers above put their names in front.
    if (type_ == 'C') {
        result = displayName_ + "/" + result;
    } else if (type_ == 'S') {
        const auto first = result.find('/');
        if (first != std::string::npos)
            result.erase(0, first + 1);
    }
    return result;
}

std::string CNameCache::GetDisplayPath(const std::string& idPath)
{
    return root_.Resolve(idPath, source_, style_);
}

} // namespace router
