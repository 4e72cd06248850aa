#include "fixture.h"
#include "testing/wait.h"

#include <algorithm>
#include <atomic>
#include <sys/stat.h>

namespace {

using saptest::LinkFixture;

const std::string UEL = "\x1b%-12345X";

struct ParseCase {
    std::string message;
    bool accepted;
    std::string command = {}, p = {}, eg = {}, last = {};
};

// The parser's outcome for one case: refused, or the command and its fields.
void expectParsed(const ParseCase& c, bool accepted)
{
    auto cmd = sap::parseRequest(c.message);
    ASSERT_EQ(cmd.has_value(), accepted) << c.message;
    if (!cmd)
        return;
    EXPECT_EQ(cmd->command(), c.command) << c.message;
    EXPECT_EQ(cmd->get("P"), c.p) << c.message;
    EXPECT_EQ(cmd->get("EG"), c.eg) << c.message;
    EXPECT_EQ(cmd->get(c.command == "submit" ? "EI" : "EL"), c.last) << c.message;
}

TEST(ParseRequest, Table)
{
    const ParseCase cases[] = {
        {"submit P1 G1 4711\nJOB", true, "submit", "P1", "G1", "4711"},
        {"SUBMIT%20 P1 G1 4711\n", true, "submit", "P1", "G1", "4711"},
        {"submit+ P1 G1 4711\n", true, "submit", "P1", "G1", "4711"},
        {"poll Printer+A G1 EL\n", true, "poll", "Printer A", "G1", "EL"},
        {"submit P1 G1 %34%37\n", true, "submit", "P1", "G1", "47"},
        {"submit P1 G1 4%3\n", true, "submit", "P1", "G1", "4\x03"}, // a control byte: refused below
        {"submit P1 G1 4%\n", true, "submit", "P1", "G1", std::string("4\0", 2)},
        {"submit P1  4711\n", true, "submit", "P1", "", "4711"},
        {"submit P1 G1  \n", true, "submit", "P1", "G1", ""},
        {"submit P1 G1\n", false},
        {"submit P1 G1 \n", false},
        {"submit  P1 G1 4711\n", false},
        {"submit P1 G1 4711", false},
        {"status P1 G1 4711\n", false},
        {"Shutdown", false},
        {"", false},
        {"submit P%22 G1 4711\n", false},  // a quote would close the PJL value
        {"submit P1 G%0A1 4711\n", false}, // a line end would start a PJL line
        {"poll P1 G%221 x\n", false},
        {"submit P1 G1 47%7F\n", false},
    };
    for (const auto& c : cases)
        expectParsed(c, c.accepted && c.last.find_first_of(std::string("\"\x03\0", 3)) == std::string::npos);
    auto cmd = sap::parseRequest("submit P1 G1 4711\nline1\nline2");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->body(), "line1\nline2");
}

// A header line ended by CR LF reads as one ended by LF; only one CR goes, and only before the LF.
TEST(ParseRequest, HeaderLineEndedByCrLf)
{
    const ParseCase cases[] = {
        {"submit P1 G1 4711\r\nline1\r\nline2", true, "submit", "P1", "G1", "4711"},
        {"poll P1 G1 EL\r\n", true, "poll", "P1", "G1", "EL"},
        {"submit P1 G1 4711\r\r\n", false}, // a CR that is not the line end's stays: refused
        {"submit P1 G1\r 4711\n", false},   // a CR inside the line is a control byte
        {"submit P1 G1 4711\r", false},     // no LF: no header line
        {"submit P1 G1 \r\n", false},       // three fields, as with LF alone
    };
    for (const auto& c : cases)
        expectParsed(c, c.accepted);
    auto cmd = sap::parseRequest("submit P1 G1 4711\r\nline1\r\nline2");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->body(), "line1\r\nline2"); // the body keeps its own line ends
}

TEST(UrlDecode, Table)
{
    EXPECT_EQ(sap::urlDecode("a+b%2Fc"), "a b/c");
    EXPECT_EQ(sap::urlDecode("%e4"), "\xE4");
    EXPECT_EQ(sap::urlDecode("%4"), "\x04");
    EXPECT_EQ(sap::urlDecode("x%"), std::string("x\0", 2));
    EXPECT_EQ(sap::urlDecode("%zz1"), std::string("\0"
                                                  "1",
                                                  2)); // no digit: the byte 0, two characters skipped
}

