// The router settings dialog: five pages in a tab control, the router service's state every
// 3 seconds, start and stop directly or through the service handler, apply and OK.
#pragma once
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/ui/Pages.h"
#include "tslRouterCPL/ui/TabCtrlEx.h"
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/core/ServiceRoads.h"

#include <memory>

namespace cpl {

inline constexpr tsl::ui::UINT WM_TOPMOST_SWITCH = tsl::ui::WM_USER + 10;

class CMyDialog : public tsl::ui::CDialog {
public:
    explicit CMyDialog(tsl::ui::CWnd* parent, const AppletState& state);
    ~CMyDialog() override;

    tsl::ui::BOOL OnInitDialog() override;
    tsl::ui::BOOL PreTranslateMessage(tsl::ui::MSG* msg) override;
    tsl::ui::BOOL OnNotify(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam, tsl::ui::LRESULT* result) override;
    tsl::ui::BOOL OnHelpInfo(tsl::ui::HELPINFO* info) override;
    void OnTimer(tsl::ui::UINT_PTR id) override;
    // Minimised, the dialog shows the applet's icon centred and offers it for dragging.
    void OnPaint() override;
    tsl::ui::HICON OnQueryDragIcon() override;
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
    AppletState m_state;
    tsl::ui::UINT_PTR m_timer = 0;
    tsl::ui::HICON m_icon = nullptr;
    tsl::ui::CFont m_titleFont;
    tsl::ui::CFont m_tipFont;
    std::string m_tipText;
    std::vector<tsl::ui::CWnd*> m_relay;
    bool m_handlerLaunched = false;
    bool m_serviceRunning = false;
    int m_lastShown = 0;
    bool m_readOnly = false;
    DialogFontScaler m_scaler;
    CTabCtrlEx m_tabs;
    RouterSettings m_values;
    std::unique_ptr<CPage1> m_page1;
    std::unique_ptr<CPage2> m_page2;
    std::unique_ptr<CPage3> m_page3;
    std::unique_ptr<CPage4> m_page4;
    std::unique_ptr<CPage5> m_page5;
    tsl::ui::CToolTipCtrl m_tips;
};

// Runs the dialog modally for a double-click: its end code.
int RunSettingsDialog(tsl::ui::HWND parent, const AppletState& state);
// A message box of the applet (a failed rights check).
void ShowAppletMessage(const std::string& text);

} // namespace cpl
