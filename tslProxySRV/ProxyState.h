// Process-wide state that the proxy's threads share: the stop flag and the central server's
// database time.
#pragma once
#include <atomic>
#include <cstdint>

namespace proxy {

// 0 while the workers may run, 1 once shutdown has begun.
std::atomic<std::int32_t>& ServiceStopFlag();

// The central server's database time as one 64-bit file time. Raised only (compare-and-swap),
// so a late, older greeting never moves it back.
std::uint64_t GetServerDbTime();
void SetServerDbTime(std::uint64_t fileTime);
// True when `fileTime` was newer and is now the stored time.
bool RaiseServerDbTime(std::uint64_t fileTime);

} // namespace proxy
