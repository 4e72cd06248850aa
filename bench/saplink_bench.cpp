// The SAP link under load: 50 SAP clients submitting 1 MB jobs at once, against two baselines
// without the link: the same router exchanges (login, printer list) plus the copy of the job
// to the router's job port, and the bare copy; and the PJL rewrite of a 100 MB job.
#include "peers/bcxomsim/BcXomClient.h"
#include "peers/tslRouterXmlSim/RouterXmlSim.h"
#include "sapLink/App.h"
#include "sapLink/PJLInjector.h"
#include "sapLink/SapFileLog.h"
#include "sapLink/http/Http.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

// Counting allocator: the peak of live heap bytes, for the memory figure of the rewrite.
// (GCC sees the replaced new and delete inlined into each other and takes malloc/free for a
// mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<long long> g_live{0}, g_peak{0};
}

void* operator new(std::size_t size)
{
    void* p = std::malloc(size + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    long long now = g_live += static_cast<long long>(size);
    for (long long peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);)
        ;
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    char* base = static_cast<char*>(p) - 16;
    g_live -= static_cast<long long>(*reinterpret_cast<std::size_t*>(base));
    std::free(base);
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
constexpr std::size_t kJobSize = 1 << 20;
double g_linkRate = 0, g_exchangeRate = 0, g_directRate = 0;

std::string pclJob()
{
    std::string job = "\x1b%-12345X@PJL\r\n@PJL SET RESOLUTION=\"600\"\r\n@PJL ENTER LANGUAGE = PCL\r\n";
    while (job.size() < kJobSize)
        job += static_cast<char>('A' + job.size() % 26);
    return job;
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
    return cfg;
}

void BM_SubmitThroughLink(benchmark::State& state)
{
    tsltest::TempRoot root;
    routersim::RouterXmlSim router(routerConfig());
    router.start();
    sap::SapFileLog log(root.path());
    log.setEcho(false);
    log.open();
    sap::LinkContext ctx;
    ctx.log = &log;
    ctx.settings.routerIp = "127.0.0.1";
    ctx.settings.routerPort = std::to_string(router.jobPort());
    ctx.settings.xml = {"127.0.0.1", router.httpPort(), "sap", "pin", {}};
    ctx.dataLog = root.path() / "tsl4sap_data.log";
    sap::Server server(0, ";", log);
    ctx.server = &server;
    server.setHandler([&ctx](const std::shared_ptr<sap::Connection>& c) { sap::handleConnection(ctx, c); });
    sap::ServeTimes times;
    times.acceptWaitMs = 100;
    std::thread loop([&] { sap::serve(ctx, server, times); });

    // Made once and shared: the clients copy no job of their own, as the baselines do not.
    bcxom::Exchange ex;
    ex.pieces = {bcxom::frame(bcxom::requestHeader("submit", "Printer A", "G1", "4711") + pclJob())};
    std::atomic<int> failures{0};
    int expected = 0;
    for (auto _ : state) {
        inParallel([&](int) {
            auto reply = bcxom::exchange("127.0.0.1", server.localPort(), ex);
            if (!reply || *reply != "14;2.00 4 5 4711\n")
                ++failures;
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    server.stop();
    loop.join();
    state.SetItemsProcessed(state.iterations() * kClients);
    state.SetBytesProcessed(state.iterations() * kClients * static_cast<long long>(kJobSize));
    state.counters["failures"] = failures.load();
    state.counters["jobs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kClients),
                                                      benchmark::Counter::kIsRate);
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
    std::string answer;
    char chunk[4096];
    for (long n; (n = tsl::net::RecvSome(s, chunk, sizeof chunk, 30000)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    return answer;
}

// What the link cannot avoid per job: log in, fetch the printer list with the session, copy the
// job to the job port.
void BM_ExchangesAndCopy(benchmark::State& state)
{
    routersim::RouterXmlSim router(routerConfig());
    router.start();
    const std::string job = pclJob();
    const std::string login = "/login.xml?id=" + sap::md5Hex("sap") + sap::md5Hex("pin");
    const std::string cookie = "tslRouterSession=" + routersim::SimConfig().sessionValue + ";";
    std::atomic<int> failures{0};
    int expected = 0;
    for (auto _ : state) {
        inParallel([&](int) {
            const std::string in = routerGet(router.httpPort(), login, "");
            const std::string printers = in.find("<login>1</login>") != std::string::npos
                                             ? routerGet(router.httpPort(), "/printers.xml", cookie)
                                             : std::string();
            if (printers.find("Printer A") == std::string::npos)
                ++failures;
            tsl::net::Socket s;
            if (tsl::net::Connect("127.0.0.1", router.jobPort(), 5000, s) == 0)
                tsl::net::SendAll(s, job, 30000);
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    state.SetItemsProcessed(state.iterations() * kClients);
    state.SetBytesProcessed(state.iterations() * kClients * static_cast<long long>(kJobSize));
    state.counters["failures"] = failures.load();
    state.counters["jobs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kClients),
                                                      benchmark::Counter::kIsRate);
}

void BM_DirectToJobPort(benchmark::State& state)
{
    routersim::RouterXmlSim router(routerConfig());
    router.start();
    const std::string job = pclJob();
    int expected = 0;
    for (auto _ : state) {
        inParallel([&](int) {
            tsl::net::Socket s;
            if (tsl::net::Connect("127.0.0.1", router.jobPort(), 5000, s) == 0)
                tsl::net::SendAll(s, job, 30000);
        });
        expected += kClients;
        router.waitForJobs(expected, 60000);
    }
    state.SetItemsProcessed(state.iterations() * kClients);
    state.SetBytesProcessed(state.iterations() * kClients * static_cast<long long>(kJobSize));
    state.counters["jobs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kClients),
                                                      benchmark::Counter::kIsRate);
}

void BM_PjlRewrite100MB(benchmark::State& state)
{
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
    for (auto _ : state) {
        state.PauseTiming();
        std::string job;
        job.reserve(size + 4096); // as the link reads a job: with room for the new header
        job = header;
        job.append(size - header.size(), '\x1b');
        long long base = g_live.load();
        g_peak = base;
        state.ResumeTiming();
        injector.inject(cmd, job);
        benchmark::DoNotOptimize(job.data());
        state.PauseTiming();
        peakExtra = std::max(peakExtra, g_peak.load() - base);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
    state.counters["job_MB"] = static_cast<double>(size >> 20);
    state.counters["peak_extra_KB"] = static_cast<double>(peakExtra) / 1024.0;
}

class RateKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            // With repetitions the median is reported last and is the figure kept.
            auto it = r.counters.find("jobs_per_s");
            if (it == r.counters.end() || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median"))
                continue;
            if (r.benchmark_name().find("SubmitThroughLink") != std::string::npos)
                g_linkRate = it->second;
            if (r.benchmark_name().find("ExchangesAndCopy") != std::string::npos)
                g_exchangeRate = it->second;
            if (r.benchmark_name().find("DirectToJobPort") != std::string::npos)
                g_directRate = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_SubmitThroughLink)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExchangesAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectToJobPort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PjlRewrite100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    tsl::net::IgnoreSigpipe();
    benchmark::Initialize(&argc, argv);
    RateKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_linkRate > 0 && g_exchangeRate > 0)
        std::printf("SAP link: %.1f jobs/s, router exchanges plus copy: %.1f jobs/s, ratio %.2f\n", g_linkRate,
                    g_exchangeRate, g_linkRate / g_exchangeRate);
    if (g_linkRate > 0 && g_directRate > 0)
        std::printf("SAP link: %.1f jobs/s, straight to the job port: %.1f jobs/s, ratio %.2f\n", g_linkRate,
                    g_directRate, g_linkRate / g_directRate);
    benchmark::Shutdown();
    return 0;
}
