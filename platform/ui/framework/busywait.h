// A wait of the window thread that keeps its windows alive. Code that has to wait there (for a
// peer's reply) holds a CBusyWait and calls Serve between slices of its wait: each call lets
// the event loop draw, run timers and deliver posted messages. The user's input stays queued
// until the wait is over, and so do a UI script's steps, which act for the user; a window
// closed meanwhile closes when the last busy wait ends.
#pragma once

namespace tsl::ui {

class CBusyWait {
public:
    CBusyWait();
    ~CBusyWait();
    CBusyWait(const CBusyWait&) = delete;
    CBusyWait& operator=(const CBusyWait&) = delete;

    // One turn of the event loop without the user's input; does nothing off the window thread.
    void Serve();
    // Whether a busy wait runs now (on the window thread).
    static bool Active();
};

} // namespace tsl::ui
