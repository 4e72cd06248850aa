// The tooltip control: our own frameless window with per-control delays and widths.
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/resources.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tsl::ui {

namespace {

// Reads the steady clock in milliseconds. It is monotonic, so the tooltip delays are not disturbed
// when the wall-clock time changes.
std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Holds the process-wide time source in a function-local static, which every tooltip control reads
// through Now(). SetClock swaps it, and a swap affects all controls at once.
std::function<std::int64_t()>& Clock()
{
    static std::function<std::int64_t()> clock = SteadyMs;
    return clock;
}

std::int64_t Now()
{
    return Clock()();
}

} // namespace

// ---------------------------------------------------------------------------------------
// CToolTipCtrl

struct CToolTipCtrl::Impl {
    // A registered tool. A window tool matches any point inside its own window. A rect tool
    // matches points in its owner window that fall inside rect.
    struct Tool {
        HWND owner = nullptr; // receives TTN_NEEDTEXT; for a window tool its parent
        UINT_PTR id = 0;      // for a window tool the window's handle
        bool isWindow = false;
        CRect rect;
        // When true, the text is asked for with TTN_NEEDTEXT each time the tip is about to show,
        // and the stored text is not used.
        bool callback = true;
        std::string text;
    };
    std::vector<Tool> tools;
    QLabel* label = nullptr;
    QTimer timer;
    bool active = true;
    // Only a positive value limits the width and makes the text wrap. The default of -1 leaves
    // tips at their natural width.
    int maxWidth = -1;
    int initial = 500;
    int autopop = 5000;
    int reshow = 100;
    // Index into tools of the tool under the mouse, or -1 for none. DelTool shifts it down when an
    // earlier entry is erased, so it keeps naming the same tool.
    int current = -1;
    bool shown = false;
    // Set after a click, a key or an autopop. While set, no tip shows until the mouse reaches a
    // different tool.
    bool suppressed = false;
    bool everShown = false;
    std::int64_t since = 0;
    std::int64_t shownAt = 0;
    // Starts far in the past, so the first tool the mouse reaches never counts as a quick move
    // from a tip that was just hidden.
    std::int64_t hiddenAt = -1000000;
    // Chosen each time the mouse enters a tool: either reshow or initial.
    int delay = 500;
    // Screen position of the pointer, taken only while the tip is hidden, so a tip that is showing
    // does not follow the mouse.
    CPoint pt;

    // The message's lParam holds client coordinates of msg.hwnd. When tools overlap, the first one
    // in the list wins.
    int Find(const MSG& msg) const
    {
        const CPoint local(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const Tool& t = tools[i];
            if (t.isWindow ? reinterpret_cast<HWND>(t.id) == msg.hwnd : (t.owner == msg.hwnd && t.rect.PtInRect(local)))
                return int(i);
        }
        return -1;
    }

    // hiddenAt moves only when a tip was really on screen, so the reshow window is measured from a
    // real hide.
    void Hide(std::int64_t now)
    {
        if (shown) {
            label->hide();
            hiddenAt = now;
        }
        shown = false;
    }
};

// The timer is single-shot. Tick re-arms it each time with the time that remains until the next
// change.
CToolTipCtrl::CToolTipCtrl() : m(std::make_unique<Impl>())
{
    m->timer.setSingleShot(true);
    QObject::connect(&m->timer, &QTimer::timeout, [this] { Tick(); });
}

CToolTipCtrl::~CToolTipCtrl() = default;

// Returns the previous source so a caller can restore it later. Passing an empty function puts the
// steady clock back.
std::function<std::int64_t()> CToolTipCtrl::SetClock(std::function<std::int64_t()> clock)
{
    return std::exchange(Clock(), clock ? std::move(clock) : SteadyMs);
}

// Fails if the control already has a window. Plain-text format shows any markup literally, and
// WA_ShowWithoutActivating keeps focus where it is when the tip appears.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD)
{
    if (m_hWnd)
        return FALSE;
    auto* label = new QLabel(WidgetOf(parent), Qt::ToolTip | Qt::FramelessWindowHint);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::ToolTipText);
    label->setBackgroundRole(QPalette::ToolTipBase);
    label->setAutoFillBackground(true);
    label->setFrameShape(QFrame::Box);
    label->setMargin(2);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    m->label = label;
    AttachWidget(*this, label, true);
    SetClassInfo("tooltips_class32", WS_POPUP, WS_EX_TOOLWINDOW);
    return TRUE;
}

