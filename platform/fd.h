// One owned file descriptor, and the one loop that writes a whole buffer to a descriptor.
#pragma once
#include <cstddef>
#include <string_view>

namespace tsl {

// Closed once, by its owner; moving hands the descriptor on.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int Release();
    // 0, or the errno of close (the descriptor is gone either way).
    int Close();
    // Closes the one held and takes `fd`.
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Writes all of `data`, going on after short writes and EINTR: 0, or the errno of the failed
// write (EIO when it took nothing). `written` gets the bytes that went out. Async-signal-safe;
// for sockets, whose waits and time-outs differ, net::SendAll.
int WriteAll(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);
inline int WriteAll(int fd, std::string_view data, std::size_t* written = nullptr)
{
    return WriteAll(fd, data.data(), data.size(), written);
}

} // namespace tsl
