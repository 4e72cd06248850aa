// The frame with its menu, accelerators, toolbar, status bar, progress control and splitter
// built from the sample module's resources; command routing and command-UI updates; the
// menu tracker; dragging a row onto the tree with the mouse captured; the document template.
#include "platform/ui/controls/dragdrop.h"
#include "platform/ui/controls/dragdrop_p.h"
#include "platform/ui/controls/imagelist_p.h"
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/controls/treectrl_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/frame.h"
#include "platform/ui/framework/frame_p.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/ui/tests/sample/sample.h"

#include "platform/locale.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "testing/wait.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include "testing/ui_language.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tsl;
using namespace tsl::ui;

namespace {

using UiLanguage = tsltest::ScopedUiLanguage;

// Where a person finds the pictures of the windows (TSL_SCREENSHOT_DIR), if anywhere.
void Screenshot(QWidget* w, const std::string& name)
{
    // Pictures are written only when TSL_SCREENSHOT_DIR is set and not empty. The directory is
    // created if needed, and each picture is saved as name.png inside it.
    const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    std::filesystem::create_directories(dir);
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// A list view that appends each command it handles to commands, so a test can see which handler
// ran. ID_JOB_DELETE's update handler enables the command from deleteEnabled, which is how a test
// disables the Delete key.
class JobList : public CListView {
public:
    JobList()
    {
        AddCommand(ID_JOB_HOLD, [this] { commands.push_back(ID_JOB_HOLD); });
        AddCommand(ID_JOB_RELEASE, [this] { commands.push_back(ID_JOB_RELEASE); });
        AddCommand(ID_JOB_DELETE, [this] { commands.push_back(ID_JOB_DELETE); });
        AddUpdateCommandUI(ID_JOB_DELETE, [this](CCmdUI* ui) { ui->Enable(deleteEnabled); });
    }
    // Counted in initialUpdates, which the template test expects to be 1. It fills two columns
    // with four rows whose job names run from "job0.ps" to "job3.ps".
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
        InsertColumn(0, "Status", LVCFMT_LEFT, 90);
        InsertColumn(1, "Jobname", LVCFMT_LEFT, 140);
        const char* names[] = {"Bereit", "Angehalten", "Druckt", "Bereit/Gesichert"};
        for (int i = 0; i < 4; ++i) {
            InsertItem(i, names[i]);
            SetItemText(i, 1, ("job" + std::to_string(i) + ".ps").c_str());
        }
        // Odd rows get a grey background and even rows white; row 1 also gets blue text. Other
        // fields keep ListItemColors' defaults.
        SetItemColorCallback([](int row, int, DWORD_PTR) {
            ListItemColors c;
            c.back = row % 2 ? RGB(230, 230, 230) : RGB(255, 255, 255);
            if (row == 1)
                c.text = RGB(10, 10, 180);
            return c;
        });
    }
    std::vector<UINT> commands;
    bool deleteEnabled = true;
    int initialUpdates = 0;
};

// A tree with a root, a "PRT" node under it and two printer leaves. Only the leaves get item data
// (1 and 2), and the drag test uses nonzero data to decide which items take a drop.
class DeviceTree : public CTreeView {
public:
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        root = InsertItem("Router Nord", 0, 0);
        printers = InsertItem("PRT", 1, 1, root);
        p1 = InsertItem("Laser 1", 2, 2, printers);
        p2 = InsertItem("Laser 2", 2, 2, printers);
        SetItemData(p1, 1);
        SetItemData(p2, 2);
        Expand(root, TVE_EXPAND);
        Expand(printers, TVE_EXPAND);
        // Items whose data is 2 are drawn red; all others use the default colour.
        SetItemColorCallback([](HTREEITEM, DWORD_PTR d) { return d == 2 ? RGB(200, 0, 0) : CLR_DEFAULT; });
    }
    HTREEITEM root = nullptr, printers = nullptr, p1 = nullptr, p2 = nullptr;
    int initialUpdates = 0;
};

// A document that counts OnNewDocument and SaveModified calls. allowClose is SaveModified's
// answer, which decides whether WM_CLOSE may close the frame.
class Doc : public CDocument {
public:
    BOOL OnNewDocument() override
    {
        ++newDocs;
        SetTitle("Router Nord");
        // The title is set before the base call.
        return CDocument::OnNewDocument();
    }
    BOOL SaveModified() override
    {
        ++saveAsked;
        return allowClose;
    }
    int newDocs = 0;
    int saveAsked = 0;
    bool allowClose = true;
};

