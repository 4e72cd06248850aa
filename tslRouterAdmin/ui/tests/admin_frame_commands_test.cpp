// The administrator's commands as a user gives them: keys of each language, context menus,
// dragging jobs onto a printer, and the help of F1 and the right click.
#include "tslRouterAdmin/ui/tests/admin_frame_fixture.h"

namespace {

using namespace adminframetest;

// A job command by its key in each language reaches the router as its line.
struct KeyCase {
    // The frame is opened in this language before the key is pressed, so the same key can mean
    // different commands.
    LANGID language;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* sent; // empty: nothing
};

// Gives readable parameter names in gtest output, for example the language followed by "Ctrl+H".
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.language << " " << QKeySequence(int(c.modifiers) | int(c.key)).toString().toStdString();
}

class AdminKeys : public AdminFrame, public ::testing::WithParamInterface<KeyCase> {};

// After connecting, row 2 of printer PRT/P1 is selected and the list is waited on until it is the
// active view, so the key reaches the view's accelerators. The transcript is cleared just before
// the key, and the CMDB/CMDE bracket lines are dropped, so only the command itself is compared.
TEST_P(AdminKeys, SendTheJobCommandOfTheLanguage)
{
    const KeyCase c = GetParam();
    WriteSettings();
    Open(c.language);
    Connect();
    ASSERT_TRUE(Doc().Database()->IsConnected());
    ShowJobsOf("PRT/P1");
    SelectRows({2});
    Activate();
    List().Control().SetFocus();
    ASSERT_TRUE(Eventually(
        [&] { return frame->GetActiveView() && frame->GetActiveView()->GetViewWnd() == &List().Control(); }));
    router->ClearTranscript();
    QTest::keyClick(ui::detail::ListViewOf(List().Control()), c.key, c.modifiers);
    const auto sent = Without(Without(Sent(), "CMDB"), "CMDE");
    // An empty `sent` means the key must send nothing at all in that language.
    if (*c.sent)
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    else
        EXPECT_TRUE(sent.empty());
}

// Row 2 is job PRT/P1/13. Ctrl+W sends the "R" line only in German and Ctrl+R only in English,
// each being inert in the other language. Ctrl+E in German and Ctrl+B in English both send the
// same MOVE. Shift+F10 sends nothing.
INSTANTIATE_TEST_SUITE_P(BothLanguages, AdminKeys,
                         ::testing::Values(KeyCase{1031, Qt::Key_H, Qt::ControlModifier, "SETJ PRT/P1/13 H"},
                                           KeyCase{1031, Qt::Key_W, Qt::ControlModifier, "SETJ PRT/P1/13 R"},
                                           KeyCase{1031, Qt::Key_R, Qt::ControlModifier, ""},
                                           KeyCase{2057, Qt::Key_R, Qt::ControlModifier, "SETJ PRT/P1/13 R"},
                                           KeyCase{2057, Qt::Key_W, Qt::ControlModifier, ""},
                                           KeyCase{1031, Qt::Key_E, Qt::ControlModifier, "MOVE A PRT/P1/13"},
                                           KeyCase{2057, Qt::Key_B, Qt::ControlModifier, "MOVE A PRT/P1/13"},
                                           KeyCase{2057, Qt::Key_T, Qt::ControlModifier, "MOVE BJ PRT/P1/13 11"},
                                           KeyCase{1031, Qt::Key_S, Qt::ControlModifier, "SETJ PRT/P1/13 S"},
                                           KeyCase{2057, Qt::Key_Delete, Qt::NoModifier, "SETJ PRT/P1/13 D"},
                                           KeyCase{2057, Qt::Key_F10, Qt::ShiftModifier, ""}));

