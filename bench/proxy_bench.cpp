// The proxy on loopback, in-process with the central-server simulator. Each comparison measures
// its two sides in turns in one run and prints the medians and the median of the pairwise
// ratios, so that a loaded machine slows both sides alike:
// - GETF of a cached 1 MB file through the proxy against the same GETF straight from the
//   simulator;
// - the proxy's own share of that GETF (the cache file opened, checked, re-keyed for the client
//   and sent) against one descramble-and-scramble pass over the body in memory;
// - 200 clients at once fetching cached files through the proxy against the same 200 fetches
//   straight from the simulator;
// and the resident memory of 1,000 idle connected clients.
#include "peers/tslServerSim/ServerSim.h"
#include "platform/filetime.h"
#include "testing/ports/refusing_port.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/CtslAccess.h"
#include "tslCommon/tslAccess/Scrambler.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/FileCache.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace proxy;

namespace {

constexpr std::size_t kBig = 1000000; // the largest body the access client takes
constexpr int kSmallFiles = 20;
constexpr int kBurst = 200;

using Clock = std::chrono::steady_clock;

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

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs measured in turns: the benchmark's time is the first side's; the counters give both
// medians (ms) and the median of the per-pair ratios.
class Pairs {
public:
    void Add(double first, double second)
    {
        first_.push_back(first);
        second_.push_back(second);
        ratio_.push_back(second > 0 ? first / second : 0);
    }
    void Report(benchmark::State& state, const char* firstName, const char* secondName, const char* ratioName) const
    {
        state.counters[firstName] = Median(first_) * 1e3;
        state.counters[secondName] = Median(second_) * 1e3;
        state.counters[ratioName] = Median(ratio_);
    }

private:
    std::vector<double> first_, second_, ratio_;
};

// One machine root, one simulator, one listener for the whole run.
struct Proxy {
    const std::filesystem::path& work;
    std::unique_ptr<tslsim::CServerSim> sim;
    std::thread listener;
    std::uint16_t port = 0;
    std::string big = Content(kBig, 0);

    explicit Proxy(const std::filesystem::path& folder) : work(folder)
    {
        const auto tree = work / "tree";
        std::filesystem::create_directories(tree / "bench");
        WriteFile(tree / "bench" / "big.bin", big);
        for (int i = 0; i < kSmallFiles; ++i)
            WriteFile(tree / "bench" / ("small" + std::to_string(i) + ".xml"), Content(8000, i));

        auto& log = MainLog();
        log.SetPath(work.string());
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
        s.CachePath = (work / "cache").string();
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
        // The folders go at exit; the proxy, whose listener runs on, lives until the process
        // ends, like the service's state.
        static tsltest::TempRoot root;
        static tsltest::TempDir work("proxybench");
        static auto* p = new Proxy(work.path());
        return *p;
    }
};

// One GETF through CtslAccess; the body length, or -1.
long long Fetch(std::uint16_t port, const std::string& path)
{
    ZEL::AccessOptions o;
    o.firstWaitMs = 10000;
    o.bodyWaitMs = 10000;
    ZEL::CtslAccess access("127.0.0.1", port, o);
    if (int rc = access.SendCommand("GETF " + path + " P \r\n")) {
        std::fprintf(stderr, "GETF %s: %d %s (%d)\n", path.c_str(), rc, access.GetErrorText().c_str(),
                     access.GetErrorCode());
        return -1;
    }
    const char* body = access.Receive5();
    if (!body) {
        static std::atomic<int> shown{0};
        if (shown++ < 3)
            std::fprintf(stderr, "GETF %s: %s (%d)\n", path.c_str(), access.GetErrorText().c_str(),
                         access.GetErrorCode());
        return -1;
    }
    return static_cast<long long>(access.GetBodyLength());
}

double TimedFetch(std::uint16_t port, const std::string& path, std::size_t expected, bool& ok)
{
    const auto start = Clock::now();
    ok = ok && Fetch(port, path) == static_cast<long long>(expected);
    return Seconds(Clock::now() - start);
}

void BM_GetfCachedProxyVsSimulator(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    Fetch(p.port, "/bench/big.bin"); // fills the cache once
    Pairs pairs;
    bool ok = true;
    int turn = 0;
    for (auto _ : state) {
        double proxy = 0, sim = 0;
        // The order changes every turn, so that neither side always runs on a warmer machine.
        if (turn++ % 2) {
            proxy = TimedFetch(p.port, "/bench/big.bin", kBig, ok);
            sim = TimedFetch(p.sim->Port(), "/bench/big.bin", kBig, ok);
        } else {
            sim = TimedFetch(p.sim->Port(), "/bench/big.bin", kBig, ok);
            proxy = TimedFetch(p.port, "/bench/big.bin", kBig, ok);
        }
        state.SetIterationTime(proxy);
        pairs.Add(proxy, sim);
    }
    if (!ok)
        state.SkipWithError("a GETF failed");
    pairs.Report(state, "proxy_ms", "sim_ms", "proxy/sim");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_GetfCachedProxyVsSimulator)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// Reads what a session sends over a socket pair, descrambled as a client does: the reply line,
// then as many body bytes as it announces. One round per Start/Wait.
class ClientEnd {
public:
    ClientEnd(int fd, std::uint32_t increment, std::uint32_t key)
        : fd_(fd), increment_(increment), key_(key), thread_([this] { Loop(); })
    {
    }
    ~ClientEnd()
    {
        stop_ = true;
        go_.release();
        thread_.join();
    }
    // Each round is a new stream from the key, as each session is.
    void Start()
    {
        receive_.Reset(increment_, key_);
        go_.release();
    }
    // The body length of the round, or -1.
    long long Wait()
    {
        done_.acquire();
        return result_;
    }

private:
    void Loop()
    {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            go_.acquire();
            if (stop_)
                return;
            std::string line;
            long long length = -1, got = 0;
            bool failed = false;
            while (!failed) {
                const ssize_t n = ::recv(fd_, buffer.data(), length < 0 ? 1 : buffer.size(), 0);
                if (n <= 0) {
                    failed = true;
                    break;
                }
                if (length < 0) {
                    receive_.Decode(buffer.data(), 1); // the line only: the body is counted
                    line += buffer[0];
                    if (line.back() == '\n')
                        length = std::atoll(line.c_str() + 4);
                } else {
                    got += n;
                }
                if (length >= 0 && got >= length)
                    break;
            }
            result_ = failed ? -1 : got;
            done_.release();
        }
    }

