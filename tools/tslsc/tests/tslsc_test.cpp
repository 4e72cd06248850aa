// The service frame and the manager stand-in end to end: the test service installs itself,
// runs detached under "tslsc start", and is driven through its status sequence and controls.
#include "platform/eventlog.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <thread>

using namespace tsl;
using ::testing::HasSubstr;

namespace {

const std::string kService = "tslTestSvc";

std::string Program()
{
    return tsltest::BuiltProgram("tools/tsltestsvc/tsltestsvc").string();
}

CaptureResult Exec(std::vector<std::string> argv)
{
    return RunAndCapture(argv, std::chrono::seconds(30));
}

// Puts the built tslsc in front of the arguments, so each call reads like a tslsc command line;
// the result holds the exit code, the standard output and the error text, with a 30 second limit.
CaptureResult Sc(std::vector<std::string> args)
{
    args.insert(args.begin(), tsltest::BuiltProgram("tools/tslsc/tslsc").string());
    return Exec(args);
}

// Splits the journal the test service writes below the root into lines. A closing newline adds no
// empty entry, because the loop stops once pos reaches the size. A last line without a newline is
// kept whole, because substr with npos takes the rest. Example: "OnInit\nRun\n" gives {"OnInit",
// "Run"}.
std::vector<std::string> Journal(const tsltest::TempRoot& root)
{
    std::vector<std::string> lines;
    std::string text = tsltest::ReadFile(root.path() / "tsltestsvc.journal");
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// Reads the whole event log again on each call, so HasEvent also sees records written since its
// last call.
std::vector<EventRecord> Events()
{
    return ReadEventLog(EventLogPath()).records;
}

// True when any record has the id and contains textPart. The default empty part matches any text,
// because finding an empty string returns 0.
bool HasEvent(DWORD id, const std::wstring& textPart = L"")
{
    for (const auto& e : Events())
        if (e.eventId == id && e.text.find(textPart) != std::wstring::npos)
            return true;
    return false;
}

// Asks only for the query right. When the service cannot be opened, st stays zeroed and 0 comes
// back, which is none of the SERVICE_* states, so WaitStopped keeps waiting.
DWORD State()
{
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = OpenService(m, kService.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS st{};
    if (s)
        QueryServiceStatus(s, &st);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    return st.dwCurrentState;
}

// A control (or, for 0, a start) sent from this process: 0 or the error.
DWORD Control(DWORD code)
{
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = OpenService(m, kService.c_str(), SERVICE_ALL_ACCESS);
    SERVICE_STATUS st{};
    // Code 0 chooses StartService instead of ControlService, so one helper also gives the error
    // for a second start.
    BOOL ok = code ? ControlService(s, code, &st) : StartService(s, 0, nullptr);
    // The error is read at once, before the two CloseServiceHandle calls run.
    DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    return err;
}

// Returns what WaitUntil returns: false when STOPPED was not reached within its limit.
bool WaitStopped()
{
    return tsltest::WaitUntil([] { return State() == SERVICE_STOPPED; });
}

// The current state of each recorded status, in record order and with repeats kept; callers either
// collapse the repeats or count them.
std::vector<DWORD> HistoryStates()
{
    std::vector<DWORD> states;
    for (const auto& r : QueryServiceStatusHistory(kService))
        states.push_back(r.status.dwCurrentState);
    return states;
}

class ServiceRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto r = Exec({Program(), "-i"});
        ASSERT_EQ(r.errors, kService + " installed\n");
    }
    void TearDown() override
    {
        // Sends a stop only when the service is not already stopped, which avoids the "FAILED
        // 1062" reply; the result is ignored.
        if (State() != SERVICE_STOPPED)
            Sc({"stop", kService});
        // A stopped service's process may still be ending; its host decides from the status
        // file below the root, so the root goes only after the host has ended. Else the host
        // finds no stop, takes the end for a failure and starts the service again later.
        EXPECT_TRUE(tsltest::WaitUntil([] { return QueryServiceRecovery(kService).hostPid == 0; }));
    }
    // Built before SetUp and destroyed after TearDown returns, which gives the wait above the
    // order it relies on.
    tsltest::TempRoot root_;
};

TEST(ServiceFrame, InstallAndUninstallWithTheirTextsAndEvents)
{
    tsltest::TempRoot root;
    auto r = Exec({Program(), "-v"});
    EXPECT_EQ(r.errors, "tslTestSvc V 1.2.3 (build 4)\nThe service is not installed\n");
    // -v and -V must print the same text, compared byte for byte.
    EXPECT_EQ(Exec({Program(), "-V"}).errors, r.errors);

    r = Exec({Program(), "-i"});
    EXPECT_EQ(r.errors, "tslTestSvc installed\n");
    EXPECT_EQ(r.wait.code, 0);
    EXPECT_EQ(Exec({Program(), "-v"}).errors, "tslTestSvc V 1.2.3 (build 4)\nThe service is currently installed\n");
    // -I on a service that is installed only reports it and installs nothing a second time.
    EXPECT_EQ(Exec({Program(), "-I"}).errors, "tslTestSvc is already installed\n");

    RegKey svc;
    ASSERT_EQ(svc.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tslTestSvc"), ERROR_SUCCESS);
    EXPECT_EQ(svc.StringOr("ImagePath", ""), Program());
    EXPECT_EQ(svc.StringOr("DisplayName", ""), "tslTestSvc");
    EXPECT_EQ(svc.StringOr("Description", ""), "tessaline test service");
    EXPECT_EQ(svc.DwordOr("Start", 0), SERVICE_AUTO_START);
    EXPECT_EQ(svc.StringOr("ObjectName", ""), "LocalSystem");
    svc.Close();
    RegKey source;
    ASSERT_EQ(source.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\tslTestSvc"),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> raw;
    // Queries the raw value to check its type is REG_EXPAND_SZ, which StringOr alone would not
    // show.
    ASSERT_EQ(source.Query("EventMessageFile", type, raw), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(source.StringOr("EventMessageFile", ""), Program());
    // 7 is the error, warning and information event types together, 1 | 2 | 4.
    EXPECT_EQ(source.DwordOr("TypesSupported", 0), 7u);
    source.Close();
    EXPECT_TRUE(HasEvent(1000, L"The service was successful installed."));

    auto q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("STATE              : 1  STOPPED"));
    EXPECT_THAT(q.output, HasSubstr("START_TYPE         : 2   AUTO_START"));
    // The failure settings written at install time: a reset period of 172800 seconds and a restart
    // after 120000 ms.
    EXPECT_THAT(q.output, HasSubstr("RESET_PERIOD (in seconds)    : 172800"));
    EXPECT_THAT(q.output, HasSubstr("FAILURE_ACTIONS              : RESTART -- Delay = 120000 milliseconds."));

    r = Exec({Program(), "-u"});
    EXPECT_EQ(r.errors, "tslTestSvc removed. You must delete the file yourself:\n" + Program() + "\n");
    EXPECT_TRUE(HasEvent(1001, L"The service was successful removed."));
    EXPECT_NE(source.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\tslTestSvc"),
              ERROR_SUCCESS);
    EXPECT_EQ(Exec({Program(), "-u"}).errors, "tslTestSvc is not installed\n");
}

TEST(Tslsc, CreateConfigureAndDelete)
{
    tsltest::TempRoot root;
    EXPECT_EQ(Sc({"create", "demo", "binPath=", "/opt/demo/bin/demo --serve", "start=", "auto"}).wait.code, 0);
    // A second create for the same name fails with 1073.
    EXPECT_THAT(Sc({"create", "demo", "binPath=/x"}).errors, HasSubstr("FAILED 1073"));
    EXPECT_EQ(Sc({"config", "demo", "start=", "disabled", "DisplayName=", "Demo Service"}).wait.code, 0);
    EXPECT_EQ(Sc({"description", "demo", "Serves", "demos"}).wait.code, 0);
    auto bare = Sc({"description", "demo"}); // no text: the usage, the description stays
    EXPECT_EQ(bare.wait.code, 2);
    EXPECT_THAT(bare.errors, HasSubstr("usage"));
    EXPECT_EQ(Sc({"failure", "demo", "reset=", "86400", "actions=", "restart/60000/none/0"}).wait.code, 0);
    // An unknown start type here and an unknown action below both end with exit code 2, the usage
    // result, not 1 as for a failed operation.
    EXPECT_EQ(Sc({"config", "demo", "start=", "sometimes"}).wait.code, 2);
    EXPECT_EQ(Sc({"failure", "demo", "actions=", "explode/1"}).wait.code, 2);
    auto qc = Sc({"qc", "demo"});
    EXPECT_THAT(qc.output, HasSubstr("START_TYPE         : 4   DISABLED"));
    EXPECT_THAT(qc.output, HasSubstr("BINARY_PATH_NAME   : /opt/demo/bin/demo --serve"));
    EXPECT_THAT(qc.output, HasSubstr("DISPLAY_NAME       : Demo Service"));
    EXPECT_THAT(qc.output, HasSubstr("DESCRIPTION        : Serves demos"));
    EXPECT_THAT(qc.output, HasSubstr("RESET_PERIOD (in seconds)    : 86400"));
    EXPECT_THAT(qc.output, HasSubstr("FAILURE_ACTIONS              : RESTART -- Delay = 60000 milliseconds."));
    EXPECT_EQ(Sc({"description", "demo", ""}).wait.code, 0); // an empty text removes it
    EXPECT_THAT(Sc({"qc", "demo"}).output, HasSubstr("DESCRIPTION        : \n"));
    // The service was set to disabled above, so a start fails with 1058.
    EXPECT_THAT(Sc({"start", "demo"}).errors, HasSubstr("FAILED 1058"));
    EXPECT_EQ(Sc({"delete", "demo"}).wait.code, 0);
    EXPECT_THAT(Sc({"qc", "demo"}).errors, HasSubstr("FAILED 1060"));
    // The unknown command still reports 1060, because the deleted name is looked up before the
    // command is checked.
    EXPECT_THAT(Sc({"bogus", "demo"}).errors, HasSubstr("FAILED 1060")); // the name is checked first
    EXPECT_EQ(Sc({"query"}).wait.code, 2);
}

// The controls are sent in a fixed order, because the journal checked at the end must list exactly
// the handlers they reached.
TEST_F(ServiceRun, WholeStatusSequenceAndEveryControl)
{
    auto r = Sc({"start", kService});
    ASSERT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_THAT(r.output, HasSubstr("STATE              : 4  RUNNING"));
    EXPECT_THAT(r.output, HasSubstr("(STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)"));
    EXPECT_GT(QueryServiceProcessId(kService), 0);
    EXPECT_EQ(Control(0), ERROR_SERVICE_ALREADY_RUNNING); // 0: a second start

    EXPECT_EQ(Sc({"control", kService, "4"}).wait.code, 0); // interrogate
    EXPECT_EQ(Control(129), ERROR_SUCCESS);                 // taken
    EXPECT_EQ(Control(6), ERROR_SUCCESS);                   // parameter change: announced, a no-op
    EXPECT_EQ(Control(200), ERROR_SUCCESS);                 // delivered, refused by the service
    EXPECT_EQ(Control(3), ERROR_INVALID_SERVICE_CONTROL);   // continue: not announced
    // A pause fails with 1052 and exit code 1, because the service accepts no pause.
    auto pause = Sc({"control", kService, "2"});
    EXPECT_EQ(pause.wait.code, 1);
    EXPECT_THAT(pause.errors, HasSubstr("FAILED 1052"));
    // 127 is below the range 128 to 255 that the user controls 129 and 200 use, so it is refused
    // as an invalid parameter.
    EXPECT_THAT(Sc({"control", kService, "127"}).errors, HasSubstr("FAILED 87"));
    EXPECT_THAT(Sc({"control", kService, "nine"}).errors, HasSubstr("usage"));

    r = Sc({"stop", kService});
    ASSERT_EQ(r.wait.code, 0) << r.errors;
    EXPECT_THAT(r.output, HasSubstr("STATE              : 1  STOPPED"));
    // Stopping a service that has already stopped fails with 1062.
    EXPECT_THAT(Sc({"stop", kService}).errors, HasSubstr("FAILED 1062"));

    // Only interrogate, the two user controls and the stop reach handlers; parameter change,
    // continue and pause leave no line.
    EXPECT_EQ(Journal(root_), (std::vector<std::string>{"OnInit", "Run", "OnInterrogate", "OnUserControl 129",
                                                        "OnUserControl 200", "OnStop", "Run ends"}));
    // The stop control's own report and Run's may interleave; the states come in this order.
    std::vector<DWORD> states = HistoryStates();
    // unique collapses only neighbouring repeats, for example {2, 4, 3, 3, 1} becomes {2, 4, 3,
    // 1}.
    states.erase(std::unique(states.begin(), states.end()), states.end());
    EXPECT_EQ(states,
              (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
    auto history = QueryServiceStatusHistory(kService);
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(history[0].status.dwControlsAccepted, 0u); // the manager's record of the start
    // 13 is stop (1), shutdown (4) and parameter change (8), which matches STOPPABLE,
    // NOT_PAUSABLE, ACCEPTS_SHUTDOWN and the parameter change announced above.
    EXPECT_EQ(history[1].status.dwControlsAccepted, 13u);
    // Keeps only stop-pending records with a nonzero checkpoint.
    std::vector<DWORD> checkpoints;
    for (const auto& h : history)
        if (h.status.dwCurrentState == SERVICE_STOP_PENDING && h.status.dwCheckPoint)
            checkpoints.push_back(h.status.dwCheckPoint);
    EXPECT_EQ(checkpoints.front(), 1u); // Run's own stop-pending reports
    EXPECT_EQ(checkpoints.back(), 2u);
    EXPECT_EQ(history.back().status.dwWin32ExitCode, 0u);

    // The frame notes each state in the program's main log at debug level.
    std::string mainLog;
    // Finds the main log by its file name prefix; when several match, the last one the iteration
    // meets is kept.
    for (auto& f : std::filesystem::directory_iterator(root_.path() / "log"))
        if (f.path().filename().string().starts_with("tslTestSvc-"))
            mainLog = tsltest::ReadFile(f.path());
    EXPECT_THAT(mainLog, HasSubstr("SetStatus(4)"));
    EXPECT_THAT(mainLog, HasSubstr("SetStatus(3)"));
    EXPECT_TRUE(HasEvent(1002, L"successful started"));
    EXPECT_TRUE(HasEvent(1003, L"successful stopped"));
    // The refused-control event names the control in hex: c8 is 200, which the service refused,
    // while 6, a no-op, is not reported.
    EXPECT_TRUE(HasEvent(0xC0000FA3, L"000000c8"));
    EXPECT_FALSE(HasEvent(0xC0000FA3, L"00000006"));
}

TEST_F(ServiceRun, SigtermIsAShutdownControl)
{
    ASSERT_EQ(Sc({"start", kService}).wait.code, 0);
    long pid = QueryServiceProcessId(kService);
    ASSERT_GT(pid, 0);
    // SIGTERM goes to the service process itself, not to its host.
    ASSERT_EQ(kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(WaitStopped());
    auto journal = Journal(root_);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "OnShutdown"), journal.end());
    EXPECT_EQ(journal.back(), "Run ends");
}

TEST_F(ServiceRun, SecondDispatcherForTheSameName)
{
    ASSERT_EQ(Sc({"start", kService}).wait.code, 0);
    tsl::CaptureResult r;
    {
        // The variable is set only inside this block, so it no longer applies when the checks
        // below run.
        tsltest::ScopedEnv service("TSL_SERVICE", kService.c_str());
        r = Exec({Program()});
    }
    EXPECT_EQ(r.wait.status, WaitResult::Status::Exited);
    auto journal = Journal(root_);
    // The second process finds the dispatcher for the name already running (1056) and exits
    // normally, leaving the first one alone.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "dispatcher failed 1056"), journal.end());
    EXPECT_EQ(State(), SERVICE_RUNNING); // the first one is untouched
}

TEST_F(ServiceRun, FailedInitialisationStopsTheService)
{
    RegKey params;
    ASSERT_EQ(params.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslTestSvc\\Parameters"),
              ERROR_SUCCESS);
    // FailInit makes the service's initialisation fail. The start then ends with 1066 and the
    // service's own exit code 1.
    params.SetDword("FailInit", 1);
    auto r = Sc({"start", kService});
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_THAT(r.errors, HasSubstr("stopped during its start (exit code 1066)"));
    ASSERT_TRUE(WaitStopped());
    auto q = Sc({"query", kService});
    EXPECT_THAT(q.output, HasSubstr("WIN32_EXIT_CODE    : 1066  (0x42a)"));
    EXPECT_THAT(q.output, HasSubstr("SERVICE_EXIT_CODE  : 1  (0x1)"));
    EXPECT_TRUE(HasEvent(0xC0000FA2, L"The initialization process failed."));
    auto states = HistoryStates();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), SERVICE_STOPPED);
    // The history must not hold a single RUNNING state, so the failed start never reported itself
    // as running.
    EXPECT_EQ(std::count(states.begin(), states.end(), SERVICE_RUNNING), 0);
}

TEST_F(ServiceRun, DeleteWhileRunningRemovesItAtTheStop)
{
    ASSERT_EQ(Sc({"start", kService}).wait.code, 0);
    EXPECT_EQ(Sc({"delete", kService}).wait.code, 0);
    // Deleting a running service only marks it. A new start is refused with 1072, and the entry is
    // gone (1060) once it has stopped.
    EXPECT_THAT(Sc({"qc", kService}).output, HasSubstr("(marked for delete)"));
    EXPECT_THAT(Sc({"start", kService}).errors, HasSubstr("FAILED 1072"));
    ASSERT_EQ(Sc({"stop", kService}).wait.code, 0);
    EXPECT_THAT(Sc({"query", kService}).errors, HasSubstr("FAILED 1060"));
}

TEST_F(ServiceRun, ACrashedServiceIsStoppedWithItsReport)
{
    ASSERT_EQ(Sc({"start", kService}).wait.code, 0);
    Sc({"control", kService, "140"}); // the service faults while it handles this one
    ASSERT_TRUE(WaitStopped());
    auto q = Sc({"query", kService});
    // 1067 is the exit code recorded for a process that ended without reporting a stop.
    EXPECT_THAT(q.output, HasSubstr("WIN32_EXIT_CODE    : 1067"));
    EXPECT_TRUE(HasEvent(0xC0000FB6, L"The program terminated unexpectedly."));
    std::string log = tsltest::ReadFile(root_.path() / "log" / "services" / "tsltestsvc.log");
    EXPECT_THAT(log, HasSubstr("tslProxy: fatal SIGSEGV; crash report in "));
    // It can be started again.
    ASSERT_EQ(Sc({"start", kService}).wait.code, 0);
}

TEST(ServiceFrame, DebugModeStopsOnSigintAndSigquit)
{
    for (int sig : {SIGINT, SIGQUIT}) {
        tsltest::TempRoot root;
        int out[2];
        // O_CLOEXEC keeps the pipe ends from being inherited beyond the redirect Spawn sets up.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        SpawnOptions options;
        options.out = Redirect::ToFd(out[1]);
        options.err = Redirect::Null();
        auto child = Spawn({Program(), "-d"}, options);
        // The parent closes its write end, so the read loop below sees end of file once the child
        // has exited.
        close(out[1]);
        ASSERT_TRUE(child);
        // Waits until Run has begun, so the signal does not arrive before the run starts; a
        // timeout is caught by the check after it.
        tsltest::WaitUntil([&] { return Journal(root).size() >= 2; });
        ASSERT_EQ(Journal(root), (std::vector<std::string>{"OnInit", "Run"}));
        kill(child.pid, sig);
        auto wait = WaitForExit(child.pid, std::chrono::seconds(20));
        std::string text;
        char buf[4096];
        ssize_t n;
        // Reads until read returns 0, which happens only after every write end has been closed.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, std::size_t(n));
        close(out[0]);
        EXPECT_EQ(wait.status, WaitResult::Status::Exited);
        EXPECT_EQ(wait.code, 0);
        auto journal = Journal(root);
        EXPECT_EQ(journal[2], sig == SIGINT ? "OnStop" : "OnShutdown");
        EXPECT_THAT(text, HasSubstr(sig == SIGINT ? "): CService::OnStop()" : "): CService::OnShutdown()"));
        // 000003eb is 1003 in hex, the stopped event that HasEvent checks just below.
        EXPECT_THAT(text, HasSubstr("LogEvent(0004, 000003eb)\n"));
        EXPECT_THAT(text, HasSubstr("[tslTestSvc]("));
        EXPECT_TRUE(HasEvent(1003));
    }
}

} // namespace
