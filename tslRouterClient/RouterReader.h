// The reader thread of a router connection: the only reader of the socket. It cuts the
// stream into lines, queues reply lines (those that begin with a digit) for the thread that
// waits for a reply, and hands every other line, an event of the router, to the owner.
#pragma once
#include "tslRouterClient/RouterHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace router {

class CRouterReader {
public:
    // A line holds at most this many bytes with its line feed; a longer one is dropped up
    // to its line feed.
    static constexpr std::size_t kMaxLine = 4999;

    struct Timings {
        std::chrono::milliseconds poll{1000}; // how often a waiting reader looks at the stop request
        // ReadReply waits factor x unit, then, while no reply came, factor x unit x secondScale.
        std::chrono::milliseconds replyUnit{100};
        int secondScale = 10;
        std::chrono::milliseconds FirstWait(int factor) const { return replyUnit * factor; }
        std::chrono::milliseconds SecondWait(int factor) const { return replyUnit * factor * secondScale; }
        // The console's: 5000 ms and once more 5000 ms with the factor 5.
        static Timings Console()
        {
            Timings t;
            t.replyUnit = std::chrono::milliseconds(1000);
            t.secondScale = 1;
            return t;
        }
    };

    // What the reader writes where. The administrator's reader logs its start and end and
    // hands every event line to the owner, a lost connection as "QUIT". The console's writes
    // its start, its end and every line it reads into the crash log only, hands on the event
    // lines of more than two bytes and no "QUIT" of its own.
    enum class Style { Administrator, Console };

    CRouterReader(IRouterLog& log, IRouterOwner* owner) : log_(log), owner_(owner) {}
    ~CRouterReader() { Stop(); }
    CRouterReader(const CRouterReader&) = delete;
    CRouterReader& operator=(const CRouterReader&) = delete;

    void SetTimings(const Timings& t) { timings_ = t; }
    void SetStyle(Style style) { style_ = style; }
    // Starts reading the socket; a reader still running is stopped first. The socket stays
    // owned by the caller and must outlive Stop.
    void Start(int fd);
    // Event lines (and the "QUIT" of a lost connection) go to the owner only from here on;
    // before, during the login, they are logged and dropped.
    void StartPosting() { posting_ = true; }
    // Asks the reader to end and wakes every waiter of ReadReply; it ends within one poll.
    void RequestStop();
    // RequestStop, then waits for the thread.
    void Stop();
    bool Running() const { return running_; }

    // From now on a ReadReply on the calling thread (the window thread) waits in slices and
    // calls `serve` between them, never under the reader's lock, so that the thread can keep
    // its windows drawn; the reply and the time-outs are the same. An empty `serve` ends it.
    void ServeWhileWaiting(std::function<void()> serve,
                           std::chrono::milliseconds slice = std::chrono::milliseconds(20));

    // The oldest reply line (line feed included) when it is shorter than `size`: its length.
    // -1 when no reply came within the waits, the reader has ended, or the line was too long
    // for `size` (it is dropped).
    long ReadReply(std::string& out, std::size_t size, int factor);
    // Drops replies that nobody waited for (late answers of a timed-out command), logging
    // each; returns how many.
    std::size_t DiscardStale();
    // Replies queued and not yet taken.
    std::size_t Pending();

private:
    void Run(int fd);
    void HandleLine(std::string&& line);

    IRouterLog& log_;
    IRouterOwner* owner_;
    Timings timings_;
    Style style_ = Style::Administrator;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> posting_{false};
    std::mutex mutex_;
    std::condition_variable replied_;
    std::deque<std::string> replies_;
    bool ended_ = true;           // guarded by mutex_
    std::function<void()> serve_; // guarded by mutex_
    std::thread::id serveThread_; // guarded by mutex_
    std::chrono::milliseconds serveSlice_{20};
};

} // namespace router
