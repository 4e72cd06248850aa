// The desktop around the windows: screens and their work areas, where a top-level window
// is, the sizes it may take, the system's colours and its beep.
#include "platform/ui/core/wnd.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd_p.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tsl::ui {

std::vector<CRect> WorkAreas()
{
    std::vector<CRect> areas;
    // Without a GUI application (none at all, or only a core one) the list is empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return areas;
    // The primary screen's work area comes first, at index 0, and the other screens follow in Qt's
    // order.
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back(FromQt(primary->availableGeometry()));
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary)
            areas.push_back(FromQt(s->availableGeometry()));
    return areas;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    const QWidget* w = WidgetOf(hwnd);
    if (!w || !placement)
        return FALSE;
    // A maximized or minimized window reports normalGeometry, the rectangle it returns to; any
    // other window reports its current geometry. The minimized and maximized positions are always
    // given as (-1, -1), and flags as 0.
    const bool away = w->isMaximized() || w->isMinimized();
    placement->flags = 0;
    placement->showCmd = w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = FromQt(away ? w->normalGeometry() : w->geometry());
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !placement)
        return FALSE;
    const RECT& r = placement->rcNormalPosition;
    // An empty or inverted rectangle leaves the geometry alone, so an all-zero rectangle changes
    // only the state.
    if (r.right > r.left && r.bottom > r.top)
        w->setGeometry(ToQt(r));
    // The show command sets the state; a window not shown yet keeps it until it shows.
    switch (int(placement->showCmd)) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    // Minimizing clears the maximized bit and maximizing clears the minimized one, so at most one
    // of them is set. Any other command, such as SW_SHOWNORMAL, clears both, and SW_HIDE hides
    // without touching the state.
    case SW_MINIMIZE: w->setWindowState((w->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized); break;
    case SW_SHOWMAXIMIZED: w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); break;
    default: w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)); break;
    }
    return TRUE;
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    return ::tsl::ui::GetWindowPlacement(m_hWnd, placement);
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement)
{
    return ::tsl::ui::SetWindowPlacement(m_hWnd, placement);
}

// Lets the window's WM_GETMINMAXINFO handler change the widget's size limits. The current Qt
// minimum and maximum are offered, and each pair is applied only when the handler changed either
// of its coordinates. Minimums below zero become zero, and maximums are clamped to
// 0..QWIDGETSIZE_MAX. Child widgets are skipped.
void AskTrackSizes(CWnd& wnd)
{
    QWidget* w = WidgetOf(&wnd);
    if (!w || !w->isWindow())
        return;
    MINMAXINFO info{};
    info.ptMinTrackSize = POINT{w->minimumWidth(), w->minimumHeight()};
    info.ptMaxTrackSize = POINT{w->maximumWidth(), w->maximumHeight()};
    const MINMAXINFO before = info;
    wnd.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (info.ptMinTrackSize.x != before.ptMinTrackSize.x || info.ptMinTrackSize.y != before.ptMinTrackSize.y)
        w->setMinimumSize(std::max<int>(info.ptMinTrackSize.x, 0), std::max<int>(info.ptMinTrackSize.y, 0));
    if (info.ptMaxTrackSize.x != before.ptMaxTrackSize.x || info.ptMaxTrackSize.y != before.ptMaxTrackSize.y)
        w->setMaximumSize(std::clamp<int>(info.ptMaxTrackSize.x, 0, QWIDGETSIZE_MAX),
                          std::clamp<int>(info.ptMaxTrackSize.y, 0, QWIDGETSIZE_MAX));
}

COLORREF GetSysColor(int index)
{
    // Without a QApplication, the colours come from a default-constructed palette.
    QPalette p;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        p = QApplication::palette();
    QColor c;
    switch (index) {
    case COLOR_WINDOW: c = p.color(QPalette::Base); break;
    case COLOR_WINDOWTEXT: c = p.color(QPalette::Text); break;
    case COLOR_HIGHLIGHT: c = p.color(QPalette::Highlight); break;
    case COLOR_HIGHLIGHTTEXT: c = p.color(QPalette::HighlightedText); break;
    case COLOR_BTNFACE: c = p.color(QPalette::Button); break;
    case COLOR_GRAYTEXT: c = p.color(QPalette::Disabled, QPalette::Text); break;
    case COLOR_BTNTEXT: c = p.color(QPalette::ButtonText); break;
    // Any index not listed gives 0, that is black.
    default: return 0;
    }
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

BOOL MessageBeep(UINT)
{
    // Without a QApplication nothing sounds and the call returns FALSE.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return FALSE;
    QApplication::beep();
    return TRUE;
}

} // namespace tsl::ui
