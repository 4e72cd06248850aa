#include "tslCommon/Logger.h"

#include "platform/spawn.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"
#include "tslCommon/ZELException.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void RemoveLineEnds(std::wstring& line)
{
    if (line.find_first_of(L"\r\n") == std::wstring::npos)
        return;
    line.erase(std::remove_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }), line.end());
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

// UTF-8 of a line; most lines are plain ASCII and are copied without the general conversion.
void EncodeUtf8(std::string& out, std::wstring_view text)
{
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < 0 || c >= 0x80) {
            out = tsl::WideToNarrow(text);
            return;
        }
        out[i] = static_cast<char>(c);
    }
}

void AppendUtf16LE(std::string& out, std::wstring_view text)
{
    for (char16_t unit : tsl::ToUtf16(text)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

} // namespace

std::wstring CLogger::Widen(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::wstring(text.begin(), text.end());
    return tsl::NarrowToWide(text);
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
        return {false, false, false, false, true, true, 512 * kMiB};
    case LoggerVariant::SapLink:
        return {true, true, true, true, false, false, 1024 * kMiB};
    case LoggerVariant::Master:
    default:
        return {true, true, true, true, true, false, 512 * kMiB};
    }
}

CLogger::CLogger(LoggerVariant variant)
    : variant_(variant), policy_(PolicyFor(variant)), previous_(kChainStartText), errorsOnlyLimit_(policy_.errorsOnlyDefault)
{
    if (policy_.startTextFromClock) {
        // Every run of the console starts its chain differently.
        const LogTime start = SystemLogTime();
        previous_ = tsl::Format(L"%I64d.%03d", start.seconds, start.milliseconds);
    }
}

CLogger::~CLogger()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// ---- configuration ----

void CLogger::SetPath(std::string_view folder) { folder_ = ToWideString(folder); }
void CLogger::SetPath(std::wstring_view folder) { folder_ = folder; }
void CLogger::SetFileName(std::string_view pattern) { pattern_ = ToWideString(pattern); }
void CLogger::SetFileName(std::wstring_view pattern) { pattern_ = pattern; }
void CLogger::SetLevelMarks(std::string_view marks) { marks_ = ToWideString(marks) + L"     "; }
void CLogger::SetMaxSize(std::int64_t bytes) { maxSize_ = bytes; }
void CLogger::SetCheckInterval(std::int32_t lines) { checkInterval_ = lines; }
void CLogger::SetEncoding(std::int32_t code) { encoding_ = code; }
void CLogger::SetUtc(bool utc)
{
    utc_ = utc;
    nowTmSeconds_ = stampSeconds_ = INT64_MIN;
}
void CLogger::SetChangeCommand(std::string_view command) { changeCommand_ = ToWideString(command); }
void CLogger::SetChangeCommand(std::wstring_view command) { changeCommand_ = command; }
void CLogger::SetEcho(bool echo) { echo_ = echo; }
void CLogger::SetMilliseconds(bool on) { milliseconds_ = on; }
void CLogger::SetHashChain(bool on) { hashChain_ = on; }
void CLogger::SetOwnEventMessages(bool on) { ownEvents_ = on; }
void CLogger::SetTimePattern(std::string_view pattern)
{
    timePattern_ = ToWideString(pattern);
    stampSeconds_ = INT64_MIN;
}
void CLogger::SetErrorsOnlyLimit(std::int64_t bytes) { errorsOnlyLimit_ = bytes; }
void CLogger::SetStopLimit(std::int64_t bytes) { stopLimit_ = bytes; }
void CLogger::SetClock(LogClock clock) { clock_ = clock ? std::move(clock) : LogClock(SystemLogTime); }
void CLogger::SetChangeCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout_ = timeout; }
void CLogger::SetStringLookup(StringLookup lookup) { lookup_ = std::move(lookup); }
void CLogger::SetPublishFileName(bool publish) { publish_ = publish; }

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
    if (!Restricted())
        SetLevelUnchecked(level);
}

void CLogger::EnableLevels(std::int32_t levels)
{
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
    if (!header_.empty())
        header_ += L'\n';
    header_ += text;
}

