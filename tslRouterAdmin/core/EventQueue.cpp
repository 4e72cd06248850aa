/*
 * Push and RunTurn share one pending flag under the mutex. The first line after an idle spell
 * makes Push return true, and later lines only queue. RunTurn clears the flag only when it finds
 * the queue empty, so one wake-up covers a whole run of lines, and DropAll clears it so the next
 * Push wakes again.
 */
#include "tslRouterAdmin/core/EventQueue.h"

namespace admin {

bool CRouterEventQueue::Push(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    // A turn is already pending or running and will reach this line, so no second wake-up is asked
    // for.
    if (turnPending_)
        return false;
    turnPending_ = true;
    return true;
}

void CRouterEventQueue::DropAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    turnPending_ = false;
}

std::size_t CRouterEventQueue::Waiting()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

bool CRouterEventQueue::RunTurn(const std::function<void(const std::string&)>& apply, const Clock& now,
                                std::chrono::steady_clock::duration budget)
{
    // The deadline is taken once, before the first line. `apply` runs outside the lock, so the
    // reader can keep pushing while a line is applied.
    const auto end = now() + budget;
    for (;;) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lines_.empty()) {
                // Checked and cleared under one lock: a line pushed after this wakes anew.
                turnPending_ = false;
                return false;
            }
            line = std::move(lines_.front());
            lines_.pop_front();
        }
        apply(line);
        if (now() >= end) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lines_.empty()) {
                turnPending_ = false;
                return false;
            }
            // The flag stays set, so Pushes made in the meantime keep returning false, and only
            // this caller's wake-up brings the next turn.
            return true; // the turn stays pending: the caller wakes the next one
        }
    }
}

} // namespace admin
