// Messages: posting and sending, dispatch through the message map and the virtual handlers,
// notifications reflected to controls, command routing, timers, and the widget events that
// become messages.
#include "platform/ui/core/wnd_p.h"

#include "platform/ui/core/qtbridge.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace tsl::ui {

namespace {

// An event type of its own, so that Dispatcher::event can tell posted messages apart from every
// other event it receives.
constexpr QEvent::Type kPostedMessage = QEvent::Type(QEvent::User + 0x3A1);

// Carries the handle as an integer key and not as a CWnd pointer. Delivery looks the receiver up
// again, so a window destroyed after posting just finds nothing.
struct PostedMessage : QEvent {
    PostedMessage(std::uintptr_t h, UINT m, WPARAM w, LPARAM l)
        : QEvent(kPostedMessage), handle(h), message(m), wParam(w), lParam(l)
    {
    }
    std::uintptr_t handle;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Posted messages, widget events and input

bool Dispatcher::event(QEvent* e)
{
    // Every other event gets QObject's own handling unchanged.
    if (e->type() != kPostedMessage)
        return QObject::event(e);
    auto* pm = static_cast<PostedMessage*>(e);
    // FromHandle runs at delivery time, so the receiver is whichever object holds the handle then,
    // for example a program object that subclassed the window after the post.
    if (CWnd* w = CWnd::FromHandle(Handle(pm->handle)))
        w->SendMessage(pm->message, pm->wParam, pm->lParam);
    // True even when the window is gone, so the event counts as consumed and goes no further.
    return true;
}

namespace {
// The paint turn running on the GUI thread (turns nest when a handler makes a widget paint).
PaintTurn* g_paintTurn = nullptr;
} // namespace

// The innermost turn while a WM_PAINT is being dispatched, and null outside one. Each nested turn
// points to the one it interrupted.
PaintTurn* CurrentPaintTurn()
{
    return g_paintTurn;
}

namespace {
// While above zero, close requests for top-level windows are queued in g_deferredCloses and not
// sent.
int g_busyDepth = 0;
std::vector<HWND> g_deferredCloses;
} // namespace

// A reference, so callers raise and lower the depth around their wait.
int& BusyWaitDepth()
{
    return g_busyDepth;
}

// Swapping empties the shared list first, so each queued handle is posted once and later closes
// start a fresh list. The WM_CLOSE arrives later through the Dispatcher, not during this call.
void PostDeferredCloses()
{
    std::vector<HWND> closes;
    closes.swap(g_deferredCloses);
    for (HWND h : closes)
        PostMessage(h, WM_CLOSE); // dropped for a window that went meanwhile
}

// Turns widget events into messages for the object over the widget. False lets the widget handle
// the event as usual; true stops it.
bool WidgetWatcher::eventFilter(QObject* obj, QEvent* ev)
{
    auto* widget = qobject_cast<QWidget*>(obj);
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = widget ? t.Find(widget) : nullptr;
    // Widgets with no entry, or whose entry has no receiving object, pass through untouched.
    if (!e || !e->wnd)
        return false;
    const HWND h = e->handle;
    CWnd* wnd = e->wnd;
    switch (ev->type()) {
    case QEvent::FocusIn: {
        // m_lastFocus remembers the last window that gained focus, so WM_SETFOCUS can pass it in
        // wParam as the window that lost focus.
        const HWND old = t.m_lastFocus;
        t.m_lastFocus = h;
        wnd->SendMessage(WM_SETFOCUS, WPARAM(old), 0);
        break;
    }
    case QEvent::FocusOut: {
        // The new focus widget is mapped to its nearest window. When that is this same window
        // (focus moved between its own child widgets), wParam is null.
        const HWND next = NearestWindow(QApplication::focusWidget());
        wnd->SendMessage(WM_KILLFOCUS, WPARAM(next == h ? nullptr : next), 0);
        break;
    }
    case QEvent::Resize: {
        const QSize s = widget->size();
        // Each size is cut to 16 bits: a 640x480 widget gives 640 in the low word and 480 in the
        // high word. wParam is always 0.
        wnd->SendMessage(WM_SIZE, 0, MAKELPARAM(WORD(s.width()), WORD(s.height())));
        break;
    }
    case QEvent::Paint: {
        // The turn lives on the stack and is linked to the outer one. g_paintTurn is restored
        // after the send, so a paint nested inside a handler does not lose the outer turn.
        PaintTurn turn;
        turn.widget = widget;
        turn.outer = g_paintTurn;
        g_paintTurn = &turn;
        wnd->SendMessage(WM_PAINT);
        g_paintTurn = turn.outer;
        // The handler drew the window itself: the widget's own picture stays out.
        return turn.painted;
    }
    case QEvent::Close:
        // Only top-level widgets whose entry is not marked closing are intercepted. ignore() keeps
        // Qt from closing the window. The close then goes through WM_CLOSE, whose default OnClose
        // destroys the window.
        if (widget->isWindow() && !e->closing) {
            ev->ignore();
            // The window's owner is waiting inside a command: the close follows its end.
            if (g_busyDepth > 0) {
                // A second close request for the same window while busy is queued only once.
                if (std::find(g_deferredCloses.begin(), g_deferredCloses.end(), h) == g_deferredCloses.end())
                    g_deferredCloses.push_back(h);
                return true;
            }
            wnd->SendMessage(WM_CLOSE);
            return true;
        }
        break;
    default: break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Command targets

CCmdTarget::~CCmdTarget() = default;

// Both flags are reset before routing, so what the caller reads afterwards comes only from this
// target's handler.
BOOL CCmdUI::DoUpdate(CCmdTarget* target)
{
    if (!target)
        return FALSE;
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    return target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
}

// Scans the entries in registration order, and the first match wins. Update requests only match
// update entries, and other codes only match run entries with the same code. Example: with
// AddCommand(100) then AddUpdateCommandUI(100), an update for 100 skips the first entry (it has no
// update) and runs the second.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    for (const Entry& e : m_commands) {
        if (nID < e.first || nID > e.last)
            continue;
        if (nCode == CN_UPDATE_COMMAND_UI && e.update && e.code == CN_UPDATE_COMMAND_UI) {
            auto* ui = static_cast<CCmdUI*>(pExtra);
            // With a null pExtra the handler receives null, and the request counts as handled.
            e.update(ui);
            // A handler that asks for more routing has not settled the state.
            return ui ? !ui->m_bContinueRouting : TRUE;
        }
        // Menu commands arrive as CN_COMMAND. Control notifications arrive with the control's own
        // code, so they reach only entries added through AddControlNotify with that code.
        if (nCode != CN_UPDATE_COMMAND_UI && e.code == nCode && e.run) {
            e.run(nID);
            return TRUE;
        }
    }
    return FALSE;
}

void CCmdTarget::AddCommand(UINT id, std::function<void()> handler)
{
    // The id is a one-id range. The handler is wrapped to take the id, which it ignores.
    m_commands.push_back({id, id, CN_COMMAND, [h = std::move(handler)](UINT) { h(); }, {}});
}

void CCmdTarget::AddControlNotify(UINT id, UINT code, std::function<void()> handler)
{
    m_commands.push_back({id, id, int(code), [h = std::move(handler)](UINT) { h(); }, {}});
}

void CCmdTarget::AddUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler)
{
    // The run part is left empty, so a command request never matches this entry.
    m_commands.push_back({id, id, CN_UPDATE_COMMAND_UI, {}, std::move(handler)});
}

// Runs synchronously. An object that has no handle (never attached, or already destroyed) returns
// 0 without dispatching anything.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd)
        return 0;
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return tsl::ui::PostMessage(m_hWnd, message, wParam, lParam);
}

