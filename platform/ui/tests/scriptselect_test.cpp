// A list row picked by a UI script is picked as a user's click picks it.
#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/automation/uiscript.h"
#include "testing/temp_root.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace tsl;
using namespace tsl::ui;

namespace {

void ClickRow(CListCtrl& list, int row, Qt::KeyboardModifiers modifiers)
{
    QAbstractItemView* view = ui::detail::ListViewOf(list);
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, r.center());
}

// After a click elsewhere, a row that a script selects is where a Shift click's selection
// starts, as after a click on that row.
TEST(UiScriptSelect, APickedListRowAnchorsAShiftClick)
{
    auto* top = new QWidget;
    top->setWindowTitle(QStringLiteral("Rows"));
    top->resize(420, 320);
    CWnd host;
    AttachWidget(host, top, true);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 300}, &host, 1024));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    for (const char* name : {"a", "b", "c", "d", "e"})
        list.InsertItem(list.GetItemCount(), name);
    top->show();
    ASSERT_TRUE(tsltest::WaitExposed(top));
    ClickRow(list, 4, Qt::NoModifier);
    ASSERT_EQ(list.GetSelectedItems(), std::vector<int>{4});

    tsltest::TempDir dir;
    const auto transcript = dir.path() / "transcript.txt";
    std::vector<UiScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseUiScript("wait window \"Rows\"\nselect 1024 \"b\"\n", steps, error)) << error;
    StartUiScript(steps, transcript.string());
    ASSERT_TRUE(tsltest::QtWaitUntil([&] {
        return tsltest::ReadFile(transcript).find("\nend\n") != std::string::npos;
    })) << tsltest::ReadFile(transcript);
    EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{1});

    ClickRow(list, 3, Qt::ShiftModifier);
    EXPECT_EQ(list.GetSelectedItems(), (std::vector<int>{1, 2, 3}));
}

// The five rows "a" to "e" in a shown list control 1024 of a window "Rows".
struct Rows {
    Rows()
    {
        top = new QWidget;
        top->setWindowTitle(QStringLiteral("Rows"));
        top->resize(420, 320);
        AttachWidget(host, top, true);
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 300}, &host, 1024);
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
        for (const char* name : {"a", "b", "c", "d", "e"})
            list.InsertItem(list.GetItemCount(), name);
        top->show();
    }
    ::testing::AssertionResult Run(const std::string& script)
    {
        std::vector<UiScriptStep> steps;
        std::string error;
        if (!ParseUiScript("wait window \"Rows\"\n" + script, steps, error))
            return ::testing::AssertionFailure() << error;
        const auto transcript = dir.path() / ("transcript" + std::to_string(++runs) + ".txt");
        StartUiScript(steps, transcript.string());
        if (!tsltest::QtWaitUntil([&] { return tsltest::ReadFile(transcript).find("\nend\n") != std::string::npos; }))
            return ::testing::AssertionFailure() << tsltest::ReadFile(transcript);
        return ::testing::AssertionSuccess();
    }
    QWidget* top = nullptr;
    CWnd host;
    CListCtrl list;
    tsltest::TempDir dir;
    int runs = 0;
};

// Whatever came before, a script's `select` of "b" starts the next Shift selection at "b":
// also after a Shift key of the script (Qt then believes Shift held) and while Shift is held.
TEST(UiScriptSelect, APickedRowAnchorsTheNextShiftSelectionWhateverCameBefore)
{
    enum class Then { ShiftClickD, ShiftDown };
    struct Case {
        const char* name;
        const char* before; // script steps before the select
        bool holdShift;     // Shift held down around the select
        Then then;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {"a click before", "", false, Then::ShiftClickD, {1, 2, 3}},
        {"a click before, then Shift+Down", "", false, Then::ShiftDown, {1, 2}},
        {"a Shift key of the script before",
         "select 1024 \"e\"\nkey \"Shift+Up\"\n",
         false,
         Then::ShiftClickD,
         {1, 2, 3}},
        {"a Shift key of the script, then Shift+Down",
         "select 1024 \"e\"\nkey \"Shift+Up\"\n",
         false,
         Then::ShiftDown,
         {1, 2}},
        {"Shift held", "", true, Then::ShiftClickD, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows r;
        ASSERT_TRUE(tsltest::WaitExposed(r.top));
        ClickRow(r.list, 4, Qt::NoModifier);
        if (*c.before) {
            ASSERT_TRUE(r.Run(c.before));
        }
        if (c.holdShift)
            QTest::keyPress(ui::detail::ListViewOf(r.list), Qt::Key_Shift, Qt::ShiftModifier);
        ASSERT_TRUE(r.Run("select 1024 \"b\"\n"));
        if (c.holdShift)
            QTest::keyRelease(ui::detail::ListViewOf(r.list), Qt::Key_Shift, Qt::NoModifier);
        EXPECT_EQ(r.list.GetSelectedItems(), std::vector<int>{1});
        if (c.then == Then::ShiftClickD)
            ClickRow(r.list, 3, Qt::ShiftModifier);
        else
            QTest::keyClick(ui::detail::ListViewOf(r.list), Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(r.list.GetSelectedItems(), c.selected);
    }
}

} // namespace
