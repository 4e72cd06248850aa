// Loading a large router from the control-port simulator over loopback, and applying events
// to the model.
#include "peers/tslRouterSim/RouterSim.h"
#include "tslRouterClient/RouterClient.h"

#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using namespace router;

// Drops every event and progress report, so the owner's callbacks add nothing to the load being
// measured.
class QuietOwner final : public IRouterOwner {
public:
    void PostRouterEvent(std::string) override {}
    void PostBatchProgress(int, long) override {}
};

// Heap bytes in use: what the model holds once the load is done.
long HeapInUseKb()
{
    // uordblks is the byte count malloc has handed out and not freed, so unlike the resident size
    // it ignores freed pages the process still holds.
    return long(mallinfo2().uordblks / 1024);
}

// Reads the VmRSS line of /proc/self/status, where the value is in kB; it gives 0 if the line is
// absent.
long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

RouterClientOptions Options()
{
    auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    // The settle timing is set to zero, so no settle pause is counted in the load time.
    o.timings.settle = std::chrono::milliseconds(0);
    return o;
}

// 200 devices, 20,000 jobs: connect, log in and read the whole listing into the model.
void BM_LoadRouter(benchmark::State& state)
{
    routersim::RouterSim sim;
    sim.Generate(200, 20000);
    if (sim.Start() != 0) {
        state.SkipWithError("simulator did not start");
        return;
    }
    QuietOwner owner;
    long grownKb = 0, heapKb = 0;
    for (auto _ : state) {
        const long before = ResidentKb();
        const long heapBefore = HeapInUseKb();
        // The database is built inside the loop: each iteration is a fresh connect, login and
        // load, and the model is freed at its end.
        CtslDatabase db(Options(), nullptr, &owner);
        if (db.Connect("127.0.0.1", sim.Port(), "u", "p") != 0 || db.Load() != 0) {
            state.SkipWithError("load failed");
            return;
        }
        // The largest growth across iterations is kept, since freed memory from an earlier model
        // may stay resident and shrink the later deltas.
        grownKb = std::max(grownKb, ResidentKb() - before);
        heapKb = std::max(heapKb, HeapInUseKb() - heapBefore);
        benchmark::DoNotOptimize(db.Containers().size());
    }
    state.counters["rss_growth_kb"] = double(grownKb);
    state.counters["model_heap_kb"] = double(heapKb);
    state.counters["jobs"] = 20000;
}
BENCHMARK(BM_LoadRouter)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 events of every kind over a model of 200 devices and 20,000 jobs.
void BM_ApplyEvents(benchmark::State& state)
{
    // Never started: only its generated listing is used, to build each model.
    routersim::RouterSim source;
    source.Generate(200, 20000);
    std::vector<std::string> events;
    for (int i = 0; i < 10000; ++i) {
        const int device = i % 200;
        // For example, i = 205 gives device 5, job 5*100 + 1 + 1 = 502, and path "PRT/P0005".
        const int job = device * 100 + 1 + (i / 200) % 100;
        const std::string path = "PRT/P" + std::string(4 - std::to_string(device).size(), '0') + std::to_string(device);
        // i % 5 picks the kind, so each of the five kinds gets 2,000 events; i = 205 gives "SETJ
        // PRT/P0005/502 H".
        switch (i % 5) {
        case 0: events.push_back("SETJ " + path + "/" + std::to_string(job) + " H\r\n"); break;
        case 1: events.push_back("SETJ " + path + "/" + std::to_string(job) + " R\r\n"); break;
        case 2: events.push_back("MOVE A " + path + "/" + std::to_string(job) + "\r\n"); break;
        case 3:
            // The new job's name carries i, so every added job is distinct.
            events.push_back("ADDJ " + path + "/n" + std::to_string(i) +
                             " R \"2026-12-16 12:00:00\" h u \"\" P J 1 1 1\r\n");
            break;
        default: events.push_back("SETP " + path + " H\r\n"); break;
        }
    }
    for (auto _ : state) {
        // The model is rebuilt from the listing with timing paused, so each iteration applies the
        // events to a fresh model and only the application is timed.
        state.PauseTiming();
        CtslRouterModel model;
        CListingReader reader(model);
        for (const auto& line : source.Listing())
            reader.Feed(line);
        state.ResumeTiming();
        for (const auto& e : events)
            benchmark::DoNotOptimize(ApplyRouterEvent(model, e));
    }
    // Each iteration counts as 10,000 items.
    state.SetItemsProcessed(state.iterations() * long(events.size()));
}
BENCHMARK(BM_ApplyEvents)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A throw-away machine root: the client reads its letter key from the registry.
    tsltest::TempRoot root;
    // The root lives until main returns, so it stays in place through all benchmark runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
