// The stand-in for the Administrators group. Root is the elevated administrator; the members
// of one configured group (primary or supplementary) are "in the administrators group". The
// group's name is the REG_SZ value "Group" of HKLM SYSTEM\CurrentControlSet\Control\Administrators,
// "sudo" when it is missing (its members can become root anyway, so the default grants nothing
// new); an empty value leaves root alone.
#pragma once
#include "platform/winerror.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tsl {

inline constexpr const char* kAdministratorsKey = "SYSTEM\\CurrentControlSet\\Control\\Administrators";
inline constexpr const char* kDefaultAdminGroup = "sudo";

// The configured group's name.
std::string AdminGroupName();
// Its id; nothing when no such group exists (or none is configured).
std::optional<gid_t> AdminGroupId();

// Root, or a user whose primary group or one of whose groups is the administrators group.
// `groups` are the caller's groups (the process's own, or a peer's from the group database).
bool IsAdministrator(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
// The calling process: effective user and group and its supplementary groups. Fails with the
// Windows number of a failing system call.
DWORD ProcessIsAdministrator(bool& result);
// A peer on a Unix socket (SO_PEERCRED, groups from the group database).
bool PeerIsAdministrator(int socketFd);

} // namespace tsl
