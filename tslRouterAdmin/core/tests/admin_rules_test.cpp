// The administrator's window decisions, each over a small model built from listing lines.
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterClient/RouterEvents.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterClient/tests/test_root.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace admin;
using namespace router;

// Each test gets a fresh model and log, filled by SetUp from the same listing lines, so no test
// sees another's changes.
class AdminRules : public ::testing::Test {
protected:
    // A "202-" line adds a job to the device of the last "201-" line, so jobs 1 to 5 belong to
    // PRT/P1. The three-part path PRT/sub/P3 puts a container "sub" under PRT, and XYZ is a
    // top-level group that the menu and image rules do not recognise.
    void SetUp() override
    {
        CListingReader reader(model);
        for (const char* line : {
                 "200- ROT/RT01",
                 "201- PRT/P1 W",
                 "202- 1 R 10:00 h u \"\" P J1 1 1 100",
                 "202- 2 HS 10:05 h u \"\" P J2 2 1 100",
                 "202- 3 D 10:01 h u \"\" P J3 3 1 100",
                 "202- 4 AR 10:01 h u \"\" P J4 4 1 100",
                 "202- 5 S 10:01 h u \"\" P J5 5 1 100",
                 "201- PRT/P2 H",
                 "201- PRT/sub/P3 E",
                 "201- PRT/a W",
                 "201- PRT/B F",
                 "201- GWY/G1 W",
                 "201- GWY/G2 H",
                 "201- XYZ/P9 W",
             })
            reader.Feed(line);
    }
    CtslDevice* Dev(const char* path) { return model.FindDevice(path); }
    // Only PRT/P1 is searched, since it is the only device given jobs by the listing.
    CtslJob* Job(const char* name) { return Dev("PRT/P1")->FindJob(name); }
    // A linear scan over the top-level containers by name; returns nullptr when none matches.
    CtslItem* Top(const char* name)
    {
        for (const auto& c : model.Containers())
            if (c->name == name)
                return c.get();
        return nullptr;
    }
    // Takes the third child of PRT in the order the listing created them (P1, P2, then the
    // container made for PRT/sub/P3). Moving a line in SetUp would change which child this is.
    CtslItem* Sub() { return static_cast<CtslItem*>(Top("PRT")->Children()[2].get()); }

    // The log is declared before the model, so it is already constructed when the model receives
    // its address.
    RecordingLog log;
    CtslRouterModel model{nullptr, &log};
};

TEST_F(AdminRules, ListContextMenuGreyRules)
{
    // jobs names the selected rows, first and last say whether the clicked row is the list's first
    // or last, and greyed is compared as a vector, so its order matters.
    struct Case {
        const char* name;
        std::vector<const char*> jobs;
        bool first, last;
        std::vector<int> greyed;
    };
    // Worked through: job 1 (R) greys Continue, and as the first row also Top. Job 5 (S) as the
    // last row greys End and Save. Job 2 (HS) greys Hold and Save. Any deleted job, here job 3
    // (D), greys all six. Job 4 (AR) greys the same as a ready job.
    const Case cases[] = {
        {"ready job in the middle", {"1"}, false, false, {kCmdJobContinue}},
        {"first row", {"1"}, true, false, {kCmdJobTop, kCmdJobContinue}},
        {"last row", {"5"}, false, true, {kCmdJobEnd, kCmdJobSave}},
        {"held and saved", {"2"}, false, false, {kCmdJobHold, kCmdJobSave}},
        {"deleted among them greys all six",
         {"1", "3"},
         true,
         false,
         {kCmdJobDelete, kCmdJobContinue, kCmdJobHold, kCmdJobSave, kCmdJobTop, kCmdJobEnd}},
        {"printing and ready", {"4"}, false, false, {kCmdJobContinue}},
    };
    for (const auto& c : cases) {
        std::vector<const CtslObject*> selected;
        for (const char* j : c.jobs)
            selected.push_back(Job(j));
        // The first selected object stands for the row that was clicked.
        const MenuChoice m = ListContextMenu(selected.front(), selected, c.first, c.last);
        EXPECT_EQ(m.menu, kMenuJob) << c.name;
        EXPECT_EQ(m.greyed, c.greyed) << c.name;
    }
    // Devices: one selected row decides by its H; several rows open no menu.
    EXPECT_EQ(ListContextMenu(Dev("PRT/P2"), {Dev("PRT/P2")}, false, false).greyed,
              std::vector<int>{kCmdDeviceHoldMenu});
    EXPECT_EQ(ListContextMenu(Dev("PRT/P1"), {Dev("PRT/P1")}, false, false).greyed,
              std::vector<int>{kCmdDeviceReleaseMenu});
    // A menu id of 0 means no menu opens: several devices selected, or nothing clicked at all.
    EXPECT_EQ(ListContextMenu(Dev("PRT/P1"), {Dev("PRT/P1"), Dev("PRT/P2"), Dev("GWY/G1")}, false, false).menu, 0);
    EXPECT_EQ(ListContextMenu(nullptr, {}, false, false).menu, 0);
}

