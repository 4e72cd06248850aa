/*
 * Turns registry requests into starts and stops of one service. Main checks the arguments, builds
 * the Action key path with ActionKeyPath, takes a lock file for the service and hands over to Run.
 * Run polls that key: ReadRequest reads the value, CompareAndSet takes a start or stop request
 * back to 0 before StartOrStop asks the service manager. Run ends on request 3 or when the
 * launcher check fails. Report sends each outcome to the event log.
 */
#include "tools/ZELServiceHandler/Handler.h"

#include "platform/eventlog.h"
#include "platform/fd.h"
#include "platform/format.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/text.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zelhandler {

using namespace tsl;

namespace {

void Report(WORD type, DWORD id, const std::string& text)
{
    // The event source is registered once, on the first report, and kept for the process's life.
    static HEVENTSOURCE source = RegisterEventSource(nullptr, kEventSource);
    std::wstring wide = NarrowToWide(text);
    ReportEvent(source, type, 0, id, std::span<const std::wstring>(&wide, 1));
}

// Event ids.
constexpr DWORD kEvStarted = 1, kEvRequest = 2, kEvFailed = 3, kEvEnded = 4, kEvRefused = 5;

void StartOrStop(const std::string& service, bool start)
{
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        Report(EVENTLOG_ERROR_TYPE, kEvFailed, Format("OpenSCManager failed, error %u", GetLastError()));
        return;
    }
    // Only the right the request needs is asked for, together with the right to read the state.
    SC_HANDLE h = OpenService(manager, service.c_str(), (start ? SERVICE_START : SERVICE_STOP) | SERVICE_QUERY_STATUS);
    DWORD error = 0;
    SERVICE_STATUS status;
    if (!h) {
        error = GetLastError();
    } else if (!QueryServiceStatus(h, &status)) {
        error = GetLastError();
    } else if (start && status.dwCurrentState == SERVICE_STOPPED) {
        if (!StartService(h, 0, nullptr))
            error = GetLastError();
    } else if (!start && status.dwCurrentState == SERVICE_RUNNING) {
        if (!ControlService(h, SERVICE_CONTROL_STOP, &status))
            error = GetLastError();
    }
    if (error)
        Report(
            EVENTLOG_ERROR_TYPE, kEvFailed,
            Format("%s of %s failed, error %u: %s", start ? "Start" : "Stop", service, error, WinErrorMessage(error)));
    if (h)
        CloseServiceHandle(h);
    CloseServiceHandle(manager);
}

} // namespace

// For example "tslRouter" passes, while "", ".hidden" and "tsl/Router" fail.
bool ValidServiceName(std::string_view name)
{
    if (name.empty() || name.size() > 80 || name[0] == '.')
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

std::string ActionKeyPath(std::string_view keyArgument)
{
    std::size_t pos = 0;
    // The bound includes the size, so a trailing backslash yields one more, empty segment and is
    // refused; an empty argument is refused the same way.
    while (pos <= keyArgument.size()) {
        std::size_t end = keyArgument.find('\\', pos);
        if (end == std::string_view::npos)
            end = keyArgument.size();
        std::string_view segment = keyArgument.substr(pos, end - pos);
        if (segment.empty() || segment == "." || segment == "..")
            return {};
        for (char c : segment)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/')
                return {};
        // After the last segment end equals the size, so pos passes it and the loop ends.
        pos = end + 1;
    }
    std::string path = "SOFTWARE\\Zelvant Datentechnik\\" + std::string(keyArgument) + "\\Handler\\Action";
    // The fixed parts take 45 characters, so the argument may have at most 214: 45 + 214 = 259
    // still fits below 260.
    return path.size() < kMaxKeyPath ? path : std::string();
}

bool ReadRequest(const std::string& actionKey, std::uint64_t& value)
{
    value = 0;
    RegKey key;
    // A missing key means idle: true with value 0.
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, actionKey, KEY_QUERY_VALUE);
    if (rc == LONG(ERROR_FILE_NOT_FOUND))
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    rc = key.GetQword("Value", value);
    if (rc == LONG(ERROR_FILE_NOT_FOUND))
        value = 0;
    // Any other failure to open or read gives false, and Run then skips that round.
    return rc == ERROR_SUCCESS || rc == LONG(ERROR_FILE_NOT_FOUND);
}

