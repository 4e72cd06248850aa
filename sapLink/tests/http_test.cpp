/*
 * Exercises the link's HTTP client for the router's XML interface against the router simulator. It
 * covers the URL-encoding and MD5 helpers, the exact GET bytes with the session cookie, login
 * failures with their texts and log lines, timeouts, refused and unresolved hosts, an oversized
 * reply, and job listing, grouping and deletion. Each test builds a Client, which starts a
 * simulator and fills an endpoint for it; xml() then makes a tslXmlInterface over that endpoint,
 * session and log. Tests check what the simulator received through its request list and request
 * counts.
 */
#include "fixture.h"

#include "sapLink/http/tslXmlInterface.h"

namespace {

using routersim::RouterXmlSim;
using routersim::SimConfig;

// Starts from the fixture's default router (user, pin and two printers) and lets a test change
// single fields; without a change the default is returned as it is.
SimConfig router(const std::function<void(SimConfig&)>& change = nullptr)
{
    SimConfig cfg = saptest::LinkFixture::defaultRouter();
    if (change)
        change(cfg);
    return cfg;
}

// Bundles a started simulator with the endpoint, session and log that every tslXmlInterface made
// by xml() is given; tests that change endpoint.limits do so before calling xml().
struct Client {
    sap::MemoryLog log;
    sap::RouterSession session;
    sap::XmlEndpoint endpoint;
    RouterXmlSim sim;

    explicit Client(SimConfig cfg = router()) : sim(std::move(cfg))
    {
        // The HTTP port is known only once the simulator runs, so the endpoint is filled after
        // start(); its user and pin match the default router, which is what lets login() succeed.
        EXPECT_TRUE(sim.start());
        endpoint.host = "127.0.0.1";
        endpoint.port = sim.httpPort();
        endpoint.userId = "sap";
        endpoint.pin = "4711pin";
    }
    sap::tslXmlInterface xml() { return sap::tslXmlInterface(endpoint, session, log); }
};

TEST(UrlEncode, Table)
{
    // A blank becomes '+', and a slash and bytes outside ASCII become '%' with upper-case hex,
    // while letters, digits and -._~ pass through unchanged.
    EXPECT_EQ(sap::urlEncode("a b/c"), "a+b%2Fc");
    EXPECT_EQ(sap::urlEncode("\xE4"), "%E4");
    EXPECT_EQ(sap::urlEncode("\n"), "%0A");
    EXPECT_EQ(sap::urlEncode("AZaz09-._~"), "AZaz09-._~");
    // Input counts only up to an embedded NUL: of the five bytes, just "ab" is encoded.
    EXPECT_EQ(sap::urlEncode(std::string("ab\0cd", 5)), "ab");
}

TEST(Md5Hex, Rfc1321Vectors)
{
    EXPECT_EQ(sap::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sap::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sap::md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // md5Hex likewise stops at an embedded NUL, so it hashes only the bytes before it.
    EXPECT_EQ(sap::md5Hex(std::string("abc\0def", 7)), sap::md5Hex("abc"));
}

TEST(HttpGet, RequestBytesAndSessionCookie)
{
    Client c;
    auto xml = c.xml();
    ASSERT_TRUE(xml.login()) << c.log.joined();
    // Only the name=value part of Set-Cookie is kept, ending with ';'; the Path attribute the
    // simulator sends (seen masked in a later test) is dropped.
    EXPECT_EQ(c.session.cookie(), "tslRouterSession=R0uterSess10n;");
    auto printers = xml.getPrinters();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[1].printerid, "7");
    EXPECT_EQ(printers[1].printername, "Printer B");
    EXPECT_EQ(printers[1].printertype, "PCL");

    auto requests = c.sim.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string host = "Host: 127.0.0.1:" + std::to_string(c.sim.httpPort()) + "\r\n";
    // The login request carries no Cookie line, since no session exists yet; its id is the hex
    // digest of the user followed by that of the pin, 32 + 32 = 64 characters.
    EXPECT_EQ(requests[0],
              "GET /login.xml?id=" + sap::md5Hex("sap") + sap::md5Hex("4711pin") + " HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(requests[1], "GET /printers.xml HTTP/1.1\r\n" + host + "Cookie: tslRouterSession=R0uterSess10n;\r\n\r\n");
    // The session never shows in the log.
    EXPECT_EQ(c.log.count("R0uterSess10n"), 0);
}

TEST(HttpGet, CookieWithoutAttributesEndsAtTheLine)
{
    Client c(router([](SimConfig& s) {
        s.sessionValue = "abc";
        s.cookieAttributes = "";
    }));
    ASSERT_TRUE(c.xml().login());
    EXPECT_EQ(c.session.cookie(), "tslRouterSession=abc;");
}

// An empty path is sent as "/" and a path without a leading slash gets one; each substr length is
// that request line's exact length, so nothing else comes before CRLF.
TEST(HttpGet, PathGetsItsSlash)
{
    Client c;
    sap::httpGet("127.0.0.1", c.sim.httpPort(), "", c.session, c.log);
    sap::httpGet("127.0.0.1", c.sim.httpPort(), "printers.xml", c.session, c.log);
    auto r = c.sim.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].substr(0, 16), "GET / HTTP/1.1\r\n");
    EXPECT_EQ(r[1].substr(0, 28), "GET /printers.xml HTTP/1.1\r\n");
}

