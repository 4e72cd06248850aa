// CtslDatabase: the connection to one router's control port and the root of the router
// model. Connect checks the greeting and logs in; commands are scrambled when the greeting
// asks for it and wait for their one reply; commands collected between StartCommand and
// EndCommand are sent by a batch thread; Load reads the whole listing into the model.
#pragma once
#include "tslRouterClient/LetterCode.h"
#include "tslRouterClient/NameCache.h"
#include "tslRouterClient/RouterEvents.h"
#include "tslRouterClient/RouterModel.h"
#include "tslRouterClient/RouterReader.h"

#include "platform/net.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace router {

struct RouterTimings {
    std::chrono::milliseconds connect{20000};  // TCP connect
    std::chrono::milliseconds settle{20};      // before and after the reader starts
    std::chrono::milliseconds send{30000};     // each wait for the socket to take more
    CRouterReader::Timings reader;             // reply waits and stop polling
    std::chrono::milliseconds lockWait{30000}; // model lock

    // The console's: its reply waits are 5000 ms and once more 5000 ms.
    static RouterTimings Console()
    {
        RouterTimings t;
        t.reader = CRouterReader::Timings::Console();
        return t;
    }
};

// How one program speaks the protocol. The administrator and the console differ only here.
struct RouterClientOptions {
    // The VERS line without its line end.
    std::string versLine;
    // Language of the central server's router listing ("LIST /ROT %s D").
    std::string language = "en";
    // The administrator logs every step; the console's client writes no log lines.
    bool logSteps = true;
    // Longest command accepted, line end included; longer ones are refused with -1.
    std::size_t maxCommand = 255;
    // A listed device whose path ends in "/" is kept without the "/" (the console's rule).
    bool trailingSlashDevices = false;
    // What the reader writes where (the console's: its own entries in the crash log only).
    CRouterReader::Style readerStyle = CRouterReader::Style::Administrator;
    LetterKey letters = LoadLetterKey();
    RouterTimings timings;

    static RouterClientOptions Administrator(int v1, int v2, int v3, int v4, std::string language);
    static RouterClientOptions Console(int v1, int v2, int v3, int v4);
};

class CtslDatabase : public CtslRouterModel {
public:
    // `server` answers the router-name lookup of Load (none: the router id is the name);
    // `names` gives display names to the model (none: the ids).
    CtslDatabase(RouterClientOptions options, IRouterLog* log, IRouterOwner* owner, INameSource* server = nullptr,
                 IDisplayNames* names = nullptr);
    ~CtslDatabase() override;

    // 0 logged in; a negative step number otherwise (GetLastError tells more).
    int Connect(const std::string& host, std::uint16_t port, const std::string& user, const std::string& password);
    // Returns the last error.
    int Disconnect();
    bool IsConnected() const { return connected_; }

    // 0 done; -1 not sent (or refused: too long, not connected), -2 no reply, -3 reply not
    // 200. While collecting the command is queued and 0 returned.
    int SendCommand(std::string_view command);
    // False (logged) while collecting already or while a batch is being sent.
    bool StartCommand();
    // Ends collecting and starts the batch thread; false (logged) without StartCommand.
    bool EndCommand();
    bool IsCollecting() const;
    bool IsBatchRunning() const { return batchRunning_; }
    // Waits until the batch thread has sent its queue.
    void WaitForBatch();

    // Rebuilds the model from the router's listing: 0, or -1 (disconnected).
    int Load();

    // One reply line's leading number, or a negative failure value.
    int ReadReplyCode();

    // The reply waits of the calling thread (a window thread: login, listing) call `serve`
    // between slices of their wait, so that it keeps its windows alive; empty ends it.
    void ServeWhileWaiting(std::function<void()> serve) { reader_.ServeWhileWaiting(std::move(serve)); }

    // Replies that arrived while nobody waited (dropped before the next command).
    std::size_t PendingReplies() { return reader_.Pending(); }

    int GetLastError() const { return lastError_; }
    const std::string& GetRouterName() const { return routerName_; }
    const std::array<std::string, 6>& GetGreeting() const { return greeting_; }
    bool IsScrambled() const { return increment_ != 0 && key_ != 0; }

    // The send-side scrambler over the bytes, in place; returns the new state. Bytes stay
    // plain when the greeting's increment or key is 0.
    std::uint32_t Scramble(std::uint32_t state, std::size_t length, char* bytes) const;

private:
    template <class... A>
    void StepLog(int level, const char* format, const A&... args)
    {
        if (options_.logSteps)
            Log().Log(level, format, args...);
    }
    // Scrambles and sends one line; 0 or the socket error. Caller holds sendMutex_.
    tsl::DWORD SendLine(std::string_view line);
    // One command and its reply, serialised between the threads.
    int SendNow(std::string_view command);
    // The failure numbers of a login step (send, reply read, reply code) and whether a
    // refused code becomes the last error.
    struct LoginSteps {
        int send, read, code;
        bool codeIsLastError;
    };
    // A login step: logs, sends, reads the reply code.
    int LoginStep(const std::string& line, const std::string& logged, int expected, const LoginSteps& step);
    void CloseAfterGreeting();
    void BatchRun(std::deque<std::string> queue);
    void LookUpRouterName(const std::string& routerPath);
    // Load under the model lock; `lost` tells Load to disconnect once the locks are free.
    int ReadListing(bool& lost);

    RouterClientOptions options_;
    INameSource* server_;
    CRouterReader reader_;
    tsl::net::Socket socket_;
    std::atomic<bool> connected_{false};
    std::atomic<int> lastError_{0};
    std::uint32_t increment_ = 0;
    std::uint32_t key_ = 0;
    std::uint32_t sendState_ = 0;
    std::array<std::string, 6> greeting_;
    std::string routerName_;

    std::mutex sendMutex_; // one command (scramble, send, reply) at a time
    mutable std::mutex queueMutex_;
    bool collecting_ = false;
    std::deque<std::string> queue_;
    std::atomic<bool> batchRunning_{false};
    std::thread batch_;
};

} // namespace router
