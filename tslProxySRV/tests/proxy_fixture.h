// What the proxy tests share: the main log in a temporary file, a simulator tree, the
// listener on a free port, and a raw client that speaks the line protocol byte for byte.
#pragma once
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/filetime.h"
#include "platform/net.h"
#include "testing/ports/refusing_port.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "tslCommon/tslAccess/LineScan.h"
#include "tslCommon/tslAccess/Scrambler.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/CtslService.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace proxy {

namespace fs = std::filesystem;

// The main log of the test process: one file for all tests, every level on.
inline const fs::path& LogFile()
{
    static const fs::path file = [] {
        // Made before the log is first used, so that it goes at exit after the log has closed.
        static tsltest::TempDir dir("proxylog");
        auto& log = MainLog();
        log.SetPath(dir.path().string());
        log.SetFileName("proxy-test.log");
        log.SetEncoding(1);
        log.SetLevelMarks(" ;#=. !");
        log.SetLevel(6);
        log.Open();
        return dir.path() / "proxy-test.log";
    }();
    return file;
}

// What the log got since the mark was taken.
class LogMark {
public:
    LogMark() : start_(tsltest::ReadFile(LogFile()).size()) {}
    std::string Since() const
    {
        const std::string all = tsltest::ReadFile(LogFile());
        return all.size() > start_ ? all.substr(start_) : std::string();
    }
    bool Has(const std::string& text) const { return Since().find(text) != std::string::npos; }

private:
    std::size_t start_;
};

// Writes a file of the simulator tree with a chosen file time.
inline void WriteTreeFile(const fs::path& file, const std::string& content, std::uint64_t fileTime)
{
    fs::create_directories(file.parent_path());
    tsltest::WriteFile(file, content);
    tsl::SetFileWriteTime(file, fileTime);
}

// The Parameters key of a proxy that fetches `objId` from a central server on loopback.
inline void WriteProxyParameters(tsl::RegKey& key, std::uint16_t serverPort, const std::string& objId,
                                 const fs::path& cache, const fs::path& logs, tsl::DWORD logLevel)
{
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, kProxyParametersKey), 0);
    key.SetString("ServerName", "127.0.0.1");
    key.SetDword("ServerPort", serverPort);
    key.SetString("ObjID", objId);
    key.SetString("CachePath", cache.string());
    key.SetString("LogPath", logs.string());
    key.SetDword("LogLevel", logLevel);
}

// The central server that a proxy started as a program fetches its object from: a simulator
// over a tree with the proxy object /PRX/p1, which names `proxyPort` as the proxy's port, and
// one router document. Started by the constructor; check started() with ASSERT.
class ProxyObjectServer {
public:
    ProxyObjectServer(const fs::path& tree, std::uint16_t proxyPort)
    {
        tslsimtree::BuildTree("object /PRX/p1 class=proxy\nproperties\nstring Port " + std::to_string(proxyPort) + "\n",
                              tree);
        WriteTreeFile(tree / "ROT" / "r.xml", "router document", 0x01DA00000000ABCDull);
        tslsim::SimOptions o;
        o.root = tree;
        sim_ = std::make_unique<tslsim::CServerSim>(o);
        started_ = sim_->Start() == 0;
    }
    bool started() const { return started_; }
    tslsim::CServerSim& sim() { return *sim_; }

private:
    std::unique_ptr<tslsim::CServerSim> sim_;
    bool started_ = false;
};

