// The crash reporter's in-process side: settings, the fault handler and the crash log.
//
// Everything the fault handler reads lives in fixed buffers filled at set-up. The handler
// writes with async-signal-safe calls only (open, write, mkdir, pipe2, _Fork, execve,
// waitpid, nanosleep) and takes no lock: the faulting thread may hold any of them.
#include "platform/crashreport.h"

#include "platform/atomicfile.h"
#include "platform/crash_record.h"
#include "platform/fd.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

// execve takes its environment explicitly, so the helper gets this process's environment through
// environ.
extern char** environ;

namespace tsl {

namespace {
namespace fs = std::filesystem;
using crashrec::SafeBuf;

// Capacities of the fixed tables in g; additions beyond them are refused.
constexpr int kMaxFiles = 16;
constexpr int kMaxRegs = 8;
constexpr int kMaxTexts = 16;
constexpr int kMaxFrames = 64;
// How long a fault waits for the helper to write the report.
constexpr long long kHelperTimeoutMs = 30000;
// Size of every path buffer, terminator included; CopyText cuts longer paths to fit.
constexpr std::size_t kPath = 4096;

// A registry key to export, and the name of the attachment it goes into.
struct RegSlot {
    char name[256];
    char key[1024];
};
// An extra secret rule: a value name, matched only under keys that end with keySuffix, or under
// any key when the suffix is empty.
struct SecretSlot {
    char keySuffix[512];
    char valueName[256];
};
// The UTF-8 message text of one event id in one language, passed to the helper only for the queued
// event's id.
struct TextSlot {
    DWORD id;
    LANGID language;
    char text[2048];
};

// Zero-initialised, no constructors: usable from the first instruction to the last.
struct CrashSettings {
    char reportFolder[kPath];
    char appName[256];
    char email[256];
    char url[256];
    char helper[kPath];
    int activity;
    DWORD dumpType;
    DWORD flags;
    int reportFormat;
    char files[kMaxFiles][kPath];
    // Atomic because BT_AddLogFile claims slots without a lock. The count can briefly exceed
    // kMaxFiles, so readers clamp it.
    std::atomic<int> fileCount;
    RegSlot regs[kMaxRegs];
    int regCount;
    SecretSlot secrets[16];
    int secretCount;
    TextSlot texts[kMaxTexts];
    int textCount;
    // hook and hookParam are set without a lock and read on the fault path, hence atomic.
    std::atomic<BT_ErrHandler> hook;
    std::atomic<INT_PTR> hookParam;
    // The event the hook queued.
    std::atomic<int> eventSet;
    // These event fields are valid for BuildRecord only while eventSet is 1; QueueCrashEvent
    // clears it before rewriting them.
    char eventSource[256];
    char eventInsertion[kPath];
    WORD eventType;
    DWORD eventId;
    // Fault state.
    std::atomic<long> reporter; // thread id of the thread reporting a fault, 0 when none
    char exception[2048];       // what the terminate handler found
    // Changed only under g_setupLock, by install and uninstall.
    bool installed;
    // Holds the record sent to the helper. WriteFirstReport borrows it earlier to build the report
    // path.
    char record[64 * 1024];
    // Staging buffer for the first report and, after that, for the stderr line.
    char report[32 * 1024];
    // Path of this fault's entry folder, filled by MakeEntry.
    char entry[kPath];
};
// Static storage, so every field is zero before any constructor or set-up call runs.
CrashSettings g;
std::mutex g_setupLock; // set-up calls only, never the fault path

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// g_previous[i] holds the disposition that kSignals[i] had before install; uninstall puts it back.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::terminate_handler g_previousTerminate = nullptr;
// sigaltstack applies only to the thread that calls BT_InstallSehFilter.
alignas(16) char g_altStack[64 * 1024];

// Copies at most size - 1 bytes and always writes the terminator, so size must be at least 1. A
// null src gives an empty string. For example, size 4 and "hello" give "hel".
void CopyText(char* dest, std::size_t size, const char* src)
{
    std::size_t n = 0;
    if (src)
        while (src[n] && n + 1 < size)
            ++n;
    std::memcpy(dest, src ? src : "", n);
    dest[n] = '\0';
}

// The kernel thread id, used to tell the reporting thread apart from the others.
long ThreadId()
{
    return long(syscall(SYS_gettid));
}

void Sleep5ms()
{
    timespec ts{0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// Uses the monotonic clock, so a change to the wall clock neither shortens nor stretches the
// helper deadline.
long long MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Entry folder "<app>_<yyyymmdd>_<hhmmss>_<pid>" below the report folder, made 0700.
bool MakeEntry(const timespec& now)
{
    // With no report folder set there is no entry, so no report and no helper.
    if (!g.reportFolder[0])
        return false;
    int y, mo, d, h, mi, s;
    crashrec::UtcFields(now.tv_sec, y, mo, d, h, mi, s);
    // Ten names are tried. For example, app "My App" with pid 4321 gives
    // "My_App_<date>_<time>_4321", and if that exists the next try adds "_2". Any mkdir error
    // other than EEXIST stops at once.
    for (int attempt = 0; attempt < 10; ++attempt) {
        SafeBuf b(g.entry, sizeof g.entry);
        b.Add(g.reportFolder);
        // Adds a slash only when the folder does not already end with one.
        if (b.len && g.entry[b.len - 1] != '/')
            b.Add("/");
        const char* app = g.appName[0] ? g.appName : "program";
        for (const char* p = app; *p; ++p) {
            char c = *p;
            bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
            b.AddChar(plain ? c : '_');
        }
        b.AddChar('_');
        b.AddNum(std::uint64_t(y), 10, 4);
        b.AddNum(std::uint64_t(mo), 10, 2);
        b.AddNum(std::uint64_t(d), 10, 2);
        b.AddChar('_');
        b.AddNum(std::uint64_t(h), 10, 2);
        b.AddNum(std::uint64_t(mi), 10, 2);
        b.AddNum(std::uint64_t(s), 10, 2);
        b.AddChar('_');
        b.AddNum(std::uint64_t(getpid()), 10, 1);
        if (attempt) {
            b.AddChar('_');
            b.AddNum(std::uint64_t(attempt + 1), 10, 1);
        }
        // A cut-off path would name a different folder, so overflow gives up instead.
        if (b.overflow)
            return false;
        if (mkdir(g.entry, 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The first report, written by the handler itself; the helper replaces it with the whole one.
void WriteFirstReport(int sig, const siginfo_t* info, void* const* frames, int frameCount, const timespec& now)
{
    SafeBuf path(g.record, sizeof g.record); // the record buffer is free until the helper starts
    path.Add(g.entry);
    path.Add("/report.xml");
    // O_EXCL creates the file only if it is absent, so an existing file or link in the entry is
    // never written through.
    int fd = open(g.record, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    SafeBuf b(g.report, sizeof g.report);
    b.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report complete=\"no\">\n  <application name=\"");
    b.AddXml(g.appName);
    b.Add("\"/>\n  <error signal=\"");
    b.AddNum(std::uint64_t(sig), 10, 1);
    b.Add("\" name=\"");
    b.Add(crashrec::SignalName(sig));
    b.Add("\"");
    // info is null on the terminate path, and then code and address are left out.
    if (info) {
        b.Add(" code=\"");
        b.AddSigned(info->si_code);
        b.Add("\" address=\"0x");
        b.AddNum(std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)), 16, 1);
        b.Add("\"");
    }
    b.Add(">");
    // g.exception is empty unless OnTerminate filled it.
    b.AddXml(g.exception);
    b.Add("</error>\n  <process id=\"");
    b.AddNum(std::uint64_t(getpid()), 10, 1);
    b.Add("\" thread=\"");
    b.AddNum(std::uint64_t(ThreadId()), 10, 1);
    b.Add("\"/>\n  <time utc=\"");
    b.AddUtc(now.tv_sec);
    b.Add("\"/>\n  <backtrace>\n");
    // Only raw addresses are written here; the helper adds modules and function names.
    for (int i = 0; i < frameCount; ++i) {
        b.Add("    <frame address=\"0x");
        b.AddNum(std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[i])), 16, 1);
        b.Add("\"/>\n");
    }
    b.Add("  </backtrace>\n</report>\n");
    WriteAll(fd, g.report, b.len);
    close(fd);
}

// The fault record for the helper (crash_record.h describes the lines).
std::size_t BuildRecord(int sig, const siginfo_t* info, void* const* frames, int frameCount, const timespec& now)
{
    // Returns 0 when the record did not fit g.record, so RunHelper skips the helper rather than
    // send a cut record.
    SafeBuf b(g.record, sizeof g.record);
    b.Add("TSLCRASH 1\n");
    b.Field("pid", std::uint64_t(getpid()));
    b.Field("tid", std::uint64_t(ThreadId()));
    b.Field("signal", std::uint64_t(sig));
    if (info) {
        b.Key("code");
        b.AddSigned(info->si_code);
        b.AddChar('\n');
        b.Key("address");
        b.Add("0x");
        b.AddNum(std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)), 16, 1);
        b.AddChar('\n');
    }
    b.Field("time", std::uint64_t(now.tv_sec));
    b.Field("app", g.appName);
    b.Field("folder", g.reportFolder);
    b.Field("entry", g.entry);
    b.Field("activity", std::uint64_t(g.activity));
    b.Field("dump", std::uint64_t(g.dumpType));
    b.Field("flags", std::uint64_t(g.flags));
    b.Field("format", std::uint64_t(g.reportFormat));
    b.Field("email", g.email);
    b.Field("url", g.url);
    b.Field("exception", g.exception);
    for (int i = 0; i < frameCount; ++i) {
        b.Key("frame");
        b.Add("0x");
        b.AddNum(std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[i])), 16, 1);
        b.AddChar('\n');
    }
    // The file count can overshoot kMaxFiles while a BT_AddLogFile call fails, so the loop is
    // clamped.
    int files = g.fileCount.load();
    for (int i = 0; i < files && i < kMaxFiles; ++i)
        b.Field("file", g.files[i]);
    for (int i = 0; i < g.regCount; ++i) {
        b.Key("reg");
        b.AddEscaped(g.regs[i].name);
        b.AddChar('\t');
        b.AddEscaped(g.regs[i].key);
        b.AddChar('\n');
    }
    for (int i = 0; i < g.secretCount; ++i) {
        b.Key("secret");
        b.AddEscaped(g.secrets[i].keySuffix);
        b.AddChar('\t');
        b.AddEscaped(g.secrets[i].valueName);
        b.AddChar('\n');
    }
    // The event is included only once queued. Only texts for the queued id are sent, so the helper
    // registers just those.
    if (g.eventSet.load()) {
        b.Field("event.source", g.eventSource);
        b.Field("event.type", std::uint64_t(g.eventType));
        b.Field("event.id", std::uint64_t(g.eventId));
        b.Field("event.insertion", g.eventInsertion);
        for (int i = 0; i < g.textCount; ++i) {
            if (g.texts[i].id != g.eventId)
                continue;
            b.Key("event.text");
            b.AddNum(g.texts[i].language, 10, 1);
            b.AddChar('\t');
            b.AddEscaped(g.texts[i].text);
            b.AddChar('\n');
        }
    }
    b.Add("end\n");
    return b.overflow ? 0 : b.len;
}

