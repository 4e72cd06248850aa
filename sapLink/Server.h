// The listening side of the SAP link: one IPv4 listener, one thread per connection in
// progress, a count of them for the orderly stop. A thread that has finished a connection
// waits a while for the next one, so that a burst of jobs does not start and end a thread
// for each.
#pragma once
#include "platform/fd.h"
#include "sapLink/Connection.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // True when a connection was accepted and handed to a thread. waitMs: the accept wait
    // (10 s by default). A connection for which no thread can be started is closed and
    // reported as an accept failure (error code and text set).
    bool acceptConnection(int waitMs = 10000);
    // How long a thread without a connection waits for the next one before it ends.
    void setIdleWorkerMs(int ms) { idleWorkerMs_ = ms; }

    bool running() const { return running_.load(); }
    // Ends serving: the accept wait and the back-off sleep return at once. Safe in a signal
    // handler (an atomic store and a write to a pipe).
    void stop();
    // Sleeps up to ms, returning early when stop() is called. True when stopped.
    bool sleepUnlessStopped(int ms);
    // Connections being handled.
    int activeThreads() const;
    // Threads started and not joined yet: those handling a connection and those waiting.
    std::size_t workerThreads() const { return workers_.size(); }
    // Joins the threads that have ended.
    void reapThreads();
    std::uint16_t localPort() const { return socket_.localPort(); }
    int listenerFd() const { return socket_.fd(); }

    // The connection that asked for the shutdown (kept open until the answer); called by its
    // handler, it no longer counts among the active connections.
    void setShutdownRequester(std::shared_ptr<Connection> c);
    std::shared_ptr<Connection> takeShutdownRequester();

    int errorCode = -1;
    std::string errorText;

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Handles c, then the connections handed over while it waits.
    void work(std::shared_ptr<Connection> c, Worker& w);
    void handle(const std::shared_ptr<Connection>& c);

    std::string delimiter_;
    Handler handler_;
    ServerSocket socket_;
    std::atomic<bool> running_{true};
    mutable std::mutex countMutex_;
    int active_ = 0;
    // Readable once stop() has been called (a self-pipe: a write is all a signal handler may do).
    tsl::UniqueFd wakeRead_, wakeWrite_;
    std::list<Worker> workers_; // the serving thread's own
    std::mutex handoverMutex_;
    std::condition_variable handoverWake_;
    std::deque<std::shared_ptr<Connection>> handover_; // accepted, for a waiting thread
    int waiting_ = 0;                                  // threads waiting that no connection was promised to yet
    bool closing_ = false;
    int idleWorkerMs_ = 30000;
    std::shared_ptr<Connection> requester_;
    std::vector<std::shared_ptr<Connection>> uncounted_; // requesters, until their threads are done with them
};

} // namespace sap
