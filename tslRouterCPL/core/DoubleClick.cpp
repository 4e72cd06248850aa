/*
 * Runs a double-click on the applet: the DPI factor and rights checks first, then, only if the
 * checks pass, locale, first-use setup, the service controls around the dialog and the exit
 * request.
 */
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/core/ServiceRoads.h"

namespace cpl {

AppletState& Applet()
{
    static AppletState state;
    return state;
}

int DoubleClick(const DoubleClickHooks& hooks)
{
    AppletState& state = Applet();
    // Without a DPI hook 96 is assumed.
    state.dpiFactor = DpiFactorOf(hooks.logicalDpi ? hooks.logicalDpi() : 96);
    std::string failed;
    if (!DetermineRights(Rights(), state.rights, failed)) {
        if (hooks.message)
            hooks.message(failed);
        return 1;
    }
    if (hooks.initLocale)
        hooks.initLocale();
    FirstUse();
    SendServiceControl(kCtlDialogOpening);
    // Without a dialog hook the end code is 0, not kIdOk, so kCtlClosedOther is sent.
    int end = hooks.runDialog ? hooks.runDialog(state) : 0;
    SendServiceControl(end == kIdOk ? kCtlClosedOk : kCtlClosedOther);
    WriteHandlerRequest(kRequestExit);
    return 0;
}

} // namespace cpl