TEST(JobStatus, TableAndLines)
{
    struct {
        const char* status;
        const char* line;
    } cases[] = {{"Ready", "4711 2 4"},          {"Ready S", "4711 2 4"}, {"Printing", "4711 3 4"},
                 {"Hold", "4711 4 4 5 1 0 "},    {"Error", "4711 7 1"},   {"ready", "4711 7 1"},
                 {"On Hold (Ready)", "4711 2 4"}};
    for (const auto& c : cases) {
        sap::RouterJob job;
        job.status = c.status;
        job.name = "4711";
        EXPECT_EQ(sap::jobLine(sap::statusOfRouterJob(job)), c.line) << c.status;
    }
    sap::XomJobStatus held{"9", "G", "9", 4, 0, 4, 5};
    EXPECT_EQ(sap::jobLine(held), "9 4 4 5 - 0 ");
}

// Jobs that wait for the data log together: the file ends with the last of them, and no
// connection waits for the file (each reply comes while the first write is held back).
TEST(Submit, DataLogKeepsTheLastOfJobsThatWaitTogether)
{
    LinkFixture f;
    saptest::HeldDataLog held;
    f.ctx.dataLogWriter = std::make_unique<sap::DataLogWriter>(held.write());
    f.start();
    EXPECT_EQ(f.submit("Printer A", "G1", "1", "FIRSTJOB"), "2.00 4 5 1\n");
    EXPECT_TRUE(tsltest::WaitUntil([&] { return held.startedCount() == 1; }));
    EXPECT_EQ(f.submit("Printer A", "G1", "2", "SECONDJOB"), "2.00 4 5 2\n");
    EXPECT_EQ(f.submit("Printer A", "G1", "3", "THIRDJOB"), "2.00 4 5 3\n");
    held.letGo();
    f.ctx.dataLogWriter->finish();
    ASSERT_TRUE(f.router.waitForJobs(3));
    // The router takes the jobs on connections of their own: they may be listed out of order.
    const auto jobs = f.router.receivedJobs();
    ASSERT_EQ(jobs.size(), 3u);
    auto jobWith = [&jobs](const char* body) {
        const auto it = std::find_if(jobs.begin(), jobs.end(),
                                     [body](const std::string& j) { return j.find(body) != std::string::npos; });
        return it == jobs.end() ? std::string() : *it;
    };
    const std::string first = jobWith("FIRSTJOB"), third = jobWith("THIRDJOB");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(held.written, (std::vector<std::string>{first, third}));
    EXPECT_EQ(tsltest::ReadFile(f.ctx.dataLog), third);
}

// Many jobs at once: every look at the file finds one whole job that went to the router, none
// half-written, and in the end the file holds the job forwarded last.
TEST(Submit, BurstOfJobsLeavesTheLastForwardedJobWhole)
{
    LinkFixture f;
    f.start();
    constexpr int kJobs = 16;
    std::atomic<bool> burstOver{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!burstOver.load()) {
            std::string now = tsltest::ReadFile(f.ctx.dataLog);
            if (!now.empty() && (seen.empty() || seen.back() != now))
                seen.push_back(std::move(now));
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < kJobs; ++i)
        clients.emplace_back([&f, i] {
            const std::string ei = std::to_string(100 + i);
            EXPECT_EQ(f.submit("Printer A", "G1", ei, std::string(200000, static_cast<char>('a' + i))),
                      "2.00 4 5 " + ei + "\n");
        });
    for (auto& c : clients)
        c.join();
    ASSERT_TRUE(f.router.waitForJobs(kJobs));
    EXPECT_EQ(f.submit("Printer A", "G1", "999", "LASTJOB"), "2.00 4 5 999\n");
    ASSERT_TRUE(f.router.waitForJobs(kJobs + 1));
    const auto jobs = f.router.receivedJobs();
    EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ReadFile(f.ctx.dataLog) == jobs.back(); }));
    burstOver = true;
    reader.join();
    for (const auto& look : seen)
        EXPECT_NE(std::find(jobs.begin(), jobs.end(), look), jobs.end()) << look.size() << " bytes, not a whole job";
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(f.root.path()))
        EXPECT_EQ(entry.path().filename(), "tsl4sap_data.log");
}