// Starts the helper with the pipe's read end as descriptor 3 ("--fd 3") and writes the record into
// the pipe. It then waits up to kHelperTimeoutMs and kills the helper if it runs late. This
// process stays in the handler meanwhile, so the helper can read its /proc entries.
void RunHelper(std::size_t recordSize)
{
    if (!g.helper[0] || recordSize == 0)
        return;
    int fds[2];
    // O_CLOEXEC keeps both ends out of the helper, except the one placed at descriptor 3 below.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    char fdArg[] = "3";
    char dashFd[] = "--fd";
    char* argv[] = {g.helper, dashFd, fdArg, nullptr};
    // _Fork runs no atfork handlers, which could otherwise take locks in the child.
    pid_t pid = _Fork();
    if (pid == 0) {
        // If the read end already is descriptor 3, dup2 would change nothing and leave
        // close-on-exec set, so the flag is cleared directly. Otherwise dup2's copy comes without
        // it.
        if (fds[0] == 3)
            fcntl(3, F_SETFD, 0);
        else if (dup2(fds[0], 3) < 0)
            _exit(127);
        execve(g.helper, argv, environ);
        // Exit status 127 means the exec failed.
        _exit(127);
    }
    // The parent drops its read end, so the helper sees end of input once the write end is closed.
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return;
    }
    // The record fits the pipe; a helper that died early must not hold the handler up.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    WriteAll(fds[1], g.record, recordSize);
    close(fds[1]);
    long long deadline = MonotonicMs() + kHelperTimeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // r == pid means the helper has ended, r == 0 means it is still running, and any error
        // other than EINTR stops waiting.
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        if (MonotonicMs() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        // Polls every 5 ms so the deadline gets checked.
        Sleep5ms();
    }
}

