/*
 * Maps the platform's frame classes onto Qt widgets: the progress bar onto a QProgressBar, the
 * status bar onto a QStatusBar of fixed-width label panes, the toolbar onto a QToolBar built from
 * a toolbar resource and its bitmap strip, the static splitter onto a one-row QSplitter, and the
 * frame onto a QMainWindow. Every menu item, button and accelerator is registered by command id in
 * the frame's Impl multimap, and triggering any of them goes through RunCommand, which asks the
 * update handlers first and then sends WM_COMMAND. OnCmdMsg routes a command to the active view's
 * window, its document, the frame and then the application. Command states are refreshed by a
 * single-shot zero-interval timer that input, focus and activation events kick, and by each menu
 * as it opens. LoadFrame has to run first, because the menu bar, accelerators and timer all hang
 * off the window it creates; likewise CreateStatic has to run before CreateView.
 */
#include "platform/ui/framework/frame.h"

#include "platform/ui/framework/frame_p.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/controls/imagelist.h"
#include "platform/ui/controls/imagelist_p.h"
#include "platform/ui/controls/menu_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/profile.h"
#include "platform/ui/resources/resload_p.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

namespace tsl::ui {

namespace {

QString Qs(const std::string& s)
{
    // Reads the std::string as UTF-8.
    return QString::fromStdString(s);
}

// "prompt\ntip" of a command's string; either part may be missing.
std::pair<QString, QString> PromptAndTip(UINT id)
{
    // The command's string is split at its first newline, e.g. "Open a file\nOpen" gives the
    // prompt "Open a file" and the tip "Open"; text without a newline is all prompt, with an empty
    // tip.
    const QString text = Qs(LoadStringNarrow(nullptr, id));
    const int nl = text.indexOf('\n');
    if (nl < 0)
        return {text, QString()};
    return {text.left(nl), text.mid(nl + 1)};
}

// The CCmdUI of one command: what the handlers set goes to every action of the command.
class ActionCmdUI : public CCmdUI {
public:
    explicit ActionCmdUI(std::vector<QAction*> actions) : actions_(std::move(actions)) {}
    void Enable(BOOL on) override
    {
        // The base call comes first so the CCmdUI keeps what the handler set; then the state goes
        // to every action sharing the id (menu item and button alike).
        CCmdUI::Enable(on);
        for (QAction* a : actions_)
            a->setEnabled(on != 0);
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        for (QAction* a : actions_) {
            // An action becomes checkable on its first SetCheck, so a plain menu item can show a
            // mark; any nonzero check value shows as checked.
            a->setCheckable(true);
            a->setChecked(check != 0);
        }
    }
    void SetText(const std::string& text) override
    {
        CCmdUI::SetText(text);
        for (QAction* a : actions_)
            a->setText(Qs(text));
    }

private:
    std::vector<QAction*> actions_;
};

} // namespace

// ---- progress control

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    QWidget* pw = WidgetOf(parent);
    // Fails without a parent widget, or when this object already has a window.
    if (!pw || m_hWnd)
        return FALSE;
    auto* bar = new QProgressBar(pw);
    bar->setTextVisible(false);
    // A new bar counts 0..100 at position 0 until SetRange32 changes it.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    AttachWidget(*this, bar, true);
    SetClassInfo("msctls_progress32", style, 0);
    SetDlgCtrlID(int(id));
    bar->setVisible((style & WS_VISIBLE) != 0);
    bar->raise();
    return TRUE;
}

