/*
 * Implements the router client. Connect resolves the host and opens the socket, starts the reader,
 * checks the greeting and takes the scrambling increment and key from it, then logs in with VERS,
 * USER and PASS through LoginStep. Every later command goes through SendNow, which holds
 * sendMutex_ while it scrambles and sends one line and then waits for that line's reply code.
 * SendCommand either calls SendNow directly or, between StartCommand and EndCommand, queues the
 * line for a batch thread that wraps several commands in CMDB and CMDE. Load reads the LIST reply
 * into the model under the model lock and disconnects only after that lock is released.
 */
#include "tslRouterClient/RouterClient.h"

#include "tslRouterClient/RouterProtocol.h"

#include "tslCommon/tslAccess/Scrambler.h"

#include <cstdlib>
#include <sys/socket.h>

namespace router {

namespace {

// Locker id passed to CModelLock while the listing rebuilds the model.
constexpr int kLoadLocker = 8;
// Size limits handed to ReadReply: one for the greeting, one for a single listing line and one for
// a reply-code line.
constexpr std::size_t kGreetingSize = 512;
constexpr std::size_t kListingLineSize = 10000;
constexpr std::size_t kReplyCodeSize = 255;
// Passed to every ReadReply call together with the size limit.
constexpr int kReplyFactor = 5;
// Last error after a refused greeting and after a refused command.
constexpr int kGreetingRefused = 1;
constexpr int kCommandRefused = 8;

// Strips every trailing CR and LF so that log lines show a command without its line end; "AB\r\n"
// gives "AB", and an empty view gives an empty string.
std::string WithoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// The VERS line carries the administrator's own four version numbers, and the language is whatever
// the caller chooses. Every other field keeps its default: every step is logged, commands may be
// up to 255 bytes, and the reader uses the administrator style.
RouterClientOptions RouterClientOptions::Administrator(int v1, int v2, int v3, int v4, std::string language)
{
    RouterClientOptions o;
    o.versLine = tsl::Format("VERS tslRouterAdmin V%d.%d.%d.%d", v1, v2, v3, v4);
    o.language = std::move(language);
    return o;
}

// The VERS line names a fixed administrator version before the console's own numbers. The listing
// language is "de", no step is logged, and commands longer than 251 bytes are refused. A trailing
// slash is dropped from listed devices, and the reader uses the console style and timings.
RouterClientOptions RouterClientOptions::Console(int v1, int v2, int v3, int v4)
{
    RouterClientOptions o;
    o.versLine = tsl::Format("VERS tslRouterAdmin V3.1.0.284; tslRouterCtl V%d.%d.%d.%d", v1, v2, v3, v4);
    o.language = "de";
    o.logSteps = false;
    o.maxCommand = 251;
    o.trailingSlashDevices = true;
    o.readerStyle = CRouterReader::Style::Console;
    o.timings = RouterTimings::Console();
    return o;
}

// reader_ takes Log() from the base class, which C++ constructs before the members. The reader and
// model timings are set here, before any connection exists.
CtslDatabase::CtslDatabase(RouterClientOptions options, IRouterLog* log, IRouterOwner* owner, INameSource* server,
                           IDisplayNames* names)
    : CtslRouterModel(names, log, owner), options_(std::move(options)), server_(server), reader_(Log(), owner)
{
    reader_.SetTimings(options_.timings.reader);
    reader_.SetStyle(options_.readerStyle);
    ModelTimings mt;
    mt.lockWait = options_.timings.lockWait;
    SetTimings(mt);
}

// Disconnect stops the reader and closes the socket before the batch thread is joined. A batch
// still running then gets -1 from SendNow, because connected_ is already clear.
CtslDatabase::~CtslDatabase()
{
    Disconnect();
    WaitForBatch();
}

// Runs the scrambler from the given state over the bytes in place and returns the state it ends
// in, so consecutive lines continue one stream. When the increment or the key is 0, the bytes and
// the state come back unchanged.
std::uint32_t CtslDatabase::Scramble(std::uint32_t state, std::size_t length, char* bytes) const
{
    if (increment_ == 0 || key_ == 0)
        return state;
    ZEL::CScrambler scrambler(increment_, state);
    scrambler.Encode(bytes, length);
    return scrambler.State();
}

// Copies the line before scrambling, so the caller's text stays plain, and advances sendState_
// over its bytes. Without a socket it returns WSAENOTCONN and leaves the state alone.
tsl::DWORD CtslDatabase::SendLine(std::string_view line)
{
    if (!socket_)
        return tsl::WSAENOTCONN;
    std::string wire(line);
    sendState_ = Scramble(sendState_, wire.size(), wire.data());
    return tsl::net::SendAll(socket_, wire, int(options_.timings.send.count()));
}

// Sets last error 1 and asks the reader to stop. It then shuts the socket down in both directions,
// so that any pending receive on it ends, and waits for the reader before closing. Callers may
// overwrite lastError_ afterwards.
void CtslDatabase::CloseAfterGreeting()
{
    lastError_ = kGreetingRefused;
    reader_.RequestStop();
    ::shutdown(socket_.fd(), SHUT_RDWR);
    reader_.Stop();
    socket_.Close();
    connected_ = false;
}

// Any failure disconnects and returns the step's own number. A send error returns step.send with
// the socket error as last error. A failed read returns step.read with the negative read result.
// Any other code returns step.code, and that code becomes the last error only when codeIsLastError
// is set. For example, a PASS answered with 530 instead of 230 returns -11 with last error 530.
int CtslDatabase::LoginStep(const std::string& line, const std::string& logged, int expected, const LoginSteps& step)
{
    const int sendStep = step.send, readStep = step.read, codeStep = step.code;
    // `logged` goes to the log rather than `line`, so the PASS step can keep its letters out of
    // the log.
    StepLog(4, "UPDATE: %s", logged);
    tsl::DWORD err;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        err = SendLine(line + "\r\n");
    }
    if (err) {
        // Disconnect runs before lastError_ is written, because Disconnect may store its own QUIT
        // send error; the step's value is the one that remains.
        Disconnect();
        lastError_ = int(err);
        StepLog(1, "UPDATE(%d) %d", sendStep, err);
        return sendStep;
    }
    const int code = ReadReplyCode();
    if (code < 0) {
        Disconnect();
        lastError_ = code;
        StepLog(1, "UPDATE(%d) %d", readStep, code);
        return readStep;
    }
    if (code != expected) {
        Disconnect();
        if (step.codeIsLastError) {
            lastError_ = code;
            StepLog(1, "UPDATE(%d) %d", codeStep, code);
        } else {
            StepLog(1, "UPDATE(%d)", codeStep);
        }
        return codeStep;
    }
    return 0;
}

// Returns 0 at once when already connected. Before a socket exists the failures are: -2 when the
// name cannot be resolved, -1 when no socket or buffer is available (WSAEMFILE, WSAENOBUFS), and
// -3 for any other connect error. Each keeps the socket error as last error.
int CtslDatabase::Connect(const std::string& host, std::uint16_t port, const std::string& user,
                          const std::string& password)
{
    if (connected_)
        return 0;
    lastError_ = 0;

    sockaddr_in address{};
    if (tsl::DWORD err = tsl::net::ResolveIPv4(host, port, address)) {
        lastError_ = int(err);
        StepLog(1, "UPDATE(-2) %d", err);
        return -2;
    }
    if (tsl::DWORD err = tsl::net::Connect(address, int(options_.timings.connect.count()), socket_)) {
        lastError_ = int(err);
        const bool noSocket = err == tsl::WSAEMFILE || err == tsl::WSAENOBUFS;
        StepLog(1, noSocket ? "UPDATE(-1) %d" : "UPDATE(-3) %d", err);
        return noSocket ? -1 : -3;
    }
    // connected_ is set only after the reader has started, so any Disconnect that sees it set has
    // a reader to stop.
    std::this_thread::sleep_for(options_.timings.settle);
    reader_.Start(socket_.fd());
    connected_ = true;
    std::this_thread::sleep_for(options_.timings.settle);

    std::string greeting;
    // CloseAfterGreeting sets last error 1, and it is then overwritten with -1.
    if (reader_.ReadReply(greeting, kGreetingSize, kReplyFactor) < 0) {
        CloseAfterGreeting();
        lastError_ = -1;
        StepLog(1, "UPDATE(-3.1) %d", -1);
        return -1;
    }
    // The greeting is read by position: [0] must be "200", [2] must start with "V3", and [3] holds
    // "increment,key".
    greeting_ = SplitGreeting(greeting);
    if (greeting_[0] != "200") {
        CloseAfterGreeting();
        StepLog(1, "UPDATE(-4)");
        return -4;
    }
    // rfind at position 0 is a starts-with test: "V3.1" passes, while "V2.0" or "xV3" fail with
    // -15.
    if (greeting_[2].rfind("V3", 0) != 0) {
        CloseAfterGreeting();
        StepLog(1, "UPDATE(-15)");
        return -15;
    }
    const std::string& pair = greeting_[3];
    const auto comma = pair.find(',');
    if (comma == std::string::npos) {
        CloseAfterGreeting();
        StepLog(1, "UPDATE(-5)");
        return -5;
    }
    // strtoul stops at the comma, so "7,12345" gives increment 7 and key 12345. Non-numeric text
    // gives 0, which leaves scrambling off. The send stream starts from the key.
    increment_ = std::uint32_t(std::strtoul(pair.c_str(), nullptr, 10));
    key_ = std::uint32_t(std::strtoul(pair.c_str() + comma + 1, nullptr, 10));
    sendState_ = key_;

    // VERS expects 200 (failures -17, -18, -19), USER expects 331 (-6, -7, -8) and PASS expects
    // 230 (-9, -10, -11). These lines are already scrambled, because sendState_ was set above.
    if (int r = LoginStep(options_.versLine, options_.versLine, 200, {-17, -18, -19, false}))
        return r;
    // User and password are encoded with options_.letters before they are quoted.
    const std::string userLine = "USER \"" + EncodeLetters(80, user, options_.letters) + "\"";
    if (int r = LoginStep(userLine, userLine, 331, {-6, -7, -8, false}))
        return r;
    // The PASS line is logged without its letters; a refusal keeps the router's code.
    const std::string passLine = "PASS \"" + EncodeLetters(80, password, options_.letters) + "\"";
    if (int r = LoginStep(passLine, "PASS", 230, {-9, -10, -11, true}))
        return r;
    // Reached only when all three login steps were answered as expected.
    reader_.StartPosting();
    return 0;
}

// exchange lets only one caller do the shutdown, even when the batch thread, Load and the owner
// call Disconnect at the same time; later calls just return the last error. QUIT and the shutdown
// share the send lock, so no command is cut off halfway through being sent.
int CtslDatabase::Disconnect()
{
    if (!connected_.exchange(false))
        return lastError_;
    reader_.RequestStop();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (tsl::DWORD err = SendLine("QUIT\r\n"))
            lastError_ = int(err);
        ::shutdown(socket_.fd(), SHUT_RDWR);
    }
    // Waiting for the reader happens without the send lock: the reader may be handing a line
    // to an owner that sends. Commands see connected_ cleared and leave the socket alone.
    reader_.Stop();
    socket_.Close();
    // IsScrambled reports false from here until a new greeting sets both values.
    increment_ = key_ = 0;
    return lastError_;
}

