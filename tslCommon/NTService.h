// The service frame: one console program that installs and removes itself as a service,
// runs under the service manager, or runs in the console for debugging ("-d").
// Exactly one object per process; the static entry points reach it through s_pThis.
#pragma once
#include "LogGuard.h"
#include "ProcessUtils.h"
#include "platform/eventlog.h"
#include "platform/format.h"
#include "platform/services.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace ZEL {

using tsl::BOOL;
using tsl::WORD;

class CLogger;

// The console control events that the debug mode handles.
inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;

class CNTService {
public:
    // Names longer than 63 and descriptions longer than 1023 characters are cut.
    CNTService(const char* serviceName, const char* description, int major, int minor, int revision, int build);
    virtual ~CNTService();
    CNTService(const CNTService&) = delete;
    CNTService& operator=(const CNTService&) = delete;

    // The service's work; returns when the service ends.
    virtual void Run() = 0;
    virtual BOOL OnInit();
    virtual void OnStop();
    virtual void OnInterrogate();
    virtual void OnPause();
    virtual void OnContinue();
    virtual void OnShutdown();
    // True when the code was handled.
    virtual BOOL OnUserControl(DWORD control);

    // True when the command line was handled ("-v", "-i", "-u", "-d"); false when the
    // dispatcher is to be started.
    BOOL ParseStandardArgs(int argc, char** argv);
    // The options of ParseStandardArgs on standard error, for a program started from a shell
    // with none of them: the dispatcher then finds no service manager.
    void PrintUsage() const;
    BOOL IsInstalled();
    BOOL Install();
    BOOL Uninstall();
    // Up to three insertion texts, counted from the first.
    BOOL LogEvent(WORD eventType, DWORD eventId, const char* text1 = nullptr, const char* text2 = nullptr,
                  const char* text3 = nullptr);
    BOOL StartService();
    // Sets the state and reports the whole record.
    void SetStatus(DWORD state);
    // The status record as it stands. The service thread writes it while the control thread
    // reports it, so it is only read and written under its lock.
    tsl::SERVICE_STATUS Status() const;
    // The process exit code: the Win32 exit code, or 1 where that does not fit the 8 bits
    // that a Linux process hands back (a failed start reports 1066).
    int ProcessExitCode() const;
    // Check point and wait hint of a pending state, reported with the next status.
    void SetCheckPoint(DWORD checkPoint, DWORD waitHint);
    void NextCheckPoint();
    BOOL Initialize();

    // A trace line "[name](thread): text", at most 1024 characters, shown in debug mode only.
    template <class... A>
    void DebugMsg(std::string_view format, const A&... args)
    {
        if (m_bIsDebug)
            WriteTrace(tsl::Format(format, args...));
    }

    static void ServiceMain(DWORD argc, char** argv);
    static void Handler(DWORD control);
    // Ctrl+C stops, Ctrl+Break shuts down; true when the event was handled.
    static BOOL ConsoleCtrlHandler(DWORD ctrlType);

    // The program's main log, where SetStatus notes each state at debug level (through the
    // log's guard: a status report never fails on the log); none by default.
    void SetMainLog(ZEL::CLogger* log, ZEL::CLogGuard* guard)
    {
        m_pMainLog = log;
        m_pMainLogGuard = guard;
    }
    template <class L>
    void SetMainLog(ZEL::CGuardedLogger<L>& log)
    {
        SetMainLog(&log.Unguarded(), &log.Guard());
    }
    // The program's full path (at most 260 characters).
    static std::string ProgramPath();

    static CNTService* s_pThis;

    char m_szServiceName[64] = {};
    char m_szDescription[1024] = {};
    int m_iMajorVersion = 0;
    int m_iMinorVersion = 0;
    int m_iRevision = 0;
    int m_iBuildNumber = 0;
    tsl::SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
    BOOL m_bIsDebug = 0;
    std::atomic<BOOL> m_bIsRunning{0};
    CEvent m_hStopEvent{true, false};
    tsl::HEVENTSOURCE m_hEventSource = nullptr;

private:
    void WriteTrace(const std::string& text);
    void RunDebug();
    // Resets exit code, check point and wait hint.
    void ClearProgress();
    // A failed OnInit: Win32 exit code 1066 (the service's own error, told in the event log).
    void SetFailedInit();
    // Hands the record to the service manager under the lock, so that reports keep their order.
    void ReportStatus();

    mutable std::mutex m_statusLock;
    tsl::SERVICE_STATUS m_Status;

    ZEL::CLogger* m_pMainLog = nullptr;
    ZEL::CLogGuard* m_pMainLogGuard = nullptr;
    std::mutex m_eventSourceLock;
};

// The frame's event ids (the program's message table, German and English).
inline constexpr DWORD EVMSG_INSTALLED = 1000;
inline constexpr DWORD EVMSG_REMOVED = 1001;
inline constexpr DWORD EVMSG_STARTED = 1002;
inline constexpr DWORD EVMSG_STOPPED = 1003;
inline constexpr DWORD EVMSG_INFO = 0x400007D0;
inline constexpr DWORD EVMSG_STOPPED_CONNECTING = 0x80000BB9;
inline constexpr DWORD EVMSG_SERVER_UNREACHABLE = 0x80000BBC;
inline constexpr DWORD EVMSG_NOTREMOVED = 0xC0000FA0;
inline constexpr DWORD EVMSG_CTRLHANDLERNOTINSTALLED = 0xC0000FA1;
inline constexpr DWORD EVMSG_FAILEDINIT = 0xC0000FA2;
inline constexpr DWORD EVMSG_BADREQUEST = 0xC0000FA3;
inline constexpr DWORD EVMSG_OBJECT_UNAVAILABLE = 0xC0000FAA;
inline constexpr DWORD EVMSG_SERVER_STILL_UNREACHABLE = 0xC0000FB2;
inline constexpr DWORD EVMSG_SERVER_UNREACHABLE_LAST = 0xC0000FB3;
inline constexpr DWORD EVMSG_CRASHED = 0xC0000FB6;

// The message table that the service program carries for its event source.
tsl::MessageTable ServiceMessageTable();

} // namespace ZEL