    int fd_;
    std::uint32_t increment_, key_;
    ZEL::CScrambler receive_;
    std::atomic<bool> stop_{false};
    std::binary_semaphore go_{0}, done_{0};
    long long result_ = -1;
    std::thread thread_;
};

// The proxy's share of a cached GETF (the STAT round trip aside): the cache file opened,
// checked, its body re-keyed for the client and sent to a scrambled client stream; against one
// descramble-and-scramble pass over the same body in memory.
void BM_ProxyShareVsOnePass(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    Fetch(p.port, "/bench/big.bin");
    const std::string file = Settings().CachePath + "/bench/big.bin";
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    tsl::net::Socket clientSide(fds[1]); // closed after the session has ended
    CLogSessionTag tag;
    ClientSession session(tsl::net::Socket(fds[0]), tag, *PlainSessionServices());
    ClientEnd client(clientSide.fd(), 0x9E3779B9, 0x12345678);

    std::string body = p.big;
    ZEL::CScrambler from(0x01020304, 0x4A3B2C1D), to(0x9E3779B9, 0x12345678);
    Pairs pairs;
    bool ok = true;
    for (auto _ : state) {
        auto start = Clock::now();
        session.StartClientStream(0x9E3779B9, 0x12345678);
        client.Start();
        ServeCacheFile(session, file, 'P');
        ok = ok && client.Wait() == static_cast<long long>(kBig);
        const double serve = Seconds(Clock::now() - start);

        start = Clock::now();
        from.Decode(body.data(), body.size());
        to.Encode(body.data(), body.size());
        benchmark::DoNotOptimize(body.data());
        const double pass = Seconds(Clock::now() - start);
        state.SetIterationTime(serve);
        pairs.Add(serve, pass);
    }
    ::shutdown(clientSide.fd(), SHUT_RDWR); // the session's end then drains at once
    if (!ok)
        state.SkipWithError("the client end did not get the body");
    pairs.Report(state, "serve_ms", "pass_ms", "serve/pass");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_ProxyShareVsOnePass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// 200 clients at once, each fetching one of the 8000-byte files from `port`; the failures.
int Burst(std::uint16_t port)
{
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    clients.reserve(kBurst);
    for (int c = 0; c < kBurst; ++c)
        clients.emplace_back([&, c] {
            if (Fetch(port, "/bench/small" + std::to_string(c % kSmallFiles) + ".xml") == 8000)
                ++ok;
        });
    for (auto& t : clients)
        t.join();
    return kBurst - ok.load();
}

// 200 clients at once fetching cached files through the proxy, against the same 200 fetches
// straight from the simulator, in turns.
void BM_Concurrent200Cached(benchmark::State& state)
{
    Proxy& p = Proxy::Get();
    for (int i = 0; i < kSmallFiles; ++i)
        Fetch(p.port, "/bench/small" + std::to_string(i) + ".xml");
    std::int64_t wrong = 0;
    Pairs pairs;
    int turn = 0;
    for (auto _ : state) {
        double proxy = 0, sim = 0;
        auto burst = [&](std::uint16_t port, double& seconds) {
            const auto start = Clock::now();
            wrong += Burst(port);
            seconds = Seconds(Clock::now() - start);
        };
        if (turn++ % 2) {
            burst(p.port, proxy);
            burst(p.sim->Port(), sim);
        } else {
            burst(p.sim->Port(), sim);
            burst(p.port, proxy);
        }
        state.SetIterationTime(proxy);
        pairs.Add(proxy, sim);
    }
    // Shown, not fatal: on a machine loaded far beyond its cores a STAT answer can take longer
    // than the second the proxy waits for it (559), and the figures of the run still hold.
    state.counters["failed"] = static_cast<double>(wrong);
    pairs.Report(state, "proxy_ms", "sim_ms", "proxy/sim");
}
BENCHMARK(BM_Concurrent200Cached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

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
    tsltest::RefusingPort refusing;
    Settings().ServerPort = refusing.port();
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
