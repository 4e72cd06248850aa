/*
 * Implements the report-view list control on Qt widgets. ListModel keeps the rows (one text per
 * column, an image index, item data and a drop-highlight flag) and the columns (heading and
 * format), and answers Qt's data roles from them. ListDelegate paints drop-highlighted rows as
 * selected, and ListView turns mouse and key input into the callbacks in its events member.
 * CListCtrl::Create builds the view and the model, then wires each callback to a notification
 * structure that goes out through Notify. Selection and focus live in the view's selection model,
 * not in the rows, and most CListCtrl methods check for the view or model first because both stay
 * null until Create.
 */
#include "platform/ui/controls/listctrl_p.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/controls/imagelist_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace tsl::ui {

namespace {

// QColor built from three components is fully opaque, and any bits above the three colour bytes of
// the COLORREF are ignored.
QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A null pointer gives a null QString, and the bytes are read as UTF-8.
QString FromNarrow(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

POINT ToPoint(QPoint p)
{
    return POINT{LONG(p.x()), LONG(p.y())};
}

} // namespace

// Maps a Qt key to the platform's virtual-key code. Letters give their uppercase ASCII code, so
// Key_C gives 'C', and function keys count up from 0x70, so Key_F3 gives 0x72. Unmapped keys give
// 0, which keyPressEvent takes as a reason to send no LVN_KEYDOWN.
WORD VirtualKeyFromQt(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return WORD('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return WORD('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return WORD(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    // Shift+Tab arrives as Backtab and reports the same code as Tab.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Menu: return 0x5D;
    default: return 0;
    }
}

namespace detail {

// ---- model

int ListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so only the invisible root has rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    // Rows can hold fewer texts than there are columns, so a missing cell reads as an empty string
    // instead of indexing past the row's vector.
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= int(columns_.size()))
        return {};
    const Row& row = rows_[std::size_t(index.row())];
    const auto col = std::size_t(index.column());
    switch (role) {
    case Qt::DisplayRole: return col < row.texts.size() ? row.texts[col] : QString();
    case Qt::DecorationRole:
        // Only column 0 shows an icon. It needs both an image index of 0 or more and an icon
        // source set through SetIconSource.
        if (col == 0 && row.image >= 0 && icons_)
            return icons_(row.image);
        return {};
    case Qt::TextAlignmentRole: {
        // The low two bits choose the alignment: 1 is right, 2 is centre, and anything else is
        // left, so a format of 3 falls to left.
        const int fmt = columns_[col].format & 3;
        const Qt::Alignment h = fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
        return QVariant::fromValue(Qt::Alignment(h | Qt::AlignVCenter));
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // The callback is asked once per cell and role. CLR_DEFAULT in the chosen field returns no
        // value, so the view uses its own colour.
        if (!colors_)
            return {};
        const ListItemColors c = colors_(index.row(), index.column(), row.data);
        const COLORREF v = role == Qt::ForegroundRole ? c.text : c.back;
        if (v == CLR_DEFAULT)
            return {};
        return QBrush(ToQColor(v));
    }
    case DropHighlightRole: return row.dropHighlight;
    default: return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return columns_[std::size_t(section)].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // There is no editable or draggable flag, because drags are started by hand in ListView and
    // editing is off.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int ListModel::InsertColumn(int pos, const QString& heading, int format)
{
    // An out-of-range position is clamped, for example pos 9 with 3 columns inserts at 3. The
    // position actually used is returned.
    pos = std::clamp(pos, 0, int(columns_.size()));
    beginInsertColumns({}, pos, pos);
    columns_.insert(columns_.begin() + pos, Column{heading, format});
    // Rows shorter than pos keep their length. Their missing cells read as empty anyway, and
    // SetText grows a row when needed.
    for (Row& r : rows_)
        if (std::size_t(pos) <= r.texts.size())
            r.texts.insert(r.texts.begin() + pos, QString());
    endInsertColumns();
    return pos;
}

bool ListModel::DeleteColumn(int pos)
{
    if (pos < 0 || pos >= int(columns_.size()))
        return false;
    beginRemoveColumns({}, pos, pos);
    columns_.erase(columns_.begin() + pos);
    for (Row& r : rows_)
        if (std::size_t(pos) < r.texts.size())
            r.texts.erase(r.texts.begin() + pos);
    endRemoveColumns();
    return true;
}

int ListModel::InsertRow(int pos, const QString& text, int image)
{
    pos = std::clamp(pos, 0, int(rows_.size()));
    beginInsertRows({}, pos, pos);
    Row r;
    // Even with no columns a row holds one text, so item text 0 can be set before any column
    // exists.
    r.texts.resize(std::max<std::size_t>(columns_.size(), 1));
    r.texts[0] = text;
    r.image = image;
    rows_.insert(rows_.begin() + pos, std::move(r));
    endInsertRows();
    return pos;
}

bool ListModel::DeleteRow(int row)
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    return true;
}

void ListModel::DeleteAllRows()
{
    // Uses a model reset rather than a removal, so the view drops every row and its selection in
    // one step.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool ListModel::SetText(int row, int column, const QString& text)
{
    // Column 0 is accepted even when there are no columns, matching the one text that InsertRow
    // always creates.
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= std::max(int(columns_.size()), 1))
        return false;
    Row& r = rows_[std::size_t(row)];
    if (std::size_t(column) >= r.texts.size())
        r.texts.resize(std::size_t(column) + 1);
    r.texts[std::size_t(column)] = text;
    const QModelIndex i = index(row, column);
    // Only the display role is named, so the view need not re-read colours or icons for this cell.
    emit dataChanged(i, i, {Qt::DisplayRole});
    return true;
}

QString ListModel::Text(int row, int column) const
{
    if (row < 0 || row >= int(rows_.size()) || column < 0)
        return {};
    const Row& r = rows_[std::size_t(row)];
    return std::size_t(column) < r.texts.size() ? r.texts[std::size_t(column)] : QString();
}

bool ListModel::SetImage(int row, int image)
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    rows_[std::size_t(row)].image = image;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::DecorationRole});
    return true;
}

