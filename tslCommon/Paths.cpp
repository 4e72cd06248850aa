/*
 * Implements the path helpers declared in the header on top of POSIX calls, turning errno values
 * into Windows error numbers through tsl::WinErrorFromErrno. The narrow helpers first turn
 * backslashes into slashes and then collapse repeated slashes, either in a single pass (the folder
 * forms) or completely (the slash and relative forms). CreateDirectories recurses toward the root
 * only while mkdir reports a missing parent. DeleteDirectoryTree walks the tree through directory
 * descriptors, so symbolic links are unlinked rather than entered. IsNetworkPath, GetPathRoot and
 * GetFreeSpace recognise server paths by their shape alone, before any volume query.
 */
#include "tslCommon/Paths.h"

#include "platform/diskspace.h"
#include "platform/fd.h"
#include "platform/text.h"
#include "platform/winerror.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ZEL {

namespace {

bool IsSep(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// Length of "//server/share" at the start of a path (either separator), 0 when the path is not
// of that form. "\\?\" and "\\.\" are device forms, not servers.
size_t ServerShareLength(std::wstring_view p, bool needShare)
{
    // Exactly two leading separators are needed; a third, as in "///x", means no server. For
    // "//srv/share/x" the server ends at index 5, so without a share the result is 5 ("//srv") and
    // with one it is 11 ("//srv/share").
    if (p.size() < 3 || !IsSep(p[0]) || !IsSep(p[1]) || IsSep(p[2]))
        return 0;
    size_t i = 2;
    while (i < p.size() && !IsSep(p[i]))
        ++i;
    const std::wstring_view server = p.substr(2, i - 2);
    if (server == L"?" || server == L".")
        return 0;
    if (!needShare)
        return i;
    // "//srv" or "//srv//x" has no share name, so the share form yields 0.
    if (i + 1 >= p.size() || IsSep(p[i + 1]))
        return 0; // ends before the share
    size_t j = i + 1;
    while (j < p.size() && !IsSep(p[j]))
        ++j;
    return j;
}

void BackslashesToSlashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

// One left-to-right pass of "//" -> "/" (three in a row leave two).
void CollapseOnce(std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        // Skipping the next character drops only one of a pair: in "a///b" the third slash is
        // compared with the "b" after it, so the result is "a//b".
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/')
            ++i;
    }
    path.swap(out);
}

std::string FolderNormalized(std::string_view path)
{
    std::string p(path);
    BackslashesToSlashes(p);
    CollapseOnce(p);
    return p;
}

// `missingParent` tells a missing parent (worth creating) from a file standing in the way;
// both are "path not found" as on Windows.
std::uint32_t MakeOneFolder(const std::string& path, bool* missingParent = nullptr)
{
    // The 0777 mode is narrowed by the process umask.
    if (::mkdir(path.c_str(), 0777) == 0)
        return tsl::ERROR_SUCCESS;
    const int err = errno;
    if (missingParent)
        *missingParent = err == ENOENT;
    // ENOTDIR, a file where a folder should be, maps to the same number but leaves missingParent
    // false, so CreateDirectories does not try to build parents for it.
    if (err == ENOENT || err == ENOTDIR)
        return tsl::ERROR_PATH_NOT_FOUND;
    return tsl::WinErrorFromErrno(err);
}

std::uint32_t DeleteTreeAt(int parentFd, const char* name)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, and openat resolves the name against the
    // parent already opened, so a link is never entered.
    tsl::UniqueFd owned(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!owned)
        return tsl::WinErrorFromErrno(errno);
    DIR* dir = ::fdopendir(owned.fd());
    if (!dir)
        return tsl::WinErrorFromErrno(errno);
    // Once fdopendir succeeds, the DIR stream owns the descriptor and closedir closes it, so it is
    // released from UniqueFd to avoid a second close; if fdopendir fails, UniqueFd still closes
    // it.
    const int fd = owned.Release(); // the stream closes it now
    std::uint32_t rc = tsl::ERROR_SUCCESS;
    // The walk stops at the first failure and returns that error, leaving the rest in place; each
    // nesting level keeps one descriptor open while its children are processed.
    while (rc == tsl::ERROR_SUCCESS) {
        // readdir returns null both at the end and on error; errno is cleared first so that only a
        // real error sets rc.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0)
                rc = tsl::WinErrorFromErrno(errno);
            break;
        }
        const std::string_view n(e->d_name);
        if (n == "." || n == "..")
            continue;
        bool isDir = e->d_type == DT_DIR;
        // Where d_type is not filled in, fstatat without following links decides; a failed stat
        // counts as not a folder, so unlinkat then reports the error.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            // The children are emptied first, then the empty folder is removed with AT_REMOVEDIR.
            rc = DeleteTreeAt(fd, e->d_name);
            if (rc == tsl::ERROR_SUCCESS && ::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0)
                rc = tsl::WinErrorFromErrno(errno);
        } else if (::unlinkat(fd, e->d_name, 0) != 0) {
            rc = tsl::WinErrorFromErrno(errno);
        }
    }
    ::closedir(dir);
    return rc;
}

} // namespace

