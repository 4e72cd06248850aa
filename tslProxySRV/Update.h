// The cached item lists of the central server's object tree: one "$$items.xml" per container
// below the cache folder, fetched again whenever the server's database has moved on (checked
// hourly, or at once when a session sees a newer database time), and "$$valid.txt" with the
// time of the last installed update.
#pragma once
#include "tslCommon/Logger.h"
#include "tslCommon/ProcessUtils.h"
#include "tslCommon/tslAccess/CtslAccess.h"
#include "tslCommon/LogGuard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace proxy {

struct UpdateSetup {
    std::string cachePath; // absolute, ending with a separator
    std::string serverName;
    std::uint16_t serverPort = 0;
    std::string internalName = "tslProxySRV"; // the HELO greeting: name and file version
    int version[4] = {0, 0, 0, 0};
    ZEL::CLogger* log = nullptr;                     // required: the main log
    ZEL::CLogGuard* logGuard = nullptr;              // the main log's guard; none: one of the update's own
    const ZEL::CLogContext* updateContext = nullptr; // the lines of the update thread ('U')
    ZEL::CSemaphore* itemsSemaphore = nullptr;       // required: shared with the LIST readers
    ZEL::AccessOptions access = ZEL::AccessOptions::For(ZEL::AccessVariant::Common);
    tsl::DWORD lockTimeoutMs = 5000;
    // Told every new server database time (for the proxy's own offline greeting).
    std::function<void(std::uint64_t)> publishServerTime;
    // Code seam: every pause (greeting retries, download retries, the hourly wait) goes
    // through here in steps of its default length. Empty: real waits that end early when
    // the update is stopped (or, in the hourly wait, forced).
    std::function<void(std::chrono::milliseconds)> pause;
};

class CItemListUpdate {
public:
    static constexpr char kValidFile[] = "$$valid.txt";
    static constexpr char kItemsFile[] = "$$items.xml";
    static constexpr char kTempFile[] = "$$itemstmp.xml";

    explicit CItemListUpdate(UpdateSetup setup);
    CItemListUpdate(const CItemListUpdate&) = delete;
    CItemListUpdate& operator=(const CItemListUpdate&) = delete;

    // The thread body: reads "$$valid.txt", then runs passes until StopUpdate.
    void UpdateThread();
    // Sets the stop flag; its previous value.
    bool StopUpdate();
    bool IsStopping() const { return stop_.load(std::memory_order_acquire); }
    // A greeting's database time (64-bit file time) seen by a session: forces a pass when it is
    // newer, or while the cache is not valid yet. `context` tags the line it may write.
    void NoteServerTime(std::uint64_t fileTime, const ZEL::CLogContext* context = nullptr);
    bool IsCacheValid() const { return valid_.load(std::memory_order_acquire); }
    std::uint64_t GetServerDbTime() const { return serverDbTime_.load(std::memory_order_acquire); }
    // The run step's own greeting.
    void SetServerDbTime(std::uint64_t fileTime);

    // The steps of the thread, for tests.
    void ReadValidFile();
    // One pass: greeting, comparison, fetch and install, then the hourly wait. False when the
    // thread is to end without the closing line (stopped while greeting).
    bool RunPass();
    // Downloads the list of the container and, depth first, of every container it names.
    int FetchItemList(const std::string& path);
    std::int64_t LastUpdateTime() const { return lastUpdate_.load(std::memory_order_acquire); }
    bool IsForced() const { return forced_.load(std::memory_order_acquire); }
    const std::vector<std::string>& Downloads() const { return downloads_; }

private:
    template <class... A>
    void LogU(int level, std::string_view format, const A&... args)
    {
        (*guard_)([&] {
            if (setup_.updateContext)
                setup_.log->Log(*setup_.updateContext, level, format, args...);
            else
                setup_.log->Log(level, format, args...);
        });
    }
    template <class... A>
    void LogPlain(const ZEL::CLogContext* context, int level, std::string_view format, const A&... args)
    {
        (*guard_)([&] {
            if (context)
                setup_.log->Log(*context, level, format, args...);
            else
                setup_.log->Log(level, format, args...);
        });
    }

    // Waits `ms`; ends early when stopped (and when forced, with `wakeOnForced`).
    void Pause(std::chrono::milliseconds ms, bool wakeOnForced);
    // The greeting with its retries: false when stopped meanwhile.
    bool Greet(std::uint64_t& databaseTime);
    // Up to 360 steps of 10 s; ends when stopped or forced.
    void WaitAnHour();
    void DeleteDownloads();
    void Install(std::int64_t updateTime);
    void WriteValidFile(std::int64_t updateTime);
    std::string LocalFolder(const std::string& path) const;

    UpdateSetup setup_;
    std::unique_ptr<ZEL::CLogGuard> ownGuard_;
    ZEL::CLogGuard* guard_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> forced_{false};
    std::atomic<bool> valid_{false};
    std::atomic<std::uint64_t> serverDbTime_{0};
    std::atomic<std::int64_t> lastUpdate_{0}; // seconds since 1970, UTC; written by the thread only
    std::vector<std::string> downloads_;
    std::mutex waitLock_;
    std::condition_variable wake_;
};

// Parses the text of "$$valid.txt" ("U %Y-%m-%d %H:%M:%S"): seconds since 1970 (UTC), or -1
// when a field is missing, out of range, or the six do not form a real date and time.
std::int64_t ParseValidText(std::string_view text);
// "%Y-%m-%d %H:%M:%S" in UTC; empty when the time cannot be shown.
std::string UtcText(std::int64_t seconds);

} // namespace proxy
