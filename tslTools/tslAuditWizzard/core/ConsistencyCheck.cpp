/*
 * Runs the check program as a child in its own process group, reads its combined output through
 * one pipe, and turns the exit status and the output into a CheckOutcome. RunConsistencyCheck
 * polls the pipe, a pidfd for the child and an optional cancel descriptor against one deadline.
 * OutputScan keeps the first line beginning with ERROR and a bounded tail. A GroupSlot entry in
 * the shared g_groups table lets EndRunningChecks, which the handlers from EndChecksOnTermination
 * call, kill the group. CheckRun runs the check on its own thread, with a self-pipe as the cancel
 * descriptor, and publishes the outcome under a mutex.
 */
#include "ConsistencyCheck.h"

#include "PeriodTime.h"
#include "TrailReader.h"
#include "WinCommandLine.h"
#include "platform/fd.h"
#include "platform/spawn.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace audit {

namespace {

using Clock = std::chrono::steady_clock;

// Collects the output: the first line beginning with "ERROR" and the tail.
class OutputScan {
public:
    void Add(const char* data, std::size_t size)
    {
        // Records whether even one byte arrived; a check with no bytes is judged NoOutput.
        any_ = any_ || size > 0;
        tail_.append(data, size);
        // Trimmed only past twice kCheckTailBytes, back down to kCheckTailBytes, so erasing
        // happens rarely; tail() cuts off the rest.
        if (tail_.size() > 2 * kCheckTailBytes)
            tail_.erase(0, tail_.size() - kCheckTailBytes);
        // A line may span several Add calls: line_ carries over until a newline.
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                EndLine();
                continue;
            }
            // Only the beginning of a line matters; the rest is not kept.
            if (line_.size() < kKeep)
                line_.push_back(c);
        }
    }
    // Checks a last line that has no newline; call it once, after the final Add.
    void Finish() { EndLine(); }
    bool any() const { return any_; }
    const std::optional<std::string>& errorLine() const { return error_; }
    std::string tail() const
    {
        return tail_.size() > kCheckTailBytes ? tail_.substr(tail_.size() - kCheckTailBytes) : tail_;
    }

private:
    // Caps line_, so an errorLine holds at most 256 bytes.
    static constexpr std::size_t kKeep = 256;
    void EndLine()
    {
        // Only the first ERROR line is kept; later ones are ignored.
        if (!error_ && line_.starts_with("ERROR"))
            error_ = line_;
        line_.clear();
    }
    std::string line_;
    std::string tail_;
    std::optional<std::string> error_;
    bool any_ = false;
};

