// The window table behind the handles, the window objects' life and identity, their texts
// and fonts.
#include "platform/ui/core/wnd_p.h"

#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace tsl::ui {

// Handles are plain integers cast to pointers, so Key and Handle round-trip exactly.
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
// Mirrors the keys of m_byHandle. It is kept apart so that PostMessage from other threads needs
// only g_liveMutex, not the table.
std::unordered_set<std::uintptr_t> g_live;

// ---------------------------------------------------------------------------------------
// The table

WindowTable& WindowTable::Get()
{
    // Created on first use. The constructor moves the helper objects to the GUI thread and
    // installs the input filter only if a QApplication exists by then.
    static WindowTable* table = new WindowTable; // lives as long as the process
    return *table;
}

WindowTable::WindowTable()
{
    // Moving the dispatcher to the GUI thread makes posted messages run there, whichever thread
    // created the table.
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

// Goes from widget to key to entry, so both maps must agree.
WindowEntry* WindowTable::Find(const QWidget* w)
{
    auto it = m_byWidget.find(w);
    return it == m_byWidget.end() ? nullptr : Find(Handle(it->second));
}

// Registering a widget that already has an entry only rebinds its receiving object and keeps the
// old handle. New keys step by 4 from m_next, and seq records creation order for Children and All.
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
    // The lambda captures the key, not the widget, so the destroyed signal unregisters the right
    // entry even while the widget is half torn down.
    QObject::connect(widget, &QObject::destroyed, m_watcher, [k](QObject*) { Get().Unregister(Handle(k)); });
    return Handle(k);
}

// A no-op for unknown handles. The entry is moved out and erased before any callback runs, so
// PostNcDestroy and anything it triggers already see the window as gone.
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
    // Timers of the window are deleted with it, so no WM_TIMER reaches a dead handle.
    for (auto t = m_timers.begin(); t != m_timers.end();) {
        if (t->first.first == Key(h)) {
            delete t->second;
            t = m_timers.erase(t);
        } else {
            ++t;
        }
    }
    // Only an object that still holds this handle is finished, so an object that gave the handle
    // up earlier (see SubclassWindow) gets no second PostNcDestroy.
    auto finish = [h](CWnd* w) {
        if (w && w->m_hWnd == h) {
            w->m_hWnd = nullptr;
            w->PostNcDestroy();
        }
    };
    // layerWnd is read before the first finish, because PostNcDestroy may delete e.wnd.
    CWnd* layer = e.layerWnd;
    finish(e.wnd);
    if (layer && layer != e.wnd)
        finish(layer);
}

// A linear scan of every window, each one walking up its widget ancestors, then sorted by seq so
// that children come out in creation order.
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

// Skips widgets that are not registered (containers, for example) and returns the nearest
// registered ancestor.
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

// Unlike ParentOf, the walk starts at the widget itself.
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
    // Only "\r\n" pairs change. A lone "\r" stays.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// ---------------------------------------------------------------------------------------
// CWnd

const CWnd CWnd::wndTop{reinterpret_cast<HWND>(std::intptr_t(0))};
// Built with the private constructor and never registered, so at exit their destructor finds no
// entry and just clears the handle.
const CWnd CWnd::wndTopMost{reinterpret_cast<HWND>(std::intptr_t(-1))};
const CWnd CWnd::wndNoTopMost{reinterpret_cast<HWND>(std::intptr_t(-2))};

CWnd::CWnd() = default;
CWnd::CWnd(HWND special) : m_hWnd(special) {}

// Three cases. An object with no handle does nothing. An owning receiver unregisters and deletes
// the widget. Otherwise the window survives and gets a new receiver.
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
        // Unregistering before the delete leaves the widget's destroyed signal nothing to remove.
        t.Unregister(m_hWnd);
        delete w;
        return;
    }
    // The window outlives this object: it goes back to the layer's own object, or loses its handle.
    if (e->wnd == this)
        e->wnd = (e->layerWnd && e->layerWnd != this) ? e->layerWnd : nullptr;
    // A layer object that goes away is forgotten, so later destructors never hand the window back
    // to it.
    if (e->layerWnd == this)
        e->layerWnd = nullptr;
    m_hWnd = nullptr;
}

// After a subclass this is the program's object, not the layer's.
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
    // Fails for a null widget or an object that already has a handle.
    if (!widget || wnd.m_hWnd)
        return FALSE;
    WindowTable& t = WindowTable::Get();
    wnd.m_hWnd = t.Register(widget, &wnd);
    WindowEntry* e = t.Find(wnd.m_hWnd);
    e->ownsWidget = ownsWidget;
    // Only an entry without a class name gets a default, so re-attaching keeps a name the layer
    // set.
    if (e->className.empty())
        e->className = widget->isWindow() ? "#32770" : "Window";
    return TRUE;
}

