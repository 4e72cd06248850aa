// The windows and controls a script acts on, found as a user finds them: by title or
// template, by control id, by a tree item's path or a list row's text.
#include "platform/ui/automation/uiscript_p.h"

#include "platform/ui/controls/treectrl_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTreeWidget>

namespace tsl::ui::script {

namespace {

QWidget* TopOf(QWidget* w)
{
    return w ? w->window() : nullptr;
}

} // namespace

// The window the steps act on: the one last waited for, while it is still shown; else the
// active modal dialog; else the active window.
QWidget* Finder::Current()
{
    if (m_current && m_current->isVisible())
        return m_current;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

CWnd* Finder::Control(const UiScriptStep& step, const std::string& idText)
{
    long id = 0;
    if (!ParseNumber(idText, id))
        m_out.Fail(step, "not a control id: " + idText);
    QWidget* top = Current();
    if (!top)
        m_out.Fail(step, "no window to act on");
    CWnd* hidden = nullptr;
    for (HWND h : AllWindows()) {
        CWnd* wnd = CWnd::FromHandle(h);
        if (!wnd || wnd->GetDlgCtrlID() != int(id) || TopOf(WidgetOf(wnd)) != top || WidgetOf(wnd) == top)
            continue;
        if (wnd->IsWindowVisible())
            return wnd;
        if (!hidden)
            hidden = wnd;
    }
    if (hidden)
        return hidden;
    m_out.Fail(step, "no control " + idText + " in " + Quote(top->windowTitle().toStdString()));
}

// The window a user would close next: the active modal one, else any shown window.
QWidget* Finder::WindowToClose()
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::ToolTip && type != Qt::Popup && type != Qt::SplashScreen &&
            !w->testAttribute(Qt::WA_DontShowOnScreen))
            return w;
    }
    return nullptr;
}

// Without a window manager the window may never become active: keys go to the control
// that has the focus inside the current window, as they would once it is.
QWidget* Finder::KeyTarget()
{
    QWidget* target = QApplication::focusWidget();
    if (QWidget* current = Current(); current && (!target || target->window() != current->window()))
        target = current->window()->focusWidget() ? current->window()->focusWidget() : current;
    return target;
}

QWidget* Finder::FindWindow(const UiScriptStep& step)
{
    const std::string& kind = step.args[0];
    long templateId = 0;
    if (kind == "dialog" && !ParseNumber(step.args[1], templateId))
        m_out.Fail(step, "not a template id: " + step.args[1]);
    if (kind != "dialog" && kind != "window")
        m_out.Fail(step, "wait for a window or a dialog, not " + Quote(kind));
    for (HWND h : AllWindows()) {
        CWnd* wnd = CWnd::FromHandle(h);
        QWidget* w = WidgetOf(wnd);
        if (!w || !w->isWindow() || !w->isVisible())
            continue;
        if (kind == "dialog") {
            auto* dlg = dynamic_cast<CDialog*>(wnd);
            if (dlg && dlg->GetTemplateId() == UINT(templateId))
                return w;
        } else if (w->windowTitle().toStdString() == step.args[1]) {
            return w;
        }
    }
    return nullptr;
}

// A tree item by its path of texts from the top, "top/child/...", each level above it
// opened as a user does.
QTreeWidgetItem* Finder::FindTreeItem(const UiScriptStep& step, QTreeWidget* tree, const std::string& path)
{
    const QStringList parts = QString::fromStdString(path).split('/', Qt::SkipEmptyParts);
    QTreeWidgetItem* item = nullptr;
    for (int p = 0; p < parts.size(); ++p) {
        QTreeWidgetItem* found = nullptr;
        const int n = item ? item->childCount() : tree->topLevelItemCount();
        for (int c = 0; c < n && !found; ++c) {
            QTreeWidgetItem* child = item ? item->child(c) : tree->topLevelItem(c);
            if (child->text(0) == parts[p])
                found = child;
        }
        if (!found)
            m_out.Fail(step, "no tree item " + Quote(parts[p].toStdString()));
        item = found;
        if (p + 1 < parts.size())
            item->setExpanded(true);
    }
    if (!item)
        m_out.Fail(step, "an empty tree path");
    return item;
}

// A list row by its index (#n) or by the text of its first column.
int Finder::FindListRow(const UiScriptStep& step, QAbstractItemView* view, const std::string& what)
{
    QAbstractItemModel* model = view->model();
    long index = -1;
    int row = -1;
    if (ByIndex(what, index)) {
        row = int(index);
    } else {
        const QString text = QString::fromStdString(what);
        for (int r = 0; r < model->rowCount() && row < 0; ++r)
            if (model->index(r, 0).data().toString() == text)
                row = r;
    }
    if (row < 0 || row >= model->rowCount())
        m_out.Fail(step, "no such list row");
    return row;
}

QAbstractItemView* Finder::ListViewOf(QWidget* w)
{
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view)
        view = w->findChild<QAbstractItemView*>();
    return view && view->model() ? view : nullptr;
}

// Where a user puts the mouse on a control: on a list row, on a tree item's label (its
// levels opened, scrolled into view), else the middle of the control. A screen point.
QPoint Finder::Spot(const UiScriptStep& step, CWnd* wnd, const std::string& what)
{
    QWidget* w = WidgetOf(wnd);
    if (what.empty())
        return w->mapToGlobal(w->rect().center());
    QRect rect;
    QWidget* area = nullptr;
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* item = FindTreeItem(step, tree, what);
        tree->scrollToItem(item);
        auto* ours = dynamic_cast<detail::TreeWidget*>(tree);
        rect = ours ? ours->LabelRect(item) : tree->visualItemRect(item);
        area = tree->viewport();
    } else if (QAbstractItemView* view = ListViewOf(w)) {
        const QModelIndex at = view->model()->index(FindListRow(step, view, what), 0);
        view->scrollTo(at);
        rect = view->visualRect(at);
        area = view->viewport();
    } else {
        m_out.Fail(step, "no rows or items in a " + wnd->GetClassName());
    }
    const QPoint inside = rect.center();
    if (!rect.isValid() || !area->rect().contains(inside))
        m_out.Fail(step, "the row or item cannot be seen");
    return area->mapToGlobal(inside);
}

} // namespace tsl::ui::script
