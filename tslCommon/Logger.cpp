#include "tslCommon/Logger.h"

#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/spawn.h"
#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"
#include "tslCommon/ZELException.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZEL {
namespace {

// Start of the hash chain: the low half of the first value, and the "line before the first".
constexpr std::uint32_t kChainStart = 0x7E55A11Eu;
constexpr wchar_t kChainStartText[] = L"TSL1";

constexpr std::int64_t kMiB = 1024 * 1024;

// The file published for the crash reporter: two fixed buffers, the index of the complete one.
constexpr size_t kPublishedMax = 4096;
char g_published[2][kPublishedMax];
std::atomic<int> g_publishedIndex{0};

// Reopen requests of the process (SIGHUP); a logger compares it with the count it saw at open.
std::atomic<std::uint64_t> g_reopenRequests{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counted from a signal handler");

extern "C" void OnHangupSignal(int)
{
    CLogger::RequestReopen();
}

// Tells loggers that their open file lost a link (it was deleted), so that the next line asks
// fstat and notices it: one inotify descriptor for the process, read by a thread of its own,
// so that a line pays one atomic load instead of a system call. Never destroyed.
class FileWatch {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    static FileWatch& Get()
    {
        static auto* watch = new FileWatch();
        return *watch;
    }

    // The watch of `path` for `flag`, or -1 where there is none (the caller then asks once a
    // second).
    int Add(const std::string& path, const Flag& flag)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (fd_ < 0)
            return -1;
        const int wd = inotify_add_watch(fd_, path.c_str(), IN_ATTRIB | IN_DELETE_SELF);
        if (wd >= 0)
            flags_.emplace(wd, flag);
        return wd;
    }

    void Remove(int wd, const Flag& flag)
    {
        if (wd < 0)
            return;
        std::lock_guard<std::mutex> guard(lock_);
        auto [from, to] = flags_.equal_range(wd);
        bool others = false;
        for (auto it = from; it != to;) {
            if (it->second == flag) {
                it = flags_.erase(it);
            } else {
                others = true;
                ++it;
            }
        }
        if (!others && from != to)
            inotify_rm_watch(fd_, wd);
    }

private:
    FileWatch()
    {
        tsl::UniqueFd fd(inotify_init1(IN_CLOEXEC));
        if (!fd)
            return;
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before); // no signal of the program's lands there
        const int raw = fd.fd();
        const int err = tsl::sys::StartDetachedThread([this, raw] { Read(raw); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (err == 0)
            fd_ = fd.Release();
    }

    void Read(int fd)
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return; // the per-second test still runs
            }
            std::lock_guard<std::mutex> guard(lock_);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                auto [from, to] = flags_.equal_range(event->wd);
                for (auto it = from; it != to; ++it)
                    it->second->store(true, std::memory_order_release);
                if (event->mask & IN_IGNORED)
                    flags_.erase(from, to);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::mutex lock_;
    int fd_ = -1;
    std::multimap<int, Flag> flags_;
};

bool IsLineEnd(wchar_t c)
{
    return c == L'\r' || c == L'\n';
}

void RemoveLineEnds(std::wstring& line)
{
    if (std::none_of(line.begin(), line.end(), IsLineEnd))
        return;
    line.erase(std::remove_if(line.begin(), line.end(), IsLineEnd), line.end());
}

// Pieces of a text between line feeds, CR removed, empty pieces skipped.
std::vector<std::wstring> SplitPieces(std::wstring text)
{
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

const wchar_t* ModeText(std::int32_t encoding)
{
    switch (encoding) {
    case 1: return L"a+t,ccs=UTF-8";
    case 2: return L"a+t,ccs=UTF-16LE";
    default: return L"a+t,ccs=UNICODE";
    }
}

void AppendUtf8(std::string& out, std::wstring_view text)
{
    out += tsl::WideToNarrow(text);
}

void AppendUtf16LE(std::string& out, std::wstring_view text)
{
    for (char16_t unit : tsl::ToUtf16(text)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

// Appends `text` as bytes when it is all printable ASCII (its UTF-8 form is then the same);
// false, with `out` as it was, when a character is below 0x20 (CR, LF, other controls) or
// beyond ASCII.
bool AppendPrintableAscii(std::string& out, std::wstring_view text)
{
    const size_t start = out.size();
    out.resize(start + text.size());
    char* p = out.data() + start;
    // Without a branch per character: a character in 0x20..0x7F has no bit above 0x7F, and
    // adding 0x60 sets its bit 0x80; one below 0x20 does not get that bit. Four at a time, or
    // eight with SSE2.
    std::uint32_t any = 0;
    std::uint32_t all = 0x80;
    const wchar_t* q = text.data();
    size_t n = text.size();
#if defined(__SSE2__)
    // Eight at a time: signed compares catch negative values as well; the packs saturate, which
    // only touches characters already found out of range.
    static_assert(sizeof(wchar_t) == 4);
    const __m128i low = _mm_set1_epi32(0x20);
    const __m128i high = _mm_set1_epi32(0x7F);
    __m128i bad = _mm_setzero_si128();
    for (; n >= 8; n -= 8, q += 8, p += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi32(a, low), _mm_cmpgt_epi32(a, high)));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi32(b, low), _mm_cmpgt_epi32(b, high)));
        const __m128i units = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(units, units));
    }
    if (_mm_movemask_epi8(bad) != 0)
        all = 0;
