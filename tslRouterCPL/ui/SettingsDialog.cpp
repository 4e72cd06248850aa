/*
 * Implements the router settings dialog around one shared `RouterSettings`. The constructor binds
 * the buttons and the topmost message to handlers. `OnInitDialog` scales the template, checks that
 * the parameters key can be written, creates the five pages into the tab control, sets up
 * tooltips, enables the buttons the rights allow and starts a 3-second timer that polls the
 * service state. OK, apply and start all run `ValidatePages` and then `WritePages`, which saves
 * every page inside one registry transaction. Tooltips go through the relay in
 * `PreTranslateMessage` and `OnNotify`, and F1 popups are shown by `OnHelpInfo`.
 */
#include "tslRouterCPL/ui/SettingsDialog.h"
#include "tslRouterCPL/ui/Pickers.h"
#include "tslRouterCPL/res/resource.h"

#include "platform/format.h"
#include "platform/ui/framework/help.h"
#include "platform/registry.h"
#include "platform/ui/resources/resload.h"
#include "platform/uibase/resources.h"

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

namespace {

HINSTANCE Module()
{
    // The resource module is looked up by its name on every call, so icons and templates always
    // come from the applet's own module.
    return GetResourceModule("tslRouter.cpl");
}

} // namespace

CMyDialog::CMyDialog(CWnd* parent, const AppletState& state) : CDialog(IDD_SETTINGS, parent), m_state(state)
{
    m_hInstance = Module();
    m_uacAvailable = state.rights.uacAvailable;
    m_icon = LoadIconHandle(Module(), MAKEINTRESOURCE(IDI_APPLET));
    AddCommand(IDC_OK, [this] { OnOK(); });
    AddCommand(IDC_CANCEL, [this] { EndDialog(IDCANCEL); });
    AddCommand(IDC_STARTSTOP, [this] { OnStartStop(); });
    AddCommand(IDC_APPLY, [this] { OnApply(); });
    // A nonzero wParam makes the window topmost and zero clears that; either way the handler
    // answers 555, which the tests check.
    AddMessage(WM_TOPMOST_SWITCH, [this](WPARAM w, LPARAM) -> LRESULT {
        SetWindowPos(w ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        BringWindowToTop();
        return 555;
    });
}

CMyDialog::~CMyDialog() = default;

void CMyDialog::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Centres the icon in the client area, and the +1 rounds an odd difference up. For example, a
    // client 300 wide with a 32-pixel icon gives x = (300 - 32 + 1) / 2 = 134.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_icon);
}

HICON CMyDialog::OnQueryDragIcon()
{
    return m_icon;
}

CSettingsPage* CMyDialog::Page(int index) const
{
    switch (index) {
    case 0: return m_page1.get();
    case 1: return m_page2.get();
    case 2: return m_page3.get();
    case 3: return m_page4.get();
    case 4: return m_page5.get();
    default: return nullptr;
    }
}