std::uint32_t CreateDirectories(std::string_view path, bool isFile, std::chrono::milliseconds retryWait)
{
    std::string p(path);
    BackslashesToSlashes(p);
    // For a file only the last component is dropped, so "a/b/f.txt" becomes "a/b"; a path with no
    // "/", or whose only "/" is at the start, is kept whole.
    if (isFile) {
        const size_t last = p.rfind('/');
        if (last != std::string::npos && last != 0)
            p.erase(last);
    }
    // One trailing "/" is removed so that mkdir and the parent search see the folder name; "/"
    // itself stays.
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();

    bool missingParent = false;
    std::uint32_t rc = MakeOneFolder(p, &missingParent);
    // Only access denied is retried, once, after retryWait.
    if (rc == tsl::ERROR_ACCESS_DENIED) {
        std::this_thread::sleep_for(retryWait);
        rc = MakeOneFolder(p, &missingParent);
    }
    // Parents are built only when mkdir reported ENOENT; success, 183 and other errors return
    // unchanged.
    if (rc != tsl::ERROR_PATH_NOT_FOUND || !missingParent)
        return rc;
    const size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0)
        return tsl::ERROR_PATH_NOT_FOUND;
    // The recursion climbs one component at a time: for "a/b/c" with "a" missing it tries "a/b",
    // then "a", then creates "a/b" and "a/b/c" on the way back.
    const std::uint32_t parent = CreateDirectories(std::string_view(p).substr(0, last), false, retryWait);
    // A parent that another thread created meanwhile is as good as one we created.
    if (parent != tsl::ERROR_SUCCESS && parent != tsl::ERROR_ALREADY_EXISTS)
        return parent;
    // This last attempt gets no access-denied retry.
    return MakeOneFolder(p);
}

std::uint32_t DeleteDirectoryTree(std::string_view folder)
{
    std::string p(folder);
    BackslashesToSlashes(p);
    // All trailing slashes go so that lstat sees a link itself; a trailing slash would resolve
    // through it.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    // lstat does not follow links, so a link to a folder is handled below and its target is left
    // alone.
    if (::lstat(p.c_str(), &st) != 0)
        return errno == ENOENT ? tsl::ERROR_SUCCESS : tsl::WinErrorFromErrno(errno);
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes; what it points to stays.
        return ::unlink(p.c_str()) == 0 ? tsl::ERROR_SUCCESS : tsl::WinErrorFromErrno(errno);
    }
    const std::uint32_t rc = DeleteTreeAt(AT_FDCWD, p.c_str());
    if (rc != tsl::ERROR_SUCCESS)
        return rc;
    return ::rmdir(p.c_str()) == 0 ? tsl::ERROR_SUCCESS : tsl::WinErrorFromErrno(errno);
}

void NormalizeFolderPath(std::string& path)
{
    path = FolderNormalized(path);
    // Only one trailing slash goes: "a//" collapses to "a/" and then becomes "a", and "/" becomes
    // empty.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
}

void NormalizeSlashes(std::string& path)
{
    BackslashesToSlashes(path);
    std::string out;
    out.reserve(path.size());
    // Unlike CollapseOnce, this turns any run of slashes into one: "a///b" gives "a/b".
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out += c;
    path.swap(out);
}

void NormalizeRelativePath(std::string& path)
{
    NormalizeSlashes(path);
    // After NormalizeSlashes at most one leading slash remains.
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
}

bool IsSafeClientPath(std::string_view path, ClientPathKind kind)
{
    const auto isSep = [](char c) { return c == '/' || c == '\\'; };
    // Two leading separators of either kind form a server or device path.
    if (path.size() >= 2 && isSep(path[0]) && isSep(path[1]))
        return false;
    if (kind == ClientPathKind::File && (path.empty() || isSep(path.back())))
        return false;
    if (kind == ClientPathKind::Name && path.empty())
        return false;
    std::size_t start = 0;
    // i runs up to path.size() inclusive so the segment after the last separator is checked too;
    // empty segments from leading, trailing or repeated separators pass. "a/.." fails at the end,
    // and "a/b/" passes as a Container.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            const unsigned char c = static_cast<unsigned char>(path[i]);
            // The test is per byte, so UTF-8 bytes of 0x80 and above pass.
            if (c == ':' || c < 0x20 || c == 0x7F)
                return false;
            if (!isSep(path[i]))
                continue;
            if (kind == ClientPathKind::Name)
                return false;
        }
        const std::string_view segment = path.substr(start, i - start);
        if (segment == "." || segment == "..")
            return false;
        start = i + 1;
    }
    return true;
}

std::optional<std::string> JoinClientPath(std::string_view root, std::string_view path, ClientPathKind kind)
{
    if (!IsSafeClientPath(path, kind))
        return std::nullopt;
    std::string relative(path);
    NormalizeRelativePath(relative);
    // root is not altered: root "/cache/" with "\x\y" gives "/cache/x/y".
    return std::string(root) + relative;
}

