/*
 * Implements a Win32-style tree-view control on a QTreeWidget. CTreeCtrl hands out HTREEITEM
 * handles that ItemOf reads back as item pointers, and only handles still in the live set are
 * accepted. Qt signals and mouse and key input reach the widget's events callbacks, which Create
 * fills to send platform notifications: expanding, expanded, selection change, right click, key
 * down, drag start, and deletion when items are forgotten. The widget's quiet counter and
 * programmaticExpand flag stop changes made by the control itself from raising those notifications
 * again. TreeItem::data takes icons, colours and fonts from callbacks, which CTreeCtrlEx uses for
 * per-item colour and font records keyed by handle.
 */
#include "platform/ui/controls/treectrl_p.h"

#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/controls/imagelist_p.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QApplication>

#include <vector>

namespace tsl::ui {

namespace {

// The comparison of the sort that runs now (one level at a time, GUI thread).
const std::function<bool(const detail::TreeItem&, const detail::TreeItem&)>* g_less = nullptr;

// A null pointer gives an empty string; any other text is read as UTF-8.
QString FromNarrow(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

POINT ToPoint(QPoint p)
{
    return POINT{LONG(p.x()), LONG(p.y())};
}

// COLORREF has no alpha, so the colour is always opaque.
QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

namespace detail {

// The caller's comparison is used only while SortChildrenCB has g_less set, and only when both
// items are TreeItems. Otherwise Qt's text order applies.
bool TreeItem::operator<(const QTreeWidgetItem& other) const
{
    if (g_less && other.type() == UserType)
        return (*g_less)(*this, static_cast<const TreeItem&>(other));
    return QTreeWidgetItem::operator<(other);
}

// Icons, colours and fonts are computed when painting asks for them. Nothing is cached on the
// item.
QVariant TreeItem::data(int column, int role) const
{
    auto* tree = static_cast<TreeWidget*>(treeWidget());
    switch (role) {
    case Qt::DecorationRole: {
        if (!tree || !tree->icons)
            return {};
        // A selected item shows selectedImage. A negative index shows no icon.
        const int index = isSelected() ? selectedImage : image;
        return index >= 0 ? QVariant(tree->icons(index)) : QVariant();
    }
    case Qt::ForegroundRole: {
        // The current item keeps the style's colour, so its highlight stays readable. A callback
        // returning CLR_DEFAULT also keeps it.
        if (!tree || !tree->colors || tree->currentItem() == this)
            return QTreeWidgetItem::data(column, role);
        const COLORREF c = tree->colors(TreeHandleOf(const_cast<TreeItem*>(this)), itemData);
        return c == CLR_DEFAULT ? QTreeWidgetItem::data(column, role) : QVariant(QBrush(ToQColor(c)));
    }
    case Qt::FontRole:
        if (tree && tree->fonts)
            if (QVariant f = tree->fonts(*this); f.isValid())
                return f;
        return QTreeWidgetItem::data(column, role);
    case ListModel::DropHighlightRole: return dropHighlight;
    default: return QTreeWidgetItem::data(column, role);
    }
}

// One column with no header, single selection, no in-place editing and no Qt drag. Expansion and
// current-item changes go through the two handlers below.
TreeWidget::TreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    // Right clicks become NM_RCLICK and then WM_CONTEXTMENU here, in the platform's order.
    viewport()->setProperty("tslRightClickSelf", true);
    setColumnCount(1);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    setItemDelegate(new ListDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    connect(this, &QTreeWidget::itemExpanded, this, &TreeWidget::OnExpanded);
    connect(this, &QTreeWidget::currentItemChanged, this, &TreeWidget::OnCurrentChanged);
}

// Example: the user clicks a plus box, Qt expands the item, and the item is collapsed again with
// signals blocked. If expanding returns true the item stays closed. Otherwise programmaticExpand
// lets the second expandItem pass through this handler without asking again.
void TreeWidget::OnExpanded(QTreeWidgetItem* item)
{
    if (programmaticExpand || quiet)
        return;
    // The platform asks before an item opens: take Qt's opening back, ask, and open again.
    {
        const QSignalBlocker block(this);
        collapseItem(item);
    }
    if (events.expanding && events.expanding(item))
        return;
    programmaticExpand = true;
    expandItem(item);
    programmaticExpand = false;
    if (item->type() == QTreeWidgetItem::UserType)
        static_cast<TreeItem*>(item)->expandedOnce = true;
    if (events.expanded)
        events.expanded(item);
}

// nextAction is read and reset before the quiet check, so an action set by a mouse or key event
// never carries over into a later change. The new current item is also selected, because the
// platform treats caret and selection as one.
void TreeWidget::OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before)
{
    const UINT action = nextAction;
    nextAction = TVC_UNKNOWN;
    if (quiet)
        return;
    if (now && !now->isSelected())
        now->setSelected(true);
    if (events.selChanged)
        events.selChanged(before, now, action);
}

// Builds the option the delegate would paint with, so the geometry below matches what is on
// screen.
QStyleOptionViewItem TreeWidget::OptionFor(QTreeWidgetItem* item) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    const QModelIndex index = indexFromItem(item, 0);
    opt.rect = visualRect(index);
    static_cast<ListDelegate*>(itemDelegate())->InitOption(&opt, index);
    return opt;
}

QRect TreeWidget::IconRect(QTreeWidgetItem* item) const
{
    const QStyleOptionViewItem opt = OptionFor(item);
    if (!(opt.features & QStyleOptionViewItem::HasDecoration))
        return {};
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
}

// The label is as wide as the text plus a focus margin on each side, not the whole cell. Example:
// 60-pixel text with a focus-frame metric of 2 gives a margin of 3 and a width of 66.
QRect TreeWidget::LabelRect(QTreeWidgetItem* item) const
{
    const QStyleOptionViewItem opt = OptionFor(item);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    text.setWidth(QFontMetrics(opt.font).horizontalAdvance(opt.text) + 2 * margin);
    return text;
}

// The level is found by counting parents. Without root decoration, top-level items get no line
// column at all.
void TreeWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (!lines) {
        QTreeWidget::drawBranches(painter, rect, index);
        return;
    }
    // One column of `indent` pixels per level, the item's own the rightmost; the outer ones
    // carry an ancestor's line on to its next sibling. Dots sit on every other pixel of the
    // viewport, so that they run on across rows.
    const int indent = indentation();
    const int outer = rootIsDecorated() ? 0 : 1;
    int level = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++level;
    if (level < outer)
        return;
    const QColor dots = palette().color(QPalette::Dark);
    const int top = rect.top(), bottom = rect.bottom(), midY = rect.top() + rect.height() / 2;
    // A dot is drawn only where x + y is even, which gives a checkered dotted line in viewport
    // coordinates.
    auto vertical = [&](int x, int from, int to) {
        for (int y = from; y <= to; ++y)
            if (((x + y) & 1) == 0)
                painter->fillRect(x, y, 1, 1, dots);
    };
    auto horizontal = [&](int from, int to, int y) {
        for (int x = from; x <= to; ++x)
            if (((x + y) & 1) == 0)
                painter->fillRect(x, y, 1, 1, dots);
    };
    auto moreBelow = [this](const QModelIndex& i) { return i.row() + 1 < model()->rowCount(i.parent()); };

