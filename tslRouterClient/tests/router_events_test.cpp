/*
 * These tests cover how event lines from the router change an in-memory model of devices and jobs.
 * The fixture first feeds a listing through CListingReader into CtslRouterModel. Each test then
 * passes single event lines through ApplyRouterEvent and checks the returned outcome, the job
 * order given by QueueOf, the calls recorded by RecordingViews and the entries in RecordingLog.
 * The last test holds the model lock on a second thread to show that an event gives up after the
 * model's wait time.
 */
#include "recorders.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace router;

// After SetUp, P1 holds ready jobs 1 and 2 followed by held jobs 3 and 4, P2 (state H) holds job
// 9, and G1 is a gateway with no jobs.
class RouterEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.SetTimings(ModelTimings{std::chrono::milliseconds(50)});
        for (const char* line : {
                 "200- ROT/RT01",
                 "201- PRT/P1 W",
                 "202- 1 R 10:00 h u \"\" Proc Job1 1 1 100",
                 "202- 2 R 10:05 h u \"\" Proc Job2 2 1 100",
                 "202- 3 H 10:01 h u \"\" Proc Job3 3 1 100",
                 "202- 4 H 10:07 h u \"\" Proc Job4 4 1 100",
                 "201- PRT/P2 H",
                 "202- 9 R 09:00 h u \"\" Proc Job9 9 1 100",
                 "201- GWY/G1 W",
             })
            reader.Feed(line);
    }
    // Apply adds the CR LF that router lines end with and passes the recording views, so every
    // view update lands in views.calls.
    EventOutcome Apply(const std::string& line) { return ApplyRouterEvent(model, line + "\r\n", &views); }

    RecordingLog log;
    // The model is given no display-name source, only the recording log.
    CtslRouterModel model{nullptr, &log};
    CListingReader reader{model};
    RecordingViews views;
};

TEST_F(RouterEvents, ListingBuildsDevicesAndJobs)
{
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    EXPECT_EQ(model.FindDevice("PRT/P2")->GetState(), "H");
    // The type follows the first path segment: GWY gives a gateway and PRT gives a printer.
    EXPECT_EQ(model.FindDevice("GWY/G1")->type, kTypeGateway);
    EXPECT_EQ(model.FindDevice("PRT/P1")->type, kTypePrinter);
    const CtslJob* j = model.FindDevice("PRT/P1")->FindJob("1");
    EXPECT_EQ(j->process, "Proc");
    EXPECT_EQ(j->printedName, "Job1");
    // Process, printed name and byte count are taken from the later fields of the 202- line.
    EXPECT_EQ(j->bytes, "100");
}

