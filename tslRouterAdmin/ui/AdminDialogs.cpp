/*
 * Implements the about, connect, preferences and job-properties dialogs. The connect and
 * preferences dialogs share the same helpers: the Browse button first reads the edits into the
 * dialog's members, hands them to the picker and, on OK, writes the picked values back and
 * refreshes the controls. Both dialogs answer F1 through AddHelp, and InitWindow sets the icon and
 * enables Browse only when a picker is present.
 */
#include "tslRouterAdmin/ui/AdminDialogs.h"

#include "tslRouterAdmin/res/admin_res.h"
#include "tslRouterAdmin/ui/AdminRes.h"
#include "tslRouterAdmin/ui/ObjTreePicker.h"

#include "platform/ui/framework/help.h"

namespace admin {

using namespace tsl;
using namespace tsl::ui;

namespace {

// Picker paths are kept in buffers of 260 characters.
constexpr std::size_t kPathChars = 259;

// The picker button, the same in both dialogs: take the edits, ask, show the result.
void Browse(CDialog& dialog, const RouterPicker& pick, const std::string& server, int port, std::string& name,
            std::string& id)
{
    if (!pick)
        return;
    // The picker works on copies cut to 259 characters, e.g. a 300-character name passes its first
    // 259; the members change only when the picker returns true.
    std::string n = name.substr(0, kPathChars), i = id.substr(0, kPathChars);
    if (pick(server, port, n, i)) {
        id = i;
        name = n;
        // FALSE moves the members into the controls, so the picked name shows in the edit.
        dialog.UpdateData(FALSE);
    }
}

// Icon 103 as the big and the small window icon; the picker button only with a picker.
void InitWindow(CDialog& dialog, const RouterPicker& pick)
{
    const HICON icon = ProgramIcon();
    dialog.SetIcon(icon, TRUE);
    dialog.SetIcon(icon, FALSE);
    if (CWnd* browse = dialog.GetDlgItem(IDC_BROWSE))
        browse->EnableWindow(pick ? TRUE : FALSE);
}

void AddHelp(CDialog& dialog, const std::string& helpPath)
{
    // The handler keeps references to the dialog and its helpPath member, so the path assigned
    // after construction is the one used when F1 arrives.
    dialog.AddMessage(WM_HELP, [&dialog, &helpPath](WPARAM, LPARAM l) -> LRESULT {
        if (const auto* info = reinterpret_cast<const HELPINFO*>(l))
            ShowHelpPopup(dialog, *info, helpPath);
        // TRUE is returned even when no help info came with the message.
        return TRUE;
    });
}

} // namespace

void ShowHelpPopup(CDialog& dialog, const HELPINFO& info, const std::string& helpPath)
{
    // Only requests for a window of the dialog show a pop-up; any other kind of request is
    // ignored.
    if (info.iContextType != HELPINFO_WINDOW)
        return;
    HH_POPUP popup;
    popup.hinst = nullptr;
    // A context id with its top bit set is used as the text number; any other, e.g. 5, falls back
    // to text 1.
    popup.idString = (info.dwContextId & 0x80000000u) ? UINT(info.dwContextId) : 1;
    popup.pt = info.MousePos;
    popup.pszFont = "";
    // The pop-up texts are read from PopUps.txt inside the help file.
    HtmlHelp(dialog.GetSafeHwnd(), (helpPath + "::/PopUps.txt").c_str(), HH_DISPLAY_TEXT_POPUP,
             reinterpret_cast<DWORD_PTR>(&popup));
}

CAboutDlg::CAboutDlg(std::string titleText, CWnd* parent)
    : CDialog(IDD_ABOUTBOX, parent), titleText_(std::move(titleText))
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(ProgramIcon(), TRUE);
    SetIcon(ProgramIcon(), FALSE);
    SetDlgItemText(IDC_ABOUT_TITLE, titleText_);
    return TRUE;
}

// The picker starts as the object tree picker; the caller may replace or clear pick before
// DoModal, and a cleared picker disables Browse.
CDlgConnect::CDlgConnect(CWnd* parent) : CDialog(IDD_CONNECT, parent), pick(ObjTreePicker())
{
    AddCommand(IDC_BROWSE, [this] {
        UpdateData(TRUE);
        Browse(*this, pick, serverName, serverPort, routerName, routerObjId);
    });
    AddHelp(*this, helpPath);
}

BOOL CDlgConnect::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(title);
    InitWindow(*this, pick);
    return TRUE;
}

void CDlgConnect::DoDataExchange(CDataExchange* dx)
{
    // Limits are checked when OK is pressed: router name 128, user 32, password 16 characters.
    // Labels and the OK text are exchanged as well, so they must be set before DoModal. The server
    // name and port are not shown here; they only reach the picker.
    DDX_Text(dx, IDC_ROUTER_NAME, routerName);
    DDV_MaxChars(dx, routerName, 128);
    DDX_Text(dx, IDC_USER, user);
    DDV_MaxChars(dx, user, 32);
    DDX_Text(dx, IDC_PASSWORD, password);
    DDV_MaxChars(dx, password, 16);
    DDX_Text(dx, IDC_ROUTER_LABEL, routerLabel);
    DDX_Text(dx, IDC_USER_LABEL, userLabel);
    DDX_Text(dx, IDC_PASSWORD_LABEL, passwordLabel);
    DDX_Text(dx, IDOK, okText);
}

CDlgPref::CDlgPref(CWnd* parent) : CDialog(IDD_PREFS, parent), pick(ObjTreePicker())
{
    // Bold, 32 pixels high, the system's sans serif face.
    captionFont_.CreateFont(32, 0, 0, 0, 700, FALSE, FALSE, FALSE, 0, 3, 0, 4, 0x20 | 2, "");
    AddCommand(IDC_BROWSE, [this] {
        UpdateData(TRUE);
        Browse(*this, pick, serverName, serverPort, routerName, routerObjId);
    });
    AddHelp(*this, helpPath);
}

BOOL CDlgPref::OnInitDialog()
{
    CDialog::OnInitDialog();
    InitWindow(*this, pick);
    if (CWnd* caption = GetDlgItem(IDC_PREF_CAPTION))
        caption->SetFont(&captionFont_);
    return TRUE;
}

void CDlgPref::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_PREF_SERVER, serverName);
    DDV_MaxChars(dx, serverName, 128);
    // The port must be 0..65535, and this dialog allows 256 characters for the router name where
    // the connect dialog allows 128.
    DDX_Text(dx, IDC_PREF_PORT, serverPort);
    DDV_MinMaxInt(dx, serverPort, 0, 65535);
    DDX_Text(dx, IDC_PREF_USER, user);
    DDV_MaxChars(dx, user, 32);
    DDX_Text(dx, IDC_PREF_PASSWORD, password);
    DDV_MaxChars(dx, password, 16);
    DDX_Text(dx, IDC_PREF_ROUTER, routerName);
    DDV_MaxChars(dx, routerName, 256);
}

CJobPrefsDlg::CJobPrefsDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

void CJobPrefsDlg::DoDataExchange(CDataExchange* dx)
{
    // The base exchange runs first, then the job name goes to or from control 1000.
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, kJobNameControl, jobName);
}

} // namespace admin
