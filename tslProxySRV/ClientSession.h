// One client of the proxy: the greeting (the central server's own, or one made up from the
// offline copy), one command, and its answer: HELO and offline USEV by the proxy itself, GETF
// from the file cache, LIST offline from the cached item lists, everything else relayed to the
// central server byte for byte, re-scrambled in between.
#pragma once
#include "platform/format.h"
#include "platform/net.h"
#include "tslCommon/tslAccess/Scrambler.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxyRun.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace proxy {

// The sessions' exception. Making one writes its text as an error line of the main log.
struct ClientError {
    explicit ClientError(std::string message = "ClientThread: Unspecified error");
    std::int32_t code = 0;
    std::string text;
};

// The chunk buffer of GETF.
class ClientBuffer {
public:
    // Makes or resizes to n bytes (old data released first); ClientError "Out of memory (%d)".
    void Resize(std::size_t n);
    // Bounds-tested; ClientError "ClientBuffer overflow".
    char& At(std::size_t i);
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Waits and limits of the sessions, with their defaults; the two limits that have no fixed
// value (a client that never sends, a peer that takes nothing) are generous.
// A code seam for tests, set before the listener starts.
struct SessionTiming {
    int firstCommandWaitSec = 600;
    int sendStallMs = 120000;
    int connectWaitMs = 30000;
    int upstreamRetryPauseMs = 3000;
    int failureWindowSec = 60;
    int relayIdleMs = 3000;
    int fillIdleSec = 30;                     // a fill's wait for header and body bytes
    int drainMs = 2000;                       // after the answer: how long what the client still sends is read away
    std::function<std::int64_t()> nowSeconds; // empty: the system clock
};
// Returns the timing it replaced.
SessionTiming SetSessionTiming(SessionTiming timing);
SessionTiming GetSessionTiming();
// Forgets a failed series of upstream attempts (tests).
void ResetUpstreamWindow();

// The upstream connect of a session, begun by the listener at the accept so that it runs while
// the session's thread starts; the session takes it as its first attempt.
struct UpstreamStart {
    bool begun = false;      // false: the session makes its first attempt itself
    int result = 0;          // 0: connecting (or connected); else InitServerConnection's code
    tsl::net::Socket socket; // non-blocking, the connect under way
};

class ClientSession {
public:
    static constexpr int kCommandMax = 255;
    // The STAT line of a GETF before its CR LF; the rest of a longer one is cut.
    static constexpr std::size_t kStatLineMax = 253;

    // Begins the upstream connect without waiting, when the upstream window lets the session
    // try and the server is named by its address (a name lookup could hold the listener up).
    static UpstreamStart BeginUpstream();
    // The connect begun for this session; its first InitServerConnection goes on with it.
    void AdoptUpstream(UpstreamStart start) { early_ = std::move(start); }

    // `services` belong to the run that accepted the client and outlive the session.
    ClientSession(tsl::net::Socket client, const CLogSessionTag& tag, SessionServices& services);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Greeting, one command, its answer. 0; ClientError leaves it.
    int Run();

    // What the command handlers use.
    const std::string& Arg(int index) const;
    // The command filled the whole read without a line end: its last argument may be cut.
    bool CommandCut() const
    {
        return raw_.size() >= static_cast<std::size_t>(kCommandMax) && raw_.find('\n') == std::string::npos;
    }
    // "STAT " + path + " " + flags fits the STAT line, so that neither is cut.
    static bool FitsStatLine(const std::string& path, const std::string& flags)
    {
        return 5 + path.size() + (flags.empty() ? 0 : 1 + flags.size()) <= kStatLineMax;
    }
    bool IsOnline() const { return online_; }
    const std::string& DefaultLanguage() const { return defaultLanguage_; }
    const ZEL::CLogContext& LogContext() const { return log_; }
    const SessionTiming& Timing() const { return timing_; }
    ClientBuffer& Body() { return body_; }

