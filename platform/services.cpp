// The manager side of the service stand-in: registrations in the registry, starting a service
// process detached, and status queries and controls over the service's socket.
#include "platform/fd.h"
#include "platform/service_channel.h"
#include "platform/registry.h"
#include "platform/rights.h"
#include "platform/spawn.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

// ServiceEnvironment copies this process's environment from here.
extern char** environ;

namespace tsl {

// Each SC_HANDLE points at one of these. `access` holds the rights asked for at open, which
// CheckService tests. `name` is the service name as the caller gave it.
struct ScHandle {
    enum class Kind { Manager, Service } kind;
    DWORD access;
    std::string name; // services only
};

namespace {
namespace fs = std::filesystem;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// Guards LiveHandles in NewHandle, IsHandle and CloseServiceHandle.
std::mutex g_handlesLock;
// The set of handles made by NewHandle and not yet closed. It is allocated with new and never
// freed.
std::unordered_set<const ScHandle*>& LiveHandles()
{
    static auto* handles = new std::unordered_set<const ScHandle*>;
    return *handles;
}

SC_HANDLE NewHandle(ScHandle::Kind kind, DWORD access, std::string name = {})
{
    auto* h = new ScHandle{kind, access, std::move(name)};
    std::lock_guard lock(g_handlesLock);
    LiveHandles().insert(h);
    return h;
}

// Membership is tested before h->kind is read, so a closed or unknown pointer is never
// dereferenced.
bool IsHandle(const ScHandle* h, ScHandle::Kind kind)
{
    std::lock_guard lock(g_handlesLock);
    return h && LiveHandles().count(h) && h->kind == kind;
}

// Sets the last error and returns 0, as the Win32 calls report failure. FailHandle does the same
// for handle results.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

SC_HANDLE FailHandle(DWORD code)
{
    SetLastError(code);
    return nullptr;
}

// A service handle with the right asked for; 0 or the error to report.
DWORD CheckService(const ScHandle* h, DWORD right)
{
    if (!IsHandle(h, ScHandle::Kind::Service))
        return ERROR_INVALID_HANDLE;
    if ((h->access & right) != right)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// kServicesKey ends with a backslash, so "Foo" gives "SYSTEM\CurrentControlSet\Services\Foo".
std::string KeyPath(std::string_view name)
{
    return kServicesKey + std::string(name);
}

// A registration is a key with a "Type" value (other keys below Services, such as EventLog,
// are not services).
DWORD OpenRegistration(std::string_view name, REGSAM access, RegKey& key)
{
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, KeyPath(name), access);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (rc != ERROR_SUCCESS)
        return DWORD(rc);
    DWORD type = 0;
    // A key without a DWORD Type is closed again, so `key` is only left open on success.
    if (key.GetDword("Type", type) != ERROR_SUCCESS) {
        key.Close();
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    return ERROR_SUCCESS;
}

// Writing the registry needs write access to its database and folder, as changing the
// service database on Windows needs an administrator.
bool RegistryWritable()
{
    // With an existing database, both the file and its folder must be writable, since SQLite
    // creates its side files there. Otherwise, the nearest existing ancestor folder must be
    // writable so the missing folders can be made.
    fs::path db = RegistryDatabasePath();
    fs::path folder = db.parent_path();
    std::error_code ec;
    if (fs::exists(db, ec))
        return access(db.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0;
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.root_path())
        folder = folder.parent_path();
    return access(folder.c_str(), W_OK) == 0;
}

// Worked example: a reset period of 86400 and one action {SC_ACTION_RESTART, 60000} give the words
// 86400 0 0 1 0 1 60000, stored as 28 little-endian bytes.
std::vector<BYTE> EncodeFailureActions(DWORD resetPeriod, const SC_ACTION* actions, DWORD count)
{
    // The Windows layout of 32-bit programs: five DWORDs (reset period, reboot message,
    // command, count, actions; the pointers 0), then the actions as type and delay.
    std::vector<DWORD> words{resetPeriod, 0, 0, count, 0};
    for (DWORD i = 0; i < count; ++i) {
        words.push_back(DWORD(actions[i].Type));
        words.push_back(actions[i].Delay);
    }
    std::vector<BYTE> out(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = BYTE(words[i] >> (8 * b));
    return out;
}

bool DecodeFailureActions(const std::vector<BYTE>& data, DWORD& resetPeriod, std::vector<SC_ACTION>& actions)
{
    auto word = [&](std::size_t i) {
        return DWORD(data[i * 4]) | DWORD(data[i * 4 + 1]) << 8 | DWORD(data[i * 4 + 2]) << 16 |
               DWORD(data[i * 4 + 3]) << 24;
    };
    // The input needs at least the 20-byte header and whole words. The count must be at most 1024
    // and covered by the data, and bytes after the actions are ignored. On failure, resetPeriod
    // and actions are left as they were.
    if (data.size() < 20 || data.size() % 4)
        return false;
    DWORD count = word(3);
    if (count > 1024 || data.size() < 20 + std::size_t(count) * 8)
        return false;
    resetPeriod = word(0);
    actions.clear();
    for (DWORD i = 0; i < count; ++i)
        actions.push_back(SC_ACTION{SC_ACTION_TYPE(word(5 + 2 * i)), word(6 + 2 * i)});
    return true;
}

// %NAME% from the environment, as REG_EXPAND_SZ values are read; unknown names stay.
std::string ExpandEnvironment(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A lone '%' or "%%" is copied as text. For "%NOPE%HOME%" with NOPE unset, "%NOPE" is
        // copied and i stops on the closing '%', so that '%' opens the next name and HOME is
        // expanded.
        std::size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string_view::npos;
        if (end == std::string_view::npos || end == i + 1) {
            out += text[i++];
            continue;
        }
        std::string var(text.substr(i + 1, end - i - 1));
        if (const char* v = std::getenv(var.c_str())) {
            out += v;
            i = end + 1;
        } else {
            out += text.substr(i, end - i);
            i = end;
        }
    }
    return out;
}

// With no history, the exit code is ERROR_SERVICE_NEVER_STARTED. A last record in the stopped
// state gives its exit codes. Any other last state means the process ended without reporting a
// stop.
SERVICE_STATUS StoppedStatus(std::string_view name)
{
    SERVICE_STATUS s{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_SERVICE_NEVER_STARTED, 0, 0, 0};
    auto history = svc::ReadHistory(name);
    if (!history.empty()) {
        const SERVICE_STATUS& last = history.back().status;
        if (last.dwCurrentState == SERVICE_STOPPED) {
            s.dwWin32ExitCode = last.dwWin32ExitCode;
            s.dwServiceSpecificExitCode = last.dwServiceSpecificExitCode;
        } else {
            s.dwWin32ExitCode = ERROR_PROCESS_ABORTED; // the process died without stopping
        }
        s.dwServiceType = last.dwServiceType ? last.dwServiceType : s.dwServiceType;
    }
    return s;
}

// The present status: from the dispatcher; stopped when none answers; the last reported one
// when the dispatcher is busy in a control.
SERVICE_STATUS CurrentStatus(std::string_view name, long* pid = nullptr)
{
    svc::Reply reply;
    DWORD rc = svc::Request(name, "STATUS", reply);
    // The pid is only taken from a live answer, and otherwise set to 0.
    if (pid)
        *pid = rc == ERROR_SUCCESS ? reply.pid : 0;
    if (rc == ERROR_SUCCESS)
        return reply.status;
    if (rc == ERROR_SERVICE_REQUEST_TIMEOUT) {
        auto history = svc::ReadHistory(name);
        if (!history.empty())
            return history.back().status;
    }
    return StoppedStatus(name);
}

// A timeout counts as running, because something still listens on the socket even if it is busy.
bool IsRunning(std::string_view name)
{
    svc::Reply reply;
    DWORD rc = svc::Request(name, "STATUS", reply);
    return rc == ERROR_SUCCESS || rc == ERROR_SERVICE_REQUEST_TIMEOUT;
}

// Whether a host holds the service's host lock.
bool HostRuns(std::string_view name)
{
    // A missing lock file means no host. If the shared lock is refused with EWOULDBLOCK, another
    // process holds it exclusively. A shared lock that is granted is released when `lock` closes.
    UniqueFd lock(open(svc::ServiceFile(name, ".host").c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock)
        return false;
    return flock(lock.fd(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A stop while the host waits to restart the service: the host gives the restart up.
bool CancelPendingRestart(std::string_view name)
{
    // Acts only when the recovery record names a host pid and a pending restart time, and the host
    // lock is held. After SIGTERM, it polls every 10 ms up to RequestTimeout. It returns true even
    // if the deadline passes first.
    const ServiceRecovery r = svc::ReadRecovery(name);
    if (!r.hostPid || !r.restartAtMs || !HostRuns(name))
        return false;
    if (kill(pid_t(r.hostPid), SIGTERM) != 0)
        return false;
    // Until the host has ended, a start would still find it.
    auto deadline = std::chrono::steady_clock::now() + svc::RequestTimeout();
    while (HostRuns(name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

// Moves a descriptor above the standard ones, so the child's dup2 targets never clash.
UniqueFd HighFd(int fd)
{
    // Takes ownership of fd and duplicates it to 10 or above with close-on-exec. The original
    // closes when `low` leaves scope, and -1 gives an empty result.
    UniqueFd low(fd);
    return UniqueFd(low ? fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1);
}

// The pointers point into `items`, which must outlive the result and stay unchanged. The closing
// null ends the argv or envp list.
std::vector<char*> CStrings(std::vector<std::string>& items)
{
    std::vector<char*> out;
    for (auto& s : items)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Spawns the service's host detached (own session, no terminal, output to the service's log
// file) and waits until the service's dispatcher, through the host, reports how the start went.
DWORD SpawnService(std::string_view name, const std::vector<std::string>& args)
{
    const fs::path host = svc::HostProgram();
    if (host.empty())
        return ERROR_FILE_NOT_FOUND;
    // Both pipe ends are close-on-exec. The dup2 to descriptor 3 below gives the child a copy
    // without that flag, so the child keeps only that copy.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return LastWinError();
    UniqueFd readyRead(ready[0]);
    UniqueFd readyWrite = HighFd(ready[1]);
    fs::path outPath = svc::ServiceOutputFile(name);
    std::error_code ec;
    fs::create_directories(outPath.parent_path(), ec);
    // If the log cannot be opened, output goes to /dev/null. If that fails too, outFd is empty and
    // no redirection of 1 and 2 is added.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    UniqueFd outFd = HighFd(out);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd) {
        posix_spawn_file_actions_adddup2(&fa, outFd.fd(), 1);
        posix_spawn_file_actions_adddup2(&fa, outFd.fd(), 2);
    }
    posix_spawn_file_actions_adddup2(&fa, readyWrite.fd(), 3);
    // The child starts in "/", which is why RegisteredCommand accepts only a full program path.
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals, and the listed signals are reset to their default
    // action. Without this, signals ignored here would stay ignored across exec.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // POSIX_SPAWN_SETSID puts the host in a new session without a controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The host hands the start arguments to the service's first start only.
    std::vector<std::string> env = svc::ServiceEnvironment(name, args);
    std::erase_if(env, [](const std::string& v) {
        return v.starts_with("TSL_SERVICE=") || v.starts_with("TSL_SERVICE_READY_FD=");
    });
    // The host is told only the service name. It finds the start arguments in TSL_SERVICE_ARGS.
    std::vector<std::string> argv{host.string(), std::string(name)};
    std::vector<char*> cargv = CStrings(argv), cenv = CStrings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Only the host holds the write end now: the read sees the end when the host ends.
    readyWrite.Close();
    outFd.Close();
    // posix_spawn returns its error number rather than setting errno.
    if (rc != 0)
        return WinErrorFromErrno(rc);
    ReapInBackground(pid);
    // Blocks until four bytes arrive, the pipe ends, or RequestTimeout passes.
    return svc::ReadStartAnswer(readyRead.fd());
}

} // namespace

namespace svc {

std::vector<std::string> ServiceEnvironment(std::string_view name, const std::vector<std::string>& args)
{
    std::vector<std::string> env;
    // Inherited TSL_SERVICE variables are dropped first, so each appears once with this service's
    // values.
    for (char** e = environ; e && *e; ++e) {
        std::string_view v = *e;
        if (!v.starts_with("TSL_SERVICE=") && !v.starts_with("TSL_SERVICE_READY_FD=") &&
            !v.starts_with("TSL_SERVICE_ARGS="))
            env.emplace_back(v);
    }
    env.push_back("TSL_SERVICE=" + std::string(name));
    env.push_back("TSL_SERVICE_READY_FD=3");
    if (!args.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < args.size(); ++i)
            joined += (i ? "\x1f" : "") + args[i];
        env.push_back("TSL_SERVICE_ARGS=" + joined);
    }
    return env;
}

std::vector<std::string> StartArgsFromEnvironment()
{
    std::vector<std::string> out;
    const char* text = std::getenv("TSL_SERVICE_ARGS");
    if (!text || !*text)
        return out;
    std::string_view rest = text;
    for (;;) {
        // Empty items between separators are kept: "a\x1f\x1fb" gives "a", "" and "b".
        auto sep = rest.find('\x1f');
        out.emplace_back(rest.substr(0, sep));
        if (sep == std::string_view::npos)
            break;
        rest.remove_prefix(sep + 1);
    }
    return out;
}

DWORD ReadStartAnswer(int fd)
{
    unsigned char code[4];
    std::size_t got = 0;
    auto deadline = std::chrono::steady_clock::now() + RequestTimeout();
    DWORD result = ERROR_SERVICE_REQUEST_TIMEOUT;
    // Partial reads accumulate until four bytes are in. A deadline or a poll failure leaves the
    // timeout result, and the end of the pipe gives ERROR_PROCESS_ABORTED.
    while (got < 4) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int w = poll(&p, 1, int(std::min<long long>(left.count(), 0x7FFFFFFF)));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        ssize_t n = read(fd, code + got, 4 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = ERROR_PROCESS_ABORTED; // ended (or never reached its dispatcher)
            break;
        }
        got += std::size_t(n);
    }
    if (got == 4)
        result = DWORD(code[0]) | DWORD(code[1]) << 8 | DWORD(code[2]) << 16 | DWORD(code[3]) << 24;
    return result;
}

// Checks run in order: registration, delete mark, disabled start type, then the program path.
DWORD RegisteredCommand(std::string_view name, std::vector<std::string>& command)
{
    command.clear();
    RegKey key;
    if (DWORD rc = OpenRegistration(name, KEY_READ, key))
        return rc;
    if (key.DwordOr("DeleteFlag", 0))
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (key.DwordOr("Start", SERVICE_DEMAND_START) == SERVICE_DISABLED)
        return ERROR_SERVICE_DISABLED;
    std::string image;
    DWORD type = REG_NONE;
    std::vector<BYTE> raw;
    // Query supplies the stored type and GetString the text. Only REG_EXPAND_SZ is expanded. A
    // missing or non-string ImagePath leaves `image` empty, which ends in ERROR_PATH_NOT_FOUND.
    if (key.Query("ImagePath", type, raw) == ERROR_SUCCESS && key.GetString("ImagePath", image) == ERROR_SUCCESS &&
        type == REG_EXPAND_SZ)
        image = ExpandEnvironment(image);
    key.Close();
    command = SplitArguments(image);
    if (command.empty() || command[0].empty())
        return ERROR_PATH_NOT_FOUND; // a registration without a program
    if (command[0].front() != '/')
        return ERROR_BAD_PATHNAME; // services start in "/", so only a full path names the program
    return ERROR_SUCCESS;
}

// False also when FailureActions is present but fails to decode.
bool RegisteredFailureActions(std::string_view name, DWORD& resetPeriod, std::vector<SC_ACTION>& actions)
{
    resetPeriod = 0;
    actions.clear();
    RegKey key;
    std::vector<BYTE> fa;
    if (OpenRegistration(name, KEY_READ, key) != ERROR_SUCCESS || key.GetBinary("FailureActions", fa) != ERROR_SUCCESS)
        return false;
    return DecodeFailureActions(fa, resetPeriod, actions);
}

fs::path HostProgram()
{
    // Beside this library (lib/tessaline when installed), or in the build tree's tools folder.
    Dl_info info{};
    // dladdr on a function of this library gives the file the library was loaded from.
    if (!dladdr(reinterpret_cast<void*>(&HostProgram), &info) || !info.dli_fname)
        return {};
    const fs::path lib = fs::absolute(fs::path(info.dli_fname)).parent_path();
    for (const fs::path& p : {lib / "tslsvchost", lib.parent_path() / "tools" / "tslsvchost" / "tslsvchost"})
        if (access(p.c_str(), X_OK) == 0)
            return p;
    return {};
}

void FinishPendingDelete(std::string_view name)
{
    RegKey key;
    if (OpenRegistration(name, KEY_READ, key) != ERROR_SUCCESS)
        return;
    // Only a registration with a non-zero DeleteFlag is removed. The key is closed before its tree
    // is deleted.
    if (key.DwordOr("DeleteFlag", 0) == 0)
        return;
    key.Close();
    RegKey services;
    if (services.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", KEY_ALL_ACCESS) == ERROR_SUCCESS)
        services.DeleteTree(name);
}

} // namespace svc

SC_HANDLE OpenSCManager(const char* machineName, const char* databaseName, DWORD access)
{
    // A null, empty or "." machine name is accepted. The database name may be null, empty or
    // "ServicesActive" in any case.
    if (machineName && *machineName && std::strcmp(machineName, ".") != 0)
        return FailHandle(ERROR_NOT_SUPPORTED); // only this machine
    if (databaseName && *databaseName && !EqualsNoCase(databaseName, "ServicesActive"))
        return FailHandle(ERROR_INVALID_NAME);
    constexpr DWORD kReadRights =
        SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | 0x0010 /*query lock*/ | 0x00020000 /*read control*/;
    // Any right beyond the read rights, such as SC_MANAGER_CREATE_SERVICE, needs a writable
    // registry.
    if ((access & ~kReadRights) && !RegistryWritable())
        return FailHandle(ERROR_ACCESS_DENIED);
    return NewHandle(ScHandle::Kind::Manager, access);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    std::lock_guard lock(g_handlesLock);
    // The handle is erased under the lock before it is deleted, so a second close fails with
    // ERROR_INVALID_HANDLE.
    if (!handle || !LiveHandles().erase(handle))
        return Fail(ERROR_INVALID_HANDLE);
    delete handle;
    return 1;
}

SC_HANDLE CreateService(SC_HANDLE manager, const char* serviceName, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPathName,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* serviceStartName, const char* /*password: never stored*/)
{
    if (!IsHandle(manager, ScHandle::Kind::Manager))
        return FailHandle(ERROR_INVALID_HANDLE);
    if (!(manager->access & SC_MANAGER_CREATE_SERVICE))
        return FailHandle(ERROR_ACCESS_DENIED);
    if (!serviceName || !svc::ValidServiceName(serviceName))
        return FailHandle(ERROR_INVALID_NAME);
    // The 0x100 bit is masked only for this check. The full serviceType is what gets stored.
    DWORD baseType = serviceType & ~0x100u; // the interactive flag is kept but has no meaning here
    if (!binaryPathName || !*binaryPathName ||
        (baseType != SERVICE_WIN32_OWN_PROCESS && baseType != SERVICE_WIN32_SHARE_PROCESS) ||
        startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED || errorControl > SERVICE_ERROR_CRITICAL)
        return FailHandle(ERROR_INVALID_PARAMETER);
    if (tagId)
        *tagId = 0;
    {
        RegKey existing;
        // An existing registration fails the create: ERROR_SERVICE_MARKED_FOR_DELETE if it awaits
        // removal, otherwise ERROR_SERVICE_EXISTS. Any error other than "does not exist" is passed
        // on.
        DWORD rc = OpenRegistration(serviceName, KEY_READ, existing);
        if (rc == ERROR_SUCCESS)
            return FailHandle(existing.DwordOr("DeleteFlag", 0) ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                                : ERROR_SERVICE_EXISTS);
        if (rc != ERROR_SERVICE_DOES_NOT_EXIST)
            return FailHandle(rc);
    }
    // The writes below share one transaction, and Commit runs only when every write succeeded.
    RegTransaction tx;
    if (LONG rc = tx.Begin(); rc != ERROR_SUCCESS)
        return FailHandle(DWORD(rc));
    RegKey key;
    LONG rc = key.Create(HKEY_LOCAL_MACHINE, KeyPath(serviceName), KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS)
        rc = key.SetDword("Type", serviceType);
    if (rc == ERROR_SUCCESS)
        rc = key.SetDword("Start", startType);
    if (rc == ERROR_SUCCESS)
        rc = key.SetDword("ErrorControl", errorControl);
    if (rc == ERROR_SUCCESS)
        rc = key.SetString("ImagePath", binaryPathName, REG_EXPAND_SZ);
    if (rc == ERROR_SUCCESS)
        rc = key.SetString("DisplayName", displayName && *displayName ? displayName : serviceName);
    if (rc == ERROR_SUCCESS)
        rc = key.SetString("ObjectName", serviceStartName && *serviceStartName ? serviceStartName : "LocalSystem");
    if (rc == ERROR_SUCCESS && loadOrderGroup && *loadOrderGroup)
        rc = key.SetString("Group", loadOrderGroup);
    if (rc == ERROR_SUCCESS && dependencies && *dependencies) {
        std::vector<std::string> deps;
        // `dependencies` is a list of zero-terminated names ending with an empty one. For example,
        // "A\0B\0\0" gives {"A","B"}.
        for (const char* d = dependencies; *d; d += std::strlen(d) + 1)
            deps.emplace_back(d);
        rc = key.SetMultiString("DependOnService", deps);
    }
    key.Close();
    if (rc == ERROR_SUCCESS)
        rc = tx.Commit();
    if (rc != ERROR_SUCCESS)
        return FailHandle(DWORD(rc));
    // The returned handle carries the rights asked for.
    return NewHandle(ScHandle::Kind::Service, access, serviceName);
}

SC_HANDLE OpenService(SC_HANDLE manager, const char* serviceName, DWORD access)
{
    if (!IsHandle(manager, ScHandle::Kind::Manager))
        return FailHandle(ERROR_INVALID_HANDLE);
    if (!serviceName || !svc::ValidServiceName(serviceName))
        return FailHandle(ERROR_INVALID_NAME);
    constexpr DWORD kWriteRights = SERVICE_CHANGE_CONFIG | SERVICE_DELETE | 0x00040000 | 0x00080000;
    // Only the listed write rights need a writable registry.
    if ((access & kWriteRights) && !RegistryWritable())
        return FailHandle(ERROR_ACCESS_DENIED);
    RegKey key;
    // The key is opened only to confirm the registration, and it closes when `key` leaves scope.
    if (DWORD rc = OpenRegistration(serviceName, KEY_READ, key))
        return FailHandle(rc);
    return NewHandle(ScHandle::Kind::Service, access, serviceName);
}

BOOL DeleteService(SC_HANDLE service)
{
    if (DWORD rc = CheckService(service, SERVICE_DELETE))
        return Fail(rc);
    RegKey key;
    if (DWORD rc = OpenRegistration(service->name, KEY_ALL_ACCESS, key))
        return Fail(rc);
    if (key.DwordOr("DeleteFlag", 0))
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // A running service only gets DeleteFlag, and svc::FinishPendingDelete removes it later. Both
    // paths return success.
    if (IsRunning(service->name)) {
        // Removed by its dispatcher when it stops.
        if (LONG rc = key.SetDword("DeleteFlag", 1))
            return Fail(DWORD(rc));
        return 1;
    }
    key.Close();
    RegKey services;
    LONG rc = services.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS)
        rc = services.DeleteTree(service->name);
    if (rc != ERROR_SUCCESS)
        return Fail(DWORD(rc));
    return 1;
}

BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv)
{
    if (DWORD rc = CheckService(service, SERVICE_START))
        return Fail(rc);
    // Starting a service needs root or the administrators group, as on Windows an administrator.
    bool admin = false;
    // Administrator status is checked on each start, not when the handle is opened.
    if (DWORD rc = ProcessIsAdministrator(admin))
        return Fail(rc);
    if (!admin)
        return Fail(ERROR_ACCESS_DENIED);
    std::vector<std::string> command;
    if (DWORD rc = svc::RegisteredCommand(service->name, command))
        return Fail(rc);
    std::vector<std::string> args;
    for (DWORD i = 0; i < argc; ++i) {
        // A null argv with argc above 0, a null item, or an item containing 0x1F, the argument
        // separator, is refused.
        if (!argv || !argv[i] || std::strchr(argv[i], '\x1f'))
            return Fail(ERROR_INVALID_PARAMETER);
        args.emplace_back(argv[i]);
    }
    // The running check comes after validation, so a bad registration reports its own error first.
    if (IsRunning(service->name))
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    if (DWORD rc = SpawnService(service->name, args))
        return Fail(rc);
    return 1;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    if (!IsHandle(service, ScHandle::Kind::Service))
        return Fail(ERROR_INVALID_HANDLE);
    DWORD right = 0;
    if (control == SERVICE_CONTROL_STOP)
        right = SERVICE_STOP;
    else if (control == SERVICE_CONTROL_INTERROGATE)
        right = SERVICE_INTERROGATE;
    else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ||
             (control >= SERVICE_CONTROL_PARAMCHANGE && control <= SERVICE_CONTROL_NETBINDDISABLE))
        right = SERVICE_PAUSE_CONTINUE;
    else if (control >= SERVICE_USER_CONTROL_FIRST && control <= SERVICE_USER_CONTROL_LAST)
        right = SERVICE_USER_DEFINED_CONTROL;
    else
        return Fail(ERROR_INVALID_PARAMETER); // shutdown comes from the system (SIGTERM) only
    // The control code was mapped to the right it needs above. SERVICE_CONTROL_SHUTDOWN and
    // unknown codes never reach this check.
    if (DWORD rc = CheckService(service, right))
        return Fail(rc);
    svc::Reply reply;
    DWORD rc = svc::Request(service->name, "CONTROL " + std::to_string(control), reply);
    // With no dispatcher, the caller still gets the stopped status. A stop that cancels a host's
    // pending restart counts as success.
    if (rc == ERROR_SERVICE_NOT_ACTIVE) {
        if (status)
            *status = StoppedStatus(service->name);
        if (control == SERVICE_CONTROL_STOP && CancelPendingRestart(service->name))
            return 1;
        return Fail(ERROR_SERVICE_NOT_ACTIVE);
    }
    if (rc != ERROR_SUCCESS)
        return Fail(rc);
    // The status is filled in even when the dispatcher refused the control.
    if (status)
        *status = reply.status;
    if (reply.error != ERROR_SUCCESS)
        return Fail(reply.error);
    return 1;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status)
{
    if (DWORD rc = CheckService(service, SERVICE_QUERY_STATUS))
        return Fail(rc);
    if (!status)
        return Fail(ERROR_INVALID_PARAMETER);
    *status = CurrentStatus(service->name);
    return 1;
}

BOOL ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPathName, const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                         const char* serviceStartName, const char* /*password*/, const char* displayName)
{
    if (DWORD rc = CheckService(service, SERVICE_CHANGE_CONFIG))
        return Fail(rc);
    DWORD baseType = serviceType & ~0x100u;
    // Each SERVICE_NO_CHANGE argument is left out of the range checks. A binary path may be null,
    // which leaves it, but not empty.
    if ((serviceType != SERVICE_NO_CHANGE && baseType != SERVICE_WIN32_OWN_PROCESS &&
         baseType != SERVICE_WIN32_SHARE_PROCESS) ||
        (startType != SERVICE_NO_CHANGE && (startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED)) ||
        (errorControl != SERVICE_NO_CHANGE && errorControl > SERVICE_ERROR_CRITICAL) ||
        (binaryPathName && !*binaryPathName))
        return Fail(ERROR_INVALID_PARAMETER);
    if (tagId)
        *tagId = 0;
    RegKey key;
    if (DWORD rc = OpenRegistration(service->name, KEY_ALL_ACCESS, key))
        return Fail(rc);
    if (key.DwordOr("DeleteFlag", 0))
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // The transaction begins after the registration is opened. Each write runs only while the
    // earlier ones succeeded.
    RegTransaction tx;
    LONG rc = tx.Begin();
    if (rc == ERROR_SUCCESS && serviceType != SERVICE_NO_CHANGE)
        rc = key.SetDword("Type", serviceType);
    if (rc == ERROR_SUCCESS && startType != SERVICE_NO_CHANGE)
        rc = key.SetDword("Start", startType);
    if (rc == ERROR_SUCCESS && errorControl != SERVICE_NO_CHANGE)
        rc = key.SetDword("ErrorControl", errorControl);
    if (rc == ERROR_SUCCESS && binaryPathName)
        rc = key.SetString("ImagePath", binaryPathName, REG_EXPAND_SZ);
    if (rc == ERROR_SUCCESS && loadOrderGroup)
        rc = *loadOrderGroup ? key.SetString("Group", loadOrderGroup) : (key.DeleteValue("Group"), ERROR_SUCCESS);
    if (rc == ERROR_SUCCESS && dependencies) {
        std::vector<std::string> deps;
        for (const char* d = dependencies; *d; d += std::strlen(d) + 1)
            deps.emplace_back(d);
        // An empty list ("\0") removes DependOnService, and a null pointer leaves it unchanged.
        rc = deps.empty() ? (key.DeleteValue("DependOnService"), ERROR_SUCCESS)
                          : key.SetMultiString("DependOnService", deps);
    }
    // An empty account or display name leaves the stored value unchanged.
    if (rc == ERROR_SUCCESS && serviceStartName && *serviceStartName)
        rc = key.SetString("ObjectName", serviceStartName);
    if (rc == ERROR_SUCCESS && displayName && *displayName)
        rc = key.SetString("DisplayName", displayName);
    if (rc == ERROR_SUCCESS)
        rc = tx.Commit();
    if (rc != ERROR_SUCCESS)
        return Fail(DWORD(rc));
    return 1;
}

BOOL ChangeServiceConfig2(SC_HANDLE service, DWORD infoLevel, const void* info)
{
    if (DWORD rc = CheckService(service, SERVICE_CHANGE_CONFIG))
        return Fail(rc);
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION && infoLevel != SERVICE_CONFIG_FAILURE_ACTIONS)
        return Fail(ERROR_INVALID_LEVEL);
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    RegKey key;
    if (DWORD rc = OpenRegistration(service->name, KEY_ALL_ACCESS, key))
        return Fail(rc);
    if (key.DwordOr("DeleteFlag", 0))
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // null leaves a text unchanged, "" removes it.
    auto setText = [&key](const char* name, const char* text) -> LONG {
        if (!text)
            return ERROR_SUCCESS;
        if (!*text) {
            LONG rc = key.DeleteValue(name);
            return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
        }
        return key.SetString(name, text);
    };
    LONG rc = ERROR_SUCCESS;
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION) {
        rc = setText("Description", static_cast<const SERVICE_DESCRIPTION*>(info)->lpDescription);
    } else {
        const auto* fa = static_cast<const SERVICE_FAILURE_ACTIONS*>(info);
        // A null action array leaves FailureActions alone. Otherwise every action type must be at
        // most SC_ACTION_RUN_COMMAND and there may be at most 1024 actions.
        if (fa->lpsaActions) {
            for (DWORD i = 0; i < fa->cActions; ++i)
                if (fa->lpsaActions[i].Type > SC_ACTION_RUN_COMMAND)
                    return Fail(ERROR_INVALID_PARAMETER);
            if (fa->cActions > 1024)
                return Fail(ERROR_INVALID_PARAMETER);
        }
        RegTransaction tx;
        rc = tx.Begin();
        if (rc == ERROR_SUCCESS && fa->lpsaActions) {
            // A count of 0 removes the value, and a value already absent counts as success.
            if (fa->cActions == 0) {
                rc = key.DeleteValue("FailureActions");
                if (rc == ERROR_FILE_NOT_FOUND)
                    rc = ERROR_SUCCESS;
            } else {
                auto bytes = EncodeFailureActions(fa->dwResetPeriod, fa->lpsaActions, fa->cActions);
                rc = key.SetBinary("FailureActions", bytes.data(), bytes.size());
            }
        }
        if (rc == ERROR_SUCCESS)
            rc = setText("RebootMessage", fa->lpRebootMsg);
        if (rc == ERROR_SUCCESS)
            rc = setText("FailureCommand", fa->lpCommand);
        if (rc == ERROR_SUCCESS)
            rc = tx.Commit();
    }
    if (rc != ERROR_SUCCESS)
        return Fail(DWORD(rc));
    return 1;
}

BOOL QueryServiceConfigAll(SC_HANDLE service, ServiceConfig& out)
{
    if (DWORD rc = CheckService(service, SERVICE_QUERY_CONFIG))
        return Fail(rc);
    RegKey key;
    if (DWORD rc = OpenRegistration(service->name, KEY_READ, key))
        return Fail(rc);
    // Each missing value gets its default. A FailureActions that fails to decode, or a missing
    // DependOnService, leaves those fields at their defaults.
    out = ServiceConfig{};
    out.name = service->name;
    out.serviceType = key.DwordOr("Type", 0);
    out.startType = key.DwordOr("Start", SERVICE_DEMAND_START);
    out.errorControl = key.DwordOr("ErrorControl", SERVICE_ERROR_NORMAL);
    out.imagePath = key.StringOr("ImagePath", "");
    out.displayName = key.StringOr("DisplayName", service->name);
    out.description = key.StringOr("Description", "");
    out.account = key.StringOr("ObjectName", "LocalSystem");
    out.rebootMessage = key.StringOr("RebootMessage", "");
    out.failureCommand = key.StringOr("FailureCommand", "");
    out.markedForDelete = key.DwordOr("DeleteFlag", 0) != 0;
    std::vector<BYTE> fa;
    if (key.GetBinary("FailureActions", fa) == ERROR_SUCCESS)
        DecodeFailureActions(fa, out.resetPeriod, out.failureActions);
    key.GetMultiString("DependOnService", out.dependencies);
    return 1;
}

std::vector<std::string> ServicesInStartOrder()
{
    std::vector<std::string> names;
    RegKey services;
    if (services.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", KEY_READ) != ERROR_SUCCESS ||
        services.SubKeyNames(names) != ERROR_SUCCESS)
        return {};
    // Only valid names with a registration are ordered. Keys such as EventLog drop out here.
    std::erase_if(names, [](const std::string& n) {
        RegKey key;
        return !svc::ValidServiceName(n) || OpenRegistration(n, KEY_READ, key) != ERROR_SUCCESS;
    });
    // Sorting case-insensitively makes the order stable between services that do not depend on
    // each other.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return AsciiLower(a) < AsciiLower(b); });
    std::vector<std::string> order;
    std::unordered_set<std::string> placed, visiting;
    // Depth first: a service goes in after what it depends on.
    auto place = [&](auto& self, const std::string& name) -> void {
        const std::string id = AsciiLower(name);
        // A name placed earlier or still in progress returns at once. For A and B that depend on
        // each other, place(A) enters B, B's call back to A returns, so the order is B, A.
        if (placed.count(id) || !visiting.insert(id).second)
            return;
        RegKey key;
        std::vector<std::string> deps;
        if (OpenRegistration(name, KEY_READ, key) == ERROR_SUCCESS)
            key.GetMultiString("DependOnService", deps);
        key.Close();
        // A dependency matches names case-insensitively, and a dependency that is not a registered
        // service is ignored.
        for (const std::string& d : deps)
            for (const std::string& n : names)
                if (EqualsNoCase(n, d))
                    self(self, n);
        placed.insert(id);
        order.push_back(name);
    };
    for (const std::string& n : names)
        place(place, n);
    return order;
}

std::vector<ServiceStatusRecord> QueryServiceStatusHistory(const std::string& serviceName)
{
    if (!svc::ValidServiceName(serviceName))
        return {};
    return svc::ReadHistory(serviceName);
}

ServiceRecovery QueryServiceRecovery(const std::string& serviceName)
{
    if (!svc::ValidServiceName(serviceName))
        return {};
    ServiceRecovery r = svc::ReadRecovery(serviceName);
    // A record that names a host pid counts only while the host lock is still held.
    if (r.hostPid && !HostRuns(serviceName)) {
        // A host that was killed left its record behind.
        r.hostPid = 0;
        r.restartAtMs = 0;
    }
    return r;
}

long QueryServiceProcessId(const std::string& serviceName)
{
    if (!svc::ValidServiceName(serviceName))
        return 0;
    long pid = 0;
    // The pid is 0 unless the dispatcher answered STATUS.
    CurrentStatus(serviceName, &pid);
    return pid;
}

} // namespace tsl
