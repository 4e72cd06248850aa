// The window table, message dispatch, input translation and timers.
#include "platform/ui/core/wnd.h"

#include "platform/ui/core/gdi.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wndinternal.h"
#include "platform/ui/resources/resload_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace tsl::ui {

namespace {

constexpr QEvent::Type kPostedMessage = QEvent::Type(QEvent::User + 0x3A1);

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

std::uintptr_t Key(HWND h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}
HWND Handle(std::uintptr_t k)
{
    return reinterpret_cast<HWND>(k);
}

// Handles that PostMessage from any thread may check.
std::mutex g_liveMutex;
std::unordered_set<std::uintptr_t> g_live;

WPARAM VirtualKey(int key)
{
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
        return WM_LBUTTONUP;
    default: return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The table

WindowTable& WindowTable::Get()
{
    static WindowTable* table = new WindowTable; // lives as long as the process
    return *table;
}

WindowTable::WindowTable()
{
    m_dispatcher = new Dispatcher;
    m_watcher = new WidgetWatcher;
    if (qApp) {
        m_dispatcher->moveToThread(qApp->thread());
        m_watcher->moveToThread(qApp->thread());
        m_input = new InputFilter;
        m_input->moveToThread(qApp->thread());
        qApp->installEventFilter(m_input);
    }
}

WindowEntry* WindowTable::Find(HWND h)
{
    auto it = m_byHandle.find(Key(h));
    return it == m_byHandle.end() ? nullptr : &it->second;
}

WindowEntry* WindowTable::Find(const QWidget* w)
{
    auto it = m_byWidget.find(w);
    return it == m_byWidget.end() ? nullptr : Find(Handle(it->second));
}

HWND WindowTable::Register(QWidget* widget, CWnd* wnd)
{
    if (WindowEntry* e = Find(widget)) {
        e->wnd = wnd;
        return e->handle;
    }
    const std::uintptr_t k = m_next;
    m_next += 4;
    WindowEntry e;
    e.handle = Handle(k);
    e.widget = widget;
    e.wnd = wnd;
    e.seq = m_seq++;
    m_byHandle.emplace(k, std::move(e));
    m_byWidget.emplace(widget, k);
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.insert(k);
    }
    widget->installEventFilter(m_watcher);
    QObject::connect(widget, &QObject::destroyed, m_watcher, [k](QObject*) { Get().Unregister(Handle(k)); });
    return Handle(k);
}

void WindowTable::Unregister(HWND h)
{
    auto it = m_byHandle.find(Key(h));
    if (it == m_byHandle.end())
        return;
    WindowEntry e = std::move(it->second);
    m_byHandle.erase(it);
    m_byWidget.erase(e.widget);
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(Key(h));
    }
    for (auto t = m_timers.begin(); t != m_timers.end();) {
        if (t->first.first == Key(h)) {
            delete t->second;
            t = m_timers.erase(t);
        } else {
            ++t;
        }
    }
    auto finish = [h](CWnd* w) {
        if (w && w->m_hWnd == h) {
            w->m_hWnd = nullptr;
            w->PostNcDestroy();
        }
    };
    CWnd* layer = e.layerWnd;
    finish(e.wnd);
    if (layer && layer != e.wnd)
        finish(layer);
}

