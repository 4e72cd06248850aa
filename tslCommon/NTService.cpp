/*
 * Installs and removes the program as a service through the platform layer's service-manager,
 * registry and event-log calls, runs it under the dispatcher, or runs it in the console for
 * debugging. ParseStandardArgs picks the path. Without an option, StartService hands ServiceMain
 * to the dispatcher, which registers Handler, runs Initialize (and so OnInit), then the derived
 * Run, and reports SERVICE_STOPPED once Run returns. The static entry points reach the object
 * through s_pThis. The status record is shared by the service thread and the control thread and is
 * touched only under m_statusLock, while the event source is registered on first use under its own
 * lock.
 */
#include "NTService.h"

#include "Logger.h"
#include "platform/fd.h"
#include "platform/lasterror.h"
#include "platform/registry.h"
#include "platform/syscalls.h"
#include "platform/text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace tsl;

namespace ZEL {

// Set by each constructor and cleared only by the destructor of the object it points at; every
// static entry point returns without acting while it is null.
CNTService* CNTService::s_pThis = nullptr;

namespace {

// The service name is appended directly after the trailing backslash to form the key of this
// program's event source.
constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
// A trace or debug-event line is cut to kMaxLine - 1 bytes before its newline is added, so a
// written line never exceeds kMaxLine bytes.
constexpr std::size_t kMaxLine = 1024;

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
void CutUtf8(std::string& text, std::size_t max)
{
    if (text.size() <= max)
        return;
    std::size_t n = max;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back until text[n]
    // starts one. For "aé" (61 C3 A9) and max 2, text[2] is A9, n falls to 1 and only "a" stays.
    // text[n] is in range because size exceeds max here.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
}

// Copies src with its terminator into a buffer of size bytes, treating null as empty text; size
// must be at least 1, since size - 1 would otherwise wrap. For the 64-byte name buffer, at most 63
// text bytes are written.
void CopyCut(char* dest, std::size_t size, const char* src)
{
    std::string s = src ? src : "";
    CutUtf8(s, size - 1);
    std::memcpy(dest, s.c_str(), s.size() + 1);
}

// Flushes at once, so each message is out before the caller goes on or the program exits.
void Err(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

// Each id is added twice, for language 1033 (English) and 1031 (German). A %1 in a text takes the
// first insertion string passed to LogEvent.
tsl::MessageTable ServiceMessageTable()
{
    constexpr LANGID en = 1033, de = 1031;
    struct Entry {
        DWORD id;
        const wchar_t* english;
        const wchar_t* german;
    };
    static const Entry entries[] = {
        {EVMSG_INSTALLED, L"The service was successful installed.\r\n",
         L"Der Dienst wurde erfolgreich installiert.\r\n"},
        {EVMSG_REMOVED, L"The service was successful removed.\r\n", L"Der Dienst wurde erfolgreich entfernt.\r\n"},
        {EVMSG_STARTED, L"The service was successful started.\r\n", L"Der Dienst wurde erfolgreich gestartet.\r\n"},
        {EVMSG_STOPPED, L"The service was successful stopped.\r\n", L"Der Dienst wurde erfolgreich angehalten.\r\n"},
        {EVMSG_INFO, L"Info: %1\r\n", L"Info: %1\r\n"},
        {EVMSG_STOPPED_CONNECTING, L"Service stopped while connecting to tessaline server. \r\n",
         L"Der Dienst wurde bei der Verbindungsaufnahme zum tessaline Server angehalten. \r\n"},
        {EVMSG_SERVER_UNREACHABLE,
         L"The tessaline server cannot be reached. The next try follows in a few seconds.\r\n",
         L"Der tessaline Server ist nicht erreichbar. Der n\u00e4chste Versuch folgt in einigen Sekunden.\r\n"},
        {EVMSG_NOTREMOVED, L"The service could not be removed.\r\n", L"Der Dienst kann nicht entfernt werden.\r\n"},
        {EVMSG_CTRLHANDLERNOTINSTALLED, L"The control handler could not be installed.\r\n",
         L"Der Dienst konnte nicht installiert werden.\r\n"},
        {EVMSG_FAILEDINIT, L"The initialization process failed.\r\n",
         L"Die Initialisierung schlug fehl.\r\nDer Dienst kann nicht gestartet werden.\r\n"},
        {EVMSG_BADREQUEST, L"The service received an unsupported request. \r\n%1\r\n",
         L"Der Dienst hat eine nicht unterst\u00fctzte Anfrage bekommen. \r\n%1\r\n"},
        {EVMSG_OBJECT_UNAVAILABLE, L"Object %1 not available on tessaline server or \r\nobject does not match.\r\n",
         L"Objekt %1 ist auf dem tessaline Server nicht vorhanden oder\r\n"
         L"die Objeckt Beschreibung passt nicht zu diesem Dienst.\r\n"},
        {EVMSG_SERVER_STILL_UNREACHABLE,
         L"The tessaline server is still not reachable. The next try follows after a short pause.\r\n",
         L"Der tessaline Server ist weiterhin nicht erreichbar. Der n\u00e4chste Versuch folgt nach einer kurzen "
         L"Pause.\r\n"},
        {EVMSG_SERVER_UNREACHABLE_LAST,
         L"The tessaline server is still not reachable. The next try follows after a short pause.\r\n"
         L"No further entries are written for this error.\r\n",
         L"Der tessaline Server ist weiterhin nicht erreichbar. Der n\u00e4chste Versuch folgt nach einer kurzen "
         L"Pause.\r\nF\u00fcr diesen Fehler werden keine weiteren Eintr\u00e4ge geschrieben.\r\n"},
        {EVMSG_CRASHED,
         L"The program terminated unexpectedly.\r\nAn archivefile with information was generated in the folder: "
         L"%1\r\n",
         L"Das Programm wurde unerwartet beendet. \r\nEine Archivdatei mit Informationen \u00fcber das Beenden des "
         L"Programms wurde erzeugt.\r\nDie Archivdatei wurde im Ordner '%1' gespeichert.\r\n"},
    };
    tsl::MessageTable table;
    for (const Entry& e : entries) {
        table.Add(e.id, en, e.english);
        table.Add(e.id, de, e.german);
    }
    return table;
}

// Cuts name and description to fit the fixed buffers and starts the record as a stopped
// own-process service. It then registers the message table and makes this object the one the
// static callbacks reach; a later object replaces it.
CNTService::CNTService(const char* serviceName, const char* description, int major, int minor, int revision, int build)
{
    CopyCut(m_szServiceName, sizeof m_szServiceName, serviceName);
    CopyCut(m_szDescription, sizeof m_szDescription, description);
    m_iMajorVersion = major;
    m_iMinorVersion = minor;
    m_iRevision = revision;
    m_iBuildNumber = build;
    m_Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    m_Status.dwCurrentState = SERVICE_STOPPED;
    // Stop, shutdown and parameter change; pause and continue are not announced.
    m_Status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE;
    m_Status.dwWin32ExitCode = 0;
    m_Status.dwServiceSpecificExitCode = 0;
    m_Status.dwCheckPoint = 0;
    m_Status.dwWaitHint = 0;
    // Registered under the already cut name, so it matches the name LogEvent later passes to
    // RegisterEventSource.
    RegisterMessageTable(NarrowToWide(m_szServiceName), ServiceMessageTable());
    s_pThis = this;
}

// s_pThis is cleared only when it still points here, so destroying an older object leaves a newer
// one reachable.
CNTService::~CNTService()
{
    DebugMsg("CService::~CService()");
    if (m_hEventSource)
        DeregisterEventSource(m_hEventSource);
    m_hEventSource = nullptr;
    if (s_pThis == this)
        s_pThis = nullptr;
}

// The default start hook succeeds. A derived OnInit returning 0 makes Initialize log
// EVMSG_FAILEDINIT and stop, and makes debug mode skip Run.
BOOL CNTService::OnInit()
{
    DebugMsg("CService::OnInit()");
    return 1;
}

void CNTService::OnStop()
{
    DebugMsg("CService::OnStop()");
}

void CNTService::OnInterrogate()
{
    DebugMsg("CService::OnInterrogate()");
}

void CNTService::OnPause()
{
    DebugMsg("CService::OnPause()");
}

void CNTService::OnContinue()
{
    DebugMsg("CService::OnContinue()");
}

void CNTService::OnShutdown()
{
    DebugMsg("CService::OnShutdown()");
}

// Default for codes from SERVICE_USER_CONTROL_FIRST up: returning 0 makes Handler log
// EVMSG_BADREQUEST.
BOOL CNTService::OnUserControl(DWORD control)
{
    DebugMsg("CService::OnUserControl(0x%08X)", control);
    return 0;
}

std::string CNTService::ProgramPath()
{
    char buf[4096];
    // readlink writes no terminator, so exactly n bytes are taken; a failure (-1) or an empty
    // result gives an empty string.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    // Cut at a character boundary, so a 300-byte path keeps at most its first 260 bytes.
    CutUtf8(path, 260);
    return path;
}

void CNTService::WriteTrace(const std::string& text)
{
    // The thread id tells apart lines from the service thread, the control thread and the debug
    // watcher thread.
    std::string line = Format("[%s](%lu): ", m_szServiceName, static_cast<unsigned long>(gettid())) + text;
    CutUtf8(line, kMaxLine - 1);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Only argv[1] is examined, compared without regard to case, so "-I" installs like "-i". Each
// recognized option returns 1 after its work; "-d" returns only after the whole debug run has
// ended. No argument or any other text returns 0, so the caller starts the dispatcher.
BOOL CNTService::ParseStandardArgs(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return 0;
    std::string_view arg = argv[1];
    if (EqualsNoCase(arg, "-v")) {
        Err(Format("%s V %d.%d.%d (build %d)\n", m_szServiceName, m_iMajorVersion, m_iMinorVersion, m_iRevision,
                   m_iBuildNumber));
        Err(Format("The service is %s installed\n", IsInstalled() ? "currently" : "not"));
        return 1;
    }
    if (EqualsNoCase(arg, "-i")) {
        if (IsInstalled())
            Err(Format("%s is already installed\n", m_szServiceName));
        else if (Install())
            Err(Format("%s installed\n", m_szServiceName));
        else
            Err(Format("%s failed to install. Error %d\n", m_szServiceName, GetLastError()));
        return 1;
    }
    if (EqualsNoCase(arg, "-u")) {
        if (!IsInstalled())
            Err(Format("%s is not installed\n", m_szServiceName));
        else if (Uninstall())
            Err(Format("%s removed. You must delete the file yourself:\n%s\n", m_szServiceName, ProgramPath()));
        else
            Err(Format("Could not remove %s. Error %d\n", m_szServiceName, GetLastError()));
        return 1;
    }
    if (EqualsNoCase(arg, "-d")) {
        // Set before RunDebug: it routes SetStatus and DebugMsg to stdout, makes LogEvent echo
        // each event, makes IsInstalled return 0 and makes Uninstall return 1 at once.
        m_bIsDebug = 1;
        m_bIsRunning = 1;
        RunDebug();
        return 1;
    }
    return 0;
}

void CNTService::PrintUsage() const
{
    Err(Format("Usage: %s -i | -u | -d | -v\n", m_szServiceName));
    Err("  -i, -I   install the service\n"
        "  -u       remove the service\n"
        "  -d       run in this console (debug mode; Ctrl+C stops it)\n"
        "  -v       show the version and whether the service is installed\n"
        "Options are compared without regard to case. Without one, the program is started\n"
        "by the service manager (tslsc start).\n");
}

// Debug mode: Ctrl+C (SIGINT) and Ctrl+Break (SIGQUIT) are taken on a thread of their own,
// never in a signal handler, and reach the console control handler there.
void CNTService::RunDebug()
{
    // The signals must be blocked before the signalfd is made, or their default action would end
    // the process instead of queuing them on the fd. old keeps the previous mask for restoring.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &set, &old); // threads started from here on inherit it
    tsl::UniqueFd signals(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    const int sigFd = signals.fd();
    int wake[2] = {-1, -1};
    // The watcher needs both the signalfd and a wake pipe. The pipe's ends go to UniqueFd objects
    // right away, so they are closed when RunDebug returns.
    bool haveThread = signals && pipe2(wake, O_CLOEXEC) == 0;
    tsl::UniqueFd wakeRead(wake[0]), wakeWrite(wake[1]);
    std::thread console;
    if (haveThread) {
        // Without a thread the run goes on, and Ctrl+C ends the process as it would anyway.
        haveThread = tsl::sys::StartThread(console, [sigFd, wakeFd = wakeRead.fd()] {
                         for (;;) {
                             // Waits with no timeout. EINTR restarts the wait, and any other poll
                             // error ends the watcher.
                             pollfd fds[2] = {{sigFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                             if (poll(fds, 2, -1) < 0) {
                                 if (errno == EINTR)
                                     continue;
                                 return;
                             }
                             // Closing the write end after the run raises an event on the read
                             // end, which ends the thread before it handles more signals.
                             if (fds[1].revents)
                                 return;
                             signalfd_siginfo si;
                             // The fd is non-blocking, so this drains every queued signal and
                             // stops when read fails. SIGINT maps to CTRL_C_EVENT and anything
                             // else to CTRL_BREAK_EVENT, and the handler runs on this thread.
                             while (read(sigFd, &si, sizeof si) == ssize_t(sizeof si))
                                 ConsoleCtrlHandler(si.ssi_signo == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
                         }
                     }) == 0;
        // StartThread returns 0 on success. On failure, the old mask is restored at once, so the
        // signals act as they did before.
        if (!haveThread)
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    // Debug mode calls OnInit directly rather than Initialize, so no status is reported and
    // EVMSG_STARTED is not logged; a failed OnInit only sets the exit code.
    if (OnInit())
        Run();
    else
        SetFailedInit();
    // The write end is closed first so that poll wakes. The thread is joined before the read end
    // it polls is closed.
    if (haveThread) {
        wakeWrite.Close(); // the thread sees the end and returns
        console.join();
        wakeRead.Close();
    }
    if (signals) {
        signalfd_siginfo si;
        while (read(sigFd, &si, sizeof si) == ssize_t(sizeof si)) {
        } // a late Ctrl+C is spent, not left to end the program afterwards
        signals.Close();
    }
    // Restored only after the signalfd was drained and closed, so a signal that came during the
    // run does not act once it is unblocked.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Runs on the watcher thread while Run goes on in the caller's thread, so OnStop and OnShutdown
// must tolerate running alongside Run. With no object the event counts as handled;
// CTRL_CLOSE_EVENT and other codes return 0.
BOOL CNTService::ConsoleCtrlHandler(DWORD ctrlType)
{
    CNTService* service = s_pThis;
    if (!service)
        return 1;
    switch (ctrlType) {
    case CTRL_C_EVENT:
        service->OnStop();
        service->LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STOPPED);
        return 1;
    case CTRL_BREAK_EVENT:
        service->OnShutdown();
        service->LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STOPPED);
        return 1;
    default: return 0;
    }
}

// Installed means the manager can open the service for query; debug mode, or a manager that cannot
// be opened, gives 0.
BOOL CNTService::IsInstalled()
{
    if (m_bIsDebug)
        return 0;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    BOOL result = 0;
    if (SC_HANDLE service = OpenService(manager, m_szServiceName, SERVICE_QUERY_CONFIG)) {
        result = 1;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

// Creates an auto-start own-process service for this program's path. It then registers the program
// as its event source and sets the description and failure actions. A failing step closes the
// handles and returns 0 with its error as the last error; a service already created stays in
// place.
BOOL CNTService::Install()
{
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        Err("OpenSCManager failed");
        return 0;
    }
    std::string path = ProgramPath();
    SC_HANDLE service = CreateService(manager, m_szServiceName, m_szServiceName, SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path.c_str(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    // A code of 0 means the failed call set the last error itself, while registry calls return
    // their error, which is passed in. The error is saved before the handles are closed, so the
    // close calls cannot replace it.
    auto fail = [&](const char* text, DWORD code) {
        DWORD saved = code ? code : GetLastError();
        Err(text);
        if (service)
            CloseServiceHandle(service);
        CloseServiceHandle(manager);
        SetLastError(saved);
        return 0;
    };
    if (!service)
        return fail("CreateService failed", 0);

    RegKey source;
    if (LONG rc = source.Create(HKEY_LOCAL_MACHINE, std::string(kEventLogKey) + m_szServiceName, KEY_ALL_ACCESS))
        return fail("RegCreateKey failed", DWORD(rc));
    // The program itself carries the message table.
    if (LONG rc = source.SetString("EventMessageFile", path, REG_EXPAND_SZ))
        return fail("RegSetValueEx failed", DWORD(rc));
    if (LONG rc =
            source.SetDword("TypesSupported", EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE))
        return fail("RegSetValueEx failed", DWORD(rc));
    source.Close();

    SERVICE_DESCRIPTION description;
    description.lpDescription = m_szDescription;
    if (!ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description))
        return fail("ChangeServiceConfig2 failed", 0);
    // Restart after 120000 ms on the first and second failure and do nothing after the third; the
    // failure count resets after 172800 seconds, two days.
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 120000}, {SC_ACTION_RESTART, 120000}, {SC_ACTION_NONE, 0}};
    SERVICE_FAILURE_ACTIONS failure;
    failure.dwResetPeriod = 172800;
    failure.lpRebootMsg = nullptr;
    failure.lpCommand = nullptr;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    if (!ChangeServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        return fail("ChangeServiceConfig2 failed", 0);

    LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_INSTALLED, m_szServiceName);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 1;
}

// In debug mode this succeeds without doing anything. Otherwise it deletes the service and logs
// the outcome. The event-source key is deleted even when the service could not be opened or
// deleted. The last error left is that of OpenService or DeleteService, or ERROR_SUCCESS.
BOOL CNTService::Uninstall()
{
    if (m_bIsDebug)
        return 1;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        Err("OpenSCManager failed");
        return 0;
    }
    BOOL result = 0;
    DWORD error = ERROR_SUCCESS;
    if (SC_HANDLE service = OpenService(manager, m_szServiceName, SERVICE_DELETE)) {
        if (DeleteService(service)) {
            // Logged while the event source still exists; its registry key is deleted below.
            LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_REMOVED, m_szServiceName);
            result = 1;
        } else {
            error = GetLastError();
            LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_NOTREMOVED, m_szServiceName);
        }
        CloseServiceHandle(service);
    } else {
        error = GetLastError();
    }
    // The event source goes in every case.
    RegKey application;
    if (application.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                         KEY_ALL_ACCESS) == ERROR_SUCCESS)
        application.DeleteTree(m_szServiceName);
    CloseServiceHandle(manager);
    SetLastError(error);
    return result;
}

// Texts are counted up to the first null, so a null text2 drops text3 as well. Returns 1 only when
// a source exists and ReportEvent succeeds.
BOOL CNTService::LogEvent(WORD eventType, DWORD eventId, const char* text1, const char* text2, const char* text3)
{
    const char* texts[3] = {text1, text2, text3};
    int count = 0;
    while (count < 3 && texts[count])
        ++count;
    if (m_bIsDebug) {
        // For example, type 4 with id 1002 and text "svc" prints LogEvent(0004, 000003ea, "svc").
        std::string line = Format("LogEvent(%04x, %08x", unsigned(eventType), eventId);
        for (int i = 0; i < count; ++i)
            line += Format(", \"%s\"", texts[i]);
        line += ")";
        CutUtf8(line, kMaxLine - 1);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    DWORD saved = GetLastError(); // callers still report the error of their own call
    HEVENTSOURCE source;
    {
        // Registered on first use; the control thread and the service thread may both be first.
        std::lock_guard lock(m_eventSourceLock);
        if (!m_hEventSource)
            m_hEventSource = RegisterEventSource(nullptr, NarrowToWide(m_szServiceName).c_str());
        source = m_hEventSource;
    }
    BOOL result = 0;
    if (source) {
        std::vector<std::wstring> strings;
        for (int i = 0; i < count; ++i)
            strings.push_back(NarrowToWide(texts[i]));
        result = ReportEvent(source, eventType, 0, eventId, strings) ? 1 : 0;
    }
    SetLastError(saved);
    return result;
}

BOOL CNTService::StartService()
{
    DebugMsg("Calling StartServiceCtrlDispatcher()");
    // The table ends with a null entry; the dispatcher calls ServiceMain for the service under
    // this name.
    SERVICE_TABLE_ENTRY table[] = {{m_szServiceName, ServiceMain}, {nullptr, nullptr}};
    BOOL result = StartServiceCtrlDispatcher(table);
    DebugMsg("Returned from StartServiceCtrlDispatcher()");
    return result;
}

// Sets START_PENDING before the control handler exists, so the first report already carries it. If
// RegisterServiceCtrlHandler fails, the failure is logged and no status is ever reported.
// m_bIsRunning is set only after a successful start, and SERVICE_STOPPED is reported both when
// Initialize fails and when Run returns.
void CNTService::ServiceMain(DWORD /*argc*/, char** /*argv*/)
{
    CNTService* self = s_pThis;
    if (!self)
        return;
    self->DebugMsg("Entering CService::ServiceMain()");
    {
        std::lock_guard<std::mutex> guard(self->m_statusLock);
        self->m_Status.dwCurrentState = SERVICE_START_PENDING;
    }
    self->m_hServiceStatus = RegisterServiceCtrlHandler(self->m_szServiceName, Handler);
    if (!self->m_hServiceStatus) {
        self->LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_CTRLHANDLERNOTINSTALLED);
        return;
    }
    SetLastError(ERROR_SUCCESS);
    self->ClearProgress();
    if (self->Initialize()) {
        self->m_bIsRunning = 1;
        self->Run();
    }
    self->SetStatus(SERVICE_STOPPED);
    self->DebugMsg("Leaving CService::ServiceMain()");
}

// OnInit may advance the check point and wait hint, so ClearProgress runs after it and the final
// report carries zeros. On failure, SetFailedInit must follow ClearProgress, which would otherwise
// reset the exit code to 0 before STOPPED is reported.
BOOL CNTService::Initialize()
{
    DebugMsg("Entering CNTService::Initialize()");
    SetStatus(SERVICE_START_PENDING);
    BOOL ok = OnInit();
    ClearProgress();
    if (!ok) {
        LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_FAILEDINIT, m_szServiceName);
        SetFailedInit();
        SetStatus(SERVICE_STOPPED);
        return 0;
    }
    LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STARTED, m_szServiceName);
    SetStatus(SERVICE_RUNNING);
    DebugMsg("Leaving CNTService::Initialize()");
    return 1;
}

// The record is copied under the lock so the debug trace prints one consistent snapshot. The log
// call runs outside that lock, and only when both log and guard are set.
void CNTService::SetStatus(DWORD state)
{
    SERVICE_STATUS status;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_Status.dwCurrentState = state;
        status = m_Status;
    }
    if (m_pMainLog && m_pMainLogGuard)
        (*m_pMainLogGuard)([&] { m_pMainLog->Log(5, "SetStatus(%d)", state); });
    if (m_bIsDebug) {
        const void* h = m_hServiceStatus;
        DebugMsg("CService::SetStatus(%p, dwCurrentState=%lu)", h, status.dwCurrentState);
        DebugMsg("CService::SetStatus(%p, dwCheckPoint=%lu)", h, status.dwCheckPoint);
        DebugMsg("CService::SetStatus(%p, dwServiceSpecificExitCode=%lu)", h, status.dwServiceSpecificExitCode);
        DebugMsg("CService::SetStatus(%p, dwWaitHint=%lu)", h, status.dwWaitHint);
        DebugMsg("CService::SetStatus(%p, dwWin32ExitCode=%lu)", h, status.dwWin32ExitCode);
    } else {
        ReportStatus();
    }
}

SERVICE_STATUS CNTService::Status() const
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    return m_Status;
}