// atoi reads the leading number, so "230 logged in" gives 230. A line without digits gives 0,
// which no caller expects. Negative read results pass through unchanged.
int CtslDatabase::ReadReplyCode()
{
    std::string line;
    const long n = reader_.ReadReply(line, kReplyCodeSize, kReplyFactor);
    if (n < 0)
        return int(n);
    return std::atoi(line.c_str());
}

// The length check comes before the lock, so an overlong command never waits for it, and the log
// shows at most its first 40 characters. Under the lock, stale replies are dropped first so that
// the next code read belongs to this command. Results: -1 when the send fails (the socket error is
// kept), -2 when no reply arrives, and -3 for any code other than 200 (last error 8).
int CtslDatabase::SendNow(std::string_view command)
{
    if (command.size() > options_.maxCommand) {
        Log().Log(1, "Command refused, %d characters: '%s'", int(command.size()),
                  WithoutLineEnd(command.substr(0, 40)));
        return -1;
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!connected_)
        return -1;
    reader_.DiscardStale();
    if (tsl::DWORD err = SendLine(command)) {
        lastError_ = int(err);
        return -1;
    }
    const int code = ReadReplyCode();
    if (code < 0)
        return -2;
    if (code != 200) {
        lastError_ = kCommandRefused;
        return -3;
    }
    return 0;
}