// Writes one line to descriptor 2, such as "app: fatal <signal> (<exception>); crash report in
// <entry>". It uses g.report, which is free by the time this runs.
void SayOnStderr(int sig, bool haveEntry)
{
    SafeBuf b(g.report, sizeof g.report);
    b.Add(g.appName[0] ? g.appName : "program");
    b.Add(": fatal ");
    b.Add(crashrec::SignalName(sig));
    if (g.exception[0]) {
        b.Add(" (");
        b.Add(g.exception);
        b.Add(")");
    }
    if (haveEntry) {
        b.Add("; crash report in ");
        b.Add(g.entry);
    }
    b.Add("\n");
    WriteAll(2, g.report, b.len);
}

// The whole fault path; returns when the report is done (or could not be made).
void ReportFault(int sig, const siginfo_t* info)
{
    void* frames[kMaxFrames];
    int frameCount = backtrace(frames, kMaxFrames); // preloaded at install: no allocation now
    // The hook runs on the faulting thread before the entry exists. An event it queues is picked
    // up by BuildRecord.
    if (BT_ErrHandler hook = g.hook.load())
        hook(g.hookParam.load());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Without an entry nothing is written to disk; only the stderr line remains.
    bool haveEntry = MakeEntry(now);
    if (haveEntry) {
        // The first report exists even if the helper is missing, fails or times out; a successful
        // helper replaces it.
        WriteFirstReport(sig, info, frames, frameCount, now);
        RunHelper(BuildRecord(sig, info, frames, frameCount, now));
    }
    SayOnStderr(sig, haveEntry);
}

