// The system calls that the programs make for files, sockets and threads, through one table
// that a test can override to make a call fail. The platform, the common library and the
// programs call these in place of the bare calls, so that a test reaches every failure branch
// (a full disk, an interrupted call, a short write, no thread to be had) without a real fault.
//
// Outside tests the table holds the system's own calls and costs one load and one indirect call.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <time.h>
#include <utility>

namespace tsl::sys {

enum class Call : unsigned {
    Open,
    Write,
    Fsync,
    Rename,
    Unlink,
    Socket,
    Accept,
    Connect,
    Send,
    Recv,
    ThreadStart,
    SetTimes
};
inline constexpr std::size_t kCallCount = 12;
// "open", "write", ... as a test names the call in its messages.
const char* CallName(Call call);

// What a thread runs; the table's thread start takes it over.
struct ThreadBody {
    virtual ~ThreadBody() = default;
    virtual void Run() = 0;
};

// The system's call shapes. accept takes accept4's flags; threadStart starts `body` in `out` and
// gives 0 or the errno (EAGAIN when the system has no thread to give), leaving `body` with the
// caller when it fails.
struct Table {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*socket)(int domain, int type, int protocol);
    int (*accept)(int fd, sockaddr* addr, socklen_t* len, int flags);
    int (*connect)(int fd, const sockaddr* addr, socklen_t len);
    ssize_t (*send)(int fd, const void* data, std::size_t size, int flags);
    ssize_t (*recv)(int fd, void* data, std::size_t size, int flags);
    int (*threadStart)(std::thread& out, std::unique_ptr<ThreadBody>& body);
    int (*setTimes)(const char* path, const timespec times[2]);
};

// The table in force, and the system's own.
const Table& Current();
const Table& System();
// Puts `table` in force for every thread; gives back the one it replaces. Tests only.
const Table& Install(const Table& table);

// The calls. Open, Fsync, Rename, Unlink and Accept go on after EINTR, as a restarted call
// would; Write, Send, Recv and Connect give it to the caller, whose loops know what was done.
int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Write(int fd, const void* data, std::size_t size);
// pwrite: a fault of Call::Write hits it as it hits write.
ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
int Fsync(int fd);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int Socket(int domain, int type, int protocol);
int Accept(int fd, sockaddr* addr, socklen_t* len, int flags);
int Connect(int fd, const sockaddr* addr, socklen_t len);
ssize_t Send(int fd, const void* data, std::size_t size, int flags);
ssize_t Recv(int fd, void* data, std::size_t size, int flags);
// utimensat on a path (relative to the working folder, links followed): 0 or -1 with errno.
int SetTimes(const char* path, const timespec times[2]);
// A private file from a mkstemp template ("...XXXXXX", the X replaced), opened with
// O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW and `flags` (O_CLOEXEC), mode 0600, through Open.
// The descriptor, or -1 with errno.
int MakeTemp(char* pathTemplate, int flags);

// Starts `body` on a new thread in `out`: 0, or the errno of the failed start (the body is
// destroyed without running then).
int StartThread(std::thread& out, std::unique_ptr<ThreadBody> body);
template <class F>
int StartThread(std::thread& out, F&& body)
{
    struct Body final : ThreadBody {
        explicit Body(F&& f) : f(std::forward<F>(f)) {}
        void Run() override { f(); }
        std::decay_t<F> f;
    };
    return StartThread(out, std::unique_ptr<ThreadBody>(new Body(std::forward<F>(body))));
}
// The same for a thread that runs on its own (detached at once).
template <class F>
int StartDetachedThread(F&& body)
{
    std::thread t;
    const int err = StartThread(t, std::forward<F>(body));
    if (err == 0)
        t.detach();
    return err;
}

// One fault for a test: calls of `call` fail with `error` (or, for write, send and recv with
// `shortWrite`, move half the bytes). `skip` matching calls go through first, then `times`
// fail in a row (-1: every one after). With `path` set, only calls on a path containing it
// match: for open, rename, unlink and set times the path given, for write, fsync, send and recv the file the
// descriptor is open on as /proc shows it ("socket:" for any socket, SocketLocalPort and
// SocketPeerPort for one end of a connection). An EINTR of connect
// starts the connection first, as a real interrupt leaves it going on.
struct Fault {
    Call call = Call::Write;
    int error = EIO;
    bool shortWrite = false;
    int skip = 0;
    int times = 1;
    std::string path;

    // Fault::Error(Call::Open, EMFILE).Skip(2).On("/log/"): the third open below a "log"
    // folder fails once with EMFILE.
    static Fault Error(Call call, int error);
    static Fault ShortWrite(Call call);
    // A short write whose next call fails with `error`: a volume that fills in mid-write.
    Fault ThenFail(int error) const;
    Fault Skip(int calls) const;
    Fault Times(int calls) const;
    Fault Always() const { return Times(-1); }
    Fault On(std::string pathPart) const;
};

// Installs a fault for its life and then puts back the table it found. Guards for different
// calls nest; calls that happen on any thread count.
class FaultGuard {
public:
    explicit FaultGuard(Fault fault);
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

    // Matching calls seen, and of those the ones that failed.
    int Seen() const;
    int Fired() const;

private:
    Call call_;
    const Table* before_;
};

// The part of a socket's path that names the port of its own end or of its peer's (an IPv4
// socket's path reads "socket:[8841] local port 5000; peer port 40312;"): with On() it picks
// one side of a loopback connection, Fault::Error(Call::Recv, EIO).On(SocketLocalPort(5000))
// the receives of the server that listens on port 5000, not those of its clients.
std::string SocketLocalPort(std::uint16_t port);
std::string SocketPeerPort(std::uint16_t port);

// "open EIO", "write short", "thread start EAGAIN": a fault's name for test output.
std::string FaultName(const Fault& fault);

} // namespace tsl::sys
