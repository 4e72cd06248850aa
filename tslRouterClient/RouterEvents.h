// Applying what the router sends to the model: the lines of a listing and the unsolicited
// event lines. Malformed lines are logged and leave the model as it was.
#pragma once
#include "tslRouterClient/RouterModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace router {

// The views that show the model; each call comes after the model change it reports, on
// the thread that applies the event. Every operation may be left as it is.
class IRouterViews {
public:
    enum class Place { End, Top, Before };
    virtual ~IRouterViews() = default;
    virtual void RemoveJobRow(CtslDevice& device, CtslJob& job) { (void)device, (void)job; }
    // With Place::Before the job now stands right before `anchor`.
    virtual void InsertJobRow(CtslDevice& device, Place place, CtslJob* anchor, CtslJob& job)
    {
        (void)device, (void)place, (void)anchor, (void)job;
    }
    virtual void UpdateJobState(CtslDevice& device, CtslJob& job) { (void)device, (void)job; }
    virtual void RefreshDevices(CtslDevice& device) { (void)device; }
    // The job is about to be deleted (its row is gone already): drop every pointer to it.
    virtual void ForgetJob(CtslJob& job) { (void)job; }
    virtual void FillTree() {}
    virtual void RedrawTree() {}
};

enum class EventOutcome {
    Applied,   // the model changed (or a batch mark was noted)
    Unchanged, // understood, but nothing to change or a malformed line (logged)
    Quit,      // the router ends the connection
    Unknown,   // not an event word of the router (logged)
};

// Applies one event line ("MOVE", "SETJ", "SETP", "DELJ", "ADDJ", "ADDO", "CMDB", "CMDE",
// "QUIT") under the model lock.
EventOutcome ApplyRouterEvent(CtslRouterModel& model, std::string_view line, IRouterViews* views = nullptr);

// Reads the lines of a listing one after the other into the model.
class CListingReader {
public:
    enum class Kind { Router, Device, Job, End };

    explicit CListingReader(CtslRouterModel& model) : model_(model) {}
    // The console keeps a device whose listing path ends in one "/", under the path without
    // it; the administrator's model has no device of such a path.
    void KeepTrailingSlashDevices(bool keep) { trailingSlash_ = keep; }
    // The kind of line read; End for a line that ends the listing (it is not applied).
    Kind Feed(std::string_view line);

    // The fields of the last line read (slot 0 is its kind).
    const std::vector<std::string>& Fields() const { return fields_; }
    // The device the last "201-" line gave (none when it named no device), and the job
    // the last "202-" line added (none when it was skipped).
    CtslDevice* CurrentDevice() const { return device_; }
    CtslJob* LastJob() const { return job_; }

private:
    CtslRouterModel& model_;
    std::vector<std::string> fields_;
    CtslDevice* device_ = nullptr;
    CtslJob* job_ = nullptr;
    bool trailingSlash_ = false;
};

// Device type of a device path: a gateway when it begins with "G", else a printer.
inline int DeviceTypeOfPath(std::string_view path)
{
    return !path.empty() && path[0] == 'G' ? kTypeGateway : kTypePrinter;
}

// A job name that can be addressed as <device>/<job> on the wire.
bool IsJobName(std::string_view name);

} // namespace router
