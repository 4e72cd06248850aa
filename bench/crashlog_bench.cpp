// The crash log is written whole after every entry: appending in place while it has room,
// rewriting it when old entries go.
#include "platform/crashreport.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

namespace {

void AppendBelowTheLimit(benchmark::State& state)
{
    tsltest::TempDir dir;
    std::string path = (dir.path() / "app.log").string();
    tsl::INT_PTR h = tsl::BT_OpenLogFile(path.c_str(), tsl::BTLF_XML);
    tsl::BT_SetLogSizeInEntries(h, 0); // unbounded: every entry appends in place
    for (auto _ : state)
        tsl::BT_AppLogEntry(h, tsl::BTLL_INFO, "Connected to router 'printsrv01' on port 9100");
    tsl::BT_CloseLogFile(h);
}
BENCHMARK(AppendBelowTheLimit);

void AppendAtTheLimit(benchmark::State& state)
{
    tsltest::TempDir dir;
    std::string path = (dir.path() / "app.log").string();
    tsl::INT_PTR h = tsl::BT_OpenLogFile(path.c_str(), tsl::BTLF_XML);
    tsl::BT_SetLogSizeInEntries(h, tsl::DWORD(state.range(0)));
    for (long i = 0; i < state.range(0); ++i)
        tsl::BT_AppLogEntry(h, tsl::BTLL_INFO, "filling");
    for (auto _ : state)
        tsl::BT_AppLogEntry(h, tsl::BTLL_INFO, "Connected to router 'printsrv01' on port 9100");
    tsl::BT_CloseLogFile(h);
}
BENCHMARK(AppendAtTheLimit)->Arg(1000)->Arg(2000);

} // namespace

BENCHMARK_MAIN();
