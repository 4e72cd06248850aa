/*
 * Implements the moves and closing of UniqueFd and the WriteAll loop. WriteAll calls sys::Write
 * until the whole buffer is out, retries on EINTR and reports a write that took nothing as EIO.
 */
#include "platform/fd.h"
#include "platform/syscalls.h"

#include <cerrno>
#include <unistd.h>

namespace tsl {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept
{
    if (this != &o)
        Reset(o.Release());
    return *this;
}

int UniqueFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::Close()
{
    if (fd_ < 0)
        return 0;
    const int rc = ::close(Release());
    return rc == 0 ? 0 : errno;
}

void UniqueFd::Reset(int fd)
{
    // Closing is skipped when `fd` is the descriptor already held, so Reset(fd()) keeps that
    // descriptor open instead of closing the one it then stores.
    if (fd_ >= 0 && fd_ != fd)
        Close();
    fd_ = fd;
}

int WriteAll(int fd, const void* data, std::size_t size, std::size_t* written)
{
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = sys::Write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return err;
}

} // namespace tsl
