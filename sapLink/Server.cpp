#include "sapLink/Server.h"

#include "platform/lasterror.h"
#include "platform/syscalls.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sap {

void ServerSocket::construct(const std::string& port)
{
    errorCode = -1;
    errorText.clear();
    sockaddr_in addr{};
    if (tsl::DWORD err = tsl::net::ResolveIPv4("", port, addr)) {
        errorCode = static_cast<int>(err);
        errorText = "ServerSocket::construct:getaddrinfo";
        return;
    }
    tsl::net::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!s) {
        errorCode = static_cast<int>(tsl::LastWinError());
        errorText = "ServerSocket::construct:socket()";
        return;
    }
    int one = 1;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        errorCode = static_cast<int>(tsl::WsaErrorFromErrno(errno));
        errorText = "ServerSocket::construct:bind()";
        return;
    }
    if (::listen(s.fd(), SOMAXCONN) != 0) {
        errorCode = static_cast<int>(tsl::WsaErrorFromErrno(errno));
        errorText = "ServerSocket::construct:listen()";
        return;
    }
    socket_ = std::move(s);
}

std::shared_ptr<Connection> ServerSocket::accept(int waitMs, int wakeFd)
{
    errorCode = -1;
    errorText.clear();
    if (!socket_)
        return nullptr;
    pollfd p[2] = {{socket_.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int rc;
    do
        rc = ::poll(p, wakeFd >= 0 ? 2 : 1, waitMs);
    while (rc < 0 && errno == EINTR);
    // An error or hang-up state of the listener goes on to accept too, so that it is reported
    // (and backed off from) instead of waking this loop at once forever.
    if (rc <= 0 || p[0].revents == 0)
        return nullptr;
    tsl::net::Socket s;
    sockaddr_in peer{};
    if (tsl::DWORD err = tsl::net::Accept(socket_, 0, s, &peer)) {
        errorCode = static_cast<int>(err);
        errorText = "ServerSocket::accept()";
        return nullptr;
    }
    auto c = std::make_shared<Connection>(std::move(s), log_, ";", limits_);
    c->setPeer(peer);
    std::lock_guard lock(listMutex_);
    accepted_.push_back(c);
    return c;
}

void ServerSocket::remove(const std::shared_ptr<Connection>& c)
{
    std::lock_guard lock(listMutex_);
    accepted_.remove(c);
}

void ServerSocket::close()
{
    std::lock_guard lock(listMutex_);
    for (auto& c : accepted_)
        c->interrupt();
    accepted_.clear();
}

Server::Server(int port, std::string delimiter, SapLog& log, ConnectionLimits limits)
    : delimiter_(std::move(delimiter)), socket_(log, limits)
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.Reset(wake[0]);
        wakeWrite_.Reset(wake[1]);
    }
    socket_.construct(std::to_string(port));
    errorCode = socket_.errorCode;
    errorText = socket_.errorText;
}

Server::~Server()
{
    stop();
    socket_.close();
    {
        std::lock_guard lock(handoverMutex_);
        closing_ = true;
    }
    handoverWake_.notify_all();
    for (auto& w : workers_)
        if (w.thread.joinable())
            w.thread.join();
    requester_.reset();
}

void Server::stop()
{
    running_.store(false);
    if (wakeWrite_) {
        char b = 1;
        // The pipe stays readable from now on: every later wait returns at once.
        [[maybe_unused]] auto n = ::write(wakeWrite_.fd(), &b, 1);
    }
}

bool Server::sleepUnlessStopped(int ms)
{
    if (!running_.load())
        return true;
    pollfd p{wakeRead_.fd(), POLLIN, 0};
    int rc;
    do
        rc = ::poll(&p, wakeRead_ ? 1 : 0, ms);
    while (rc < 0 && errno == EINTR);
    return !running_.load();
}

int Server::activeThreads() const
{
    std::lock_guard lock(countMutex_);
    return active_;
}

void Server::reapThreads()
{
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Server::acceptConnection(int waitMs)
{
    reapThreads();
    auto c = socket_.accept(waitMs, wakeRead_.fd());
    errorCode = socket_.errorCode;
    errorText = socket_.errorText;
    if (!c || errorCode >= 0)
        return false;
    {
        std::lock_guard lock(countMutex_);
        ++active_;
    }
    c->setDelimiter(delimiter_);
    bool handedOver = false;
    {
        std::lock_guard lock(handoverMutex_);
        if (waiting_ > 0) {
            --waiting_;
            handover_.push_back(c);
            handedOver = true;
        }
    }
    if (handedOver) {
        handoverWake_.notify_one();
        return true;
    }
    Worker& w = workers_.emplace_back();
    if (int err = tsl::sys::StartThread(w.thread, [this, c, &w]() mutable { work(std::move(c), w); })) {
        // A thread or memory limit of the machine: this connection is given up, serving goes on.
        workers_.pop_back();
        {
            std::lock_guard lock(countMutex_);
            --active_;
        }
        socket_.remove(c);
        c->close();
        errorCode = err == EAGAIN ? static_cast<int>(tsl::ERROR_NOT_ENOUGH_MEMORY)
                                  : static_cast<int>(tsl::WinErrorFromErrno(err));
        if (errorCode < 1)
            errorCode = static_cast<int>(tsl::ERROR_NOT_ENOUGH_MEMORY);
        errorText = "Server::acceptConnection:CreateThread()";
        return false;
    }
    return true;
}

void Server::handle(const std::shared_ptr<Connection>& c)
{
    tsl::SetLastError(tsl::ERROR_SUCCESS); // as a new thread would start
    try {
        if (handler_)
            handler_(c);
    } catch (const std::exception& e) {
        // The log itself may be what failed; stderr is the last place left.
        std::fprintf(stderr, "tsl4sapServer: connection thread ended by an error: %s\n", e.what());
    }
    socket_.remove(c);
}

void Server::work(std::shared_ptr<Connection> c, Worker& w)
{
    while (c) {
        handle(c);
        bool counted = true;
        {
            std::lock_guard count(countMutex_);
            // A shutdown requester stopped counting already.
            if (auto it = std::find(uncounted_.begin(), uncounted_.end(), c); it != uncounted_.end()) {
                uncounted_.erase(it);
                counted = false;
            }
        }
        c.reset();
        std::unique_lock lock(handoverMutex_);
        ++waiting_;
        if (counted) {
            // Waiting before the connection stops counting: once none is active, every thread
            // is ready for the next one.
            std::lock_guard count(countMutex_);
            --active_;
        }
        handoverWake_.wait_for(lock, std::chrono::milliseconds(idleWorkerMs_),
                               [this] { return !handover_.empty() || closing_; });
        if (!handover_.empty()) { // promised to a waiting thread: the accepting side counted it
            c = std::move(handover_.front());
            handover_.pop_front();
        } else {
            --waiting_;
        }
    }
    w.done.store(true);
}

void Server::setShutdownRequester(std::shared_ptr<Connection> c)
{
    std::lock_guard lock(countMutex_);
    // The requester waits for the drain, so it is not one the drain waits for: it stops
    // counting now, before the loop that reports the drain can see it.
    if (c && std::find(uncounted_.begin(), uncounted_.end(), c) == uncounted_.end()) {
        --active_;
        uncounted_.push_back(c);
    }
    requester_ = std::move(c);
}

std::shared_ptr<Connection> Server::takeShutdownRequester()
{
    std::lock_guard lock(countMutex_);
    return std::move(requester_);
}

} // namespace sap
