// The applet's entry: the control-panel object that CPlApplet dispatches to, the router
// applet's panel and the library's application object.
#pragma once
#include "platform/uibase/cpl.h"

#include "platform/ui/core/wnd.h"

#include <string>

namespace cpl {

// The control-panel applet object (never created as a window). The export dispatches every
// control-panel message to the one instance.
class CControlPanel : public tsl::ui::CWnd {
public:
    CControlPanel();
    ~CControlPanel() override;

    virtual tsl::ui::LONG OnDblclk(tsl::ui::HWND parent, tsl::ui::UINT appletNumber, tsl::ui::LPARAM appletData);
    virtual tsl::ui::LONG OnExit();
    virtual tsl::ui::LONG OnQueryCount();
    virtual tsl::ui::LONG OnInit();
    virtual tsl::ui::LONG OnInquire(tsl::ui::UINT appletNumber, tsl::ui::CPLINFO* info);
    virtual tsl::ui::LONG OnNewInquire(tsl::ui::UINT appletNumber, tsl::ui::NEWCPLINFO* info);
    virtual tsl::ui::LONG OnSelect(tsl::ui::UINT appletNumber, tsl::ui::LPARAM appletData);
    virtual tsl::ui::LONG OnStop(tsl::ui::UINT appletNumber, tsl::ui::LPARAM appletData);

    // The message table of the export: the virtual's result, 1 for other messages.
    tsl::ui::LONG Dispatch(tsl::ui::HWND parent, tsl::ui::UINT message, tsl::ui::LPARAM param1, tsl::ui::LPARAM param2);
    static CControlPanel* Instance();

    tsl::ui::HINSTANCE m_module = nullptr;
};

class CMyPanel : public CControlPanel {
public:
    tsl::ui::LONG OnInquire(tsl::ui::UINT appletNumber, tsl::ui::CPLINFO* info) override;
    tsl::ui::LONG OnDblclk(tsl::ui::HWND parent, tsl::ui::UINT appletNumber, tsl::ui::LPARAM appletData) override;
};

// The library's application object.
class CRouterCplApp {
public:
    CRouterCplApp();
    tsl::ui::BOOL InitInstance();
    int ExitInstance();

    std::string m_modulePath; // the applet file's full path
    CMyPanel m_panel;
    bool m_initialised = false;
};
CRouterCplApp& TheApp();

} // namespace cpl

extern "C" tsl::LONG CPlApplet(tsl::ui::HWND parent, tsl::ui::UINT message, tsl::ui::LPARAM param1,
                               tsl::ui::LPARAM param2);
