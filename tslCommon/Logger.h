// The suite's text-file logger: one file at a time, named from a time pattern at every open,
// lines of level mark, time stamp with zone offset (and optionally a hash of the line before),
// then the message. Closed and reopened at every change of hour, rotated to ".old" by size,
// guarded against a full disk, and a configurable command runs whenever the file changes.
//
// The proxy, the router control console and the SAP link each used their own copy of this
// logger; here they are one class with a variant chosen at construction.
#pragma once
#include "platform/fd.h"
#include "platform/format.h"
#include "platform/text.h"

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
concept LogFormatText =
    std::convertible_to<const S&, std::string_view> || std::convertible_to<const S&, std::wstring_view>;

class CLogger {
public:
    // The levels of a line; a level's mark is the character at its position in the level marks.
    static constexpr std::int32_t kPlainLevel = 0; // preceded by one empty line
    static constexpr std::int32_t kHeaderLevel = 1;
    static constexpr std::int32_t kErrorLevel = 2;
    static constexpr std::int32_t kWarningLevel = 3;
    static constexpr std::int32_t kInfoLevel = 4;
    static constexpr std::int32_t kDebugLevel = 5;
    static constexpr std::int32_t kOtherLevel = 6; // also the mark of every level above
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

    // The text in front of a message: mark, time stamp, time suffix, one blank. Subclasses
    // change it by overriding AppendLinePrefix.
    std::wstring GetLinePrefix(const CLogContext& context);
    // The text right behind the time stamp: zone (or UTC), milliseconds, hash of the line before.
    std::wstring GetTimeSuffix(const CLogContext& context);

    // Configuration: at any time, also while other threads log (each setter takes the lock).
    void SetPath(std::string_view folder);
    void SetPath(std::wstring_view folder);
    void SetFileName(std::string_view pattern);
    void SetFileName(std::wstring_view pattern);
    void SetLevelMarks(std::string_view marks);
    void SetMaxSize(std::int64_t bytes); // 0 or less: no size test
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
    // On: a folder that is missing when a file is opened is made (with its parents), for an
    // owner that makes it at start and wants it back when it is lost while running.
    void SetMakeFolder(bool on);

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
        std::wstring text;
        Render(text, format, args...);
        AppendHeader(std::move(text));
    }

    // Code seams: where "now" comes from, how long the change command may run, where
    // string-table entries come from, and whether this logger's file is published for the
    // crash reporter (on by default). SetClock returns the clock it replaced (empty: the
    // system's time).
    LogClock SetClock(LogClock clock);
    void SetChangeCommandTimeout(std::chrono::milliseconds timeout);
    void SetStringLookup(StringLookup lookup);
    void SetPublishFileName(bool publish);

    // The file most recently opened by a publishing logger, as a NUL-terminated path in a
    // fixed buffer: safe to read from a signal handler ("" before the first open).
    static const char* PublishedFileName() noexcept;

    // Asks every logger of the process to close its file and open it again by name at its next
    // line or periodic check (logrotate's postrotate). Safe to call from a signal handler.
    static void RequestReopen() noexcept;
    // SIGHUP asks for the reopen: blocked in the calling thread, and so in every thread it
    // starts later, and taken by a thread of its own, so that no other thread's call is
    // interrupted by it. Call at the start of main, before any other thread exists.
    static void ReopenOnHangup();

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
    std::int64_t GetMaxSize() const;
    bool IsStopped() const { return stopped_; }
    // The process's file watch saw the open file lose a link; the next line will look at it.
    bool FileEventPending() const { return fileEvent_->load(std::memory_order_acquire); }
    // Copies taken under the lock: another thread may change them meanwhile.
    std::wstring GetHeader() const;
    std::wstring GetLevelMarks() const;

    // Entry points: printf-style format (narrow or wide) and arguments, with or without a
    // context. A disabled level returns before any formatting or locking; the message is
    // formatted into a buffer of the calling thread before the lock is taken.
    template <LogFormatText S, class... A>
    void Log(std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            EmitFormatted(nullptr, level, false, format, args...);
    }
    template <LogFormatText S, class... A>
    void Log(const CLogContext& context, std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            EmitFormatted(&context, level, false, format, args...);
    }
    // One line per piece of the text between line feeds; empty pieces are skipped.
    template <LogFormatText S, class... A>
    void LogLines(std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            EmitFormatted(nullptr, level, true, format, args...);
    }
    template <LogFormatText S, class... A>
    void LogLines(const CLogContext& context, std::int32_t level, const S& format, const A&... args)
    {
        if (IsLevelEnabled(level))
            EmitFormatted(&context, level, true, format, args...);
    }

