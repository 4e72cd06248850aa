/*
 * Handles GETF from a client through the proxy's file cache. CmdGetf turns the client path into a
 * cache folder and name. Offline it serves the first stored version it finds. Online it sends STAT
 * upstream and parses the server's time and version letters from the answer. If the cached copy's
 * write time equals that time, it serves that copy; otherwise FillCache downloads the version
 * first. FillCache writes through an AtomicFile beside the target: a 16-byte header (magic, mask,
 * masked stream key), then the scrambled body, then the server's time, and only then the rename.
 * ServeCacheFile checks the header, sends the 200 line and re-keys the body for the client.
 * RemoveFillLeftovers clears the temporary files of killed fills at start.
 */
#include "tslProxySRV/FileCache.h"

#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/filetime.h"
#include "platform/syscalls.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/ProxySettings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZEL;

using tsl::DWORD;

namespace proxy {

namespace {

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01; Get32 reads them back in the same
// order.
void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// "<code> <high><sep><low> <letters>" of a STAT answer.
struct StatAnswer {
    bool ok = false; // code 200 and both numbers present
    std::uint64_t time = 0;
    std::string letters;
};

// Example: "200 5|7 DP" gives code 200, high 5, separator '|' skipped, low 7 and letters "DP", so
// time = 5<<32 | 7 = 21474836487. Any other code, or a missing number, leaves ok false.
StatAnswer ParseStatAnswer(std::string_view line)
{
    StatAnswer a;
    std::size_t i = 0;
    auto digits = [&](std::uint32_t& out) {
        const std::size_t start = i;
        std::uint32_t v = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            v = v * 10 + static_cast<std::uint32_t>(line[i++] - '0');
        out = v;
        return i > start;
    };
    std::uint32_t code = 0, high = 0, low = 0;
    if (!digits(code) || code != 200)
        return a;
    while (i < line.size() && line[i] == ' ')
        ++i;
    // A line that ends right after the high number has no separator and no low half, so it is
    // rejected.
    if (!digits(high) || i >= line.size())
        return a;
    ++i; // any single non-digit character separates the halves
    if (!digits(low))
        return a;
    while (i < line.size() && line[i] == ' ')
        ++i;
    // Letters stop at the next space or after eight characters; anything after them is ignored.
    while (i < line.size() && line[i] != ' ' && a.letters.size() < 8)
        a.letters += line[i++];
    a.time = (std::uint64_t(high) << 32) | low;
    a.ok = true;
    return a;
}

std::uint32_t High(std::uint64_t t)
{
    return static_cast<std::uint32_t>(t >> 32);
}
std::uint32_t Low(std::uint64_t t)
{
    return static_cast<std::uint32_t>(t);
}

const char* CachedLabel(char letter)
{
    // The three labels have the same width, so the log lines for the three versions line up.
    return letter == 'D' ? "CachedD:  %lu,%lu" : letter == 'X' ? "CachedX:  %lu,%lu" : "Cached:   %lu,%lu";
}

std::string VersionFile(const std::string& folder, const std::string& name, char letter)
{
    // Example: folder "a\", name "b.txt" and letter 'D' give the cache path + "a\$$DEV\b.txt".
    // Letter 'P' adds no subfolder.
    std::string file = ResolveCachePath() + folder +
                       (letter == 'D'   ? "$$DEV\\"
                        : letter == 'X' ? "$$DEL\\"
                                        : "") +
                       name;
    NormalizeSlashes(file);
    return file;
}

bool IsRegularFile(const std::string& file, std::uint64_t* writeTime)
{
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (writeTime)
        *writeTime = tsl::TimespecToFileTime(st.st_mtim).value_or(0);
    return true;
}

// Why no copy of a file was found offline: 2 when its folder is in the cache, 3 when not.
DWORD MissingCopyError(const std::string& folder)
{
    std::string dir = ResolveCachePath() + folder;
    NormalizeSlashes(dir);
    struct stat st {};
    // The path exists but is not a folder: reported like a missing folder.
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? tsl::ERROR_FILE_NOT_FOUND : tsl::ERROR_PATH_NOT_FOUND;
    if (errno == ENOENT || errno == ENOTDIR)
        return tsl::ERROR_PATH_NOT_FOUND;
    return tsl::WinErrorFromErrno(errno);
}

} // namespace

// Example: "a/b/c.txt" becomes "a\b\c.txt" in place, with folder "a\b\" and name "c.txt". Without
// any backslash the folder is empty and the whole path is the name.
void SplitCachePath(std::string& folder, std::string& name, std::string& path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, cut + 1);
        name = path.substr(cut + 1);
    }
}

