// The service manager stand-in in one process: registrations, status of stopped services,
// and a dispatcher served on a thread of the test, reached over its real socket.
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/service_channel.h"
#include "platform/services.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tsl;

namespace {

// Opens the manager on construction and closes it on destruction. The handle can be null, so each
// test asserts on it before use.
struct Manager {
    SC_HANDLE h = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ~Manager()
    {
        if (h)
            CloseServiceHandle(h);
    }
};

// No display name, dependencies or account are passed, and the last argument is the password. The
// test below shows that the display name falls back to the service name, the account becomes
// LocalSystem and the password is never written.
SC_HANDLE Create(SC_HANDLE manager, const char* name, const char* bin = "/bin/true")
{
    return CreateService(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, bin, nullptr, nullptr, nullptr, nullptr, "not stored");
}

TEST(Services, CreateOpenConfigureDelete)
{
    tsltest::TempRoot root;
    Manager m;
    ASSERT_TRUE(m.h);
    SC_HANDLE s = Create(m.h, "Demo");
    ASSERT_TRUE(s) << GetLastError();

    EXPECT_FALSE(Create(m.h, "demo")); // names compare without case
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    // Two failure actions restart the service and the third does nothing. The reset period and
    // delays are stored as given and read back below.
    SERVICE_DESCRIPTION d;
    d.lpDescription = "A demo";
    ASSERT_TRUE(ChangeServiceConfig2(s, SERVICE_CONFIG_DESCRIPTION, &d));
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 120000}, {SC_ACTION_RESTART, 120000}, {SC_ACTION_NONE, 0}};
    SERVICE_FAILURE_ACTIONS fa;
    fa.dwResetPeriod = 172800;
    fa.cActions = 3;
    fa.lpsaActions = actions;
    ASSERT_TRUE(ChangeServiceConfig2(s, SERVICE_CONFIG_FAILURE_ACTIONS, &fa));
    // An info level the manager does not support is refused with ERROR_INVALID_LEVEL rather than
    // ignored.
    EXPECT_FALSE(ChangeServiceConfig2(s, 7, &fa));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

    ServiceConfig c;
    ASSERT_TRUE(QueryServiceConfigAll(s, c));
    EXPECT_EQ(c.imagePath, "/bin/true");
    EXPECT_EQ(c.displayName, "Demo");
    EXPECT_EQ(c.description, "A demo");
    EXPECT_EQ(c.account, "LocalSystem");
    EXPECT_EQ(c.startType, SERVICE_DEMAND_START);
    EXPECT_EQ(c.resetPeriod, 172800u);
    ASSERT_EQ(c.failureActions.size(), 3u);
    EXPECT_EQ(c.failureActions[1].Type, SC_ACTION_RESTART);
    EXPECT_EQ(c.failureActions[1].Delay, 120000u);
    EXPECT_EQ(c.failureActions[2].Type, SC_ACTION_NONE);

    // Where Windows keeps it: the 32-bit layout of five DWORDs and the actions.
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Demo"), ERROR_SUCCESS);
    std::vector<BYTE> raw;
    ASSERT_EQ(key.GetBinary("FailureActions", raw), ERROR_SUCCESS);
    // Five DWORDs of 4 bytes make 20, and each SC_ACTION adds its Type and Delay, 8 bytes. For
    // three actions that is 44.
    EXPECT_EQ(raw.size(), 20u + 3 * 8);
    EXPECT_EQ(key.DwordOr("Type", 0), SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(key.DwordOr("ErrorControl", 9), SERVICE_ERROR_NORMAL);
    std::string password;
    EXPECT_EQ(key.GetString("Password", password), ERROR_FILE_NOT_FOUND); // never stored
    key.Close();

    // SERVICE_NO_CHANGE and the null pointers leave every field alone except the start type. That
    // makes the following StartService fail only because the service is disabled.
    ASSERT_TRUE(ChangeServiceConfig(s, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);

    ASSERT_TRUE(DeleteService(s));
    CloseServiceHandle(s);
    // With the service not running and its handle closed, the name no longer opens.
    EXPECT_FALSE(OpenService(m.h, "Demo", SERVICE_ALL_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(Services, RefusesBadArguments)
{
    tsltest::TempRoot root;
    Manager m;
    struct Case {
        const char* name;
        const char* bin;
        DWORD error;
    } cases[] = {
        {"a/b", "/bin/true", ERROR_INVALID_NAME}, {"a\\b", "/bin/true", ERROR_INVALID_NAME},
        {"..", "/bin/true", ERROR_INVALID_NAME},  {"", "/bin/true", ERROR_INVALID_NAME},
        {"x", "", ERROR_INVALID_PARAMETER},       {"x", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Create(m.h, c.name, c.bin)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // A manager on another machine is refused.
    EXPECT_FALSE(OpenSCManager("otherhost", nullptr, SC_MANAGER_CONNECT));
    // The Manager object's own address is no handle the manager gave out, so closing it fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(&m)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A manager handle is not a service handle.
    SERVICE_STATUS st;
    EXPECT_FALSE(QueryServiceStatus(m.h, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Services, AccessRightsOfTheHandle)
{
    tsltest::TempRoot root;
    Manager m;
    CloseServiceHandle(Create(m.h, "Rights"));
    // The handle carries only SERVICE_QUERY_STATUS, so start and delete are denied while a status
    // query passes.
    SC_HANDLE q = OpenService(m.h, "Rights", SERVICE_QUERY_STATUS);
    ASSERT_TRUE(q);
    EXPECT_FALSE(StartService(q, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteService(q));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SERVICE_STATUS st;
    EXPECT_TRUE(QueryServiceStatus(q, &st));
    CloseServiceHandle(q);
}

TEST(Services, StoppedServiceStatus)
{
    tsltest::TempRoot root;
    Manager m;
    SC_HANDLE s = Create(m.h, "Idle");
    SERVICE_STATUS st;
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    // A service that never ran reports ERROR_SERVICE_NEVER_STARTED as its exit code, and stopping
    // it fails as not active.
    EXPECT_EQ(st.dwWin32ExitCode, ERROR_SERVICE_NEVER_STARTED);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    // A socket left by a process that died: nobody answers, so the service is stopped.
    std::filesystem::create_directories(svc::RunFolder());
    int err = 0;
    // Binding and closing without unlinking leaves the socket file behind, as a dead service
    // process would. Status must then rest on whether anyone answers, not on whether the file
    // exists.
    int fd = svc::BindUnix(svc::ServiceFile("Idle", ".sock"), err);
    ASSERT_GE(fd, 0) << err;
    close(fd);
    ASSERT_TRUE(std::filesystem::exists(svc::ServiceFile("Idle", ".sock")));
    ASSERT_TRUE(QueryServiceStatus(s, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    // Control codes the manager never passes on.
    for (DWORD code : {0u, 5u, 11u, 127u, 256u}) {
        // Together with 128 and 255, which the dispatcher test sees delivered, 127 and 256 bound
        // the accepted custom range from both sides.
        EXPECT_FALSE(ControlService(s, code, &st)) << code;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << code;
    }
    CloseServiceHandle(s);
}

TEST(Services, StartFailures)
{
    tsltest::TempRoot root;
    Manager m;
    // A registration without a program.
    {
        // The key gets a Type but no ImagePath, and it is closed at the end of the block before
        // OpenService reads it.
        RegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\NoImage"), ERROR_SUCCESS);
        key.SetDword("Type", SERVICE_WIN32_OWN_PROCESS);
    }
    SC_HANDLE s = OpenService(m.h, "NoImage", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(s);
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    CloseServiceHandle(s);

    // A program that is missing, one named relative, and one that ends without ever serving
    // controls.
    const struct {
        const char* name;
        const char* image;
        DWORD error;
    } programs[] = {
        {"Missing", "/nonexistent/program -x", ERROR_FILE_NOT_FOUND},
        {"Relative", "bin/program", ERROR_BAD_PATHNAME},
        {"NotAService", "/bin/true", ERROR_PROCESS_ABORTED},
    };
    for (const auto& p : programs) {
        s = Create(m.h, p.name, p.image);
        EXPECT_FALSE(StartService(s, 0, nullptr)) << p.name;
        EXPECT_EQ(GetLastError(), p.error) << p.name;
        CloseServiceHandle(s);
    }
    s = OpenService(m.h, "NotAService", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(s);
    // The string is split so that \x1f is not read together with the b as one hex escape. The
    // argument holds the same separator that splits TSL_SERVICE_ARGS into "one" and "two" below,
    // so it could not be passed through and is refused.
    const char* bad[] = {"a\x1f"
                         "b"};
    EXPECT_FALSE(StartService(s, 1, bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseServiceHandle(s);
}

TEST(Services, StartOrderPutsDependenciesFirst)
{
    tsltest::TempRoot root;
    Manager m;
    // "\0"-separated lists, as CreateService takes them; a cycle between c and d.
    const struct {
        const char* name;
        const char* deps;
    } services[] = {{"Alpha", "zulu\0mid\0"}, {"mid", "Zulu\0"}, {"Zulu", ""}, {"c", "d\0"}, {"d", "c\0"}};
    for (const auto& sv : services) {
        SC_HANDLE h =
            CreateService(m.h, sv.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                          SERVICE_ERROR_NORMAL, "/bin/true", nullptr, nullptr, sv.deps, nullptr, nullptr);
        ASSERT_TRUE(h) << sv.name;
        CloseServiceHandle(h);
    }
    {
        // A key with no Type is left out of the start order although it sits among the services.
        RegKey notAService; // below Services, but without a "Type"
        ASSERT_EQ(notAService.Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog"),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(ServicesInStartOrder(), (std::vector<std::string>{"Zulu", "mid", "Alpha", "d", "c"}));
}

TEST(Services, DispatcherOutsideTheManager)
{
    tsltest::TempRoot root;
    // Without TSL_SERVICE the process counts as not started by the manager, so both the dispatcher
    // and handler registration fail.
    unsetenv("TSL_SERVICE");
    SERVICE_TABLE_ENTRY table[] = {{"X", [](DWORD, char**) {}}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcher(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_FALSE(RegisterServiceCtrlHandler("X", [](DWORD) {}));
    // A null table is refused as an invalid parameter even with TSL_SERVICE unset, so the table is
    // checked first.
    EXPECT_FALSE(StartServiceCtrlDispatcher(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- a dispatcher on a thread of the test ------------------------------------------------

std::mutex g_lock;
std::vector<DWORD> g_controls;
// Set by TestMain and used by Report and TestHandler to send status. g_status persists between
// reports, so fields that Report does not touch keep their last values.
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status;
// While g_holdStart is true, TestMain stays in START_PENDING. The held fixture sets it before
// starting the dispatcher, and TearDown clears it so the main can finish.
std::atomic<bool> g_holdStart{false};
std::atomic<bool> g_mainDone{false};
std::vector<std::string> g_args;

// Only the type, state and accepted controls change. The whole structure is then sent through the
// registered handle.
void Report(DWORD state, DWORD accepted)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = accepted;
    SetServiceStatus(g_handle, &g_status);
}

void TestHandler(DWORD code)
{
    {
        std::lock_guard lock(g_lock);
        g_controls.push_back(code);
    }
    // Any code other than STOP re-sends the unchanged status. That is how INTERROGATE and the
    // custom codes each add a RUNNING record to the history.
    if (code == SERVICE_CONTROL_STOP)
        Report(SERVICE_STOPPED, 0);
    else
        SetServiceStatus(g_handle, &g_status);
}

void TestMain(DWORD argc, char** argv)
{
    // argv holds the service name followed by the arguments split from TSL_SERVICE_ARGS, giving
    // "InProc", "one", "two".
    g_args.assign(argv, argv + argc);
    g_handle = RegisterServiceCtrlHandler("InProc", TestHandler);
    Report(SERVICE_START_PENDING, 0);
    tsltest::WaitUntil([] { return !g_holdStart; });
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
    g_mainDone = true;
}

class InProcDispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_controls.clear();
        g_mainDone = false;
        // These variables make StartServiceCtrlDispatcher on the test thread act as the service
        // named InProc, with two arguments.
        setenv("TSL_SERVICE", "InProc", 1);
        setenv("TSL_SERVICE_ARGS", "one\x1ftwo", 1);
        unsetenv("TSL_SERVICE_READY_FD");
        {
            // The registration gives OpenService a Type and an ImagePath to find. It is written
            // before the dispatcher thread starts.
            RegKey key;
            ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\InProc"), ERROR_SUCCESS);
            key.SetDword("Type", SERVICE_WIN32_OWN_PROCESS);
            key.SetString("ImagePath", "/bin/true");
        }
        // The dispatcher blocks this thread until the service stops. result_ is written there and
        // read only after join.
        thread_ = std::thread([this] { result_ = StartServiceCtrlDispatcher(table_); });
        service_ = OpenService(m_.h, "InProc", SERVICE_ALL_ACCESS);
        ASSERT_TRUE(service_);
    }
    void TearDown() override
    {
        // The hold is released first, so a held main can finish and accept STOP. Errors from STOP
        // are ignored because some tests have already stopped the service.
        g_holdStart = false;
        SERVICE_STATUS st;
        ControlService(service_, SERVICE_CONTROL_STOP, &st);
        // Tests that joined the thread themselves put an empty thread in its place. Joining a
        // thread that is not joinable would throw std::system_error.
        thread_.join();
        CloseServiceHandle(service_);
    }
    // Polls until the state appears. If the wait gives up, the last state read is returned, so the
    // caller's ASSERT_EQ shows what was actually seen.
    DWORD WaitState(DWORD state)
    {
        SERVICE_STATUS st{};
        tsltest::WaitUntil([&] { return QueryServiceStatus(service_, &st) && st.dwCurrentState == state; });
        return st.dwCurrentState;
    }
    // Talks to the service's socket directly with a hand-written request and returns the first
    // reply line. "connect failed" is returned when the socket does not answer.
    std::string Raw(const std::string& request)
    {
        int err = 0;
        const net::Socket s(svc::ConnectUnix(svc::ServiceFile("InProc", ".sock"), err));
        if (!s)
            return "connect failed";
        net::SendAll(s, request);
        std::string line;
        svc::ReadLine(s.fd(), 5000, line);
        return line;
    }

    // Declared first, so the temporary root exists before m_ opens the manager and is destroyed
    // after everything else.
    tsltest::TempRoot root_;
    Manager m_;
    SERVICE_TABLE_ENTRY table_[2] = {{"InProc", TestMain}, {nullptr, nullptr}};
    std::thread thread_;
    BOOL result_ = 0;
    SC_HANDLE service_ = nullptr;
};

// The service's main holds in START_PENDING from its first step: the hold is set before the
// dispatcher thread starts, or the main may already be past it.
class InProcHeldStart : public InProcDispatcher {
protected:
    void SetUp() override
    {
        g_holdStart = true;
        InProcDispatcher::SetUp();
    }
};

TEST_F(InProcDispatcher, ControlsAsWindowsDeliversThem)
{
    ASSERT_EQ(WaitState(SERVICE_RUNNING), SERVICE_RUNNING);
    // argv[0] is the service name, then the two arguments split from TSL_SERVICE_ARGS.
    EXPECT_EQ(g_args, (std::vector<std::string>{"InProc", "one", "two"}));
    EXPECT_GT(QueryServiceProcessId("InProc"), 0);
    SERVICE_STATUS st;
    EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
    // Codes 128 and 255 reach the handler even though only STOP was announced as accepted.
    EXPECT_TRUE(ControlService(service_, 128, &st));
    EXPECT_TRUE(ControlService(service_, 255, &st));
    struct Refused {
        DWORD code;
        DWORD error;
    } refused[] = {
        {SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL}, // not announced
        {SERVICE_CONTROL_PARAMCHANGE, ERROR_INVALID_SERVICE_CONTROL},
        {127, ERROR_INVALID_PARAMETER},
        {SERVICE_CONTROL_SHUTDOWN, ERROR_INVALID_PARAMETER}, // the system's own
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(ControlService(service_, r.code, &st)) << r.code;
        EXPECT_EQ(GetLastError(), r.error) << r.code;
    }
    {
        std::lock_guard lock(g_lock);
        // 4 is INTERROGATE. None of the refused codes reached the handler.
        EXPECT_EQ(g_controls, (std::vector<DWORD>{4, 128, 255}));
    }
    // Malformed requests get an error reply, not a hang.
    EXPECT_EQ(Raw("CONTROL abc\n").substr(0, 3), "87 ");
    // A reply begins with its error code, followed by the status fields and the process id. Each
    // malformed request gets a nonzero error back instead of no answer, and STATUS gets error 0.
    EXPECT_EQ(Raw("CONTROL \n").substr(0, 3), "87 ");
    EXPECT_EQ(Raw("HELLO\n").substr(0, 3), "87 ");
    // The number does not fit in a DWORD, so it is refused like text.
    EXPECT_EQ(Raw("CONTROL 99999999999999\n").substr(0, 3), "87 ");
    EXPECT_EQ(Raw("STATUS\n").substr(0, 2), "0 ");

    // A second dispatcher in the same process is refused.
    SERVICE_TABLE_ENTRY again[] = {{"InProc", TestMain}, {nullptr, nullptr}};
    // Set again so the refusal can come only from the dispatcher already running in this process.
    setenv("TSL_SERVICE", "InProc", 1);
    EXPECT_FALSE(StartServiceCtrlDispatcher(again));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    EXPECT_FALSE(StartService(service_, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(WaitState(SERVICE_STOPPED), SERVICE_STOPPED);
    thread_.join();
    EXPECT_TRUE(result_);
    // A clean stop removes the socket file, unlike the file left behind in the stopped-service
    // test.
    EXPECT_FALSE(std::filesystem::exists(svc::ServiceFile("InProc", ".sock")));
    thread_ = std::thread([] {});

    auto history = QueryServiceStatusHistory("InProc");
    std::vector<DWORD> states;
    for (const auto& r : history)
        states.push_back(r.status.dwCurrentState);
    // Trace: the manager's own START_PENDING record, then TestMain's START_PENDING and RUNNING,
    // then three RUNNING re-sends from the handler for INTERROGATE, 128 and 255, and finally
    // STOPPED from the STOP control.
    EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING,
                                          SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOPPED}));
}

TEST_F(InProcHeldStart, PendingStartTakesOnlyInterrogate)
{
    ASSERT_EQ(WaitState(SERVICE_START_PENDING), SERVICE_START_PENDING);
    // Wait until the handler is registered (the manager's own record comes first).
    ASSERT_TRUE(tsltest::WaitUntil([] { return QueryServiceStatusHistory("InProc").size() >= 2; }));
    SERVICE_STATUS st;
    // While the start is pending, STOP and even a custom code are refused as not acceptable, and
    // only INTERROGATE passes.
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_FALSE(ControlService(service_, 130, &st));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &st));
    g_holdStart = false;
    EXPECT_EQ(WaitState(SERVICE_RUNNING), SERVICE_RUNNING);
}

TEST_F(InProcDispatcher, DeleteWhileRunningWaitsForTheStop)
{
    ASSERT_EQ(WaitState(SERVICE_RUNNING), SERVICE_RUNNING);
    // A running service is only marked for deletion. A second delete and a new registration under
    // the same name both fail until it stops.
    ASSERT_TRUE(DeleteService(service_));
    EXPECT_FALSE(DeleteService(service_));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_FALSE(Create(m_.h, "InProc"));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    SERVICE_STATUS st;
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &st));
    thread_.join();
    thread_ = std::thread([] {});
    // Once the service has stopped and its dispatcher has returned, the registration is gone.
    SC_HANDLE gone = OpenService(m_.h, "InProc", SERVICE_QUERY_STATUS);
    EXPECT_FALSE(gone);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceChannel, RepliesRoundTrip)
{
    // The fields are the error, seven status values and the process id. The round trip must keep
    // the accepted controls, the wait hint and the pid.
    svc::Reply r{1052, {0x10, 4, 13, 0, 7, 2, 3000}, 4242};
    // FormatReply ends with a line terminator. The last character is dropped so ParseReply sees a
    // bare line.
    auto back = svc::ParseReply(svc::FormatReply(r).substr(0, svc::FormatReply(r).size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->error, 1052u);
    EXPECT_EQ(back->status.dwControlsAccepted, 13u);
    EXPECT_EQ(back->status.dwWaitHint, 3000u);
    EXPECT_EQ(back->pid, 4242);
    // A valid reply has nine fields. The cases are an empty string, too few fields, one field too
    // many, a non-numeric error and a non-numeric pid, and each is rejected.
    for (const char* bad : {"", "0 1 2", "0 16 4 13 0 0 0 0 1 extra", "x 16 4 13 0 0 0 0 1", "0 16 4 13 0 0 0 0 -"})
        EXPECT_FALSE(svc::ParseReply(bad)) << bad;
}

TEST(ServiceChannel, LongMachineRootsStillReachTheSocket)
{
    tsltest::TempRoot root;
    // 120 characters push the socket path past the size of sockaddr_un's path field, yet binding
    // and connecting must still work.
    std::string deep = (root.path() / std::string(120, 'd')).string();
    setenv("TSL_ROOT", deep.c_str(), 1);
    std::filesystem::create_directories(svc::RunFolder());
    int err = 0;
    int listener = svc::BindUnix(svc::ServiceFile("Long", ".sock"), err);
    ASSERT_GE(listener, 0) << err;
    // Without listen, the connect below would be refused.
    ASSERT_EQ(listen(listener, 1), 0);
    int client = svc::ConnectUnix(svc::ServiceFile("Long", ".sock"), err);
    EXPECT_GE(client, 0) << err;
    close(client);
    close(listener);
}

} // namespace
