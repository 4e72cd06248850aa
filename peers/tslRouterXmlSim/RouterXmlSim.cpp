#include "peers/tslRouterXmlSim/RouterXmlSim.h"

#include "platform/text.h"

#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <stdexcept>

namespace routersim {

namespace {

constexpr int kReadTimeoutMs = 30000;

// Returns the digest as lowercase hex, two characters per byte, so an MD5 gives 32 characters.
std::string md5(const std::string& text)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), d, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i)
        out += hex[d[i] >> 4], out += hex[d[i] & 15];
    return out;
}

// Turns '+' into a space and a '%' with two hex digits into that byte, e.g. "a%2Fb" becomes "a/b".
// Any other character, including a '%' without valid hex digits, is copied unchanged.
std::string urlDecode(const std::string& v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '+')
            out += ' ';
        else if (v[i] == '%' && i + 2 < v.size() && tsl::HexDigitValue(v[i + 1]) >= 0 &&
                 tsl::HexDigitValue(v[i + 2]) >= 0) {
            out += static_cast<char>(tsl::HexDigitValue(v[i + 1]) * 16 + tsl::HexDigitValue(v[i + 2]));
            i += 2;
        } else
            out += v[i];
    }
    return out;
}

// Builds "<name>value</name>" with only the value escaped, so name must already be a valid tag.
std::string element(const char* name, const std::string& value)
{
    return std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
}

} // namespace

