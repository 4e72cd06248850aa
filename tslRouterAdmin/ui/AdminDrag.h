// The drag of jobs from the job list onto another device in the tree or to another place
// in the same queue. The frame holds the mouse while the drag runs; every move asks the
// drop decision, shows its cursor and highlight, and the release sends what it promised as
// one batch.
#pragma once
#include "tslRouterAdmin/ui/AdminViews.h"

#include "platform/ui/controls/imagelist.h"

namespace admin {

// The frame holds the capture (SetCapture): its WM_MOUSEMOVE goes to Move, its WM_LBUTTONUP
// to Drop.
class CJobDrag final {
public:
    CJobDrag(tsl::ui::CWnd& frame, CtslDoc& doc, CtslListView& list, CtslTreeView& tree);
    ~CJobDrag();
    CJobDrag(const CJobDrag&) = delete;
    CJobDrag& operator=(const CJobDrag&) = delete;

    // The list's begin-drag on a row; false when nothing is selected.
    bool Begin(int row);
    // The mouse at a screen point.
    void Move(tsl::ui::POINT screen);
    // Ends the drag wherever the mouse is; whether a batch was sent.
    bool Drop(tsl::ui::POINT screen);
    bool IsActive() const { return state_.active; }
    const JobDragState& State() const { return state_; }
    admin::DropCursor Cursor() const { return cursor_; }
    // The pictures one of which follows the mouse while the drag runs.
    const tsl::ui::CImageList* DragImage() const { return image_; }

private:
    admin::DropDecision Decide(tsl::ui::POINT screen) const;
    void ShowHighlights(const admin::DropDecision& d);
    void End();

    tsl::ui::CWnd& frame_;
    CtslDoc& doc_;
    CtslListView& list_;
    CtslTreeView& tree_;
    JobDragState state_;
    admin::DropCursor cursor_ = admin::DropCursor::No;
    tsl::ui::CImageList* image_ = nullptr;
};

} // namespace admin
