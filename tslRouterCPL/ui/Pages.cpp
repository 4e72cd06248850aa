/*
 * Builds the applet's five settings pages on a shared base. Each page loads its share of the
 * RouterSettings it was given when its dialog initialises, lays itself out with DialogFontScaler,
 * fills its lists in InitPage and sets up tooltips whose texts are asked for by control id. The
 * data exchange copies between controls and the settings, using page buffers where the control
 * type and the stored value differ. Save writes the page back and reports any error through string
 * 300.
 */
#include "tslRouterCPL/ui/Pages.h"
#include "tslRouterCPL/ui/Pickers.h"
#include "tslRouterCPL/core/DoubleClick.h"
#include "tslRouterCPL/res/resource.h"
#include "tslRouterCPL/ui/ObjTreePicker.h"

#include "platform/format.h"
#include "platform/uibase/resources.h"

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

namespace {

// Resources are taken from the module loaded as tslRouter.cpl, looked up by name on each call.
HINSTANCE Module()
{
    return GetResourceModule("tslRouter.cpl");
}

// Null when the page has no item with that id or the item is not a combo box; every caller checks.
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
    // Every applet message is captioned with string 124; a null owner gives a box with no owner
    // window.
    return MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, AppletString(124), type);
}

// ---- common ---------------------------------------------------------------------------------

CSettingsPage::CSettingsPage(int page, UINT templateId, RouterSettings& values)
    : m_page(page), m_template(templateId), m_values(values)
{
    // Points the page's instance handle at the applet module, where its dialog template is also
    // read by the scaler.
    m_hInstance = Module();
}

void CSettingsPage::ShowError(DWORD error, const std::string& path)
{
    // String 300 is a format taking the page's location, the error code and the path, in that
    // order.
    AppletMessage(this, Format(AppletString(300), cpl::LocationOf(m_page), error, path), MB_ICONERROR);
}

void CSettingsPage::ExchangeText(CDataExchange* dx, int id, std::string RouterSettings::*value)
{
    std::string& text = m_values.*value;
    DDX_Text(dx, id, text);
    // A limit of 0 from MaxCharsOf means no length check for that value.
    if (const unsigned limit = MaxCharsOf(value))
        DDV_MaxChars(dx, text, int(limit));
}

bool CSettingsPage::Load()
{
    // Any nonzero code counts as failure; the message names the parameters key as the place read.
    DWORD rc = cpl::LoadPage(m_page, m_values);
    if (rc != 0)
        ShowError(rc, cpl::kParametersKey);
    return rc == 0;
}

bool CSettingsPage::Save()
{
    cpl::SaveResult r = cpl::SavePage(m_page, m_values);
    // keyFailed selects the key path for the message; a failed value gets an empty path instead.
    if (r.error)
        ShowError(r.error, r.keyFailed ? cpl::kParametersKey : "");
    return r.error == 0;
}

BOOL CSettingsPage::OnInitDialog()
{
    // Loading comes first and its failure does not stop the page opening, so m_values holds
    // whatever was read by the time the base initialisation and InitPage use it.
    Load();
    CDialog::OnInitDialog();
    // Runs after the base initialisation so the controls exist to be moved; the dpi is the factor
    // times 96, e.g. factor 1.25 gives 120.
    m_scaler.Attach(Module(), this, m_template, cpl::Applet().dpiFactor * 96);
    InitPage();
    // Without a tooltip control the page still opens, only without tips.
    if (!m_tips.Create(this))
        return TRUE;
    m_tips.SetMaxTipWidth(300);
    RECT margins{3, 3, 3, 3};
    m_tips.SetMargin(&margins);
    m_tips.SetDelayTime(TTDT_AUTOPOP, 30000);
    m_tips.SetDelayTime(TTDT_INITIAL, 2500);
    m_tips.SetDelayTime(TTDT_RESHOW, 1000);
    if (!KeepOwnTipFont()) {
        // A negative height asks GDI for a character height in pixels; with factor 1.5 it is -18.
        // Page 2 keeps the tooltip control's own font instead.
        m_tipFont.CreateFont(int(cpl::Applet().dpiFactor * -12), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                             OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS | VARIABLE_PITCH,
                             "");
        m_tips.SetTipFont(&m_tipFont);
    }
    // Tools use callback text, so each tip is asked for through OnNotify when shown; ids with no
    // control on this page are skipped.
    for (int id : ToolIds())
        if (CWnd* c = GetDlgItem(id))
            m_tips.AddTool(c, LPSTR_TEXTCALLBACK);
    m_tips.Activate(TRUE);
    return TRUE;
}

BOOL CSettingsPage::PreTranslateMessage(MSG* msg)
{
    // Until the tooltip control exists there is nothing to relay to.
    if (m_tips.GetSafeHwnd())
        RelayToolTipEvent(msg, this, m_relay, m_tips);
    return CTabPage::PreTranslateMessage(msg);
}

