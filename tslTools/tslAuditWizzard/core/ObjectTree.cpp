#include "ObjectTree.h"

namespace audit {

AccessOptions AuditAccessOptions()
{
    return AccessOptions::For(AccessVariant::Audit);
}

TreeClient::TreeClient(AccessOptions options) : options_(options) {}

TreeClient::~TreeClient() = default;

void TreeClient::SetServerAddress(const std::string& host, std::uint16_t port)
{
    host_ = host;
    port_ = port;
}

int TreeClient::SendServerCommand(const std::string& command)
{
    fill_ = pos_ = 0;
    access_ = std::make_unique<CtslAccess>(host_, port_, options_);
    if (access_->SendCommand(command) != 0) {
        access_.reset();
        return -1;
    }
    return 0;
}

char TreeClient::ReadReplyByte()
{
    if (pos_ >= fill_) {
        if (!access_ || !access_->IsConnected())
            return 0;
        // One receive of what has arrived, waiting as long as the first wait allows.
        const int n = access_->ReceiveBytes(buffer_, static_cast<int>(kReplyBuffer), options_.firstWaitMs, 0);
        if (n <= 0) {
            access_->Close();
            return 0;
        }
        fill_ = n;
        pos_ = 0;
    }
    return buffer_[pos_++];
}

int TreeClient::ListObjectTree(const std::string& path, TreeLevel& level)
{
    const std::string request = "LIST /" + path + " de\r\n";
    if (request.size() > kMaxRequest)
        return -3;
    ++requests_;
    if (SendServerCommand(request) != 0)
        return -2;

    for (;;) {
        char code[3];
        int i = 0;
        for (; i < 3; ++i)
            if ((code[i] = ReadReplyByte()) == 0)
                break;
        if (i < 3 || code[0] != '2' || code[1] != '0' || code[2] != '0')
            break;
        const char mark = ReadReplyByte();
        const char type = mark ? ReadReplyByte() : 0;
        if (!type || !ReadReplyByte())
            break;
        TreeNode node;
        node.type = type;
        char c = 0;
        bool dotSeen = false;
        while ((c = ReadReplyByte()) != 0 && c != ' ' && c != '\r' && c != '\n') {
            if (c == '.')
                dotSeen = true;
            if (!dotSeen && node.name.size() < kMaxNodeName)
                node.name.push_back(c);
        }
        if (c == ' ') {
            while ((c = ReadReplyByte()) != 0 && c != '\r' && c != '\n')
                if (node.displayName.size() < kMaxDisplayName)
                    node.displayName.push_back(c);
        }
        if (c == '\r')
            c = ReadReplyByte(); // the line feed
        if (c == 0 && node.name.empty())
            break;
        level.push_back(std::move(node));
        if (c == 0 || mark != '-')
            break;
    }
    while (ReadReplyByte() != 0) {
    }
    access_.reset();

    for (TreeNode& node : level) {
        if (node.type != 'C')
            continue;
        ListObjectTree(path.empty() ? node.name : path + "/" + node.name, node.children);
    }
    return 0;
}

TreeLevel LoadObjectTree(const std::string& host, std::uint16_t port, AccessOptions options)
{
    TreeClient client(options);
    client.SetServerAddress(host, port);
    TreeLevel root;
    client.ListObjectTree("", root);
    return root;
}

} // namespace audit
