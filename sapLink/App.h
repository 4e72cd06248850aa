// The program tsl4sapServer: arguments, log set-up, the accept loop and the orderly stop.
#pragma once
#include "sapLink/BcXom.h"
#include "sapLink/Server.h"

#include "platform/crashreport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sap {

std::string usageText();
// "3.4.0 Alpha 85", "3.4.0 Beta 2", "3.4.0.2005".
std::string versionText(int major, int minor, int build, int revision);
// The version of a program file, from its version resource; empty when it has none.
std::string versionTextOf(const std::filesystem::path& file);
// The running program's version.
std::string versionText();

// A port argument: decimal 0..65535 only.
bool parsePort(const std::string& text, int& port);

// The router service's settings, through the 32-bit registry view.
inline constexpr const char* kRouterParametersKey =
    "SOFTWARE\\Wow6432Node\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters";

// The value "BC-XOM-DeletesJobs" of the router's key, or none when it is absent or unreadable.
std::optional<std::uint32_t> readDeletesJobsValue();
// Absent or unreadable counts as true; otherwise only 1 is true.
bool deletesJobsFrom(std::optional<std::uint32_t> value);

// Waits and back-off of the accept loop. Code seams with their defaults.
struct ServeTimes {
    int acceptWaitMs = 10000;
    int backoffStepMs = 500;
    int backoffCapMs = 30000;
    int drainPollMs = 1000;
    // Called for each back-off with its length (tests record them).
    std::function<void(int)> onBackoff;
};

// The crash reporter's closing calls. The link sets up no crash reporter, so they go to the
// handle -1, which the reporter ignores; tests record them.
struct CrashLogCalls {
    std::function<void(tsl::INT_PTR handle, int level, const wchar_t* text)> entry =
        [](tsl::INT_PTR h, int l, const wchar_t* t) { tsl::BT_AppLogEntry(h, l, t); };
    std::function<void(tsl::INT_PTR handle, int flags)> close = [](tsl::INT_PTR h, int f) {
        tsl::BT_CloseLogFile(h, f);
    };
};

// Accept loop until the server stops, then the drain, the answer to the shutdown requester and
// the crash log's closing entry.
void serve(LinkContext& ctx, Server& server, const ServeTimes& times = {}, const CrashLogCalls& crash = {});

// The sixth argument in this form names the file that holds the PIN ("-": standard input), so
// that the process list never shows it.
inline constexpr std::string_view kPinFileArgument = "--pin-file=";
// Longest PIN read from a file or from standard input.
inline constexpr std::size_t kMaxPinLength = 1024;

struct ProgramHooks {
    std::function<std::optional<std::uint32_t>()> readDeletesJobs = readDeletesJobsValue;
    ServeTimes times;
    CrashLogCalls crash;
};

// The whole program; returns its exit code (0, or -1 after a start-up failure).
int programMain(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace sap
