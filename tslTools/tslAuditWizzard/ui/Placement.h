// Saving and restoring a dialog's normal position in the settings' edge arrays.
#pragma once
#include "tslTools/tslAuditWizzard/core/AuditSettings.h"

namespace tsl::ui {
class CWnd;
}

namespace audit {

// The window's normal rectangle (its client area on the screen; our windows are placed by it).
tsl::ui::CRect NormalRect(const tsl::ui::CWnd& window);
// Sets the normal rectangle when one was saved (left edge not 0), kept on the work area it
// belongs to (KeepOnWorkArea) at no less than the window's present size. Whether it was set.
bool RestoreNormalRect(tsl::ui::CWnd& window, const tsl::ui::CRect& rect);

} // namespace audit
