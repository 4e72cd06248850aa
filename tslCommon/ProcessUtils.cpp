/*
 * Provides Windows-style synchronisation objects, an event log wrapper with a registry of one
 * source per name, version resource reading, UTC and local time texts, code page 1250 conversion
 * and a few process queries on Linux. CSemaphore and CEvent keep their count or flag under a mutex
 * and wake waiters through a condition variable; predicate waits absorb spurious wake-ups.
 * CVersionReader::Read loads the whole version resource into its buffer and keeps pointers into
 * it, and GetTranslationCount, GetTranslation and GetStringValue read what the last Read stored.
 * The time conversions load the zone data once per process before calling localtime_r.
 */
#include "ProcessUtils.h"

#include "platform/filetime.h"
#include "platform/text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace ZEL {

// ---- synchronisation ----------------------------------------------------------------------

CSemaphore::CSemaphore(long initialCount, long maximumCount) : count_(initialCount), maximum_(maximumCount)
{
    // maximumCount must be at least 1 and the start count must lie within 0..maximumCount, or
    // construction throws.
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
        throw ZEL::ZELException("CSemaphore: Invalid Handle");
}

bool CSemaphore::Lock(DWORD timeoutMs)
{
    std::unique_lock lock(mutex_);
    auto available = [this] { return count_ > 0; };
    // INFINITE waits without limit. The result is true only when the wait timed out without taking
    // a count; false means the count was decremented.
    if (timeoutMs == INFINITE)
        cv_.wait(lock, available);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), available))
        return true;
    --count_;
    return false;
}

bool CSemaphore::Unlock()
{
    {
        std::lock_guard lock(mutex_);
        // A count already at the maximum is left as it is and reported by false, so extra unlocks
        // are not stored up. The notify comes after the mutex is released, so the woken thread can
        // take it at once.
        if (count_ >= maximum_)
            return false;
        ++count_;
    }
    cv_.notify_one();
    return true;
}

CEvent::CEvent(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void CEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // A manual-reset event wakes every waiter and stays set; an auto-reset event wakes one waiter,
    // which clears the flag in Wait.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard lock(mutex_);
    // Reset notifies no one, because waiters only need waking when the flag becomes set.
    set_ = false;
}

bool CEvent::IsSet()
{
    std::lock_guard lock(mutex_);
    return set_;
}

DWORD CEvent::Wait(DWORD timeoutMs)
{
    std::unique_lock lock(mutex_);
    auto isSet = [this] { return set_; };
    // WAIT_TIMEOUT when the flag stays clear for timeoutMs; a timeout of 0 just tests the flag.
    if (timeoutMs == INFINITE)
        cv_.wait(lock, isSet);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet))
        return WAIT_TIMEOUT;
    if (!manual_)
        set_ = false; // an auto-reset event lets exactly one waiter through
    return WAIT_OBJECT_0;
}

// ---- event log ---------------------------------------------------------------------------

CEventLog::CEventLog(std::wstring_view sourceName)
    : name_(sourceName), handle_(tsl::RegisterEventSource(nullptr, name_.c_str()))
{
}

CEventLog::~CEventLog()
{
    // handle_ is null when registration failed; Report then returns false without calling the log.
    if (handle_)
        tsl::DeregisterEventSource(handle_);
}