class MainFrame : public CFrameWnd {
public:
    MainFrame()
    {
        // The connect command's update handler drives both enable state and text from
        // connectEnabled and connectText, which the grey-state test changes.
        AddCommand(ID_CONNECT, [this] { commands.push_back(ID_CONNECT); });
        AddUpdateCommandUI(ID_CONNECT, [this](CCmdUI* ui) {
            ui->Enable(connectEnabled);
            ui->SetText(connectText);
        });
        // The frame records ID_JOB_HOLD offset by 100000, so a test can tell its handler from the
        // list's; it only runs when the active view has no handler.
        AddCommand(ID_JOB_HOLD, [this] { commands.push_back(ID_JOB_HOLD + 100000); }); // only if the view does not
    }
    // The toolbar is created from IDR_MAINFRAME, and the status bar gets two panes: the
    // ID_SEPARATOR pane and the IDS_BANNER string. Any failure returns -1 and stops the frame's
    // creation. The frame is made dockable before DockControlBar places the toolbar.
    int OnCreate(LPCREATESTRUCT cs) override
    {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        if (!toolbar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS) ||
            !toolbar.LoadToolBar(IDR_MAINFRAME))
            return -1;
        const UINT indicators[] = {ID_SEPARATOR, IDS_BANNER};
        if (!status.Create(this) || !status.SetIndicators(indicators, 2))
            return -1;
        toolbar.EnableDocking(CBRS_ALIGN_ANY);
        EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&toolbar);
        return 0;
    }
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        // The frame is resized before the splitter is built so the panes have room. The one row
        // then holds the tree in column 0 and the job list in column 1.
        resize(550, 350);
        if (!splitter.CreateStatic(this, 1, 2))
            return FALSE;
        // Each view is built through the creation context, which is how both end up attached to
        // the template's document.
        if (!splitter.CreateView(
                0, 0, [] { return new DeviceTree; }, SIZE{200, 200}, context) ||
            !splitter.CreateView(
                0, 1, [] { return new JobList; }, SIZE{200, 200}, context))
            return FALSE;
        splitter.SetRowInfo(0, 100, 50);
        // Column 0 starts at treeWidth with a 50-pixel minimum, so a width saved in the profile
        // can be passed in through Open.
        splitter.SetColumnInfo(0, treeWidth, 50);
        splitter.SetColumnInfo(1, 250, 50);
        splitter.RecalcLayout();
        return TRUE;
    }
    void OnGetMinMaxInfo(MINMAXINFO* info) override
    {
        // A minimum track size of 150x100, which the template test expects as the window's
        // minimumSize.
        info->ptMinTrackSize.x = 150;
        info->ptMinTrackSize.y = 100;
    }
    void resize(int w, int h) { WidgetOf(this)->resize(w, h); }
    // Panes are looked up by position; dynamic_cast yields null if the pane holds another type.
    DeviceTree* tree() { return dynamic_cast<DeviceTree*>(splitter.GetPane(0, 0)); }
    JobList* list() { return dynamic_cast<JobList*>(splitter.GetPane(0, 1)); }

    CToolBar toolbar;
    CStatusBar status;
    CSplitterWnd splitter;
    std::vector<UINT> commands;
    bool connectEnabled = true;
    std::string connectText = "Verbinden...\tAlt+O";
    int treeWidth = 200;
};

// An application whose ID_APP_ABOUT handler only counts calls in about, so routing to the
// application can be observed.
class App : public CWinApp {
public:
    App() : CWinApp("tslRouterAdmin")
    {
        AddCommand(ID_APP_ABOUT, [this] { ++about; });
    }
    int about = 0;
};

class FrameTest : public ::testing::Test {
protected:
    // Builds a new single-document template under the given UI language and opens an empty
    // document, creating the document, a MainFrame with the given treeWidth, and its views. The
    // language guard lives until Open returns, so resources load in that language. The test then
    // waits until the frame is exposed and makes it the active window.
    void Open(LANGID lang = 1031, int treeWidth = 200)
    {
        UiLanguage ui(lang);
        tmpl_ = std::make_unique<CSingleDocTemplate>(
            IDR_MAINFRAME, [] { return std::make_unique<Doc>(); },
            [treeWidth] {
                auto f = std::make_unique<MainFrame>();
                f->treeWidth = treeWidth;
                return f;
            });
        ASSERT_NE(tmpl_->OpenDocumentFile(nullptr), nullptr);
        frame_ = static_cast<MainFrame*>(tmpl_->GetFrame());
        ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(frame_)));
        QApplication::setActiveWindow(WidgetOf(frame_));
        WidgetOf(frame_)->activateWindow();
    }
    // Resetting the template ends the document and its frame. m_pMainWnd is cleared afterwards so
    // the app is not left pointing at the gone frame.
    void TearDown() override
    {
        tmpl_.reset();
        app_.m_pMainWnd = nullptr;
    }
    QMainWindow* window() const { return qobject_cast<QMainWindow*>(WidgetOf(frame_)); }

    // root_ is declared before app_, so it is constructed first and destroyed last.
    tsltest::TempRoot root_;
    App app_;
    std::unique_ptr<CSingleDocTemplate> tmpl_;
    MainFrame* frame_ = nullptr;
};

