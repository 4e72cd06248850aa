#include "tslProxySRV/ClientSession.h"

#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslCommon/tslAccess/LineScan.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

using tsl::DWORD;

namespace proxy {

namespace {

std::mutex g_timingLock;
SessionTiming& TimingStore()
{
    static auto* timing = new SessionTiming();
    return *timing;
}

// A failed series of upstream attempts keeps later sessions offline for a while.
struct UpstreamWindow {
    std::mutex lock;
    bool failed = false;
    std::int64_t lastAttempt = 0;
};
UpstreamWindow& Window()
{
    static auto* window = new UpstreamWindow();
    return *window;
}

std::int64_t NowSeconds(const SessionTiming& timing)
{
    if (timing.nowSeconds)
        return timing.nowSeconds();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits in slices so that a stopping service ends the wait.
void PauseMs(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ClientSession::StopRequested()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
}

// Sends everything; a peer that takes nothing for `stallMs` (or a stopping service while it
// stalls) ends the send. 0 or a Windows Sockets number.
DWORD SendNonBlocking(int fd, const char* data, std::size_t size, int stallMs)
{
    return tsl::net::SendAll(fd, data, size, stallMs, 100, [] { return !ClientSession::StopRequested(); });
}

// Closes an owned socket and reports whether close worked (0 or the socket error).
DWORD CloseSocket(tsl::net::Socket& socket)
{
    const int err = socket.Close();
    return err == 0 ? 0 : tsl::WsaErrorFromErrno(err);
}

void SetNoDelay(int fd)
{
    const int one = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // not a stream socket: nothing to do
}

// One argument of a command line: blank-separated, or between ' or " (to the same quote
// character or the end of the line).
std::size_t CutArgument(const std::string& line, std::size_t pos, std::string& out)
{
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos >= line.size())
        return pos;
    const char first = line[pos];
    if (first == '\'' || first == '"') {
        const std::size_t end = line.find(first, pos + 1);
        out = line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        return end == std::string::npos ? line.size() : end + 1;
    }
    const std::size_t end = line.find(' ', pos);
    out = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    return end == std::string::npos ? line.size() : end + 1;
}

std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

using Handler = void (ClientSession::*)();
struct Verb {
    const char* verb;
    Handler handler;
};

} // namespace

// ---- errors and buffers ----

ClientError::ClientError(std::string message) : text(std::move(message))
{
    MainLog().Error("%s", text);
}

void ClientBuffer::Resize(std::size_t n)
{
    data_.reset();
    size_ = 0;
    if (n == 0)
        return;
    data_.reset(new (std::nothrow) char[n]);
    if (!data_)
        throw ClientError(tsl::Format("Out of memory (%d)", static_cast<long long>(n)));
    size_ = n;
}

char& ClientBuffer::At(std::size_t i)
{
    if (i >= size_)
        throw ClientError("ClientBuffer overflow");
    return data_[i];
}

SessionTiming SetSessionTiming(SessionTiming timing)
{
    std::lock_guard<std::mutex> guard(g_timingLock);
    return std::exchange(TimingStore(), std::move(timing));
}

SessionTiming GetSessionTiming()
{
    std::lock_guard<std::mutex> guard(g_timingLock);
    return TimingStore();
}

void ResetUpstreamWindow()
{
    std::lock_guard<std::mutex> guard(Window().lock);
    Window().failed = false;
    Window().lastAttempt = 0;
}

std::uint32_t NonZeroRandom()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uint32_t v = 0;
    while (v == 0)
        v = static_cast<std::uint32_t>(generator());
    return v;
}

// ---- the session ----

ClientSession::ClientSession(tsl::net::Socket client, const CLogSessionTag& tag, SessionServices& services)
    : client_(std::move(client)), log_(tag), services_(services), timing_(GetSessionTiming())
{
    // Each answer goes out as it is written: a reply line, or the short tail of a body piece,
    // never waits for the client's acknowledgement of what went before. The bytes are the same.
    SetNoDelay(client_.fd());
}

ClientSession::~ClientSession()
{
    if (server_.valid()) {
        if (DWORD err = CloseSocket(server_))
            MainLog().Error(log_, "server closesocket error %d", err);
        else
            MainLog().Info(log_, "server connection closed");
    }
    DrainClient();
    if (DWORD err = CloseSocket(client_))
        MainLog().Error(log_, "client closesocket error %d", err);
    else
        MainLog().Info(log_, "client connection closed");
}

