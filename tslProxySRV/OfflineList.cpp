#include "tslProxySRV/OfflineList.h"

#include "platform/winerror.h"
#include "tslCommon/ItemListing.h"
#include "tslCommon/TSLError.h"
#include "tslProxySRV/LogGuard.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kLevelWarning = 3, kLevelInfo = 4, kLevelDebug = 5;
// Container path and "\$$items.xml" together, as the cache has always limited them.
constexpr std::size_t kMaxListPath = 260;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

CLogGuard& SessionLogGuard()
{
    static auto* guard = new CLogGuard("Session log error");
    return *guard;
}

template <class... A>
void Log(const OfflineListSetup& setup, int level, std::string_view format, const A&... args)
{
    SessionLogGuard()([&] {
        if (setup.context)
            setup.log->Log(*setup.context, level, format, args...);
        else
            setup.log->Log(level, format, args...);
    });
}

class SemaphoreHold {
public:
    explicit SemaphoreHold(CSemaphore& s) : s_(s) {}
    ~SemaphoreHold() { s_.Unlock(); }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

private:
    CSemaphore& s_;
};

// 0 when the list file is there, else the Windows error of the lookup: 2 the folder exists but
// holds no list, 3 no such folder.
tsl::DWORD LookUpList(const std::string& folder, const std::string& file)
{
    struct stat st{};
    if (stat(file.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? 0 : tsl::ERROR_ACCESS_DENIED;
    if (errno != ENOENT && errno != ENOTDIR)
        return tsl::LastWinError();
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return tsl::ERROR_FILE_NOT_FOUND;
    return tsl::ERROR_PATH_NOT_FOUND;
}

} // namespace

bool IsSafeListPath(std::string_view path)
{
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            const unsigned char c = static_cast<unsigned char>(path[i]);
            if (c == ':' || c < 0x20 || c == 0x7F)
                return false;
            if (!IsSeparator(path[i]))
                continue;
        }
        const std::string_view segment = path.substr(start, i - start);
        if (segment == "." || segment == "..")
            return false;
        start = i + 1;
    }
    return true;
}

void ServeOfflineList(const OfflineListRequest& request, const OfflineListReplies& replies, const OfflineListSetup& setup)
{
    Log(setup, kLevelInfo, "LIST in offline mode");

    if (!setup.isCacheValid()) {
        for (int waited = 0;; ++waited) {
            if (waited >= setup.validWaitSeconds || setup.stopping()) {
                Log(setup, kLevelWarning, "Timeout waiting for update");
                break;
            }
            if (setup.pause)
                setup.pause(std::chrono::seconds(1));
            else
                std::this_thread::sleep_for(std::chrono::seconds(1));
            if (setup.isCacheValid())
                break;
        }
    }

    if (setup.itemsSemaphore->Lock(setup.lockTimeoutMs)) {
        replies.reply(552, "Timeout waiting for access");
        return;
    }
    SemaphoreHold hold(*setup.itemsSemaphore);

    const std::string& path = request.path;
    if (!IsSafeListPath(path)) {
        replies.reply(550, "Container " + path + " not found");
        return;
    }
    std::size_t skip = 0;
    while (skip < path.size() && IsSeparator(path[skip]))
        ++skip;
    std::string folder = setup.cachePath + path.substr(skip);
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += '/';
    const std::string file = folder + "$$items.xml";
    tsl::DWORD error = path.size() + 12 > kMaxListPath ? tsl::ERROR_FILENAME_EXCED_RANGE : LookUpList(folder, file);
    if (error == tsl::ERROR_FILE_NOT_FOUND) {
        replies.reply(550, "Object " + path + " not found");
        return;
    }
    if (error == tsl::ERROR_PATH_NOT_FOUND) {
        replies.reply(550, "Container " + path + " not found");
        return;
    }
    if (error != 0) {
        replies.reply(550, tsl::Format("Error %d accessing %s", error, path));
        return;
    }

    const ListRequest wanted = ParseListRequest(request.language, request.flags, request.defaultLanguage);
    try {
        CItemList list;
        list.Load(folder, "$$items.xml");
        const size_t lines = ListItemLines(
            list, wanted,
            [&](const std::string& line) {
                Log(setup, kLevelDebug, "LIST: %s", line);
                replies.sendLine(line);
            },
            [&](const CItemInfo& item) { Log(setup, kLevelDebug, "Item: %s %s", item.GetItemClass(), item.GetFsName()); });
        if (lines == 0)
            replies.reply(300, "nothing available");
    } catch (const CTSLError& e) {
        replies.reply(550, tsl::Format("Error %d reading items", e.Code()));
    } catch (const std::exception&) {
        replies.replyCode(551);
    }
}