TEST_F(FrameTest, TemplateBuildsDocumentFrameAndViews)
{
    Open();
    auto* doc = static_cast<Doc*>(tmpl_->GetDocument());
    EXPECT_EQ(doc->newDocs, 1);
    EXPECT_EQ(doc->GetTitle(), "Router Nord");
    ASSERT_NE(frame_->tree(), nullptr);
    ASSERT_NE(frame_->list(), nullptr);
    EXPECT_EQ(frame_->tree()->initialUpdates, 1);
    EXPECT_EQ(frame_->list()->initialUpdates, 1);
    EXPECT_EQ(frame_->tree()->GetDocument(), doc);
    EXPECT_EQ(frame_->list()->GetDocument(), doc);
    EXPECT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(app_.m_pMainWnd, frame_);
    // The tree, made first in column 0, is the active view after opening.
    EXPECT_EQ(frame_->GetActiveView(), frame_->tree());
    EXPECT_EQ(window()->minimumSize(), QSize(150, 100));
    Screenshot(window(), "frame-de");
}

// The first WM_CLOSE asks SaveModified, gets false, and the window survives. The second is allowed
// and destroys it; saveAsked counts both.
TEST_F(FrameTest, CloseAsksTheDocumentAndMayBeRefused)
{
    Open();
    auto* doc = static_cast<Doc*>(tmpl_->GetDocument());
    doc->allowClose = false;
    frame_->SendMessage(WM_CLOSE);
    EXPECT_EQ(doc->saveAsked, 1);
    EXPECT_TRUE(frame_->IsWindow());
    doc->allowClose = true;
    frame_->SendMessage(WM_CLOSE);
    EXPECT_EQ(doc->saveAsked, 2);
    EXPECT_FALSE(frame_->IsWindow());
}

// One accelerator case: the language, the key, its modifiers and the command expected to run.
struct AccelCase {
    LANGID lang;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    UINT expected; // 0: nothing
};

class FrameAccelerators : public FrameTest, public ::testing::WithParamInterface<AccelCase> {};

// The list takes focus and becomes the active view so its handlers get the first chance. The
// commands of list and frame are joined, so any command run by either shows up, and an extra or
// doubled one fails.
TEST_P(FrameAccelerators, KeysOfTheLanguagesTableRunTheirCommands)
{
    const AccelCase c = GetParam();
    Open(c.lang);
    JobList* list = frame_->list();
    list->SetFocus();
    frame_->SetActiveView(list);
    QTest::keyClick(WidgetOf(list), c.key, c.mods);
    std::vector<UINT> ran = list->commands;
    ran.insert(ran.end(), frame_->commands.begin(), frame_->commands.end());
    if (c.expected)
        EXPECT_EQ(ran, std::vector<UINT>{c.expected});
    else
        EXPECT_TRUE(ran.empty());
}

// Each language has its own table. Release is Ctrl+W under 1031 and Ctrl+R under 2057, and the
// other language's key runs nothing. Ctrl+H, Alt+O and plain Delete check one entry each.
INSTANTIATE_TEST_SUITE_P(BothLanguages, FrameAccelerators,
                         ::testing::Values(AccelCase{1031, Qt::Key_W, Qt::ControlModifier, ID_JOB_RELEASE},
                                           AccelCase{1031, Qt::Key_R, Qt::ControlModifier, 0},
                                           AccelCase{2057, Qt::Key_R, Qt::ControlModifier, ID_JOB_RELEASE},
                                           AccelCase{2057, Qt::Key_W, Qt::ControlModifier, 0},
                                           AccelCase{1031, Qt::Key_H, Qt::ControlModifier, ID_JOB_HOLD},
                                           AccelCase{2057, Qt::Key_O, Qt::AltModifier, ID_CONNECT},
                                           AccelCase{1031, Qt::Key_Delete, Qt::NoModifier, ID_JOB_DELETE}));

