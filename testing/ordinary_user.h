// An ordinary user for tests of what the system refuses to a user that is not root: the tests
// run as root here and in CI, where every mode check passes.
#pragma once
#include <functional>
#include <sys/types.h>

namespace tsltest {

// The user a child of RunAsOrdinaryUser runs as: uid and gid 65534 ("nobody") when the test
// runs as root, else the test's own user. `other` tells whether files of another owner can be
// set up for it (only root can give a file away).
struct OrdinaryUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool other = false;
};
OrdinaryUser TestUser();

// Runs `body` in a forked child that has dropped to TestUser() (setgroups, setresgid,
// setresuid, never to be undone); the child's exit code is what `body` returns (0..125). 126:
// the child could not drop its rights; -1: it did not end by itself.
int RunAsOrdinaryUser(const std::function<int()>& body);

} // namespace tsltest