bool CEventLog::Report(tsl::WORD type, DWORD eventId, const std::wstring& text)
{
    if (!handle_)
        return false;
    const wchar_t* strings[] = {text.c_str()};
    // One insertion string, category 0, no user and no raw data.
    return tsl::ReportEvent(handle_, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

bool CEventLog::ReportSystemError(std::wstring_view name, DWORD code)
{
    std::wstring text = tsl::Format(L"%s reports error %#08X", name, code);
    const std::string message = tsl::WinErrorMessage(code);
    // The system message is appended only when one exists for the code.
    if (!message.empty())
        text += L": " + tsl::NarrowToWide(message);
    return Report(tsl::EVENTLOG_ERROR_TYPE, 0, text);
}

namespace {

// Sources are never destroyed: detached threads may still report while the process ends.
struct SourceRegistry {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::unique_ptr<CEventLog>>> sources;
};

// Source names compare without case, like the registry keys Windows keeps them under.
std::string FoldCase(std::wstring_view name)
{
    return tsl::AsciiLower(tsl::WideToNarrow(name));
}

} // namespace

CEventLog& GetNamedEventLog(std::wstring_view sourceName)
{
    // The registry is allocated once and never freed, so the references it hands out stay valid
    // through process exit.
    static auto* registry = new SourceRegistry;
    const std::string key = FoldCase(sourceName);
    std::lock_guard lock(registry->mutex);
    // The search is linear over folded names, and the spelling of the first caller is the one
    // registered. Each source sits behind a unique_ptr, so vector growth moves only the pointers
    // and returned references stay valid.
    for (auto& [name, source] : registry->sources)
        if (name == key)
            return *source;
    registry->sources.emplace_back(key, std::make_unique<CEventLog>(sourceName));
    return *registry->sources.back().second;
}

CEventLog& GetEventLog()
{
    return GetNamedEventLog(L"ZEL Eventlog");
}

// ---- version information -----------------------------------------------------------------

namespace {

// Copies a value into a fixed field, cut to fit without splitting a UTF-8 character.
void CopyField(char* field, size_t size, std::string_view value)
{
    // size must be at least 1 to hold the terminator. When the value is cut, n steps back over
    // UTF-8 continuation bytes: "aé" (61 C3 A9) into 3 bytes starts at n 2, sees A9 and stores
    // "a".
    size_t n = std::min(value.size(), size - 1);
    if (n < value.size())
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

std::string StringPath(DWORD translation, std::string_view name)
{
    // The high word of the translation comes first, each half as four lowercase hex digits:
    // 0x040904B0 gives "\StringFileInfo\040904b0\" followed by the name.
    return tsl::Format("\\StringFileInfo\\%04x%04x\\%s", translation >> 16, translation & 0xFFFF, name);
}

} // namespace

DWORD CVersionReader::Read(const std::string& file, VersionInfo& info)
{
    try {
        DWORD error = tsl::ERROR_SUCCESS;
        // A size of 0 with no error set becomes resource type not found, so every failure here
        // returns a nonzero code.
        const DWORD size = tsl::GetFileVersionInfoSize(file, &error);
        if (size == 0)
            return error != tsl::ERROR_SUCCESS ? error : tsl::ERROR_RESOURCE_TYPE_NOT_FOUND;
        // data_ owns the whole resource; fixed_ and translations_ point into it, so they are valid
        // only until the next Read on this reader.
        data_.assign(size, 0);
        if (!tsl::GetFileVersionInfo(file, size, data_.data(), &error)) {
            data_.clear();
            return error;
        }
    } catch (const std::bad_alloc&) {
        data_.clear();
        return tsl::ERROR_NOT_ENOUGH_MEMORY;
    }

    const void* p = nullptr;
    tsl::UINT len = 0;
    fixed_ = nullptr;
    // The fixed block is used only when it is large enough and carries the signature; otherwise
    // the numeric fields of info are left untouched.
    if (tsl::VerQueryValue(data_.data(), "\\", &p, &len) && len >= sizeof(tsl::VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const tsl::VS_FIXEDFILEINFO*>(p);
        if (fixed->dwSignature == tsl::VS_FFI_SIGNATURE) {
            fixed_ = fixed;
            fixedBytes_ = len;
            const DWORD pv[2] = {fixed->dwProductVersionMS, fixed->dwProductVersionLS};
            const DWORD fv[2] = {fixed->dwFileVersionMS, fixed->dwFileVersionLS};
            // Each DWORD pair holds four 16-bit parts, high word first: MS 0x00020001 and LS
            // 0x00000003 give 2, 1, 0, 3.
            for (int i = 0; i < 2; ++i) {
                info.ProductVersion[2 * i] = std::uint16_t(pv[i] >> 16);
                info.ProductVersion[2 * i + 1] = std::uint16_t(pv[i] & 0xFFFF);
                info.FileVersion[2 * i] = std::uint16_t(fv[i] >> 16);
                info.FileVersion[2 * i + 1] = std::uint16_t(fv[i] & 0xFFFF);
            }
            const std::uint64_t date = (std::uint64_t(fixed->dwFileDateMS) << 32) | fixed->dwFileDateLS;
            std::tm tm{};
            // FileDate is left untouched when the resource has no date or the date cannot be
            // converted.
            if (date != 0 && tsl::FileTimeToCalendar(date, &tm))
                CopyField(info.FileDate, sizeof info.FileDate,
                          tsl::Format("%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                      tm.tm_hour, tm.tm_min));
        }
    }

    translations_ = nullptr;
    translationBytes_ = 0;
    // Without a translation table only the numeric fields are filled, and Read still succeeds.
    if (!tsl::VerQueryValue(data_.data(), "\\VarFileInfo\\Translation", &p, &len))
        return tsl::ERROR_SUCCESS;
    translations_ = static_cast<const tsl::WORD*>(p);
    translationBytes_ = len;

    struct Field {
        const char* name;
        char* target;
        size_t size;
    };
    const Field fields[] = {
        {"FileDescription", info.FileDescription, sizeof info.FileDescription},
        {"Comments", info.Comments, sizeof info.Comments},
        {"InternalName", info.InternalName, sizeof info.InternalName},
        {"ProductName", info.ProductName, sizeof info.ProductName},
        {"CompanyName", info.CompanyName, sizeof info.CompanyName},
        {"LegalCopyright", info.LegalCopyright, sizeof info.LegalCopyright},
        {"ProductVersion", info.ProductVersionText, sizeof info.ProductVersionText},
        {"LegalTrademarks", info.LegalTrademarks, sizeof info.LegalTrademarks},
        {"PrivateBuild", info.PrivateBuild, sizeof info.PrivateBuild},
        {"FileVersion", info.FileVersionText, sizeof info.FileVersionText},
        {"OriginalFilename", info.OriginalFilename, sizeof info.OriginalFilename},
        {"SpecialBuild", info.SpecialBuild, sizeof info.SpecialBuild},
    };
    const int count = GetTranslationCount();
    for (const auto& f : fields) {
        // Every translation in table order; the last one that holds the value wins.
        for (int i = 0; i < count; ++i) {
            auto value = GetStringValue(i, f.name);
            if (value)
                CopyField(f.target, f.size, *value);
        }
    }
    return tsl::ERROR_SUCCESS;
}

int CVersionReader::GetTranslationCount() const
{
    // Each table entry is two WORDs, four bytes; the division ignores a trailing partial entry.
    return translations_ ? int(translationBytes_ / 4) : 0;
}

DWORD CVersionReader::GetTranslation(int index) const
{
    if (index < 0 || index >= GetTranslationCount())
        return 0;
    // The first WORD of an entry becomes the high half, matching the order StringPath prints.
    return (DWORD(translations_[2 * index]) << 16) | translations_[2 * index + 1];
}

std::optional<std::string> CVersionReader::GetStringValue(int index, std::string_view name) const
{
    if (index < 0 || index >= GetTranslationCount())
        return std::nullopt;
    const void* p = nullptr;
    tsl::UINT len = 0;
    if (!tsl::VerQueryValue(data_.data(), StringPath(GetTranslation(index), name), &p, &len))
        return std::nullopt;
    // The value is copied up to its first NUL.
    return std::string(static_cast<const char*>(p));
}

DWORD GetVersionInfo(const std::string& file, VersionInfo& info)
{
    CVersionReader reader;
    // A fresh reader per call, so nothing of the resource outlives the call.
    return reader.Read(file, info);
}

// ---- time texts --------------------------------------------------------------------------

namespace {

// The zone information is read once per process and then shared read-only.
void LoadZoneOnce()
{
    static std::once_flag once;
    // call_once lets the first caller run tzset and makes concurrent callers wait until it has
    // finished.
    std::call_once(once, [] { tzset(); });
}

bool DigitsAt(std::string_view text, size_t at, size_t count, int* value)
{
    // Fails when the text is too short; only ASCII digits count, so a sign or a space rejects the
    // field.
    if (text.size() < at + count)
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

} // namespace

std::string ZoneOffsetText(long offsetSeconds)
{
    const long a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    // The sign comes from the offset and the magnitude is split into hours and minutes: -5400
    // gives "-0130" and 19800 gives "+0530"; leftover seconds are dropped.
    return tsl::Format("%c%02ld%02ld", offsetSeconds < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
}

std::uint64_t UtcTextToLocal(std::string_view text, std::tm* local, std::string* out)
{
    if (out)
        out->clear();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The digits sit at fixed places as in "YYYY-MM-DD hh:mm:ss", and the separators between them
    // are not checked. Each time part is read only when the text holds both of its digits, so a
    // text cut inside one keeps 0 from there on.
    if (!DigitsAt(text, 0, 4, &year) || !DigitsAt(text, 5, 2, &month) || !DigitsAt(text, 8, 2, &day))
        return 0;
    if ((text.size() > 12 && !DigitsAt(text, 11, 2, &hour)) || (text.size() > 15 && !DigitsAt(text, 14, 2, &minute)) ||
        (text.size() > 18 && !DigitsAt(text, 17, 2, &second)))
        return 0;
    // Earlier years move to the start of 1970 but keep the time of day.
    if (year < 1970) {
        year = 1970;
        month = 1;
        day = 1;
    }
    const std::optional<std::int64_t> seconds = tsl::UtcCalendarSeconds(year, month, day, hour, minute, second);
    if (!seconds)
        return 0;
    const time_t t = static_cast<time_t>(*seconds);
    LoadZoneOnce();
    std::tm lt{};
    // localtime_r applies the zone in force at that instant, daylight saving included, and
    // tm_gmtoff gives its offset in seconds east of UTC.
    if (!localtime_r(&t, &lt))
        return 0;
    const long offset = lt.tm_gmtoff;
    if (local)
        *local = lt;
    if (out)
        *out = tsl::Format("%04d-%02d-%02d %02d:%02d ", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                           lt.tm_min) +
               ZoneOffsetText(offset);
    // The result is the local wall time as a file time, not the UTC instant, because the offset is
    // added first; 0 marks failure.
    return tsl::UnixToFileTime(std::int64_t(t) + offset).value_or(0);
}

long LocalToUtc(const std::tm& local, std::tm* utc)
{
    // The fields read as UTC; -1 beyond what time_t holds, as the C call gives it.
    const time_t asUtc = static_cast<time_t>(tsl::UtcFieldsToSeconds(local).value_or(-1));
    LoadZoneOnce();
    std::tm lt{};
    // The offset in force at the instant the fields name, read as UTC, is subtracted to give the
    // UTC fields; that offset, in seconds east of UTC, is the result.
    localtime_r(&asUtc, &lt);
    const long offset = lt.tm_gmtoff;
    if (utc) {
        const time_t shifted = asUtc - offset;
        gmtime_r(&shifted, utc);
    }
    return offset;
}

std::string GetUtcNowText()
{
    const time_t now = time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    // Minutes precision in UTC; empty when formatting fails.
    if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0)
        return {};
    return buf;
}

std::wstring GetUtcNowTextW()
{
    return tsl::NarrowToWide(GetUtcNowText());
}

// ---- code page 1250 ----------------------------------------------------------------------

std::wstring Cp1250ToWide(std::string_view text)
{
    // Every byte has its character: the five the page leaves unassigned keep their value.
    return tsl::Decode(text, tsl::CodePage::Cp1250).value();
}

std::wstring Cp1250ToWide(const char* text, size_t length)
{
    // A null pointer gives an empty string; otherwise exactly length bytes are read, embedded NULs
    // included.
    return text ? Cp1250ToWide(std::string_view(text, length)) : std::wstring();
}

std::string WideToCp1250(std::wstring_view text)
{
    // Characters the page cannot hold become '?'.
    return tsl::Encode(text, tsl::CodePage::Cp1250, '?');
}

std::string Cp1250ToUtf8(std::string_view text)
{
    return tsl::WideToNarrow(Cp1250ToWide(text));
}

std::string WideToUtf8(std::wstring_view text)
{
    return tsl::WideToNarrow(text);
}

// ---- process queries ---------------------------------------------------------------------

std::string MakeUniqueName(std::string_view suffix)
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // CLOCK_BOOTTIME counts from boot, time in suspend included; the millisecond count wraps at 32
    // bits.
    const DWORD ticks = DWORD(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
    // Process id, thread id and ticks are printed in hex without padding or separators, followed
    // by suffix.
    return tsl::Format("%X%X%X%s", DWORD(getpid()), DWORD(gettid()), ticks, suffix);
}

int CountOwnThreads()
{
    // Each entry under /proc/self/task is one thread of this process; -1 means the folder could
    // not be opened and -2 means a read error.
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                count = -2;
            break;
        }
        // Only "." and ".." start with a dot, because thread entries are numeric.
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count;
}

unsigned long GetProcessMemoryKB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmHWM is the peak resident set size in kB; 0 when the line is missing or its number
        // cannot be read.
        if (line.rfind("VmHWM:", 0) == 0) {
            unsigned long kb = 0;
            if (std::sscanf(line.c_str() + 6, "%lu", &kb) == 1)
                return kb;
            return 0;
        }
    }
    return 0;
}

} // namespace ZEL
