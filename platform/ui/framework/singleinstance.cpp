/*
 * Decides whether this process is the first for its user and machine root, and lets later starts
 * signal it. The constructor tries an exclusive, non-blocking flock on a per-user lock file. The
 * holder listens on an abstract Unix socket named after the lock's path and watches it with a
 * QSocketNotifier. A later start fails the lock and connects to that socket in ActivateFirst; each
 * accepted connection counts once and calls the OnActivate handler.
 */
#include "platform/ui/framework/singleinstance.h"

#include "platform/fd.h"
#include "platform/machine.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tsl::ui {

struct SingleInstance::Impl {
    UniqueFd lockFd;
    UniqueFd listenFd; // closed before the lock, as members go in reverse
    bool first = false;
    std::string socketName; // abstract: no file to go stale
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> handler;
    int count = 0;

    // A leading zero byte, then the name without a terminator; the length covers exactly these,
    // e.g. a 20-character name gives offsetof(sun_path) + 21.
    sockaddr_un Address(socklen_t& length) const
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t n = std::min(socketName.size(), sizeof a.sun_path - 1);
        a.sun_path[0] = '\0';
        std::memcpy(a.sun_path + 1, socketName.data(), n);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        return a;
    }
};

SingleInstance::SingleInstance(const std::string& name) : m(std::make_unique<Impl>())
{
    namespace fs = std::filesystem;
    const fs::path folder = EnsureMachineRoot() / "run" / "ui";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path lock = folder / (name + "-" + std::to_string(::getuid()) + ".lock");
    // The name of the rendezvous follows the lock's path, so two machine roots never meet.
    m->socketName = "tessaline-ui-" + std::to_string(std::hash<std::string>{}(lock.string()));
    m->lockFd.Reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m->lockFd) {
        m->first = true; // without a lock file nothing can be shared: run alone
        return;
    }
    // Another process holds the lock: first stays false and nothing listens.
    if (::flock(m->lockFd.fd(), LOCK_EX | LOCK_NB) != 0)
        return;
    m->first = true;
    m->listenFd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    socklen_t length = 0;
    const sockaddr_un addr = m->Address(length);
    const int l = m->listenFd.fd();
    // If bind or listen fails, this process stays first but unreachable, so a later start's
    // connect fails.
    if (m->listenFd && (::bind(l, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(l, 4) != 0))
        m->listenFd.Close();
    if (!m->listenFd)
        return;
    m->notifier = std::make_unique<QSocketNotifier>(m->listenFd.fd(), QSocketNotifier::Read);
    QObject::connect(m->notifier.get(), &QSocketNotifier::activated, [impl = m.get()] {
        // The socket is non-blocking, so this accepts until accept4 fails, counting each waiting
        // request; connections close at once and nothing is read.
        for (;;) {
            const UniqueFd c(::accept4(impl->listenFd.fd(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c)
                break;
            ++impl->count;
            if (impl->handler)
                impl->handler();
        }
    });
}

SingleInstance::~SingleInstance()
{
    m->notifier.reset(); // stops watching before the listening socket goes
}

bool SingleInstance::IsFirst() const
{
    return m->first;
}

bool SingleInstance::ActivateFirst()
{
    if (m->first)
        return false;
    const UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s)
        return false;
    socklen_t length = 0;
    const sockaddr_un addr = m->Address(length);
    return ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), length) == 0;
}

void SingleInstance::OnActivate(std::function<void()> handler)
{
    m->handler = std::move(handler);
}

int SingleInstance::ActivationCount() const
{
    return m->count;
}

} // namespace tsl::ui
