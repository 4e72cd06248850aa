// The applet's entry: the control-panel object that CPlApplet dispatches to, the router
// applet's panel and the library's application object.
#pragma once
#include "tslRouterCPL/ui/cpl.h"

#include "platform/ui/core/wnd.h"

#include <string>

namespace tsl::ui {

// The control-panel applet object (never created as a window). The export dispatches every
// control-panel message to the one instance.
class CControlPanel : public CWnd {
public:
    CControlPanel();
    ~CControlPanel() override;

    virtual LONG OnDblclk(HWND parent, UINT appletNumber, LPARAM appletData);
    virtual LONG OnExit();
    virtual LONG OnQueryCount();
    virtual LONG OnInit();
    virtual LONG OnInquire(UINT appletNumber, CPLINFO* info);
    virtual LONG OnNewInquire(UINT appletNumber, NEWCPLINFO* info);
    virtual LONG OnSelect(UINT appletNumber, LPARAM appletData);
    virtual LONG OnStop(UINT appletNumber, LPARAM appletData);

    // The message table of the export: the virtual's result, 1 for other messages.
    LONG Dispatch(HWND parent, UINT message, LPARAM param1, LPARAM param2);
    static CControlPanel* Instance();

    HINSTANCE m_module = nullptr;
};

class CMyPanel : public CControlPanel {
public:
    LONG OnInquire(UINT appletNumber, CPLINFO* info) override;
    LONG OnDblclk(HWND parent, UINT appletNumber, LPARAM appletData) override;
};

// The library's application object.
class CRouterCplApp {
public:
    CRouterCplApp();
    BOOL InitInstance();
    int ExitInstance();

    std::string m_modulePath; // the applet file's full path
    CMyPanel m_panel;
    bool m_initialised = false;
};
CRouterCplApp& TheApp();

} // namespace tsl::ui

extern "C" tsl::LONG CPlApplet(tsl::ui::HWND parent, tsl::ui::UINT message, tsl::ui::LPARAM param1,
                               tsl::ui::LPARAM param2);