// The third argument is ignored. A timer is identified by the pair of handle and id.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*)
{
    return tsl::ui::SetTimer(m_hWnd, id, elapse);
}
BOOL CWnd::KillTimer(UINT_PTR id)
{
    return tsl::ui::KillTimer(m_hWnd, id);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // DefWindowProc runs only when neither the message map nor a virtual handler took the message.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// The message map is checked first, so an AddMessage entry hides the virtual handler for the same
// message: with AddMessage(WM_SIZE), OnSize is never called.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (auto it = m_messages.find(message); it != m_messages.end()) {
        *result = it->second(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        // An unhandled WM_COMMAND falls through to DefWindowProc, which returns 0 for it.
        if (OnCommand(wParam, lParam)) {
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    // These cases count as handled even when the base virtual does nothing. Only OnHelpInfo and
    // OnContextMenu reach DefWindowProc, and they call it themselves.
    case WM_TIMER: OnTimer(UINT_PTR(wParam)); return TRUE;
    case WM_HELP: *result = OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)); return TRUE;
    case WM_CONTEXTMENU:
        // GET_X_LPARAM and GET_Y_LPARAM keep the sign, so negative screen coordinates survive.
        OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return TRUE;
    case WM_SETFOCUS: OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;
    case WM_SIZE: OnSize(UINT(wParam), LOWORD(std::uintptr_t(lParam)), HIWORD(std::uintptr_t(lParam))); return TRUE;
    case WM_PAINT: OnPaint(); return TRUE;
    case WM_QUERYDRAGICON: *result = reinterpret_cast<LRESULT>(OnQueryDragIcon()); return TRUE;
    case WM_DESTROY: OnDestroy(); return TRUE;
    case WM_CLOSE: OnClose(); return TRUE;
    default: return FALSE;
    }
}