static QProgressBar* Bar(const CWnd* w)
{
    // Null before Create, or when the window is not a progress bar; every method below then
    // answers 0 or does nothing.
    return qobject_cast<QProgressBar*>(WidgetOf(w));
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    if (QProgressBar* b = Bar(this))
        b->setRange(lower, std::max(lower, upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    QProgressBar* b = Bar(this);
    lower = b ? b->minimum() : 0;
    upper = b ? b->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos)
{
    QProgressBar* b = Bar(this);
    if (!b)
        return 0;
    // A QProgressBar whose range no longer holds its value resets to one below the minimum; the
    // old position reported here is raised to the minimum, e.g. 50 after SetRange32(50, 100) on a
    // bar at 0.
    const int old = b->value() < b->minimum() ? b->minimum() : b->value();
    // Positions outside the range are clamped: on 0..100, SetPos(150) shows 100.
    b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
    return old;
}

int CProgressCtrl::GetPos() const
{
    QProgressBar* b = Bar(this);
    // Same rule as SetPos: never below the minimum.
    return b ? std::max(b->value(), b->minimum()) : 0;
}

int CProgressCtrl::SetStep(int step)
{
    const int old = step_;
    // Only stored; StepIt reads it.
    step_ = step;
    return old;
}

int CProgressCtrl::StepIt()
{
    QProgressBar* b = Bar(this);
    if (!b)
        return 0;
    const int old = GetPos();
    int next = old + step_;
    // Past the maximum the position wraps around the range: on 0..100 at 95 with a step of 10,
    // next is 105, giving 0 + (105 - 100 - 1) % 101 = 4. The max(1, ...) keeps the modulus
    // nonzero.
    if (next > b->maximum())
        next = b->minimum() + (next - b->maximum() - 1) % std::max(1, b->maximum() - b->minimum() + 1);
    b->setValue(next);
    return old;
}

// ---- status bar

struct CStatusBar::Pane {
    UINT id;
    QLabel* label;
};

CStatusBar::CStatusBar() = default;
CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    QWidget* pw = WidgetOf(parent);
    if (!pw || m_hWnd)
        return FALSE;
    auto* bar = new QStatusBar(pw);
    bar->setSizeGripEnabled(true);
    // On a main window the bar becomes its status bar and is placed by the window's layout.
    if (auto* mw = qobject_cast<QMainWindow*>(pw))
        mw->setStatusBar(bar);
    AttachWidget(*this, bar, false); // the main window owns its status bar
    SetClassInfo("msctls_statusbar32", style, 0);
    SetDlgCtrlID(int(id));
    bar->setVisible((style & WS_VISIBLE) != 0);
    // Registering with the frame lets SetMessageText and the status-bar command find this bar.
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->SetStatusBar(this);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    auto* bar = qobject_cast<QStatusBar*>(WidgetOf(this));
    // A null id list fails unless count is 0; a count of 0 removes every pane.
    if (!bar || (!ids && count))
        return FALSE;
    // The old labels are removed and deleted first, so a second call replaces the panes rather
    // than adding to them.
    for (Pane& p : panes_) {
        bar->removeWidget(p.label);
        delete p.label;
    }
    panes_.clear();
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(bar);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMargin(1);
        // A separator pane takes stretch 1 and so absorbs the bar's spare width; the others keep
        // their size.
        if (ids[i] == ID_SEPARATOR) {
            label->setMinimumWidth(1);
            bar->addWidget(label, 1);
        } else {
            // Sized once for the text of its id, as the platform does.
            const QString text = Qs(LoadStringNarrow(nullptr, ids[i]));
            label->setText(text);
            // Text advance plus margins, frames and 6 pixels; the width is fixed, so longer text
            // set later by SetPaneText does not widen the pane.
            label->setFixedWidth(label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() +
                                 2 * label->frameWidth() + 6);
            bar->addWidget(label, 0);
        }
        panes_.push_back(Pane{ids[i], label});
    }
    return TRUE;
}