// The collecting flag is checked under queueMutex_, but the command is sent after that lock is
// released, so a slow send never blocks StartCommand or IsCollecting. The logged text drops the
// command's last two characters, and commands of two characters or fewer are not logged.
int CtslDatabase::SendCommand(std::string_view command)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (collecting_) {
            if (command.size() > 2)
                StepLog(4, "AppendCmd: '%s'", command.substr(0, command.size() - 2));
            queue_.emplace_back(command);
            return 0;
        }
    }
    if (command.size() > 2)
        StepLog(4, "Command: '%s'", command.substr(0, command.size() - 2));
    return SendNow(command);
}

bool CtslDatabase::IsCollecting() const
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    return collecting_;
}

// Refuses a nested start and a start while the previous batch is still being sent, so at most one
// batch thread runs and its queue is never shared.
bool CtslDatabase::StartCommand()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (collecting_) {
        Log().Write(1, "StartCommand while collecting");
        return false;
    }
    if (batchRunning_) {
        Log().Write(1, "StartCommand while a batch is sent");
        return false;
    }
    collecting_ = true;
    queue_.clear();
    return true;
}

// The queue is moved out and batchRunning_ is set under the lock before the thread starts, so
// StartCommand already refuses while the thread is starting. An empty queue still starts a thread,
// which posts begin with count 0 and then end.
bool CtslDatabase::EndCommand()
{
    std::deque<std::string> queue;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!collecting_) {
            Log().Write(1, "EndCommand w/o StartCommand");
            return false;
        }
        collecting_ = false;
        queue.swap(queue_);
        batchRunning_ = true;
    }
    if (batch_.joinable())
        batch_.join(); // the previous batch has ended (batchRunning_ was clear)
    // The thread owns the queue and captures `this`, so the object must outlive it; the destructor
    // joins it.
    batch_ = std::thread([this, q = std::move(queue)]() mutable { BatchRun(std::move(q)); });
    return true;
}

