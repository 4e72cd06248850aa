// The logger against spdlog: the same information lines with a connection tag after the time,
// flushed per line, into files of a temporary folder; from one thread and from eight threads
// into one file (spdlog's thread-safe sink). And the price of a disabled level. Besides the
// wall time, the process's user and kernel CPU time per line (the kernel's part is the write,
// the same work for both; the user part is what the loggers do themselves). The two also run in
// turns in one benchmark, which prints the ratio.
#include "testing/temp_root.h"
#include "tslCommon/Logger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kLines = 1000000;

// The process's CPU time so far, user and kernel, in microseconds.
struct CpuTimes {
    double user = 0;
    double kernel = 0;
};
CpuTimes ProcessCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return {us(ru.ru_utime), us(ru.ru_stime)};
}

// Called once per run after the timed loop (by one thread of a threaded run).
void ReportCpuPerLine(benchmark::State& state, const CpuTimes& before, int lines)
{
    const CpuTimes after = ProcessCpu();
    state.counters["user_us_per_line"] = (after.user - before.user) / lines;
    state.counters["kernel_us_per_line"] = (after.kernel - before.kernel) / lines;
}

// The proxy's prefix: the tag of the connection after the time.
class TaggedLogger final : public ZEL::CLogger {
protected:
    void AppendLinePrefix(std::wstring& line, const ZEL::CLogContext& context) override
    {
        line += context.mark;
        line += TimeStamp();
        AppendTimeSuffix(line, context);
        line += L" [12345] ";
    }
};