#endif
    for (; n >= 4; n -= 4, q += 4, p += 4) {
        const auto a = static_cast<std::uint32_t>(q[0]);
        const auto b = static_cast<std::uint32_t>(q[1]);
        const auto c = static_cast<std::uint32_t>(q[2]);
        const auto d = static_cast<std::uint32_t>(q[3]);
        any |= a | b | c | d;
        all &= (a + 0x60u) & (b + 0x60u) & (c + 0x60u) & (d + 0x60u);
        // The four low bytes in one store, in memory order.
        std::uint32_t word = (a & 0xFFu) | (b & 0xFFu) << 8 | (c & 0xFFu) << 16 | d << 24;
        if constexpr (std::endian::native == std::endian::big)
            word = (a & 0xFFu) << 24 | (b & 0xFFu) << 16 | (c & 0xFFu) << 8 | (d & 0xFFu);
        std::memcpy(p, &word, 4);
    }
    for (; n > 0; --n, ++q, ++p) {
        const auto u = static_cast<std::uint32_t>(*q);
        any |= u;
        all &= u + 0x60u;
        *p = static_cast<char>(u);
    }
    if ((any & ~0x7Fu) != 0 || all == 0) {
        out.resize(start);
        return false;
    }
    return true;
}

// True when a narrow message can go into a UTF-8 file byte for byte: no CR or LF (which the
// line must lose) and valid UTF-8 (other bytes are read as Latin-1 and change on the way).
// Sixteen bytes at a time with SSE2, then eight: the line end test on a word is the "has a zero
// byte" test on the bytes xor CR and xor LF.
bool IsUtf8Line(std::string_view text)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    std::uint64_t high = 0;
    std::uint64_t ends = 0;
    const char* p = text.data();
    size_t n = text.size();
#if defined(__SSE2__)
    {
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        __m128i bits = _mm_setzero_si128();
        __m128i found = _mm_setzero_si128();
        for (; n >= 16; p += 16, n -= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            bits = _mm_or_si128(bits, v);
            found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        }
        high |= _mm_movemask_epi8(bits) != 0 ? kHigh : 0;
        ends |= static_cast<std::uint64_t>(_mm_movemask_epi8(found));
    }
#endif
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        high |= v;
        ends |= hasZeroByte(v ^ (kOnes * '\r')) | hasZeroByte(v ^ (kOnes * '\n'));
    }
    for (; n > 0; ++p, --n) {
        high |= static_cast<unsigned char>(*p);
        ends |= *p == '\r' || *p == '\n';
    }
    if (ends != 0)
        return false;
    return (high & kHigh) == 0 || tsl::IsValidUtf8(text);
}

// Appends a line's bytes and its line end; CR and LF are taken out of `line` first. Most lines
// are printable ASCII and are copied in one pass without the general conversion.
void AppendEncodedLine(std::string& out, std::wstring& line, std::int32_t encoding)
{
    if (encoding != 2 && AppendPrintableAscii(out, line)) {
        out += '\n';
        return;
    }
    RemoveLineEnds(line);
    if (encoding == 2) {
        AppendUtf16LE(out, line);
        out.append("\n\0", 2);
    } else {
        AppendUtf8(out, line);
        out += '\n';
    }
}

// The calling thread's formatting buffers; a very long message does not keep its memory.
constexpr size_t kKeptBuffer = 64 * 1024;
thread_local std::wstring t_message;
thread_local std::string t_narrow;

template <class S>
S& Trimmed(S& buffer)
{
    if (buffer.capacity() > kKeptBuffer)
        S().swap(buffer);
    return buffer;
}

void AppendDigits(std::wstring& out, unsigned value, int digits)
{
    wchar_t buf[10];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    out.append(buf, static_cast<size_t>(digits));
}

} // namespace

void CLogger::WidenTo(std::wstring& out, std::string_view text)
{
    out.resize(text.size());
    wchar_t* p = out.data();
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = tsl::NarrowToWide(text);
            return;
        }
        *p++ = static_cast<wchar_t>(c);
    }
}

std::wstring& CLogger::MessageBuffer()
{
    return Trimmed(t_message);
}

std::string& CLogger::NarrowBuffer()
{
    return Trimmed(t_narrow);
}

LogTime SystemLogTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

CLogger::Policy CLogger::PolicyFor(LoggerVariant variant)
{
    switch (variant) {
    case LoggerVariant::Console:
        return {.ownEventSwitch = false,
                .exit255IsError = false,
                .levelZeroBlankLine = false,
                .splitLines = false,
                .acceptMasks = true,
                .startTextFromClock = true,
                .errorsOnlyDefault = 512 * kMiB};
    case LoggerVariant::SapLink:
        return {.ownEventSwitch = true,
                .exit255IsError = true,
                .levelZeroBlankLine = true,
                .splitLines = true,
                .acceptMasks = false,
                .startTextFromClock = false,
                .errorsOnlyDefault = 1024 * kMiB};
    case LoggerVariant::Master:
    default:
        return {.ownEventSwitch = true,
                .exit255IsError = true,
                .levelZeroBlankLine = true,
                .splitLines = true,
                .acceptMasks = true,
                .startTextFromClock = false,
                .errorsOnlyDefault = 512 * kMiB};
    }
}

