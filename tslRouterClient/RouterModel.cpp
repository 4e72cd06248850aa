/*
 * Implements the model tree: finding and creating containers and devices by slash-separated path,
 * the per-device job queue with its name index, the state-letter rules of devices and jobs,
 * building jobs from listing fields, and a recursive model lock with a bounded wait.
 * CtslRouterModel::FindOrCreate splits off the three-character top-level container and hands the
 * rest to CtslItem::FindOrCreate, which consumes one segment per call, creating containers along
 * the way and a device at the last segment. Display names come from the model's IDisplayNames, or
 * a shared CIdentityNames when none was given. Each Lock that returns true is paired with one
 * Unlock, which CModelLock does per scope.
 */
#include "tslRouterClient/RouterModel.h"

#include <algorithm>

namespace router {

// A linear lookup in a fixed table; an id not in it gives an empty string, and 126 in English
// gives "Fatal error".
std::string RouterStateText(int stringId, UiLanguage language)
{
    struct Text {
        int id;
        const char* german;
        const char* english;
    };
    static constexpr Text kTexts[] = {
        {105, "Angehalten", "Hold"},
        {106, "Bereit", "Ready"},
        {107, "Fehler", "Error"},
        {108, "Druckt", "Printing"},
        {110, "Gel\xC3\xB6scht", "Deleted"},
        {111, "Angehalten/Gesichert", "Hold/Saved"},
        {112, "Bereit/Gesichert", "Ready/Saved"},
        {126, "Schwerwiegender Fehler", "Fatal error"},
    };
    for (const auto& t : kTexts)
        if (t.id == stringId)
            return language == UiLanguage::German ? t.german : t.english;
    return std::string();
}

// ---- CtslItem

CtslObject* CtslItem::ChildNamed(std::string_view childName) const
{
    for (const auto& c : children_)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

CtslDevice* CtslItem::FindOrCreate(std::string_view path, int deviceType, IDisplayNames& names)
{
    // The search starts at index 1, so a leading "/" stays in the first segment instead of
    // producing an empty one.
    const auto slash = path.find('/', 1);
    if (slash == std::string_view::npos) {
        // A trailing slash ends here: "A/" splits into "A" and an empty rest, which gives null.
        if (path.empty())
            return nullptr;
        // A same-named child is returned only if it is a device; a container of that name gives
        // null and nothing is created.
        if (CtslObject* existing = ChildNamed(path))
            return dynamic_cast<CtslDevice*>(existing);
        auto device = std::make_unique<CtslDevice>(deviceType);
        device->parent = this;
        device->name = std::string(path);
        std::string id;
        // The display-name key is this item's path followed by the new name, e.g. "PRT/" + "P1"
        // gives "PRT/P1".
        BuildPath(id);
        device->displayName = names.GetDisplayName(id + device->name);
        CtslDevice* raw = device.get();
        children_.push_back(std::move(device));
        return raw;
    }
    const std::string_view segment = path.substr(0, slash);
    CtslObject* child = ChildNamed(segment);
    if (!child) {
        auto container = std::make_unique<CtslContainer>();
        container->parent = this;
        container->name = std::string(segment);
        std::string id;
        BuildPath(id);
        container->displayName = names.GetDisplayName(id + container->name);
        child = container.get();
        children_.push_back(std::move(container));
    }
    // A device met mid-path goes on to CtslDevice::FindOrCreate, which returns null, so nothing is
    // created below a device.
    auto* item = dynamic_cast<CtslItem*>(child);
    return item ? item->FindOrCreate(path.substr(slash + 1), deviceType, names) : nullptr;
}

void CtslItem::BuildPath(std::string& out) const
{
    // Recursing to the root first makes the path read top-down; every name gets a "/", which
    // ObjectPath later strips once.
    if (parent)
        parent->BuildPath(out);
    out += name;
    out += '/';
}

void CtslItem::BuildDisplayPath(std::string& out) const
{
    if (parent)
        parent->BuildDisplayPath(out);
    out += displayName;
    out += '/';
}

CtslObject* CtslItem::Find(std::string_view path)
{
    // Splits like FindOrCreate but creates nothing; below a device the rest goes to FindJob, so
    // the last segment names a job.
    const auto slash = path.find('/', 1);
    if (slash == std::string_view::npos)
        return ChildNamed(path);
    auto* item = dynamic_cast<CtslItem*>(ChildNamed(path.substr(0, slash)));
    return item ? item->Find(path.substr(slash + 1)) : nullptr;
}

// ---- CtslDevice

CtslDevice* CtslDevice::FindOrCreate(std::string_view, int, IDisplayNames&)
{
    return nullptr;
}

CtslObject* CtslDevice::Find(std::string_view path)
{
    return FindJob(path);
}

void CtslDevice::SetState(char letter)
{
    switch (letter) {
    case 'E':
    case 'F':
    case 'H': break;
    default: letter = 'W'; break;
    }
    // Afterwards the state is always exactly one letter, which lets GetStateTextId compare whole
    // strings.
    state_.resize(1);
    state_[0] = letter;
}

int CtslDevice::GetStateTextId() const
{
    // A device never given a state (empty) and "W" both fall through to 106.
    if (state_ == "F")
        return 126;
    if (state_ == "E")
        return 107;
    if (state_ == "H")
        return 105;
    return 106;
}

CtslJob* CtslDevice::FindJob(std::string_view jobName) const
{
    // The index gives lookup by name without walking the queue; InsertAt and TakeJob keep it in
    // step with jobs_.
    const auto it = jobIndex_.find(std::string(jobName));
    return it == jobIndex_.end() ? nullptr : it->second;
}

long CtslDevice::IndexOf(const CtslJob* job) const
{
    // A job of another device, or null, gives -1 without searching the queue.
    return job && job->parent == this ? jobs_.IndexOf(job) : -1;
}

bool CtslDevice::InsertJob(std::unique_ptr<CtslJob> job, const CtslJob* before)
{
    // A `before` not in this queue gives -1, so the job is appended at jobs_.Size().
    const long at = IndexOf(before);
    return InsertAt(std::move(job), at < 0 ? jobs_.Size() : std::size_t(at));
}

bool CtslDevice::InsertJobAtHead(std::unique_ptr<CtslJob> job)
{
    return InsertAt(std::move(job), 0);
}

bool CtslDevice::InsertAt(std::unique_ptr<CtslJob> job, std::size_t index)
{
    // A null job or a duplicate name is refused with nothing changed.
    if (!job || jobIndex_.count(job->name))
        return false;
    job->parent = this;
    // The raw pointer is read before the unique_ptr is moved into the queue.
    jobIndex_.emplace(job->name, job.get());
    jobs_.Insert(index, std::move(job));
    return true;
}

std::unique_ptr<CtslJob> CtslDevice::TakeJob(CtslJob* job)
{
    // A job not in this queue gives null and leaves queue and index untouched.
    if (IndexOf(job) < 0)
        return nullptr;
    std::unique_ptr<CtslJob> owned = jobs_.Take(job);
    jobIndex_.erase(job->name);
    // Clearing the parent makes IndexOf and Device stop treating the job as this device's.
    job->parent = nullptr;
    return owned;
}

// ---- CtslJob

void CtslJob::SetState(char letter)
{
    const auto drop = [this](std::string_view letters) {
        std::erase_if(state, [letters](char c) { return letters.find(c) != std::string_view::npos; });
    };
    // Each call removes A first, so even an unknown letter clears it: "AS" with 'X' becomes "S".
    drop("A");
    switch (letter) {
    case 'A':
        drop("HR");
        state += 'A';
        break;
    case 'D':
        drop("D");
        state += 'D';
        break;
    case 'H':
        drop("RH");
        state += 'H';
        break;
    // Example: "HS" with 'R' drops H and R, leaving "S", then appends R to give "SR".
    case 'R':
        drop("HR");
        state += 'R';
        break;
    case 'S':
        drop("S");
        state += 'S';
        break;
    default: break;
    }
}

int CtslJob::GetStateTextId() const
{
    // The order of checks sets the priority: "SA" gives 108 because A is tested before S, and "DH"
    // gives 110.
    const auto has = [this](char c) { return state.find(c) != std::string::npos; };
    if (has('D'))
        return 110;
    if (has('H') && has('S'))
        return 111;
    if (has('H'))
        return 105;
    if (has('A'))
        return 108;
    if (has('S'))
        return 112;
    return 106;
}

CtslDevice* CtslJob::Device() const
{
    // Null for a detached job.
    return dynamic_cast<CtslDevice*>(parent);
}

// ---- paths and jobs

std::string ObjectPath(const CtslItem& item)
{
    std::string path;
    item.BuildPath(path);
    // A device P1 in container PRT builds "PRT/P1/", which becomes "PRT/P1".
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ObjectPath(const CtslJob& job)
{
    // A detached job's path is just its name.
    return job.parent ? ObjectPath(*job.parent) + "/" + job.name : job.name;
}

std::unique_ptr<CtslJob> MakeJob(const std::string& jobName, const std::vector<std::string>& fields,
                                 IDisplayNames& names)
{
    // A missing field reads as empty, so a short line gives a job with empty trailing fields
    // instead of an out-of-range access.
    const auto field = [&fields](std::size_t i) -> const std::string& {
        static const std::string kEmpty;
        return i < fields.size() ? fields[i] : kEmpty;
    };
    auto job = std::make_unique<CtslJob>();
    job->name = jobName;
    job->state = field(2);
    job->time = field(3);
    job->host = field(4);
    job->user = field(5);
    job->processId = field(6);
    job->processText = field(7);
    // The raw id and text stay in processId and processText; only the shown value chooses between
    // them.
    if (!field(6).empty())
        job->process = names.GetDisplayPath(field(6));
    else
        job->process = field(7);
    job->printedName = field(8);
    job->fileNumber = field(9);
    job->pages = field(10);
    job->bytes = field(11);
    return job;
}

// ---- CtslRouterModel

namespace {
// Fallbacks so that names_ and log_ always point somewhere; owner_ may stay null and is checked
// before use.
CIdentityNames gIdentityNames;
CNullRouterLog gNullLog;
} // namespace

CtslRouterModel::CtslRouterModel(IDisplayNames* names, IRouterLog* log, IRouterOwner* owner)
    : names_(names ? names : &gIdentityNames), log_(log ? log : &gNullLog), owner_(owner)
{
}

CtslRouterModel::~CtslRouterModel() = default;

void CtslRouterModel::SetNames(IDisplayNames* names)
{
    names_ = names ? names : &gIdentityNames;
}

CtslDevice* CtslRouterModel::FindOrCreate(std::string_view path, int deviceType)
{
    // Exactly three characters without a slash, then "/": "PRT/P1" passes, "PR/P1" fails because
    // its fourth character is 'P'.
    if (path.size() < 4 || path[3] != '/' || path.substr(0, 3).find('/') != std::string_view::npos)
        return nullptr;
    const std::string top(path.substr(0, 3));
    CtslContainer* container = nullptr;
    for (const auto& c : children_)
        if (c->name == top)
            container = c.get();
    if (!container) {
        auto created = std::make_unique<CtslContainer>();
        created->name = top;
        // Top-level containers take GetDisplayPath of their name, nested items GetDisplayName of
        // their full path.
        created->displayName = names_->GetDisplayPath(top);
        container = created.get();
        children_.push_back(std::move(created));
    }
    return container->FindOrCreate(path.substr(4), deviceType, *names_);
}

CtslObject* CtslRouterModel::FindByPath(std::string_view path) const
{
    // "PRT//" passes this test, but its rest "/" loses the trailing slash and becomes empty,
    // giving null.
    if (path.size() < 5 || path[3] != '/')
        return nullptr;
    std::string_view rest = path.substr(4);
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.empty())
        return nullptr;
    const std::string_view top = path.substr(0, 3);
    // An unknown top-level container gives null; lookup never creates one.
    for (const auto& c : children_)
        if (c->name == top)
            return c->Find(rest);
    return nullptr;
}

CtslDevice* CtslRouterModel::FindDevice(std::string_view path) const
{
    return dynamic_cast<CtslDevice*>(FindByPath(path));
}

void CtslRouterModel::ClearModel()
{
    // Destroying the containers destroys their devices and jobs too, so every earlier pointer into
    // the model dangles afterwards.
    children_.clear();
}

bool CtslRouterModel::Lock(int lockerId)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(lockState_);
    // The owning thread re-enters by counting, so nested CModelLock scopes on one thread do not
    // deadlock.
    if (lockDepth_ > 0 && lockOwner_ == self) {
        ++lockDepth_;
        lastLocker_ = lockerId;
        return true;
    }
    // The predicate guards against spurious wakeups; the wait is bounded by lockWait, 30000 ms
    // unless SetTimings changed it.
    if (!lockFreed_.wait_for(state, modelTimings_.lockWait, [this] { return lockDepth_ == 0; })) {
        // The state mutex is released first, so logging and the owner's notice run without holding
        // it.
        state.unlock();
        log_->Log(1, "Database already locked (%d)\nLast locker = %d", lockerId, lastLocker_.load());
        if (owner_)
            owner_->LockTimedOut();
        return false;
    }
    lockOwner_ = self;
    lockDepth_ = 1;
    lastLocker_ = lockerId;
    return true;
}

void CtslRouterModel::Unlock()
{
    std::lock_guard<std::mutex> state(lockState_);
    // An Unlock at depth 0 does nothing; only the last Unlock clears the owner and wakes one
    // waiter.
    if (lockDepth_ > 0 && --lockDepth_ == 0) {
        lockOwner_ = {};
        lockFreed_.notify_one();
    }
}

} // namespace router
