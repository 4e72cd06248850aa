// A batch of N job commands against a router that answers at once: the batch thread's step
// reports reach the administrator's main window as fast as they can be posted. The lag is how
// long the window is still busy with them after the last one was posted: the time the user's
// next key or click waits. Run with --benchmark_filter=Batch and read the lag_ms counter.
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterAdmin/ui/AdminApp.h"

#include "testing/temp_root.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "admin_batch_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    static QApplication app(argc, argv);
    return app;
}

// Stands for the user's next input: an event queued behind the batch's reports.
class InputProbe final : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        handled = std::chrono::steady_clock::now();
        seen = true;
        return true;
    }
    bool seen = false;
    std::chrono::steady_clock::time_point handled;
};

void BM_BatchProgressLag(benchmark::State& state)
{
    App();
    const long n = long(state.range(0));
    tsltest::TempRoot root; // the administrator's settings go to a throw-away machine root
    admin::AdminEnvironment env;
    env.setupCrashReport = false;
    admin::CtslRouterAdminApp app(env);
    if (!app.InitInstance() || !app.Frame()) {
        state.SkipWithError("the main window was not made");
        return;
    }
    admin::CMainFrame* frame = app.Frame();
    const tsl::ui::HWND hwnd = frame->GetSafeHwnd();
    double lagMs = 0;
    for (auto _ : state) {
        InputProbe probe;
        steady_clock::time_point lastPost;
        // The batch thread: one step per command, as the router answers each at once; then
        // the user presses a key.
        std::thread batch([&] {
            tsl::ui::PostMessage(hwnd, admin::kMsgBatchProgress, router::kBatchBegin, n);
            for (long i = 0; i < n; ++i)
                tsl::ui::PostMessage(hwnd, admin::kMsgBatchProgress, router::kBatchStep, 0);
            lastPost = steady_clock::now();
            QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        });
        while (!probe.seen)
            QApplication::processEvents();
        batch.join();
        lagMs = duration<double, std::milli>(probe.handled - lastPost).count();
        state.SetIterationTime(duration<double>(probe.handled - lastPost).count());
        if (frame->StatusBar().GetPaneText(0) != admin::BatchStepText(int(n), int(n)))
            state.SkipWithError("the last step is not shown");
        frame->SendMessage(admin::kMsgBatchProgress, router::kBatchEnd, 0);
    }
    state.counters["steps"] = double(n);
    state.counters["lag_ms"] = lagMs;
    frame->SendMessage(tsl::ui::WM_CLOSE);
}
BENCHMARK(BM_BatchProgressLag)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
