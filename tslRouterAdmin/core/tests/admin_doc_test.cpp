// The document: router events to model changes and view calls, and the users' commands to
// protocol lines and batches, against the router simulator over loopback.
#include "peers/tslRouterSim/RouterSim.h"
#include "tslRouterAdmin/core/AdminDoc.h"
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterClient/tests/test_root.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using namespace router;
using namespace admin;

// A list that keeps rows the way the real one does: the jobs of the device it shows.
class RowList final : public IDocListView {
public:
    void SetDatabase(CtslDatabase* d) override { db = d; }
    // Showing devices means there are no job rows, so later row calls for any device return -1.
    void ShowDevices(CtslContainer*) override
    {
        calls.push_back("devices");
        shown = nullptr;
        rows.clear();
    }
    // A helper outside the view interface: it fills the rows with the jobs of one device in model
    // order.
    void ShowJobs(CtslDevice& device)
    {
        shown = &device;
        rows.clear();
        for (std::size_t i = 0; i < device.JobCount(); ++i)
            rows.push_back(device.JobAt(i));
    }
    // Records every call, then removes the job's row only when its device is shown, returning that
    // row's index or else -1.
    int RemoveJobRow(CtslDevice& device, CtslJob& job) override
    {
        calls.push_back("remove " + ObjectPath(device) + " " + job.name);
        if (&device != shown)
            return -1;
        const auto it = std::find(rows.begin(), rows.end(), &job);
        if (it == rows.end())
            return -1;
        const int row = int(it - rows.begin());
        rows.erase(it);
        return row;
    }
    // Top inserts at the front, End at the back, and Before ahead of the anchor. An anchor not in
    // the rows makes find return end, so the job is appended.
    void InsertJobRow(CtslDevice& device, IRouterViews::Place place, CtslJob* anchor, CtslJob& job) override
    {
        using P = IRouterViews::Place;
        calls.push_back("insert " + ObjectPath(device) + " " + job.name + " " +
                        (place == P::End   ? "end"
                         : place == P::Top ? "top"
                                           : "before " + anchor->name));
        if (&device != shown)
            return;
        auto at = place == P::Top ? rows.begin() : std::find(rows.begin(), rows.end(), anchor);
        rows.insert(place == P::End ? rows.end() : at, &job);
    }
    void UpdateJobState(CtslDevice& device, CtslJob& job) override
    {
        calls.push_back("state " + ObjectPath(device) + " " + job.name);
    }
    void RefreshDevices(CtslObject& o) override { calls.push_back("refresh " + o.name); }
    // Clears the context object when it is the forgotten job, as the deleted-job test expects.
    void ForgetJob(CtslJob& job) override
    {
        calls.push_back("forget " + job.name);
        if (contextObject == &job)
            contextObject = nullptr;
    }
    // Joins the shown rows' job names with single spaces, for comparison against the expected
    // queue strings.
    std::string Rows() const
    {
        std::string out;
        for (const CtslJob* j : rows)
            out += (out.empty() ? "" : " ") + j->name;
        return out;
    }

    CtslDatabase* db = nullptr;
    CtslDevice* shown = nullptr;
    std::vector<CtslJob*> rows;
    const CtslObject* contextObject = nullptr;
    std::vector<std::string> calls;
};

class Tree final : public IDocTreeView {
public:
    void SetDatabase(CtslDatabase* d) override { db = d; }
    void FillTree() override { calls.push_back("filltree"); }
    void Redraw() override { calls.push_back("redraw"); }
    CtslDatabase* db = nullptr;
    std::vector<std::string> calls;
};

// Creates databases without a connection or name source and counts RouterQuit calls.
class Host final : public IDocHost {
public:
    std::unique_ptr<CtslDatabase> CreateDatabase() override
    {
        return std::make_unique<CtslDatabase>(FastOptions(), &log, &owner);
    }
    void RouterQuit() override { ++quits; }
    RecordingLog log;
    RecordingOwner owner;
    int quits = 0;
};

// One router, with printer P1 holding jobs 1 and 2 in state R and jobs 3 and 4 in state H, and
// printer P2 holding job 9.
const char* const kListing[] = {
    "200- ROT/RT01",
    "201- PRT/P1 W",
    "202- 1 R 10:00 h u \"\" P J1 1 1 100",
    "202- 2 R 10:05 h u \"\" P J2 2 1 100",
    "202- 3 H 10:01 h u \"\" P J3 3 1 100",
    "202- 4 H 10:07 h u \"\" P J4 4 1 100",
    "201- PRT/P2 H",
    "202- 9 R 09:00 h u \"\" P J9 9 1 100",
};