// With no rect and id 0 the whole window becomes the tool: its id is the window handle and its
// owner is the parent, or the window itself when it has no parent. Any tool with the same key is
// removed first, so adding it again replaces it. Null text that is not LPSTR_TEXTCALLBACK leaves
// the text empty, and a tool with empty text never shows.
BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCSTR text, LPCRECT rect, UINT_PTR id)
{
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    Impl::Tool t;
    if (!rect && id == 0) {
        t.isWindow = true;
        t.id = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
        CWnd* p = wnd->GetParent();
        t.owner = p ? p->m_hWnd : wnd->m_hWnd;
    } else {
        t.owner = wnd->m_hWnd;
        t.id = id;
        if (rect)
            t.rect = *rect;
    }
    t.callback = text == LPSTR_TEXTCALLBACK;
    if (!t.callback && text)
        t.text = text;
    DelTool(wnd, t.isWindow ? 0 : id);
    m->tools.push_back(std::move(t));
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const std::string& text, LPCRECT rect, UINT_PTR id)
{
    return AddTool(wnd, text.c_str(), rect, id);
}

// Window tools match only when id is 0. Removing the current tool hides the tip.
void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id)
{
    if (!wnd)
        return;
    const HWND h = wnd->m_hWnd;
    auto& tools = m->tools;
    for (std::size_t i = 0; i < tools.size();) {
        const auto& t = tools[i];
        const bool match = t.isWindow ? (id == 0 && reinterpret_cast<HWND>(t.id) == h) : (t.owner == h && t.id == id);
        if (match) {
            if (m->current == int(i)) {
                m->Hide(Now());
                m->current = -1;
            } else if (m->current > int(i)) {
                --m->current;
            }
            tools.erase(tools.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

// Removes only the rect tools owned by wnd; a window tool for wnd stays. The tip is hidden and
// current reset even when nothing matched.
void CToolTipCtrl::DelToolsOf(CWnd* wnd)
{
    if (!wnd)
        return;
    m->Hide(Now());
    m->current = -1;
    std::erase_if(m->tools, [h = wnd->m_hWnd](const Impl::Tool& t) { return !t.isWindow && t.owner == h; });
}

int CToolTipCtrl::GetToolCount() const
{
    return int(m->tools.size());
}

int CToolTipCtrl::SetMaxTipWidth(int width)
{
    const int old = m->maxWidth;
    m->maxWidth = width;
    return old;
}

void CToolTipCtrl::SetDelayTime(DWORD which, int ms)
{
    switch (which) {
    // Example: ms 500 gives initial 500, autopop 5000 and reshow 100. A negative value falls back
    // to 500.
    case TTDT_AUTOMATIC:
        // One value sets all three in the platform's proportions.
        m->initial = ms < 0 ? 500 : ms;
        m->autopop = m->initial * 10;
        m->reshow = m->initial / 5;
        break;
    // The single settings are stored unchecked. An autopop of 0 or less hides a tip at its first
    // Tick.
    case TTDT_INITIAL: m->initial = ms; break;
    case TTDT_AUTOPOP: m->autopop = ms; break;
    case TTDT_RESHOW: m->reshow = ms; break;
    default: break;
    }
}

void CToolTipCtrl::SetMargin(LPRECT rect)
{
    if (m->label && rect)
        m->label->setContentsMargins(rect->left, rect->top, rect->right, rect->bottom);
}

void CToolTipCtrl::SetTipFont(CFont* font)
{
    if (m->label && font && QtFont(*font))
        m->label->setFont(*QtFont(*font));
}

// Deactivating hides the tip but keeps current. Tick checks active before anything else.
void CToolTipCtrl::Activate(BOOL active)
{
    m->active = active != FALSE;
    if (!m->active)
        m->Hide(Now());
}

// Only mouse moves, button presses and releases, and key-downs are handled. Any other message
// returns before Tick runs.
void CToolTipCtrl::RelayEvent(MSG* msg)
{
    if (!msg || !m->label)
        return;
    const std::int64_t now = Now();
    switch (msg->message) {
    case WM_MOUSEMOVE: {
        const int tool = m->Find(*msg);
        // Entering a different tool, or leaving all tools, restarts the wait from now and clears
        // the suppression that a click or key set.
        if (tool != m->current) {
            const bool wasShown = m->shown;
            m->Hide(now);
            m->current = tool;
            m->suppressed = false;
            m->since = now;
            // Moving from one tip to the next shows the next one sooner.
            m->delay = (wasShown || now - m->hiddenAt < m->reshow) && m->everShown ? m->reshow : m->initial;
        }
        if (!m->shown)
            m->pt = CPoint(msg->pt);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // A click or key ends the tip until the mouse reaches another tool.
        m->Hide(now);
        m->suppressed = true;
        break;
    default: return;
    }
    // Acts on the new state at once rather than waiting for the timer.
    Tick();
}

// The checks run in this order: inactive or no tool hides the tip; a shown tip waits out autopop;
// a suppressed tool stays hidden; the delay must pass; only then is the text fetched and shown.
// Example: delay 500, since 1000, now 1200 arms the timer for 300.
void CToolTipCtrl::Tick()
{
    if (!m->label)
        return;
    const std::int64_t now = Now();
    if (!m->active || m->current < 0 || m->current >= int(m->tools.size())) {
        m->Hide(now);
        return;
    }
    if (m->shown) {
        if (now - m->shownAt >= m->autopop) {
            m->Hide(now);
            m->suppressed = true;
        } else {
            m->timer.start(int(m->autopop - (now - m->shownAt)));
        }
        return;
    }
    if (m->suppressed)
        return;
    if (now - m->since < m->delay) {
        m->timer.start(int(m->delay - (now - m->since)));
        return;
    }
    // A copy, so a TTN_NEEDTEXT handler that adds or removes tools cannot leave this reference
    // dangling.
    const Impl::Tool tool = m->tools[std::size_t(m->current)];
    std::string text = tool.text;
    if (tool.callback) {
        NMTTDISPINFO di;
        di.hdr.hwndFrom = m_hWnd;
        di.hdr.idFrom = tool.id;
        di.hdr.code = TTN_NEEDTEXT;
        di.uFlags = tool.isWindow ? TTF_IDISHWND : 0;
        di.lpszText = di.szText;
        tsl::ui::SendMessage(tool.owner, WM_NOTIFY, WPARAM(tool.id), reinterpret_cast<LPARAM>(&di));
        // With hinst set, a pointer value below 0x10000 is a string resource id, following the
        // Win32 MAKEINTRESOURCE convention.
        const auto raw = reinterpret_cast<std::uintptr_t>(di.lpszText);
        if (di.hinst && raw != 0 && raw < 0x10000)
            text = LoadStringNarrow(static_cast<HINSTANCE>(di.hinst), UINT(raw));
        else if (di.lpszText)
            text = di.lpszText;
    }
    // Empty text leaves the tip hidden without re-arming the timer. The next relayed message tries
    // again.
    if (text.empty() || !m->label)
        return;
    QLabel* l = m->label;
    l->setText(TextToQt(text));
    l->setWordWrap(false);
    l->adjustSize();
    // Example: maxWidth 200 and a natural width of 350 wrap the text at a fixed width of 200, with
    // the height that width needs.
    if (m->maxWidth > 0 && l->width() > m->maxWidth) {
        l->setWordWrap(true);
        l->setFixedWidth(m->maxWidth);
        l->setFixedHeight(l->heightForWidth(m->maxWidth));
    } else {
        // Clears any fixed size left by an earlier wrapped tip, so the label can shrink or grow to
        // fit the new text.
        l->setMinimumSize(0, 0);
        l->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        l->adjustSize();
    }
    // Below the pointer, as the platform places it.
    l->move(m->pt.x, m->pt.y + 20);
    l->show();
    l->raise();
    m->shown = true;
    m->everShown = true;
    m->shownAt = now;
    // At least 1 ms, so a zero or negative autopop still produces a Tick, and that Tick hides the
    // tip.
    m->timer.start(std::max(1, m->autopop));
}

// Requires both the control's own flag and Qt's visibility of the label.
bool CToolTipCtrl::IsTipVisible() const
{
    return m->shown && m->label && m->label->isVisible();
}

// Returns the label's last text even while the tip is hidden.
std::string CToolTipCtrl::TipText() const
{
    return m->label ? m->label->text().toStdString() : std::string();
}

CPoint CToolTipCtrl::TipPosition() const
{
    return m->label ? FromQt(m->label->pos()) : CPoint();
}

} // namespace tsl::ui