TEST_F(FrameTest, KeypadEnterFiresTheAcceleratorsOfEnter)
{
    // Plain Return and keypad Enter both match the VK_RETURN entry and run hold. Keypad Enter with
    // Ctrl matches the FCONTROL entry and runs delete.
    Open();
    JobList* list = frame_->list();
    list->SetFocus();
    frame_->SetActiveView(list);
    ASSERT_TRUE(frame_->SetAccelerators({AccelEntry{FVIRTKEY, WORD(VK_RETURN), WORD(ID_JOB_HOLD)},
                                         AccelEntry{BYTE(FVIRTKEY | FCONTROL), WORD(VK_RETURN), WORD(ID_JOB_DELETE)}}));
    QTest::keyClick(WidgetOf(list), Qt::Key_Return);
    QTest::keyClick(WidgetOf(list), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(WidgetOf(list), Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(list->commands, (std::vector<UINT>{ID_JOB_HOLD, ID_JOB_HOLD, ID_JOB_DELETE}));
}

// With the list active, its handler takes ID_JOB_HOLD and the frame's never runs.
TEST_F(FrameTest, CommandsGoToTheActiveViewThenFrameThenApplication)
{
    Open();
    JobList* list = frame_->list();
    frame_->SetActiveView(list);
    EXPECT_TRUE(frame_->RunCommand(ID_JOB_HOLD));
    EXPECT_EQ(list->commands, std::vector<UINT>{ID_JOB_HOLD});
    EXPECT_TRUE(frame_->commands.empty());
    // The tree has no handler: the frame's runs.
    frame_->SetActiveView(frame_->tree());
    // With the tree active, which has no handler, the frame's handler runs and records 100000 +
    // ID_JOB_HOLD.
    frame_->RunCommand(ID_JOB_HOLD);
    EXPECT_EQ(frame_->commands, std::vector<UINT>{ID_JOB_HOLD + 100000});
    // Neither view nor frame handles ID_APP_ABOUT, so it reaches the application.
    frame_->RunCommand(ID_APP_ABOUT);
    EXPECT_EQ(app_.about, 1);
}

TEST_F(FrameTest, DisabledCommandDoesNotRunFromKeysAndShowsGrey)
{
    Open();
    JobList* list = frame_->list();
    frame_->SetActiveView(list);
    list->deleteEnabled = false;
    frame_->connectEnabled = false;
    frame_->connectText = "Verbinden (nein)";
    // UpdateCommandUI runs each update handler and applies Enable and SetText to every action
    // bound to the command.
    frame_->UpdateCommandUI();
    const auto connect = CommandActions(*frame_, ID_CONNECT);
    ASSERT_EQ(connect.size(), 2u); // the menu item and the tool button
    for (QAction* a : connect) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_EQ(a->text(), "Verbinden (nein)");
    }
    list->SetFocus();
    // No UpdateCommandUI call comes between the two presses, so the key path checks the update
    // handler as the key arrives. Disabled, Delete runs nothing; enabled again, the next press
    // runs it.
    QTest::keyClick(WidgetOf(list), Qt::Key_Delete);
    EXPECT_TRUE(list->commands.empty());
    list->deleteEnabled = true;
    QTest::keyClick(WidgetOf(list), Qt::Key_Delete);
    EXPECT_EQ(list->commands, std::vector<UINT>{ID_JOB_DELETE});
    // The bar toggles show their bars' state as a check.
    frame_->RunCommand(ID_VIEW_TOOLBAR);
    frame_->UpdateCommandUI();
    EXPECT_FALSE(frame_->toolbar.IsWindowVisible());
    for (QAction* a : CommandActions(*frame_, ID_VIEW_TOOLBAR))
        EXPECT_FALSE(a->isChecked());
}

// The menu marked HELP stands at the right edge of the bar, the others from the left.
TEST_F(FrameTest, TheHelpMenuStandsAtTheRightEdgeOfTheMenuBar)
{
    // The menu bar needs the 700-pixel width before positions mean anything, so the test processes
    // events until the bar is wider than 600.
    Open(2057);
    window()->resize(700, 400);
    window()->show();
    QMenuBar* bar = window()->menuBar();
    ASSERT_TRUE(tsltest::WaitUntil([&] {
        QApplication::processEvents();
        return bar->width() > 600;
    }));
    const QList<QAction*> tops = bar->actions();
    ASSERT_EQ(tops.size(), 5);
    const QRect file = bar->actionGeometry(tops[0]);
    const QRect view = bar->actionGeometry(tops[2]);
    const QRect help = bar->actionGeometry(tops[4]);
    EXPECT_LT(file.left(), 12);
    EXPECT_GT(view.right(), file.right());
    EXPECT_GE(help.right(), bar->width() - 12);
    // Help's left edge lies more than 300 pixels past View's right edge, so it sits at the right
    // rather than following View.
    EXPECT_GT(help.left(), view.right() + 300);
    Screenshot(window(), "frame-help-right-en");
}

TEST_F(FrameTest, MenuBarAndToolbarComeFromTheResources)
{
    Open(2057);
    QList<QAction*> tops = window()->menuBar()->actions();
    ASSERT_EQ(tops.size(), 5); // the four menus, and the separator that puts Help on the right
    EXPECT_EQ(tops[0]->text(), "&File");
    EXPECT_TRUE(tops[3]->isSeparator());
    EXPECT_EQ(tops[4]->text(), "&Help");
    auto* bar = qobject_cast<QToolBar*>(WidgetOf(&frame_->toolbar));
    ASSERT_NE(bar, nullptr);
    // Three items: ID_CONNECT, a separator whose id reads 0, and the about button.
    ASSERT_EQ(frame_->toolbar.GetCount(), 3);
    EXPECT_EQ(frame_->toolbar.GetItemID(0), UINT(ID_CONNECT));
    EXPECT_EQ(frame_->toolbar.GetItemID(1), 0u);
    QAction* about = ButtonAction(frame_->toolbar, ID_APP_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->icon().isNull());
    // Triggering the tool button's action routes ID_APP_ABOUT to the application, as the menu item
    // does.
    about->trigger();
    EXPECT_EQ(app_.about, 1);
    Screenshot(window(), "frame-en");
}

TEST_F(FrameTest, BarStateRoundTripsThroughTheProfile)
{
    Open();
    // The registry key is set on the app before SaveBarState, which writes through the app's
    // profile.
    app_.SetRegistryKey("Zelvant Datentechnik\\tessaline");
    frame_->ShowControlBar(&frame_->toolbar, FALSE);
    frame_->SaveBarState("Settings\\DockState");
    std::vector<BYTE> blob;
    // The bar state is stored as the binary value "State" under the given section.
    ASSERT_TRUE(app_.GetProfileBinary("Settings\\DockState", "State", blob));
    EXPECT_FALSE(blob.empty());
    tmpl_.reset();
    Open();
    // A freshly opened frame shows the toolbar; only LoadBarState hides it again.
    EXPECT_TRUE(frame_->toolbar.IsWindowVisible());
    ASSERT_TRUE(frame_->LoadBarState("Settings\\DockState"));
    EXPECT_FALSE(frame_->toolbar.IsWindowVisible());
    // A damaged blob changes nothing.
    const BYTE junk[] = {1, 2, 3};
    // Three junk bytes in place of the saved state make LoadBarState return FALSE and leave the
    // visibility as it was.
    app_.WriteProfileBinary("Settings\\DockState", "State", junk, 3);
    frame_->ShowControlBar(&frame_->toolbar, TRUE);
    EXPECT_FALSE(frame_->LoadBarState("Settings\\DockState"));
    EXPECT_TRUE(frame_->toolbar.IsWindowVisible());
}

// The status bar is a bar of the frame as the toolbar is: each keeps its own hidden state
// through the bar state, whatever the other's.
TEST_F(FrameTest, BarStateKeepsTheStatusBarBesideTheToolbar)
{
    struct Case {
        bool toolbar, status;
    };
    // All four combinations of shown and hidden. Each round saves, reopens and reloads, so one
    // bar's state is never read from the other's.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}, Case{true, true}}) {
        Open();
        app_.SetRegistryKey("Zelvant Datentechnik\\tessaline");
        // The window is shown before the toggles, in both the first and the reopened frame.
        window()->show();
        if (!c.toolbar)
            frame_->RunCommand(ID_VIEW_TOOLBAR);
        if (!c.status)
            frame_->RunCommand(ID_VIEW_STATUS_BAR);
        frame_->SaveBarState("Settings\\DockState");
        // Besides the blob, the status bar's state is written as the int "StatusBar", 1 shown and
        // 0 hidden. The -1 default would reveal a missing value.
        EXPECT_EQ(app_.GetProfileInt("Settings\\DockState", "StatusBar", -1), c.status ? 1 : 0);
        tmpl_.reset();
        Open();
        window()->show();
        ASSERT_TRUE(frame_->LoadBarState("Settings\\DockState"));
        EXPECT_EQ(bool(frame_->toolbar.IsWindowVisible()), c.toolbar) << c.toolbar << c.status;
        EXPECT_EQ(bool(frame_->status.IsWindowVisible()), c.status) << c.toolbar << c.status;
        frame_->UpdateCommandUI();
        for (QAction* a : CommandActions(*frame_, ID_VIEW_STATUS_BAR))
            EXPECT_EQ(a->isChecked(), c.status);
        // The template is dropped at the end of each round so the next Open builds a new frame.
        tmpl_.reset();
    }
}