bool IsProxyOwnFile(std::string_view folder, std::string_view fileName)
{
    for (std::string_view own : {"$$items.xml", "$$itemstmp.xml"})
        if (tsl::EqualsNoCase(fileName, own))
            return true;
    // Only an empty folder or one made only of backslashes is the root; below it, the root-only
    // names are ordinary files.
    if (folder.find_first_not_of('\\') != std::string_view::npos)
        return false;
    return tsl::EqualsNoCase(fileName, "$$valid.txt") || tsl::EqualsNoCase(fileName, "tmp.xml");
}

// `bytes` must hold at least 16 bytes. Both values are unmasked with R: a stored 0x13 with R =
// 0x10 gives 3.
bool ParseCacheHeader(const unsigned char* bytes, CacheHeader& out)
{
    if (std::memcmp(bytes, kCacheMagic, 4) != 0)
        return false;
    const std::uint32_t r = Get32(bytes + 4);
    out.increment = Get32(bytes + 8) ^ r;
    out.state = Get32(bytes + 12) ^ r;
    return true;
}

// The inverse of ParseCacheHeader: the same R masks both values, so parsing these bytes returns
// `header`.
void MakeCacheHeader(unsigned char* bytes, std::uint32_t r, const CacheHeader& header)
{
    std::memcpy(bytes, kCacheMagic, 4);
    Put32(bytes + 4, r);
    Put32(bytes + 8, header.increment ^ r);
    Put32(bytes + 12, header.state ^ r);
}

bool IsUsableCacheFile(const std::string& file)
{
    const tsl::UniqueFd in(tsl::sys::Open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return in && IsUsableCacheFile(in.fd());
}

// pread at offset 0 leaves the descriptor's position alone, so the caller can still serve from the
// same descriptor.
bool IsUsableCacheFile(int fd)
{
    struct stat st {};
    unsigned char header[kCacheHeaderSize];
    CacheHeader h;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kCacheHeaderSize) &&
           ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && ParseCacheHeader(header, h);
}