// True for the first fault; a second one in another thread waits here for the end, a
// second one in the reporting thread itself ends the process at once.
bool EnterFault()
{
    long self = ThreadId();
    long none = 0;
    // On failure, compare_exchange stores the current reporter's id in none, which the next test
    // uses.
    if (g.reporter.compare_exchange_strong(none, self))
        return true;
    // A second fault in the reporting thread itself returns false, so the caller goes straight to
    // Die.
    if (none == self)
        return false;
    // Other faulting threads block here until the reporting thread's Die ends the process.
    for (;;)
        pause();
}

// Re-raises with the default action, so the process ends with the signal's own status. _exit is
// reached only if raise returns; for SIGSEGV, signal 11, that gives 139.
void Die(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // The signal may still be blocked inside its own handler, so it is unblocked for raise to
    // deliver it now.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    if (EnterFault())
        ReportFault(sig, info);
    Die(sig);
}

void OnTerminate()
{
    // Outside a signal handler: describing the exception may allocate.
    std::string text = "uncaught exception";
    // current_exception is non-null only when terminate was reached while an exception was active.
    if (std::exception_ptr ep = std::current_exception()) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            int status = 0;
            char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
            text =
                std::string("uncaught exception ") + (name && status == 0 ? name : typeid(e).name()) + ": " + e.what();
            std::free(name);
        } catch (...) {
            text = "uncaught exception of an unknown type";
        }
    } else {
        text = "std::terminate called";
    }
    // The text is copied into the fixed buffer, so the fault path reads no heap memory.
    CopyText(g.exception, sizeof g.exception, text.c_str());
    if (EnterFault())
        ReportFault(SIGABRT, nullptr);
    Die(SIGABRT);
}

