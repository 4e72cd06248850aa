/*
 * Implements the files and the line protocol of the service channel. It checks names, builds paths
 * below the machine root, and connects or binds Unix sockets even for paths longer than sun_path.
 * Reply and history lines are space-separated decimal numbers in one fixed order, written by
 * StatusText-based formatters and read back by ParseNumber and ParseStatus. Request connects to a
 * service's socket, sends one line and reads one answer line through ReadLine under
 * RequestTimeout.
 */
#include "platform/service_channel.h"

#include "platform/fd.h"
#include "platform/machine.h"
#include "platform/net.h"
#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tsl {

namespace svc {
namespace fs = std::filesystem;

std::chrono::milliseconds RequestTimeout()
{
    // How long the manager side waits for a service to take up a start or answer a control.
    return std::chrono::seconds(30);
}

// The length is counted in bytes, and bytes above 0x7F are allowed, so UTF-8 names pass. ".x",
// "a/b" and names with control characters are refused.
bool ValidServiceName(std::string_view name)
{
    if (name.empty() || name.size() > 256 || name.front() == '.')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

fs::path RunFolder()
{
    return MachineRoot() / "run" / "services";
}

// The name is lower-cased, so "Foo" and "foo" share the same files.
fs::path ServiceFile(std::string_view name, std::string_view suffix)
{
    return RunFolder() / (AsciiLower(std::string(name)) + std::string(suffix));
}

fs::path ServiceOutputFile(std::string_view name)
{
    return MachineRoot() / "log" / "services" / (AsciiLower(std::string(name)) + ".log");
}

namespace {

// sun_path holds 107 characters; a longer path is reached through its open folder.
template <class Op>
int WithUnixAddress(const fs::path& path, int& err, Op op)
{
    err = 0;
    tsl::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        err = errno;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string text = path.string();
    tsl::UniqueFd dirFd;
    if (text.size() >= sizeof(addr.sun_path)) {
        dirFd.Reset(open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dirFd) {
            err = errno;
            return -1;
        }
        text = "/proc/self/fd/" + std::to_string(dirFd.fd()) + "/" + path.filename().string();
        if (text.size() >= sizeof(addr.sun_path)) {
            err = ENAMETOOLONG;
            return -1;
        }
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    if (op(fd.fd(), reinterpret_cast<sockaddr*>(&addr), socklen_t(sizeof(addr))) != 0) {
        err = errno;
        return -1;
    }
    // Release hands the socket to the caller. On every failure path above, the UniqueFd closes it.
    return fd.Release();
}

// Skips leading spaces and parses one decimal number, which must end at a space or at the end of
// the text. For example, " 12 x" gives 12 and leaves " x", while "12x" fails. On success, `rest`
// is left just past the number.
template <class T>
bool ParseNumber(std::string_view& rest, T& out)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    if (ec != std::errc() || p == rest.data())
        return false;
    rest.remove_prefix(std::size_t(p - rest.data()));
    return rest.empty() || rest.front() == ' ';
}

// The field order must match StatusText, since each is the other's inverse.
bool ParseStatus(std::string_view& rest, SERVICE_STATUS& s)
{
    return ParseNumber(rest, s.dwServiceType) && ParseNumber(rest, s.dwCurrentState) &&
           ParseNumber(rest, s.dwControlsAccepted) && ParseNumber(rest, s.dwWin32ExitCode) &&
           ParseNumber(rest, s.dwServiceSpecificExitCode) && ParseNumber(rest, s.dwCheckPoint) &&
           ParseNumber(rest, s.dwWaitHint);
}

std::string StatusText(const SERVICE_STATUS& s)
{
    return std::to_string(s.dwServiceType) + " " + std::to_string(s.dwCurrentState) + " " +
           std::to_string(s.dwControlsAccepted) + " " + std::to_string(s.dwWin32ExitCode) + " " +
           std::to_string(s.dwServiceSpecificExitCode) + " " + std::to_string(s.dwCheckPoint) + " " +
           std::to_string(s.dwWaitHint);
}

} // namespace

int ConnectUnix(const fs::path& path, int& err)
{
    return WithUnixAddress(path, err, [](int fd, sockaddr* a, socklen_t n) { return connect(fd, a, n); });
}

int BindUnix(const fs::path& path, int& err)
{
    return WithUnixAddress(path, err, [](int fd, sockaddr* a, socklen_t n) { return bind(fd, a, n); });
}

std::string FormatReply(const Reply& r)
{
    return std::to_string(r.error) + " " + StatusText(r.status) + " " + std::to_string(r.pid) + "\n";
}

// Text left over after the pid makes the whole line invalid.
std::optional<Reply> ParseReply(std::string_view line)
{
    Reply r;
    if (!ParseNumber(line, r.error) || !ParseStatus(line, r.status) || !ParseNumber(line, r.pid) || !line.empty())
        return std::nullopt;
    return r;
}

// The deadline covers every wait together. Bytes after the first newline in a chunk are dropped. A
// line that passes kMaxLine without a newline fails with -1.
int ReadLine(int fd, int timeoutMs, std::string& line)
{
    line.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[kMaxLine];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return 0;
        int w = net::WaitReadable(fd, int(left.count()));
        if (w == 0)
            return 0;
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        line.append(buf, std::size_t(n));
        if (auto nl = line.find('\n'); nl != std::string::npos) {
            line.resize(nl);
            return 1;
        }
        if (line.size() > kMaxLine)
            return -1;
    }
}

DWORD Request(std::string_view name, std::string_view request, Reply& reply)
{
    int err = 0;
    int fd = ConnectUnix(ServiceFile(name, ".sock"), err);
    if (fd < 0)
        return ERROR_SERVICE_NOT_ACTIVE; // no socket, or a stale one: stopped
    net::Socket s(fd);
    std::string line;
    if (net::SendAll(fd, std::string(request) + "\n") != 0)
        return ERROR_SERVICE_NOT_ACTIVE;
    long long ms = RequestTimeout().count();
    // The timeout is clamped to the largest int that ReadLine accepts.
    int got = ReadLine(fd, int(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms), line);
    if (got == 0)
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    if (got < 0)
        return ERROR_SERVICE_NOT_ACTIVE; // closed while stopping
    auto parsed = ParseReply(line);
    if (!parsed)
        return ERROR_INVALID_DATA;
    reply = *parsed;
    return ERROR_SUCCESS;
}

std::string FormatHistoryLine(long pid, const SERVICE_STATUS& s)
{
    return std::to_string(pid) + " " + StatusText(s) + "\n";
}

// A missing file gives an empty list, and a malformed line is skipped.
std::vector<ServiceStatusRecord> ReadHistory(std::string_view name)
{
    std::vector<ServiceStatusRecord> out;
    std::ifstream in(ServiceFile(name, ".status"));
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        ServiceStatusRecord r;
        if (ParseNumber(rest, r.pid) && ParseStatus(rest, r.status) && rest.empty())
            out.push_back(r);
    }
    return out;
}

} // namespace svc
} // namespace tsl
