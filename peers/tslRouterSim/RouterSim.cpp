/*
 * Simulates the router's command protocol over TCP. Start listens and runs AcceptLoop on a thread;
 * each accepted connection gets a Client and a Serve thread, which sends the greeting, unscrambles
 * incoming bytes, cuts them into lines and passes each to Handle. Handle logs the line, checks the
 * login and carries out queue commands on the model, answering the sender before Broadcast sends
 * the event to every logged-in client. mutex_ guards the configuration, clients, threads,
 * transcript and model; each client's sendMutex keeps a reply and a broadcast from interleaving on
 * one socket.
 */
#include "peers/tslRouterSim/RouterSim.h"

#include "platform/format.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>

namespace routersim {

namespace {
constexpr std::size_t kMaxCommandLine = 64 * 1024;

// The event that reports a carried-out command, in the router's own spelling.
std::string EventOf(const std::string& verb, const std::vector<std::string>& f)
{
    if (verb == "MOVE")
        return "MOVE " + f[1] + " " + f[2] + (f[3].empty() ? "" : " " + f[3]);
    return verb + " " + f[1] + " " + f[2].substr(0, 1);
}
} // namespace

struct RouterSim::Client {
    tsl::net::Socket socket;
    std::mutex sendMutex;
    ZEL::CScrambler receive; // off unless both greeting numbers are set
    bool loggedIn = false;
    std::string user;
    int batchCommands = -1; // commands since CMDB; -1 outside a batch
};

RouterSim::RouterSim(RouterSimConfig config) : config_(std::move(config)) {}

RouterSim::~RouterSim()
{
    Stop();
}

tsl::DWORD RouterSim::Start()
{
    // Writing to a client that has gone then fails with an error instead of ending the process by
    // SIGPIPE.
    tsl::net::IgnoreSigpipe();
    if (tsl::DWORD err = tsl::net::Listen(config_.bind, config_.port, 16, listener_))
        return err;
    // The port is read back from the bound socket rather than copied from the configuration.
    port_ = tsl::net::LocalPort(listener_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return 0;
}

void RouterSim::Stop()
{
    // Runs once; the destructor's call after an explicit Stop returns here.
    if (stopping_.exchange(true))
        return;
    if (listener_)
        ::shutdown(listener_.fd(), SHUT_RDWR);
    // The accept thread is joined before the serving threads are taken, so no thread is added to
    // threads_ after the swap.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& c : clients_)
            ::shutdown(c->socket.fd(), SHUT_RDWR);
        threads.swap(threads_);
    }
    // Joined outside the lock, since each Serve thread takes mutex_ as it ends.
    for (auto& t : threads)
        t.join();
    listener_.Close();
}

void RouterSim::AcceptLoop()
{
    while (!stopping_) {
        tsl::net::Socket s;
        // The 200 ms limit lets the loop see stopping_ while no one connects.
        const tsl::DWORD err = tsl::net::Accept(listener_, 200, s);
        if (stopping_)
            break;
        if (err == tsl::WSAETIMEDOUT)
            continue;
        if (err)
            break;
        // A reply and the event behind it go out at once, not held for the client's ACK.
        const int one = 1;
        ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_shared<Client>();
        client->socket = std::move(s);
        ++accepted_;
        std::lock_guard<std::mutex> lock(mutex_);
        // The client is in clients_ before its thread starts, so Stop can always reach its socket.
        clients_.push_back(client);
        threads_.emplace_back([this, client] { Serve(client); });
    }
}

std::string RouterSim::Eol() const
{
    return config_.bareLf ? "\n" : "\r\n";
}

bool RouterSim::SendRaw(Client& client, const std::string& data)
{
    std::lock_guard<std::mutex> lock(client.sendMutex);
    return tsl::net::SendAll(client.socket, data, 5000) == 0;
}

// Reads the configuration under the lock since it is shared; the delay is slept outside it. An
// overlongLine of 5 first sends "XXXXX" as a line of its own, then e.g. "230 Logged in".
bool RouterSim::Reply(Client& client, int code, const std::string& text)
{
    std::string out;
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delay = config_.replyDelay;
        if (config_.overlongLine)
            out = std::string(config_.overlongLine, 'X') + Eol();
        out += tsl::Format("%03d %s", code, text) + Eol();
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    return SendRaw(client, out);
}

void RouterSim::Serve(std::shared_ptr<Client> client)
{
    std::string greeting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        greeting = config_.greeting;
        if (greeting.empty()) {
            // The id is the last component of routerPath: "ROT/R1" gives "R1"; without a '/',
            // rfind gives npos, npos + 1 is 0, and the whole path is used.
            std::string id = config_.routerPath.substr(config_.routerPath.rfind('/') + 1);
            greeting =
                tsl::Format("200 %s %s %u,%u %s 1", config_.name, config_.version, config_.increment, config_.key, id);
        }
        greeting += Eol();
    }
    // The client reads the pair from the greeting; it scrambles only when both are set.
    const auto tokens = routersim::control::GreetingTokens(greeting);
    const auto comma = tokens[3].find(',');
    if (comma != std::string::npos) {
        const auto increment = std::uint32_t(std::strtoul(tokens[3].c_str(), nullptr, 10));
        const auto key = std::uint32_t(std::strtoul(tokens[3].c_str() + comma + 1, nullptr, 10));
        if (increment != 0 && key != 0)
            client->receive.Reset(increment, key);
    }
    bool open = SendRaw(*client, greeting);
    std::string line;
    char buffer[4096];
    while (open && !stopping_) {
        const long n = tsl::net::RecvSome(client->socket, buffer, sizeof buffer, -1);
        if (n <= 0)
            break;
        // The whole chunk is decoded before lines are cut, as scrambling runs over the byte
        // stream.
        client->receive.Decode(buffer, std::size_t(n));
        for (long i = 0; i < n && open; ++i) {
            if (buffer[i] != '\n') {
                line.push_back(buffer[i]);
                // A client that never ends its line is dropped rather than buffered forever.
                if (line.size() > kMaxCommandLine)
                    open = false;
                continue;
            }
            // A trailing CR is dropped, so CRLF and bare LF both end a line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            open = Handle(*client, line);
            line.clear();
        }
    }
    ::shutdown(client->socket.fd(), SHUT_RDWR);
    // Once out of clients_, the client no longer counts for Broadcast or LoggedIn; its thread
    // stays in threads_ until Stop joins it.
    std::lock_guard<std::mutex> lock(mutex_);
    client->loggedIn = false;
    std::erase(clients_, client);
}

