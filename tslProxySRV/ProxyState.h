// Process-wide state that the proxy's threads share, and the seams through which Run and the
// sessions reach the item-list update, offline LIST serving and the statistics receiver.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

class ClientSession;

// 0 while the workers may run, 1 once shutdown has begun.
std::atomic<std::int32_t>& ServiceStopFlag();

// The central server's database time as one 64-bit file time. Raised only (compare-and-swap),
// so a late, older greeting never moves it back.
std::uint64_t GetServerDbTime();
void SetServerDbTime(std::uint64_t fileTime);
// True when `fileTime` was newer and is now the stored time.
bool RaiseServerDbTime(std::uint64_t fileTime);

// What the item-list update and the statistics receiver supply. Each member has a working
// default, so that the proxy runs complete without them.
struct ProxyExtensions {
    // A greeting's database time (every upstream connection); default: RaiseServerDbTime.
    std::function<void(std::uint64_t)> noteServerTime;
    // LIST while offline; default: the answer of a cache that holds no list.
    std::function<void(ClientSession&)> offlineList;
    // Thread bodies started by Run with the listening port; empty: the thread is not started.
    std::function<int(int port)> statisticsThread;
    std::function<int()> updateThread;
    // Asks the update thread to end (Run does not wait for it).
    std::function<void()> stopUpdate;
};
ProxyExtensions& Extensions();
