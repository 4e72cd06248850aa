// The SAP link under load: 50 SAP clients submitting 1 MB jobs at once, against baselines
// without the link: the same router exchanges (login, printer list) plus the copy of the job
// to the router's job port, and the bare copy; in turns, also against the link's designed
// exchanges without its work (a bare relay on the link's server); and the PJL rewrite of a
// 100 MB job.
#include "peers/bcxomsim/BcXomClient.h"
#include "peers/tslRouterXmlSim/RouterXmlSim.h"
#include "sapLink/App.h"
#include "sapLink/PJLInjector.h"
#include "sapLink/SapFileLog.h"
#include "sapLink/http/Http.h"
#include "testing/receive_all.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <thread>

// Counting allocator: the peak of live heap bytes, for the memory figure of the rewrite. It
// counts only while that benchmark runs: the other benchmarks' threads share no counter, and each
// allocation is malloc's own (no size header), so the heap behaves as in the link.
// (GCC sees the replaced new and delete inlined into each other and takes malloc/free for a
// mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0}, g_peak{0};
}

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) {
        long long now = g_live += static_cast<long long>(malloc_usable_size(p));
        for (long long peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);)
            ;
    }
    return p;
}
void operator delete(void* p) noexcept
{
    if (p && g_counting.load(std::memory_order_relaxed))
        g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

constexpr int kClients = 50;

// The figures of the in-turns comparison, for the summary at the end.
struct InTurns {
    double linkMs = 0, designedMs = 0, exchangesMs = 0, designedRatio = 0, exchangesRatio = 0;
} g_inTurns;
constexpr std::size_t kJobSize = 1 << 20;

std::string pclJob()
{
    std::string job = "\x1b%-12345X@PJL\r\n@PJL SET RESOLUTION=\"600\"\r\n@PJL ENTER LANGUAGE = PCL\r\n";
    while (job.size() < kJobSize)
        job += static_cast<char>('A' + job.size() % 26);
    return job;
}

// What the whole process (link, simulator and clients together) has used so far: on a busy
// machine the CPU time and the page faults per job are steadier figures than the wall clock.
struct ProcessUse {
    double cpuMs = 0;
    double faults = 0;
    static ProcessUse now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        auto ms = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
        };
        return {ms(u.ru_utime) + ms(u.ru_stime), static_cast<double>(u.ru_minflt + u.ru_majflt)};
    }
};

// The counters of a run of 50-job rounds: jobs per second, process CPU and page faults per job.
void reportJobs(benchmark::State& state, const ProcessUse& atStart)
{
    const double jobs = static_cast<double>(state.iterations() * kClients);
    const ProcessUse end = ProcessUse::now();
    state.SetItemsProcessed(state.iterations() * kClients);
    state.SetBytesProcessed(state.iterations() * kClients * static_cast<long long>(kJobSize));
    state.counters["jobs_per_s"] = benchmark::Counter(jobs, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_job"] = (end.cpuMs - atStart.cpuMs) / jobs;
    state.counters["faults_per_job"] = (end.faults - atStart.faults) / jobs;
}

template <class Fn>
void inParallel(Fn fn)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(fn, i);
    for (auto& t : threads)
        t.join();
}

routersim::SimConfig routerConfig()
{
    routersim::SimConfig cfg;
    cfg.userId = "sap";
    cfg.pin = "pin";
    cfg.printers = {{"3", "Printer A", "PCL"}};
    cfg.keepJobData = false;
    cfg.keepRecords = false;
    return cfg;
}

// The link serving on an open port in front of one router simulator, with its log in a
// temporary root; stopped at the end of the benchmark or when it goes.
struct RunningLink {
    tsltest::TempRoot root;
    routersim::RouterXmlSim router{routerConfig()};
    sap::SapFileLog log{root.path()};
    sap::LinkContext ctx;
    sap::Server server{0, ";", log};
    std::thread loop;

    RunningLink()
    {
        router.start();
        log.setEcho(false);
        log.open();
        ctx.log = &log;
        ctx.settings.routerIp = "127.0.0.1";
        ctx.settings.routerPort = std::to_string(router.jobPort());
        ctx.settings.xml = {"127.0.0.1", router.httpPort(), "sap", "pin", {}};
        ctx.dataLog = root.path() / "tsl4sap_data.log";
        ctx.server = &server;
        server.setHandler([this](const std::shared_ptr<sap::Connection>& c) { sap::handleConnection(ctx, c); });
        sap::ServeTimes times;
        times.acceptWaitMs = 100;
        loop = std::thread([this, times] { sap::serve(ctx, server, times); });
    }
    ~RunningLink() { stop(); }
    void stop()
    {
        if (!loop.joinable())
            return;
        server.stop();
        loop.join();
    }
};

