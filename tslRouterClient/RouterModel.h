// The router's devices and job queues as a small tree: top-level containers hold containers
// and devices (printers, gateways); devices hold their jobs in queue order. Names are
// compared exactly and case-sensitively.
#pragma once
#include "tslRouterClient/JobQueue.h"
#include "tslRouterClient/NameCache.h"
#include "tslRouterClient/RouterHost.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace router {

enum ObjectType { kTypeNone = 0, kTypeContainer = 1, kTypePrinter = 2, kTypeGateway = 3, kTypeJob = 4 };

enum class UiLanguage { German, English };

// The administrator's texts for states (string ids 105 to 112 and 126).
std::string RouterStateText(int stringId, UiLanguage language);

class CtslItem;
class CtslDevice;
class CtslJob;

class CtslObject {
public:
    virtual ~CtslObject() = default;

    std::string name;        // server object name, or the router's job name
    std::string displayName; // shown to users; empty for jobs
    CtslItem* parent = nullptr;
    int type = kTypeNone;
};

class CtslItem : public CtslObject {
public:
    virtual CtslDevice* FindOrCreate(std::string_view path, int deviceType, IDisplayNames& names);
    // Parent's path first, then the own name and "/".
    virtual void BuildPath(std::string& out) const;
    virtual void BuildDisplayPath(std::string& out) const;
    virtual CtslObject* Find(std::string_view path);

    const std::vector<std::unique_ptr<CtslObject>>& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }

protected:
    CtslObject* ChildNamed(std::string_view name) const;
    std::vector<std::unique_ptr<CtslObject>> children_;
};

class CtslContainer : public CtslItem {
public:
    CtslContainer() { type = kTypeContainer; }
    std::uintptr_t treeItem = 0; // the tree view's handle of this container
};

class CtslDevice : public CtslItem {
public:
    explicit CtslDevice(int deviceType) { type = deviceType; }

    // A device holds jobs only: no device is found or created below it.
    CtslDevice* FindOrCreate(std::string_view path, int deviceType, IDisplayNames& names) override;
    CtslObject* Find(std::string_view path) override;

    // E, F and H are kept; R and every other letter become W.
    void SetState(char letter);
    const std::string& GetState() const { return state_; }
    int GetStateTextId() const;
    std::string GetStateText(UiLanguage language) const { return RouterStateText(GetStateTextId(), language); }

    CtslJob* FindJob(std::string_view jobName) const;
    std::size_t JobCount() const { return jobs_.Size(); }
    CtslJob* JobAt(std::size_t index) const { return jobs_.At(index); }
    // Position of the job in the queue, or -1.
    long IndexOf(const CtslJob* job) const;
    // The first held job's position, and the first position from `from` on whose job's time
    // sorts after `time`; -1 for none.
    long FirstHeldIndex() const { return jobs_.FirstHeld(); }
    long FirstLaterIndex(std::size_t from, const std::string& time) const { return jobs_.FirstLater(from, time); }
    // A job of this device changed its state letters in place.
    void JobStateChanged(const CtslJob& job) { jobs_.StateChanged(&job); }

    // The job must not share its name with one of the device: false (and nothing changes)
    // when it does. `before` null (or not in the queue) appends.
    bool InsertJob(std::unique_ptr<CtslJob> job, const CtslJob* before = nullptr);
    bool InsertJobAtHead(std::unique_ptr<CtslJob> job);
    std::unique_ptr<CtslJob> TakeJob(CtslJob* job);

    std::uintptr_t treeItem = 0; // the tree view's handle of this device
    std::string listedPath;      // the path as the router's listing gave it (none for an added device)

private:
    bool InsertAt(std::unique_ptr<CtslJob> job, std::size_t index);

    std::string state_;
    // The jobs are held here, not among the item's children.
    CJobQueue jobs_;
    std::unordered_map<std::string, CtslJob*> jobIndex_;
};

class CtslJob : public CtslObject {
public:
    CtslJob() { type = kTypeJob; }

    // Every "A" goes first; then H and R exclude each other, D and S are marks.
    void SetState(char letter);
    int GetStateTextId() const;
    std::string GetStateText(UiLanguage language) const { return RouterStateText(GetStateTextId(), language); }
    bool IsHeld() const { return state.find('H') != std::string::npos; }
    CtslDevice* Device() const;

    long listRow = -1; // the list view's row; -1 after creation and after a move
    std::string user;
    std::string time;
    std::string host;
    std::string process;     // display path of the process object, else its text
    std::string processId;   // as received: the process object id path
    std::string processText; // as received: the process text
    std::string printedName;
    std::string fileNumber;
    std::string pages;
    std::string state; // the job state letters
    std::string bytes;
};

// "PRT/P1" for a device in container PRT: its path without the trailing "/".
std::string ObjectPath(const CtslItem& item);
// "PRT/P1/17" for a job.
std::string ObjectPath(const CtslJob& job);

// A job built from the fields of a "202-" listing line or an ADDJ event (fields 2 to 11 at
// the same places in both); the process is the display path of field 6 when it is given.
std::unique_ptr<CtslJob> MakeJob(const std::string& jobName, const std::vector<std::string>& fields,
                                 IDisplayNames& names);

struct ModelTimings {
    std::chrono::milliseconds lockWait{30000};
};

// The root of the model: the top-level containers and the lock that guards them.
class CtslRouterModel {
public:
    CtslRouterModel(IDisplayNames* names = nullptr, IRouterLog* log = nullptr, IRouterOwner* owner = nullptr);
    virtual ~CtslRouterModel();
    CtslRouterModel(const CtslRouterModel&) = delete;
    CtslRouterModel& operator=(const CtslRouterModel&) = delete;

    // The path needs a three-character top-level container ("PRT/..."); none otherwise.
    CtslDevice* FindOrCreate(std::string_view path, int deviceType);
    // A device or job; the path needs a three-character top-level container and a
    // non-empty rest; one trailing "/" is ignored. Creates nothing.
    CtslObject* FindByPath(std::string_view path) const;
    CtslDevice* FindDevice(std::string_view path) const;
    void ClearModel();

    const std::vector<std::unique_ptr<CtslContainer>>& Containers() const { return children_; }

    // Waits for the model lock; false (logged, the owner told) when the wait ran out.
    bool Lock(int lockerId);
    void Unlock();

    IDisplayNames& Names() { return *names_; }
    IRouterLog& Log() { return *log_; }
    IRouterOwner* Owner() const { return owner_; }
    void SetNames(IDisplayNames* names);
    void SetTimings(const ModelTimings& t) { modelTimings_ = t; }

protected:
    IDisplayNames* names_;
    IRouterLog* log_;
    IRouterOwner* owner_;

private:
    std::vector<std::unique_ptr<CtslContainer>> children_;
    // A recursive lock with a bounded wait, made of a mutex and a condition: the
    // library's timed mutexes wait in calls that ThreadSanitizer does not follow.
    std::mutex lockState_;
    std::condition_variable lockFreed_;
    std::thread::id lockOwner_;
    int lockDepth_ = 0;
    std::atomic<int> lastLocker_{0};
    ModelTimings modelTimings_;
};

// Holds the model lock for one scope; test it before touching the model.
class CModelLock {
public:
    CModelLock(CtslRouterModel& model, int lockerId) : model_(model), held_(model.Lock(lockerId)) {}
    ~CModelLock()
    {
        if (held_)
            model_.Unlock();
    }
    CModelLock(const CModelLock&) = delete;
    CModelLock& operator=(const CModelLock&) = delete;
    explicit operator bool() const { return held_; }

private:
    CtslRouterModel& model_;
    bool held_;
};

} // namespace router