// Returns false to close the connection.
bool RouterSim::Handle(Client& client, const std::string& line)
{
    const std::vector<std::string> f = routersim::control::SplitLine(line);
    const std::string verb = routersim::control::Word(f);
    bool closeNow = false;
    RouterSimConfig cfg;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The password's letters are as good as the password: the transcript keeps the word.
        transcript_.push_back(verb == "PASS" ? "PASS ********" : line);
        // CMDB sets 0 and each later line other than CMDE adds one: with closeInBatchAfter 2,
        // CMDB, A, B pass and C gives 3 > 2, so the connection closes on C, already logged but not
        // handled.
        if (client.batchCommands >= 0 && verb != "CMDE") {
            ++client.batchCommands;
            closeNow = config_.closeInBatchAfter >= 0 && client.batchCommands > config_.closeInBatchAfter;
        }
        // A copy, so the rest runs without the lock.
        cfg = config_;
    }
    if (verb == "QUIT" || closeNow)
        return false;
    // Silent and refused verbs are taken before the login check, so they act even before login.
    if (cfg.silent.count(verb))
        return true;
    if (cfg.refuse.count(verb))
        return Reply(client, cfg.refuseCode, "Refused");

    if (verb == "VERS")
        return Reply(client, cfg.versCode, "Version accepted");
    if (verb == "USER") {
        client.user = routersim::control::DecodeLetters(f[1], cfg.letters);
        return Reply(client, cfg.userCode, "Password required");
    }
    if (verb == "PASS") {
        const std::string password = routersim::control::DecodeLetters(f[1], cfg.letters);
        int code = cfg.passCode;
        // The credentials are checked only when a user is configured; the client is logged in only
        // on code 230, so a configured passCode other than 230 refuses every login.
        if (!cfg.user.empty() && (client.user != cfg.user || password != cfg.password))
            code = 530;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client.loggedIn = code == 230;
        }
        return Reply(client, code, code == 230 ? "Logged in" : "Login incorrect");
    }
    if (!client.loggedIn)
        return Reply(client, 530, "Not logged in");

    if (verb == "LIST") {
        std::string out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The whole listing goes out in one send, so no event can fall between its lines.
            for (const auto& l : ListingLocked())
                out += l + Eol();
            out += "200 End of listing" + Eol();
        }
        return SendRaw(client, out);
    }
    if (verb == "CMDB") {
        client.batchCommands = 0;
        // The sender's reply goes out before the event, which also reaches the sender when it is
        // logged in.
        const bool ok = Reply(client, 200, "Batch begins");
        Broadcast(line);
        return ok;
    }
    if (verb == "CMDE") {
        client.batchCommands = -1;
        const bool ok = Reply(client, 200, "Batch ends");
        Broadcast(line);
        return ok;
    }

    if (verb != "MOVE" && verb != "SETJ" && verb != "SETP")
        return Reply(client, 500, "Unknown command");
    // Commands on the queues are carried out on the model, answered, and then sent to every
    // client as the event that reports them.
    std::string event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A refused command changes nothing and sends no event; the client gets 550.
        if (model_.Apply(f) != routersim::control::SimQueues::Outcome::Refused)
            event = EventOf(verb, f);
    }
    if (event.empty())
        return Reply(client, 550, "No such object");
    const bool ok = Reply(client, 200, "Done");
    Broadcast(event);
    return ok;
}