std::wstring CLogger::LookupString(ResourceId id) const
{
    return lookup_ ? lookup_(id.id) : std::wstring();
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

std::wstring CLogger::ChainHash() const
{
    std::uint64_t value = kChainStart;
    for (char16_t unit : tsl::ToUtf16(previous_)) {
        value = value << 5 | value >> 59;
        value ^= unit;
    }
    return tsl::Format(L"%016I64X", value);
}

std::wstring CLogger::GetTimeSuffix(const CLogContext&)
{
    std::wstring suffix;
    suffix.reserve(hashChain_ ? 48 : 24);
    const bool sap = variant_ == LoggerVariant::SapLink;
    if (milliseconds_) {
        suffix += sap ? L',' : L'.';
        suffix += tsl::Format(L"%03d", now_.milliseconds);
    }
    if (utc_) {
        suffix += sap ? L"Z" : L" UTC";
    } else {
        if (!sap)
            suffix += L' ';
        suffix += ZoneOffset();
    }
    if (hashChain_) {
        suffix += variant_ == LoggerVariant::Console ? L"< " : L" <";
        suffix += ChainHash();
        suffix += L'>';
    }
    if (variant_ == LoggerVariant::Console)
        suffix += L' ';
    return suffix;
}

std::wstring CLogger::GetLinePrefix(const CLogContext& context)
{
    std::wstring prefix;
    prefix.reserve(64);
    if (context.mark.empty())
        prefix += MarkOf(context.level);
    else
        prefix += context.mark;
    prefix += TimeStamp();
    prefix += GetTimeSuffix(context);
    prefix += L' ';
    return prefix;
}

// ---- the file check ----

void CLogger::TakeNow()
{
    now_ = clock_();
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
    const bool levelAbove2 = level > 2 || (level < 0 && (level & 0x7FFFFFF0) != 0);
    if (!errorsOnly_ && free < errorsOnlyLimit_ && levelAbove2) {
        if (ownEvents_ || !policy_.ownEventSwitch)
            message = tsl::Format(L"Force log level to errors only because of free space on log volume (%I64d Byte) under limit (%I64d Byte)",
                                  free, errorsOnlyLimit_);
        level_.store(2, std::memory_order_relaxed);
        mask_.store(1 << 2, std::memory_order_relaxed);
        errorsOnly_ = true;
    }
    if (stopLimit_ > 0 && !stopped_ && free < stopLimit_) {
        if (ownEvents_ || !policy_.ownEventSwitch)
            message = tsl::Format(L"Stop logging because of free space on log volume (%I64d Byte) under limit (%I64d Byte)", free, stopLimit_);
        level_.store(0, std::memory_order_relaxed);
        mask_.store(1, std::memory_order_relaxed);
        stopped_ = true;
    }
    return message;
}

void CLogger::CloseOrThrow()
{
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw ZELException(L"can't close logfile '%s', error = %u", currentPath_, static_cast<unsigned>(errno));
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
    const int fd = ::open(disk.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        throw ZELException(L"unable to open logfile '%s' with mode '%s', errno=%d", path, ModeText(encoding_), err);
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
        const int err = errno;
        ::close(fd);
        throw ZELException(L"can't seek to end of logfile '%s', error = %u", path, static_cast<unsigned>(err));
    }
    if (size == 0) {
        // A new file starts with the byte-order mark of its encoding.
        const std::string bom = encoding_ == 2 ? std::string("\xFF\xFE", 2) : std::string("\xEF\xBB\xBF", 3);
        WriteBytes(fd, bom);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            throw ZELException(L"can't get size of logfile '%s', error = %u", path, static_cast<unsigned>(err));
        }
        size = st.st_size;
    }
    fd_ = fd;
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
        context = LevelContext(2, 2);
        return tsl::Format(L"Log changed command '%s %s' error %d", programW, argumentText, error);
    }
    context = LevelContext(4, 5);
    return tsl::Format(L"Log changed command '%s %s'", programW, argumentText);
}

