// The service frame in one process: command line, control handler, traces and events.
#include "tslCommon/NTService.h"
#include "platform/eventlog.h"
#include "platform/lasterror.h"
#include "platform/registry.h"
#include "testing/temp_root.h"

#include <cstring>
#include <filesystem>
#include <thread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsl;
using namespace ZEL;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Counts each hook the base class calls, so a test can see which ones a control or a command line
// reached. The numbers 2, 0, 1 and 7 come back in the -V output as "V 2.0.1 (build 7)".
class CProbe : public CNTService {
public:
    CProbe() : CNTService("tslProbe", "probe service", 2, 0, 1, 7) {}
    void Run() override { ++runs; }
    BOOL OnInit() override
    {
        ++inits;
        return initResult;
    }
    void OnStop() override
    {
        // The base OnStop runs first, so what it does on a stop still happens before the count
        // rises.
        CNTService::OnStop();
        ++stops;
    }
    void OnShutdown() override { ++shutdowns; }
    BOOL OnUserControl(DWORD control) override
    {
        userControls.push_back(control);
        // Only 128 is reported as handled. 129 is recorded but returns false, which the handler
        // then logs as an unsupported request.
        return control == 128;
    }
    int runs = 0, inits = 0, stops = 0, shutdowns = 0;
    BOOL initResult = 1;
    std::vector<DWORD> userControls;
};

// Reads the whole log on each call and keeps the records with this id. Counts therefore grow over
// a test and start from the empty log of its TempRoot.
std::vector<EventRecord> Events(DWORD id)
{
    std::vector<EventRecord> out;
    for (auto& e : ReadEventLog(EventLogPath()).records)
        if (e.eventId == id)
            out.push_back(e);
    return out;
}

// Lets string literals be placed in the char* argv arrays that ParseStandardArgs takes.
char* Arg(const char* s)
{
    return const_cast<char*>(s);
}

