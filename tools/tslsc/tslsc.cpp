// tslsc: the service manager from the command line, in the manner of sc.exe.
#include "platform/eventlog.h"
#include "platform/filetime.h"
#include "platform/lasterror.h"
#include "platform/services.h"
#include "platform/text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace tsl;

namespace {

const char* kUsage =
    "usage: tslsc <command> <service> [options]\n"
    "  query <service>                    state, start type and failure actions\n"
    "  qc <service>                       the registration\n"
    "  history <service>                  every status of the latest run\n"
    "  start <service> [args...]          start it and wait until it runs (--no-wait: do not wait)\n"
    "  stop <service>                     stop it and wait until it stopped (--no-wait: do not wait)\n"
    "  control <service> <code>           send a control (2 pause, 3 continue, 4 interrogate, 128-255)\n"
    "  delete <service>                   remove the registration (when it stops, if it runs)\n"
    "  create <service> binPath= <command line> [start= auto|demand|disabled] [DisplayName= <text>]\n"
    "  config <service> [binPath= ...] [start= ...] [DisplayName= ...]\n"
    "  description <service> <text>       set the description (\"\" removes it)\n"
    "  failure <service> reset= <seconds> actions= <type>/<ms>[/<type>/<ms>...]  (restart, run, reboot, none)\n"
    "  boot                               start every service with automatic start, in order\n"
    "  shutdown                           stop every service, in the reverse order\n";

// Takes the error code before anything else runs, then prints it as a number and as text. Always
// returns 1, so callers use the result directly as their exit code or as `rc`.
int Failed(const char* call)
{
    DWORD err = GetLastError();
    std::fprintf(stderr, "[SC] %s FAILED %u:\n\n%s\n", call, unsigned(err), WinErrorMessage(err).c_str());
    return 1;
}

// Now as a file time, to the millisecond as the event log keeps it.
std::uint64_t NowFileTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Drops everything below the millisecond so the start time lines up with log entries, which
    // are kept to the millisecond. For example, 12.3456789 s becomes 12.345 s. Without this, an
    // error logged in the same millisecond as the start could compare as older than `since` and be
    // skipped.
    now.tv_nsec -= now.tv_nsec % 1000000;
    // If the conversion gives no value, 0 is used, and PrintStartReasons then shows every matching
    // error entry in the log, however old.
    return TimespecToFileTime(now).value_or(0);
}

// A service that does not start says why in the event log, under its own name: its error
// entries since the start are shown, one line each.
void PrintStartReasons(const char* name, std::uint64_t since)
{
    // Reads the whole log each time. An entry is shown only if it is no older than `since`, is of
    // error type, and its source equals the service name ignoring case.
    for (const EventRecord& r : ReadEventLog(EventLogPath()).records) {
        if (r.time < since || r.type != EVENTLOG_ERROR_TYPE || !EqualsNoCase(WideToNarrow(r.source), name))
            continue;
        std::string text = WideToNarrow(r.text);
        // Control characters, line breaks included, become spaces so each entry fits on one stderr
        // line. Trailing spaces are then trimmed, so "Cannot open file.\r\n" prints as "Cannot
        // open file.".
        for (char& c : text)
            if (c == '\r' || c == '\n' || static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::fprintf(stderr, "[SC] %s: %s\n", name, text.c_str());
    }
}

// Any state outside the seven listed prints as UNKNOWN.
const char* StateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
    }
}

const char* StartName(DWORD start)
{
    switch (start) {
    case SERVICE_AUTO_START: return "AUTO_START";
    case SERVICE_DEMAND_START: return "DEMAND_START";
    case SERVICE_DISABLED: return "DISABLED";
    default: return "UNKNOWN";
    }
}

// SC_ACTION_NONE and any value not listed both print as NONE.
const char* ActionName(SC_ACTION_TYPE t)
{
    switch (t) {
    case SC_ACTION_RESTART: return "RESTART";
    case SC_ACTION_REBOOT: return "REBOOT";
    case SC_ACTION_RUN_COMMAND: return "RUN PROCESS";
    default: return "NONE";
    }
}

