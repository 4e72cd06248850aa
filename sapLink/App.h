// The program tsl4sapServer: arguments, log set-up, the accept loop and the orderly stop.
#pragma once
#include "sapLink/BcXom.h"
#include "sapLink/Server.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

// Accept loop until the server stops, then the drain and the answer to the shutdown requester.
void serve(LinkContext& ctx, Server& server, const ServeTimes& times = {});

struct ProgramHooks {
    std::function<std::optional<std::uint32_t>()> readDeletesJobs = readDeletesJobsValue;
    ServeTimes times;
};

// The whole program; returns its exit code (0, or -1 after a start-up failure).
int programMain(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace sap
