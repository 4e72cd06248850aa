// The list and tree views after a load from the router simulator: rows, colours, images,
// order, byte-wise sorts, the incremental job fill, events reaching the rows, the column
// layout and the context menus; screenshots in German and English.
#include "peers/tslRouterSim/RouterSim.h"
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterClient/tests/recorders.h"
#include "tslRouterAdmin/ui/AdminDialogs.h"
#include "tslRouterAdmin/ui/AdminDrag.h"
#include "tslRouterAdmin/ui/AdminViews.h"

#include "platform/locale.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/tests/template_writer.h"
#include "testing/temp_root.h"
#include "platform/ui/tests/qtwait.h"
#include "testing/seam.h"
#include "testing/ui_language.h"

#include <QApplication>
#include <QBrush>
#include <QSplitter>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace tsl;
using namespace tsl::ui;
using namespace router;
using namespace admin;

// A profile in memory.
class MemoryProfile final : public IProfile {
public:
    // The section argument is ignored, so the same name in two sections shares one entry. The
    // fallback is returned only for names never written.
    int GetInt(std::string_view, std::string_view name, int fallback) override
    {
        auto it = ints.find(std::string(name));
        return it == ints.end() ? fallback : it->second;
    }
    std::string GetString(std::string_view, std::string_view name, std::string_view fallback) override
    {
        auto it = texts.find(std::string(name));
        return it == texts.end() ? std::string(fallback) : it->second;
    }
    // Writes always succeed and replace any earlier value.
    bool WriteInt(std::string_view, std::string_view name, int value) override
    {
        ints[std::string(name)] = value;
        return true;
    }
    bool WriteString(std::string_view, std::string_view name, std::string_view value) override
    {
        texts[std::string(name)] = std::string(value);
        return true;
    }
    // The maps are public so a test can preset values before Start and read what the views wrote
    // back.
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
};

// The simulator script for the router RT01: a 200 line for the router, 201 lines for the devices
// with a state letter, and 202 lines for the jobs of the device above them. Only PRT/P1 has jobs
// (11, 12, 13).
const char* const kListing = "200- ROT/RT01\n"
                             "201- PRT/P1 W\n"
                             "202- 11 R \"2026-12-16 10:00\" hostA anna \"\" \"Sales run\" \"Invoice 1\" 1 2 1000\n"
                             "202- 12 HS \"2026-12-16 10:02\" hostA anna \"\" \"Sales run\" \"Invoice 2\" 2 3 2000\n"
                             "202- 13 AR \"2026-12-16 10:03\" hostB bert \"\" Other \"R\xE9sum\xE9\" 3 1 300\n"
                             "201- PRT/P2 H\n"
                             "201- PRT/sub/P3 E\n"
                             "201- PRT/a W\n"
                             "201- PRT/B F\n"
                             "201- GWY/G1 W\n";

// The fixture is also the document's host. The document asks it for its database through
// CreateDatabase and tells it of a quit.
class AdminViews : public ::testing::Test, public IDocHost {
protected:
    // Start sets the language first, so every text built afterwards is localized. It then starts
    // the simulator and builds the document, the list and the tree, in that order because the tree
    // takes the list. Only then does it open, connect, load and show.
    void Start(LANGID language)
    {
        uiLanguage_.emplace(language);
        sim = std::make_unique<routersim::RouterSim>();
        sim->LoadListing(kListing);
        // An ASSERT in a void function only returns, so a failed start leaves the views unbuilt
        // and the test stops there.
        ASSERT_EQ(sim->Start(), 0u);
        splitter = std::make_unique<QSplitter>();
        splitter->resize(760, 300);
        // The views sit in a window of the layer, as in the frame's splitter.
        AttachWidget(host, splitter.get());
        doc = std::make_unique<CtslDoc>(*this);
        list = std::make_unique<admin::CtslListView>(host, *doc, profile);
        tree = std::make_unique<admin::CtslTreeView>(host, *doc, *list);
        // The tree goes in front of the list. Of the 760 pixels, 220 go to the tree and 540 to the
        // list.
        splitter->insertWidget(0, ui::detail::TreeWidgetOf(tree->Control()));
        splitter->setSizes({220, 540});
        ASSERT_TRUE(doc->OnOpenDocument("RT01"));
        // The database connects to the simulator's own port on the loopback address, so no outside
        // router is involved.
        ASSERT_EQ(doc->Database()->Connect("127.0.0.1", sim->Port(), "u", "p"), 0);
        ASSERT_EQ(doc->Database()->Load(), 0);
        doc->ShowDevicesAndTree();
    }
    // The views are destroyed before the document they were constructed on.
    void TearDown() override
    {
        tree.reset();
        list.reset();
        doc.reset();
    }
    // The document calls this through IDocHost. The database writes to the log and owner
    // recorders.
    std::unique_ptr<CtslDatabase> CreateDatabase() override
    {
        auto o = RouterClientOptions::Administrator(1, 0, 0, 1, "en");
        o.timings.settle = 0ms;
        return std::make_unique<CtslDatabase>(o, &log, &owner);
    }
    void RouterQuit() override {}