TEST(Submit, ForwardsTheRewrittenJobAndAnswers14Bytes)
{
    LinkFixture f;
    f.start();
    std::string job = "PCLDATA";
    EXPECT_EQ(f.submit("Printer A", "G1", "4711", job), "2.00 4 5 4711\n");
    ASSERT_TRUE(f.router.waitForJobs(1));
    std::string sent = f.router.receivedJobs().at(0);
    EXPECT_EQ(sent, UEL +
                        "@PJL\r\n@PJL SET JOBID=\"G1 4711\"\r\n@PJL SET PRINTER=\"3\"\r\n@PJL SET SAVE=\"YES\"\r\n"
                        "@PJL ENTER LANGUAGE = PCL\r\nPCLDATA" +
                        UEL);
    // The job data log holds the same bytes, readable by its owner only.
    EXPECT_TRUE(tsltest::WaitUntil([&] { return tsltest::ReadFile(f.ctx.dataLog) == sent; }));
    struct stat st {};
    ASSERT_EQ(::stat(f.ctx.dataLog.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One login and one printer list per submit.
    EXPECT_EQ(f.router.requestCount("/login.xml"), 1);
    EXPECT_EQ(f.router.requestCount("/printers.xml"), 1);
    // The job shows under its printer, so a poll finds it.
    EXPECT_EQ(f.poll("G1"), "2.00 XX.X       4 1 Everything\\ ok\n4711 2 4");
    for (const char* line :
         {"Client connected", "Success", "Command: submit", "Analyzing PJL", "connected. Sending body"})
        EXPECT_TRUE(f.log.has(line, 5)) << line;
    EXPECT_TRUE(f.log.has("Printer = Printer A", 4));
}

struct FieldCase {
    std::string header;
    std::string reply;
};

TEST(Submit, FieldChecksAnswerAndForwardNothing)
{
    LinkFixture f;
    f.start();
    const FieldCase cases[] = {
        {"submit P1 G1  \n", "2.00 01 05 - SAP spool id missing"},
        {"submit P1  4711\n", "2.00 01 05 - Reply Message Group missing"},
        {"submit  G1 4711\n", "2.00 01 05 - Printer name missing"},
        {"submit P1 G1 4711 x\n", "2.00 01 05 - invalid command transmitted!"},
        {"submit P1 G1\n", "2.00 01 05 - invalid command transmitted!"},
        {"submit P%22 G1 4711\n", "2.00 01 05 - invalid command transmitted!"},
        {"no line feed", "2.00 01 05 - invalid command transmitted!"},
        {"Shutdown", "2.00 01 05 - invalid command transmitted!"},
        {"", "2.00 01 05 - invalid command transmitted!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.request(c.header + "JOB"), c.reply) << c.header;
    EXPECT_EQ(f.router.receivedCount(), 0);
    f.ctx.dataLogWriter->finish(); // whatever it was given is in the file now
    EXPECT_FALSE(std::filesystem::exists(f.ctx.dataLog));
    EXPECT_TRUE(f.log.has("SAP spool id missing", 2));
    EXPECT_TRUE(f.log.has("invalid command transmitted!", 2));
}

TEST(Submit, WrongLengthHeaderIsRefused)
{
    LinkFixture f;
    f.start();
    bcxom::Exchange ex;
    ex.pieces = {"x;submit P1 G1 4711\nJOB"};
    auto raw = bcxom::exchange("127.0.0.1", f.port(), ex);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, "41;2.00 01 05 - invalid command transmitted!");
    EXPECT_TRUE(f.log.has("Wrong header in Connection::readMessage: x", 2));
}

TEST(Submit, SplitHeaderAndRawBytes)
{
    LinkFixture f;
    f.start();
    std::string bytes = bcxom::frame(bcxom::requestHeader("submit", "Printer B", "G2", "5") + "DATA");
    bcxom::Exchange ex;
    ex.pieces = bcxom::splitAt(bytes, {1, 2, 3, 10});
    ex.pauseMs = 20;
    auto raw = bcxom::exchange("127.0.0.1", f.port(), ex);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, "11;2.00 4 5 5\n");
    ASSERT_TRUE(f.router.waitForJobs(1));
    EXPECT_NE(f.router.receivedJobs().at(0).find("@PJL SET PRINTER=\"7\"\r\n"), std::string::npos);
}

TEST(Submit, RouterJobPortOfflineOrNeverAnswering)
{
    LinkFixture f;
    tsltest::RefusingPort refusing;
    f.ctx.settings.routerPort = std::to_string(refusing.port());
    f.start();
    EXPECT_EQ(f.submit("Printer A", "G1", "4711", "D"), "2.00 1 4 - tslRouter\\ offline");
    EXPECT_TRUE(f.log.has("Router offline", 2));

    tsltest::BlackholePort hole;
    f.ctx.settings.routerPort = std::to_string(hole.port());
    f.ctx.routerConnectLimitMs = 300;
    EXPECT_EQ(f.submit("Printer A", "G1", "4711", "D"), "2.00 1 4 - tslRouter\\ offline");
    EXPECT_EQ(f.log.count("Router offline"), 2);
}

struct CutOffCase {
    const char* what;
    std::size_t missing; // payload bytes of those announced that never come
    bool halfClose;      // the peer half-closes after the others; otherwise it waits
    bool answered;       // SAP gets the failure; otherwise the link has to close
};

// A submit whose payload stops short of its length is a failed request: no job reaches the
// router, not even in part, and SAP is not told it was submitted.
TEST(Submit, CutOffJobIsNotForwarded)
{
    const std::string header = bcxom::requestHeader("submit", "Printer A", "G1", "4711");
    const std::string payload = header + "PCLDATA-PCLDATA";
    const CutOffCase cases[] = {
        {"peer half-closed", 5, true, true},
        {"only the header line came", payload.size() - header.size(), true, true},
        {"one byte short", 1, true, true},
        {"the receive wait ran out", 1, false, false},
    };
    for (const auto& c : cases) {
        LinkFixture f;
        f.limits.readTimeoutMs = 300;
        f.start();
        bcxom::Exchange ex;
        ex.pieces = {std::to_string(payload.size()) + ";" + payload.substr(0, payload.size() - c.missing)};
        ex.halfClose = c.halfClose;
        auto raw = bcxom::exchange("127.0.0.1", f.port(), ex);
        ASSERT_TRUE(raw) << c.what;
        const std::string logged = "Job incomplete: " + std::to_string(payload.size() - c.missing) + " of " +
                                   std::to_string(payload.size()) + " bytes received, not forwarded";
        EXPECT_EQ(bcxom::unframe(*raw).value_or("<none>"), c.answered ? "2.00 1 4 - Job\\ incomplete" : "<none>")
            << c.what;
        EXPECT_TRUE(tsltest::WaitUntil([&] { return f.log.count(logged) == 1; })) << c.what << "\n" << f.log.joined();
        if (!c.answered) {
            EXPECT_TRUE(f.log.has("Connection::read(): recv failed WSAError: 10060", 2)) << f.log.joined();
        }
        f.stop();
        EXPECT_EQ(f.router.receivedCount(), 0) << c.what;
        EXPECT_FALSE(f.log.has("connected. Sending body", 5)) << c.what;
        f.ctx.dataLogWriter->finish();
        EXPECT_FALSE(std::filesystem::exists(f.ctx.dataLog)) << c.what;
    }
}

// A SAP that ends the header line with CR LF is served; the CR reaches neither the reply nor
// the job's PJL.
TEST(Submit, HeaderLineEndedByCrLf)
{
    LinkFixture f;
    f.start();
    EXPECT_EQ(f.request("submit Printer+A G1 4711\r\nPCLDATA"), "2.00 4 5 4711\n");
    ASSERT_TRUE(f.router.waitForJobs(1));
    EXPECT_EQ(f.router.receivedJobs().at(0),
              UEL +
                  "@PJL\r\n@PJL SET JOBID=\"G1 4711\"\r\n@PJL SET PRINTER=\"3\"\r\n@PJL SET SAVE=\"YES\"\r\n"
                  "@PJL ENTER LANGUAGE = PCL\r\nPCLDATA" +
                  UEL);
    EXPECT_EQ(f.request("poll Printer+A G1 x\r\n"), "2.00 XX.X       4 1 Everything\\ ok\n4711 2 4");
}

TEST(Link, LoginFailureAnswersBeforeReading)
{
    routersim::SimConfig cfg = LinkFixture::defaultRouter();
    cfg.refuseLogin = true;
    LinkFixture f(cfg);
    f.start();
    // A big job that the link never reads: the reply still arrives whole.
    EXPECT_EQ(f.submit("Printer A", "G1", "4711", std::string(256 << 10, 'j')),
              "2.00 1 4 - Credentials\\ refused\\ by\\ XMLInterface");
    EXPECT_EQ(f.router.receivedCount(), 0);
    EXPECT_TRUE(f.log.has("Credentials\\ refused\\ by\\ XMLInterface", 2));
    // "shutdown" after a failed login is answered the same way and does not stop the link.
    EXPECT_EQ(f.request("shutdown"), "2.00 1 4 - Credentials\\ refused\\ by\\ XMLInterface");
    EXPECT_TRUE(f.server->running());
}

TEST(Link, XmlInterfaceUnreachable)
{
    LinkFixture f;
    f.ctx.settings.xml.port = 1; // nothing listens there
    f.start();
    EXPECT_EQ(f.poll("G1"), "2.00 1 4 - XMLInterface\\ unavailable");
}

TEST(Poll, EmptyGroupIsTheFirstLineAlone)
{
    LinkFixture f;
    f.start();
    std::string reply = f.poll("G1");
    EXPECT_EQ(reply, "2.00 XX.X       4 1 Everything\\ ok");
    EXPECT_EQ(reply.size(), 34u);
    // Two logins (the connection's and the poll's), the printers, one job list per printer.
    EXPECT_EQ(f.router.requestCount("/login.xml"), 2);
    EXPECT_EQ(f.router.requestCount("/printers.xml"), 1);
    EXPECT_EQ(f.router.requestCount("/jobs.xml"), 2);
}

class PollDeletion : public ::testing::TestWithParam<bool> {};

TEST_P(PollDeletion, HeldJobsAndTheSetting)
{
    const bool deletes = GetParam();
    LinkFixture f;
    f.ctx.settings.deletesJobs = deletes;
    f.router.addJob({"21", "3", "Printer A", "G1 4711", "Hold", "", "", "", "", 0, 0});
    f.router.addJob({"22", "3", "Printer A", "G1 4712", "Ready S", "", "", "", "", 0, 0});
    f.router.addJob({"23", "7", "Printer B", "G1 4713", "Printing", "", "", "", "", 0, 0});
    f.router.addJob({"24", "7", "Printer B", "G10 4714", "Hold", "", "", "", "", 0, 0});
    f.router.addJob({"25", "7", "Printer B", "G1 4715", "Spooling", "", "", "", "", 0, 0});
    f.start();
    EXPECT_EQ(f.poll("G1"), "2.00 XX.X       4 1 Everything\\ ok\n4711 4 4 5 1 0 \n4712 2 4\n4713 3 4\n4715 7 1");
    EXPECT_EQ(f.router.requestCount("/delete.xml"), deletes ? 1 : 0);
    EXPECT_EQ(f.router.requestCount("/delete.xml?jid=21&que=3"), deletes ? 1 : 0);
    EXPECT_EQ(f.router.jobs().size(), deletes ? 4u : 5u);
}

INSTANTIATE_TEST_SUITE_P(Poll, PollDeletion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "deletes" : "keeps"; });

TEST(Poll, FailedDeletionIsLoggedAndReported)
{
    routersim::SimConfig cfg = LinkFixture::defaultRouter();
    cfg.deleteFails = true;
    LinkFixture f(cfg);
    f.router.addJob({"21", "3", "Printer A", "G1 4711", "Hold", "", "", "", "", 0, 0});
    f.start();
    EXPECT_EQ(f.poll("G1"), "2.00 XX.X       4 1 Everything\\ ok\n4711 4 4 5 1 0 ");
    EXPECT_TRUE(f.log.has("Main::poll(): Unable to remove Job \"21\"", 2));
}

TEST(Poll, SecondLoginFailure)
{
    LinkFixture f;
    f.start();
    // The connection's login succeeds; then the router refuses, and only then comes the poll.
    tsl::net::Socket s;
    ASSERT_EQ(tsl::net::Connect("127.0.0.1", f.port(), 2000, s), 0u);
    ASSERT_TRUE(tsltest::WaitUntil([&] { return f.log.has("Success"); }));
    f.router.configure([](routersim::SimConfig& c) { c.refuseLogin = true; });
    ASSERT_EQ(tsl::net::SendAll(s, bcxom::frame(bcxom::requestHeader("poll", "P", "G1", "x"))), 0u);
    s.ShutdownSend();
    const std::string raw = tsltest::ReceiveUntilClosed(s);
    EXPECT_EQ(bcxom::unframe(raw).value_or("?"), "2.00 UUUU      X 1 - Credentials\\ refused\\ by\\ XMLInterface");
}

TEST(Shutdown, OnlyFromThisMachine)
{
    LinkFixture f;
    f.ctx.server = nullptr; // handled directly below, without the accept loop
    sap::Server server(0, ";", f.log);
    f.ctx.server = &server;
    saptest::SocketPair pair(f.log);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(0x0A000001); // 10.0.0.1
    pair.server->setPeer(remote);
    pair.send("8;shutdown");
    sap::handleConnection(f.ctx, pair.server);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(pair.receiveAll(), "41;2.00 01 05 - invalid command transmitted!");
    EXPECT_TRUE(f.log.has("shutdown refused: the request did not come from this machine", 2));
}

} // namespace