// A socket closed with bytes of the client still unread sends a reset, and the client may
// then lose the answer before it has read it (a line longer than a command, data after
// the command). So the answer ends with a half-close, and what comes after it is read away.
void ClientSession::DrainClient()
{
    if (client_.valid())
        tsl::net::ShutdownAndDrain(client_.fd(), timing_.drainMs, [] { return !StopRequested(); });
}

const std::string& ClientSession::Arg(int index) const
{
    static const std::string empty;
    return index >= 0 && index < 4 ? args_[index] : empty;
}

int ClientSession::Run()
{
    MainLog().Debug(log_, "Connect to tessaline server");
    const std::int64_t now = NowSeconds(timing_);
    bool attempt = true;
    {
        std::lock_guard<std::mutex> guard(Window().lock);
        auto& w = Window();
        if (w.failed && (now < w.lastAttempt || now - w.lastAttempt <= timing_.failureWindowSec))
            attempt = false;
        else
            w.lastAttempt = now;
    }
    if (!attempt) {
        MainLog().Debug(log_, "Skipped connection because of prev. error");
    } else {
        for (int i = 0; i < 4 && !StopRequested(); ++i) {
            const int rc = InitServerConnection();
            if (rc == 0) {
                online_ = true;
                std::lock_guard<std::mutex> guard(Window().lock);
                Window().failed = false;
                break;
            }
            if (rc == static_cast<int>(tsl::WSAETIMEDOUT))
                break;
            PauseMs(timing_.upstreamRetryPauseMs);
        }
    }

    std::uint32_t increment = 0, key = 0;
    if (!online_) {
        {
            std::lock_guard<std::mutex> guard(Window().lock);
            Window().failed = true;
        }
        MainLog().Error(log_, "Can't connect to tessaline server");
        const ProxyObjectBlock& block = ObjectBlock();
        if (block.scrambled) {
            increment = NonZeroRandom();
            key = NonZeroRandom();
        }
        const std::uint64_t db = GetServerDbTime();
        greeting_ = tsl::Format("200 tslServer %s %lu,%lu %s %ld %lu,%lu\r\n", block.serverVersion, increment, key,
                                block.serverName, block.greetingNumber, static_cast<std::uint32_t>(db >> 32),
                                static_cast<std::uint32_t>(db));
        // Cut to the 127 characters a greeting may have, its line end kept.
        if (greeting_.size() > 127) {
            greeting_.resize(125);
            greeting_ += "\r\n";
        }
    } else {
        increment = serverIncrement_;
        key = serverKey_;
    }

    clientSend_.Reset(0, 0);
    Transmit(std::string_view(greeting_));
    MainLog().Debug(
        log_, "Server: %s",
        ZEL::EscapeLogText(greeting_.size() >= 2 ? greeting_.substr(0, greeting_.size() - 2) : std::string()));
    StartClientStream(increment, key);

    ReadCommand();

    static const Verb verbs[] = {
        {"HELO", &ClientSession::CmdHelo}, {"QUIT", &ClientSession::CmdQuit}, {"GETF", &ClientSession::CmdGetf},
        {"STAT", &ClientSession::Relay},   {"LIST", &ClientSession::CmdList}, {"GETD", &ClientSession::Relay},
        {"PUTD", &ClientSession::Relay},   {"USEV", &ClientSession::CmdUsev},
    };
    const std::string_view verb = std::string_view(line_).substr(0, 4);
    for (const Verb& v : verbs) {
        if (verb == v.verb) {
            (this->*v.handler)();
            return 0;
        }
    }
    ReplyCode(509, "unknown command");
    return 0;
}

void ClientSession::ReadCommand()
{
    char buffer[kCommandMax + 1];
    int got = 0;
    int silent = 0;
    while ((got = Receive(buffer, 6, kCommandMax, 1)) == 0) {
        if (++silent >= timing_.firstCommandWaitSec)
            throw ClientError(tsl::Format("Receive: socket error %d", tsl::WSAETIMEDOUT));
    }
    raw_.assign(buffer, static_cast<std::size_t>(got));
    line_ = WithoutLineEnd(raw_);
    // Credentials never reach the log: AUTH shows as its verb only.
    if (line_.compare(0, 4, "AUTH") == 0)
        MainLog().Info(log_, "Command: '%s'", std::string("AUTH"));
    else
        MainLog().Info(log_, "Command: '%s'", ZEL::EscapeLogText(line_));

    // The verb and one separator are skipped unseen.
    std::size_t pos = 5;
    for (int i = 0; i < 4 && pos < line_.size(); ++i)
        pos = CutArgument(line_, pos, args_[i]);
}

