/*
 * Starts child programs with posix_spawn, waits for them, and collects their output. Spawn builds
 * a null-terminated argv and turns each Redirect into a file action. It also resets the child's
 * signal state and uses PATH search only for a bare name. WaitForExit and RunAndCapture poll a
 * pidfd when OpenPidFd gives one, and otherwise retry waitpid with WNOHANG. RunAndCapture reads
 * both pipes until they close, waits with what is left of the deadline, and hands a timed-out
 * child to ReapInBackground. SplitProgram and SplitArguments share NextItem, a quote-aware
 * tokenizer that expands nothing.
 */
#include "platform/spawn.h"

#include "platform/fd.h"
#include "platform/syscalls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, passed unchanged to every child that Spawn starts.
extern char** environ;

namespace tsl {
namespace {

using Clock = std::chrono::steady_clock;

// Adds the file action that puts one stream at descriptor `target` (0, 1 or 2) and returns 0 or
// the posix_spawn error code. Inherit adds nothing, so the child keeps this process's descriptor.
// Descriptor 0 is opened read-only and any other write-only.
int AddRedirect(posix_spawn_file_actions_t& actions, const Redirect& r, int target)
{
    switch (r.kind) {
    case Redirect::Kind::Inherit: return 0;
    case Redirect::Kind::Null:
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Redirect::Kind::Fd: return posix_spawn_file_actions_adddup2(&actions, r.fd, target);
    case Redirect::Kind::File: {
        // Output files are created when missing, with mode 0666 less the umask, and truncated
        // unless append was asked; stdin is opened read-only, so an input file is never created.
        const int flags = target == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC));
        return posix_spawn_file_actions_addopen(&actions, target, r.path.c_str(), flags, 0666);
    }
    }
    // Reached only for a kind value outside the enum.
    return EINVAL;
}

// Maps a waitpid status to Exited with the exit code or Signalled with the signal number; any
// other status is reported as Failed with EINVAL.
WaitResult FromStatus(int status)
{
    if (WIFEXITED(status))
        return {WaitResult::Status::Exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {WaitResult::Status::Signalled, WTERMSIG(status)};
    return {WaitResult::Status::Failed, EINVAL};
}

// One non-blocking look: the result when the child has ended, nothing while it runs.
std::optional<WaitResult> TryReap(pid_t pid)
{
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the child runs; EINTR retries, and any other error (ECHILD for a
        // pid that is not a waitable child) ends as Failed.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return FromStatus(status);
        if (r == 0)
            return std::nullopt;
        if (errno != EINTR)
            return WaitResult{WaitResult::Status::Failed, errno};
    }
}

// Clamps to 0..INT32_MAX so the value fits poll's int timeout; a deadline 2.7 s ahead gives 2700
// (duration_cast truncates), and one already past gives 0.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : (left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
}

} // namespace

