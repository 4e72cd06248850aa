// Small process services of the common library: semaphore and event wrappers, the event-log
// writer, the version-information reader, time texts, code-page 1250 conversions and a few
// process queries. The locale set-up lives in Locale.h.
#pragma once
#include "ZELException.h"
#include "platform/eventlog.h"
#include "platform/format.h"
#include "platform/version.h"
#include "platform/winerror.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace ZEL {

using tsl::DWORD;
using tsl::INFINITE;
using tsl::WAIT_OBJECT_0;
using tsl::WAIT_TIMEOUT;

// ---- synchronisation ----------------------------------------------------------------------

// Counting semaphore. Throws ZEL::ZELException "CSemaphore: Invalid Handle" when it cannot be
// created (initial count above the maximum, or a maximum below 1).
class CSemaphore {
public:
    CSemaphore(long initialCount, long maximumCount);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Waits up to timeoutMs (INFINITE: for ever). True when the wait timed out and nothing
    // was acquired, false when a count was taken.
    bool Lock(DWORD timeoutMs);
    // Gives one count back; false (nothing changed) when the count is already at its maximum.
    bool Unlock();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
    long maximum_;
};

// Event with Windows semantics: a manual-reset event stays set until Reset and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
class CEvent {
public:
    CEvent(bool manualReset, bool initiallySet);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 when the event was (or became) set within timeoutMs, else WAIT_TIMEOUT.
    DWORD Wait(DWORD timeoutMs);
    bool IsSet();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool set_;
};

// ---- event log ---------------------------------------------------------------------------

// A registered event-log source. Each report writes one entry: the type, category 0, the
// event id, exactly one insertion string (the formatted text). True when it was written.
class CEventLog {
public:
    explicit CEventLog(std::wstring_view sourceName);
    ~CEventLog();
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    template <class... A>
    bool ReportError(DWORD eventId, std::wstring_view format, const A&... args)
    {
        return Report(tsl::EVENTLOG_ERROR_TYPE, eventId, tsl::Format(format, args...));
    }
    template <class... A>
    bool ReportWarning(DWORD eventId, std::wstring_view format, const A&... args)
    {
        return Report(tsl::EVENTLOG_WARNING_TYPE, eventId, tsl::Format(format, args...));
    }
    template <class... A>
    bool ReportInfo(DWORD eventId, std::wstring_view format, const A&... args)
    {
        return Report(tsl::EVENTLOG_INFORMATION_TYPE, eventId, tsl::Format(format, args...));
    }
    // Error entry with event id 0: "<name> reports error 0X0000..." and, when the system has
    // a message for the code, ": " and that message.
    bool ReportSystemError(std::wstring_view name, DWORD code);

    const std::wstring& SourceName() const { return name_; }

private:
    bool Report(tsl::WORD type, DWORD eventId, const std::wstring& text);

    std::wstring name_;
    tsl::HEVENTSOURCE handle_;
};

// The source "ZEL Eventlog", created at the first call. Thread-safe.
CEventLog& GetEventLog();
// The source of this name, created at the first call for the name (names compare without
// case); one source per name for the life of the process. Thread-safe.
CEventLog& GetNamedEventLog(std::wstring_view sourceName);

// ---- version information -----------------------------------------------------------------

struct VersionInfo {
    std::uint16_t ProductVersion[4] = {};
    std::uint16_t FileVersion[4] = {};
    char FileDate[64] = {};
    char Comments[256] = {};
    char FileDescription[128] = {};
    char InternalName[128] = {};
    char ProductName[128] = {};
    char CompanyName[128] = {};
    char LegalCopyright[128] = {};
    char ProductVersionText[64] = {}; // string value "ProductVersion"
    char LegalTrademarks[128] = {};
    char PrivateBuild[128] = {};
    char FileVersionText[64] = {}; // string value "FileVersion"
    char OriginalFilename[128] = {};
    char SpecialBuild[128] = {};
};

// The version resource of one file while it is read.
class CVersionReader {
public:
    CVersionReader() = default;
    CVersionReader(const CVersionReader&) = delete;
    CVersionReader& operator=(const CVersionReader&) = delete;

    // Reads the file's resource into the reader and fills `info` (which the caller cleared):
    // 0 on success, else the system error code (info untouched).
    DWORD Read(const std::string& file, VersionInfo& info);

    // Translations of the table (0 without one); the one at an index as language in the high
    // and code page in the low 16 bits (0 beyond the end).
    int GetTranslationCount() const;
    DWORD GetTranslation(int index) const;
    // One string value of the translation at an index; nothing when it is missing.
    std::optional<std::string> GetStringValue(int index, std::string_view name) const;
    const tsl::VS_FIXEDFILEINFO* GetFixedPart() const { return fixed_; }

private:
    std::vector<std::uint8_t> data_;
    const tsl::WORD* translations_ = nullptr;
    tsl::UINT translationBytes_ = 0;
    const tsl::VS_FIXEDFILEINFO* fixed_ = nullptr;
    tsl::UINT fixedBytes_ = 0;
};

// Fills `info` from the file's version resource; 0 on success, else the system error code.
DWORD GetVersionInfo(const std::string& file, VersionInfo& info);

// ---- time texts --------------------------------------------------------------------------

// Reads "YYYY-MM-DD[ HH[:MM[:SS]]]" as UTC, converts it to local time and writes
// "YYYY-MM-DD HH:MM +HHMM" (the true offset, +0530 for India). A year before 1970 becomes
// 1970-01-01 with the time of day kept. Returns the local time as a 64-bit file time; 0
// (with `text` empty) when the text is not such a date.
std::uint64_t UtcTextToLocal(std::string_view utcText, std::tm* local, std::string* text);
// The offset of the local zone at the given local time, in seconds east of UTC; *utc gets
// the given time minus that offset.
long LocalToUtc(const std::tm& local, std::tm* utc);
// "+HHMM" / "-HHMM" of an offset in seconds east of UTC.
std::string ZoneOffsetText(long offsetSeconds);
// The present UTC time as "YYYY-MM-DD HH:MM".
std::string GetUtcNowText();
std::wstring GetUtcNowTextW();

// ---- code page 1250 ----------------------------------------------------------------------

std::wstring Cp1250ToWide(std::string_view text);
std::wstring Cp1250ToWide(const char* text, size_t length);
// Characters without a code-page 1250 form become '?'.
std::string WideToCp1250(std::wstring_view text);
std::string Cp1250ToUtf8(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// ---- process queries ---------------------------------------------------------------------

// "%X%X%X%s" of process id, thread id, milliseconds since system start (32 bits), suffix.
std::string MakeUniqueName(std::string_view suffix);
// Threads of this process; -1 when the list cannot be opened, -2 when it cannot be read.
int CountOwnThreads();
// Peak resident memory of this process in KiB (VmHWM); 0 on failure.
unsigned long GetProcessMemoryKB();

} // namespace ZEL