// One kind of router misbehaviour: how the simulator is set up for it, the errorText login() must
// give (its blanks preceded by a backslash), and the start of the line it logs, if any.
struct RouterFault {
    const char* name;
    std::function<void(SimConfig&)> change;
    const char* loginError;
    const char* logged; // start of the error line, or nullptr
};

void PrintTo(const RouterFault& f, std::ostream* os)
{
    *os << f.name;
}

class LoginFaults : public ::testing::TestWithParam<RouterFault> {};

TEST_P(LoginFaults, FailWithTheirText)
{
    const RouterFault& f = GetParam();
    Client c(router(f.change));
    auto xml = c.xml();
    EXPECT_FALSE(xml.login());
    EXPECT_EQ(xml.errorText(), f.loginError);
    // Only faults at the HTTP level are checked for a log line, each logged once with the
    // response's status line.
    if (f.logged) {
        EXPECT_EQ(c.log.count(f.logged), 1) << c.log.joined();
    }
}

// Refused credentials give one text; a 404, a reply with an HTTP/1.0 status line (even 200 OK) and
// a head without its blank line give "unavailable"; a well-formed reply with bad XML gives the
// parse text.
INSTANTIATE_TEST_SUITE_P(
    Router, LoginFaults,
    ::testing::Values(RouterFault{"refused", [](SimConfig& s) { s.refuseLogin = true; },
                                  "Credentials\\ refused\\ by\\ XMLInterface", nullptr},
                      RouterFault{"wrong_pin", [](SimConfig& s) { s.pin = "other"; },
                                  "Credentials\\ refused\\ by\\ XMLInterface", nullptr},
                      RouterFault{"not_found", [](SimConfig& s) { s.notFound = true; }, "XMLInterface\\ unavailable",
                                  "http.h::httpGet():Router responded with HTTP error:\nHTTP/1.1 404 Not Found"},
                      RouterFault{"http_1_0", [](SimConfig& s) { s.http10 = true; }, "XMLInterface\\ unavailable",
                                  "http.h::httpGet():Router responded with HTTP error:\nHTTP/1.0 200 OK"},
                      RouterFault{"no_blank_line", [](SimConfig& s) { s.noBlankLine = true; },
                                  "XMLInterface\\ unavailable",
                                  "http.h::httpGet():Invalid HTTP-Response:\nHTTP/1.1 200 OK"},
                      RouterFault{"garbage_xml", [](SimConfig& s) { s.garbageXml = true; },
                                  "Unable\\ to\\ parse\\ XMLInterface\\ response", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An HTTP/1.0 reply fails the exchange and its head is logged, but with the session value replaced
// by ***; the direct call shows masking applies to each occurrence, across lines, up to ';' or the
// end of the text.
TEST(HttpGet, LoggedHeadersMaskTheSession)
{
    Client c(router([](SimConfig& s) { s.http10 = true; }));
    EXPECT_FALSE(c.xml().login());
    EXPECT_EQ(c.log.count("Set-Cookie: tslRouterSession=***; Path=/"), 1) << c.log.joined();
    EXPECT_EQ(c.log.count("R0uterSess10n"), 0);
    EXPECT_TRUE(c.session.cookie().empty()); // a failed exchange takes no cookie
    EXPECT_EQ(sap::maskSessionCookies("a tslRouterSession=abc; P\r\nX: tslRouterSession=d"),
              "a tslRouterSession=***; P\r\nX: tslRouterSession=***");
}

// The simulator never answers, so the 200 ms read timeout ends the exchange and the recv failure
// is logged with its error number.
TEST(HttpGet, RouterThatNeverAnswersTimesOut)
{
    Client c(router([](SimConfig& s) { s.hang = true; }));
    c.endpoint.limits.readTimeoutMs = 200;
    auto xml = c.xml();
    EXPECT_FALSE(xml.login());
    EXPECT_EQ(xml.errorText(), "XMLInterface\\ unavailable");
    EXPECT_EQ(c.log.count("http.h::httpGet(): recv failed: WSAError 10060"), 1) << c.log.joined();
    c.sim.stop();
}

// A connect that never completes ends after connectLimitMs and, unlike the read timeout, writes no
// httpGet line to the log.
TEST(HttpGet, ConnectThatNeverCompletesGivesUpSilently)
{
    Client c(router([](SimConfig& s) { s.blackhole = true; }));
    c.endpoint.limits.connectLimitMs = 500;
    auto xml = c.xml();
    EXPECT_FALSE(xml.login());
    EXPECT_EQ(xml.errorText(), "XMLInterface\\ unavailable");
    EXPECT_EQ(c.log.count("http.h::httpGet()"), 0) << c.log.joined();
}

// httpGet returns kErrorMarker instead of a body both for a port that refuses and for a host under
// the reserved .invalid domain, which cannot be resolved.
TEST(HttpGet, RefusedAndUnresolved)
{
    sap::MemoryLog log;
    sap::RouterSession session;
    tsltest::RefusingPort refusing;
    const int port = refusing.port();
    EXPECT_EQ(sap::httpGet("127.0.0.1", port, "/x", session, log), sap::kErrorMarker);
    EXPECT_TRUE(log.has("http.h::httpGet(): WSAError 10061", 2)) << log.joined();
    EXPECT_EQ(sap::httpGet("no-such-host.invalid", 80, "/x", session, log), sap::kErrorMarker);
    EXPECT_TRUE(log.has("http.h::httpGet(): Could not resolve Router address. Error 11001", 2)) << log.joined();
}

// Two hundred extra printers make printers.xml larger than the 4096-byte maxResponse, so the reply
// is cut off: fewer than all 202 printers come back, and the overrun is logged as a recv failure.
TEST(HttpGet, OversizedReplyIsCutOff)
{
    Client c;
    for (int i = 0; i < 200; ++i)
        c.sim.configure([i](SimConfig& s) { s.printers.push_back({std::to_string(100 + i), "P", "PCL"}); });
    c.endpoint.limits.maxResponse = 4096;
    auto xml = c.xml();
    ASSERT_TRUE(xml.login());
    auto printers = xml.getPrinters();
    EXPECT_LT(printers.size(), 202u);
    EXPECT_TRUE(c.log.has("http.h::httpGet(): recv failed: WSAError 10055", 2)) << c.log.joined();
}

// A job's group is the first blank-separated word of its name; jobsOfGroup keeps only exact
// matches, so the "G10" job and the job without a group are left out, and printer 3's job comes
// before printer 7's.
TEST(Jobs, GroupSplitAndOrderOverPrinters)
{
    Client c;
    c.sim.addJob({"11", "7", "Printer B", "G1 0815", "Ready", "", "", "", "", 10, 1});
    c.sim.addJob({"12", "3", "Printer A", "G1 4711 5", "Hold", "", "", "", "", 20, 2});
    c.sim.addJob({"13", "3", "Printer A", "G10 4711", "Ready", "", "", "", "", 0, 0});
    c.sim.addJob({"14", "3", "Printer A", "4711", "Ready", "", "", "", "", 0, 0});
    auto xml = c.xml();
    ASSERT_TRUE(xml.login());
    auto jobs = xml.jobsOfGroup("G1");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].jobid, "12"); // the first printer's jobs first
    // "G1 4711 5" is split at blanks: group G1, name 4711.
    EXPECT_EQ(jobs[0].name, "4711");
    EXPECT_EQ(jobs[0].group, "G1");
    EXPECT_EQ(jobs[0].size, 20);
    EXPECT_EQ(jobs[0].pages, 2);
    EXPECT_EQ(jobs[1].jobid, "11");
    auto a = xml.getJobs({"3", "Printer A", "PCL"});
    ASSERT_EQ(a.size(), 3u);
    // A name of a single word gives an empty group and the word as the name.
    EXPECT_EQ(a[2].group, "");
    EXPECT_EQ(a[2].name, "4711");
    // Printer 3's jobs.xml was requested twice, once by jobsOfGroup and once by getJobs.
    EXPECT_EQ(c.sim.requestCount("/jobs.xml?usr=*&que=3"), 2);
}

TEST(Jobs, DeleteConfirmedOrNot)
{
    Client c;
    c.sim.addJob({"a b", "3", "Printer A", "G1 1", "Hold", "", "", "", "", 0, 0});
    auto xml = c.xml();
    ASSERT_TRUE(xml.login());
    sap::RouterJob job;
    job.jobid = "a b";
    job.printerid = "3";
    EXPECT_TRUE(xml.deleteJob(job));
    EXPECT_TRUE(c.sim.jobs().empty());
    // The job id is URL-encoded in the delete request, so "a b" is sent as "a+b".
    EXPECT_EQ(c.sim.requestCount("/delete.xml?jid=a+b&que=3"), 1);
    EXPECT_FALSE(xml.deleteJob(job)); // already gone: the router answers 0
}

// Splitting happens at each single blank, so doubled or leading blanks give empty fields; one
// trailing blank adds no field while two add one empty field, and an empty input gives none.
TEST(SplitAtBlanks, Table)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(sap::splitAtBlanks("a b c"), (V{"a", "b", "c"}));
    EXPECT_EQ(sap::splitAtBlanks("a  b"), (V{"a", "", "b"}));
    EXPECT_EQ(sap::splitAtBlanks(" a"), (V{"", "a"}));
    EXPECT_EQ(sap::splitAtBlanks("a b "), (V{"a", "b"}));
    EXPECT_EQ(sap::splitAtBlanks("a b  "), (V{"a", "b", ""}));
    EXPECT_EQ(sap::splitAtBlanks(""), V{});
}

} // namespace
