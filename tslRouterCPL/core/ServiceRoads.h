// The applet's dealings with the router service: the user controls it sends, the request
// value of the elevated handler, start and stop directly or through the handler, the
// 3-second state query and the settings key's first use. Window-free: the dialog hands in
// what it needs (validation, message boxes) as functions.
#pragma once
#include "tslRouterCPL/core/Rights.h"

#include "platform/winerror.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cpl {

using tsl::DWORD;

// User controls sent to the router service.
inline constexpr DWORD kCtlDialogInitialised = 129;
inline constexpr DWORD kCtlApplied = 130;
inline constexpr DWORD kCtlDialogOpening = 131;
inline constexpr DWORD kCtlClosedOk = 132;
inline constexpr DWORD kCtlClosedOther = 133;

// Requests in Handler\Action "Value".
inline constexpr std::uint64_t kRequestNone = 0;
inline constexpr std::uint64_t kRequestStart = 1;
inline constexpr std::uint64_t kRequestStop = 2;
inline constexpr std::uint64_t kRequestExit = 3;

inline constexpr const char* kHandlerProgram = "ZELServiceHandler";
inline constexpr std::size_t kMaxPath = 260;

// The service manager calls of the applet (a seam; the default goes to platform/services).
class ServiceCalls {
public:
    virtual ~ServiceCalls() = default;
    // Opens the manager and "tslRouter" with SERVICE_USER_DEFINED_CONTROL and sends the code:
    // 0 or the error of the failing step.
    virtual DWORD SendControl(DWORD code) = 0;
    // The state query: false when the manager cannot be opened; otherwise `error` is 0 and
    // `state` set, or the error of opening or querying the service.
    virtual bool Query(DWORD& state, DWORD& error) = 0;
    // Direct start (when stopped) and stop (when running); errors are not shown.
    virtual void StartIfStopped() = 0;
    virtual void StopIfRunning() = 0;
};
std::unique_ptr<ServiceCalls> MakeSystemServiceCalls();
ServiceCalls& Services();
// Null restores the system's; returns the calls it replaced.
std::unique_ptr<ServiceCalls> SetServiceCalls(std::unique_ptr<ServiceCalls> calls);

DWORD SendServiceControl(DWORD code);

// Starting the handler (a seam). The default starts the program without a shell and asks
// nothing: this platform has no elevation prompt, the handler runs with the user's own rights.
// A launcher that answers ERROR_CANCELLED (a refused prompt) ends the click.
class HandlerLauncher {
public:
    virtual ~HandlerLauncher() = default;
    virtual DWORD Launch(const std::string& program, const std::vector<std::string>& args) = 0;
};
std::unique_ptr<HandlerLauncher> MakeSystemLauncher();
HandlerLauncher& Launcher();
// Null: the system's; returns the launcher it replaced.
std::unique_ptr<HandlerLauncher> SetLauncher(std::unique_ptr<HandlerLauncher> launcher);

// The handler's file beside the applet file: "" when the path does not fit in 260 characters.
std::string HandlerPath(const std::string& appletPath);
// Its arguments: the service name and the service's key below the maker's key.
std::vector<std::string> HandlerArguments();

// Writes "Value" of Handler\Action as REG_QWORD (creating the key): 0 or the error.
DWORD WriteHandlerRequest(std::uint64_t request);

// One click on the start/stop button. The dialog's state goes in and comes back changed.
struct StartStopState {
    bool uacAvailable = false;
    bool runAsAdmin = false;
    bool handlerLaunched = false;
    bool serviceRunning = false; // at the last state query
};
struct StartStopHooks {
    // Validation and writing of the pages before a start; false stops the click.
    std::function<bool()> validateAndSave;
    // A message box with this text.
    std::function<void(const std::string&)> message;
    // The pause after launching the handler (100 ms by default).
    std::function<void()> pause;
};
struct StartStopResult {
    bool disableButton = false;           // the button waits for the next state query
    bool removeShield = false;            // the handler now runs
    std::uint64_t request = kRequestNone; // what was asked for (0: nothing)
};
StartStopResult ClickStartStop(StartStopState& state, const std::string& appletPath, const StartStopHooks& hooks);

// One pass of the state query, as the controls should show it.
struct StateDisplay {
    bool running = false;
    bool touched = false;     // false: the manager could not be opened, nothing changes
    int enableStartStop = -1; // -1 unchanged, 0 disable, 1 enable
    bool setStateText = false;
    bool stateTextIsActive = false; // string 130, else `stateText`
    std::string stateText;          // the system's text of the error
    int startStopString = 0;        // 0 unchanged, 200 "stop", 201 "start"
    int enableApply = -1;           // -1 unchanged (only for admin-group users)
};
StateDisplay QueryState(ServiceCalls& calls, int& lastShown, bool userInAdminGroup);

// First use of the settings key: creates the spool and log folders (0700, 0750) from the
// maker's "SysAppData_Dir" and "SysUserData_Dir" and, with both, the key with "CachePath" and
// "LogPath". What it did, for tests and the log.
struct FirstUseResult {
    bool keyMissing = false;
    std::string spoolPath;
    std::string logPath;
    bool keyCreated = false;
};
FirstUseResult FirstUse();

// Joins a folder of a setting and a relative part with "/" ("\" in the setting counts as "/").
std::string JoinSettingPath(const std::string& folder, const std::string& rest);

// The DPI factor of a logical resolution: /96 clamped to [0.9, 2.0].
double DpiFactorOf(int logicalDpi);

} // namespace cpl

namespace cpl {

// Which buttons a user gets when the dialog opens (the apply button waits for a running
// service besides).
struct DialogButtons {
    bool ok = false;
    bool apply = false;
    bool startStop = false;
    bool shield = false; // the start/stop button shows that it will ask for elevation
};
DialogButtons ButtonsFor(const RightsFlags& flags);

} // namespace cpl
