// The logger against spdlog: the same information lines with a connection tag after the time,
// flushed per line, into files of a temporary folder. And the price of a disabled level.
#include "testing/temp_root.h"
#include "tslCommon/Logger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

namespace {

constexpr int kLines = 1000000;

// The proxy's prefix: the tag of the connection after the time.
class TaggedLogger final : public ZEL::CLogger {
public:
    std::wstring GetLinePrefix(const ZEL::CLogContext& context) override
    {
        std::wstring prefix;
        prefix.reserve(64);
        prefix += context.mark;
        prefix += TimeStamp();
        prefix += GetTimeSuffix(context);
        prefix += L" [12345] ";
        return prefix;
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
    for (auto _ : state)
        log.Info("GETF %s size %d from %s", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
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
    for (auto _ : state)
        log->info("GETF {} size {} from {}", "/ROT/items/document.xml", ++i, "192.168.1.17:50123");
    state.SetItemsProcessed(state.iterations());
    spdlog::drop("bench");
}
BENCHMARK(BM_Spdlog)->Iterations(kLines)->Unit(benchmark::kMicrosecond);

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
