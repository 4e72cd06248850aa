// Property pages and sheets with the administrator's context help: a page answers F1, the
// help command and right clicks as the help dialogs do; the sheet carries a help context id
// for the pages without one, and tells which page was shown and which button ended it.
// The program shows no sheet; these serve one that it may show.
#pragma once
#include "tslRouterAdmin/ui/AdminHelp.h"

#include "platform/ui/framework/propsheet.h"

namespace admin {

class CHHPropPage : public tsl::ui::CPropertyPage {
public:
    CHHPropPage(tsl::ui::UINT templateId, admin::HelpIdTable table, bool controlIdsAreHelpIds = true,
                int helpContextId = -1);
    // A page of a template given as bytes.
    CHHPropPage(std::vector<tsl::ui::BYTE> templateBytes, admin::HelpIdTable table, bool controlIdsAreHelpIds = true,
                int helpContextId = -1);
    tsl::ui::BOOL OnInitDialog() override;

    int HelpContextId() const { return help_.helpContextId; }
    void SetHelpContextId(int id) { help_.helpContextId = id; }

private:
    DialogHelp help_;
};

class CHHPropSheet : public tsl::ui::CPropertySheet {
public:
    // The buttons that end a sheet.
    enum EndButton { kNotEnded = 0, kOk = 1, kCancel = 2 };

    explicit CHHPropSheet(std::string caption, tsl::ui::CWnd* parent = nullptr, tsl::ui::UINT selectPage = 0,
                          int helpContextId = -1);
    void AddPage(tsl::ui::CPropertyPage* page) override;
    tsl::ui::INT_PTR DoModal() override;
    tsl::ui::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    int HelpContextId() const { return helpContextId_; }
    // The page shown when the sheet ended, and the button that ended it.
    int EndPage() const { return endPage_; }
    EndButton EndedBy() const { return endedBy_; }

private:
    // Pages without a help context id take the sheet's; a page with one has help, and so
    // has the sheet then.
    void SpreadHelp();

    int helpContextId_;
    int endPage_ = -1;
    EndButton endedBy_ = kNotEnded;
};

} // namespace admin