// Skips the join on the batch thread itself, where joining would throw.
void CtslDatabase::WaitForBatch()
{
    if (batch_.joinable() && batch_.get_id() != std::this_thread::get_id())
        batch_.join();
}

// Posts Begin with the command count, then Error for each failed command and Step after every
// command whether or not it succeeded, and End last. Only more than one command is wrapped in CMDB
// n and CMDE, and a refused CMDB is reported while the commands are still sent. For example, three
// commands make five SendNow calls: CMDB 3, the three lines, then CMDE.
void CtslDatabase::BatchRun(std::deque<std::string> queue)
{
    Log().Write(4, "Entering CClientThread");
    IRouterOwner* owner = Owner();
    const auto post = [owner](int kind, long value) {
        if (owner)
            owner->PostBatchProgress(kind, value);
    };
    const long count = long(queue.size());
    post(kBatchBegin, count);
    if (count > 1) {
        Log().Log(4, "QuedCmd: CMDB %d", count);
        if (SendNow(tsl::Format("CMDB %d\r\n", count)) != 0)
            post(kBatchError, 0);
    }
    for (const auto& command : queue) {
        Log().Write(4, WithoutLineEnd(command));
        if (SendNow(command) != 0)
            post(kBatchError, 0);
        post(kBatchStep, 0);
    }
    if (count > 1) {
        Log().Write(4, "QuedCmd: CMDE");
        if (SendNow("CMDE\r\n") != 0)
            post(kBatchError, 0);
    }
    post(kBatchEnd, 0);
    // Cleared only after End is posted; until here StartCommand refuses.
    batchRunning_ = false;
    Log().Write(4, "Leaving CClientThread");
}