int ListModel::Image(int row) const
{
    // Out-of-range rows give -1, the same value as a row with no image.
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].image : -1;
}

bool ListModel::SetItemData(int row, DWORD_PTR data)
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    rows_[std::size_t(row)].data = data;
    // Colours may depend on the data.
    emit dataChanged(index(row, 0), index(row, std::max(int(columns_.size()) - 1, 0)));
    return true;
}

DWORD_PTR ListModel::ItemData(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].data : 0;
}

bool ListModel::SetDropHighlight(int row, bool on)
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    // Signals only on a real change, so SetItemState applied to every row repaints only the rows
    // that flip.
    if (rows_[std::size_t(row)].dropHighlight != on) {
        rows_[std::size_t(row)].dropHighlight = on;
        emit dataChanged(index(row, 0), index(row, std::max(int(columns_.size()) - 1, 0)));
    }
    return true;
}

bool ListModel::DropHighlight(int row) const
{
    return row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)].dropHighlight;
}

void ListModel::SetColorCallback(ListColorCallback cb)
{
    colors_ = std::move(cb);
    // Existing cells are re-queried so they pick up the new colours at once.
    RefreshAll();
}

void ListModel::SetIconSource(std::function<QIcon(int)> icons)
{
    icons_ = std::move(icons);
    RefreshAll();
}

void ListModel::RefreshAll()
{
    // With no rows or no columns there is no valid index to signal, so nothing is emitted.
    if (!rows_.empty() && !columns_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, int(columns_.size()) - 1));
}

// ---- delegate

void ListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A drop-highlighted row draws with the active-selection look whether or not it is selected.
    if (index.data(ListModel::DropHighlightRole).toBool())
        option->state |= QStyle::State_Selected | QStyle::State_Active;
}

