/*
 * Talks to the central server through CtslAccess, one new connection per command. Reply bytes pass
 * through a 512-byte buffer whose fill and position are shared by the byte and block readers and
 * reset for each command; a failed or empty receive closes the connection, after which the byte
 * reader reports the end as 0. LIST replies are parsed line by line into tree nodes, and each
 * container's level is requested after the parent's connection is released. GETF reads a whole
 * file body of announced length.
 */
#include "ObjectTree.h"

#include <algorithm>
#include <cstring>

using namespace ZEL;

namespace audit {

AccessOptions AuditAccessOptions()
{
    return AccessOptions::For(AccessVariant::Audit);
}

TreeClient::TreeClient(AccessOptions options) : options_(options) {}

TreeClient::~TreeClient() = default;

std::string ConnectHost(const std::string& host)
{
    // An empty host is replaced by the loopback address; any other is used as given.
    return host.empty() ? "127.0.0.1" : host;
}

void TreeClient::SetServerAddress(const std::string& host, std::uint16_t port)
{
    host_ = ConnectHost(host);
    port_ = port;
}

int TreeClient::SendServerCommand(const std::string& command)
{
    // Clears what is left of an earlier reply so it is never read as part of this one.
    fill_ = pos_ = 0;
    // Replacing the access object drops any connection the previous command still held.
    access_ = std::make_unique<CtslAccess>(host_, port_, options_);
    if (access_->SendCommand(command) != 0) {
        access_.reset();
        return -1;
    }
    const std::string& version = access_->GetServerVersion();
    // A leading "V" is dropped, so "V5.2" is kept as "5.2"; a version without it is kept whole.
    version_ = version.starts_with('V') ? version.substr(1) : version;
    increment_ = access_->GetIncrement();
    key_ = access_->GetKey();
    serverName_ = access_->GetServerName();
    serverNumber_ = access_->GetGreetingNumber();
    return 0;
}

unsigned long TreeClient::ReadReplyNumber()
{
    unsigned long value = 0;
    // Stops at the first non-digit, which is consumed; a reply starting with a non-digit, or one
    // already ended, gives 0. "200 " gives 200.
    for (char c; (c = ReadReplyByte()) >= '0' && c <= '9';)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value;
}

int TreeClient::DownloadFile(const std::string& folder, const std::string& name)
{
    file_.clear();
    fileLength_ = 0;
    // No line end is appended here, unlike the LIST request.
    const std::string request = "GETF /" + folder + "/" + name + " D";
    if (request.size() > kMaxRequest)
        return -3;
    if (SendServerCommand(request) != 0)
        return -1;
    const int code = static_cast<int>(ReadReplyNumber());
    if (code != 200) {
        access_.reset();
        return code;
    }
    const unsigned long length = ReadReplyNumber();
    // The rest of the header (version letter and file time) up to its line end.
    for (char c = ' '; c != '\n' && c != 0;)
        c = ReadReplyByte();
    // Checked before resizing, so an announced length over the limit never allocates.
    if (length > tslAccess::kMaxBody) {
        access_.reset();
        return -4;
    }
    file_.resize(length);
    const std::size_t got = ReadReplyBlock(file_.data(), length);
    // The connection is released whether or not the whole body came.
    access_.reset();
    if (got != length) {
        // A body that ends early is no file.
        file_.clear();
        return -4;
    }
    fileLength_ = length;
    return code;
}

bool TreeClient::Refill(int waitMs)
{
    // With no connection, or one already closed, there is nothing more to read.
    if (!access_ || !access_->IsConnected())
        return false;
    // One receive of what has arrived.
    const int n = access_->ReceiveBytes(buffer_, static_cast<int>(kReplyBuffer), waitMs, 0);
    // Zero or a negative count closes the connection, so later reads see the end at once.
    if (n <= 0) {
        access_->Close();
        return false;
    }
    fill_ = n;
    pos_ = 0;
    return true;
}

std::size_t TreeClient::ReadReplyBlock(char* out, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        if (pos_ >= fill_ && !Refill(options_.bodyWaitMs))
            break;
        // Copies what is buffered, at most what is still wanted; the loop refills until count
        // bytes are copied or a refill fails.
        const std::size_t take = std::min(count - got, static_cast<std::size_t>(fill_ - pos_));
        std::memcpy(out + got, buffer_ + pos_, take);
        pos_ += static_cast<int>(take);
        got += take;
    }
    return got;
}

char TreeClient::ReadReplyByte()
{
    // Waiting as long as the first wait allows.
    if (pos_ >= fill_ && !Refill(options_.firstWaitMs))
        return 0;
    // Bytes are returned as they arrive; a 0 byte in the data reads the same as the end.
    return buffer_[pos_++];
}

int TreeClient::ListObjectTree(const std::string& path, TreeLevel& level)
{
    const std::string request = "LIST /" + path + " de\r\n";
    if (request.size() > kMaxRequest)
        return -3;
    // Counts every level's request, those made by the recursion included.
    ++requests_;
    if (SendServerCommand(request) != 0)
        return -2;

    for (;;) {
        char code[3];
        int i = 0;
        // A line that does not start with "200", or a reply that ends within those three bytes,
        // ends the listing.
        for (; i < 3; ++i)
            if ((code[i] = ReadReplyByte()) == 0)
                break;
        if (i < 3 || code[0] != '2' || code[1] != '0' || code[2] != '0')
            break;
        // The byte after the code: '-' means more lines follow; any other ends the listing after
        // this node. The byte after the type is read and not kept.
        const char mark = ReadReplyByte();
        const char type = mark ? ReadReplyByte() : 0;
        if (!type || !ReadReplyByte())
            break;
        TreeNode node;
        node.type = type;
        char c = 0;
        bool dotSeen = false;
        // The name ends at a blank or line end; from its first '.' on nothing is kept, so
        // "pump.obj" gives "pump". It is cut at kMaxNodeName bytes.
        while ((c = ReadReplyByte()) != 0 && c != ' ' && c != '\r' && c != '\n') {
            if (c == '.')
                dotSeen = true;
            if (!dotSeen && node.name.size() < kMaxNodeName)
                node.name.push_back(c);
        }
        // After a blank, the rest of the line up to its end is the display name, cut at
        // kMaxDisplayName.
        if (c == ' ') {
            while ((c = ReadReplyByte()) != 0 && c != '\r' && c != '\n')
                if (node.displayName.size() < kMaxDisplayName)
                    node.displayName.push_back(c);
        }
        if (c == '\r')
            c = ReadReplyByte(); // the line feed
        // A reply that ends before any name adds no node.
        if (c == 0 && node.name.empty())
            break;
        level.push_back(std::move(node));
        if (c == 0 || mark != '-')
            break;
    }
    // Reads the reply to its end, so the connection is closed before it is released.
    while (ReadReplyByte() != 0) {
    }
    access_.reset();

    for (TreeNode& node : level) {
        if (node.type != 'C')
            continue;
        // Each container's level is asked on its own connection; its result is not checked, so a
        // failed level stays empty. Top-level names are used alone, deeper ones joined with "/".
        ListObjectTree(path.empty() ? node.name : path + "/" + node.name, node.children);
    }
    return 0;
}

TreeLevel LoadObjectTree(const std::string& host, std::uint16_t port, AccessOptions options)
{
    TreeClient client(options);
    client.SetServerAddress(host, port);
    TreeLevel root;
    // A failed root listing gives an empty tree.
    client.ListObjectTree("", root);
    return root;
}

} // namespace audit
