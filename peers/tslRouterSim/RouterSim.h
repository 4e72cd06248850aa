// A stand-in for the router service's control port, for tests, benchmarks and the demo.
// It greets, descrambles what clients send, checks the letter-encoded login, answers LIST
// from its own queue model (its reading, model and writing are its own, apart from the client), carries out MOVE, SETJ and SETP on that model and echoes each
// change as an event line to every logged-in client. Switches make it refuse, wait, end
// lines with a bare LF, send over-long lines or close in the middle of a batch.
#pragma once
#include "peers/tslRouterSim/SimQueues.h"
#include "peers/tslRouterSim/SimWire.h"

#include "platform/net.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace routersim {

struct RouterSimConfig {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port
    // The whole greeting line without its line end; empty: built from the fields below.
    std::string greeting;
    std::string name = "tslRouter";
    std::string version = "V3.2.0.117";
    std::uint32_t increment = 17;
    std::uint32_t key = 0x2A5C;
    // Field 1 of the listing's router line; its last segment is the router id.
    std::string routerPath = "ROT/RT01";
    // The login the simulator accepts; an empty user accepts any.
    std::string user;
    std::string password;
    routersim::control::LetterPair letters = routersim::control::MachineLetterPair();

    // Reply codes of the login steps (refusals when changed).
    int versCode = 200;
    int userCode = 331;
    int passCode = 230;
    // Command words answered with refuseCode instead of being carried out.
    std::set<std::string> refuse;
    int refuseCode = 500;
    // Words that get no reply at all (for example "LIST": an unanswered listing).
    std::set<std::string> silent;
    // Wait before every reply.
    std::chrono::milliseconds replyDelay{0};
    // Lines end with LF alone instead of CR LF.
    bool bareLf = false;
    // When non-zero, an event line of this many bytes goes out before every reply.
    std::size_t overlongLine = 0;
    // When >= 0: the connection is closed after this many commands inside a batch.
    int closeInBatchAfter = -1;
};

class RouterSim {
public:
    explicit RouterSim(RouterSimConfig config = {});
    ~RouterSim();
    RouterSim(const RouterSim&) = delete;
    RouterSim& operator=(const RouterSim&) = delete;

    // Listens; 0 or a Windows Sockets number.
    tsl::DWORD Start();
    std::uint16_t Port() const { return port_; }
    void Stop();

    // Changes switches while running.
    template <class F>
    void Configure(F&& change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(config_);
    }

    // The queue model, read from listing lines ("200-", "201-", "202-" as the router
    // sends them); false when a line is not one of them.
    bool LoadListing(const std::string& text);
    // Fills the model with `devices` printers below PRT and `jobs` jobs spread over them.
    void Generate(int devices, int jobs);
    // Applies an event line to the model and sends it to every logged-in client. "QUIT"
    // closes every client instead.
    void Inject(const std::string& eventLine);

    // The listing as it would be sent now, lines without their line ends.
    std::vector<std::string> Listing() const;
    // Every line received from clients, descrambled, without its line end.
    std::vector<std::string> Transcript() const;
    void ClearTranscript();
    // Clients logged in right now, and connections accepted so far.
    int LoggedIn() const;
    int Accepted() const { return accepted_; }
    // Job names of a device in queue order ("" for an unknown device).
    std::string Queue(const std::string& devicePath) const;

private:
    struct Client;
    void AcceptLoop();
    void Serve(std::shared_ptr<Client> client);
    // Handles one decoded line; false when the connection is to end.
    bool Handle(Client& client, const std::string& line);
    bool Reply(Client& client, int code, const std::string& text);
    void Broadcast(const std::string& eventLine);
    bool SendRaw(Client& client, const std::string& data);
    std::string Eol() const;
    std::vector<std::string> ListingLocked() const;

    RouterSimConfig config_;
    mutable std::mutex mutex_; // config, model, transcript, clients
    routersim::control::SimQueues model_;
    std::vector<std::string> transcript_;
    std::vector<std::shared_ptr<Client>> clients_;
    tsl::net::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::vector<std::thread> threads_;
};

} // namespace routersim
