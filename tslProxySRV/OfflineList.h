// "LIST" while the central server is away: the reply lines come from the cached item list of
// the container ("$$items.xml" below the cache folder), read under the items semaphore so that
// an update never replaces a list while it is read.
#pragma once
#include "tslCommon/LogGuard.h"
#include "tslCommon/Logger.h"
#include "tslCommon/ProcessUtils.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace proxy {

struct OfflineListRequest {
    std::string path;     // as the client sent it
    std::string language; // two letters, else the default
    std::string flags;    // D development, X deleted
    std::string defaultLanguage = "de";
};

// How the answer reaches the client (the session's own writers).
struct OfflineListReplies {
    std::function<void(std::string_view line)> sendLine;        // one reply line; the writer adds CR LF
    std::function<void(int code, std::string_view text)> reply; // "%03d %s", logged by the session
    std::function<void(int code)> replyCode;                    // a code without a text
};

struct OfflineListSetup {
    std::string cachePath; // absolute, ending with a separator
    ZEL::CSemaphore* itemsSemaphore = nullptr;
    std::function<bool()> isCacheValid;
    std::function<bool()> stopping; // the service is stopping
    ZEL::CLogger* log = nullptr;
    ZEL::CLogGuard* logGuard = nullptr;        // required: the guard of `log`
    const ZEL::CLogContext* context = nullptr; // the session's
    tsl::DWORD lockTimeoutMs = 5000;
    int validWaitSeconds = 5;
    // Code seam: the one-second steps of the wait for a valid cache. Empty: real sleeps.
    std::function<void(std::chrono::milliseconds)> pause;
};

// Answers one "LIST" from the cache. Failures of the session's writers other than
// std::exception (a lost client) leave it after the semaphore is released.
void ServeOfflineList(const OfflineListRequest& request, const OfflineListReplies& replies,
                      const OfflineListSetup& setup);

} // namespace proxy
