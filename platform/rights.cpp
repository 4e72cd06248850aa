/*
 * Decides whether a user counts as an administrator: root always does, and anyone else only
 * through the group named in the registry. AdminGroupName reads that name, falling back to the
 * default. AdminGroupId looks the name up in the group database. IsAdministrator compares the id
 * with a primary group and a supplementary list. ProcessIsAdministrator supplies those from this
 * process, and PeerIsAdministrator from a Unix socket peer.
 */
#include "platform/rights.h"
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsl {

std::string AdminGroupName()
{
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kAdministratorsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return kDefaultAdminGroup;
    std::string name;
    if (key.GetString("Group", name) != ERROR_SUCCESS)
        return kDefaultAdminGroup;
    return name;
}

std::optional<gid_t> AdminGroupId()
{
    std::string name = AdminGroupName();
    // An empty configured name means no group, so only root passes.
    if (name.empty())
        return std::nullopt;
    group entry{}, *found = nullptr;
    // The buffer has a fixed size, so a group entry that needs more makes getgrnam_r fail and
    // yields nothing.
    std::vector<char> buffer(16384);
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool IsAdministrator(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    if (uid == 0)
        return true;
    auto admin = AdminGroupId();
    if (!admin)
        return false;
    return gid == *admin || std::find(groups.begin(), groups.end(), *admin) != groups.end();
}

DWORD ProcessIsAdministrator(bool& result)
{
    result = false;
    int count = getgroups(0, nullptr);
    if (count < 0)
        return WinErrorFromErrno(errno);
    // The first call with size 0 returns the count. The second fills the vector, and the resize
    // keeps only what it returned.
    std::vector<gid_t> groups(std::size_t(count) + 1);
    count = getgroups(int(groups.size()), groups.data());
    if (count < 0)
        return WinErrorFromErrno(errno);
    groups.resize(std::size_t(count));
    result = IsAdministrator(geteuid(), getegid(), groups);
    return ERROR_SUCCESS;
}

bool PeerIsAdministrator(int socketFd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    if (cred.uid == 0)
        return true;
    // The groups the peer held when it connected, as a token holds them.
    std::vector<gid_t> groups(64);
    // The first attempt has room for 64 groups. On ERANGE, `bytes` holds the size needed, so the
    // second attempt resizes to fit and tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            return IsAdministrator(cred.uid, cred.gid, groups);
        }
        if (errno != ERANGE)
            return false;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return false;
}

} // namespace tsl