// The name defaults to the path after its last slash: "/A/R7" gives "R7", while "/R7", whose only
// slash is at 0, stays whole. With a server, the listing lines are scanned until slot 2 equals the
// id or the id plus ".XML"; that line's slot 3 becomes the name, and returning false stops the
// scan. A failed listing tells the owner the server is unreachable.
void CtslDatabase::LookUpRouterName(const std::string& routerPath)
{
    std::string id = routerPath;
    const auto slash = id.rfind('/');
    if (slash != std::string::npos && slash != 0)
        id.erase(0, slash + 1);
    routerName_ = id;
    if (!server_)
        return;
    std::vector<std::string> slots;
    const bool sent = server_->List("LIST /ROT " + options_.language + " D", [&](const std::string& line) {
        SplitRouterLine(line, slots, 4, 3);
        if (slots[2] == id || slots[2] == id + ".XML") {
            routerName_ = slots[3];
            return false;
        }
        return true;
    });
    if (!sent && Owner())
        Owner()->ServerUnreachable();
}

// The error that caused the loss is saved and restored around Disconnect, which may overwrite it
// with a QUIT send error.
int CtslDatabase::Load()
{
    bool lost = false;
    const int rc = ReadListing(lost);
    if (lost) {
        // Only now, with neither the model lock nor the send lock held: Disconnect takes the
        // send lock and waits for the reader, which may be handing an event to an owner that
        // waits for the model.
        const int err = lastError_;
        Disconnect();
        lastError_ = err;
    }
    return rc;
}

// Holds the model lock for the whole read, so no event changes a half-built model. Without the
// lock it returns -1 and leaves the model as it was. ClearModel runs before the send, so a
// disconnected or failed load leaves the model empty.
int CtslDatabase::ReadListing(bool& lost)
{
    CModelLock lock(*this, kLoadLocker);
    if (!lock)
        return -1;
    ClearModel();
    StepLog(4, "UPDATE %s", "LIST ");
    // Used for every failure after the send: it logs, returns the owner's view to idle, and sets
    // `lost` so that Load disconnects.
    const auto fail = [this, &lost](const char* what) {
        StepLog(1, "UPDATE LIST: %s", what);
        if (Owner())
            Owner()->ShowIdle();
        lost = true;
        return -1;
    };
    {
        // A unique_lock, so the send lock can be released before fail calls the owner.
        std::unique_lock<std::mutex> send(sendMutex_);
        if (!connected_)
            return -1;
        reader_.DiscardStale();
        if (tsl::DWORD err = SendLine("LIST \r\n")) {
            lastError_ = int(err);
            send.unlock();
            return fail("send failed");
        }
    }
    std::string line;
    // Any read failure is recorded as a timeout, whatever its cause.
    if (reader_.ReadReply(line, kListingLineSize, kReplyFactor) < 0) {
        lastError_ = int(tsl::WSAETIMEDOUT);
        return fail("no answer");
    }
    // Only a listing that starts with the router's line is one: anything else leaves the
    // model empty, and is not applied.
    std::vector<std::string> first;
    SplitRouterLine(line, first, 20, 20);
    if (first[0] != "200-")
        return 0;
    // The router line is fed first, and its second field, the router's path, is looked up for the
    // router's name.
    CListingReader listing(*this);
    listing.KeepTrailingSlashDevices(options_.trailingSlashDevices);
    listing.Feed(line);
    LookUpRouterName(listing.Fields()[1]);

    // Reads until a line that is neither a device nor a job, which ends the listing; a failed read
    // marks the connection lost. For each job line that produced a job, the owner is shown the
    // device's display path and the job's printed name.
    for (;;) {
        if (reader_.ReadReply(line, kListingLineSize, kReplyFactor) < 0) {
            lastError_ = int(tsl::WSAETIMEDOUT);
            return fail("listing broke off");
        }
        const auto kind = listing.Feed(line);
        if (kind != CListingReader::Kind::Device && kind != CListingReader::Kind::Job)
            break;
        if (kind == CListingReader::Kind::Job && listing.LastJob() && Owner()) {
            std::string display;
            listing.CurrentDevice()->BuildDisplayPath(display);
            Owner()->ShowLoading(display, listing.LastJob()->printedName);
        }
    }
    if (Owner())
        Owner()->ShowIdle();
    return 0;
}

} // namespace router