std::vector<HWND> WindowTable::Children(HWND parent)
{
    std::vector<std::pair<std::uint64_t, HWND>> found;
    for (auto& [k, e] : m_byHandle)
        if (ParentOf(e) == parent)
            found.emplace_back(e.seq, e.handle);
    std::sort(found.begin(), found.end());
    std::vector<HWND> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

HWND WindowTable::ParentOf(const WindowEntry& e)
{
    for (QWidget* p = e.widget->parentWidget(); p; p = p->parentWidget())
        if (WindowEntry* pe = Find(p))
            return pe->handle;
    return nullptr;
}

std::vector<HWND> WindowTable::All()
{
    std::vector<std::pair<std::uint64_t, HWND>> found;
    for (auto& [k, e] : m_byHandle)
        found.emplace_back(e.seq, e.handle);
    std::sort(found.begin(), found.end());
    std::vector<HWND> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

HWND NearestWindow(const QWidget* widget)
{
    WindowTable& t = WindowTable::Get();
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (WindowEntry* e = t.Find(w))
            return e->handle;
    return nullptr;
}

QString TextToQt(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// ---------------------------------------------------------------------------------------
// Posted messages, widget events and input

bool Dispatcher::event(QEvent* e)
{
    if (e->type() != kPostedMessage)
        return QObject::event(e);
    auto* pm = static_cast<PostedMessage*>(e);
    if (CWnd* w = CWnd::FromHandle(Handle(pm->handle)))
        w->SendMessage(pm->message, pm->wParam, pm->lParam);
    return true;
}

namespace {
// The paint turn running on the GUI thread (turns nest when a handler makes a widget paint).
PaintTurn* g_paintTurn = nullptr;
} // namespace

PaintTurn* CurrentPaintTurn()
{
    return g_paintTurn;
}

namespace {
int g_busyDepth = 0;
std::vector<HWND> g_deferredCloses;
} // namespace

int& BusyWaitDepth()
{
    return g_busyDepth;
}

void PostDeferredCloses()
{
    std::vector<HWND> closes;
    closes.swap(g_deferredCloses);
    for (HWND h : closes)
        PostMessage(h, WM_CLOSE); // dropped for a window that went meanwhile
}

bool WidgetWatcher::eventFilter(QObject* obj, QEvent* ev)
{
    auto* widget = qobject_cast<QWidget*>(obj);
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = widget ? t.Find(widget) : nullptr;
    if (!e || !e->wnd)
        return false;
    const HWND h = e->handle;
    CWnd* wnd = e->wnd;
    switch (ev->type()) {
    case QEvent::FocusIn: {
        const HWND old = t.m_lastFocus;
        t.m_lastFocus = h;
        wnd->SendMessage(WM_SETFOCUS, WPARAM(old), 0);
        break;
    }
    case QEvent::FocusOut: {
        const HWND next = NearestWindow(QApplication::focusWidget());
        wnd->SendMessage(WM_KILLFOCUS, WPARAM(next == h ? nullptr : next), 0);
        break;
    }
    case QEvent::Resize: {
        const QSize s = widget->size();
        wnd->SendMessage(WM_SIZE, 0, MAKELPARAM(WORD(s.width()), WORD(s.height())));
        break;
    }
    case QEvent::Paint: {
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
        if (widget->isWindow() && !e->closing) {
            ev->ignore();
            // The window's owner is waiting inside a command: the close follows its end.
            if (g_busyDepth > 0) {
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

// The window a mouse message is addressed to: disabled windows and statics that do not
// notify are transparent to the mouse, so their parent gets it.
HWND MouseTarget(HWND h)
{
    WindowTable& t = WindowTable::Get();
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
        QWidget* deepest = top->childAt(top->mapFromGlobal(where));
        if (!deepest)
            deepest = top;
        if (deepest != widget)
            return false;
        const HWND near = NearestWindow(widget);
        if (!near)
            return false;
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
    QPointer<QWidget> guard(widget);
    if (CWnd::WalkPreTranslateTree(top, &msg))
        return true;
    if (!guard)
        return true;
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

// ---------------------------------------------------------------------------------------
// Command targets

CCmdTarget::~CCmdTarget() = default;

BOOL CCmdUI::DoUpdate(CCmdTarget* target)
{
    if (!target)
        return FALSE;
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    return target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    for (const Entry& e : m_commands) {
        if (nID < e.first || nID > e.last)
            continue;
        if (nCode == CN_UPDATE_COMMAND_UI && e.update && e.code == CN_UPDATE_COMMAND_UI) {
            auto* ui = static_cast<CCmdUI*>(pExtra);
            e.update(ui);
            // A handler that asks for more routing has not settled the state.
            return ui ? !ui->m_bContinueRouting : TRUE;
        }
        if (nCode != CN_UPDATE_COMMAND_UI && e.code == nCode && e.run) {
            e.run(nID);
            return TRUE;
        }
    }
    return FALSE;
}

void CCmdTarget::AddCommand(UINT id, std::function<void()> handler)
{
    m_commands.push_back({id, id, CN_COMMAND, [h = std::move(handler)](UINT) { h(); }, {}});
}

void CCmdTarget::AddCommandRange(UINT first, UINT last, std::function<void(UINT)> handler)
{
    m_commands.push_back({first, last, CN_COMMAND, std::move(handler), {}});
}

void CCmdTarget::AddControlNotify(UINT id, UINT code, std::function<void()> handler)
{
    m_commands.push_back({id, id, int(code), [h = std::move(handler)](UINT) { h(); }, {}});
}

void CCmdTarget::AddUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler)
{
    m_commands.push_back({id, id, CN_UPDATE_COMMAND_UI, {}, std::move(handler)});
}

// ---------------------------------------------------------------------------------------
// CWnd

const CWnd CWnd::wndTop{reinterpret_cast<HWND>(std::intptr_t(0))};
const CWnd CWnd::wndTopMost{reinterpret_cast<HWND>(std::intptr_t(-1))};
const CWnd CWnd::wndNoTopMost{reinterpret_cast<HWND>(std::intptr_t(-2))};

CWnd::CWnd() = default;
CWnd::CWnd(HWND special) : m_hWnd(special) {}

CWnd::~CWnd()
{
    if (!m_hWnd)
        return;
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(m_hWnd);
    if (!e) {
        m_hWnd = nullptr;
        return;
    }
    if (e->ownsWidget && e->wnd == this) {
        QWidget* w = e->widget;
        t.Unregister(m_hWnd);
        delete w;
        return;
    }
    // The window outlives this object: it goes back to the layer's own object, or loses its handle.
    if (e->wnd == this)
        e->wnd = (e->layerWnd && e->layerWnd != this) ? e->layerWnd : nullptr;
    if (e->layerWnd == this)
        e->layerWnd = nullptr;
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    WindowEntry* e = WindowTable::Get().Find(hwnd);
    return e ? e->wnd : nullptr;
}

CWnd* FromWidget(const QWidget* widget)
{
    WindowEntry* e = WindowTable::Get().Find(widget);
    return e ? e->wnd : nullptr;
}

QWidget* WidgetOf(const CWnd* wnd)
{
    return wnd ? WidgetOf(wnd->m_hWnd) : nullptr;
}

QWidget* WidgetOf(HWND hwnd)
{
    WindowEntry* e = WindowTable::Get().Find(hwnd);
    return e ? e->widget : nullptr;
}

BOOL AttachWidget(CWnd& wnd, QWidget* widget, bool ownsWidget)
{
    if (!widget || wnd.m_hWnd)
        return FALSE;
    WindowTable& t = WindowTable::Get();
    wnd.m_hWnd = t.Register(widget, &wnd);
    WindowEntry* e = t.Find(wnd.m_hWnd);
    e->ownsWidget = ownsWidget;
    if (e->className.empty())
        e->className = widget->isWindow() ? "#32770" : "Window";
    return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    WindowEntry* e = WindowTable::Get().Find(hwnd);
    if (!e || m_hWnd)
        return FALSE;
    if (e->wnd && e->wnd != this) {
        if (!e->layerWnd)
            e->layerWnd = e->wnd;
        e->wnd->m_hWnd = e->wnd == e->layerWnd ? hwnd : nullptr;
    }
    e->wnd = this;
    m_hWnd = hwnd;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(int(id)) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(m_hWnd);
    if (!e)
        return FALSE;
    // WM_DESTROY reaches the window first, then its children, while all still exist.
    std::vector<HWND> order{m_hWnd};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (HWND c : t.Children(order[i]))
            order.push_back(c);
    for (HWND h : order)
        if (CWnd* w = FromHandle(h))
            w->SendMessage(WM_DESTROY);
    e = t.Find(m_hWnd);
    if (!e)
        return TRUE;
    QPointer<QWidget> widget = e->widget;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        t.Unregister(*it);
    if (widget) {
        // Deleted once the event that led here is done: the widget may be inside its own handler.
        widget->hide();
        widget->deleteLater();
    }
    return TRUE;
}

int CWnd::GetDlgCtrlID() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    return e ? e->id : 0;
}

int CWnd::SetDlgCtrlID(int id)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return 0;
    const int old = e->id;
    e->id = id;
    return old;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(tsl::ui::GetDlgItem(m_hWnd, id));
}

CWnd* CWnd::GetParent() const
{
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(m_hWnd);
    return e ? FromHandle(t.ParentOf(*e)) : nullptr;
}

CWnd* CWnd::SetParent(CWnd* parent)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return nullptr;
    CWnd* old = GetParent();
    const bool visible = !w->isHidden();
    w->setParent(WidgetOf(parent));
    if (visible)
        w->show();
    return old;
}

CWnd* CWnd::GetWindow(UINT cmd) const
{
    return FromHandle(tsl::ui::GetWindow(m_hWnd, cmd));
}

CWnd* CWnd::GetTopLevelParent() const
{
    CWnd* w = GetParent();
    if (!w)
        return nullptr;
    while (CWnd* p = w->GetParent())
        w = p;
    return w;
}

BOOL CWnd::IsChild(const CWnd* wnd) const
{
    for (CWnd* p = wnd ? wnd->GetParent() : nullptr; p; p = p->GetParent())
        if (p == this)
            return TRUE;
    return FALSE;
}

DWORD CWnd::GetStyle() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return 0;
    DWORD s = e->style & ~(WS_VISIBLE | WS_DISABLED);
    if (!e->widget->isHidden())
        s |= WS_VISIBLE;
    if (e->widget->testAttribute(Qt::WA_Disabled))
        s |= WS_DISABLED;
    return s;
}

DWORD CWnd::GetExStyle() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return 0;
    DWORD s = e->exStyle & ~WS_EX_TOPMOST;
    if (e->widget->windowFlags() & Qt::WindowStaysOnTopHint)
        s |= WS_EX_TOPMOST;
    return s;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return FALSE;
    const DWORD before = e->exStyle;
    e->exStyle = (e->exStyle & ~remove) | add;
    return before != e->exStyle;
}

BOOL CWnd::SetWindowContextHelpId(DWORD id)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return FALSE;
    e->helpId = id;
    return TRUE;
}

DWORD CWnd::GetWindowContextHelpId() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    return e ? e->helpId : 0;
}

std::string CWnd::GetClassName() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    return e ? e->className : std::string();
}

