// The listener: one detached thread per accepted client, taken from the threads that served
// earlier clients where one is free.
#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/ProxyState.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>

using tsl::DWORD;

namespace proxy {

namespace {

constexpr int kListenBacklog = SOMAXCONN;
std::atomic<bool> g_listenerStop{false};
std::atomic<std::int32_t> g_activeSessions{0};
std::atomic<std::int32_t> g_waitingThreads{0};
std::atomic<std::uint16_t> g_boundPort{0};
std::mutex g_listenLock; // guards g_listenFd between the listener and StopListener
int g_listenFd = -1;

// Counts a session from its accept to the end of its thread.
struct SessionCount {
    SessionCount() { g_activeSessions.fetch_add(1); }
    ~SessionCount() { g_activeSessions.fetch_sub(1); }
    SessionCount(const SessionCount&) = delete;
    SessionCount& operator=(const SessionCount&) = delete;
};

// Accept errors after which the same socket can go on accepting.
bool IsTransientAcceptError(DWORD err)
{
    switch (err) {
    case tsl::WSAEINTR:
    case tsl::WSAECONNABORTED:
    case tsl::WSAECONNRESET:
    case tsl::WSAEMFILE:
    case tsl::WSAENOBUFS:
    case tsl::WSAETIMEDOUT:
    case tsl::WSAEWOULDBLOCK: return true;
    default: return false;
    }
}

// What the listener hands to a session thread.
struct SessionJob {
    ConnectionRecord record;
    std::shared_ptr<SessionServices> services;
    std::shared_ptr<SessionCount> count;
};

void Serve(SessionJob job)
{
    ClientThread(std::move(job.record), *job.services);
    // The job's end (the session count among it) comes with the function's end, before the
    // thread waits for its next client.
}

// The session threads of one listener run. A thread whose session has ended waits a while for
// the next client instead of ending: in a burst of clients a thread start and end (its stack
// mapped, touched and unmapped on every core of the process) cost more than a session that
// answers from the cache. Each client still has a thread of its own for as long as its session
// runs; no client waits for another's session.
class SessionThreads {
public:
    // A thread that has served a client keeps waiting this long for the next one, and no more
    // than this many wait at once.
    static constexpr auto kKeep = std::chrono::seconds(30);
    static constexpr int kMaxWaiting = 256;

    SessionThreads() : state_(std::make_shared<State>()) {}
    ~SessionThreads() { Close(); }
    SessionThreads(const SessionThreads&) = delete;
    SessionThreads& operator=(const SessionThreads&) = delete;

    // Hands the job to a waiting thread, or starts one for it: 0, or the errno of the failed
    // start (the job is then gone, its socket closed).
    int Run(SessionJob job)
    {
        const std::shared_ptr<State> state = state_;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->waiting > static_cast<int>(state->jobs.size())) {
                state->jobs.push_back(std::move(job));
                state->wake.notify_one();
                return 0;
            }
            ++state->threads;
        }
        const int err = tsl::sys::StartDetachedThread(
            [state, first = std::move(job)]() mutable { Work(*state, std::move(first)); });
        if (err != 0) {
            std::lock_guard<std::mutex> guard(state->lock);
            --state->threads;
            state->ended.notify_all();
        }
        return err;
    }

    // Ends the waiting threads and returns once every thread of the run has ended its work.
    void Close()
    {
        std::unique_lock<std::mutex> lock(state_->lock);
        state_->closing = true;
        state_->wake.notify_all();
        state_->ended.wait(lock, [this] { return state_->threads == 0; });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake, ended;
        std::deque<SessionJob> jobs; // handed over, not yet taken by a waiting thread
        int waiting = 0;
        int threads = 0;
        bool closing = false;
    };

    static void Work(State& state, SessionJob first)
    {
        Serve(std::move(first));
        std::unique_lock<std::mutex> lock(state.lock);
        while (!state.closing && state.waiting < kMaxWaiting) {
            ++state.waiting;
            g_waitingThreads.fetch_add(1);
            const bool handed = state.wake.wait_for(lock, kKeep, [&] { return !state.jobs.empty() || state.closing; });
            g_waitingThreads.fetch_sub(1);
            --state.waiting;
            if (!handed || state.jobs.empty())
                break;
            SessionJob job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            Serve(std::move(job));
            lock.lock();
        }
        // No job is left behind: the listener hands one over only while more threads wait than
        // jobs are queued, and a thread stops waiting under the lock, after a last look.
        --state.threads;
        state.ended.notify_all();
    }

