// Property sheets: a modal dialog with a tab per page, OK and Cancel (and Help when a page has
// help) below. A page is a dialog of its own template (a child template, its caption the tab's
// text); the sheet is as large as its largest page, in the first page's dialog font.
#pragma once
#include "platform/ui/controls/controls.h"
#include "platform/ui/framework/dialog.h"
#include "platform/uibase/restemplates.h"

#include <optional>
#include <string>
#include <vector>

namespace tsl::ui {

inline constexpr DWORD PSP_HASHELP = 0x0020;
inline constexpr DWORD PSH_HASHELP = 0x0200;
// The ids of the sheet's own controls.
inline constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020;

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId);
    // A page of a template given as bytes instead of a resource id.
    explicit CPropertyPage(std::vector<BYTE> templateBytes);
    // The page is shown: TRUE lets it be.
    virtual BOOL OnSetActive();
    // The page is left: its data are saved; FALSE (a check failed) keeps it shown.
    virtual BOOL OnKillActive();
    // The sheet ended with OK or Cancel.
    void OnOK() override;
    void OnCancel() override;
    // The tab's text: the template's caption.
    std::string GetCaption() const;
    // The page's template (from its bytes or its resource), none when there is none.
    std::optional<DialogTemplate> PageTemplate() const;

    DWORD m_psp_dwFlags = 0;

private:
    friend class CPropertySheet;
    // Made as a child of the sheet, from its resource or its bytes.
    BOOL CreatePage(CWnd* sheet);
    std::vector<BYTE> bytes_;
};

class CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(std::string caption, CWnd* parent = nullptr, UINT selectPage = 0);
    // The pages are the caller's; they must outlive the sheet's run.
    virtual void AddPage(CPropertyPage* page);
    int GetPageCount() const { return int(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    CPropertyPage* GetActivePage() const { return GetPage(active_); }
    // Shows that page (before the sheet opens: the page it opens with).
    BOOL SetActivePage(int index);
    CTabCtrl* GetTabControl() const;
    INT_PTR DoModal() override;

    BOOL OnInitDialog() override;
    // OK: the shown page's data are saved (a failed check keeps the sheet open), then every
    // page hears OnOK; Cancel: every page hears OnCancel.
    void OnOK() override;
    void OnCancel() override;

    DWORD m_psh_dwFlags = 0;

private:
    std::vector<BYTE> SheetTemplate() const;
    void Show(int index);

    std::string caption_;
    std::vector<CPropertyPage*> pages_;
    int active_ = 0;
    int start_ = 0;
};

} // namespace tsl::ui