fs::path LibraryFolder()
{
    Dl_info info{};
    // dladdr finds the object containing BT_InstallSehFilter, that is this library. An unknown
    // object gives an empty path.
    if (dladdr(reinterpret_cast<void*>(&BT_InstallSehFilter), &info) && info.dli_fname)
        return fs::path(info.dli_fname).parent_path();
    return {};
}

// The helper program: set explicitly, or next to the program, next to this library, or in
// the build tree's tools folder.
std::string FindHelper()
{
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("TSL_CRASH_HELPER"); env && *env)
        candidates.emplace_back(env);
    char exe[kPath];
    // readlink writes no terminator, so the returned length is used. The - 1 leaves one byte
    // spare.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0)
        candidates.push_back(fs::path(std::string(exe, std::size_t(n))).parent_path() / "tslcrashreport");
    fs::path lib = LibraryFolder();
    if (!lib.empty()) {
        candidates.push_back(lib / "tslcrashreport");
        candidates.push_back(lib.parent_path() / "tools" / "tslcrashreport" / "tslcrashreport");
    }
    // The first executable candidate wins. It is made absolute because execve uses the path
    // exactly as stored.
    for (const auto& c : candidates)
        if (access(c.c_str(), X_OK) == 0)
            return fs::absolute(c).string();
    return {};
}

// ---------------------------------------------------------------- crash log

struct LogEntry {
    int level;
    // Local time text taken when the entry was made, so rewrites keep each entry's original time.
    std::string time;
    std::string text;
};

// All entries are also kept in memory, so the file can be rewritten whole when old ones are
// dropped. The defaults are XML with level and time, and 1000 entries.
struct CrashLog {
    std::string path;
    int format = BTLF_XML;
    // 0 means no limit, because AppendToLog and BT_SetLogSizeInEntries skip trimming then.
    DWORD maxEntries = 1000;
    DWORD flags = BTLF_SHOWLOGLEVEL | BTLF_SHOWTIMESTAMP;
    std::deque<LogEntry> entries;
};

std::mutex g_logLock;
std::vector<std::unique_ptr<CrashLog>>& Logs()
{
    // Allocated once and never freed. Handles are 1-based indexes into this vector, closed slots
    // become null, and slots are never reused.
    static auto* logs = new std::vector<std::unique_ptr<CrashLog>>;
    return *logs;
}

CrashLog* FindLog(INT_PTR handle)
{
    auto& logs = Logs();
    // Handle 1 maps to logs[0]. An out-of-range handle gives null, and so does a closed one,
    // through get() of an empty pointer.
    if (handle <= 0 || std::size_t(handle) > logs.size())
        return nullptr;
    return logs[std::size_t(handle) - 1].get();
}

const char* LevelName(int level)
{
    switch (level) {
    case BTLL_ERROR: return "error";
    case BTLL_WARNING: return "warning";
    case BTLL_IMPORTANT: return "important";
    case BTLL_INFO: return "info";
    case BTLL_VERBOSE: return "verbose";
    // Any level outside the known ones is written as "all".
    default: return "all";
    }
}

std::string LocalTimeText()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char buf[64];
    // Milliseconds come from tv_nsec, giving for example "...12:03:04.056" for 56 ms.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ts.tv_nsec / 1000000);
    return buf;
}

std::string EntryText(const CrashLog& log, const LogEntry& e)
{
    // The XML form puts one element per line. The text form turns line breaks into spaces, so each
    // entry stays one line.
    if (log.format == BTLF_XML) {
        std::string s = "  <entry";
        if (log.flags & BTLF_SHOWLOGLEVEL)
            s += std::string(" level=\"") + LevelName(e.level) + "\"";
        if (log.flags & BTLF_SHOWTIMESTAMP)
            s += " time=\"" + e.time + "\"";
        return s + ">" + crashrec::XmlEscape(e.text) + "</entry>\n";
    }
    std::string s;
    if (log.flags & BTLF_SHOWTIMESTAMP)
        s += e.time + " ";
    if (log.flags & BTLF_SHOWLOGLEVEL)
        s += std::string(LevelName(e.level)) + ": ";
    for (char c : e.text)
        s += (c == '\n' || c == '\r') ? ' ' : c;
    return s + "\n";
}

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<log>\n";
constexpr std::string_view kXmlTail = "</log>\n";

