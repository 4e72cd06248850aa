/*
 * Helpers shared by the pages: relaying mouse moves to tooltips, including moves over controls
 * named in a relay list, answering tooltip text requests from the applet's strings, and picking a
 * file or folder into a dialog's text box. The pickers start from the box's current text and write
 * back only when a path was chosen.
 */
#include "tslRouterCPL/ui/Pickers.h"
#include "tslRouterCPL/ui/Pages.h"

#include "platform/ui/framework/filedialog.h"
#include "platform/uibase/resources.h"

#include <cstring>

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

void RelayToolTipEvent(MSG* msg, CWnd* dialog, const std::vector<CWnd*>& relay, CToolTipCtrl& tips)
{
    if (!msg || !dialog)
        return;
    // The message is changed only for the tooltip control and restored afterwards, so the dialog's
    // own handling sees it as it came.
    const MSG saved = *msg;
    if (msg->message == WM_MOUSEMOVE && msg->hwnd == dialog->GetSafeHwnd()) {
        // Client coordinates are signed 16-bit values, so points left of or above the dialog stay
        // negative.
        POINT p{short(LOWORD(std::uintptr_t(msg->lParam))), short(HIWORD(std::uintptr_t(msg->lParam)))};
        for (CWnd* control : relay) {
            if (!control || !control->GetSafeHwnd())
                continue;
            CRect r;
            // The control's window rectangle in dialog client coordinates; the first relayed
            // control containing the point wins.
            control->GetWindowRect(&r);
            dialog->ScreenToClient(&r);
            if (r.PtInRect(p)) {
                msg->hwnd = control->GetSafeHwnd();
                POINT inside{p.x - r.left, p.y - r.top};
                // The move is readdressed to the control in its own coordinates, e.g. point (120,
                // 40) over a control at (100, 30) becomes (20, 10).
                msg->lParam = LPARAM((DWORD(WORD(inside.y)) << 16) | WORD(inside.x));
                break;
            }
        }
    }
    tips.RelayEvent(msg);
    tips.Activate(TRUE);
    msg->hwnd = saved.hwnd;
    msg->lParam = saved.lParam;
}

// Through the layer's open-file dialog, so that tests and scripts can answer it.
bool PickFile(CWnd* owner, std::string& text, const std::string& title, std::string filter)
{
    char file[260] = {};
    // The current text starts the dialog only if it fits with its terminator; otherwise the dialog
    // starts with an empty name.
    if (text.size() < sizeof(file))
        std::memcpy(file, text.c_str(), text.size() + 1);
    // '~' separates the filter's names and patterns; turned into NULs, the trailing "~~" ends the
    // list with the double NUL the open-file dialog expects.
    for (char& c : filter)
        if (c == '~')
            c = '\0';
    // The OK button's caption, as the platform's hook sets it (at most 31 characters).
    const std::string okLabel = AppletString(198).substr(0, 31);
    OPENFILENAME ofn;
    ofn.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    ofn.hInstance = GetResourceModule("tslRouter.cpl");
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof(file);
    ofn.lpstrTitle = title.c_str();
    ofn.Flags =
        OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    ofn.lpstrOkLabel = okLabel.c_str();
    // On cancel or failure the text stays unchanged.
    if (!GetOpenFileName(&ofn))
        return false;
    text = file;
    return true;
}

namespace {

// Starts the browser at the folder given and shows the path of each folder chosen on the way.
int BrowseCallback(void* browser, UINT message, std::intptr_t lParam, std::intptr_t data)
{
    if (message == BFFM_INITIALIZED) {
        // With TRUE the data is a path string, here the start folder PickFolder passes in lParam.
        SendBrowserMessage(browser, BFFM_SETSELECTION, TRUE, data);
    } else if (message == BFFM_SELCHANGED) {
        char path[260];
        if (SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            SendBrowserMessage(browser, BFFM_SETSTATUSTEXT, 0, reinterpret_cast<std::intptr_t>(path));
    }
    return 0;
}

} // namespace

bool PickFolder(CWnd* owner, std::string& text, const std::string& title)
{
    // Cut to 259 characters so the start path fits a 260-byte path buffer with its terminator; it
    // lives until the browser returns.
    const std::string start = text.substr(0, 259);
    char name[260] = {};
    BROWSEINFO info;
    info.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    info.pszDisplayName = name;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<std::intptr_t>(start.c_str());
    LPITEMIDLIST chosen = SHBrowseForFolder(&info);
    if (!chosen)
        return false;
    char path[260];
    // The chosen item list is freed whether or not it converts to a file-system path; text changes
    // only on success.
    const bool ok = SHGetPathFromIDList(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    if (ok)
        text = path;
    return ok;
}

bool AnswerToolTip(LPARAM lParam, std::string& buffer, UINT fallback, bool tabs)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // Only text requests are answered; anything else returns false so the caller's base handling
    // runs.
    if (!hdr || hdr->code != TTN_NEEDTEXT)
        return false;
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    UINT id = UINT(hdr->idFrom);
    // With TTF_IDISHWND the id is a window handle, turned into its control id.
    if (info->uFlags & TTF_IDISHWND)
        id = UINT(GetDlgCtrlID(reinterpret_cast<HWND>(hdr->idFrom)));
    // For tabs, ids 0 to 5 map to strings 701 to 706, e.g. tab 2 to string 703.
    if (tabs && id < 6)
        id += 701;
    buffer = AppletString(id);
    if (buffer.empty() && fallback)
        buffer = AppletString(fallback);
    // The tooltip keeps a pointer into buffer, so the buffer must outlive the notification, as the
    // pages' m_tipText does.
    info->lpszText = buffer.data();
    return true;
}

// Starts from the box's current text; the box changes only when a folder was chosen.
void BrowseFolderInto(CDialog* page, int id, UINT titleString)
{
    std::string folder = page->GetDlgItemText(id);
    if (PickFolder(page, folder, AppletString(titleString)))
        page->SetDlgItemText(id, folder);
}

void BrowseFileInto(CDialog* page, int id, UINT titleString)
{
    std::string file = page->GetDlgItemText(id);
    // Offers .pem files first, then all files; the box changes only when a file was chosen.
    if (PickFile(page, file, AppletString(titleString), "*.pem~*.pem~*.*~*.*~~"))
        page->SetDlgItemText(id, file);
}

} // namespace cpl
