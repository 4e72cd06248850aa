// The result dialog (dialog 103): the list of records, the consistency notice, the export.
#pragma once
#include "AuditApp.h"
#include "LayoutAdapter.h"

#include "platform/ui/framework/dialog.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/controls/listctrl.h"
#include "tslTools/tslAuditWizzard/core/CsvExport.h"
#include "tslTools/tslAuditWizzard/core/Evaluation.h"

#include <memory>

namespace audit {

// The resolution a dialog's own fonts and pixel sizes are scaled to, as its device context
// reports it.
int DialogResolution(tsl::ui::CWnd& dialog);

class CResultDlg : public tsl::ui::CDialog {
public:
    CResultDlg(AuditRun& run, const audit::EvaluationContext& context, tsl::ui::CWnd* parent = nullptr);
    ~CResultDlg() override;

    tsl::ui::BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    void OnSize(tsl::ui::UINT type, int cx, int cy) override;
    void OnExport();
    void OnQuit();

    tsl::ui::CListCtrl* List() const { return list_; }
    const LayoutAdapter* Layout() const { return layout_.get(); }
    // The window colour the rows are shaded from.
    audit::Rgb WindowColour() const;

private:
    void Fill();
    AuditRun& run_;
    audit::EvaluationContext context_;
    tsl::ui::CListCtrl* list_ = nullptr;
    tsl::ui::CListCtrl ownList_;
    tsl::ui::CFont noticeFont_;
    std::unique_ptr<LayoutAdapter> layout_;
};

} // namespace audit
