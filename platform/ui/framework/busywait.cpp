/*
 * Counts the window thread's nested busy waits in the shared BusyWaitDepth. The constructor raises
 * it, and the destructor lowers it and posts the deferred closes once it reaches zero. On any
 * other thread, every method does nothing.
 */
#include "platform/ui/framework/busywait.h"

#include "platform/ui/core/wnd_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace tsl::ui {

namespace {
// This is false before a QCoreApplication exists, so waits made then are neither counted nor
// served.
bool OnWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

CBusyWait::CBusyWait()
{
    if (OnWindowThread())
        ++BusyWaitDepth();
}

CBusyWait::~CBusyWait()
{
    if (OnWindowThread() && --BusyWaitDepth() == 0)
        PostDeferredCloses();
}

void CBusyWait::Serve()
{
    if (OnWindowThread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool CBusyWait::Active()
{
    return OnWindowThread() && BusyWaitDepth() > 0;
}

} // namespace tsl::ui