int CStatusBar::GetCount() const
{
    return int(panes_.size());
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL update)
{
    // Out-of-range indexes fail; a null text empties the pane.
    if (index < 0 || index >= int(panes_.size()))
        return FALSE;
    QLabel* label = panes_[std::size_t(index)].label;
    label->setText(text ? QString::fromUtf8(text) : QString());
    // With update set the label repaints at once instead of on the next paint pass.
    if (update)
        label->repaint();
    return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const
{
    if (index < 0 || index >= int(panes_.size()))
        return {};
    return panes_[std::size_t(index)].label->text().toStdString();
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const
{
    if (!rect)
        return;
    *rect = RECT{};
    if (index < 0 || index >= int(panes_.size()))
        return;
    // The layout places the panes once the bar has a size.
    if (QWidget* bar = WidgetOf(this))
        if (bar->layout())
            bar->layout()->activate();
    // Label geometry in the bar's coordinates; right and bottom are left + width and top + height.
    const QRect g = panes_[std::size_t(index)].label->geometry();
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// ---- toolbar

BOOL CToolBar::CreateEx(CFrameWnd* parent, DWORD, DWORD style, UINT id)
{
    auto* mw = parent ? qobject_cast<QMainWindow*>(WidgetOf(parent)) : nullptr;
    // The parent must be a frame whose widget is a QMainWindow, and this bar not yet created.
    if (!mw || m_hWnd)
        return FALSE;
    auto* bar = new QToolBar(mw);
    // QMainWindow::saveState and restoreState find toolbars by object name, so the id in the name
    // is what lets SaveBarState and LoadBarState match this bar.
    bar->setObjectName(QStringLiteral("toolbar-%1").arg(id));
    bar->setIconSize(QSize(16, 15));
    bar->setMovable((style & CBRS_GRIPPER) != 0);
    bar->setFloatable(true);
    AttachWidget(*this, bar, false);
    SetClassInfo("ToolbarWindow32", style, 0);
    SetDlgCtrlID(int(id));
    frame_ = parent;
    barStyle_ = style;
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    // Bottom is tested first, then left and right; with no alignment bit the bar goes to the top.
    if (style & CBRS_ALIGN_BOTTOM)
        area = Qt::BottomToolBarArea;
    else if (style & CBRS_ALIGN_LEFT)
        area = Qt::LeftToolBarArea;
    else if (style & CBRS_ALIGN_RIGHT)
        area = Qt::RightToolBarArea;
    mw->addToolBar(area, bar);
    bar->setVisible((style & WS_VISIBLE) != 0);
    parent->SetToolBar(this);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id, HINSTANCE module)
{
    const auto loaded = tsl::ui::LoadToolBar(module, MAKEINTRESOURCE(id));
    const QImage strip = LoadBitmapImage(module, MAKEINTRESOURCE(id));
    // Both the toolbar template and the bitmap of the same id must load.
    if (!loaded || strip.isNull())
        return FALSE;
    const ToolbarTemplate& tmpl = *loaded;
    auto* bar = qobject_cast<QToolBar*>(WidgetOf(this));
    if (!bar || tmpl.width == 0 || tmpl.height == 0)
        return FALSE;
    CImageList images;
    images.Create(tmpl.width, tmpl.height, ILC_MASK | ILC_COLOR24, 0, 1);
    // The strip is cut into images of the template's size, with light gray given as the mask
    // colour.
    if (detail::AddStrip(images, strip, RGB(192, 192, 192)) < 0)
        return FALSE;
    bar->clear();
    // Separators stay in as 0, so GetCount and GetItemID count them too.
    items_ = std::vector<UINT>(tmpl.items.begin(), tmpl.items.end());
    bar->setIconSize(QSize(tmpl.width, tmpl.height));
    // Only buttons consume a picture: items {A, 0, B} use pictures 0 and 1.
    int picture = 0;
    for (WORD cmd : tmpl.items) {
        if (cmd == 0) {
            bar->addSeparator();
            continue;
        }
        const auto [prompt, tip] = PromptAndTip(cmd);
        // The button's text is the tip when there is one, else the prompt; the prompt also becomes
        // the status tip.
        QAction* a = bar->addAction(detail::IconOf(images, picture++), tip.isEmpty() ? prompt : tip);
        a->setData(QVariant::fromValue(uint(cmd)));
        a->setToolTip(tip);
        a->setStatusTip(prompt);
        // Without a frame the buttons are created but no command runs when they are pressed.
        if (frame_)
            RegisterCommandAction(*frame_, a, cmd);
    }
    return TRUE;
}

void CToolBar::EnableDocking(DWORD style)
{
    auto* bar = qobject_cast<QToolBar*>(WidgetOf(this));
    if (!bar)
        return;
    // Areas come from the alignment bits; a style with none of them leaves no area and makes the
    // bar immovable.
    Qt::ToolBarAreas areas;
    if (style & CBRS_ALIGN_TOP)
        areas |= Qt::TopToolBarArea;
    if (style & CBRS_ALIGN_BOTTOM)
        areas |= Qt::BottomToolBarArea;
    if (style & CBRS_ALIGN_LEFT)
        areas |= Qt::LeftToolBarArea;
    if (style & CBRS_ALIGN_RIGHT)
        areas |= Qt::RightToolBarArea;
    bar->setAllowedAreas(areas);
    bar->setMovable(areas != Qt::NoToolBarArea);
}

int CToolBar::GetCount() const
{
    return int(items_.size());
}

UINT CToolBar::GetItemID(int index) const
{
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)] : 0;
}

QAction* ButtonAction(const CToolBar& toolbar, UINT id)
{
    auto* bar = qobject_cast<QToolBar*>(WidgetOf(&toolbar));
    if (!bar)
        return nullptr;
    // The first action with the id wins; none yields null.
    for (QAction* a : bar->actions())
        if (detail::ActionCommandId(a) == id)
            return a;
    return nullptr;
}

// ---- splitter

// The splitter widget: after Qt has shared out a new size, the first columns get their
// widths back and the last column takes the rest, as the platform's splitter does.
class PaneSplitter : public QSplitter {
public:
    explicit PaneSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {}
    // Called after each resize, once Qt has shared the new size out.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        // The base handler runs first so the resized callback's sizes replace Qt's share-out.
        QSplitter::resizeEvent(e);
        if (resized)
            resized();
    }
};

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id)
{
    QWidget* pw = WidgetOf(parent);
    // One row of columns is what the programs use.
    if (!pw || m_hWnd || rows != 1 || cols < 1 || cols > 16)
        return FALSE;
    auto* split = new PaneSplitter(pw);
    split->setChildrenCollapsible(false);
    split->setOpaqueResize(true);
    // Each resize re-applies the stored column widths.
    split->resized = [this] { Apply(); };
    // A bar the user drags gives the first columns their new widths.
    QObject::connect(split, &QSplitter::splitterMoved, split, [this, split] {
        const QList<int> sizes = split->sizes();
        // The loop stops before the last column, whose width is always the remainder.
        for (std::size_t i = 0; i + 1 < widths_.size() && int(i) < sizes.size(); ++i)
            widths_[i] = sizes[int(i)];
    });
    // On a main window the splitter fills the central area.
    if (auto* mw = qobject_cast<QMainWindow*>(pw))
        mw->setCentralWidget(split);
    AttachWidget(*this, split, false);
    SetClassInfo("AfxSplitter", style, 0);
    SetDlgCtrlID(int(id));
    // The three vectors are indexed by column and sized once here.
    cols_.assign(std::size_t(cols), Info{});
    widths_.assign(std::size_t(cols), 0);
    panes_.assign(std::size_t(cols), nullptr);
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
        frame->SetSplitter(this);
    split->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

BOOL CSplitterWnd::CreateView(int row, int col, ViewFactory factory, SIZE initial, CCreateContext* context)
{
    auto* split = qobject_cast<QSplitter*>(WidgetOf(this));
    // Fails for any row but 0, a column out of range, a column that already has a pane, or no
    // factory.
    if (!split || row != 0 || col < 0 || col >= int(cols_.size()) || panes_[std::size_t(col)] || !factory)
        return FALSE;
    // Owned here until the view is kept; every failure below deletes it.
    std::unique_ptr<CView> view(factory());
    if (!view)
        return FALSE;
    const RECT rect{0, 0, initial.cx, initial.cy};
    // The pane's id, as the platform numbers panes.
    if (!view->CreateView(this, AFX_IDW_PANE_FIRST + UINT(row * 16 + col), rect, context))
        return FALSE;
    CWnd* wnd = view->GetViewWnd();
    QWidget* w = WidgetOf(wnd);
    if (!w)
        return FALSE;
    split->insertWidget(col, w);
    w->show();
    cols_[std::size_t(col)].ideal = initial.cx;
    widths_[std::size_t(col)] = initial.cx;
    panes_[std::size_t(col)] = wnd;
    // Only the last column grows and shrinks with the splitter.
    for (int i = 0; i < split->count(); ++i)
        split->setStretchFactor(i, i == int(cols_.size()) - 1 ? 1 : 0);
    // The view joins the context's document before the splitter keeps it.
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(view.get());
    // The splitter keeps the view alive for its own lifetime.
    owned_.push_back(std::move(view));
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    return row == 0 && col >= 0 && col < int(panes_.size()) ? panes_[std::size_t(col)] : nullptr;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min)
{
    if (col < 0 || col >= int(cols_.size()))
        return;
    // Negative sizes are stored as 0.
    cols_[std::size_t(col)] = Info{std::max(ideal, 0), std::max(min, 0)};
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& min) const
{
    current = min = 0;
    if (col < 0 || col >= int(cols_.size()))
        return;
    min = cols_[std::size_t(col)].min;
    auto* split = qobject_cast<QSplitter*>(WidgetOf(this));
    // The live width only once laid out with no layout pending; otherwise the ideal width set by
    // SetColumnInfo or CreateView.
    if (split && !pending_ && split->width() > 0 && col < split->count())
        current = split->sizes().value(col);
    else
        current = cols_[std::size_t(col)].ideal;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int min)
{
    if (row == 0)
        row_ = Info{std::max(ideal, 0), std::max(min, 0)};
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& min) const
{
    current = min = 0;
    if (row != 0)
        return;
    min = row_.min;
    QWidget* split = WidgetOf(this);
    // The same rule for the single row: live height when laid out, else the ideal.
    current = split && split->height() > 0 && !pending_ ? split->height() : row_.ideal;
}

void CSplitterWnd::RecalcLayout()
{
    for (std::size_t i = 0; i < cols_.size(); ++i)
        widths_[i] = std::max(cols_[i].ideal, cols_[i].min);
    // Pending until Apply succeeds, so Get*Info report the ideal sizes meanwhile.
    pending_ = true;
    Apply();
}

void CSplitterWnd::Apply()
{
    auto* split = qobject_cast<QSplitter*>(WidgetOf(this));
    if (!split || split->count() == 0)
        return;
    // Width left after the handles: 600 pixels, 3 panes and 5-pixel handles give 590.
    const int total = split->width() - split->handleWidth() * (split->count() - 1);
    // A splitter without a width yet keeps the layout pending; the resize callback applies it
    // later.
    if (split->width() <= 0) {
        pending_ = true; // laid out when the splitter gets its size
        return;
    }
    QList<int> sizes;
    int used = 0;
    for (int i = 0; i < split->count(); ++i) {
        if (i == split->count() - 1) {
            // The last column gets what is left, never negative: with widths 200 and 150 out of
            // 590 it gets 240.
            sizes << std::max(total - used, 0);
            break;
        }
        const int w = widths_[std::size_t(i)];
        sizes << w;
        used += w;
    }
    split->setSizes(sizes);
    pending_ = false;
}

void CSplitterWnd::ActivateNext(BOOL previous)
{
    const int n = int(panes_.size());
    if (n == 0)
        return;
    // The current pane is the one whose widget is, or contains, the focus widget; with none the
    // first pane is chosen.
    QWidget* focus = QApplication::focusWidget();
    int current = -1;
    for (int i = 0; i < n; ++i) {
        QWidget* w = panes_[std::size_t(i)] ? WidgetOf(panes_[std::size_t(i)]) : nullptr;
        if (w && focus && (w == focus || w->isAncestorOf(focus)))
            current = i;
    }
    // Adding n - 1 steps back one: with 3 panes, from pane 0 previous gives 2 and next gives 1.
    const int next = current < 0 ? 0 : (current + (previous ? n - 1 : 1)) % n;
    if (CWnd* pane = panes_[std::size_t(next)]) {
        pane->SetFocus();
        CWnd* top = GetTopLevelParent();
        // The frame's active view becomes the owned view whose window is the newly focused pane.
        if (auto* frame = dynamic_cast<CFrameWnd*>(top))
            for (auto& v : owned_)
                if (v->GetViewWnd() == pane)
                    frame->SetActiveView(v.get());
    }
}

// ---- frame

struct CFrameWnd::Impl {
    // Becomes null once the window is deleted, which the handlers below check.
    QPointer<QMainWindow> window;
    // One id may have several actions (menu item and button); QPointer lets deleted actions be
    // skipped.
    std::multimap<UINT, QPointer<QAction>> actions;
    // Owned by the window as well, but deleted and replaced on each SetAccelerators.
    std::vector<QShortcut*> shortcuts;
    // Parented to the frame's window: gone with it, also while a wait still runs input.
    QPointer<QTimer> idle;
    // Installed on the whole application in LoadFrame and removed in the destructor.
    QObject* filter = nullptr;
};

namespace {

// Input schedules the idle update of the frame it reaches.
class IdleFilter : public QObject {
public:
    explicit IdleFilter(std::function<void()> kick) : kick_(std::move(kick)) {}
    // Never consumes an event; it only schedules the update, for input anywhere in the
    // application.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::FocusIn:
        case QEvent::WindowActivate: kick_(); break;
        default: break;
        }
        return false;
    }

private:
    std::function<void()> kick_;
};

} // namespace

