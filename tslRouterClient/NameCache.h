// The display-name cache: object id paths of the central server turned into display paths,
// asking the server for each container's listing once per run.
#pragma once
#include "tslRouterClient/RouterHost.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace router {

// Turns object id paths into what users see. The router model asks it for every new
// container and device and for job processes.
class IDisplayNames {
public:
    virtual ~IDisplayNames() = default;
    virtual std::string GetDisplayPath(const std::string& idPath) = 0;
    // The last segment of the display path (the whole text when its only "/" is the first
    // character or it has none).
    std::string GetDisplayName(const std::string& idPath);
};

// Display names that are the ids themselves (no central server at hand).
class CIdentityNames final : public IDisplayNames {
public:
    std::string GetDisplayPath(const std::string& idPath) override { return idPath; }
};

// One listing conversation with the central server: sends the command and hands each reply
// line to onLine until the server has no further line or onLine answers false.
// False when the command could not be sent.
class INameSource {
public:
    virtual ~INameSource() = default;
    virtual bool List(const std::string& command, const std::function<bool(const std::string&)>& onLine) = 0;
};

// How a program asks: the administrator in its user-interface language with CR LF and a
// log entry per listing; the console always in German, without line end and log.
struct NameCacheStyle {
    std::string language = "en";
    bool lineEnd = true;
    IRouterLog* log = nullptr;

    static NameCacheStyle Administrator(std::string language, IRouterLog* log)
    {
        return NameCacheStyle{std::move(language), true, log};
    }
    static NameCacheStyle Console() { return NameCacheStyle{"de", false, nullptr}; }
};

class CNameCacheNode {
public:
    // The root: empty name, type 'S'.
    CNameCacheNode();
    CNameCacheNode(CNameCacheNode* parent, std::string name, char type, std::string displayName);
    CNameCacheNode(const CNameCacheNode&) = delete;
    CNameCacheNode& operator=(const CNameCacheNode&) = delete;

    void GetPath(std::string& out) const;
    // 0 done or nothing to do, 1 failure.
    int Fill(INameSource& source, const NameCacheStyle& style);
    std::string Resolve(const std::string& path, INameSource& source, const NameCacheStyle& style);

    const std::string& GetName() const { return name_; }
    char GetType() const { return type_; }
    const std::string& GetDisplay() const { return displayName_; }
    bool NeedsFilling() const { return needsFilling_; }
    const CNameCacheNode* FindChild(const std::string& name) const;
    std::size_t ChildCount() const { return children_.size(); }

private:
    CNameCacheNode* Child(const std::string& name);

    std::string name_;
    char type_ = 'S';
    std::string displayName_;
    CNameCacheNode* parent_ = nullptr;
    std::map<std::string, std::unique_ptr<CNameCacheNode>> children_;
    bool needsFilling_ = true;
};

// The cache of one program run: the root node and how it reaches the central server.
class CNameCache final : public IDisplayNames {
public:
    CNameCache(INameSource& source, NameCacheStyle style) : source_(source), style_(std::move(style)) {}
    std::string GetDisplayPath(const std::string& idPath) override;
    const CNameCacheNode& Root() const { return root_; }

private:
    INameSource& source_;
    NameCacheStyle style_;
    CNameCacheNode root_;
};

} // namespace router