// ---- view

ListView::ListView(QWidget* parent) : QTreeView(parent)
{
    // Right clicks become NM_RCLICK and then WM_CONTEXTMENU here, in the platform's order.
    viewport()->setProperty("tslRightClickSelf", true);
    // Makes the tree view behave as a flat report list: uniform rows, whole-row selection, and no
    // editing, sorting, header clicks or Qt-driven drags.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setIconSize(QSize(16, 16));
    // The delegate is parented to the view, which deletes it.
    setItemDelegate(new ListDelegate(this));
    header()->setSectionsClickable(false);
    // No stretching, so column widths stay exactly as set.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A column is as wide as set, however narrow, as on the platform (Qt's styles keep a
    // minimum that would change stored widths).
    header()->setMinimumSectionSize(0);
    // A moved heading redraws the whole list.
    connect(header(), &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
}

void ListView::focusInEvent(QFocusEvent* e)
{
    // This is read before the base handler runs, because the base handler may create a current
    // index.
    const bool hadCurrent = currentIndex().isValid();
    QTreeView::focusInEvent(e);
    // Qt makes the first row current when the view takes the focus without one; the
    // platform's list gives no row the focus then, so the first row keeps its own look until
    // a key or a click picks one.
    if (!hadCurrent && currentIndex().isValid() && !selectionModel()->isSelected(currentIndex())) {
        // The blocker keeps currentChanged from reaching listeners while the index that Qt just
        // set is cleared again.
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->clearCurrentIndex();
        viewport()->update();
    }
}

QPoint ListView::ToClient(QPoint p) const
{
    // Viewport coordinates exclude the header, while client coordinates include it. ToViewport
    // does the reverse mapping.
    return viewport()->mapTo(this, p);
}

QPoint ListView::ToViewport(QPoint p) const
{
    return viewport()->mapFrom(this, p);
}

int ListView::SubItemAt(QPoint p) const
{
    // logicalIndexAt works on viewport x, so it follows moved columns and horizontal scrolling. A
    // point past the last column gives -1, which is reported as subitem 0.
    const int logical = header()->logicalIndexAt(p.x());
    return logical < 0 ? 0 : logical;
}

void ListView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Per-press state is reset here. pressRow_ and pressPos_ are kept for a later drag start or
    // deferred selection.
    armed_ = false;
    deferredSelect_ = false;
    pressRow_ = index.isValid() ? index.row() : -1;
    pressPos_ = pos;
    if (e->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) &&
        selectionMode() == QAbstractItemView::ExtendedSelection) {
        // The platform keeps a multiple selection on a press inside it, so that it can be
        // dragged; a release without a drag selects the row alone.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        deferredSelect_ = true;
        armed_ = true;
        e->accept();
        return;
    }
    // Qt updates the selection first. If the press left its row selected, a move may still start a
    // drag.
    QTreeView::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index))
        armed_ = true;
}

void ListView::mouseMoveEvent(QMouseEvent* e)
{
    if (armed_ && (e->buttons() & Qt::LeftButton)) {
        const QPoint pos = e->position().toPoint();
        // For example, with a start distance of 10, a move of 6 right and 4 down adds up to 10 and
        // starts the drag. The notification reports the press row and position, not the current
        // ones.
        if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            armed_ = false;
            deferredSelect_ = false;
            if (events.beginDrag)
                events.beginDrag(pressRow_, ToClient(pressPos_));
        }
        e->accept();
        return; // no rubber band or drag selection while a drag may start
    }
    // Only left-button moves reach Qt's handler, for its drag selection of rows.
    if (e->buttons() & Qt::LeftButton)
        return QTreeView::mouseMoveEvent(e);
}