class AdminDoc : public ::testing::Test {
protected:
    // Opening gives a fresh database, and the listing is fed straight into it without a socket.
    // P1's jobs are shown, and the calls made so far are cleared so each test sees only its own.
    void SetUp() override
    {
        doc.SetListView(&list);
        doc.SetTreeView(&tree);
        doc.SetDrag(&drag);
        ASSERT_TRUE(doc.OnOpenDocument("Router One"));
        CListingReader reader(*doc.Database());
        for (const char* line : kListing)
            reader.Feed(line);
        list.ShowJobs(*doc.Database()->FindDevice("PRT/P1"));
        list.calls.clear();
        tree.calls.clear();
    }
    std::string Queue(const char* path) { return QueueOf(*doc.Database(), path); }

    // The views outlive the document: its destructor detaches them.
    Host host;
    RowList list;
    Tree tree;
    JobDragState drag;
    CtslDoc doc{host};
};

// Opening a second time replaces the database in both views and renews each view once.
TEST_F(AdminDoc, OpeningGivesBothViewsAFreshDatabase)
{
    CtslDatabase* first = doc.Database();
    EXPECT_EQ(list.db, first);
    EXPECT_EQ(tree.db, first);
    ASSERT_TRUE(doc.OnOpenDocument("Other"));
    EXPECT_NE(doc.Database(), nullptr);
    EXPECT_EQ(list.db, doc.Database());
    EXPECT_EQ(doc.GetTitle(), "Other");
    EXPECT_EQ(tree.calls, std::vector<std::string>{"filltree"});
    EXPECT_EQ(list.calls, std::vector<std::string>{"devices"});
}

TEST_F(AdminDoc, EventsChangeTheModelAndTheViews)
{
    struct Case {
        const char* event;
        EventOutcome outcome;
        const char* p1; // the queue afterwards (before: 1 2 3 4)
        const char* p2; // before: 9
        std::vector<std::string> calls;
    };
    // The cases expect the following. An added job goes among the jobs of its state by time, with
    // R jobs ahead of H jobs. A job set to H moves to the end, and one set to R goes right after
    // the last R job. S only updates the state. Unknown jobs, unknown anchors, duplicate adds,
    // unchanged states and device paths without a slash change nothing and call no view.
    const Case cases[] = {
        {"MOVE AO PRT/P1/2 PRT/P2",
         EventOutcome::Applied,
         "1 3 4",
         "9 2",
         {"remove PRT/P1 2", "insert PRT/P2 2 end", "refresh P1", "refresh P2"}},
        {"MOVE O PRT/P1/2 PRT/P2",
         EventOutcome::Applied,
         "1 3 4",
         "2 9",
         {"remove PRT/P1 2", "insert PRT/P2 2 top", "refresh P1", "refresh P2"}},
        {"MOVE BJ PRT/P1/4 1",
         EventOutcome::Applied,
         "4 1 2 3",
         "9",
         {"remove PRT/P1 4", "insert PRT/P1 4 before 1", "refresh P1"}},
        {"MOVE BJ PRT/P1/4 77", EventOutcome::Unchanged, "1 2 3 4", "9", {}},
        {"MOVE - PRT/P1/3",
         EventOutcome::Applied,
         "3 1 2 4",
         "9",
         {"remove PRT/P1 3", "insert PRT/P1 3 top", "refresh P1"}},
        {"SETJ PRT/P1/3 H", EventOutcome::Unchanged, "1 2 3 4", "9", {}},
        {"SETJ PRT/P1/3 R",
         EventOutcome::Applied,
         "1 2 3 4",
         "9",
         {"remove PRT/P1 3", "insert PRT/P1 3 before 4", "refresh P1"}},
        {"SETJ PRT/P1/1 H",
         EventOutcome::Applied,
         "2 3 4 1",
         "9",
         {"remove PRT/P1 1", "insert PRT/P1 1 end", "refresh P1"}},
        {"SETJ PRT/P1/3 S", EventOutcome::Applied, "1 2 3 4", "9", {"state PRT/P1 3"}},
        {"SETP PRT/P2 R", EventOutcome::Applied, "1 2 3 4", "9", {"refresh P2", "tree redraw"}},
        {"SETP P2 R", EventOutcome::Unchanged, "1 2 3 4", "9", {}},
        {"DELJ PRT/P1/2", EventOutcome::Applied, "1 3 4", "9", {"remove PRT/P1 2", "forget 2", "refresh P1"}},
        {"DELJ PRT/P1/77", EventOutcome::Unchanged, "1 2 3 4", "9", {}},
        {"ADDJ PRT/P1/5 R 10:02 h u \"\" P J5 5 1 1",
         EventOutcome::Applied,
         "1 5 2 3 4",
         "9",
         {"insert PRT/P1 5 before 2", "refresh P1"}},
        {"ADDJ PRT/P1/6 H 10:03 h u \"\" P J6 6 1 1",
         EventOutcome::Applied,
         "1 2 3 6 4",
         "9",
         {"insert PRT/P1 6 before 4", "refresh P1"}},
        {"ADDJ PRT/P1/1 R 10:02 h u \"\" P J1 1 1 1", EventOutcome::Unchanged, "1 2 3 4", "9", {}},
        {"ADDO PRT/P1", EventOutcome::Applied, "1 2 3 4", "9", {"tree filltree"}},
        {"ADDO PRT//P7", EventOutcome::Applied, "1 2 3 4", "9", {"tree filltree"}},
        {"CMDB 3", EventOutcome::Applied, "1 2 3 4", "9", {}},
        {"HELO", EventOutcome::Unknown, "1 2 3 4", "9", {}},
    };
    for (const auto& c : cases) {
        // SetUp runs again for each case, so every event starts from the queues 1 2 3 4 and 9 with
        // no calls recorded.
        SetUp();
        const EventOutcome outcome = doc.EventHandler(std::string(c.event) + "\r\n");
        EXPECT_EQ(outcome, c.outcome) << c.event;
        EXPECT_EQ(Queue("PRT/P1"), c.p1) << c.event;
        EXPECT_EQ(Queue("PRT/P2"), c.p2) << c.event;
        // The list's rows follow the model of the device it shows.
        EXPECT_EQ(list.Rows(), c.p1) << c.event;
        // Tree calls are appended after the list calls with a tree prefix, so a case fixes the
        // calls of each view but not how they interleave.
        std::vector<std::string> calls = list.calls;
        for (const auto& t : tree.calls)
            calls.push_back("tree " + t);
        EXPECT_EQ(calls, c.calls) << c.event;
    }
    // A doubled slash in an added path is collapsed, so the device is found under PRT/P7.
    doc.EventHandler("ADDO PRT//P7\r\n");
    EXPECT_NE(doc.Database()->FindDevice("PRT/P7"), nullptr);
    // The ignored events of the table leave these entries at log level 1.
    EXPECT_TRUE(host.log.Has("1 Job available: ADDJ PRT/P1/1"));
    EXPECT_TRUE(host.log.Has("1 Format: SETP P2"));
    EXPECT_TRUE(host.log.Has("1 EventHandler got unknown command 'HELO'"));
}

