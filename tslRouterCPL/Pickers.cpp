/*
 * Helpers the settings pages share: splitting a "~"-separated picker filter, retargeting dialog
 * mouse moves to the child control under the pointer before a tooltip sees them, Qt file and
 * folder pickers that fill a string in place, and answering tooltip text requests from applet
 * strings. BrowseFolderInto and BrowseFileInto link a dialog's edit box to the pickers: its text
 * seeds the dialog and is replaced only when the user accepts.
 */
#include "tslRouterCPL/Pickers.h"
#include "tslRouterCPL/Pages.h"

#include <QFileDialog>
#include <QStringList>

namespace tsl::ui {

// Reads alternating name and pattern segments, so "*.pem~*.pem~*.*~*.*~~" gives ("*.pem","*.pem")
// and ("*.*","*.*"); an empty segment, including a leading "~", stops the scan.
std::vector<std::pair<std::string, std::string>> SplitPickerFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos < filter.size()) {
        std::size_t end = filter.find('~', pos);
        if (end == std::string::npos)
            end = filter.size();
        if (end == pos)
            break; // "~~" ends the list
        parts.push_back(filter.substr(pos, end - pos));
        pos = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        out.emplace_back(parts[i], parts[i + 1]);
    if (parts.size() % 2)
        out.emplace_back(parts.back(), std::string()); // a malformed last entry
    return out;
}

void RelayToolTipEvent(MSG* msg, CWnd* dialog, const std::vector<CWnd*>& relay, CToolTipCtrl& tips)
{
    if (!msg || !dialog)
        return;
    const MSG saved = *msg;
    if (msg->message == WM_MOUSEMOVE && msg->hwnd == dialog->GetSafeHwnd()) {
        // The short casts keep coordinates left of or above the client area negative.
        POINT p{short(LOWORD(std::uintptr_t(msg->lParam))), short(HIWORD(std::uintptr_t(msg->lParam)))};
        for (CWnd* control : relay) {
            if (!control || !control->GetSafeHwnd())
                continue;
            CRect r;
            control->GetWindowRect(&r);
            dialog->ScreenToClient(&r);
            // The control's rectangle is in dialog client coordinates, so a pointer at (120,40)
            // over a control whose rectangle starts at (100,30) is sent to that control as
            // (20,10), packed as lParam (10<<16)|20.
            if (r.PtInRect(p)) {
                msg->hwnd = control->GetSafeHwnd();
                POINT inside{p.x - r.left, p.y - r.top};
                msg->lParam = LPARAM((DWORD(WORD(inside.y)) << 16) | WORD(inside.x));
                break;
            }
        }
    }
    tips.RelayEvent(msg);
    tips.Activate(TRUE);
    // Restoring hwnd and lParam hands the caller's message back as it came in; only the tooltip
    // saw the retargeted form.
    msg->hwnd = saved.hwnd;
    msg->lParam = saved.lParam;
}

// Non-native dialogs, so that they look and behave the same everywhere (and offscreen).
bool PickFile(CWnd* owner, std::string& text, const std::string& title, std::string filter)
{
    QFileDialog dialog(owner ? owner->Widget() : nullptr, QString::fromStdString(title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const auto& [name, pattern] : SplitPickerFilter(filter))
        filters << QString::fromStdString(name + " (" + (pattern == "*.*" ? std::string("*") : pattern) + ")");
    dialog.setNameFilters(filters);
    // Only a nonempty text shorter than 260 characters is preselected; a longer one opens the
    // dialog with no selection.
    if (text.size() < 260 && !text.empty())
        dialog.selectFile(QString::fromStdString(text));
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(AppletString(198)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    text = dialog.selectedFiles().front().toStdString();
    return true;
}

bool PickFolder(CWnd* owner, std::string& text, const std::string& title)
{
    QFileDialog dialog(owner ? owner->Widget() : nullptr, QString::fromStdString(title),
                       QString::fromStdString(text.substr(0, 259)));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    text = dialog.selectedFiles().front().toStdString();
    return true;
}

bool AnswerToolTip(LPARAM lParam, std::string& buffer, UINT fallback, bool tabs)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr || hdr->code != TTN_NEEDTEXT)
        return false;
    auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
    UINT id = UINT(hdr->idFrom);
    // With TTF_IDISHWND idFrom holds the tool's window handle, so the control id is read from that
    // window.
    if (info->uFlags & TTF_IDISHWND)
        id = UINT(GetDlgCtrlID(reinterpret_cast<HWND>(hdr->idFrom)));
    // On tab tooltips ids 0 to 5 map to strings 701 to 706; tab 2 asks for string 703.
    if (tabs && id < 6)
        id += 701;
    buffer = AppletString(id);
    if (buffer.empty() && fallback)
        buffer = AppletString(fallback);
    // lpszText points into the caller's buffer, so the text stays valid only while that buffer is
    // kept alive and unchanged.
    info->lpszText = buffer.data();
    return true;
}

void BrowseFolderInto(CDialog* page, int id, UINT titleString)
{
    std::string folder = page->GetDlgItemText(id);
    if (PickFolder(page, folder, AppletString(titleString)))
        page->SetDlgItemText(id, folder);
}

void BrowseFileInto(CDialog* page, int id, UINT titleString)
{
    std::string file = page->GetDlgItemText(id);
    if (PickFile(page, file, AppletString(titleString), "*.pem~*.pem~*.*~*.*~~"))
        page->SetDlgItemText(id, file);
}

} // namespace tsl::ui