void RouterSim::Broadcast(const std::string& eventLine)
{
    // The targets are collected under the lock and sent to outside it; the shared pointers keep a
    // client alive if it leaves meanwhile. A failed send is ignored.
    std::vector<std::shared_ptr<Client>> targets;
    std::string out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : clients_)
            if (c->loggedIn)
                targets.push_back(c);
        out = eventLine + Eol();
    }
    for (const auto& c : targets)
        SendRaw(*c, out);
}

void RouterSim::Inject(const std::string& eventLine)
{
    // "QUIT" is broadcast and every socket shut, which ends each Serve loop; any other line is
    // applied to the model whatever its outcome, then broadcast.
    if (eventLine.rfind("QUIT", 0) == 0) {
        Broadcast("QUIT");
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : clients_)
            ::shutdown(c->socket.fd(), SHUT_RDWR);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_.Apply(routersim::control::SplitLine(eventLine));
    }
    Broadcast(eventLine);
}

bool RouterSim::LoadListing(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::istringstream in(text);
    std::string line;
    bool ok = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // A refused line makes the result false but the remaining lines are still read.
        if (!model_.ReadListingLine(routersim::control::SplitLine(line)))
            ok = false;
    }
    if (!model_.RouterPath().empty())
        config_.routerPath = model_.RouterPath();
    return ok;
}

void RouterSim::Generate(int devices, int jobs)
{
    std::string text;
    text.reserve(std::size_t(jobs) * 110 + std::size_t(devices) * 24);
    for (int d = 0; d < devices; ++d) {
        text += tsl::Format("201- PRT/P%04d W\n", d);
        // Device d gets jobs from jobs*d/devices up to jobs*(d+1)/devices: 10 jobs on 3 devices
        // give 0-2, 3-5 and 6-9. Every fifth job is "H", the others "R"; the time comes from the
        // job's index as seconds.
        const int first = jobs * d / devices;
        const int last = jobs * (d + 1) / devices;
        for (int j = first; j < last; ++j) {
            text += tsl::Format(
                "202- %d %s \"2026-12-16 %02d:%02d:%02d\" HOST%d user%d \"\" Process%d \"Job %d\" %d %d %d\n", j + 1,
                j % 5 == 4 ? "H" : "R", (j / 3600) % 24, (j / 60) % 60, j % 60, j % 7, j % 11, j % 3, j + 1, j,
                1 + j % 9, 1000 + j);
        }
    }
    LoadListing(text);
}

// The caller holds mutex_.
std::vector<std::string> RouterSim::ListingLocked() const
{
    return model_.Listing(config_.routerPath);
}

std::vector<std::string> RouterSim::Listing() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ListingLocked();
}

std::vector<std::string> RouterSim::Transcript() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

void RouterSim::ClearTranscript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

int RouterSim::LoggedIn() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& c : clients_)
        n += c->loggedIn ? 1 : 0;
    return n;
}

std::string RouterSim::Queue(const std::string& devicePath) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.Queue(devicePath);
}

} // namespace routersim
