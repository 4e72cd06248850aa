// Logger calls of worker threads and sessions: a failing log (full disk, missing folder, a
// change command that cannot start) is reported once and never ends the thread or the process.
#pragma once
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

class CLogGuard {
public:
    using Report = std::function<void(const std::string&)>;
    explicit CLogGuard(std::string what = "Log error", Report report = {}) : what_(std::move(what)), report_(std::move(report)) {}

    // Runs f; true when it returned. A failure is reported once, then quietly until f succeeds again.
    template <class F>
    bool operator()(F&& f) noexcept
    {
        try {
            f();
            reported_.store(false, std::memory_order_relaxed);
            return true;
        } catch (const std::exception& e) {
            Failed(e.what());
        } catch (...) {
            Failed("unknown failure");
        }
        return false;
    }

private:
    void Failed(const char* text) noexcept
    {
        if (reported_.exchange(true))
            return;
        try {
            const std::string line = what_ + ": " + text;
            if (report_)
                report_(line);
            else
                std::fprintf(stderr, "%s\n", line.c_str());
        } catch (...) {
        }
    }

    std::string what_;
    Report report_;
    std::atomic<bool> reported_{false};
};
