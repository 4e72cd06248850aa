// A flood of router events after the listing: N ADDJ events applied by the administrator's
// document and shown in its job list, in the turns the main window gives them (each turn
// within its time budget, the event loop served between turns). The time per event must not
// grow with N: run with --benchmark_filter=Flood and compare the ns/event counters.
#include "tslRouterAdmin/core/AdminDoc.h"
#include "tslRouterAdmin/core/EventQueue.h"
#include "tslRouterAdmin/ui/AdminViews.h"

#include "tslRouterAdmin/core/AdminSettings.h"
#include "platform/ui/core/qtbridge.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace router;
using namespace admin;

class QuietLog final : public IRouterLog {
public:
    void Write(int, std::string_view) override {}
};

class QuietOwner final : public IRouterOwner {
public:
    void PostRouterEvent(std::string) override {}
    void PostBatchProgress(int, long) override {}
};

class Host final : public IDocHost {
public:
    std::unique_ptr<CtslDatabase> CreateDatabase() override
    {
        return std::make_unique<CtslDatabase>(RouterClientOptions::Administrator(1, 0, 0, 1, "en"), &log, &owner);
    }
    void RouterQuit() override {}
    QuietLog log;
    QuietOwner owner;
};

// Settings kept in memory: the list's column layout has nowhere else to go here.
class MemoryProfile final : public IProfile {
public:
    int GetInt(std::string_view, std::string_view, int fallback) override { return fallback; }
    std::string GetString(std::string_view, std::string_view name, std::string_view fallback) override
    {
        const auto it = texts.find(std::string(name));
        return it == texts.end() ? std::string(fallback) : it->second;
    }
    bool WriteInt(std::string_view, std::string_view, int) override { return true; }
    bool WriteString(std::string_view, std::string_view name, std::string_view value) override
    {
        texts[std::string(name)] = std::string(value);
        return true;
    }
    std::map<std::string, std::string> texts;
};

QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_flood_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

std::string AddJob(long n)
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "ADDJ PRT/P1/%ld R \"2026-12-16 %09ld\" host user \"\" Proc \"Job %ld\" %ld 1 1000\r\n", n, n, n, n);
    return line;
}

void BM_FloodOfAddJob(benchmark::State& state)
{
    App();
    const long n = long(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Host host;
        MemoryProfile profile;
        QWidget parent;
        parent.resize(600, 400);
        // The list sits in a window of the layer, as in the frame's splitter.
        tsl::ui::CWnd window;
        tsl::ui::AttachWidget(window, &parent);
        CtslDoc doc(host);
        auto list = std::make_unique<admin::CtslListView>(window, doc, profile);
        doc.OnOpenDocument("Router");
        CtslDatabase& db = *doc.Database();
        CListingReader listing(db);
        listing.Feed("200- ROT/RT01");
        listing.Feed("201- PRT/P1 W");
        listing.Feed("202- held H \"2026-12-16 999999999\" h u \"\" P Held 1 1 1");
        list->ShowJobs(*db.FindDevice("PRT/P1"));
        parent.show();
        CRouterEventQueue queue;
        for (long i = 0; i < n; ++i)
            queue.Push(AddJob(i));
        state.ResumeTiming();

        // The window's turns: each applies what fits its budget, then the loop runs.
        bool more = true;
        while (more) {
            doc.BeginEventTurn();
            more = queue.RunTurn([&doc](const std::string& line) { doc.EventHandler(line); });
            doc.EndEventTurn();
            QApplication::processEvents();
        }

        state.PauseTiming();
        const CtslDevice* device = db.FindDevice("PRT/P1");
        if (!device || device->JobCount() != std::size_t(n + 1) || list->Control().GetItemCount() != n + 1 ||
            list->RowObject(int(n)) != device->FindJob("held"))
            state.SkipWithError("the flood was not applied and shown whole");
        list.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = double(n);
    state.counters["per_event"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloodOfAddJob)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
