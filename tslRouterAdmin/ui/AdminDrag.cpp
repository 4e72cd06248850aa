#include "tslRouterAdmin/ui/AdminDrag.h"

#include "tslRouterAdmin/ui/AdminRes.h"

#include "platform/ui/controls/dragdrop.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

namespace admin {

using namespace tsl;
using namespace tsl::ui;

namespace {

bool Contains(const QWidget* w, QPoint global)
{
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
}

constexpr int kDragIconSize = 32;

// The picture that follows the mouse: the one-job or the many-jobs icon on white, white
// being transparent.
std::unique_ptr<CImageList> MakeDragImage(int selected)
{
    QImage picture(kDragIconSize, kDragIconSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        ListIcon(kDragIconSize, selected == 1 ? 8 : 9).paint(&painter, 0, 0, kDragIconSize, kDragIconSize);
    }
    auto list = std::make_unique<CImageList>();
    if (!list->Create(kDragIconSize, kDragIconSize, ILC_MASK | ILC_COLOR24, 1, 0) ||
        list->Add(picture, RGB(255, 255, 255)) != 0)
        return nullptr;
    return list;
}

} // namespace

CJobDrag::CJobDrag(QWidget* frame, CtslDoc& doc, CtslListView& list, CtslTreeView& tree)
    : frame_(frame), doc_(doc), list_(list), tree_(tree)
{
    doc_.SetDrag(&state_);
    list_.onBeginDrag = [this](int row) { Begin(row); };
}

CJobDrag::~CJobDrag()
{
    list_.onBeginDrag = nullptr;
    doc_.SetDrag(nullptr);
}

bool CJobDrag::Begin(int row)
{
    state_.startRow = row;
    const int selected = int(list_.Control().GetSelectedCount());
    if (selected == 0)
        return false;
    image_ = MakeDragImage(selected);
    if (!image_)
        return false;
    const POINT hotSpot{-(kDragIconSize / 2), 0};
    image_->BeginDrag(0, hotSpot);
    const QPoint corner = list_.Control().Widget()->mapToGlobal(QPoint(0, 0));
    CImageList::DragEnter(nullptr, POINT{corner.x() + hotSpot.x, corner.y() + hotSpot.y});
    state_.active = true;
    state_.dropRow = -1;
    state_.dropTreeObject = nullptr;
    cursor_ = admin::DropCursor::No;
    frame_->installEventFilter(this);
    frame_->grabMouse();
    return true;
}

admin::DropDecision CJobDrag::Decide(QPoint global) const
{
    admin::DropInput in;
    CListCtrl& list = list_.Control();
    QWidget* treeWidget = tree_.Control().widget();
    QWidget* listWidget = list.view();
    in.selectedRows = list.GetSelectedItems();
    in.rowCount = list.GetItemCount();
    in.startRow = state_.startRow;
    CtslObject* shown = list_.CurrentObject();
    if (shown && (shown->type == kTypePrinter || shown->type == kTypeGateway))
        in.shownDevice = static_cast<CtslDevice*>(shown);
    if (Contains(treeWidget, global)) {
        in.window = admin::DropWindow::Tree;
        const QPoint p = treeWidget->mapFromGlobal(global);
        UINT flags = 0;
        HTREEITEM item = tree_.Control().HitTest(POINT{p.x(), p.y()}, &flags);
        if (item && (flags & TVHT_ONITEM))
            in.treeObject = tree_.ObjectOf(item);
    } else if (Contains(listWidget, global)) {
        in.window = admin::DropWindow::List;
        const QPoint p = listWidget->mapFromGlobal(global);
        UINT flags = 0;
        in.row = list.HitTest(POINT{p.x(), p.y()}, &flags);
        if (in.row >= 0 && (flags & LVHT_ONITEM))
            in.listHit = admin::ListHit::OnItem;
        else if (flags & LVHT_EX_BELOWROWS)
            in.listHit = admin::ListHit::Below;
    }
    return admin::DecideDrop(in);
}

void CJobDrag::ShowHighlights(const admin::DropDecision& d)
{
    if (d.treeHighlight != state_.dropTreeObject) {
        tree_.Control().SelectDropTarget(tree_.ItemOf(d.treeHighlight));
        state_.dropTreeObject = d.treeHighlight;
    }
    if (d.rowHighlight != state_.dropRow) {
        CListCtrl& list = list_.Control();
        if (state_.dropRow >= 0)
            list.SetItemState(state_.dropRow, 0, LVIS_DROPHILITED);
        if (d.rowHighlight >= 0)
            list.SetItemState(d.rowHighlight, LVIS_DROPHILITED, LVIS_DROPHILITED);
        state_.dropRow = d.rowHighlight;
    }
}

void CJobDrag::Move(QPoint global)
{
    if (!state_.active)
        return;
    CImageList::DragMove(POINT{global.x(), global.y()});
    const admin::DropDecision d = Decide(global);
    CImageList::DragShowNolock(FALSE);
    ShowHighlights(d);
    CImageList::DragShowNolock(TRUE);
    cursor_ = d.cursor;
    frame_->setCursor(DropCursorShape(cursor_));
}

void CJobDrag::End()
{
    frame_->releaseMouse();
    frame_->removeEventFilter(this);
    if (image_) {
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
        image_.reset();
    }
    frame_->unsetCursor();
    ShowHighlights(admin::DropDecision{});
    state_ = JobDragState{};
    cursor_ = admin::DropCursor::No;
}

bool CJobDrag::Drop(QPoint global)
{
    if (!state_.active)
        return false;
    const admin::DropDecision d = Decide(global);
    const CtslJob* anchor = nullptr;
    if (d.cursor == admin::DropCursor::InsertBefore) {
        const CtslObject* o = list_.RowObject(d.beforeRow);
        anchor = o && o->type == kTypeJob ? static_cast<const CtslJob*>(o) : nullptr;
    }
    const auto selected = list_.SelectedObjects();
    End();
    return doc_.DropJobs(d, selected, anchor);
}

bool CJobDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_ && state_.active) {
        if (event->type() == QEvent::MouseMove) {
            Move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Drop(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace admin
