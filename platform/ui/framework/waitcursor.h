// The counted wait cursor. Stretches of work on any thread count themselves in and out; the
// hourglass shows while the count is above 0. The count lives under a mutex; the cursor
// itself is switched on the GUI thread (directly there, by a queued call from elsewhere)
// whenever the count crosses 0.
#pragma once

namespace tsl::ui {

// Begin/End one stretch of work; any thread.
void BeginWaitCursor();
void EndWaitCursor();
// Whether any stretch is running (the frame's cursor decision asks this).
bool IsWaiting();
// The number of running stretches.
int WaitCursorCount();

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
