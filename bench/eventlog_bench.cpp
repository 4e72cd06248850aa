// Event-log stand-in: appending records (open, lock, one write, close per record, as every
// report does) and reading a log back.
#include "platform/eventlog.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

namespace {
using namespace tsl;

// Times one warning report per iteration against a source whose message table is registered first;
// one item per report.
void BM_ReportEvent(benchmark::State& state)
{
    tsltest::TempRoot root;
    MessageTable table;
    // The table entry uses the same id that each ReportEvent call below passes.
    table.Add(0x400007D0, 1033, L"Info: %1\r\n");
    RegisterMessageTable(L"benchSource", table);
    HEVENTSOURCE h = RegisterEventSource(nullptr, L"benchSource");
    const std::vector<std::wstring> strings = {L"Can't read version information"};
    for (auto _ : state)
        benchmark::DoNotOptimize(ReportEvent(h, EVENTLOG_WARNING_TYPE, 0, 0x400007D0, strings));
    DeregisterEventSource(h);
    UnregisterMessageTable(L"benchSource");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportEvent);

// Writes range(0) records once, untimed, then times reading the whole log back; items count
// records read, not reads.
void BM_ReadEventLog(benchmark::State& state)
{
    tsltest::TempRoot root;
    HEVENTSOURCE h = RegisterEventSource(nullptr, L"benchSource");
    const std::vector<std::wstring> strings = {L"a text with\ttabs and\nline ends"};
    for (int i = 0; i < state.range(0); ++i)
        ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, DWORD(i), strings);
    // The source is released before the loop, so only ReadEventLog is in the timed part.
    DeregisterEventSource(h);
    for (auto _ : state) {
        auto log = ReadEventLog(EventLogPath());
        benchmark::DoNotOptimize(log.records.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadEventLog)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
