#include "platform/atomicfile.h"
#include "platform/syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl {

namespace {

// The process umask without changing it: the kernel shows it in /proc; elsewhere it is read by
// setting and restoring it under a lock.
mode_t ProcessUmask()
{
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(value);
    }
    static std::mutex lock;
    std::lock_guard guard(lock);
    const mode_t old = ::umask(077);
    ::umask(old);
    return old;
}

// "<folder>/.<name><mark>XXXXXX": hidden, in the target's folder so that rename never crosses a
// file system. A long name is shortened (at a character start) so the temporary name still fits.
std::string TempTemplate(const std::string& target, std::string_view mark)
{
    const std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    constexpr std::size_t kRoom = 200;
    if (name.size() > kRoom) {
        std::size_t cut = kRoom;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return folder + "." + name + std::string(mark) + "XXXXXX";
}

// The path a replace writes to: `target`, or with `followLink` the file a link there names.
// `*exists` tells whether that path names something (a link not followed does not count: it is
// replaced, never written through); its stat is in `*st`.
std::string Resolve(const std::string& target, bool followLink, struct stat* st, bool* exists)
{
    *exists = false;
    if (::lstat(target.c_str(), st) != 0)
        return target;
    if (!S_ISLNK(st->st_mode)) {
        *exists = true;
        return target;
    }
    if (!followLink)
        return target; // the link itself is replaced
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real)
        return target; // a link to nothing is replaced itself
    std::string path(real);
    std::free(real);
    *exists = ::stat(path.c_str(), st) == 0;
    return path;
}

} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

int AtomicFile::Create(const std::string& target, mode_t mode, std::string_view mark)
{
    ReplaceOptions options;
    options.mark = mark;
    return Open(target, mode, options, false);
}

int AtomicFile::CreateUnnamed(const std::string& target, mode_t mode)
{
    return Open(target, mode, ReplaceOptions{}, true);
}

int AtomicFile::CreateUnnamed(const std::string& target, mode_t mode, const ReplaceOptions& options)
{
    return Open(target, mode, options, true);
}

