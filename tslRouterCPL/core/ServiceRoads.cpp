/*
 * Carries out the applet's dealings with the tslRouter service and its handler behind two
 * replaceable seams. SystemServiceCalls and SystemLauncher are the defaults held by CurrentCalls
 * and CurrentLauncher, and SetServiceCalls and SetLauncher swap them out and hand back the one
 * replaced. ClickStartStop either calls the service directly or, with UAC available and no
 * run-as-admin, launches the handler and writes the request into the Action key's "Value".
 * QueryState turns one status query into control changes, using lastShown to remember what is on
 * screen. FirstUse creates the folders and the parameters key once.
 */
#include "tslRouterCPL/core/ServiceRoads.h"
#include "tslRouterCPL/core/RouterValues.h"

#include "platform/format.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace cpl {

using namespace tsl;

namespace {

// A manager and a service handle, closed in reverse order.
struct Handles {
    // Both handles are owned here; the destructor closes the service before the manager, and a
    // null handle is skipped.
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    ~Handles()
    {
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
    }
    // The manager is opened with connect rights only. The result is 0 or the error of the step
    // that failed; after a partial failure the destructor still closes the manager.
    DWORD Open(DWORD access)
    {
        manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!manager)
            return GetLastError();
        service = OpenService(manager, kServiceName, access);
        return service ? ERROR_SUCCESS : GetLastError();
    }
};

class SystemServiceCalls : public ServiceCalls {
public:
    DWORD SendControl(DWORD code) override
    {
        Handles h;
        // Any nonzero open error is returned as it is, and no control is sent.
        if (DWORD rc = h.Open(SERVICE_USER_DEFINED_CONTROL))
            return rc;
        SERVICE_STATUS status;
        return ControlService(h.service, code, &status) ? ERROR_SUCCESS : GetLastError();
    }
    bool Query(DWORD& state, DWORD& error) override
    {
        Handles h;
        // Opens by hand rather than through Open: a manager that cannot be opened must return
        // false, while a service that cannot be opened or queried is reported through `error` with
        // true.
        h.manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!h.manager)
            return false;
        // Reset first, so after any service error the caller sees state 0.
        state = 0;
        error = ERROR_SUCCESS;
        h.service = OpenService(h.manager, kServiceName, SERVICE_QUERY_STATUS);
        SERVICE_STATUS status;
        if (!h.service)
            error = GetLastError();
        else if (!QueryServiceStatus(h.service, &status))
            error = GetLastError();
        else
            state = status.dwCurrentState;
        return true;
    }
    void StartIfStopped() override
    {
        Handles h;
        SERVICE_STATUS status;
        // Start errors are ignored. Only an exact SERVICE_STOPPED starts the service, so pending
        // states do nothing.
        if (h.Open(SERVICE_START | SERVICE_QUERY_STATUS) == ERROR_SUCCESS && QueryServiceStatus(h.service, &status) &&
            status.dwCurrentState == SERVICE_STOPPED)
            StartService(h.service, 0, nullptr);
    }
    void StopIfRunning() override
    {
        Handles h;
        SERVICE_STATUS status;
        if (h.Open(SERVICE_STOP | SERVICE_QUERY_STATUS) == ERROR_SUCCESS && QueryServiceStatus(h.service, &status) &&
            status.dwCurrentState == SERVICE_RUNNING)
            ControlService(h.service, SERVICE_CONTROL_STOP, &status);
    }
};

class SystemLauncher : public HandlerLauncher {
public:
    DWORD Launch(const std::string& program, const std::vector<std::string>& args) override
    {
        // The program itself becomes argv[0], followed by the handler's arguments.
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        SpawnOptions options;
        options.in = Redirect::Null();
        SpawnResult r = Spawn(argv, options);
        if (!r)
            return WinErrorFromErrno(r.error);
        // The child is not waited for, so success only means the process was spawned.
        ReapInBackground(r.pid);
        return ERROR_SUCCESS;
    }
};

std::unique_ptr<ServiceCalls>& CurrentCalls()
{
    // The holder is created on first use and never destroyed, so it stays usable however late it
    // is reached at exit.
    static auto* calls = new std::unique_ptr<ServiceCalls>(MakeSystemServiceCalls());
    return *calls;
}

std::unique_ptr<HandlerLauncher>& CurrentLauncher()
{
    static auto* launcher = new std::unique_ptr<HandlerLauncher>(MakeSystemLauncher());
    return *launcher;
}