CFrameWnd::CFrameWnd() : m(std::make_unique<Impl>())
{
    // Built-in commands: exit closes the frame, the view commands toggle the bars, and
    // next/previous pane go through the splitter.
    AddCommand(ID_APP_EXIT, [this] { SendMessage(WM_CLOSE); });
    AddCommand(ID_VIEW_TOOLBAR, [this] {
        if (toolBar_)
            ShowControlBar(toolBar_, !toolBar_->IsWindowVisible());
    });
    AddUpdateCommandUI(ID_VIEW_TOOLBAR, [this](CCmdUI* ui) {
        ui->Enable(toolBar_ != nullptr);
        ui->SetCheck(toolBar_ && toolBar_->IsWindowVisible() ? 1 : 0);
    });
    AddCommand(ID_VIEW_STATUS_BAR, [this] {
        if (statusBar_)
            ShowControlBar(statusBar_, !statusBar_->IsWindowVisible());
    });
    AddUpdateCommandUI(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) {
        ui->Enable(statusBar_ != nullptr);
        ui->SetCheck(statusBar_ && statusBar_->IsWindowVisible() ? 1 : 0);
    });
    AddCommand(ID_CONTEXT_HELP, [] { QWhatsThis::enterWhatsThisMode(); });
    AddCommand(ID_NEXT_PANE, [this] {
        if (splitter_)
            splitter_->ActivateNext(FALSE);
    });
    AddCommand(ID_PREV_PANE, [this] {
        if (splitter_)
            splitter_->ActivateNext(TRUE);
    });
}

