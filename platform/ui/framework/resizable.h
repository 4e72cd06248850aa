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

// The work areas of the screens (their geometry without task bars), the primary screen's
// first: what KeepOnWorkArea (placement.h) needs to place a window.
std::vector<AnchorRect> WorkAreas();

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
    void RemoveAllAnchors();
    // Places every anchored control for the window's current size.
    void ArrangeLayout();
    // Restores the placement saved under `section`\`entry` now and saves it when the window
    // hides or goes (or by SavePlacement). `profile` null: the application's.
    BOOL EnableSaveRestore(const char* section, const char* entry, AppProfile* profile = nullptr);
    BOOL SavePlacement();
    BOOL LoadPlacement();
    SIZE InitialSize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A dialog with an anchored layout: anchors are added in OnInitDialog after the base's, the
// placement is kept under the name given to EnableSaveRestore.
class CResizableDialog : public CDialog {
public:
    using CDialog::CDialog;
    BOOL OnInitDialog() override;
    BOOL AddAnchor(UINT id, AnchorPoint topLeft, AnchorPoint bottomRight = NOANCHOR)
    {
        return layout_.AddAnchor(id, topLeft, bottomRight);
    }
    BOOL EnableSaveRestore(const char* section, const char* entry, AppProfile* profile = nullptr)
    {
        return layout_.EnableSaveRestore(section, entry, profile);
    }
    CResizableLayout& Layout() { return layout_; }

private:
    CResizableLayout layout_;
};

} // namespace tsl::ui
