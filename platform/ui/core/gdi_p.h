// The Qt side of fonts and device contexts, private to the layer and its tests.
#pragma once
#include "platform/ui/core/gdi.h"

#include <QFont>

namespace tsl::ui {

// The Qt font of `font`; null until it is created.
const QFont* QtFont(const CFont& font);
// Makes `font` stand for `qt` (the font a window has when nobody set one).
void SetQtFont(CFont& font, const QFont& qt);
// The font `dc` measures with when none is selected (GetDC: the window's font).
void SetBaseFont(CDC& dc, const QFont& qt);
// The colour `dc` draws text in (a WM_CTLCOLORSTATIC handler's answer).
COLORREF TextColourOf(const CDC& dc);

} // namespace tsl::ui