// Only WM_HELP and WM_CONTEXTMENU have a default. Every other message yields 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Unhandled help requests and context menus go on to the parent.
        if (CWnd* p = GetParent())
            return p->SendMessage(message, wParam, lParam);
        return 0;
    default: return 0;
    }
}

// FALSE when the child handle has no receiving object.
BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* w = FromHandle(child);
    return w ? w->OnChildNotify(message, wParam, lParam, result) : FALSE;
}

// A non-null lParam means a control sent the message, so the notification code in the high word
// picks the entry. Example: MAKEWPARAM(1001, EN_CHANGE) with a control handle routes as
// OnCmdMsg(1001, EN_CHANGE). Menu commands have a null lParam and route as CN_COMMAND.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    return OnCmdMsg(id, control ? int(code) : CN_COMMAND, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm)
        return FALSE;
    // Reflection comes first: a sending control's AddNotifyReflect handler takes the notification
    // before any AddNotify entry of this parent.
    if (nm->hwndFrom && ReflectToChild(nm->hwndFrom, WM_NOTIFY, WPARAM(nm->idFrom), lParam, result))
        return TRUE;
    for (Notify& n : m_notifies) {
        // The first entry in registration order whose code matches and whose id range contains
        // idFrom handles it.
        if (n.code == nm->code && nm->idFrom >= n.first && nm->idFrom <= n.last) {
            n.run(nm, result);
            return TRUE;
        }
    }
    return FALSE;
}

// Only WM_NOTIFY is reflected, and the first entry with the notification's code handles it. result
// may be null, so the value goes through a local first.
BOOL CWnd::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        for (auto& [code, run] : m_notifyReflect) {
            if (code == nm->code) {
                LRESULT r = 0;
                run(nm, &r);
                if (result)
                    *result = r;
                return TRUE;
            }
        }
    }
    return FALSE;
}

void CWnd::OnTimer(UINT_PTR) {}

// Returns what the parent chain answered, or 0 when there is no parent.
BOOL CWnd::OnHelpInfo(HELPINFO* info)
{
    return BOOL(DefWindowProc(WM_HELP, 0, reinterpret_cast<LPARAM>(info)));
}

void CWnd::OnContextMenu(CWnd*, CPoint pos)
{
    // wParam is this window's handle, not the CWnd argument. Coordinates are packed as signed
    // 16-bit values: x = -5 is stored as 65531 and read back as -5 by GET_X_LPARAM.
    DefWindowProc(WM_CONTEXTMENU, WPARAM(m_hWnd), MAKELPARAM(WORD(short(pos.x)), WORD(short(pos.y))));
}

