// Waiting in the window tests: Qt's own waits run the event loop while they wait, but give up
// after 5 seconds by default, too short on a loaded machine. These take the tests' one limit.
#pragma once
#include "testing/wait.h"

#include <QTest>
#include <QWidget>

#include <utility>

namespace tsltest {

inline constexpr int kQtWaitMs = int(kWaitLimit.count());

// Runs the event loop until `done` holds or the limit has passed; whether it held.
template <class Pred>
bool QtWaitUntil(Pred&& done)
{
    return QTest::qWaitFor(std::forward<Pred>(done), kQtWaitMs);
}

// Whether the window came on screen (exposed) or became the active one within the limit.
inline bool WaitExposed(QWidget* window)
{
    return QTest::qWaitForWindowExposed(window, kQtWaitMs);
}

inline bool WaitActive(QWidget* window)
{
    return QTest::qWaitForWindowActive(window, kQtWaitMs);
}

} // namespace tsltest
