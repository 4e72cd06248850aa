#include "tslProxySRV/OfflineList.h"

#include "platform/winerror.h"
#include "tslCommon/ItemListing.h"
#include "tslCommon/Paths.h"
#include "tslCommon/TSLError.h"

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <string>
#include <optional>

using namespace ZEL;

namespace proxy {

namespace {

constexpr int kLevelWarning = 3, kLevelInfo = 4, kLevelDebug = 5;
// Container path and "\$$items.xml" together, as the cache has always limited them.
constexpr std::size_t kMaxListPath = 260;

template <class... A>
void Log(const OfflineListSetup& setup, int level, std::string_view format, const A&... args)
{
    (*setup.logGuard)([&] {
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
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? 0 : tsl::ERROR_ACCESS_DENIED;
    if (errno != ENOENT && errno != ENOTDIR)
        return tsl::LastWinError();
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return tsl::ERROR_FILE_NOT_FOUND;
    return tsl::ERROR_PATH_NOT_FOUND;
}

// What one LIST answers: the item lines, then a closing reply (code 0: none).
struct ListAnswer {
    std::vector<std::string> lines;
    int code = 0;
    std::string text;
};

ListAnswer Closing(int code, std::string text)
{
    ListAnswer a;
    a.code = code;
    a.text = std::move(text);
    return a;
}

// Runs while the items semaphore is held.
ListAnswer MakeAnswer(const OfflineListRequest& request, const OfflineListSetup& setup)
{
    const std::string& path = request.path;
    const std::optional<std::string> joined = JoinClientPath(setup.cachePath, path, ClientPathKind::Container);
    if (!joined)
        return Closing(550, "Container " + path + " not found");
    std::string folder = *joined;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string file = folder + "$$items.xml";
    tsl::DWORD error = path.size() + 12 > kMaxListPath ? tsl::ERROR_FILENAME_EXCED_RANGE : LookUpList(folder, file);
    if (error == tsl::ERROR_FILE_NOT_FOUND)
        return Closing(550, "Object " + path + " not found");
    if (error == tsl::ERROR_PATH_NOT_FOUND)
        return Closing(550, "Container " + path + " not found");
    if (error != 0)
        return Closing(550, tsl::Format("Error %d accessing %s", error, path));

    const ListRequest wanted = ParseListRequest(request.language, request.flags, request.defaultLanguage);
    ListAnswer answer;
    try {
        CItemList list;
        list.Load(folder, "$$items.xml");
        const size_t lines = ListItemLines(
            list, wanted,
            [&](const std::string& line) {
                Log(setup, kLevelDebug, "LIST: %s", ZEL::EscapeLogText(line));
                answer.lines.push_back(line);
            },
            [&](const CItemInfo& item) {
                Log(setup, kLevelDebug, "Item: %s %s", ZEL::EscapeLogText(item.GetItemClass()),
                    ZEL::EscapeLogText(item.GetFsName()));
            });
        if (lines == 0) {
            answer.code = 300;
            answer.text = "nothing available";
        }
    } catch (const CTSLError& e) {
        // The lines made so far still go out, then the error.
        answer.code = 550;
        answer.text = tsl::Format("Error %d reading items", e.Code());
    } catch (const std::exception&) {
        answer.code = 551;
        answer.text.clear();
    }
    return answer;
}

} // namespace

void ServeOfflineList(const OfflineListRequest& request, const OfflineListReplies& replies,
                      const OfflineListSetup& setup)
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
    // The answer is made while the semaphore is held and sent once it is released: a client
    // that reads slowly, or never, keeps neither other readers nor an update waiting.
    ListAnswer answer;
    {
        SemaphoreHold hold(*setup.itemsSemaphore);
        answer = MakeAnswer(request, setup);
    }
    try {
        for (const std::string& line : answer.lines)
            replies.sendLine(line);
        if (answer.code == 551 && answer.text.empty())
            replies.replyCode(551);
        else if (answer.code != 0)
            replies.reply(answer.code, answer.text);
    } catch (const std::exception&) {
        replies.replyCode(551);
    }
}

} // namespace proxy