    CtslDevice* Dev(const char* path) { return doc->Database()->FindDevice(path); }
    CListCtrl& L() { return list->Control(); }
    CTreeCtrl& T() { return tree->Control(); }
    // Reads one column's text for every row, top to bottom.
    std::vector<std::string> Column(int col)
    {
        std::vector<std::string> out;
        for (int r = 0; r < L().GetItemCount(); ++r)
            out.push_back(L().GetItemText(r, col));
        return out;
    }
    // Reads the brush of column 0 of a row from the Qt model behind the list. The role chooses
    // foreground or background.
    QColor Colour(int row, Qt::ItemDataRole role)
    {
        return ui::detail::ListModelOf(L())
            ->data(ui::detail::ListModelOf(L())->index(row, 0), role)
            .value<QBrush>()
            .color();
    }
    // Gives "text:image " for each child in tree order, for example "GWY:3 PRT:1 " for the
    // router's children.
    std::string Children(HTREEITEM parent)
    {
        std::string out;
        for (HTREEITEM c = T().GetChildItem(parent); c; c = T().GetNextSiblingItem(c)) {
            int image = -1, selected = -1;
            T().GetItemImage(c, image, selected);
            out += T().GetItemText(c) + ":" + std::to_string(image) + " ";
        }
        return out;
    }
    // Screenshots are taken only when TSL_SCREENSHOT_DIR is set; otherwise the window is never
    // shown here.
    void Screenshot(const std::string& name)
    {
        const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
        if (!dir)
            return;
        splitter->show();
        ASSERT_TRUE(tsltest::WaitExposed(splitter.get()));
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(splitter->grab().save(QString::fromStdString(std::string(dir) + "/" + name)));
    }

    tsltest::TempRoot root;
    RecordingLog log;
    RecordingOwner owner;
    MemoryProfile profile;
    std::unique_ptr<routersim::RouterSim> sim;
    std::unique_ptr<QSplitter> splitter;
    // The frame's part: while the drag holds the capture, the mouse reaches it here.
    struct Host : CWnd {
        Host()
        {
            AddMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM l) -> LRESULT {
                if (drag)
                    drag->Move(ScreenOf(l));
                return 0;
            });
            AddMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM l) -> LRESULT {
                if (drag)
                    drag->Drop(ScreenOf(l));
                return 0;
            });
        }
        POINT ScreenOf(LPARAM l) const
        {
            POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(&pt);
            return pt;
        }
        // Set only by the drag tests. While it is null, mouse moves and releases are ignored.
        admin::CJobDrag* drag = nullptr;
    } host;
    // Optional, because the language is known only when Start is called.
    std::optional<tsltest::ScopedUiLanguage> uiLanguage_; // from Start on
    std::unique_ptr<CtslDoc> doc;
    std::unique_ptr<admin::CtslListView> list;
    std::unique_ptr<admin::CtslTreeView> tree;
};