// Renders every kept entry with the current format and flags and replaces the file atomically.
bool RewriteLog(const CrashLog& log)
{
    std::string all = log.format == BTLF_XML ? std::string(kXmlHead) : std::string();
    for (const auto& e : log.entries)
        all += EntryText(log, e);
    if (log.format == BTLF_XML)
        all += kXmlTail;
    return tsl::WriteFileAtomic(log.path, all, 0600) == 0;
}

// Appends in place while the log has room; rewrites it whole when old entries go.
bool AppendToLog(CrashLog& log, LogEntry entry)
{
    bool rewrite = false;
    // A full log drops a tenth of its entries, at least one. For example, maxEntries 1000 drops
    // 100, keeping 900 plus the new one; maxEntries 5 drops 1.
    if (log.maxEntries && log.entries.size() >= log.maxEntries) {
        std::size_t drop = std::max<std::size_t>(1, log.maxEntries / 10);
        while (drop-- && !log.entries.empty())
            log.entries.pop_front();
        rewrite = true;
    }
    log.entries.push_back(std::move(entry));
    if (rewrite)
        return RewriteLog(log);
    // Opened without O_CREAT, so a deleted or unopenable file is rebuilt from memory instead.
    const UniqueFd fd(open(log.path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd)
        return RewriteLog(log);
    std::string text = EntryText(log, log.entries.back());
    off_t end = lseek(fd.fd(), 0, SEEK_END);
    off_t at = end;
    // In XML the new entry overwrites the closing "</log>\n", 7 bytes, and a fresh tail follows
    // it, so the file stays one well-formed document.
    if (log.format == BTLF_XML) {
        text += kXmlTail;
        at = end - off_t(kXmlTail.size());
    }
    const bool ok = at >= 0 && pwrite(fd.fd(), text.data(), text.size(), at) == ssize_t(text.size());
    // Any short or failed write falls back to a full rewrite.
    return ok || RewriteLog(log);
}

} // namespace

// ---------------------------------------------------------------- settings

void BT_SetReportFilePath(const char* folder)
{
    std::lock_guard lock(g_setupLock);
    std::string f = folder ? folder : "";
    // Backslashes become '/', so a folder given in Windows style still works.
    std::replace(f.begin(), f.end(), '\\', '/');
    CopyText(g.reportFolder, sizeof g.reportFolder, f.c_str());
}

void BT_SetActivityType(int type)
{
    // Plain stores without a lock; the fault path reads the value as it stands.
    g.activity = type;
}

void BT_SetDumpType(DWORD type)
{
    g.dumpType = type;
}

void BT_SetAppName(const char* name)
{
    std::lock_guard lock(g_setupLock);
    CopyText(g.appName, sizeof g.appName, name);
}

void BT_SetFlags(DWORD flags)
{
    g.flags = flags;
}

void BT_SetReportFormat(int format)
{
    g.reportFormat = format;
}

void BT_SetSupportEMail(const char* address)
{
    std::lock_guard lock(g_setupLock);
    CopyText(g.email, sizeof g.email, address);
}

void BT_SetSupportURL(const char* url)
{
    std::lock_guard lock(g_setupLock);
    CopyText(g.url, sizeof g.url, url);
}

// Finds the helper, loads the unwinder, sets the alternate stack and installs the handler for each
// signal in kSignals, plus the terminate handler. Later calls do nothing until an uninstall.
void BT_InstallSehFilter()
{
    std::lock_guard lock(g_setupLock);
    if (g.installed)
        return;
    if (!g.helper[0])
        CopyText(g.helper, sizeof g.helper, FindHelper().c_str());
    void* warm[4];
    backtrace(warm, 4); // loads the unwinder now, not in the handler
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr); // a stack overflow of this thread still reaches the handler
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = OnFatalSignal;
        // SA_ONSTACK runs the handler on g_altStack, and SA_RESETHAND restores the default action
        // when the handler is entered.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
    // The previous terminate handler is kept only so uninstall can restore it.
    g_previousTerminate = std::set_terminate(OnTerminate);
    g.installed = true;
}

