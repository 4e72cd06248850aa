/*
 * Property pages and a sheet that carry the administrator's context help. Each page builds a
 * DialogHelp from its constructor arguments and attaches it in OnInitDialog. The sheet gives its
 * help context id to pages that have none, both when a page is added and again in DoModal, and
 * flags the pages and the sheet as having help. OnOK and OnCancel record the active page and the
 * button before the base class ends the sheet. DoModal resets both, so each run starts from -1 and
 * kNotEnded.
 */
#include "tslRouterAdmin/ui/AdminPropSheet.h"

namespace admin {

using namespace tsl;
using namespace tsl::ui;

CHHPropPage::CHHPropPage(UINT templateId, admin::HelpIdTable table, bool controlIdsAreHelpIds, int helpContextId)
    : CPropertyPage(templateId)
{
    help_.table = std::move(table);
    help_.controlIdsAreHelpIds = controlIdsAreHelpIds;
    help_.helpContextId = helpContextId;
}

BOOL CHHPropPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The sheet has given its context id by now.
    AttachDialogHelp(*this, help_);
    return TRUE;
}

CHHPropPage::CHHPropPage(std::vector<BYTE> templateBytes, admin::HelpIdTable table, bool controlIdsAreHelpIds,
                         int helpContextId)
    : CPropertyPage(std::move(templateBytes))
{
    help_.table = std::move(table);
    help_.controlIdsAreHelpIds = controlIdsAreHelpIds;
    help_.helpContextId = helpContextId;
}

CHHPropSheet::CHHPropSheet(std::string caption, CWnd* parent, UINT selectPage, int helpContextId)
    : CPropertySheet(std::move(caption), parent, selectPage), helpContextId_(helpContextId)
{
}

void CHHPropSheet::AddPage(CPropertyPage* page)
{
    CPropertySheet::AddPage(page);
    SpreadHelp();
}

void CHHPropSheet::SpreadHelp()
{
    bool any = false;
    for (int i = 0; i < GetPageCount(); ++i) {
        auto* page = dynamic_cast<CHHPropPage*>(GetPage(i));
        if (!page)
            continue;
        // A page that has its own id keeps it, and pages that are not CHHPropPage are skipped. The
        // sheet's default of -1 gives a page no help.
        if (page->HelpContextId() == -1)
            page->SetHelpContextId(helpContextId_);
        if (page->HelpContextId() != -1) {
            page->m_psp_dwFlags |= PSP_HASHELP;
            any = true;
        }
    }
    if (any)
        m_psh_dwFlags |= PSH_HASHELP;
}

INT_PTR CHHPropSheet::DoModal()
{
    // Pages given in the constructor or changed after AddPage get the sheet's id here, before the
    // dialog exists.
    SpreadHelp();
    endPage_ = -1;
    endedBy_ = kNotEnded;
    return CPropertySheet::DoModal();
}

BOOL CHHPropSheet::OnInitDialog()
{
    CPropertySheet::OnInitDialog();
    // Adds the caption's context-help button to the sheet.
    ModifyStyleEx(0, WS_EX_CONTEXTHELP);
    return TRUE;
}

void CHHPropSheet::OnOK()
{
    // Recorded before the base call ends the sheet, so EndPage and EndedBy still answer
    // afterwards.
    endPage_ = GetActiveIndex();
    endedBy_ = kOk;
    CPropertySheet::OnOK();
}

void CHHPropSheet::OnCancel()
{
    endPage_ = GetActiveIndex();
    endedBy_ = kCancel;
    CPropertySheet::OnCancel();
}

} // namespace admin
