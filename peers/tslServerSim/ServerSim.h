// A central server on loopback for tests, the demo and operators: serves a folder tree over
// the server line protocol (greeting, scrambler, one command per connection) with switches
// that reach every failure branch of a client. Runs in-process on its own threads, or as the
// program tslServerSim.
#pragma once
#include "peers/simdocs/SimDocs.h"
#include "platform/net.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tslsim {

struct SimOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;     // 0 takes a free port
    std::filesystem::path root; // the served tree (docs/server-simulator.md)

    // Greeting: "200 tslServer <version> <increment>,<key> <name> <number> <high>,<low>".
    std::uint32_t increment = 0x00010203;
    std::uint32_t key = 0x4A3B2C1D;
    std::string version = "V3.1.0.800";
    std::string serverName = "tslServerSim";
    std::string greetingNumber = "7";          // token 5 as sent: "7", "7,0", ",5", ...
    std::optional<std::uint64_t> databaseTime; // default: the newest file time of the tree
    // Connection n (from 1) greets with databaseTimes[n - 1], every later one with the last;
    // empty: databaseTime.
    std::vector<std::uint64_t> databaseTimes;
    std::optional<std::string> greeting; // sent instead of the whole greeting, as given

    // Misbehaviour.
    bool refuse = false; // accept and close at once, without a greeting
    bool reset = false;  // accept and reset the connection
    int greetingDelayMs = 0;
    int replyDelayMs = 0;
    std::size_t splitBytes = 0;                  // send greeting and replies in pieces of this size ...
    int splitPauseMs = 0;                        // ... with this pause between them
    std::uint32_t bodyShort = 0;                 // a counted body ends this many bytes early (then close)
    std::optional<std::uint32_t> announceLength; // counted bodies announce this length
    std::optional<std::string> fixedReply;       // "<code> <text>": the answer to every command
    bool noReply = false;
    bool noClose = false; // keep the connection after the reply until the client closes

    // Waits for the client (milliseconds).
    int commandWaitMs = 30000; // for the first byte of the command
    int commandIdleMs = 1000;  // a command without line end ends after this silence
    int holdMs = 30000;        // longest wait for the client with noClose and noReply

    std::map<std::string, std::string> users; // AUTH: user -> password
    simdocs::Alphabets alphabets;             // the signature of served item lists
    std::filesystem::path transcriptFile;     // appended: "<connection> <command>"
};

// One decoded command per line, per connection, in arrival order.
struct ConnectionRecord {
    int number = 0;
    std::vector<std::string> commands;
};

class CServerSim;

// One client connection. Command handlers answer through it.
class CSession {
public:
    CSession(CServerSim& server, const SimOptions& options, tsl::net::Socket socket, int number);

    const SimOptions& options() const { return options_; }
    int number() const { return number_; }
    // The command line without its line end, its verb (first four characters) and its
    // blank-separated arguments ('...' and "..." keep blanks).
    const std::string& line() const { return line_; }
    const std::string& verb() const { return verb_; }
    const std::vector<std::string>& args() const { return args_; }
    std::string arg(std::size_t i) const { return i < args_.size() ? args_[i] : std::string(); }

    // One reply line; CR LF is added. Scrambled, delayed and split as the options say.
    void Reply(std::string_view line);
    // Raw bytes after a reply (a body), scrambled.
    void Send(std::string_view bytes);
    // Bytes from the client, descrambled: exactly `size` unless the client closes or stays
    // silent for waitMs. Returns the count.
    std::size_t Read(char* buffer, std::size_t size, int waitMs);
    // A counted-body reply: "200 <length> <letter> <high>,<low>" and the body, with the
    // body switches applied.
    void ReplyBody(char letter, std::uint64_t fileTime, std::string_view body);
    bool replied() const { return replied_; }
    // Ends the conversation without closing politely (QUIT, body cut short).
    void Drop() { dropped_ = true; }

    void Run();

private:
    bool ReadCommand();
    void Write(std::string bytes, bool scramble);
    bool Stopping() const;

    CServerSim& server_;
    SimOptions options_;
    tsl::net::Socket socket_;
    int number_;
    ZEL::CScrambler send_, receive_;
    std::string pending_; // descrambled bytes read past the command line
    std::string line_, verb_;
    std::vector<std::string> args_;
    bool replied_ = false;
    bool dropped_ = false;
    bool firstWrite_ = true;
};

using CommandHandler = std::function<void(CSession&)>;

// The built-in verbs (SimHandlers.cpp); others can be added or replaced with SetHandler.
std::map<std::string, CommandHandler> DefaultHandlers();

class CServerSim {
public:
    explicit CServerSim(SimOptions options);
    ~CServerSim();
    CServerSim(const CServerSim&) = delete;
    CServerSim& operator=(const CServerSim&) = delete;

    // Binds and starts accepting: 0 or a Windows Sockets number.
    tsl::DWORD Start();
    // Stops accepting and ends every connection; waits for their threads.
    void Stop();
    std::uint16_t Port() const { return port_; }

    // Switches for the next connections (a running connection keeps its copy).
    SimOptions GetOptions() const;
    void SetOptions(const SimOptions& options);
    void SetHandler(const std::string& verb, CommandHandler handler);

    std::vector<ConnectionRecord> Transcript() const;
    // Every command of every connection, in order.
    std::vector<std::string> Commands() const;
    int ConnectionCount() const;
    // Bytes of the body being read now (PUTD data) that have arrived so far; a test waits on
    // it to know that a piece it sent has reached the server.
    std::size_t BodyBytesReceived() const { return bodyBytes_.load(); }

    // Used by sessions.
    // A copy of the verb's handler; empty when the verb is unknown.
    CommandHandler FindHandler(const std::string& verb) const;
    void Record(int connection, const std::string& command);
    bool Stopping() const { return stop_.load(); }
    void BodyProgress(std::size_t received) { bodyBytes_.store(received); }

private:
    void AcceptLoop();

    mutable std::mutex mutex_;
    SimOptions options_;
    std::map<std::string, CommandHandler> handlers_;
    std::vector<ConnectionRecord> transcript_;
    tsl::net::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> bodyBytes_{0};
    std::thread acceptThread_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void ReapFinished();
    std::vector<Worker> sessions_;
    int connections_ = 0;
};

} // namespace tslsim
