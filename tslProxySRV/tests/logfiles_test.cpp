// The program tslProxy as an operator runs it from a console (-d): SIGHUP reopens its main and
// statistics log after logrotate moved them, the log is echoed on stderr, the cache and the
// statistics folder are where the pages say, and a cache folder that cannot be used stops the
// start with a message that names it.
#include "proxy_fixture.h"
#include "trap_builder.h"

#include "platform/spawn.h"
#include "testing/today.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>

using namespace proxy;

namespace {

void SendTrap(std::uint16_t port, const std::string& text)
{
    traptest::TrapParts parts;
    parts.bindings = traptest::Bind(traptest::Int(17)) + traptest::Bind(traptest::Tlv(0x04, text));
    const std::string datagram = traptest::Trap(parts);
    tsl::net::Socket s;
    ASSERT_EQ(tsl::net::BindUdp("127.0.0.1", 0, s), 0u);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(s.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
}

bool Has(const fs::path& file, const std::string& text)
{
    return tsltest::ReadFile(file).find(text) != std::string::npos;
}

bool StillRunning(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

TEST(ProxyLogFiles, HangupReopensBothLogsAfterTheyWereMovedAway)
{
    tsltest::TempRoot root;
    const fs::path tree = root.path() / "tree", logs = root.path() / "logs", stats = root.path() / "stats";
    const std::uint16_t proxyPort = tsltest::ListenablePort();
    ProxyObjectServer server(tree, proxyPort);
    ASSERT_TRUE(server.started());
    tslsim::CServerSim& sim = server.sim();
    {
        tsl::RegKey key;
        WriteProxyParameters(key, sim.Port(), "p1", root.path() / "cache", logs, 3);
        key.DeleteValue("CachePath");                   // the default folder below the machine root
        key.SetString("StatisticPath", stats.string()); // missing: made at the start
    }

    const fs::path errors = root.path() / "stderr.txt";
    tsl::SpawnOptions options;
    options.err = tsl::Redirect::ToFile(errors);
    options.out = tsl::Redirect::Null();
    const tsl::SpawnResult child = tsl::Spawn({tsltest::BuiltProgram("tslProxySRV/tslProxy").string(), "-d"}, options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        tsl::net::Socket s;
        return tsl::net::Connect("127.0.0.1", proxyPort, 500, s) == 0;
    })) << tsltest::ReadFile(errors);

    const fs::path mainLog = logs / ("tslProxy-" + tsltest::Today("%Y-%m-%d") + ".log");
    const fs::path statsLog = stats / ("statistic-" + tsltest::Today("%Y-%m-%d") + ".log");
    const fs::path cache = root.path() / "cache" / "tslProxy";
    EXPECT_EQ(SplitReply(Ask(proxyPort, "GETF /ROT/r.xml\r\n")).body, "router document");
    // The cache is in the program's data folder below the machine root, and the header says so.
    EXPECT_TRUE(fs::is_regular_file(cache / "ROT" / "r.xml"));
    EXPECT_TRUE(Has(mainLog, "Cache path: '" + cache.string() + "/'")) << tsltest::ReadFile(mainLog);
    // A console run shows its log on stderr.
    EXPECT_TRUE(tsltest::WaitUntil([&] { return Has(errors, "SERVICE: OnInit"); })) << tsltest::ReadFile(errors);
    EXPECT_TRUE(Has(errors, "Connected to tessaline server")) << tsltest::ReadFile(errors);
    SendTrap(proxyPort, "before rotation");
    ASSERT_TRUE(tsltest::WaitUntil([&] { return Has(statsLog, "before rotation"); }));

    // What logrotate does: move both files away, then SIGHUP (postrotate).
    fs::rename(mainLog, logs / "rotated.log");
    fs::rename(statsLog, stats / "rotated.log");
    ASSERT_EQ(::kill(child.pid, SIGHUP), 0);
    // The hang-up is taken on a thread of its own; until it is, a line may still go to the
    // moved file, so ask until one reaches the new one.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        Ask(proxyPort, "GETF /ROT/r.xml\r\n");
        return fs::exists(mainLog) && Has(mainLog, "Connection: 127.0.0.1:");
    })) << tsltest::ReadFile(errors);
    EXPECT_TRUE(Has(mainLog, "=========== tslProxySRV - V")); // a new file starts with the header
    EXPECT_TRUE(Has(logs / "rotated.log", "SERVICE: OnInit"));
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        SendTrap(proxyPort, "after rotation");
        return Has(statsLog, "after rotation");
    }));
    EXPECT_FALSE(Has(stats / "rotated.log", "after rotation"));
    EXPECT_TRUE(StillRunning(child.pid));

    ASSERT_EQ(::kill(child.pid, SIGINT), 0); // Ctrl+C ends a console run
    const tsl::WaitResult ended = tsl::WaitForExit(child.pid, std::chrono::milliseconds(60000));
    EXPECT_EQ(ended.status, tsl::WaitResult::Status::Exited);
    EXPECT_TRUE(Has(mainLog, "SERVICE: Stop")) << tsltest::ReadFile(mainLog);
    sim.Stop();
}

TEST(ProxyLogFiles, CacheFolderThatCannotBeUsedStopsTheStart)
{
    tsltest::TempRoot root;
    const fs::path logs = root.path() / "logs";
    const std::string proxy = tsltest::BuiltProgram("tslProxySRV/tslProxy").string();
    tsltest::WriteFile(root.path() / "plainfile", "x");
    const std::string file = (root.path() / "plainfile").string();
    const std::string longValue = (root.path() / std::string(300 - root.path().string().size(), 'c')).string();
    const std::string longRelative(250, 'r');
    struct Case {
        std::string configured, named, reason;
    };
    const Case cases[] = {
        {file, file + "/", "it is a file"},
        {file + "/cache", file + "/cache/", "it lies below the file '" + file + "'"},
        {longValue, longValue, "the value CachePath is longer than 259 characters"},
        {longRelative, (root.path() / "cache" / "tslProxy" / longRelative).string() + "/",
         "its path is longer than 260 characters"},
    };
    for (const Case& c : cases) {
        {
            tsl::RegKey key;
            WriteProxyParameters(key, 1, "p1", c.configured, logs, 3);
        }
        const auto run = tsl::RunAndCapture({proxy, "-d"}, std::chrono::milliseconds(30000), false);
        ASSERT_EQ(run.wait.status, tsl::WaitResult::Status::Exited) << c.configured;
        const std::string text = "The cache folder '" + c.named + "' can't be used: " + c.reason;
        EXPECT_NE(run.errors.find("tslProxy: " + text + "\n"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("not available"), std::string::npos) << run.errors;
        std::string log;
        for (const auto& e : fs::directory_iterator(logs))
            log += tsltest::ReadFile(e.path());
        EXPECT_NE(log.find("#"), std::string::npos);
        EXPECT_NE(log.find(text), std::string::npos) << log;
        // The header names the folder the error is about, not a default that is never used.
        EXPECT_NE(log.find("Cache path: '" + c.named + "'\n"), std::string::npos) << log;
        fs::remove_all(logs);
    }
}

} // namespace