// Prints a status in the layout of sc.exe query. The accepted-controls line appears only for a
// service that is not stopped. The pid is printed as given; the start command passes 0 after a
// service ended during its start.
void PrintStatus(const char* name, const SERVICE_STATUS& s, long pid)
{
    std::printf("SERVICE_NAME: %s\n", name);
    // Shows WIN32_SHARE_PROCESS when that bit is set and WIN32_OWN_PROCESS for every other type
    // value.
    std::printf("        TYPE               : %x  %s\n", unsigned(s.dwServiceType),
                s.dwServiceType & SERVICE_WIN32_SHARE_PROCESS ? "WIN32_SHARE_PROCESS" : "WIN32_OWN_PROCESS");
    std::printf("        STATE              : %u  %s\n", unsigned(s.dwCurrentState), StateName(s.dwCurrentState));
    if (s.dwCurrentState != SERVICE_STOPPED)
        std::printf("                                (%s, %s, %s)\n",
                    s.dwControlsAccepted & SERVICE_ACCEPT_STOP ? "STOPPABLE" : "NOT_STOPPABLE",
                    s.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE ? "PAUSABLE" : "NOT_PAUSABLE",
                    s.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN");
    std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", unsigned(s.dwWin32ExitCode), unsigned(s.dwWin32ExitCode));
    std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", unsigned(s.dwServiceSpecificExitCode),
                unsigned(s.dwServiceSpecificExitCode));
    std::printf("        CHECKPOINT         : 0x%x\n", unsigned(s.dwCheckPoint));
    std::printf("        WAIT_HINT          : 0x%x\n", unsigned(s.dwWaitHint));
    std::printf("        PID                : %ld\n", pid);
}

// The first action carries the FAILURE_ACTIONS label and later ones are indented to the same
// column. With no actions, the label alone is printed so the field still appears.
void PrintFailure(const ServiceConfig& c)
{
    std::printf("        RESET_PERIOD (in seconds)    : %u\n", unsigned(c.resetPeriod));
    std::printf("        REBOOT_MESSAGE               : %s\n", c.rebootMessage.c_str());
    std::printf("        COMMAND_LINE                 : %s\n", c.failureCommand.c_str());
    const char* label = "        FAILURE_ACTIONS              : ";
    for (const SC_ACTION& a : c.failureActions) {
        std::printf("%s%s -- Delay = %u milliseconds.\n", label, ActionName(a.Type), unsigned(a.Delay));
        label = "                                       ";
    }
    if (c.failureActions.empty())
        std::printf("%s\n", label);
}

