// Input: Qt's key and mouse events as messages through PreTranslateMessage, help keys, focus,
// context menus.
#include "platform/ui/core/wnd_p.h"

#include "platform/ui/core/qtbridge.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace tsl::ui {

namespace {

WPARAM VirtualKey(int key)
{
    // Letters map to the upper-case codes whatever the shift state, as virtual keys do.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return WPARAM('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return WPARAM('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + WPARAM(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    // 0 marks a key with no virtual code; eventFilter then passes the event on to Qt untranslated.
    default: return 0;
    }
}

WPARAM MouseKeys(const QMouseEvent* e)
{
    WPARAM k = 0;
    const auto b = e->buttons();
    if (b & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (b & Qt::RightButton)
        k |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

UINT MouseMessage(const QMouseEvent* e)
{
    // A middle-button double click is reported as a plain WM_MBUTTONDOWN.
    const bool dbl = e->type() == QEvent::MouseButtonDblClick;
    switch (e->type()) {
    case QEvent::MouseMove: return WM_MOUSEMOVE;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (e->button() == Qt::RightButton)
            return dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        if (e->button() == Qt::MiddleButton)
            return WM_MBUTTONDOWN;
        return dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case QEvent::MouseButtonRelease:
        if (e->button() == Qt::RightButton)
            return WM_RBUTTONUP;
        if (e->button() == Qt::MiddleButton)
            return WM_MBUTTONUP;
        // Any button other than right or middle, including left, is reported as the left button.
        return WM_LBUTTONUP;
    default: return 0;
    }
}

} // namespace

// The window a mouse message is addressed to: disabled windows and statics that do not
// notify are transparent to the mouse, so their parent gets it.
HWND MouseTarget(HWND h)
{
    WindowTable& t = WindowTable::Get();
    // Climbs while the window is disabled, a non-notifying static or a group box, but stops at a
    // window without a parent. Walking from a handle the table does not know returns that handle
    // unchanged.
    while (WindowEntry* e = t.Find(h)) {
        const bool disabled = e->widget->testAttribute(Qt::WA_Disabled);
        const bool silentStatic = e->className == "Static" && !(e->style & SS_NOTIFY);
        const bool groupBox = e->className == "Button" && (e->style & BS_TYPEMASK) == BS_GROUPBOX;
        const HWND parent = t.ParentOf(*e);
        if (!(disabled || silentStatic || groupBox) || !parent)
            return h;
        h = parent;
    }
    return h;
}

bool InputFilter::eventFilter(QObject* obj, QEvent* ev)
{
    const QEvent::Type type = ev->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool mouse = type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
                       type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    const bool context = type == QEvent::ContextMenu;
    if (!key && !mouse && !context)
        return false;
    auto* widget = qobject_cast<QWidget*>(obj);
    if (!widget)
        return false;
    WindowTable& t = WindowTable::Get();
    MSG msg;
    // The cursor position is a default that mouse and context events replace with the event's own
    // position.
    const QPoint global = QCursor::pos();
    msg.pt = FromQt(global);
    if (key) {
        // Key events travel from the focus widget to its parents; translate the first leg only.
        QWidget* focus = QApplication::focusWidget();
        if (focus && widget != focus)
            return false;
        auto* ke = static_cast<QKeyEvent*>(ev);
        msg.hwnd = NearestWindow(widget);
        if (!msg.hwnd)
            return false;
        const bool alt = ke->modifiers() & Qt::AltModifier;
        msg.message = type == QEvent::KeyPress ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        msg.wParam = VirtualKey(ke->key());
        // Bit 30 of lParam is the previous-key-state bit, set for auto-repeated presses.
        msg.lParam = ke->isAutoRepeat() ? LPARAM(1) << 30 : 0;
        if (msg.wParam == 0)
            return false;
    } else {
        // Mouse events travel from the widget under the pointer to its parents; the first leg only.
        QPoint where;
        if (mouse)
            where = static_cast<QMouseEvent*>(ev)->globalPosition().toPoint();
        else
            where = static_cast<QContextMenuEvent*>(ev)->globalPos();
        QWidget* top = widget->window();
        // Only the deepest widget under the pointer translates the event, so it is not translated
        // again as it travels to the parents.
        QWidget* deepest = top->childAt(top->mapFromGlobal(where));
        if (!deepest)
            deepest = top;
        if (deepest != widget)
            return false;
        const HWND near = NearestWindow(widget);
        if (!near)
            return false;
        // Coordinates in lParam are relative to the target, which may be a parent of the clicked
        // widget.
        msg.hwnd = MouseTarget(near);
        msg.pt = FromQt(where);
        QWidget* target = WidgetOf(msg.hwnd);
        if (context) {
            // Controls that answer a right click themselves (NM_RCLICK, then WM_CONTEXTMENU)
            // take the mouse's menu request through their own button handling.
            if (static_cast<QContextMenuEvent*>(ev)->reason() == QContextMenuEvent::Mouse &&
                widget->property("tslRightClickSelf").toBool())
                return true;
            // The platform's context-menu message: the window and the screen position.
            CWnd* wnd = CWnd::FromHandle(msg.hwnd);
            if (!wnd)
                return false;
            // Cleared before sending, so only a handler that calls ContextMenuToWidget during this
            // send lets Qt's own menu through.
            t.m_contextDefault = false;
            wnd->SendMessage(WM_CONTEXTMENU, WPARAM(msg.hwnd),
                             MAKELPARAM(WORD(short(where.x())), WORD(short(where.y()))));
            // A control that keeps its own menu (an edit) lets Qt show it.
            return !t.m_contextDefault;
        }
        auto* me = static_cast<QMouseEvent*>(ev);
        const QPoint local = target->mapFromGlobal(where);
        msg.message = MouseMessage(me);
        msg.wParam = MouseKeys(me);
        msg.lParam = MAKELPARAM(WORD(short(local.x())), WORD(short(local.y())));
    }
    // The root of the window chain bounds the PreTranslateMessage walk.
    const HWND top = [&] {
        HWND h = msg.hwnd;
        for (;;) {
            WindowEntry* e = t.Find(h);
            if (!e)
                return h;
            HWND p = t.ParentOf(*e);
            if (!p)
                return h;
            h = p;
        }
    }();
    // A handler may destroy the widget; the guard detects this so Qt is not left delivering an
    // event to a deleted object.
    QPointer<QWidget> guard(widget);
    if (CWnd::WalkPreTranslateTree(top, &msg))
        return true;
    if (!guard)
        return true;
    // F1 becomes WM_HELP only when no PreTranslateMessage handler took it; the key is then
    // consumed whether or not help was shown.
    if (key && msg.message == WM_KEYDOWN && msg.wParam == VK_F1) {
        // F1 asks the focused window for help; unhandled requests travel to the parents.
        CWnd* wnd = CWnd::FromHandle(msg.hwnd);
        if (!wnd)
            return false;
        HELPINFO hi;
        hi.iContextType = HELPINFO_WINDOW;
        hi.iCtrlId = wnd->GetDlgCtrlID();
        hi.hItemHandle = msg.hwnd;
        hi.dwContextId = wnd->GetWindowContextHelpId();
        hi.MousePos = msg.pt;
        wnd->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
        return true;
    }
    return false;
}

CWnd* CWnd::SetFocus()
{
    // Returns the window that had focus before, as the platform does.
    CWnd* old = GetFocus();
    if (QWidget* w = WidgetOf(this))
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(NearestWindow(QApplication::focusWidget()));
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(NearestWindow(QApplication::activeWindow()));
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg)
{
    // Walks from the message's window up through its parents, giving each a chance to handle the
    // message; the stop window is asked too, and then the walk ends.
    for (HWND h = msg->hwnd; h;) {
        CWnd* w = FromHandle(h);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
        if (h == stop)
            break;
        WindowEntry* e = WindowTable::Get().Find(h);
        // A handle missing from the table ends the walk.
        h = e ? WindowTable::Get().ParentOf(*e) : nullptr;
    }
    return FALSE;
}

HWND GetFocus()
{
    return NearestWindow(QApplication::focusWidget());
}

HWND SetFocus(HWND hwnd)
{
    const HWND old = GetFocus();
    if (QWidget* w = WidgetOf(hwnd))
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

void ContextMenuToWidget()
{
    // Called from a WM_CONTEXTMENU handler to let the Qt widget show its own menu; eventFilter
    // reads the flag just after the send.
    WindowTable::Get().m_contextDefault = true;
}

} // namespace tsl::ui