BOOL CSettingsPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Page 1 falls back to string 199 for a control without its own string, other pages pass 0 for
    // no fallback; an answered request stops here with result 0.
    if (AnswerToolTip(lParam, m_tipText, FallbackText() ? 199 : 0, false)) {
        *result = 0;
        return TRUE;
    }
    return CTabPage::OnNotify(wParam, lParam, result);
}

// ---- page 1 ---------------------------------------------------------------------------------

CPage1::CPage1(RouterSettings& values) : CSettingsPage(1, IDD_PAGE_BASE, values)
{
    // The browse buttons fill their text boxes; a new interface selection goes straight into the
    // values, before any data exchange.
    AddCommand(IDC_CACHEBROWSE, [this] { BrowseFolderInto(this, IDC_CACHEPATH, 135); });
    AddCommand(IDC_OBJBROWSE, [this] { BrowseObject(); });
    AddControlNotify(IDC_INTERFACE, CBN_SELCHANGE, [this] {
        if (CComboBox* c = Combo(this, IDC_INTERFACE); c && c->GetCurSel() >= 0)
            m_values.interfaceName = c->GetLBText(c->GetCurSel());
    });
}

void CPage1::DoDataExchange(CDataExchange* dx)
{
    // The port is exchanged through an int buffer, filled from the stored DWORD before showing and
    // copied back only after a successful read.
    if (!dx->m_bSaveAndValidate)
        m_port = int(m_values.serverPort);
    ExchangeText(dx, IDC_CACHEPATH, &RouterSettings::cachePath);
    ExchangeText(dx, IDC_SERVERNAME, &RouterSettings::serverName);
    DDX_Text(dx, IDC_SERVERPORT, m_port);
    ExchangeText(dx, IDC_OBJNAME, &RouterSettings::objName);
    if (dx->m_bSaveAndValidate)
        m_values.serverPort = DWORD(m_port);
}

bool CPage1::Exchange()
{
    if (!UpdateData(TRUE))
        return false;
    // A list without a selection keeps the loaded value.
    if (CComboBox* c = Combo(this, IDC_INTERFACE); c && c->GetCurSel() >= 0)
        m_values.interfaceName = c->GetLBText(c->GetCurSel());
    return true;
}

void CPage1::BrowseObject()
{
    objtree::CDlgObjTree picker(AppletLook());
    picker.host = GetDlgItemText(IDC_SERVERNAME);
    BOOL number = FALSE;
    // The port is read from the box as typed, not from the values; a non-number or a value above
    // 65535 gives 0, e.g. 70000 gives 0.
    const UINT port = GetDlgItemInt(IDC_SERVERPORT, &number, FALSE);
    picker.port = number && port <= 65535 ? std::uint16_t(port) : 0;
    // The picker starts at the stored object and takes its language from string 106.
    picker.language = AppletString(106);
    picker.idPath = m_values.objId;
    picker.displayPath = m_values.objName;
    // Cancelling leaves the stored object and the name box unchanged.
    if (picker.DoModal() != IDOK)
        return;
    m_values.objId = picker.idPath;
    m_values.objName = picker.displayPath;
    SetDlgItemText(IDC_OBJNAME, m_values.objName);
}

std::vector<std::string> CPage1::AdapterEntries() const
{
    std::vector<std::string> out;
    for (const auto& a : m_adapters)
        out.push_back(a.text);
    return out;
}

std::vector<int> CPage1::ToolIds() const
{
    return {IDC_CACHEPATH, IDC_INTERFACE, IDC_CACHEBROWSE, IDC_OBJBROWSE, IDC_SERVERPORT, IDC_SERVERNAME, IDC_OBJNAME};
}

void CPage1::InitPage()
{
    m_adapters.clear();
    // A nonzero code from the adapter query is shown with Yes/No buttons whose answer is ignored;
    // the page goes on with whatever entries were built.
    if (DWORD rc = cpl::BuildAdapterList(m_adapters))
        AppletMessage(this, Format("GetAdapterInfo() = %u", rc), MB_YESNO);
    CComboBox* list = Combo(this, IDC_INTERFACE);
    if (!list)
        return;
    std::vector<std::string> entries = AdapterEntries();
    for (const auto& e : entries)
        list->AddString(e);
    // When the stored interface name is flagged as extra it is appended as its own entry; a
    // negative index leaves the list without selection.
    cpl::InterfaceChoice choice = cpl::MatchInterface(entries, m_values.interfaceName);
    if (choice.extra)
        list->AddString(m_values.interfaceName);
    if (choice.selected >= 0)
        list->SetCurSel(choice.selected);
}

// ---- page 2 ---------------------------------------------------------------------------------

