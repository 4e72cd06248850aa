// The host of a started service: the one process that waits for the service and carries out
// its failure actions. It runs single-threaded, so that the parent-death signal of its child
// (tied to the thread that forked) is sent only when the host itself ends.
#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/service_channel.h"
#include "platform/text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsl {
namespace svc {
namespace {
namespace fs = std::filesystem;

std::int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A line of the host in the service's output file.
void Note(std::string_view name, const std::string& text)
{
    std::fprintf(stderr, "tslsvchost: %.*s: %s\n", int(name.size()), name.data(), text.c_str());
    std::fflush(stderr);
}

std::string EndText(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* abbrev = sigabbrev_np(sig);
        return "killed by signal " + std::to_string(sig) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
    }
    return "exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

class Host {
public:
    explicit Host(std::string name) : name_(std::move(name)) {}
    int Run();

private:
    // Starts the program and waits for its dispatcher's answer; the child's pid in child_.
    DWORD StartChild(const std::vector<std::string>& command, const std::vector<std::string>& args);
    // Waits until the child ends (forwarding SIGTERM to it); its wait status.
    int WaitChild();
    // Waits for a restart's delay; false when the host was told to stop meanwhile.
    bool Pause(std::int64_t ms);
    // Reads what signals came; true when the host is to stop.
    bool TakeSignals();
    void Relay(DWORD code);
    bool EndedCleanly(int status) const;
    void Save() { WriteRecovery(name_, rec_); }

    std::string name_;
    UniqueFd starter_; // the starter's pipe: the first start's answer goes there
    UniqueFd signals_;
    pid_t child_ = -1;
    bool stopping_ = false;
    ServiceRecovery rec_;
};

void Host::Relay(DWORD code)
{
    if (!starter_)
        return;
    unsigned char b[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
    WriteAll(starter_.fd(), b, 4);
    starter_.Close();
}

bool Host::TakeSignals()
{
    signalfd_siginfo si;
    while (read(signals_.fd(), &si, sizeof si) == ssize_t(sizeof si))
        if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) {
            if (!stopping_ && child_ > 0)
                kill(child_, SIGTERM); // the service takes it as the shutdown control
            stopping_ = true;
        }
    return stopping_;
}

DWORD Host::StartChild(const std::vector<std::string>& command, const std::vector<std::string>& args)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return LastWinError();
    UniqueFd readyRead(ready[0]), readyLow(ready[1]);
    UniqueFd readyWrite(fcntl(readyLow.fd(), F_DUPFD_CLOEXEC, 10));
    readyLow.Close();
    UniqueFd nul(open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd nulHigh(nul ? fcntl(nul.fd(), F_DUPFD_CLOEXEC, 10) : -1);
    nul.Close();
    if (!readyWrite || !nulHigh)
        return LastWinError();

    std::vector<std::string> env = ServiceEnvironment(name_, args);
    std::vector<std::string> argv = command;
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    const pid_t host = getpid();
    const int readyFd = readyWrite.fd(), nulFd = nulHigh.fd();

    const pid_t pid = fork();
    if (pid < 0)
        return LastWinError();
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != host)
            _exit(127); // the host ended before the death signal was armed
        dup2(nulFd, 0);
        dup2(readyFd, 3);
        syscall(SYS_close_range, 4u, ~0u, 0u);
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir("/") != 0)
            _exit(127);
        execve(cargv[0], cargv.data(), cenv.data());
        // The answer the dispatcher would have given: why the program did not start.
        const DWORD code = WinErrorFromErrno(errno);
        unsigned char b[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
        WriteAll(3, b, 4);
        _exit(127);
    }
    child_ = pid;
    readyWrite.Close();
    nulHigh.Close();
    return ReadStartAnswer(readyRead.fd());
}

