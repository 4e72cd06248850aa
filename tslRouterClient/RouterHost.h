// What the router client needs from the program around it, without any window: a log, and
// an owner that receives the reader's event lines, the batch progress and the few status
// notices. The administrator's frame implements the owner by posting to its window; the
// console logs; tests record.
#pragma once
#include "platform/format.h"

#include <string>
#include <string_view>

namespace router {

// Levels as the programs use them: 1 error, 2 warning, 4 info. Write is called from the
// window thread, the reader thread and the batch thread alike.
class IRouterLog {
public:
    virtual ~IRouterLog() = default;
    virtual void Write(int level, std::string_view text) = 0;
    // An entry that belongs in the crash log only (the console's reader entries); a log
    // that is the crash log anyway takes it as any other.
    virtual void WriteCrashLog(int level, std::string_view text) { Write(level, text); }

    template <class... A>
    void Log(int level, const char* format, const A&... args)
    {
        Write(level, tsl::Format(format, args...));
    }
};

// A log that drops everything (the console's router client writes no log lines of its own).
class CNullRouterLog final : public IRouterLog {
public:
    void Write(int, std::string_view) override {}
};

// Batch progress kinds, as the frame's progress bar takes them.
enum BatchProgress { kBatchBegin = 0, kBatchError = 1, kBatchStep = 2, kBatchEnd = 3 };

class IRouterOwner {
public:
    virtual ~IRouterOwner() = default;
    // An event line of the router, CR LF included ("QUIT" when the connection ended).
    // Called on the reader thread; the owner hands it to its own thread.
    virtual void PostRouterEvent(std::string line) = 0;
    // Called on the batch thread.
    virtual void PostBatchProgress(int kind, long value) = 0;
    // While loading: the device and printed job name being read; ShowIdle afterwards.
    virtual void ShowLoading(const std::string& deviceDisplayPath, const std::string& printedName)
    {
        (void)deviceDisplayPath, (void)printedName;
    }
    virtual void ShowIdle() {}
    // The central server could not be asked for the router's name (the load goes on).
    virtual void ServerUnreachable() {}
    // The model lock was not obtained within its wait.
    virtual void LockTimedOut() {}
};

} // namespace router