// Calls pidfd_open directly by its syscall number; the caller owns the returned descriptor.
int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    SpawnResult result;
    // An empty argv or empty program name fails as ENOENT before any posix_spawn object is set up.
    if (argv.empty() || argv[0].empty()) {
        result.error = ENOENT;
        return result;
    }
    // posix_spawn wants a nullptr-terminated char* array; the pointers point into argv's strings,
    // which stay alive until the call returns.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    // Each later step runs only while rc is 0, so the first failure's code is kept; both objects
    // are destroyed further down on every path.
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int rc = AddRedirect(actions, options.in, 0);
    if (rc == 0)
        rc = AddRedirect(actions, options.out, 1);
    if (rc == 0)
        rc = AddRedirect(actions, options.err, 2);
    if (rc == 0 && options.closeOtherDescriptors)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0 && options.workingDirectory)
        rc = posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    // The child starts with default signal handling and no blocked signals, whatever this
    // process ignores (SIGPIPE) or blocks.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    if (rc == 0) {
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // Without these flags posix_spawn ignores the mask and default set given above.
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (options.newProcessGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
            // Group 0 makes the child's own pid its process group id.
            posix_spawnattr_setpgroup(&attr, 0);
        }
        rc = posix_spawnattr_setflags(&attr, flags);
    }
    if (rc == 0) {
        // "ls" is searched in PATH through posix_spawnp, while "./ls" or "/bin/ls" is used as
        // given through posix_spawn.
        const bool search = argv[0].find('/') == std::string::npos;
        rc = search ? posix_spawnp(&result.pid, args[0], &actions, &attr, args.data(), environ)
                    : posix_spawn(&result.pid, args[0], &actions, &attr, args.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number rather than setting errno; the pid is reset so a failed
    // result never carries one.
    if (rc != 0) {
        result.pid = -1;
        result.error = rc;
    }
    return result;
}

WaitResult WaitForExit(pid_t pid, std::optional<std::chrono::milliseconds> timeout)
{
    if (!timeout) {
        int status = 0;
        for (;;) {
            if (::waitpid(pid, &status, 0) == pid)
                return FromStatus(status);
            if (errno != EINTR)
                return {WaitResult::Status::Failed, errno};
        }
    }
    const auto deadline = Clock::now() + *timeout;
    // OpenPidFd may give -1 on kernels without pidfd_open, and the loop then re-checks every 10
    // ms.
    UniqueFd pidfd(OpenPidFd(pid));
    for (;;) {
        // Reaping is tried before the deadline check, so a child that already ended is reported
        // even with a zero timeout.
        if (auto done = TryReap(pid))
            return *done;
        const int left = RemainingMs(deadline);
        if (left == 0)
            return {WaitResult::Status::TimedOut, 0};
        // A readable pidfd means the child ended; poll's result is not checked because the next
        // TryReap decides either way.
        if (pidfd.fd() >= 0) {
            pollfd p{pidfd.fd(), POLLIN, 0};
            ::poll(&p, 1, left);
        } else {
            // Old kernels: look again after a short pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
        }
    }
}

// The detached thread blocks in waitpid until the child ends, retrying only on EINTR; a pid of 0
// or below is refused, since waitpid would read it as a process group.
void ReapInBackground(pid_t pid)
{
    if (pid <= 0)
        return;
    const int err = sys::StartDetachedThread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    if (err != 0) {
        // No thread to wait with: reaped now if it has ended, else left to the process's end.
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

CaptureResult RunAndCapture(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> timeout,
                            bool mergeErrors)
{
    CaptureResult result;
    int outPipe[2], errPipe[2] = {-1, -1};
    // The pipes are O_CLOEXEC here; in the child, dup2 onto 1 and 2 clears that flag, so only the
    // redirected copies survive exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || (!mergeErrors && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        result.startError = errno;
        return result;
    }
    // When merged, errPipe stays {-1, -1}, so errRead holds nothing and only stdout is read.
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);
    SpawnOptions options;
    options.in = Redirect::Null();
    options.out = Redirect::ToFd(outWrite.fd());
    options.err = Redirect::ToFd(mergeErrors ? outWrite.fd() : errWrite.fd());
    const SpawnResult child = Spawn(argv, options);
    // Closing the write ends here lets read() return 0 once the child and whatever it started have
    // closed their copies; a copy kept in this process would prevent end-of-file.
    outWrite.Reset();
    errWrite.Reset();
    if (!child) {
        result.startError = child.error;
        return result;
    }

    // Without a timeout the deadline is time_point::max(), which is never reached, and poll waits
    // without limit.
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    UniqueFd pidfd(OpenPidFd(child.pid));
    bool exited = false;
    char buf[65536];
    // Reads until both pipes are closed; once the child has ended only what is already
    // buffered is taken, so a grandchild that keeps a pipe open cannot hold us.
    while (outRead.fd() >= 0 || errRead.fd() >= 0) {
        // Up to three descriptors; outIx, errIx and pidIx record each one's slot, or -1 when it is
        // not polled this round.
        pollfd p[3];
        int n = 0, outIx = -1, errIx = -1, pidIx = -1;
        if (outRead.fd() >= 0)
            outIx = n, p[n++] = {outRead.fd(), POLLIN, 0};
        if (errRead.fd() >= 0)
            errIx = n, p[n++] = {errRead.fd(), POLLIN, 0};
        // The pidfd is left out once it fired, because it stays readable and would make poll
        // return at once.
        if (pidfd.fd() >= 0 && !exited)
            pidIx = n, p[n++] = {pidfd.fd(), POLLIN, 0};
        // After the child ended poll does not wait, so only data already in the pipes is read.
        int wait = exited ? 0 : (timeout ? RemainingMs(deadline) : -1);
        const int ready = ::poll(p, static_cast<nfds_t>(n), wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll timeout (0) or a poll error ends the loop once the child ended or the deadline
        // passed; otherwise the loop polls again.
        if (ready <= 0) {
            if (exited || (timeout && RemainingMs(deadline) == 0))
                break;
            continue;
        }
        // Reads one chunk of up to 64 KiB. POLLHUP and POLLERR also lead to a read, which returns
        // 0 or an error and closes that end.
        auto drain = [&](int ix, UniqueFd& fd, std::string& into) {
            if (ix < 0 || !(p[ix].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            const ssize_t got = ::read(fd.fd(), buf, sizeof buf);
            if (got > 0)
                into.append(buf, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                fd.Reset();
        };
        drain(outIx, outRead, result.output);
        drain(errIx, errRead, result.errors);
        if (pidIx >= 0 && (p[pidIx].revents & POLLIN))
            exited = true;
    }
    // The wait gets only the remaining time, so the total stays within the timeout; with the
    // deadline already passed it checks once and reports TimedOut for a running child.
    if (timeout) {
        result.wait = WaitForExit(child.pid, std::chrono::milliseconds(RemainingMs(deadline)));
        if (result.wait.status == WaitResult::Status::TimedOut)
            ReapInBackground(child.pid);
    } else {
        result.wait = WaitForExit(child.pid);
    }
    return result;
}

namespace {

// Only space and tab separate items; newlines and other whitespace stay inside an item.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads one item from `pos`; returns false at the end of the text.
bool NextItem(std::string_view text, size_t& pos, std::string& item)
{
    // Ending here is the only false return, so a text of blanks only gives no items.
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false;
    item.clear();
    bool quoted = false;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            // Inside quotes a doubled quote becomes one quote: the text "a""b" yields a"b, with
            // the outer quotes dropped.
            if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
                item += '"';
                pos += 2;
                continue;
            }
            // Any other quote opens or closes a quoted run inside the same item, so ab"c d"e is
            // the single item abc de.
            quoted = !quoted;
            ++pos;
            continue;
        }
        // A quote that is never closed runs to the end of the text.
        if (!quoted && IsBlank(c))
            break;
        item += c;
        ++pos;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// pos stops at the blank behind the program, and the rest is taken verbatim apart from trimming.
// "/opt/my tool" -x "y" gives program /opt/my tool and arguments -x "y", with the quotes kept. An
// empty text gives two empty strings.
CommandLine SplitProgram(std::string_view commandLine)
{
    CommandLine result;
    size_t pos = 0;
    if (NextItem(commandLine, pos, result.program))
        result.arguments = std::string(TrimBlanks(commandLine.substr(pos)));
    return result;
}

std::vector<std::string> SplitArguments(std::string_view commandLine)
{
    std::vector<std::string> items;
    size_t pos = 0;
    std::string item;
    // NextItem clears item before each read, so reusing one string is safe; push_back stores a
    // copy.
    while (NextItem(commandLine, pos, item))
        items.push_back(item);
    return items;
}

} // namespace tsl
