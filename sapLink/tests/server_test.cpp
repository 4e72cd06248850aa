/*
 * Tests of sap::Server and sap::serve: how a shutdown request drains the connections still being
 * served, how accept failures back off, where the listener binds, and how connection threads are
 * started, reused, ended after an idle time and joined. Some tests run the whole link through
 * LinkFixture, whose loop thread serves until a shutdown. The others drive a Server directly with
 * acceptConnection and a handler that runs on a worker thread for each accepted connection.
 * activeThreads counts connections being handled, while workerThreads counts live threads, idle
 * ones included. A message travels as its byte count, ";" and its text, so "shutdown" is sent as
 * "8;shutdown".
 */
#include "fixture.h"
#include "platform/format.h"
#include "platform/syscalls.h"
#include "testing/wait.h"

#include "testing/wait.h"

#include <atomic>
#include <set>
#include <sys/socket.h>

namespace {

using saptest::LinkFixture;

TEST(Server, ShutdownDrainsConnectionsInFlight)
{
    LinkFixture f;
    f.start();
    std::string request = bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "1") + "JOBDATA");
    // The last four bytes are held back, so each connection stays in flight until the test sends
    // them.
    std::size_t cut = request.size() - 4;
    tsl::net::Socket a, b, s;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", f.port(), 2000, a), 0u);
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", f.port(), 2000, b), 0u);
    ASSERT_EQ(tsl::net::SendAll(a, request.substr(0, cut)), 0u);
    ASSERT_EQ(tsl::net::SendAll(b, request.substr(0, cut)), 0u);
    // Both connections are known to be in the server's hands once the log shows two "Success"
    // entries; only then is the shutdown sent.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.count("Success") == 2; }));

    ASSERT_EQ(tsl::net::Connect("127.0.0.1", f.port(), 2000, s), 0u);
    ASSERT_EQ(tsl::net::SendAll(s, "8;shutdown"), 0u);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return !f.server->running(); }));
    // At log level 4 the server reports how many other threads it still waits for; the requester
    // is not among them.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.has("2 Threads need to finish before shutdown", 4); }))
        << f.log.joined();
    char byte;
    // A 50 ms wait that ends in -2 means the time ran out with no byte and no close.
    EXPECT_EQ(tsl::net::RecvSome(s, &byte, 1, 50), -2); // no answer while the others run

    ASSERT_EQ(tsl::net::SendAll(a, request.substr(cut)), 0u);
    a.ShutdownSend();
    // The 11 is the byte count of the answer: "2.00 4 5 1" has 10 characters and the newline makes
    // 11.
    EXPECT_EQ(tsltest::ReceiveUntilClosed(a), "11;2.00 4 5 1\n");
    // Finishing one connection lowers the count from 2 to 1, and the requester still gets nothing.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.has("1 Threads need to finish before shutdown", 4); }));
    EXPECT_EQ(tsl::net::RecvSome(s, &byte, 1, 50), -2);

    ASSERT_EQ(tsl::net::SendAll(b, request.substr(cut)), 0u);
    b.ShutdownSend();
    EXPECT_EQ(tsltest::ReceiveUntilClosed(b), "11;2.00 4 5 1\n");
    EXPECT_EQ(tsltest::ReceiveUntilClosed(s), "1"); // the single unframed byte, then the close
    // The serve loop ends by itself after the last drained connection, so joining it returns.
    f.loop.join();
    EXPECT_EQ(f.server->activeThreads(), 0);
    EXPECT_TRUE(f.log.has("main(): Shutdown, WSACleanup(), BT_CloseLogFile()", 4));
    EXPECT_TRUE(f.log.has("main(): exit(0)", 4));
    EXPECT_TRUE(f.router.waitForJobs(2)); // the router may file the second job just after the reply
}