int Host::WaitChild()
{
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(child_, &status, WNOHANG);
        if (r == child_) {
            child_ = -1;
            return status;
        }
        if (r < 0 && errno != EINTR) {
            child_ = -1;
            return 0;
        }
        pollfd p{signals_.fd(), POLLIN, 0};
        poll(&p, 1, 1000); // SIGCHLD wakes it; the time-out only guards a lost wake-up
        TakeSignals();
    }
}

bool Host::Pause(std::int64_t ms)
{
    const std::int64_t until = MonotonicMs() + ms;
    for (;;) {
        if (TakeSignals())
            return false;
        const std::int64_t left = until - MonotonicMs();
        if (left <= 0)
            return true;
        pollfd p{signals_.fd(), POLLIN, 0};
        poll(&p, 1, int(std::min<std::int64_t>(left, 60000)));
    }
}

// A stop the service reported, a stop on its way, or SIGTERM: the service is not restarted.
bool Host::EndedCleanly(int status) const
{
    if (stopping_ || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        return true;
    auto history = ReadHistory(name_);
    if (history.empty())
        return false;
    const DWORD last = history.back().status.dwCurrentState;
    return last == SERVICE_STOPPED || last == SERVICE_STOP_PENDING;
}

int Host::Run()
{
    if (fcntl(3, F_GETFD) >= 0) {
        fcntl(3, F_SETFD, FD_CLOEXEC);
        starter_.Reset(3);
    }
    std::error_code ec;
    fs::create_directories(RunFolder(), ec);
    // One host per service; a second one (a start racing another) finds the lock taken.
    UniqueFd lock(open(ServiceFile(name_, ".host").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock) {
        Relay(LastWinError());
        return 1;
    }
    if (flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
        // A start while the other host waits for a restart's delay takes over from it: that
        // host gives the restart up, and the failure count goes on in the record. A host whose
        // service has just stopped is on its way out and is waited for. While the service's
        // dispatcher answers, the service runs.
        const ServiceRecovery other = ReadRecovery(name_);
        if (other.hostPid > 0 && other.restartAtMs)
            kill(pid_t(other.hostPid), SIGTERM);
        const std::int64_t until = MonotonicMs() + RequestTimeout().count();
        bool taken = false;
        for (;;) {
            Reply reply;
            if ((taken = flock(lock.fd(), LOCK_EX | LOCK_NB) == 0) || MonotonicMs() >= until ||
                Request(name_, "STATUS", reply) != ERROR_SERVICE_NOT_ACTIVE)
                break;
            poll(nullptr, 0, 10);
        }
        if (!taken) {
            Relay(ERROR_SERVICE_ALREADY_RUNNING);
            return 1;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_) {
        Relay(LastWinError());
        return 1;
    }
    std::vector<std::string> args = svc::StartArgsFromEnvironment();
    unsetenv("TSL_SERVICE_ARGS");

    // The count and the time of the latest failure outlive a host, for the reset period.
    rec_ = ReadRecovery(name_);
    rec_.hostPid = long(getpid());
    rec_.restartAtMs = 0;
    rec_.restarts = 0;
    Save();

    bool first = true;
    for (;;) {
        std::vector<std::string> command;
        DWORD started = RegisteredCommand(name_, command);
        if (started == ERROR_SUCCESS)
            started = StartChild(command, args);
        args.clear(); // restarts get none, as the manager's own starts after a failure
        int status = 0;
        if (started == ERROR_SUCCESS || started == ERROR_SERVICE_REQUEST_TIMEOUT) {
            // A slow start (1053) may still come up: it is watched like one that answered.
            if (first)
                Relay(started);
            status = WaitChild();
            if (EndedCleanly(status))
                break;
        } else {
            if (child_ > 0) {
                int s = 0;
                while (waitpid(child_, &s, 0) < 0 && errno == EINTR) {
                }
                child_ = -1;
            }
            if (first) {
                // The starter hears of a failed start; it is no failure of a running service.
                Relay(started);
                break;
            }
            if (stopping_ || started == ERROR_SERVICE_DISABLED || started == ERROR_SERVICE_MARKED_FOR_DELETE ||
                started == ERROR_SERVICE_DOES_NOT_EXIST || started == ERROR_SERVICE_ALREADY_RUNNING) {
                Note(name_, "not started again (error " + std::to_string(started) + ")");
                break;
            }
        }
        first = false;

        DWORD resetPeriod = 0;
        std::vector<SC_ACTION> actions;
        RegisteredFailureActions(name_, resetPeriod, actions);
        const std::int64_t now = NowMs();
        if (rec_.failures > 0 && resetPeriod != INFINITE &&
            now - rec_.lastFailureMs >= std::int64_t(resetPeriod) * 1000)
            rec_.failures = 0;
        // The last action stands for every later failure.
        SC_ACTION action;
        if (!actions.empty())
            action = actions[std::min<std::size_t>(rec_.failures, actions.size() - 1)];
        ++rec_.failures;
        rec_.lastFailureMs = now;
        rec_.lastEnd = started == ERROR_SUCCESS || started == ERROR_SERVICE_REQUEST_TIMEOUT
                           ? EndText(status)
                           : "the start failed (error " + std::to_string(started) + ")";
        rec_.lastAction = action;
        const std::string what =
            "ended without stopping (" + rec_.lastEnd + "), failure " + std::to_string(rec_.failures);
        if (action.Type != SC_ACTION_RESTART) {
            rec_.restartAtMs = 0;
            Save();
            Note(name_, what + (action.Type == SC_ACTION_NONE ? ", no action: it stays stopped"
                                                              : ", an action this manager does not carry out: it "
                                                                "stays stopped"));
            break;
        }
        rec_.restartAtMs = now + action.Delay;
        Save();
        Note(name_, what + ", restart in " + std::to_string(action.Delay) + " ms");
        if (!Pause(action.Delay)) {
            Note(name_, "stopped while waiting for the restart");
            break;
        }
        rec_.restartAtMs = 0;
        ++rec_.restarts;
        Save();
    }
    rec_.hostPid = 0;
    rec_.restartAtMs = 0;
    Save();
    return 0;
}

} // namespace

ServiceRecovery ReadRecovery(std::string_view name)
{
    ServiceRecovery r;
    std::ifstream in(ServiceFile(name, ".recovery"));
    std::string key;
    while (in >> key) {
        if (key == "failures")
            in >> r.failures;
        else if (key == "last_failure_ms")
            in >> r.lastFailureMs;
        else if (key == "action") {
            DWORD type = 0;
            in >> type >> r.lastAction.Delay;
            r.lastAction.Type = SC_ACTION_TYPE(type);
        } else if (key == "restarts")
            in >> r.restarts;
        else if (key == "restart_at_ms")
            in >> r.restartAtMs;
        else if (key == "host")
            in >> r.hostPid;
        else if (key == "last_end") {
            std::getline(in >> std::ws, r.lastEnd);
            continue;
        }
        in.ignore(1 << 16, '\n');
    }
    return r;
}

int WriteRecovery(std::string_view name, const ServiceRecovery& r)
{
    std::string text = "failures " + std::to_string(r.failures) + "\nlast_failure_ms " +
                       std::to_string(r.lastFailureMs) + "\nlast_end " + r.lastEnd + "\naction " +
                       std::to_string(DWORD(r.lastAction.Type)) + " " + std::to_string(r.lastAction.Delay) +
                       "\nrestarts " + std::to_string(r.restarts) + "\nrestart_at_ms " + std::to_string(r.restartAtMs) +
                       "\nhost " + std::to_string(r.hostPid) + "\n";
    return WriteFileAtomic(ServiceFile(name, ".recovery").string(), text);
}

} // namespace svc

int RunServiceHost(const std::string& serviceName)
{
    if (!svc::ValidServiceName(serviceName))
        return 2;
    return svc::Host(serviceName).Run();
}

} // namespace tsl
