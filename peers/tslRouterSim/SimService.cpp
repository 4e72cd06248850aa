/*
 * Runs the router simulator under the service manager. RunService stores the configuration pointer
 * and hands ServiceMain to the dispatcher. ServiceMain registers Handler, reports start pending,
 * logs the Parameters values and starts a RouterSim. It then reports running and blocks until
 * Handler sets g_stop, after which it stops the simulator and reports stopped. Install and
 * uninstall talk to the service manager directly and return 0 or the last error.
 */
#include "peers/tslRouterSim/SimService.h"
#include "peers/tslRouterSim/RouterSim.h"

#include "platform/fd.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/services.h"

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace routersim {

namespace {

const char* kParameters = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters";

std::mutex g_lock;
std::condition_variable g_changed;
bool g_stop = false;
tsl::SERVICE_STATUS_HANDLE g_status = nullptr;
// RunService sets this before the dispatcher can call ServiceMain, which dereferences it.
const RouterSimConfig* g_config = nullptr;

// One line appended whole.
void Log(const std::string& line)
{
    std::error_code ec;
    // The directory is created and the file opened anew for every line. Errors are ignored, and
    // O_APPEND keeps each line at the end.
    std::filesystem::create_directories(ServiceLogPath().parent_path(), ec);
    const tsl::UniqueFd fd(::open(ServiceLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd)
        return;
    tsl::WriteAll(fd.fd(), line + "\n"); // a lost line of the simulator's log stops nothing
}

std::string ValueText(const tsl::RegKey::Value& v)
{
    using namespace tsl;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        std::string s(v.data.begin(), v.data.end());
        // Text is cut at its first NUL. REG_EXPAND_SZ is logged as REG_SZ, unexpanded.
        return "REG_SZ " + s.substr(0, s.find('\0'));
    }
    if (v.type == REG_DWORD && v.data.size() == 4)
        return "REG_DWORD " + std::to_string(DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 |
                                             DWORD(v.data[3]) << 24);
    std::string hex;
    char b[4];
    // Any other value is logged as hex: a type 3 value with bytes 0a ff gives "type3 0aff".
    for (BYTE c : v.data) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return "type" + std::to_string(v.type) + " " + hex;
}

void Report(tsl::DWORD state)
{
    tsl::SERVICE_STATUS s;
    s.dwServiceType = tsl::SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown are accepted only while running.
    s.dwControlsAccepted = state == tsl::SERVICE_RUNNING ? tsl::SERVICE_ACCEPT_STOP | tsl::SERVICE_ACCEPT_SHUTDOWN : 0;
    tsl::SetServiceStatus(g_status, &s);
}

void Handler(tsl::DWORD control)
{
    Log("control " + std::to_string(control));
    if (control == tsl::SERVICE_CONTROL_STOP || control == tsl::SERVICE_CONTROL_SHUTDOWN) {
        // Stop pending is reported before ServiceMain is woken, so the final stopped report comes
        // after it. Any other control is only logged.
        Report(tsl::SERVICE_STOP_PENDING);
        std::lock_guard lock(g_lock);
        g_stop = true;
        g_changed.notify_all();
    }
}

void ServiceMain(tsl::DWORD, char**)
{
    g_status = tsl::RegisterServiceCtrlHandler(kServiceName, Handler);
    // If registration fails, nothing is reported and nothing is logged.
    if (!g_status)
        return;
    Report(tsl::SERVICE_START_PENDING);
    Log("start " + std::to_string(::getpid()));
    tsl::RegKey key;
    std::vector<tsl::RegKey::Value> values;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kParameters) == tsl::ERROR_SUCCESS &&
        key.Values(values) == tsl::ERROR_SUCCESS)
        for (const auto& v : values)
            Log("param " + v.name + " " + ValueText(v));
    RouterSim sim(*g_config);
    if (sim.Start() == 0)
        Log("port " + std::to_string(sim.Port()));
    Report(tsl::SERVICE_RUNNING);
    {
        std::unique_lock lock(g_lock);
        // The predicate also covers a stop that arrived before the wait began.
        g_changed.wait(lock, [] { return g_stop; });
    }
    sim.Stop();
    Log("stop");
    Report(tsl::SERVICE_STOPPED);
}

} // namespace

std::filesystem::path ServiceLogPath()
{
    return tsl::MachineRoot() / "log" / "tslRouterSim" / "service.log";
}

unsigned long InstallService(const std::string& program, const std::string& arguments)
{
    using namespace tsl;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
    if (!manager)
        return GetLastError();
    // The program is quoted so that spaces survive: "/opt/sim" with "--port 9000" gives
    // "\"/opt/sim\" --service --port 9000".
    std::string command = "\"" + program + "\" --service" + (arguments.empty() ? "" : " " + arguments);
    SC_HANDLE service = CreateService(manager, kServiceName, "tessaline Router (simulator)", SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    DWORD rc = service ? ERROR_SUCCESS : GetLastError();
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return rc;
}

unsigned long UninstallService()
{
    using namespace tsl;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return GetLastError();
    SC_HANDLE service = OpenService(manager, kServiceName, SERVICE_DELETE);
    // GetLastError reports whichever failed, OpenService or DeleteService.
    DWORD rc = service && DeleteService(service) ? ERROR_SUCCESS : GetLastError();
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return rc;
}

int RunService(const RouterSimConfig& config)
{
    g_config = &config;
    const tsl::SERVICE_TABLE_ENTRY table[] = {{kServiceName, ServiceMain}, {nullptr, nullptr}};
    // The dispatcher returns once the service has stopped; a failure returns its error code.
    return tsl::StartServiceCtrlDispatcher(table) ? 0 : int(tsl::GetLastError());
}

} // namespace routersim
