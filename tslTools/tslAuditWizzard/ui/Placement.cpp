#include "Placement.h"

#include "platform/ui/core/wnd.h"
#include "platform/uibase/placement.h"

namespace audit {

using namespace tsl::ui;

CRect NormalRect(const CWnd& w)
{
    WINDOWPLACEMENT wp;
    if (!w.GetWindowPlacement(&wp))
        return {};
    return wp.rcNormalPosition;
}

bool RestoreNormalRect(CWnd& w, const CRect& e)
{
    if (e.left == 0 || e.right <= e.left || e.bottom <= e.top)
        return false;
    CRect client;
    w.GetClientRect(&client);
    WINDOWPLACEMENT wp;
    w.GetWindowPlacement(&wp);
    wp.rcNormalPosition = KeepOnWorkArea(e, WorkAreas(), client.Width(), client.Height());
    return w.SetWindowPlacement(&wp) != FALSE;
}

} // namespace audit