void CWnd::SetClassInfo(const std::string& className, DWORD style, DWORD exStyle)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return;
    e->className = className;
    e->style = style;
    e->exStyle = exStyle;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return FALSE;
    const bool wasDisabled = w->testAttribute(Qt::WA_Disabled);
    w->setEnabled(enable != FALSE);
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
    const BOOL was = !w->isHidden();
    switch (cmd) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
        break;
    default: w->show(); break;
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = WidgetOf(this);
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
    w->setUpdatesEnabled(redraw != FALSE);
    return TRUE;
}

void CWnd::SetWindowText(const std::string& text)
{
    QWidget* w = WidgetOf(this);
    if (!w)
        return;
    SetWidgetText(w, text);
}

std::string CWnd::GetWindowText() const
{
    QWidget* w = WidgetOf(this);
    return w ? GetWidgetText(w) : std::string();
}

void CWnd::SetFont(CFont* font, BOOL)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e || !font || !QtFont(*font))
        return;
    e->font = font;
    e->widget->setFont(*QtFont(*font));
}

CFont* CWnd::GetFont() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e)
        return nullptr;
    if (e->font)
        return e->font;
    if (!e->ownFont)
        e->ownFont = std::make_unique<CFont>();
    SetQtFont(*e->ownFont, e->widget->font());
    return e->ownFont.get();
}

