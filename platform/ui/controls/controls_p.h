// The controls' Qt side, private to the layer and its tests.
#pragma once
#include "platform/ui/controls/controls.h"

#include <QPixmap>

namespace tsl::ui {

// Shows a picture on a static; an SS_ICON static takes the picture's size.
void SetStaticPixmap(CStatic& control, const QPixmap& pixmap);

// The elevation shield picture shown by SetShield (our own drawing).
QPixmap ShieldPixmap(int size);

} // namespace tsl::ui
