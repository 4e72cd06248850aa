/*
 * Turns the platform's file dialogs into a single PickerRequest: the CFileDialog class, the
 * OPENFILENAME record form and the folder browser. RunPicker either hands that request to a test
 * seam or shows a Qt file dialog. Filter strings, separated by '|' or given as a NUL-separated
 * record, are parsed into name and pattern pairs and then rewritten in Qt's "Name (p1 p2)" form.
 * The record form copies the chosen path into the caller's buffers and records a too-small buffer
 * for CommDlgExtendedError. The folder browser returns a heap item that CoTaskMemFree deletes. The
 * seam and the last error are file-wide state.
 */
#include "platform/ui/framework/filedialog.h"

#include "platform/locale.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/core/wnd.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>

#include <cstring>
#include <filesystem>

namespace tsl::ui {

namespace {

// While this is set, every picker request goes to it instead of Qt.
PickerSeam g_seam;
// Reset at the start of each GetOpenFileName and set only there.
DWORD g_lastError = 0;

std::string Trim(std::string s)
{
    // Only spaces are trimmed. An empty or all-space string yields empty, and when b is found, e
    // is found too.
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<FileFilter> Pairs(const std::vector<std::string>& parts)
{
    std::vector<FileFilter> out;
    // Parts are read two at a time. A trailing name without patterns is dropped, and a pair with
    // empty patterns is skipped: {"Text","*.txt","All",""} gives one filter.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i + 1].empty())
            continue;
        out.push_back(FileFilter{parts[i], parts[i + 1]});
    }
    return out;
}

QString FromNarrow(const std::string& s)
{
    return QString::fromStdString(s);
}

// The widget a picker sits over: the owner's window, else the active one.
QWidget* ParentWidget(HWND owner)
{
    QWidget* w = WidgetOf(owner);
    return w ? w->window() : QApplication::activeWindow();
}

} // namespace

std::vector<FileFilter> ParseFilterText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) {
            cur += text[i];
            continue;
        }
        // A doubled separator ends the list.
        if (cur.empty() && (parts.size() % 2) == 0)
            break;
        parts.push_back(cur);
        cur.clear();
        if (i + 1 < text.size() && text[i + 1] == separator)
            break;
    }
    // Text without a trailing separator still keeps its last field.
    if (!cur.empty())
        parts.push_back(cur);
    return Pairs(parts);
}

std::vector<FileFilter> ParseFilterRecord(const char* record)
{
    std::vector<std::string> parts;
    if (!record)
        return {};
    // The record is a run of NUL-terminated strings closed by an empty one; each step skips a
    // string and its terminator, and the loop stops at the empty string.
    for (const char* p = record; *p; p += std::strlen(p) + 1)
        parts.emplace_back(p);
    return Pairs(parts);
}