CLogger::CLogger(LoggerVariant variant)
    : variant_(variant), policy_(PolicyFor(variant)), previous_{kChainStartText, {}, false},
      errorsOnlyLimit_(policy_.errorsOnlyDefault)
{
    if (policy_.startTextFromClock) {
        // Every run of the console starts its chain differently.
        const LogTime start = SystemLogTime();
        previous_.text = tsl::Format(L"%I64d.%03d", start.seconds, start.milliseconds);
    }
}

CLogger::~CLogger()
{
    FileWatch::Get().Remove(watch_, fileEvent_);
}

// ---- configuration ----

// Every setter takes the lock: a line being written sees the settings before or after the
// change, never half of it.
#define TSL_LOGGER_SETTER(signature, body)                                                                             \
    void CLogger::signature                                                                                            \
    {                                                                                                                  \
        std::lock_guard<std::recursive_mutex> guard(lock_);                                                            \
        body;                                                                                                          \
    }
TSL_LOGGER_SETTER(SetPath(std::string_view folder), folder_ = ToWideString(folder))
TSL_LOGGER_SETTER(SetPath(std::wstring_view folder), folder_ = folder)
TSL_LOGGER_SETTER(SetFileName(std::string_view pattern), pattern_ = ToWideString(pattern))
TSL_LOGGER_SETTER(SetFileName(std::wstring_view pattern), pattern_ = pattern)
TSL_LOGGER_SETTER(SetMakeFolder(bool on), makeFolder_ = on)
TSL_LOGGER_SETTER(SetLevelMarks(std::string_view marks), marks_ = ToWideString(marks) + L"     ")
TSL_LOGGER_SETTER(SetMaxSize(std::int64_t bytes), maxSize_ = bytes)
TSL_LOGGER_SETTER(SetCheckInterval(std::int32_t lines), checkInterval_ = lines)
TSL_LOGGER_SETTER(SetEncoding(std::int32_t code), encoding_ = code)
TSL_LOGGER_SETTER(SetUtc(bool utc), utc_ = utc; nowTmSeconds_ = stampSeconds_ = INT64_MIN)
TSL_LOGGER_SETTER(SetChangeCommand(std::string_view command), changeCommand_ = ToWideString(command))
TSL_LOGGER_SETTER(SetChangeCommand(std::wstring_view command), changeCommand_ = command)
TSL_LOGGER_SETTER(SetEcho(bool echo), echo_ = echo)
TSL_LOGGER_SETTER(SetMilliseconds(bool on), milliseconds_ = on)
TSL_LOGGER_SETTER(SetHashChain(bool on), hashChain_ = on)
TSL_LOGGER_SETTER(SetOwnEventMessages(bool on), ownEvents_ = on)
TSL_LOGGER_SETTER(SetTimePattern(std::string_view pattern), timePattern_ = ToWideString(pattern);
                  stampSeconds_ = INT64_MIN)
TSL_LOGGER_SETTER(SetErrorsOnlyLimit(std::int64_t bytes), errorsOnlyLimit_ = bytes)
TSL_LOGGER_SETTER(SetStopLimit(std::int64_t bytes), stopLimit_ = bytes)
TSL_LOGGER_SETTER(SetChangeCommandTimeout(std::chrono::milliseconds timeout), commandTimeout_ = timeout)
TSL_LOGGER_SETTER(SetStringLookup(StringLookup lookup), lookup_ = std::move(lookup))
TSL_LOGGER_SETTER(SetPublishFileName(bool publish), publish_ = publish)
#undef TSL_LOGGER_SETTER

LogClock CLogger::SetClock(LogClock clock)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::exchange(clock_, clock ? std::move(clock) : LogClock(SystemLogTime));
}

void CLogger::SetLevelUnchecked(std::int32_t level)
{
    level_.store(level, std::memory_order_relaxed);
    std::int32_t mask;
    if (level < 0)
        mask = level & 0x7FFFFFFF;
    else if (level >= 30)
        mask = 0x7FFFFFFF;
    else
        mask = static_cast<std::int32_t>((1u << (level + 1)) - 1);
    mask_.store(mask, std::memory_order_relaxed);
}

void CLogger::SetLevel(std::int32_t level)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Restricted())
        SetLevelUnchecked(level);
}

void CLogger::EnableLevels(std::int32_t levels)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (Restricted())
        return;
    if (levels < 0)
        mask_.fetch_or(levels & 0x7FFFFFFF, std::memory_order_relaxed);
    else
        SetLevelUnchecked(levels > 30 ? 30 : levels);
}

void CLogger::DisableLevels(std::int32_t levels)
{
    if (levels < 0)
        mask_.fetch_and(~(levels & 0x7FFFFFFF), std::memory_order_relaxed);
    else if (levels < 30)
        mask_.fetch_and(~(1 << levels), std::memory_order_relaxed);
}

void CLogger::DisableLevel(std::int32_t level)
{
    if (level >= 0 && level <= 30)
        mask_.fetch_and(~(1 << level), std::memory_order_relaxed);
}

void CLogger::AppendHeader(std::wstring text)
{
    RemoveLineEnds(text);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!header_.empty())
        header_ += L'\n';
    header_ += text;
}

std::int64_t CLogger::GetMaxSize() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return maxSize_;
}

std::wstring CLogger::GetHeader() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return header_;
}

std::wstring CLogger::GetLevelMarks() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return marks_;
}

