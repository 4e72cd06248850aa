/*
 * Routes the wrapped system calls through one function table that is swapped atomically, and lets
 * tests put per-call faults into it. kSystem holds the real calls. Install copies a table into a
 * deque that is never freed and swaps g_current to the copy, so a thread still holding the old
 * pointer keeps a valid table. FaultGuard stores a Fault and the table it found in that call's
 * Slot, then installs a copy whose entry for that call is a Faulty function. Each Faulty function
 * asks Decide, under the slot's lock, to pass, fail or halve the transfer, then forwards to the
 * saved table, so guards for different calls chain.
 */
#include "platform/syscalls.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tsl::sys {

namespace {

// open is variadic, so a fixed-argument wrapper is needed to fit the table's pointer type.
int SysOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int SysAccept(int fd, sockaddr* addr, socklen_t* len, int flags)
{
    return ::accept4(fd, addr, len, flags);
}

// The thread receives a raw pointer and takes ownership of it. The caller's unique_ptr lets go
// only after std::thread was built, so on a throw the body stays with the caller. A system_error
// with code 0 is reported as EAGAIN, so a failed start never reads as success.
int SysThreadStart(std::thread& out, std::unique_ptr<ThreadBody>& body)
{
    ThreadBody* raw = body.get();
    try {
        out = std::thread([raw] {
            const std::unique_ptr<ThreadBody> own(raw);
            own->Run();
        });
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    (void)body.release(); // the thread owns it now
    return 0;
}

int SysSetTimes(const char* path, const timespec times[2])
{
    return ::utimensat(AT_FDCWD, path, times, 0);
}

// constinit makes the table and g_current ready before any dynamic initialization, so calls made
// from other static constructors already find them.
constinit const Table kSystem = {
    &SysOpen,   &::write,   &::pwrite, &::fsync, &::rename,       &::unlink,    &::socket,
    &SysAccept, &::connect, &::send,   &::recv,  &SysThreadStart, &SysSetTimes,
};

constinit std::atomic<const Table*> g_current{&kSystem};

// Installed tables are kept for the life of the process: a thread may still be inside a call
// of one that was just replaced.
std::mutex g_tablesLock;
// Allocated once and never freed, so installed tables stay valid through static destruction; deque
// push_back keeps earlier elements' addresses.
std::deque<Table>& Tables()
{
    static std::deque<Table>* tables = new std::deque<Table>;
    return *tables;
}

// acq_rel pairs with the acquire load in Current, so a reader sees the contents of the table it
// gets.
const Table* InstallPointer(const Table* table)
{
    return g_current.exchange(table, std::memory_order_acq_rel);
}

// Fault state for one Call, guarded by its own lock. next is the table that was in force when the
// guard was built, and every passing call goes there. seen counts matching calls and fired the
// ones that failed or were shortened.
struct Slot {
    std::mutex lock;
    bool active = false;
    Fault fault;
    Table next{};
    int seen = 0;
    int fired = 0;
    bool failNext = false; // a short write's follow-up fails
};

Slot& SlotOf(Call call)
{
    // Never freed, like the tables; indexed by the Call value, from 0 to kCallCount - 1.
    static Slot* slots = new Slot[kCallCount];
    return slots[static_cast<unsigned>(call)];
}

// The port of a socket's own end or of its peer's, 0 when it has none (or is no IPv4 socket).
std::uint16_t PortOf(int fd, bool peer)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Any family other than AF_INET, or a failed query, gives 0.
    return rc == 0 && addr.sin_family == AF_INET ? ntohs(addr.sin_port) : 0;
}

// What a descriptor is open on, as /proc shows it; a socket's also tells its two ports, so
// that a fault can pick one side of a loopback connection.
std::string FdPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink does not null-terminate, so exactly n bytes are copied; a failed read gives an
    // empty path, which contains no non-empty part.
    const ssize_t n = ::readlink(link, target, sizeof target);
    std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    // Only sockets get ports appended, so a fault on SocketLocalPort(5000) never matches a file.
    if (path.starts_with("socket:"))
        path += SocketLocalPort(PortOf(fd, false)) + SocketPeerPort(PortOf(fd, true));
    return path;
}

enum class Verdict { Pass, Fail, Short };