TEST_F(AdminViews, TreeOrderImagesAndColours)
{
    Start(2057);
    HTREEITEM rootItem = T().GetRootItem();
    ASSERT_NE(rootItem, nullptr);
    EXPECT_EQ(T().GetItemText(rootItem), "RT01");
    EXPECT_EQ(T().GetSelectedItem(), rootItem);
    EXPECT_EQ(Children(rootItem), "GWY:3 PRT:1 ");
    HTREEITEM prt = T().GetNextSiblingItem(T().GetChildItem(rootItem));
    // Containers first, then upper case before lower case.
    EXPECT_EQ(Children(prt), "sub:1 B:2 P1:2 P2:2 a:2 ");
    // The gateway G1 uses image 4, and the printers under PRT use image 2.
    EXPECT_EQ(Children(T().GetChildItem(rootItem)), "G1:4 ");
    struct Case {
        const char* device;
        COLORREF colour;
    };
    // Each device's shown colour follows its state. The container PRT itself keeps CLR_DEFAULT.
    for (const Case& c : {Case{"PRT/B", RGB(0, 0, 0)}, Case{"PRT/sub/P3", RGB(200, 0, 0)},
                          Case{"PRT/P2", RGB(10, 10, 180)}, Case{"PRT/P1", RGB(0, 0, 0)}})
        EXPECT_EQ(T().GetShownTextColor(tree->ItemOf(Dev(c.device))), c.colour) << c.device;
    EXPECT_EQ(T().GetShownTextColor(prt), CLR_DEFAULT);
}

TEST_F(AdminViews, PrinterListSortedByteWiseWithStatesAndColours)
{
    Start(1031);
    EXPECT_EQ(list->ListType(), admin::kListDevices);
    // The sort compares bytes, so upper-case "PRT/P2" comes before "PRT/a", and "PRT/a" before
    // "PRT/sub/P3".
    EXPECT_EQ(Column(0), (std::vector<std::string>{"GWY/G1", "PRT/B", "PRT/P1", "PRT/P2", "PRT/a", "PRT/sub/P3"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"Bereit", "Schwerwiegender Fehler", "Bereit", "Angehalten", "Bereit",
                                                   "Fehler"}));
    // Only P1 has jobs, so only its row shows a count (3).
    EXPECT_EQ(Column(2), (std::vector<std::string>{"", "", "3", "", "", ""}));
    EXPECT_EQ(L().GetItemImage(0), 3);
    EXPECT_EQ(L().GetItemImage(1), 1);
    EXPECT_EQ(Colour(1, Qt::ForegroundRole), QColor(255, 0, 255));
    EXPECT_EQ(Colour(3, Qt::ForegroundRole), QColor(10, 10, 180));
    EXPECT_EQ(Colour(5, Qt::ForegroundRole), QColor(200, 0, 0));
    EXPECT_EQ(Colour(0, Qt::BackgroundRole), QColor(255, 255, 255));
    EXPECT_EQ(Colour(1, Qt::BackgroundRole), QColor(230, 230, 230));
    // A container chosen in the tree: its devices without its own name.
    tree->SelectDevice(*Dev("PRT/P1"));
    T().SelectItem(T().GetNextSiblingItem(T().GetChildItem(T().GetRootItem())));
    // Names are shown relative to the chosen container, so P3 keeps its subpath as "sub/P3".
    EXPECT_EQ(Column(0), (std::vector<std::string>{"B", "P1", "P2", "a", "sub/P3"}));
    Screenshot("admin-views-de-printers.png");
}