    // Shared with the threads, which may still leave their function after Close returned.
    std::shared_ptr<State> state_;
};

} // namespace

bool ClientSession::StopRequested()
{
    return g_listenerStop.load() || ServiceStopFlag().load() != 0;
}

int ActiveSessionCount()
{
    return g_activeSessions.load();
}

int WaitingSessionThreads()
{
    return g_waitingThreads.load();
}

std::uint16_t ListenerPort()
{
    return g_boundPort.load();
}

int ClientThread(ConnectionRecord record, SessionServices& services)
{
    CLogSessionTag tag;
    tag.SetClient(record.address, record.port);
    tag.SetConnection(record.number);
    if (const int failed = tsl::net::SetNonBlocking(record.socket.fd())) {
        const DWORD err = tsl::WsaErrorFromErrno(failed);
        record.socket.Close();
        CSessionLogContext log(tag);
        MainLog().Error(log, "ioctlsocket: %d", err);
        return static_cast<int>(err);
    }
    try {
        ClientSession session(std::move(record.socket), tag, services);
        session.AdoptUpstream(std::move(record.upstream));
        return session.Run();
    } catch (const ClientError&) {
        return 1;
    } catch (...) {
        // The log is guarded: this line cannot throw again.
        CSessionLogContext log(tag);
        MainLog().Error(log, "Client other error");
        return 2;
    }
}

int RunListener(int port, std::shared_ptr<SessionServices> services)
{
    CSessionLogContext log;
    log.tag().SetContext('S');
    g_listenerStop = false;

    tsl::net::Socket listener;
    if (DWORD err = tsl::net::OpenStream(listener)) {
        MainLog().Error(log, "socket: %d", err);
        return 1;
    }
    listener.Close();
    // A backlog of 8 loses clients of a burst on Linux: their handshake completes, but the
    // accept waits for the kernel's retransmits, longer than a client waits for its greeting.
    if (DWORD err = tsl::net::Listen("0.0.0.0", static_cast<std::uint16_t>(port), kListenBacklog, listener)) {
        MainLog().Error(log, "bind: %d", err);
        return 1;
    }
    {
        std::lock_guard<std::mutex> guard(g_listenLock);
        g_listenFd = listener.fd();
    }
    g_boundPort = tsl::net::LocalPort(listener);

    int result = 0;
    std::uint16_t nextNumber = 0;
    SessionThreads threads;
    while (!ClientSession::StopRequested()) {
        tsl::net::Socket client;
        sockaddr_in peer{};
        const DWORD err = tsl::net::Accept(listener, 1000, client, &peer);
        if (err == tsl::WSAETIMEDOUT)
            continue;
        if (err) {
            if (ClientSession::StopRequested())
                break;
            MainLog().Error(log, "accept error: %d", err);
            if (IsTransientAcceptError(err)) {
                // Out of descriptors or a client gone before the accept: the socket still works.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            result = 2;
            break;
        }
        ConnectionRecord record;
        record.socket = std::move(client);
        // The upstream connect runs while the session's thread starts, unless more clients
        // wait to be accepted: in a burst the listener's time goes to the accepts.
        if (tsl::net::WaitReadable(listener.fd(), 0) == 0)
            record.upstream = ClientSession::BeginUpstream();
        record.address = ntohl(peer.sin_addr.s_addr);
        record.port = ntohs(peer.sin_port);
        record.number = nextNumber++;
        const std::string address = tsl::net::AddressText(peer);
        const int clientPort = record.port;
        if (const int startError = threads.Run({std::move(record), services, std::make_shared<SessionCount>()})) {
            // The client's socket went with the failed thread's function object; keep serving.
            MainLog().Error(log, "CreateThread() failed: %d\n", startError);
            continue;
        }
        MainLog().Info(log, "Connection: %s:%d", address, clientPort);
    }

    while (g_activeSessions.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ClientSession::StopRequested() ? 50 : 1000));
    threads.Close();
    {
        std::lock_guard<std::mutex> guard(g_listenLock);
        g_listenFd = -1;
        listener.Close();
    }
    g_boundPort = 0;
    MainLog().Info(log, "Proxy Server stopped");
    return result;
}

void StopListener()
{
    if (g_listenerStop.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(g_listenLock);
    if (g_listenFd >= 0)
        ::shutdown(g_listenFd, SHUT_RDWR);
}

} // namespace proxy
