// Running the server's consistency-check program on the trail and reading its verdict.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace audit {

// The part of the output kept for the log.
inline constexpr std::size_t kCheckTailBytes = 64 * 1024;
// Where the time stamp stands in an "ERROR" line.
inline constexpr std::size_t kErrorTimeStampOffset = 13;

struct CheckOutcome {
    enum class Verdict {
        Consistent,   // ran to its end with output and no ERROR line
        Inconsistent, // an ERROR line with a valid time stamp
        NotStarted,   // no command, no pipe, or the program could not be started
        NoOutput,     // ended without printing anything
        Signalled,    // died by a signal
        FailedExit,   // a non-zero exit without an ERROR line
        BadTimeStamp, // an ERROR line whose time stamp is no time stamp
        TimedOut,     // ran past the time-out and was ended
        Cancelled,    // ended because the assistant ended
    };
    Verdict verdict = Verdict::NotStarted;
    // 1 consistent, 0 otherwise.
    int result = 0;
    // Empty when consistent; the reported time stamp; else the unchecked mark "0000-...".
    std::string firstInconsistent;
    int exitCode = 0; // exit code, or the signal number
    std::string tail; // the last kCheckTailBytes of the output
};

// Runs the command line (split by the Windows rules, started without a shell) with stdin from
// /dev/null, stdout and stderr on one pipe and no other descriptors; with a time-out, the
// program's process group is killed when it expires, and so it is when `cancelFd` (when not
// -1) turns readable.
CheckOutcome RunConsistencyCheck(std::string_view commandLine,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt, int cancelFd = -1);

// Kills the process group of every check still running. Safe in a signal handler.
void EndRunningChecks();
// SIGTERM, SIGINT and SIGHUP end the running checks, then the program as the signal would.
void EndChecksOnTermination();

// A check on a thread of its own, so that the window stays drawn while it runs. `done` is
// called on that thread when the outcome is there. Cancel and the destructor end the check's
// process group and wait for the thread.
class CheckRun {
public:
    CheckRun(std::string commandLine, std::optional<std::chrono::milliseconds> timeout,
             std::function<void()> done = {});
    ~CheckRun();
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    void Cancel();
    bool Finished() const;
    // Waits for the thread and gives the outcome.
    CheckOutcome Wait();

private:
    mutable std::mutex mutex_;
    CheckOutcome outcome_;
    bool finished_ = false;
    int cancel_[2] = {-1, -1};
    std::thread thread_;
};

const char* VerdictName(CheckOutcome::Verdict verdict);

} // namespace audit