// ---- reading and writing ----

namespace {

// The shared reader of both connections: 1 s waits, an idle limit over the whole read.
// Returns the count, -1 error (err set), -2 closed, -3 stopping. `idleLeft` counts down the
// silent seconds (0 at the start: no limit), so that several reads can share one limit.
int ReadSome(int fd, char* buffer, int atLeast, int atMost, int& idleLeft, DWORD& err)
{
    int got = 0;
    while (got < atMost) {
        if (ClientSession::StopRequested())
            return -3;
        const int ready = tsl::net::WaitReadable(fd, 1000);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            err = tsl::WsaErrorFromErrno(errno);
            return -1;
        }
        if (ready == 0) {
            if (idleLeft > 0 && --idleLeft == 0)
                break;
            continue;
        }
        const ssize_t n = tsl::net::Receive(fd, buffer + got, static_cast<std::size_t>(atMost - got));
        if (n == 0) {
            err = 0;
            return -2;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            err = tsl::WsaErrorFromErrno(errno);
            return -1;
        }
        got += static_cast<int>(n);
        if (got >= atLeast)
            break;
    }
    return got;
}

} // namespace

int ClientSession::Receive(char* buffer, int atLeast, int atMost, int idleSeconds)
{
    DWORD err = 0;
    const int got = ReadSome(client_.fd(), buffer, atLeast, atMost, idleSeconds, err);
    if (got == -3)
        throw ClientError("Receive: service stopping");
    if (got < 0)
        throw ClientError(tsl::Format("Receive: socket error %d", err));
    clientReceive_.Decode(buffer, static_cast<std::size_t>(got));
    return got;
}

int ClientSession::ServerReceive(char* buffer, int atLeast, int atMost, int idleSeconds, bool descramble)
{
    if (!server_.valid())
        return -1;
    DWORD err = 0;
    const int got = ReadSome(server_.fd(), buffer, atLeast, atMost, idleSeconds, err);
    if (got == -2)
        return -2;
    if (got < 0)
        return -1;
    if (descramble)
        serverReceive_.Decode(buffer, static_cast<std::size_t>(got));
    return got;
}

int ClientSession::ServerReceiveLine(char* buffer, int atMost, int idleSeconds)
{
    if (!server_.valid())
        return -1;
    int got = 0;
    int idleLeft = idleSeconds;
    while (got < atMost) {
        DWORD err = 0;
        const int n = ReadSome(server_.fd(), buffer + got, 1, atMost - got, idleLeft, err);
        if (n == -2 && got == 0)
            return -2;
        if (n == -2)
            break; // the line as far as it came
        if (n < 0)
            return -1;
        if (n == 0)
            break; // silent for the whole limit
        serverReceive_.Decode(buffer + got, static_cast<std::size_t>(n));
        got += n;
        if (std::memchr(buffer + got - n, '\n', static_cast<std::size_t>(n)) != nullptr)
            break;
    }
    return got;
}

void ClientSession::SendToClient(const char* data, std::size_t size)
{
    if (DWORD err = SendNonBlocking(client_.fd(), data, size, timing_.sendStallMs))
        throw ClientError(tsl::Format("Transmit: socket error %d", err));
}

void ClientSession::Transmit(char* data, std::size_t size)
{
    clientSend_.Encode(data, size);
    SendToClient(data, size);
}

void ClientSession::TransmitRekeyed(ZEL::CScrambler& from, char* data, std::size_t size)
{
    ZEL::CScrambler::Rescramble(from, clientSend_, data, size);
    SendToClient(data, size);
}

void ClientSession::StartClientStream(std::uint32_t increment, std::uint32_t key)
{
    clientIncrement_ = increment;
    clientKey_ = key;
    clientSend_.Reset(increment, key);
    clientReceive_.Reset(increment, key);
}

void ClientSession::Transmit(std::string_view text)
{
    std::string copy(text);
    Transmit(copy.data(), copy.size());
}

void ClientSession::ServerTransmit(char* data, std::size_t size)
{
    serverSend_.Encode(data, size);
    const DWORD err =
        server_.valid() ? SendNonBlocking(server_.fd(), data, size, timing_.sendStallMs) : tsl::WSAENOTSOCK;
    if (err)
        throw ClientError(tsl::Format("ServerTransmit: socket error %d", err));
}