// A client that reads the greeting, scrambles what it sends and descrambles what it gets.
class RawClient {
public:
    bool Connect(std::uint16_t port)
    {
        if (tsl::net::Connect("127.0.0.1", port, 5000, socket_) != 0)
            return false;
        char c = 0;
        while (greeting_.size() < 200) {
            if (tsl::net::RecvSome(socket_, &c, 1, 10000) != 1)
                return false;
            greeting_ += c;
            if (c == '\n')
                break;
        }
        std::string version, name, number;
        std::uint32_t high = 0, low = 0;
        if (greeting_.size() < 16)
            return false;
        ZEL::ScanLine(std::string_view(greeting_).substr(15), "%s %lu,%lu %s %s %lu,%lu",
                      {&version, &increment_, &key_, &name, &number, &high, &low});
        send_.Reset(increment_, key_);
        receive_.Reset(increment_, key_);
        return true;
    }
    void Send(std::string bytes)
    {
        send_.Encode(bytes.data(), bytes.size());
        tsl::net::SendAll(socket_, bytes, 5000);
    }
    // Everything until the proxy closes (or `ms` of silence).
    std::string ReadAll(int ms = 10000)
    {
        std::string all;
        char buffer[65536];
        for (;;) {
            const long n = tsl::net::RecvSome(socket_, buffer, sizeof buffer, ms);
            if (n <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        receive_.Decode(all.data(), all.size());
        return all;
    }
    // One line (with its line end), read a byte at a time.
    std::string ReadLine(int ms = 10000)
    {
        std::string line;
        char c = 0;
        while (tsl::net::RecvSome(socket_, &c, 1, ms) == 1) {
            receive_.Decode(&c, 1);
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }
    void Close() { socket_.Close(); }
    const std::string& greeting() const { return greeting_; }
    std::uint32_t increment() const { return increment_; }
    std::uint32_t key() const { return key_; }

private:
    tsl::net::Socket socket_;
    std::string greeting_;
    std::uint32_t increment_ = 0, key_ = 0;
    ZEL::CScrambler send_, receive_;
};

// One command through a fresh connection; the whole answer.
inline std::string Ask(std::uint16_t port, const std::string& command, std::string* greeting = nullptr)
{
    RawClient c;
    if (!c.Connect(port))
        return "<no connection>";
    if (greeting)
        *greeting = c.greeting();
    c.Send(command);
    return c.ReadAll();
}

// A machine root, a simulator over a tree, the main log, and the listener on a free port.
class ProxyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogFile();
        tree_ = root_.path() / "tree";
        cache_ = root_.path() / "cache";
        fs::create_directories(tree_);
        StartSimulator();

        ProxySettings& s = Settings();
        s = ProxySettings();
        s.ServerName = "127.0.0.1";
        s.ServerPort = sim_->Port();
        s.CachePath = cache_.string();

        ProxyObjectBlock& block = ObjectBlock();
        block.Clear();
        block.size = static_cast<std::int32_t>(kObjectBlockSize);
        block.valid = 1;
        block.serverVersion = "V3.1.0.777";
        block.serverName = "CopiedServer";
        block.greetingNumber = 42;
        block.scrambled = 1;
        SetServerDbTime(0);

        SessionTiming timing;
        timing.upstreamRetryPauseMs = 20;
        timing.relayIdleMs = 500;
        timing.fillIdleSec = 2;
        timing.connectWaitMs = 2000;
        timingSeam_.Set(timing);
        ResetUpstreamWindow();
        Program().version[0] = 9;
        Program().version[1] = 8;
        Program().version[2] = 7;
        Program().version[3] = 6;

        ServiceStopFlag() = 0;
        listener_ = std::thread([this] { listenerResult_ = RunListener(0); });
        ASSERT_TRUE(tsltest::WaitUntil([] { return ListenerPort() != 0; }));
        port_ = ListenerPort();
    }

    void TearDown() override
    {
        StopListener();
        if (listener_.joinable())
            listener_.join();
        if (sim_)
            sim_->Stop();
    }

    void StartSimulator(tslsim::SimOptions options = {})
    {
        if (sim_)
            sim_->Stop();
        options.root = tree_;
        options.commandWaitMs = 5000;
        sim_ = std::make_unique<tslsim::CServerSim>(options);
        ASSERT_EQ(sim_->Start(), 0u);
    }

    // Makes the central server unreachable: a port that refuses every connection.
    void TakeServerAway()
    {
        sim_->Stop();
        Settings().ServerPort = refusing_.port();
        ResetUpstreamWindow();
    }

    // The cache file of a path and version ("" production, "$$DEV", "$$DEL").
    fs::path CacheFile(const std::string& folder, const std::string& name, const std::string& version = "") const
    {
        return version.empty() ? cache_ / folder / name : cache_ / folder / version / name;
    }

    int CountCommands(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& c : sim_->Commands())
            if (c.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }

    tsltest::SeamGuard<SessionTiming> timingSeam_{SetSessionTiming};
    tsltest::TempRoot root_;
    tsltest::RefusingPort refusing_;
    fs::path tree_, cache_;
    std::unique_ptr<tslsim::CServerSim> sim_;
    std::thread listener_;
    int listenerResult_ = -1;
    std::uint16_t port_ = 0;
};

// A whole proxy run (item-list update, offline LIST, statistics) in front of a simulator over
// a tree that holds the proxy object /PRX/p1 and the given item lines. Start returns once the
// update has fetched the lists; the run is stopped on destruction.
class ProxyOverTree {
public:
    // Call through ASSERT_NO_FATAL_FAILURE: a failed step ends the test.
    void Start(const fs::path& dir, const std::string& itemLines, tslsim::SimOptions o = {})
    {
        cache_ = dir / "cache";
        const fs::path tree = dir / "tree", logs = dir / "logs";
        fs::create_directories(logs);
        port_ = tsltest::ListenablePort();
        tslsimtree::BuildTree(
            "object /PRX/p1 class=proxy\nproperties\nstring Port " + std::to_string(port_) + "\n" + itemLines, tree);
        o.root = tree;
        sim_ = std::make_unique<tslsim::CServerSim>(o);
        ASSERT_EQ(sim_->Start(), 0u);
        tsl::RegKey key;
        WriteProxyParameters(key, sim_->Port(), "p1", cache_, logs, 3);

        svc_.m_bIsDebug = 1;
        CtslService::RunTiming timing;
        timing.stopReportPauseMs = 0;
        timing.mainLoopWaitMs = 50;
        timing.workerWaitMs = 100;
        timing.statisticsWaitMs = 100;
        svc_.SetRunTiming(timing);
        ASSERT_TRUE(svc_.OnInit());
        run_ = std::thread([this] { svc_.Run(); });
        const std::uint16_t port = port_;
        ASSERT_TRUE(tsltest::WaitUntil([port] { return ListenerPort() == port; }));
        ASSERT_TRUE(tsltest::WaitUntil([this] { return fs::exists(cache_ / "$$valid.txt"); }));
    }
    // The central server goes away; the proxy keeps running.
    void StopServer() { sim_->Stop(); }
    // Stops the service (Run returns).
    void StopService()
    {
        if (run_.joinable()) {
            svc_.OnStop();
            run_.join();
        }
    }
    ~ProxyOverTree()
    {
        StopService();
        if (sim_)
            sim_->Stop();
    }
    std::uint16_t port() const { return port_; }
    const fs::path& cache() const { return cache_; }

private:
    std::uint16_t port_ = 0;
    fs::path cache_;
    std::unique_ptr<tslsim::CServerSim> sim_;
    CtslService svc_;
    std::thread run_;
};

// The reply line and the body of a counted-body answer.
struct BodyReply {
    std::string line;
    std::string body;
};
inline BodyReply SplitReply(const std::string& answer)
{
    BodyReply r;
    const auto lf = answer.find('\n');
    r.line = answer.substr(0, lf == std::string::npos ? answer.size() : lf + 1);
    r.body = lf == std::string::npos ? std::string() : answer.substr(lf + 1);
    return r;
}

} // namespace proxy
