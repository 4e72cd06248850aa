// Starting programs without a shell: an argument vector goes to posix_spawn as it is, so no
// text of a setting or a peer is ever read by a shell.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tsl {

// Where one standard stream of the child goes.
struct Redirect {
    enum class Kind { Inherit, Null, Fd, File };
    Kind kind = Kind::Inherit;
    int fd = -1;                // Kind::Fd: a descriptor of the caller, duplicated into the child
    std::filesystem::path path; // Kind::File: opened for reading (stdin) or writing (stdout, stderr)
    bool append = false;        // Kind::File for output: append instead of truncating

    static Redirect Null() { return {Kind::Null, -1, {}, false}; }
    static Redirect ToFd(int fd) { return {Kind::Fd, fd, {}, false}; }
    static Redirect ToFile(std::filesystem::path p, bool append = false)
    {
        return {Kind::File, -1, std::move(p), append};
    }
};

struct SpawnOptions {
    Redirect in, out, err;
    std::optional<std::filesystem::path> workingDirectory;
    // The child leads a process group of its own, so that it and what it starts can be ended
    // together (kill(-pid, ...)).
    bool newProcessGroup = false;
    // Every descriptor above the three standard streams is closed in the child, also those
    // that other code of this process opened without O_CLOEXEC.
    bool closeOtherDescriptors = false;
};

struct SpawnResult {
    pid_t pid = -1;
    int error = 0; // errno of the failed start, 0 when the child runs
    explicit operator bool() const { return error == 0; }
};

// Starts argv[0] with argv as its arguments. A program name without "/" is searched in PATH.
// A program that cannot be executed is a start failure (error set), not a child that exits.
SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

struct WaitResult {
    enum class Status { Exited, Signalled, TimedOut, Failed };
    Status status = Status::Failed;
    int code = 0; // exit code, signal number, or errno of the failed wait
};

// Waits for a child. Without a time-out it waits as long as the child runs. On time-out the
// child is left running and may be waited for again.
WaitResult WaitForExit(pid_t pid, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A descriptor that turns readable when the child ends (Linux 5.3 and later), so a wait can
// poll it beside other descriptors; -1 with errno set where the kernel has none.
int OpenPidFd(pid_t pid);

// Reaps a child that nobody waits for any more (left running after a time-out) on a small
// detached thread, so it does not stay a zombie.
void ReapInBackground(pid_t pid);

struct CaptureResult {
    int startError = 0; // errno when the program could not be started
    WaitResult wait;    // how it ended (TimedOut: still running, output so far)
    std::string output; // standard output
    std::string errors; // standard error (empty when merged into output)
};

// Runs a program to its end and collects its output; stdin is /dev/null. On time-out the
// child is left running (and reaped in the background).
CaptureResult RunAndCapture(const std::vector<std::string>& argv,
                            std::optional<std::chrono::milliseconds> timeout = std::nullopt, bool mergeErrors = false);

// A command line as a setting holds it: the program path and the rest behind it.
// Blanks (space, tab) separate; double quotes group and are removed; inside quotes a doubled
// quote stands for one; nothing is expanded (no variables, wildcards or backslash escapes).
struct CommandLine {
    std::string program;   // first item, without its quotes
    std::string arguments; // the text behind it, leading blanks removed, otherwise verbatim
};
CommandLine SplitProgram(std::string_view commandLine);
// Every item of a command line, by the same rules.
std::vector<std::string> SplitArguments(std::string_view commandLine);

} // namespace tsl