    // The item's own column is the last indent pixels of the branch rect.
    int left = rect.right() + 1 - indent;
    const int midX = left + indent / 2;
    // Only the very first top-level row has no line coming in from above.
    const bool first = index.row() == 0 && !index.parent().isValid();
    // A box is drawn only with TVS_HASBUTTONS and an item that has children. The line segments
    // stop one pixel short of it.
    const bool box = buttons && model()->hasChildren(index);
    const int half = 4; // a 9-pixel box
    if (!first)
        vertical(midX, top, box ? midY - half - 1 : midY);
    if (moreBelow(index))
        vertical(midX, box ? midY + half + 1 : midY, bottom);
    horizontal(box ? midX + half + 1 : midX, left + indent - 1, midY);
    if (box) {
        const QRect square(midX - half, midY - half, 2 * half + 1, 2 * half + 1);
        painter->fillRect(square, palette().color(QPalette::Base));
        painter->setPen(dots);
        painter->drawRect(square.adjusted(0, 0, -1, -1));
        painter->setPen(palette().color(QPalette::Text));
        painter->drawLine(midX - 2, midY, midX + 2, midY);
        // The vertical bar that turns the minus into a plus is drawn only while the item is
        // collapsed.
        if (!isExpanded(index))
            painter->drawLine(midX, midY - 2, midX, midY + 2);
    }
    QModelIndex ancestor = index.parent();
    // Walks outward one column per level. A column gets a line when that ancestor has later
    // siblings.
    for (--level; level >= outer && ancestor.isValid(); --level, ancestor = ancestor.parent()) {
        left -= indent;
        if (moreBelow(ancestor))
            vertical(left + indent / 2, top, bottom);
    }
}

// The row spans the full viewport width, matching the platform's whole-item rectangle.
QRect TreeWidget::RowRect(QTreeWidgetItem* item) const
{
    const QRect cell = visualItemRect(item);
    return QRect(0, cell.top(), viewport()->width(), cell.height());
}

// The press item and position are kept for drag detection. A right press is consumed, so the
// selection stays where it was. nextAction wraps the base call, so a current change it causes is
// reported as TVC_BYMOUSE.
void TreeWidget::mousePressEvent(QMouseEvent* e)
{
    pressItem_ = itemAt(e->position().toPoint());
    pressPos_ = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        // The platform keeps the selection on a right click.
        rightPressed_ = true;
        e->accept();
        return;
    }
    nextAction = TVC_BYMOUSE;
    QTreeWidget::mousePressEvent(e);
    nextAction = TVC_UNKNOWN;
}

