#include "platform/atomicfile.h"
#include "platform/syscalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

int AtomicFile::Create(const std::string& target, mode_t mode, std::string_view mark)
{
    Discard();
    target_ = target;
    temp_ = TempTemplate(target, mark);
    mode_ = mode & ~ProcessUmask() & 07777;
    fd_.Reset(sys::MakeTemp(temp_.data(), O_CLOEXEC));
    if (!fd_) {
        const int err = errno;
        temp_.clear();
        return err;
    }
    // mkstemp makes 0600; the wanted mode is set before any byte is written.
    if (mode_ != 0600 && ::fchmod(fd_.fd(), mode_) != 0)
        return Fail(errno);
    return 0;
}

int AtomicFile::CreateUnnamed(const std::string& target, mode_t mode)
{
    Discard();
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const mode_t wanted = mode & ~ProcessUmask() & 07777;
    UniqueFd fd(sys::Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, wanted));
    if (!fd) {
        const int err = errno;
        // File systems without unnamed files say so in one of these ways.
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)
            return Create(target, mode);
        return err;
    }
    target_ = target;
    mode_ = wanted;
    unnamed_ = true;
    fd_ = std::move(fd);
    if (::fchmod(fd_.fd(), mode_) != 0)
        return Fail(errno);
    return 0;
}

// Gives the unnamed file a fresh hidden name beside the target, for the rename.
int AtomicFile::LinkUnnamed()
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.fd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TempTemplate(target_, ".");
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
    if (!fd_)
        return EBADF;
    if (int err = WriteAll(fd_.fd(), data))
        return Fail(err);
    return 0;
}

int AtomicFile::Finish()
{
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
    if (sys::Rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail(errno);
    temp_.clear();
    return 0;
}

void AtomicFile::Discard()
{
    fd_.Close();
    unnamed_ = false;
    if (!temp_.empty())
        sys::Unlink(temp_.c_str());
    temp_.clear();
}

int AtomicFile::Fail(int err)
{
    Discard();
    return err;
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