CPage2::CPage2(RouterSettings& values) : CSettingsPage(2, IDD_PAGE_JOBS, values) {}

void CPage2::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        // The boxes show hours while the stored times are in minutes; the check boxes and the port
        // go through int and UINT buffers.
        m_saveHours = cpl::MinutesToHours(m_values.saveTime);
        m_holdHours = cpl::MinutesToHours(m_values.holdTime);
        m_jobSep = int(cpl::CheckState(m_values.jobSep));
        m_stopDevices = int(cpl::CheckState(m_values.stopDevices));
        m_bcXom = int(cpl::CheckState(m_values.bcXom));
        m_bcXomPort = m_values.bcXomPort;
    }
    DDX_Text(dx, IDC_SAVETIME, m_saveHours);
    DDX_Text(dx, IDC_HOLDTIME, m_holdHours);
    DDX_Check(dx, IDC_JOBSEP, m_jobSep);
    DDX_Check(dx, IDC_STOPDEVICES, m_stopDevices);
    DDX_Check(dx, IDC_BCXOM, m_bcXom);
    DDX_Text(dx, IDC_BCXOMPORT, m_bcXomPort);
    if (dx->m_bSaveAndValidate) {
        // MinutesToStore gets the loaded minutes, the hours read, and whether the box's text
        // differs from the text InitPage captured.
        m_values.saveTime = cpl::MinutesToStore(m_loadedSave, m_saveHours, GetDlgItemText(IDC_SAVETIME) != m_shownSave);
        m_values.holdTime = cpl::MinutesToStore(m_loadedHold, m_holdHours, GetDlgItemText(IDC_HOLDTIME) != m_shownHold);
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

std::vector<int> CPage2::ToolIds() const
{
    return {IDC_SAVETIME, IDC_HOLDTIME, IDC_JOBSEP, IDC_STOPDEVICES, IDC_BCXOM, IDC_BCXOMPORT};
}

void CPage2::InitPage()
{
    // InitPage runs after the base initialisation, so these are the texts the boxes showed at
    // start, kept beside the minutes they came from.
    m_loadedSave = m_values.saveTime;
    m_loadedHold = m_values.holdTime;
    m_shownSave = GetDlgItemText(IDC_SAVETIME);
    m_shownHold = GetDlgItemText(IDC_HOLDTIME);
}

// ---- page 3 ---------------------------------------------------------------------------------

CPage3::CPage3(RouterSettings& values) : CSettingsPage(3, IDD_PAGE_LOG, values)
{
    AddCommand(IDC_LOGBROWSE, [this] { BrowseFolderInto(this, IDC_LOGPATH, 1201); });
    AddControlNotify(IDC_LOGCHANGE, CBN_SELCHANGE, [this] { FollowChange(); });
}

void CPage3::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        // Bit 0x100 of the stored format drives the UTC check box; the rest of the format is set
        // from the lists in Validate.
        m_utc = (m_values.logFormat & 0x100) ? 1 : 0;
        m_logSize = m_values.logSize;
    }
    ExchangeText(dx, IDC_LOGPATH, &RouterSettings::logPath);
    ExchangeText(dx, IDC_LOGNAME, &RouterSettings::logName);
    DDX_Check(dx, IDC_LOGUTC, m_utc);
    ExchangeText(dx, IDC_LOGCMD, &RouterSettings::logCmd);
    DDX_Text(dx, IDC_LOGSIZE, m_logSize);
    if (dx->m_bSaveAndValidate)
        m_values.logSize = m_logSize;
}

void CPage3::FollowChange()
{
    CComboBox* change = Combo(this, IDC_LOGCHANGE);
    // The log name box is enabled only while the fourth entry of the change list is selected; a
    // missing list disables it.
    if (CWnd* name = GetDlgItem(IDC_LOGNAME))
        name->EnableWindow(change && change->GetCurSel() == 3);
}

std::vector<int> CPage3::ToolIds() const
{
    return {IDC_LOGPATH, IDC_LOGLEVEL,   IDC_LOGBROWSE, IDC_LOGCHANGE, IDC_LOGUTC,
            IDC_LOGNAME, IDC_LOGCHARSET, IDC_LOGCMD,    IDC_LOGSIZE};
}