void ListView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        // The flag is copied because both branches below run after it has been cleared.
        const bool deferred = deferredSelect_;
        armed_ = false;
        deferredSelect_ = false;
        if (deferred) {
            // Uses the row under the press, not the release, to select that row alone.
            const QModelIndex index = model()->index(pressRow_, 0);
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else {
            QTreeView::mouseReleaseEvent(e);
        }
        // NM_CLICK follows every left release after the selection has settled, including one over
        // empty space, which reports row -1.
        if (events.click) {
            const QModelIndex index = indexAt(pos);
            events.click(index.isValid() ? index.row() : -1, SubItemAt(pos), ToClient(pos));
        }
        return;
    }
    // For other buttons Qt handles the release first.
    QTreeView::mouseReleaseEvent(e);
    if (e->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(pos);
        // NM_RCLICK goes first. The context menu request follows, at the release point in screen
        // coordinates, only when no receiver returns nonzero.
        const bool handled =
            events.rightClick && events.rightClick(index.isValid() ? index.row() : -1, SubItemAt(pos), ToClient(pos));
        if (!handled && events.contextMenu)
            events.contextMenu(viewport()->mapToGlobal(pos));
    }
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The base handler runs first, so the selection has changed before NM_DBLCLK is sent.
    QTreeView::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (events.doubleClick)
        events.doubleClick(index.isValid() ? index.row() : -1, SubItemAt(pos), ToClient(pos));
}

void ListView::contextMenuEvent(QContextMenuEvent* e)
{
    // A mouse right click arrives as its release (above); the keyboard's menu key carries
    // no position, as on the platform.
    e->accept();
    if (e->reason() == QContextMenuEvent::Keyboard && events.contextMenu)
        events.contextMenu(QPoint(-1, -1));
}

void ListView::keyPressEvent(QKeyEvent* e)
{
    // LVN_KEYDOWN is sent before Qt moves the current row, so a handler sees the state from before
    // the key.
    if (events.keyDown) {
        const WORD vk = VirtualKeyFromQt(e->key());
        if (vk)
            events.keyDown(vk);
    }
    QTreeView::keyPressEvent(e);
}

} // namespace detail

// ---- the control

CListCtrl::CListCtrl() : d_(std::make_unique<detail::ListCtrlPrivate>()) {}

// Defined out of line so that unique_ptr's deleter sees the complete ListCtrlPrivate.
CListCtrl::~CListCtrl() = default;

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    QWidget* pw = WidgetOf(parent);
    // A second Create, or a parent without a widget, fails without changing anything.
    if (d_->view || !pw)
        return FALSE;
    style_ = style;
    d_->view = new detail::ListView(pw);
    AttachWidget(*this, d_->view, true);
    SetClassInfo("SysListView32", style, 0);
    SetDlgCtrlID(int(id));
    // The model is parented to the view, so it is deleted along with the view.
    d_->model = new detail::ListModel(d_->view);
    d_->view->setModel(d_->model);
    d_->view->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // ApplyStyles reads style_ and needs the view, so it has to come after both are set.
    ApplyStyles();

    auto& ev = d_->view->events;
    ev.beginDrag = [this](int row, QPoint client) {
        // The drag notification carries the pressed row's item data in lParam.
        NMLISTVIEW nm;
        nm.iItem = row;
        nm.ptAction = ToPoint(client);
        nm.lParam = LPARAM(d_->model->ItemData(row));
        Notify(LVN_BEGINDRAG, nm.hdr);
    };
    ev.rightClick = [this](int row, int sub, QPoint client) {
        NMITEMACTIVATE nm;
        nm.iItem = row;
        nm.iSubItem = sub;
        nm.ptAction = ToPoint(client);
        // A nonzero result means the receiver took the right click, and ListView then skips the
        // context menu.
        return Notify(NM_RCLICK, nm.hdr) != 0;
    };
    ev.doubleClick = [this](int row, int sub, QPoint client) {
        NMITEMACTIVATE nm;
        nm.iItem = row;
        nm.iSubItem = sub;
        nm.ptAction = ToPoint(client);
        Notify(NM_DBLCLK, nm.hdr);
    };
    ev.click = [this](int row, int sub, QPoint client) {
        NMITEMACTIVATE nm;
        nm.iItem = row;
        nm.iSubItem = sub;
        nm.ptAction = ToPoint(client);
        Notify(NM_CLICK, nm.hdr);
    };
    ev.keyDown = [this](WORD vk) {
        NMLVKEYDOWN nm;
        nm.wVKey = vk;
        Notify(LVN_KEYDOWN, nm.hdr);
    };
    // The screen point goes to onContextMenu when that is set, otherwise it becomes the control's
    // context menu message.
    ev.contextMenu = [this](QPoint screen) { RequestControlContextMenu(*this, onContextMenu, ToPoint(screen)); };
    d_->view->setVisible((style & WS_VISIBLE) != 0);
    if (style & WS_DISABLED)
        d_->view->setEnabled(false);
    return TRUE;
}

