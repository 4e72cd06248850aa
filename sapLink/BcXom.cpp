#include "sapLink/BcXom.h"

#include "platform/text.h"
#include "sapLink/PJLInjector.h"
#include "sapLink/Server.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sap {

std::string BcXomCommand::get(const std::string& key) const
{
    auto it = parameters_.find(key);
    return it == parameters_.end() ? std::string() : it->second;
}

namespace {

bool isTrimmed(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A value that would end up inside a quoted PJL SET line must not close the quote or the line.
bool safeField(std::string_view v)
{
    for (unsigned char c : v)
        if (c == '"' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

constexpr const char* kRefusal = "invalid command transmitted!";

// The text for the first empty field of a submit, in the order they are checked; null when
// every field is there.
const char* missingField(const BcXomCommand& command)
{
    static const struct {
        const char* key;
        const char* text;
    } kChecks[] = {
        {"EI", "SAP spool id missing"}, {"EG", "Reply Message Group missing"}, {"P", "Printer name missing"}};
    for (const auto& check : kChecks)
        if (command.get(check.key).empty())
            return check.text;
    return nullptr;
}

} // namespace

std::string urlDecode(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '%') {
            // The hexadecimal number at the start of the next two characters (as many as there
            // are); no digit at all decodes to the byte 0, as a lenient conversion gives.
            std::size_t n = std::min<std::size_t>(2, field.size() - i - 1);
            int v = 0;
            for (std::size_t k = 0; k < n; ++k) {
                int h = tsl::HexDigitValue(field[i + 1 + k]);
                if (h < 0)
                    break;
                v = v * 16 + h;
            }
            out += static_cast<char>(v);
            i += n;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<BcXomCommand> parseRequest(std::string message, std::size_t from)
{
    from = std::min(from, message.size());
    std::size_t lf = message.find('\n', from);
    if (lf == std::string::npos)
        return std::nullopt;
    // A SAP that ends its lines with CR LF is served as one that ends them with LF: the CR
    // must not end up in a field (the spool id goes into the PJL JOBID).
    std::string header = message.substr(from, (lf > from && message[lf - 1] == '\r' ? lf - 1 : lf) - from);
    auto fields = splitAtBlanks(header);
    if (fields.size() != 4)
        return std::nullopt;
    std::string command = tsl::AsciiLower(urlDecode(fields[0]));
    std::size_t b = 0, e = command.size();
    while (b < e && isTrimmed(command[b]))
        ++b;
    while (e > b && isTrimmed(command[e - 1]))
        --e;
    command = command.substr(b, e - b);

    BcXomCommand cmd;
    std::string p = urlDecode(fields[1]), eg = urlDecode(fields[2]), last = urlDecode(fields[3]);
    if (command == "submit") {
        if (!safeField(last))
            return std::nullopt;
        cmd.set("EI", std::move(last));
    } else if (command == "poll") {
        cmd.set("EL", std::move(last));
    } else {
        return std::nullopt;
    }
    if (!safeField(p) || !safeField(eg))
        return std::nullopt;
    cmd.set("__command", command);
    cmd.set("P", std::move(p));
    cmd.set("EG", std::move(eg));

    echoLine(std::string(header) + "\r\n");
    cmd.setBody(std::move(message), lf + 1); // the job stays where it was received
    return cmd;
}

XomJobStatus statusOfRouterJob(const RouterJob& job)
{
    XomJobStatus s;
    s.spoolId = job.name;
    s.replyGroup = job.group;
    s.jobId = job.jobid;
    auto has = [&](const char* t) { return job.status.find(t) != std::string::npos; };
    if (has("Ready S") || has("Ready"))
        s.status1 = 2, s.status2 = 2, s.status3 = 4, s.status4 = 1;
    else if (has("Printing"))
        s.status1 = 3, s.status2 = 2, s.status3 = 4, s.status4 = 2;
    else if (has("Hold"))
        s.status1 = 4, s.status2 = 1, s.status3 = 4, s.status4 = 5;
    else
        s.status1 = 7, s.status2 = 4, s.status3 = 1, s.status4 = 5;
    return s;
}

std::string jobLine(const XomJobStatus& s)
{
    std::string line = s.spoolId + " " + std::to_string(s.status1) + " " + std::to_string(s.status3);
    if (s.status1 == 4)
        line += " " + std::to_string(s.status4) + " " +
                (s.status2 == 0 ? std::string("-") : std::to_string(s.status2)) + " 0 ";
    return line;
}

namespace Main {

std::string submit(LinkContext& ctx, const BcXomCommand& command, SapLog* requestLog)
{
    if (command.command() != "submit")
        return {};
    SapLog& log = requestLog ? *requestLog : *ctx.log;
    log.info("Parsing submit command");
    if (const char* missing = missingField(command)) {
        log.error("%s", missing);
        return std::string("2.00 01 05 - ") + missing;
    }
    log.info("Printer = %s", command.get("P"));
    XomJobStatus s;
    s.spoolId = s.jobId = command.get("EI");
    s.replyGroup = command.get("EG");
    s.status1 = 2, s.status2 = 0, s.status3 = 4, s.status4 = 5;
    return "2.00 " + std::to_string(s.status3) + " " + std::to_string(s.status4) + " " + s.spoolId + "\n";
}

std::string poll(LinkContext& ctx, const BcXomCommand& command, SapLog* requestLog)
{
    if (command.command() != "poll")
        return {};
    SapLog& log = requestLog ? *requestLog : *ctx.log;
    tslXmlInterface xml(ctx.settings.xml, ctx.session, log);
    if (!xml.login()) {
        log.error("%s", xml.errorText());
        return "2.00 UUUU      X 1 - " + xml.errorText();
    }
    std::string reply = "2.00 XX.X       4 1 Everything\\ ok";
    for (const auto& job : xml.jobsOfGroup(command.get("EG"))) {
        XomJobStatus s = statusOfRouterJob(job);
        if (ctx.settings.deletesJobs && s.status1 == 4 && !xml.deleteJob(job))
            log.error("Main::poll(): Unable to remove Job \"%s\"", job.jobid);
        reply += "\n" + jobLine(s);
    }
    return reply;
}

} // namespace Main

namespace {

// Room received in front of a request: the PJL rewrite writes its longer header into it (with
// the request line's bytes) instead of moving the job behind it.
constexpr std::size_t kJobHeadRoom = 4096;

void answer(RequestLog& log, Connection& connection, const std::string& reply)
{
    log.debug("writing answer to sap");
    // The connection logs the reply itself, straight to the file: what came before goes first.
    log.flush();
    connection.writeMessage(reply);
    log.debug("finished. closing connection");
    connection.closeAfterReply();
}

} // namespace

void handleConnection(LinkContext& ctx, const std::shared_ptr<Connection>& connection)
{
    // The request's lines go to the file together: before the wait for the request, before the
    // reply and at the end.
    RequestLog log(*ctx.log);
    log.debug("Client connected");
    log.debug("Check if XMLInterface is online..");
    tslXmlInterface xml(ctx.settings.xml, ctx.session, log);
    if (!xml.login()) {
        log.error("%s", xml.errorText());
        answer(log, *connection, "2.00 1 4 - " + xml.errorText());
        return;
    }
    log.debug("Success");
    log.flush();
    std::int64_t announced = -1;
    std::string message = connection->readMessage(&announced, kJobHeadRoom);
    const std::size_t payloadStart = std::min(message.size(), kJobHeadRoom);
    if (std::string_view(message).substr(payloadStart) == "shutdown") {
        if (connection->peerIsLoopback() && ctx.server) {
            ctx.server->setShutdownRequester(connection);
            ctx.server->stop();
            return;
        }
        log.error("shutdown refused: the request did not come from this machine");
    }
    const std::int64_t received = static_cast<std::int64_t>(message.size() - payloadStart);
    auto command = parseRequest(std::move(message), payloadStart);
    if (!command) {
        log.error("%s", kRefusal);
        answer(log, *connection, std::string("2.00 01 05 - ") + kRefusal);
        return;
    }
    log.debug("Command: %s", command->command());
    std::string reply =
        command->command() == "submit" ? Main::submit(ctx, *command, &log) : Main::poll(ctx, *command, &log);
    std::fflush(stdout);

    // A job cut off on the way is no job: the router gets none of it, SAP a failure.
    const bool cutOff = announced >= 0 && received < announced;
    if (command->command() == "submit" && !missingField(*command) && cutOff) {
        log.error("Job incomplete: %lld of %lld bytes received, not forwarded", static_cast<long long>(received),
                  static_cast<long long>(announced));
        reply = "2.00 1 4 - Job\\ incomplete";
    } else if (command->command() == "submit" && !missingField(*command)) {
        log.debug("Analyzing PJL");
        PJLInjector injector(log, [&xml] { return xml.getPrinters(); });
        injector.inject(*command, command->buffer(), command->bodyStart());
        log.debug("Connecting to router %s:%s", ctx.settings.routerIp, ctx.settings.routerPort);
        auto router = connectWithTimeout(ctx.settings.routerIp, ctx.settings.routerPort, ctx.routerConnectLimitMs, log);
        bool sent = false;
        if (!router) {
            log.error("Router offline");
        } else {
            log.debug("connected. Sending body");
            sent = router->sendRaw(command->body());
            log.debug("finished. closing connection");
            router->close();
        }
        if (!sent)
            reply = "2.00 1 4 - tslRouter\\ offline";
        // The job is not needed here after the send: the data log's own thread takes it over.
        if (!ctx.dataLog.empty())
            ctx.dataLogWriter->keep(ctx.dataLog, std::move(command->buffer()), command->bodyStart());
    }
    // The job is with the router (and the data log): a buffer still here can take the next
    // connection's job.
    BufferPool::received().give(std::move(command->buffer()));
    answer(log, *connection, reply);
}

} // namespace sap
