// The counted wait cursor: nested and concurrent stretches of work, and the cursor that the
// GUI thread shows while any of them runs.
#include "platform/ui/framework/waitcursor.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace tsl::ui;

namespace {

// True only when an override cursor exists and its shape is the wait cursor; the null check comes
// first so shape() is never called on nothing.
bool WaitShown()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

TEST(WaitCursor, NestedStretchesKeepTheCursorUntilTheOuterEnds)
{
    // The count is read through free functions, so the test first requires that nothing is still
    // counted.
    ASSERT_FALSE(IsWaiting());
    {
        CWaitCursor outer;
        EXPECT_TRUE(WaitShown()); // on the GUI thread at once
        {
            CWaitCursor inner;
            EXPECT_EQ(WaitCursorCount(), 2);
        }
        EXPECT_TRUE(IsWaiting());
        EXPECT_TRUE(WaitShown());
    }
    EXPECT_FALSE(IsWaiting());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WaitCursor, AStretchOnAnotherThreadShowsTheCursorOnTheGuiThread)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The worker holds a wait cursor until the GUI thread sets release under the mutex, so the
    // cursor stays up while the GUI thread checks it.
    std::thread worker([&] {
        CWaitCursor wait;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    });
    // The cursor for another thread's stretch appears only once the GUI thread runs its event
    // loop, so the test polls instead of checking at once.
    EXPECT_TRUE(tsltest::QtWaitUntil([] { return WaitShown(); }));
    EXPECT_TRUE(IsWaiting());
    {
        const std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_FALSE(IsWaiting());
    // Taking the cursor down also goes through the event loop, so it is awaited after the count
    // has already dropped to zero.
    EXPECT_TRUE(tsltest::QtWaitUntil([] { return QApplication::overrideCursor() == nullptr; }));
}

TEST(WaitCursor, ManyThreadsCountInAndOutToNothing)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Six threads each do 500 begin and end pairs. They spin on go, so all start together and
    // their counting overlaps as much as possible.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 500; ++i) {
                BeginWaitCursor();
                EndWaitCursor();
            }
        });
    // The GUI thread takes its wait cursor before setting go, so the count never reaches zero
    // while the threads run, and 1 is left at the end.
    CWaitCursor held; // the GUI thread holds one throughout
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(WaitCursorCount(), 1);
    // Processing events lets any queued cursor changes from the threads take effect before the
    // cursor is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(WaitShown());
}

TEST(WaitCursor, AnEndWithoutABeginIsIgnored)
{
    // An end with nothing counted leaves the count at 0, not -1, so a later single begin gives 1.
    EndWaitCursor();
    EXPECT_EQ(WaitCursorCount(), 0);
    CWaitCursor one;
    EXPECT_EQ(WaitCursorCount(), 1);
}

} // namespace
