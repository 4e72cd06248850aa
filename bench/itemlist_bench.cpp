// Reading and verifying an item list of 10,000 items, against libxml2's bare parse of the same
// file (the two in turns in one run, the ratio printed) and against `xmllint --noout` of it.
#include "tslCommon/ItemsIO.h"

#include "testing/temp_root.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kItems = 10000;

struct Fixture {
    tsltest::TempDir dir{"itembench"};
    std::string folder = dir.path().string() + "/";
    std::string path = folder + "$$items.xml";

    Fixture()
    {
        ZEL::CItemList list;
        list.SetUtf8(true);
        for (int i = 0; i < kItems; ++i) {
            const char* cls = i % 10 == 0 ? "ROT" : i % 3 == 0 ? "srv" : "obj";
            ZEL::CItemInfo item(tsl::Format("item%05d.xml", i), cls);
            item.SetNameW("de", tsl::Format(L"Drucker M\u00fcnchen %d", i));
            item.SetNameW("en", tsl::Format(L"Printer Munich %d", i));
            if (i % 4 == 0)
                item.SetDescriptionW("de", L"Stockwerk 3, B\u00fcro 12");
            item.SetProduction(i % 2 == 0);
            item.SetDevelopment(i % 5 == 0);
            item.SetFlags("rw");
            list.AddItem(std::move(item));
        }
        list.Save(dir.path().string(), "$$items.xml");
    }
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The list read as the proxy reads it: parse, signature check, items; the list freed again.
bool LoadOnce(const Fixture& f)
{
    ZEL::CItemList list;
    list.Load(f.folder, "$$items.xml");
    benchmark::DoNotOptimize(list.First());
    return list.Count() == kItems;
}

// The parse alone, with the options the layer uses, from the file's bytes read anew each time.
bool ParseOnce(const Fixture& f)
{
    const std::string bytes = tsltest::ReadFile(f.path);
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), f.path.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

void BM_ItemListLoadAndVerify(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        if (!LoadOnce(f))
            state.SkipWithError("wrong item count");
}
BENCHMARK(BM_ItemListLoadAndVerify)->Unit(benchmark::kMillisecond);

void BM_Libxml2BareParse(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state)
        if (!ParseOnce(f))
            state.SkipWithError("parse failed");
}
BENCHMARK(BM_Libxml2BareParse)->Unit(benchmark::kMillisecond);

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both in turns, the order changing every turn; the time is the load's. The counters give both
// medians (ms) and the median of the per-turn ratios, in wall time and in the thread's CPU time
// (which a machine busy with other work disturbs less).
void BM_ItemListLoadVsBareParse(benchmark::State& state)
{
    Fixture& f = Data();
    std::vector<double> load, parse, ratio, loadCpu, parseCpu, ratioCpu;
    bool ok = true;
    int turn = 0;
    for (auto _ : state) {
        double l = 0, p = 0, lc = 0, pc = 0;
        auto timed = [&](bool (*run)(const Fixture&), double& seconds, double& cpu) {
            // An untimed run first takes over what the other side left to the allocator
            // (freed blocks it merges later), so the timed run pays only for its own.
            ok = run(f) && ok;
            const double cpuStart = ThreadSeconds();
            const auto start = Clock::now();
            ok = run(f) && ok;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            cpu = ThreadSeconds() - cpuStart;
        };
        if (turn++ % 2) {
            timed(LoadOnce, l, lc);
            timed(ParseOnce, p, pc);
        } else {
            timed(ParseOnce, p, pc);
            timed(LoadOnce, l, lc);
        }
        state.SetIterationTime(l);
        load.push_back(l);
        parse.push_back(p);
        ratio.push_back(l / p);
        loadCpu.push_back(lc);
        parseCpu.push_back(pc);
        ratioCpu.push_back(lc / pc);
    }
    if (!ok)
        state.SkipWithError("load or parse failed");
    state.counters["load_ms"] = Median(load) * 1e3;
    state.counters["parse_ms"] = Median(parse) * 1e3;
    state.counters["load/parse"] = Median(ratio);
    state.counters["load_cpu_ms"] = Median(loadCpu) * 1e3;
    state.counters["parse_cpu_ms"] = Median(parseCpu) * 1e3;
    state.counters["load/parse_cpu"] = Median(ratioCpu);
}
BENCHMARK(BM_ItemListLoadVsBareParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// A whole xmllint process per iteration: start-up included.
void BM_XmllintNoout(benchmark::State& state)
{
    Fixture& f = Data();
    std::string prog = "xmllint", noout = "--noout";
    char* argv[] = {prog.data(), noout.data(), f.path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("xmllint not found");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("xmllint failed");
    }
}
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