void CLogger::CheckLogFile(bool writeHeader, bool periodic)
{
    TakeNow();
    if (periodic) {
        const std::int64_t since = now_.seconds - lastCheck_;
        if (since >= 0 && since < 60)
            return;
    }
    lastCheck_ = now_.seconds;

    const std::wstring spaceMessage = CheckFreeSpace(writeHeader || periodic);

    bool rotated = false;
    std::wstring oldPath;
    if (!periodic && fd_ >= 0 && maxSize_ != 0 && linesSinceSizeTest_ >= checkInterval_) {
        linesSinceSizeTest_ = 0;
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        if (size < 0)
            throw ZELException(L"can't seek to end of logfile '%s', error = %u", currentPath_, static_cast<unsigned>(errno));
        if (size > maxSize_) {
            WriteLine(GetLinePrefix(LevelContext(4, 4)) + L"Log closed on size check", true);
            CloseOrThrow();
            oldPath = currentPath_ + L".old";
            const std::string from = ToDiskPath(MakeLongPath(currentPath_));
            const std::string to = ToDiskPath(MakeLongPath(oldPath));
            if (::rename(from.c_str(), to.c_str()) != 0) {
                const tsl::DWORD err = tsl::LastWinError();
                throw ZELException(L"can't move logfile '%s ==> %s', error = %u", currentPath_, oldPath, err);
            }
            rotated = true;
            writeHeader = true;
        }
    }

    if (fd_ >= 0 && (nowTm_.tm_year != openTm_.tm_year || nowTm_.tm_yday != openTm_.tm_yday || nowTm_.tm_hour != openTm_.tm_hour))
        CloseOrThrow();

    std::wstring commandMessage;
    CLogContext commandContext;
    if (fd_ < 0) {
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
            WriteLine(GetLinePrefix(LevelContext(1, 1)) + piece, true);
    }
    // Prefixed only now, so that their hashes follow the lines written before them.
    if (ownEvents_ || !policy_.ownEventSwitch) {
        if (!commandMessage.empty())
            WriteLine(GetLinePrefix(commandContext) + commandMessage, true);
        if (!spaceMessage.empty())
            WriteLine(GetLinePrefix(LevelContext(2, 2)) + spaceMessage, true);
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
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// ---- writing ----

void CLogger::WriteBytes(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (fd != 2 && !writeFailed_) {
                // The log cannot tell of its own failure; stderr is the one place left.
                writeFailed_ = true;
                const std::string note = "logger: cannot write to '" + ToDiskPath(currentPath_) + "': " + std::strerror(errno) + "\n";
                [[maybe_unused]] const ssize_t ignored = ::write(2, note.data(), note.size());
            }
            return;
        }
        done += static_cast<size_t>(n);
    }
    if (fd != 2)
        writeFailed_ = false;
}

void CLogger::WriteLine(std::wstring&& line, bool forced)
{
    WriteLine(line, forced);
}

void CLogger::WriteLine(std::wstring& line, bool forced)
{
    if (stopped_ && !forced)
        return;
    RemoveLineEnds(line);
    if (fd_ >= 0) {
        out_.clear();
        if (encoding_ == 2) {
            AppendUtf16LE(out_, line);
            out_.append("\n\0", 2);
        } else {
            EncodeUtf8(out_, line);
            out_ += '\n';
        }
        WriteBytes(fd_, out_);
    }
    if (echo_) {
        std::string text;
        EncodeUtf8(text, line);
        text += '\n';
        WriteBytes(2, text);
    }
    // The old previous line's buffer goes back to the caller for reuse.
    previous_.swap(line);
}

void CLogger::Emit(const CLogContext* context, std::int32_t level, std::wstring message, bool split)
{
    if (level < 0 && !policy_.acceptMasks)
        return;
    CLogContext line(level, MarkOf(level));
    if (context) {
        line.tag = context->tag;
        if (!context->mark.empty())
            line.mark = context->mark;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The prefix is made after the empty line of level 0, so the hash chain covers that line.
    auto writeOne = [&](std::wstring_view text, bool first) {
        PrepareLine();
        if (first && level == 0 && policy_.levelZeroBlankLine)
            WriteLine(std::wstring(), false);
        const std::wstring prefix = GetLinePrefix(line);
        scratch_.assign(prefix);
        scratch_ += text;
        WriteLine(scratch_, false);
    };
    if (split && policy_.splitLines) {
        bool first = true;
        for (const std::wstring& piece : SplitPieces(std::move(message))) {
            writeOne(piece, first);
            first = false;
        }
        return;
    }
    writeOne(message, true);
}

} // namespace ZEL