TEST_F(AdminViews, JobListFollowsTheTreeAndTheEvents)
{
    Start(2057);
    tree->SelectDevice(*Dev("PRT/P1"));
    EXPECT_EQ(list->ListType(), admin::kListJobs);
    // Column 0 of the job list holds the state text, in English for 2057.
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Ready", "Hold/Saved", "Printing"}));
    EXPECT_EQ(Column(4), (std::vector<std::string>{"Invoice 1", "Invoice 2", "R\xC3\xA9sum\xC3\xA9"}));
    EXPECT_EQ(Column(7), (std::vector<std::string>{"Sales run", "Sales run", "Other"}));
    EXPECT_EQ(Colour(0, Qt::ForegroundRole), QColor(0, 0, 0));
    EXPECT_EQ(Colour(1, Qt::ForegroundRole), QColor(10, 10, 180));
    EXPECT_EQ(Colour(2, Qt::ForegroundRole), QColor(10, 150, 10));
    EXPECT_EQ(L().GetItemImage(0), 2);
    // Each job records its row; job 12 is the second row.
    EXPECT_EQ(Dev("PRT/P1")->FindJob("12")->listRow, 1);

    // Events reach the rows of the device shown.
    doc->EventHandler("ADDJ PRT/P1/14 R \"2026-12-16 10:01\" h u \"\" P \"New\" 4 1 1\r\n");
    // The new job 14 appears as the second row, and the other rows move down.
    EXPECT_EQ(Column(4), (std::vector<std::string>{"Invoice 1", "New", "Invoice 2", "R\xC3\xA9sum\xC3\xA9"}));
    doc->EventHandler("SETJ PRT/P1/11 S\r\n");
    EXPECT_EQ(L().GetItemText(0, 0), "Ready/Saved");
    doc->EventHandler("DELJ PRT/P1/14\r\n");
    // After the delete, only the three jobs from the load remain.
    EXPECT_EQ(L().GetItemCount(), 3);

    // The same device again with one job more: the old rows stay, the new one is appended.
    const DWORD_PTR firstRow = L().GetItemData(0);
    doc->Database()->FindDevice("PRT/P1");
    // The reader adds job 15 to P1 in the database directly, without an event; ShowJobs then
    // brings the list up to date.
    CListingReader reader(*doc->Database());
    reader.Feed("201- PRT/P1 W");
    reader.Feed("202- 15 R 11:00 h u \"\" P Late 5 1 1");
    list->ShowJobs(*Dev("PRT/P1"));
    EXPECT_EQ(L().GetItemCount(), 4);
    EXPECT_EQ(L().GetItemData(0), firstRow);
    // The appended job takes the fourth row, index 3.
    EXPECT_EQ(Dev("PRT/P1")->FindJob("15")->listRow, 3);
    Screenshot("admin-views-en-jobs.png");
}

// The process cell is the central server's display path when the job names a process object
// (cp1250, as in the tree: byte 0xB9 is "ą"), else the router's process text (cp1252: "¹").
class AdminViewsProcess : public AdminViews, public ::testing::WithParamInterface<LANGID> {};

TEST_P(AdminViewsProcess, TheProcessCellIsDecodedAsItsSourceWrites)
{
    // The parameter is the UI language; the expected process cells are the same in both.
    Start(GetParam());
    tree->SelectDevice(*Dev("PRT/P2"));
    ASSERT_EQ(list->ListType(), admin::kListJobs);
    doc->EventHandler("ADDJ PRT/P2/41 R \"2026-12-16 10:01\" h u \"PRC/Lauf \xB9\" \"Lauf \xB9\" A 4 1 1\r\n");
    doc->EventHandler("ADDJ PRT/P2/42 R \"2026-12-16 10:02\" h u \"\" \"Lauf \xB9\" B 4 1 1\r\n");
    EXPECT_EQ(Column(4), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Column(7), (std::vector<std::string>{"PRC/Lauf \xC4\x85", "Lauf \xC2\xB9"}));
    // The process column in view.
    for (int c = 1; c <= 3; ++c)
        L().SetColumnWidth(c, 20);
    L().SetColumnWidth(7, 110);
    Screenshot(GetParam() == 1031 ? "admin-views-de-process.png" : "admin-views-en-process.png");
}
INSTANTIATE_TEST_SUITE_P(Languages, AdminViewsProcess, ::testing::Values(LANGID(2057), LANGID(1031)));

