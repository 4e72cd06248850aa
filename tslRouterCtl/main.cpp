// tslRouterCtl: moves the jobs of one router queue to another; see PrintUsage and
// docs/console.md. The result is the exit code.
#include "tslRouterCtl/ConsoleRun.h"

#include "tslCommon/CrashReport.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string ProgramPath(const char* argv0)
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string(argv0 ? argv0 : "");
}

} // namespace

int main(int argc, char** argv)
{
    // The password leaves the process list as soon as the arguments are copied.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    console::BlankPasswordValues(argc, argv);

    const tsl::INT_PTR crashLog = ZEL::SetupCrashReport(ZEL::CrashReportProgram::Console);
    tsl::BT_AppLogEntry(crashLog, 4, "Entering main() function");

    console::ConsoleEnvironment env =
        console::ConsoleEnvironment::ForProgram(ProgramPath(argc > 0 ? argv[0] : nullptr), crashLog);
    const int result = console::RunConsole(arguments, env);

    tsl::BT_AppLogEntry(crashLog, 4, "Leaving main() function");
    tsl::BT_CloseLogFile(crashLog, 1);
    return result;
}
