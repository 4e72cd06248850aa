// The suite's text-file logger: one file at a time, named from a time pattern at every open,
// lines of level mark, time stamp with zone offset (and optionally a hash of the line before),
// then the message. Closed and reopened at every change of hour, rotated to ".old" by size,
// guarded against a full disk, and a configurable command runs whenever the file changes.
//
// The proxy, the router control console and the SAP link each used their own copy of this
// logger; here they are one class with a variant chosen at construction.
#pragma once
#include "platform/format.h"
#include "platform/text.h"

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ZEL {

// A point in time as the logger takes it: seconds since 1970 and the milliseconds within.
struct LogTime {
    std::int64_t seconds = 0;
    int milliseconds = 0;
};
using LogClock = std::function<LogTime()>;
LogTime SystemLogTime();

enum class LoggerVariant {
    Master,  // the proxy's logger and the base of its subclasses
    Console, // the router control console's
    SapLink, // the SAP output link's
};

// A string-table entry by number, for the Debug entry that takes its format from there.
struct ResourceId {
    unsigned id;
};
using StringLookup = std::function<std::wstring(unsigned id)>;

// What one line carries for the prefix: its level, a mark text (empty: the level's mark) and
// data of a subclass (the base class ignores it).
class CLogContext {
public:
    CLogContext() = default;
    CLogContext(int lineLevel, wchar_t markChar) : level(lineLevel), mark(1, markChar) {}

    int level = 6;
    std::wstring mark;
    const void* tag = nullptr;
};

template <class S>
concept LogFormatText = std::convertible_to<const S&, std::string_view> || std::convertible_to<const S&, std::wstring_view>;

class CLogger {
public:
    // Masks of the fixed-level entry points.
    static constexpr std::int32_t kErrorMask = static_cast<std::int32_t>(0x80000004u);
    static constexpr std::int32_t kWarningMask = static_cast<std::int32_t>(0x80000008u);
    static constexpr std::int32_t kInfoMask = static_cast<std::int32_t>(0x80000010u);
    static constexpr std::int32_t kDebugMask = static_cast<std::int32_t>(0x80000020u);
    static constexpr std::chrono::milliseconds kDefaultCommandTimeout{60000};

    explicit CLogger(LoggerVariant variant = LoggerVariant::Master);
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // The text in front of a message: mark, time stamp, time suffix, one blank.
    virtual std::wstring GetLinePrefix(const CLogContext& context);
    // The text right behind the time stamp: zone (or UTC), milliseconds, hash of the line before.
    virtual std::wstring GetTimeSuffix(const CLogContext& context);

    // Configuration: before Open, or from one thread while others log.
    void SetPath(std::string_view folder);
    void SetPath(std::wstring_view folder);
    void SetFileName(std::string_view pattern);
    void SetFileName(std::wstring_view pattern);
    void SetLevelMarks(std::string_view marks);
    void SetMaxSize(std::int64_t bytes);
    void SetCheckInterval(std::int32_t lines);
    void SetEncoding(std::int32_t code);
    void SetUtc(bool utc);
    void SetChangeCommand(std::string_view command);
    void SetChangeCommand(std::wstring_view command);
    void SetLevel(std::int32_t level);
    void EnableLevels(std::int32_t levels);
    void DisableLevels(std::int32_t levels);
    void DisableLevel(std::int32_t level); // clears bit `level` only
    void SetEcho(bool echo);
    void SetMilliseconds(bool on);
    void SetHashChain(bool on);
    void SetOwnEventMessages(bool on);
    void SetTimePattern(std::string_view pattern);
    void SetErrorsOnlyLimit(std::int64_t bytes); // 0: no free-space test at all
    void SetStopLimit(std::int64_t bytes);       // 0: off

    bool IsLevelEnabled(std::int32_t level) const noexcept
    {
        const std::int32_t mask = mask_.load(std::memory_order_relaxed);
        if (level < 0)
            return (mask & level & 0x7FFFFFFF) != 0;
        return (mask >> (level > 30 ? 30 : level) & 1) != 0;
    }

    template <LogFormatText S, class... A>
    void AddHeader(const S& format, const A&... args)
    {
        AppendHeader(Render(format, args...));
    }

    // Code seams: where "now" comes from, how long the change command may run, where
    // string-table entries come from, and whether this logger's file is published for the
    // crash reporter (on by default).
    void SetClock(LogClock clock);
    void SetChangeCommandTimeout(std::chrono::milliseconds timeout);
    void SetStringLookup(StringLookup lookup);
    void SetPublishFileName(bool publish);

    // The file most recently opened by a publishing logger, as a NUL-terminated path in a
    // fixed buffer: safe to read from a signal handler ("" before the first open).
    static const char* PublishedFileName() noexcept;

    // Opens the file and writes the header; throws ZELException on failure.
    void Open();
    // For service loops: switches the file at a change of hour and tests the free space when
    // nothing was logged for 60 seconds.
    void PeriodicCheck();
    void CloseFile();
    std::wstring GetFileName() const;

    // Introspection for owners and tests.
    LoggerVariant Variant() const { return variant_; }
    std::int32_t GetLevel() const { return level_.load(std::memory_order_relaxed); }
    std::int32_t GetLevelMask() const { return mask_.load(std::memory_order_relaxed); }
    bool IsErrorsOnly() const { return errorsOnly_; }
    bool IsStopped() const { return stopped_; }
    const std::wstring& GetHeader() const { return header_; }

    // Entry points: printf-style format (narrow or wide) and arguments, with or without a
    // context. A disabled level returns before any formatting or locking.
    template <LogFormatText S, class... A>
    void Log(std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            Emit(nullptr, level, Render(format, args...), false);
    }
    template <LogFormatText S, class... A>
    void Log(const CLogContext& context, std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            Emit(&context, level, Render(format, args...), false);
    }
    // One line per piece of the text between line feeds; empty pieces are skipped.
    template <LogFormatText S, class... A>
    void LogLines(std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            Emit(nullptr, level, Render(format, args...), true);
    }
    template <LogFormatText S, class... A>
    void LogLines(const CLogContext& context, std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            Emit(&context, level, Render(format, args...), true);
    }

#define TSL_LOGGER_FIXED_LEVEL(Name, mask, level)                                                   \
    template <LogFormatText S, class... A>                                                         \
    void Name(const S& format, const A&... args)                                                   \
    {                                                                                              \
        if (IsLevelEnabled(mask))                                                                  \
            Emit(nullptr, level, Render(format, args...), false);                                  \
    }                                                                                              \
    template <LogFormatText S, class... A>                                                         \
    void Name(const CLogContext& context, const S& format, const A&... args)                       \
    {                                                                                              \
        if (IsLevelEnabled(mask))                                                                  \
            Emit(&context, level, Render(format, args...), false);                                 \
    }
    TSL_LOGGER_FIXED_LEVEL(Debug, kDebugMask, 5)
    TSL_LOGGER_FIXED_LEVEL(Info, kInfoMask, 4)
    TSL_LOGGER_FIXED_LEVEL(Warning, kWarningMask, 3)
    TSL_LOGGER_FIXED_LEVEL(Error, kErrorMask, 2)
#undef TSL_LOGGER_FIXED_LEVEL

    // Debug with the format taken from the program's string table.
    template <class... A>
    void Debug(ResourceId id, const A&... args)
    {
        if (IsLevelEnabled(kDebugMask))
            Emit(nullptr, 5, tsl::Format(std::wstring_view(LookupString(id)), args...), false);
    }
    template <class... A>
    void Debug(const CLogContext& context, ResourceId id, const A&... args)
    {
        if (IsLevelEnabled(kDebugMask))
            Emit(&context, 5, tsl::Format(std::wstring_view(LookupString(id)), args...), false);
    }

protected:
    // For prefixes of subclasses: "now" of the last file check, broken down in the logger's
    // time base, and texts made from it.
    const std::tm& NowTm() const { return nowTm_; }
    LogTime Now() const { return now_; }
    bool IsUtc() const { return utc_; }
    bool HasMilliseconds() const { return milliseconds_; }
    // A strftime pattern applied to "now", at most `maxChars` characters (empty when longer).
    std::wstring FormatNow(std::wstring_view pattern, size_t maxChars = 49) const;
    // The time pattern applied to "now" (at most 49 characters).
    const std::wstring& TimeStamp();
    // The zone offset at "now" as sign and four digits, hours and minutes ("+0530").
    const std::wstring& ZoneOffset() const;
    // 16 hex digits of the hash chain over the line written last.
    std::wstring ChainHash() const;
    wchar_t MarkOf(std::int32_t level) const;

private:
    struct Policy {
        bool ownEventSwitch;     // own-event lines can be turned off
        bool exit255IsError;     // a change command ending with 255 counts as failed
        bool levelZeroBlankLine; // a level-0 entry writes an empty line first
        bool splitLines;         // LogLines splits at line feeds
        bool acceptMasks;        // Log accepts a negative level (a mask)
        bool startTextFromClock; // the hash chain starts from the construction time
        std::int64_t errorsOnlyDefault;
    };
    static Policy PolicyFor(LoggerVariant variant);

    // Narrow text to wide as NarrowToWide does, quicker for plain ASCII.
    static std::wstring Widen(std::string_view text);
    template <class S, class... A>
    static std::wstring Render(const S& format, const A&... args)
    {
        if constexpr (std::convertible_to<const S&, std::string_view>)
            return Widen(tsl::Format(std::string_view(format), args...));
        else
            return tsl::Format(std::wstring_view(format), args...);
    }

    std::wstring LookupString(ResourceId id) const;
    void AppendHeader(std::wstring text);
    void Emit(const CLogContext* context, std::int32_t level, std::wstring message, bool split);
    // Counts one line towards the size test and runs the file check.
    void PrepareLine();
    void CheckLogFile(bool writeHeader, bool periodic);
    // Applies the free-space restrictions; returns the text of the own-event line, if any.
    std::wstring CheckFreeSpace(bool always);
    void TakeNow();
    void OpenFile(bool& writeHeader, std::int64_t& sizeAtOpen);
    void CloseOrThrow();
    // Runs the command; returns the text of its log line and sets the line's context.
    std::wstring RunChangeCommand(std::wstring_view word, const std::wstring& fileName, CLogContext& context);
    // Writes one line (CR and LF removed); it becomes the previous line and `line` receives
    // the old one's buffer.
    void WriteLine(std::wstring& line, bool forced);
    void WriteLine(std::wstring&& line, bool forced);
    void WriteBytes(int fd, const std::string& bytes);
    CLogContext LevelContext(std::int32_t level, std::int32_t markLevel) const;
    void SetLevelUnchecked(std::int32_t level);
    bool Restricted() const { return errorsOnly_ || stopped_; }
    void Publish(const std::wstring& path);

    const LoggerVariant variant_;
    const Policy policy_;
    std::tm openTm_{};
    int fd_ = -1;
    std::wstring folder_ = L"\\";
    std::wstring pattern_ = L"Dummy-%Y-%m-%d.log";
    std::wstring currentPath_;
    mutable std::mutex pathLock_; // guards currentPath_ for GetFileName only
    std::wstring marks_ = L" !#=   ";
    std::wstring header_;
    std::atomic<std::int32_t> level_{5};
    bool echo_ = false;
    std::atomic<std::int32_t> mask_{0};
    std::int32_t encoding_ = 0;
    bool utc_ = false;
    bool hashChain_ = false;
    bool milliseconds_ = false;
    bool ownEvents_ = true;
    std::wstring previous_;
    std::wstring timePattern_ = L"%Y-%m-%d %H:%M:%S";
    std::int64_t errorsOnlyLimit_;
    std::atomic<bool> errorsOnly_{false};
    std::int64_t stopLimit_ = 0;
    std::atomic<bool> stopped_{false};
    std::int64_t maxSize_ = 0;
    std::int64_t lastCheck_ = 0;
    LogTime now_{};
    std::tm nowTm_{};
    std::int64_t nowTmSeconds_ = INT64_MIN; // seconds that nowTm_ was broken down for
    std::wstring zoneOffset_;               // of nowTm_
    std::int64_t spaceTestSeconds_ = INT64_MIN; // second of the last free-space query
    std::int32_t checkInterval_ = 1000;
    std::int32_t linesSinceSizeTest_ = 0;
    std::recursive_mutex lock_;
    std::wstring changeCommand_;

    LogClock clock_ = SystemLogTime;
    std::chrono::milliseconds commandTimeout_ = kDefaultCommandTimeout;
    StringLookup lookup_;
    bool publish_ = true;
    std::int64_t stampSeconds_ = INT64_MIN; // seconds that stamp_ was made for
    std::wstring stamp_;
    std::string out_;       // encoded line, reused
    std::wstring scratch_;  // line being built, reused
    bool writeFailed_ = false; // a failed write was reported on stderr; quiet until one succeeds
};

} // namespace ZEL