// The drain waits for the others only: the requester does not count from the moment it asks,
// and its thread ending later does not count it off a second time.
TEST(Server, ShutdownRequesterStopsCountingWhenItAsks)
{
    sap::MemoryLog log;
    sap::Server server(0, ";", log);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // -1 marks that the shutdown handler has not run yet; any count it records is 0 or more.
    std::atomic<int> seenByRequester{-1};
    // A short idle time lets all three threads end once released, so the final reap can bring
    // workerThreads to 0.
    server.setIdleWorkerMs(50);
    server.setHandler([&](const std::shared_ptr<sap::Connection>& c) {
        if (c->readMessage() == "shutdown") {
            server.setShutdownRequester(c);
            server.stop();
            seenByRequester = server.activeThreads();
            return;
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    std::vector<tsl::net::Socket> busy(2);
    for (auto& client : busy) {
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
        ASSERT_TRUE(server.acceptConnection(2000));
        ASSERT_EQ(tsl::net::SendAll(client, "4;busy"), 0u);
    }
    tsl::net::Socket requester;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, requester), 0u);
    ASSERT_TRUE(server.acceptConnection(2000));
    ASSERT_EQ(tsl::net::SendAll(requester, "8;shutdown"), 0u);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return seenByRequester.load() >= 0; }));
    // Only the two blocked "busy" connections are counted.
    EXPECT_EQ(seenByRequester.load(), 2);
    // The count is polled until it settles at 2, which covers the requester's handler having
    // returned in between.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return server.activeThreads() == 2; }));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(tsltest::WaitUntil([&] { return server.activeThreads() == 0; }));
    // The requester is still held after the drain, and takeShutdownRequester hands it over.
    EXPECT_TRUE(server.takeShutdownRequester());
    // Every thread is done: the count stays at 0, never below.
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        // reapThreads is called on each check before workerThreads is read.
        server.reapThreads();
        return server.workerThreads() == 0;
    }));
    EXPECT_EQ(server.activeThreads(), 0);
}

TEST(Server, AcceptFailuresBackOffWithACap)
{
    sap::MemoryLog log;
    sap::Server server(0, ";", log);
    // -1 is the code a Server shows after opening its listener without error; compare 10048 in
    // PortInUseIsAnOpeningError.
    ASSERT_EQ(server.errorCode, -1);
    // A listener shut down for reading fails every accept at once.
    ASSERT_EQ(::shutdown(server.listenerFd(), SHUT_RD), 0);
    sap::LinkContext ctx;
    ctx.log = &log;
    std::vector<int> pauses;
    sap::ServeTimes times;
    times.acceptWaitMs = 1000;
    // Each failure pauses one step longer than the last, up to the cap: with step 1 and cap 3 the
    // pauses run 1, 2, 3, 3, 3.
    times.backoffStepMs = 1;
    times.backoffCapMs = 3;
    times.onBackoff = [&](int ms) {
        pauses.push_back(ms);
        // Stopping inside the fifth back-off ends serve, so exactly five failures are logged.
        if (pauses.size() == 5)
            server.stop();
    };
    sap::serve(ctx, server, times);
    EXPECT_EQ(pauses, (std::vector<int>{1, 2, 3, 3, 3}));
    EXPECT_EQ(log.count("Error accepting: ServerSocket::accept() [100"), 5) << log.joined();
    // serve leaves errorCode at 0 once it stops, even after the accept errors.
    EXPECT_EQ(server.errorCode, 0);
}

TEST(Server, ListensOnEveryLocalAddress)
{
    sap::MemoryLog log;
    // Port 0 lets the system choose a free port; localPort reports the one chosen.
    sap::Server server(0, ";", log);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(server.listenerFd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // INADDR_ANY is the wildcard address, so a connect to any local address of the machine reaches
    // the listener.
    EXPECT_EQ(addr.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(server.localPort(), 0);
}

TEST(Server, AcceptWaitEndsAtStop)
{
    sap::MemoryLog log;
    sap::Server server(0, ";", log);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.stop();
    });
    auto start = std::chrono::steady_clock::now();
    // A 60 s wait that stop cuts short after about 50 ms returns false; the 30 s bound leaves room
    // for a slow machine while still proving the wait did not run its course.
    EXPECT_FALSE(server.acceptConnection(60000));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Being stopped leaves errorCode at -1, so it is not taken as an accept error.
    EXPECT_EQ(server.errorCode, -1);
}

TEST(Server, PortInUseIsAnOpeningError)
{
    sap::MemoryLog log;
    tsl::net::Socket taken;
    // `taken` holds the port in the listening state for the whole test.
    ASSERT_EQ(tsl::net::Listen("0.0.0.0", 0, 1, taken), 0u);
    // SO_REUSEADDR does not let a second listener share a port in the listening state.
    sap::Server server(tsl::net::LocalPort(taken), ";", log);
    // The bind failure is reported through errorCode and errorText rather than by throwing.
    EXPECT_EQ(server.errorCode, 10048);
    EXPECT_EQ(server.errorText, "ServerSocket::construct:bind()");
}

