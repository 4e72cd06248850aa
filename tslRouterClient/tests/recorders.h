// Recording stand-ins for the log, the owner and the views of the router client.
#pragma once
#include "tslRouterClient/RouterClient.h"
#include "tslRouterClient/RouterEvents.h"
#include "tslRouterClient/RouterHost.h"
#include "testing/wait.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace router {

// Keeps each entry as the level, a blank and the text, so tests can match entries such as "4
// Command: ..." exactly or by prefix. The mutex guards lines because the client writes from
// threads other than the test's.
class RecordingLog final : public IRouterLog {
public:
    void Write(int level, std::string_view text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_string(level) + " " + std::string(text));
    }
    bool Has(const std::string& entry) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines)
            if (l == entry)
                return true;
        return false;
    }
    // rfind with position 0 compares only at the start, which makes this a prefix test.
    bool HasPrefix(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // Returns a copy, so the caller can iterate while writes go on.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Records what the client reports to its owner: event lines as received, batch progress as
// "kind,value" strings, and counts of the other notifications.
class RecordingOwner final : public IRouterOwner {
public:
    void PostRouterEvent(std::string line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(line));
    }
    void PostBatchProgress(int kind, long value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(std::to_string(kind) + "," + std::to_string(value));
    }
    void ShowLoading(const std::string&, const std::string&) override { ++loading; }
    void ShowIdle() override { ++idle; }
    void ServerUnreachable() override { ++unreachable; }
    void LockTimedOut() override { ++lockTimeouts; }

    // Waits until `pred` holds for the recorded data.
    template <class P>
    bool WaitFor(P pred)
    {
        // The predicate runs under the mutex, so it reads events and progress directly. It must
        // not call Events or Progress, which would lock the same non-recursive mutex again.
        return tsltest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return pred();
        });
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::vector<std::string> Progress()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return progress;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> progress;
    int loading = 0, idle = 0, unreachable = 0, lockTimeouts = 0;
};

// Each view call becomes one string, such as "insert PRT/P1 12 before 11", so tests can compare
// call order.
class RecordingViews final : public IRouterViews {
public:
    void RemoveJobRow(CtslDevice& d, CtslJob& j) override { calls.push_back("remove " + ObjectPath(d) + " " + j.name); }
    void InsertJobRow(CtslDevice& d, Place p, CtslJob* anchor, CtslJob& j) override
    {
        // For any place other than End or Top the anchor is dereferenced, so it must not be null
        // there.
        calls.push_back("insert " + ObjectPath(d) + " " + j.name + " " +
                        (p == Place::End   ? "end"
                         : p == Place::Top ? "top"
                                           : "before " + anchor->name));
    }
    void UpdateJobState(CtslDevice& d, CtslJob& j) override
    {
        calls.push_back("state " + ObjectPath(d) + " " + j.name);
    }
    void RefreshDevices(CtslDevice& d) override { calls.push_back("refresh " + ObjectPath(d)); }
    void FillTree() override { calls.push_back("filltree"); }
    void RedrawTree() override { calls.push_back("redraw"); }
    std::vector<std::string> calls;
};

// The job names of a device in queue order, blank-separated.
inline std::string QueueOf(const CtslRouterModel& model, const std::string& path)
{
    const CtslDevice* d = model.FindDevice(path);
    if (!d)
        return "<none>";
    std::string out;
    // A blank goes before every name except the first, so jobs 11 and 12 give "11 12".
    for (std::size_t i = 0; i < d->JobCount(); ++i)
        out += (i ? " " : "") + d->JobAt(i)->name;
    return out;
}

// The administrator's client with short waits, for tests on loopback: replies wait 50 ms,
// then 500 ms more.
inline RouterClientOptions FastOptions()
{
    using namespace std::chrono_literals;
    // Starts from the administrator options and changes only the timings, so the login and the
    // commands are the same as the administrator's.
    auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
    o.timings.settle = 0ms;
    o.timings.connect = 2000ms;
    o.timings.reader.poll = 50ms;
    o.timings.reader.replyUnit = 10ms;
    o.timings.lockWait = 200ms;
    return o;
}

} // namespace router