namespace {

constexpr std::size_t kTempSuffix = 6; // mkstemp's "XXXXXX"
// Folders deeper than this are not entered.
constexpr int kMaxCacheDepth = 64;

// Walks one opened folder.
int RemoveLeftoversIn(tsl::UniqueFd dirFd, int depth)
{
    DIR* dir = ::fdopendir(dirFd.fd());
    if (!dir)
        return 0;
    // Released only once fdopendir succeeded; on failure the UniqueFd still closes the descriptor.
    dirFd.Release(); // the stream closes it now
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // A link is examined as itself, so it is neither a folder nor a regular file and is
        // skipped.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && depth < kMaxCacheDepth) {
            // O_NOFOLLOW also refuses a folder that was swapped for a link between fstatat and
            // openat.
            tsl::UniqueFd sub(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub)
                removed += RemoveLeftoversIn(std::move(sub), depth + 1);
        } else if (S_ISREG(st.st_mode) && IsFillLeftover(name) && ::unlinkat(::dirfd(dir), e->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace

// Example: ".a.txt:fill.Ab12cd" has its mark at 6 and a total length of 6 + 6 + 6 = 18, so it
// matches. A name that starts with the mark, or has other than six alphanumerics after the last
// mark, does not.
bool IsFillLeftover(std::string_view fileName)
{
    const auto mark = fileName.rfind(kFillMark);
    if (mark == std::string_view::npos || mark == 0 || fileName.size() != mark + kFillMark.size() + kTempSuffix)
        return false;
    for (char c : fileName.substr(mark + kFillMark.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

int RemoveFillLeftovers(const std::string& cacheFolder)
{
    std::string folder = cacheFolder;
    NormalizeSlashes(folder);
    // The cache folder itself may be reached through a link (a setting names it); below it
    // nothing is followed.
    tsl::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd ? RemoveLeftoversIn(std::move(fd), 0) : 0;
}

long long FillCache(ClientSession& session, std::string cacheFile, const std::string& statLine,
                    std::uint64_t serverTime)
{
    auto& log = MainLog();
    const auto& ctx = session.LogContext();
    // The STAT line already carries "\r\n". Example: "STAT a\b.txt D x\r\n" becomes "GETF a\b.txt
    // D x\r\n".
    const std::string command = "GETF" + statLine.substr(std::min<std::size_t>(4, statLine.size()));
    NormalizeSlashes(cacheFile);
    log.Info(ctx, "FillCache: %s %lu,%lu", cacheFile, High(serverTime), Low(serverTime));
    // The folders of the target must exist before the temporary file can be created beside it.
    CreateDirectories(cacheFile, true);

    // The download goes to a name beside the target that no client path can ask for (a colon);
    // every way out before the rename removes it.
    tsl::AtomicFile out;
    if (int err = out.Create(cacheFile, 0644, kFillMark)) {
        log.Error(ctx, "CreateFile error %d: '%s'", tsl::WinErrorFromErrno(err), cacheFile);
        return -1;
    }

    if (session.InitServerConnection() != 0) {
        log.Error(ctx, "InitServerConnection error");
        return -1;
    }
    try {
        session.ServerTransmit(std::string_view(command));
    } catch (const ClientError&) {
        log.Error(ctx, "send error");
        return -1;
    }

    const int idle = session.Timing().fillIdleSec;
    std::string line;
    // The status line is read one byte at a time, so no body byte is consumed before the length is
    // known. A line longer than 2000 bytes fails.
    for (;;) {
        char c = 0;
        const int n = session.ServerReceive(&c, 1, 1, idle);
        if (n == -2)
            break;
        if (n <= 0) {
            log.Error(ctx, "recv error");
            return -1;
        }
        line += c;
        if (c == '\n')
            break;
        if (line.size() > 2000) {
            log.Error(ctx, "received not 200");
            return -1;
        }
    }
    // Drops the last two characters (the line end), e.g. "200 1234\r\n" gives "200 1234".
    const std::string head = line.size() >= 2 ? line.substr(0, line.size() - 2) : std::string();
    if (head.compare(0, 4, "200 ") != 0) {
        log.Error(ctx, "received not 200");
        return -1;
    }
    std::size_t pos = 4;
    while (pos < head.size() && head[pos] == ' ')
        ++pos;
    const std::size_t digitsStart = pos;
    unsigned long long length = 0;
    // Stops once the value passes 32 bits: "4294967296" reaches 4294967296 and is rejected below,
    // as is a line with no digits.
    while (pos < head.size() && head[pos] >= '0' && head[pos] <= '9' && length <= 0xFFFFFFFFull)
        length = length * 10 + static_cast<unsigned>(head[pos++] - '0');
    if (pos == digitsStart || length > 0xFFFFFFFFull) {
        log.Error(ctx, "received wrong length");
        return -1;
    }

    // A scrambling server's bytes are stored as they come; otherwise the proxy scrambles.
    const std::uint32_t serverIncrement = session.ServerReceiveState().Increment();
    CacheHeader h;
    // Read after the status line and before any body byte, so the state recorded is the stream's
    // state at the body's first byte.
    if (serverIncrement != 0) {
        h.increment = serverIncrement;
        h.state = session.ServerReceiveState().State();
    } else {
        h.increment = NonZeroRandom();
        h.state = NonZeroRandom();
    }
    ZEL::CScrambler own(serverIncrement != 0 ? 0 : h.increment, h.state);
    unsigned char header[kCacheHeaderSize];
    // A fresh random R per file masks the stored increment and state.
    MakeCacheHeader(header, NonZeroRandom(), h);
    if (int err = out.Write(std::string_view(reinterpret_cast<const char*>(header), sizeof header))) {
        log.Error(ctx, "WriteFile error %d", tsl::WinErrorFromErrno(err));
        return -1;
    }

    char buffer[2000];
    unsigned long long received = 0;
    while (received < length) {
        // Never asks for more than the remaining length, so nothing past the body is read from the
        // connection.
        const int want = static_cast<int>(std::min<unsigned long long>(sizeof buffer, length - received));
        const int n = session.ServerReceive(buffer, 1, want, idle, false);
        if (n == -2)
            break;
        if (n <= 0) {
            // n == 0 is logged as a timeout.
            log.Error(ctx, "recv error %d", n == 0 ? tsl::WSAETIMEDOUT : tsl::WsaErrorFromErrno(errno));
            return -1;
        }
        own.Encode(buffer, static_cast<std::size_t>(n));
        if (int err = out.Write(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            log.Error(ctx, "WriteFile error %d", tsl::WinErrorFromErrno(err));
            return -1;
        }
        received += static_cast<unsigned long long>(n);
    }
    // A read loop ended by -2 before the full length counts as a reset connection.
    if (received != length) {
        log.Error(ctx, "recv error %d", tsl::WSAECONNRESET);
        return -1;
    }
    if (int err = out.Finish()) {
        log.Error(ctx, "WriteFile error %d", tsl::WinErrorFromErrno(err));
        return -1;
    }
    // A copy without the server's time is still whole: it is served now and, its time
    // differing, downloaded again at the next online request.
    if (DWORD err = tsl::SetFileWriteTime(out.TempPath(), serverTime, tsl::FileTimeNow()))
        log.Error(ctx, "SetFileTime error %d", err);
    if (int err = out.Commit()) {
        log.Error(ctx, "MoveFile error %d: '%s'", tsl::WinErrorFromErrno(err), cacheFile);
        return -1;
    }
    return static_cast<long long>(length);
}

void ServeCacheFile(ClientSession& session, const std::string& file, char letter)
{
    const tsl::UniqueFd in(tsl::sys::Open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        // A missing file or a non-folder in its path answers 558; other open errors answer 551
        // with the mapped code.
        if (errno == ENOENT || errno == ENOTDIR)
            session.ReplyFormat(558, "File not available");
        else
            session.ReplyFormat(551, "file open error %d", tsl::WinErrorFromErrno(errno));
        return;
    }
    ServeCacheFile(session, in.fd(), file, letter);
}

void ServeCacheFile(ClientSession& session, int fd, const std::string& file, char letter)
{
    auto& log = MainLog();
    struct stat st {};
    unsigned char header[kCacheHeaderSize];
    CacheHeader h;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kCacheHeaderSize)) {
        session.ReplyFormat(558, "File not available");
        return;
    }
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got != static_cast<ssize_t>(sizeof header)) {
        log.Error(session.LogContext(), "Cache-Read error %d '%s'", got < 0 ? tsl::WinErrorFromErrno(errno) : 38u,
                  file);
        session.ReplyFormat(558, "File not available");
        return;
    }
    if (!ParseCacheHeader(header, h)) {
        log.Error(session.LogContext(), "Cached file has wrong header: %s", file);
        session.ReplyFormat(558, "File not available");
        return;
    }
    // Example: a 100016-byte file has a 100000-byte body and a chunk of 65536, read as 65536 then
    // 34464. An empty body gives a chunk of 0 and only the 200 line.
    const std::uint64_t bodySize = static_cast<std::uint64_t>(st.st_size) - kCacheHeaderSize;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bodySize, kServeChunk));
    try {
        session.Body().Resize(chunk);
    } catch (const ClientError&) {
        session.ReplyFormat(510, "Memory overflow");
        return;
    }
    const std::uint64_t writeTime = tsl::TimespecToFileTime(st.st_mtim).value_or(0);
    log.Debug(session.LogContext(), "Cache read: %s %lu,%lu", file, High(writeTime), Low(writeTime));
    // After this line the client expects the body, so later failures are only logged and the send
    // stops.
    session.ReplyFormat(200, "%I64d %c %lu,%lu", static_cast<long long>(bodySize), letter, High(writeTime),
                        Low(writeTime));

    // The stored stream goes to the client's in one pass over each chunk.
    ZEL::CScrambler stored(h.increment, h.state);
    std::uint64_t left = bodySize;
    off_t offset = kCacheHeaderSize;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
        const ssize_t n = ::pread(fd, session.Body().data(), want, offset);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            log.Error(session.LogContext(), "GETF-Read error %d '%s'", tsl::WinErrorFromErrno(errno), file);
            return;
        }
        // A file that shrank since fstat ends the send early.
        if (n == 0)
            break;
        session.TransmitRekeyed(stored, session.Body().data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
        offset += n;
    }
}

void ClientSession::CmdGetf()
{
    std::string path = Arg(0);
    const std::string& flags = Arg(1);
    // A path that did not arrive whole, or that the STAT line could not carry whole, would
    // be asked for, fetched and cached under a name cut short: another file's.
    if (!IsSafeClientPath(path, ClientPathKind::File) || CommandCut() || !FitsStatLine(path, flags)) {
        ReplyFormat(550, "%d %s", 0, path);
        return;
    }
    std::string folder, name;
    {
        std::string copy = path;
        SplitCachePath(folder, name, copy);
    }
    // The proxy's own files are never cached: online they are relayed, offline refused.
    if (IsProxyOwnFile(folder, name)) {
        if (IsOnline())
            Relay();
        else
            ReplyFormat(550, "%d %s", 0, path);
        return;
    }
    const bool wantDev = flags.find('D') != std::string::npos;

    if (!IsOnline()) {
        // From here on `path` holds backslashes, as the replies show it.
        SplitCachePath(folder, name, path);
        std::uint64_t t = 0;
        // Order: with the D flag $$DEV, then production, then $$DEL; without it the list is P, P,
        // X.
        for (char letter : {wantDev ? 'D' : 'P', 'P', 'X'}) {
            const std::string file = VersionFile(folder, name, letter);
            if (IsRegularFile(file, &t)) {
                MainLog().Info(LogContext(), CachedLabel(letter), High(t), Low(t));
                ServeCacheFile(*this, file, letter);
                return;
            }
        }
        // Answers 2 when the folder is in the cache and 3 when not.
        ReplyFormat(550, "%d %s", MissingCopyError(folder), path);
        return;
    }

    std::string stat = "STAT " + path + " " + flags + " " + Arg(2);
    // The cut comes before "\r\n" is appended, so the line end is never lost.
    if (stat.size() > kStatLineMax)
        stat.resize(kStatLineMax);
    stat += "\r\n";
    ServerTransmit(std::string_view(stat));
    char buffer[257];
    // The answer may come in pieces: read on to its line end.
    const int got = ServerReceiveLine(buffer, 256, 1);
    if (got <= 0) {
        ReplyFormat(559, "%s", path);
        return;
    }
    std::string answer(buffer, static_cast<std::size_t>(got));
    if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0)
        answer.resize(answer.size() - 2);
    MainLog().Info(LogContext(), "STAT: %s", ZEL::EscapeLogText(answer));
    const StatAnswer stated = ParseStatAnswer(answer);

