/*
 * Drags a picture, captures the mouse and manages cursors with no Qt drag loop, all through
 * process-wide state. BeginDrag records the picture in the one Drag returned by D(). When a widget
 * application runs on a real platform, it also makes a click-through frameless label. DragEnter,
 * DragMove, DragShowNolock and DragLeave change only that state and then call Place, which moves
 * the label and shows or hides it; EndDrag deletes the label and resets the state. SetCapture
 * grabs the mouse for a widget and installs CaptureFilter, which turns its Qt mouse events into
 * messages. Cursor handles are 1-based places in a deque that never shrinks, and SetCursor shows
 * one on the capture holder or the active window.
 */
#include "platform/ui/controls/dragdrop_p.h"
#include "platform/ui/controls/imagelist_p.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/ui/resources/resload_p.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <cstdint>
#include <deque>
#include <map>

namespace tsl::ui {

namespace {

// The single drag of the process; `window` is a QPointer, so it reads null once the label is
// destroyed.
struct Drag {
    detail::DragImageState state;
    QPixmap picture;
    QPoint origin; // screen position that DragEnter's and DragMove's points are relative to
    QPointer<QLabel> window;
};

Drag& D()
{
    static Drag d;
    return d;
}

bool Offscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void Place()
{
    Drag& d = D();
    // Place keeps the rule that the picture is visible only while entered, whatever the caller
    // set; with no label, windowShown is never updated and stays false.
    d.state.visible = d.state.entered && d.state.visible;
    if (!d.window)
        return;
    d.window->move(d.state.topLeft);
    d.window->setVisible(d.state.visible);
    d.state.windowShown = d.window->isVisible();
}

// The window holding the capture and the handle last given to SetCursor, shared by every caller.
HWND g_capture = nullptr;
HCURSOR g_cursor = nullptr;

// Every cursor handed out, kept for the process's life (as shared cursors are on the
// platform); a handle is its place here plus one, so that a made-up handle names nothing.
std::deque<QCursor>& Cursors()
{
    static std::deque<QCursor> cursors;
    return cursors;
}

// The handle is the deque's size after the push, that is the place plus one: the first cursor is
// handle 1, so null names none; deque push_back leaves earlier elements where they are, so
// pointers from CursorOf stay valid.
HCURSOR Keep(const QCursor& cursor)
{
    Cursors().push_back(cursor);
    return reinterpret_cast<HCURSOR>(std::uintptr_t(Cursors().size()));
}

// While a window holds the capture, the mouse reaches it as messages, in its client
// coordinates, wherever the pointer is.
class CaptureFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        UINT message = 0;
        switch (e->type()) {
        case QEvent::MouseMove: message = WM_MOUSEMOVE; break;
        case QEvent::MouseButtonPress: message = WM_LBUTTONDOWN; break;
        case QEvent::MouseButtonRelease: message = WM_LBUTTONUP; break;
        default: return false;
        }
        QWidget* w = WidgetOf(g_capture);
        CWnd* wnd = CWnd::FromHandle(g_capture);
        // The filter sits only on the capture holder, but events for its children or a stale
        // holder pass through untouched.
        if (!w || obj != w || !wnd)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        // Only the right button is told apart; a press or release of any other button is reported
        // as the left one.
        if (message != WM_MOUSEMOVE && me->button() == Qt::RightButton)
            message = message == WM_LBUTTONDOWN ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        // The grab delivers events outside the widget too; a pointer 10 pixels left of it gives x
        // = -10, and the short cast keeps that sign in the LPARAM's low word.
        const QPoint local = w->mapFromGlobal(me->globalPosition().toPoint());
        WPARAM keys = 0;
        // buttons() is the state after the event, so a left release arrives with MK_LBUTTON
        // already cleared.
        if (me->buttons() & Qt::LeftButton)
            keys |= MK_LBUTTON;
        if (me->buttons() & Qt::RightButton)
            keys |= MK_RBUTTON;
        if (me->modifiers() & Qt::ShiftModifier)
            keys |= MK_SHIFT;
        if (me->modifiers() & Qt::ControlModifier)
            keys |= MK_CONTROL;
        wnd->SendMessage(message, keys, MAKELPARAM(WORD(short(local.x())), WORD(short(local.y()))));
        // Consuming the event keeps the widget's own Qt handlers from acting on it as well.
        return true;
    }
};