std::string NormalizedCopy(std::string_view path)
{
    std::string p(path);
    NormalizeSlashes(p);
    return p;
}

std::string GetLastPathPart(std::string_view path)
{
    const std::string p = FolderNormalized(path);
    const size_t last = p.rfind('/');
    // With no slash the input comes back unchanged; a trailing slash gives an empty result.
    return last == std::string::npos ? std::string(path) : p.substr(last + 1);
}

std::string GetPathHead(std::string_view path)
{
    const std::string p = FolderNormalized(path);
    const size_t last = p.rfind('/');
    // "a/b/c" gives "a/b"; "/a" gives an empty string because its only slash is at index 0.
    return last == std::string::npos ? std::string(path) : p.substr(0, last);
}

int RemoveFirstPathPart(std::string& path)
{
    path = FolderNormalized(path);
    // A leading slash belongs to the first component: "/a/b" is searched from index 1, "/a/" is
    // erased and the result is 1 for "b".
    const size_t next = path.find('/', path.empty() || path[0] != '/' ? 0 : 1);
    if (next == std::string::npos)
        return -1;
    path.erase(0, next + 1);
    return static_cast<int>(path.size());
}

std::wstring ToWideString(std::string_view text)
{
    return tsl::NarrowToWide(text);
}

void ToWideString(std::string_view text, std::wstring& out)
{
    out = tsl::NarrowToWide(text);
}

std::string ToDiskPath(std::wstring_view path)
{
    std::string p = tsl::WideToNarrow(path);
    BackslashesToSlashes(p);
    return p;
}

std::wstring JoinPath(std::wstring_view first, std::wstring_view second)
{
    if (first.empty())
        return std::wstring(second);
    if (second.empty())
        return std::wstring(first);
    std::wstring out(first);
    // At most one separator is added, so a second part starting with "/" after a first ending in
    // one yields "//".
    if (!IsSep(out.back()))
        out += L'/';
    out += second;
    return out;
}

std::wstring MakeLongPath(std::wstring_view path)
{
    return std::wstring(path);
}

std::wstring GetFileNamePart(std::wstring_view path)
{
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1]))
        --i;
    return std::wstring(path.substr(i));
}

std::wstring GetExtension(std::wstring_view path)
{
    const std::wstring name = GetFileNamePart(path);
    // Only the file name is searched, so a dot in a folder name is ignored: "a.tar.gz" gives "gz"
    // and ".profile" gives "profile".
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring RemoveFileName(std::wstring_view path)
{
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1]))
        --i;
    // i points one past the last separator: "/a" gives i 1 and keeps "/", and "a/b/" gives "a/b"
    // because its last component is empty.
    if (i == 0)
        return {};
    if (i == 1)
        return std::wstring(path.substr(0, 1)); // the root stays
    return std::wstring(path.substr(0, i - 1));
}

bool PathExists(std::wstring_view path)
{
    struct stat st {};
    // stat follows links, so a dangling link counts as missing.
    return !path.empty() && ::stat(ToDiskPath(path).c_str(), &st) == 0;
}

bool IsNetworkPath(std::wstring_view path)
{
    // A path starting with two separators is judged by its form alone: "//srv" counts as network
    // and "//?/x" does not, with no volume query either way.
    if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1]))
        return ServerShareLength(path, false) != 0;
    if (path.empty())
        return false;
    const tsl::VolumeInfo v = tsl::CurrentDiskSpaceProvider().Query(ToDiskPath(path));
    return v.error == 0 && v.network;
}

std::wstring GetPathRoot(std::wstring_view path)
{
    if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
        const size_t n = ServerShareLength(path, true);
        if (n != 0)
            return std::wstring(path.substr(0, n));
        // "//srv" without a share yields empty; device forms such as "//./x" fall through to the
        // mount point lookup.
        if (ServerShareLength(path, false) != 0)
            return {};
    }
    if (path.empty())
        return {};
    return tsl::NarrowToWide(tsl::MountPointOf(ToDiskPath(path)).string());
}

std::int64_t GetFreeSpace(std::wstring_view folder)
{
    // A server path is not measured: asking an unreachable server could hang.
    if (folder.size() >= 2 && IsSep(folder[0]) && IsSep(folder[1]) && ServerShareLength(folder, false) != 0)
        return kFreeSpaceNetworkPath;
    if (folder.empty())
        return kFreeSpaceFolderMissing;
    const tsl::VolumeInfo v = tsl::CurrentDiskSpaceProvider().Query(ToDiskPath(folder));
    // A missing folder, or a file standing in the path, maps to -1; any other query error maps to
    // -3.
    if (v.error == ENOENT || v.error == ENOTDIR)
        return kFreeSpaceFolderMissing;
    if (v.error != 0)
        return kFreeSpaceQueryFailed;
    if (v.network)
        return kFreeSpaceNetworkPath;
    return v.freeBytes;
}

} // namespace ZEL