void BT_UninstallSehFilter()
{
    std::lock_guard lock(g_setupLock);
    if (!g.installed)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g.installed = false;
}

bool BT_AddLogFile(const char* path)
{
    if (!path || !*path)
        return false;
    // Fault-safe: claims a slot with one atomic step and copies; no lock, no allocation.
    int n = g.fileCount.load();
    // A path that is already listed succeeds without taking a second slot.
    for (int i = 0; i < n && i < kMaxFiles; ++i)
        if (std::strcmp(g.files[i], path) == 0)
            return true;
    int slot = g.fileCount.fetch_add(1);
    if (slot >= kMaxFiles) {
        // After an overshoot the counter is set back to kMaxFiles, so failed calls do not keep
        // raising it.
        g.fileCount.store(kMaxFiles);
        return false;
    }
    CopyText(g.files[slot], kPath, path);
    return true;
}

bool BT_AddRegFile(const char* attachmentName, const char* keyText)
{
    // Both texts must be non-empty; longer ones are cut to the slot sizes.
    if (!attachmentName || !*attachmentName || !keyText || !*keyText)
        return false;
    std::lock_guard lock(g_setupLock);
    if (g.regCount >= kMaxRegs)
        return false;
    CopyText(g.regs[g.regCount].name, sizeof g.regs[0].name, attachmentName);
    CopyText(g.regs[g.regCount].key, sizeof g.regs[0].key, keyText);
    ++g.regCount;
    return true;
}

bool AddCrashSecretValue(const char* keySuffix, const char* valueName)
{
    // keySuffix may be null or empty, and CopyText then stores an empty suffix, which
    // IsCrashSecretValue matches under any key.
    if (!valueName || !*valueName)
        return false;
    std::lock_guard lock(g_setupLock);
    if (g.secretCount >= int(std::size(g.secrets)))
        return false;
    CopyText(g.secrets[g.secretCount].keySuffix, sizeof g.secrets[0].keySuffix, keySuffix);
    CopyText(g.secrets[g.secretCount].valueName, sizeof g.secrets[0].valueName, valueName);
    ++g.secretCount;
    return true;
}

bool IsCrashSecretValue(std::string_view keyPath, std::string_view valueName,
                        const std::vector<std::pair<std::string, std::string>>& extraRules)
{
    const std::string name = AsciiLower(valueName);
    // "pwd" covers "UserPwd", "passwd" the Unix spelling ("password" holds neither).
    for (std::string_view word : {"password", "passwd", "pwd", "secret", "cookie", "token"})
        if (name.find(word) != std::string::npos)
            return true;
    // "pin" must be the whole name, so names like "Spinner" are not hidden.
    if (name == "pin")
        return true;
    std::string key = AsciiLower(keyPath);
    for (const auto& [suffix, value] : extraRules) {
        std::string s = AsciiLower(suffix);
        // The suffix must match whole trailing key components. For example, "software\app" matches
        // "hkcu\software\app", where a backslash precedes it, but not "hkcu\mysoftware\app".
        bool keyMatches =
            s.empty() || (key.size() >= s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0 &&
                          (key.size() == s.size() || key[key.size() - s.size() - 1] == '\\'));
        if (keyMatches && EqualsNoCase(value, valueName))
            return true;
    }
    return false;
}

void BT_SetPreErrHandler(BT_ErrHandler handler, INT_PTR param)
{
    // The parameter is stored before the handler, and ReportFault loads the handler first, so a
    // fault that sees the new handler also sees its parameter.
    g.hookParam = param;
    g.hook = handler;
}