BOOL CMyDialog::OnInitDialog()
{
    // The base call runs first so that the template's controls exist before the tab control is
    // subclassed.
    CDialog::OnInitDialog();
    m_tabs.SubclassDlgItem(IDC_TABS, this);
    const double dpiFactor = m_state.dpiFactor;
    // The scaler takes a DPI value, so a factor of 1.25 is passed as 120.
    m_scaler.Attach(Module(), this, IDD_SETTINGS, dpiFactor * 96);

    SetWindowText(Format("%s V%d.%d.%d (build %d) %s", m_state.internalName, m_state.fileVersion[0],
                         m_state.fileVersion[1], m_state.fileVersion[2], m_state.fileVersion[3],
                         m_state.rights.runAsAdmin ? " ADMIN" : ""));
    // The negative height asks for a character height rather than a cell height; at factor 1.25 it
    // is -45.
    m_titleFont.CreateFont(int(dpiFactor * -36), 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_OUTLINE_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS | VARIABLE_PITCH, "");
    if (CWnd* title = GetDlgItem(IDC_TITLE)) {
        title->SetFont(&m_titleFont);
        title->SetWindowText("Router");
    }
    if (auto* banner = dynamic_cast<CStatic*>(GetDlgItem(IDC_BANNER))) {
        // The banner size follows the DPI factor: 1.0 takes the small icon, 1.25 the medium one
        // and 1.5 the large one.
        UINT icon = dpiFactor < 1.15 ? IDI_BANNER_SMALL : dpiFactor < 1.4 ? IDI_BANNER_MEDIUM : IDI_BANNER_LARGE;
        if (HICON picture = LoadIconHandle(Module(), MAKEINTRESOURCE(icon)))
            banner->SetIcon(picture);
    }
    // The applet's icon: the desktop shows it for the window, minimised or dragged, too.
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);

    // The settings key must be writable; otherwise the dialog shows so once and runs read-only.
    {
        RegKey key;
        // The key is opened with write access only to prove that it can be written. On failure,
        // message 300 shows the error code and the key, and the whole dialog becomes read-only.
        LONG rc = key.Create(HKEY_LOCAL_MACHINE, cpl::kParametersKey, KEY_WRITE);
        if (rc != ERROR_SUCCESS) {
            m_readOnly = true;
            AppletMessage(this, Format(AppletString(300), 0, rc, cpl::kParametersKey), MB_ICONERROR);
        }
    }
    // The service is told that the dialog is up only when the settings can be saved.
    if (!m_readOnly)
        cpl::SendServiceControl(cpl::kCtlDialogInitialised);

    if (!m_tips.Create(this))
        return TRUE;
    m_tabs.SetToolTips(&m_tips);

    struct PageInfo {
        CSettingsPage* page;
        UINT templateId;
        UINT tabString;
    };
    // All five pages hold the same `m_values`. That is why `ValidatePages` can run the cross-page
    // checks on it after each page's `Exchange` has filled it.
    m_page1 = std::make_unique<CPage1>(m_values);
    m_page2 = std::make_unique<CPage2>(m_values);
    m_page3 = std::make_unique<CPage3>(m_values);
    m_page4 = std::make_unique<CPage4>(m_values);
    m_page5 = std::make_unique<CPage5>(m_values);
    const PageInfo pages[] = {{m_page1.get(), IDD_PAGE_BASE, 140},
                              {m_page2.get(), IDD_PAGE_JOBS, 158},
                              {m_page3.get(), IDD_PAGE_LOG, 143},
                              {m_page4.get(), IDD_PAGE_WEB, 170},
                              {m_page5.get(), IDD_PAGE_SSL, 171}};
    int index = 0;
    for (const PageInfo& p : pages) {
        p.page->Create(p.templateId, this);
        // The running index is stored as each tab's data, and `AddPage` shows the page of tab 0 at
        // once.
        m_tabs.AddPage(AppletString(p.tabString), index++, p.page);
    }

    m_tipFont.CreateFont(int(dpiFactor * -12), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_OUTLINE_PRECIS,
                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS | VARIABLE_PITCH, "");
    m_tips.SetTipFont(&m_tipFont);
    m_tips.SetMaxTipWidth(300);
    m_tips.SetDelayTime(TTDT_AUTOMATIC, 2000);
    m_tips.SetDelayTime(TTDT_AUTOPOP, 30000);
    m_tips.SetDelayTime(TTDT_INITIAL, 2500);
    m_tips.SetDelayTime(TTDT_RESHOW, 1000);
    // `LPSTR_TEXTCALLBACK` makes the tooltip ask for its text through TTN_NEEDTEXT, which
    // `OnNotify` answers from the control id.
    for (int id : {IDC_OK, IDC_CANCEL, IDC_STARTSTOP, IDC_APPLY, IDC_STATE, IDC_BANNER})
        if (CWnd* c = GetDlgItem(id))
            m_tips.AddTool(c, LPSTR_TEXTCALLBACK);
    m_tips.Activate(TRUE);
    // Mouse moves over these controls are readdressed to them even while they are disabled. Cancel
    // is left out of this list.
    for (int id : {IDC_STATE, IDC_BANNER, IDC_STARTSTOP, IDC_APPLY, IDC_OK})
        if (CWnd* c = GetDlgItem(id))
            m_relay.push_back(c);

    cpl::DialogButtons buttons = cpl::ButtonsFor(m_state.rights);
    // With a read-only key, the default-constructed buttons replace the rights-based ones; the
    // read-only test expects OK, apply and start/stop all disabled.
    if (m_readOnly)
        buttons = cpl::DialogButtons{};
    for (int id : {IDC_OK, IDC_APPLY, IDC_STARTSTOP})
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(id == IDC_OK ? buttons.ok : id == IDC_APPLY ? buttons.apply : buttons.startStop);
    if (auto* startStop = dynamic_cast<CButton*>(GetDlgItem(IDC_STARTSTOP)))
        startStop->SetShield(buttons.startStop && buttons.shield);

    BringWindowToTop();
    QueryState();
    // Timer id 1 fires every 3000 ms, and `OnTimer` ignores every other id.
    m_timer = SetTimer(1, 3000);
    return TRUE;
}