// A drag starts once the pointer has moved the application's drag distance (Manhattan length) away
// from the press. Clearing pressItem_ allows one drag per press. Other left-button moves are
// dropped.
void TreeWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (pressItem_ && (e->buttons() & Qt::LeftButton) && events.beginDrag &&
        (e->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        QTreeWidgetItem* item = pressItem_;
        pressItem_ = nullptr;
        events.beginDrag(item, viewport()->mapTo(this, pressPos_));
        return;
    }
    if (e->buttons() & Qt::LeftButton)
        return; // no drag selection
    QTreeWidget::mouseMoveEvent(e);
}

// The right-click callback gets viewport coordinates mapped to the widget. Only when it reports
// not handled does the context menu callback run, with screen coordinates.
void TreeWidget::mouseReleaseEvent(QMouseEvent* e)
{
    pressItem_ = nullptr;
    if (e->button() == Qt::RightButton && rightPressed_) {
        rightPressed_ = false;
        const QPoint pos = e->position().toPoint();
        const bool handled = events.rightClick && events.rightClick(viewport()->mapTo(this, pos));
        if (!handled && events.contextMenu)
            events.contextMenu(viewport()->mapToGlobal(pos));
        e->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

// TVN_KEYDOWN goes out before Qt acts on the key. Keys without a virtual-key code are not
// reported.
void TreeWidget::keyPressEvent(QKeyEvent* e)
{
    if (events.keyDown) {
        const WORD vk = VirtualKeyFromQt(e->key());
        if (vk)
            events.keyDown(vk);
    }
    nextAction = TVC_BYKEYBOARD;
    QTreeWidget::keyPressEvent(e);
    nextAction = TVC_UNKNOWN;
}

// Mouse context-menu events are swallowed because the right-button release already handled them.
// The keyboard passes (-1, -1), the platform's marker for a menu opened from the keyboard.
void TreeWidget::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    if (e->reason() == QContextMenuEvent::Keyboard && events.contextMenu)
        events.contextMenu(QPoint(-1, -1));
}

} // namespace detail

// ---- the control

CTreeCtrl::CTreeCtrl() : d_(std::make_unique<detail::TreeCtrlPrivate>()) {}

// live is cleared, so handles kept by the program stop resolving.
CTreeCtrl::~CTreeCtrl()
{
    // Without its window the tree tells nobody of its items any more.
    if (d_->tree)
        ++d_->tree->quiet;
    d_->live.clear();
}

// Clears the items while the window still exists, so TVN_DELETEITEM still reaches the parent for
// each one.
void CTreeCtrl::OnDestroy()
{
    DeleteAllItems();
    CWnd::OnDestroy();
}

// Fails if the control already has a tree or the parent has no widget. The callbacks installed
// below capture this, so they turn widget events into notifications from this control.
BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    QWidget* pw = WidgetOf(parent);
    if (d_->tree || !pw)
        return FALSE;
    d_->tree = new detail::TreeWidget(pw);
    AttachWidget(*this, d_->tree, true);
    SetClassInfo("SysTreeView32", style, 0);
    SetDlgCtrlID(int(id));
    d_->tree->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    d_->tree->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    d_->tree->lines = (style & TVS_HASLINES) != 0;
    d_->tree->buttons = (style & TVS_HASBUTTONS) != 0;
    d_->tree->setItemsExpandable(true);
    d_->tree->setAllColumnsShowFocus((style & TVS_FULLROWSELECT) != 0);

    auto& ev = d_->tree->events;
    // A nonzero reply from the parent vetoes the expansion.
    ev.expanding = [this](QTreeWidgetItem* item) {
        NMTREEVIEW nm;
        nm.action = TVE_EXPAND;
        FillItem(nm.itemNew, detail::TreeHandleOf(item));
        return Notify(TVN_ITEMEXPANDING, nm.hdr) != 0;
    };
    ev.expanded = [this](QTreeWidgetItem* item) {
        NMTREEVIEW nm;
        nm.action = TVE_EXPAND;
        FillItem(nm.itemNew, detail::TreeHandleOf(item));
        Notify(TVN_ITEMEXPANDED, nm.hdr);
    };
    ev.selChanged = [this](QTreeWidgetItem* from, QTreeWidgetItem* to, UINT action) {
        NMTREEVIEW nm;
        nm.action = action;
        FillItem(nm.itemOld, detail::TreeHandleOf(from));
        FillItem(nm.itemNew, detail::TreeHandleOf(to));
        Notify(TVN_SELCHANGED, nm.hdr);
    };
    // A nonzero reply means the parent handled the click, and no context menu follows.
    ev.rightClick = [this](QPoint) {
        NMHDR hdr;
        return Notify(NM_RCLICK, hdr) != 0;
    };
    ev.contextMenu = [this](QPoint screen) { RequestControlContextMenu(*this, onContextMenu, ToPoint(screen)); };
    ev.keyDown = [this](WORD vk) {
        NMTVKEYDOWN nm;
        nm.wVKey = vk;
        Notify(TVN_KEYDOWN, nm.hdr);
    };
    // With TVS_DISABLEDRAGDROP, beginDrag stays empty, and mouseMoveEvent never starts a drag.
    if (!(style & TVS_DISABLEDRAGDROP)) {
        ev.beginDrag = [this](QTreeWidgetItem* item, QPoint client) {
            NMTREEVIEW nm;
            FillItem(nm.itemNew, detail::TreeHandleOf(item));
            nm.ptDrag = ToPoint(client);
            Notify(TVN_BEGINDRAG, nm.hdr);
        };
    }
    d_->tree->setVisible((style & WS_VISIBLE) != 0);
    if (style & WS_DISABLED)
        d_->tree->setEnabled(false);
    return TRUE;
}