// The PRT container gets the printers menu, GWY the gateways menu, and XYZ and the root (nullptr)
// get none. A device gets the device menu with Hold greyed when held (G2) or Release greyed
// otherwise (G1).
TEST_F(AdminRules, TreeContextMenus)
{
    EXPECT_EQ(TreeContextMenu(Top("PRT")).menu, kMenuPrinters);
    EXPECT_EQ(TreeContextMenu(Top("GWY")).menu, kMenuGateways);
    EXPECT_EQ(TreeContextMenu(Top("XYZ")).menu, 0);
    EXPECT_EQ(TreeContextMenu(nullptr).menu, 0); // the root
    EXPECT_EQ(TreeContextMenu(Dev("GWY/G2")).greyed, std::vector<int>{kCmdDeviceHoldMenu});
    EXPECT_EQ(TreeContextMenu(Dev("GWY/G1")).greyed, std::vector<int>{kCmdDeviceReleaseMenu});
    EXPECT_EQ(TreeContextMenu(Dev("GWY/G1")).menu, kMenuDevice);
}

// Writes each step as the job name followed by its state letter, "A" for a move to the end, or "<"
// and the anchor's name for a move before it. So "1<1" means job 1 is moved before job 1.
std::string Describe(const std::vector<JobStep>& steps)
{
    std::string out;
    for (const auto& s : steps) {
        out += s.job->name;
        out += s.op == JobOp::SetState    ? std::string(1, s.letter)
               : s.op == JobOp::MoveToEnd ? "A"
                                          : "<" + s.anchor->name;
        out += " ";
    }
    return out;
}

// Writes each step as the device's path, a colon and the letter sent to it.
std::string Describe(const std::vector<DeviceStep>& steps)
{
    std::string out;
    for (const auto& s : steps)
        out += ObjectPath(*s.device) + ":" + s.letter + " ";
    return out;
}

TEST_F(AdminRules, JobAndDeviceCommandSteps)
{
    // The device in the middle of the selection is skipped by every job command, so each result
    // names only jobs 1 and 2. The last argument is the job on row 0, which serves as the anchor
    // for moves to the top.
    const std::vector<const CtslObject*> sel{Job("1"), Dev("PRT/P2"), Job("2")};
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobHold, sel, Job("1"))), "1H 2H ");
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobContinue, sel, Job("1"))), "1R 2R ");
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobSave, sel, Job("1"))), "1S 2S ");
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobDelete, sel, Job("1"))), "1D 2D ");
    // To the top: every selected job before row 0's job, row 0's own included.
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobTop, sel, Job("1"))), "1<1 2<1 ");
    // Without a row-0 job there is nothing to move before, so no steps are made.
    EXPECT_TRUE(JobCommandSteps(kCmdJobTop, sel, nullptr).empty());
    EXPECT_EQ(Describe(JobCommandSteps(kCmdJobEnd, sel, Job("1"))), "1A 2A ");
    // A command that is not a job command gives no steps.
    EXPECT_TRUE(JobCommandSteps(kCmdConnect, sel, Job("1")).empty());

    // Release goes to all three, hold skips the held one.
    const std::vector<const CtslObject*> devices{Dev("PRT/P1"), Dev("PRT/P2"), Dev("GWY/G1")};
    EXPECT_EQ(Describe(ListDeviceSteps(kCmdDeviceReleaseKey, devices)), "PRT/P1:R PRT/P2:R GWY/G1:R ");
    // Hold leaves out PRT/P2 because it is held already; release is sent to every device, held or
    // not.
    EXPECT_EQ(Describe(ListDeviceSteps(kCmdDeviceHoldMenu, devices)), "PRT/P1:H GWY/G1:H ");
}