TEST(NTService, ConstructionLimitsAndDefaults)
{
    CProbe p;
    // Constructing the service sets the static s_pThis. The static Handler and ConsoleCtrlHandler
    // reach the probe's overrides through it.
    EXPECT_EQ(CNTService::s_pThis, &p);
    EXPECT_EQ(p.Status().dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(p.Status().dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(p.Status().dwControlsAccepted, 13u);
    std::string longName(100, 'n');
    std::string longText(2000, 'd');
    {
        struct CLong : CNTService {
            CLong(const char* n, const char* d) : CNTService(n, d, 0, 0, 0, 0) {}
            void Run() override {}
        } l(longName.c_str(), longText.c_str());
        // The 100-character name is cut to 63 characters and the 2000-character description to
        // 1023.
        EXPECT_EQ(std::strlen(l.m_szServiceName), 63u);
        EXPECT_EQ(std::strlen(l.m_szDescription), 1023u);
    }
}

TEST(NTService, CommandLinesThatStartTheDispatcher)
{
    tsltest::TempRoot root;
    CProbe p;
    char* none[] = {Arg("prog"), nullptr};
    char* other[] = {Arg("prog"), Arg("-x"), nullptr};
    char* word[] = {Arg("prog"), Arg("install"), nullptr};
    // No argument, an unknown switch and a word without a dash all return false, so the caller
    // goes on to start the dispatcher.
    EXPECT_FALSE(p.ParseStandardArgs(1, none));
    EXPECT_FALSE(p.ParseStandardArgs(2, other));
    EXPECT_FALSE(p.ParseStandardArgs(2, word));
    char* version[] = {Arg("prog"), Arg("-V"), nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(p.ParseStandardArgs(2, version));
    // -V prints the name, the version and whether the service is installed to stderr, and returns
    // true.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tslProbe V 2.0.1 (build 7)\nThe service is not installed\n");
}

TEST(NTService, DebugModeRunsInitAndRun)
{
    CProbe p;
    char* debug[] = {Arg("prog"), Arg("-d"), nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(p.ParseStandardArgs(2, debug));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.inits, 1);
    EXPECT_EQ(p.runs, 1);
    EXPECT_TRUE(p.m_bIsDebug);
    // The probe is not installed here, and debug mode does not install it.
    EXPECT_FALSE(p.IsInstalled()); // never in debug mode
    CProbe q;
    q.initResult = 0;
    ::testing::internal::CaptureStdout();
    q.ParseStandardArgs(2, debug);
    ::testing::internal::GetCapturedStdout();
    // When OnInit returns 0, Run is never called.
    EXPECT_EQ(q.runs, 0);
}

TEST(NTService, HandlerRefusesAndTakesControls)
{
    tsltest::TempRoot root;
    CProbe p;
    CNTService::Handler(127);
    EXPECT_TRUE(p.userControls.empty()); // below 128 never reaches OnUserControl
    auto refused = Events(EVMSG_BADREQUEST);
    ASSERT_EQ(refused.size(), 1u);
    // The refused code is the insertion string as eight lowercase hex digits: 127 gives
    // "0000007f".
    EXPECT_EQ(refused[0].strings, std::vector<std::wstring>{L"0000007f"});
    EXPECT_EQ(refused[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(refused[0].text, L"The service received an unsupported request. \n0000007f");

    CNTService::Handler(128);
    CNTService::Handler(129);
    EXPECT_EQ(p.userControls, (std::vector<DWORD>{128, 129}));
    EXPECT_EQ(Events(EVMSG_BADREQUEST).size(), 2u); // 129 was not handled

    // PARAMCHANGE has no override here, yet no bad-request event is added.
    CNTService::Handler(SERVICE_CONTROL_PARAMCHANGE); // announced, so taken without an event
    EXPECT_EQ(Events(EVMSG_BADREQUEST).size(), 2u);

    CNTService::Handler(SERVICE_CONTROL_SHUTDOWN);
    EXPECT_EQ(p.shutdowns, 1);
    CNTService::Handler(SERVICE_CONTROL_STOP);
    EXPECT_EQ(p.stops, 1);
    // After STOP the reported state is STOP_PENDING, not STOPPED, and one stopped event has been
    // written.
    EXPECT_EQ(p.Status().dwCurrentState, SERVICE_STOP_PENDING);
    EXPECT_EQ(Events(EVMSG_STOPPED).size(), 1u);
}

// The service thread moves through its stop check points while the control thread answers
// interrogations; the record stays whole (ThreadSanitizer sees every access of both).
TEST(NTService, StatusRecordWhileTheControlThreadReportsIt)
{
    CProbe p;
    // The check point starts at 0 and rises once per step, so 2000 steps must end at exactly 2000,
    // with the wait hint of 1000 kept. Meanwhile the main thread's INTERROGATE calls read the same
    // record.
    constexpr DWORD kSteps = 2000;
    std::thread service([&] {
        p.SetCheckPoint(0, 1000);
        for (DWORD i = 0; i < kSteps; ++i) {
            p.NextCheckPoint();
            p.SetStatus(SERVICE_STOP_PENDING);
        }
    });
    for (DWORD i = 0; i < kSteps; ++i)
        CNTService::Handler(SERVICE_CONTROL_INTERROGATE);
    service.join();
    const SERVICE_STATUS s = p.Status();
    EXPECT_EQ(s.dwCheckPoint, kSteps);
    EXPECT_EQ(s.dwWaitHint, 1000u);
    EXPECT_EQ(s.dwCurrentState, SERVICE_STOP_PENDING);
}

TEST(NTService, ConsoleControlHandler)
{
    tsltest::TempRoot root;
    {
        CProbe p;
        // Ctrl-C and Ctrl-Break count as handled. Close returns FALSE while a service exists.
        // Together the three events give one stop, one shutdown and two stopped events.
        EXPECT_TRUE(CNTService::ConsoleCtrlHandler(CTRL_C_EVENT));
        EXPECT_TRUE(CNTService::ConsoleCtrlHandler(CTRL_BREAK_EVENT));
        EXPECT_FALSE(CNTService::ConsoleCtrlHandler(CTRL_CLOSE_EVENT));
        EXPECT_EQ(p.stops, 1);
        EXPECT_EQ(p.shutdowns, 1);
        EXPECT_EQ(Events(EVMSG_STOPPED).size(), 2u);
    }
    // Destroying the probe clears s_pThis. With no service registered, even CTRL_CLOSE_EVENT is
    // reported as handled.
    EXPECT_EQ(CNTService::s_pThis, nullptr);
    EXPECT_TRUE(CNTService::ConsoleCtrlHandler(CTRL_CLOSE_EVENT)); // no service: handled at once
}

TEST(NTService, TracesAreCutAt1024Characters)
{
    CProbe p;
    p.m_bIsDebug = 1;
    ::testing::internal::CaptureStdout();
    p.DebugMsg("%s", std::string(3000, 'x'));
    p.LogEvent(EVENTLOG_WARNING_TYPE, 0x80000BB9, "one", "two");
    std::string out = ::testing::internal::GetCapturedStdout();
    auto nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The first trace line holds the "[tslProbe](" prefix and as many x's as fit, so with its
    // newline it is exactly 1024 characters long.
    EXPECT_EQ(nl + 1, 1024u);
    EXPECT_EQ(out.substr(0, 11), "[tslProbe](");
    // In debug mode LogEvent only traces. The type is shown as four hex digits (warning is 2, so
    // "0002") and the id as eight lowercase hex digits.
    EXPECT_THAT(out, HasSubstr("\nLogEvent(0002, 80000bb9, \"one\", \"two\")\n"));
}

TEST(NTService, InstallThatFailsNamesTheStepAndTheError)
{
    tsltest::TempRoot root;
    // A registry that cannot be opened: the service cannot be created.
    std::filesystem::create_directories(root.path() / "registry.db");
    CProbe p;
    char* install[] = {Arg("prog"), Arg("-i"), nullptr};
    ::testing::internal::CaptureStderr();
    p.ParseStandardArgs(2, install);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The failing step's name is followed at once by the general message, with no separator
    // between them.
    EXPECT_THAT(err, ::testing::StartsWith("CreateService failedtslProbe failed to install. Error "));
    // The error number must be a real one, not 0, so the failing call's last error was kept.
    EXPECT_THAT(err, Not(HasSubstr("Error 0\n")));
}

TEST(NTService, UninstallThatCannotDeleteStillRemovesTheSource)
{
    tsltest::TempRoot root;
    CProbe p;
    ASSERT_TRUE(p.Install());
    EXPECT_EQ(Events(EVMSG_INSTALLED).size(), 1u);
    // A service already marked for delete cannot be deleted again.
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tslProbe", KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    // DeleteFlag 1 marks the service as already marked for delete, so the removal fails with error
    // 1072.
    key.SetDword("DeleteFlag", 1);
    key.Close();
    char* uninstall[] = {Arg("prog"), Arg("-u"), nullptr};
    ::testing::internal::CaptureStderr();
    p.ParseStandardArgs(2, uninstall);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not remove tslProbe. Error 1072\n");
    auto failed = Events(EVMSG_NOTREMOVED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].text, L"The service could not be removed.");
    // The event log source key is removed even though the service itself stays.
    EXPECT_NE(key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\tslProbe"),
              ERROR_SUCCESS);
}

TEST(NTService, MessageTableInGermanAndEnglish)
{
    // Entries are looked up by message id and LANGID, and each German or English text keeps its
    // trailing "\r\n".
    MessageTable table = ServiceMessageTable();
    struct Case {
        DWORD id;
        LANGID lang;
        const wchar_t* text;
    } cases[] = {
        {EVMSG_STOPPED, 1031, L"Der Dienst wurde erfolgreich angehalten.\r\n"},
        {EVMSG_STOPPED, 1033, L"The service was successful stopped.\r\n"},
        {EVMSG_FAILEDINIT, 1031, L"Die Initialisierung schlug fehl.\r\nDer Dienst kann nicht gestartet werden.\r\n"},
        {EVMSG_CRASHED, 1033,
         L"The program terminated unexpectedly.\r\nAn archivefile with information was generated in the folder: %1\r\n"},
    };
    for (const Case& c : cases) {
        const std::wstring* text = table.Find(c.id, c.lang);
        ASSERT_TRUE(text) << c.id;
        EXPECT_EQ(*text, c.text);
    }
    // The %1 insertion is put in as given. The newline in "\nX" ends up inside the quotes without
    // being changed.
    std::vector<std::wstring> strings{L"\nX"};
    EXPECT_EQ(
        RenderMessageText(*table.Find(EVMSG_CRASHED, 1031), strings),
        L"Das Programm wurde unerwartet beendet. \r\nEine Archivdatei mit Informationen \u00fcber das Beenden des "
        L"Programms wurde erzeugt.\r\nDie Archivdatei wurde im Ordner '\nX' gespeichert.\r\n");
}

} // namespace
