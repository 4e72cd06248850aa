#include "tslCommon/SecretInput.h"

#include "platform/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ZEL {

namespace {

// Echo off on a terminal for as long as the object lives.
class NoEcho {
public:
    explicit NoEcho(int fd) : fd_(fd)
    {
        if (::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho()
    {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// The first line of fd, up to maxLength bytes; false when it is longer or cannot be read.
bool ReadFirstLine(int fd, std::size_t maxLength, std::string& line, std::string& error)
{
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1); // byte by byte: nothing behind the line is taken
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0 || c == '\n')
            break;
        if (line.size() > maxLength) { // room for a CR before the LF
            error = tsl::Format("the line is longer than %d characters", int(maxLength));
            return false;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLength) {
        error = tsl::Format("the line is longer than %d characters", int(maxLength));
        return false;
    }
    if (line.find('\0') != std::string::npos) {
        error = "the line holds a zero byte";
        return false;
    }
    return true;
}

} // namespace

bool ReadSecret(const std::string& source, std::size_t maxLength, std::string& secret, std::string& error,
                const char* prompt)
{
    secret.clear();
    std::string line;
    bool ok;
    if (source == "-") {
        const bool terminal = ::isatty(STDIN_FILENO);
        if (terminal && prompt) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
        }
        {
            NoEcho quiet(STDIN_FILENO);
            ok = ReadFirstLine(STDIN_FILENO, maxLength, line, error);
        }
        if (terminal)
            std::fputs("\n", stderr); // the typed line end was not echoed
        if (!ok)
            error = "standard input: " + error;
    } else {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = "'" + source + "': " + std::strerror(errno);
            return false;
        }
        ok = ReadFirstLine(fd, maxLength, line, error);
        ::close(fd);
        if (!ok)
            error = "'" + source + "': " + error;
    }
    if (ok)
        secret.swap(line);
    std::fill(line.begin(), line.end(), '\0');
    return ok;
}

void HideArgumentText(int argc, char** argv, int index, std::size_t keep)
{
    if (index < 0 || index >= argc || !argv[index])
        return;
    char* const text = argv[index];
    const std::size_t length = std::strlen(text);
    if (keep >= length)
        return;
    const std::size_t removed = length - keep;
    bool contiguous = true;
    for (int j = index; j + 1 < argc && contiguous; ++j)
        contiguous = argv[j + 1] && argv[j + 1] == argv[j] + std::strlen(argv[j]) + 1;
    if (!contiguous) {
        std::memset(text + keep, 0, removed);
        return;
    }
    char* const end = argv[argc - 1] + std::strlen(argv[argc - 1]) + 1;
    // The rest of the block (this argument's NUL and every argument behind it) moves up over
    // the hidden text; what is left free at the end, the hidden text's length, becomes zeros.
    std::memmove(text + keep, text + length, std::size_t(end - (text + length)));
    std::memset(end - removed, 0, removed);
    for (int j = index + 1; j < argc; ++j)
        argv[j] -= removed;
}

} // namespace ZEL