#define TSL_LOGGER_FIXED_LEVEL(Name, mask, level)                                                                      \
    template <LogFormatText S, class... A>                                                                             \
    void Name(const S& format, const A&... args)                                                                       \
    {                                                                                                                  \
        if (IsLevelEnabled(mask))                                                                                      \
            EmitFormatted(nullptr, level, false, format, args...);                                                     \
    }                                                                                                                  \
    template <LogFormatText S, class... A>                                                                             \
    void Name(const CLogContext& context, const S& format, const A&... args)                                           \
    {                                                                                                                  \
        if (IsLevelEnabled(mask))                                                                                      \
            EmitFormatted(&context, level, false, format, args...);                                                    \
    }
    TSL_LOGGER_FIXED_LEVEL(Debug, kDebugMask, 5)
    TSL_LOGGER_FIXED_LEVEL(Info, kInfoMask, 4)
    TSL_LOGGER_FIXED_LEVEL(Warning, kWarningMask, 3)
    TSL_LOGGER_FIXED_LEVEL(Error, kErrorMask, 2)
#undef TSL_LOGGER_FIXED_LEVEL

    // The same entries for an argument list already started (va_list), for a function of the
    // caller's that takes "..." itself. The arguments are read as the format's conversions
    // name them on Windows (tsl::ArgsFromList); the caller's list is left as it was.
#define TSL_LOGGER_LIST_ENTRY(Name, test, level, split)                                                                \
    void Name(const char* format, va_list args)                                                                        \
    {                                                                                                                  \
        if (IsLevelEnabled(test))                                                                                      \
            EmitList(nullptr, level, split, format, args);                                                             \
    }                                                                                                                  \
    void Name(const wchar_t* format, va_list args)                                                                     \
    {                                                                                                                  \
        if (IsLevelEnabled(test))                                                                                      \
            EmitList(nullptr, level, split, format, args);                                                             \
    }                                                                                                                  \
    void Name(const CLogContext& context, const char* format, va_list args)                                            \
    {                                                                                                                  \
        if (IsLevelEnabled(test))                                                                                      \
            EmitList(&context, level, split, format, args);                                                            \
    }                                                                                                                  \
    void Name(const CLogContext& context, const wchar_t* format, va_list args)                                         \
    {                                                                                                                  \
        if (IsLevelEnabled(test))                                                                                      \
            EmitList(&context, level, split, format, args);                                                            \
    }
    TSL_LOGGER_LIST_ENTRY(DebugV, kDebugMask, 5, false)
    TSL_LOGGER_LIST_ENTRY(InfoV, kInfoMask, 4, false)
    TSL_LOGGER_LIST_ENTRY(WarningV, kWarningMask, 3, false)
    TSL_LOGGER_LIST_ENTRY(ErrorV, kErrorMask, 2, false)
#undef TSL_LOGGER_LIST_ENTRY
#define TSL_LOGGER_LIST_AT_LEVEL(Name, split)                                                                          \
    void Name(std::int32_t level, const char* format, va_list args)                                                    \
    {                                                                                                                  \
        if (IsLevelEnabled(level))                                                                                     \
            EmitList(nullptr, level, split, format, args);                                                             \
    }                                                                                                                  \
    void Name(std::int32_t level, const wchar_t* format, va_list args)                                                 \
    {                                                                                                                  \
        if (IsLevelEnabled(level))                                                                                     \
            EmitList(nullptr, level, split, format, args);                                                             \
    }                                                                                                                  \
    void Name(const CLogContext& context, std::int32_t level, const char* format, va_list args)                        \
    {                                                                                                                  \
        if (IsLevelEnabled(level))                                                                                     \
            EmitList(&context, level, split, format, args);                                                            \
    }                                                                                                                  \
    void Name(const CLogContext& context, std::int32_t level, const wchar_t* format, va_list args)                     \
    {                                                                                                                  \
        if (IsLevelEnabled(level))                                                                                     \
            EmitList(&context, level, split, format, args);                                                            \
    }
    TSL_LOGGER_LIST_AT_LEVEL(LogV, false)
    TSL_LOGGER_LIST_AT_LEVEL(LogLinesV, true)
#undef TSL_LOGGER_LIST_AT_LEVEL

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

    // Lines of one unit of work written together: one lock, one write, each line with the
    // time it was made at (the file check runs once, at the time of the call). The levels are
    // tested here; the texts are single lines (CR and LF are removed).
    struct BatchLine {
        std::int32_t level = 4;
        LogTime time;
        std::wstring text;
    };
    void LogBatch(const std::vector<BatchLine>& lines);

