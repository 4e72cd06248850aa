// One run of the console: the log set-up with its header, the forced crash and the move of
// the jobs of one router queue to another. The result is the program's exit code.
#pragma once
#include "tslRouterCtl/ConsoleOptions.h"

#include "tslRouterClient/OsVersion.h"
#include "tslRouterClient/RouterClient.h"

#include "tslCommon/LogGuard.h"
#include "tslCommon/Logger.h"
#include "tslCommon/tslAccess/CtslAccess.h"

#include "platform/crashreport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace console {

// Exit codes of the console.
enum ConsoleExit {
    kExitDone = 0,
    kExitFailed = 1, // usage shown, set-up failed, central server or router not usable
    kExitNoSource = 3,
    kExitNoDestination = 4,
    kExitMoveRefused = 5,
    kExitStateRefused = 6,
};

// The console's log: every call goes through its guard, so a log file that cannot be written
// costs lines, never the run (the failure is reported once on stderr and in the event log).
using ConsoleLogger = ZEL::CGuardedLogger<>;

// What the run takes from its surroundings; the defaults are the program's own. Tests
// shorten the waits and give fixed facts.
struct ConsoleEnvironment {
    int version[4] = {0, 0, 0, 0}; // the program's file version
    std::string tempFolder;        // the user's temporary folder: LogPath's default
    router::OsFacts os;
    tsl::INT_PTR crashLog = -1; // the crash-log handle (-1: none)
    ZEL::AccessOptions access = ZEL::AccessOptions::For(ZEL::AccessVariant::Console);
    router::RouterTimings router = router::RouterTimings::Console();
    std::chrono::milliseconds finalWait{3000}; // before QUIT, so the router's events arrive
    // How the forced crash is raised (the program: an access fault).
    std::function<void()> crash;
    // Where the log's time stamps come from; none: the system clock.
    ZEL::LogClock clock;

    // The running program's: version resource, temporary folder, OS facts, crash log.
    static ConsoleEnvironment ForProgram(const std::string& programPath, tsl::INT_PTR crashLog);
};

// The whole run after the crash-report set-up: arguments (without the program name) to
// exit code.
int RunConsole(const std::vector<std::string>& arguments, ConsoleEnvironment& env);

// The job move itself, with the log (which may be closed: nothing is written then). The router
// client's entries go through the same log and guard.
int MoveJobs(const CConsoleOptions& options, ConsoleLogger& log, const ConsoleEnvironment& env);

} // namespace console
