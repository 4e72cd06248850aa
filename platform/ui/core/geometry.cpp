// Window state and geometry: enabled, shown, position and size, coordinates, redrawing.
#include "platform/ui/core/wnd_p.h"

#include "platform/ui/core/qtbridge.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace tsl::ui {

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return FALSE;
    // WA_Disabled is the widget's own setting, so a window that is disabled only because an
    // ancestor is still counts as enabled here.
    const bool wasDisabled = w->testAttribute(Qt::WA_Disabled);
    w->setEnabled(enable != FALSE);
    // Sends WM_ENABLE only when the state really changes (disabled to enabled, or enabled to
    // disabled). The return value is the previous disabled state, as on the platform.
    if (wasDisabled == bool(enable))
        SendMessage(WM_ENABLE, WPARAM(enable));
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = WidgetOf(this);
    return w && !w->testAttribute(Qt::WA_Disabled);
}

BOOL CWnd::ShowWindow(int cmd)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return FALSE;
    // isHidden reports the window's own hidden flag, so the result ignores whether its ancestors
    // are shown.
    const BOOL was = !w->isHidden();
    switch (cmd) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // showNormal applies only to top-level windows; a child is just shown.
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        // The attribute stays set for later shows of this widget too.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
        break;
    // Any other command, such as SW_SHOW, simply shows the window.
    default: w->show(); break;
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = WidgetOf(this);
    // isVisible is false while any ancestor is hidden, unlike the isHidden test ShowWindow uses.
    return w && w->isVisible();
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return tsl::ui::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    tsl::ui::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    // The rectangle is converted to position and size; the right and bottom edges are exclusive.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    tsl::ui::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(LPRECT rect) const
{
    tsl::ui::GetClientRect(m_hWnd, rect);
}
void CWnd::ScreenToClient(LPPOINT pt) const
{
    tsl::ui::ScreenToClient(m_hWnd, pt);
}
void CWnd::ClientToScreen(LPPOINT pt) const
{
    tsl::ui::ClientToScreen(m_hWnd, pt);
}

void CWnd::ScreenToClient(LPRECT rect) const
{
    // Both corners are converted separately, so the rectangle keeps its size.
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

BOOL CWnd::BringWindowToTop()
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return FALSE;
    w->raise();
    // Only a top-level window can be activated; a child is only raised among its siblings.
    if (w->isWindow())
        w->activateWindow();
    return TRUE;
}

void CWnd::SetIcon(HICON icon, BOOL)
{
    if (QWidget* w = WidgetOf(this))
        w->setWindowIcon(IconPicture(icon));
}

BOOL CWnd::IsIconic() const
{
    QWidget* w = WidgetOf(this);
    return w && w->isWindow() && w->isMinimized();
}

void CWnd::Invalidate(BOOL)
{
    // update only schedules a repaint; UpdateWindow paints at once.
    if (QWidget* w = WidgetOf(this))
        w->update();
}

void CWnd::UpdateWindow()
{
    if (QWidget* w = WidgetOf(this))
        w->repaint();
}

BOOL CWnd::SetRedraw(BOOL redraw)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return FALSE;
    // While updates are off, the widget's paint requests are ignored; TRUE means only that the
    // window exists.
    w->setUpdatesEnabled(redraw != FALSE);
    return TRUE;
}

CDC* CWnd::GetDC()
{
    return tsl::ui::GetDC(m_hWnd);
}
int CWnd::ReleaseDC(CDC* dc)
{
    return tsl::ui::ReleaseDC(m_hWnd, dc);
}

BOOL IsIconic(HWND hwnd)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    return w && w->IsIconic();
}

// A window its user cannot size (a dialog without a sizing frame has a fixed size here) is
// still sized by its program, as on the platform: the fixed size becomes the new one.
static void ResizeAsProgram(QWidget* w, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Equal minimum and maximum sizes mark a fixed-size top-level window; setFixedSize moves both
    // limits, so the window stays fixed at its new size. Negative sizes were already clamped to 0.
    if (w->isWindow() && w->minimumSize() == w->maximumSize())
        w->setFixedSize(width, height);
    else
        w->resize(width, height);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    // The topmost state is a window flag and applies only to top-level windows. Any insertAfter
    // other than the four special handles leaves the z-order unchanged.
    if (!(flags & SWP_NOZORDER) && w->isWindow() && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool top = insertAfter == HWND_TOPMOST;
        if (bool(w->windowFlags() & Qt::WindowStaysOnTopHint) != top) {
            const bool visible = w->isVisible();
            w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
            // Changing window flags hides the widget in Qt, so a window that was visible is shown
            // again.
            if (visible)
                w->show();
        }
    } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP) {
        w->raise();
    } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_BOTTOM) {
        w->lower();
    }
    // Moving and sizing come before showing and hiding; with both SWP_SHOWWINDOW and
    // SWP_HIDEWINDOW set, the window ends up hidden.
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        ResizeAsProgram(w, cx, cy);
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w)
        return FALSE;
    // A top-level window's position is its frame's, its size the client's (no frame, see
    // AdjustWindowRectEx).
    w->move(x, y);
    ResizeAsProgram(w, width, height);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !rect)
        return FALSE;
    // A top-level window's origin is its frame's corner, but the size is the client size, which
    // matches AdjustWindowRectEx adding no frame. A child's origin is its client origin in screen
    // coordinates.
    const QPoint origin = w->isWindow() ? w->frameGeometry().topLeft() : w->mapToGlobal(QPoint(0, 0));
    *rect = FromQt(QRect(origin, w->size()));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !pt)
        return FALSE;
    *pt = FromQt(w->mapFromGlobal(ToQt(*pt)));
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt)
{
    QWidget* w = WidgetOf(hwnd);
    if (!w || !pt)
        return FALSE;
    *pt = FromQt(w->mapToGlobal(ToQt(*pt)));
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD)
{
    // Leaves the rectangle unchanged because windows here are given no frame; it fails only on a
    // null rectangle.
    return rect != nullptr;
}

} // namespace tsl::ui