TEST_F(AdminDoc, QuitEndsTheProgramThroughTheHost)
{
    // QUIT reaches the host exactly once and is logged at level 2.
    EXPECT_EQ(doc.EventHandler("QUIT\r\n"), EventOutcome::Quit);
    EXPECT_EQ(host.quits, 1);
    EXPECT_TRUE(host.log.Has("2 Got QUIT from router, terminating after user OK"));
    EXPECT_EQ(admin::kExitRouterQuit, 9);
}

// The job under the context menu and the drag's start row both name job 2. Deleting it must clear
// both and shift the later drop row up by one.
TEST_F(AdminDoc, DeletedJobLeavesNoReferenceBehind)
{
    CtslJob* j2 = doc.Database()->FindDevice("PRT/P1")->FindJob("2");
    list.contextObject = j2;
    drag.active = true;
    drag.startRow = 1; // the drag began on job 2
    drag.dropRow = 3;  // over job 4
    doc.EventHandler("DELJ PRT/P1/2\r\n");
    EXPECT_EQ(list.contextObject, nullptr);
    EXPECT_EQ(drag.startRow, -1);
    EXPECT_EQ(drag.dropRow, 2); // job 4 moved up one row
    // The row goes before the job: the list is told while the job still exists.
    EXPECT_EQ(list.calls[0], "remove PRT/P1 2");
    EXPECT_EQ(list.calls[1], "forget 2");
}

TEST_F(AdminDoc, NewDeviceDuringADragForgetsTheDropItem)
{
    // A new device rebuilds the tree, so a drop target pointing into the tree is cleared while the
    // drag itself goes on.
    drag.active = true;
    drag.dropTreeObject = doc.Database()->FindDevice("PRT/P2");
    doc.EventHandler("ADDO GWY/G9\r\n");
    EXPECT_EQ(drag.dropTreeObject, nullptr);
    EXPECT_TRUE(drag.active);
    EXPECT_EQ(tree.calls, std::vector<std::string>{"filltree"});
}

