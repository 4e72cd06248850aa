#include "tslRouterCPL/ui/Pages.h"
#include "tslRouterCPL/ui/Pickers.h"
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslObjTree/ui/CDlgObjTree.h"

#include "platform/format.h"
#include "platform/uibase/resources.h"

namespace tsl::ui {

namespace {

HINSTANCE Module()
{
    return GetResourceModule("tslRouter.cpl");
}

CComboBox* Combo(CWnd* page, int id)
{
    return dynamic_cast<CComboBox*>(page->GetDlgItem(id));
}

} // namespace

std::string AppletString(UINT id)
{
    return LoadStringNarrow(Module(), id);
}

int AppletMessage(CWnd* owner, const std::string& text, UINT type)
{
    return MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, AppletString(124), type);
}

// ---- common ---------------------------------------------------------------------------------

CSettingsPage::CSettingsPage(int page, UINT templateId, cpl::RouterSettings& values)
    : m_page(page), m_template(templateId), m_values(values)
{
    m_hInstance = Module();
}

void CSettingsPage::ShowError(DWORD error, const std::string& path)
{
    AppletMessage(this, Format(AppletString(300), cpl::LocationOf(m_page), error, path), MB_ICONERROR);
}

bool CSettingsPage::Load()
{
    DWORD rc = cpl::LoadPage(m_page, m_values);
    if (rc != 0)
        ShowError(rc, cpl::kParametersKey);
    return rc == 0;
}

bool CSettingsPage::Save()
{
    cpl::SaveResult r = cpl::SavePage(m_page, m_values);
    if (r.error)
        ShowError(r.error, r.keyFailed ? cpl::kParametersKey : "");
    return r.error == 0;
}

BOOL CSettingsPage::OnInitDialog()
{
    Load();
    CDialog::OnInitDialog();
    m_scaler.Attach(Module(), this, m_template, cpl::Applet().dpiFactor * 96);
    InitPage();
    if (!m_tips.Create(this))
        return TRUE;
    m_tips.SetMaxTipWidth(300);
    RECT margins{3, 3, 3, 3};
    m_tips.SetMargin(&margins);
    m_tips.SetDelayTime(TTDT_AUTOPOP, 30000);
    m_tips.SetDelayTime(TTDT_INITIAL, 2500);
    m_tips.SetDelayTime(TTDT_RESHOW, 1000);
    if (!KeepOwnTipFont()) {
        m_tipFont.CreateFont(int(cpl::Applet().dpiFactor * -12), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                             OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS | VARIABLE_PITCH, "");
        m_tips.SetTipFont(&m_tipFont);
    }
    for (int id : ToolIds())
        if (CWnd* c = GetDlgItem(id))
            m_tips.AddTool(c, LPSTR_TEXTCALLBACK);
    m_tips.Activate(TRUE);
    return TRUE;
}

BOOL CSettingsPage::PreTranslateMessage(MSG* msg)
{
    if (m_tips.GetSafeHwnd())
        RelayToolTipEvent(msg, this, m_relay, m_tips);
    return CTabPage::PreTranslateMessage(msg);
}

BOOL CSettingsPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (AnswerToolTip(lParam, m_tipText, FallbackText() ? 199 : 0, false)) {
        *result = 0;
        return TRUE;
    }
    return CTabPage::OnNotify(wParam, lParam, result);
}

// ---- page 1 ---------------------------------------------------------------------------------

CPage1::CPage1(cpl::RouterSettings& values) : CSettingsPage(1, 153, values)
{
    AddCommand(145, [this] { BrowseFolderInto(this, 141, 135); });
    AddCommand(1531, [this] { BrowseObject(); });
    AddControlNotify(1100, CBN_SELCHANGE, [this] {
        if (CComboBox* c = Combo(this, 1100); c && c->GetCurSel() >= 0)
            m_values.interfaceName = c->GetLBText(c->GetCurSel());
    });
}

void CPage1::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate)
        m_port = int(m_values.serverPort);
    DDX_Text(dx, 141, m_values.cachePath);
    DDV_MaxChars(dx, m_values.cachePath, 250);
    DDX_Text(dx, 1532, m_values.serverName);
    DDV_MaxChars(dx, m_values.serverName, 250);
    DDX_Text(dx, 1533, m_port);
    DDX_Text(dx, 1530, m_values.objName);
    DDV_MaxChars(dx, m_values.objName, 50);
    if (dx->m_bSaveAndValidate)
        m_values.serverPort = DWORD(m_port);
}