void CListCtrl::ApplyStyles()
{
    if (!d_->view)
        return;
    // A single-selection list lets only one row be selected at a time.
    d_->view->setSelectionMode(style_ & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
    // Columns can be dragged to new positions only with LVS_EX_HEADERDRAGDROP.
    d_->view->header()->setSectionsMovable((exStyle_ & LVS_EX_HEADERDRAGDROP) != 0);
    d_->view->header()->setSectionsClickable(false);
    // Without full-row selection only the first column shows the selection.
    d_->view->setAllColumnsShowFocus((exStyle_ & LVS_EX_FULLROWSELECT) != 0);
    d_->view->setSelectionBehavior(QAbstractItemView::SelectRows);
}

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle)
{
    const DWORD old = exStyle_;
    exStyle_ = exStyle;
    ApplyStyles();
    return old;
}

LRESULT CListCtrl::Notify(UINT code, NMHDR& hdr)
{
    // Goes to sink_ while one is set, otherwise to the parent.
    return SendControlNotify(*this, sink_, code, hdr);
}

int CListCtrl::InsertColumn(int col, const char* heading, int format, int width, int /*subItem*/)
{
    if (!d_->view)
        return -1;
    const QString text = FromNarrow(heading);
    const int pos = d_->model->InsertColumn(col, text, format);
    // The platform's own default width for a column without one.
    d_->view->header()->resizeSection(pos, width >= 0 ? width : 60);
    return pos;
}

bool CListCtrl::DeleteColumn(int col)
{
    // Short-circuits to false before Create.
    return d_->model && d_->model->DeleteColumn(col);
}

int CListCtrl::GetColumnCount() const
{
    return d_->model ? d_->model->columnCount() : 0;
}

bool CListCtrl::SetColumnWidth(int col, int width)
{
    if (!d_->view || col < 0 || col >= GetColumnCount())
        return false;
    // Negative widths are clamped to 0, and the header's zero minimum keeps even that width.
    d_->view->header()->resizeSection(col, std::max(width, 0));
    return true;
}

int CListCtrl::GetColumnWidth(int col) const
{
    if (!d_->view || col < 0 || col >= GetColumnCount())
        return 0;
    return d_->view->header()->sectionSize(col);
}

bool CListCtrl::GetColumnOrderArray(int* order, int count) const
{
    const int n = GetColumnCount();
    // A count of -1 means all columns. Any other count must match the column count exactly.
    if (count < 0)
        count = n;
    if (!order || count != n)
        return false;
    // Each entry is the logical index at visual position v. For example, after column 2 is moved
    // to the front of three columns, the result is {2, 0, 1}.
    for (int v = 0; v < n; ++v)
        order[v] = d_->view->header()->logicalIndex(v);
    return true;
}

