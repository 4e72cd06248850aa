// The router's event lines on their way from the reader thread to the window thread. The
// reader queues a line and wakes the window thread only when no turn is pending; each turn
// applies lines in order until none waits or its time budget is spent, and then leaves the
// event loop to input, painting and timers before the next turn. A flood of events thus
// costs one wake-up per turn instead of one message per line.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace admin {

class CRouterEventQueue {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // What one turn may take before it yields to the event loop.
    static constexpr std::chrono::milliseconds kTurnBudget{15};

    // Queues a line; true when the caller must wake the window thread for a turn.
    bool Push(std::string line);
    // The wake-up could not be delivered (no window): what waits is dropped with it.
    void DropAll();
    // One turn on the window thread: `apply` gets each line in order, at least one, until
    // none waits or `budget` has passed on `now`. True when lines remain: the caller wakes
    // the window thread again for the next turn.
    bool RunTurn(const std::function<void(const std::string&)>& apply, const Clock& now = SteadyNow,
                 std::chrono::steady_clock::duration budget = kTurnBudget);
    std::size_t Waiting();

    static std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool turnPending_ = false;
};

} // namespace admin