TEST(Server, DestructionInterruptsAndJoinsConnectionThreads)
{
    sap::MemoryLog log;
    std::atomic<int> finished{0};
    tsl::net::Socket client;
    {
        // The inner scope ends with the Server's destructor while the handler is still blocked in
        // readMessage.
        sap::Server server(0, ";", log);
        server.setHandler([&](const std::shared_ptr<sap::Connection>& c) {
            c->readMessage(); // blocks: the client never sends
            ++finished;
        });
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
        ASSERT_TRUE(server.acceptConnection(2000));
        EXPECT_EQ(server.activeThreads(), 1);
    }
    // finished is 1 only if the destructor made readMessage return and waited for the thread
    // before the scope closed.
    EXPECT_EQ(finished, 1);
}

// One connection at a time: the thread that finished the first one takes the next.
TEST(Server, ThreadThatFinishedAConnectionTakesTheNext)
{
    sap::MemoryLog log;
    std::mutex m;
    std::vector<std::thread::id> ids;
    sap::Server server(0, ";", log);
    server.setHandler([&](const std::shared_ptr<sap::Connection>& c) {
        std::lock_guard lock(m);
        ids.push_back(std::this_thread::get_id());
        c->writeMessage("ok");
        c->close();
    });
    for (int i = 0; i < 3; ++i) {
        tsl::net::Socket client;
        ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
        ASSERT_TRUE(server.acceptConnection(2000));
        EXPECT_EQ(tsltest::ReceiveUntilClosed(client), "2;ok");
        // The thread counts as waiting once it is done with the connection.
        ASSERT_TRUE(tsltest::WaitUntil([&] { return server.activeThreads() == 0; }));
    }
    std::lock_guard lock(m);
    ASSERT_EQ(ids.size(), 3u);
    // A set of the three recorded ids with a single element shows that every connection ran on one
    // thread.
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(server.workerThreads(), 1u);
}

// Connections at the same time each have a thread; none waits for another to end.
TEST(Server, ConnectionsAtTheSameTimeRunTogether)
{
    sap::MemoryLog log;
    constexpr int kAtOnce = 4;
    std::mutex m;
    std::condition_variable cv;
    // inside counts handlers that have entered; release holds them all until the test has seen
    // kAtOnce of them inside at once.
    int inside = 0;
    bool release = false;
    sap::Server server(0, ";", log);
    server.setHandler([&](const std::shared_ptr<sap::Connection>&) {
        std::unique_lock lock(m);
        ++inside;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    for (int round = 0; round < 2; ++round) { // the second round on the threads of the first
        std::vector<tsl::net::Socket> clients(kAtOnce);
        for (auto& client : clients) {
            ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
            ASSERT_TRUE(server.acceptConnection(2000));
        }
        {
            std::unique_lock lock(m);
            // All four must be inside together before any is released, which is only possible if
            // each has its own thread; 30 s bounds the wait.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside == kAtOnce; }));
            inside = 0;
            release = true;
            cv.notify_all();
        }
        ASSERT_TRUE(tsltest::WaitUntil([&] { return server.activeThreads() == 0; }));
        std::lock_guard lock(m);
        // release goes back to false only after every handler has left, so the next round's
        // handlers block again.
        release = false;
    }
    // Four threads after two rounds of four: the second round took the idle threads of the first
    // and started none.
    EXPECT_EQ(server.workerThreads(), static_cast<std::size_t>(kAtOnce));
}

TEST(Server, WaitingThreadEndsAfterTheIdleTime)
{
    sap::MemoryLog log;
    sap::Server server(0, ";", log);
    // With a 20 ms idle time the worker ends soon after its one connection.
    server.setIdleWorkerMs(20);
    std::atomic<int> handled{0};
    server.setHandler([&](const std::shared_ptr<sap::Connection>&) { ++handled; });
    tsl::net::Socket client;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
    ASSERT_TRUE(server.acceptConnection(2000));
    EXPECT_EQ(server.workerThreads(), 1u);
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        server.reapThreads();
        return server.workerThreads() == 0;
    }));
    EXPECT_EQ(handled, 1);
    // A later connection starts a thread again.
    tsl::net::Socket again;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, again), 0u);
    ASSERT_TRUE(server.acceptConnection(2000));
    // The handler count reaching 2 shows that a new thread served the second connection after the
    // first had been reaped.
    ASSERT_TRUE(tsltest::WaitUntil([&] { return handled == 2; }));
}

} // namespace