    SplitCachePath(folder, name, path);
    char letter = 0;
    // D only when the client asked for it and the server has it, else P, else X. Example: letters
    // "DX" without the D flag give 'X'.
    if (stated.ok) {
        if (wantDev && stated.letters.find('D') != std::string::npos)
            letter = 'D';
        else if (stated.letters.find('P') != std::string::npos)
            letter = 'P';
        else if (stated.letters.find('X') != std::string::npos)
            letter = 'X';
    }
    if (!letter) {
        ReplyFormat(550, "%d %s", tsl::ERROR_FILE_NOT_FOUND, path);
        return;
    }
    const std::string file = VersionFile(folder, name, letter);
    std::uint64_t cachedTime = 0;
    // A current copy is checked and served through one opening: the file checked is the file
    // sent, even when a fill of another session replaces it in between.
    tsl::UniqueFd current;
    if (IsRegularFile(file, &cachedTime)) {
        MainLog().Info(LogContext(), CachedLabel(letter), High(cachedTime), Low(cachedTime));
        // Only an exact time match serves the copy; any other time, older or newer, leads to a
        // refill.
        if (cachedTime == stated.time) {
            current = tsl::UniqueFd(tsl::sys::Open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (current && !IsUsableCacheFile(current.fd()))
                current = tsl::UniqueFd();
        }
    }
    if (current) {
        ServeCacheFile(*this, current.fd(), file, letter);
        return;
    }
    if (FillCache(*this, file, stat, stated.time) < 0) {
        ReplyFormat(558, "Fill cache failed");
        return;
    }
    // After a fill the file is opened again by name.
    ServeCacheFile(*this, file, letter);
}

} // namespace proxy