void CPage3::InitPage()
{
    // The loaded level and format are kept so Validate composes the new values from them.
    m_loadedFormat = m_values.logFormat;
    m_loadedLevel = m_values.logLevel;
    struct List {
        int id;
        std::vector<UINT> strings;
        int selected;
    } lists[] = {
        {IDC_LOGLEVEL, {126, 127, 128, 129}, cpl::LogLevelIndex(m_values.logLevel)},
        {IDC_LOGCHANGE, {190, 191, 192, 195}, cpl::SplitLogFormat(m_values.logFormat).fileChange},
        {IDC_LOGCHARSET, {194, 196, 193}, cpl::SplitLogFormat(m_values.logFormat).charset},
    };
    for (const List& l : lists) {
        CComboBox* c = Combo(this, l.id);
        if (!c)
            continue;
        for (UINT s : l.strings)
            c->AddString(AppletString(s));
        c->SetCurSel(l.selected);
    }
    // Brings the name box's enabled state in line with the loaded selection.
    FollowChange();
    // The name box may be disabled, and a disabled control gets no mouse messages; listed here,
    // the relay hands the dialog's mouse moves over it to the tooltip control.
    if (CWnd* name = GetDlgItem(IDC_LOGNAME))
        m_relay.push_back(name);
}

bool CPage3::Validate()
{
    if (!UpdateData(TRUE))
        return false;
    CComboBox* level = Combo(this, IDC_LOGLEVEL);
    CComboBox* change = Combo(this, IDC_LOGCHANGE);
    CComboBox* charset = Combo(this, IDC_LOGCHARSET);
    // A missing list passes -1 as its selection.
    m_values.logLevel = cpl::LogLevelToStore(m_loadedLevel, level ? level->GetCurSel() : -1);
    m_values.logFormat = cpl::ComposeLogFormat(m_loadedFormat, change ? change->GetCurSel() : -1,
                                               charset ? charset->GetCurSel() : -1, m_utc == 1);
    // A nonzero result is the id of the string to show, and the page then refuses to validate.
    if (int message = cpl::CheckLogPage(m_values)) {
        AppletMessage(this, AppletString(UINT(message)), MB_ICONERROR);
        return false;
    }
    return true;
}

// ---- page 4 ---------------------------------------------------------------------------------

CPage4::CPage4(RouterSettings& values) : CSettingsPage(4, IDD_PAGE_WEB, values)
{
    AddCommand(IDC_WEBCERTBROWSE, [this] { BrowseFileInto(this, IDC_WEBCERT, 108); });
    AddCommand(IDC_WEBROOTBROWSE, [this] { BrowseFolderInto(this, IDC_WEBROOT, 1552); });
}

void CPage4::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        m_webServer = int(cpl::CheckState(m_values.webServer));
        m_timeout = m_values.sessionTimeout;
    }
    DDX_Check(dx, IDC_WEBSERVER, m_webServer);
    DDX_Text(dx, IDC_SESSIONTIMEOUT, m_timeout);
    // The session timeout must lie from 60 to 10800; outside that range the exchange fails.
    DDV_MinMaxUInt(dx, m_timeout, 60, 10800);
    ExchangeText(dx, IDC_WEBPORT, &RouterSettings::webPort);
    ExchangeText(dx, IDC_WEBPORTS, &RouterSettings::webPorts);
    ExchangeText(dx, IDC_WEBROOT, &RouterSettings::webRoot);
    ExchangeText(dx, IDC_WEBCERT, &RouterSettings::webCert);
    if (dx->m_bSaveAndValidate) {
        m_values.webServer = DWORD(m_webServer);
        m_values.sessionTimeout = m_timeout;
    }
}

std::vector<int> CPage4::ToolIds() const
{
    return {IDC_WEBSERVER, IDC_SESSIONTIMEOUT, IDC_WEBPORT, IDC_WEBPORTS,
            IDC_WEBCERT,   IDC_WEBCERTBROWSE,  IDC_WEBROOT, IDC_WEBROOTBROWSE};
}

void CPage4::InitPage() {}

// ---- page 5 ---------------------------------------------------------------------------------

CPage5::CPage5(RouterSettings& values) : CSettingsPage(5, IDD_PAGE_SSL, values)
{
    AddCommand(IDC_SSLCERTBROWSE, [this] { BrowseFileInto(this, IDC_SSLCERT, 111); });
}

void CPage5::DoDataExchange(CDataExchange* dx)
{
    // The SSL switch goes through an int buffer as a check state.
    if (!dx->m_bSaveAndValidate)
        m_sslEnable = int(cpl::CheckState(m_values.sslEnable));
    DDX_Check(dx, IDC_SSLENABLE, m_sslEnable);
    ExchangeText(dx, IDC_SSLSERVER, &RouterSettings::sslServer);
    ExchangeText(dx, IDC_SSLPORT, &RouterSettings::sslPort);
    ExchangeText(dx, IDC_SSLCERT, &RouterSettings::sslCertFile);
    if (dx->m_bSaveAndValidate)
        m_values.sslEnable = DWORD(m_sslEnable);
}

std::vector<int> CPage5::ToolIds() const
{
    return {IDC_SSLENABLE, IDC_SSLSERVER, IDC_SSLPORT, IDC_SSLCERT, IDC_SSLCERTBROWSE};
}

void CPage5::InitPage() {}

} // namespace cpl
