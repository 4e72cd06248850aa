// Scrambler throughput against memcpy of the same buffer, and a GETF of a 1 MB body from the
// simulator over loopback.
#include "peers/tslServerSim/ServerSim.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "tslCommon/tslAccess/CtslAccess.h"
#include "tslCommon/tslAccess/Scrambler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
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

// The widest vectors the scrambler may use, as the benchmark's argument: the processor's widest,
// SSE2, none (byte by byte, as on a processor without vectors).
void VectorWidths(benchmark::internal::Benchmark* b)
{
    b->ArgName("width")->Arg(0)->Arg(16)->Arg(1);
}

using WidthGuard = tsltest::SeamGuard<std::size_t>;

std::size_t Width(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0));
}

// Byte by byte, Encode carries the state through xor and add per byte, Decode through one add;
// the vectors carry only a prefix sum's running byte (Decode) or nothing (Encode).
template <void (ZEL::CScrambler::*Apply)(void*, std::size_t)>
void BM_Scramble(benchmark::State& state)
{
    WidthGuard width(ZEL::CScrambler::SetVectorWidth, Width(state));
    auto buf = Filled(kBuffer);
    ZEL::CScrambler s(0x01020304, 0x4A3B2C1D);
    for (auto _ : state) {
        (s.*Apply)(buf.data(), kBuffer);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK_TEMPLATE(BM_Scramble, &ZEL::CScrambler::Encode)->Name("BM_ScrambleEncode")->Apply(VectorWidths);
BENCHMARK_TEMPLATE(BM_Scramble, &ZEL::CScrambler::Decode)->Name("BM_ScrambleDecode")->Apply(VectorWidths);

// The proxy's re-keying of a stored stream for a client: one call against the two passes.
void BM_RescrambleOnePass(benchmark::State& state)
{
    WidthGuard width(ZEL::CScrambler::SetVectorWidth, Width(state));
    auto buf = Filled(kBuffer);
    ZEL::CScrambler from(0x01020304, 0x4A3B2C1D), to(0x9E3779B9, 0x12345678);
    for (auto _ : state) {
        ZEL::CScrambler::Rescramble(from, to, buf.data(), kBuffer);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_RescrambleOnePass)->Apply(VectorWidths);

void BM_RescrambleTwoPasses(benchmark::State& state)
{
    WidthGuard width(ZEL::CScrambler::SetVectorWidth, Width(state));
    auto buf = Filled(kBuffer);
    ZEL::CScrambler from(0x01020304, 0x4A3B2C1D), to(0x9E3779B9, 0x12345678);
    for (auto _ : state) {
        from.Decode(buf.data(), kBuffer);
        to.Encode(buf.data(), kBuffer);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_RescrambleTwoPasses)->Apply(VectorWidths);

// A simulator on loopback serving a tree with one 1 MB file.
struct Served {
    tsltest::TempDir tree{"benchtree"};
    std::unique_ptr<tslsim::CServerSim> sim;

    bool Start()
    {
        std::filesystem::create_directories(tree.path() / "ROT");
        const auto body = Filled(1000000);
        tsltest::WriteFile(tree.path() / "ROT/big.xml", std::string(body.begin(), body.end()));
        tslsim::SimOptions o;
        o.root = tree.path();
        o.databaseTime = 1; // no tree walk per connection
        sim = std::make_unique<tslsim::CServerSim>(o);
        return sim->Start() == 0;
    }
};

void BM_GetfOneMegabyte(benchmark::State& state)
{
    Served served;
    if (!served.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    for (auto _ : state) {
        ZEL::CtslAccess c("127.0.0.1", served.sim->Port());
        if (c.SendCommand("GETF /ROT/big.xml\r\n") != 0 || !c.Receive5() || c.GetBodyLength() != 1000000) {
            state.SkipWithError(c.GetErrorText().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 1000000));
}
BENCHMARK(BM_GetfOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connect and greeting alone: the 10 ms wait for a further greeting chunk dominates.
void BM_ConnectAndGreeting(benchmark::State& state)
{
    Served served;
    if (!served.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    for (auto _ : state) {
        ZEL::CtslAccess c("127.0.0.1", served.sim->Port());
        if (c.Connect() != 0) {
            state.SkipWithError(c.GetErrorText().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ConnectAndGreeting)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