TEST_F(FrameTest, StatusPanesAndAProgressControlOnPaneZero)
{
    Open();
    CStatusBar& status = frame_->status;
    ASSERT_EQ(status.GetCount(), 2);
    // Pane 1 holds the IDS_BANNER string.
    EXPECT_EQ(status.GetPaneText(1), "tessaline – Router");
    RECT pane0, pane1;
    status.GetItemRect(0, &pane0);
    status.GetItemRect(1, &pane1);
    EXPECT_LE(pane0.right, pane1.left);
    const int bannerWidth = WidgetOf(&status)->fontMetrics().horizontalAdvance(QString::fromUtf8("tessaline – Router"));
    // Pane 1 is sized to the banner: at least its advance width and less than 40 pixels more. Pane
    // 0 stretches over the rest.
    EXPECT_GE(pane1.right - pane1.left, bannerWidth);
    EXPECT_LT(pane1.right - pane1.left, bannerWidth + 40);
    // Pane 0 takes the rest of the bar.
    EXPECT_GT(pane0.right - pane0.left, WidgetOf(&status)->width() / 2);

    // Pane 0's text only sets the room kept on the left. The progress control starts that text's
    // advance width plus 10 pixels into pane 0, and the pane keeps its text.
    const char* sizing = "%d von %d       ";
    status.SetPaneText(0, sizing);
    const int shift = WidgetOf(&status)->fontMetrics().horizontalAdvance(sizing) + 10;
    CProgressCtrl progress;
    RECT r = pane0;
    r.left += shift;
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, r, &status, 1));
    progress.SetPos(0);
    // The position is set to 0 before the range becomes 0..3 with step 1.
    progress.SetRange32(0, 3);
    progress.SetStep(1);
    // StepIt returns the position before the step, so the first call returns 0 and leaves 1. Two
    // more steps reach the upper bound, 3.
    EXPECT_EQ(progress.StepIt(), 0);
    int lo = -1, hi = -1;
    progress.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(progress.GetPos(), 1);
    const QRect g = WidgetOf(&progress)->geometry();
    EXPECT_EQ(g.left(), pane0.left + shift);
    EXPECT_EQ(g.top(), pane0.top);
    // The control is a child of the status bar and placed in its coordinates: its geometry equals
    // pane 0's top-left plus the shift.
    EXPECT_EQ(WidgetOf(&progress)->parentWidget(), WidgetOf(&status));
    EXPECT_EQ(status.GetPaneText(0), sizing);
    Screenshot(window(), "frame-progress");
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 3);
}