// Takes effect with the next SetStatus or Handler report, not by itself.
void CNTService::SetCheckPoint(DWORD checkPoint, DWORD waitHint)
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_Status.dwCheckPoint = checkPoint;
    m_Status.dwWaitHint = waitHint;
}

void CNTService::NextCheckPoint()
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    ++m_Status.dwCheckPoint;
}

void CNTService::SetFailedInit()
{
    // A start that failed says so in the exit code; the reason is in the event log.
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_Status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    m_Status.dwServiceSpecificExitCode = 1;
}

int CNTService::ProcessExitCode() const
{
    const DWORD code = Status().dwWin32ExitCode;
    // Exit codes up to 255 pass through and larger ones become 1; a failed start's 1066 becomes 1.
    return code <= 255 ? int(code) : 1;
}

// Called before and after OnInit, so each state report starts from zero progress and no stale exit
// code.
void CNTService::ClearProgress()
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_Status.dwWin32ExitCode = 0;
    m_Status.dwCheckPoint = 0;
    m_Status.dwWaitHint = 0;
}

void CNTService::ReportStatus()
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    SetServiceStatus(m_hServiceStatus, &m_Status);
}

// Runs on the control thread. Only STOP changes the state, to STOP_PENDING, before OnStop; the
// final STOPPED comes from ServiceMain after Run returns. Every control ends with a report of the
// current record, which is also how INTERROGATE is answered.
void CNTService::Handler(DWORD control)
{
    CNTService* self = s_pThis;
    if (!self)
        return;
    self->DebugMsg("CService::Handler(%lu)", control);
    switch (control) {
    case SERVICE_CONTROL_STOP:
        self->SetStatus(SERVICE_STOP_PENDING);
        self->OnStop();
        self->LogEvent(EVENTLOG_INFORMATION_TYPE, EVMSG_STOPPED);
        break;
    case SERVICE_CONTROL_PAUSE: self->OnPause(); break;
    case SERVICE_CONTROL_CONTINUE: self->OnContinue(); break;
    case SERVICE_CONTROL_INTERROGATE: self->OnInterrogate(); break;
    case SERVICE_CONTROL_SHUTDOWN: self->OnShutdown(); break;
    case SERVICE_CONTROL_PARAMCHANGE:
        // Announced in the accepted controls, so taken; the settings are read at start.
        break;
    default: {
        std::string text = Format("%08x", control);
        // Codes below SERVICE_USER_CONTROL_FIRST that no case takes are logged as bad without
        // asking OnUserControl; for example, 0x80 is logged as 00000080.
        bool handled = control >= SERVICE_USER_CONTROL_FIRST && self->OnUserControl(control);
        if (!handled)
            self->LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_BADREQUEST, text.c_str());
        break;
    }
    }
    self->DebugMsg("Updating status (%lu, %lu)",
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(self->m_hServiceStatus)),
                   self->Status().dwCurrentState);
    self->ReportStatus();
}

} // namespace ZEL