bool CListCtrl::SetColumnOrderArray(int count, const int* order)
{
    const int n = GetColumnCount();
    if (!order || count != n)
        return false;
    // The whole array is checked before anything moves, so a repeated or out-of-range index leaves
    // the order unchanged.
    std::vector<bool> seen(std::size_t(n), false);
    for (int v = 0; v < n; ++v) {
        if (order[v] < 0 || order[v] >= n || seen[std::size_t(order[v])])
            return false;
        seen[std::size_t(order[v])] = true;
    }
    QHeaderView* h = d_->view->header();
    // Places the columns left to right, and a later move never disturbs a position already filled.
    // For example, from {0, 1, 2} with order {2, 0, 1}, v 0 moves column 2 from position 2 to 0,
    // and the other columns are then already in place.
    for (int v = 0; v < n; ++v)
        h->moveSection(h->visualIndex(order[v]), v);
    return true;
}

int CListCtrl::GetStringWidth(const char* text) const
{
    if (!d_->view)
        return 0;
    return d_->view->fontMetrics().horizontalAdvance(FromNarrow(text));
}

int CListCtrl::GetItemCount() const
{
    return d_->model ? d_->model->rowCount() : 0;
}

int CListCtrl::InsertItem(int item, const char* text, int image)
{
    // Negative positions are rejected here. A position past the end is clamped by the model to
    // append, and the returned index is where the row went.
    if (!d_->model || item < 0)
        return -1;
    return d_->model->InsertRow(item, FromNarrow(text), image);
}

bool CListCtrl::DeleteItem(int item)
{
    return d_->model && d_->model->DeleteRow(item);
}

bool CListCtrl::DeleteAllItems()
{
    if (!d_->model)
        return false;
    d_->model->DeleteAllRows();
    return true;
}

bool CListCtrl::SetItemText(int item, int subItem, const char* text)
{
    // subItem must be below the column count, or 0 when there are no columns. A negative subItem
    // passes here but SetText rejects it.
    return d_->model && subItem < GetColumnCount() + (GetColumnCount() == 0) &&
           d_->model->SetText(item, subItem, FromNarrow(text));
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    return d_->model ? d_->model->Text(item, subItem).toStdString() : std::string();
}

bool CListCtrl::SetItem(int item, int subItem, const char* text, int image)
{
    if (!SetItemText(item, subItem, text))
        return false;
    // The image applies only to subitem 0. For other subitems it is ignored.
    return subItem != 0 || d_->model->SetImage(item, image);
}

int CListCtrl::GetItemImage(int item) const
{
    return d_->model ? d_->model->Image(item) : -1;
}

bool CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    return d_->model && d_->model->SetItemData(item, data);
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    return d_->model ? d_->model->ItemData(item) : 0;
}

bool CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    if (!d_->model)
        return false;
    // Item -1 means every row, as on the platform.
    const int first = item < 0 ? 0 : item;
    // An item of -1 covers every row. On an empty list, last is -1, so the loop does nothing and
    // the call returns true.
    const int last = item < 0 ? GetItemCount() - 1 : item;
    if (item >= GetItemCount())
        return false;
    QItemSelectionModel* sel = d_->view->selectionModel();
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = d_->model->index(r, 0);
        if (mask & LVIS_SELECTED) {
            QItemSelectionModel::SelectionFlags how =
                (state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
            // A single-selection list holds one selected row at most.
            if ((state & LVIS_SELECTED) && (style_ & LVS_SINGLESEL))
                how = QItemSelectionModel::ClearAndSelect;
            sel->select(index, how | QItemSelectionModel::Rows);
        }
        // Clearing LVIS_FOCUSED has no effect; only setting it moves the current index.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (mask & LVIS_DROPHILITED)
            d_->model->SetDropHighlight(r, (state & LVIS_DROPHILITED) != 0);
    }
    return true;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    if (!d_->model || item < 0 || item >= GetItemCount())
        return 0;
    UINT state = 0;
    const QModelIndex index = d_->model->index(item, 0);
    if (d_->view->selectionModel()->isRowSelected(item, {}))
        state |= LVIS_SELECTED;
    // The validity check keeps an invalid current index, whose row is -1, from matching.
    if (d_->view->selectionModel()->currentIndex().row() == index.row() &&
        d_->view->selectionModel()->currentIndex().isValid())
        state |= LVIS_FOCUSED;
    if (d_->model->DropHighlight(item))
        state |= LVIS_DROPHILITED;
    // Only the bits asked for in mask are returned.
    return state & mask;
}