CFrameWnd::~CFrameWnd()
{
    // Removed before deletion so the application never calls a deleted filter.
    if (m->filter)
        qApp->removeEventFilter(m->filter);
    delete m->filter;
    // A window that DestroyWindow left for later goes now, with the timer, actions and
    // connections that call this object.
    if (m->window)
        delete m->window.data();
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd*, CCreateContext* context)
{
    if (m_hWnd)
        return FALSE;
    auto* mw = new QMainWindow;
    // Closing does not delete the window; its life is tied to this object.
    mw->setAttribute(Qt::WA_DeleteOnClose, false);
    // Views and bars in the platform's interface font (8 points of the dialog face), as its
    // frames draw them, rather than whatever Qt would choose.
    QFont font(QString::fromStdString(MapFaceName("MS Shell Dlg")));
    font.setPixelSize(PointsToPixels(8, GetScreenDpi()));
    mw->setFont(font);
    m->window = mw;
    AttachWidget(*this, mw, true);
    SetClassInfo("AfxFrameOrView", style, 0);
    // Single-shot with zero interval: any number of kicks in one pass give one UpdateCommandUI on
    // the next event loop turn.
    m->idle = new QTimer(mw);
    m->idle->setSingleShot(true);
    m->idle->setInterval(0);
    // The window is the connection's context, so the update stops with the window.
    QObject::connect(m->idle, &QTimer::timeout, mw, [this] { UpdateCommandUI(); });
    m->filter = new IdleFilter([this] { ScheduleIdleUpdate(); });
    qApp->installEventFilter(m->filter);
    // Focus entering this frame's window makes the nearest enclosing view active; focus in other
    // windows is ignored.
    QObject::connect(qApp, &QApplication::focusChanged, mw, [this](QWidget*, QWidget* now) {
        if (!now || !m->window || now->window() != m->window)
            return;
        for (QWidget* w = now; w; w = w->parentWidget())
            if (CWnd* wnd = FromWidget(w))
                if (auto* view = dynamic_cast<CView*>(wnd)) {
                    SetActiveView(view);
                    return;
                }
    });

    // Menu, accelerators, icon and title all come from the same resource id.
    if (resourceId) {
        auto menu = std::make_unique<CMenu>();
        if (menu->LoadMenu(resourceId)) {
            menu_ = std::move(menu);
            BuildMenuBar();
        }
        LoadAccelTable(resourceId);
        const QIcon icon = LoadQtIcon(nullptr, MAKEINTRESOURCE(resourceId));
        if (!icon.isNull())
            mw->setWindowIcon(icon);
        const std::string title = LoadStringNarrow(nullptr, resourceId);
        if (!title.empty())
            mw->setWindowTitle(Qs(title.substr(0, title.find('\n'))));
    }
    CREATESTRUCT cs;
    cs.id = resourceId;
    cs.style = style;
    cs.lpCreateParams = context;
    // OnCreate returning -1 destroys the window and fails the load.
    if (OnCreate(&cs) == -1) {
        DestroyWindow();
        return FALSE;
    }
    MINMAXINFO info{};
    OnGetMinMaxInfo(&info);
    // A minimum is applied only when one of its axes is positive.
    if (info.ptMinTrackSize.x > 0 || info.ptMinTrackSize.y > 0)
        mw->setMinimumSize(std::max<int>(info.ptMinTrackSize.x, 0), std::max<int>(info.ptMinTrackSize.y, 0));
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs)
{
    // Hands the create context from lpCreateParams to OnCreateClient; its failure becomes -1.
    return OnCreateClient(cs, static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr)) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*)
{
    return TRUE;
}

