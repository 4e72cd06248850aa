// Dialogs made from binary dialog templates, data exchange and validation, message boxes,
// and the hooks that let headless tests drive modal dialogs and answer message boxes.
#pragma once
#include "platform/ui/core/gdi.h"
#include "platform/uibase/resources.h"
#include "platform/ui/core/wnd.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

struct DialogTemplate;
class CDialog;

// The exchange between a dialog's controls and its members; a failed check ends it.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);
    // The control an exchange is about (remembered for a failure's focus).
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Puts the focus on the last control (all text selected in an edit) and ends the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

void DDX_Text(CDataExchange* dx, int id, std::string& value);
// Unsigned: blanks and digits only, at most 4294967295 ("Enter a positive integer.").
void DDX_Text(CDataExchange* dx, int id, UINT& value);
// Signed 32-bit ("Enter an integer.").
void DDX_Text(CDataExchange* dx, int id, int& value);
// Loading sets the edit's typing limit; saving refuses a longer text.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
// 0, 1 or 2; any other value loads as 0.
void DDX_Check(CDataExchange* dx, int id, int& value);
// Makes `control` the object of the dialog's control `id` (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The platform's validation texts, in the thread's user-interface language (German or English).
enum class ValidationText { PositiveInteger, Integer, MaxChars, IntegerRange };
std::string GetValidationText(ValidationText which, const std::string& arg1 = {}, const std::string& arg2 = {});

// A dialog. DoModal runs it modally (QDialog::exec) and returns the EndDialog code; Create
// makes a modeless dialog or, for a template with WS_CHILD, a child page (hidden unless the
// template says WS_VISIBLE).
class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // A template given as bytes instead of a resource id.
    BOOL InitModalIndirect(const BYTE* data, std::size_t size, CWnd* parent = nullptr);
    BOOL CreateIndirect(const BYTE* data, std::size_t size, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // FALSE when a check failed (its message was shown, the focus is on the field).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    DWORD GetDefID() const;
    // Dialog units to pixels with this dialog's font, as the platform computes it.
    void MapDialogRect(LPRECT rect) const;
    // The horizontal and vertical base units of the dialog font.
    CSize GetBaseUnits() const;
    void GotoDlgCtrl(CWnd* control);

    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;

    UINT GetTemplateId() const { return m_templateId; }
    const DialogTemplate* GetTemplate() const;
    int GetModalResult() const { return m_result; }

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnClose() override;

    // The module the template comes from (null: the process's resource module).
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pParentWnd = nullptr;
    UINT m_nIDHelp = 0;

private:
    bool Load();
    bool Build(CWnd* parent, bool modal);
    struct Impl;
    std::unique_ptr<Impl> m;
    UINT m_templateId = 0;
    bool m_modal = false;
    int m_result = -1;
};

// Called inside every DoModal once the dialog runs (OnInitDialog done, event loop started):
// a test fills controls and ends the dialog there. Returns the previous hook.
using ModalHook = std::function<void(CDialog&)>;
ModalHook SetModalHook(ModalHook hook);

// Message boxes. A responder set by a test answers them instead of a window.
struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type = MB_OK);
// The caption is the application's name.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

} // namespace tsl::ui