// Treats the value as milliseconds since the Unix epoch and formats local time to the second,
// dropping the remainder: 1500 ms gives the time of second 1. The 32-byte buffer holds the 19
// characters of the format plus the terminator.
std::string LocalTime(std::int64_t ms)
{
    const time_t t = time_t(ms / 1000);
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// What the host did with the service's failures: the count, the latest end and its action.
void PrintRecovery(const char* name)
{
    const ServiceRecovery r = QueryServiceRecovery(name);
    std::printf("        FAILURE_COUNT      : %u\n", unsigned(r.failures));
    // A zero failure time means nothing has failed yet, so LAST_FAILURE is left out. Likewise, a
    // zero restart time hides RESTART_PENDING, whose delay is taken from the latest action.
    if (r.lastFailureMs)
        std::printf("        LAST_FAILURE       : %s, %s (%s)\n", LocalTime(r.lastFailureMs).c_str(), r.lastEnd.c_str(),
                    ActionName(r.lastAction.Type));
    if (r.restartAtMs)
        std::printf("        RESTART_PENDING    : at %s (after %u milliseconds)\n", LocalTime(r.restartAtMs).c_str(),
                    unsigned(r.lastAction.Delay));
    std::printf("        RESTARTS           : %u\n", unsigned(r.restarts));
    std::printf("        HOST_PID           : %ld\n", r.hostPid);
}

// Waits for a state (or stopped) for up to 30 s; false on time-out.
bool WaitFor(SC_HANDLE service, DWORD wanted, SERVICE_STATUS& s)
{
    // Polls every 20 ms. Returns true on STOPPED whatever state is wanted, so callers must check
    // dwCurrentState to tell success from a service that ended. A failing status query ends the
    // wait with false, the same as a time-out, and `s` keeps the last status read.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QueryServiceStatus(service, &s)) {
        if (s.dwCurrentState == wanted || s.dwCurrentState == SERVICE_STOPPED)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// "key= value" or "key=value" pairs, case-insensitive keys, as sc.exe reads them.
bool ParseOptions(int argc, char** argv, int from, std::vector<std::pair<std::string, std::string>>& out)
{
    for (int i = from; i < argc; ++i) {
        std::string item = argv[i];
        auto eq = item.find('=');
        if (eq == std::string::npos)
            return false;
        std::string key = item.substr(0, eq);
        for (auto& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = item.substr(eq + 1);
        if (value.empty()) {
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
        }
        out.emplace_back(key, value);
    }
    return true;
}

// Values are compared with their case, unlike keys: "auto" passes but "Auto" is refused.
bool ParseStart(const std::string& text, DWORD& start)
{
    if (text == "auto")
        start = SERVICE_AUTO_START;
    else if (text == "demand")
        start = SERVICE_DEMAND_START;
    else if (text == "disabled")
        start = SERVICE_DISABLED;
    else
        return false;
    return true;
}

// The options of create and config: binPath=, start=, DisplayName=. False (told on stderr)
// for anything else.
bool ParseConfig(int argc, char** argv, std::string& bin, std::string& display, DWORD& start)
{
    std::vector<std::pair<std::string, std::string>> opts;
    if (!ParseOptions(argc, argv, 3, opts)) {
        std::fputs(kUsage, stderr);
        return false;
    }
    for (auto& [k, v] : opts) {
        if (k == "binpath")
            bin = v;
        else if (k == "displayname")
            display = v;
        else if (k != "start" || !ParseStart(v, start)) {
            std::fprintf(stderr, "tslsc: unknown option \"%s= %s\"\n", k.c_str(), v.c_str());
            return false;
        }
    }
    return true;
}

bool ParseActions(const std::string& text, std::vector<SC_ACTION>& out)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Splits at every '/' and keeps empty pieces. "restart/5000//" gives "restart", "5000", "",
    // "". The condition pos <= size lets a trailing slash yield a final empty piece.
    while (pos <= text.size()) {
        auto slash = text.find('/', pos);
        parts.push_back(text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    // Takes the pieces as type/delay pairs. A lone last piece counts only if it is non-empty. So
    // "restart" alone means restart after 0 ms, an empty text gives no action, "restart/5000/"
    // gives one action, and "restart/5000//" gives a second action of type NONE.
    for (std::size_t i = 0; i + 1 < parts.size() || (i < parts.size() && !parts[i].empty()); i += 2) {
        SC_ACTION a;
        const std::string& t = parts[i];
        if (t == "restart")
            a.Type = SC_ACTION_RESTART;
        else if (t == "run")
            a.Type = SC_ACTION_RUN_COMMAND;
        else if (t == "reboot")
            a.Type = SC_ACTION_REBOOT;
        else if (t.empty() || t == "none")
            a.Type = SC_ACTION_NONE;
        else
            return false;
        // A missing or empty delay reads as 0 ms. strtoul must consume the whole piece, so "5000"
        // passes and "5s" fails the parse.
        std::string delay = i + 1 < parts.size() ? parts[i + 1] : "0";
        char* end = nullptr;
        unsigned long ms = std::strtoul(delay.empty() ? "0" : delay.c_str(), &end, 10);
        if (!end || *end)
            return false;
        a.Delay = DWORD(ms);
        out.push_back(a);
    }
    return true;
}

// Closes the service handle before the manager handle when it goes out of scope, so every early
// return in main releases both. Boot and Shutdown put only the manager here and close each service
// handle in their loops.
struct Handles {
    SC_HANDLE manager = nullptr, service = nullptr;
    ~Handles()
    {
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
    }
};

// Starts every service with automatic start that is not running, each after those it depends
// on, and waits for each to run. 0 when all run; 1 when one could not be started.
int Boot()
{
    Handles h;
    h.manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!h.manager)
        return Failed("OpenSCManager");
    int rc = 0;
    for (const std::string& name : ServicesInStartOrder()) {
        SC_HANDLE service =
            OpenService(h.manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_START);
        if (!service)
            continue;
        ServiceConfig c;
        SERVICE_STATUS s;
        if (QueryServiceConfigAll(service, c) && c.startType == SERVICE_AUTO_START && !c.markedForDelete &&
            QueryServiceStatus(service, &s) && s.dwCurrentState == SERVICE_STOPPED) {
            // Taken before StartService so errors the service logs during the attempt are
            // included.
            const std::uint64_t since = NowFileTime();
            if (!StartService(service, 0, nullptr)) {
                rc = Failed(("StartService " + name).c_str());
                PrintStartReasons(name.c_str(), since);
            } else if (WaitFor(service, SERVICE_RUNNING, s) && s.dwCurrentState == SERVICE_STOPPED) {
                std::fprintf(stderr, "[SC] %s stopped during its start (exit code %u)\n", name.c_str(),
                             unsigned(s.dwWin32ExitCode));
                PrintStartReasons(name.c_str(), since);
                rc = 1;
            } else {
                std::printf("[SC] %s started\n", name.c_str());
            }
        }
        CloseServiceHandle(service);
    }
    return rc;
}

// Stops every service, those that depend on others first, and waits for each to stop (a
// restart that waits for its delay is given up). 0 when all stopped; 1 otherwise.
int Shutdown()
{
    Handles h;
    h.manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!h.manager)
        return Failed("OpenSCManager");
    std::vector<std::string> order = ServicesInStartOrder();
    int rc = 0;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        SC_HANDLE service = OpenService(h.manager, it->c_str(), SERVICE_QUERY_STATUS | SERVICE_STOP);
        if (!service)
            continue;
        SERVICE_STATUS s;
        if (ControlService(service, SERVICE_CONTROL_STOP, &s)) {
            // Both a time-out and a failing status query end up in the 30-second message.
            if (!WaitFor(service, SERVICE_STOPPED, s) || s.dwCurrentState != SERVICE_STOPPED) {
                std::fprintf(stderr, "[SC] %s did not stop within 30 seconds\n", it->c_str());
                rc = 1;
            } else {
                std::printf("[SC] %s stopped\n", it->c_str());
            }
        } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
            rc = Failed(("ControlService " + *it).c_str());
        }
        CloseServiceHandle(service);
    }
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    // boot and shutdown are recognised only with no further argument. "tslsc boot x" falls through
    // with service "x" and ends either in an OpenService error or in the unknown-command message.
    if (argc == 2 && std::strcmp(argv[1], "boot") == 0)
        return Boot();
    if (argc == 2 && std::strcmp(argv[1], "shutdown") == 0)
        return Shutdown();
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string cmd = argv[1];
    const char* name = argv[2];
    // The five commands that change a registration ask for full access to the manager and to the
    // service. The others ask only for connect access and the service rights that query, start,
    // stop and controls use.
    bool writes = cmd == "create" || cmd == "config" || cmd == "delete" || cmd == "description" || cmd == "failure";
    Handles h;
    h.manager = OpenSCManager(nullptr, nullptr, writes ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT);
    if (!h.manager)
        return Failed("OpenSCManager");

    if (cmd == "create") {
        std::string bin, display;
        // A new service defaults to demand start. An empty DisplayName passes null to
        // CreateService. Handles closes the new service handle on return.
        DWORD start = SERVICE_DEMAND_START;
        if (!ParseConfig(argc, argv, bin, display, start))
            return 2;
        h.service = CreateService(h.manager, name, display.empty() ? nullptr : display.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL, bin.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        if (!h.service)
            return Failed("CreateService");
        std::printf("[SC] CreateService SUCCESS\n");
        return 0;
    }

    DWORD access = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                   SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL;
    if (writes)
        access = SERVICE_ALL_ACCESS;
    h.service = OpenService(h.manager, name, access);
    if (!h.service)
        return Failed("OpenService");

    SERVICE_STATUS s;
    // --no-wait counts only as the last argument. The start command still removes it from its
    // start arguments wherever it appears.
    bool wait = !(argc > 3 && std::strcmp(argv[argc - 1], "--no-wait") == 0);
    if (cmd == "query") {
        if (!QueryServiceStatus(h.service, &s))
            return Failed("QueryServiceStatus");
        // Prints the status first. Then, if the config can be read, it prints the start type and
        // failure settings; if the config cannot be read, those lines are skipped without an
        // error. The recovery data always follows.
        PrintStatus(name, s, QueryServiceProcessId(name));
        ServiceConfig c;
        if (QueryServiceConfigAll(h.service, c)) {
            std::printf("        START_TYPE         : %u   %s\n", unsigned(c.startType), StartName(c.startType));
            PrintFailure(c);
        }
        PrintRecovery(name);
        return 0;
    }
    if (cmd == "qc") {
        ServiceConfig c;
        if (!QueryServiceConfigAll(h.service, c))
            return Failed("QueryServiceConfig");
        std::printf("SERVICE_NAME: %s\n", name);
        std::printf("        TYPE               : %x\n", unsigned(c.serviceType));
        std::printf("        START_TYPE         : %u   %s\n", unsigned(c.startType), StartName(c.startType));
        std::printf("        ERROR_CONTROL      : %u\n", unsigned(c.errorControl));
        std::printf("        BINARY_PATH_NAME   : %s\n", c.imagePath.c_str());
        std::printf("        DISPLAY_NAME       : %s\n", c.displayName.c_str());
        std::printf("        DESCRIPTION        : %s\n", c.description.c_str());
        std::printf("        SERVICE_START_NAME : %s\n", c.account.c_str());
        if (c.markedForDelete)
            std::printf("        (marked for delete)\n");
        PrintFailure(c);
        return 0;
    }
    if (cmd == "history") {
        for (const auto& r : QueryServiceStatusHistory(name))
            std::printf("%ld %s accepted=%u exit=%u specific=%u checkpoint=%u wait=%u\n", r.pid,
                        StateName(r.status.dwCurrentState), unsigned(r.status.dwControlsAccepted),
                        unsigned(r.status.dwWin32ExitCode), unsigned(r.status.dwServiceSpecificExitCode),
                        unsigned(r.status.dwCheckPoint), unsigned(r.status.dwWaitHint));
        return 0;
    }
    if (cmd == "start") {
        std::vector<const char*> args;
        for (int i = 3; i < argc; ++i)
            if (std::strcmp(argv[i], "--no-wait") != 0)
                args.push_back(argv[i]);
        const std::uint64_t since = NowFileTime();
        // The remaining arguments become the service's start arguments: "tslsc start svc -x 5"
        // passes "-x" and "5".
        if (!StartService(h.service, DWORD(args.size()), args.data())) {
            const int rc = Failed("StartService");
            PrintStartReasons(name, since);
            return rc;
        }
        // Only a service that ended during its start counts as a failure. With --no-wait, or after
        // a time-out, the status is queried again, printed, and 0 is returned.
        if (wait && WaitFor(h.service, SERVICE_RUNNING, s) && s.dwCurrentState == SERVICE_STOPPED) {
            PrintStatus(name, s, 0);
            std::fprintf(stderr, "[SC] %s stopped during its start (exit code %u)\n", name,
                         unsigned(s.dwWin32ExitCode));
            PrintStartReasons(name, since);
            return 1;
        }
        QueryServiceStatus(h.service, &s);
        PrintStatus(name, s, QueryServiceProcessId(name));
        return 0;
    }
    if (cmd == "stop" || cmd == "control") {
        DWORD code = SERVICE_CONTROL_STOP;
        if (cmd == "control") {
            char* end = nullptr;
            // The code must be read in full as a decimal number: "128" passes, while "12x" or an
            // empty argument prints the usage. The comma expression stores the value before the
            // checks run.
            if (argc < 4 || (code = DWORD(std::strtoul(argv[3], &end, 10)), !end || *end || !*argv[3])) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        }
        if (!ControlService(h.service, code, &s))
            return Failed("ControlService");
        // Only stop waits. A control code returns at once with the status that ControlService
        // filled in.
        if (cmd == "stop" && wait && !WaitFor(h.service, SERVICE_STOPPED, s)) {
            std::fprintf(stderr, "[SC] %s did not stop within 30 seconds\n", name);
            return 1;
        }
        PrintStatus(name, s, QueryServiceProcessId(name));
        return 0;
    }
    if (cmd == "delete") {
        if (!DeleteService(h.service))
            return Failed("DeleteService");
        std::printf("[SC] DeleteService SUCCESS\n");
        return 0;
    }
    if (cmd == "config") {
        std::string bin, display;
        // SERVICE_NO_CHANGE keeps the start type unless start= is given. Empty binPath or
        // DisplayName values are passed as null rather than as empty strings.
        DWORD start = SERVICE_NO_CHANGE;
        if (!ParseConfig(argc, argv, bin, display, start))
            return 2;
        if (!ChangeServiceConfig(h.service, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE,
                                 bin.empty() ? nullptr : bin.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 display.empty() ? nullptr : display.c_str()))
            return Failed("ChangeServiceConfig");
        std::printf("[SC] ChangeServiceConfig SUCCESS\n");
        return 0;
    }
    if (cmd == "description") {
        // Without a text it would erase the description: an empty text ("") does that.
        if (argc < 4) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::string text;
        // Arguments after the name are joined with single spaces, so "description svc hello world"
        // sets "hello world". A single "" argument sets an empty text.
        for (int i = 3; i < argc; ++i)
            text += (i > 3 ? " " : "") + std::string(argv[i]);
        SERVICE_DESCRIPTION d;
        d.lpDescription = text.c_str();
        if (!ChangeServiceConfig2(h.service, SERVICE_CONFIG_DESCRIPTION, &d))
            return Failed("ChangeServiceConfig2");
        std::printf("[SC] ChangeServiceConfig2 SUCCESS\n");
        return 0;
    }
    if (cmd == "failure") {
        std::vector<std::pair<std::string, std::string>> opts;
        if (!ParseOptions(argc, argv, 3, opts)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        SERVICE_FAILURE_ACTIONS fa;
        std::vector<SC_ACTION> actions;
        std::string command, reboot;
        bool haveCommand = false, haveReboot = false;
        for (auto& [k, v] : opts) {
            char* end = nullptr;
            // reset= must be read in full as decimal seconds: "60" passes, "60s" is refused.
            if (k == "reset") {
                fa.dwResetPeriod = DWORD(std::strtoul(v.c_str(), &end, 10));
                if (!end || *end) {
                    std::fprintf(stderr, "tslsc: \"%s\" is not a number of seconds\n", v.c_str());
                    return 2;
                }
            } else if (k == "actions") {
                // Each actions= appends to the same list, so two of them give all their actions in
                // order.
                if (!ParseActions(v, actions)) {
                    std::fprintf(stderr, "tslsc: cannot read the actions \"%s\"\n", v.c_str());
                    return 2;
                }
            } else if (k == "command") {
                command = v;
                haveCommand = true;
            } else if (k == "reboot") {
                reboot = v;
                haveReboot = true;
            } else {
                std::fprintf(stderr, "tslsc: unknown option \"%s= %s\"\n", k.c_str(), v.c_str());
                return 2;
            }
        }
        fa.cActions = DWORD(actions.size());
        fa.lpsaActions = actions.data();
        // Points at a static zeroed action, so lpsaActions is never null even when cActions is 0.
        static const SC_ACTION none{};
        if (actions.empty())
            fa.lpsaActions = &none; // an empty list removes the actions
        // command= and reboot= are passed only when given and are null otherwise. An explicit
        // empty value is passed as an empty string, so "not given" and "empty" stay distinct.
        fa.lpCommand = haveCommand ? command.c_str() : nullptr;
        fa.lpRebootMsg = haveReboot ? reboot.c_str() : nullptr;
        if (!ChangeServiceConfig2(h.service, SERVICE_CONFIG_FAILURE_ACTIONS, &fa))
            return Failed("ChangeServiceConfig2");
        std::printf("[SC] ChangeServiceConfig2 SUCCESS\n");
        return 0;
    }
    // Reached only after the service was opened, so an unknown command on a missing service
    // reports the OpenService error instead.
    std::fprintf(stderr, "tslsc: unknown command \"%s\"\n%s", cmd.c_str(), kUsage);
    return 2;
}
