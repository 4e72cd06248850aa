/*
 * Reads files whole and replaces them through WriteFileAtomic; a copy is a whole read followed by
 * a replace.
 */
#include "tslCommon/WholeFile.h"

#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl {

int ReplaceFileContents(const std::string& path, std::string_view data)
{
    // The file is the document itself, not a secret: readable like any other.
    return WriteFileAtomic(path, data, 0644);
}

int ReadWholeFile(const std::string& path, std::string& out)
{
    const UniqueFd file(sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return errno;
    const int fd = file.fd();
    struct stat st {};
    // The size is only a reservation hint, taken for regular files alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    int err = 0;
    // EINTR retries the read; any other error ends the loop and is returned, with `out` keeping
    // what was read before it.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return err;
}

int ReplaceFileWithCopy(const std::string& from, const std::string& to)
{
    std::string data;
    // A failed read returns before `to` is touched.
    if (int err = ReadWholeFile(from, data); err != 0)
        return err;
    return ReplaceFileContents(to, data);
}

} // namespace tsl