TEST_F(FrameTest, SplitterKeepsTheFirstColumnAndTheLastTakesTheRest)
{
    Open();
    CSplitterWnd& s = frame_->splitter;
    int cur = 0, min = 0;
    // Column 0 reads back the 200 and 50 that OnCreateClient set.
    s.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 200);
    EXPECT_EQ(min, 50);
    auto* split = qobject_cast<QSplitter*>(WidgetOf(&s));
    int last = 0;
    s.GetColumnInfo(1, last, min);
    // Column 1 takes the rest: 200 + handle width + column 1 equals the splitter's width, both
    // before and after the frame grows to 700.
    EXPECT_EQ(200 + split->handleWidth() + last, split->width());
    frame_->resize(700, 400);
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return split->width() > 600; }));
    s.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 200);
    s.GetColumnInfo(1, last, min);
    EXPECT_EQ(200 + split->handleWidth() + last, split->width());
    int high = 0;
    s.GetRowInfo(0, high, min);
    // With a single row, its height is the splitter's whole height.
    EXPECT_EQ(high, split->height());
}

TEST_F(FrameTest, LayoutRoundTripShowsNoDrift)
{
    // The registry key is set before Open here, so the profile values below go to that key from
    // the start.
    app_.SetRegistryKey("Zelvant Datentechnik\\tessaline");
    Open();
    frame_->MoveWindow(60, 70, 640, 380);
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return WidgetOf(frame_)->width() == 640; }));
    frame_->splitter.SetColumnInfo(0, 230, 50);
    frame_->splitter.RecalcLayout();
    // Writes the window rectangle as four ints and column 0's width as TWidth.
    auto save = [&] {
        RECT r;
        frame_->GetWindowRect(&r);
        app_.WriteProfileInt("Settings", "Left", r.left);
        app_.WriteProfileInt("Settings", "Top", r.top);
        app_.WriteProfileInt("Settings", "Right", r.right);
        app_.WriteProfileInt("Settings", "Bottom", r.bottom);
        int w = 0, m = 0;
        frame_->splitter.GetColumnInfo(0, w, m);
        app_.WriteProfileInt("Settings", "TWidth", w);
    };
    save();
    // Two rounds of reopen, restore and save again. Each must read back 60,70 at 640x380 with a
    // 230-pixel column, so repeated saving and restoring does not drift.
    for (int round = 0; round < 2; ++round) {
        tmpl_.reset();
        // TWidth goes in through Open, because column 0's width is set while the frame builds its
        // client. Position and size are applied afterwards with MoveWindow. Width and height are
        // Right minus Left and Bottom minus Top. The defaults apply only when nothing was saved.
        Open(1031, int(app_.GetProfileInt("Settings", "TWidth", 200)));
        const int left = int(app_.GetProfileInt("Settings", "Left", 50));
        const int top = int(app_.GetProfileInt("Settings", "Top", 50));
        frame_->MoveWindow(left, top, int(app_.GetProfileInt("Settings", "Right", 600)) - left,
                           int(app_.GetProfileInt("Settings", "Bottom", 400)) - top);
        ASSERT_TRUE(tsltest::QtWaitUntil([&] { return WidgetOf(frame_)->width() == 640; }));
        RECT r;
        frame_->GetWindowRect(&r);
        int w = 0, m = 0;
        frame_->splitter.GetColumnInfo(0, w, m);
        EXPECT_EQ(r.left, 60) << round;
        EXPECT_EQ(r.top, 70) << round;
        EXPECT_EQ(r.right - r.left, 640) << round;
        EXPECT_EQ(r.bottom - r.top, 380) << round;
        EXPECT_EQ(w, 230) << round;
        save();
    }
}

