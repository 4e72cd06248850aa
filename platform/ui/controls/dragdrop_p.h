// Dragging's Qt side, private to the layer and its tests: the drag image's state and the
// cursor of a handle.
#pragma once
#include "platform/ui/controls/dragdrop.h"

#include <QCursor>
#include <QPoint>
#include <QSize>

namespace tsl::ui::detail {

// What the drag image is doing.
struct DragImageState {
    bool dragging = false; // between BeginDrag and EndDrag
    bool entered = false;  // between DragEnter and DragLeave
    bool visible = false;  // shown (entered and not hidden by DragShowNolock)
    QPoint topLeft;        // screen position of the picture's top left
    QPoint hotSpot;
    QSize size;
    bool windowShown = false; // a real window shows it (never offscreen)
};
DragImageState GetDragImageState();

// The cursor of a handle from LoadStandardCursor or LoadCursorResource; null for any other.
const QCursor* CursorOf(HCURSOR cursor);

} // namespace tsl::ui::detail
