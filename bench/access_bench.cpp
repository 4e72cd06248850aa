// Scrambler throughput against memcpy of the same buffer, and a GETF of a 1 MB body from the
// simulator over loopback.
#include "peers/tslServerSim/ServerSim.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/CtslAccess.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBuffer = 1 << 20;

std::vector<char> Filled(std::size_t n)
{
    std::vector<char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>(i * 131 + 7);
    return v;
}

void BM_Memcpy(benchmark::State& state)
{
    auto src = Filled(kBuffer);
    std::vector<char> dst(kBuffer);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBuffer);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_Memcpy);

void BM_ScrambleEncode(benchmark::State& state)
{
    auto buf = Filled(kBuffer);
    ZEL::CScrambler s(0x01020304, 0x4A3B2C1D);
    for (auto _ : state) {
        s.Encode(buf.data(), kBuffer);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_ScrambleEncode);

void BM_ScrambleDecode(benchmark::State& state)
{
    auto buf = Filled(kBuffer);
    ZEL::CScrambler s(0x01020304, 0x4A3B2C1D);
    for (auto _ : state) {
        s.Decode(buf.data(), kBuffer);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_ScrambleDecode);

void BM_GetfOneMegabyte(benchmark::State& state)
{
    tsltest::TempDir tree("benchtree");
    std::filesystem::create_directories(tree.path() / "ROT");
    const auto body = Filled(1000000);
    tsltest::WriteFile(tree.path() / "ROT/big.xml", std::string(body.begin(), body.end()));
    tslsim::SimOptions o;
    o.root = tree.path();
    o.databaseTime = 1; // no tree walk per connection
    tslsim::CServerSim sim(o);
    if (sim.Start() != 0) {
        state.SkipWithError("simulator did not start");
        return;
    }
    for (auto _ : state) {
        CtslAccess c("127.0.0.1", sim.Port());
        if (c.SendCommand("GETF /ROT/big.xml\r\n") != 0 || !c.Receive5() || c.GetBodyLength() != 1000000) {
            state.SkipWithError(c.GetErrorText().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1000000));
}
BENCHMARK(BM_GetfOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connect and greeting alone: the designed 10 ms wait for a further greeting chunk dominates.
void BM_ConnectAndGreeting(benchmark::State& state)
{
    tsltest::TempDir tree("benchtree");
    tslsim::SimOptions o;
    o.root = tree.path();
    o.databaseTime = 1;
    tslsim::CServerSim sim(o);
    if (sim.Start() != 0) {
        state.SkipWithError("simulator did not start");
        return;
    }
    for (auto _ : state) {
        CtslAccess c("127.0.0.1", sim.Port());
        if (c.Connect() != 0) {
            state.SkipWithError(c.GetErrorText().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ConnectAndGreeting)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