// A tracker that records what it was shown and picks a command.
class PickingTracker : public MenuTracker {
public:
    // Records the flags, point and owner it was shown with, plus each item's id and grey state by
    // position, then returns pick. A pick of 0 means nothing was chosen.
    UINT Track(CMenu& menu, UINT flags, POINT screen, CWnd* owner) override
    {
        shownFlags = flags;
        at = screen;
        this->owner = owner;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const UINT id = menu.GetMenuItemID(i);
            grey.push_back((menu.GetMenuState(UINT(i), MF_BYPOSITION) & MF_GRAYED) != 0);
            ids.push_back(id);
        }
        return pick;
    }
    UINT pick = 0;
    UINT shownFlags = 0;
    POINT at;
    CWnd* owner = nullptr;
    std::vector<UINT> ids;
    std::vector<bool> grey;
};

TEST_F(FrameTest, ContextMenuGreyStatesAndChosenCommandReachTheOwner)
{
    Open();
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDM_CONTEXT));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // EnableMenuItem returns the previous state. Hold was enabled and release grey in the
    // resource; afterwards hold is grey and release enabled, as the tracker then sees.
    EXPECT_EQ(popup->EnableMenuItem(ID_JOB_HOLD, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(popup->EnableMenuItem(ID_JOB_RELEASE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED); // grey in the resource
    PickingTracker tracker;
    tracker.pick = ID_JOB_DELETE;
    // While the guard lives, TrackPopupMenu hands the menu to this tracker.
    tsltest::SeamGuard scope(SetMenuTracker, &tracker);
    JobList* list = frame_->list();
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 300, 200, list));
    EXPECT_EQ(tracker.ids, (std::vector<UINT>{ID_JOB_HOLD, ID_JOB_RELEASE, ID_JOB_DELETE}));
    EXPECT_EQ(tracker.grey, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(tracker.at.x, 300);
    EXPECT_EQ(tracker.owner, list);
    // The command arrives after the menu, as a posted message.
    EXPECT_TRUE(list->commands.empty());
    // Without TPM_RETURNCMD the chosen command reaches the owner as a posted message. It is absent
    // right after the call and arrives once events run.
    EXPECT_TRUE(tsltest::QtWaitUntil([&] { return !list->commands.empty(); }));
    EXPECT_EQ(list->commands, std::vector<UINT>{ID_JOB_DELETE});

    // Returning the command tells the owner nothing.
    tracker.pick = ID_JOB_HOLD;
    // With TPM_RETURNCMD the chosen id is the return value and nothing is posted; processing
    // events leaves the list's commands as they were.
    EXPECT_EQ(UINT(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, 1, 1, list)), UINT(ID_JOB_HOLD));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->commands, std::vector<UINT>{ID_JOB_DELETE});
    // Nothing chosen.
    tracker.pick = 0;
    // With nothing chosen, the call returns FALSE.
    EXPECT_FALSE(popup->TrackPopupMenu(TPM_RIGHTBUTTON, 1, 1, list));
}