// Creates every missing level of `path` with `mode` (the umask does not narrow or widen it).
void CreateFolders(const std::string& path, mode_t mode)
{
    // Walks each prefix up to a slash: "/a/b" tries "" (skipped), "/a", then "/a/b". chmod follows
    // only a successful mkdir, so existing folders keep their mode.
    std::string sofar;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        sofar = path.substr(0, next);
        if (!sofar.empty()) {
            if (mkdir(sofar.c_str(), mode) == 0)
                chmod(sofar.c_str(), mode);
        }
        pos = next + 1;
    }
}

} // namespace

std::unique_ptr<ServiceCalls> MakeSystemServiceCalls()
{
    return std::make_unique<SystemServiceCalls>();
}

ServiceCalls& Services()
{
    return *CurrentCalls();
}

std::unique_ptr<ServiceCalls> SetServiceCalls(std::unique_ptr<ServiceCalls> calls)
{
    // A null argument installs fresh system calls; the previous object is returned in every case.
    return std::exchange(CurrentCalls(), calls ? std::move(calls) : MakeSystemServiceCalls());
}

DWORD SendServiceControl(DWORD code)
{
    return Services().SendControl(code);
}

std::unique_ptr<HandlerLauncher> MakeSystemLauncher()
{
    return std::make_unique<SystemLauncher>();
}

HandlerLauncher& Launcher()
{
    return *CurrentLauncher();
}

std::unique_ptr<HandlerLauncher> SetLauncher(std::unique_ptr<HandlerLauncher> launcher)
{
    return std::exchange(CurrentLauncher(), launcher ? std::move(launcher) : MakeSystemLauncher());
}

std::string HandlerPath(const std::string& appletPath)
{
    std::size_t slash = appletPath.rfind('/');
    // Without a slash the result is the bare program name. Otherwise the slash is kept:
    // "/opt/a/tslRouter.cpl" gives "/opt/a/ZELServiceHandler".
    std::string path = (slash == std::string::npos ? std::string() : appletPath.substr(0, slash + 1)) + kHandlerProgram;
    // The limit counts characters without a terminator: 259 fits, 260 gives "".
    return path.size() < kMaxPath ? path : std::string();
}

std::vector<std::string> HandlerArguments()
{
    return {kServiceName, std::string("tessaline\\") + kServiceName};
}

DWORD WriteHandlerRequest(std::uint64_t request)
{
    RegKey key;
    if (LONG rc = key.Create(HKEY_LOCAL_MACHINE, kActionKey, KEY_WRITE))
        return DWORD(rc);
    return DWORD(key.SetQword("Value", request));
}

