#include "Placement.h"

#include "platform/ui/framework/resizable.h"
#include "platform/uibase/placement.h"

#include <QWidget>

namespace audit {

audit::EdgeRect NormalRect(const QWidget* w)
{
    const QRect r = (w->isMaximized() || w->isMinimized()) ? w->normalGeometry() : w->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool RestoreNormalRect(QWidget* w, const audit::EdgeRect& e)
{
    if (e.left == 0 || e.right <= e.left || e.bottom <= e.top)
        return false;
    const tsl::ui::AnchorRect r = tsl::ui::KeepOnWorkArea({e.left, e.top, e.right, e.bottom}, tsl::ui::WorkAreas(),
                                                          w->minimumWidth(), w->minimumHeight());
    w->setGeometry(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    return true;
}

} // namespace audit
