// The proxy's service class: start-up (settings, main log), the service controls, and Run with
// its connect loop, the worker threads and the ordered shutdown.
#pragma once
#include "tslCommon/NTService.h"
#include "tslCommon/tslAccess/CtslAccess.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace proxy {

class CSessionLogContext;

class CtslService : public ZEL::CNTService {
public:
    // Waits of Run, with their defaults; tests replace them (a code seam).
    struct RunTiming {
        // The connect loop's pause of `seconds`; true when the stop event came meanwhile.
        // Empty: 1-second waits on the stop event with the log's periodic check after each.
        std::function<bool(int seconds)> connectPause;
        // The 1500 ms pause of StopAndReport.
        int stopReportPauseMs = 1500;
        // Waits of the main loop and of the shutdown for the workers.
        int mainLoopWaitMs = 5000;
        int workerWaitMs = 1000;
        int statisticsWaitMs = 5000;
        // The item-list update, offline LIST and the statistics receiver (off: the sessions
        // get the plain services and neither worker starts).
        bool withUpdateAndStatistics = true;
        ZEL::AccessOptions access;
    };

    CtslService();
    ~CtslService() override;

    void Run() override;
    tsl::BOOL OnInit() override;
    void OnStop() override;
    void OnInterrogate() override;
    void OnPause() override;
    void OnContinue() override;
    void OnShutdown() override;
    tsl::BOOL OnUserControl(tsl::DWORD control) override;

    void SaveStatusValue();
    void ReloadLogSettings();
    void StopAndReport(tsl::DWORD finalState);

    void SetRunTiming(RunTiming timing) { timing_ = std::move(timing); }

private:
    // A worker thread with a flag that tells the shutdown when it has ended.
    struct Worker {
        std::thread thread;
        std::shared_ptr<ZEL::CEvent> done;
        bool wanted = false; // Run tried to start it
    };
    // Tells why OnInit fails (event log; stderr in debug mode) and returns false.
    tsl::BOOL StartFailed(const std::string& reason);
    bool ConnectPause(int seconds);
    bool FetchObject(ZEL::CtslAccess& access);
    void SaveBlock(const CSessionLogContext& ctx, bool afterFetch);
    Worker StartWorker(const char* name, std::function<int()> body);
    void CheckLog();

    RunTiming timing_;
    Worker listener_, statistics_, update_;
};

} // namespace proxy
