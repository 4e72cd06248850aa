// The wizard (dialog 102): the period, raw mode, "&Auswerten" and "&Beenden".
#pragma once
#include "AuditApp.h"

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"

namespace auditgui {

class CWizardDlg : public tsl::ui::CDialog {
public:
    explicit CWizardDlg(AuditRun& run, tsl::ui::CWnd* parent = nullptr);

    tsl::ui::BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    // "&Auswerten": the checks, the evaluation and the result dialog.
    void OnEvaluate();
    // "&Beenden" and the close command: placement and settings are saved.
    void OnQuit();
    bool RawMode() const { return raw_; }

private:
    void DateChanged(int id);
    AuditRun& run_;
    tsl::ui::CFont titleFont_;
    bool raw_ = false;
};

} // namespace auditgui
