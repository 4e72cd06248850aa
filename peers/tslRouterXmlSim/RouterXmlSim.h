// Simulator of the router's XML interface (HTTP/1.1, one request per connection) and of its
// raw job port, for tests, benchmarks and the demo of the SAP link. Listens on 127.0.0.1.
#pragma once
#include "platform/net.h"
#include "testing/ports/refusing_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace routersim {

struct SimPrinter {
    std::string id, name, type = "PCL";
};

struct SimJob {
    std::string jobid, printerid, printername, name, status, time, user, computer, process;
    std::int32_t size = 0, pages = 0;
};

struct SimConfig {
    std::string userId = "sap";
    std::string pin = "0000";
    std::vector<SimPrinter> printers;
    std::string newJobStatus = "Ready"; // status of a job that comes in on the job port
    std::string sessionValue = "R0uterSess10n";
    std::string cookieAttributes = "; Path=/"; // behind the value in Set-Cookie
    bool requireCookie = true;                 // printers, jobs and delete answer 403 without the login's cookie
    bool refuseLogin = false;                  // login answers 0
    bool notFound = false;                     // every request answers 404
    bool http10 = false;                       // status line HTTP/1.0 200 OK
    bool noBlankLine = false;                  // only the status line, then close
    bool garbageXml = false;                   // the body is no XML
    bool hang = false;                         // read the request, then answer nothing until stopped
    bool deleteFails = false;                  // delete answers 0
    bool blackhole = false;                    // the XML port takes no connection (connects never complete)
    bool keepJobData = true;                   // keep the bytes of received jobs (off for long benchmark runs)
    // Keep every request and a job-list entry for every received job. Off for benchmark runs,
    // where the records would grow with every round: then only the received jobs are counted
    // (requests(), requestCount() and the job list see nothing the ports received).
    bool keepRecords = true;
};

class RouterXmlSim {
public:
    explicit RouterXmlSim(SimConfig config = {});
    ~RouterXmlSim();
    RouterXmlSim(const RouterXmlSim&) = delete;
    RouterXmlSim& operator=(const RouterXmlSim&) = delete;

    // Binds both ports (0: any free port). False when a port cannot be bound.
    bool start(std::uint16_t httpPort = 0, std::uint16_t jobPort = 0);
    void stop();
    std::uint16_t httpPort() const { return httpPort_; }
    std::uint16_t jobPort() const { return jobPort_; }

    void configure(const std::function<void(SimConfig&)>& change);
    void addJob(SimJob job);
    std::vector<SimJob> jobs() const;
    // Every HTTP request as received, in order.
    std::vector<std::string> requests() const;
    // Requests whose path starts with the prefix ("/login.xml").
    int requestCount(const std::string& pathPrefix) const;
    // Every job received on the job port, byte for byte.
    std::vector<std::string> receivedJobs() const;
    int receivedCount() const;
    // Waits until at least n jobs came in on the job port (false after the time-out).
    bool waitForJobs(int n, int timeoutMs = 5000) const;

private:
    void acceptLoop(tsl::net::Socket& listener, bool http);
    void serveHttp(tsl::net::Socket s);
    void serveJob(tsl::net::Socket s);
    std::string answer(const std::string& request, std::string& status, std::string& extraHeaders);
    void registerJob(const std::string& head, std::size_t size);
    void spawn(std::function<void()> fn);

    mutable std::mutex mutex_;
    SimConfig config_;
    std::vector<SimJob> jobs_;
    std::vector<std::string> requests_, received_;
    int nextJobId_ = 1000;
    int receivedCount_ = 0;

    std::atomic<bool> stopping_{false};
    tsl::net::Socket httpListener_, jobListener_;
    std::unique_ptr<tsltest::BlackholePort> blackhole_;
    std::uint16_t httpPort_ = 0, jobPort_ = 0;
    std::vector<std::thread> acceptors_;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

// Helpers shared with the client simulator and the tests.
std::string xmlEscape(const std::string& text);
std::string queryValue(const std::string& query, const std::string& name);
// The value of a quoted "@PJL SET <KEY>=" line in a job's header, or "".
std::string pjlValue(const std::string& job, const std::string& key);

} // namespace routersim
