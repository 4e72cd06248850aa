/*
 * Runs the one thread that reads a router socket. Start launches Run, which polls the descriptor,
 * joins the bytes into lines of at most kMaxLine bytes and passes each finished line to
 * HandleLine. Lines that begin with a digit are queued in replies_ under mutex_ and wake replied_;
 * other lines go to the owner. ReadReply, on another thread, waits on replied_ until a reply
 * arrives or ended_ is set, and can run a serve callback between wait slices. ended_ is set both
 * by RequestStop and at the end of Run, so every waiter is released when reading stops.
 */
#include "tslRouterClient/RouterReader.h"

#include "platform/format.h"
#include "platform/net.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace router {

void CRouterReader::Start(int fd)
{
    // Any earlier thread is joined before the queue is cleared, so it cannot push a stale reply
    // into the new connection's queue.
    Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.clear();
        // ended_ is cleared so that ReadReply waits again instead of returning -1 at once.
        ended_ = false;
    }
    stop_ = false;
    // Each connection starts in login mode, where events are dropped until StartPosting is called.
    posting_ = false;
    running_ = true;
    // The lambda captures this; the destructor calls Stop, so the thread is joined before the
    // object goes away.
    thread_ = std::thread([this, fd] { Run(fd); });
}

void CRouterReader::RequestStop()
{
    // ended_ is set and notified under the lock, so a waiter that is between checking its
    // predicate and sleeping cannot miss the wake-up.
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    replied_.notify_all();
}

void CRouterReader::Stop()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

namespace {

std::string WithoutLineEnd(const std::string& line)
{
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        --n;
    return line.substr(0, n);
}

} // namespace

void CRouterReader::Run(int fd)
{
    const bool console = style_ == Style::Console;
    const int thread = int(::gettid());
    if (console)
        log_.WriteCrashLog(4, tsl::Format("Entering event thread %d", thread));
    else
        log_.Write(4, "Entering EventThread");
    std::string line;
    bool overflow = false;
    char buffer[4096];
    bool closed = false;
    while (!stop_) {
        // A timeout returns 0 and the loop goes round again, so a stop request is seen within one
        // poll interval even while the socket stays silent.
        const int w = tsl::net::WaitReadable(fd, int(timings_.poll.count()));
        if (stop_)
            break;
        if (w == 0)
            continue;
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // A socket that cannot be waited on any more is a lost connection.
            log_.Log(1, "EventThread select error %d", tsl::WsaErrorFromErrno(errno));
            closed = true;
            break;
        }
        const ssize_t n = tsl::net::Receive(fd, buffer, sizeof buffer);
        if (stop_)
            break;
        if (n < 0) {
            if (errno == EAGAIN)
                continue;
            // Treated like a close: retrying a broken socket would only spin.
            log_.Log(1, "EventThread recv error %d", tsl::WsaErrorFromErrno(errno));
            closed = true;
            break;
        }
        if (n == 0) {
            if (console)
                log_.Log(1, "EventThread recv error %d", 0); // a close, as the console tells it
            else
                log_.Write(4, "EventThread Event connect error (force QUIT)");
            closed = true;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // After an overflow, bytes are skipped up to and including the next line feed, so the
            // following line starts clean.
            if (overflow) {
                if (c == '\n')
                    overflow = false;
                continue;
            }
            line.push_back(c);
            if (c == '\n') {
                if (console)
                    log_.WriteCrashLog(4, tsl::Format("Event %d '%s'", int(line.size()), WithoutLineEnd(line)));
                // A partial line with no line feed is kept in `line` across receives and is
                // discarded when the loop ends.
                HandleLine(std::move(line));
                line.clear();
            } else if (line.size() >= kMaxLine) {
                log_.Write(1, "EventThread buffer overflow");
                line.clear();
                overflow = true;
            }
        }
    }
    // A router that closes during the login fails the login; only a working connection that
    // ends is the router's QUIT. It is handed on before the waiters learn of the end, so that
    // whoever finds a reply missing finds the QUIT given already.
    if (closed && !stop_ && owner_ && posting_ && !console)
        owner_->PostRouterEvent("QUIT");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        replied_.notify_all();
    }
    // running_ is cleared only after the waiters have been woken, so Running() stays true until
    // ReadReply can no longer block on this reader.
    running_ = false;
    if (console)
        log_.WriteCrashLog(4, tsl::Format("Leaving client thread %d", thread));
    else
        log_.Write(4, "Leaving EventThread");
}

