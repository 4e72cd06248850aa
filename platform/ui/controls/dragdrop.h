// Dragging without Qt's drag loop: the drag image as a small frameless window that follows
// the pointer (nothing is shown on the offscreen platform, the state is kept all the same;
// dragdrop_p.h tells it), mouse capture, the window under a screen point among our own
// windows, and the cursor shown while the mouse is captured.
#pragma once
#include "platform/ui/controls/imagelist.h"
#include "platform/ui/core/wnd.h"

namespace tsl::ui {

// The mouse goes to `hwnd` until ReleaseCapture; the previous holder, or null.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// The deepest of our visible windows under the screen point (top-level windows from the
// front), or null. Does not ask the platform's window stack.
HWND WindowFromPoint(POINT screen);

// The cursor: standard shapes (IDC_ARROW, IDC_NO, ...) or resource cursors, shown on the
// window that holds the capture (else on the active window). Null restores the window's own;
// a handle the layer did not hand out changes nothing.
HCURSOR LoadStandardCursor(LPCWSTR id);
HCURSOR LoadCursorResource(HINSTANCE module, UINT id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

} // namespace tsl::ui