int CListCtrl::FindItem(const LVFINDINFO* find, int start) const
{
    if (!d_->model || !find)
        return -1;
    const int n = GetItemCount();
    // The search starts after start, so -1 searches from row 0, and it does not wrap. With both
    // flags, a row matching either test is returned. The string test compares the whole column-0
    // text, ignoring case.
    for (int r = start + 1; r < n; ++r) {
        if ((find->flags & LVFI_PARAM) && d_->model->ItemData(r) == DWORD_PTR(find->lParam))
            return r;
        if ((find->flags & LVFI_STRING) && find->psz &&
            d_->model->Text(r, 0).compare(FromNarrow(find->psz), Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    return UINT(GetSelectedItems().size());
}

std::vector<int> CListCtrl::GetSelectedItems() const
{
    std::vector<int> rows;
    if (!d_->view)
        return rows;
    // Each selected row appears once, through its column-0 index. Sorting is needed because the
    // order follows how the selection was built.
    for (const QModelIndex& i : d_->view->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CListCtrl::GetNextItem(int start, UINT flags) const
{
    const int n = GetItemCount();
    // With flags LVNI_ALL, the next row after start is returned if it exists. With both flags, a
    // row must be both selected and focused.
    for (int r = start + 1; r < n; ++r) {
        if ((flags & LVNI_SELECTED) && !(GetItemState(r, LVIS_SELECTED)))
            continue;
        if ((flags & LVNI_FOCUSED) && !(GetItemState(r, LVIS_FOCUSED)))
            continue;
        return r;
    }
    return -1;
}

void CListCtrl::SelectAll()
{
    if (d_->view)
        d_->view->selectAll();
}

bool CListCtrl::EnsureVisible(int item, bool /*partialOK*/)
{
    if (!d_->view || item < 0 || item >= GetItemCount())
        return false;
    d_->view->scrollTo(d_->model->index(item, 0), QAbstractItemView::EnsureVisible);
    return true;
}

bool CListCtrl::GetItemRect(int item, RECT* rect, int code) const
{
    if (!d_->view || !rect || item < 0 || item >= GetItemCount() || GetColumnCount() == 0)
        return false;
    // Logical indexes at visual positions 0 and n-1 give the leftmost and rightmost displayed
    // columns, whatever their order.
    const int first = d_->view->header()->logicalIndex(0);
    const int last = d_->view->header()->logicalIndex(GetColumnCount() - 1);
    QRect r = d_->view->visualRect(d_->model->index(item, 0));
    // LVIR_BOUNDS spans from the leftmost to the rightmost displayed column. LVIR_ICON keeps
    // column 0's left edge with a width of the icon plus 4, which is 20 for 16-pixel icons. Any
    // other code, LVIR_LABEL included, returns column 0's cell.
    if (code == LVIR_BOUNDS)
        r = d_->view->visualRect(d_->model->index(item, first))
                .united(d_->view->visualRect(d_->model->index(item, last)));
    else if (code == LVIR_ICON)
        r.setWidth(d_->view->iconSize().width() + 4);
    // Shifted from viewport to client coordinates, so the header's height is included.
    const QPoint tl = d_->view->ToClient(r.topLeft());
    *rect = RECT{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
    return true;
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const
{
    if (!info)
        return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    info->flags = 0;
    if (!d_->view)
        return -1;
    const QPoint client(info->pt.x, info->pt.y);
    // The view's rect is the whole control in its own client coordinates.
    const QRect area = d_->view->rect();
    // The outside flags can combine; for example, a point above and to the left gets both
    // LVHT_ABOVE and LVHT_TOLEFT.
    if (!area.contains(client)) {
        if (client.y() < area.top())
            info->flags |= LVHT_ABOVE;
        if (client.y() > area.bottom())
            info->flags |= LVHT_BELOW;
        if (client.x() < area.left())
            info->flags |= LVHT_TOLEFT;
        if (client.x() > area.right())
            info->flags |= LVHT_TORIGHT;
        return -1;
    }
    const QPoint vp = d_->view->ToViewport(client);
    if (!d_->view->viewport()->rect().contains(vp)) { // header or frame
        info->flags = LVHT_NOWHERE;
        return -1;
    }
    const int n = GetItemCount();
    const int firstLogical = GetColumnCount() > 0 ? d_->view->header()->logicalIndex(0) : 0;
    // Probes one pixel inside the first displayed column, so the row is found even when x lies
    // past the last column.
    const QModelIndex row =
        d_->view->indexAt(QPoint(d_->view->header()->sectionViewportPosition(firstLogical) + 1, vp.y()));
    if (!row.isValid()) {
        info->flags = LVHT_NOWHERE;
        // When the list is empty, or the point is at or below the last row's bottom edge,
        // LVHT_EX_BELOWROWS is added.
        if (n == 0 || vp.y() >= d_->view->visualRect(d_->model->index(n - 1, 0)).bottom())
            info->flags |= LVHT_EX_BELOWROWS;
        return -1;
    }
    // The total width of all columns minus the horizontal scroll gives the x at which the columns
    // end in viewport coordinates.
    const int width = d_->view->header()->length() - d_->view->header()->offset();
    if (vp.x() >= width && !(exStyle_ & LVS_EX_FULLROWSELECT)) {
        info->flags = LVHT_NOWHERE;
        return -1;
    }
    info->iItem = row.row();
    info->iSubItem = d_->view->SubItemAt(vp);
    const QRect cell0 = d_->view->visualRect(d_->model->index(row.row(), 0));
    // The icon zone needs an image index and an actual icon, so a list with no icon source reports
    // every hit as the label.
    const bool hasIcon = d_->model->Image(row.row()) >= 0 &&
                         !d_->model->data(d_->model->index(row.row(), 0), Qt::DecorationRole).isNull();
    const QRect icon(cell0.left(), cell0.top(), d_->view->iconSize().width() + 4, cell0.height());
    info->flags = hasIcon && icon.contains(vp) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
    return info->iItem;
}

int CListCtrl::HitTest(POINT pt, UINT* flags) const
{
    LVHITTESTINFO info;
    info.pt = pt;
    const int r = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return r;
}

void detail::SetListIconSource(CListCtrl& list, int which, std::function<QIcon(int)> icons)
{
    // A report view shows the small images.
    if (ListModel* model = ListModelOf(list); model && which == LVSIL_SMALL)
        model->SetIconSource(std::move(icons));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    // Unsupported slots return nullptr without storing anything.
    if (which != LVSIL_NORMAL && which != LVSIL_SMALL)
        return nullptr;
    CImageList* old = images_[which];
    images_[which] = list;
    // The LVSIL_NORMAL list is stored and handed back but never shown. For the small list, icons
    // are fetched through the captured pointer on every decoration request, and a null list clears
    // the source.
    if (which == LVSIL_SMALL)
        detail::SetListIconSource(*this, which,
                                  list ? std::function<QIcon(int)>([list](int i) { return detail::IconOf(*list, i); })
                                       : std::function<QIcon(int)>());
    return old;
}

void CListCtrl::SetItemColorCallback(ListColorCallback cb)
{
    // Before Create there is no model, so the callback is dropped.
    if (d_->model)
        d_->model->SetColorCallback(std::move(cb));
}

namespace {

// The control a dialog template names by class.
const bool registered = [] {
    // Runs during static initialization, so dialog templates that name this class can create the
    // control.
    RegisterLayerControlClass<CListCtrl>("SysListView32");
    return true;
}();

} // namespace

} // namespace tsl::ui