// TVN_DELETEITEM is dropped while quiet is raised, as it is in the destructor. Every other code is
// sent even while quiet.
LRESULT CTreeCtrl::Notify(UINT code, NMHDR& hdr)
{
    if (d_->tree && d_->tree->quiet && code == TVN_DELETEITEM)
        return 0;
    return SendControlNotify(*this, sink_, code, hdr);
}

// Any handle not in live gives null, including one already forgotten.
detail::TreeItem* CTreeCtrl::ItemOf(HTREEITEM item) const
{
    auto* p = reinterpret_cast<QTreeWidgetItem*>(item);
    if (!p || !d_->live.count(p))
        return nullptr;
    return static_cast<detail::TreeItem*>(p);
}

// The output is zeroed first, so an unknown handle yields an empty TVITEM. The text is never
// filled in.
void CTreeCtrl::FillItem(TVITEM& out, HTREEITEM handle) const
{
    out = TVITEM{};
    const detail::TreeItem* t = ItemOf(handle);
    if (!t)
        return;
    out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    out.hItem = handle;
    out.lParam = LPARAM(t->itemData);
    out.iImage = t->image;
    out.iSelectedImage = t->selectedImage;
    out.state = GetItemState(out.hItem, ~0u);
    out.stateMask = ~0u;
}

// Fields whose mask bit is clear default to 0, including both image indices. The position defaults
// to appending after the last child.
HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* insert)
{
    if (!d_->tree || !insert)
        return nullptr;
    QTreeWidgetItem* parent = nullptr;
    if (!insert->hParent || insert->hParent == TVI_ROOT)
        parent = d_->tree->invisibleRootItem();
    else if (!(parent = ItemOf(insert->hParent)))
        return nullptr;

    const TVITEM& in = insert->item;
    auto* item = new detail::TreeItem;
    item->setText(0, (in.mask & TVIF_TEXT) ? FromNarrow(in.pszText) : QString());
    item->image = (in.mask & TVIF_IMAGE) ? in.iImage : 0;
    item->selectedImage = (in.mask & TVIF_SELECTEDIMAGE) ? in.iSelectedImage : 0;
    item->itemData = (in.mask & TVIF_PARAM) ? DWORD_PTR(in.lParam) : 0;
    if (in.mask & TVIF_CHILDREN)
        item->setChildIndicatorPolicy(in.cChildren != 0 ? QTreeWidgetItem::ShowIndicator
                                                        : QTreeWidgetItem::DontShowIndicator);

    int pos = parent->childCount();
    const HTREEITEM after = insert->hInsertAfter;
    if (after == TVI_FIRST) {
        pos = 0;
    } else if (after == TVI_SORT) {
        pos = 0;
        while (pos < parent->childCount() &&
               parent->child(pos)->text(0).compare(item->text(0), Qt::CaseInsensitive) <= 0)
            ++pos;
    } else if (after && after != TVI_LAST) {
        QTreeWidgetItem* sibling = ItemOf(after);
        // A top-level item's parent() is null, so the sibling is checked against null when
        // inserting at the root. A sibling under another parent, or an unknown handle, falls back
        // to appending.
        if (sibling && sibling->parent() == (parent == d_->tree->invisibleRootItem() ? nullptr : parent))
            pos = parent->indexOfChild(sibling) + 1;
    }
    // The insertion may move the current item. quiet keeps that from being reported.
    ++d_->tree->quiet;
    parent->insertChild(pos, item);
    d_->live.insert(item);
    --d_->tree->quiet;
    // The state is applied after the item is in live, because SetItemState only accepts live
    // handles.
    if (in.mask & TVIF_STATE)
        SetItemState(detail::TreeHandleOf(item), in.state, in.stateMask);
    return detail::TreeHandleOf(item);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = text;
    return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCT ins;
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = text;
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    return InsertItem(&ins);
}

