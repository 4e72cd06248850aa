/*
 * Applies router event lines to the model. ApplyRouterEvent splits the line and dispatches on its
 * first word to handlers that move, set, delete or add jobs and devices. Each handler that changes
 * queues resolves the device/job address and takes the model lock under its own locker id before
 * changing anything. Changes are mirrored in the views, or in empty views when none are given.
 * CListingReader feeds the LIST reply line by line, remembering the current device so that the job
 * lines that follow land in it.
 */
#include "tslRouterClient/RouterEvents.h"

#include "tslRouterClient/RouterProtocol.h"

#include <algorithm>

namespace router {

namespace {

// Locker ids of the event handling.
enum {
    // One locker id per handler, passed to CModelLock.
    kLockMoveInQueue = 1,
    kLockMoveToDevice = 2,
    kLockSetJob = 3,
    kLockDelete = 4,
    kLockAdd = 5,
    kLockAddDevice = 9
};

// Used when ApplyRouterEvent gets no views.
IRouterViews gNoViews;

struct JobAddress {
    std::string device;
    std::string job;
};

// Splits <device>/<job> at its last "/"; logs the Format entry when there is none.
bool SplitJobAddress(CtslRouterModel& model, const std::string& word, const std::string& field, JobAddress& out)
{
    // rfind keeps the device path's own slashes: "/A/P1/J5" gives device "/A/P1" and job "J5", and
    // a trailing slash gives an empty job.
    const auto slash = field.rfind('/');
    if (slash == std::string::npos) {
        model.Log().Log(1, "Format: %s %s", word, field);
        return false;
    }
    out.device = field.substr(0, slash);
    out.job = field.substr(slash + 1);
    return true;
}

// Logs the field as it was received, not the normalised path.
CtslDevice* DeviceOrLog(CtslRouterModel& model, const std::string& word, const std::string& field,
                        const std::string& path)
{
    CtslDevice* device = model.FindDevice(path);
    if (!device)
        model.Log().Log(1, "Device: %s %s", word, field);
    return device;
}

// Letters in the second field choose the move: O to another device, A to the end (otherwise the
// head), and J to before a named job. With both O and J, the target is a job address and only its
// device part is used. For example, "MOVE OA /A/P1/J5 /A/P2" moves J5 to the end of /A/P2. Without
// O, the job moves within its own device.
EventOutcome OnMove(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    const std::string& word = f[0];
    const bool toEnd = f[1].find('A') != std::string::npos;
    const bool byJob = f[1].find('J') != std::string::npos;
    const bool toOther = f[1].find('O') != std::string::npos;
    JobAddress source;
    if (!SplitJobAddress(model, word, NormaliseEventPath(f[2], false), source))
        return EventOutcome::Unchanged;
    std::string target = NormaliseEventPath(f[3], false);
    if (toOther && byJob) {
        JobAddress t;
        if (!SplitJobAddress(model, word, target, t))
            return EventOutcome::Unchanged;
        target = t.device;
    }
    CtslDevice* from = DeviceOrLog(model, word, f[2], source.device);
    if (!from)
        return EventOutcome::Unchanged;
    CtslJob* job = from->FindJob(source.job);
    if (!job)
        return EventOutcome::Unchanged;

    if (toOther) {
        // An unknown target device is dropped without an entry, as a missing job is.
        CtslDevice* to = model.FindDevice(target);
        if (!to)
            return EventOutcome::Unchanged;
        // A job with the same name in another target device blocks the move; a move within the
        // same device is allowed.
        if (to != from && to->FindJob(job->name)) {
            model.Log().Log(1, "Job available: %s %s", word, f[3]);
            return EventOutcome::Unchanged;
        }
        CModelLock lock(model, kLockMoveToDevice);
        if (!lock)
            return EventOutcome::Unchanged;
        auto owned = from->TakeJob(job);
        views.RemoveJobRow(*from, *job);
        // The job's old row number does not apply in its new place.
        owned->listRow = -1;
        if (toEnd)
            to->InsertJob(std::move(owned));
        else
            to->InsertJobAtHead(std::move(owned));
        views.InsertJobRow(*to, toEnd ? IRouterViews::Place::End : IRouterViews::Place::Top, nullptr, *job);
        // The source device is refreshed, and the target as well when it is a different device.
        views.RefreshDevices(*from);
        if (to != from)
            views.RefreshDevices(*to);
        return EventOutcome::Applied;
    }

    CModelLock lock(model, kLockMoveInQueue);
    if (!lock)
        return EventOutcome::Unchanged;
    if (byJob) {
        CtslJob* anchor = from->FindJob(target);
        // An anchor that is the moving job itself would leave it where it is.
        if (!anchor || anchor == job)
            return EventOutcome::Unchanged;
        auto owned = from->TakeJob(job);
        views.RemoveJobRow(*from, *job);
        from->InsertJob(std::move(owned), anchor);
        views.InsertJobRow(*from, IRouterViews::Place::Before, anchor, *job);
    } else {
        auto owned = from->TakeJob(job);
        views.RemoveJobRow(*from, *job);
        if (toEnd)
            from->InsertJob(std::move(owned));
        else
            from->InsertJobAtHead(std::move(owned));
        views.InsertJobRow(*from, toEnd ? IRouterViews::Place::End : IRouterViews::Place::Top, nullptr, *job);
    }
    views.RefreshDevices(*from);
    return EventOutcome::Applied;
}

// Null when the device holds no held job.
CtslJob* FirstHeld(const CtslDevice& device)
{
    const long at = device.FirstHeldIndex();
    return at < 0 ? nullptr : device.JobAt(std::size_t(at));
}

// H and R reposition the job. If it already has that letter, nothing changes. Otherwise the job is
// taken out, its state is set, and it is reinserted: a released job goes before the first held
// job, a held job goes to the end. Any other letter updates the state in place and tells the
// device.
EventOutcome OnSetJob(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    JobAddress address;
    if (!SplitJobAddress(model, f[0], NormaliseEventPath(f[1], false), address))
        return EventOutcome::Unchanged;
    CtslDevice* device = DeviceOrLog(model, f[0], f[1], address.device);
    if (!device)
        return EventOutcome::Unchanged;
    CModelLock lock(model, kLockSetJob);
    if (!lock)
        return EventOutcome::Unchanged;
    // An empty state field becomes '\0', which is passed on as it is.
    const char letter = f[2].empty() ? '\0' : f[2][0];
    CtslJob* job = device->FindJob(address.job);
    if (!job)
        return EventOutcome::Unchanged;
    if (letter == 'H' || letter == 'R') {
        if (job->state.find(letter) != std::string::npos)
            return EventOutcome::Unchanged;
        auto owned = device->TakeJob(job);
        views.RemoveJobRow(*device, *job);
        owned->SetState(letter);
        // Released jobs go before the held group, held ones to the end.
        CtslJob* anchor = letter == 'R' ? FirstHeld(*device) : nullptr;
        device->InsertJob(std::move(owned), anchor);
        views.InsertJobRow(*device, anchor ? IRouterViews::Place::Before : IRouterViews::Place::End, anchor, *job);
        views.RefreshDevices(*device);
        return EventOutcome::Applied;
    }
    job->SetState(letter);
    device->JobStateChanged(*job);
    views.UpdateJobState(*device, *job);
    return EventOutcome::Applied;
}

// The path must contain a slash, so "P1" alone is a Format error. Only the first letter of the
// state field is applied, and the whole tree is redrawn.
EventOutcome OnSetDevice(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    const std::string path = NormaliseEventPath(f[1], false);
    if (path.find('/') == std::string::npos) {
        model.Log().Log(1, "Format: %s %s", f[0], f[1]);
        return EventOutcome::Unchanged;
    }
    CtslDevice* device = DeviceOrLog(model, f[0], f[1], path);
    if (!device)
        return EventOutcome::Unchanged;
    device->SetState(f[2].empty() ? '\0' : f[2][0]);
    views.RefreshDevices(*device);
    views.RedrawTree();
    return EventOutcome::Applied;
}

EventOutcome OnDelete(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    JobAddress address;
    if (!SplitJobAddress(model, f[0], NormaliseEventPath(f[1], false), address))
        return EventOutcome::Unchanged;
    // The lookups here run under the lock, so the job cannot change between being found and being
    // taken.
    CModelLock lock(model, kLockDelete);
    if (!lock)
        return EventOutcome::Unchanged;
    CtslDevice* device = DeviceOrLog(model, f[0], f[1], address.device);
    if (!device)
        return EventOutcome::Unchanged;
    CtslJob* job = device->FindJob(address.job);
    if (!job)
        return EventOutcome::Unchanged;
    auto owned = device->TakeJob(job);
    // The views drop the row and forget the job before reset destroys it.
    views.RemoveJobRow(*device, *owned);
    views.ForgetJob(*owned);
    owned.reset();
    views.RefreshDevices(*device);
    return EventOutcome::Applied;
}

// Where a new job goes: a ready job before the first job that is held or later than it; a
// held one, behind the first held job, before the first later job. Null appends. The queue
// answers both searches without walking it.
CtslJob* PlaceOfNewJob(const CtslDevice& device, const CtslJob& job)
{
    // For example, take a queue R(10) R(30) H(20) H(40), where FirstHeldIndex is 2. A ready job at
    // 20 finds the first later job at index 1, and min(2,1)=1 places it before R(30). A held job
    // at 35 is searched for from index 3 and goes before H(40); a held job at 50 is appended. With
    // no held job, or when the first held job is the last in the queue, a held job is appended.
    const long n = long(device.JobCount());
    const long held = device.FirstHeldIndex();
    long at = -1;
    if (job.IsHeld()) {
        if (held < 0 || held + 1 >= n)
            return nullptr;
        at = device.FirstLaterIndex(std::size_t(held + 1), job.time);
    } else {
        const long later = device.FirstLaterIndex(0, job.time);
        at = held < 0 ? later : later < 0 ? held : std::min(held, later);
    }
    return at < 0 ? nullptr : device.JobAt(std::size_t(at));
}

// A job is added only when its name is usable (no "/" or "\"), its device is known, and the device
// has no job of that name. The job is built before the lock, and only placement and insertion run
// under it. raw keeps a pointer, because the unique_ptr is moved into the device.
EventOutcome OnAddJob(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    JobAddress address;
    if (!SplitJobAddress(model, f[0], NormaliseEventPath(f[1], true), address))
        return EventOutcome::Unchanged;
    if (!IsJobName(address.job)) {
        model.Log().Log(1, "Format: %s %s", f[0], f[1]);
        return EventOutcome::Unchanged;
    }
    CtslDevice* device = DeviceOrLog(model, f[0], f[1], address.device);
    if (!device)
        return EventOutcome::Unchanged;
    if (device->FindJob(address.job)) {
        model.Log().Log(1, "Job available: %s %s", f[0], f[1]);
        return EventOutcome::Unchanged;
    }
    auto job = MakeJob(address.job, f, model.Names());
    CModelLock lock(model, kLockAdd);
    if (!lock)
        return EventOutcome::Unchanged;
    CtslJob* anchor = PlaceOfNewJob(*device, *job);
    CtslJob* raw = job.get();
    device->InsertJob(std::move(job), anchor);
    views.InsertJobRow(*device, anchor ? IRouterViews::Place::Before : IRouterViews::Place::End, anchor, *raw);
    views.RefreshDevices(*device);
    return EventOutcome::Applied;
}

EventOutcome OnAddDevice(CtslRouterModel& model, const std::vector<std::string>& f, IRouterViews& views)
{
    const std::string path = NormaliseEventPath(f[1], true);
    CModelLock lock(model, kLockAddDevice);
    if (!lock)
        return EventOutcome::Unchanged;
    // A path that names no device is dropped without an entry: ADDO has none.
    if (!model.FindOrCreate(path, DeviceTypeOfPath(path)))
        return EventOutcome::Unchanged;
    views.FillTree();
    return EventOutcome::Applied;
}

} // namespace

// Excluding "/" and "\" means a job name cannot be split again as a path.
bool IsJobName(std::string_view name)
{
    return IsCommandToken(name) && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

// The line is split with both limits at 20, as in the listing, and the first field is compared
// exactly. CMDB and CMDE only log and count as Applied; QUIT returns Quit; any other word returns
// Unknown.
EventOutcome ApplyRouterEvent(CtslRouterModel& model, std::string_view line, IRouterViews* views)
{
    IRouterViews& v = views ? *views : gNoViews;
    std::vector<std::string> f;
    SplitRouterLine(line, f, 20, 20);
    const std::string& word = f[0];
    if (word == "MOVE")
        return OnMove(model, f, v);
    if (word == "SETJ")
        return OnSetJob(model, f, v);
    if (word == "SETP")
        return OnSetDevice(model, f, v);
    if (word == "DELJ")
        return OnDelete(model, f, v);
    if (word == "ADDJ")
        return OnAddJob(model, f, v);
    if (word == "ADDO")
        return OnAddDevice(model, f, v);
    if (word == "CMDB") {
        model.Log().Write(4, "Got CMDB");
        return EventOutcome::Applied;
    }
    if (word == "CMDE") {
        model.Log().Write(4, "Got CMDE");
        return EventOutcome::Applied;
    }
    if (word == "QUIT") {
        model.Log().Write(2, "Got QUIT from router, terminating after user OK");
        return EventOutcome::Quit;
    }
    model.Log().Log(1, "EventHandler got unknown command '%s'", word);
    return EventOutcome::Unknown;
}

// Each line resets job_, so the last job is set only for the line that inserted it. "200-" is the
// router line, "201-" makes a device current and applies its state letters one by one, and "202-"
// adds a job to the current device. Any other first field ends the listing.
CListingReader::Kind CListingReader::Feed(std::string_view line)
{
    SplitRouterLine(line, fields_, 20, 20);
    const std::string& kind = fields_[0];
    job_ = nullptr;
    if (kind == "200-")
        return Kind::Router;
    if (kind == "201-") {
        std::string_view path = fields_[1];
        // Under the console rule "/A/P1/" becomes "/A/P1", while "/" alone is kept; listedPath
        // keeps the text exactly as listed.
        if (trailingSlash_ && path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        device_ = model_.FindOrCreate(path, DeviceTypeOfPath(path));
        if (!device_) {
            // Its jobs follow and are skipped with it.
            model_.Log().Log(1, "Device: %s %s", kind, path);
            return Kind::Device;
        }
        device_->listedPath = fields_[1];
        for (char c : fields_[2])
            device_->SetState(c);
        return Kind::Device;
    }
    if (kind == "202-") {
        // With no current device the job line is skipped without a log entry.
        if (!device_)
            return Kind::Job;
        const std::string& name = fields_[1];
        if (!IsJobName(name)) {
            model_.Log().Log(1, "Format: %s %s", kind, name);
            return Kind::Job;
        }
        if (device_->FindJob(name)) {
            model_.Log().Log(1, "Job available: %s %s", kind, name);
            return Kind::Job;
        }
        auto job = MakeJob(name, fields_, model_.Names());
        job_ = job.get();
        device_->InsertJob(std::move(job));
        return Kind::Job;
    }
    return Kind::End;
}

} // namespace router