// Escapes the four characters that could break element text or a quoted attribute. Every other
// byte passes through unchanged.
std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Walks the '&'-separated pairs and returns the decoded value of the first pair that starts with
// "name=". Matching includes the '=', so "que" does not match "queue=1". For "usr=*&que=3" and
// "que" the result is "3", and a missing name gives "".
std::string queryValue(const std::string& query, const std::string& name)
{
    std::size_t pos = 0;
    // Using '<=' lets an empty query or a trailing '&' still be checked once as an empty pair.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        std::string pair = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return urlDecode(pair.substr(name.size() + 1));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

// Only the first occurrence of the tag counts, and it must lie before "@PJL ENTER", where the
// job's data begins. For a header holding @PJL SET PRINTER="3" the key "PRINTER" gives "3". A tag
// with no closing quote gives "".
std::string pjlValue(const std::string& job, const std::string& key)
{
    std::string tag = "@PJL SET " + key + "=\"";
    std::size_t enter = job.find("@PJL ENTER");
    std::size_t pos = job.find(tag);
    if (pos == std::string::npos || (enter != std::string::npos && pos > enter))
        return {};
    pos += tag.size();
    std::size_t end = job.find('"', pos);
    return end == std::string::npos ? std::string() : job.substr(pos, end - pos);
}

RouterXmlSim::RouterXmlSim(SimConfig config) : config_(std::move(config)) {}

RouterXmlSim::~RouterXmlSim()
{
    stop();
}

// Returns false as soon as either port fails to bind, and returns true only after both acceptor
// threads have been started.
bool RouterXmlSim::start(std::uint16_t httpPort, std::uint16_t jobPort)
{
    tsl::net::IgnoreSigpipe();
    // The configuration is read under the mutex because configure() can run on another thread.
    bool blackhole;
    {
        std::lock_guard lock(mutex_);
        blackhole = config_.blackhole;
    }
    // In blackhole mode the HTTP listener is never opened; the port number comes from the
    // blackhole object and the HTTP acceptor below is skipped.
    if (blackhole) {
        try {
            blackhole_ = std::make_unique<tsltest::BlackholePort>();
        } catch (const std::exception&) {
            return false;
        }
        httpPort_ = blackhole_->port();
    } else {
        if (tsl::net::Listen("127.0.0.1", httpPort, SOMAXCONN, httpListener_) != 0)
            return false;
        // LocalPort reports the port actually bound, which matters when 0 asked for any free port.
        httpPort_ = tsl::net::LocalPort(httpListener_);
    }
    if (tsl::net::Listen("127.0.0.1", jobPort, SOMAXCONN, jobListener_) != 0)
        return false;
    jobPort_ = tsl::net::LocalPort(jobListener_);
    if (httpListener_)
        acceptors_.emplace_back([this] { acceptLoop(httpListener_, true); });
    acceptors_.emplace_back([this] { acceptLoop(jobListener_, false); });
    return true;
}

// Acceptors are joined before the workers, so no new worker can be spawned after the worker list
// has been cleared. Workers stuck in hang mode leave once they see stopping_.
void RouterXmlSim::stop()
{
    stopping_ = true;
    for (auto& t : acceptors_)
        if (t.joinable())
            t.join();
    acceptors_.clear();
    std::lock_guard lock(workersMutex_);
    for (auto& w : workers_)
        if (w.thread.joinable())
            w.thread.join();
    workers_.clear();
    httpListener_.Close();
    jobListener_.Close();
    blackhole_.reset();
}

// Before adding a worker, finished ones are joined and erased, so the list grows only with
// connections still being served.
void RouterXmlSim::spawn(std::function<void()> fn)
{
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();)
        if (it->done.load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    Worker& w = workers_.emplace_back();
    // The thread holds a reference to its own Worker. workers_ is a std::list, so the element
    // keeps its address while other entries are erased.
    w.thread = std::thread([fn = std::move(fn), &w] {
        fn();
        w.done.store(true);
    });
}

void RouterXmlSim::acceptLoop(tsl::net::Socket& listener, bool http)
{
    // stopping_ is checked again each time Accept returns, so a failed or empty accept just loops.
    while (!stopping_) {
        tsl::net::Socket s;
        if (tsl::net::Accept(listener, 100, s) != 0)
            continue;
        // std::function needs a copyable callable, so the socket travels in a shared_ptr and is
        // moved out once inside the worker.
        auto holder = std::make_shared<tsl::net::Socket>(std::move(s));
        if (http)
            spawn([this, holder] { serveHttp(std::move(*holder)); });
        else
            spawn([this, holder] { serveJob(std::move(*holder)); });
    }
}

// Reads until the blank line ending the headers, or until 64 KiB, a read error or a time-out.
// Whatever arrived is recorded and answered even if it is incomplete.
void RouterXmlSim::serveHttp(tsl::net::Socket s)
{
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        long n = tsl::net::RecvSome(s, buf, sizeof buf, kReadTimeoutMs);
        if (n <= 0)
            break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    SimConfig cfg;
    {
        std::lock_guard lock(mutex_);
        if (config_.keepRecords)
            requests_.push_back(request);
        // The copy fixes the reply switches for this connection, but answer() reads config_ again
        // under its own lock.
        cfg = config_;
    }
    if (cfg.hang) {
        while (!stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    std::string status = "200 OK", extra;
    std::string body = answer(request, status, extra);
    // notFound overrides any answer, and garbageXml replaces only a 200 body, so error statuses
    // keep their own bodies.
    if (cfg.notFound)
        status = "404 Not Found", body = "<html>not found</html>", extra.clear();
    if (cfg.garbageXml && status == "200 OK")
        body = "this is <not xml";
    std::string reply = (cfg.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + status + "\r\n";
    // With noBlankLine only the status line is sent: no headers, no blank line and no body.
    if (!cfg.noBlankLine)
        reply += "Content-Type: text/xml\r\nConnection: close\r\n" + extra + "\r\n" + body;
    tsl::net::SendAll(s, reply, kReadTimeoutMs);
    s.ShutdownSend();
    // Let the client read everything before the close.
    tsl::net::RecvSome(s, buf, sizeof buf, 1000);
}

// Only "GET" requests are accepted. The target is the text between the first two spaces, e.g. "GET
// /jobs.xml?usr=*&que=3 HTTP/1.1" gives path "/jobs.xml" and query "usr=*&que=3". status and extra
// are outputs; they keep their incoming values unless an error, or a successful login, sets them.
std::string RouterXmlSim::answer(const std::string& request, std::string& status, std::string& extra)
{
    std::size_t sp1 = request.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
    if (request.compare(0, 4, "GET ") != 0 || sp2 == std::string::npos) {
        status = "400 Bad Request";
        return "<error/>";
    }
    std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t q = target.find('?');
    std::string path = target.substr(0, q);
    std::string query = q == std::string::npos ? "" : target.substr(q + 1);

    // The lock is held to the end because the job list and the configuration are read and the
    // delete path changes jobs_.
    std::lock_guard lock(mutex_);
    const std::string cookie = "tslRouterSession=" + config_.sessionValue + ";";
    if (path == "/login.xml") {
        // The login id must be the hex MD5 of the user id followed by the hex MD5 of the PIN, 64
        // characters in all. A wrong id, or refuseLogin, answers 0 without a cookie.
        bool ok = !config_.refuseLogin && queryValue(query, "id") == md5(config_.userId) + md5(config_.pin);
        if (ok)
            extra = "Set-Cookie: tslRouterSession=" + config_.sessionValue + config_.cookieAttributes + "\r\n";
        return "<?xml version=\"1.0\"?><tslrouter>" + element("login", ok ? "1" : "0") + "</tslrouter>";
    }
    bool known = path == "/printers.xml" || path == "/jobs.xml" || path == "/delete.xml";
    if (!known) {
        status = "404 Not Found";
        return "<error/>";
    }
    // The cookie must arrive as a whole header line "Cookie: tslRouterSession=<value>;" with the
    // trailing semicolon. Any other form of the header answers 403.
    if (config_.requireCookie && request.find("\r\nCookie: " + cookie + "\r\n") == std::string::npos) {
        status = "403 Forbidden";
        return "<error/>";
    }
    std::string xml = "<?xml version=\"1.0\"?>";
    if (path == "/printers.xml") {
        xml += "<printers>";
        for (const auto& p : config_.printers)
            xml += "<printer>" + element("printerid", p.id) + element("printername", p.name) +
                   element("printertype", p.type) + "</printer>";
        return xml + "</printers>";
    }
    if (path == "/jobs.xml") {
        std::string que = queryValue(query, "que");
        xml += "<jobs>";
        // Only jobs whose printer id equals the que parameter are listed. A missing que gives "",
        // which matches only jobs without a printer id.
        for (const auto& j : jobs_)
            if (j.printerid == que)
                xml += "<job>" + element("printerid", j.printerid) + element("printername", j.printername) +
                       element("jobid", j.jobid) + element("name", j.name) + element("status", j.status) +
                       element("time", j.time) + element("user", j.user) + element("computer", j.computer) +
                       element("size", std::to_string(j.size)) + element("pages", std::to_string(j.pages)) +
                       element("process", j.process) + "</job>";
        return xml + "</jobs>";
    }
    // Only /delete.xml reaches this point. The first job matching both jid and que is removed, and
    // deleteFails answers 0 without touching the list.
    std::string jid = queryValue(query, "jid"), que = queryValue(query, "que");
    bool deleted = false;
    if (!config_.deleteFails)
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->jobid == jid && it->printerid == que) {
                jobs_.erase(it);
                deleted = true;
                break;
            }
    return xml + "<tslrouter>" + element("delete", deleted ? "1" : "0") + "</tslrouter>";
}

// Reads until the sender closes, an error occurs or a read times out; size counts every byte even
// when only the head is kept.
void RouterXmlSim::serveJob(tsl::net::Socket s)
{
    bool keepData;
    {
        std::lock_guard lock(mutex_);
        keepData = config_.keepJobData;
    }
    // Without the job's bytes kept, only its head is: the PJL header that names the printer and
    // the job lies at the start, and a run of 1 MB jobs costs no growing buffer per job.
    constexpr std::size_t kHeadSize = 65536;
    std::string data;
    data.reserve(kHeadSize);
    std::size_t size = 0;
    char buf[65536];
    for (;;) {
        long n = tsl::net::RecvSome(s, buf, sizeof buf, kReadTimeoutMs);
        if (n <= 0)
            break;
        const auto got = static_cast<std::size_t>(n);
        size += got;
        if (keepData || data.size() < kHeadSize)
            data.append(buf, keepData ? got : std::min(got, kHeadSize - data.size()));
    }
    registerJob(data, size);
}

// The received count and the next job id advance for every job, even when keepRecords is off. Ids
// therefore run 1000, 1001 and onward whatever was recorded.
void RouterXmlSim::registerJob(const std::string& head, std::size_t size)
{
    std::lock_guard lock(mutex_);
    if (config_.keepJobData)
        received_.push_back(head);
    ++receivedCount_;
    const int id = nextJobId_++;
    if (!config_.keepRecords)
        return;
    SimJob job;
    job.jobid = std::to_string(id);
    job.printerid = pjlValue(head, "PRINTER");
    job.name = pjlValue(head, "JOBID");
    // The byte count is clamped so that it fits the int32 size field.
    job.size = static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX));
    job.pages = 1;
    job.user = "SAP";
    job.computer = "sap-host";
    job.process = "tslRouter";
    std::time_t now = std::time(nullptr);
    char t[32];
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(t, sizeof t, "%Y-%m-%d %H:%M:%S", &tm);
    job.time = t;
    job.status = config_.newJobStatus;
    // If several printers share the id, the last one's name wins. With no match the printer name
    // stays empty.
    for (const auto& p : config_.printers)
        if (p.id == job.printerid)
            job.printername = p.name;
    jobs_.push_back(std::move(job));
}

// The callback runs under the mutex, so it must not call other members that lock it.
void RouterXmlSim::configure(const std::function<void(SimConfig&)>& change)
{
    std::lock_guard lock(mutex_);
    change(config_);
}

void RouterXmlSim::addJob(SimJob job)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

std::vector<SimJob> RouterXmlSim::jobs() const
{
    std::lock_guard lock(mutex_);
    return jobs_;
}

std::vector<std::string> RouterXmlSim::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts recorded requests whose line begins with "GET " followed by the prefix, e.g. "/jobs.xml"
// matches "GET /jobs.xml?que=3 HTTP/1.1".
int RouterXmlSim::requestCount(const std::string& pathPrefix) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : requests_)
        if (r.compare(0, 4 + pathPrefix.size(), "GET " + pathPrefix) == 0)
            ++n;
    return n;
}

std::vector<std::string> RouterXmlSim::receivedJobs() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace routersim

namespace routersim {

int RouterXmlSim::receivedCount() const
{
    std::lock_guard lock(mutex_);
    return receivedCount_;
}

// Polls every 5 ms. waited counts only the sleeps, so the real wait can run somewhat longer than
// timeoutMs.
bool RouterXmlSim::waitForJobs(int n, int timeoutMs) const
{
    for (int waited = 0; receivedCount() < n; waited += 5) {
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace routersim