CWnd* CWnd::SetFocus()
{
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
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (auto it = m_messages.find(message); it != m_messages.end()) {
        *result = it->second(wParam, lParam);
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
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
    case WM_TIMER: OnTimer(UINT_PTR(wParam)); return TRUE;
    case WM_HELP: *result = OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)); return TRUE;
    case WM_CONTEXTMENU:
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

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg)
{
    for (HWND h = msg->hwnd; h;) {
        CWnd* w = FromHandle(h);
        if (w && w->PreTranslateMessage(msg))
            return TRUE;
        if (h == stop)
            break;
        WindowEntry* e = WindowTable::Get().Find(h);
        h = e ? WindowTable::Get().ParentOf(*e) : nullptr;
    }
    return FALSE;
}

BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* w = FromHandle(child);
    return w ? w->OnChildNotify(message, wParam, lParam, result) : FALSE;
}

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
    if (nm->hwndFrom && ReflectToChild(nm->hwndFrom, WM_NOTIFY, WPARAM(nm->idFrom), lParam, result))
        return TRUE;
    for (Notify& n : m_notifies) {
        if (n.code == nm->code && nm->idFrom >= n.first && nm->idFrom <= n.last) {
            n.run(nm, result);
            return TRUE;
        }
    }
    return FALSE;
}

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

BOOL CWnd::OnHelpInfo(HELPINFO* info)
{
    return BOOL(DefWindowProc(WM_HELP, 0, reinterpret_cast<LPARAM>(info)));
}

