// Shared fixtures of the SAP link's tests: loopback socket pairs, a running link in front of
// the router simulator, and a child-process runner for the program itself.
#pragma once
#include "peers/bcxomsim/BcXomClient.h"
#include "peers/tslRouterXmlSim/RouterXmlSim.h"
#include "sapLink/App.h"
#include "sapLink/BcXom.h"
#include "sapLink/Server.h"
#include "testing/receive_all.h"
#include "testing/ports/refusing_port.h"
#include "testing/temp_root.h"
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace saptest {

// A connected pair: the accepted side as a Connection, the client side as a socket.
struct SocketPair {
    std::shared_ptr<sap::Connection> server;
    tsl::net::Socket client;
    int serverFd = -1; // the accepted descriptor, owned by `server`

    explicit SocketPair(sap::SapLog& log, sap::ConnectionLimits limits = {})
    {
        tsl::net::IgnoreSigpipe();
        tsl::net::Socket listener;
        EXPECT_EQ(tsl::net::Listen("127.0.0.1", 0, 4, listener), 0u);
        EXPECT_EQ(tsl::net::Connect("127.0.0.1", tsl::net::LocalPort(listener), 2000, client), 0u);
        tsl::net::Socket accepted;
        sockaddr_in peer{};
        EXPECT_EQ(tsl::net::Accept(listener, 2000, accepted, &peer), 0u);
        serverFd = accepted.fd();
        server = std::make_shared<sap::Connection>(std::move(accepted), log, ";", limits);
        server->setPeer(peer);
    }
    void send(const std::string& bytes) { EXPECT_EQ(tsl::net::SendAll(client, bytes), 0u); }
    // Bytes that have arrived on the server side and that its reader has not taken yet.
    int unread() const
    {
        int n = -1;
        return ::ioctl(serverFd, FIONREAD, &n) == 0 ? n : -1;
    }
    // Everything the client receives until the link closes.
    std::string receiveAll(int timeoutMs = 5000) { return tsltest::ReceiveUntilClosed(client, timeoutMs); }
};

// A job data log write that waits until the test lets it go; it records the jobs it wrote.
struct HeldDataLog {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int started = 0;
    std::vector<std::string> written;

    sap::DataLogWriter::WriteFn write()
    {
        return [this](const std::filesystem::path& path, std::string_view job) {
            std::unique_lock lock(mutex);
            ++started;
            opened.wait(lock, [this] { return open; });
            written.emplace_back(job);
            sap::writeDataLog(path, job);
        };
    }
    void letGo()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    int startedCount()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// The link serving on a free loopback port in front of a router simulator.
struct LinkFixture {
    tsltest::TempRoot root;
    sap::MemoryLog log;
    routersim::RouterXmlSim router;
    sap::LinkContext ctx;
    std::unique_ptr<sap::Server> server;
    std::thread loop;
    sap::ServeTimes times;
    sap::CrashLogCalls crash;
    sap::ConnectionLimits limits;

    explicit LinkFixture(routersim::SimConfig cfg = defaultRouter()) : router(std::move(cfg))
    {
        EXPECT_TRUE(router.start());
        ctx.log = &log;
        ctx.settings.routerIp = "127.0.0.1";
        ctx.settings.routerPort = std::to_string(router.jobPort());
        ctx.settings.xml.host = "127.0.0.1";
        ctx.settings.xml.port = router.httpPort();
        ctx.settings.xml.userId = "sap";
        ctx.settings.xml.pin = "4711pin";
        ctx.dataLog = root.path() / "tsl4sap_data.log";
        times.acceptWaitMs = 200;
        times.drainPollMs = 20;
    }
    ~LinkFixture() { stop(); }

    static routersim::SimConfig defaultRouter()
    {
        routersim::SimConfig cfg;
        cfg.userId = "sap";
        cfg.pin = "4711pin";
        cfg.printers = {{"3", "Printer A", "PCL"}, {"7", "Printer B", "PCL"}};
        return cfg;
    }

    void start()
    {
        server = std::make_unique<sap::Server>(0, ";", log, limits);
        ASSERT_EQ(server->errorCode, -1) << server->errorText;
        ctx.server = server.get();
        server->setHandler([this](const std::shared_ptr<sap::Connection>& c) { sap::handleConnection(ctx, c); });
        loop = std::thread([this] { sap::serve(ctx, *server, times, crash); });
    }
    void stop()
    {
        if (server)
            server->stop();
        if (loop.joinable())
            loop.join();
        server.reset();
    }
    std::uint16_t port() const { return server->localPort(); }

    // One framed request; the framed reply's payload, or "<no frame: ...>".
    std::string request(const std::string& payload)
    {
        bcxom::Exchange ex;
        ex.pieces = {bcxom::frame(payload)};
        auto raw = bcxom::exchange("127.0.0.1", port(), ex);
        if (!raw)
            return "<no connection>";
        auto reply = bcxom::unframe(*raw);
        return reply ? *reply : "<no frame: " + *raw + ">";
    }
    std::string submit(const std::string& p, const std::string& eg, const std::string& ei, const std::string& job)
    {
        return request(bcxom::requestHeader("submit", p, eg, ei) + job);
    }
    std::string poll(const std::string& eg) { return request(bcxom::requestHeader("poll", "Printer A", eg, "x")); }
};

} // namespace saptest
