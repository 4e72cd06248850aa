// Moving 5,000 jobs between two queues of the router simulator with the console's run: the
// router document from the central-server simulator, login, listing, 5,000 "MOVE AO" with
// their replies, QUIT. The time is bounded by the router's replies: see "per_job".
#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslServerSim/ServerSim.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "tslRouterCtl/ConsoleRun.h"

#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace console;

// One count sets the listing's jobs on PRT/P1, the console's -MaxCount and the per_job divisor, so
// all three stay in step.
constexpr int kJobs = 5000;

// Builds the listing text, for example job 1000 "Job 0" up to job 5999 "Job 4999", all listed
// after PRT/P1's line and before the empty PRT/P2 that receives them.
std::string Listing()
{
    std::string text = "200- ROT/RT01\n201- PRT/P1 W\n";
    for (int i = 0; i < kJobs; ++i)
        text += "202- " + std::to_string(1000 + i) + " H \"2026-12-16 10:00\" host user \"\" run \"Job " +
                std::to_string(i) + "\" 1 1 100\n";
    text += "201- PRT/P2 W\n";
    return text;
}

// The same run with and without -LogLevel=4 and -LogPath, so the two captures show what the
// console's log adds per job.
void MoveJobsBench(benchmark::State& state, bool withLog)
{
    tsltest::TempRoot root;
    tsltest::TempDir tree, temp, logs;
    // Built once before the loop, so the string work of 5,000 lines is never timed.
    const std::string listing = Listing();
    ConsoleEnvironment env;
    env.tempFolder = temp.path().string();
    // Both waits are zero, so the measured time is the router's replies rather than fixed pauses.
    env.finalWait = std::chrono::milliseconds(0);
    env.router.settle = std::chrono::milliseconds(0);

    for (auto _ : state) {
        // A fresh router and server each iteration, untimed: the previous run emptied PRT/P1, and
        // every timed run must start with all 5,000 jobs.
        state.PauseTiming();
        routersim::RouterSimConfig config;
        config.user = "operator";
        config.password = "bench";
        routersim::RouterSim router(config);
        router.LoadListing(listing);
        router.Start();
        // The tree holds only the router object with the simulator's port, which the console finds
        // through the server by -RouterId=RT01.
        tslsimtree::BuildTree("object /ROT/RT01.XML class=router\n  string RIPAdr 127.0.0.1\n  number RCPort " +
                                  std::to_string(router.Port()) + "\n",
                              tree.path());
        tslsim::SimOptions so;
        so.root = tree.path();
        so.commandIdleMs = 20;
        tslsim::CServerSim server(so);
        server.Start();
        std::vector<std::string> args = {"-ServerPort=" + std::to_string(server.Port()),
                                         "-RouterId=RT01",
                                         "-User=operator",
                                         "-Password=bench",
                                         "-SrcObjId=PRT/P1",
                                         "-DstObjId=PRT/P2",
                                         "-MaxCount=" + std::to_string(kJobs)};
        if (withLog) {
            args.push_back("-LogLevel=4");
            args.push_back("-LogPath=" + logs.path().string());
        }
        state.ResumeTiming();

        const int rc = RunConsole(args, env);

        state.PauseTiming();
        // Success needs both the done exit code and an emptied source queue.
        if (rc != kExitDone || router.Queue("PRT/P1") != "")
            state.SkipWithError("the jobs were not moved");
        state.ResumeTiming();
    }
    // Inverted rate: measured time divided by kJobs, the seconds spent per moved job.
    state.counters["per_job"] =
        benchmark::Counter(double(kJobs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(MoveJobsBench, no_log, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(MoveJobsBench, debug_log, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
