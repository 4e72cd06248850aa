#include "Placement.h"

#include "platform/ui/core/wnd.h"
#include "platform/ui/framework/resizable.h"
#include "platform/uibase/placement.h"

namespace audit {

using namespace tsl::ui;

audit::EdgeRect NormalRect(const CWnd& w)
{
    WINDOWPLACEMENT wp;
    if (!w.GetWindowPlacement(&wp))
        return {};
    const RECT& r = wp.rcNormalPosition;
    return {r.left, r.top, r.right, r.bottom};
}

bool RestoreNormalRect(CWnd& w, const audit::EdgeRect& e)
{
    if (e.left == 0 || e.right <= e.left || e.bottom <= e.top)
        return false;
    CRect client;
    w.GetClientRect(&client);
    const AnchorRect r =
        KeepOnWorkArea({e.left, e.top, e.right, e.bottom}, WorkAreas(), client.Width(), client.Height());
    WINDOWPLACEMENT wp;
    w.GetWindowPlacement(&wp);
    wp.rcNormalPosition = RECT{r.left, r.top, r.right, r.bottom};
    return w.SetWindowPlacement(&wp) != FALSE;
}

} // namespace audit