    // Bytes from the client, descrambled: returns once atLeast are in, or after `idleSeconds`
    // silent seconds (0: no idle limit). ClientError on a closed connection or an error.
    int Receive(char* buffer, int atLeast, int atMost, int idleSeconds);
    // Scrambles in place towards the client and sends; ClientError on failure.
    void Transmit(char* data, std::size_t size);
    void Transmit(std::string_view text);
    // Bytes scrambled with `from` (a cache file's stream): descrambled and scrambled towards
    // the client in one pass, in place, then sent as Transmit sends.
    void TransmitRekeyed(ZEL::CScrambler& from, char* data, std::size_t size);
    // The client's stream after the greeting: both directions start at the key.
    void StartClientStream(std::uint32_t increment, std::uint32_t key);
    // As Receive on the upstream connection: -1 socket error, -2 closed by the server. With
    // `descramble` false the bytes stay as they came (the state does not move).
    int ServerReceive(char* buffer, int atLeast, int atMost, int idleSeconds, bool descramble = true);
    // One line from the server, descrambled, in as many pieces as it comes: returns once a LF
    // is in, `atMost` bytes are, the server closed after some bytes, or after `idleSeconds`
    // silent seconds over the whole line (0 when nothing came). -1 socket error, -2 closed
    // before the first byte.
    int ServerReceiveLine(char* buffer, int atMost, int idleSeconds);
    void ServerTransmit(char* data, std::size_t size);
    void ServerTransmit(std::string_view text);
    // 0, -1 no socket, -2 host not found or not a central server, WSAETIMEDOUT connect failed, or the
    // negative result of reading the greeting.
    int InitServerConnection();
    void Relay();
    // Upstream scrambler of the current connection.
    const ZEL::CScrambler& ServerReceiveState() const { return serverReceive_; }

    void ReplyCode(int code);
    void ReplyCode(int code, std::string_view text);
    template <class... A>
    void ReplyFormat(int code, std::string_view format, const A&... args)
    {
        SendReply(code, tsl::Format("%03d ", code) + tsl::Format(format, args...));
    }

    // The verbs.
    void CmdHelo();
    void CmdQuit() {}
    void CmdGetf(); // FileCache.cpp
    void CmdList();
    void CmdUsev();

    // True once the listener or the service is stopping.
    static bool StopRequested();

private:
    void ReadCommand();
    // Half-closes the client connection and reads away what the client still sends, until
    // it closes or drainMs have passed.
    void DrainClient();
    void SendReply(int code, std::string line);
    // Sends bytes already scrambled for the client; ClientError on failure.
    void SendToClient(const char* data, std::size_t size);

    tsl::net::Socket client_;
    CSessionLogContext log_;
    SessionServices& services_;
    SessionTiming timing_;
    std::string line_;
    std::string raw_;
    std::string args_[4];
    ZEL::CScrambler clientSend_, clientReceive_;
    std::uint32_t clientIncrement_ = 0, clientKey_ = 0;
    ZEL::CScrambler serverSend_, serverReceive_;
    std::uint32_t serverIncrement_ = 0, serverKey_ = 0;
    std::string defaultLanguage_ = "de";
    ClientBuffer body_;
    tsl::net::Socket server_;
    UpstreamStart early_;
    bool online_ = false;
    std::string greeting_;
};

// A session's accepted connection, as the listener hands it over.
struct ConnectionRecord {
    tsl::net::Socket socket;
    UpstreamStart upstream;
    std::uint32_t address = 0; // host byte order
    std::uint16_t port = 0;
    std::uint16_t number = 0;
};

// The client thread's body: 0 served, 1 after a ClientError, 2 after another failure, or the
// socket error when the socket could not be made non-blocking.
int ClientThread(ConnectionRecord record, SessionServices& services);

// The listener: accepts on every local address until StopListener, one detached thread per
// client, each holding `services`; then waits for the sessions. A thread whose session has
// ended waits up to 30 s for the next client (at most 256 wait at once) and is used before a
// new one is started; they end with the listener. 0 after an orderly stop, 1 when the socket
// could not be made or bound, 2 when accepting failed for good.
int RunListener(int port, std::shared_ptr<SessionServices> services = PlainSessionServices());
void StopListener();
int ActiveSessionCount();
// Threads of the listener that have served a client and wait for the next one.
int WaitingSessionThreads();
// The port the listener is bound to, 0 while it is not listening (tests bind port 0).
std::uint16_t ListenerPort();

// A thread-local generator seeded from std::random_device: a non-zero 32-bit value.
std::uint32_t NonZeroRandom();

} // namespace proxy