namespace {

// A connection whose thread cannot be started (a thread or memory limit of the machine) is
// closed and reported as an accept failure with its back-off; the link goes on serving.
TEST(Server, ThreadThatCannotStartIsAnAcceptFailure)
{
    LinkFixture f;
    std::vector<int> pauses;
    std::mutex pausesMutex;
    f.times.backoffStepMs = 1;
    f.times.onBackoff = [&](int ms) {
        std::lock_guard lock(pausesMutex);
        pauses.push_back(ms);
    };
    f.start();
    // The next two thread starts fail with EAGAIN; later starts succeed again.
    tsl::sys::FaultGuard noThread(tsl::sys::Fault::Error(tsl::sys::Call::ThreadStart, EAGAIN).Times(2));
    for (int i = 0; i < 2; ++i) {
        bcxom::Exchange ex;
        ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "1") + "JOB")};
        auto raw = bcxom::exchange("127.0.0.1", f.port(), ex);
        ASSERT_TRUE(raw);
        // An empty answer means the link closed the connection without replying.
        EXPECT_EQ(*raw, ""); // closed, not left waiting
    }
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        return f.log.count("Error accepting: Server::acceptConnection:CreateThread() [8]") == 2;
    })) << f.log.joined();
    EXPECT_EQ(noThread.Fired(), 2);
    EXPECT_EQ(f.server->activeThreads(), 0);
    // Once the two faults are used up, a submit of job 2 is served as usual, and the router files
    // only that job.
    EXPECT_EQ(f.submit("Printer A", "G1", "2", "JOB"), "2.00 4 5 2\n");
    EXPECT_TRUE(f.router.waitForJobs(1));
    EXPECT_EQ(f.router.receivedCount(), 1);
    f.stop(); // the drain does not wait for the connections that got no thread
    std::lock_guard lock(pausesMutex);
    // Two failures with a step of 1 give pauses of 1 and 2 ms.
    EXPECT_EQ(pauses, (std::vector<int>{1, 2}));
}

TEST(Server, ThreadThatCannotStartGivesTheCounterBack)
{
    sap::MemoryLog log;
    sap::Server server(0, ";", log);
    ASSERT_EQ(server.errorCode, -1);
    // Without Times, this fault fires once, as the Fired count shows.
    tsl::sys::FaultGuard noThread(tsl::sys::Fault::Error(tsl::sys::Call::ThreadStart, ENOMEM));
    tsl::net::Socket client;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", server.localPort(), 2000, client), 0u);
    EXPECT_FALSE(server.acceptConnection(10000));
    EXPECT_EQ(noThread.Fired(), 1);
    // ENOMEM gives code 8 just as EAGAIN does in the test above, whose log line also carries [8].
    EXPECT_EQ(server.errorCode, 8);
    EXPECT_EQ(server.errorText, "Server::acceptConnection:CreateThread()");
    // Both counts are back at 0: the slot taken for the connection is given back when its thread
    // cannot start.
    EXPECT_EQ(server.activeThreads(), 0);
    EXPECT_EQ(server.workerThreads(), 0u);
    char byte;
    // 0 from RecvSome means that the peer closed the connection.
    EXPECT_EQ(tsl::net::RecvSome(client, &byte, 1, 5000), 0); // closed by the link
}

// The link sets up no crash reporter: its closing entry and the close go to the handle -1,
// after the answer to the shutdown requester and before the last log line.
TEST(Server, ShutdownWritesTheClosingCrashLogEntry)
{
    LinkFixture f;
    std::vector<std::string> calls;
    // Each hook records its call and checks the log at that moment, which pins the order: the
    // entry comes after the shutdown line and before exit(0).
    f.crash.entry = [&](tsl::INT_PTR handle, int level, const wchar_t* text) {
        calls.push_back(tsl::Format("entry %d %d %S", int(handle), level, text));
        EXPECT_TRUE(f.log.has("main(): Shutdown, WSACleanup(), BT_CloseLogFile()", 4));
        EXPECT_FALSE(f.log.has("main(): exit(0)", 4));
    };
    f.crash.close = [&](tsl::INT_PTR handle, int flags) {
        calls.push_back(tsl::Format("close %d %d", int(handle), flags));
        EXPECT_FALSE(f.log.has("main(): exit(0)", 4));
    };
    f.start();
    bcxom::Exchange ex;
    ex.pieces = {"8;shutdown"};
    auto raw = bcxom::exchange("127.0.0.1", f.port(), ex);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, "1");
    f.loop.join();
    // Exactly two calls, the entry and then the close, both on handle -1.
    EXPECT_EQ(calls, (std::vector<std::string>{"entry -1 4 Leaving main() function", "close -1 0"}));
    EXPECT_TRUE(f.log.has("main(): exit(0)", 4));
}

} // namespace
