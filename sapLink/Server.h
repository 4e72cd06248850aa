// The listening side of the SAP link: one IPv4 listener, one thread per accepted connection,
// a count of the running threads for the orderly stop.
#pragma once
#include "sapLink/Connection.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sap {

class ServerSocket {
public:
    explicit ServerSocket(SapLog& log, ConnectionLimits limits = {}) : log_(log), limits_(limits) {}
    ~ServerSocket() { close(); }

    // Creates, binds and listens; a failed step sets the error code and text.
    void construct(const std::string& port);
    // Waits at most waitMs for a connection (or until wakeFd turns readable); none on time-out.
    std::shared_ptr<Connection> accept(int waitMs, int wakeFd = -1);
    // Forgets a finished connection.
    void remove(const std::shared_ptr<Connection>& c);
    // Interrupts every listed connection and forgets the list; their owners close them.
    void close();
    std::uint16_t localPort() const { return tsl::net::LocalPort(socket_); }
    int fd() const { return socket_.fd(); }

    int errorCode = -1;
    std::string errorText;

private:
    SapLog& log_;
    ConnectionLimits limits_;
    tsl::net::Socket socket_;
    std::mutex listMutex_;
    std::list<std::shared_ptr<Connection>> accepted_;
};

class Server {
public:
    using Handler = std::function<void(const std::shared_ptr<Connection>&)>;

    Server(int port, std::string delimiter, SapLog& log, ConnectionLimits limits = {});
    // Stops accepting, interrupts what is still connected and joins every thread.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // True when a connection thread was started. waitMs: the accept wait (10 s by default).
    bool acceptConnection(int waitMs = 10000);

    bool running() const { return running_.load(); }
    // Ends serving: the accept wait and the back-off sleep return at once. Safe in a signal
    // handler (an atomic store and a write to a pipe).
    void stop();
    // Sleeps up to ms, returning early when stop() is called. True when stopped.
    bool sleepUnlessStopped(int ms);
    int activeThreads() const;
    // Joins the threads that have ended.
    void reapThreads();
    std::uint16_t localPort() const { return socket_.localPort(); }
    int listenerFd() const { return socket_.fd(); }

    // The connection that asked for the shutdown (kept open until the answer).
    void setShutdownRequester(std::shared_ptr<Connection> c);
    std::shared_ptr<Connection> takeShutdownRequester();

    int errorCode = -1;
    std::string errorText;

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    std::string delimiter_;
    Handler handler_;
    ServerSocket socket_;
    std::atomic<bool> running_{true};
    mutable std::mutex countMutex_;
    int active_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::list<Worker> workers_;
    std::shared_ptr<Connection> requester_;
};

} // namespace sap
