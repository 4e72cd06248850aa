// The user's hand in a script: picks, clicks, double and right clicks, drags, keys and typing,
// made as Qt receives them from a user so that the program's own handlers run.
#include "platform/ui/automation/uiscript_p.h"

#include "platform/ui/controls/treectrl_p.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTabBar>
#include <QTreeWidget>

// Qt's way of offering a key to the shortcuts (accelerators, mnemonics) before the focus gets
// it, as the window system's key path does; Qt's own test library sends keys through it too.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace tsl::ui::script {

namespace {

void ClickAt(QWidget* target, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, target->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// A row or item picked with the mouse takes the focus, and its window becomes the
// active one (without a window manager nothing else would make it so).
void TakeFocus(QWidget* w)
{
    if (!w->window()->isActiveWindow())
        w->window()->activateWindow();
    w->setFocus(Qt::MouseFocusReason);
}

// A press gives the focus as Qt's own handling of a user's press does: to the first
// widget from the one under the mouse outwards that takes the focus by a click, unless
// the focus already lies on the way; its window becomes the active one.
void FocusByPress(QWidget* w)
{
    if (!w->window()->isActiveWindow())
        w->window()->activateWindow();
    auto takesClicks = [](QWidget* f) { return (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus; };
    for (QWidget* f = w; f; f = f->parentWidget()) {
        QWidget* proxy = f;
        while (proxy->focusProxy())
            proxy = proxy->focusProxy();
        if (f->isEnabled() && takesClicks(f) && takesClicks(proxy)) {
            f->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (f->isWindow() || proxy->hasFocus())
            return;
    }
}

} // namespace

// While the script moves the mouse, the real pointer's events would interleave with its
// own (warping the pointer on a display makes some): they are held back.
bool Hand::eventFilter(QObject*, QEvent* ev)
{
    if (m_buttons == Qt::NoButton || !ev->spontaneous())
        return false;
    switch (ev->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return true;
    default: return false;
    }
}

void Hand::Select(const UiScriptStep& step, CWnd* wnd, const std::string& what)
{
    long index = -1;
    const bool byIndex = ByIndex(what, index);
    QWidget* w = WidgetOf(wnd);
    const QString text = QString::fromStdString(what);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const int i = byIndex ? int(index) : combo->findText(text, Qt::MatchFixedString);
        if (i < 0 || i >= combo->count())
            m_out.Fail(step, "no such item in the combo box");
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        return;
    }
    if (auto* bar = w->findChild<QTabBar*>()) {
        int i = int(index);
        if (!byIndex) {
            i = -1;
            for (int t = 0; t < bar->count(); ++t)
                if (bar->tabText(t).remove('&') == QString(text).remove('&'))
                    i = t;
        }
        if (i < 0 || i >= bar->count())
            m_out.Fail(step, "no such tab");
        ClickAt(bar, bar->tabRect(i).center());
        if (bar->currentIndex() != i)
            m_out.Fail(step, "the tab change was refused");
        return;
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* item = m_find.FindTreeItem(step, tree, what);
        tree->setCurrentItem(item);
        tree->scrollToItem(item);
        TakeFocus(tree);
        return;
    }
    if (QAbstractItemView* view = Finder::ListViewOf(w)) {
        const QModelIndex at = view->model()->index(m_find.FindListRow(step, view, what), 0);
        // As a click picks it: the row alone selected, and the start of a later Shift
        // selection (the view's own, which setting the current row resets). The view
        // would extend instead while it believes Shift held, as it does after a `key` step
        // with Shift; in single selection it never does.
        const QAbstractItemView::SelectionMode mode = view->selectionMode();
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setCurrentIndex(at);
        view->setSelectionMode(mode);
        view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(at);
        TakeFocus(view);
        return;
    }
    m_out.Fail(step, "cannot select in a " + wnd->GetClassName());
}

// A mouse event at a screen point, to the widget the platform gives it: the one holding
// the mouse capture, else the one that took the press until its release, else the one
// under the point in the current window.
void Hand::MouseAt(QEvent::Type type, Qt::MouseButton button, QPoint global)
{
    QCursor::setPos(global);
    QWidget* target = QWidget::mouseGrabber();
    if (!target && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        target = m_pressTarget;
    if (!target) {
        QWidget* top = m_find.Current();
        if (!top)
            m_out.FailInside("(mouse)", "no window under the mouse");
        target = top->childAt(top->mapFromGlobal(global));
        if (!target)
            target = top;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (m_buttons == Qt::NoButton)
            qApp->installEventFilter(this); // in front of the layer's own filter
        m_buttons |= button;
        m_pressTarget = target;
        if (type == QEvent::MouseButtonPress)
            FocusByPress(target);
    } else if (type == QEvent::MouseButtonRelease) {
        m_buttons &= ~Qt::MouseButtons(button);
    }
    QPointer<QWidget> guard(target);
    QMouseEvent ev(type, target->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                   m_buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
    if (type == QEvent::MouseButtonRelease && m_buttons == Qt::NoButton) {
        qApp->removeEventFilter(this);
        m_pressTarget = nullptr;
        // The menu request follows the right button's release, as on the platform.
        if (button == Qt::RightButton && guard) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, guard->mapFromGlobal(global), global);
            QApplication::sendEvent(guard, &menu);
        }
    }
}

// A right click, or a double click with the left button (press, release, the second press
// that Qt and the platform report as the double click, release).
void Hand::Clicks(const UiScriptStep& step, bool twice)
{
    CWnd* wnd = m_find.Control(step, step.args[0]);
    if (!wnd->IsWindowEnabled())
        m_out.Fail(step, "the control is disabled");
    const QPoint at = m_find.Spot(step, wnd, step.args.size() > 1 ? step.args[1] : std::string());
    const Qt::MouseButton button = twice ? Qt::LeftButton : Qt::RightButton;
    gesture.push_back([this, at, button] { MouseAt(QEvent::MouseButtonPress, button, at); });
    gesture.push_back([this, at, button] { MouseAt(QEvent::MouseButtonRelease, button, at); });
    if (!twice)
        return;
    gesture.push_back([this, at] { MouseAt(QEvent::MouseButtonDblClick, Qt::LeftButton, at); });
    gesture.push_back([this, at] { MouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, at); });
}

// Press on the source, a few moves past the drag distance and on to the target, release.
void Hand::Drag(const UiScriptStep& step)
{
    CWnd* from = m_find.Control(step, step.args[0]);
    CWnd* to = m_find.Control(step, step.args[2]);
    const QPoint start = m_find.Spot(step, from, step.args[1]);
    const QPoint end = m_find.Spot(step, to, step.args[3]);
    gesture.push_back([this, start] { MouseAt(QEvent::MouseButtonPress, Qt::LeftButton, start); });
    const QPoint nudge(QApplication::startDragDistance() + 2, 0);
    gesture.push_back([this, p = start + nudge] { MouseAt(QEvent::MouseMove, Qt::NoButton, p); });
    constexpr int kMoves = 6;
    for (int i = 1; i <= kMoves; ++i) {
        const QPoint p = start + nudge + (end - start - nudge) * i / kMoves;
        gesture.push_back([this, p] { MouseAt(QEvent::MouseMove, Qt::NoButton, p); });
    }
    gesture.push_back([this, end] { MouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, end); });
}

