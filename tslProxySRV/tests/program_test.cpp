// The program tslProxy under the service-manager stand-in: installed with -i, started and
// stopped through tslsc, serving a client in between; the statuses and the log show the order
// of the shutdown.
#include "proxy_fixture.h"

#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/services.h"
#include "platform/spawn.h"
#include "tslCommon/ProcessUtils.h"

#include <csignal>
#include <fstream>
#include <functional>

using namespace proxy;

namespace {

tsl::CaptureResult RunTool(const std::vector<std::string>& argv)
{
    // 30 s is the limit for each run of a tool.
    return tsl::RunAndCapture(argv, std::chrono::milliseconds(30000), true);
}

TEST(ProxyProgram, InstallStartServeStop)
{
    tsltest::TempRoot root;
    const fs::path tree = root.path() / "tree", logs = root.path() / "logs";
    fs::create_directories(logs);
    const std::uint16_t proxyPort = tsltest::ListenablePort();
    ProxyObjectServer server(tree, proxyPort);
    ASSERT_TRUE(server.started());
    tslsim::CServerSim& sim = server.sim();

    tsl::RegKey key;
    WriteProxyParameters(key, sim.Port(), "p1", root.path() / "cache", logs, 3);

    const std::string proxy = tsltest::BuiltProgram("tslProxySRV/tslProxy").string();
    const std::string sc = tsltest::BuiltProgram("tools/tslsc/tslsc").string();
    // The second -i must not install again. It reports the existing installation.
    const auto installed = RunTool({proxy, "-i"});
    ASSERT_NE(installed.output.find("tslProxy installed"), std::string::npos) << installed.output;
    EXPECT_NE(RunTool({proxy, "-i"}).output.find("tslProxy is already installed"), std::string::npos);

    const auto started = RunTool({sc, "start", "tslProxy"});
    ASSERT_EQ(started.wait.code, 0) << started.output;
    // A started service is serving once its listener accepts a connection.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        tsl::net::Socket s;
        return tsl::net::Connect("127.0.0.1", proxyPort, 500, s) == 0;
    }));
    const BodyReply r = SplitReply(Ask(proxyPort, "GETF /ROT/r.xml\r\n"));
    EXPECT_EQ(r.body, "router document");
    // Control code 128 is logged in hex as "UserControl 00000080" (128 = 0x80).
    EXPECT_EQ(RunTool({sc, "control", "tslProxy", "128"}).wait.code, 0);

    const auto stopped = RunTool({sc, "stop", "tslProxy"});
    EXPECT_EQ(stopped.wait.code, 0) << stopped.output;

    // Stop pending with a rising check point while the workers end, then stopped.
    const auto history = tsl::QueryServiceStatusHistory("tslProxy");
    // At least four status changes are recorded, and the last one is STOPPED.
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(history.back().status.dwCurrentState, tsl::SERVICE_STOPPED);
    bool sawRunning = false, sawPendingAfterRunning = false;
    // Remembers whether RUNNING was seen, so that only a STOP_PENDING after it counts.
    for (const auto& h : history) {
        sawRunning = sawRunning || h.status.dwCurrentState == tsl::SERVICE_RUNNING;
        sawPendingAfterRunning =
            sawPendingAfterRunning || (sawRunning && h.status.dwCurrentState == tsl::SERVICE_STOP_PENDING);
    }
    EXPECT_TRUE(sawPendingAfterRunning);

    std::string log;
    for (const auto& e : fs::directory_iterator(logs))
        log += tsltest::ReadFile(e.path());
    // A missing line gives npos, which is larger than any position, so a missing earlier line
    // fails the order checks below.
    const auto at = [&](const char* what) { return log.find(what); };
    // The program names itself by its version record, the service keeps its own name.
    EXPECT_NE(at("=========== tslProxySRV - V"), std::string::npos) << log;
    ASSERT_NE(at("SERVICE: Stop"), std::string::npos) << log;
    ASSERT_NE(at("Proxy Server stopped"), std::string::npos) << log;
    EXPECT_LT(at("SERVICE: UserControl 00000080"), at("SERVICE: Stop"));
    EXPECT_LT(at("SERVICE: Stop"), at("Proxy Server stopped"));
    // rfind: the last save of the object data must come after the "stopped" line.
    EXPECT_LT(at("Proxy Server stopped"), log.rfind("Object data saved"));

    tsl::RegKey status;
    // The Status subkey of the service exists when the run has ended.
    EXPECT_EQ(status.Open(tsl::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\tslProxy\\Status"), 0);
    const auto removed = RunTool({proxy, "-u"});
    EXPECT_NE(removed.output.find("tslProxy removed"), std::string::npos) << removed.output;
    sim.Stop();
}

TEST(ProxyProgram, KilledProxyIsRestartedFromItsRegistration)
{
    tsltest::TempRoot root;
    const fs::path tree = root.path() / "tree", logs = root.path() / "logs";
    fs::create_directories(logs);
    const std::uint16_t proxyPort = tsltest::ListenablePort();
    ProxyObjectServer server(tree, proxyPort);
    ASSERT_TRUE(server.started());
    tslsim::CServerSim& sim = server.sim();
    tsl::RegKey key;
    WriteProxyParameters(key, sim.Port(), "p1", root.path() / "cache", logs, 3);

    const std::string proxy = tsltest::BuiltProgram("tslProxySRV/tslProxy").string();
    const std::string sc = tsltest::BuiltProgram("tools/tslsc/tslsc").string();
    ASSERT_NE(RunTool({proxy, "-i"}).output.find("tslProxy installed"), std::string::npos);
    // The registration that -i wrote, with a short first delay.
    ASSERT_EQ(RunTool({sc, "failure", "tslProxy", "reset=", "172800", "actions=", "restart/100/restart/120000/none/0"})
                  .wait.code,
              0);
    // Waits until the port accepts, then checks that the router document really comes back.
    const auto serves = [&] {
        return tsltest::WaitUntil([&] {
                   tsl::net::Socket s;
                   return tsl::net::Connect("127.0.0.1", proxyPort, 500, s) == 0;
               }) &&
               SplitReply(Ask(proxyPort, "GETF /ROT/r.xml\r\n")).body == "router document";
    };
    ASSERT_EQ(RunTool({sc, "start", "tslProxy"}).wait.code, 0);
    ASSERT_TRUE(serves());
    // The process id of the running service, which the kill below targets.
    const long pid = tsl::QueryServiceProcessId("tslProxy");
    ASSERT_GT(pid, 0);

    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    // Only a registered pid that differs from the killed one shows that a restart happened.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        const long now = tsl::QueryServiceProcessId("tslProxy");
        return now > 0 && now != pid;
    }));
    EXPECT_TRUE(serves());
    const auto q = RunTool({sc, "query", "tslProxy"});
    EXPECT_NE(q.output.find("STATE              : 4  RUNNING"), std::string::npos) << q.output;
    // One failure is counted, with the signal that ended the process and the action taken.
    EXPECT_NE(q.output.find("FAILURE_COUNT      : 1"), std::string::npos) << q.output;
    EXPECT_NE(q.output.find("killed by signal 9 (SIGKILL) (RESTART)"), std::string::npos) << q.output;

    EXPECT_EQ(RunTool({sc, "stop", "tslProxy"}).wait.code, 0);
    // After the stop, the recovery record holds no host process any more.
    EXPECT_TRUE(tsltest::WaitUntil([] { return tsl::QueryServiceRecovery("tslProxy").hostPid == 0; }));
    sim.Stop();
}