// Whether this call fails; `next` gets the table to pass it on to. `target` names what the call
// works on, asked only when the fault has a path.
template <class Target>
Verdict Decide(Call call, Table& next, Target&& target, bool canShort)
{
    Slot& slot = SlotOf(call);
    std::lock_guard guard(slot.lock);
    // next is filled before the active check, so a thread that entered the faulty table just
    // before the guard's destructor still reaches a valid table.
    next = slot.next;
    if (!slot.active)
        return Verdict::Pass;
    if (!slot.fault.path.empty() && !target(slot.fault.path))
        return Verdict::Pass;
    // The ThenFail follow-up comes before skip and times and is not counted in seen or fired.
    if (slot.failNext) {
        slot.failNext = false;
        errno = slot.fault.error;
        return Verdict::Fail;
    }
    // A transfer of 0 or 1 byte cannot be halved, so it passes without being counted.
    if (slot.fault.shortWrite && !canShort)
        return Verdict::Pass;
    ++slot.seen;
    if (slot.seen <= slot.fault.skip)
        return Verdict::Pass;
    if (slot.fault.times >= 0 && slot.fired >= slot.fault.times)
        return Verdict::Pass;
    ++slot.fired;
    if (slot.fault.shortWrite) {
        // Only ShortWrite().ThenFail(e) arms the follow-up, because plain ShortWrite sets error to
        // 0.
        slot.failNext = slot.fault.error != 0;
        return Verdict::Short;
    }
    errno = slot.fault.error;
    return Verdict::Fail;
}

auto PathHas(const char* path)
{
    // A null path never matches.
    return [path](const std::string& part) { return path && std::strstr(path, part.c_str()) != nullptr; };
}

auto FdHas(int fd)
{
    // /proc is read only when the lambda runs, which Decide does only for a fault with a path.
    return [fd](const std::string& part) { return FdPath(fd).find(part) != std::string::npos; };
}

auto Any()
{
    return [](const std::string&) { return true; };
}

// These callers pass false for canShort, so any verdict but Pass fails with the errno that Decide
// set.
int FaultyOpen(const char* path, int flags, mode_t mode)
{
    Table next;
    return Decide(Call::Open, next, PathHas(path), false) == Verdict::Pass ? next.open(path, flags, mode) : -1;
}

ssize_t FaultyWrite(int fd, const void* data, std::size_t size)
{
    Table next;
    switch (Decide(Call::Write, next, FdHas(fd), size >= 2)) {
    case Verdict::Pass: return next.write(fd, data, size);
    // A 15-byte write moves at most 7 bytes.
    case Verdict::Short: return next.write(fd, data, size / 2);
    case Verdict::Fail: break;
    }
    return -1;
}

// Shares the Call::Write slot with write, so both count toward the same skip and times.
ssize_t FaultyPwrite(int fd, const void* data, std::size_t size, off_t offset)
{
    Table next;
    switch (Decide(Call::Write, next, FdHas(fd), size >= 2)) {
    case Verdict::Pass: return next.pwrite(fd, data, size, offset);
    case Verdict::Short: return next.pwrite(fd, data, size / 2, offset);
    case Verdict::Fail: break;
    }
    return -1;
}

int FaultyFsync(int fd)
{
    Table next;
    return Decide(Call::Fsync, next, FdHas(fd), false) == Verdict::Pass ? next.fsync(fd) : -1;
}

int FaultyRename(const char* from, const char* to)
{
    Table next;
    const auto either = [from, to](const std::string& part) { return PathHas(from)(part) || PathHas(to)(part); };
    return Decide(Call::Rename, next, either, false) == Verdict::Pass ? next.rename(from, to) : -1;
}

int FaultyUnlink(const char* path)
{
    Table next;
    return Decide(Call::Unlink, next, PathHas(path), false) == Verdict::Pass ? next.unlink(path) : -1;
}

int FaultySocket(int domain, int type, int protocol)
{
    Table next;
    return Decide(Call::Socket, next, Any(), false) == Verdict::Pass ? next.socket(domain, type, protocol) : -1;
}

int FaultyAccept(int fd, sockaddr* addr, socklen_t* len, int flags)
{
    Table next;
    return Decide(Call::Accept, next, Any(), false) == Verdict::Pass ? next.accept(fd, addr, len, flags) : -1;
}

int FaultyConnect(int fd, const sockaddr* addr, socklen_t len)
{
    Table next;
    if (Decide(Call::Connect, next, Any(), false) == Verdict::Pass)
        return next.connect(fd, addr, len);
    // An injected error other than EINTR fails at once without touching the socket.
    if (errno != EINTR)
        return -1;
    // As the kernel does: the interrupted connect was started and goes on.
    if (next.connect(fd, addr, len) == 0 || errno == EINPROGRESS)
        errno = EINTR;
    // On EINTR the real connect is still made; whether it completes or is in progress, the caller
    // sees EINTR, and any other error from it stays in errno.
    return -1;
}

