// BC-XOM requests from SAP: "submit" forwards a print job to the router, "poll" reports the
// router's jobs of a reply message group; one request per connection.
#pragma once
#include "sapLink/Connection.h"
#include "sapLink/DataLog.h"
#include "sapLink/http/tslXmlInterface.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sap {

class Server;

class BcXomCommand {
public:
    std::string get(const std::string& key) const;
    void set(const std::string& key, std::string value) { parameters_[key] = std::move(value); }
    std::string command() const { return get("__command"); }
    // The job: the bytes of buffer() from bodyStart() on. The bytes before are room (the request
    // line, and what the receive left in front), which the PJL rewrite may write its header into.
    std::string_view body() const { return std::string_view(buffer_).substr(bodyStart_); }
    std::string& buffer() { return buffer_; }
    std::size_t& bodyStart() { return bodyStart_; }
    void setBody(std::string buffer, std::size_t start)
    {
        buffer_ = std::move(buffer);
        bodyStart_ = std::min(start, buffer_.size());
    }

private:
    std::map<std::string, std::string> parameters_;
    std::string buffer_;
    std::size_t bodyStart_ = 0;
};

// "%XX" (fewer digits at the end of the field: what is there), "+" as blank.
std::string urlDecode(std::string_view field);

// The parsed request, or none for a refusal ("invalid command transmitted!"). Takes the message,
// whose payload starts at `from`, so that a large job is neither copied nor moved.
std::optional<BcXomCommand> parseRequest(std::string message, std::size_t from = 0);

struct XomJobStatus {
    std::string spoolId, replyGroup, jobId;
    int status1 = 0, status2 = 0, status3 = 0, status4 = 0;
};

XomJobStatus statusOfRouterJob(const RouterJob& job);
// One line of a poll reply.
std::string jobLine(const XomJobStatus& s);

// The process's settings, written once before the listener opens.
struct Settings {
    std::string routerIp;
    std::string routerPort;
    XmlEndpoint xml;
    int listenPort = 0;
    std::string logMode;
    bool deletesJobs = true;
};

// What every connection thread shares.
struct LinkContext {
    Settings settings;
    SapLog* log = nullptr;
    RouterSession session;
    Server* server = nullptr;      // stopped by "shutdown"
    std::filesystem::path dataLog; // the last forwarded job; none written when empty
    std::unique_ptr<DataLogWriter> dataLogWriter = std::make_unique<DataLogWriter>();
    int routerConnectLimitMs = 5000; // job port
};

namespace Main {
// Both log to `log` when given, to the context's log otherwise.
std::string submit(LinkContext& ctx, const BcXomCommand& command, SapLog* log = nullptr);
std::string poll(LinkContext& ctx, const BcXomCommand& command, SapLog* log = nullptr);
} // namespace Main

// The connection handler: login, one request, one reply, close.
void handleConnection(LinkContext& ctx, const std::shared_ptr<Connection>& connection);

} // namespace sap