TEST(ProxyProgram, VersionLine)
{
    tsltest::TempRoot root;
    // In the fresh temporary root the service is not installed, and -v says so beside the version.
    const auto v = RunTool({tsltest::BuiltProgram("tslProxySRV/tslProxy").string(), "-v"});
    EXPECT_NE(v.output.find("tslProxy V "), std::string::npos) << v.output;
    EXPECT_NE(v.output.find("The service is not installed"), std::string::npos) << v.output;
}

TEST(ProxyProgram, VersionRecordNamesTheProgram)
{
    ZEL::VersionInfo info;
    ASSERT_EQ(ZEL::GetVersionInfo(tsltest::BuiltProgram("tslProxySRV/tslProxy").string(), info), 0);
    // The internal name and the file name differ, and each is checked.
    EXPECT_STREQ(info.InternalName, "tslProxySRV");
    EXPECT_STREQ(info.OriginalFilename, "tslProxy");
}

TEST(ProxyProgram, UnknownOptionFromAShellShowsTheUsage)
{
    tsltest::TempRoot root;
    const std::string proxy = tsltest::BuiltProgram("tslProxySRV/tslProxy").string();
    // No option, an unknown dash option, and a bare word all give the usage.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-x"}, {"install"}}) {
        std::vector<std::string> argv{proxy};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = tsl::RunAndCapture(argv, std::chrono::milliseconds(30000), false);
        const std::string label = args.empty() ? "no option" : args.front();
        ASSERT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << label;
        EXPECT_EQ(r.wait.code, 2) << label; // it ran nothing: a usage error, as the tools end
        EXPECT_NE(r.errors.find("Usage: tslProxy -i | -u | -d | -v\n"), std::string::npos) << label << r.errors;
        for (const char* option : {"  -i, -I ", "  -u ", "  -d ", "  -v "})
            EXPECT_NE(r.errors.find(option), std::string::npos) << label << ": " << option;
        // An unknown option is named only when one was given.
        if (!args.empty()) {
            EXPECT_NE(r.errors.find("tslProxy: unknown option '" + args.front() + "'\n"), std::string::npos)
                << r.errors;
        }
    }
}

