// The router settings dialog: five pages in a tab control, the router service's state every
// 3 seconds, start and stop directly or through the service handler, apply and OK.
#pragma once
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/ui/Pages.h"
#include "tslRouterCPL/ui/TabCtrlEx.h"
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/core/ServiceRoads.h"

#include <memory>

namespace tsl::ui {

inline constexpr UINT WM_TOPMOST_SWITCH = WM_USER + 10;

class CMyDialog : public CDialog {
public:
    explicit CMyDialog(CWnd* parent, const cpl::AppletState& state);
    ~CMyDialog() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnHelpInfo(HELPINFO* info) override;
    void OnTimer(UINT_PTR id) override;
    // Minimised, the dialog shows the applet's icon centred and offers it for dragging.
    void OnPaint() override;
    HICON OnQueryDragIcon() override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;

    // Validation of the pages shared by OK, apply and start; whether it passed.
    bool ValidatePages();
    void WritePages();
    void OnApply();
    void OnStartStop();
    void QueryState();

    bool m_uacAvailable = false;
    bool ReadOnly() const { return m_readOnly; }
    CTabCtrlEx& Tabs() { return m_tabs; }
    CSettingsPage* Page(int index) const;

private:
    cpl::AppletState m_state;
    UINT_PTR m_timer = 0;
    HICON m_icon = nullptr;
    CFont m_titleFont;
    CFont m_tipFont;
    std::string m_tipText;
    std::vector<CWnd*> m_relay;
    bool m_handlerLaunched = false;
    bool m_serviceRunning = false;
    int m_lastShown = 0;
    bool m_readOnly = false;
    DialogFontScaler m_scaler;
    CTabCtrlEx m_tabs;
    cpl::RouterSettings m_values;
    std::unique_ptr<CPage1> m_page1;
    std::unique_ptr<CPage2> m_page2;
    std::unique_ptr<CPage3> m_page3;
    std::unique_ptr<CPage4> m_page4;
    std::unique_ptr<CPage5> m_page5;
    CToolTipCtrl m_tips;
};

// Runs the dialog modally for a double-click: its end code.
int RunSettingsDialog(HWND parent, const cpl::AppletState& state);
// A message box of the applet (a failed rights check).
void ShowAppletMessage(const std::string& text);

} // namespace tsl::ui