void CFrameWnd::OnGetMinMaxInfo(MINMAXINFO*) {}

void CFrameWnd::OnClose()
{
    // The document may refuse; otherwise the window goes and, for the main window, the program.
    if (CDocument* doc = GetActiveDocument())
        if (!doc->SaveModified())
            return;
    // Whether this is the main window is read before DestroyWindow; the active view is cleared so
    // no later command reaches a closed view.
    const bool main = AfxGetApp() && AfxGetApp()->m_pMainWnd == this;
    if (CDocument* doc = GetActiveDocument())
        doc->OnCloseDocument();
    activeView_ = nullptr;
    DestroyWindow();
    if (main) {
        AfxGetApp()->m_pMainWnd = nullptr;
        QCoreApplication::quit();
    }
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible)
{
    // Every view of the document gets its initial update before one is made active.
    if (doc)
        for (CView* v : doc->Views())
            v->OnInitialUpdate();
    // With no active view the document's first view becomes active.
    if (!activeView_ && doc && !doc->Views().empty())
        SetActiveView(doc->Views().front());
    if (makeVisible)
        ActivateFrame();
    // Run at once, not scheduled, so menus and buttons are right when the frame appears.
    UpdateCommandUI();
}

void CFrameWnd::ActivateFrame(int cmdShow)
{
    if (!m->window)
        return;
    // A negative show command means SW_SHOW.
    ShowWindow(cmdShow < 0 ? SW_SHOW : cmdShow);
    m->window->raise();
    m->window->activateWindow();
}

namespace {

// The menu bar's style puts what follows a separator at the right edge: where the platform
// shows the Help menu and those after it (MF_HELP).
class HelpOnTheRight : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == QStyle::SH_DrawMenuBarSeparator)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

