// The application's wait count, without Qt. Stretches of work on any thread count themselves
// in and out; the hourglass shows while the count is above 0. Whoever draws the cursor (the
// window layer) listens for the count crossing 0; a program's window-free core counts its
// stretches here without knowing about windows.
#pragma once
#include <functional>

namespace tsl::ui {

// Begin/End one stretch of work; any thread. An End without a Begin is ignored.
void BeginWaitCursor();
void EndWaitCursor();
// Whether any stretch is running (a frame's cursor decision asks this).
bool IsWaiting();
// The number of running stretches.
int WaitCursorCount();

// Called on the thread that made the count cross 0 (up or down), and by CWaitCursor::Restore,
// outside the count's lock: calls from two threads may arrive in either order, so the
// listener reads IsWaiting() to decide what to show. It must be quick (hand the change to the
// window thread). An empty function removes the listener. Returns the one it replaced.
std::function<void()> SetWaitCursorListener(std::function<void()> listener);

// One stretch for the life of the object.
class CWaitCursor {
public:
    CWaitCursor() { BeginWaitCursor(); }
    virtual ~CWaitCursor() { EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    // Shows the hourglass again after something (a message box) changed the cursor.
    void Restore();
};

} // namespace tsl::ui
