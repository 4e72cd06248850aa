/*
 * Runs the drag of selected jobs from the job list onto the tree or the list. The constructor
 * hooks the list's begin-drag event and shares state_ with the document; Begin starts the image
 * drag and captures the mouse for the frame. Each Move asks DecideDrop, through Decide, where a
 * drop would land and updates the highlights and cursor. Drop decides once more, finds the anchor
 * job, ends the drag and passes the decision and selection to the document. The destructor removes
 * both hooks.
 */
#include "tslRouterAdmin/ui/AdminDrag.h"

#include "tslRouterAdmin/ui/AdminRes.h"

#include "platform/ui/controls/dragdrop.h"

namespace admin {

using namespace tsl;
using namespace tsl::ui;
using namespace router;

namespace {

// Whether the window under a screen point is `control` or lies inside it.
bool Over(const CWnd& control, POINT screen)
{
    const HWND hit = WindowFromPoint(screen);
    // The IsChild test also counts windows inside the control, such as its header.
    return hit && (hit == control.m_hWnd || control.IsChild(CWnd::FromHandle(hit)));
}

constexpr int kDragIconSize = 32;
// The one-job and the many-jobs pictures of the big list images.
constexpr int kOneJobImage = 8;
constexpr int kJobsImage = 9;

} // namespace

CJobDrag::CJobDrag(CWnd& frame, CtslDoc& doc, CtslListView& list, CtslTreeView& tree)
    : frame_(frame), doc_(doc), list_(list), tree_(tree)
{
    // The document reads the drag state through this pointer; the destructor clears it, so the
    // document never keeps it past this object.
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
    // startRow is recorded even when the drag does not start.
    state_.startRow = row;
    const int selected = int(list_.Control().GetSelectedCount());
    if (selected == 0)
        return false;
    // The picture that follows the mouse: white is transparent in the list's images.
    CImageList& images = ListImages(kDragIconSize);
    // One selected job uses picture 8 and several use picture 9; if the image list lacks that
    // picture, no drag starts.
    const int picture = selected == 1 ? kOneJobImage : kJobsImage;
    if (picture >= images.GetImageCount())
        return false;
    image_ = &images;
    const POINT hotSpot{-(kDragIconSize / 2), 0};
    image_->BeginDrag(picture, hotSpot);
    POINT corner{0, 0};
    list_.Control().ClientToScreen(&corner);
    // The image enters at the list's top-left screen corner, shifted by the hotspot.
    CImageList::DragEnter(nullptr, POINT{corner.x + hotSpot.x, corner.y + hotSpot.y});
    state_.active = true;
    // Drop highlights are reset, so the first Move compares against no highlight.
    state_.dropRow = -1;
    state_.dropTreeObject = nullptr;
    cursor_ = admin::DropCursor::No;
    // Capture sends mouse messages to the frame while the pointer is outside the list.
    SetCapture(frame_.m_hWnd);
    return true;
}

admin::DropDecision CJobDrag::Decide(POINT screen) const
{
    admin::DropInput in;
    CListCtrl& list = list_.Control();
    CTreeCtrl& tree = tree_.Control();
    in.selectedRows = list.GetSelectedItems();
    in.rowCount = list.GetItemCount();
    in.startRow = state_.startRow;
    CtslObject* shown = list_.CurrentObject();
    // Only a printer or gateway shown in the list counts as the source device.
    if (shown && (shown->type == kTypePrinter || shown->type == kTypeGateway))
        in.shownDevice = static_cast<CtslDevice*>(shown);
    // The tree is tested before the list; over neither, the input keeps its default window and no
    // hit.
    if (Over(tree, screen)) {
        in.window = admin::DropWindow::Tree;
        POINT p = screen;
        tree.ScreenToClient(&p);
        UINT flags = 0;
        HTREEITEM item = tree.HitTest(p, &flags);
        // Only a hit on the item itself counts; a hit beside it leaves treeObject unset.
        if (item && (flags & TVHT_ONITEM))
            in.treeObject = tree_.ObjectOf(item);
    } else if (Over(list, screen)) {
        in.window = admin::DropWindow::List;
        POINT p = screen;
        list.ScreenToClient(&p);
        UINT flags = 0;
        in.row = list.HitTest(p, &flags);
        if (in.row >= 0 && (flags & LVHT_ONITEM))
            in.listHit = admin::ListHit::OnItem;
        else if (flags & LVHT_EX_BELOWROWS)
            in.listHit = admin::ListHit::Below;
    }
    return admin::DecideDrop(in);
}

void CJobDrag::ShowHighlights(const admin::DropDecision& d)
{
    // Controls are touched only when a highlight differs from the one recorded in state_.
    if (d.treeHighlight != state_.dropTreeObject) {
        tree_.Control().SelectDropTarget(tree_.ItemOf(d.treeHighlight));
        state_.dropTreeObject = d.treeHighlight;
    }
    if (d.rowHighlight != state_.dropRow) {
        CListCtrl& list = list_.Control();
        // The old row loses its mark before the new row gets one.
        if (state_.dropRow >= 0)
            list.SetItemState(state_.dropRow, 0, LVIS_DROPHILITED);
        if (d.rowHighlight >= 0)
            list.SetItemState(d.rowHighlight, LVIS_DROPHILITED, LVIS_DROPHILITED);
        state_.dropRow = d.rowHighlight;
    }
}

void CJobDrag::Move(POINT screen)
{
    if (!state_.active)
        return;
    CImageList::DragMove(screen);
    const admin::DropDecision d = Decide(screen);
    // The drag image is hidden while highlights are redrawn, so no trace of it is painted into
    // them.
    CImageList::DragShowNolock(FALSE);
    ShowHighlights(d);
    CImageList::DragShowNolock(TRUE);
    cursor_ = d.cursor;
    SetCursor(DropCursorShape(cursor_));
}

void CJobDrag::End()
{
    // Giving the capture back restores the window's own cursor.
    ReleaseCapture();
    if (image_) {
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
        image_ = nullptr;
    }
    // The default decision is compared with state_ before state_ is reset, so any highlight still
    // recorded is taken off.
    ShowHighlights(admin::DropDecision{});
    state_ = JobDragState{};
    cursor_ = admin::DropCursor::No;
}

bool CJobDrag::Drop(POINT screen)
{
    if (!state_.active)
        return false;
    const admin::DropDecision d = Decide(screen);
    // An anchor exists only for an insert-before drop onto a row holding a job.
    const CtslJob* anchor = nullptr;
    if (d.cursor == admin::DropCursor::InsertBefore) {
        const CtslObject* o = list_.RowObject(d.beforeRow);
        anchor = o && o->type == kTypeJob ? static_cast<const CtslJob*>(o) : nullptr;
    }
    // The selection and decision are taken before End resets the drag, and they are what DropJobs
    // receives.
    const auto selected = list_.SelectedObjects();
    End();
    return doc_.DropJobs(d, selected, anchor);
}

} // namespace admin