// Container commands walk the whole subtree in creation order, nested PRT/sub/P3 included. Only
// the already held P2 is left out of hold-all; E and F devices are held too.
TEST_F(AdminRules, TreeDeviceCommandsAndTheirRefusalDuringABatch)
{
    // PRT holds P1 (W), P2 (H), P3 (E, in sub), a (W), B (F).
    EXPECT_EQ(Describe(TreeDeviceSteps(kCmdHoldAllPrinters, Top("PRT"), false)),
              "PRT/P1:H PRT/sub/P3:H PRT/a:H PRT/B:H ");
    EXPECT_EQ(Describe(TreeDeviceSteps(kCmdReleaseAllPrinters, Top("PRT"), false)),
              "PRT/P1:R PRT/P2:R PRT/sub/P3:R PRT/a:R PRT/B:R ");
    EXPECT_EQ(Describe(TreeDeviceSteps(kCmdHoldAllGateways, Top("GWY"), false)), "GWY/G1:H ");
    EXPECT_EQ(Describe(TreeDeviceSteps(kCmdDeviceHoldKey, Dev("PRT/P2"), false)), "PRT/P2:H "); // no look at its state
    EXPECT_EQ(Describe(TreeDeviceSteps(kCmdDeviceReleaseMenu, Dev("GWY/G1"), false)), "GWY/G1:R ");
    // A device command on a container, a container command on a device, and any command on nullptr
    // all give no steps.
    EXPECT_TRUE(TreeDeviceSteps(kCmdDeviceHoldKey, Top("PRT"), false).empty());
    EXPECT_TRUE(TreeDeviceSteps(kCmdHoldAllPrinters, Dev("PRT/P1"), false).empty());
    EXPECT_TRUE(TreeDeviceSteps(kCmdDeviceHoldKey, nullptr, false).empty());
    // With the batch flag set, every command is refused. Commands from kCmdHoldAllPrinters up get
    // a container and the others a device, so this relies on the numeric order of the command ids.
    for (int cmd : {kCmdDeviceHoldMenu, kCmdDeviceReleaseKey, kCmdHoldAllPrinters, kCmdReleaseAllGateways})
        EXPECT_TRUE(TreeDeviceSteps(cmd, cmd >= kCmdHoldAllPrinters ? Top("PRT") : Dev("PRT/P1"), true).empty()) << cmd;
}