protected:
    // Appends the line prefix (see GetLinePrefix) to `line`; runs under the lock. Subclasses
    // override it to lay out their own prefix.
    virtual void AppendLinePrefix(std::wstring& line, const CLogContext& context);
    // Appends the time suffix (see GetTimeSuffix).
    void AppendTimeSuffix(std::wstring& line, const CLogContext& context) const;

    // For prefixes of subclasses: "now" of the last file check, broken down in the logger's
    // time base, and texts made from it.
    LogTime Now() const
    {
        return now_;
    }
    bool IsUtc() const
    {
        return utc_;
    }
    // A strftime pattern applied to "now", at most `maxChars` characters (empty when longer).
    std::wstring FormatNow(std::wstring_view pattern, size_t maxChars = 49) const;
    // The time pattern applied to "now" (at most 49 characters).
    const std::wstring& TimeStamp();
    // The zone offset at "now" as sign and four digits, hours and minutes ("+0530").
    const std::wstring& ZoneOffset() const;
    // Appends 16 hex digits of the hash chain over the line written last.
    void AppendChainHash(std::wstring& line) const;
    wchar_t MarkOf(std::int32_t level) const;

private:
    // How the variants differ; PolicyFor names every field.
    struct Policy {
        bool ownEventSwitch = true;         // own-event lines can be turned off
        bool exit255IsError = true;         // a change command ending with 255 counts as failed
        bool levelZeroBlankLine = true;     // a level-0 entry writes an empty line first
        bool splitLines = true;             // LogLines splits at line feeds
        bool acceptMasks = true;            // Log accepts a negative level (a mask)
        bool startTextFromClock = false;    // the hash chain starts from the construction time
        std::int64_t errorsOnlyDefault = 0; // free bytes below which only errors are written
    };
    static Policy PolicyFor(LoggerVariant variant);

    // Narrow text to wide as NarrowToWide does, quicker for plain ASCII; replaces `out`.
    static void WidenTo(std::wstring& out, std::string_view text);
    // The calling thread's buffers for formatting a message.
    static std::wstring& MessageBuffer();
    static std::string& NarrowBuffer();
    template <class S, class... A>
    static void Render(std::wstring& out, const S& format, const A&... args)
    {
        if constexpr (std::convertible_to<const S&, std::string_view>) {
            std::string& narrow = NarrowBuffer();
            narrow.clear();
            tsl::FormatTo(narrow, std::string_view(format), args...);
            WidenTo(out, narrow);
        } else {
            out.clear();
            tsl::FormatTo(out, std::wstring_view(format), args...);
        }
    }
    template <class S, class... A>
    void EmitFormatted(const CLogContext* context, std::int32_t level, bool split, const S& format, const A&... args)
    {
        if constexpr (std::convertible_to<const S&, std::string_view>) {
            std::string& narrow = NarrowBuffer();
            narrow.clear();
            tsl::FormatTo(narrow, std::string_view(format), args...);
            EmitNarrow(context, level, narrow, split);
        } else {
            std::wstring& message = MessageBuffer();
            message.clear();
            tsl::FormatTo(message, std::wstring_view(format), args...);
            Emit(context, level, message, split);
        }
    }

    void EmitList(const CLogContext* context, std::int32_t level, bool split, std::string_view format, va_list args);
    void EmitList(const CLogContext* context, std::int32_t level, bool split, std::wstring_view format, va_list args);

    std::wstring LookupString(ResourceId id) const;
    void AppendHeader(std::wstring text);
    void Emit(const CLogContext* context, std::int32_t level, std::wstring_view message, bool split);
    // A narrow (UTF-8) message: one line of valid UTF-8 goes into a UTF-8 file as it is, behind
    // the encoded prefix; anything else takes the wide path of Emit.
    void EmitNarrow(const CLogContext* context, std::int32_t level, std::string_view message, bool split);
    // The line's context: the level's mark, or the mark and tag of the caller's context.
    CLogContext LineContext(const CLogContext* context, std::int32_t level) const;
    // The prefix and the message as one line in scratch_, written (not forced).
    void WriteMessageLine(const CLogContext& context, std::wstring_view text);
    // Counts one line towards the size test and runs the file check.
    void PrepareLine();
    void CheckLogFile(bool writeHeader, bool periodic);
    // Applies the free-space restrictions; returns the text of the own-event line, if any.
    std::wstring CheckFreeSpace(bool always);
    void TakeNow();
    // "Now" as given: broken down, with the zone offset of that time.
    void SetNow(LogTime now);
    void OpenFile(bool& writeHeader, std::int64_t& sizeAtOpen);
    // Closes the file when a reopen was asked for or the file is no longer at its path (deleted,
    // or moved away); returns the text of the line that reports a lost file, if any.
    std::wstring DropStaleFile();
    // Closes the file and ends its watch.
    void CloseWatched();
    void CloseOrThrow();
    // Runs the command; returns the text of its log line and sets the line's context.
    std::wstring RunChangeCommand(std::wstring_view word, const std::wstring& fileName, CLogContext& context);
    // Writes one line (CR and LF removed); once in the file it becomes the previous line and
    // `line` receives the old one's buffer.
    void WriteLine(std::wstring& line, bool forced);
    void WriteLine(std::wstring&& line, bool forced);
    // Hands out_ (one or more encoded lines) to the file and, when echoing, to stderr; `wide`
    // is the line as text, needed for the echo of a UTF-16 file. True when it is in the file.
    bool WriteOut(const std::wstring* wide);
    // One line's bytes in one write; a line the file cannot take whole is taken back out of it.
    // False when it is not in the file.
    bool WriteBytes(int fd, std::string_view bytes);
    // A prefix of the context followed by `text`, as a new string (for the own-event lines).
    std::wstring PrefixedLine(const CLogContext& context, std::wstring_view text);
    // A context of `level` that carries the mark of `markLevel` (by default its own).
    CLogContext LevelContext(std::int32_t level, std::int32_t markLevel) const;
    CLogContext LevelContext(std::int32_t level) const
    {
        return LevelContext(level, level);
    }
    void SetLevelUnchecked(std::int32_t level);
    bool Restricted() const
    {
        return errorsOnly_ || stopped_;
    }
    void Publish(const std::wstring& path);

    const LoggerVariant variant_;
    const Policy policy_;
    std::tm openTm_{};
    tsl::UniqueFd fd_;
    std::wstring folder_ = L"\\";
    std::wstring pattern_ = L"Dummy-%Y-%m-%d.log";
    std::wstring currentPath_;
    mutable std::mutex pathLock_;     // guards currentPath_ for GetFileName only
    std::wstring marks_ = L" !#=   "; // under lock_
    std::wstring header_;
    std::atomic<std::int32_t> level_{5};
    bool echo_ = false;
    std::atomic<std::int32_t> mask_{0};
    std::int32_t encoding_ = 0;
    bool utc_ = false;
    bool hashChain_ = false;
    bool milliseconds_ = false;
    bool ownEvents_ = true;
    // The line written last, the input of the hash chain: as text, or as the UTF-8 bytes of a
    // line that went to the file straight from a narrow message (no conversion per line).
    struct PreviousLine {
        std::wstring text;
        std::string bytes;
        bool isBytes = false;
    };
    PreviousLine previous_;
    std::wstring timePattern_ = L"%Y-%m-%d %H:%M:%S";
    std::int64_t errorsOnlyLimit_;
    std::atomic<bool> errorsOnly_{false};
    std::int64_t stopLimit_ = 0;
    std::atomic<bool> stopped_{false};
    std::int64_t maxSize_ = 0;
    std::int64_t lastCheck_ = 0;
    LogTime now_{};
    std::tm nowTm_{};
    std::int64_t nowTmSeconds_ = INT64_MIN;     // seconds that nowTm_ was broken down for
    std::wstring zoneOffset_;                   // of nowTm_
    std::int64_t spaceTestSeconds_ = INT64_MIN; // second of the last free-space query
    std::uint64_t reopenSeen_ = 0;              // reopen requests seen when the file was opened
    std::int64_t pathTestSeconds_ = INT64_MIN;  // second of the last test of the path
    std::uint64_t fileDev_ = 0, fileIno_ = 0;   // of the file opened
    bool makeFolder_ = false;
    std::wstring lostNotice_; // a lost file, told in the next file opened
    // Set by the process's file watch when the open file lost a link; its watch descriptor.
    std::shared_ptr<std::atomic<bool>> fileEvent_ = std::make_shared<std::atomic<bool>>(false);
    int watch_ = -1;
    std::int32_t checkInterval_ = 1000;
    std::int32_t linesSinceSizeTest_ = 0;
    // Held from the file check to the end of a line's write, and by every setter.
    mutable std::recursive_mutex lock_;
    std::wstring changeCommand_;

    LogClock clock_ = SystemLogTime;
    std::chrono::milliseconds commandTimeout_ = kDefaultCommandTimeout;
    StringLookup lookup_;
    bool publish_ = true;
    std::int64_t stampSeconds_ = INT64_MIN; // seconds that stamp_ was made for
    std::wstring stamp_;
    std::string out_;          // encoded line(s), reused
    std::wstring scratch_;     // line being built, reused
    bool writeFailed_ = false; // a failed write was reported on stderr; quiet until one succeeds
};

} // namespace ZEL