CaptureFilter& Filter()
{
    static CaptureFilter f;
    return f;
}

} // namespace

detail::DragImageState detail::GetDragImageState()
{
    return D().state;
}

BOOL CImageList::BeginDrag(int image, POINT hotSpot)
{
    Drag& d = D();
    // One drag at a time: a second BeginDrag before EndDrag fails, as does an index outside the
    // list.
    if (d.state.dragging || image < 0 || image >= GetImageCount())
        return FALSE;
    d = Drag{};
    d.picture = detail::PixmapOf(*this, image);
    d.state.dragging = true;
    d.state.hotSpot = QPoint(hotSpot.x, hotSpot.y);
    d.state.size = d.picture.size();
    // Without a QApplication no widget can exist; the drag is still recorded, so GetDragImageState
    // can be read.
    if (!Offscreen() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        auto* w = new QLabel;
        // Tool-tip windows are skipped by WindowFromPoint, and being transparent for input leaves
        // the mouse with the window underneath.
        w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setPixmap(d.picture);
        w->resize(d.picture.size());
        d.window = w;
    }
    return TRUE;
}

BOOL CImageList::DragEnter(CWnd* lock, POINT point)
{
    Drag& d = D();
    if (!d.state.dragging)
        return FALSE;
    d.origin = QPoint(0, 0);
    if (lock) {
        RECT r;
        lock->GetWindowRect(&r);
        d.origin = QPoint(r.left, r.top);
    }
    d.state.entered = true;
    d.state.visible = true;
    // For example, lock at screen (100,50), point (20,30) and hot spot (8,8) place the picture's
    // top left at (112,72).
    d.state.topLeft = d.origin + QPoint(point.x, point.y) - d.state.hotSpot;
    Place();
    return TRUE;
}

BOOL CImageList::DragMove(POINT point)
{
    Drag& d = D();
    if (!d.state.dragging)
        return FALSE;
    // Uses the origin from the last DragEnter, or (0,0) before any; moving before DragEnter
    // updates the position but the picture stays hidden.
    d.state.topLeft = d.origin + QPoint(point.x, point.y) - d.state.hotSpot;
    Place();
    return TRUE;
}

BOOL CImageList::DragShowNolock(BOOL show)
{
    Drag& d = D();
    if (!d.state.dragging)
        return FALSE;
    // Showing before DragEnter or after DragLeave keeps the picture hidden.
    d.state.visible = show != 0 && d.state.entered;
    Place();
    return TRUE;
}

BOOL CImageList::DragLeave(CWnd*)
{
    Drag& d = D();
    if (!d.state.dragging)
        return FALSE;
    d.state.entered = false;
    d.state.visible = false;
    Place();
    return TRUE;
}

void CImageList::EndDrag()
{
    Drag& d = D();
    // Deleting through the QPointer is harmless when there is no label, since it then yields null.
    delete d.window.data();
    d = Drag{};
}

HWND SetCapture(HWND hwnd)
{
    // The old holder's filter and grab are removed first; an unknown or null hwnd just ends the
    // capture, and the old holder is still returned.
    const HWND old = g_capture;
    if (QWidget* w = WidgetOf(old)) {
        w->removeEventFilter(&Filter());
        w->releaseMouse();
    }
    g_capture = nullptr;
    if (QWidget* w = WidgetOf(hwnd)) {
        w->grabMouse();
        w->installEventFilter(&Filter());
        g_capture = hwnd;
    }
    return old;
}