TEST_F(AdminDoc, ATurnOfEventsRefreshesTheViewsOnce)
{
    // Rows follow every event; the printer list and the tree are renewed once at the end.
    doc.BeginEventTurn();
    // Inside the turn, rows follow each job event, but SETP and ADDO give no view calls yet. Job
    // 6, R at 10:09, goes after job 2 and ahead of held job 3.
    for (const char* e : {"ADDJ PRT/P1/5 R 10:02", "ADDJ PRT/P1/6 R 10:09", "SETP PRT/P2 R", "ADDO GWY/G9",
                          "ADDJ PRT/P2/7 R 11:00", "DELJ PRT/P1/1"})
        doc.EventHandler(std::string(e) + "\r\n");
    EXPECT_EQ(list.calls, (std::vector<std::string>{"insert PRT/P1 5 before 2", "insert PRT/P1 6 before 3",
                                                    "insert PRT/P2 7 end", "remove PRT/P1 1", "forget 1"}));
    EXPECT_EQ(tree.calls, std::vector<std::string>{});
    // After deleting job 1, the shown rows are 5 2 6 3 4, matching the model.
    EXPECT_EQ(list.Rows(), "5 2 6 3 4");
    drag.active = true;
    drag.dropTreeObject = doc.Database()->FindDevice("PRT/P2");
    // Ending the turn refreshes P1 once, as its last list call. It fills the tree rather than
    // redrawing it, since a device was added, and that also clears the drop target.
    doc.EndEventTurn();
    EXPECT_EQ(list.calls.back(), "refresh P1");
    EXPECT_EQ(std::count(list.calls.begin(), list.calls.end(), "refresh P1"), 1);
    EXPECT_EQ(tree.calls, std::vector<std::string>{"filltree"}); // the rebuild draws it anew
    EXPECT_EQ(drag.dropTreeObject, nullptr);

    // A turn with nothing for them leaves them alone; outside a turn every event refreshes.
    list.calls.clear();
    tree.calls.clear();
    doc.BeginEventTurn();
    doc.EventHandler("SETP PRT/P2 H\r\n");
    doc.EndEventTurn();
    // A turn holding only a device state event gives one refresh and a redraw, not a fill.
    EXPECT_EQ(list.calls, std::vector<std::string>{"refresh P2"});
    EXPECT_EQ(tree.calls, std::vector<std::string>{"redraw"});
    doc.BeginEventTurn();
    // An empty turn calls no view.
    doc.EndEventTurn();
    EXPECT_EQ(list.calls.size(), 1u);
    doc.EventHandler("SETP PRT/P2 R\r\n");
    doc.EventHandler("SETP PRT/P2 H\r\n");
    // Outside a turn each SETP refreshes at once, so two events add two list calls.
    EXPECT_EQ(list.calls.size(), 3u);
}

// A real connection to the simulator, whose listing adds gateway GWY/G1. The loaded queues match
// kListing, and the transcript starts empty.
class AdminDocCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        routersim::RouterSimConfig config;
        config.user = "op";
        config.password = "pw";
        sim = std::make_unique<routersim::RouterSim>(config);
        std::string listing;
        for (const char* l : kListing)
            listing += std::string(l) + "\n";
        listing += "201- GWY/G1 W\n";
        sim->LoadListing(listing);
        ASSERT_EQ(sim->Start(), 0u);
        doc.SetListView(&list);
        doc.SetTreeView(&tree);
        ASSERT_TRUE(doc.OnOpenDocument("Router One"));
        ASSERT_EQ(doc.Database()->Connect("127.0.0.1", sim->Port(), "op", "pw"), 0);
        ASSERT_EQ(doc.Database()->Load(), 0);
        sim->ClearTranscript();
    }
    CtslDevice* Dev(const char* path) { return doc.Database()->FindDevice(path); }
    CtslJob* Job(const char* name) { return Dev("PRT/P1")->FindJob(name); }
    // Waits for the database's batch to finish before reading what the simulator received.
    std::vector<std::string> Sent()
    {
        doc.Database()->WaitForBatch();
        return sim->Transcript();
    }

    std::unique_ptr<routersim::RouterSim> sim;
    Host host;
    RowList list;
    Tree tree;
    CtslDoc doc{host};
};