void CFrameWnd::BuildMenuBar()
{
    QMainWindow* mw = m->window;
    CMenu* menu = menu_.get();
    if (!mw || !menu)
        return;
    QMenuBar* bar = mw->menuBar();
    bar->clear();
    // Only the first MF_HELP item adds the separator; every item after it goes to the right too.
    bool right = false;
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        std::string text;
        menu->GetMenuString(UINT(i), text, MF_BYPOSITION);
        if (!right && (menu->GetMenuState(UINT(i), MF_BYPOSITION) & MF_HELP)) {
            right = true;
            // The style is installed once per bar and parented to it, so it goes with the bar.
            if (!dynamic_cast<HelpOnTheRight*>(bar->style())) {
                auto* style = new HelpOnTheRight;
                style->setParent(bar);
                bar->setStyle(style);
            }
            bar->addSeparator();
        }
        CMenu* sub = menu->GetSubMenu(i);
        // A top-level item without a submenu becomes a command action on the bar itself.
        if (!sub) {
            QAction* a = bar->addAction(Qs(text));
            const UINT id = menu->GetMenuItemID(i);
            a->setData(QVariant::fromValue(uint(id)));
            RegisterCommandAction(*this, a, id);
            continue;
        }
        QMenu* qm = detail::BuildQMenu(*sub, bar);
        qm->setTitle(Qs(text));
        bar->addMenu(qm);
        // Registers every leaf item of the menu tree by its command id; separators are skipped,
        // and items with id 0 are ignored by RegisterCommandAction.
        std::function<void(QMenu*)> wire = [&](QMenu* m2) {
            for (QAction* a : m2->actions()) {
                if (a->menu())
                    wire(a->menu());
                else if (!a->isSeparator())
                    RegisterCommandAction(*this, a, detail::ActionCommandId(a));
            }
            // The states of a menu's items are brought up to date as it opens.
            QObject::connect(m2, &QMenu::aboutToShow, m2, [this] { UpdateCommandUI(); });
        };
        wire(qm);
    }
}

struct FrameAccess {
    // Gives the free functions below access to the frame's Impl.
    static CFrameWnd::Impl& Of(const CFrameWnd& frame) { return *frame.m; }
};

void RegisterCommandAction(CFrameWnd& frame, QAction* action, UINT id)
{
    // Null actions and id 0 are not registered.
    if (!action || id == 0)
        return;
    action->setData(QVariant::fromValue(uint(id)));
    FrameAccess::Of(frame).actions.emplace(id, action);
    // The frame is captured by reference; the connection ends when the action is deleted.
    QObject::connect(action, &QAction::triggered, action, [&frame, id] { frame.RunCommand(id); });
}

std::vector<QAction*> CommandActions(const CFrameWnd& frame, UINT id)
{
    std::vector<QAction*> out;
    // Actions already deleted are left out.
    auto [b, e] = FrameAccess::Of(frame).actions.equal_range(id);
    for (auto it = b; it != e; ++it)
        if (it->second)
            out.push_back(it->second);
    return out;
}

BOOL CFrameWnd::LoadAccelTable(UINT id, HINSTANCE module)
{
    const auto table = LoadAccelerators(module, MAKEINTRESOURCE(id));
    // A missing accelerator table fails without touching the current shortcuts.
    return table ? SetAccelerators(*table) : FALSE;
}

BOOL CFrameWnd::SetAccelerators(const std::vector<AccelEntry>& table)
{
    QMainWindow* mw = m->window;
    if (!mw)
        return FALSE;
    // Each call replaces all shortcuts from the previous table.
    for (QShortcut* s : m->shortcuts)
        delete s;
    m->shortcuts.clear();
    for (const AccelEntry& e : table) {
        const QKeySequence keys = AccelKeySequence(e);
        if (keys.isEmpty())
            continue;
        QList<QKeySequence> all{keys};
        // The keypad's Enter is the same virtual key as the main Enter key on the platform.
        if ((e.fVirt & FVIRTKEY) && e.key == VK_RETURN)
            all.append(QKeySequence(QKeyCombination(keys[0].keyboardModifiers(), Qt::Key_Enter)));
        auto* s = new QShortcut(mw);
        s->setKeys(all);
        // Active whenever the frame's window is active, whichever child has focus.
        s->setContext(Qt::WindowShortcut);
        // A held key runs the command once.
        s->setAutoRepeat(false);
        const UINT cmd = e.cmd;
        QObject::connect(s, &QShortcut::activated, mw, [this, cmd] { RunCommand(cmd); });
        m->shortcuts.push_back(s);
    }
    return TRUE;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra)
{
    // Order: active view's window, its document, the frame, then the application; the first that
    // handles the command stops the search.
    if (activeView_) {
        if (CWnd* wnd = activeView_->GetViewWnd(); wnd && wnd->OnCmdMsg(nID, nCode, pExtra))
            return TRUE;
        if (CDocument* doc = activeView_->GetDocument(); doc && doc->OnCmdMsg(nID, nCode, pExtra))
            return TRUE;
    }
    if (CWnd::OnCmdMsg(nID, nCode, pExtra))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode, pExtra) : FALSE;
}

