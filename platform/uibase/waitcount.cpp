/*
 * Keeps one process-wide count of running stretches and one listener, both behind a single mutex.
 * Begin and End change the count under the lock and notify only when it moves between 0 and 1. The
 * listener is called after the lock is released. The listener is held through a shared pointer
 * that Notify copies under the lock, so replacing it during a call does not destroy the function
 * being run.
 */
#include "platform/uibase/waitcount.h"

#include <memory>
#include <mutex>
#include <utility>

namespace tsl::ui {

namespace {

// Never destroyed: a thread that outlives main may still end its stretch.
struct State {
    std::mutex lock;
    int count = 0;
    std::shared_ptr<const std::function<void()>> listener;
};

State& Wait()
{
    static State* state = new State;
    return *state;
}

// Calls the listener outside the lock, so that it may read the count (or be replaced) freely.
void Notify()
{
    std::shared_ptr<const std::function<void()>> listener;
    {
        const std::lock_guard<std::mutex> lock(Wait().lock);
        listener = Wait().listener;
    }
    if (listener)
        (*listener)();
}

} // namespace

void BeginWaitCursor()
{
    bool crossed;
    {
        const std::lock_guard<std::mutex> lock(Wait().lock);
        crossed = ++Wait().count == 1;
    }
    if (crossed)
        Notify();
}

void EndWaitCursor()
{
    bool crossed = false;
    {
        const std::lock_guard<std::mutex> lock(Wait().lock);
        // The guard keeps the count from going below 0, so an unmatched End changes nothing and
        // notifies no one.
        if (Wait().count > 0)
            crossed = --Wait().count == 0;
    }
    if (crossed)
        Notify();
}

bool IsWaiting()
{
    return WaitCursorCount() > 0;
}

int WaitCursorCount()
{
    const std::lock_guard<std::mutex> lock(Wait().lock);
    return Wait().count;
}

std::function<void()> SetWaitCursorListener(std::function<void()> listener)
{
    auto held = listener ? std::make_shared<const std::function<void()>>(std::move(listener)) : nullptr;
    std::shared_ptr<const std::function<void()>> previous;
    {
        const std::lock_guard<std::mutex> lock(Wait().lock);
        previous = std::exchange(Wait().listener, std::move(held));
    }
    return previous ? *previous : std::function<void()>();
}

void CWaitCursor::Restore()
{
    if (IsWaiting())
        Notify();
}

} // namespace tsl::ui
