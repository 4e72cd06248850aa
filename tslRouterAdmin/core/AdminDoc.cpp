/*
 * Carries the document's work between the router connection, the model and the two views. Job
 * commands and drops are queued inside one StartCommand/EndCommand batch, while device commands
 * are sent one by one. Router event lines arrive through EventHandler, and the model calls back
 * into the private IRouterViews methods. Between BeginEventTurn and EndEventTurn those callbacks
 * only note the tree fill, tree redraw and device refresh, and the last EndEventTurn carries each
 * out once. The free functions read the model under its lock to build the rows and cells the views
 * show.
 */
#include "tslRouterAdmin/core/AdminDoc.h"

#include "tslRouterClient/RouterCommands.h"

#include <algorithm>

namespace admin {

using namespace router;

void JobDragState::RowRemoved(int row)
{
    // A -1 row means the list had no row for the job, so nothing moves.
    if (row < 0)
        return;
    // A removed row clears a highlight on it and shifts the ones behind it up. For example, with
    // startRow 5 and dropRow 2, removing row 2 gives dropRow -1 and startRow 4.
    for (int* r : {&startRow, &dropRow}) {
        if (*r == row)
            *r = -1;
        else if (*r > row)
            --*r;
    }
}

void JobDragState::TreeRebuilt()
{
    // The highlighted tree object belonged to the old tree and must not be used after a rebuild.
    dropTreeObject = nullptr;
}

CtslDoc::~CtslDoc()
{
    // The views are detached because db_ is destroyed with the document.
    if (list_)
        list_->SetDatabase(nullptr);
    if (tree_)
        tree_->SetDatabase(nullptr);
}

bool CtslDoc::OnOpenDocument(const std::string& name)
{
    // The views are detached before the old database is released, so they never hold a pointer to
    // it. If CreateDatabase fails, they stay detached with db_ null and the title unchanged.
    if (list_)
        list_->SetDatabase(nullptr);
    if (tree_)
        tree_->SetDatabase(nullptr);
    ForgetPendingViews(); // they name objects of the old model
    db_.reset();          // disconnects
    db_ = host_.CreateDatabase();
    if (!db_)
        return false;
    title_ = name;
    if (list_)
        list_->SetDatabase(db_.get());
    if (tree_)
        tree_->SetDatabase(db_.get());
    RebuildTree();
    if (list_)
        list_->ShowDevices(nullptr);
    return true;
}

void CtslDoc::RebuildTree()
{
    if (db_ && tree_)
        FillTree();
}

void CtslDoc::ShowDevicesAndTree()
{
    if (list_)
        list_->ShowDevices(nullptr);
    RebuildTree();
}

int CtslDoc::MoveJobToDevice(const CtslDevice& target, const CtslJob& job)
{
    return db_ ? router::MoveJobToDevice(*db_, target, job) : -1;
}

int CtslDoc::MoveJobInQueue(const CtslJob* anchor, const CtslJob& job)
{
    return db_ ? router::MoveJobInQueue(*db_, anchor, job) : -1;
}

int CtslDoc::SetJobState(const CtslJob& job, char letter)
{
    return db_ ? router::SetJobState(*db_, job, letter) : -1;
}

int CtslDoc::SetDeviceState(const CtslDevice& device, char letter)
{
    return db_ ? router::SetDeviceState(*db_, device, letter) : -1;
}

bool CtslDoc::IsBusy() const
{
    // Having no database counts as busy, so every command below refuses to run without one.
    return !db_ || db_->IsBatchRunning() || db_->IsCollecting();
}

bool CtslDoc::RunJobCommand(int command, const std::vector<const CtslObject*>& selected, const CtslJob* firstRowJob)
{
    if (IsBusy())
        return false;
    const auto steps = admin::JobCommandSteps(command, selected, firstRowJob);
    // When StartCommand refuses, nothing is queued. The per-step results are ignored, and
    // EndCommand's result is the command's result.
    if (steps.empty() || !db_->StartCommand())
        return false;
    for (const auto& s : steps) {
        if (s.op == admin::JobOp::SetState)
            SetJobState(*s.job, s.letter);
        else
            MoveJobInQueue(s.op == admin::JobOp::MoveBefore ? s.anchor : nullptr, *s.job);
    }
    return db_->EndCommand();
}

bool CtslDoc::RunListDeviceCommand(int command, const std::vector<const CtslObject*>& selected)
{
    if (IsBusy())
        return false;
    const auto steps = admin::ListDeviceSteps(command, selected);
    // These steps are sent without a batch. The result says only whether there were steps, not
    // whether sending them succeeded.
    for (const auto& s : steps)
        SetDeviceState(*s.device, s.letter);
    return !steps.empty();
}

bool CtslDoc::RunTreeDeviceCommand(int command, const CtslObject* object)
{
    if (!db_)
        return false;
    // Busy is passed to TreeDeviceSteps and not checked here, so the rules decide which device
    // steps are still allowed while a batch runs.
    const auto steps = admin::TreeDeviceSteps(command, object, IsBusy());
    for (const auto& s : steps)
        SetDeviceState(*s.device, s.letter);
    return !steps.empty();
}

bool CtslDoc::DropJobs(const admin::DropDecision& decision, const std::vector<const CtslObject*>& selected,
                       const CtslJob* anchor)
{
    using admin::DropCursor;
    if (IsBusy() || decision.cursor == DropCursor::No)
        return false;
    if (decision.cursor == DropCursor::Arrow && !decision.targetDevice)
        return false;
    if (decision.cursor == DropCursor::InsertBefore && !anchor)
        return false;
    std::vector<const CtslJob*> jobs;
    // Null entries and selected objects that are not jobs are dropped. A selection without jobs
    // sends nothing.
    for (const CtslObject* o : selected)
        if (o && o->type == kTypeJob)
            jobs.push_back(static_cast<const CtslJob*>(o));
    if (jobs.empty() || !db_->StartCommand())
        return false;
    for (const CtslJob* j : jobs) {
        if (decision.cursor == DropCursor::Arrow)
            MoveJobToDevice(*decision.targetDevice, *j);
        else
            MoveJobInQueue(decision.cursor == DropCursor::InsertBefore ? anchor : nullptr, *j);
    }
    return db_->EndCommand();
}

EventOutcome CtslDoc::EventHandler(const std::string& line)
{
    if (!db_)
        return EventOutcome::Unchanged;
    const EventOutcome outcome = ApplyRouterEvent(*db_, line, this);
    // The host is told before the outcome is returned to the caller.
    if (outcome == EventOutcome::Quit)
        host_.RouterQuit();
    return outcome;
}

void CtslDoc::BeginEventTurn()
{
    ++turnDepth_;
}

void CtslDoc::EndEventTurn()
{
    // Only the outermost turn does the work. With depth 2 the call just lowers it to 1. A call
    // without a matching Begin (depth 0) runs the pending work at once.
    if (turnDepth_ > 0 && --turnDepth_ > 0)
        return;
    // The flags are copied and then cleared, so the next turn starts empty. Because turnDepth_ is
    // 0 here, FillTree and RefreshDevices run directly instead of noting again.
    const bool fill = fillPending_, redraw = redrawPending_;
    CtslDevice* refresh = refreshPending_;
    ForgetPendingViews();
    if (fill)
        FillTree();
    if (refresh)
        RefreshDevices(*refresh);
    // A redraw is skipped when the tree was just filled.
    if (redraw && !fill)
        RedrawTree();
}

void CtslDoc::ForgetPendingViews()
{
    refreshPending_ = nullptr;
    fillPending_ = redrawPending_ = false;
}

void CtslDoc::RemoveJobRow(CtslDevice& device, CtslJob& job)
{
    if (!list_)
        return;
    const int row = list_->RemoveJobRow(device, job);
    // The drag's highlighted rows follow the list when a job row disappears.
    if (drag_ && drag_->active)
        drag_->RowRemoved(row);
}

void CtslDoc::InsertJobRow(CtslDevice& device, Place place, CtslJob* anchor, CtslJob& job)
{
    if (list_)
        list_->InsertJobRow(device, place, anchor, job);
}

void CtslDoc::UpdateJobState(CtslDevice& device, CtslJob& job)
{
    if (list_)
        list_->UpdateJobState(device, job);
}

void CtslDoc::RefreshDevices(CtslDevice& device)
{
    if (turnDepth_ > 0) {
        // Only the last device asked for during a turn is refreshed at its end.
        refreshPending_ = &device;
        return;
    }
    if (list_)
        list_->RefreshDevices(device);
}

void CtslDoc::ForgetJob(CtslJob& job)
{
    if (list_)
        list_->ForgetJob(job);
}

void CtslDoc::FillTree()
{
    if (turnDepth_ > 0) {
        fillPending_ = true;
        return;
    }
    // The drag's tree highlight is cleared before the tree is refilled.
    if (drag_)
        drag_->TreeRebuilt();
    if (tree_)
        tree_->FillTree();
}

void CtslDoc::RedrawTree()
{
    if (turnDepth_ > 0) {
        redrawPending_ = true;
        return;
    }
    if (tree_)
        tree_->Redraw();
}

namespace {

void AddDeviceRows(const std::string& prefix, const CtslItem& parent, std::vector<DeviceRow>& rows, UiLanguage language)
{
    for (const auto& child : parent.Children()) {
        if (child->type == kTypeContainer) {
            const auto& c = static_cast<const CtslItem&>(*child);
            // Containers without children are skipped. Nested containers add their names to the
            // prefix: container A holding B holding printer P gives "A/B/P" for the whole router,
            // or "B/P" when A is the shown container.
            if (c.ChildCount())
                AddDeviceRows(prefix + c.displayName + "/", c, rows, language);
        } else if (child->type == kTypePrinter || child->type == kTypeGateway) {
            auto& d = static_cast<CtslDevice&>(*child);
            DeviceRow row;
            row.name = prefix + d.displayName;
            row.image = d.type == kTypePrinter ? 1 : 3;
            row.device = &d;
            row.state = d.GetStateText(language);
            if (d.JobCount())
                row.jobs = std::to_string(d.JobCount());
            rows.push_back(std::move(row));
        }
    }
}

} // namespace

std::optional<std::vector<DeviceRow>> CollectDeviceRows(CtslRouterModel& model, CtslItem* container, int lockerId,
                                                        UiLanguage language)
{
    CModelLock lock(model, lockerId);
    // When the lock cannot be taken, the model is not walked at all.
    if (!lock)
        return std::nullopt;
    std::vector<DeviceRow> rows;
    if (container) {
        AddDeviceRows("", *container, rows, language);
    } else {
        for (const auto& c : model.Containers())
            if (c->ChildCount())
                AddDeviceRows(c->displayName + "/", *c, rows, language);
    }
    // The sort is stable, so devices with equal display paths keep their walk order.
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceRow& a, const DeviceRow& b) {
        return admin::CompareDisplayPaths(*a.device, *b.device) < 0;
    });
    return rows;
}

std::vector<JobCell> JobRowCells(const CtslJob& job, UiLanguage language)
{
    constexpr TextSource fromRouter = TextSource::Router;
    // A job that names a process object shows the server's display path as cp1250; otherwise the
    // router's text is shown as cp1252.
    const TextSource process = job.processId.empty() ? fromRouter : TextSource::Server;
    return {{job.GetStateText(language), TextSource::Program},
            {job.time, fromRouter},
            {job.user, fromRouter},
            {job.host, fromRouter},
            {job.printedName, fromRouter},
            {job.fileNumber, fromRouter},
            {job.pages, fromRouter},
            {job.process, process},
            {job.bytes, fromRouter}};
}

} // namespace admin
