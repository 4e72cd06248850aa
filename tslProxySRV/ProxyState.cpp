/*
 * Keeps the stop flag and the database time as namespace-level atomics reached through accessors.
 * The time is read and written with acquire/release ordering.
 */
#include "tslProxySRV/ProxyState.h"

namespace proxy {

namespace {
std::atomic<std::int32_t> g_stopFlag{0};
std::atomic<std::uint64_t> g_serverDbTime{0};
} // namespace

std::atomic<std::int32_t>& ServiceStopFlag()
{
    return g_stopFlag;
}

std::uint64_t GetServerDbTime()
{
    return g_serverDbTime.load(std::memory_order_acquire);
}

void SetServerDbTime(std::uint64_t fileTime)
{
    g_serverDbTime.store(fileTime, std::memory_order_release);
}

bool RaiseServerDbTime(std::uint64_t fileTime)
{
    std::uint64_t old = g_serverDbTime.load(std::memory_order_acquire);
    // compare_exchange_weak reloads old when it fails, so the loop ends once another thread has
    // stored an equal or newer time.
    while (fileTime > old) {
        if (g_serverDbTime.compare_exchange_weak(old, fileTime, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

} // namespace proxy
