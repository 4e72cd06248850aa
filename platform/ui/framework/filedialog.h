// File and folder pickers: CFileDialog, GetOpenFileName and SHBrowseForFolder
// over a non-native QFileDialog, behind one seam that tests replace to answer with a path or
// a cancel. Filters come in the platform's forms: "Name|*.a;*.b|...||" (CFileDialog) or
// name/pattern pairs separated by NUL and ended by two NULs (the record form; callers that
// keep "~" in place of NUL may pass that too).
#pragma once
#include "platform/uibase/uitypes.h"
#include "platform/uibase/windef.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsl::ui {

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// One filter entry: what the user reads, and the patterns ("*.csv;*.txt").
struct FileFilter {
    std::string name;
    std::string patterns;
    bool operator==(const FileFilter&) const = default;
};

// "A|*.a|B|*.b||" or "A~*.a~~" into entries; an entry without patterns is dropped.
std::vector<FileFilter> ParseFilterText(const std::string& text, char separator);
// The NUL-separated, double-NUL-ended form (length-bounded by the final double NUL).
std::vector<FileFilter> ParseFilterRecord(const char* record);
// Qt's name filter of an entry: "*.*" becomes "*", ";" a blank, and the name keeps its text
// without a parenthesised pattern list of its own ("CSV-Dateien (*.csv)").
std::string QtNameFilter(const FileFilter& filter);

// What a picker asks; the seam answers with a path, or nothing for a cancel.
struct PickerRequest {
    enum Kind { OpenFile, SaveFile, Folder };
    Kind kind = OpenFile;
    std::string title;
    std::string startFolder;
    std::string startName;  // file name proposed (save) or preselected (open)
    std::string defaultExt; // without the dot
    std::vector<FileFilter> filters;
    int filterIndex = 1; // 1-based, as the record form counts
    bool overwritePrompt = false;
    bool mustExist = false;
    std::string acceptLabel; // the OK button's caption; empty: Qt's own
    HWND parent = nullptr;   // the owner window
};
using PickerSeam = std::function<std::optional<std::string>(const PickerRequest&)>;

// Replaces the real dialog (an empty function puts it back); returns the previous seam.
PickerSeam SetPickerSeam(PickerSeam seam);
// Shows the picker: the seam when set, else a non-native QFileDialog.
std::optional<std::string> RunPicker(const PickerRequest& request);

class CWnd;

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;

    virtual int DoModal(); // IDOK or IDCANCEL
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;

    // The fields a caller may set before DoModal.
    std::string m_title;
    std::string m_initialDir;
    std::string m_acceptLabel;
    DWORD m_flags = 0;

private:
    bool open_;
    std::string defaultExt_;
    std::string fileName_;
    std::vector<FileFilter> filters_;
    CWnd* parent_;
    std::string path_;
};

using LPOFNHOOKPROC = UINT_PTR (*)(void*, UINT, std::uintptr_t, std::intptr_t);

// The record of GetOpenFileName (the fields this platform reads).
struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    const char* lpstrFilter = nullptr;
    char* lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;
    char* lpstrFile = nullptr; // in: start name; out: the full path
    DWORD nMaxFile = 0;
    char* lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    const char* lpstrDefExt = nullptr;
    std::intptr_t lCustData = 0;
    LPOFNHOOKPROC lpfnHook = nullptr; // not called: the hook's one use here is the OK caption below
    const char* lpTemplateName = nullptr;
    // Ours: the caption of the OK button (what a hook would set on the platform).
    const char* lpstrOkLabel = nullptr;
};
using OPENFILENAMEA = OPENFILENAME;
using LPOPENFILENAME = OPENFILENAME*;

// TRUE with the chosen path in lpstrFile; FALSE for a cancel, or when the path does not fit
// nMaxFile (then CommDlgExtendedError is FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileName(LPOPENFILENAME ofn);
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

// Folder browser.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSTATUSTEXT = 0x0400 + 100;
inline constexpr UINT BFFM_SETSELECTION = 0x0400 + 102;

struct ITEMIDLIST; // a chosen folder; free it with CoTaskMemFree
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using LPCITEMIDLIST = const ITEMIDLIST*;
// The browser's callback. `browser` is an opaque value the callback hands back to
// SendBrowserMessage (BFFM_SETSELECTION with a path, BFFM_SETSTATUSTEXT).
using BFFCALLBACK = int (*)(void* browser, UINT message, std::intptr_t lParam, std::intptr_t data);

struct BROWSEINFO {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr;
    char* pszDisplayName = nullptr; // at least 260 bytes; receives the folder's name
    const char* lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    std::intptr_t lParam = 0;
    int iImage = 0;
};
using BROWSEINFOA = BROWSEINFO;
using LPBROWSEINFO = BROWSEINFO*;

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info);
BOOL SHGetPathFromIDList(LPCITEMIDLIST id, char* path); // path: 260 bytes
void CoTaskMemFree(void* p);
// What the browser's callback sends back: BFFM_SETSELECTION (lParam: const char* path),
// BFFM_SETSTATUSTEXT (lParam: const char* text).
std::intptr_t SendBrowserMessage(void* browser, UINT message, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace tsl::ui
