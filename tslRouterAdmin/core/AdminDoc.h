// The administrator's document: it owns the router connection, turns the users' job and
// device commands into router commands (one batch per job command or drop), and applies
// the router's event lines to the model and the two views. The views and the frame reach
// it through the small interfaces below, so that all of it runs without a window.
#pragma once
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterClient/RouterClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace admin {

class IDocListView {
public:
    virtual ~IDocListView() = default;
    virtual void SetDatabase(router::CtslDatabase* db) = 0;
    // The printer list of the devices below the container (none: the whole router).
    virtual void ShowDevices(router::CtslContainer* container) = 0;
    // The row the job had, or -1 when the list showed no row of it.
    virtual int RemoveJobRow(router::CtslDevice& device, router::CtslJob& job) = 0;
    virtual void InsertJobRow(router::CtslDevice& device, router::IRouterViews::Place place, router::CtslJob* anchor,
                              router::CtslJob& job) = 0;
    virtual void UpdateJobState(router::CtslDevice& device, router::CtslJob& job) = 0;
    virtual void RefreshDevices(router::CtslObject& changed) = 0;
    // The job is deleted next: its context object must not point to it any more.
    virtual void ForgetJob(router::CtslJob& job) = 0;
};

class IDocTreeView {
public:
    virtual ~IDocTreeView() = default;
    virtual void SetDatabase(router::CtslDatabase* db) = 0;
    virtual void FillTree() = 0;
    virtual void Redraw() = 0;
};

// What the document needs of the program around it.
class IDocHost {
public:
    virtual ~IDocHost() = default;
    // A new, empty connection object.
    virtual std::unique_ptr<router::CtslDatabase> CreateDatabase() = 0;
    // The router closed the connection: tell the user, then end the program at once.
    virtual void RouterQuit() = 0;
};

// The state of a running drag of jobs that the model's changes reach: the highlighted row
// and tree item.
struct JobDragState {
    bool active = false;
    int startRow = -1;
    int dropRow = -1;
    const router::CtslObject* dropTreeObject = nullptr;

    // A row went away: the rows behind it move up one.
    void RowRemoved(int row);
    // The tree was built anew: its highlight and the item under it are gone.
    void TreeRebuilt();
};

class CtslDoc final : private router::IRouterViews {
public:
    explicit CtslDoc(IDocHost& host) : host_(host) {}
    ~CtslDoc() override;
    CtslDoc(const CtslDoc&) = delete;
    CtslDoc& operator=(const CtslDoc&) = delete;

    void SetListView(IDocListView* view) { list_ = view; }
    void SetTreeView(IDocTreeView* view) { tree_ = view; }
    void SetDrag(JobDragState* drag) { drag_ = drag; }

    // A fresh connection object for the router of that display name; false when none
    // could be made.
    bool OnOpenDocument(const std::string& name);
    router::CtslDatabase* Database() const { return db_.get(); }
    const std::string& GetTitle() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    void RebuildTree();
    // After a load: the printer list of the whole router and the tree.
    void ShowDevicesAndTree();

    // The four commands; all go through SendCommand, so they queue inside a batch.
    int MoveJobToDevice(const router::CtslDevice& target, const router::CtslJob& job);
    int MoveJobInQueue(const router::CtslJob* anchor, const router::CtslJob& job);
    int SetJobState(const router::CtslJob& job, char letter);
    int SetDeviceState(const router::CtslDevice& device, char letter);

    // True while no database is set or a batch is being sent.
    bool IsBusy() const;
    // A job command of the list over its selected rows, as one batch. False when nothing
    // was sent (busy, no job selected, not a job command).
    bool RunJobCommand(int command, const std::vector<const router::CtslObject*>& selected,
                       const router::CtslJob* firstRowJob);
    // The list's device commands, each sent at once.
    bool RunListDeviceCommand(int command, const std::vector<const router::CtslObject*>& selected);
    // The tree's device commands, each sent at once; refused while a batch runs.
    bool RunTreeDeviceCommand(int command, const router::CtslObject* object);
    // A drop as the decision has it: one batch over the selected jobs. `anchor` is the job
    // of the row the jobs go before.
    bool DropJobs(const admin::DropDecision& decision, const std::vector<const router::CtslObject*>& selected,
                  const router::CtslJob* anchor);

    // One event line of the router.
    router::EventOutcome EventHandler(const std::string& line);
    // A turn of several event lines: between the two calls the printer list's refresh and the
    // tree's rebuild and redraw are noted, and EndEventTurn carries each out once.
    void BeginEventTurn();
    void EndEventTurn();

private:
    void RemoveJobRow(router::CtslDevice& device, router::CtslJob& job) override;
    void InsertJobRow(router::CtslDevice& device, Place place, router::CtslJob* anchor, router::CtslJob& job) override;
    void UpdateJobState(router::CtslDevice& device, router::CtslJob& job) override;
    void RefreshDevices(router::CtslDevice& device) override;
    void ForgetJob(router::CtslJob& job) override;
    void FillTree() override;
    void RedrawTree() override;

    void ForgetPendingViews();

    IDocHost& host_;
    std::unique_ptr<router::CtslDatabase> db_;
    int turnDepth_ = 0;
    router::CtslDevice* refreshPending_ = nullptr; // the last device a refresh was asked for
    bool fillPending_ = false;
    bool redrawPending_ = false;
    IDocListView* list_ = nullptr;
    IDocTreeView* tree_ = nullptr;
    JobDragState* drag_ = nullptr;
    std::string title_;
};

// ---- What the views show, read from the model under its lock

struct DeviceRow {
    std::string name; // display names of the containers below the shown level, "/", the device's
    int image = 1;    // 1 printer, 3 gateway
    router::CtslDevice* device = nullptr;
    std::string state;
    std::string jobs; // empty when the device has none
};
// The printer list's rows, sorted by display path; none when the model lock ran out (the
// fill is then skipped instead of walking the model unlocked).
std::optional<std::vector<DeviceRow>> CollectDeviceRows(router::CtslRouterModel& model, router::CtslItem* container,
                                                        int lockerId, router::UiLanguage language);
// Where the bytes of a cell come from, which decides how they are decoded for the screen:
// the program's own texts as they are, the router's fields as cp1252, the central server's
// display names as cp1250.
enum class TextSource { Program, Router, Server };
struct JobCell {
    std::string text;
    TextSource source = TextSource::Router;
};
// The nine cells of a job's row. The process cell is the central server's display path of the
// job's process object, or the router's process text when the job names none.
std::vector<JobCell> JobRowCells(const router::CtslJob& job, router::UiLanguage language);

} // namespace admin