// Depth-first: children are forgotten before their parent. TVN_DELETEITEM goes out while the item
// is still live, so FillItem can describe it. The Qt item itself is not deleted here.
void CTreeCtrl::Forget(HTREEITEM handle)
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        Forget(detail::TreeHandleOf(item->child(i)));
    NMTREEVIEW nm;
    FillItem(nm.itemOld, handle);
    Notify(TVN_DELETEITEM, nm.hdr);
    if (d_->tree && d_->tree->forgetting)
        d_->tree->forgetting(handle);
    d_->live.erase(item);
}

// Forgetting first sends the deletion notifications for the whole subtree. Deleting the Qt item
// then removes its children with it.
bool CTreeCtrl::DeleteItem(HTREEITEM handle)
{
    if (!d_->tree)
        return false;
    if (handle == TVI_ROOT)
        return DeleteAllItems();
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    Forget(handle);
    // The deletion itself changes no selection the program hears of.
    ++d_->tree->quiet;
    delete item;
    --d_->tree->quiet;
    return true;
}

bool CTreeCtrl::DeleteAllItems()
{
    if (!d_->tree)
        return false;
    QTreeWidgetItem* root = d_->tree->invisibleRootItem();
    for (int i = 0; i < root->childCount(); ++i)
        Forget(detail::TreeHandleOf(root->child(i)));
    ++d_->tree->quiet;
    d_->tree->clear();
    --d_->tree->quiet;
    d_->live.clear();
    return true;
}

// Counts live items at every level, not just the top.
UINT CTreeCtrl::GetCount() const
{
    return UINT(d_->live.size());
}

std::string CTreeCtrl::GetItemText(HTREEITEM handle) const
{
    const detail::TreeItem* item = ItemOf(handle);
    return item ? item->text(0).toStdString() : std::string();
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM handle) const
{
    const detail::TreeItem* item = ItemOf(handle);
    return item ? item->itemData : 0;
}

bool CTreeCtrl::SetItemData(HTREEITEM handle, DWORD_PTR data)
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    item->itemData = data;
    return true;
}

bool CTreeCtrl::GetItemImage(HTREEITEM handle, int& image, int& selectedImage) const
{
    const detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    image = item->image;
    selectedImage = item->selectedImage;
    return true;
}

UINT CTreeCtrl::GetItemState(HTREEITEM handle, UINT mask) const
{
    const detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return 0;
    UINT state = 0;
    if (item->isSelected())
        state |= TVIS_SELECTED;
    if (item->dropHighlight)
        state |= TVIS_DROPHILITED;
    if (item->bold)
        state |= TVIS_BOLD;
    if (item->isExpanded())
        state |= TVIS_EXPANDED;
    if (item->expandedOnce)
        state |= TVIS_EXPANDEDONCE;
    return state & mask;
}

// Only the bits in mask change. Writing UserRole + 2 is a data change that makes the view repaint
// the item. Selecting goes through SelectItem, so TVN_SELCHANGED follows with TVC_UNKNOWN.
bool CTreeCtrl::SetItemState(HTREEITEM handle, UINT state, UINT mask)
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    if (mask & TVIS_BOLD) {
        item->bold = (state & TVIS_BOLD) != 0;
        QFont f = item->font(0);
        f.setBold(item->bold);
        item->setFont(0, f);
    }
    if (mask & TVIS_DROPHILITED) {
        item->dropHighlight = (state & TVIS_DROPHILITED) != 0;
        item->setData(0, Qt::UserRole + 2, item->dropHighlight); // repaint
    }
    if (mask & TVIS_EXPANDEDONCE)
        item->expandedOnce = (state & TVIS_EXPANDEDONCE) != 0;
    if (mask & TVIS_EXPANDED) {
        // The state alone, without notifications.
        ++d_->tree->quiet;
        // quiet makes OnExpanded return early, so no TVN_ITEMEXPANDING or TVN_ITEMEXPANDED is
        // sent.
        item->setExpanded((state & TVIS_EXPANDED) != 0);
        --d_->tree->quiet;
    }
    if (mask & TVIS_SELECTED) {
        if (state & TVIS_SELECTED)
            SelectItem(handle);
        else
            item->setSelected(false);
    }
    return true;
}

// Every field is filled whatever the mask, but the caller's mask and stateMask come back unchanged
// and state is cut to stateMask.
bool CTreeCtrl::GetItem(TVITEM* out) const
{
    if (!out)
        return false;
    QTreeWidgetItem* item = ItemOf(out->hItem);
    if (!item)
        return false;
    const UINT mask = out->mask;
    const UINT stateMask = out->stateMask;
    FillItem(*out, out->hItem);
    out->mask = mask;
    out->stateMask = stateMask;
    out->state &= stateMask;
    out->cChildren = ItemHasChildren(detail::TreeHandleOf(item)) ? 1 : 0;
    return true;
}

