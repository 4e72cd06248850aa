// The SAP link's client of the router's XML interface reading HTTP replies: whatever the
// router sends, a login that fails says why, the session cookie never carries a line end into
// a request, every request keeps its form (values from replies are encoded), and the jobs of a
// group belong to it. The input is the replies of the connections in order (login, printers,
// the jobs of each printer, a deletion), cut at the lines "--next--".
#include "fuzz/loopback_peer.h"
#include "sapLink/http/tslXmlInterface.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::size_t Count(std::string_view text, std::string_view part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

void CheckRequest(std::string_view request, bool withCookie)
{
    // "GET <path> HTTP/1.1", "Host: ...", maybe "Cookie: ...", and the blank line.
    if (!request.starts_with("GET /") || !request.ends_with("\r\n\r\n") ||
        Count(request, "\r\n") != (withCookie ? 4u : 3u) || Count(request, "\n") != Count(request, "\r\n"))
        std::abort();
    const std::string_view line = request.substr(0, request.find("\r\n"));
    if (Count(line, " ") != 2 || !line.ends_with(" HTTP/1.1"))
        std::abort();
    if (withCookie != (request.find("\r\nCookie: tslRouterSession=") != std::string_view::npos))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzpeer::LoopbackPeer peer{std::string(), true};
    static sap::NullLog log;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    peer.Serve(fuzzpeer::SplitInput(input, "--next--\n"));

    sap::XmlEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = peer.port();
    endpoint.userId = "sapuser";
    endpoint.pin = "1234";
    endpoint.limits.connectLimitMs = 2000;
    endpoint.limits.readTimeoutMs = 3000;
    endpoint.limits.maxResponse = 1 << 20;
    sap::RouterSession session;
    sap::tslXmlInterface xml(endpoint, session, log);

    const bool in = xml.login();
    if (in != xml.errorText().empty())
        std::abort(); // a refused login always says why
    const std::vector<sap::RouterJob> jobs = xml.jobsOfGroup("G1");
    for (const sap::RouterJob& job : jobs)
        if (job.group != "G1")
            std::abort();
    if (!jobs.empty())
        xml.deleteJob(jobs.front());

    const std::string cookie = session.cookie();
    if (!cookie.empty() && (!cookie.starts_with("tslRouterSession=") || !cookie.ends_with(";") ||
                            cookie.find_first_of("\r\n") != std::string::npos))
        std::abort();
    // A request carries the cookie in force when it was made: none before the first reply
    // that set one.
    bool cookieSeen = false;
    for (const std::string& request : peer.Requests()) {
        if (request.empty())
            continue;
        const bool withCookie = request.find("\r\nCookie: ") != std::string::npos;
        if (cookieSeen && !withCookie)
            std::abort(); // a cookie once set is sent with every request
        cookieSeen = cookieSeen || withCookie;
        CheckRequest(request, withCookie);
    }
    return 0;
}