BOOL CFrameWnd::RunCommand(UINT id)
{
    // A command whose update handler disables it does not run, whatever started it.
    CCmdUI probe;
    probe.m_nID = id;
    // Only a handler that explicitly disabled the command blocks it; a command without an update
    // handler runs.
    if (probe.DoUpdate(this) && probe.m_bEnableChanged && !probe.m_enabled)
        return FALSE;
    SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
    // States are refreshed after the command, which may have changed them.
    ScheduleIdleUpdate();
    return TRUE;
}

void CFrameWnd::UpdateCommandUI()
{
    std::vector<UINT> ids;
    // The multimap is sorted by id, so equal ids are adjacent and each id is updated once: actions
    // {5, 5, 7} give ids 5 and 7.
    for (const auto& [id, action] : m->actions)
        if (action && (ids.empty() || ids.back() != id))
            ids.push_back(id);
    for (UINT id : ids) {
        // One CCmdUI per id carries the handler's result to all of that id's live actions.
        ActionCmdUI ui(CommandActions(*this, id));
        ui.m_nID = id;
        ui.DoUpdate(this);
    }
}

void CFrameWnd::ScheduleIdleUpdate()
{
    // An already scheduled update is not restarted.
    if (m->idle && !m->idle->isActive())
        m->idle->start();
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    // Setting the current view again does nothing and notifies nobody.
    if (view == activeView_)
        return;
    CView* old = activeView_;
    activeView_ = view;
    if (notify) {
        // The old view hears of deactivation before the new view of activation; both get (new,
        // old).
        if (old)
            old->OnActivateView(FALSE, view, old);
        if (view)
            view->OnActivateView(TRUE, view, old);
    }
    ScheduleIdleUpdate();
}

CDocument* CFrameWnd::GetActiveDocument() const
{
    return activeView_ ? activeView_->GetDocument() : nullptr;
}

void CFrameWnd::EnableDocking(DWORD style)
{
    if (QMainWindow* mw = m->window)
        mw->setDockOptions(style ? QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks
                                 : QMainWindow::DockOptions());
}

void CFrameWnd::DockControlBar(CToolBar* bar, UINT)
{
    QMainWindow* mw = m->window;
    auto* tb = bar ? qobject_cast<QToolBar*>(WidgetOf(bar)) : nullptr;
    // The area argument is ignored; a bar already in an area stays where it is.
    if (mw && tb && mw->toolBarArea(tb) == Qt::NoToolBarArea)
        mw->addToolBar(Qt::TopToolBarArea, tb);
}

void CFrameWnd::ShowControlBar(CWnd* bar, BOOL show, BOOL)
{
    if (QWidget* w = WidgetOf(bar))
        w->setVisible(show != 0);
    // Scheduled so the bar commands' check marks follow the new visibility.
    ScheduleIdleUpdate();
}

static AppProfile* ProfileOf(AppProfile* given)
{
    // The given profile wins; otherwise the application's.
    if (given)
        return given;
    return AfxGetApp();
}

void CFrameWnd::SaveBarState(const char* profileName, AppProfile* profile) const
{
    AppProfile* p = ProfileOf(profile);
    if (!p || !m->window)
        return;
    // Version 1 is written here and required by LoadBarState.
    const QByteArray state = m->window->saveState(1);
    p->WriteProfileBinary(profileName, "State", reinterpret_cast<const BYTE*>(state.constData()), UINT(state.size()));
    // Qt's state holds the toolbars alone; the status bar is a bar of the frame too.
    if (QWidget* status = WidgetOf(statusBar_))
        p->WriteProfileInt(profileName, "StatusBar", status->isVisibleTo(m->window) ? 1 : 0);
}

BOOL CFrameWnd::LoadBarState(const char* profileName, AppProfile* profile)
{
    AppProfile* p = ProfileOf(profile);
    if (!p || !m->window)
        return FALSE;
    if (WidgetOf(statusBar_)) {
        // -1 marks a missing entry; only 0 or 1 changes the status bar, and this runs even when no
        // toolbar state is stored.
        const int shown = int(p->GetProfileInt(profileName, "StatusBar", -1));
        if (shown == 0 || shown == 1)
            ShowControlBar(statusBar_, shown);
    }
    std::vector<BYTE> data;
    if (!p->GetProfileBinary(profileName, "State", data) || data.empty())
        return FALSE;
    // A state of another layout or version is refused by Qt and changes nothing.
    return m->window->restoreState(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())), 1);
}

void CFrameWnd::SetMessageText(const char* text)
{
    // The text goes to pane 0; with no status bar, or no panes, nothing is shown.
    if (statusBar_)
        statusBar_->SetPaneText(0, text);
}

} // namespace tsl::ui