TEST(ProxyProgram, StartFailuresSayWhy)
{
    tsltest::TempRoot root;
    const fs::path logs = root.path() / "logs";
    const std::string proxy = tsltest::BuiltProgram("tslProxySRV/tslProxy").string();
    const std::string sc = tsltest::BuiltProgram("tools/tslsc/tslsc").string();
    // Installed once; every case below reuses the registration.
    ASSERT_NE(RunTool({proxy, "-i"}).output.find("tslProxy installed"), std::string::npos);
    std::ofstream(root.path() / "plainfile") << "x";

    struct Case {
        const char* name;
        std::function<void(tsl::RegKey&)> change;
        std::string reason;
    };
    // The log folder lies below a plain file, so it cannot be created.
    const std::string notAFolder = (root.path() / "plainfile" / "logs").string();
    const Case cases[] = {
        {"no Parameters key",
         [](tsl::RegKey& key) {
             key.Close();
             tsl::RegKey parent;
             ASSERT_EQ(parent.Open(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy",
                                   tsl::KEY_ALL_ACCESS),
                       0);
             ASSERT_EQ(parent.DeleteTree("Parameters"), 0);
         },
         "The registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters can't "
         "be opened: error 2 (The system cannot find the file specified)"},
        {"no LogPath", [](tsl::RegKey& key) { key.DeleteValue("LogPath"); },
         "No log folder: the value LogPath is missing or empty in HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\"
         "tessaline\\tslProxy\\Parameters"},
        {"log folder below a file", [&](tsl::RegKey& key) { key.SetString("LogPath", notAFolder); },
         "The log folder '" + notAFolder + "' can't be created: error 3 (The system cannot find the path specified)"},
    };
    for (const Case& c : cases) {
        tsl::RegKey key;
        // Each case starts from complete parameters and then breaks exactly one thing.
        WriteProxyParameters(key, 1, "p1", root.path() / "cache", logs, 3);
        c.change(key);
        // Closed before the run, so the program sees the changed key.
        key.Close();

        const auto debug = tsl::RunAndCapture({proxy, "-d"}, std::chrono::milliseconds(30000), false);
        ASSERT_EQ(debug.wait.status, tsl::WaitResult::Status::Exited) << c.name;
        // A console start that fails ends with code 1 and writes the reason on stderr.
        EXPECT_EQ(debug.wait.code, 1) << c.name; // a start that failed is no success
        EXPECT_NE(debug.errors.find("tslProxy: " + c.reason + "\n"), std::string::npos) << c.name << "\n"
                                                                                        << debug.errors;

        const auto started = tsl::RunAndCapture({sc, "start", "tslProxy"}, std::chrono::milliseconds(60000), false);
        EXPECT_EQ(started.wait.code, 1) << c.name << started.output << started.errors;
        // The same reason is relayed through tslsc as an Info line, and the start ends with exit
        // code 1066.
        EXPECT_NE(started.errors.find("[SC] tslProxy: Info: " + c.reason + "\n"), std::string::npos) << c.name << "\n"
                                                                                                     << started.errors;
        EXPECT_NE(started.errors.find("stopped during its start (exit code 1066)"), std::string::npos)
            << c.name << "\n"
            << started.errors;
    }
    // Removes the registration that the cases shared.
    EXPECT_NE(RunTool({proxy, "-u"}).output.find("tslProxy removed"), std::string::npos);
}

} // namespace
