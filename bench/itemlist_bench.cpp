// Reading and verifying an item list of 10,000 items, against libxml2's bare parse of the same
// file and against `xmllint --noout` of it.
#include "tslCommon/ItemsIO.h"

#include "testing/temp_root.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int kItems = 10000;

struct Fixture {
    tsltest::TempDir dir{"itembench"};
    std::string folder = dir.path().string() + "/";
    std::string path = folder + "$$items.xml";

    Fixture()
    {
        CItemList list;
        list.SetUtf8(true);
        for (int i = 0; i < kItems; ++i) {
            const char* cls = i % 10 == 0 ? "ROT" : i % 3 == 0 ? "srv" : "obj";
            CItemInfo item(tsl::Format("item%05d.xml", i), cls);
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

void BM_ItemListLoadAndVerify(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        CItemList list;
        list.Load(f.folder, "$$items.xml");
        if (list.Count() != kItems)
            state.SkipWithError("wrong item count");
        benchmark::DoNotOptimize(list.First());
    }
}
BENCHMARK(BM_ItemListLoadAndVerify)->Unit(benchmark::kMillisecond);

// The parse alone, with the options the layer uses, from the file's bytes read anew each time.
void BM_Libxml2BareParse(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        const std::string bytes = tsltest::ReadFile(f.path);
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), f.path.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        if (!doc)
            state.SkipWithError("parse failed");
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_Libxml2BareParse)->Unit(benchmark::kMillisecond);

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
