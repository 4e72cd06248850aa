/*
 * Checks that tsl::UniqueFd closes a descriptor once, by its last owner, and that WriteAll sends a
 * whole buffer through a small pipe or returns the errno that stopped it, along with the count
 * already sent. Whether a descriptor is open is probed from outside the class through fcntl.
 */
#include "platform/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool IsOpen(int fd)
{
    // F_GETFD fails with EBADF on a number that names no open descriptor, so -1 here means closed.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosedOnceByItsLastOwner)
{
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    const int readEnd = p[0], writeEnd = p[1];
    {
        tsl::UniqueFd a(readEnd);
        tsl::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.fd(), readEnd);
        tsl::UniqueFd c;
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_TRUE(IsOpen(readEnd));
        c.Reset(writeEnd); // the one held is closed, the new one taken
        EXPECT_FALSE(IsOpen(readEnd));
        EXPECT_EQ(c.fd(), writeEnd);
    }
    // Leaving the block destroyed c, which by then held writeEnd.
    EXPECT_FALSE(IsOpen(writeEnd));

    // Release gives it up without closing; Close reports close's errno.
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    tsl::UniqueFd kept(p[0]);
    EXPECT_EQ(kept.Release(), p[0]);
    EXPECT_EQ(kept.Close(), 0); // nothing held
    EXPECT_TRUE(IsOpen(p[0]));
    ::close(p[0]);
    tsl::UniqueFd stale(p[0]);
    // p[0] was already closed by hand, so close itself fails and its errno is returned; the object
    // still gives up the number.
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.valid());
    tsl::UniqueFd other(p[1]);
}

TEST(WriteAll, WholeThroughAPipeAndErrorsWithWhatWentOut)
{
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    tsl::UniqueFd readEnd(p[0]), writeEnd(p[1]);
    // With a 4096-byte pipe, the 1 MiB buffer needs many partial writes, each waiting for the
    // reader to make room.
    ASSERT_GT(::fcntl(writeEnd.fd(), F_SETPIPE_SZ, 4096), 0); // many short writes
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    std::string got;
    std::thread reader([&] {
        char buf[1000];
        for (ssize_t n; (n = ::read(readEnd.fd(), buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
    });
    std::size_t written = 0;
    EXPECT_EQ(tsl::WriteAll(writeEnd.fd(), data, &written), 0);
    EXPECT_EQ(written, data.size());
    // Closing the write end gives the reader end of file; without it, read would block and join
    // would never return.
    writeEnd.Close();
    reader.join();
    EXPECT_TRUE(got == data) << got.size();

    // No reader: what fits goes out, then EPIPE (the signal ignored).
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    tsl::UniqueFd in(p[0]), out(p[1]);
    ASSERT_EQ(::fcntl(out.fd(), F_SETFL, O_NONBLOCK), 0);
    std::size_t fits = 0;
    // The pipe is non-blocking and nobody reads, so it fills, the next write would block, and fits
    // holds what went in before that.
    EXPECT_EQ(tsl::WriteAll(out.fd(), data, &fits), EAGAIN);
    EXPECT_GT(fits, 0u);
    EXPECT_LT(fits, data.size());
    in.Close();
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(tsl::WriteAll(out.fd(), "x", &written), EPIPE);
    std::signal(SIGPIPE, old);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(tsl::WriteAll(in.fd(), "x"), EBADF);
}

} // namespace
