// The wizard (dialog 102): the period, raw mode, "&Auswerten" and "&Beenden".
#pragma once
#include "AuditApp.h"

#include "platform/ui/framework/dialog.h"
#include "platform/ui/core/gdi.h"
#include "tslTools/tslAuditWizzard/core/ConsistencyCheck.h"
#include "tslTools/tslAuditWizzard/core/Evaluation.h"

#include <memory>

namespace audit {

class CWizardDlg : public tsl::ui::CDialog {
public:
    explicit CWizardDlg(AuditRun& run, tsl::ui::CWnd* parent = nullptr);
    ~CWizardDlg() override;

    tsl::ui::BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    // "&Auswerten": the checks, then the consistency check on a thread of its own while the
    // window stays drawn with the wait cursor; its end brings the messages and the result
    // dialog.
    void OnEvaluate();
    // "&Beenden" and the close command: a running check is ended, placement and settings are
    // saved.
    void OnQuit();
    bool RawMode() const { return raw_; }
    // The consistency check of an evaluation is running.
    bool Evaluating() const { return check_ != nullptr; }

private:
    void DateChanged(int id);
    void OnCheckDone();
    void StopCheck();
    AuditRun& run_;
    std::unique_ptr<audit::CheckRun> check_;
    audit::EvaluationContext pending_;
    tsl::ui::CFont titleFont_;
    bool raw_ = false;
};

} // namespace audit
