// Dragging without Qt's drag loop: the drag image as a small frameless window that follows
// the pointer (nothing is shown on the offscreen platform, the state is kept all the same),
// mouse capture over grabMouse, the window under a screen point among our own windows, and
// the cursor shown while the mouse is captured.
#pragma once
#include "platform/ui/controls/imagelist.h"
#include "platform/ui/core/wnd.h"

#include <QCursor>
#include <QPoint>
#include <QSize>

namespace tsl::ui {

// What the drag image is doing, for tests.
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

// The mouse goes to `hwnd` until ReleaseCapture; the previous holder, or null.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// The deepest of our visible windows under the screen point (top-level windows from the
// front), or null. Does not ask the platform's window stack.
HWND WindowFromPoint(POINT screen);

// The cursor: standard shapes (IDC_ARROW, IDC_NO, ...) or resource cursors, shown on the
// window that holds the capture (else on the active window). Null restores the window's own.
using HCURSOR = const QCursor*;
HCURSOR LoadStandardCursor(LPCWSTR id);
HCURSOR LoadCursorResource(HINSTANCE module, UINT id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

} // namespace tsl::ui