bool CPage1::Exchange()
{
    if (!UpdateData(TRUE))
        return false;
    // A list without a selection keeps the loaded value.
    if (CComboBox* c = Combo(this, 1100); c && c->GetCurSel() >= 0)
        m_values.interfaceName = c->GetLBText(c->GetCurSel());
    return true;
}

void CPage1::BrowseObject()
{
    objtree::CDlgObjTree picker(objtree::AppletLook());
    picker.host = GetDlgItemText(1532);
    BOOL number = FALSE;
    const UINT port = GetDlgItemInt(1533, &number, FALSE);
    picker.port = number && port <= 65535 ? std::uint16_t(port) : 0;
    picker.language = AppletString(106);
    picker.idPath = m_values.objId;
    picker.displayPath = m_values.objName;
    if (picker.DoModal() != IDOK)
        return;
    m_values.objId = picker.idPath;
    m_values.objName = picker.displayPath;
    SetDlgItemText(1530, m_values.objName);
}

std::vector<std::string> CPage1::AdapterEntries() const
{
    std::vector<std::string> out;
    for (const auto& a : m_adapters)
        out.push_back(a.text);
    return out;
}

void CPage1::InitPage()
{
    m_adapters.clear();
    if (DWORD rc = cpl::BuildAdapterList(m_adapters))
        AppletMessage(this, Format("GetAdapterInfo() = %u", rc), MB_YESNO);
    CComboBox* list = Combo(this, 1100);
    if (!list)
        return;
    std::vector<std::string> entries = AdapterEntries();
    for (const auto& e : entries)
        list->AddString(e);
    cpl::InterfaceChoice choice = cpl::MatchInterface(entries, m_values.interfaceName);
    if (choice.extra)
        list->AddString(m_values.interfaceName);
    if (choice.selected >= 0)
        list->SetCurSel(choice.selected);
}

// ---- page 2 ---------------------------------------------------------------------------------

CPage2::CPage2(cpl::RouterSettings& values) : CSettingsPage(2, 154, values) {}

void CPage2::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        m_saveHours = cpl::MinutesToHours(m_values.saveTime);
        m_holdHours = cpl::MinutesToHours(m_values.holdTime);
        m_jobSep = int(cpl::CheckState(m_values.jobSep));
        m_stopDevices = int(cpl::CheckState(m_values.stopDevices));
        m_bcXom = int(cpl::CheckState(m_values.bcXom));
        m_bcXomPort = m_values.bcXomPort;
    }
    DDX_Text(dx, 1528, m_saveHours);
    DDX_Text(dx, 1529, m_holdHours);
    DDX_Check(dx, 1537, m_jobSep);
    DDX_Check(dx, 1538, m_stopDevices);
    DDX_Check(dx, 1546, m_bcXom);
    DDX_Text(dx, 1554, m_bcXomPort);
    if (dx->m_bSaveAndValidate) {
        m_values.saveTime = cpl::MinutesToStore(m_loadedSave, m_saveHours, GetDlgItemText(1528) != m_shownSave);
        m_values.holdTime = cpl::MinutesToStore(m_loadedHold, m_holdHours, GetDlgItemText(1529) != m_shownHold);
        m_values.jobSep = DWORD(m_jobSep);
        m_values.stopDevices = DWORD(m_stopDevices);
        m_values.bcXom = DWORD(m_bcXom);
        m_values.bcXomPort = m_bcXomPort;
    }
}

bool CPage2::Exchange()
{
    return UpdateData(TRUE) != FALSE;
}

void CPage2::InitPage()
{
    m_loadedSave = m_values.saveTime;
    m_loadedHold = m_values.holdTime;
    m_shownSave = GetDlgItemText(1528);
    m_shownHold = GetDlgItemText(1529);
}

// ---- page 3 ---------------------------------------------------------------------------------

CPage3::CPage3(cpl::RouterSettings& values) : CSettingsPage(3, 155, values)
{
    AddCommand(1208, [this] { BrowseFolderInto(this, 1201, 1201); });
    AddControlNotify(1203, CBN_SELCHANGE, [this] { FollowChange(); });
}

void CPage3::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        m_utc = (m_values.logFormat & 0x100) ? 1 : 0;
        m_logSize = m_values.logSize;
    }
    DDX_Text(dx, 1201, m_values.logPath);
    DDV_MaxChars(dx, m_values.logPath, 250);
    DDX_Text(dx, 1206, m_values.logName);
    DDV_MaxChars(dx, m_values.logName, 50);
    DDX_Check(dx, 1205, m_utc);
    DDX_Text(dx, 1204, m_values.logCmd);
    DDV_MaxChars(dx, m_values.logCmd, 200);
    DDX_Text(dx, 1207, m_logSize);
    if (dx->m_bSaveAndValidate)
        m_values.logSize = m_logSize;
}

