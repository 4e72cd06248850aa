// The proxy's offline LIST of a container of 10,000 items (time per listing, lines per
// second), and its trap receiver fed 10,000 traps per second for 5 seconds by a second process
// (how many arrive and how many are logged).
#include "peers/tslsimtree/TreeBuilder.h"
#include "platform/spawn.h"
#include "testing/temp_root.h"
#include "tslProxySRV/OfflineList.h"
#include "tslProxySRV/SnmpStatistics.h"
#include "tslProxySRV/tests/trap_builder.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace fs = std::filesystem;

using namespace proxy;

namespace {

// Every benchmark below lists a container of this many items; the trap test's figures do not
// depend on it.
constexpr int kItems = 10000;

void BM_OfflineList10000(benchmark::State& state)
{
    tsltest::TempDir dir;
    std::string description;
    // Every tenth item is a "srv" item with " production" appended, the others are "obj" items.
    // For example, i = 10 gives "item /BIG/ srv item00010.xml name.de=Objekt00010
    // name.en=Object00010 production".
    for (int i = 0; i < kItems; ++i)
        description += tsl::Format("item /BIG/ %s item%05d.xml name.de=Objekt%05d name.en=Object%05d%s\n",
                                   i % 10 == 0 ? "srv" : "obj", i, i, i, i % 10 == 0 ? " production" : "");
    // The tree is built once, before the timing loop, so every iteration lists the same files on
    // disk.
    tslsimtree::BuildTree(description, dir.path());

    ZEL::CSemaphore semaphore(1, 1);
    ZEL::CLogger log; // debug lines off, as in service
    log.SetPath(dir.path().string());
    log.SetFileName("bench.log");
    log.SetLevel(4);
    OfflineListSetup setup;
    setup.cachePath = dir.path().string() + "/";
    setup.itemsSemaphore = &semaphore;
    // The cache always counts as valid and the stop check always answers false, so the setup gives
    // a listing no reason to end early.
    setup.isCacheValid = [] { return true; };
    setup.stopping = [] { return false; };
    setup.log = &log;
    std::size_t lines = 0, bytes = 0;
    OfflineListReplies replies;
    // The sink only counts: two bytes are added per line for its line ending, so the byte figure
    // is what the lines would take on the wire.
    replies.sendLine = [&](std::string_view line) {
        ++lines;
        bytes += line.size() + 2;
    };
    // Status replies are dropped and not counted, so the figures are the listing lines alone.
    replies.reply = [](int, std::string_view) {};
    replies.replyCode = [](int) {};
    const OfflineListRequest request{"/BIG/", "en", "", "de"};
    for (auto _ : state)
        ServeOfflineList(request, replies, setup);
    // `lines` accumulates over all iterations. kIsRate divides it by the total time, and the next
    // counter divides it by the iterations, so 30,000 lines over 3 listings gives 10,000.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["lines/listing"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OfflineList10000)->Unit(benchmark::kMillisecond);

// The second process: `rate` traps per second for `seconds` seconds, paced in 1 ms steps.
int SendTraps(std::uint16_t port, int rate, int seconds)
{
    // One datagram is built once and sent again and again to the loopback port.
    const std::string trap = traptest::Trap({});
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    const long total = static_cast<long>(rate) * seconds;
    for (long sent = 0; sent < total;) {
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // `due` is the number of traps owed by the elapsed time plus one, capped at `total`. At
        // 0.0123 s and rate 10,000 it is 124, so a late wake-up is made up in one burst.
        const long due = std::min(total, static_cast<long>(elapsed * rate) + 1);
        for (; sent < due; ++sent)
            sendto(fd, trap.data(), trap.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fd);
    return 0;
}

// Set by main before any benchmark runs; the trap benchmark spawns this path as its sender.
std::string g_self;

void BM_Traps10000PerSecondFor5Seconds(benchmark::State& state)
{
    for (auto _ : state) {
        tsltest::TempDir dir;
        std::atomic<std::int32_t> stop{0};
        CLogSNMP log;
        TrapCounters counters;
        TrapReceiverSetup setup;
        setup.bindAddress = "127.0.0.1";
        setup.stopFlag = &stop;
        setup.log = &log;
        setup.settings.path = dir.path().string();
        setup.counters = &counters;
        setup.waitMs = 100;
        std::promise<std::uint16_t> bound;
        setup.onBound = [&](std::uint16_t port) { bound.set_value(port); };
        std::thread receiver([&] { TrapReceiver(setup); });
        // This blocks until the receiver has bound and reported its port, so the child never sends
        // before the socket exists.
        const std::uint16_t port = bound.get_future().get();

        // The child is this same binary in sender mode: port, 10,000 per second, 5 seconds,
        // matched in main by argc == 5.
        const tsl::SpawnResult child = tsl::Spawn({g_self, "--send-traps", std::to_string(port), "10000", "5"});
        if (!child) {
            state.SkipWithError("cannot start the sender");
            stop = 1;
            // The receiver is joined before returning; destroying a joinable std::thread would
            // call std::terminate.
            receiver.join();
            return;
        }
        tsl::WaitForExit(child.pid);
        // Let the receiver drain its queue, then stop it.
        for (std::uint64_t last = ~0ull; last != counters.received.load();) {
            last = counters.received.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        stop = 1;
        receiver.join();
        // A fixed 10,000 × 5; the child's own count is not read.
        state.counters["sent"] = 50000;
        state.counters["received"] = static_cast<double>(counters.received.load());
        state.counters["logged"] = static_cast<double>(counters.written.load());
    }
}
BENCHMARK(BM_Traps10000PerSecondFor5Seconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Sender mode is checked before benchmark::Initialize, so its arguments are never taken for
    // benchmark flags.
    if (argc == 5 && std::strcmp(argv[1], "--send-traps") == 0)
        return SendTraps(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    // Resolves the /proc link to the running binary's path for the spawned sender.
    g_self = fs::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
