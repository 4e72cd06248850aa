/*
 * Lets the user pick a period and raw mode, then runs an evaluation in two halves around a
 * consistency check that runs asynchronously. OnEvaluate validates the period, prepares the
 * pending context and starts a CheckRun. Its completion callback posts WM_CHECK_DONE, and
 * OnCheckDone, on the window's thread, concludes the evaluation, shows its messages and opens the
 * result dialog modally. check_ marks a running check: it blocks a second evaluation. StopCheck
 * cancels and waits for it, ends the wait cursor and re-enables the button, and quitting or
 * destroying the dialog goes through it before anything else.
 */
#include "WizardDlg.h"

#include "Placement.h"
#include "platform/format.h"
#include "ResultDlg.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/resources/resload.h"
#include "platform/ui/framework/waitcursor.h"
#include "platform/uibase/dpi.h"
#include "tslTools/tslAuditWizzard/core/PeriodTime.h"
#include "tslTools/tslAuditWizzard/res/resource.h"

namespace audit {

using namespace tsl::ui;

namespace {

// Posted by the check's thread when its outcome is there.
constexpr UINT WM_CHECK_DONE = WM_APP + 1;

} // namespace

CWizardDlg::CWizardDlg(AuditRun& run, CWnd* parent) : CDialog(IDD_WIZARD, parent), run_(run)
{
    // The check's thread only posts this message, so concluding the evaluation and opening the
    // result dialog happen on the window's own thread.
    AddMessage(WM_CHECK_DONE, [this](WPARAM, LPARAM) -> LRESULT {
        OnCheckDone();
        return 0;
    });
    AddCommand(IDC_EVALUATE, [this] { OnEvaluate(); });
    AddCommand(IDC_QUIT, [this] { OnQuit(); });
    AddNotify(DTN_DATETIMECHANGE, IDC_FROM, [this](NMHDR*, LRESULT*) { DateChanged(IDC_FROM); });
    AddNotify(DTN_DATETIMECHANGE, IDC_TO, [this](NMHDR*, LRESULT*) { DateChanged(IDC_TO); });
}

namespace {

// Only year, month and day are filled, because the pickers deal in dates and DateChanged merges
// just those back.
SYSTEMTIME PickerTime(std::uint64_t localFileTime)
{
    const audit::CalendarDate d = audit::DateOf(localFileTime);
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(d.year);
    t.wMonth = static_cast<WORD>(d.month);
    t.wDay = static_cast<WORD>(d.day);
    return t;
}

} // namespace

BOOL CWizardDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    RestoreNormalRect(*this, run_.settings.placement[audit::kWizardPlacement]);
    titleFont_.CreateFont(tsl::ui::PointsToPixels(audit::kTitleFontPoints, DialogResolution(*this)), 0, 0, 0, FW_BOLD,
                          0, 0, 0, 0, 0, 0, 0, 0, "Liberation Sans");
    if (CWnd* title = GetDlgItem(IDC_TITLE))
        title->SetFont(&titleFont_);
    const HICON icon = LoadIconHandle(nullptr, MAKEINTRESOURCE(IDI_AUDIT));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    // Raw mode starts unchecked on every open and is not restored from settings.
    raw_ = false;
    CheckDlgButton(IDC_RAW, 0);
    if (auto* from = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_FROM))) {
        const SYSTEMTIME t = PickerTime(run_.settings.from);
        from->SetTime(&t);
    }
    if (auto* to = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_TO))) {
        const SYSTEMTIME t = PickerTime(run_.settings.to);
        to->SetTime(&t);
    }
    return TRUE;
}

void CWizardDlg::DateChanged(int id)
{
    auto* picker = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(id));
    if (!picker)
        return;
    SYSTEMTIME t;
    picker->GetTime(&t);
    // The reference writes straight into the run's stored from or to value.
    std::uint64_t& target = id == IDC_FROM ? run_.settings.from : run_.settings.to;
    // Only the date changes; the time of day stays as stored.
    if (auto changed = audit::WithDate(target, {t.wYear, t.wMonth, t.wDay}))
        target = *changed;
}

CWizardDlg::~CWizardDlg()
{
    // Stops a running check first, so no check outlives the window whose handle its callback posts
    // to.
    StopCheck();
}

void CWizardDlg::OnEvaluate()
{
    if (check_)
        return; // one evaluation at a time
    // Raw mode is captured at the moment of evaluating and passed into BeginEvaluation.
    raw_ = IsDlgButtonChecked(IDC_RAW) != 0;
    const audit::EvaluateRequest request = audit::PrepareEvaluation(run_.settings.from, run_.settings.to);
    // A nonzero message id means the period was rejected, e.g. start not before end. Nothing is
    // started and Evaluating() stays false.
    if (request.message != 0) {
        ShowMessage(m_hWnd, Text(request.message), MB_OK | MB_ICONERROR);
        return;
    }
    pending_ = audit::BeginEvaluation(request.fromUtc, request.toUtc, run_.settings, run_.tree, raw_, run_.keys);
    BeginWaitCursor();
    if (CWnd* button = GetDlgItem(IDC_EVALUATE))
        button->EnableWindow(FALSE);
    // The callback captures only the window handle and posts. Nothing else in the dialog is
    // touched from the check's thread.
    const HWND self = m_hWnd;
    check_ = std::make_unique<audit::CheckRun>(run_.settings.checkCommand, run_.settings.checkTimeout,
                                               [self] { tsl::ui::PostMessage(self, WM_CHECK_DONE); });
}

void CWizardDlg::StopCheck()
{
    if (!check_)
        return;
    check_->Cancel();
    check_->Wait();
    check_.reset();
    EndWaitCursor();
    if (CWnd* button = GetDlgItem(IDC_EVALUATE))
        button->EnableWindow(TRUE);
}

void CWizardDlg::OnCheckDone()
{
    // A late or extra notification is ignored when the check was already stopped or has not
    // finished.
    if (!check_ || !check_->Finished())
        return;
    // The outcome has to be read before StopCheck resets check_.
    const audit::CheckOutcome outcome = check_->Wait();
    StopCheck();
    const audit::EvaluationResult result = audit::ConcludeEvaluation(pending_, outcome);
    // The check's message comes first and the trail error second. The result dialog opens in every
    // case, even after either message.
    if (result.message == audit::kMsgCannotCheck)
        ShowMessage(m_hWnd, Text(audit::kMsgCannotCheck), MB_OK | MB_ICONERROR);
    else if (result.message == audit::kMsgInconsistentSince)
        ShowMessage(m_hWnd, tsl::Format(Text(audit::kMsgInconsistentSince), result.messageArgument),
                    MB_OK | MB_ICONERROR);
    if (result.trailError != 0)
        ShowMessage(m_hWnd, tsl::Format(Text(audit::kMsgTrailUnreadable), result.context.trailPath),
                    MB_OK | MB_ICONERROR);
    CResultDlg dialog(run_, result.context, this);
    dialog.DoModal();
}

void CWizardDlg::OnQuit()
{
    // Ending the check first keeps its completion from reaching a dialog that is closing.
    StopCheck();
    run_.settings.placement[audit::kWizardPlacement] = NormalRect(*this);
    audit::SaveSettings(run_.settings);
    EndDialog(IDC_QUIT);
}

void CWizardDlg::OnCancel()
{
    OnQuit();
}

void CWizardDlg::OnOK()
{
    // Enter is "&Auswerten", the default button.
    OnEvaluate();
}

} // namespace audit
