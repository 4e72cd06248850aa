// The service side of the manager stand-in: the control dispatcher of a service process.
#include "platform/fd.h"
#include "platform/net.h"
#include "platform/rights.h"
#include "platform/service_channel.h"
#include "platform/syscalls.h"
#include "platform/text.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tsl {

// The one dispatcher of a process; its address is the status handle.
struct ServiceStatusCell {
    std::mutex m;
    bool active = false;
    std::string name;
    SERVICE_STATUS status;
    LPHANDLER_FUNCTION handler = nullptr;
    tsl::UniqueFd historyFd;
    int wakeWrite = -1;
    bool stopped = false;
    std::string firstRecord; // kept when the history is cut back
};

namespace {
namespace fs = std::filesystem;

constexpr off_t kHistoryLimit = 1 << 20;

// Never destroyed: a service thread may still report while the process ends.
ServiceStatusCell& Cell()
{
    static auto* cell = new ServiceStatusCell;
    return *cell;
}

void Wake(int fd)
{
    if (fd >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = write(fd, &c, 1);
    }
}

void AppendHistory(ServiceStatusCell& cell)
{
    if (!cell.historyFd)
        return;
    std::string line = svc::FormatHistoryLine(long(getpid()), cell.status);
    if (cell.firstRecord.empty()) {
        cell.firstRecord = line;
    } else if (struct stat st{}; fstat(cell.historyFd.fd(), &st) == 0 && st.st_size > kHistoryLimit) {
        // A service that reports for months keeps a bounded history: its start and what follows.
        if (ftruncate(cell.historyFd.fd(), 0) == 0)
            line = cell.firstRecord + line;
    }
    [[maybe_unused]] ssize_t n = write(cell.historyFd.fd(), line.data(), line.size());
}

// Whether a control reaches the handler now, as Windows decides it; 0 to deliver.
DWORD CheckControl(const ServiceStatusCell& cell, DWORD code)
{
    bool known = (code >= SERVICE_CONTROL_STOP && code <= SERVICE_CONTROL_NETBINDDISABLE) ||
                 (code >= SERVICE_USER_CONTROL_FIRST && code <= SERVICE_USER_CONTROL_LAST);
    if (!known)
        return ERROR_INVALID_PARAMETER;
    DWORD state = cell.status.dwCurrentState;
    if (state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (code == SERVICE_CONTROL_INTERROGATE)
        return cell.handler ? ERROR_SUCCESS : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (!cell.handler || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    DWORD accepted = cell.status.dwControlsAccepted;
    DWORD needed = 0;
    switch (code) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_ACCEPT_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_ACCEPT_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_SHUTDOWN: needed = SERVICE_ACCEPT_SHUTDOWN; break;
    case SERVICE_CONTROL_PARAMCHANGE: needed = SERVICE_ACCEPT_PARAMCHANGE; break;
    default:
        if (code < SERVICE_USER_CONTROL_FIRST)
            needed = SERVICE_ACCEPT_NETBINDCHANGE;
        break;
    }
    if (needed && !(accepted & needed))
        return ERROR_INVALID_SERVICE_CONTROL;
    return ERROR_SUCCESS;
}

// Checks and delivers one control on the dispatcher thread; the handler runs without the lock.
DWORD Deliver(ServiceStatusCell& cell, DWORD code)
{
    LPHANDLER_FUNCTION handler = nullptr;
    {
        std::lock_guard lock(cell.m);
        if (DWORD err = CheckControl(cell, code))
            return err;
        handler = cell.handler;
    }
    handler(code);
    return ERROR_SUCCESS;
}

svc::Reply CurrentReply(ServiceStatusCell& cell, DWORD error)
{
    std::lock_guard lock(cell.m);
    return svc::Reply{error, cell.status, long(getpid())};
}

// Anyone may interrogate and send the service's own codes (128 to 255), as interactive users
// may on Windows; stop, pause, continue and the other system controls need root or the
// administrators group (platform/rights.h), judged by the peer's credentials.
bool PeerMayControl(int fd, DWORD code)
{
    if (code == SERVICE_CONTROL_INTERROGATE ||
        (code >= SERVICE_USER_CONTROL_FIRST && code <= SERVICE_USER_CONTROL_LAST))
        return true;
    return PeerIsAdministrator(fd);
}

void Serve(ServiceStatusCell& cell, int fd)
{
    std::string line;
    // A client that says nothing does not hold up the service for long.
    if (svc::ReadLine(fd, 2000, line) != 1)
        return;
    DWORD error = ERROR_SUCCESS;
    std::string_view req = line;
    if (!req.empty() && req.back() == '\r')
        req.remove_suffix(1);
    if (req == "STATUS") {
        // status only
    } else if (req.starts_with("CONTROL ")) {
        std::string_view num = req.substr(8);
        DWORD code = 0;
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), code);
        if (ec != std::errc() || p != num.data() + num.size() || num.empty())
            error = ERROR_INVALID_PARAMETER;
        else if (!PeerMayControl(fd, code))
            error = ERROR_ACCESS_DENIED;
        else
            error = Deliver(cell, code);
    } else {
        error = ERROR_INVALID_PARAMETER;
    }
    net::SendAll(fd, svc::FormatReply(CurrentReply(cell, error)));
}