BOOL ReleaseCapture()
{
    // Runs before g_capture is cleared, so the capture holder gets its own cursor back.
    SetCursor(nullptr);
    if (QWidget* w = WidgetOf(g_capture)) {
        w->removeEventFilter(&Filter());
        w->releaseMouse();
    }
    g_capture = nullptr;
    return TRUE;
}

HWND GetCapture()
{
    // A window that went away holds nothing.
    if (g_capture && !WidgetOf(g_capture))
        g_capture = nullptr;
    return g_capture;
}

HWND WindowFromPoint(POINT screen)
{
    const QPoint p(screen.x, screen.y);
    // Front to back: the active window first, then the others in their stacking order as Qt
    // keeps it (top-level widgets), skipping the drag image itself.
    std::deque<QWidget*> tops;
    // Windows flagged ToolTip, including the drag label and tooltips, are never hit.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == D().window.data() || w->windowFlags().testFlag(Qt::ToolTip))
            continue;
        if (w == QApplication::activeWindow())
            tops.push_front(w);
        else
            tops.push_back(w);
    }
    for (QWidget* top : tops) {
        // frameGeometry takes in the title bar and border, so a point on the frame counts as
        // inside.
        if (!top->geometry().contains(p) && !top->frameGeometry().contains(p))
            continue;
        QWidget* hit = top->childAt(top->mapFromGlobal(p));
        // Walks up from the deepest child to the first widget with a layer object, so a plain Qt
        // child of a control resolves to that control.
        for (QWidget* w = hit ? hit : top; w; w = w->parentWidget())
            if (CWnd* wnd = FromWidget(w))
                return wnd->m_hWnd;
    }
    return nullptr;
}

const QCursor* detail::CursorOf(HCURSOR cursor)
{
    const auto n = reinterpret_cast<std::uintptr_t>(cursor);
    // Zero and numbers past the count give null.
    return n >= 1 && n <= Cursors().size() ? &Cursors()[n - 1] : nullptr;
}

HCURSOR LoadStandardCursor(LPCWSTR id)
{
    // Cached per ordinal, so each load of one standard cursor returns the same handle and the
    // deque does not grow.
    static std::map<WORD, HCURSOR> cursors;
    const WORD n = RESOURCE_ORDINAL(id);
    auto it = cursors.find(n);
    if (it == cursors.end())
        it = cursors.emplace(n, Keep(LoadQtCursor(nullptr, id))).first;
    return it->second;
}

HCURSOR LoadCursorResource(HINSTANCE module, UINT id)
{
    static std::map<std::pair<HINSTANCE, UINT>, HCURSOR> cursors;
    auto key = std::make_pair(module, id);
    auto it = cursors.find(key);
    if (it == cursors.end()) {
        const QCursor c = LoadQtCursor(module, MAKEINTRESOURCE(id));
        // An arrow with no picture and no hot spot from the resource counts as missing: nothing is
        // kept or cached, so a later call looks again.
        if (c.shape() != Qt::BitmapCursor && c.pixmap().isNull() && c.shape() == Qt::ArrowCursor &&
            CursorHotSpot(module, MAKEINTRESOURCE(id)).x() < 0)
            return nullptr; // no such resource
        it = cursors.emplace(key, Keep(c)).first;
    }
    return it->second;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    const QCursor* shape = detail::CursorOf(cursor);
    // A handle the layer did not hand out returns null and leaves the current cursor and g_cursor
    // unchanged.
    if (cursor && !shape)
        return nullptr;
    const HCURSOR old = g_cursor;
    g_cursor = cursor;
    // GetCapture also drops a holder whose window has gone.
    QWidget* target = WidgetOf(GetCapture());
    if (!target)
        target = QApplication::activeWindow();
    if (target) {
        if (shape)
            target->setCursor(*shape);
        else
            target->unsetCursor();
    }
    return old;
}

HCURSOR GetCursor()
{
    // The handle last set, not necessarily what Qt shows now.
    return g_cursor;
}

} // namespace tsl::ui
