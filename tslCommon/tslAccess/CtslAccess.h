// The central-server access client: one object per conversation partner (host and port).
// Every command gets its own connection: SendCommand connects, checks the greeting, sets up
// the scrambler of both directions and sends the one command line; the caller then reads the
// reply through the same object. The object never logs; callers report GetErrorText and
// GetErrorCode.
#pragma once
#include "platform/net.h"
#include "tslCommon/tslAccess/Scrambler.h"
#include "tslCommon/tslAccess/tslProtocol.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZEL {

// The programs' builds of the client differ only in these points.
enum class AccessVariant {
    Common,  // the proxy's build
    Applet,  // the control-panel applet: as Common
    Admin,   // the router administrator: greeting read in one scan
    Console, // the router control console: one scan, plain greeting number, fixed first wait
    Audit,   // the audit assistant: greeting of at most 256 bytes read piece by piece, each
             // waited for as long as the first; one scan that must yield increment and key
};

struct AccessOptions {
    AccessVariant variant = AccessVariant::Common;
    // Waits in milliseconds, with their defaults; tests shorten them.
    int firstWaitMs = 30000; // greeting, one-byte readers (and every first chunk of the console)
    int nextWaitMs = 10;     // between the chunks of the greeting
    int bodyWaitMs = 30000;  // before and between the chunks of a file-transfer body
    int connectWaitMs = 30000;
    int sendWaitMs = 30000; // for the socket to take a command
    // Asked once a second while a connect waits; false gives it up (a stopping service), and
    // the connect fails as any other. Empty: the connect waits out connectWaitMs.
    std::function<bool()> keepConnecting;

    static AccessOptions For(AccessVariant v)
    {
        AccessOptions o;
        o.variant = v;
        return o;
    }
};

class CtslAccess {
public:
    // Longest host name accepted; a longer one is refused as an unknown host.
    static constexpr std::size_t kMaxHost = 127;
    // Commands of this length or more are not sent.
    static constexpr std::size_t kMaxCommand = 512;
    // Longest line Receive3 takes; a longer one is a failure.
    static constexpr std::size_t kMaxLine = 64 * 1024;
    // Reader results besides the ones of ReceiveBytes: a line longer than kMaxLine.
    static constexpr int kLineTooLong = -13;

    CtslAccess(std::string host, std::uint16_t port, AccessOptions options = {});
    ~CtslAccess();
    CtslAccess(const CtslAccess&) = delete;
    CtslAccess& operator=(const CtslAccess&) = delete;

    void Close();
    // 0 connected and the greeting accepted; else 1 socket, 2 host, WSAETIMEDOUT connect, 3 greeting
    // read, 4 wrong server, 5 greeting format, 6 server version too new.
    int Connect();
    // Connects and sends one command line. 0 sent; else the error code of the failure, or
    // Connect's result where the failure left the code at 0.
    int SendCommand(const std::string& command);
    // Sends further bytes on the open connection, scrambled (data that follows a command).
    int SendBytes(const void* data, std::size_t size);

    // Bytes received and descrambled (0..count), or -10 bad handle, -11 wait failed,
    // -12 receive failed.
    int ReceiveBytes(void* buffer, int count, int firstWaitMs, int nextWaitMs);
    // One byte, or 0 on failure.
    char Receive2();
    // 1 a line was read (ending with its LF), 0 the wait ended first, -1 failure.
    int Receive3(std::string& text);
    // The code of one reply line, or -7 on failure; GetReplyText gives the text after the code.
    int Receive4();
    // The body of a file-transfer reply (zero-terminated, GetBodyLength bytes), or null.
    const char* Receive5();
    // 0 written, 1 no body, 2 creating the file failed, 3 writing failed. The file appears
    // under its name only when complete.
    int ReceiveFile(const std::string& fileName);

    // Keyed letter encoding with the greeting's key and increment; room counts the bytes of
    // `out` including its terminating zero.
    void EncodeCredential(int room, char* out, const char* text) const;
    std::string EncodeCredential(const std::string& text, std::size_t room = 80) const;
    // 0 accepted (or a server older than build 780), 1 refused, else a failure number.
    int Authenticate(const std::string& user, const std::string& password, const char* extra = nullptr);

    const std::string& GetFileFlags() const { return flags_; }
    std::uint64_t GetDatabaseTime() const { return (std::uint64_t(greeting_.dbHigh) << 32) + greeting_.dbLow; }
    std::int32_t GetGreetingNumber() const { return greeting_.greetingNumber; }
    std::int32_t GetSecondGreetingValue() const { return greeting_.secondValue; }
    const std::string& GetServerVersion() const { return greeting_.versionText; }
    const std::string& GetServerName() const { return greeting_.serverName; }
    const std::int32_t* GetVersionNumbers() const { return greeting_.version; }
    bool IsScrambled() const { return greeting_.increment != 0 || greeting_.key != 0; }
    std::uint32_t GetIncrement() const { return greeting_.increment; }
    std::uint32_t GetKey() const { return greeting_.key; }

    const std::string& GetErrorText() const { return errorText_; }
    std::int32_t GetErrorCode() const { return errorCode_; }
    const std::string& GetReplyLine() const { return replyLine_; }
    const std::string& GetReplyText() const { return replyText_; }
    const char* GetBody() const { return body_.empty() ? nullptr : body_.data(); }
    std::uint32_t GetBodyLength() const { return bodyLength_; }
    std::uint32_t GetFileTime() const { return fileTime_; }
    bool IsConnected() const { return socket_.valid(); }

private:
    int Fail(const std::string& text, std::int32_t code, int result);
    // ReceiveBytes, with the count of bytes that came also when it fails. With `toLineEnd` a
    // piece that ends with a LF ends the read (the unscrambled greeting).
    int ReceiveCounted(void* buffer, int count, int firstWaitMs, int nextWaitMs, int& got, bool toLineEnd = false);
    int SendLine(const std::string& line);
    // Reads one line into replyLine_ (at most 255 bytes): the bytes read, or a negative reader
    // result.
    int ReadReplyLine();
    // The line readers take what the socket holds at once (a receive per piece, not per byte)
    // and keep the bytes after their line for the next read of any reader, descrambled in
    // stream order. ReadAhead waits as a one-byte read waits and receives into the buffer: the
    // count, 0 when the wait ended or the peer closed, or a negative reader result.
    int ReadAhead();
    // Moves read-ahead bytes to `out`, at most `count`: their number.
    int TakeAhead(char* out, int count);
    // Moves read-ahead bytes to `line` up to its LF, the line at most `room` bytes: true once
    // the LF is in.
    bool TakeLine(std::string& line, std::size_t room);
    tslAccess::GreetingForm Form() const;

    std::string host_;
    std::uint16_t port_;
    AccessOptions options_;
    tsl::net::Socket socket_;
    ZEL::CScrambler send_;
    ZEL::CScrambler receive_;
    tslAccess::GreetingInfo greeting_;
    std::string errorText_;
    std::int32_t errorCode_ = 0;
    std::string replyLine_;
    std::string replyText_;
    std::vector<char> body_;
    std::vector<char> ahead_; // read-ahead room, made at the first line read
    std::size_t aheadPos_ = 0, aheadEnd_ = 0;
    std::uint32_t bodyLength_ = 0;
    std::string flags_;
    std::uint32_t fileTime_ = 0;
};

} // namespace ZEL
