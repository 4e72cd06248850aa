// Waiting in tests for a condition that another thread or process brings about.
#pragma once
#include <chrono>
#include <thread>

namespace tsltest {

// Polls `done` until it holds or `limit` has passed; whether it held. The limit is generous on
// purpose: a loaded machine (sanitizers, parallel tests) may take many times the usual while.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30),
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

} // namespace tsltest
