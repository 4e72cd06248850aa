// Running the server's consistency-check program on the trail and reading its verdict.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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
    };
    Verdict verdict = Verdict::NotStarted;
    // 1 consistent, 0 otherwise.
    int result = 0;
    // Empty when consistent; the reported time stamp; else the unchecked mark "0000-...".
    std::string firstInconsistent;
    int exitCode = 0;   // exit code, or the signal number
    std::string tail;   // the last kCheckTailBytes of the output
};

// Runs the command line (split by the Windows rules, started without a shell) with stdin from
// /dev/null, stdout and stderr on one pipe and no other descriptors; with a time-out, the
// program's process group is killed when it expires.
CheckOutcome RunConsistencyCheck(std::string_view commandLine,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

const char* VerdictName(CheckOutcome::Verdict verdict);

} // namespace audit
