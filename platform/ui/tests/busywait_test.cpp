// Busy waits of the window thread: timers, posted messages and painting go on, a window's
// close waits for the end of the wait.
#include "platform/ui/framework/busywait.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tsl;
using namespace tsl::ui;

namespace {

inline constexpr UINT kPoked = WM_USER + 77;

// A shown top-level window that counts what reaches it.
struct Probe : CWnd {
    Probe()
    {
        AttachWidget(*this, new QWidget, true);
        WidgetOf(this)->resize(100, 60);
        AddMessage(kPoked, [this](WPARAM, LPARAM) -> LRESULT {
            ++posted;
            return 0;
        });
    }
    void OnTimer(UINT_PTR) override
    {
        ++timers;
        PostMessage(kPoked);
        Invalidate();
    }
    void OnPaint() override { ++paints; }
    void OnClose() override { ++closes; }
    int timers = 0;
    int posted = 0;
    int paints = 0;
    int closes = 0;
};

// Waits `slices` slices of 10 ms on the window thread, serving between them.
void BusyFor(CBusyWait& busy, int slices)
{
    for (int i = 0; i < slices; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        busy.Serve();
    }
}

TEST(BusyWait, TimersPostedMessagesAndPaintingAreServed)
{
    Probe probe;
    probe.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&probe)));
    probe.SetTimer(1, 10);
    const int paintsBefore = probe.paints;
    {
        CBusyWait busy;
        EXPECT_TRUE(CBusyWait::Active());
        BusyFor(busy, 30);
        EXPECT_GT(probe.timers, 0);
        EXPECT_GT(probe.posted, 0);
        EXPECT_GT(probe.paints, paintsBefore);
    }
    EXPECT_FALSE(CBusyWait::Active());
    probe.KillTimer(1);
}

TEST(BusyWait, ACloseDuringTheWaitFollowsItsEndOnce)
{
    Probe probe;
    probe.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&probe)));
    {
        CBusyWait outer;
        {
            CBusyWait inner;
            WidgetOf(&probe)->close();
            WidgetOf(&probe)->close();
            BusyFor(inner, 3);
        }
        // Still inside the outer wait: the close waits on.
        BusyFor(outer, 3);
        EXPECT_EQ(probe.closes, 0);
    }
    QApplication::processEvents();
    EXPECT_EQ(probe.closes, 1);
    // Without a wait, a close is handled at once.
    WidgetOf(&probe)->close();
    EXPECT_EQ(probe.closes, 2);
}

TEST(BusyWait, OffTheWindowThreadItIsNoWait)
{
    std::atomic<bool> active{true};
    std::thread([&] {
        CBusyWait busy;
        busy.Serve();
        active = CBusyWait::Active();
    }).join();
    EXPECT_FALSE(active);
    EXPECT_FALSE(CBusyWait::Active());
}

} // namespace