bool QueueCrashEvent(const char* source, WORD type, DWORD eventId, const char* insertion)
{
    if (!source || !*source)
        return false;
    // Replaces any earlier event. eventSet is 0 while the fields are rewritten, so a fault
    // meanwhile leaves the event out.
    g.eventSet = 0;
    CopyText(g.eventSource, sizeof g.eventSource, source);
    CopyText(g.eventInsertion, sizeof g.eventInsertion, insertion);
    g.eventType = type;
    g.eventId = eventId;
    g.eventSet = 1;
    return true;
}

void SetCrashEventText(DWORD eventId, LANGID language, std::wstring_view text)
{
    std::lock_guard lock(g_setupLock);
    // Converted to UTF-8 now, so the fault path only copies bytes. Once kMaxTexts slots are used,
    // a text for a new id and language is dropped.
    std::string utf8 = WideToNarrow(text);
    for (int i = 0; i < g.textCount; ++i)
        if (g.texts[i].id == eventId && g.texts[i].language == language) {
            CopyText(g.texts[i].text, sizeof g.texts[i].text, utf8.c_str());
            return;
        }
    if (g.textCount >= kMaxTexts)
        return;
    TextSlot& slot = g.texts[g.textCount++];
    slot.id = eventId;
    slot.language = language;
    CopyText(slot.text, sizeof slot.text, utf8.c_str());
}

// ---------------------------------------------------------------- crash log

INT_PTR BT_OpenLogFile(const char* path, int format)
{
    if (!path || !*path)
        return -1;
    auto log = std::make_unique<CrashLog>();
    log->path = path;
    std::replace(log->path.begin(), log->path.end(), '\\', '/');
    // Any format other than BTLF_TEXT is treated as XML.
    log->format = format == BTLF_TEXT ? BTLF_TEXT : BTLF_XML;
    // A new log starts empty (the programs remove or keep the previous one themselves).
    if (!RewriteLog(*log))
        return -1;
    std::lock_guard lock(g_logLock);
    Logs().push_back(std::move(log));
    // The handle is the log's 1-based position, and closed slots stay in place, so handles are
    // never reused.
    return INT_PTR(Logs().size());
}

bool BT_CloseLogFile(INT_PTR handle, int /*flags*/)
{
    std::lock_guard lock(g_logLock);
    auto& logs = Logs();
    if (handle <= 0 || std::size_t(handle) > logs.size() || !logs[std::size_t(handle) - 1])
        return false;
    logs[std::size_t(handle) - 1].reset(); // everything is on disk already
    return true;
}

void BT_SetLogSizeInEntries(INT_PTR handle, DWORD entries)
{
    std::lock_guard lock(g_logLock);
    if (CrashLog* log = FindLog(handle)) {
        log->maxEntries = entries;
        // Lowering the limit drops the oldest entries and rewrites the file at once. 0 removes the
        // limit without touching the file.
        if (entries && log->entries.size() > entries) {
            while (log->entries.size() > entries)
                log->entries.pop_front();
            RewriteLog(*log);
        }
    }
}

void BT_SetLogFlags(INT_PTR handle, DWORD flags)
{
    std::lock_guard lock(g_logLock);
    // Later rewrites render every kept entry with the new flags, so older lines can change form
    // when the log is trimmed.
    if (CrashLog* log = FindLog(handle))
        log->flags = flags;
}

bool BT_AppLogEntry(INT_PTR handle, int level, const char* text)
{
    // Invalid handles are refused before the time is taken and the text converted.
    if (handle <= 0)
        return false;
    // Any byte sequence becomes valid UTF-8 (other bytes read as Latin-1).
    LogEntry entry{level, LocalTimeText(), WideToNarrow(NarrowToWide(text ? text : ""))};
    std::lock_guard lock(g_logLock);
    CrashLog* log = FindLog(handle);
    return log && AppendToLog(*log, std::move(entry));
}

bool BT_AppLogEntry(INT_PTR handle, int level, const wchar_t* text)
{
    if (handle <= 0)
        return false;
    // Wide text is converted to UTF-8 and then goes through the narrow overload.
    return BT_AppLogEntry(handle, level, WideToNarrow(text ? text : L"").c_str());
}

} // namespace tsl