bool CTreeCtrl::SetItem(const TVITEM* in)
{
    if (!in)
        return false;
    detail::TreeItem* item = ItemOf(in->hItem);
    if (!item)
        return false;
    if (in->mask & TVIF_TEXT)
        item->setText(0, FromNarrow(in->pszText));
    if (in->mask & TVIF_IMAGE)
        item->image = in->iImage;
    if (in->mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = in->iSelectedImage;
    if (in->mask & TVIF_PARAM)
        item->itemData = DWORD_PTR(in->lParam);
    if (in->mask & TVIF_CHILDREN)
        item->setChildIndicatorPolicy(in->cChildren != 0 ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicator);
    if (in->mask & TVIF_STATE)
        SetItemState(in->hItem, in->state, in->stateMask);
    return true;
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM handle) const
{
    const detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    // An item counts as having children if it has real ones or if TVIF_CHILDREN forced the
    // indicator on.
    return item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    return d_->tree && d_->tree->topLevelItemCount() > 0 ? detail::TreeHandleOf(d_->tree->topLevelItem(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM handle) const
{
    const detail::TreeItem* item = ItemOf(handle);
    return item && item->parent() ? detail::TreeHandleOf(item->parent()) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM handle) const
{
    if (!d_->tree)
        return nullptr;
    QTreeWidgetItem* item = (!handle || handle == TVI_ROOT) ? d_->tree->invisibleRootItem() : ItemOf(handle);
    return item && item->childCount() > 0 ? detail::TreeHandleOf(item->child(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM handle) const
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return nullptr;
    QTreeWidgetItem* parent = item->parent() ? item->parent() : d_->tree->invisibleRootItem();
    const int i = parent->indexOfChild(item);
    return i + 1 < parent->childCount() ? detail::TreeHandleOf(parent->child(i + 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM handle) const
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return nullptr;
    QTreeWidgetItem* parent = item->parent() ? item->parent() : d_->tree->invisibleRootItem();
    const int i = parent->indexOfChild(item);
    return i > 0 ? detail::TreeHandleOf(parent->child(i - 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    return d_->tree && d_->tree->currentItem() ? detail::TreeHandleOf(d_->tree->currentItem()) : nullptr;
}

// Returns the first highlighted item met while iterating live, or null.
HTREEITEM CTreeCtrl::GetDropHilightItem() const
{
    for (QTreeWidgetItem* item : d_->live)
        if (static_cast<detail::TreeItem*>(item)->dropHighlight)
            return detail::TreeHandleOf(item);
    return nullptr;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const
{
    switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_CARET: return GetSelectedItem();
    case TVGN_DROPHILITE: return GetDropHilightItem();
    default: return nullptr;
    }
}

// Collapsing is silent. Expanding asks and reports only the first time an item opens. The result
// is false only when the parent vetoed.
bool CTreeCtrl::ExpandItem(detail::TreeItem* item, bool open)
{
    if (!open) {
        ++d_->tree->quiet;
        item->setExpanded(false);
        --d_->tree->quiet;
        return true;
    }
    if (item->isExpanded())
        return true;
    // Asked only on the first opening, as the platform does for programmatic expansion.
    const bool ask = !item->expandedOnce;
    if (ask && d_->tree->events.expanding && d_->tree->events.expanding(item))
        return false;
    d_->tree->programmaticExpand = true;
    item->setExpanded(true);
    d_->tree->programmaticExpand = false;
    item->expandedOnce = true;
    if (ask && d_->tree->events.expanded)
        d_->tree->events.expanded(item);
    return true;
}

bool CTreeCtrl::Expand(HTREEITEM handle, UINT code)
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    // Only the low two bits of code choose the action; other flags are ignored.
    switch (code & 3) {
    case TVE_EXPAND: return ExpandItem(item, true);
    case TVE_COLLAPSE: return ExpandItem(item, false);
    case TVE_TOGGLE: return ExpandItem(item, !item->isExpanded());
    default: return false;
    }
}

// A null handle clears both the current item and the selection. Otherwise setCurrentItem runs
// OnCurrentChanged, which sends TVN_SELCHANGED with TVC_UNKNOWN.
bool CTreeCtrl::SelectItem(HTREEITEM handle)
{
    if (!d_->tree)
        return false;
    if (!handle) {
        d_->tree->setCurrentItem(nullptr);
        d_->tree->clearSelection();
        return true;
    }
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    d_->tree->nextAction = TVC_UNKNOWN;
    d_->tree->setCurrentItem(item);
    item->setSelected(true);
    d_->tree->scrollToItem(item);
    return true;
}

// A null handle only clears the old highlight. An unknown handle fails and changes nothing.
bool CTreeCtrl::SelectDropTarget(HTREEITEM handle)
{
    if (!d_->tree)
        return false;
    detail::TreeItem* target = handle ? ItemOf(handle) : nullptr;
    if (handle && !target)
        return false;
    if (HTREEITEM old = GetDropHilightItem(); old && old != handle)
        SetItemState(old, 0, TVIS_DROPHILITED);
    if (target)
        SetItemState(handle, TVIS_DROPHILITED, TVIS_DROPHILITED);
    return true;
}

bool CTreeCtrl::EnsureVisible(HTREEITEM handle)
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return false;
    d_->tree->scrollToItem(item, QAbstractItemView::EnsureVisible);
    return true;
}

bool CTreeCtrl::SortChildrenCB(const TVSORTCB* sort)
{
    if (!d_->tree || !sort || !sort->lpfnCompare)
        return false;
    QTreeWidgetItem* parent =
        (!sort->hParent || sort->hParent == TVI_ROOT) ? d_->tree->invisibleRootItem() : ItemOf(sort->hParent);
    if (!parent)
        return false;
    const std::function<bool(const detail::TreeItem&, const detail::TreeItem&)> less =
        [sort](const detail::TreeItem& a, const detail::TreeItem& b) {
            return sort->lpfnCompare(LPARAM(a.itemData), LPARAM(b.itemData), sort->lParam) < 0;
        };
    // g_less points at the local comparison only for the length of sortChildren. An item sorts
    // first when the callback returns a negative value.
    g_less = &less;
    parent->sortChildren(0, Qt::AscendingOrder);
    g_less = nullptr;
    return true;
}

// Returns widget coordinates, mapped from the viewport. An invalid rectangle from the view gives
// false.
bool CTreeCtrl::GetItemRect(HTREEITEM handle, RECT* rect, bool textOnly) const
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item || !rect)
        return false;
    const QRect r = textOnly ? d_->tree->LabelRect(item) : d_->tree->RowRect(item);
    if (!r.isValid())
        return false;
    const QPoint tl = d_->tree->viewport()->mapTo(d_->tree, r.topLeft());
    *rect = RECT{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
    return true;
}

// Example: a point above and to the left of the widget returns null with TVHT_ABOVE | TVHT_TOLEFT.
// A point inside the widget but on no row gives TVHT_NOWHERE. On a row, the icon is tested first,
// then the label, then the indentation, and whatever is left is TVHT_ONITEMRIGHT.
HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const
{
    if (!info)
        return nullptr;
    info->hItem = nullptr;
    info->flags = 0;
    if (!d_->tree)
        return nullptr;
    const QPoint client(info->pt.x, info->pt.y);
    const QRect area = d_->tree->rect();
    if (!area.contains(client)) {
        if (client.y() < area.top())
            info->flags |= TVHT_ABOVE;
        if (client.y() > area.bottom())
            info->flags |= TVHT_BELOW;
        if (client.x() < area.left())
            info->flags |= TVHT_TOLEFT;
        if (client.x() > area.right())
            info->flags |= TVHT_TORIGHT;
        return nullptr;
    }
    const QPoint vp = d_->tree->viewport()->mapFrom(d_->tree, client);
    QTreeWidgetItem* item = d_->tree->viewport()->rect().contains(vp) ? d_->tree->itemAt(vp) : nullptr;
    if (!item) {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    info->hItem = detail::TreeHandleOf(item);
    const QRect cell = d_->tree->visualItemRect(item);
    if (d_->tree->IconRect(item).contains(vp))
        info->flags = TVHT_ONITEMICON;
    else if (d_->tree->LabelRect(item).contains(vp))
        info->flags = TVHT_ONITEMLABEL;
    else if (vp.x() < cell.left())
        info->flags = (vp.x() >= cell.left() - d_->tree->indentation() && ItemHasChildren(info->hItem))
                          ? TVHT_ONITEMBUTTON
                          : TVHT_ONITEMINDENT;
    else
        info->flags = TVHT_ONITEMRIGHT;
    return info->hItem;
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* flags) const
{
    TVHITTESTINFO info;
    info.pt = pt;
    HTREEITEM item = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return item;
}

// Only the normal list supplies icons. An empty function removes the icons.
void detail::SetTreeIconSource(CTreeCtrl& tree, int which, std::function<QIcon(int)> icons)
{
    if (TreeWidget* widget = TreeWidgetOf(tree); widget && which == TVSIL_NORMAL) {
        widget->icons = std::move(icons);
        widget->viewport()->update();
    }
}

void CTreeCtrl::SetItemColorCallback(TreeColorCallback cb)
{
    if (d_->tree) {
        d_->tree->colors = std::move(cb);
        d_->tree->viewport()->update();
    }
}

// Reads the same role that painting uses, so the result includes the colour callback and the
// current-item rule. CLR_DEFAULT means the style's colour.
COLORREF CTreeCtrl::GetShownTextColor(HTREEITEM handle) const
{
    detail::TreeItem* item = ItemOf(handle);
    if (!item)
        return CLR_DEFAULT;
    const QVariant v = item->data(0, Qt::ForegroundRole);
    if (!v.isValid())
        return CLR_DEFAULT;
    const QColor c = v.value<QBrush>().color();
    return RGB(c.red(), c.green(), c.blue());
}

// Only TVSIL_NORMAL is kept. Other lists give null and are not stored. The previous list is
// returned.
CImageList* CTreeCtrl::SetImageList(CImageList* list, int which)
{
    if (which != TVSIL_NORMAL)
        return nullptr;
    CImageList* old = images_;
    images_ = list;
    detail::SetTreeIconSource(*this, which,
                              list ? std::function<QIcon(int)>([list](int i) { return detail::IconOf(*list, i); })
                                   : std::function<QIcon(int)>());
    return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const
{
    return which == TVSIL_NORMAL ? images_ : nullptr;
}

namespace {

// The control a dialog template names by class.
const bool registered = [] {
    RegisterLayerControlClass<CTreeCtrl>("SysTreeView32");
    RegisterLayerControlClass<CTreeCtrlEx>(CTreeCtrlEx::kRuntimeClassName);
    return true;
}();

} // namespace

// ---------------------------------------------------------------- CTreeCtrlEx

CTreeCtrlEx::CTreeCtrlEx() = default;

// The callbacks read records_, which is destroyed before CTreeCtrl's destructor runs.
CTreeCtrlEx::~CTreeCtrlEx()
{
    // The records go first: the base's teardown must not reach them any more.
    if (detail::TreeWidget* tree = detail::TreeWidgetOf(*this)) {
        tree->fonts = nullptr;
        tree->forgetting = nullptr;
        tree->colors = nullptr;
    }
}

BOOL CTreeCtrlEx::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CTreeCtrl::Create(style, rect, parent, id))
        return FALSE;
    Hook();
    return TRUE;
}

// Installs the colour, font and forgetting callbacks. The color and font callbacks read records_
// keyed by handle. The forgetting callback drops a handle's record when its item is forgotten.
void CTreeCtrlEx::Hook()
{
    detail::TreeWidget* tree = detail::TreeWidgetOf(*this);
    SetItemColorCallback([this, tree](HTREEITEM item, DWORD_PTR) -> COLORREF {
        const auto it = records_.find(item);
        if (it == records_.end() || it->second.color == kDefaultColor)
            return CLR_DEFAULT;
        // Selected and drop-highlighted items keep the highlight's colours while focused.
        const detail::TreeItem* ti = ItemOf(item);
        if (ti && (ti->isSelected() || ti->dropHighlight) && tree->hasFocus())
            return CLR_DEFAULT;
        return it->second.color;
    });
    // The record's font replaces the item's font, and the bold state is put back on top of it.
    tree->fonts = [this](const detail::TreeItem& item) -> QVariant {
        const auto it = records_.find(detail::TreeHandleOf(const_cast<detail::TreeItem*>(&item)));
        if (it == records_.end() || !it->second.shown || !QtFont(*it->second.shown))
            return {};
        QFont f = *QtFont(*it->second.shown);
        if (item.bold)
            f.setWeight(QFont::Bold);
        return f;
    };
    tree->forgetting = [this](HTREEITEM item) { records_.erase(item); };
}

// Raising the counter in UserRole + 3 is a data change, so the view repaints the item even though
// its text is the same.
void CTreeCtrlEx::Repaint(HTREEITEM item)
{
    if (detail::TreeItem* ti = ItemOf(item))
        ti->setData(0, Qt::UserRole + 3, QVariant(ti->data(0, Qt::UserRole + 3).toInt() + 1)); // a change repaints
    if (detail::TreeWidget* tree = detail::TreeWidgetOf(*this))
        tree->viewport()->update();
}

// Unknown handles are ignored, so records exist only for live items.
void CTreeCtrlEx::SetItemColor(HTREEITEM item, COLORREF color)
{
    if (!ItemOf(item))
        return;
    records_[item].color = color;
    Repaint(item);
}

COLORREF CTreeCtrlEx::GetItemColor(HTREEITEM item) const
{
    const auto it = records_.find(item);
    return it == records_.end() ? kDefaultColor : it->second.color;
}

// An empty face name keeps the record but shows no font of its own. GetItemFont then reports
// false.
void CTreeCtrlEx::SetItemFont(HTREEITEM item, const LOGFONT& font)
{
    if (!ItemOf(item))
        return;
    Record& r = records_[item];
    r.font = font;
    r.shown.reset();
    if (!font.lfFaceName.empty()) {
        r.shown = std::make_shared<CFont>();
        r.shown->CreateFontIndirect(&font);
    }
    Repaint(item);
}

bool CTreeCtrlEx::GetItemFont(HTREEITEM item, LOGFONT* font) const
{
    const auto it = records_.find(item);
    if (it == records_.end() || it->second.font.lfFaceName.empty())
        return false;
    if (font)
        *font = it->second.font;
    return true;
}

// Goes through the base state, so GetItemState and the font callback both see the change.
void CTreeCtrlEx::SetItemBold(HTREEITEM item, bool bold)
{
    SetItemState(item, bold ? TVIS_BOLD : 0, TVIS_BOLD);
}

bool CTreeCtrlEx::GetItemBold(HTREEITEM item) const
{
    return (GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0;
}

} // namespace tsl::ui
