#include "platform/ui/framework/waitcursor.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace tsl::ui {

namespace {

std::mutex g_lock;
int g_count = 0;
bool g_shown = false; // GUI thread only: whether our override cursor is on

// Brings the override cursor in line with the count; GUI thread.
void Apply()
{
    bool want;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        want = g_count > 0;
    }
    if (want && !g_shown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        g_shown = true;
    } else if (!want && g_shown) {
        QApplication::restoreOverrideCursor();
        g_shown = false;
    }
}

void Changed(bool crossed)
{
    if (!crossed)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication*>(app))
        return; // no windows: the count is all there is
    if (QThread::currentThread() == app->thread())
        Apply();
    else
        QMetaObject::invokeMethod(app, &Apply, Qt::QueuedConnection);
}

} // namespace

void BeginWaitCursor()
{
    bool crossed;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        crossed = ++g_count == 1;
    }
    Changed(crossed);
}

void EndWaitCursor()
{
    bool crossed = false;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        if (g_count > 0)
            crossed = --g_count == 0;
    }
    Changed(crossed);
}

bool IsWaiting()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_count > 0;
}

int WaitCursorCount()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_count;
}

void CWaitCursor::Restore()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !qobject_cast<QApplication*>(app))
        return;
    if (IsWaiting() && g_shown && QApplication::overrideCursor() &&
        QApplication::overrideCursor()->shape() != Qt::WaitCursor)
        QApplication::changeOverrideCursor(Qt::WaitCursor);
}

} // namespace tsl::ui
