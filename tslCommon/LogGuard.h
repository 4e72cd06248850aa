// The guard between a program and its log file. The logger throws its file errors to the
// caller; a thread, a control handler or a destructor that logs must never end on one. Every
// log call of a program goes through its logger's guard: a failure is reported once (stderr
// and the event log, with the file's name and the error) and the line is dropped. The logger
// opens its file again at the next line, so logging resumes by itself once the file can be
// written again.
#pragma once
#include "tslCommon/Logger.h"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ZEL {

// Text from a peer (a client's command line, a server's reply, a name from a list) as it may go
// into a log line: every control byte, 0x7F and every byte that is not part of valid UTF-8 are
// written as "\xHH" (ESC as \x1B), so that a line shows what came and cannot steer the
// terminal that shows the log. Valid UTF-8 stays as it is, but for the C1 controls
// (U+0080..U+009F), whose two bytes are escaped. A backslash stays one: client paths use it
// as their separator, and doubling it would make every such path hard to read.
std::string EscapeLogText(std::string_view bytes);

class CLogGuard {
public:
    // Gets the text of each report besides stderr and the event log (a code seam; a program
    // may also copy it into another log).
    using Report = std::function<void(const std::string& text)>;

    // `eventSource`: the event-log source of the program (empty: stderr only).
    explicit CLogGuard(const CLogger& log, std::string eventSource = std::string());
    CLogGuard(const CLogGuard&) = delete;
    CLogGuard& operator=(const CLogGuard&) = delete;

    void SetEventSource(std::string eventSource);
    void SetReport(Report report);
    // Off: reports go to the event log and the report hook only (a console whose stderr is
    // its user's screen may want that; on by default).
    void SetStderr(bool on);

    // Runs `f`, a call of the logger; true when it returned, false when it failed. A failure
    // is reported unless its text is the one reported last (the text names the file).
    template <class F>
    bool operator()(F&& f) noexcept
    {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            Failed(e.what());
        } catch (...) {
            Failed("unknown failure");
        }
        return false;
    }

    // Reports written so far (for owners and tests).
    int ReportCount() const { return reports_.load(std::memory_order_relaxed); }

private:
    void Failed(const char* error) noexcept;

    const CLogger& log_;
    std::atomic<int> reports_{0};
    std::mutex lock_; // the fields below
    std::string eventSource_;
    Report report_;
    bool stderr_ = true;
    std::string lastError_; // of the failure reported last
};

// A logger whose entry points go through its own guard: the same calls as the logger's, none
// of which throws. Configuration and Open keep the logger's own behaviour (Open still throws:
// a program that cannot open its log at start-up says so and does not start).
//
// The logger is a private base, so that no caller reaches an unguarded entry point by taking
// the object as a plain logger; code that takes a logger gets Unguarded() together with
// Guard() and runs its calls through the guard itself.
template <class Base = CLogger>
class CGuardedLogger : private Base {
public:
    template <class... A>
    explicit CGuardedLogger(A&&... args)
        : Base(std::forward<A>(args)...), guard_(static_cast<const ::ZEL::CLogger&>(*this))
    {
    }

    CLogGuard& Guard() { return guard_; }
    Base& Unguarded() { return *this; }
    const Base& Unguarded() const { return *this; }

    using Base::kDebugMask;
    using Base::kErrorMask;
    using Base::kInfoMask;
    using Base::kWarningMask;
    using Base::AddHeader;
    using Base::CloseFile;
    using Base::DisableLevel;
    using Base::DisableLevels;
    using Base::EnableLevels;
    using Base::GetFileName;
    using Base::GetHeader;
    using Base::GetLevelMarks;
    using Base::FileEventPending;
    using Base::GetLevel;
    using Base::GetLevelMask;
    using Base::GetLinePrefix;
    using Base::GetTimeSuffix;
    using Base::IsErrorsOnly;
    using Base::IsLevelEnabled;
    using Base::IsStopped;
    using Base::Open;
    using Base::PublishedFileName;
    using Base::SetChangeCommand;
    using Base::SetChangeCommandTimeout;
    using Base::SetCheckInterval;
    using Base::SetClock;
    using Base::SetEcho;
    using Base::SetEncoding;
    using Base::SetMakeFolder;
    using Base::SetErrorsOnlyLimit;
    using Base::SetFileName;
    using Base::SetHashChain;
    using Base::SetLevel;
    using Base::SetLevelMarks;
    using Base::SetMaxSize;
    using Base::SetMilliseconds;
    using Base::SetOwnEventMessages;
    using Base::SetPath;
    using Base::SetPublishFileName;
    using Base::SetStopLimit;
    using Base::SetStringLookup;
    using Base::SetTimePattern;
    using Base::SetUtc;
    using Base::Variant;

    template <LogFormatText S, class... A>
    void Log(std::int32_t level, const S& format, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(level))
            guard_([&] { Base::Log(level, format, args...); });
    }
    template <LogFormatText S, class... A>
    void Log(const CLogContext& context, std::int32_t level, const S& format, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(level))
            guard_([&] { Base::Log(context, level, format, args...); });
    }
    template <LogFormatText S, class... A>
    void LogLines(std::int32_t level, const S& format, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(level))
            guard_([&] { Base::LogLines(level, format, args...); });
    }
    template <LogFormatText S, class... A>
    void LogLines(const CLogContext& context, std::int32_t level, const S& format, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(level))
            guard_([&] { Base::LogLines(context, level, format, args...); });
    }

#define TSL_GUARDED_FIXED_LEVEL(Name, mask)                                                                            \
    template <LogFormatText S, class... A>                                                                             \
    void Name(const S& format, const A&... args) noexcept                                                              \
    {                                                                                                                  \
        if (Base::IsLevelEnabled(mask))                                                                                \
            guard_([&] { Base::Name(format, args...); });                                                              \
    }                                                                                                                  \
    template <LogFormatText S, class... A>                                                                             \
    void Name(const CLogContext& context, const S& format, const A&... args) noexcept                                  \
    {                                                                                                                  \
        if (Base::IsLevelEnabled(mask))                                                                                \
            guard_([&] { Base::Name(context, format, args...); });                                                     \
    }
    TSL_GUARDED_FIXED_LEVEL(Debug, ::ZEL::CLogger::kDebugMask)
    TSL_GUARDED_FIXED_LEVEL(Info, ::ZEL::CLogger::kInfoMask)
    TSL_GUARDED_FIXED_LEVEL(Warning, ::ZEL::CLogger::kWarningMask)
    TSL_GUARDED_FIXED_LEVEL(Error, ::ZEL::CLogger::kErrorMask)
#undef TSL_GUARDED_FIXED_LEVEL

    template <class... A>
    void Debug(ResourceId id, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(::ZEL::CLogger::kDebugMask))
            guard_([&] { Base::Debug(id, args...); });
    }
    template <class... A>
    void Debug(const CLogContext& context, ResourceId id, const A&... args) noexcept
    {
        if (Base::IsLevelEnabled(::ZEL::CLogger::kDebugMask))
            guard_([&] { Base::Debug(context, id, args...); });
    }

    void LogBatch(const std::vector<::ZEL::CLogger::BatchLine>& lines) noexcept
    {
        guard_([&] { Base::LogBatch(lines); });
    }
    void PeriodicCheck() noexcept
    {
        guard_([&] { Base::PeriodicCheck(); });
    }

private:
    CLogGuard guard_;
};

} // namespace ZEL