int AtomicFile::Open(const std::string& target, mode_t mode, const ReplaceOptions& options, bool unnamed)
{
    Discard();
    struct stat old {};
    bool exists = false;
    const std::string path = Resolve(target, options.followLink, &old, &exists);
    // Replacing a file the process may not write would grant what its mode refuses.
    if (exists && S_ISREG(old.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    const bool keep = exists && S_ISREG(old.st_mode) && options.keepAttributes;
    const mode_t wanted = keep ? (old.st_mode & 0777) : (mode & ~ProcessUmask() & 07777);
    target_ = path;
    mark_ = std::string(options.mark);

    int err = 0;
    if (unnamed) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        fd_.Reset(sys::Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, wanted));
        err = fd_ ? 0 : errno;
        // File systems without unnamed files say so in one of these ways.
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
            unnamed = false;
        else
            unnamed_ = err == 0;
    }
    if (!unnamed) {
        temp_ = TempTemplate(path, mark_);
        fd_.Reset(sys::MakeTemp(temp_.data(), O_CLOEXEC));
        err = fd_ ? 0 : errno;
        if (err)
            temp_.clear();
    }
    if (err) {
        // A folder that takes no new name: an existing file the process may write takes the
        // contents in place, at Commit.
        if ((err == EACCES || err == EPERM) && options.inPlace && exists && S_ISREG(old.st_mode)) {
            inPlace_ = open_ = true;
            return 0;
        }
        target_.clear();
        return err;
    }
    open_ = true;
    mode_ = wanted;
    if (keep && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // The owner where the process may give it (root), else the group where it is one of
        // the process's groups; the file stays the process's own otherwise.
        if (::fchown(fd_.fd(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd_.fd(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            // neither: the new file is the process's own
        }
    }
    // mkstemp makes 0600; the wanted mode is set before any byte is written (and after the
    // owner, whose change may clear bits).
    if (::fchmod(fd_.fd(), mode_) != 0)
        return Fail(errno);
    return 0;
}

// Gives the unnamed file a fresh hidden name beside the target, for the rename.
int AtomicFile::LinkUnnamed()
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.fd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TempTemplate(target_, mark_);
        // mkstemp's letters without its file: linkat makes the name and refuses one that exists.
        static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return errno ? errno : EIO;
        for (int i = 0; i < 6; ++i)
            name[name.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            unnamed_ = false;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int AtomicFile::Write(std::string_view data)
{
    if (inPlace_) {
        if (!open_)
            return EBADF;
        held_.append(data);
        return 0;
    }
    if (!fd_)
        return EBADF;
    if (int err = WriteAll(fd_.fd(), data))
        return Fail(err);
    return 0;
}

int AtomicFile::Finish()
{
    if (inPlace_) {
        open_ = false;
        return 0;
    }
    if (!fd_)
        return temp_.empty() ? EBADF : 0;
    if (sys::Fsync(fd_.fd()) != 0)
        return Fail(errno);
    if (unnamed_) {
        if (int err = LinkUnnamed())
            return Fail(err);
    }
    if (int err = fd_.Close())
        return Fail(err);
    return 0;
}

int AtomicFile::Commit()
{
    if (int err = Finish())
        return err;
    if (inPlace_)
        return CommitInPlace();
    if (sys::Rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail(errno);
    temp_.clear();
    return 0;
}

void AtomicFile::Discard()
{
    fd_.Close();
    unnamed_ = false;
    inPlace_ = open_ = false;
    held_.clear();
    held_.shrink_to_fit();
    if (!temp_.empty())
        sys::Unlink(temp_.c_str());
    temp_.clear();
}

int AtomicFile::Fail(int err)
{
    Discard();
    return err;
}

// The held contents over the existing file, from its start. Every byte of the new contents is
// known and the space for them reserved before the first old byte changes; a write, the cut to
// length or the flush failing puts the old contents back (where the process may read them) and
// gives the error.
int AtomicFile::CommitInPlace()
{
    const std::string data = std::move(held_);
    Discard();
    bool readable = true;
    UniqueFd fd(sys::Open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == EACCES) {
        readable = false;
        fd.Reset(sys::Open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    if (!fd)
        return errno;
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    std::string before;
    if (readable) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.fd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            before.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const off_t need = static_cast<off_t>(std::max<std::size_t>(data.size(), static_cast<std::size_t>(st.st_size)));
    if (need > 0 && ::fallocate(fd.fd(), FALLOC_FL_KEEP_SIZE, 0, need) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    auto put = [&fd](std::string_view contents) -> int {
        if (::lseek(fd.fd(), 0, SEEK_SET) != 0)
            return errno;
        if (int err = WriteAll(fd.fd(), contents))
            return err;
        if (::ftruncate(fd.fd(), static_cast<off_t>(contents.size())) != 0)
            return errno;
        return sys::Fsync(fd.fd()) == 0 ? 0 : errno;
    };
    const int err = put(data);
    if (err != 0 && readable)
        put(before);
    return err;
}

int RemoveLeftovers(const std::string& target, const ReplaceOptions& options)
{
    // Without a mark of the caller's own the names may as well be the user's.
    if (options.mark.empty() || options.mark == ".")
        return 0;
    struct stat st {};
    bool exists = false;
    const std::string path = Resolve(target, options.followLink, &st, &exists);
    std::string prefix = TempTemplate(path, options.mark);
    prefix.resize(prefix.size() - 6);
    const std::size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : prefix.substr(0, slash);
    const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() != start.size() + 6 || !name.starts_with(start))
            continue;
        // mkstemp's letters, whatever the locale.
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            }))
            continue;
        const std::string file = (slash == std::string::npos ? std::string() : folder + "/") + std::string(name);
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        if (sys::Unlink(file.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

int WriteFileAtomic(const std::string& target, std::string_view data, mode_t mode)
{
    AtomicFile file;
    if (int err = file.Create(target, mode))
        return err;
    if (int err = file.Write(data))
        return err;
    return file.Commit();
}

int MoveFileOver(const std::string& from, const std::string& target)
{
    return sys::Rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace tsl
