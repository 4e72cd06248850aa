// The proxy on loopback, in-process with the central-server simulator: GETF of a cached 1 MB
// file through the proxy against the same GETF straight from the simulator, 200 clients at
// once fetching cached files, and the resident memory of 1,000 idle connected clients.
#include "peers/tslServerSim/ServerSim.h"
#include "platform/filetime.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/CtslAccess.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBig = 1000000; // the largest body the access client takes
constexpr int kSmallFiles = 20;

std::string Content(std::size_t n, int seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 131 + 7 + seed);
    return s;
}

long ResidentKB()
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
    return 0;
}

// One machine root, one simulator, one listener for the whole run.
struct Proxy {
    tsltest::TempRoot root;
    tsltest::TempDir work{"proxybench"};
    std::unique_ptr<tslsim::CServerSim> sim;
    std::thread listener;
    std::uint16_t port = 0;
    std::string big = Content(kBig, 0);

    Proxy()
    {
        const auto tree = work.path() / "tree";
        std::filesystem::create_directories(tree / "bench");
        WriteFile(tree / "bench" / "big.bin", big);
        for (int i = 0; i < kSmallFiles; ++i)
            WriteFile(tree / "bench" / ("small" + std::to_string(i) + ".xml"), Content(8000, i));

        CMyLogger& log = MainLog();
        log.SetPath(work.path().string());
        log.SetFileName("proxy-bench.log");
        log.SetLevel(2); // LogLevel 0: errors only
        log.Open();

        tslsim::SimOptions o;
        o.root = tree;
        sim = std::make_unique<tslsim::CServerSim>(o);
        sim->Start();
        ProxySettings& s = Settings();
        s.ServerName = "127.0.0.1";
        s.ServerPort = sim->Port();
        s.CachePath = (work.path() / "cache").string();
        ObjectBlock().valid = 1;
        ObjectBlock().serverName = "bench";
        listener = std::thread([] { RunListener(0); });
        while (ListenerPort() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        port = ListenerPort();
    }

    static void WriteFile(const std::filesystem::path& file, const std::string& content)
    {
        std::ofstream(file, std::ios::binary) << content;
        tsl::SetFileWriteTime(file, 0x01DA000012345678ull);
    }

    static Proxy& Get()
    {
        static auto* p = new Proxy(); // lives until the process ends, like the service's state
        return *p;
    }
};

// One GETF through CtslAccess; the body length, or -1.
long long Fetch(std::uint16_t port, const std::string& path)
{
    AccessOptions o;
    o.firstWaitMs = 10000;
    o.bodyWaitMs = 10000;
    CtslAccess access("127.0.0.1", port, o);
    if (int rc = access.SendCommand("GETF " + path + " P \r\n")) {
        std::fprintf(stderr, "GETF %s: %d %s (%d)\n", path.c_str(), rc, access.GetErrorText().c_str(), access.GetErrorCode());
        return -1;
    }
    const char* body = access.Receive5();
    if (!body) {
        static std::atomic<int> shown{0};
        if (shown++ < 3)
            std::fprintf(stderr, "GETF %s: %s (%d)\n", path.c_str(), access.GetErrorText().c_str(), access.GetErrorCode());
        return -1;
    }
    return static_cast<long long>(access.GetBodyLength());
}

void BM_GetfDirectFromSimulator(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    for (auto _ : state)
        if (Fetch(p.sim->Port(), "/bench/big.bin") != static_cast<long long>(kBig))
            state.SkipWithError("direct GETF failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_GetfDirectFromSimulator)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetfCachedThroughProxy(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    Fetch(p.port, "/bench/big.bin"); // fills the cache once
    for (auto _ : state)
        if (Fetch(p.port, "/bench/big.bin") != static_cast<long long>(kBig))
            state.SkipWithError("proxy GETF failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_GetfCachedThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 clients at once, each fetching one of the cached 8000-byte files.
void BM_Concurrent200Cached(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    for (int i = 0; i < kSmallFiles; ++i)
        Fetch(p.port, "/bench/small" + std::to_string(i) + ".xml");
    std::int64_t wrong = 0;
    for (auto _ : state) {
        std::atomic<int> ok{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 200; ++c)
            clients.emplace_back([&, c] {
                if (Fetch(p.port, "/bench/small" + std::to_string(c % kSmallFiles) + ".xml") == 8000)
                    ++ok;
            });
        for (auto& t : clients)
            t.join();
        wrong += 200 - ok.load();
    }
    state.counters["failed"] = static_cast<double>(wrong);
    if (wrong)
        state.SkipWithError("not every client got its file");
}
BENCHMARK(BM_Concurrent200Cached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 1,000 clients that connect, get their greeting and stay silent.
void BM_IdleClients1000(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Offline, so that the simulator's own sessions do not count: the greeting comes from the
    // proxy's copy and nothing goes upstream.
    const tsl::DWORD serverPort = Settings().ServerPort;
    {
        tsl::net::Socket probe;
        tsl::net::Listen("127.0.0.1", 0, 1, probe);
        Settings().ServerPort = tsl::net::LocalPort(probe);
    }
    for (auto _ : state) {
        const long before = ResidentKB();
        std::vector<tsl::net::Socket> clients(1000);
        int connected = 0;
        for (auto& c : clients) {
            if (tsl::net::Connect("127.0.0.1", p.port, 5000, c) != 0)
                continue;
            char buffer[256];
            if (tsl::net::RecvSome(c, buffer, sizeof buffer, 10000) > 0)
                ++connected;
        }
        while (ActiveSessionCount() < connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long after = ResidentKB();
        state.counters["connected"] = connected;
        state.counters["rss_before_kb"] = static_cast<double>(before);
        state.counters["rss_with_clients_kb"] = static_cast<double>(after);
        state.counters["kb_per_client"] = connected ? static_cast<double>(after - before) / connected : 0.0;
        clients.clear();
        while (ActiveSessionCount() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Settings().ServerPort = serverPort;
    ResetUpstreamWindow();
}
BENCHMARK(BM_IdleClients1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