void BM_Logger(benchmark::State& state)
{
    tsltest::TempDir dir("logbench");
    TaggedLogger log;
    log.SetPath(dir.path().string());
    log.SetFileName("bench-%Y-%m-%d.log");
    log.SetLevel(4);
    log.Open();
    int i = 0;
    const CpuTimes before = ProcessCpu();
    for (auto _ : state)
        log.Info("GETF %s size %d from %s", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    ReportCpuPerLine(state, before, kLines);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Logger)->Iterations(kLines)->Unit(benchmark::kMicrosecond);

void BM_Spdlog(benchmark::State& state)
{
    tsltest::TempDir dir("logbench");
    auto log = spdlog::basic_logger_mt("bench", (dir.path() / "spdlog.log").string());
    log->set_pattern(" %Y-%m-%d %H:%M:%S %z [12345] %v");
    log->set_level(spdlog::level::info);
    log->flush_on(spdlog::level::info);
    int i = 0;
    const CpuTimes before = ProcessCpu();
    for (auto _ : state)
        log->info("GETF {} size {} from {}", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    ReportCpuPerLine(state, before, kLines);
    state.SetItemsProcessed(state.iterations());
    spdlog::drop("bench");
}
BENCHMARK(BM_Spdlog)->Iterations(kLines)->Unit(benchmark::kMicrosecond);

constexpr int kThreads = 8;

// Shared by the threads of one run; made and dropped by thread 0 around the timed loop.
std::unique_ptr<tsltest::TempDir> g_dir;
std::unique_ptr<TaggedLogger> g_logger;
std::shared_ptr<spdlog::logger> g_spdlog;
CpuTimes g_before;

void BM_LoggerThreads(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_dir = std::make_unique<tsltest::TempDir>("logbench");
        g_logger = std::make_unique<TaggedLogger>();
        g_logger->SetPath(g_dir->path().string());
        g_logger->SetFileName("bench-%Y-%m-%d.log");
        g_logger->SetLevel(4);
        g_logger->Open();
        g_before = ProcessCpu();
    }
    int i = 0;
    for (auto _ : state)
        g_logger->Info("GETF %s size %d from %s", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // The other threads' loops have ended too: the loop's end waits for all of them.
        ReportCpuPerLine(state, g_before, kLines);
        g_logger.reset();
        g_dir.reset();
    }
}
BENCHMARK(BM_LoggerThreads)
    ->Threads(kThreads)
    ->Iterations(kLines / kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SpdlogThreads(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_dir = std::make_unique<tsltest::TempDir>("logbench");
        g_spdlog = spdlog::basic_logger_mt("bench-mt", (g_dir->path() / "spdlog.log").string());
        g_spdlog->set_pattern(" %Y-%m-%d %H:%M:%S %z [12345] %v");
        g_spdlog->set_level(spdlog::level::info);
        g_spdlog->flush_on(spdlog::level::info);
        g_before = ProcessCpu();
    }
    int i = 0;
    for (auto _ : state)
        g_spdlog->info("GETF {} size {} from {}", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        ReportCpuPerLine(state, g_before, kLines);
        spdlog::drop("bench-mt");
        g_spdlog.reset();
        g_dir.reset();
    }
}
BENCHMARK(BM_SpdlogThreads)
    ->Threads(kThreads)
    ->Iterations(kLines / kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both loggers from one thread in turns, a block of lines each, the order changing every turn;
// the medians of the per-turn ratios (the logger's time over spdlog's) in wall time and in the
// thread's CPU time.
void BM_LoggerVsSpdlogInTurns(benchmark::State& state)
{
    constexpr int kBlock = 20000;
    tsltest::TempDir dir("logbench");
    TaggedLogger log;
    log.SetPath(dir.path().string());
    log.SetFileName("bench-%Y-%m-%d.log");
    log.SetLevel(4);
    log.Open();
    auto spd = spdlog::basic_logger_mt("bench-turns", (dir.path() / "spdlog.log").string());
    spd->set_pattern(" %Y-%m-%d %H:%M:%S %z [12345] %v");
    spd->set_level(spdlog::level::info);
    spd->flush_on(spdlog::level::info);
    int i = 0;
    auto ours = [&] {
        for (int k = 0; k < kBlock; ++k)
            log.Info("GETF %s size %d from %s", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    };
    auto theirs = [&] {
        for (int k = 0; k < kBlock; ++k)
            spd->info("GETF {} size {} from {}", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    };
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto&& block, double& wall, double& cpu) {
        const double cpuStart = ThreadSeconds();
        const auto start = Clock::now();
        block();
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = ThreadSeconds() - cpuStart;
    };
    std::vector<double> ratio, ratioCpu, oursUs, theirsUs;
    int turn = 0;
    for (auto _ : state) {
        double ow = 0, oc = 0, tw = 0, tc = 0;
        if (turn++ % 2) {
            timed(ours, ow, oc);
            timed(theirs, tw, tc);
        } else {
            timed(theirs, tw, tc);
            timed(ours, ow, oc);
        }
        state.SetIterationTime(ow);
        ratio.push_back(ow / tw);
        ratioCpu.push_back(oc / tc);
        oursUs.push_back(ow / kBlock * 1e6);
        theirsUs.push_back(tw / kBlock * 1e6);
    }
    spdlog::drop("bench-turns");
    state.counters["logger_us_per_line"] = Median(oursUs);
    state.counters["spdlog_us_per_line"] = Median(theirsUs);
    state.counters["logger/spdlog"] = Median(ratio);
    state.counters["logger/spdlog_cpu"] = Median(ratioCpu);
    std::printf("logger / spdlog, in turns of %d lines: %.2f wall, %.2f thread CPU (%.2f against %.2f us a line)\n",
                kBlock, Median(ratio), Median(ratioCpu), Median(oursUs), Median(theirsUs));
}
BENCHMARK(BM_LoggerVsSpdlogInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_LoggerDisabledLevel(benchmark::State& state)
{
    ZEL::CLogger log;
    log.SetLevel(2);
    int i = 0;
    for (auto _ : state)
        log.Debug("never formatted %d %s", ++i, "text");
    benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_LoggerDisabledLevel);

} // namespace

BENCHMARK_MAIN();
