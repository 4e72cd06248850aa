// The drag of jobs from the job list onto another device in the tree or to another place
// in the same queue. The frame holds the mouse while the drag runs; every move asks the
// drop decision, shows its cursor and highlight, and the release sends what it promised as
// one batch.
#pragma once
#include "tslRouterAdmin/ui/AdminViews.h"

#include "platform/ui/controls/imagelist.h"

#include <QObject>
#include <QPoint>

#include <memory>

class QWidget;

namespace admin {

class CJobDrag final : public QObject {
public:
    CJobDrag(QWidget* frame, CtslDoc& doc, CtslListView& list, CtslTreeView& tree);
    ~CJobDrag() override;

    // The list's begin-drag on a row; false when nothing is selected.
    bool Begin(int row);
    void Move(QPoint global);
    // Ends the drag wherever the mouse is; whether a batch was sent.
    bool Drop(QPoint global);
    bool IsActive() const { return state_.active; }
    const JobDragState& State() const { return state_; }
    admin::DropCursor Cursor() const { return cursor_; }
    // The picture that follows the mouse while the drag runs.
    const tsl::ui::CImageList* DragImage() const { return image_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    admin::DropDecision Decide(QPoint global) const;
    void ShowHighlights(const admin::DropDecision& d);
    void End();

    QWidget* frame_;
    CtslDoc& doc_;
    CtslListView& list_;
    CtslTreeView& tree_;
    JobDragState state_;
    admin::DropCursor cursor_ = admin::DropCursor::No;
    std::unique_ptr<tsl::ui::CImageList> image_;
};

} // namespace admin