TEST_F(AdminRules, DropDecision)
{
    // The device whose jobs the list shows; dropping jobs onto it again is refused.
    const CtslDevice* shown = Dev("PRT/P1");
    struct Case {
        const char* name;
        DropWindow window;
        const CtslObject* treeObject;
        ListHit hit;
        int row;
        std::vector<int> selected;
        int startRow;
        DropCursor cursor;
        const CtslDevice* target;
        int before;
    };
    // Traced with rowCount 5: a drop on unselected row 0 inserts before row 0, and one on a
    // selected row is refused. A drop below the rows appends only when the last row (4) is neither
    // selected nor the row the drag began on. An empty selection refuses even a valid tree target.
    const Case cases[] = {
        {"other printer in the tree",
         DropWindow::Tree,
         Dev("PRT/P2"),
         ListHit::Nowhere,
         -1,
         {1},
         1,
         DropCursor::Arrow,
         Dev("PRT/P2"),
         -1},
        {"gateway in the tree",
         DropWindow::Tree,
         Dev("GWY/G1"),
         ListHit::Nowhere,
         -1,
         {1},
         1,
         DropCursor::Arrow,
         Dev("GWY/G1"),
         -1},
        {"the shown printer", DropWindow::Tree, shown, ListHit::Nowhere, -1, {1}, 1, DropCursor::No, nullptr, -1},
        {"a container", DropWindow::Tree, Top("PRT"), ListHit::Nowhere, -1, {1}, 1, DropCursor::No, nullptr, -1},
        {"the root", DropWindow::Tree, nullptr, ListHit::Nowhere, -1, {1}, 1, DropCursor::No, nullptr, -1},
        {"unselected row",
         DropWindow::List,
         nullptr,
         ListHit::OnItem,
         0,
         {2, 3},
         2,
         DropCursor::InsertBefore,
         nullptr,
         0},
        {"selected row", DropWindow::List, nullptr, ListHit::OnItem, 3, {2, 3}, 2, DropCursor::No, nullptr, -1},
        {"below, last not selected",
         DropWindow::List,
         nullptr,
         ListHit::Below,
         -1,
         {1},
         1,
         DropCursor::Append,
         nullptr,
         -1},
        {"below, last selected", DropWindow::List, nullptr, ListHit::Below, -1, {1, 4}, 1, DropCursor::No, nullptr, -1},
        {"below, begun on the last row",
         DropWindow::List,
         nullptr,
         ListHit::Below,
         -1,
         {1},
         4,
         DropCursor::No,
         nullptr,
         -1},
        {"elsewhere in the list", DropWindow::List, nullptr, ListHit::Nowhere, -1, {1}, 1, DropCursor::No, nullptr, -1},
        {"another window", DropWindow::Other, nullptr, ListHit::Nowhere, -1, {1}, 1, DropCursor::No, nullptr, -1},
        {"nothing selected", DropWindow::Tree, Dev("PRT/P2"), ListHit::Nowhere, -1, {}, 1, DropCursor::No, nullptr, -1},
    };
    for (const auto& c : cases) {
        DropInput in;
        in.window = c.window;
        in.treeObject = c.treeObject;
        in.listHit = c.hit;
        in.row = c.row;
        in.rowCount = 5;
        in.selectedRows = c.selected;
        in.startRow = c.startRow;
        in.shownDevice = shown;
        const DropDecision d = DecideDrop(in);
        EXPECT_EQ(d.cursor, c.cursor) << c.name;
        EXPECT_EQ(d.targetDevice, c.target) << c.name;
        EXPECT_EQ(d.beforeRow, c.before) << c.name;
        // The highlights follow the cursor: a row is highlighted only for InsertBefore and a tree
        // device only for Arrow, otherwise -1 and nullptr.
        EXPECT_EQ(d.rowHighlight, c.cursor == DropCursor::InsertBefore ? c.row : -1) << c.name;
        EXPECT_EQ(d.treeHighlight, c.cursor == DropCursor::Arrow ? c.target : nullptr) << c.name;
    }
}

// Image 1 goes to PRT and its sub container, 2 to printers at any depth, 3 to GWY and 4 to its
// gateways. The unrecognised XYZ container gets 0, and its device gets 1.
TEST_F(AdminRules, TreeImagesAndOrder)
{
    EXPECT_EQ(GetImageIndex(*Top("PRT")), 1);
    EXPECT_EQ(GetImageIndex(*Sub()), 1);
    EXPECT_EQ(GetImageIndex(*Dev("PRT/sub/P3")), 2);
    EXPECT_EQ(GetImageIndex(*Dev("PRT/P1")), 2);
    EXPECT_EQ(GetImageIndex(*Top("GWY")), 3);
    EXPECT_EQ(GetImageIndex(*Dev("GWY/G1")), 4);
    EXPECT_EQ(GetImageIndex(*Top("XYZ")), 0);
    EXPECT_EQ(GetImageIndex(*Dev("XYZ/P9")), 1);

    // Containers first, then by display path, byte-wise: "B" before "P1" before "a".
    std::vector<const CtslObject*> children;
    for (const auto& c : Top("PRT")->Children())
        children.push_back(c.get());
    // Containers sort before devices; the devices then sort by byte value, so upper case "B" and
    // "P1" come before lower case "a".
    std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return TreeItemLess(*a, *b); });
    std::string order;
    for (auto* c : children)
        order += c->name + " ";
    EXPECT_EQ(order, "sub B P1 P2 a ");
    EXPECT_LT(CompareDisplayPaths(*Dev("PRT/B"), *Dev("PRT/a")), 0);
    // The display path ends with a "/", which the comparison above works on.
    EXPECT_EQ(DisplayPathOf(*Dev("PRT/sub/P3")), "PRT/sub/P3/");
}