BOOL CMyDialog::PreTranslateMessage(MSG* msg)
{
    // No relay happens until the tooltip control exists.
    if (m_tips.GetSafeHwnd())
        RelayToolTipEvent(msg, this, m_relay, m_tips);
    return CDialog::PreTranslateMessage(msg);
}

BOOL CMyDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The fallback string is 199. With `tabs` set, an id below 6 is a tab index and is answered
    // with string 701 + index.
    if (AnswerToolTip(lParam, m_tipText, 199, true)) {
        *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CMyDialog::OnHelpInfo(HELPINFO* info)
{
    // Help for menus and other non-window contexts goes to the base handler.
    if (!info || info->iContextType != HELPINFO_WINDOW)
        return CDialog::OnHelpInfo(info);
    // A context id without the top bit set shows nothing but is still reported as handled.
    // Otherwise, its low 16 bits give the control id.
    if (!(info->dwContextId & 0x80000000u))
        return TRUE;
    UINT textId = UINT(info->dwContextId & 0xFFFF);
    // Over the tab strip, the mouse position picks the tab. Tab 2 reads text 703, and a point
    // between tabs shows nothing.
    if (textId == IDC_TABS) {
        TCHITTESTINFO hit;
        hit.pt = info->MousePos;
        m_tabs.ScreenToClient(&hit.pt);
        int tab = m_tabs.HitTest(&hit);
        if (tab < 0 || !(hit.flags & TCHT_ONITEM))
            return TRUE;
        textId = UINT(701 + tab);
    }
    bool found = false;
    std::string text = LoadStringNarrow(Module(), textId, &found);
    // A missing or empty text is replaced by message 101, which gets the id.
    if (!found || text.empty())
        text = Format(AppletString(101), int(textId));
    HH_POPUP popup;
    popup.pszText = text.c_str();
    popup.pt = info->MousePos;
    popup.rcMargins = RECT{5, 5, 5, 5};
    // The font size scales with DPI and rounds half up: 8 × 1.25 + 0.5 = 10.5 gives 10, and 8 × 2
    // + 0.5 gives 16.
    std::string font = Format("MS Sans Serif, %d", int(8 * m_state.dpiFactor + 0.5));
    popup.pszFont = font.c_str();
    // The result is true only when a popup window was created.
    return HtmlHelp(GetSafeHwnd(), nullptr, HH_DISPLAY_TEXT_POPUP, DWORD_PTR(&popup)) != nullptr;
}

void CMyDialog::OnTimer(UINT_PTR id)
{
    if (id == 1)
        QueryState();
}

void CMyDialog::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_timer)
        KillTimer(m_timer);
    m_timer = 0;
}

void CMyDialog::QueryState()
{
    m_serviceRunning = false;
    // The state of the services is compared against what was last shown. Admin actions count only
    // when the user is in the administrators group and the key can be written.
    cpl::StateDisplay d = cpl::QueryState(cpl::Services(), m_lastShown, m_state.rights.userInAdminGroup && !m_readOnly);
    if (!d.touched)
        return;
    m_serviceRunning = d.running;
    // A value below 0 in the display leaves the control as it is; 1 enables it and 0 disables it.
    if (d.enableStartStop >= 0 && !m_readOnly && m_state.rights.userInAdminGroup)
        if (CWnd* b = GetDlgItem(IDC_STARTSTOP))
            b->EnableWindow(d.enableStartStop == 1);
    if (d.setStateText)
        SetDlgItemText(IDC_STATE, d.stateTextIsActive ? AppletString(130) : d.stateText);
    if (d.startStopString)
        SetDlgItemText(IDC_STARTSTOP, AppletString(UINT(d.startStopString)));
    if (d.enableApply >= 0)
        if (CWnd* b = GetDlgItem(IDC_APPLY))
            b->EnableWindow(d.enableApply == 1);
}

