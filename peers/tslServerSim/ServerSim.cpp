/*
 * Runs a line-protocol server for tests. A listener thread accepts connections and starts one
 * thread per connection. Each thread builds a CSession with a copy of the options of that moment;
 * the session greets, keys both scramblers, reads one command, hands it to the handler for its
 * verb, and then closes or holds the connection. CServerSim keeps the shared state (options,
 * handlers, transcript, worker list, connection counter) behind one mutex, which sessions reach
 * through FindHandler and Record. Start must run first; Stop, which the destructor also calls,
 * joins the listener thread and then every session thread.
 */
#include "peers/tslServerSim/ServerSim.h"

#include "peers/tslServerSim/SimTree.h"
#include "platform/format.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace net = tsl::net;

namespace tslsim {

namespace {

void Pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Blank-separated arguments after the verb and one separator; quotes keep blanks.
std::vector<std::string> CutArguments(const std::string& line)
{
    std::vector<std::string> args;
    // Position 5 skips the four-character verb and one separator. A quoted argument runs to its
    // closing quote or to the end of the line, and an unquoted one runs to the next blank; for
    // example, "AUTH 'a b' c" gives "a b" and "c".
    std::size_t pos = 5;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        char delimiter = ' ';
        if (line[pos] == '\'' || line[pos] == '"')
            delimiter = line[pos++];
        std::size_t end = line.find(delimiter, pos);
        if (end == std::string::npos)
            end = line.size();
        args.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

// The transcript never holds a password: AUTH keeps only its user part.
std::string ForTranscript(const std::string& line)
{
    if (!line.starts_with("AUTH"))
        return line;
    const auto args = CutArguments(line);
    // Only the first argument survives, and the rest is replaced by a fixed mask; an AUTH without
    // arguments keeps an empty user.
    return "AUTH " + (args.empty() ? std::string() : args[0]) + " ********";
}

} // namespace

// --- CSession ---

CSession::CSession(CServerSim& server, const SimOptions& options, net::Socket socket, int number)
    : server_(server), options_(options), socket_(std::move(socket)), number_(number)
{
}

bool CSession::Stopping() const
{
    return server_.Stopping();
}

void CSession::Write(std::string bytes, bool scramble)
{
    // The whole buffer is scrambled before it is split, so the pieces are consecutive slices of
    // one scrambled stream.
    if (scramble)
        send_.Encode(bytes.data(), bytes.size());
    // replyDelayMs applies once, before the first scrambled write; the greeting is unscrambled and
    // leaves firstWrite_ set, so the delay falls before the first reply.
    if (firstWrite_ && scramble)
        Pause(options_.replyDelayMs);
    firstWrite_ = firstWrite_ && !scramble;
    // With splitBytes 0 the buffer goes out in one send; for example, 10 bytes with splitBytes 4
    // go as 4, 4 and 2, with splitPauseMs before the second and third piece.
    const std::size_t piece = options_.splitBytes > 0 ? options_.splitBytes : bytes.size();
    for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
        if (pos > 0)
            Pause(options_.splitPauseMs);
        if (net::SendAll(socket_, bytes.data() + pos, std::min(piece, bytes.size() - pos), 30000) != 0) {
            // A failed send marks the session dropped and skips the remaining pieces; Run then
            // reads no command.
            dropped_ = true;
            return;
        }
    }
}

void CSession::Reply(std::string_view line)
{
    replied_ = true;
    Write(std::string(line) + "\r\n", true);
}

void CSession::Send(std::string_view bytes)
{
    Write(std::string(bytes), true);
}

void CSession::ReplyBody(char letter, std::uint64_t fileTime, std::string_view body)
{
    // For example, a 10-byte body with announceLength 4 sends 4 bytes, and with announceLength 12
    // it sends the 10 bytes and two zero bytes.
    const std::uint32_t length = options_.announceLength.value_or(static_cast<std::uint32_t>(body.size()));
    // Header and body in one buffer and one write, as a server streams them.
    std::string wire = tsl::Format("200 %lu %c %lu,%lu\r\n", length, letter, static_cast<std::uint32_t>(fileTime >> 32),
                                   static_cast<std::uint32_t>(fileTime));
    const std::size_t header = wire.size();
    wire.reserve(header + length);
    wire.append(body.substr(0, std::min<std::size_t>(body.size(), length)));
    wire.resize(header + length, '\0'); // an announced length beyond the file is filled with zeros
    if (options_.bodyShort > 0) {
        // Cuts bodyShort bytes from the end, at most all of them: length 100 with bodyShort 30
        // sends 70 bytes, and with bodyShort 150 only the header; the session is then marked
        // dropped.
        wire.resize(header + (length > options_.bodyShort ? length - options_.bodyShort : 0));
        Drop();
    }
    replied_ = true;
    Write(std::move(wire), true);
}

std::size_t CSession::Read(char* buffer, std::size_t size, int waitMs)
{
    // Bytes that arrived with the command line are served first; they are already descrambled, so
    // they are not decoded again.
    std::size_t got = std::min(size, pending_.size());
    pending_.copy(buffer, got);
    pending_.erase(0, got);
    server_.BodyProgress(got);
    while (got < size && !Stopping()) {
        // Polls in slices of at most 100 ms so Stop is noticed. A slice without data (-2) spends
        // 100 ms of waitMs, and arriving data does not renew it; any other result of zero or below
        // ends the read early.
        long n = net::RecvSome(socket_, buffer + got, size - got, std::min(waitMs, 100));
        if (n == -2) {
            waitMs -= 100;
            if (waitMs <= 0)
                break;
            continue;
        }
        if (n <= 0)
            break;
        receive_.Decode(buffer + got, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
        // Reports the running total of this read, pending bytes included, for BodyBytesReceived.
        server_.BodyProgress(got);
    }
    return got;
}

bool CSession::ReadCommand()
{
    // Up to the LF, or what arrived before a silence of commandIdleMs.
    constexpr std::size_t kMaxCommandLine = 4096;
    std::string line;
    // The first byte may take up to commandWaitMs; once anything has arrived, commandIdleMs of
    // silence ends the line.
    int waitMs = options_.commandWaitMs;
    char chunk[1024];
    // The 4096 limit is checked before each receive, so a line can grow up to one chunk past it.
    while (line.find('\n') == std::string::npos && line.size() < kMaxCommandLine && !Stopping()) {
        long n = net::RecvSome(socket_, chunk, sizeof chunk, std::min(waitMs, 100));
        if (n == -2) {
            waitMs -= 100;
            if (waitMs > 0)
                continue;
            break;
        }
        if (n <= 0)
            break;
        // The whole chunk is decoded, including any bytes past the LF that belong to a following
        // body.
        receive_.Decode(chunk, static_cast<std::size_t>(n));
        line.append(chunk, static_cast<std::size_t>(n));
        waitMs = options_.commandIdleMs;
    }
    if (std::size_t lf = line.find('\n'); lf != std::string::npos) {
        // Bytes after the LF are kept for Read, for example PUTD data sent in the same packet as
        // its command.
        pending_ = line.substr(lf + 1);
        line.resize(lf + 1);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // An empty line, a silent client or an immediate close leaves the session without a command,
    // so Run handles nothing.
    if (line.empty())
        return false;
    line_ = line;
    verb_ = line_.substr(0, 4);
    args_ = CutArguments(line_);
    return true;
}

void CSession::Run()
{
    if (options_.reset) {
        // Lingering on with a zero timeout makes the close at the end of the session abort the
        // connection with a reset instead of an orderly close.
        linger l{1, 0};
        setsockopt(socket_.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    // The socket closes when the session ends, so the client sees a close without a greeting.
    if (options_.refuse)
        return;
    // Replies go out as written; a short line never waits for an acknowledgement.
    int one = 1;
    setsockopt(socket_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::vector<std::uint64_t>& times = options_.databaseTimes;
    // databaseTimes is indexed by connection number and clamped to its last entry: with two
    // entries, connection 3 gets the second. Without a list, databaseTime is used, or else the
    // newest file time of the tree, computed anew for each connection.
    const std::uint64_t dbTime =
        !times.empty()
            ? times[std::min<std::size_t>(static_cast<std::size_t>(number_ > 0 ? number_ - 1 : 0), times.size() - 1)]
        : options_.databaseTime ? *options_.databaseTime
                                : NewestFileTime(options_.root);
    std::string greeting = options_.greeting.value_or(
        tsl::Format("200 tslServer %s %lu,%lu %s %s %lu,%lu\r\n", options_.version, options_.increment, options_.key,
                    options_.serverName, options_.greetingNumber, static_cast<std::uint32_t>(dbTime >> 32),
                    static_cast<std::uint32_t>(dbTime)));
    Pause(options_.greetingDelayMs);
    // The greeting goes out unscrambled and carries the increment and key; only then are both
    // scramblers keyed, so both sides start from the same state. A replacement greeting does not
    // change the keys used.
    Write(greeting, false);
    send_.Reset(options_.increment, options_.key);
    receive_.Reset(options_.increment, options_.key);

    if (!dropped_ && ReadCommand()) {
        // The command is recorded before any reply, so the transcript keeps it even if the
        // connection then drops.
        server_.Record(number_, ForTranscript(line_));
        // noReply and fixedReply take precedence over any handler; noReply marks the session
        // dropped and sends nothing.
        if (options_.noReply) {
            dropped_ = true;
        } else if (options_.fixedReply) {
            Reply(*options_.fixedReply);
        } else if (CommandHandler handler = server_.FindHandler(verb_)) {
            handler(*this);
        } else {
            Reply("509 unknown command");
        }
    }

    // Hold the connection when asked to, then close; a client that still sends is drained
    // briefly, so that closing never resets the reply away.
    int holdMs = 200;
    // With noClose or noReply the send side stays open for up to holdMs of silence; otherwise
    // sending is shut down and a 200 ms drain follows.
    if (options_.noClose || options_.noReply)
        holdMs = options_.holdMs;
    else
        socket_.ShutdownSend();
    char sink[4096];
    // Only silent slices count against holdMs; received bytes are discarded, and a close or error
    // from the client ends the wait.
    while (holdMs > 0 && !Stopping()) {
        long n = net::RecvSome(socket_, sink, sizeof sink, 100);
        if (n == -2) {
            holdMs -= 100;
            continue;
        }
        if (n <= 0)
            break;
    }
}

// --- CServerSim ---

CServerSim::CServerSim(SimOptions options) : options_(std::move(options)), handlers_(DefaultHandlers()) {}

CServerSim::~CServerSim()
{
    Stop();
}

tsl::DWORD CServerSim::Start()
{
    net::IgnoreSigpipe();
    SimOptions o = GetOptions();
    // The system's largest backlog: a burst of clients must not wait for SYN retransmits.
    if (tsl::DWORD err = net::Listen(o.bindAddress, o.port, SOMAXCONN, listener_))
        return err;
    // Reads the bound port back, so a requested port 0 yields the port actually in use.
    port_ = net::LocalPort(listener_);
    stop_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

void CServerSim::Stop()
{
    // stop_ is set first, because the accept loop and every session poll it at least every 100 ms.
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    // The listener is closed only after the accept thread is joined, so Accept never uses a closed
    // socket.
    listener_.Close();
    std::vector<Worker> sessions;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the lock, because sessions take the same mutex in
        // FindHandler and Record; joining under it could deadlock.
        sessions.swap(sessions_);
    }
    for (auto& w : sessions)
        w.thread.join();
}

void CServerSim::ReapFinished()
{
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            // The done flag is set only after the session and its socket are gone; the thread may
            // still be finishing, so it is still joined.
            if (it->done->load()) {
                finished.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : finished)
        w.thread.join();
}

void CServerSim::AcceptLoop()
{
    while (!stop_) {
        ReapFinished();
        net::Socket client;
        // The 100 ms timeout lets the loop see stop_ and reap finished threads on each pass.
        tsl::DWORD err = net::Accept(listener_, 100, client);
        if (err == tsl::WSAETIMEDOUT)
            continue;
        if (err != 0) {
            // Out of descriptors or an aborted handshake: try again shortly.
            Pause(50);
            continue;
        }
        std::lock_guard lock(mutex_);
        // Numbers start at 1 and are assigned under the lock; the counter also counts connections
        // whose transcript entry was later evicted.
        const int number = ++connections_;
        // A long-running simulator keeps the transcript of its latest connections only.
        constexpr std::size_t kKeptConnections = 10000;
        if (transcript_.size() >= kKeptConnections)
            transcript_.erase(transcript_.begin());
        transcript_.push_back({number, {}});
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread gets its own copy of the current options, so SetOptions affects only later
        // connections; the shared done flag outlives both the thread and its list entry.
        std::thread t([this, options = options_, socket = std::move(client), number, done]() mutable {
            {
                CSession session(*this, options, std::move(socket), number);
                session.Run();
            }
            done->store(true);
        });
        sessions_.push_back({std::move(t), std::move(done)});
    }
}

SimOptions CServerSim::GetOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

void CServerSim::SetOptions(const SimOptions& options)
{
    std::lock_guard lock(mutex_);
    options_ = options;
}

void CServerSim::SetHandler(const std::string& verb, CommandHandler handler)
{
    std::lock_guard lock(mutex_);
    handlers_[verb] = std::move(handler);
}

CommandHandler CServerSim::FindHandler(const std::string& verb) const
{
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(verb);
    return it == handlers_.end() ? CommandHandler() : it->second;
}

void CServerSim::Record(int connection, const std::string& command)
{
    std::lock_guard lock(mutex_);
    for (auto& c : transcript_)
        if (c.number == connection)
            c.commands.push_back(command);
    // The file name comes from the server's current options, not the session's copy; the file is
    // reopened and appended under the lock for each command, so lines from concurrent sessions do
    // not interleave.
    if (!options_.transcriptFile.empty()) {
        std::ofstream out(options_.transcriptFile, std::ios::app);
        out << connection << ' ' << command << '\n';
    }
}

std::vector<ConnectionRecord> CServerSim::Transcript() const
{
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::vector<std::string> CServerSim::Commands() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& c : transcript_)
        all.insert(all.end(), c.commands.begin(), c.commands.end());
    return all;
}

int CServerSim::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

} // namespace tslsim