StartStopResult ClickStartStop(StartStopState& state, const std::string& appletPath, const StartStopHooks& hooks)
{
    StartStopResult result;
    RegKey key;
    // When the key cannot be created the default result comes back: nothing requested and the
    // button left enabled.
    if (key.Create(HKEY_LOCAL_MACHINE, kActionKey, KEY_WRITE) != ERROR_SUCCESS)
        return result;
    // The handler road applies only when UAC is available and the applet is not run as admin.
    // Otherwise the service is called directly and "Value" is never written.
    const bool throughHandler = state.uacAvailable && !state.runAsAdmin;
    if (throughHandler && !state.handlerLaunched) {
        // Clears any earlier request before launching, so the handler does not see a stale one.
        if (key.SetQword("Value", kRequestNone) != ERROR_SUCCESS)
            return result;
        std::string program = HandlerPath(appletPath);
        // A path that does not fit counts as ERROR_FILENAME_EXCED_RANGE. It, like any launch error
        // other than cancel, falls through, so the request is still written and handlerLaunched
        // stays false; the next click tries to launch again.
        DWORD rc = program.empty() ? ERROR_FILENAME_EXCED_RANGE : Launcher().Launch(program, HandlerArguments());
        if (rc == ERROR_SUCCESS) {
            state.handlerLaunched = true;
            result.removeShield = true;
        } else if (rc == ERROR_CANCELLED) {
            // A refusal returns with "Value" left at kRequestNone, before validation or saving.
            return result;
        }
        // Runs after every launch outcome except cancel, before the request is written.
        if (hooks.pause)
            hooks.pause();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // serviceRunning comes from the last state query. A stop needs no validation.
    if (state.serviceRunning) {
        result.request = kRequestStop;
        if (!throughHandler)
            Services().StopIfRunning();
    } else {
        // Validation runs only before a start. False returns with no request and the button still
        // enabled.
        if (hooks.validateAndSave && !hooks.validateAndSave())
            return result;
        result.request = kRequestStart;
        if (!throughHandler)
            Services().StartIfStopped();
    }
    if (throughHandler) {
        // A failed write only shows a message when the hook is set; the result still disables the
        // button.
        if (LONG rc = key.SetQword("Value", result.request); rc != ERROR_SUCCESS && hooks.message)
            hooks.message(Format("RegSetValueEx returned %d", rc));
    }
    result.disableButton = true;
    return result;
}

StateDisplay QueryState(ServiceCalls& calls, int& lastShown, bool userInAdminGroup)
{
    StateDisplay d;
    DWORD state = 0, error = ERROR_SUCCESS;
    // False leaves a default display with touched false, so the caller changes nothing.
    if (!calls.Query(state, error))
        return d;
    d.touched = true;
    // A stopped or pending service with no error shows the text of ERROR_SERVICE_NOT_ACTIVE.
    DWORD shown = ERROR_SERVICE_NOT_ACTIVE;
    if (error != ERROR_SUCCESS) {
        shown = error;
    } else {
        d.running = state == SERVICE_RUNNING;
        // Pending states leave enableStartStop at -1, keeping the button as it is.
        if (state == SERVICE_RUNNING || state == SERVICE_STOPPED)
            d.enableStartStop = 1;
    }
    if (d.running) {
        // lastShown is 2 for running and 1 for not running. Running changes the controls only on a
        // transition, but the not-running text is set on every pass, since the error may differ.
        if (lastShown != 2) {
            lastShown = 2;
            d.setStateText = true;
            d.stateTextIsActive = true;
            d.startStopString = 200;
            if (userInAdminGroup)
                d.enableApply = 1;
        }
    } else {
        d.setStateText = true;
        // Trimmed to at most 256 characters.
        d.stateText = WinErrorMessage(shown).substr(0, 256);
        if (lastShown != 1) {
            lastShown = 1;
            d.startStopString = 201;
            if (userInAdminGroup)
                d.enableApply = 0;
        }
    }
    return d;
}

std::string JoinSettingPath(const std::string& folder, const std::string& rest)
{
    std::string out = folder;
    // Backslashes become slashes and trailing slashes are dropped, keeping a lone "/":
    // "C:\\data\\" becomes "C:/data", and the result is "C:/data/Logs".
    std::replace(out.begin(), out.end(), '\\', '/');
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out + "/" + rest;
}

FirstUseResult FirstUse()
{
    FirstUseResult r;
    HKEY probe = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_QUERY_VALUE, &probe);
    // Any result other than not-found, a present key or an access error, leaves everything alone
    // with keyMissing false.
    if (rc != LONG(ERROR_FILE_NOT_FOUND)) {
        if (rc == ERROR_SUCCESS)
            RegCloseKey(probe);
        return r;
    }
    r.keyMissing = true;
    HKEY maker = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_READ, &maker) != ERROR_SUCCESS)
        return r;
    std::string appData, userData;
    // Each folder is created on its own; the key is written only when both values were read.
    if (ReadRegString(maker, "SysAppData_Dir", appData, nullptr) == ERROR_SUCCESS) {
        r.spoolPath = JoinSettingPath(appData, "tslRouter/Spool");
        CreateFolders(r.spoolPath, 0700);
    }
    if (ReadRegString(maker, "SysUserData_Dir", userData, nullptr) == ERROR_SUCCESS) {
        r.logPath = JoinSettingPath(userData, "Logs");
        CreateFolders(r.logPath, 0750);
    }
    RegCloseKey(maker);
    if (r.spoolPath.empty() || r.logPath.empty())
        return r;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return r;
    // The size counts the terminating null.
    RegSetValueEx(key, "CachePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(r.spoolPath.c_str()),
                  DWORD(r.spoolPath.size() + 1));
    RegSetValueEx(key, "LogPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(r.logPath.c_str()),
                  DWORD(r.logPath.size() + 1));
    RegCloseKey(key);
    r.keyCreated = true;
    return r;
}

double DpiFactorOf(int logicalDpi)
{
    double f = logicalDpi / 96.0;
    // 86 gives 0.896, raised to 0.9; 120 gives 1.25; 240 gives 2.5, capped at 2.0.
    return f < 0.9 ? 0.9 : f > 2.0 ? 2.0 : f;
}

} // namespace cpl

namespace cpl {

DialogButtons ButtonsFor(const RightsFlags& flags)
{
    DialogButtons b;
    // A user outside the admin group gets no buttons at all.
    if (!flags.userInAdminGroup)
        return b;
    b.ok = b.apply = b.startStop = true;
    // UAC availability is not consulted here; the shield depends only on run-as-admin and
    // elevation.
    b.shield = !flags.runAsAdmin && !flags.processElevated;
    return b;
}

} // namespace cpl