// The deadline of a check without a time-out.
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Milliseconds to the deadline for poll: -1 without one.
int RemainingMs(Clock::time_point deadline)
{
    if (deadline == kNoDeadline)
        return -1;
    // A passed deadline gives 0, so poll returns at once; a distant one is capped at 2^30 ms to
    // fit an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The process groups of the checks now running, for EndRunningChecks; 0 is a free slot.
constexpr int kGroupSlots = 8;
// Atomics, so the signal handler can read slots while other threads fill and free them.
std::atomic<pid_t> g_groups[kGroupSlots];

// Holds a group in a slot while its leader is unreaped, so its id cannot be taken by another.
class GroupSlot {
public:
    // Takes the first free slot by compare-exchange; when all eight are taken, the group stays
    // unrecorded and EndRunningChecks does not reach it.
    explicit GroupSlot(pid_t group)
    {
        for (auto& slot : g_groups) {
            pid_t free = 0;
            if (slot.compare_exchange_strong(free, group)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~GroupSlot() { Release(); }
    void Release()
    {
        if (slot_)
            slot_->store(0);
        slot_ = nullptr;
    }

private:
    std::atomic<pid_t>* slot_ = nullptr;
};

// Kills the running groups, then restores the default action and raises the signal again, so the
// process ends as that signal would end it.
void OnTermination(int sig)
{
    EndRunningChecks();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Zero-timeout poll: true when input is waiting; a negative descriptor counts as not readable.
bool Readable(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

} // namespace

// kill with the negated id targets the whole process group, so programs that the check started die
// too.
void EndRunningChecks()
{
    for (auto& slot : g_groups)
        if (const pid_t group = slot.load(); group > 0)
            ::kill(-group, SIGKILL);
}

void EndChecksOnTermination()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction sa = {};
        sa.sa_handler = OnTermination;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

const char* VerdictName(CheckOutcome::Verdict v)
{
    switch (v) {
    case CheckOutcome::Verdict::Consistent: return "consistent";
    case CheckOutcome::Verdict::Inconsistent: return "inconsistent";
    case CheckOutcome::Verdict::NotStarted: return "not started";
    case CheckOutcome::Verdict::NoOutput: return "no output";
    case CheckOutcome::Verdict::Signalled: return "ended by a signal";
    case CheckOutcome::Verdict::FailedExit: return "failed exit";
    case CheckOutcome::Verdict::BadTimeStamp: return "bad time stamp";
    case CheckOutcome::Verdict::TimedOut: return "timed out";
    case CheckOutcome::Verdict::Cancelled: return "cancelled";
    }
    return "?";
}

CheckOutcome RunConsistencyCheck(std::string_view commandLine, std::optional<std::chrono::milliseconds> timeout,
                                 int cancelFd)
{
    CheckOutcome out;
    // Until a verdict is reached, the outcome is NotStarted and carries the unchecked stamp.
    out.firstInconsistent = std::string(kUncheckedTimeStamp);
    std::vector<std::string> argv = SplitWindowsCommandLine(commandLine);
    if (argv.empty() || argv[0].empty())
        return out;
    // A path from a setting may use "\" as its separator; the program and the trail are paths.
    std::replace(argv.front().begin(), argv.front().end(), '\\', '/');
    if (argv.size() >= 2)
        std::replace(argv.back().begin(), argv.back().end(), '\\', '/');

    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child except through the stdout and stderr
    // redirections.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return out;
    tsl::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    tsl::SpawnOptions options;
    options.in = tsl::Redirect::Null();
    options.out = tsl::Redirect::ToFd(writeEnd.fd());
    options.err = tsl::Redirect::ToFd(writeEnd.fd());
    options.newProcessGroup = true;
    options.closeOtherDescriptors = true;
    const tsl::SpawnResult child = tsl::Spawn(argv, options);
    // The parent's write end must close, or the read end would never see end-of-file.
    writeEnd.Reset();
    if (!child)
        return out;
    // Registered right after the spawn, so a termination signal from here on kills the group.
    GroupSlot group(child.pid);

    const Clock::time_point deadline = timeout ? Clock::now() + *timeout : kNoDeadline;
    // A negative pidfd is skipped by poll; the program's end is then seen only through end-of-file
    // and WaitForExit.
    tsl::UniqueFd pidFd(tsl::OpenPidFd(child.pid));
    OutputScan scan;
    bool timedOut = false;
    bool cancelled = false;
    bool exited = false;
    char buffer[4096];
    // Waits for the pipe, the program's end and a cancel; false when the wait is over
    // (time-out or cancel).
    auto waitFor = [&](int fd, short& revents, short& pidEvents) {
        // poll ignores entries with negative descriptors; that is how -1 turns off the pipe or the
        // cancel entry.
        pollfd p[3] = {{fd, POLLIN, 0}, {pidFd.fd(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(p, 3, RemainingMs(deadline));
            // A retry after EINTR recomputes the remaining time from the fixed deadline.
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                timedOut = true;
            if (p[2].revents)
                cancelled = true;
            revents = p[0].revents;
            pidEvents = p[1].revents;
            // A cancel or a time-out ends the wait even when data is ready.
            return !(timedOut || cancelled) && n > 0;
        }
    };
    while (readEnd.fd() >= 0) {
        short pipeEvents = 0, pidEvents = 0;
        if (!waitFor(exited ? -1 : readEnd.fd(), pipeEvents, pidEvents))
            break;
        if (pipeEvents) {
            // POLLHUP also sets pipeEvents, so end-of-file arrives here as a read of 0.
            const ssize_t got = ::read(readEnd.fd(), buffer, sizeof buffer);
            if (got > 0) {
                scan.Add(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // 0 means every writer, the child and any descendant, has closed the pipe.
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                break;
            continue;
        }
        if (pidEvents) {
            // The program has ended; what it left in the pipe is read without waiting for
            // programs it started that may keep the pipe open.
            exited = true;
            ::fcntl(readEnd.fd(), F_SETFL, O_NONBLOCK);
            ssize_t got;
            while ((got = ::read(readEnd.fd(), buffer, sizeof buffer)) > 0)
                scan.Add(buffer, static_cast<std::size_t>(got));
            break;
        }
    }
    // Closing the read end before waiting means descendants that still write get SIGPIPE or EPIPE
    // instead of blocking.
    readEnd.Reset();
    scan.Finish();
    out.tail = scan.tail();

    // The end of the output is not the end of the program: wait for that too, as long as
    // the time-out and a cancel let us.
    bool leaderEnded = exited;
    if (!timedOut && !cancelled && !exited && pidFd.fd() >= 0) {
        short none = 0, pidEvents = 0;
        while (!pidEvents && waitFor(-1, none, pidEvents)) {
        }
        leaderEnded = pidEvents != 0;
    }
    // An ended leader is only reaped below; its group needs no ending any more.
    if (leaderEnded)
        group.Release();
    tsl::WaitResult wait;
    if (!timedOut && !cancelled) {
        // Only the time left is allowed; running out shows as TimedOut and becomes that verdict
        // below.
        wait = tsl::WaitForExit(child.pid, deadline == kNoDeadline
                                               ? std::nullopt
                                               : std::optional(std::chrono::milliseconds(RemainingMs(deadline))));
        timedOut = wait.status == tsl::WaitResult::Status::TimedOut;
    }
    if (timedOut || cancelled) {
        ::kill(-child.pid, SIGKILL);
        tsl::WaitForExit(child.pid);
        out.verdict = cancelled ? CheckOutcome::Verdict::Cancelled : CheckOutcome::Verdict::TimedOut;
        return out;
    }
    group.Release();
    out.exitCode = wait.code;
    if (wait.status == tsl::WaitResult::Status::Signalled) {
        out.verdict = CheckOutcome::Verdict::Signalled;
        return out;
    }
    if (wait.status != tsl::WaitResult::Status::Exited) {
        out.verdict = CheckOutcome::Verdict::NotStarted;
        return out;
    }
    // An ERROR line decides before missing output or the exit code, so a program that prints one
    // and exits with 1 is Inconsistent, not FailedExit.
    if (const auto& line = scan.errorLine()) {
        // A line that does not reach the offset gives an empty stamp; substr clamps a stamp that
        // runs past the end.
        const std::string stamp =
            line->size() > kErrorTimeStampOffset ? line->substr(kErrorTimeStampOffset, kTimeStampLength) : "";
        if (!IsValidTimeStamp(stamp)) {
            out.verdict = CheckOutcome::Verdict::BadTimeStamp;
            return out;
        }
        out.verdict = CheckOutcome::Verdict::Inconsistent;
        out.firstInconsistent = stamp;
        return out;
    }
    if (!scan.any()) {
        out.verdict = CheckOutcome::Verdict::NoOutput;
        return out;
    }
    if (wait.code != 0) {
        out.verdict = CheckOutcome::Verdict::FailedExit;
        return out;
    }
    out.verdict = CheckOutcome::Verdict::Consistent;
    out.result = 1;
    // A consistent outcome carries no stamp.
    out.firstInconsistent.clear();
    return out;
}

CheckRun::CheckRun(std::string commandLine, std::optional<std::chrono::milliseconds> timeout,
                   std::function<void()> done)
{
    // Without a pipe both ends stay -1: the check runs with no cancel descriptor, and Cancel does
    // nothing.
    if (::pipe2(cancel_, O_CLOEXEC) != 0)
        cancel_[0] = cancel_[1] = -1;
    // The thread captures `this`, so the destructor joins it before members go away.
    thread_ = std::thread([this, command = std::move(commandLine), timeout, done = std::move(done)] {
        CheckOutcome outcome;
        // If RunConsistencyCheck throws, this NotStarted outcome with the unchecked stamp is
        // published.
        outcome.firstInconsistent = std::string(kUncheckedTimeStamp);
        try {
            outcome = RunConsistencyCheck(command, timeout, cancel_[0]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tslAudit: the consistency check failed: %s\n", e.what());
        }
        {
            std::lock_guard lock(mutex_);
            outcome_ = std::move(outcome);
            finished_ = true;
        }
        // Called after the lock is released, so `done` may call Finished.
        if (done)
            done();
    });
}

CheckRun::~CheckRun()
{
    // Cancel comes before the join, so a running check is ended instead of waited out.
    Cancel();
    if (thread_.joinable())
        thread_.join();
    for (int fd : cancel_)
        if (fd >= 0)
            ::close(fd);
}

void CheckRun::Cancel()
{
    // Writes only while the pipe is empty, so repeated calls add no more bytes; the byte is never
    // read, so every later poll still sees the cancel.
    if (cancel_[1] >= 0 && !Readable(cancel_[0])) {
        const char one = 1;
        [[maybe_unused]] const ssize_t n = ::write(cancel_[1], &one, 1);
    }
}

bool CheckRun::Finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

CheckOutcome CheckRun::Wait()
{
    // Joining first makes the outcome final before it is read.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    return outcome_;
}

} // namespace audit