TEST_F(AdminViews, ColumnLayoutIsSavedPerListTypeAndOnlyAPermutationApplies)
{
    // The saved order puts column 8 first. The saved widths name only columns 0 and 1.
    profile.texts["JobColOrder"] = "8,0,1,2,3,4,5,6,7,";
    profile.texts["JobColWidth"] = "3,120,";
    Start(2057);
    tree->SelectDevice(*Dev("PRT/P1"));
    int order[9] = {};
    L().GetColumnOrderArray(order, 9);
    EXPECT_EQ(order[0], 8);
    // The saved width 3 comes back as 10, while 120 stands as saved.
    EXPECT_EQ(L().GetColumnWidth(0), 10);
    EXPECT_EQ(L().GetColumnWidth(1), 120);
    L().SetColumnWidth(2, 77);
    // Leaving the job list is what writes its layout to the profile.
    T().SelectItem(T().GetRootItem()); // back to the printer list: the job layout is saved
    EXPECT_EQ(profile.texts["JobColOrder"], "8,0,1,2,3,4,5,6,7,");
    // Only the first three widths are compared: 10 as shown, 120 as loaded, and 77 as just set.
    EXPECT_EQ(profile.texts["JobColWidth"].substr(0, 10), "10,120,77,");

    // Column 0 appears twice, so the order is rejected and the columns keep their plain order 0 to
    // 8.
    profile.texts["JobColOrder"] = "0,0,1,2,3,4,5,6,7,"; // not a permutation
    tree->SelectDevice(*Dev("PRT/P1"));
    L().GetColumnOrderArray(order, 9);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[8], 8);
}

TEST_F(AdminViews, ContextMenusAndCommands)
{
    Start(2057);
    tree->SelectDevice(*Dev("PRT/P1"));
    // Row 1 is job 12. The menu is asked for at a point inside that row's label.
    L().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    RECT r{};
    ASSERT_TRUE(L().GetItemRect(1, &r, LVIR_LABEL));
    admin::MenuChoice m = list->ContextMenuAt(POINT{r.left + 2, (r.top + r.bottom) / 2});
    EXPECT_EQ(m.menu, admin::kMenuJob);
    // For job 12, hold and save are the greyed commands.
    EXPECT_EQ(m.greyed, (std::vector<int>{admin::kCmdJobHold, admin::kCmdJobSave}));
    EXPECT_EQ(list->ContextObject(), Dev("PRT/P1")->FindJob("12"));

    sim->ClearTranscript();
    // The command acts on the context job 12. WaitForBatch lets the batch reach the simulator
    // before the transcript is read.
    ASSERT_TRUE(list->OnCommand(admin::kCmdJobContinue));
    doc->Database()->WaitForBatch();
    EXPECT_EQ(sim->Transcript(), std::vector<std::string>{"SETJ PRT/P1/12 R"});
    sim->ClearTranscript();
    // The tree command acts on the selected device P1, and its line is in the transcript without a
    // wait.
    ASSERT_TRUE(tree->OnCommand(admin::kCmdDeviceHoldKey));
    EXPECT_EQ(sim->Transcript(), std::vector<std::string>{"SETP PRT/P1 H"});
}

TEST_F(AdminViews, JobPropertiesTryTheMissingTemplateAndChangeNothing)
{
    Start(2057);
    tree->SelectDevice(*Dev("PRT/P1"));
    int opened = 0;
    // The hook counts any dialog that opens and cancels it; the test expects none.
    tsltest::SeamGuard modal(SetModalHook, [&](CDialog& dlg) {
        ++opened;
        dlg.OnCancel();
    });
    // Without a context object the command does nothing.
    EXPECT_FALSE(list->OnCommand(admin::kCmdJobProperties));
    RECT r{};
    ASSERT_TRUE(L().GetItemRect(0, &r, LVIR_LABEL));
    list->ContextMenuAt(POINT{r.left + 2, (r.top + r.bottom) / 2});
    ASSERT_EQ(list->ContextObject(), Dev("PRT/P1")->FindJob("11"));
    // Template 140 is not among the resources: the dialog cannot be made.
    admin::CJobPrefsDlg probe;
    probe.jobName = "11";
    EXPECT_EQ(probe.DoModal(), -1);
    EXPECT_EQ(probe.GetTemplateId(), 140u);
    sim->ClearTranscript();
    // Even with job 11 as the context object, the command returns false, opens no dialog and sends
    // nothing.
    EXPECT_FALSE(list->OnCommand(admin::kCmdJobProperties));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(sim->Transcript().empty());
    // The list still holds its three rows.
    EXPECT_EQ(Column(1).size(), 3u);
    // The list goes on working.
    L().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(list->OnCommand(admin::kCmdJobHold));
    doc->Database()->WaitForBatch();
    EXPECT_EQ(sim->Transcript(), std::vector<std::string>{"SETJ PRT/P1/11 H"});
}