// The first subclass records the previous receiver as layerWnd, and that layer object keeps the
// handle. A later subclass takes the handle from the earlier program object. Example: layer L,
// then A, then B: L keeps the handle, A loses it, B receives the messages.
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

// The item is found among the parent's direct children by id. FALSE when there is none.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(int(id)) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

// FALSE for an unknown handle.
BOOL CWnd::DestroyWindow()
{
    WindowTable& t = WindowTable::Get();
    WindowEntry* e = t.Find(m_hWnd);
    if (!e)
        return FALSE;
    // WM_DESTROY reaches the window first, then its children, while all still exist.
    std::vector<HWND> order{m_hWnd};
    // A breadth-first walk: the window, then its children, then their children, each level in
    // creation order.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (HWND c : t.Children(order[i]))
            order.push_back(c);
    for (HWND h : order)
        if (CWnd* w = FromHandle(h))
            w->SendMessage(WM_DESTROY);
    // A WM_DESTROY handler may already have destroyed this window, and then nothing is left to do.
    e = t.Find(m_hWnd);
    if (!e)
        return TRUE;
    QPointer<QWidget> widget = e->widget;
    // In reverse order, so the deepest windows are unregistered and finished before their parents.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        t.Unregister(*it);
    if (widget) {
        // Deleted once the event that led here is done: the widget may be inside its own handler.
        widget->hide();
        widget->deleteLater();
    }
    return TRUE;
}

// 0 for an unknown handle.
int CWnd::GetDlgCtrlID() const
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    return e ? e->id : 0;
}

// Returns the previous id, or 0 when the window is unknown.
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

// Qt hides a widget when it is reparented, so a visible one is shown again. A null parent makes it
// top-level. Returns the old parent.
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

// Null for a window without a parent, not the window itself.
CWnd* CWnd::GetTopLevelParent() const
{
    CWnd* w = GetParent();
    if (!w)
        return nullptr;
    while (CWnd* p = w->GetParent())
        w = p;
    return w;
}

// Any depth below this window counts. A window is not its own child.
BOOL CWnd::IsChild(const CWnd* wnd) const
{
    for (CWnd* p = wnd ? wnd->GetParent() : nullptr; p; p = p->GetParent())
        if (p == this)
            return TRUE;
    return FALSE;
}

// WS_VISIBLE and WS_DISABLED come from the widget's live state, never from the stored style.
// isHidden is false for a child whose parent is hidden, so such a child still reports WS_VISIBLE.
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
    // WS_EX_TOPMOST comes from the live window flags, not from the stored bits.
    DWORD s = e->exStyle & ~WS_EX_TOPMOST;
    if (e->widget->windowFlags() & Qt::WindowStaysOnTopHint)
        s |= WS_EX_TOPMOST;
    return s;
}

// Changes only the stored bits and leaves the widget alone. Returns whether they changed. flags is
// ignored.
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

// Keeps the caller's pointer, so the CFont must outlive the window. Fonts without a Qt font are
// ignored, and so is redraw.
void CWnd::SetFont(CFont* font, BOOL)
{
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (!e || !font || !QtFont(*font))
        return;
    e->font = font;
    e->widget->setFont(*QtFont(*font));
}

// A set font comes back as the same pointer. Otherwise an entry-owned CFont is refreshed from the
// widget on each call and returned at a stable address.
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

// ---------------------------------------------------------------------------------------
// Widget text

void SetWidgetText(QWidget* w, const std::string& text)
{
    const QString q = TextToQt(text);
    // The raw text, line breaks included, is stored on the widget so GetWidgetText can return it
    // unchanged for widgets the user cannot edit.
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
        // A non-editable combo keeps its selection. Only the stored property changes, and
        // GetWidgetText ignores it for combos.
        if (c->isEditable())
            c->setEditText(q);
    } else
        w->setWindowTitle(q);
}

// Editable widgets are read live, then the stored text is used, then each widget type's own text.
std::string GetWidgetText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    // Qt's "\n" goes back to "\r\n", the reverse of TextToQt.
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
    // Direct children only. With duplicate ids, the earliest created wins.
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
    // GW_OWNER always gives null.
    if (cmd == GW_OWNER)
        return nullptr;
    const HWND parent = t.ParentOf(*e);
    // A window without a parent has no siblings, so every sibling query on it gives null.
    const auto siblings = parent ? t.Children(parent) : std::vector<HWND>{};
    if (siblings.empty())
        return nullptr;
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    // Null at the last sibling.
    case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    // Null at the first sibling.
    case GW_HWNDPREV: return (it == siblings.begin() || it == siblings.end()) ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

BOOL IsWindow(HWND hwnd)
{
    return WindowTable::Get().Find(hwnd) != nullptr;
}

std::vector<HWND> AllWindows()
{
    return WindowTable::Get().All();
}

} // namespace tsl::ui
