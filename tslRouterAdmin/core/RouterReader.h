// The reader thread of a router connection: the only reader of the socket. It cuts the
// stream into lines, queues reply lines (those that begin with a digit) for the thread that
// waits for a reply, and hands every other line, an event of the router, to the owner.
#pragma once
#include "tslRouterAdmin/core/RouterHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CRouterReader {
public:
    // A line holds at most this many bytes with its line feed; a longer one is dropped up
    // to its line feed.
    static constexpr std::size_t kMaxLine = 4999;

    struct Timings {
        std::chrono::milliseconds poll{1000}; // how often a waiting reader looks at the stop request
        std::chrono::milliseconds replyUnit{100}; // ReadReply waits factor x unit, then factor x 10 x unit
    };

    CRouterReader(IRouterLog& log, IRouterOwner* owner) : log_(log), owner_(owner) {}
    ~CRouterReader() { Stop(); }
    CRouterReader(const CRouterReader&) = delete;
    CRouterReader& operator=(const CRouterReader&) = delete;

    void SetTimings(const Timings& t) { timings_ = t; }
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
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> posting_{false};
    std::mutex mutex_;
    std::condition_variable replied_;
    std::deque<std::string> replies_;
    bool ended_ = true; // guarded by mutex_
};