TEST(AdminJobPrefs, TextGoesToAndComesFromControl1000)
{
    // Given a template of its own, the dialog exchanges its text with control 1000.
    tsltest::TemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 120, 40, u"Job");
    t.Item(0x81, 1000, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 110, 12, u"");
    t.Item(0x80, IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 65, 22, 50, 14, u"OK");
    const auto bytes = t.Bytes();
    admin::CJobPrefsDlg d;
    d.jobName = "Invoice 7";
    // The dialog is given this template, so DoModal runs instead of failing as it does for
    // template 140.
    ASSERT_TRUE(d.InitModalIndirect(bytes.data(), bytes.size()));
    std::string shown;
    tsltest::SeamGuard modal(SetModalHook, [&](CDialog& dlg) {
        shown = dlg.GetDlgItemText(1000);
        dlg.SetDlgItemText(1000, "Invoice 8");
        dlg.OnOK();
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(shown, "Invoice 7");
    // The text set in the running dialog is copied back into jobName on OK.
    EXPECT_EQ(d.jobName, "Invoice 8");
}

// Mouse events as the user makes them: press on a selected row, move past the drag
// distance (the list starts the drag), then moves and the release go to the frame, which
// holds the mouse.
class AdminDrag : public AdminViews {
protected:
    // The window must be shown, since the drag works on real geometry. A press on the first chosen
    // row and a move two pixels past the start-drag distance make the list start the drag.
    void StartDrag(std::vector<int> rows)
    {
        Start(2057);
        drag = std::make_unique<admin::CJobDrag>(host, *doc, *list, *tree);
        host.drag = drag.get();
        splitter->show();
        ASSERT_TRUE(tsltest::WaitExposed(splitter.get()));
        tree->SelectDevice(*Dev("PRT/P1"));
        for (int r : rows)
            L().SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
        QWidget* viewport = ui::detail::ListViewOf(L())->viewport();
        const QPoint at = RowCentre(rows.front(), viewport);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        const QPoint away = at + QPoint(0, QApplication::startDragDistance() + 2);
        QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        ASSERT_TRUE(drag->IsActive());
        // Clearing here leaves only what the drop sends for Sent to see.
        sim->ClearTranscript();
    }
    // Maps the centre of a row's label from the list control's coordinates into viewport
    // coordinates.
    QPoint RowCentre(int row, QWidget* viewport)
    {
        RECT r{};
        EXPECT_TRUE(L().GetItemRect(row, &r, LVIR_LABEL));
        // Client coordinates of the control include its header.
        const QPoint client((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return viewport->mapFrom(ui::detail::ListViewOf(L()), client);
    }
    // Gives the screen point at the centre of a device's tree item.
    QPoint GlobalOfTreeItem(const char* device)
    {
        RECT r{};
        EXPECT_TRUE(T().GetItemRect(tree->ItemOf(Dev(device)), &r, true));
        return ui::detail::TreeWidgetOf(T())->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // Sends to the splitter, the frame's window. A move carries the left button as held; a release
    // carries no held button.
    void FrameEvent(QEvent::Type type, QPoint global)
    {
        const QPoint local = splitter->mapFromGlobal(global);
        QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(splitter.get(), &e);
    }
    // Waits for the batch so all lines sent by the drop are in the transcript.
    std::vector<std::string> Sent()
    {
        doc->Database()->WaitForBatch();
        return sim->Transcript();
    }
    void TearDown() override
    {
        // The pointer is cleared before the drag is destroyed, so a late mouse message finds no
        // dead object.
        host.drag = nullptr;
        drag.reset();
        AdminViews::TearDown();
    }
    std::unique_ptr<admin::CJobDrag> drag;
};

TEST_F(AdminDrag, OntoAnotherPrinterInTheTreeIsOneBatch)
{
    StartDrag({0, 1});
    // Over the printer the list shows: not allowed, nothing highlighted.
    FrameEvent(QEvent::MouseMove, GlobalOfTreeItem("PRT/P1"));
    EXPECT_EQ(drag->Cursor(), admin::DropCursor::No);
    EXPECT_EQ(T().GetDropHilightItem(), nullptr);
    FrameEvent(QEvent::MouseMove, GlobalOfTreeItem("PRT/P2"));
    EXPECT_EQ(drag->Cursor(), admin::DropCursor::Arrow);
    EXPECT_EQ(T().GetDropHilightItem(), tree->ItemOf(Dev("PRT/P2")));
    Screenshot("admin-drag-en-tree.png");
    FrameEvent(QEvent::MouseButtonRelease, GlobalOfTreeItem("PRT/P2"));
    EXPECT_FALSE(drag->IsActive());
    EXPECT_EQ(T().GetDropHilightItem(), nullptr);
    // Two dragged jobs go out as one batch: CMDB with the count 2, one MOVE per job, then CMDE.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"CMDB 2", "MOVE AO PRT/P1/11 PRT/P2", "MOVE AO PRT/P1/12 PRT/P2", "CMDE"}));
}

TEST_F(AdminDrag, InsideTheQueueBeforeARowAndToTheEnd)
{
    StartDrag({2});
    QWidget* viewport = ui::detail::ListViewOf(L())->viewport();
    const QPoint onRow0 = viewport->mapToGlobal(RowCentre(0, viewport));
    FrameEvent(QEvent::MouseMove, onRow0);
    // Over row 0 the drop would insert before it, and that row is highlighted.
    EXPECT_EQ(drag->Cursor(), admin::DropCursor::InsertBefore);
    EXPECT_TRUE(L().GetItemState(0, LVIS_DROPHILITED));
    // Over a selected row: refused, the highlight goes.
    FrameEvent(QEvent::MouseMove, viewport->mapToGlobal(RowCentre(2, viewport)));
    EXPECT_EQ(drag->Cursor(), admin::DropCursor::No);
    EXPECT_FALSE(L().GetItemState(0, LVIS_DROPHILITED));
    FrameEvent(QEvent::MouseMove, onRow0);
    FrameEvent(QEvent::MouseButtonRelease, onRow0);
    EXPECT_FALSE(L().GetItemState(0, LVIS_DROPHILITED));
    // Job 13 is moved before job 11, the job of the row it was dropped on.
    EXPECT_EQ(Sent(), std::vector<std::string>{"MOVE BJ PRT/P1/13 11"});

    // Row 0 dragged below the rows: to the end. Dropped on another window: nothing.
    sim->ClearTranscript();
    // Row 2 is deselected and row 0 selected; Begin(0) starts a drag without a press and a move.
    L().SetItemState(2, 0, LVIS_SELECTED);
    L().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(drag->Begin(0));
    // Five pixels above the viewport's bottom lies below the last row, which means the end of the
    // queue.
    const QPoint below = viewport->mapToGlobal(QPoint(20, viewport->height() - 5));
    FrameEvent(QEvent::MouseMove, below);
    EXPECT_EQ(drag->Cursor(), admin::DropCursor::Append);
    FrameEvent(QEvent::MouseButtonRelease, below);
    EXPECT_EQ(Sent(), std::vector<std::string>{"MOVE A PRT/P1/11"});
    sim->ClearTranscript();
    ASSERT_TRUE(drag->Begin(0));
    // A release well outside the splitter ends the drag and sends nothing.
    FrameEvent(QEvent::MouseButtonRelease, splitter->mapToGlobal(QPoint(-50, -50)));
    EXPECT_FALSE(drag->IsActive());
    EXPECT_TRUE(Sent().empty());
}

} // namespace