void CRouterReader::HandleLine(std::string&& line)
{
    // Every line handed here ends with a line feed, so line[0] always exists.
    if (std::isdigit(static_cast<unsigned char>(line[0]))) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.push_back(std::move(line));
        replied_.notify_one();
        return;
    }
    if (style_ == Style::Console) {
        // Only the router's own lines: an empty one (its line end alone) is none.
        if (line.size() > 2 && owner_)
            owner_->PostRouterEvent(std::move(line));
        return;
    }
    if (!posting_) {
        // find_first_of gives npos when there is no CR or LF, and min caps the logged text at 200
        // bytes.
        log_.Log(4, "Event before login dropped: %s",
                 line.substr(0, std::min<std::size_t>(line.find_first_of("\r\n"), 200)));
        return;
    }
    if (owner_)
        owner_->PostRouterEvent(std::move(line));
}

void CRouterReader::ServeWhileWaiting(std::function<void()> serve, std::chrono::milliseconds slice)
{
    std::lock_guard<std::mutex> lock(mutex_);
    serve_ = std::move(serve);
    serveThread_ = std::this_thread::get_id();
    // A slice of at least 1 ms keeps the serve loop from spinning on zero-length waits.
    serveSlice_ = std::max(slice, std::chrono::milliseconds(1));
}

long CRouterReader::ReadReply(std::string& out, std::size_t size, int factor)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return !replies_.empty() || ended_; };
    // Only the thread that registered serve waits in slices; any other thread uses the two plain
    // waits below.
    if (serve_ && serveThread_ == std::this_thread::get_id()) {
        // The two waits back to back are one wait for the same condition: it ends at the
        // reply or at their sum, whatever the slices.
        const std::function<void()> serve = serve_;
        // serve and slice are copied, so the loop keeps the values it started with even if
        // ServeWhileWaiting changes them while the lock is released.
        const auto slice = serveSlice_;
        // With default timings and factor 2 this is 200 ms + 2000 ms, so the wait ends at 2200 ms
        // no matter how many slices pass.
        const auto deadline =
            std::chrono::steady_clock::now() + timings_.FirstWait(factor) + timings_.SecondWait(factor);
        while (!ready()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return -1;
            if (replied_.wait_until(lock, std::min(deadline, now + slice), ready))
                break;
            // The lock is released during serve so the reader thread can queue replies meanwhile.
            lock.unlock();
            serve();
            lock.lock();
        }
    } else if (!replied_.wait_for(lock, timings_.FirstWait(factor), ready) &&
               !replied_.wait_for(lock, timings_.SecondWait(factor), ready)) {
        return -1;
    }
    // The queue is checked before ended_ matters here, so replies queued before the reader ended
    // are still handed out.
    if (replies_.empty())
        return -1;
    std::string line = std::move(replies_.front());
    replies_.pop_front();
    // The line has already been popped, so a reply too long for `size` is consumed. With size 10,
    // a 10-byte line returns -1.
    if (line.size() >= size)
        return -1;
    out = std::move(line);
    return long(out.size());
}

std::size_t CRouterReader::DiscardStale()
{
    std::deque<std::string> stale;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is taken out under the lock and logged outside it, so logging never holds up
        // the reader thread.
        stale.swap(replies_);
    }
    for (const auto& line : stale)
        log_.Log(1, "Late reply discarded: %s", line.substr(0, line.find_first_of("\r\n")));
    return stale.size();
}

std::size_t CRouterReader::Pending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_.size();
}

} // namespace router