// The drag as the user makes it: press on a selected row, move past the drag distance,
// then moves and the release reach the frame, which holds the mouse.
class AdminFrameDrag : public AdminFrame {
protected:
    // Presses on the first given row, then moves straight down past the platform's drag distance.
    // The frame must then hold an active drag. The transcript is cleared last, so the checks see
    // only the drop's lines.
    void Begin(std::vector<int> rows)
    {
        WriteSettings();
        Open(2057);
        Connect();
        ShowJobsOf("PRT/P1");
        SelectRows(rows);
        QWidget* viewport = ui::detail::ListViewOf(List().Control())->viewport();
        const QPoint at = RowCentre(rows.front());
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        // Two pixels beyond `startDragDistance` ensure the move is strictly past the threshold
        // rather than on it.
        const QPoint away = at + QPoint(0, QApplication::startDragDistance() + 2);
        QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        ASSERT_NE(frame->Drag(), nullptr);
        ASSERT_TRUE(frame->Drag()->IsActive());
        router->ClearTranscript();
    }
    // Takes the centre of the row's label rectangle and maps it into the viewport, because the
    // list's mouse events are delivered to its viewport.
    QPoint RowCentre(int row)
    {
        RECT r{};
        EXPECT_TRUE(List().Control().GetItemRect(row, &r, LVIR_LABEL));
        const QPoint client((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return ui::detail::ListViewOf(List().Control())
            ->viewport()
            ->mapFrom(ui::detail::ListViewOf(List().Control()), client);
    }
    // Returns global coordinates, since once dragging starts the moves and the release are sent to
    // the frame, not the tree.
    QPoint TreeItemCentre(const char* device)
    {
        RECT r{};
        EXPECT_TRUE(Tree().Control().GetItemRect(Tree().ItemOf(Dev(device)), &r, true));
        return ui::detail::TreeWidgetOf(Tree().Control())
            ->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // Mirrors how Qt reports a drag. A move has no triggering button but the left button held,
    // while the release is triggered by the left button with none still held.
    void FrameMouse(QEvent::Type type, QPoint global)
    {
        QWidget* w = WidgetOf(frame);
        const QPoint local = w->mapFromGlobal(global);
        QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

// Rows 0 and 1 are jobs 11 and 12. Dropping them on PRT/P2 must give two MOVE AO lines inside a
// single CMDB bracket, and the drag image must be gone afterwards.
TEST_F(AdminFrameDrag, TwoJobsOntoAnotherPrinterAreOneBatch)
{
    Begin({0, 1});
    const ui::detail::DragImageState image = ui::detail::GetDragImageState();
    EXPECT_TRUE(image.dragging);
    EXPECT_EQ(image.size, QSize(32, 32));
    EXPECT_EQ(image.hotSpot, QPoint(-16, 0));
    const QPoint target = TreeItemCentre("PRT/P2");
    FrameMouse(QEvent::MouseMove, target);
    EXPECT_EQ(frame->Drag()->Cursor(), admin::DropCursor::Arrow);
    EXPECT_EQ(Tree().Control().GetDropHilightItem(), Tree().ItemOf(Dev("PRT/P2")));
    // The screenshot is taken only when the variable is set and non-empty, so ordinary runs skip
    // it.
    if (const char* dir = std::getenv("TSL_SCREENSHOT_DIR"); dir && *dir)
        Shot(*frame, "admin-frame-drag-en");
    FrameMouse(QEvent::MouseButtonRelease, target);
    const auto sent = Sent();
    EXPECT_EQ(Without(Without(sent, "CMDB"), "CMDE"),
              (std::vector<std::string>{"MOVE AO PRT/P1/11 PRT/P2", "MOVE AO PRT/P1/12 PRT/P2"}));
    // Exactly one line starting with CMDB means both moves travelled as one batch.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("CMDB", 0) == 0; }), 1);
    EXPECT_FALSE(frame->Drag()->IsActive());
    EXPECT_FALSE(ui::detail::GetDragImageState().dragging);
    EXPECT_EQ(Tree().Control().GetDropHilightItem(), nullptr);
    // The router's MOVE events take the two jobs out of the list.
    EXPECT_TRUE(Eventually([&] { return Column(4) == std::vector<std::string>{"Report"}; }));
}

// A drop on the printer whose jobs are shown shows the No cursor during the move. The release
// sends nothing but still ends the drag and its image.
TEST_F(AdminFrameDrag, ADropOnTheShownPrinterSendsNothing)
{
    Begin({0});
    const QPoint own = TreeItemCentre("PRT/P1");
    FrameMouse(QEvent::MouseMove, own);
    EXPECT_EQ(frame->Drag()->Cursor(), admin::DropCursor::No);
    FrameMouse(QEvent::MouseButtonRelease, own);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(frame->Drag()->IsActive());
    EXPECT_FALSE(ui::detail::GetDragImageState().dragging);
}

// With the help file not found, the first F1 answered No shows one German box and neither opens
// the picker nor calls help. Answered Yes, the picker asks for a .chm and the topic opens from the
// chosen full path, which is then kept.
TEST_F(AdminFrame, F1AsksForAMissingHelpFileAndOpensTheTopic)
{
    Open(1031);
    const std::string chosen = (tmp_.path() / "picked.chm").string();
    tsltest::WriteFile(chosen, "@topic 131175 Main\n<p>Main</p>\n");
    std::vector<PickerRequest> asked;
    SetPickerSeam([&](const PickerRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return chosen;
    });
    answer = IDNO;
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Kann die Hilfedatei '"), std::string::npos);
    EXPECT_TRUE(help.calls.empty());
    EXPECT_TRUE(asked.empty());
    // Asked again, the user looks for it: the full path is kept.
    answer = IDYES;
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultExt, "chm");
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(help.calls[0].file, chosen);
    EXPECT_EQ(admin::ResolvedHelpFile(), chosen);
    // Resolved once, no question any more.
    ASSERT_TRUE(frame->RunCommand(admin::kCmdHelp));
    // Two boxes in total means the third F1 asked nothing: the resolved path was reused, and only
    // the help call count grew.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(help.calls.size(), 2u);
}

// What's this help of a dialog over the picker's template: F1 and the right click's menu.
class RecordingTracker final : public MenuTracker {
public:
    // Records the text of the menu's first item and returns `choose` as the picked command id,
    // without showing anything.
    UINT Track(CMenu& menu, UINT, POINT, CWnd*) override
    {
        std::string text;
        menu.GetMenuString(0, text, MF_BYPOSITION);
        shown.push_back(text);
        return choose;
    }
    UINT choose = 1;
    std::vector<std::string> shown;
};

// A plain dialog over the picker's template gets what's-this help, and its help file is set
// directly so no question box appears. F1 on the tree and the right-click menu's single entry each
// give one WM_HELP call, with the tree id as its own help id. A label gives none.
TEST_F(AdminFrame, DialogsAnswerF1AndRightClicksWithWhatsThisHelp)
{
    Open(1031);
    const std::string file = (tmp_.path() / "tslRouterAdmin.chm").string();
    tsltest::WriteFile(file, "@popup 1020\nDer Baum\n");
    admin::SetAppHelpPath(file);
    RecordingTracker tracker;
    SetMenuTracker(&tracker);
    CDialog picker(IDD_OBJTREE, frame);
    admin::AttachDialogHelp(picker, {});
    SetModalHook([&](CDialog& dlg) {
        CWnd* treeCtl = dlg.GetDlgItem(IDC_OBJTREE);
        ASSERT_NE(treeCtl, nullptr);
        HELPINFO info;
        info.iCtrlId = IDC_OBJTREE;
        info.hItemHandle = treeCtl->GetSafeHwnd();
        dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        // A label has no help id and no tab stop: nothing.
        for (CWnd* c = dlg.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
            if (c->GetDlgCtrlID() == 0xFFFF || c->GetDlgCtrlID() == -1) {
                HELPINFO label;
                label.iCtrlId = -1;
                label.hItemHandle = c->GetSafeHwnd();
                dlg.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&label));
                break;
            }
        RECT r{};
        treeCtl->GetWindowRect(&r);
        // WM_CONTEXTMENU carries screen coordinates, so the centre of the tree's window rectangle
        // is sent with the dialog as the clicked window.
        dlg.SendMessage(WM_CONTEXTMENU, WPARAM(dlg.GetSafeHwnd()),
                        MAKELPARAM(WORD((r.left + r.right) / 2), WORD((r.top + r.bottom) / 2)));
        dlg.EndDialog(IDCANCEL);
    });
    picker.DoModal();
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HH_TP_HELP_WM_HELP);
    EXPECT_EQ(help.calls[0].file, file);
    EXPECT_EQ(help.calls[0].pairs, (std::vector<std::pair<DWORD, DWORD>>{{IDC_OBJTREE, IDC_OBJTREE}}));
    EXPECT_EQ(tracker.shown, std::vector<std::string>{"&Was ist das?"});
    EXPECT_EQ(help.calls[1].command, HH_TP_HELP_WM_HELP);
    EXPECT_TRUE(boxes.empty());
}

// The context menus as a right click opens them: which menu, what is grey, and the choice
// reaching the router from the view that was clicked.
class ChoosingTracker final : public MenuTracker {
public:
    // Collects the ids of greyed items, skipping id 0 as separators have no command. It counts how
    // often a menu was shown and returns `choose` as if the user picked it.
    UINT Track(CMenu& menu, UINT, POINT, CWnd*) override
    {
        greyed.clear();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            if (const UINT id = menu.GetMenuItemID(i); id && (menu.GetMenuState(UINT(i), MF_BYPOSITION) & MF_GRAYED))
                greyed.push_back(int(id));
        ++shown;
        return choose;
    }
    UINT choose = 0;
    int shown = 0;
    std::vector<int> greyed;
};

struct MenuCase {
    int row;
    std::vector<int> greyed;
    int choose;
    const char* sent;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << "row" << c.row << " " << c.choose;
}

class AdminJobMenu : public AdminFrame, public ::testing::WithParamInterface<MenuCase> {};

// Selects one job row and right-clicks its label centre in global coordinates. The greyed ids are
// compared as sorted sets, so menu order does not matter, and the chosen command must send exactly
// one line.
TEST_P(AdminJobMenu, GreysWhatCannotApplyAndSendsTheChoice)
{
    const MenuCase c = GetParam();
    WriteSettings();
    Open(1031);
    Connect();
    ShowJobsOf("PRT/P1");
    SelectRows({c.row});
    ChoosingTracker tracker;
    tracker.choose = UINT(c.choose);
    SetMenuTracker(&tracker);
    RECT r{};
    ASSERT_TRUE(List().Control().GetItemRect(c.row, &r, LVIR_LABEL));
    const QPoint at =
        ui::detail::ListViewOf(List().Control())->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    router->ClearTranscript();
    frame->ShowContextMenu(false, POINT{at.x(), at.y()});
    EXPECT_EQ(tracker.shown, 1);
    std::vector<int> greyed = tracker.greyed, expected = c.greyed;
    std::sort(greyed.begin(), greyed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(greyed, expected);
    EXPECT_EQ(Without(Without(Sent(), "CMDB"), "CMDE"), std::vector<std::string>{c.sent});
}

// Row 0 (job 11) greys Top and Continue and sends "H" for Hold. Row 2 (job 13) greys End and Hold
// and sends "R" for Continue.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdminJobMenu,
    ::testing::Values(MenuCase{0, {admin::kCmdJobTop, admin::kCmdJobContinue}, admin::kCmdJobHold, "SETJ PRT/P1/11 H"},
                      MenuCase{
                          2, {admin::kCmdJobEnd, admin::kCmdJobHold}, admin::kCmdJobContinue, "SETJ PRT/P1/13 R"}));

// The Gateways node is found by its text among the root's children. The right click on it comes
// from the tree view, so the `true` argument selects the tree's menu.
TEST_F(AdminFrame, RightClickOnTheGatewaysHoldsAllGateways)
{
    WriteSettings();
    Open(2057);
    Connect();
    ChoosingTracker tracker;
    tracker.choose = admin::kCmdHoldAllGateways;
    SetMenuTracker(&tracker);
    CtslObject* gateways = nullptr;
    for (HTREEITEM i = Tree().Control().GetChildItem(Tree().Control().GetRootItem()); i;
         i = Tree().Control().GetNextSiblingItem(i))
        if (Tree().Control().GetItemText(i) == "Gateways")
            gateways = Tree().ObjectOf(i);
    ASSERT_NE(gateways, nullptr);
    RECT r{};
    ASSERT_TRUE(Tree().Control().GetItemRect(Tree().ItemOf(gateways), &r, true));
    const QPoint at =
        ui::detail::TreeWidgetOf(Tree().Control())->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    router->ClearTranscript();
    frame->ShowContextMenu(true, POINT{at.x(), at.y()});
    EXPECT_EQ(tracker.shown, 1);
    // G1 is held already: releasing all would send, holding all has nothing to do.
    EXPECT_TRUE(Sent().empty());
    tracker.choose = admin::kCmdReleaseAllGateways;
    frame->ShowContextMenu(true, POINT{at.x(), at.y()});
    EXPECT_EQ(Sent(), std::vector<std::string>{"SETP GWY/G1 R"});
}

} // namespace