std::wstring CLogger::LookupString(ResourceId id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return lookup_ ? lookup_(id.id) : std::wstring();
}

void CLogger::RequestReopen() noexcept
{
    g_reopenRequests.fetch_add(1, std::memory_order_relaxed);
}

void CLogger::ReopenOnHangup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t hangup, all, before;
        sigemptyset(&hangup);
        sigaddset(&hangup, SIGHUP);
        // The thread starts with every signal blocked, so that none meant for the program's own
        // handling (SIGTERM, SIGINT taken by a signalfd elsewhere) is delivered to it and ends
        // the process; the caller keeps its mask, with SIGHUP blocked.
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        sigaddset(&before, SIGHUP);
        const int err = tsl::sys::StartDetachedThread([hangup] {
            for (;;) {
                int signal = 0;
                if (sigwait(&hangup, &signal) == 0 && signal == SIGHUP)
                    RequestReopen();
            }
        });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (err == 0)
            return;
        // No thread to be had: a handler takes the signal instead, on whichever thread it hits.
        struct sigaction sa {};
        sa.sa_handler = OnHangupSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGHUP, &sa, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
    });
}

const char* CLogger::PublishedFileName() noexcept
{
    return g_published[g_publishedIndex.load(std::memory_order_acquire)];
}

void CLogger::Publish(const std::wstring& path)
{
    if (!publish_)
        return;
    // Fill the buffer not in use, then switch: a reader never sees a half-written name.
    static std::mutex writers;
    std::lock_guard<std::mutex> guard(writers);
    const int next = 1 - g_publishedIndex.load(std::memory_order_relaxed);
    const std::string disk = ToDiskPath(path);
    const size_t n = std::min(disk.size(), kPublishedMax - 1);
    std::memcpy(g_published[next], disk.data(), n);
    g_published[next][n] = '\0';
    g_publishedIndex.store(next, std::memory_order_release);
}

std::wstring CLogger::GetFileName() const
{
    std::lock_guard<std::mutex> guard(pathLock_);
    return currentPath_;
}

// ---- prefix and suffix ----

wchar_t CLogger::MarkOf(std::int32_t level) const
{
    size_t index = 6;
    if (level < 0) {
        const std::uint32_t bits = static_cast<std::uint32_t>(level) & 0x7FFFFFFFu;
        for (size_t i = 0; i < 6; ++i)
            if (bits >> i & 1) {
                index = i;
                break;
            }
    } else if (level < 6) {
        index = static_cast<size_t>(level);
    }
    return index < marks_.size() ? marks_[index] : L' ';
}

CLogContext CLogger::LevelContext(std::int32_t level, std::int32_t markLevel) const
{
    return CLogContext(level, MarkOf(markLevel));
}

std::wstring CLogger::FormatNow(std::wstring_view pattern, size_t maxChars) const
{
    std::wstring buffer(maxChars + 1, L'\0');
    const std::wstring fmt(pattern);
    const size_t n = std::wcsftime(buffer.data(), buffer.size(), fmt.c_str(), &nowTm_);
    buffer.resize(n);
    return buffer;
}

const std::wstring& CLogger::TimeStamp()
{
    if (stampSeconds_ != now_.seconds) {
        stamp_ = FormatNow(timePattern_, 49);
        stampSeconds_ = now_.seconds;
    }
    return stamp_;
}

const std::wstring& CLogger::ZoneOffset() const
{
    return zoneOffset_;
}

void CLogger::AppendChainHash(std::wstring& line) const
{
    std::uint64_t value = kChainStart;
    auto add = [&value](char16_t unit) {
        value = value << 5 | value >> 59;
        value ^= unit;
    };
    // Code units of the line's UTF-16 form. An ASCII byte and a character below U+D800 are one
    // unit each; anything else takes the general conversion.
    if (previous_.isBytes) {
        const std::string& bytes = previous_.bytes;
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80u; })) {
            for (const char c : bytes)
                add(static_cast<char16_t>(c));
        } else {
            for (const char16_t unit : tsl::ToUtf16(tsl::NarrowToWide(bytes)))
                add(unit);
        }
    } else if (std::all_of(previous_.text.begin(), previous_.text.end(),
                           [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0xD800u; })) {
        for (const wchar_t c : previous_.text)
            add(static_cast<char16_t>(c));
    } else {
        for (const char16_t unit : tsl::ToUtf16(previous_.text))
            add(unit);
    }
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    wchar_t hex[16];
    for (int i = 15; i >= 0; --i, value >>= 4)
        hex[i] = kHex[value & 0xF];
    line.append(hex, 16);
}

void CLogger::AppendTimeSuffix(std::wstring& line, const CLogContext&) const
{
    const bool sap = variant_ == LoggerVariant::SapLink;
    if (milliseconds_) {
        line += sap ? L',' : L'.';
        AppendDigits(line, static_cast<unsigned>(now_.milliseconds % 1000), 3);
    }
    if (utc_) {
        line += sap ? L"Z" : L" UTC";
    } else {
        if (!sap)
            line += L' ';
        line += ZoneOffset();
    }
    if (hashChain_) {
        line += variant_ == LoggerVariant::Console ? L"< " : L" <";
        AppendChainHash(line);
        line += L'>';
    }
    if (variant_ == LoggerVariant::Console)
        line += L' ';
}