void BM_SubmitThroughLink(benchmark::State& state)
{
    RunningLink link;
    routersim::RouterXmlSim& router = link.router;
    sap::Server& server = link.server;

    // Made once and shared: the clients copy no job of their own, as the baselines do not.
    bcxom::Exchange ex;
    ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "4711") + pclJob())};
    std::atomic<int> failures{0};
    int expected = 0;
    const ProcessUse use = ProcessUse::now();
    for (auto _ : state) {
        inParallel([&](int) {
            auto reply = bcxom::exchange("127.0.0.1", server.localPort(), ex);
            if (!reply || *reply != "14;2.00 4 5 4711\n")
                ++failures;
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    reportJobs(state, use);
    link.stop();
    state.counters["failures"] = failures.load();
}

// One HTTP/1.1 GET to the router simulator, read to the close; the whole answer, empty on failure.
std::string routerGet(std::uint16_t port, const std::string& target, const std::string& cookie)
{
    tsl::net::Socket s;
    if (tsl::net::Connect("127.0.0.1", port, 5000, s) != 0)
        return {};
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    if (tsl::net::SendAll(s, request, 30000) != 0)
        return {};
    s.ShutdownSend();
    return tsltest::ReceiveUntilClosed(s, 30000);
}

// The link's exchanges with the router: the login, then the printer list with the session's
// cookie, each true when the answer says so; and the copy of a job to the job port.
bool routerLogin(routersim::RouterXmlSim& router)
{
    static const std::string login = "/login.xml?id=" + sap::md5Hex("sap") + sap::md5Hex("pin");
    return routerGet(router.httpPort(), login, "").find("<login>1</login>") != std::string::npos;
}

bool routerListsPrinter(routersim::RouterXmlSim& router)
{
    static const std::string cookie = "tslRouterSession=" + routersim::SimConfig().sessionValue + ";";
    return routerGet(router.httpPort(), "/printers.xml", cookie).find("Printer A") != std::string::npos;
}

void copyToJobPort(routersim::RouterXmlSim& router, std::string_view job)
{
    tsl::net::Socket s;
    if (tsl::net::Connect("127.0.0.1", router.jobPort(), 5000, s) == 0)
        tsl::net::SendAll(s, job.data(), job.size(), 30000);
}

// What the link cannot avoid per job: log in, fetch the printer list with the session, copy the
// job to the job port. False when the printer list did not come.
bool designedExchanges(routersim::RouterXmlSim& router, const std::string& job)
{
    const bool listed = routerLogin(router) && routerListsPrinter(router);
    copyToJobPort(router, job);
    return listed;
}

// The link's hops and nothing else, on the link's own server and connections (threads and
// receive buffers kept as the link keeps them): SAP's framed job in, the two router exchanges
// in the link's order, the job to the job port, the reply out. No log, no parsing beyond the
// request line's end, no PJL rewrite, no data log: what the link does per job by design.
struct BareRelay {
    sap::NullLog log;
    sap::LinkContext ctx;
    sap::Server server{0, ";", log};
    std::thread loop;

    explicit BareRelay(routersim::RouterXmlSim& router)
    {
        ctx.log = &log;
        ctx.server = &server;
        server.setHandler([&router](const std::shared_ptr<sap::Connection>& c) {
            const bool in = routerLogin(router);
            std::string message = c->readMessage();
            const std::size_t lf = message.find('\n');
            if (in && lf != std::string::npos && routerListsPrinter(router))
                copyToJobPort(router, std::string_view(message).substr(lf + 1));
            sap::BufferPool::received().give(std::move(message));
            c->writeMessage("2.00 4 5 4711\n");
            c->closeAfterReply();
        });
        sap::ServeTimes times;
        times.acceptWaitMs = 100;
        loop = std::thread([this, times] { sap::serve(ctx, server, times); });
    }
    ~BareRelay()
    {
        server.stop();
        loop.join();
    }
};

// The designed exchanges and the copy alone, for the link's figures to be read against.
void BM_ExchangesAndCopy(benchmark::State& state)
{
    routersim::RouterXmlSim router(routerConfig());
    router.start();
    const std::string job = pclJob();
    std::atomic<int> failures{0};
    int expected = 0;
    const ProcessUse use = ProcessUse::now();
    for (auto _ : state) {
        inParallel([&](int) {
            if (!designedExchanges(router, job))
                ++failures;
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    reportJobs(state, use);
    state.counters["failures"] = failures.load();
}

void BM_DirectToJobPort(benchmark::State& state)
{
    routersim::RouterXmlSim router(routerConfig());
    router.start();
    const std::string job = pclJob();
    int expected = 0;
    const ProcessUse use = ProcessUse::now();
    for (auto _ : state) {
        inParallel([&](int) {
            tsl::net::Socket s;
            if (tsl::net::Connect("127.0.0.1", router.jobPort(), 5000, s) == 0)
                tsl::net::SendAll(s, job, 30000);
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    reportJobs(state, use);
}

// The link against the exchanges it is designed to make, one 50-job round of each side per
// iteration, in turns (the order changing every turn), against one router simulator: on a busy
// machine every side of a turn meets the same load. Two baselines:
// - the designed exchanges: SAP's framed job to a peer that reads it to the end (a second
//   simulator's job port: the same receive as the router's), then the two router exchanges and
//   the copy to the job port. These are the link's own hops without its work in between.
// - the router exchanges plus the copy alone, without the hop from SAP to the link.
// The ratios are the link's jobs per second over the baseline's, the median of the turns.
void BM_LinkVsExchangesInTurns(benchmark::State& state)
{
    RunningLink link;
    routersim::RouterXmlSim& router = link.router;
    sap::Server& server = link.server;
    BareRelay bare(router);

    const std::string job = pclJob();
    bcxom::Exchange ex;
    ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "4711") + job)};
    std::atomic<int> failures{0};
    int expected = 0;
    using Clock = std::chrono::steady_clock;
    auto round = [&](auto&& one) {
        const auto start = Clock::now();
        inParallel(one);
        expected += kClients;
        if (!router.waitForJobs(expected, 60000))
            ++failures;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto throughLink = [&](int) {
        auto reply = bcxom::exchange("127.0.0.1", server.localPort(), ex);
        if (!reply || *reply != "14;2.00 4 5 4711\n")
            ++failures;
    };
    auto designed = [&](int) {
        auto reply = bcxom::exchange("127.0.0.1", bare.server.localPort(), ex);
        if (!reply || *reply != "14;2.00 4 5 4711\n")
            ++failures;
    };
    auto exchanges = [&](int) {
        if (!designedExchanges(router, job))
            ++failures;
    };
    // One round of each side first, not counted: the link's buffers, the threads and the heap
    // are then in the same state for every turn, whatever ran before in the process.
    round(throughLink);
    round(designed);
    round(exchanges);
    std::vector<double> linkMs, designedMs, baseMs, designedRatio, baseRatio;
    int turn = 0;
    for (auto _ : state) {
        double l = 0, d = 0, b = 0;
        switch (turn++ % 3) {
        case 0: l = round(throughLink), d = round(designed), b = round(exchanges); break;
        case 1: d = round(designed), b = round(exchanges), l = round(throughLink); break;
        default: b = round(exchanges), l = round(throughLink), d = round(designed);
        }
        state.SetIterationTime(l);
        linkMs.push_back(l * 1e3);
        designedMs.push_back(d * 1e3);
        baseMs.push_back(b * 1e3);
        designedRatio.push_back(d / l);
        baseRatio.push_back(b / l);
    }
    link.stop();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["link_round_ms"] = median(linkMs);
    state.counters["designed_round_ms"] = median(designedMs);
    state.counters["exchanges_round_ms"] = median(baseMs);
    state.counters["link/designed"] = median(designedRatio);
    state.counters["link/exchanges"] = median(baseRatio);
    state.counters["failures"] = failures.load();
    g_inTurns = {median(linkMs), median(designedMs), median(baseMs), median(designedRatio), median(baseRatio)};
}

// The rewrite of a 100 MB job; with room before the job (the link's way, state.range(0) = 1) or
// of the job alone, whose bytes then move behind the longer header.
void BM_PjlRewrite100MB(benchmark::State& state)
{
    const std::size_t room = state.range(0) ? 4096 : 0;
    sap::NullLog log;
    sap::PJLInjector injector(log, [] { return std::vector<sap::RouterPrinter>{{"3", "Printer A", "PCL"}}; });
    sap::BcXomCommand cmd;
    cmd.set("P", "Printer A");
    cmd.set("EG", "G1");
    cmd.set("EI", "4711");
    std::string header = "\x1b%-12345X@PJL\r\n@PJL SET RESOLUTION=\"600\"\r\n@PJL SET COPIES=2\r\n"
                         "@PJL ENTER LANGUAGE = PCL\r\n";
    const std::size_t size = 100u << 20;
    long long peakExtra = 0;
    g_counting = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::string job;
        job.reserve(room + size + 4096); // as the link reads a job: with room behind it
        job.assign(room, ' ');
        job += header;
        job.append(size - header.size(), '\x1b');
        std::size_t start = room;
        long long base = g_live.load();
        g_peak = base;
        state.ResumeTiming();
        injector.inject(cmd, job, start);
        benchmark::DoNotOptimize(job.data() + start);
        state.PauseTiming();
        peakExtra = std::max(peakExtra, g_peak.load() - base);
        state.ResumeTiming();
    }
    g_counting = false;
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
    state.counters["job_MB"] = static_cast<double>(size >> 20);
    state.counters["peak_extra_KB"] = static_cast<double>(peakExtra) / 1024.0;
}

// Keeps the figures of the three copy benchmarks for the summary at the end.
class RateKeeper : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double jobsPerS = 0, cpuMsPerJob = 0, faultsPerJob = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            // With repetitions the median is reported last and is the figure kept.
            if (!r.counters.contains("jobs_per_s") || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median"))
                continue;
            for (auto& [name, figures] : figures_)
                if (r.benchmark_name().find(name) != std::string::npos)
                    figures = {r.counters.at("jobs_per_s"), r.counters.at("cpu_ms_per_job"),
                               r.counters.at("faults_per_job")};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Zero when the benchmark did not run.
    Figures of(const std::string& name) const
    {
        for (const auto& [n, figures] : figures_)
            if (n == name)
                return figures;
        return {};
    }

private:
    std::vector<std::pair<std::string, Figures>> figures_ = {
        {"SubmitThroughLink", {}}, {"ExchangesAndCopy", {}}, {"DirectToJobPort", {}}};
};

} // namespace

BENCHMARK(BM_SubmitThroughLink)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExchangesAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectToJobPort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LinkVsExchangesInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_PjlRewrite100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("room")->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    tsl::net::IgnoreSigpipe();
    benchmark::Initialize(&argc, argv);
    RateKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto link = reporter.of("SubmitThroughLink");
    for (const auto& [name, text] : {std::pair{"ExchangesAndCopy", "router exchanges plus copy"},
                                     std::pair{"DirectToJobPort", "straight to the job port"}}) {
        const auto other = reporter.of(name);
        if (link.jobsPerS > 0 && other.jobsPerS > 0)
            std::printf("SAP link: %.1f jobs/s, %s: %.1f jobs/s, ratio %.2f (per job: CPU %.1f against %.1f ms, "
                        "page faults %.0f against %.0f)\n",
                        link.jobsPerS, text, other.jobsPerS, link.jobsPerS / other.jobsPerS, link.cpuMsPerJob,
                        other.cpuMsPerJob, link.faultsPerJob, other.faultsPerJob);
    }
    if (g_inTurns.designedRatio > 0) {
        std::printf("SAP link against its designed exchanges (SAP's job to a reader, router exchanges, copy to the "
                    "job port), in turns: a round of %d jobs %.0f against %.0f ms, throughput ratio %.2f (median of "
                    "the turns)\n",
                    kClients, g_inTurns.linkMs, g_inTurns.designedMs, g_inTurns.designedRatio);
        std::printf("SAP link against router exchanges plus copy (no hop from SAP), in turns: a round of %d jobs %.0f "
                    "against %.0f ms, throughput ratio %.2f (median of the turns)\n",
                    kClients, g_inTurns.linkMs, g_inTurns.exchangesMs, g_inTurns.exchangesRatio);
    }
    benchmark::Shutdown();
    return 0;
}