ssize_t FaultySend(int fd, const void* data, std::size_t size, int flags)
{
    Table next;
    switch (Decide(Call::Send, next, FdHas(fd), size >= 2)) {
    case Verdict::Pass: return next.send(fd, data, size, flags);
    case Verdict::Short: return next.send(fd, data, size / 2, flags);
    case Verdict::Fail: break;
    }
    return -1;
}

ssize_t FaultyRecv(int fd, void* data, std::size_t size, int flags)
{
    Table next;
    switch (Decide(Call::Recv, next, FdHas(fd), size >= 2)) {
    case Verdict::Pass: return next.recv(fd, data, size, flags);
    case Verdict::Short: return next.recv(fd, data, size / 2, flags);
    case Verdict::Fail: break;
    }
    return -1;
}

int FaultyThreadStart(std::thread& out, std::unique_ptr<ThreadBody>& body)
{
    Table next;
    if (Decide(Call::ThreadStart, next, Any(), false) == Verdict::Pass)
        return next.threadStart(out, body);
    // Returns the errno itself rather than -1, as threadStart's contract requires; the body stays
    // with the caller.
    return errno;
}

int FaultySetTimes(const char* path, const timespec times[2])
{
    Table next;
    return Decide(Call::SetTimes, next, PathHas(path), false) == Verdict::Pass ? next.setTimes(path, times) : -1;
}

// Repeats the call while it fails with EINTR; any other result, success or failure, is returned as
// it is.
template <class F, class... A>
auto Restarted(F call, A... args)
{
    for (;;) {
        const auto rc = call(args...);
        if (!(rc < 0 && errno == EINTR))
            return rc;
    }
}

} // namespace

const char* CallName(Call call)
{
    static const char* const names[kCallCount] = {"open",   "write",   "fsync", "rename", "unlink",       "socket",
                                                  "accept", "connect", "send",  "recv",   "thread start", "set times"};
    const auto i = static_cast<unsigned>(call);
    // Names follow Call's order; a value outside the enum gives "?".
    return i < kCallCount ? names[i] : "?";
}

const Table& Current()
{
    return *g_current.load(std::memory_order_acquire);
}

const Table& System()
{
    return kSystem;
}

// The lock only serializes pushes to the deque. The returned reference is the table that was in
// force, and it stays alive because no table is freed.
const Table& Install(const Table& table)
{
    std::lock_guard guard(g_tablesLock);
    Tables().push_back(table);
    return *InstallPointer(&Tables().back());
}

int Open(const char* path, int flags, mode_t mode)
{
    // Current() is loaded again on each retry, so a table installed meanwhile applies at once.
    return Restarted([&] { return Current().open(path, flags, mode); });
}

ssize_t Write(int fd, const void* data, std::size_t size)
{
    return Current().write(fd, data, size);
}

ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset)
{
    return Current().pwrite(fd, data, size, offset);
}

int Fsync(int fd)
{
    return Restarted([&] { return Current().fsync(fd); });
}

int Rename(const char* from, const char* to)
{
    return Restarted([&] { return Current().rename(from, to); });
}

int Unlink(const char* path)
{
    return Restarted([&] { return Current().unlink(path); });
}

int Socket(int domain, int type, int protocol)
{
    return Current().socket(domain, type, protocol);
}

int Accept(int fd, sockaddr* addr, socklen_t* len, int flags)
{
    return Restarted([&] { return Current().accept(fd, addr, len, flags); });
}

int Connect(int fd, const sockaddr* addr, socklen_t len)
{
    return Current().connect(fd, addr, len);
}

ssize_t Send(int fd, const void* data, std::size_t size, int flags)
{
    return Current().send(fd, data, size, flags);
}

ssize_t Recv(int fd, void* data, std::size_t size, int flags)
{
    return Current().recv(fd, data, size, flags);
}

int SetTimes(const char* path, const timespec times[2])
{
    return Restarted([&] { return Current().setTimes(path, times); });
}