void CPage3::FollowChange()
{
    CComboBox* change = Combo(this, 1203);
    if (CWnd* name = GetDlgItem(1206))
        name->EnableWindow(change && change->GetCurSel() == 3);
}

void CPage3::InitPage()
{
    m_loadedFormat = m_values.logFormat;
    m_loadedLevel = m_values.logLevel;
    struct List {
        int id;
        std::vector<UINT> strings;
        int selected;
    } lists[] = {
        {1209, {126, 127, 128, 129}, cpl::LogLevelIndex(m_values.logLevel)},
        {1203, {190, 191, 192, 195}, cpl::SplitLogFormat(m_values.logFormat).fileChange},
        {1202, {194, 196, 193}, cpl::SplitLogFormat(m_values.logFormat).charset},
    };
    for (const List& l : lists) {
        CComboBox* c = Combo(this, l.id);
        if (!c)
            continue;
        for (UINT s : l.strings)
            c->AddString(AppletString(s));
        c->SetCurSel(l.selected);
    }
    FollowChange();
    if (CWnd* name = GetDlgItem(1206))
        m_relay.push_back(name);
}

bool CPage3::Validate()
{
    if (!UpdateData(TRUE))
        return false;
    CComboBox* level = Combo(this, 1209);
    CComboBox* change = Combo(this, 1203);
    CComboBox* charset = Combo(this, 1202);
    m_values.logLevel = cpl::LogLevelToStore(m_loadedLevel, level ? level->GetCurSel() : -1);
    m_values.logFormat = cpl::ComposeLogFormat(m_loadedFormat, change ? change->GetCurSel() : -1,
                                               charset ? charset->GetCurSel() : -1, m_utc == 1);
    if (int message = cpl::CheckLogPage(m_values)) {
        AppletMessage(this, AppletString(UINT(message)), MB_ICONERROR);
        return false;
    }
    return true;
}

// ---- page 4 ---------------------------------------------------------------------------------

CPage4::CPage4(cpl::RouterSettings& values) : CSettingsPage(4, 1523, values)
{
    AddCommand(1543, [this] { BrowseFileInto(this, 1542, 108); });
    AddCommand(1553, [this] { BrowseFolderInto(this, 1552, 1552); });
}

void CPage4::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        m_webServer = int(cpl::CheckState(m_values.webServer));
        m_timeout = m_values.sessionTimeout;
    }
    DDX_Check(dx, 1544, m_webServer);
    DDX_Text(dx, 1540, m_timeout);
    DDV_MinMaxUInt(dx, m_timeout, 60, 10800);
    DDX_Text(dx, 1545, m_values.webPort);
    DDV_MaxChars(dx, m_values.webPort, 50);
    DDX_Text(dx, 1541, m_values.webPorts);
    DDV_MaxChars(dx, m_values.webPorts, 50);
    DDX_Text(dx, 1552, m_values.webRoot);
    DDV_MaxChars(dx, m_values.webRoot, 260);
    DDX_Text(dx, 1542, m_values.webCert);
    DDV_MaxChars(dx, m_values.webCert, 250);
    if (dx->m_bSaveAndValidate) {
        m_values.webServer = DWORD(m_webServer);
        m_values.sessionTimeout = m_timeout;
    }
}

void CPage4::InitPage() {}

// ---- page 5 ---------------------------------------------------------------------------------

CPage5::CPage5(cpl::RouterSettings& values) : CSettingsPage(5, 171, values)
{
    AddCommand(1551, [this] { BrowseFileInto(this, 1549, 111); });
}

void CPage5::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate)
        m_sslEnable = int(cpl::CheckState(m_values.sslEnable));
    DDX_Check(dx, 1550, m_sslEnable);
    DDX_Text(dx, 1547, m_values.sslServer);
    DDV_MaxChars(dx, m_values.sslServer, 250);
    DDX_Text(dx, 1548, m_values.sslPort);
    DDV_MaxChars(dx, m_values.sslPort, 50);
    DDX_Text(dx, 1549, m_values.sslCertFile);
    DDV_MaxChars(dx, m_values.sslCertFile, 250);
    if (dx->m_bSaveAndValidate)
        m_values.sslEnable = DWORD(m_sslEnable);
}

void CPage5::InitPage() {}

} // namespace tsl::ui