void CWnd::OnContextMenu(CWnd*, CPoint pos)
{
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
void CWnd::OnClose()
{
    DestroyWindow();
}

void CWnd::PostNcDestroy()
{
    if (m_autoDelete)
        delete this;
}

void CWnd::AddMessage(UINT message, MessageHandler handler)
{
    m_messages[message] = std::move(handler);
}

void CWnd::AddNotify(UINT code, UINT id, NotifyHandler handler)
{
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

CDC* CWnd::GetDC()
{
    return tsl::ui::GetDC(m_hWnd);
}
int CWnd::ReleaseDC(CDC* dc)
{
    return tsl::ui::ReleaseDC(m_hWnd, dc);
}

// ---------------------------------------------------------------------------------------
// Widget text

void SetWidgetText(QWidget* w, const std::string& text)
{
    const QString q = TextToQt(text);
    w->setProperty("tslText", QString::fromStdString(text));
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(q);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(q);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(q); // a typing limit (maxLength) is not used, so nothing is cut
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(q);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(q);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable())
            c->setEditText(q);
    } else
        w->setWindowTitle(q);
}

std::string GetWidgetText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText().toStdString();
    const QVariant stored = w->property("tslText");
    if (stored.isValid())
        return stored.toString().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    return w->windowTitle().toStdString();
}

// ---------------------------------------------------------------------------------------
// Handle-level calls

HWND GetDlgItem(HWND dialog, int id)
{
    WindowTable& t = WindowTable::Get();
    for (HWND c : t.Children(dialog))
        if (WindowEntry* e = t.Find(c); e && e->id == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    WindowEntry* e = WindowTable::Get().Find(hwnd);
    return e ? e->id : 0;
}

HWND GetParent(HWND hwnd)
{
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(hwnd);
    return e ? t.ParentOf(*e) : nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(hwnd);
    if (!e)
        return nullptr;
    if (cmd == GW_CHILD) {
        auto kids = t.Children(hwnd);
        return kids.empty() ? nullptr : kids.front();
    }
    if (cmd == GW_OWNER)
        return nullptr;
    const HWND parent = t.ParentOf(*e);
    const auto siblings = parent ? t.Children(parent) : std::vector<HWND>{};
    if (siblings.empty())
        return nullptr;
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings.begin() || it == siblings.end()) ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

BOOL IsWindow(HWND hwnd)
{
    return WindowTable::Get().Find(hwnd) != nullptr;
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
    if (!(flags & SWP_NOZORDER) && w->isWindow() && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool top = insertAfter == HWND_TOPMOST;
        if (bool(w->windowFlags() & Qt::WindowStaysOnTopHint) != top) {
            const bool visible = w->isVisible();
            w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
            if (visible)
                w->show();
        }
    } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP) {
        w->raise();
    } else if (!(flags & SWP_NOZORDER) && insertAfter == HWND_BOTTOM) {
        w->lower();
    }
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

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    return w ? w->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (!g_live.count(Key(hwnd)))
            return FALSE;
    }
    // The table exists once a window does, so its dispatcher is there; postEvent is thread-safe.
    QCoreApplication::postEvent(WindowTable::Get().m_dispatcher, new PostedMessage(Key(hwnd), message, wParam, lParam));
    return TRUE;
}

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
    timer->start(int(std::max<UINT>(elapse, 1)));
    return id;
}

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

BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD)
{
    return rect != nullptr;
}

std::vector<HWND> AllWindows()
{
    return WindowTable::Get().All();
}

void ContextMenuToWidget()
{
    WindowTable::Get().m_contextDefault = true;
}

namespace test {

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
    return it == t.m_timers.end() ? 0 : UINT(it->second->interval());
}

} // namespace test

// ---------------------------------------------------------------------------------------
// Application

namespace {
CWinApp* g_app = nullptr;
}

struct CWinApp::QtApp {
    int argc = 0;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> app;
};

void PrepareQtEnvironment()
{
    // Sizes come from our DPI seam, never from Qt's scaling.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "")
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}
int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    QApplication::exec();
    return ExitInstance();
}

int CWinApp::Main(int argc, char** argv)
{
    if (!qApp) {
        PrepareQtEnvironment();
        m_qt = std::make_unique<QtApp>();
        m_qt->argc = argc;
        m_qt->argv.assign(argv, argv + argc);
        m_qt->argv.push_back(nullptr);
        m_qt->app = std::make_unique<QApplication>(m_qt->argc, m_qt->argv.data());
    }
    if (argc > 0 && argv && argv[0]) {
        std::string exe = argv[0];
        const auto slash = exe.find_last_of('/');
        m_pszExeName = slash == std::string::npos ? exe : exe.substr(slash + 1);
        if (m_pszAppName.empty())
            m_pszAppName = m_pszExeName;
    }
    if (!InitInstance())
        return ExitInstance();
    return Run();
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

} // namespace tsl::ui
