// The central server's object tree as the assistant keeps it: for every container and object
// its file name (without extension) and its German display name, one level per LIST reply.
#pragma once
#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audit {

struct TreeNode {
    char type = 0;           // 'C' container, 'O' object, others as sent
    std::string name;        // up to its first ".", at most kMaxNodeName bytes
    std::string displayName; // server bytes (cp1250), at most kMaxDisplayName
    std::vector<TreeNode> children;
};
using TreeLevel = std::vector<TreeNode>;

inline constexpr std::size_t kMaxNodeName = 20;
inline constexpr std::size_t kMaxDisplayName = 40;
inline constexpr std::size_t kMaxRequest = 255;
inline constexpr std::size_t kReplyBuffer = 512;

// The access client's options for this program: the audit variant with its default waits.
ZEL::AccessOptions AuditAccessOptions();

// The server the assistant connects to: the host of the settings; an empty one means this
// machine (the assistant runs beside its server), the loopback address.
std::string ConnectHost(const std::string& host);

class TreeClient {
public:
    explicit TreeClient(ZEL::AccessOptions options = AuditAccessOptions());
    ~TreeClient();

    void SetServerAddress(const std::string& host, std::uint16_t port);
    // 0 done, -2 no connection, -3 the request does not fit. A reply that is not a listing
    // leaves the level empty; failed levels below stay empty.
    int ListObjectTree(const std::string& path, TreeLevel& level);

    // A new connection with the command sent on it: 0, or -1.
    int SendServerCommand(const std::string& command);
    // The next plain byte of the reply; 0 at its end (the connection is then closed).
    char ReadReplyByte();
    // The value of the decimal digits that follow; the first other byte is consumed.
    unsigned long ReadReplyNumber();
    // The number of LIST requests sent (for the start's log).
    int RequestCount() const { return requests_; }

    // "GETF /<folder>/<name> D" (the development version where there is one), sent without a
    // line end: the reply code, and for 200 the body of the announced length, held with that
    // length. The reply code; -1 without a connection, -3 when the request does not fit, -4
    // when the body is longer than a file may be or ends early (nothing is held then).
    int DownloadFile(const std::string& folder, const std::string& name);
    const std::vector<char>& GetFileBuffer() const { return file_; }
    std::size_t GetFileLength() const { return fileLength_; }

    // Of the last greeting: the version text without its "V", increment, key, server name and
    // number.
    const std::string& GetServerVersion() const { return version_; }
    std::uint32_t GetIncrement() const { return increment_; }
    std::uint32_t GetKey() const { return key_; }
    const std::string& GetServerName() const { return serverName_; }
    std::int32_t GetServerNumber() const { return serverNumber_; }

private:
    bool Refill(int waitMs);
    std::size_t ReadReplyBlock(char* out, std::size_t count);

    ZEL::AccessOptions options_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ZEL::CtslAccess> access_;
    char buffer_[kReplyBuffer];
    int fill_ = 0;
    int pos_ = 0;
    int requests_ = 0;
    std::vector<char> file_;
    std::size_t fileLength_ = 0;
    std::string version_, serverName_;
    std::uint32_t increment_ = 0, key_ = 0;
    std::int32_t serverNumber_ = 0;
};

// The whole tree of the server at host and port.
TreeLevel LoadObjectTree(const std::string& host, std::uint16_t port,
                         ZEL::AccessOptions options = AuditAccessOptions());

} // namespace audit