TEST_F(RouterEvents, MoveToOtherDevice)
{
    // listRow is set to 5 first so the test can show that a move to another device resets it to
    // -1.
    model.FindDevice("PRT/P1")->FindJob("2")->listRow = 5;
    // With "MOVE AO job device", the job is appended to the other device. The views see a remove,
    // an insert at the end, and then a refresh of both devices.
    EXPECT_EQ(Apply("MOVE AO PRT/P1/2 PRT/P2"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 3 4");
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "9 2");
    const CtslJob* j = model.FindDevice("PRT/P2")->FindJob("2");
    EXPECT_EQ(j->listRow, -1);
    EXPECT_EQ(j->parent, model.FindDevice("PRT/P2"));
    EXPECT_EQ(views.calls,
              (std::vector<std::string>{"remove PRT/P1 2", "insert PRT/P2 2 end", "refresh PRT/P1", "refresh PRT/P2"}));
    // Without A, the moved job goes to the head of the target queue: "2 1 3 4".
    EXPECT_EQ(Apply("MOVE O PRT/P2/2 PRT/P1"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "2 1 3 4");
    // With J the target is <device>/<job>; only its device counts.
    EXPECT_EQ(Apply("MOVE OJA PRT\\P1\\3 PRT/P2/9"), EventOutcome::Applied);
    // Backslashes in the source path are accepted, and with A job 3 lands after 9 at the end of
    // P2.
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "9 3");
}

TEST_F(RouterEvents, MoveInsideTheQueue)
{
    // "MOVE BJ job other" places the job right before the named job in its own queue.
    EXPECT_EQ(Apply("MOVE BJ PRT/P1/4 1"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "4 1 2 3");
    // An unknown target such as 77, and a move before the job itself, both leave the queue alone
    // and return Unchanged.
    EXPECT_EQ(Apply("MOVE BJ PRT/P1/1 77"), EventOutcome::Unchanged);
    EXPECT_EQ(Apply("MOVE BJ PRT/P1/1 1"), EventOutcome::Unchanged);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "4 1 2 3");
    EXPECT_EQ(Apply("MOVE A PRT/P1/4"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    views.calls.clear();
    // "MOVE -" moves the job to the top, which the views see as a remove followed by an insert at
    // top.
    EXPECT_EQ(Apply("MOVE - PRT/P1/3"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "3 1 2 4");
    EXPECT_EQ(views.calls, (std::vector<std::string>{"remove PRT/P1 3", "insert PRT/P1 3 top", "refresh PRT/P1"}));
}

TEST_F(RouterEvents, SetJobHoldAndRelease)
{
    EXPECT_EQ(Apply("SETJ PRT/P1/3 H"), EventOutcome::Unchanged); // already held
    // Releasing job 4 moves it before the held group, so the queue "1 2 3 4" becomes "1 2 4 3".
    EXPECT_EQ(Apply("SETJ PRT/P1/4 R"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 4 3");
    EXPECT_EQ(model.FindDevice("PRT/P1")->FindJob("4")->state, "R");
    // Holding job 1 sends it to the end, after the jobs that are already held: "2 4 3 1".
    EXPECT_EQ(Apply("SETJ PRT/P1/1 H"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "2 4 3 1");
    // Released jobs go before the held group, or to the end when none is held.
    EXPECT_EQ(Apply("SETJ PRT/P1/3 R"), EventOutcome::Applied);
    // In "2 4 3 1" the held group is 3 and 1, and releasing 3 puts it right before 1, which is
    // where it already stands. Releasing 1 then finds no held job, so it goes to the end, again
    // its current place.
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "2 4 3 1");
    EXPECT_EQ(Apply("SETJ PRT/P1/1 R"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "2 4 3 1");
    EXPECT_EQ(views.calls.back(), "refresh PRT/P1");
}

TEST_F(RouterEvents, SetJobOtherLettersKeepThePlace)
{
    // S only adds a flag to the job's state. The job keeps its place, and the views get a single
    // state update.
    EXPECT_EQ(Apply("SETJ PRT/P1/3 S"), EventOutcome::Applied);
    const CtslJob* j = model.FindDevice("PRT/P1")->FindJob("3");
    EXPECT_EQ(j->GetStateText(UiLanguage::German), "Angehalten/Gesichert");
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    EXPECT_EQ(views.calls, (std::vector<std::string>{"state PRT/P1 3"}));
}

TEST_F(RouterEvents, SetDevice)
{
    // A device state change refreshes the device and redraws.
    EXPECT_EQ(Apply("SETP PRT/P1 E"), EventOutcome::Applied);
    EXPECT_EQ(model.FindDevice("PRT/P1")->GetState(), "E");
    EXPECT_EQ(views.calls, (std::vector<std::string>{"refresh PRT/P1", "redraw"}));
    // A path without a slash is logged as a format error, and an unknown device is logged as a
    // device error.
    EXPECT_EQ(Apply("SETP PRTP1 H"), EventOutcome::Unchanged);
    EXPECT_TRUE(log.Has("1 Format: SETP PRTP1"));
    EXPECT_EQ(Apply("SETP PRT/P7 H"), EventOutcome::Unchanged);
    EXPECT_TRUE(log.Has("1 Device: SETP PRT/P7"));
}

TEST_F(RouterEvents, DeleteJob)
{
    // An unknown job changes nothing and makes no view call.
    EXPECT_EQ(Apply("DELJ PRT/P1/77"), EventOutcome::Unchanged);
    EXPECT_TRUE(views.calls.empty());
    EXPECT_EQ(Apply("DELJ PRT/P1/2"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 3 4");
    EXPECT_EQ(views.calls, (std::vector<std::string>{"remove PRT/P1 2", "refresh PRT/P1"}));
}

// The table shows the placement rule: ready jobs are ordered by time ahead of all held jobs, and
// held jobs are ordered by time among themselves. For example, 5 R 10:03 falls between 1 (10:00)
// and 2 (10:05), and 10 H 00:00 becomes the first held job.
TEST_F(RouterEvents, AddJobPlacement)
{
    struct Case {
        const char* event;
        const char* queue;
    };
    // Queue before: 1 R 10:00, 2 R 10:05, 3 H 10:01, 4 H 10:07.
    const Case cases[] = {
        {"ADDJ PRT/P1/5 R 10:03", "1 5 2 3 4"},         {"ADDJ PRT/P1/6 R 10:09", "1 5 2 6 3 4"},
        {"ADDJ PRT/P1/7 H 10:02", "1 5 2 6 3 7 4"},     {"ADDJ PRT/P1/8 H 10:08", "1 5 2 6 3 7 4 8"},
        {"ADDJ PRT/P1/0 R 00:00", "0 1 5 2 6 3 7 4 8"}, {"ADDJ PRT/P1/10 H 00:00", "0 1 5 2 6 3 10 7 4 8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Apply(c.event), EventOutcome::Applied) << c.event;
        EXPECT_EQ(QueueOf(model, "PRT/P1"), c.queue) << c.event;
    }
}

TEST_F(RouterEvents, AddJobIntoShortQueues)
{
    // A device whose only job is held: a ready job goes first.
    Apply("ADDO PRT/P3");
    Apply("ADDJ PRT/P3/1 H 10:00");
    // A ready job goes ahead of a device's only held job even though its time is later.
    EXPECT_EQ(Apply("ADDJ PRT/P3/2 R 11:00"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P3"), "2 1");
    // All ready with earlier times: at the end.
    EXPECT_EQ(Apply("ADDJ PRT//P2/10 R 12:00 host user \"\" \"Proc text\" \"My job\" 4 2 512"), EventOutcome::Applied);
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "9 10");
    const CtslJob* j = model.FindDevice("PRT/P2")->FindJob("10");
    EXPECT_EQ(j->host, "host");
    EXPECT_EQ(j->process, "Proc text");
    EXPECT_EQ(j->printedName, "My job");
    EXPECT_EQ(j->pages, "2");
    EXPECT_EQ(j->bytes, "512");
    // A second ADDJ with an existing job name is refused and logged, and the queue is left as it
    // was.
    EXPECT_EQ(Apply("ADDJ PRT/P2/10 R 12:00"), EventOutcome::Unchanged);
    EXPECT_TRUE(log.Has("1 Job available: ADDJ PRT/P2/10"));
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "9 10");
}

TEST_F(RouterEvents, AddDevice)
{
    // Adding an existing device is still Applied but creates no container; each add triggers a
    // full tree refill in the views.
    EXPECT_EQ(Apply("ADDO GWY//G2"), EventOutcome::Applied);
    EXPECT_EQ(model.FindDevice("GWY/G2")->type, kTypeGateway);
    const auto containers = model.Containers().size();
    EXPECT_EQ(Apply("ADDO PRT/P1"), EventOutcome::Applied);
    EXPECT_EQ(model.Containers().size(), containers);
    EXPECT_EQ(views.calls, (std::vector<std::string>{"filltree", "filltree"}));
    // "ADDO X" names no device path and returns Unchanged.
    EXPECT_EQ(Apply("ADDO X"), EventOutcome::Unchanged);
}

TEST_F(RouterEvents, DroppedWithoutAnEntry)
{
    // Events the handling drops silently: nothing changes and nothing is logged.
    const char* cases[] = {
        "MOVE AO PRT/P1/1 PRT/P9",    // target device unknown
        "MOVE AOJ PRT/P1/1 PRT/P9/4", // the same, target given as a job
        "MOVE AO PRT/P1/77 PRT/P2",   // job unknown
        "ADDO X",                     // no device path
        "ADDO PRT/",                  // empty device name
    };
    for (const char* line : cases) {
        // The log is cleared before each case so that every line is checked on its own.
        log.lines.clear();
        EXPECT_EQ(Apply(line), EventOutcome::Unchanged) << line;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{}) << line;
    }
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "9");
}

TEST_F(RouterEvents, MalformedAndUnknownLines)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SETJ PRTP1 H", "1 Format: SETJ PRTP1"},         {"DELJ nojob", "1 Format: DELJ nojob"},
        {"MOVE AO nojob PRT/P2", "1 Format: MOVE nojob"}, {"MOVE AO PRT/P9/1 PRT/P2", "1 Device: MOVE PRT/P9/1"},
        {"ADDJ PRT/P9/1 R", "1 Device: ADDJ PRT/P9/1"},   {"HELO there", "1 EventHandler got unknown command 'HELO'"},
    };
    for (const auto& [line, entry] : cases) {
        // Each line must fail to apply, whether it comes back Unchanged or with some other
        // outcome, and it must leave the expected log entry.
        EXPECT_NE(Apply(line), EventOutcome::Applied) << line;
        EXPECT_TRUE(log.Has(entry)) << entry;
    }
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    EXPECT_EQ(Apply("MOVE AO PRT/P1/1 PRT/P9"), EventOutcome::Unchanged);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    // QUIT is reported as its own outcome and logged, and CMDB counts as Applied.
    EXPECT_EQ(Apply("QUIT"), EventOutcome::Quit);
    EXPECT_TRUE(log.Has("2 Got QUIT from router, terminating after user OK"));
    EXPECT_EQ(Apply("CMDB 3"), EventOutcome::Applied);
    EXPECT_TRUE(log.Has("4 Got CMDB"));
}

TEST_F(RouterEvents, MoveOntoAJobOfTheSameNameIsRefused)
{
    Apply("ADDJ PRT/P2/1 R 08:00");
    // Job 1 already exists on P2, where it went to the head at 08:00, so moving the other job 1
    // there is refused and both queues stay the same.
    EXPECT_EQ(Apply("MOVE AO PRT/P1/1 PRT/P2"), EventOutcome::Unchanged);
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    EXPECT_EQ(QueueOf(model, "PRT/P2"), "1 9");
}

TEST_F(RouterEvents, ListingSkipsWhatItCannotPlace)
{
    // Once a device line cannot be placed, CurrentDevice is null and the job lines that follow are
    // dropped until the next 201- line.
    reader.Feed("201- PRTX W");
    EXPECT_EQ(reader.CurrentDevice(), nullptr);
    EXPECT_TRUE(log.Has("1 Device: 201- PRTX"));
    reader.Feed("202- 1 R 10:00");
    reader.Feed("201- PRT/P1 W");
    reader.Feed("202- 1 R 10:00");
    // A job name that is already on the device is logged as a duplicate, and a name containing a
    // slash is logged as a format error.
    EXPECT_TRUE(log.Has("1 Job available: 202- 1"));
    reader.Feed("202- a/b R 10:00");
    EXPECT_TRUE(log.Has("1 Format: 202- a/b"));
    EXPECT_EQ(QueueOf(model, "PRT/P1"), "1 2 3 4");
    // A "200" line without a dash marks the end of the listing.
    EXPECT_EQ(reader.Feed("200 End"), CListingReader::Kind::End);
}

TEST_F(RouterEvents, TrailingSlashDeviceIsTheConsolesOnly)
{
    // The administrator's model has no device of such a path: it and its jobs are skipped.
    reader.Feed("201- PRT/P7/ H");
    EXPECT_EQ(reader.CurrentDevice(), nullptr);
    reader.Feed("202- 70 R 10:00");
    EXPECT_EQ(model.FindDevice("PRT/P7"), nullptr);

    CtslRouterModel console{nullptr, &log};
    CListingReader r(console);
    // When the reader keeps trailing-slash devices, exactly one trailing slash is dropped.
    // "PRT/P8//" therefore becomes "PRT/P8/", which still names no device.
    r.KeepTrailingSlashDevices(true);
    r.Feed("201- PRT/P7/ H");
    r.Feed("202- 70 R 10:00");
    r.Feed("201- PRT/P8// W"); // only one "/" is dropped
    ASSERT_NE(console.FindDevice("PRT/P7"), nullptr);
    EXPECT_EQ(ObjectPath(*console.FindDevice("PRT/P7")), "PRT/P7");
    // FindDevice ignores a single trailing slash.
    EXPECT_EQ(console.FindDevice("PRT/P7/"), console.FindDevice("PRT/P7"));
    EXPECT_EQ(console.FindDevice("PRT/P7")->GetState(), "H");
    EXPECT_EQ(QueueOf(console, "PRT/P7"), "70");
    EXPECT_EQ(console.FindDevice("PRT/P8"), nullptr);
}

// The lock test uses a short 20 ms wait so that the blocked event gives up quickly.
TEST_F(RouterEvents, EventsWaitForTheLockAndGiveUp)
{
    RecordingOwner owner;
    CtslRouterModel locked(nullptr, &log, &owner);
    locked.SetTimings(ModelTimings{std::chrono::milliseconds(20)});
    CListingReader r(locked);
    r.Feed("201- PRT/P1 W");
    r.Feed("202- 1 R 10:00");
    std::promise<void> held, release;
    // This thread holds the model lock under locker id 6 until release is set. The held promise
    // ensures the lock is taken before the event is applied.
    std::thread holder([&] {
        CModelLock hold(locked, 6);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The event cannot get the lock within the wait, so it returns Unchanged, logs the last locker
    // and counts one timeout on the owner.
    EXPECT_EQ(ApplyRouterEvent(locked, "DELJ PRT/P1/1\r\n"), EventOutcome::Unchanged);
    release.set_value();
    holder.join();
    // The delete was dropped, not queued, so job 1 is still there after the lock is released.
    EXPECT_EQ(QueueOf(locked, "PRT/P1"), "1");
    EXPECT_TRUE(log.Has("1 Database already locked (4)\nLast locker = 6"));
    EXPECT_EQ(owner.lockTimeouts, 1);
}

} // namespace
