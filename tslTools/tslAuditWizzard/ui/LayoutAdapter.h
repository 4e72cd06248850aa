// Applies the result dialog's anchor layout (core/Layout.h) to its controls on every resize.
#pragma once
#include "tslTools/tslAuditWizzard/core/Layout.h"

#include <QObject>

namespace tsl::ui {
class CWnd;
}

namespace audit {

class LayoutAdapter : public QObject {
public:
    // Records the dialog's present size and the controls of `entries`; sets the size limits.
    template <std::size_t N>
    LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry (&entries)[N]) : LayoutAdapter(dialog, entries, N)
    {
    }
    LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry* entries, std::size_t count);
    const audit::LayoutSlot& slot() const { return slot_; }
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tsl::ui::CWnd& dialog_;
    audit::LayoutSlot slot_;
};

} // namespace audit