void ClientSession::ServerTransmit(std::string_view text)
{
    std::string copy(text);
    ServerTransmit(copy.data(), copy.size());
}

void ClientSession::ReplyCode(int code)
{
    SendReply(code, tsl::Format("%3d", code));
}

void ClientSession::ReplyCode(int code, std::string_view text)
{
    SendReply(code, tsl::Format("%3d %s", code, text));
}

void ClientSession::SendReply(int code, std::string line)
{
    if (line.size() > 253)
        line.resize(253);
    // Reply texts carry the client's paths: the log gets them escaped, the client as they are.
    if (code <= 300)
        MainLog().Info(log_, "%s", ZEL::EscapeLogText(line));
    else
        MainLog().Error(log_, "%s", ZEL::EscapeLogText(line));
    line += "\r\n";
    Transmit(line.data(), line.size());
}

// ---- upstream ----

UpstreamStart ClientSession::BeginUpstream()
{
    UpstreamStart start;
    {
        const SessionTiming timing = GetSessionTiming();
        const std::int64_t now = NowSeconds(timing);
        std::lock_guard<std::mutex> guard(Window().lock);
        const auto& w = Window();
        if (w.failed && (now < w.lastAttempt || now - w.lastAttempt <= timing.failureWindowSec))
            return start; // the session skips the server: its listener does not call it either
    }
    const ProxySettings& settings = Settings();
    in_addr numeric{};
    sockaddr_in addr{};
    if (::inet_pton(AF_INET, settings.ServerName.c_str(), &numeric) != 1 ||
        tsl::net::ResolveIPv4(settings.ServerName, static_cast<std::uint16_t>(settings.ServerPort), addr))
        return start;
    start.begun = true;
    if (tsl::net::OpenStream(start.socket) || tsl::net::SetNonBlocking(start.socket.fd()) != 0) {
        start.result = -1;
        return start;
    }
    // The connect's own answer as ConnectStream takes it: under way, or failed.
    if (tsl::sys::Connect(start.socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS && errno != EINTR)
        start.result = static_cast<int>(tsl::WSAETIMEDOUT);
    return start;
}

namespace {

// Waits for a connect under way as ConnectStream does, in slices of a second that a stopping
// service ends: 0, or WSAETIMEDOUT for a failure or a wait that ran out.
int FinishConnect(int fd, int waitMs)
{
    const int failed = static_cast<int>(tsl::WSAETIMEDOUT);
    for (int left = waitMs; left > 0;) {
        const int slice = std::min(left, 1000);
        const int w = tsl::net::WaitWritable(fd, slice);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return failed;
        if (w > 0) {
            int soErr = 0;
            socklen_t len = sizeof soErr;
            return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr == 0 ? 0 : failed;
        }
        if (ClientSession::StopRequested())
            return failed;
        left -= slice;
    }
    return failed;
}

} // namespace

int ClientSession::InitServerConnection()
{
    if (server_.valid())
        CloseSocket(server_);
    tsl::net::Socket s;
    if (early_.begun) {
        // The listener's connect is this attempt: it ends as a connect made here would.
        UpstreamStart early = std::exchange(early_, UpstreamStart());
        if (early.result != 0)
            return early.result;
        if (const int rc = FinishConnect(early.socket.fd(), timing_.connectWaitMs))
            return rc;
        s = std::move(early.socket);
    } else {
        if (tsl::net::OpenStream(s))
            return -1;
        const ProxySettings& settings = Settings();
        sockaddr_in addr{};
        if (tsl::net::ResolveIPv4(settings.ServerName, static_cast<std::uint16_t>(settings.ServerPort), addr))
            return -2;
        // A stopping service ends the connect within a slice, as it ends every other wait.
        if (tsl::net::ConnectStream(s, addr, timing_.connectWaitMs, 1000, [] { return !StopRequested(); }))
            return static_cast<int>(tsl::WSAETIMEDOUT);
        if (tsl::net::SetNonBlocking(s.fd()) != 0)
            return -1;
    }
    server_ = std::move(s);

    serverSend_.Reset(0, 0);
    serverReceive_.Reset(0, 0);
    serverIncrement_ = serverKey_ = 0;
    char buffer[129];
    // The greeting may come in pieces: it is read to its line end, within its 128 bytes.
    const int got = ServerReceiveLine(buffer, 128, 1);
    if (got < 0) {
        CloseSocket(server_);
        return got;
    }
    greeting_.assign(buffer, static_cast<std::size_t>(got));

    std::string version, name, number;
    std::uint32_t increment = 0, key = 0, high = 0, low = 0;
    const bool isServer = greeting_.size() >= 14 && tsl::EqualsNoCase(greeting_.substr(0, 14), "200 tslServer ");
    // The scan starts behind the "V" of the version; a greeting that ends before is no server's.
    // The scrambler values must be there: without them every byte after the greeting is garbage.
    const std::string_view rest = greeting_.size() > 15 ? std::string_view(greeting_).substr(15) : std::string_view();
    const int fields = isServer ? ZEL::ScanLine(rest, "%s %lu,%lu %s %s %lu,%lu",
                                                {&version, &increment, &key, &name, &number, &high, &low})
                                : 0;
    if (fields < 3) {
        MainLog().Error(log_, "Not a tslServer");
        CloseSocket(server_);
        return -2;
    }
    serverIncrement_ = increment;
    serverKey_ = key;
    serverSend_.Reset(increment, key);
    serverReceive_.Reset(increment, key);
    if (fields >= 7)
        services_.NoteServerTime((std::uint64_t(high) << 32) | low);
    return 0;
}

void ClientSession::Relay()
{
    if (!online_) {
        ReplyFormat(559, "No server connection");
        return;
    }
    ServerTransmit(std::string_view(raw_));
    char buffer[1112];
    const int first = ServerReceive(buffer, 3, 1109, 3);
    if (first <= 0) {
        MainLog().Debug(log_, "Server receive error");
        return;
    }
    std::string_view shown(buffer, static_cast<std::size_t>(first));
    shown = shown.substr(0, shown.find_first_of("\r\n"));
    MainLog().Debug(log_, "Server: %s", ZEL::EscapeLogText(shown));
    Transmit(buffer, static_cast<std::size_t>(first));

    struct Side {
        int fd;
        ZEL::CScrambler& in;
        ZEL::CScrambler& out;
        int to;
        const char* sendError;
        const char* socketError;
    };
    Side fromServer{server_.fd(), serverReceive_,         clientSend_,
                    client_.fd(), "Client send error %d", "Server socket error %d"};
    Side fromClient{client_.fd(), clientReceive_,         serverSend_,
                    server_.fd(), "Server send error %d", "Client socket error %d"};
    // Drains one side: false when the relay ends.
    auto pump = [&](Side& side) {
        for (;;) {
            const ssize_t n = tsl::net::Receive(side.fd, buffer, 1111);
            if (n == 0)
                return false;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return true;
                MainLog().Debug(log_, side.socketError, tsl::WsaErrorFromErrno(errno));
                return false;
            }
            side.in.Decode(buffer, static_cast<std::size_t>(n));
            side.out.Encode(buffer, static_cast<std::size_t>(n));
            if (DWORD err = SendNonBlocking(side.to, buffer, static_cast<std::size_t>(n), timing_.sendStallMs)) {
                MainLog().Debug(log_, side.sendError, err);
                MainLog().Debug(log_, side.socketError, err);
                return false;
            }
        }
    };
    for (;;) {
        if (StopRequested())
            return;
        pollfd fds[2] = {{server_.fd(), POLLIN, 0}, {client_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timing_.relayIdleMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            MainLog().Debug(log_, "Relay socket error");
            return;
        }
        if (ready == 0) {
            MainLog().Debug(log_, "Relay timed out");
            return;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !pump(fromServer))
            return;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !pump(fromClient))
            return;
    }
}

// ---- the proxy's own answers ----

void ClientSession::CmdHelo()
{
    const ProgramIdentity& me = Program();
    const ProxyObjectBlock& block = ObjectBlock();
    Transmit(std::string_view(tsl::Format("200 tslProxy V%d.%d.%d.%d %u,%u %s %d\r\n", me.version[0], me.version[1],
                                          me.version[2], me.version[3], clientIncrement_, clientKey_, block.serverName,
                                          block.greetingNumber)));
}

void ClientSession::CmdUsev()
{
    if (online_) {
        Relay();
        return;
    }
    MainLog().Warning(log_, "USEV in offline mode");
    Transmit(std::string_view("200 OK\r\n"));
}

void ClientSession::CmdList()
{
    if (online_) {
        Relay();
        return;
    }
    services_.OfflineList(*this);
}

} // namespace proxy
