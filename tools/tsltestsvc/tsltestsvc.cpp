// A small service on the service frame, for tests and the demo. It starts like the proxy
// (crash reporter first, then the frame's command line) and notes every call of the frame in a
// journal, <machine root>/tsltestsvc.journal, so a test can follow what reached it.
//
//   tsltestsvc -i | -u | -v | -d   install, remove, version, run in the console
//   tsltestsvc crash segv|throw    set up like the proxy, open the main log, then fail
//
// Settings (HKLM SOFTWARE\Zelvant Datentechnik\tessaline\tslTestSvc\Parameters):
//   "FailInit" (DWORD 1): OnInit fails.
// User controls 128-133 are taken, 140 crashes with SIGSEGV, 141 throws an exception that
// nobody catches, 142 ends the process with exit code 3 in the middle of its run, 143 stops
// the service as if its work were done; every other code is refused.
#include "tslCommon/CrashReport.h"
#include "tslCommon/Logger.h"
#include "tslCommon/NTService.h"
#include "platform/machine.h"
#include "platform/registry.h"

#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

using namespace ZEL;

namespace {

std::mutex g_journalLock;

void Journal(const std::string& line)
{
    std::lock_guard lock(g_journalLock);
    std::ofstream out(tsl::MachineRoot() / "tsltestsvc.journal", std::ios::app);
    out << line << "\n";
}

ZEL::CGuardedLogger<>& MainLog()
{
    static auto* log = new ZEL::CGuardedLogger<>;
    return *log;
}

void OpenMainLog()
{
    auto& log = MainLog();
    std::error_code ec;
    std::filesystem::create_directories(tsl::MachineRoot() / "log", ec);
    log.SetPath((tsl::MachineRoot() / "log").string());
    log.SetFileName("tslTestSvc-%Y-%m-%d.log");
    log.SetLevel(6);
    log.Open();
    log.Log(2, "main log open");
}

[[noreturn]] void Crash(const std::string& kind)
{
    if (kind == "throw")
        throw std::runtime_error("test failure on purpose");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

class CTestService : public CNTService {
public:
    CTestService() : CNTService("tslTestSvc", "tessaline test service", 1, 2, 3, 4) {}

    BOOL OnInit() override
    {
        CNTService::OnInit();
        Journal("OnInit");
        tsl::RegKey key;
        if (key.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslTestSvc\\Parameters") ==
                tsl::ERROR_SUCCESS &&
            key.DwordOr("FailInit", 0))
            return 0;
        OpenMainLog();
        SetMainLog(MainLog());
        return 1;
    }

    void Run() override
    {
        Journal("Run");
        m_hStopEvent.Wait(INFINITE);
        // Winding down takes a moment, reported as the proxy does.
        for (DWORD step = 1; step <= 2; ++step) {
            SetCheckPoint(step, 1000);
            SetStatus(tsl::SERVICE_STOP_PENDING);
        }
        SetCheckPoint(0, 0);
        Journal("Run ends");
    }

    void OnStop() override
    {
        CNTService::OnStop();
        Journal("OnStop");
        m_bIsRunning = 0;
        m_hStopEvent.Set();
    }

    void OnShutdown() override
    {
        CNTService::OnShutdown();
        Journal("OnShutdown");
        m_bIsRunning = 0;
        m_hStopEvent.Set();
    }

    void OnInterrogate() override
    {
        CNTService::OnInterrogate();
        Journal("OnInterrogate");
    }

    void OnPause() override { Journal("OnPause"); }
    void OnContinue() override { Journal("OnContinue"); }

    BOOL OnUserControl(DWORD control) override
    {
        CNTService::OnUserControl(control);
        Journal("OnUserControl " + std::to_string(control));
        if (control == 140)
            Crash("segv");
        if (control == 141)
            Crash("throw");
        if (control == 142)
            _exit(3);
        if (control == 143) {
            m_bIsRunning = 0;
            m_hStopEvent.Set(); // Run returns and the frame reports the stop
        }
        return (control >= 128 && control <= 133) || control == 143;
    }
};

} // namespace

int main(int argc, char** argv)
{
    tsl::INT_PTR crashLog = SetupCrashReport(CrashReportProgram::Proxy);
    tsl::BT_AppLogEntry(crashLog, tsl::BTLL_INFO, "Entering main function");
    if (argc == 3 && std::strcmp(argv[1], "crash") == 0) {
        OpenMainLog();
        Crash(argv[2]);
    }
    tsl::BT_AppLogEntry(crashLog, tsl::BTLL_INFO, "Create service object");
    int exitCode = 0;
    {
        CTestService service;
        if (!service.ParseStandardArgs(argc, argv)) {
            tsl::BT_AppLogEntry(crashLog, tsl::BTLL_INFO, "Start service");
            if (!service.StartService())
                Journal("dispatcher failed " + std::to_string(tsl::GetLastError()));
        }
        exitCode = service.ProcessExitCode();
        tsl::BT_AppLogEntry(crashLog, tsl::BTLL_INFO, "Leaving main function");
        tsl::BT_CloseLogFile(crashLog, 0);
    }
    return exitCode;
}
