/*
 * Counts nested wait requests from any thread under one mutex and tells a listener only when the
 * count goes from 0 to 1 and back to 0.
 */
#include "tslRouterAdmin/core/WaitCursor.h"

CWaitCursorManager& CWaitCursorManager::Instance()
{
    static auto* manager = new CWaitCursorManager;
    return *manager;
}

void CWaitCursorManager::Begin()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The listener runs with the mutex held, so it must not call back into this manager.
    if (count_++ == 0 && listener_)
        listener_(true);
}

void CWaitCursorManager::End()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return; // more ends than begins: the count stays at 0
    if (--count_ == 0 && listener_)
        listener_(false);
}

bool CWaitCursorManager::IsWaiting() const { return Count() > 0; }

int CWaitCursorManager::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

void CWaitCursorManager::SetListener(std::function<void(bool)> listener)
{
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}
