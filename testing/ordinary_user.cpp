/*
 * Forks a child that drops to TestUser() before running a body, and gives the child's exit status
 * back to the parent.
 */
#include "testing/ordinary_user.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsltest {

OrdinaryUser TestUser()
{
    if (::geteuid() == 0)
        return {65534, 65534, true};
    return {::geteuid(), ::getegid(), false};
}

int RunAsOrdinaryUser(const std::function<int()>& body)
{
    const OrdinaryUser user = TestUser();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0) {
            const gid_t groups[1] = {user.gid};
            // The groups and gid are dropped before the uid, because after setresuid the child may
            // no longer change them; an effective uid still 0 counts as a failure.
            if (::setgroups(1, groups) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                ::setresuid(user.uid, user.uid, user.uid) != 0 || ::geteuid() == 0)
                ::_exit(126);
        }
        ::_exit(body());
    }
    int status = 0;
    // A wait cut short by a signal is retried.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tsltest