std::wstring CLogger::GetTimeSuffix(const CLogContext& context)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::wstring suffix;
    AppendTimeSuffix(suffix, context);
    return suffix;
}

void CLogger::AppendLinePrefix(std::wstring& line, const CLogContext& context)
{
    if (context.mark.empty())
        line += MarkOf(context.level);
    else
        line += context.mark;
    line += TimeStamp();
    AppendTimeSuffix(line, context);
    line += L' ';
}

std::wstring CLogger::GetLinePrefix(const CLogContext& context)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::wstring prefix;
    AppendLinePrefix(prefix, context);
    return prefix;
}

std::wstring CLogger::PrefixedLine(const CLogContext& context, std::wstring_view text)
{
    std::wstring line;
    AppendLinePrefix(line, context);
    line += text;
    return line;
}

// ---- the file check ----

void CLogger::TakeNow()
{
    SetNow(clock_());
}

void CLogger::SetNow(LogTime now)
{
    now_ = now;
    if (now_.seconds == nowTmSeconds_)
        return;
    const time_t t = static_cast<time_t>(now_.seconds);
    if (utc_)
        gmtime_r(&t, &nowTm_);
    else
        localtime_r(&t, &nowTm_);
    nowTmSeconds_ = now_.seconds;
    const long offset = nowTm_.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    zoneOffset_ = tsl::Format(L"%c%02ld%02ld", offset < 0 ? L'-' : L'+', minutes / 60, minutes % 60);
}

std::wstring CLogger::CheckFreeSpace(bool always)
{
    std::wstring message;
    if (errorsOnlyLimit_ <= 0)
        return message;
    // One query per second of the clock is enough to catch a filling disk, and keeps the
    // query (a system call) off most lines.
    if (!always && now_.seconds == spaceTestSeconds_)
        return message;
    spaceTestSeconds_ = now_.seconds;
    const std::int64_t free = GetFreeSpace(folder_);
    if (free < 0)
        return message; // not measured: folder missing, network path or failed query
    const std::int32_t level = level_.load(std::memory_order_relaxed);
    // A mask is above errors when it names a level from information up.
    const bool aboveErrors = level > kErrorLevel || (level < 0 && (level & 0x7FFFFFF0) != 0);
    if (!errorsOnly_ && free < errorsOnlyLimit_ && aboveErrors) {
        if (ownEvents_ || !policy_.ownEventSwitch)
            message = tsl::Format(
                L"Force log level to errors only because of free space on log volume (%I64d Byte) under limit (%I64d Byte)",
                free, errorsOnlyLimit_);
        level_.store(kErrorLevel, std::memory_order_relaxed);
        mask_.store(1 << kErrorLevel, std::memory_order_relaxed);
        errorsOnly_ = true;
    }
    if (stopLimit_ > 0 && !stopped_ && free < stopLimit_) {
        if (ownEvents_ || !policy_.ownEventSwitch)
            message =
                tsl::Format(L"Stop logging because of free space on log volume (%I64d Byte) under limit (%I64d Byte)",
                            free, stopLimit_);
        level_.store(kPlainLevel, std::memory_order_relaxed);
        mask_.store(1 << kPlainLevel, std::memory_order_relaxed);
        stopped_ = true;
    }
    return message;
}

void CLogger::CloseOrThrow()
{
    if (const int err = fd_.Close(); err != 0)
        throw ZELException(L"can't close logfile '%s', error = %u", currentPath_, static_cast<unsigned>(err));
}