void Hand::Key(const UiScriptStep& step)
{
    const QKeySequence seq = QKeySequence::fromString(QString::fromStdString(step.args[0]));
    if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown)
        m_out.Fail(step, "not a key: " + step.args[0]);
    if (QWidget* current = m_find.Current(); current && !current->window()->isActiveWindow())
        current->window()->activateWindow(); // the keys of a user go to the window acted on
    QWidget* target = m_find.KeyTarget();
    if (!target)
        m_out.Fail(step, "no window has the focus");
    const QKeyCombination combo = seq[0];
    // As the window system delivers a key: the shortcuts first (a frame's accelerators,
    // a dialog's "&" mnemonics with Alt), the focus only when none takes it.
    QPointer<QWidget> guard(target);
    if (!qt_sendShortcutOverrideEvent(target, 0, int(combo.key()), combo.keyboardModifiers(), QString(), false, 1)) {
        QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
        if (guard)
            QApplication::sendEvent(guard, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
    if (guard)
        QApplication::sendEvent(guard, &release);
}

void Hand::Type(const UiScriptStep& step)
{
    if (!m_find.KeyTarget())
        m_out.Fail(step, "no window has the focus");
    // One keystroke per turn of the event loop, each to the control that has the focus
    // then, so that a typing limit or a change handler sees every one.
    const QString text = QString::fromStdString(step.args[0]);
    for (int i = 0; i < text.size();) {
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        i += n;
        gesture.push_back([this, ch] {
            QWidget* target = m_find.KeyTarget();
            if (!target)
                m_out.FailInside("(typing)", "no window has the focus");
            // Qt's key code of a character is its upper-case form; the text carries it.
            const int key = ch.size() == 1 ? int(ch.toUpper()[0].unicode()) : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, ch);
            QApplication::sendEvent(target, &release);
        });
    }
}

} // namespace tsl::ui::script
