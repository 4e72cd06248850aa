// Saving and restoring a dialog's normal position in the settings' edge arrays.
#pragma once
#include "tslTools/tslAuditWizzard/core/AuditSettings.h"

class QWidget;

namespace audit {

// The window's normal rectangle (its client area on the screen; Qt places windows by it).
audit::EdgeRect NormalRect(const QWidget* window);
// Sets the normal rectangle when one was saved (left edge not 0), kept on the work area it
// belongs to (KeepOnWorkArea). Whether it was set.
bool RestoreNormalRect(QWidget* window, const audit::EdgeRect& rect);

} // namespace audit
