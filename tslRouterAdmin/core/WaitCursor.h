// The counted wait cursor: the hourglass stays while any CPersistentWaitCursor lives, on any
// thread. The window side listens for the count crossing zero and asks IsWaiting on every
// cursor request.
#pragma once
#include <functional>
#include <mutex>

class CWaitCursorManager {
public:
    // The process-wide manager; it is never destroyed, so threads that outlive main may
    // still end their wait.
    static CWaitCursorManager& Instance();

    void Begin();
    void End();
    bool IsWaiting() const;
    int Count() const;
    // Called under the manager's lock with true when the count leaves 0 and false when it
    // comes back to 0; it must only hand the change on (post it to the window thread).
    void SetListener(std::function<void(bool waiting)> listener);

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::function<void(bool)> listener_;
};

class CPersistentWaitCursor {
public:
    explicit CPersistentWaitCursor(CWaitCursorManager& manager = CWaitCursorManager::Instance()) : manager_(manager)
    {
        manager_.Begin();
    }
    virtual ~CPersistentWaitCursor() { manager_.End(); }
    CPersistentWaitCursor(const CPersistentWaitCursor&) = delete;
    CPersistentWaitCursor& operator=(const CPersistentWaitCursor&) = delete;

private:
    CWaitCursorManager& manager_;
};