TEST_F(FrameTest, DragARowOntoATreeItemWithTheMouseCaptured)
{
    Open();
    JobList* list = frame_->list();
    DeviceTree* tree = frame_->tree();
    CImageList images;
    // One 32x32 all-white image, masked on white, is the drag image.
    images.Create(32, 32, ILC_MASK, 1, 0);
    QImage white(32, 32, QImage::Format_ARGB32);
    white.fill(Qt::white);
    ui::detail::AddStrip(images, white, RGB(255, 255, 255));
    const HCURSOR arrow = LoadStandardCursor(IDC_ARROW);
    const HCURSOR no = LoadStandardCursor(IDC_NO);
    std::vector<std::string> log;
    HTREEITEM dropped = nullptr;

    // The list's begin-drag notification logs the row, then starts the drag image with hotspot
    // (-16,0). It captures the mouse to the frame, so later moves and the release go to the
    // frame's handlers rather than to the list.
    list->AddNotifyReflect(LVN_BEGINDRAG, [&](NMHDR* hdr, LRESULT* result) {
        log.push_back("begin " + std::to_string(reinterpret_cast<NMLISTVIEW*>(hdr)->iItem));
        images.BeginDrag(0, POINT{-16, 0});
        CImageList::DragEnter(nullptr, POINT{0, 0});
        SetCapture(frame_->m_hWnd);
        *result = 0;
    });
    // Frame client coordinates from lParam are turned into screen coordinates for the tree hit
    // test and the drag image.
    auto screenOf = [&](LPARAM lParam) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        frame_->ClientToScreen(&pt);
        return pt;
    };
    // Each move moves the drag image and hides it while the highlight changes. An item takes the
    // drop only if the hit is on the item and its data is nonzero. Root and "PRT" therefore clear
    // the highlight and show the no cursor, and the leaves show the arrow.
    frame_->AddMessage(WM_MOUSEMOVE, [&](WPARAM, LPARAM lParam) -> LRESULT {
        const POINT pt = screenOf(lParam);
        CImageList::DragMove(pt);
        CImageList::DragShowNolock(FALSE);
        HCURSOR cursor = no;
        if (WindowFromPoint(pt) == tree->m_hWnd) {
            POINT client = pt;
            tree->ScreenToClient(&client);
            UINT flags = 0;
            HTREEITEM item = tree->HitTest(client, &flags);
            const bool device = item && (flags & TVHT_ONITEM) && tree->GetItemData(item) != 0;
            tree->SelectDropTarget(device ? item : nullptr);
            if (device)
                cursor = arrow;
        }
        SetCursor(cursor);
        CImageList::DragShowNolock(TRUE);
        log.push_back(cursor == arrow ? "move arrow" : "move no");
        return 0;
    });
    // Releases the capture and ends the drag image. The highlighted item counts as dropped only
    // when the release is over the tree, and the highlight is cleared either way.
    frame_->AddMessage(WM_LBUTTONUP, [&](WPARAM, LPARAM lParam) -> LRESULT {
        const POINT pt = screenOf(lParam);
        ReleaseCapture();
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
        if (WindowFromPoint(pt) == tree->m_hWnd)
            dropped = tree->GetDropHilightItem();
        tree->SelectDropTarget(nullptr);
        log.push_back("drop");
        return 0;
    });

    // Press on a selected row, move past the drag distance: the list starts the drag.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // Row 2 is selected, pressed, then moved startDragDistance + 4 pixels down, past the
    // threshold, so the list reports a drag of row 2.
    QWidget* vp = ui::detail::ListViewOf(*list)->viewport();
    const QPoint start =
        ui::detail::ListViewOf(*list)->visualRect(ui::detail::ListModelOf(*list)->index(2, 0)).center();
    // Builds a mouse event whose local position is mapped from the global one and delivers it
    // directly to the widget, with the held buttons given explicitly.
    auto send = [](QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, to->mapFromGlobal(global), global, b, bs, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    const QPoint startGlobal = vp->mapToGlobal(start);
    send(vp, QEvent::MouseButtonPress, startGlobal, Qt::LeftButton, Qt::LeftButton);
    send(vp, QEvent::MouseMove, startGlobal + QPoint(0, QApplication::startDragDistance() + 4), Qt::NoButton,
         Qt::LeftButton);
    ASSERT_EQ(log, std::vector<std::string>{"begin 2"});
    EXPECT_EQ(GetCapture(), frame_->m_hWnd);
    EXPECT_TRUE(ui::detail::GetDragImageState().dragging);

    // With the capture, the mouse reaches the frame: over the printer item, then over the root.
    QWidget* tvp = ui::detail::TreeWidgetOf(*tree)->viewport();
    const QPoint overPrinter =
        tvp->mapToGlobal(ui::detail::TreeWidgetOf(*tree)->LabelRect(ui::detail::TreeItemOf(*tree, tree->p2)).center());
    const QPoint overRoot = tvp->mapToGlobal(
        ui::detail::TreeWidgetOf(*tree)->LabelRect(ui::detail::TreeItemOf(*tree, tree->root)).center());
    QWidget* fw = WidgetOf(frame_);
    // Moves go to the frame's widget, where the capture routes them. Over the root, whose data is
    // 0, there is no highlight and the cursor is the no cursor.
    send(fw, QEvent::MouseMove, overRoot, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(tree->GetDropHilightItem(), nullptr);
    EXPECT_EQ(GetCursor(), no);
    send(fw, QEvent::MouseMove, overPrinter, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(tree->GetDropHilightItem(), tree->p2);
    EXPECT_EQ(GetCursor(), arrow);
    const ui::detail::DragImageState moving = ui::detail::GetDragImageState();
    EXPECT_TRUE(moving.visible);
    // The hotspot (-16,0) places the image's top-left 16 pixels right of the mouse.
    EXPECT_EQ(moving.topLeft, overPrinter + QPoint(16, 0));
    EXPECT_FALSE(moving.windowShown); // offscreen: nothing to show
    Screenshot(WidgetOf(frame_), "frame-drag");
    send(fw, QEvent::MouseButtonRelease, overPrinter, Qt::LeftButton, Qt::NoButton);
    // One begin, one move of each kind, and the drop, in that order.
    EXPECT_EQ(log, (std::vector<std::string>{"begin 2", "move no", "move arrow", "drop"}));
    EXPECT_EQ(dropped, tree->p2);
    EXPECT_EQ(tree->GetDropHilightItem(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(ui::detail::GetDragImageState().dragging);
    // After the drop no cursor is set, though the release handler itself sets none.
    EXPECT_EQ(GetCursor(), nullptr);
}

} // namespace
