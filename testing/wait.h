// Waiting in tests for a condition that another thread or process brings about.
#pragma once
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <thread>

namespace tsltest {

// How long a test waits for anything at most. Generous on purpose: a loaded machine
// (sanitizers, parallel tests) may take many times the usual while. The window tests' waits
// (qtwait.h beside the layer's tests) use it too.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

// Polls `done` until it holds or `limit` has passed; whether it held.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = kWaitLimit,
               std::chrono::milliseconds pause = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

// Whether a process has ended; a killed one may linger as a zombie until its parent (or the
// process that inherited it) reaps it, and counts as ended.
inline bool ProcessGone(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty())
        return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

} // namespace tsltest