// Fills the six trailing X with letters and digits from getrandom. When getrandom gives too few
// bytes under GRND_NONBLOCK, a per-thread mt19937 fills them instead. Up to 100 names are tried,
// and only EEXIST leads to another try.
int MakeTemp(char* pathTemplate, int flags)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t length = std::strlen(pathTemplate);
    // A template shorter than six characters or not ending in XXXXXX fails with EINVAL before
    // anything is created.
    if (length < 6 || std::strcmp(pathTemplate + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    char* tail = pathTemplate + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            static thread_local std::mt19937 fallback{std::random_device{}()};
            for (unsigned char& r : random)
                r = static_cast<unsigned char>(fallback());
        }
        for (int i = 0; i < 6; ++i)
            tail[i] = kLetters[random[i] % (sizeof kLetters - 1)];
        // O_CREAT with O_EXCL fails with EEXIST on any existing name, including a symbolic link,
        // so a returned descriptor is on a file this call created.
        const int fd = Open(pathTemplate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    // After 100 names already taken, EEXIST is reported.
    errno = EEXIST;
    return -1;
}

int StartThread(std::thread& out, std::unique_ptr<ThreadBody> body)
{
    return Current().threadStart(out, body);
}

// The table in force is saved into the slot before the faulty copy is built, so the faulty entry
// forwards to whatever was installed, including another guard's faulty entries. A second guard for
// the same call throws logic_error and leaves the slot unchanged.
FaultGuard::FaultGuard(Fault fault) : call_(fault.call)
{
    Table table = Current();
    {
        Slot& slot = SlotOf(call_);
        std::lock_guard guard(slot.lock);
        if (slot.active)
            throw std::logic_error(std::string("a fault of ") + CallName(call_) + " is installed already");
        slot.fault = std::move(fault);
        slot.next = table;
        slot.seen = slot.fired = 0;
        slot.failNext = false;
        slot.active = true;
    }
    switch (call_) {
    case Call::Open: table.open = &FaultyOpen; break;
    case Call::Write:
        table.write = &FaultyWrite;
        table.pwrite = &FaultyPwrite;
        break;
    case Call::Fsync: table.fsync = &FaultyFsync; break;
    case Call::Rename: table.rename = &FaultyRename; break;
    case Call::Unlink: table.unlink = &FaultyUnlink; break;
    case Call::Socket: table.socket = &FaultySocket; break;
    case Call::Accept: table.accept = &FaultyAccept; break;
    case Call::Connect: table.connect = &FaultyConnect; break;
    case Call::Send: table.send = &FaultySend; break;
    case Call::Recv: table.recv = &FaultyRecv; break;
    case Call::ThreadStart: table.threadStart = &FaultyThreadStart; break;
    case Call::SetTimes: table.setTimes = &FaultySetTimes; break;
    }
    before_ = &Install(table);
}

// The pointer is restored before the slot is deactivated, so a thread still inside the faulty
// table passes through to the saved one. Destroying guards out of creation order puts back a table
// that lacks a still-live guard's entry.
FaultGuard::~FaultGuard()
{
    InstallPointer(before_);
    Slot& slot = SlotOf(call_);
    std::lock_guard guard(slot.lock);
    slot.active = false;
}

// The counts keep their values after deactivation until the next guard for the same call resets
// them.
int FaultGuard::Seen() const
{
    Slot& slot = SlotOf(call_);
    std::lock_guard guard(slot.lock);
    return slot.seen;
}

int FaultGuard::Fired() const
{
    Slot& slot = SlotOf(call_);
    std::lock_guard guard(slot.lock);
    return slot.fired;
}

Fault Fault::Error(Call call, int error)
{
    Fault f;
    f.call = call;
    f.error = error;
    return f;
}

Fault Fault::ShortWrite(Call call)
{
    Fault f;
    f.call = call;
    f.error = 0;
    f.shortWrite = true;
    return f;
}

// Decide arms a follow-up failure only when shortWrite is set; on an error fault this only
// replaces the error.
Fault Fault::ThenFail(int error) const
{
    Fault f = *this;
    f.error = error;
    return f;
}

Fault Fault::Skip(int calls) const
{
    Fault f = *this;
    f.skip = calls;
    return f;
}

Fault Fault::Times(int calls) const
{
    Fault f = *this;
    f.times = calls;
    return f;
}

// An empty part matches every call, since Decide asks the target only for a non-empty path.
Fault Fault::On(std::string pathPart) const
{
    Fault f = *this;
    f.path = std::move(pathPart);
    return f;
}

std::string SocketLocalPort(std::uint16_t port)
{
    // The trailing semicolon ends the number, so port 500 does not match inside " local port
    // 5000;".
    return " local port " + std::to_string(port) + ";";
}

std::string SocketPeerPort(std::uint16_t port)
{
    return " peer port " + std::to_string(port) + ";";
}

std::string FaultName(const Fault& fault)
{
    std::string name = CallName(fault.call);
    if (fault.shortWrite)
        return name + " short" + (fault.error ? std::string(" then ") + strerrorname_np(fault.error) : std::string());
    // strerrorname_np gives null for an unknown number, and the number itself is printed then.
    const char* err = strerrorname_np(fault.error);
    return name + " " + (err ? err : std::to_string(fault.error));
}

} // namespace tsl::sys