// List and tree colours differ only for the F device. Jobs and containers have no tree colour at
// all (nullopt), while devices always have one.
TEST_F(AdminRules, ColourTables)
{
    struct Case {
        const CtslObject* object;
        Rgb list;
        std::optional<Rgb> tree;
    };
    const Case cases[] = {
        {Dev("PRT/B"), {255, 0, 255}, Rgb{0, 0, 0}}, // fatal: magenta in the list, black in the tree
        {Dev("PRT/sub/P3"), {200, 0, 0}, Rgb{200, 0, 0}},
        {Dev("PRT/P2"), {10, 10, 180}, Rgb{10, 10, 180}},
        {Dev("PRT/P1"), {0, 0, 0}, Rgb{0, 0, 0}},
        {Job("4"), {10, 150, 10}, std::nullopt},
        {Job("2"), {10, 10, 180}, std::nullopt},
        {Job("5"), {120, 120, 0}, std::nullopt},
        {Job("1"), {0, 0, 0}, std::nullopt},
        {Top("PRT"), {0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListTextColour(*c.object), c.list) << c.object->name;
        EXPECT_EQ(TreeTextColour(c.object), c.tree) << c.object->name;
    }
    // Row 0 is white and row 3 light grey; only these two rows are checked.
    EXPECT_EQ(ListRowBackground(0), (Rgb{255, 255, 255}));
    EXPECT_EQ(ListRowBackground(3), (Rgb{230, 230, 230}));
}

// An order is accepted only when there are exactly n numbers, each followed by ",", and each of 0
// to n-1 appears once. Widths are read up to the first empty or unterminated element and cut off
// after n values. Small values such as 0, 1 and 3 come back as 10.
TEST(AdminLayout, ColumnOrderOnlyWhenAPermutation)
{
    struct Case {
        const char* text;
        std::optional<std::vector<int>> order;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {"", std::nullopt, {}},
        {"2,0,1,", std::vector<int>{2, 0, 1}, {10, 10, 10}},
        {"1,0,", std::nullopt, {10, 10}},       // too few numbers
        {"1,,0,", std::nullopt, {10}},          // an empty element
        {"1,0,2", std::nullopt, {10, 10}},      // the last "," is missing
        {"0,0,1,", std::nullopt, {10, 10, 10}}, // a number twice
        {"0,1,3,", std::nullopt, {10, 10, 10}}, // out of range
        {"120,3,85,40,", std::nullopt, {120, 10, 85}},
        {"x,1,0,", std::nullopt, {10, 10, 10}}, // "x" reads as 0, then 0 twice
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseColumnOrder(c.text, 3), c.order) << c.text;
        EXPECT_EQ(ParseColumnWidths(c.text, 3), c.widths) << c.text;
    }
    EXPECT_EQ(ParseColumnWidths("3,250,", 9), (std::vector<int>{10, 250}));
    // Every number is followed by a comma, so formatting and then parsing gives the same
    // nine-column order back.
    EXPECT_EQ(FormatColumnNumbers({1, 0}), "1,0,");
    EXPECT_EQ(ParseColumnOrder(FormatColumnNumbers({8, 0, 1, 2, 3, 4, 5, 6, 7}), 9),
              (std::vector<int>{8, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(AdminRules, IncrementalJobFill)
{
    CtslDevice* p1 = Dev("PRT/P1");
    std::vector<const CtslJob*> jobs;
    for (std::size_t i = 0; i < p1->JobCount(); ++i)
        jobs.push_back(p1->JobAt(i));
    // These are the rows the list shows now; jobs is the device's current job list.
    const std::vector<const CtslObject*> firstFour(jobs.begin(), jobs.begin() + 4);
    // The same device with one more job: only the new job is appended.
    JobFillPlan plan = PlanJobFill(true, firstFour, jobs);
    EXPECT_FALSE(plan.clearAll);
    EXPECT_EQ(plan.appendFrom, 4u);
    // A row that differs: everything anew.
    std::vector<const CtslObject*> swapped = firstFour;
    std::swap(swapped[1], swapped[2]);
    plan = PlanJobFill(true, swapped, jobs);
    EXPECT_TRUE(plan.clearAll);
    EXPECT_EQ(plan.appendFrom, 0u);
    // Another device: everything anew; rows beyond the last job stay on the same device.
    EXPECT_TRUE(PlanJobFill(false, firstFour, jobs).clearAll);
    plan = PlanJobFill(true, firstFour, {jobs.begin(), jobs.begin() + 2});
    EXPECT_FALSE(plan.clearAll);
    EXPECT_EQ(plan.appendFrom, 2u);
}

// The sizing text keeps its %d placeholders and trailing spaces.
TEST(AdminTexts, TitleAndBatchProgress)
{
    EXPECT_EQ(TitleText("tslRouterAdmin", 3, 1, 0, 284), "tslRouterAdmin - V3.1.0 (build 284)");
    EXPECT_EQ(BatchSizingText(), "%d von %d       ");
    EXPECT_EQ(BatchStepText(1, 1), "1 von 1");
}

// Steps in quick succession are painted once per interval, the last step of a batch always,
// and the first step of every batch at once.
TEST(AdminBatchPaint, OncePerIntervalAndAlwaysTheLastStep)
{
    using std::chrono::milliseconds;
    // The interval is 30 ms; t0 is an arbitrary start on the throttle's own time scale.
    const CBatchPaintThrottle::TimePoint t0{std::chrono::seconds(1000)};
    CBatchPaintThrottle throttle(milliseconds(30));
    throttle.Begin();
    // Right after Begin nothing is held, so the first step can paint at once.
    EXPECT_EQ(throttle.HeldFor(t0), milliseconds(0));
    struct Step {
        int at; // ms after t0
        int position;
        bool painted;
        int heldFor; // ms, after the step
    };
    // Traced: the step at 0 paints and holds 30 ms, and at 1 and 29 the rest of the interval (29,
    // 1) is still held. At 30 it paints again. At 59, position 100 of 100 is a batch's last step
    // and paints inside the interval. At 60, position 1 without Begin is not treated as a new
    // batch and waits.
    const Step steps[] = {
        {0, 1, true, 30},   {1, 2, false, 29},   {29, 3, false, 1},  {30, 4, true, 30},
        {45, 5, false, 15}, {59, 100, true, 30}, {60, 1, false, 29}, {200, 2, true, 30},
    };
    for (const Step& st : steps) {
        const auto now = t0 + milliseconds(st.at);
        EXPECT_EQ(throttle.PaintNow(now, st.position, 100), st.painted) << st.at;
        EXPECT_EQ(throttle.HeldFor(now), milliseconds(st.heldFor)) << st.at;
    }
    // A held step painted by the timer starts the interval anew.
    throttle.Painted(t0 + milliseconds(210));
    EXPECT_FALSE(throttle.PaintNow(t0 + milliseconds(220), 3, 100));
    EXPECT_TRUE(throttle.PaintNow(t0 + milliseconds(240), 4, 100));
    // A new batch paints its first step at once.
    throttle.Begin();
    EXPECT_TRUE(throttle.PaintNow(t0 + milliseconds(241), 1, 100));
}

TEST(AdminHelp, HelpIdsAndCalls)
{
    // Pairs of control id and help id; {0, 0} ends the table, so the entry after it is never
    // found.
    const HelpIdTable table{{1534, 0x10001}, {1, 0x10002}, {0, 0}, {117, 5}};
    EXPECT_EQ(FindHelpId(table, 1534, false), 0x10001);
    EXPECT_EQ(FindHelpId(table, 117, false), 0); // behind the end mark
    // With the fallback flag, a control without an entry is its own help id, but 0xFFFF and -1
    // still give 0.
    EXPECT_EQ(FindHelpId(table, 117, true), 117);
    EXPECT_EQ(FindHelpId(table, 0xFFFF, true), 0);
    EXPECT_EQ(FindHelpId(table, -1, true), 0);

    // With no help file name there is nothing to call.
    EXPECT_FALSE(ContextHelpCall(1534, 0x10001, "").has_value());
    auto call = ContextHelpCall(1534, 0x10001, "/opt/a.chm");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, kHelpWmHelpCommand);
    EXPECT_EQ(call->controlId, 1534);
    // For control 0, help id 0x20000010 opens the file with ">PopupTopicWnd" appended, while
    // 0x30000000 opens the bare file.
    call = ContextHelpCall(0, 0x20000010, "/opt/a.chm");
    EXPECT_EQ(call->command, kHelpContextCommand);
    EXPECT_EQ(call->file, "/opt/a.chm>PopupTopicWnd");
    call = ContextHelpCall(0, 0x30000000, "/opt/a.chm");
    EXPECT_EQ(call->file, "/opt/a.chm");
    call = ContextHelpCall(1534, 0x20000001, "/opt/a.chm"); // a dialog's topic id on a control
    EXPECT_EQ(call->command, kHelpContextCommand);

    struct Case {
        const char* name;
        bool popup;
        int request, window;
        bool tabStop;
        WhatsThis kind;
        int control;
    };
    // Cases: a request from the help pop-up itself is not handled. A request id of -1 falls back
    // to the window id, which here yields control 1534. A label without a tab stop is not handled,
    // while a tab stop without help gets the no-help pop-up.
    const Case cases[] = {
        {"the help pop-up itself", true, 1534, 1534, true, WhatsThis::NotHandled, 0},
        {"control with help", false, 1534, 1534, true, WhatsThis::ControlHelp, 1534},
        {"window id when the request has none", false, -1, 0x10000 + 1534, true, WhatsThis::ControlHelp, 1534},
        {"static label", false, 0xFFFF, 0xFFFF, false, WhatsThis::NotHandled, 0},
        {"tab stop without help", false, 0xFFFF, 0xFFFF, true, WhatsThis::NoHelpPopup, 0xFFFF},
    };
    for (const auto& c : cases) {
        const auto d = DecideWhatsThis(c.popup, c.request, c.window, c.tabStop, table, true);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        if (c.kind != WhatsThis::NotHandled) {
            EXPECT_EQ(d.controlId, c.control) << c.name;
        }
    }
}

TEST(AdminHelp, HelpFileIsResolvedOnceAndTheChosenOneKeepsItsPath)
{
    std::vector<std::string> asked, opened;
    int picks = 0;
    HelpFileEnv env;
    // Records each probe; only the .chm next to the program opens.
    env.canOpen = [&](const std::string& p) {
        opened.push_back(p);
        return p == "/opt/tsl/tslRouterAdmin.chm";
    };
    env.search = [&](const std::string& name, const std::string& ext) {
        return name + ext == "found.chm" ? "/usr/share/help/found.chm" : "";
    };
    bool answer = false;
    env.ask = [&](const std::string& q) {
        asked.push_back(q);
        return answer;
    };
    env.pick = [&](const std::string& initial) -> std::optional<std::string> {
        ++picks;
        return "/home/u/docs/" + initial;
    };

    std::string helpFile, app = "/opt/tsl/tslRouterAdmin.HLP";
    // The .HLP extension is replaced by .chm in app, and the result is kept in helpFile. The
    // second call therefore probes nothing, which is why opened stays at one entry.
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "/opt/tsl/tslRouterAdmin.chm");
    EXPECT_EQ(app, "/opt/tsl/tslRouterAdmin.chm"); // rewritten in place
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "/opt/tsl/tslRouterAdmin.chm");
    EXPECT_EQ(opened.size(), 1u);

    helpFile.clear();
    app = "/opt/x/found.chm";
    // The name could not be opened directly, so the search by name and extension supplies the
    // path.
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "/usr/share/help/found.chm");

    // A renamed program: the question names the new help file; No leaves it empty and asks
    // again next time; Yes takes the picked file with its folder.
    helpFile.clear();
    app = "/opt/x/renamed.chm";
    // Neither open nor search finds the file, and the answer is No, so the result is empty and
    // helpFile stays empty for the next call.
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "");
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Kann die Hilfedatei 'renamed.chm' nicht finden.\nSoll nach der Hilfedatei gesucht werden?");
    answer = true;
    // Yes opens the picker with the bare file name, and the picked path is returned.
    EXPECT_EQ(GetHelpFile(helpFile, app, env), "/home/u/docs/renamed.chm");
    EXPECT_EQ(picks, 1);
}

} // namespace
