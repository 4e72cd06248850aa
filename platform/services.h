// The service control manager without a daemon.
//
// Registrations live where Windows keeps them, HKLM SYSTEM\CurrentControlSet\Services\<name>
// in the registry. StartService spawns the registered program detached; the program's
// dispatcher (StartServiceCtrlDispatcher) serves a Unix socket run/services/<name>.sock in the
// machine root for status queries and controls. No socket, or one that nobody answers, means
// the service is stopped. SIGTERM to a service process arrives as a shutdown control.
//
// Calls that return BOOL or a handle set the thread's last error (platform/lasterror.h) with
// the Windows number on failure: 1052 control not accepted, 1053 no answer in time, 1056
// already running, 1058 disabled, 1060 no such service, 1061 cannot take controls now,
// 1062 not running, 1063 not started by the service manager, 1067 process ended during
// start, 1072 marked for delete, 1073 exists already.
#pragma once
#include "platform/lasterror.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tsl {

using BOOL = int;
struct ScHandle;
using SC_HANDLE = ScHandle*;
struct ServiceStatusCell;
using SERVICE_STATUS_HANDLE = ServiceStatusCell*;

// Service types.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;

// States.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls accepted.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x01;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x04;
inline constexpr DWORD SERVICE_ACCEPT_PARAMCHANGE = 0x08;
inline constexpr DWORD SERVICE_ACCEPT_NETBINDCHANGE = 0x10;

// Control codes; 128 to 255 are the service's own.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr DWORD SERVICE_CONTROL_PARAMCHANGE = 6;
inline constexpr DWORD SERVICE_CONTROL_NETBINDADD = 7;
inline constexpr DWORD SERVICE_CONTROL_NETBINDDISABLE = 10;
inline constexpr DWORD SERVICE_USER_CONTROL_FIRST = 128;
inline constexpr DWORD SERVICE_USER_CONTROL_LAST = 255;

// Start types and error control.
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Access rights of the manager and of a service.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_DELETE = 0x00010000; // the standard DELETE right
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

// ChangeServiceConfig2 levels.
inline constexpr DWORD SERVICE_CONFIG_DESCRIPTION = 1;
inline constexpr DWORD SERVICE_CONFIG_FAILURE_ACTIONS = 2;

struct SERVICE_STATUS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;
};

struct SERVICE_DESCRIPTION {
    const char* lpDescription = nullptr; // null: unchanged; "": removed
};

enum SC_ACTION_TYPE : DWORD {
    SC_ACTION_NONE = 0,
    SC_ACTION_RESTART = 1,
    SC_ACTION_REBOOT = 2,
    SC_ACTION_RUN_COMMAND = 3
};

struct SC_ACTION {
    SC_ACTION_TYPE Type = SC_ACTION_NONE;
    DWORD Delay = 0; // ms
};

struct SERVICE_FAILURE_ACTIONS {
    DWORD dwResetPeriod = 0;           // seconds; taken together with lpsaActions
    const char* lpRebootMsg = nullptr; // null: unchanged; "": removed
    const char* lpCommand = nullptr;   // null: unchanged; "": removed
    DWORD cActions = 0;
    const SC_ACTION* lpsaActions = nullptr; // null: actions unchanged
};

using LPSERVICE_MAIN_FUNCTION = void (*)(DWORD argc, char** argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRY {
    const char* lpServiceName;
    LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

// The manager side.
SC_HANDLE OpenSCManager(const char* machineName, const char* databaseName, DWORD access);
SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* password);
SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
// Removes the registration; a running service is marked and removed when it stops.
BOOL DeleteService(SC_HANDLE service);
// The arguments go to the service's ServiceMain behind its name.
BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv);
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
BOOL ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                         const char* serviceStartName, const char* password, const char* displayName);
BOOL ChangeServiceConfig2(SC_HANDLE service, DWORD infoLevel, const void* info);

// The registration as a whole (what sc qc and qfailure show).
struct ServiceConfig {
    std::string name;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string imagePath;
    std::string displayName;
    std::string description;
    std::string account;
    DWORD resetPeriod = 0;
    std::string rebootMessage;
    std::string failureCommand;
    std::vector<SC_ACTION> failureActions;
    std::vector<std::string> dependencies; // "DependOnService"
    bool markedForDelete = false;
};
// Needs SERVICE_QUERY_CONFIG.
BOOL QueryServiceConfigAll(SC_HANDLE service, ServiceConfig& out);

// Every registered service in the order of an automatic start: each after the services it
// depends on, otherwise by name (a dependency cycle is broken there). Stops go the other way.
std::vector<std::string> ServicesInStartOrder();

// One status report as the service set it, with the process that reported it.
struct ServiceStatusRecord {
    long pid = 0;
    SERVICE_STATUS status;
};
// Every status the service reported during its latest run, oldest first (the manager's own
// start-pending record first). Empty when it never ran.
std::vector<ServiceStatusRecord> QueryServiceStatusHistory(const std::string& serviceName);
// The process id of a running service, 0 when it is not running.
long QueryServiceProcessId(const std::string& serviceName);

// What the service's host did when the service ended without having stopped.
struct ServiceRecovery {
    DWORD failures = 0;             // the failure count, back to 0 after the reset period
    std::int64_t lastFailureMs = 0; // when the latest failure was (ms since 1970), 0: none yet
    std::string lastEnd;            // how the process ended then ("killed by signal 9 (SIGKILL)")
    SC_ACTION lastAction;           // the action taken for it
    DWORD restarts = 0;             // restarts carried out since the host was started
    std::int64_t restartAtMs = 0;   // a restart waits until then (ms since 1970); 0: none pending
    long hostPid = 0;               // the host, 0 when none runs
};
ServiceRecovery QueryServiceRecovery(const std::string& serviceName);

// The host of a started service (the program tslsvchost): starts the registered program, waits
// for it and carries out the registration's failure actions when it ends without having
// stopped. Returns the host's exit code.
int RunServiceHost(const std::string& serviceName);

// The service side.
// Serves the service's controls until it reports SERVICE_STOPPED and its ServiceMain returned.
// Fails with 1063 in a process that the manager did not start, with 1056 when another
// dispatcher already serves the same service.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

} // namespace tsl