// SIGTERM: the shutdown control when the service takes it; otherwise the process ends as
// Windows ends a service that does not take part in shutdown.
void OnTerminate(ServiceStatusCell& cell)
{
    DWORD state;
    {
        std::lock_guard lock(cell.m);
        state = cell.status.dwCurrentState;
        if (state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED)
            return; // already on its way out
        if (CheckControl(cell, SERVICE_CONTROL_SHUTDOWN) != ERROR_SUCCESS)
            state = 0;
    }
    if (state != 0) {
        Deliver(cell, SERVICE_CONTROL_SHUTDOWN);
        return;
    }
    signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTERM);
}

} // namespace

BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table)
{
    if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* envName = std::getenv("TSL_SERVICE");
    if (!envName) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return 0;
    }
    std::string name = envName;
    int readyFd = -1;
    if (const char* r = std::getenv("TSL_SERVICE_READY_FD"))
        readyFd = std::atoi(r);
    std::vector<std::string> args = svc::StartArgsFromEnvironment();
    // Programs this service starts are not services themselves.
    unsetenv("TSL_SERVICE");
    unsetenv("TSL_SERVICE_READY_FD");
    unsetenv("TSL_SERVICE_ARGS");

    // Tells the starting manager how the start went.
    auto ready = [&readyFd](DWORD code) {
        if (readyFd < 0)
            return;
        unsigned char b[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
        [[maybe_unused]] ssize_t n = write(readyFd, b, 4);
        close(readyFd);
        readyFd = -1;
    };
    auto fail = [&](DWORD code) {
        ready(code);
        SetLastError(code);
        return 0;
    };

    ServiceStatusCell& cell = Cell();
    if (!svc::ValidServiceName(name))
        return fail(ERROR_INVALID_NAME);
    {
        std::lock_guard lock(cell.m);
        if (cell.active)
            return fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    std::error_code ec;
    fs::create_directories(svc::RunFolder(), ec);
    UniqueFd lockFd(open(svc::ServiceFile(name, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lockFd.fd() < 0)
        return fail(LastWinError());
    // One dispatcher per service: a second one finds the lock taken.
    if (flock(lockFd.fd(), LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? ERROR_SERVICE_ALREADY_RUNNING : LastWinError());

    fs::path sockPath = svc::ServiceFile(name, ".sock");
    unlink(sockPath.c_str()); // left by a process that died
    int err = 0;
    UniqueFd listenFd(svc::BindUnix(sockPath, err));
    if (listenFd.fd() < 0)
        return fail(WinErrorFromErrno(err));
    // Anyone may ask for the status; controls are checked per peer.
    chmod(sockPath.c_str(), 0666);
    if (listen(listenFd.fd(), 16) != 0) {
        unlink(sockPath.c_str());
        return fail(LastWinError());
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        unlink(sockPath.c_str());
        return fail(LastWinError());
    }
    UniqueFd wakeRead(wake[0]), wakeWrite(wake[1]);

    sigset_t termSet, oldMask;
    sigemptyset(&termSet);
    sigaddset(&termSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &termSet, &oldMask);
    UniqueFd sigFd(signalfd(-1, &termSet, SFD_CLOEXEC | SFD_NONBLOCK));

    {
        std::lock_guard lock(cell.m);
        cell.active = true;
        cell.name = name;
        cell.handler = nullptr;
        cell.stopped = false;
        cell.firstRecord.clear();
        cell.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
        cell.historyFd.Reset(
            open(svc::ServiceFile(name, ".status").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
        cell.wakeWrite = wakeWrite.fd();
        AppendHistory(cell);
    }
    ready(ERROR_SUCCESS);

    std::atomic<bool> mainReturned{false};
    std::vector<std::string> argvText{name};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::thread serviceThread;
    const int startError = sys::StartThread(serviceThread, [&] {
        std::vector<char*> argv;
        for (auto& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        table[0].lpServiceProc(DWORD(argvText.size()), argv.data());
        mainReturned = true;
        Wake(cell.wakeWrite);
    });
    if (startError != 0) {
        // No thread for ServiceMain: the service stops at once with the reason as its code.
        {
            std::lock_guard lock(cell.m);
            cell.status.dwCurrentState = SERVICE_STOPPED;
            cell.status.dwControlsAccepted = 0;
            cell.status.dwWin32ExitCode = ERROR_NOT_ENOUGH_MEMORY;
            cell.stopped = true;
            AppendHistory(cell);
            cell.historyFd.Close();
            cell.wakeWrite = -1;
            cell.active = false;
        }
        unlink(sockPath.c_str());
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    bool listening = true;
    for (;;) {
        pollfd fds[3] = {
            {wakeRead.fd(), POLLIN, 0}, {listenFd.fd(), short(listening ? POLLIN : 0), 0}, {sigFd.fd(), POLLIN, 0}};
        if (poll(fds, sigFd.fd() >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char buf[64];
            while (read(wakeRead.fd(), buf, sizeof buf) > 0) {
            }
        }
        bool stopped;
        {
            std::lock_guard lock(cell.m);
            if (mainReturned && !cell.stopped && !cell.handler) {
                // ServiceMain ended without a control handler: nothing could ever stop the
                // service, so it is stopped now. (With a handler it keeps serving controls, as
                // on Windows, until it reports SERVICE_STOPPED.)
                cell.status.dwCurrentState = SERVICE_STOPPED;
                cell.status.dwControlsAccepted = 0;
                cell.stopped = true;
                AppendHistory(cell);
            }
            stopped = cell.stopped;
        }
        if (stopped && listening) {
            // From now on the socket is gone and a query sees the service stopped.
            unlink(sockPath.c_str());
            listenFd.Close();
            listening = false;
        }
        if (stopped && mainReturned)
            break;
        if (listening && (fds[1].revents & POLLIN)) {
            const tsl::UniqueFd c(accept4(listenFd.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (c)
                Serve(cell, c.fd());
        }
        if (sigFd.fd() >= 0 && (fds[2].revents & POLLIN)) {
            signalfd_siginfo si;
            while (read(sigFd.fd(), &si, sizeof si) == ssize_t(sizeof si))
                OnTerminate(cell);
        }
    }
    serviceThread.join();

    {
        std::lock_guard lock(cell.m);
        cell.historyFd.Close();
        cell.wakeWrite = -1;
        cell.handler = nullptr;
        cell.active = false;
    }
    if (sigFd.fd() >= 0) {
        // A SIGTERM that came while stopping is spent, not left to kill the process later.
        signalfd_siginfo si;
        while (read(sigFd.fd(), &si, sizeof si) == ssize_t(sizeof si)) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    svc::FinishPendingDelete(name);
    return 1;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* serviceName, LPHANDLER_FUNCTION handler)
{
    ServiceStatusCell& cell = Cell();
    std::lock_guard lock(cell.m);
    if (!cell.active) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return nullptr;
    }
    if (!serviceName || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!EqualsNoCase(serviceName, cell.name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    cell.handler = handler;
    return &cell;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status)
{
    ServiceStatusCell& cell = Cell();
    if (handle != &cell) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::lock_guard lock(cell.m);
    // After SERVICE_STOPPED the handle is spent: a late report of another thread is not kept.
    if (!cell.active || cell.stopped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    cell.status = *status;
    AppendHistory(cell);
    if (status->dwCurrentState == SERVICE_STOPPED && !cell.stopped) {
        cell.stopped = true;
        Wake(cell.wakeWrite);
    }
    return 1;
}

} // namespace tsl