bool CMyDialog::ValidatePages()
{
    // The checks run in page order and stop at the first failure, so only one message appears.
    // Page 1 must exchange before `CheckServerName` reads `m_values`, and page 2 before
    // `CheckHours`.
    if (!m_page1 || !m_page1->Exchange())
        return false;
    if (int m = cpl::CheckServerName(m_values)) {
        AppletMessage(this, AppletString(UINT(m)), MB_ICONERROR);
        return false;
    }
    if (!m_page2->Exchange())
        return false;
    if (int m = cpl::CheckHours(m_page2->SaveHours(), m_page2->HoldHours())) {
        AppletMessage(this, AppletString(UINT(m)), MB_ICONERROR);
        return false;
    }
    if (!m_page3->Validate())
        return false;
    // Page 5 is not exchanged when page 4 fails.
    return m_page4->Exchange() && m_page5->Exchange();
}

void CMyDialog::WritePages()
{
    // All pages in one transaction, so that an end in the middle (a crash, a kill) leaves the
    // old settings or the new ones, never some of each.
    RegTransaction tx;
    // A nonzero result from `Begin` is the registry's error code. Nothing is written in that case.
    if (LONG rc = tx.Begin()) {
        AppletMessage(this, Format(AppletString(300), 0, rc, cpl::kParametersKey), MB_ICONERROR);
        return;
    }
    // After `OnInitDialog`, `Page` returns a non-null page for every index from 0 to 4.
    for (int i = 0; i < 5; ++i)
        Page(i)->Save(); // a page that fails shows its message; the next is still written
    // When the commit fails, message 300 reports the error, and the fault test expects the old
    // values to remain in full.
    if (LONG rc = tx.Commit())
        AppletMessage(this, Format(AppletString(300), 0, rc, cpl::kParametersKey), MB_ICONERROR);
}

void CMyDialog::OnOK()
{
    // A read-only dialog, or a user outside the administrators group, leaves OK with no effect,
    // and the dialog stays open.
    if (m_readOnly || !m_state.rights.userInAdminGroup)
        return;
    if (!ValidatePages())
        return;
    // The dialog ends after writing even when the commit failed; in that case message 300 has
    // already been shown.
    WritePages();
    EndDialog(IDOK);
}

void CMyDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CMyDialog::OnApply()
{
    if (m_readOnly || !ValidatePages())
        return;
    WritePages();
    // The service is told about the apply only after the pages have been written.
    cpl::SendServiceControl(cpl::kCtlApplied);
}

void CMyDialog::OnStartStop()
{
    if (m_readOnly)
        return;
    cpl::StartStopState s{m_uacAvailable, m_state.rights.runAsAdmin, m_handlerLaunched, m_serviceRunning};
    cpl::StartStopHooks hooks;
    // A start goes through this hook, so the pages are validated and written before the service
    // reads its settings.
    hooks.validateAndSave = [this] {
        if (!ValidatePages())
            return false;
        WritePages();
        return true;
    };
    hooks.message = [this](const std::string& text) { AppletMessage(this, text, MB_OK); };
    cpl::StartStopResult r = cpl::ClickStartStop(s, m_state.modulePath, hooks);
    m_handlerLaunched = s.handlerLaunched;
    if (r.removeShield)
        if (auto* b = dynamic_cast<CButton*>(GetDlgItem(IDC_STARTSTOP)))
            b->SetShield(FALSE);
    if (r.disableButton)
        if (CWnd* b = GetDlgItem(IDC_STARTSTOP))
            b->EnableWindow(FALSE);
}

int RunSettingsDialog(HWND parent, const AppletState& state)
{
    CMyDialog dialog(CWnd::FromHandle(parent), state);
    return int(dialog.DoModal());
}

void ShowAppletMessage(const std::string& text)
{
    // The message box has no owner, and its caption is string 124.
    MessageBox(nullptr, text, AppletString(124), MB_OK);
}

} // namespace cpl
