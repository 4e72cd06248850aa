#include "platform/ui/framework/waitcursor.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QThread>

namespace tsl::ui {

namespace {

bool g_shown = false; // GUI thread only: whether our override cursor is on

// Brings the override cursor in line with the count; GUI thread. A cursor that something
// else (a message box) changed while the count is up becomes the hourglass again.
void Apply()
{
    const bool want = IsWaiting();
    if (want && !g_shown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        g_shown = true;
    } else if (want && g_shown) {
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() != Qt::WaitCursor)
            QApplication::changeOverrideCursor(Qt::WaitCursor);
    } else if (!want && g_shown) {
        QApplication::restoreOverrideCursor();
        g_shown = false;
    }
}

void Changed()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication*>(app))
        return; // no windows: the count is all there is
    if (QThread::currentThread() == app->thread())
        Apply();
    else
        QMetaObject::invokeMethod(app, &Apply, Qt::QueuedConnection);
}

// The layer is the cursor's one listener from the moment it is loaded.
[[maybe_unused]] const bool g_listening = [] {
    SetWaitCursorListener(&Changed);
    return true;
}();

} // namespace

} // namespace tsl::ui