std::string QtNameFilter(const FileFilter& f)
{
    std::string patterns;
    std::size_t start = 0;
    // Each ';' piece is trimmed, "*.*" becomes "*", and the pieces are joined with spaces: "*.txt;
    // *.*" becomes "*.txt *".
    while (start <= f.patterns.size()) {
        const std::size_t end = f.patterns.find(';', start);
        std::string p = Trim(f.patterns.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (p == "*.*")
            p = "*";
        if (!p.empty())
            patterns += (patterns.empty() ? "" : " ") + p;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string name = f.name;
    // Qt reads the patterns from the parentheses: the name's own list gives way to ours.
    if (const auto open = name.rfind('('); open != std::string::npos && name.back() == ')')
        name = Trim(name.substr(0, open));
    return name.empty() ? "(" + patterns + ")" : name + " (" + patterns + ")";
}

PickerSeam SetPickerSeam(PickerSeam seam)
{
    // The previous seam is returned so a test can put it back.
    PickerSeam old = std::move(g_seam);
    g_seam = std::move(seam);
    return old;
}

std::optional<std::string> RunPicker(const PickerRequest& r)
{
    if (g_seam)
        return g_seam(r);
    QFileDialog dlg(ParentWidget(r.parent), FromNarrow(r.title));
    // Qt's own dialog is used, so the label texts set below take effect.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!r.startFolder.empty())
        dlg.setDirectory(FromNarrow(r.startFolder));
    if (r.kind == PickerRequest::Folder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dlg.setFileMode(r.kind == PickerRequest::SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setAcceptMode(r.kind == PickerRequest::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Qt's overwrite confirmation stays off unless the request asks for the prompt.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
        QStringList filters;
        for (const FileFilter& f : r.filters)
            filters << FromNarrow(QtNameFilter(f));
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
            // filterIndex is 1-based and clamped: with 3 filters, 0 selects the first and 7
            // selects the third.
            const int index = std::clamp(r.filterIndex, 1, int(filters.size())) - 1;
            dlg.selectNameFilter(filters[index]);
        }
        if (!r.defaultExt.empty())
            dlg.setDefaultSuffix(FromNarrow(r.defaultExt));
        if (!r.startName.empty())
            dlg.selectFile(FromNarrow(r.startName));
    }
    // Qt brings its own texts in English only; in German the dialog speaks as the platform's.
    if (tsl::PRIMARYLANGID(tsl::GetThreadUILanguage()) == tsl::LANG_GERMAN) {
        dlg.setLabelText(QFileDialog::LookIn, QString::fromUtf8("Suchen in:"));
        dlg.setLabelText(QFileDialog::FileName,
                         QString::fromUtf8(r.kind == PickerRequest::Folder ? "Ordner:" : "Dateiname:"));
        dlg.setLabelText(QFileDialog::FileType, QString::fromUtf8("Dateityp:"));
        dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(r.kind == PickerRequest::SaveFile ? "Speichern"
                                                                : r.kind == PickerRequest::Folder ? "Auswählen"
                                                                                                  : "Öffnen"));
        dlg.setLabelText(QFileDialog::Reject, QString::fromUtf8("Abbrechen"));
    }
    if (!r.acceptLabel.empty())
        dlg.setLabelText(QFileDialog::Accept, FromNarrow(r.acceptLabel).replace('&', QString()));
    // Cancelling or an empty selection gives nullopt; otherwise only the first selected file is
    // used.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dlg.selectedFiles().first()).toStdString();
}

// ---- CFileDialog

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : m_flags(flags), open_(openFileDialog != 0), defaultExt_(defaultExt ? defaultExt : ""),
      fileName_(fileName ? fileName : ""), filters_(filter ? ParseFilterText(filter, '|') : std::vector<FileFilter>{}),
      parent_(parent)
{
    // A leading dot is dropped, so ".txt" is stored as "txt", the form setDefaultSuffix takes.
    if (!defaultExt_.empty() && defaultExt_.front() == '.')
        defaultExt_.erase(0, 1);
}

int CFileDialog::DoModal()
{
    PickerRequest r;
    r.kind = open_ ? PickerRequest::OpenFile : PickerRequest::SaveFile;
    r.title = m_title;
    r.startFolder = m_initialDir;
    r.startName = fileName_;
    r.defaultExt = defaultExt_;
    r.filters = filters_;
    // The overwrite prompt applies to save dialogs only.
    r.overwritePrompt = !open_ && (m_flags & OFN_OVERWRITEPROMPT);
    r.mustExist = (m_flags & OFN_FILEMUSTEXIST) != 0;
    r.acceptLabel = m_acceptLabel;
    r.parent = parent_ ? parent_->m_hWnd : nullptr;
    const auto chosen = RunPicker(r);
    if (!chosen)
        return IDCANCEL;
    path_ = *chosen;
    return IDOK;
}

std::string CFileDialog::GetFileName() const
{
    return std::filesystem::path(path_).filename().string();
}

// ---- the record form

BOOL GetOpenFileName(LPOPENFILENAME ofn)
{
    g_lastError = 0;
    // A buffer is required. Its current text, up to nMaxFile characters and possibly unterminated,
    // becomes the start name.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return FALSE;
    PickerRequest r;
    r.kind = PickerRequest::OpenFile;
    r.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    r.startFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    r.startName = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    r.defaultExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    r.filters = ParseFilterRecord(ofn->lpstrFilter);
    // An index of 0 means the first filter.
    r.filterIndex = ofn->nFilterIndex ? int(ofn->nFilterIndex) : 1;
    r.mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
    r.acceptLabel = ofn->lpstrOkLabel ? ofn->lpstrOkLabel : "";
    r.parent = ofn->hwndOwner;
    const auto chosen = RunPicker(r);
    if (!chosen)
        return FALSE;
    // The path and its terminator must fit: a 10-character path with nMaxFile 10 needs 11, so the
    // call fails and the buffer is left untouched.
    if (chosen->size() + 1 > ofn->nMaxFile) {
        g_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, chosen->c_str(), chosen->size() + 1);
    const auto slash = chosen->rfind('/');
    // For "/home/a/x.txt", the last slash is at 7, so nFileOffset is 8; the dot is at 9, so
    // nFileExtension is 10. A dot that comes before the offset gives 0.
    ofn->nFileOffset = WORD(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = chosen->rfind('.');
    ofn->nFileExtension = WORD(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
    // The title is truncated to nMaxFileTitle-1 characters and always terminated.
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        const std::string title = chosen->substr(ofn->nFileOffset);
        std::strncpy(ofn->lpstrFileTitle, title.c_str(), ofn->nMaxFileTitle - 1);
        ofn->lpstrFileTitle[ofn->nMaxFileTitle - 1] = '\0';
    }
    return TRUE;
}

DWORD CommDlgExtendedError()
{
    return g_lastError;
}

// ---- folder browser

struct ITEMIDLIST {
    std::string path;
};

namespace {

struct Browser {
    std::string selection;
    std::string status;
};

} // namespace

// Handles the messages a browse callback sends to the handle it received: records a selection or a
// status text and always returns 0.
std::intptr_t SendBrowserMessage(void* browser, UINT message, std::uintptr_t, std::intptr_t lParam)
{
    auto* b = static_cast<Browser*>(browser);
    if (!b)
        return 0;
    const char* text = reinterpret_cast<const char*>(lParam);
    if (message == BFFM_SETSELECTION && text)
        b->selection = text;
    else if (message == BFFM_SETSTATUSTEXT && text)
        b->status = text;
    return 0;
}

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info)
{
    if (!info)
        return nullptr;
    Browser browser;
    // The callback runs once, before the picker opens. A BFFM_SETSELECTION sent from it sets the
    // start folder, and the handle is valid only during that call.
    if (info->lpfn)
        info->lpfn(&browser, BFFM_INITIALIZED, 0, info->lParam);
    PickerRequest r;
    r.kind = PickerRequest::Folder;
    r.title = info->lpszTitle ? info->lpszTitle : "";
    r.startFolder = browser.selection;
    r.parent = info->hwndOwner;
    const auto chosen = RunPicker(r);
    if (!chosen)
        return nullptr;
    if (info->pszDisplayName) {
        // A root path or one ending in a separator has an empty file name, so the full path is
        // shown instead.
        std::string name = std::filesystem::path(*chosen).filename().string();
        if (name.empty())
            name = *chosen;
        // The display-name buffer must hold at least 260 characters.
        std::strncpy(info->pszDisplayName, name.c_str(), 259);
        info->pszDisplayName[259] = '\0';
    }
    // The caller owns the item and releases it with CoTaskMemFree.
    return new ITEMIDLIST{*chosen};
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST id, char* path)
{
    if (!id || !path)
        return FALSE;
    // The path and its terminator must fit in 260 characters; a longer path yields an empty string
    // and FALSE.
    if (id->path.size() >= 260) {
        path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, id->path.c_str(), id->path.size() + 1);
    return TRUE;
}

void CoTaskMemFree(void* p)
{
    // Accepts only items returned by SHBrowseForFolder.
    delete static_cast<ITEMIDLIST*>(p);
}

} // namespace tsl::ui