TEST_F(AdminDocCommands, EveryJobCommandIsOneBatch)
{
    struct Case {
        int command;
        std::vector<std::string> lines;
    };
    // Two selected jobs give a CMDB 2 bracket with one line each. The selected device is skipped,
    // and Top sends each job before job 1.
    const Case cases[] = {
        {admin::kCmdJobHold, {"CMDB 2", "SETJ PRT/P1/1 H", "SETJ PRT/P1/2 H", "CMDE"}},
        {admin::kCmdJobContinue, {"CMDB 2", "SETJ PRT/P1/1 R", "SETJ PRT/P1/2 R", "CMDE"}},
        {admin::kCmdJobSave, {"CMDB 2", "SETJ PRT/P1/1 S", "SETJ PRT/P1/2 S", "CMDE"}},
        {admin::kCmdJobTop, {"CMDB 2", "MOVE BJ PRT/P1/1 1", "MOVE BJ PRT/P1/2 1", "CMDE"}},
        {admin::kCmdJobEnd, {"CMDB 2", "MOVE A PRT/P1/1", "MOVE A PRT/P1/2", "CMDE"}},
        {admin::kCmdJobDelete, {"CMDB 2", "SETJ PRT/P1/1 D", "SETJ PRT/P1/2 D", "CMDE"}},
    };
    for (const auto& c : cases) {
        // Re-read: the simulator carries the commands out and its events change the model.
        ASSERT_EQ(doc.Database()->Load(), 0);
        sim->ClearTranscript();
        const std::vector<const CtslObject*> selected{Job("1"), Dev("PRT/P2"), Job("2")};
        ASSERT_TRUE(doc.RunJobCommand(c.command, selected, Job("1"))) << c.command;
        EXPECT_EQ(Sent(), c.lines) << c.command;
    }
}

TEST_F(AdminDocCommands, DeviceCommandsAreSentAtOnce)
{
    // Device commands go out as single SETP lines with no CMDB bracket, one per device in
    // selection order.
    EXPECT_TRUE(doc.RunListDeviceCommand(admin::kCmdDeviceReleaseKey, {Dev("PRT/P1"), Dev("PRT/P2"), Dev("GWY/G1")}));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SETP PRT/P1 R", "SETP PRT/P2 R", "SETP GWY/G1 R"}));
    sim->ClearTranscript();
    EXPECT_TRUE(doc.RunTreeDeviceCommand(admin::kCmdDeviceHoldKey, Dev("GWY/G1")));
    EXPECT_EQ(Sent(), std::vector<std::string>{"SETP GWY/G1 H"});
}

TEST_F(AdminDocCommands, NothingIsSentWhileABatchIsBeingCollected)
{
    // An open batch makes the document busy, so every kind of command is refused, and closing the
    // empty batch sends nothing.
    ASSERT_TRUE(doc.Database()->StartCommand());
    EXPECT_TRUE(doc.IsBusy());
    EXPECT_FALSE(doc.RunTreeDeviceCommand(admin::kCmdDeviceHoldKey, Dev("GWY/G1")));
    EXPECT_FALSE(doc.RunTreeDeviceCommand(admin::kCmdHoldAllPrinters, doc.Database()->Containers()[0].get()));
    EXPECT_FALSE(doc.RunListDeviceCommand(admin::kCmdDeviceHoldKey, {Dev("PRT/P1")}));
    EXPECT_FALSE(doc.RunJobCommand(admin::kCmdJobHold, {Job("1")}, Job("1")));
    ASSERT_TRUE(doc.Database()->EndCommand());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AdminDocCommands, DropsAreOneBatchEach)
{
    const std::vector<const CtslObject*> selected{Job("1"), Job("2")};
    // An arrow cursor over device P2 moves both selected jobs to its end in one bracketed batch.
    admin::DropDecision onTree;
    onTree.cursor = admin::DropCursor::Arrow;
    onTree.targetDevice = Dev("PRT/P2");
    ASSERT_TRUE(doc.DropJobs(onTree, selected, nullptr));
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"CMDB 2", "MOVE AO PRT/P1/1 PRT/P2", "MOVE AO PRT/P1/2 PRT/P2", "CMDE"}));
    ASSERT_EQ(doc.Database()->Load(), 0);
    sim->ClearTranscript();

    // P1 now holds 3 and 4: job 4 before job 3 is a batch of one (no bracket).
    admin::DropDecision before;
    // Inserts before row 0, the row of job 3, with job 3 as the anchor.
    before.cursor = admin::DropCursor::InsertBefore;
    before.beforeRow = 0;
    ASSERT_TRUE(doc.DropJobs(before, {Job("4")}, Job("3")));
    EXPECT_EQ(Sent(), std::vector<std::string>{"MOVE BJ PRT/P1/4 3"});
    sim->ClearTranscript();

    admin::DropDecision refused; // the no cursor sends nothing
    EXPECT_FALSE(doc.DropJobs(refused, {Job("3")}, nullptr));
    EXPECT_TRUE(Sent().empty());
}

} // namespace
