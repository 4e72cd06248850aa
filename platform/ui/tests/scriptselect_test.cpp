// A list row picked by a UI script is picked as a user's click picks it.
#include "platform/ui/controls/listctrl.h"
#include "platform/ui/automation/uiscript.h"
#include "testing/temp_root.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace tsl;
using namespace tsl::ui;

namespace {

void ClickRow(CListCtrl& list, int row, Qt::KeyboardModifiers modifiers)
{
    QAbstractItemView* view = list.view();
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
    host.Attach(top, true);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 300}, &host, 1024));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    for (const char* name : {"a", "b", "c", "d", "e"})
        list.InsertItem(list.GetItemCount(), name);
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    ClickRow(list, 4, Qt::NoModifier);
    ASSERT_EQ(list.GetSelectedItems(), std::vector<int>{4});

    tsltest::TempDir dir;
    const auto transcript = dir.path() / "transcript.txt";
    std::vector<UiScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseUiScript("wait window \"Rows\"\nselect 1024 \"b\"\n", steps, error)) << error;
    StartUiScript(steps, transcript.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tsltest::ReadFile(transcript).find("\nend\n") != std::string::npos; }, 20000))
        << tsltest::ReadFile(transcript);
    EXPECT_EQ(list.GetSelectedItems(), std::vector<int>{1});

    ClickRow(list, 3, Qt::ShiftModifier);
    EXPECT_EQ(list.GetSelectedItems(), (std::vector<int>{1, 2, 3}));
}

} // namespace