bool CompareAndSet(const std::string& actionKey, std::uint64_t expected, std::uint64_t desired)
{
    RegTransaction tx;
    if (tx.Begin() != ERROR_SUCCESS)
        return false;
    std::uint64_t now = 0;
    // Reading, comparing and writing all happen between Begin and Commit; a value that is no
    // longer `expected` gives false and nothing is written.
    if (!ReadRequest(actionKey, now) || now != expected)
        return false;
    RegKey key;
    // Create makes the key when it is missing.
    if (key.Create(HKEY_LOCAL_MACHINE, actionKey, KEY_WRITE | KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.SetQword("Value", desired) != ERROR_SUCCESS)
        return false;
    key.Close();
    return tx.Commit() == ERROR_SUCCESS;
}

int Run(const RunOptions& o)
{
    // The last value reported as refused, so a stray value is reported once and not on every poll.
    std::uint64_t lastRefused = 0;
    for (;;) {
        // The launcher is checked first in every round, so a gone launcher ends the handler even
        // while requests wait.
        if (o.launcherAlive && !o.launcherAlive()) {
            Report(EVENTLOG_INFORMATION_TYPE, kEvEnded, "The applet that started the handler has ended");
            return 0;
        }
        std::uint64_t request = 0;
        if (ReadRequest(o.actionKey, request)) {
            // Request 3 is left in the value; the handler only ends.
            if (request == 3) {
                Report(EVENTLOG_INFORMATION_TYPE, kEvEnded, "The applet's dialog has closed");
                return 0;
            }
            // The value is first set back to 0 and only then acted on; if another value was
            // written meanwhile, CompareAndSet fails, nothing is done, and the new value is read
            // next round.
            if ((request == 1 || request == 2) && CompareAndSet(o.actionKey, request, 0)) {
                Report(EVENTLOG_INFORMATION_TYPE, kEvRequest,
                       Format("%s %s", request == 1 ? "Starting" : "Stopping", o.service));
                StartOrStop(o.service, request == 1);
            } else if (request > 3 && request != lastRefused) {
                // Only 1, 2 and 3 are requests; anything else is reported once and left alone.
                lastRefused = request;
                Report(EVENTLOG_WARNING_TYPE, kEvRefused,
                       "Request " + std::to_string(request) + " is not one of 1, 2 and 3");
            }
        }
        // Also after a read that failed, so a broken key is tried again each poll.
        std::this_thread::sleep_for(o.poll);
    }
}

int Main(int argc, char** argv)
{
    if (argc != 3 || !ValidServiceName(argv[1])) {
        std::fprintf(stderr, "usage: ZELServiceHandler <service> <key below the maker's key>\n");
        Report(EVENTLOG_ERROR_TYPE, kEvFailed, "Started with arguments that do not fit");
        return 2;
    }
    std::string actionKey = ActionKeyPath(argv[2]);
    if (actionKey.empty()) {
        std::fprintf(stderr, "ZELServiceHandler: the key \"%s\" does not fit\n", argv[2]);
        Report(EVENTLOG_ERROR_TYPE, kEvFailed, Format("The key %s does not fit", argv[2]));
        return 2;
    }
    // One handler per service: a lock file held for the handler's life.
    std::filesystem::path folder = MachineRoot() / "run" / "ZELServiceHandler";
    // A folder that cannot be made shows up as a failed open below, which ends with code 1.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Lower-casing makes names that differ only in case share one lock file.
    std::string lower = argv[1];
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const UniqueFd lock(::open((folder / (lower + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // LOCK_NB makes a second handler give up at once instead of waiting for the first to end.
    if (!lock || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
        Report(EVENTLOG_WARNING_TYPE, kEvRefused, Format("Another handler serves %s", argv[1]));
        return 1;
    }
    // A process whose parent ends is given a new parent, so a changed getppid means the launcher
    // is gone.
    const pid_t launcher = ::getppid();
    Report(EVENTLOG_INFORMATION_TYPE, kEvStarted, Format("Serving %s for process %d", argv[1], int(launcher)));
    RunOptions o;
    o.service = argv[1];
    o.actionKey = actionKey;
    o.launcherAlive = [launcher] { return ::getppid() == launcher; };
    // The lock's descriptor closes when Main returns, which releases the lock.
    return Run(o); // the lock goes with the handler
}

} // namespace zelhandler
