// The listener: one detached thread per accepted client.
#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/ProxyState.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>

using tsl::DWORD;

namespace {

constexpr int kListenBacklog = SOMAXCONN;
std::atomic<bool> g_listenerStop{false};
std::atomic<std::int32_t> g_activeSessions{0};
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

} // namespace

bool ClientSession::StopRequested()
{
    return g_listenerStop.load() || ServiceStopFlag().load() != 0;
}

int ActiveSessionCount()
{
    return g_activeSessions.load();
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
    const int fd = record.socket.fd();
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const DWORD err = tsl::WsaErrorFromErrno(errno);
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
        auto count = std::make_shared<SessionCount>();
        if (const int startError = tsl::sys::StartDetachedThread(
                [count, services, rec = std::move(record)]() mutable { ClientThread(std::move(rec), *services); })) {
            // The client's socket went with the failed thread's function object; keep serving.
            MainLog().Error(log, "CreateThread() failed: %d\n", startError);
            continue;
        }
        MainLog().Info(log, "Connection: %s:%d", address, clientPort);
    }

    while (g_activeSessions.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ClientSession::StopRequested() ? 50 : 1000));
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
