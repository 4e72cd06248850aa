// The layer's side of the resources: pictures, cursors and key sequences as Qt objects.
// Private to the layer (and its tests); programs take icons as HICON from resload.h.
#pragma once
#include "platform/ui/resources/resload.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>

namespace tsl::ui {

// Pictures; null objects when missing. An icon holds every size of the resource, the first
// being its default size.
QIcon LoadQtIcon(HINSTANCE module, LPCWSTR name);
QSize IconDefaultSize(HINSTANCE module, LPCWSTR name);
QImage LoadBitmapImage(HINSTANCE module, LPCWSTR name);
QPixmap LoadBitmap(HINSTANCE module, LPCWSTR name);
// A cursor with its picture's hot spot; LoadQtCursor(nullptr, IDC_...) gives a system shape.
QCursor LoadQtCursor(HINSTANCE module, LPCWSTR name);
// The hot spot of a cursor resource, (-1, -1) when it is missing.
QPoint CursorHotSpot(HINSTANCE module, LPCWSTR name);

// The key combination of an accelerator; empty when the key has no Qt counterpart.
QKeySequence AccelKeySequence(const AccelEntry& entry);

} // namespace tsl::ui