void CWnd::OnSetFocus(CWnd*) {}
void CWnd::OnKillFocus(CWnd*) {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnPaint() {}
HICON CWnd::OnQueryDragIcon()
{
    return nullptr;
}
void CWnd::OnDestroy() {}
// The default close destroys the window and its children.
void CWnd::OnClose()
{
    DestroyWindow();
}

// Called from WindowTable::Unregister after m_hWnd is cleared. An object with m_autoDelete deletes
// itself here, so the caller must not touch it afterwards.
void CWnd::PostNcDestroy()
{
    if (m_autoDelete)
        delete this;
}

void CWnd::AddMessage(UINT message, MessageHandler handler)
{
    // A later registration for the same message replaces the earlier one.
    m_messages[message] = std::move(handler);
}

void CWnd::AddNotify(UINT code, UINT id, NotifyHandler handler)
{
    // A single id is stored as the range id..id.
    m_notifies.push_back({code, id, id, std::move(handler)});
}

void CWnd::AddNotifyRange(UINT code, UINT first, UINT last, NotifyHandler handler)
{
    m_notifies.push_back({code, first, last, std::move(handler)});
}

void CWnd::AddNotifyReflect(UINT code, NotifyHandler handler)
{
    m_notifyReflect.emplace_back(code, std::move(handler));
}

// 0 for a handle without a receiving object.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    return w ? w->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        // g_live is the only window state read from other threads, so it is checked under its
        // mutex.
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (!g_live.count(Key(hwnd)))
            return FALSE;
    }
    // The table exists once a window does, so its dispatcher is there; postEvent is thread-safe.
    QCoreApplication::postEvent(WindowTable::Get().m_dispatcher, new PostedMessage(Key(hwnd), message, wParam, lParam));
    return TRUE;
}

// 0 when the window is unknown. Calling it again with the same id restarts the same QTimer at the
// new interval instead of adding a second one. The timeout looks the handle up on each tick, so it
// keeps working after a subclass.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse)
{
    WindowTable& t = WindowTable::Get();
    if (!t.Find(hwnd))
        return 0;
    auto key = std::make_pair(Key(hwnd), id);
    QTimer*& timer = t.m_timers[key];
    if (!timer) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [hwnd, id] {
            if (CWnd* w = CWnd::FromHandle(hwnd))
                w->SendMessage(WM_TIMER, WPARAM(id), 0);
        });
    }
    // An elapse of 0 becomes 1 ms.
    timer->start(int(std::max<UINT>(elapse, 1)));
    return id;
}

// Deleting the QTimer stops it. FALSE when no timer has that handle and id.
BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    WindowTable& t = WindowTable::Get();
    auto it = t.m_timers.find(std::make_pair(Key(hwnd), id));
    if (it == t.m_timers.end())
        return FALSE;
    delete it->second;
    t.m_timers.erase(it);
    return TRUE;
}

namespace test {

// Sends WM_TIMER synchronously and leaves the QTimer's schedule alone. True whenever the timer
// exists, even if the window has no receiving object.
bool FireTimer(HWND hwnd, UINT_PTR id)
{
    WindowTable& t = WindowTable::Get();
    if (!t.m_timers.count(std::make_pair(Key(hwnd), id)))
        return false;
    if (CWnd* w = CWnd::FromHandle(hwnd))
        w->SendMessage(WM_TIMER, WPARAM(id), 0);
    return true;
}

UINT TimerInterval(HWND hwnd, UINT_PTR id)
{
    WindowTable& t = WindowTable::Get();
    auto it = t.m_timers.find(std::make_pair(Key(hwnd), id));
    // The QTimer's interval in milliseconds, so an elapse of 0 reads back as 1.
    return it == t.m_timers.end() ? 0 : UINT(it->second->interval());
}

} // namespace test

} // namespace tsl::ui
