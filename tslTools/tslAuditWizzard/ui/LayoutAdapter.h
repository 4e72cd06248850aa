// Applies the result dialog's anchor layout (core/Layout.h) to its controls: the dialog calls
// Apply from its OnSize and answers WM_GETMINMAXINFO with TrackSizes.
#pragma once
#include "tslTools/tslAuditWizzard/core/Layout.h"

namespace tsl::ui {
class CWnd;
struct MINMAXINFO;
}

namespace audit {

class LayoutAdapter {
public:
    // Records the dialog's present size and the controls of `entries`.
    template <std::size_t N>
    LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry (&entries)[N]) : LayoutAdapter(dialog, entries, N)
    {
    }
    LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry* entries, std::size_t count);
    const audit::LayoutSlot& slot() const { return slot_; }
    // Places the controls for the dialog's present client size.
    void Apply();
    // The client may not become smaller than at the start, nor larger than the limit.
    void TrackSizes(tsl::ui::MINMAXINFO* info) const;

private:
    tsl::ui::CWnd& dialog_;
    audit::LayoutSlot slot_;
};

} // namespace audit
