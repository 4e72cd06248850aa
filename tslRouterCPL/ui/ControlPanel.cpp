/*
 * Serves as the entry point of the control panel applet: CPlApplet fetches the process-wide
 * application from TheApp, runs InitInstance on the first CPL_INIT, and passes every message to
 * the panel's Dispatch, which hands each CPL_ message to its handler. The CControlPanel handlers
 * return fixed values, while CMyPanel reports the icon and text ids and, on a double click, fills
 * DoubleClickHooks with the resolution, locale, dialog and message callbacks for DoubleClick.
 * InitInstance finds the module's own path and copies its version data into the shared
 * AppletState.
 */
#include "tslRouterCPL/ui/ControlPanel.h"
#include "tslRouterCPL/ui/SettingsDialog.h"
#include "tslRouterCPL/res/resource.h"
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/core/RouterValues.h"

#include "platform/ui/core/gdi.h"
#include "platform/uibase/resources.h"
#include "tslCommon/Locale.h"
#include "tslCommon/ProcessUtils.h"

#include <dlfcn.h>

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

namespace {

// Set by each constructor and cleared only by the panel it points to, so destroying another panel
// leaves it alone.
CControlPanel* g_panel = nullptr;

} // namespace

CControlPanel::CControlPanel()
{
    g_panel = this;
}

CControlPanel::~CControlPanel()
{
    if (g_panel == this)
        g_panel = nullptr;
}

CControlPanel* CControlPanel::Instance()
{
    return g_panel;
}

LONG CControlPanel::OnDblclk(HWND, UINT, LPARAM)
{
    return 0;
}

LONG CControlPanel::OnExit()
{
    return 0;
}

// The module offers a single applet.
LONG CControlPanel::OnQueryCount()
{
    return 1;
}

// Loads the resource module; a nonzero result reports a successful init.
LONG CControlPanel::OnInit()
{
    m_module = GetResourceModule("tslRouter.cpl");
    return 1;
}

LONG CControlPanel::OnInquire(UINT, CPLINFO*)
{
    return 1;
}

LONG CControlPanel::OnNewInquire(UINT, NEWCPLINFO*)
{
    return 1;
}

LONG CControlPanel::OnSelect(UINT, LPARAM)
{
    return 1;
}

LONG CControlPanel::OnStop(UINT, LPARAM)
{
    return 1;
}

// param1 carries the applet index; any unknown message returns 1.
LONG CControlPanel::Dispatch(HWND parent, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
    case CPL_INIT: return OnInit();
    case CPL_GETCOUNT: return OnQueryCount();
    case CPL_INQUIRE: return OnInquire(UINT(param1), reinterpret_cast<CPLINFO*>(param2));
    case CPL_SELECT: return OnSelect(UINT(param1), param2);
    case CPL_DBLCLK: return OnDblclk(parent, UINT(param1), param2);
    case CPL_STOP: return OnStop(UINT(param1), param2);
    case CPL_EXIT: return OnExit();
    case CPL_NEWINQUIRE: return OnNewInquire(UINT(param1), reinterpret_cast<NEWCPLINFO*>(param2));
    default: return 1;
    }
}

LONG CMyPanel::OnInquire(UINT, CPLINFO* info)
{
    if (info) {
        info->idIcon = IDI_APPLET;
        info->idName = 124;
        info->idInfo = 125;
        info->lData = 0;
    }
    return 0;
}

LONG CMyPanel::OnDblclk(HWND parent, UINT, LPARAM)
{
    cpl::DoubleClickHooks hooks;
    // Falls back to 96 when there is no desktop DC, no text metrics, or a value that is not above
    // zero.
    hooks.logicalDpi = [] {
        // The desktop's text metrics carry the logical resolution.
        CDC* dc = ::tsl::ui::GetDC(nullptr);
        TEXTMETRIC tm;
        int dpi = dc && dc->GetTextMetrics(&tm) ? int(tm.tmDigitizedAspectX) : 96;
        ::tsl::ui::ReleaseDC(nullptr, dc);
        return dpi > 0 ? dpi : 96;
    };
    hooks.initLocale = [] { ZEL::InitLocale(cpl::kLocaleKey); };
    // Captures parent by value, so the dialog is shown over the caller's window.
    hooks.runDialog = [parent](const AppletState& state) { return RunSettingsDialog(parent, state); };
    hooks.message = [](const std::string& text) { ShowAppletMessage(text); };
    return cpl::DoubleClick(hooks);
}

CRouterCplApp::CRouterCplApp() = default;

BOOL CRouterCplApp::InitInstance()
{
    Dl_info info{};
    // Finds the module path from the address of the exported entry and keeps at most 259
    // characters.
    if (dladdr(reinterpret_cast<void*>(&CPlApplet), &info) && info.dli_fname)
        m_modulePath = std::string(info.dli_fname).substr(0, 259);
    AppletState& state = cpl::Applet();
    state.modulePath = m_modulePath;
    ZEL::VersionInfo version;
    ZEL::CVersionReader reader;
    // Reads version data only when the path is known; on a failed read, internalName and
    // fileVersion stay as they were.
    if (!m_modulePath.empty() && reader.Read(m_modulePath, version) == 0) {
        state.internalName = version.InternalName;
        for (int i = 0; i < 4; ++i)
            state.fileVersion[i] = version.FileVersion[i];
    }
    m_initialised = true;
    return TRUE;
}

int CRouterCplApp::ExitInstance()
{
    m_initialised = false;
    return 0;
}

CRouterCplApp& TheApp()
{
    // Built on first use and never freed here, so it outlives static destructors.
    static CRouterCplApp* app = new CRouterCplApp;
    return *app;
}

} // namespace cpl

// Exported with default visibility so that the host can find it by name.
extern "C" __attribute__((visibility("default"))) tsl::LONG CPlApplet(tsl::ui::HWND parent, tsl::ui::UINT message,
                                                                      tsl::ui::LPARAM param1, tsl::ui::LPARAM param2)
{
    cpl::CRouterCplApp& app = cpl::TheApp();
    // InitInstance runs only on a CPL_INIT while not yet initialised, and a failure returns 0
    // without dispatching; all other messages reach Dispatch either way.
    if (!app.m_initialised && message == CPL_INIT && !app.InitInstance())
        return 0;
    return app.m_panel.Dispatch(parent, message, param1, param2);
}