void CLogger::OpenFile(bool& writeHeader, std::int64_t& sizeAtOpen)
{
    openTm_ = nowTm_;
    if (folder_.size() < 3 || pattern_.size() < 3)
        throw ZELException(L"No logfile path/name defined");
    const std::wstring path = JoinPath(folder_, FormatNow(pattern_, 259));
    {
        std::lock_guard<std::mutex> guard(pathLock_);
        currentPath_ = path;
    }
    const std::string disk = ToDiskPath(MakeLongPath(path));
    reopenSeen_ = g_reopenRequests.load(std::memory_order_relaxed);
    tsl::UniqueFd fd(tsl::sys::Open(disk.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd && errno == ENOENT && makeFolder_) {
        // The folder was lost while running (the owner made it at start): made anew, without
        // the wait for a second try that would hold every logging thread.
        CreateDirectories(tsl::WideToNarrow(folder_), false, std::chrono::milliseconds(0));
        fd.Reset(tsl::sys::Open(disk.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    }
    if (!fd) {
        const int err = errno;
        throw ZELException(L"unable to open logfile '%s' with mode '%s', errno=%d", path, ModeText(encoding_), err);
    }
    off_t size = ::lseek(fd.fd(), 0, SEEK_END);
    if (size < 0) {
        const int err = errno;
        throw ZELException(L"can't seek to end of logfile '%s', error = %u", path, static_cast<unsigned>(err));
    }
    if (size == 0) {
        // A new file starts with the byte-order mark of its encoding. Without it the open fails
        // and the file stays empty, so the next line's open writes it: lines never go into a
        // file that lacks its mark.
        const std::string bom = encoding_ == 2 ? std::string("\xFF\xFE", 2) : std::string("\xEF\xBB\xBF", 3);
        if (const int err = tsl::WriteAll(fd.fd(), bom)) {
            [[maybe_unused]] const int ignored = ::ftruncate(fd.fd(), 0);
            throw ZELException(L"unable to open logfile '%s' with mode '%s', errno=%d", path, ModeText(encoding_), err);
        }
        struct stat st {};
        if (::fstat(fd.fd(), &st) != 0) {
            const int err = errno;
            throw ZELException(L"can't get size of logfile '%s', error = %u", path, static_cast<unsigned>(err));
        }
        size = st.st_size;
    }
    struct stat id {};
    if (::fstat(fd.fd(), &id) == 0) {
        fileDev_ = static_cast<std::uint64_t>(id.st_dev);
        fileIno_ = static_cast<std::uint64_t>(id.st_ino);
    }
    pathTestSeconds_ = now_.seconds;
    FileWatch::Get().Remove(watch_, fileEvent_);
    fileEvent_->store(false, std::memory_order_relaxed);
    watch_ = FileWatch::Get().Add(disk, fileEvent_);
    fd_ = std::move(fd);
    sizeAtOpen = size;
    if (size < 4)
        writeHeader = true;
    Publish(path);
}

std::wstring CLogger::RunChangeCommand(std::wstring_view word, const std::wstring& fileName, CLogContext& context)
{
    const tsl::CommandLine command = tsl::SplitProgram(tsl::WideToNarrow(changeCommand_));
    std::string program = command.program;
    std::replace(program.begin(), program.end(), '\\', '/');

    std::vector<std::string> argv{program};
    for (std::string& a : tsl::SplitArguments(command.arguments))
        argv.push_back(std::move(a));
    argv.push_back(ToDiskPath(fileName));
    for (std::string& w : tsl::SplitArguments(tsl::WideToNarrow(word)))
        argv.push_back(std::move(w));

    std::wstring argumentText = command.arguments.empty() ? std::wstring() : ToWideString(command.arguments) + L" ";
    argumentText += L"\"" + fileName + L"\"" + std::wstring(word);
    const std::wstring programW = ToWideString(program);

    int error = 0;
    const tsl::SpawnResult child = tsl::Spawn(argv);
    if (!child) {
        error = child.error;
    } else {
        const tsl::WaitResult done = tsl::WaitForExit(child.pid, commandTimeout_);
        if (done.status == tsl::WaitResult::Status::TimedOut) {
            // Left running: every thread that logs waits for us, so we stop waiting.
            tsl::ReapInBackground(child.pid);
            error = ETIMEDOUT;
        } else if (policy_.exit255IsError && done.status == tsl::WaitResult::Status::Exited && done.code == 255) {
            error = 255;
        }
    }
    if (error != 0) {
        context = LevelContext(kErrorLevel);
        return tsl::Format(L"Log changed command '%s %s' error %d", programW, argumentText, error);
    }
    // Information, shown with the quieter mark of debug lines.
    context = LevelContext(kInfoLevel, kDebugLevel);
    return tsl::Format(L"Log changed command '%s %s'", programW, argumentText);
}

std::wstring CLogger::DropStaleFile()
{
    std::wstring notice;
    if (!fd_.valid())
        return notice;
    if (g_reopenRequests.load(std::memory_order_relaxed) != reopenSeen_) {
        CloseWatched(); // asked for (SIGHUP): opened again by name below
        return notice;
    }
    // A deleted file (its folder removed, say) would swallow every later line unseen. The
    // watch tells of a lost link at once, so the next line asks fstat; without a watch, and
    // for a file moved away (which loses nothing), the test runs once a second. A file moved
    // away is followed by a new file at the path, without a report.
    const bool hinted = fileEvent_->exchange(false, std::memory_order_acquire);
    const bool secondTest = now_.seconds != pathTestSeconds_;
    if (!hinted && !secondTest)
        return notice;
    struct stat st {};
    if (::fstat(fd_.fd(), &st) == 0 && st.st_nlink == 0) {
        notice = tsl::Format(L"The log file '%s' was deleted while in use; its lines go to a new file from here on",
                             currentPath_);
        CloseWatched();
    } else if (secondTest) {
        pathTestSeconds_ = now_.seconds;
        struct stat atPath {};
        const std::string disk = ToDiskPath(MakeLongPath(currentPath_));
        if (::stat(disk.c_str(), &atPath) != 0 || static_cast<std::uint64_t>(atPath.st_dev) != fileDev_ ||
            static_cast<std::uint64_t>(atPath.st_ino) != fileIno_)
            CloseWatched();
    }
    return notice;
}

void CLogger::CloseWatched()
{
    FileWatch::Get().Remove(watch_, fileEvent_);
    watch_ = -1;
    fd_.Close();
}

void CLogger::CheckLogFile(bool writeHeader, bool periodic)
{
    TakeNow();
    if (std::wstring notice = DropStaleFile(); !notice.empty())
        lostNotice_ = std::move(notice); // told in the file opened next
    if (periodic) {
        const std::int64_t since = now_.seconds - lastCheck_;
        if (since >= 0 && since < 60)
            return;
    }
    lastCheck_ = now_.seconds;
    // Most lines: the file is open in the same hour, free space was asked this second and no
    // size test is due, so there is nothing to do (the same outcome as the full check below).
    if (!writeHeader && !periodic && fd_.valid() && (errorsOnlyLimit_ <= 0 || now_.seconds == spaceTestSeconds_) &&
        (maxSize_ <= 0 || linesSinceSizeTest_ < checkInterval_) && nowTm_.tm_hour == openTm_.tm_hour &&
        nowTm_.tm_yday == openTm_.tm_yday && nowTm_.tm_year == openTm_.tm_year)
        return;

    const std::wstring spaceMessage = CheckFreeSpace(writeHeader || periodic);

    bool rotated = false;
    std::wstring oldPath;
    if (!periodic && fd_.valid() && maxSize_ > 0 && linesSinceSizeTest_ >= checkInterval_) {
        linesSinceSizeTest_ = 0;
        const off_t size = ::lseek(fd_.fd(), 0, SEEK_END);
        if (size < 0)
            throw ZELException(L"can't seek to end of logfile '%s', error = %u", currentPath_,
                               static_cast<unsigned>(errno));
        if (size > maxSize_) {
            WriteLine(PrefixedLine(LevelContext(kInfoLevel), L"Log closed on size check"), true);
            CloseOrThrow();
            oldPath = currentPath_ + L".old";
            const std::string from = ToDiskPath(MakeLongPath(currentPath_));
            const std::string to = ToDiskPath(MakeLongPath(oldPath));
            if (const int err = tsl::MoveFileOver(from, to)) {
                throw ZELException(L"can't move logfile '%s ==> %s', error = %u", currentPath_, oldPath,
                                   tsl::WinErrorFromErrno(err));
            }
            rotated = true;
            writeHeader = true;
        }
    }

    if (fd_.valid() &&
        (nowTm_.tm_year != openTm_.tm_year || nowTm_.tm_yday != openTm_.tm_yday || nowTm_.tm_hour != openTm_.tm_hour))
        CloseOrThrow();

    std::wstring commandMessage;
    CLogContext commandContext;
    if (!fd_.valid()) {
        const std::wstring pathBefore = currentPath_;
        std::int64_t size = 0;
        OpenFile(writeHeader, size);
        if (!changeCommand_.empty() && (rotated || currentPath_ != pathBefore)) {
            if (rotated)
                commandMessage = RunChangeCommand(L" CLOSE SIZE", oldPath, commandContext);
            else if (!pathBefore.empty())
                commandMessage = RunChangeCommand(L" CLOSE", pathBefore, commandContext);
            else
                commandMessage = RunChangeCommand(size > 3 ? L" OPEN" : L" CREATE", currentPath_, commandContext);
        }
    }

    if (writeHeader) {
        for (const std::wstring& piece : SplitPieces(header_))
            WriteLine(PrefixedLine(LevelContext(kHeaderLevel), piece), true);
    }
    // Prefixed only now, so that their hashes follow the lines written before them.
    if (!lostNotice_.empty() && fd_.valid()) {
        // Told once, in the new file, at error level whatever the level mask.
        WriteLine(PrefixedLine(LevelContext(kErrorLevel), lostNotice_), true);
        lostNotice_.clear();
    }
    if (ownEvents_ || !policy_.ownEventSwitch) {
        if (!commandMessage.empty())
            WriteLine(PrefixedLine(commandContext, commandMessage), true);
        if (!spaceMessage.empty())
            WriteLine(PrefixedLine(LevelContext(kErrorLevel), spaceMessage), true);
    }
}

void CLogger::PrepareLine()
{
    if (linesSinceSizeTest_ < INT32_MAX)
        ++linesSinceSizeTest_;
    CheckLogFile(false, false);
}

void CLogger::Open()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (linesSinceSizeTest_ < INT32_MAX)
        ++linesSinceSizeTest_;
    CheckLogFile(true, false);
}

void CLogger::PeriodicCheck()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CheckLogFile(false, true);
}

void CLogger::CloseFile()
{
    // Under the lock: closing while another thread writes could hand its descriptor number
    // to a file opened meanwhile.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CloseWatched();
}

// ---- writing ----

bool CLogger::WriteBytes(int fd, std::string_view bytes)
{
    size_t done = 0;
    if (const int err = tsl::WriteAll(fd, bytes, &done)) {
        // A full volume took part of the line: it goes again, so no torn line stays behind
        // and the next line starts where this one would have.
        if (done > 0 && fd != 2) {
            const off_t end = ::lseek(fd, 0, SEEK_END);
            if (end >= static_cast<off_t>(done)) [[maybe_unused]]
                const int ignored = ::ftruncate(fd, end - static_cast<off_t>(done));
        }
        if (fd != 2 && !writeFailed_) {
            // The log cannot tell of its own failure; stderr is the one place left.
            writeFailed_ = true;
            const std::string note =
                "logger: cannot write to '" + ToDiskPath(currentPath_) + "': " + tsl::ErrnoText(err) + "\n";
            [[maybe_unused]] const int ignored = tsl::WriteAll(2, note);
        }
        return false;
    }
    if (fd != 2)
        writeFailed_ = false;
    return true;
}

void CLogger::WriteLine(std::wstring&& line, bool forced)
{
    WriteLine(line, forced);
}

bool CLogger::WriteOut(const std::wstring* wide)
{
    const bool written = !fd_.valid() || WriteBytes(fd_.fd(), out_);
    if (echo_) {
        if (encoding_ == 2 && wide) {
            std::wstring line(*wide);
            std::string text;
            AppendEncodedLine(text, line, 1);
            WriteBytes(2, text);
        } else {
            WriteBytes(2, out_);
        }
    }
    return written;
}

void CLogger::WriteLine(std::wstring& line, bool forced)
{
    if (stopped_ && !forced)
        return;
    out_.clear();
    AppendEncodedLine(out_, line, encoding_);
    // The hash chain follows the file: a line that is not in it is not the line before the next.
    // The old previous line's buffer goes back to the caller for reuse.
    if (WriteOut(&line)) {
        previous_.text.swap(line);
        previous_.isBytes = false;
    }
}

void CLogger::WriteMessageLine(const CLogContext& context, std::wstring_view text)
{
    scratch_.clear();
    AppendLinePrefix(scratch_, context);
    scratch_ += text;
    WriteLine(scratch_, false);
}

CLogContext CLogger::LineContext(const CLogContext* context, std::int32_t level) const
{
    CLogContext line(level, MarkOf(level));
    if (context) {
        line.tag = context->tag;
        if (!context->mark.empty())
            line.mark = context->mark;
    }
    return line;
}

void CLogger::Emit(const CLogContext* context, std::int32_t level, std::wstring_view message, bool split)
{
    if (level < 0 && !policy_.acceptMasks)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const CLogContext line = LineContext(context, level);
    // The prefix is made after the empty line of level 0, so the hash chain covers that line.
    auto writeOne = [&](std::wstring_view text, bool first) {
        PrepareLine();
        if (first && level == 0 && policy_.levelZeroBlankLine)
            WriteLine(std::wstring(), false);
        WriteMessageLine(line, text);
    };
    if (split && policy_.splitLines) {
        bool first = true;
        for (const std::wstring& piece : SplitPieces(std::wstring(message))) {
            writeOne(piece, first);
            first = false;
        }
        return;
    }
    writeOne(message, true);
}

void CLogger::EmitList(const CLogContext* context, std::int32_t level, bool split, std::string_view format,
                       va_list args)
{
    const std::vector<tsl::FormatArg> list = tsl::ArgsFromList(format, args);
    std::string& narrow = NarrowBuffer();
    narrow.clear();
    tsl::FormatArgsTo(narrow, format, list);
    EmitNarrow(context, level, narrow, split);
}

void CLogger::EmitList(const CLogContext* context, std::int32_t level, bool split, std::wstring_view format,
                       va_list args)
{
    const std::vector<tsl::FormatArg> list = tsl::ArgsFromList(format, args);
    std::wstring& message = MessageBuffer();
    message.clear();
    tsl::FormatArgsTo(message, format, list);
    Emit(context, level, message, split);
}

void CLogger::EmitNarrow(const CLogContext* context, std::int32_t level, std::string_view message, bool split)
{
    // Split into pieces (an empty text has none) or not one line of valid UTF-8: as wide text.
    if ((split && policy_.splitLines && message.empty()) || !IsUtf8Line(message)) {
        std::wstring& wide = MessageBuffer();
        WidenTo(wide, message);
        Emit(context, level, wide, split);
        return;
    }
    if (level < 0 && !policy_.acceptMasks)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const CLogContext line = LineContext(context, level);
    PrepareLine();
    if (level == 0 && policy_.levelZeroBlankLine)
        WriteLine(std::wstring(), false);
    scratch_.clear();
    AppendLinePrefix(scratch_, line);
    out_.clear();
    if (encoding_ == 2 || !AppendPrintableAscii(out_, scratch_)) {
        // A UTF-16 file or a prefix beyond printable ASCII: the line as text.
        std::wstring& wide = MessageBuffer();
        WidenTo(wide, message);
        scratch_ += wide;
        WriteLine(scratch_, false);
        return;
    }
    if (stopped_)
        return;
    out_ += message;
    out_ += '\n';
    if (WriteOut(nullptr)) {
        // The bytes without their line end become the line before the next; the old buffer is
        // reused for the next line.
        previous_.bytes.swap(out_);
        previous_.bytes.pop_back();
        previous_.isBytes = true;
    }
}

void CLogger::LogBatch(const std::vector<BatchLine>& lines)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (lines.empty())
        return;
    // One file check for the batch: its lines are one line each towards the size test.
    const std::int64_t count = static_cast<std::int64_t>(lines.size());
    linesSinceSizeTest_ =
        static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX - 1, linesSinceSizeTest_ + count - 1));
    PrepareLine();
    const LogTime checked = now_;
    const PreviousLine chainBefore = previous_;
    out_.clear();
    std::string echo;
    bool any = false;
    for (const BatchLine& entry : lines) {
        if (!IsLevelEnabled(entry.level) || (entry.level < 0 && !policy_.acceptMasks) || stopped_)
            continue;
        SetNow(entry.time);
        CLogContext context(entry.level, MarkOf(entry.level));
        auto add = [&](std::wstring& text) {
            AppendEncodedLine(out_, text, encoding_);
            if (echo_)
                AppendEncodedLine(echo, text, 1);
            previous_.text.swap(text);
            previous_.isBytes = false;
        };
        if (entry.level == 0 && policy_.levelZeroBlankLine) {
            std::wstring blank;
            add(blank);
        }
        scratch_.clear();
        AppendLinePrefix(scratch_, context);
        scratch_ += entry.text;
        add(scratch_);
        any = true;
    }
    SetNow(checked);
    if (!any)
        return;
    if (fd_.valid() && !WriteBytes(fd_.fd(), out_))
        previous_ = chainBefore;
    if (echo_)
        WriteBytes(2, echo);
}

} // namespace ZEL
