// Registry reads and writes: 100,000 value reads and 10,000 writes on one machine root.
#include "platform/registry.h"
#include "testing/temp_root.h"

#include <benchmark/benchmark.h>

using namespace tsl;

namespace {

constexpr const char* kKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters";

// One machine root for the whole run, removed at exit.
tsltest::TempRoot& Root()
{
    static tsltest::TempRoot root;
    return root;
}

void Prepare()
{
    Root();
    RegKey k;
    k.Create(HKEY_LOCAL_MACHINE, kKey);
    for (int i = 0; i < 20; ++i)
        k.SetDword("Value" + std::to_string(i), DWORD(i));
    k.SetString("LogPath", "/var/log/tessaline");
}

// A read through a key kept open, as a service reads its settings.
void BM_QueryValue(benchmark::State& state)
{
    Prepare();
    HKEY k = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k);
    for (auto _ : state) {
        DWORD type = 0, value = 0, size = sizeof value;
        LONG err = RegQueryValueEx(k, "Value7", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        benchmark::DoNotOptimize(err);
        benchmark::DoNotOptimize(value);
    }
    RegCloseKey(k);
}
BENCHMARK(BM_QueryValue)->Iterations(100000);

// Open, read, close: a setting read from scratch.
void BM_OpenQueryClose(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        HKEY k = nullptr;
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k);
        char buf[64];
        DWORD type = 0, size = sizeof buf;
        LONG err = RegQueryValueEx(k, "LogPath", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        benchmark::DoNotOptimize(err);
        RegCloseKey(k);
    }
}
BENCHMARK(BM_OpenQueryClose)->Iterations(100000);

// A write, each one its own committed transaction.
void BM_SetValue(benchmark::State& state)
{
    Prepare();
    RegKey k;
    k.Create(HKEY_LOCAL_MACHINE, kKey);
    DWORD i = 0;
    for (auto _ : state) {
        LONG err = RegSetValueEx(k.Get(), "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
        benchmark::DoNotOptimize(err);
        ++i;
    }
}
BENCHMARK(BM_SetValue)->Iterations(10000);

// Writes of 10,000 distinct values (the table grows).
void BM_SetNewValues(benchmark::State& state)
{
    Prepare();
    RegKey k;
    k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench\\Many");
    int i = 0;
    for (auto _ : state) {
        LONG err = k.SetDword("v" + std::to_string(i), DWORD(i));
        ++i;
        benchmark::DoNotOptimize(err);
    }
}
BENCHMARK(BM_SetNewValues)->Iterations(10000);

} // namespace

BENCHMARK_MAIN();
