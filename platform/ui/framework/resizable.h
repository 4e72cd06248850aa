// Resizable dialogs: controls anchored to points of the client area (anchors.h), a size
// grip, the initial size as the minimum, and the placement kept in the profile under a name
// (our own text form, see placement.h), brought back onto a work area by the base's one rule.
#pragma once
#include "platform/uibase/anchors.h"
#include "platform/uibase/placement.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/core/wnd.h"

#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

class AppProfile;

// The anchored layout of one window; attach it once the window's controls exist (in
// OnInitDialog) and it follows every resize of the window.
class CResizableLayout {
public:
    CResizableLayout();
    ~CResizableLayout();
    CResizableLayout(const CResizableLayout&) = delete;
    CResizableLayout& operator=(const CResizableLayout&) = delete;

    // Records the window's client size as the start and the minimum; adds a size grip.
    BOOL Attach(CWnd* window);
    // The control keeps the distances of its corners to the two anchor points.
    BOOL AddAnchor(UINT id, AnchorPoint topLeft, AnchorPoint bottomRight = NOANCHOR);
    BOOL AddAnchor(CWnd* control, AnchorPoint topLeft, AnchorPoint bottomRight = NOANCHOR);
    // Restores the placement saved under `section`\`entry` now and saves it when the window
    // hides or goes. `profile` null: the application's.
    BOOL EnableSaveRestore(const char* section, const char* entry, AppProfile* profile = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tsl::ui
