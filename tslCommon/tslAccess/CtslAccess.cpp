/*
 * Runs one conversation with the central server per command: connect, read and parse the greeting,
 * reset both scramblers from its increment and key, then send scrambled lines and bytes and read
 * the descrambled reply. Replies are read as raw bytes, single bytes, lines, coded reply lines or
 * file-transfer bodies. The line readers pull whole socket pieces into a shared read-ahead buffer,
 * and every byte reader takes from that buffer first, so each received byte is descrambled exactly
 * once and in stream order. Every failure goes through Fail, which records text and code and
 * closes the socket, so later reads return -10 until the next Connect.
 */
#include "tslCommon/tslAccess/CtslAccess.h"

#include "platform/atomicfile.h"
#include "platform/format.h"
#include "platform/winerror.h"
#include "tslCommon/tslAccess/LineScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace net = tsl::net;

namespace ZEL {

namespace {

// Usable bytes of the greeting buffer and of the reply line (one more holds the end).
constexpr int kGreetingRoom = 511;
constexpr int kConnectSliceMs = 1000; // how often a waiting connect asks keepConnecting
// The audit client's greeting limit, read into the same 512-byte buffer as the others.
constexpr int kAuditGreetingRoom = 256;
constexpr std::size_t kReplyRoom = 255;
// What a line reader takes from the socket at once; the bytes after its line wait for the next
// read.
constexpr std::size_t kAheadRoom = 8192;

} // namespace

CtslAccess::CtslAccess(std::string host, std::uint16_t port, AccessOptions options)
    : host_(std::move(host)), port_(port), options_(options)
{
}

CtslAccess::~CtslAccess() = default;

// Dropping the read-ahead matters: its bytes were descrambled with the old connection's key and
// must never reach the next connection's readers.
void CtslAccess::Close()
{
    socket_.Close();
    aheadPos_ = aheadEnd_ = 0;
}

// Common and Applet both fall to the default and read the greeting as tokens.
tslAccess::GreetingForm CtslAccess::Form() const
{
    switch (options_.variant) {
    case AccessVariant::Admin: return tslAccess::GreetingForm::AdminScan;
    case AccessVariant::Console: return tslAccess::GreetingForm::ConsoleScan;
    case AccessVariant::Audit: return tslAccess::GreetingForm::AuditScan;
    default: return tslAccess::GreetingForm::Tokens;
    }
}

// Returns `result` so callers can write `return Fail(...)`; the socket is always closed, so one
// failure ends the conversation.
int CtslAccess::Fail(const std::string& text, std::int32_t code, int result)
{
    errorText_ = text;
    errorCode_ = code;
    Close();
    return result;
}

// Both scramblers are reset with zeros before the greeting is read and get the greeting's values
// only once it parses; on any failure the zeros stay, so IsScrambled reports false.
int CtslAccess::Connect()
{
    Close();
    errorCode_ = 0;
    greeting_.increment = greeting_.key = 0;
    send_.Reset(0, 0);
    receive_.Reset(0, 0);

    // The lambda lets each step return Fail's result directly; afterwards the key and increment
    // are cleared again in case a partly parsed greeting set them.
    int rc = [this] {
        net::Socket s;
        if (tsl::DWORD err = net::OpenStream(s))
            return Fail("Invalid Socket", static_cast<std::int32_t>(err), 1);
        const std::string where = tsl::Format("%s:%d", host_, port_);
        sockaddr_in addr{};
        // An over-long host is refused before resolving, with the same result 2 as a failed
        // lookup.
        if (host_.size() > kMaxHost)
            return Fail("Unknown host: " + where, static_cast<std::int32_t>(tsl::WSAHOST_NOT_FOUND), 2);
        if (tsl::DWORD err = net::ResolveIPv4(host_, port_, addr))
            return Fail("Unknown host: " + where, static_cast<std::int32_t>(err), 2);
        // With a callback, the wait runs in 1000 ms slices; a 30000 ms wait asks keepConnecting up
        // to about 30 times.
        const tsl::DWORD connected =
            options_.keepConnecting
                ? net::ConnectStream(s, addr, options_.connectWaitMs, kConnectSliceMs, options_.keepConnecting)
                : net::ConnectStream(s, addr, options_.connectWaitMs);
        // Every connect failure, including one given up by keepConnecting, reports WSAETIMEDOUT as
        // both code and result.
        if (connected != 0)
            return Fail("connect: " + where, static_cast<std::int32_t>(tsl::WSAETIMEDOUT),
                        static_cast<int>(tsl::WSAETIMEDOUT));
        // The socket is stored only once connected, so ReceiveCounted below finds it valid.
        socket_ = std::move(s);

        char buffer[kGreetingRoom + 1];
        const bool audit = options_.variant == AccessVariant::Audit;
        // Audit takes at most 256 bytes; the others take 511, leaving a byte of the buffer unused.
        const int room = audit ? kAuditGreetingRoom : kGreetingRoom;
        // The audit client takes each piece as it arrives and waits anew for the next one.
        const int nextWait = audit ? 0 : options_.nextWaitMs;
        int got = 0;
        // The loop ends on a piece ending in LF or a full room; pieces of 300 and 211 bytes with
        // no LF stop at 511, and ParseGreeting gets all 511 bytes.
        do {
            // A piece that ends the line ends the read: the server sends nothing more before
            // the command, so waiting for a further piece would only delay it.
            int piece = 0;
            const int n = ReceiveCounted(buffer + got, room - got, options_.firstWaitMs, nextWait, piece, true);
            // 0 means the wait ended with nothing; a negative reader result is recorded as the
            // code.
            if (n <= 0)
                return Fail("Receive1", n, 3);
            got += n;
        } while (buffer[got - 1] != '\n' && got < room);

        tslAccess::GreetingError error;
        // errorCode_ was zeroed above, so a parse error that sets no code leaves the code at 0.
        if (int result = tslAccess::ParseGreeting(std::string_view(buffer, got), Form(), greeting_, error))
            return Fail(error.text, error.setsCode ? error.code : errorCode_, result);
        return 0;
    }();
    if (rc != 0) {
        greeting_.increment = greeting_.key = 0;
        return rc;
    }
    send_.Reset(greeting_.increment, greeting_.key);
    receive_.Reset(greeting_.increment, greeting_.key);
    return 0;
}

// The line is copied because encoding is in place; the send scrambler advances by each byte, so
// SendLine and SendBytes must be called in wire order.
int CtslAccess::SendLine(const std::string& line)
{
    if (line.size() >= kMaxCommand)
        return Fail("send", static_cast<std::int32_t>(tsl::WSAEMSGSIZE), static_cast<int>(tsl::WSAEMSGSIZE));
    std::string wire = line;
    send_.Encode(wire.data(), wire.size());
    if (tsl::DWORD err = net::SendAll(socket_, wire, options_.sendWaitMs))
        return Fail("send", static_cast<std::int32_t>(err), static_cast<int>(err));
    return 0;
}

int CtslAccess::SendCommand(const std::string& command)
{
    if (command.size() >= kMaxCommand)
        return SendLine(command); // refused before a connection is made
    // An unknown host, for example, returns the resolver's code, while a greeting failure that set
    // no code returns Connect's own number such as 5.
    if (int rc = Connect())
        return errorCode_ != 0 ? errorCode_ : rc;
    return SendLine(command);
}

// A 16 KB stack chunk scrambles copies, leaving the caller's data untouched; 40000 bytes go out as
// 16384, 16384 and 7232.
int CtslAccess::SendBytes(const void* data, std::size_t size)
{
    if (!socket_.valid())
        return Fail("send", static_cast<std::int32_t>(tsl::WSAENOTCONN), static_cast<int>(tsl::WSAENOTCONN));
    const char* p = static_cast<const char*>(data);
    char chunk[16384];
    while (size > 0) {
        const std::size_t n = std::min(size, sizeof chunk);
        std::memcpy(chunk, p, n);
        send_.Encode(chunk, n);
        if (tsl::DWORD err = net::SendAll(socket_, chunk, n, options_.sendWaitMs))
            return Fail("send", static_cast<std::int32_t>(err), static_cast<int>(err));
        p += n;
        size -= n;
    }
    return 0;
}

int CtslAccess::ReceiveBytes(void* buffer, int count, int firstWaitMs, int nextWaitMs)
{
    int got = 0;
    return ReceiveCounted(buffer, count, firstWaitMs, nextWaitMs, got);
}

// `got` holds the bytes delivered even when a failure result is returned, which the greeting loop
// and Receive5 rely on.
int CtslAccess::ReceiveCounted(void* buffer, int count, int firstWaitMs, int nextWaitMs, int& got, bool toLineEnd)
{
    got = 0;
    if (!socket_.valid())
        return -10;
    // The console ignores the caller's first wait and always uses the configured one.
    if (options_.variant == AccessVariant::Console)
        firstWaitMs = options_.firstWaitMs;
    auto* out = static_cast<char*>(buffer);
    // What a line reader received beyond its line comes first, descrambled already; those bytes
    // had arrived, so the wait for more is the next wait.
    const int early = TakeAhead(out, count);
    got = early;
    int wait = early > 0 ? nextWaitMs : firstWaitMs;
    int failure = 0;
    while (got < count) {
        int w = net::WaitReadable(socket_.fd(), wait);
        if (w < 0) {
            failure = errno == EBADF ? -10 : -11;
            break;
        }
        if (w == 0)
            break;
        tsl::DWORD err = 0;
        long n = net::RecvSome(socket_, out + got, static_cast<std::size_t>(count - got), 0, &err);
        // An orderly close or a reset ends the read without failure; the caller simply sees fewer
        // bytes than asked.
        if (n == 0 || (n == -1 && err == tsl::WSAECONNRESET))
            break;
        if (n == -2)
            continue; // readiness went away; wait again
        if (n < 0) {
            failure = -12;
            break;
        }
        // Each piece is descrambled as it comes, while it is still in the cache and while the
        // peer sends the next; so the stream's state stays in step even when the rest fails,
        // and the line end is looked for in the plain bytes.
        receive_.Decode(out + got, static_cast<std::size_t>(n));
        got += static_cast<int>(n);
        wait = nextWaitMs;
        if (toLineEnd && out[got - 1] == '\n')
            break;
    }
    // A failure hides any count already received; only `got` tells it.
    return failure != 0 ? failure : got;
}

// Example: 10 unread bytes and count 4 copy 4, advance aheadPos_ by 4 and leave 6; a count of 0 or
// less takes nothing.
int CtslAccess::TakeAhead(char* out, int count)
{
    const std::size_t n = count > 0 ? std::min(static_cast<std::size_t>(count), aheadEnd_ - aheadPos_) : 0;
    if (n > 0)
        std::memcpy(out, ahead_.data() + aheadPos_, n);
    aheadPos_ += n;
    return static_cast<int>(n);
}

// Called only once the buffer is used up; positions reset first, and the 8192-byte room is made
// once and kept.
int CtslAccess::ReadAhead()
{
    aheadPos_ = aheadEnd_ = 0;
    if (!socket_.valid())
        return -10;
    if (ahead_.size() < kAheadRoom)
        ahead_.resize(kAheadRoom);
    for (;;) {
        const int w = net::WaitReadable(socket_.fd(), options_.firstWaitMs);
        if (w < 0)
            return errno == EBADF ? -10 : -11;
        if (w == 0)
            return 0;
        tsl::DWORD err = 0;
        const long n = net::RecvSome(socket_, ahead_.data(), ahead_.size(), 0, &err);
        if (n == 0 || (n == -1 && err == tsl::WSAECONNRESET))
            return 0;
        if (n == -2)
            continue; // readiness went away; wait again
        if (n < 0)
            return -12;
        // The whole piece is decoded at once, before any reader takes part of it, keeping the
        // receive scrambler in stream order.
        receive_.Decode(ahead_.data(), static_cast<std::size_t>(n));
        aheadEnd_ = static_cast<std::size_t>(n);
        return static_cast<int>(n);
    }
}

// Example: room 255, line holding 250, 20 unread bytes with LF at the 8th: want is 5, no LF in
// them, 5 bytes appended, false returned, and the line is now at its room.
bool CtslAccess::TakeLine(std::string& line, std::size_t room)
{
    const char* begin = ahead_.data() + aheadPos_;
    const std::size_t want = std::min(aheadEnd_ - aheadPos_, room > line.size() ? room - line.size() : 0);
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', want));
    const std::size_t n = lf ? static_cast<std::size_t>(lf - begin) + 1 : want;
    line.append(begin, n);
    aheadPos_ += n;
    return lf != nullptr;
}

// Read-ahead bytes come first; a failure or ended wait returns 0 and closes the connection.
char CtslAccess::Receive2()
{
    char c = 0;
    int n = ReceiveBytes(&c, 1, options_.firstWaitMs, options_.nextWaitMs);
    if (n <= 0) {
        Fail("Receive2", n, 0);
        return 0;
    }
    return c;
}

// On 0 (wait ended or peer closed) text keeps any partial line and the connection stays open.
int CtslAccess::Receive3(std::string& text)
{
    text.clear();
    for (;;) {
        // TakeLine never grows text past kMaxLine, so a line reaching it without LF fails here on
        // the next turn.
        if (text.size() >= kMaxLine)
            return Fail("Receive3", kLineTooLong, -1);
        if (aheadPos_ == aheadEnd_) {
            const int n = ReadAhead();
            if (n < 0)
                return Fail("Receive3", n, -1);
            if (n == 0)
                return 0;
        }
        if (TakeLine(text, kMaxLine))
            return 1;
    }
}

// Stops at LF, at 255 bytes, or when the wait ends or the peer closes; callers do the Fail.
int CtslAccess::ReadReplyLine()
{
    replyLine_.clear();
    while (replyLine_.size() < kReplyRoom) {
        if (aheadPos_ == aheadEnd_) {
            const int n = ReadAhead();
            if (n < 0)
                return n;
            if (n == 0)
                break;
        }
        if (TakeLine(replyLine_, kReplyRoom))
            break;
    }
    return static_cast<int>(replyLine_.size());
}

int CtslAccess::Receive4()
{
    replyText_.clear();
    if (int rc = ReadReplyLine(); rc < 0)
        return Fail("Receive4", rc, -7);
    // The line ends before its line end (CR LF, or a lone LF).
    if (!replyLine_.empty() && replyLine_.back() == '\n')
        replyLine_.pop_back();
    if (!replyLine_.empty() && replyLine_.back() == '\r')
        replyLine_.pop_back();
    // Skips the first four characters: "200 OK" gives "OK"; four characters or fewer leave the
    // text empty.
    if (replyLine_.size() > 4)
        replyText_ = replyLine_.substr(4);
    return ZEL::LeadingNumber(replyLine_);
}

const char* CtslAccess::Receive5()
{
    body_.clear();
    bodyLength_ = 0;
    if (int rc = ReadReplyLine(); rc < 0) {
        Fail("Receive5", rc, 0);
        return nullptr;
    }
    // Flags, file time and length are stored even when the reply is refused.
    const tslAccess::TransferHeader header = tslAccess::ParseTransferHeader(replyLine_);
    flags_ = header.flags;
    fileTime_ = header.fileTime;
    bodyLength_ = header.length;
    // The buffer has one extra byte left zero, so the body is zero-terminated.
    if (header.code == 200 && header.length <= tslAccess::kMaxBody) {
        body_.assign(header.length + 1, '\0');
        const int want = static_cast<int>(header.length);
        int got = 0;
        // A zero-length body skips the receive and succeeds as an empty string.
        if (want > 0)
            ReceiveCounted(body_.data(), want, options_.bodyWaitMs, options_.bodyWaitMs, got);
        if (got == want)
            return body_.data();
        body_.clear();
        // A short body records the count that did arrive as the code.
        Fail("Filelength don't match", got, 0);
    } else {
        Fail("Response", header.code, 0);
    }
    return nullptr;
}

// Maps errno to Windows codes; a failed Commit is reported as a CreateFile failure with result 2.
int CtslAccess::ReceiveFile(const std::string& fileName)
{
    if (!Receive5())
        return 1;
    tsl::AtomicFile file;
    if (int err = file.Create(fileName, 0666)) {
        // A missing folder is "path not found", as Windows reports it.
        const tsl::DWORD code = err == ENOENT ? tsl::ERROR_PATH_NOT_FOUND : tsl::WinErrorFromErrno(err);
        return Fail("CreateFile: " + fileName, static_cast<std::int32_t>(code), 2);
    }
    // bodyLength_ bytes are written, without the added terminating zero.
    int err = file.Write(std::string_view(body_.data(), bodyLength_));
    if (err == 0)
        err = file.Finish();
    if (err != 0)
        return Fail("WriteFile", static_cast<std::int32_t>(tsl::WinErrorFromErrno(err)), 3);
    if ((err = file.Commit()) != 0)
        return Fail("CreateFile: " + fileName, static_cast<std::int32_t>(tsl::WinErrorFromErrno(err)), 2);
    return 0;
}

void CtslAccess::EncodeCredential(int room, char* out, const char* text) const
{
    if (room <= 0 || !out)
        return;
    // A null text encodes as the empty string.
    const std::string letters = EncodeCredential(text ? text : "", static_cast<std::size_t>(room));
    std::memcpy(out, letters.data(), letters.size());
    out[letters.size()] = '\0';
}

std::string CtslAccess::EncodeCredential(const std::string& text, std::size_t room) const
{
    // Uses the greeting's key and increment, so it only makes sense after Connect; before it both
    // are zero.
    return tslAccess::EncodeLetters(text, greeting_.key, greeting_.increment, room);
}

int CtslAccess::Authenticate(const std::string& user, const std::string& password, const char* extra)
{
    if (int rc = Connect())
        return errorCode_ != 0 ? errorCode_ : rc;
    // Servers before build 780 know no logins.
    if (greeting_.version[3] < 780)
        return 0;
    // The line reads AUTH, the two encoded credentials, the optional extra and CRLF, and is
    // scrambled by SendLine.
    std::string line = "AUTH " + EncodeCredential(user) + " " + EncodeCredential(password);
    if (extra) {
        line += ' ';
        line += extra;
    }
    line += "\r\n";
    if (int err = SendLine(line))
        return err;
    // Any other reply, including Receive4's -7 failure, gives 1.
    return Receive4() == 200 ? 0 : 1;
}

} // namespace ZEL
