/*
 * Shows an evaluation's trail rows in a report list, exports them to CSV on request, and on quit
 * writes the dialog's normal rectangle and column widths back into the run's settings. The
 * constructor registers the command and message handlers. OnInitDialog then creates the layout,
 * restores the saved position, makes sure a list control exists, sets its columns and row-colour
 * callback, fills it, and sets the period and notice texts. layout_ and list_ stay null until
 * OnInitDialog runs, so handlers that may fire earlier check layout_ first. Enter exports, while
 * Escape or closing quits, so every way out goes through OnQuit.
 */
#include "ResultDlg.h"

#include "Placement.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/uibase/dpi.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/framework/waitcursor.h"
#include "tslTools/tslAuditWizzard/res/resource.h"

namespace audit {

using namespace tsl::ui;

CResultDlg::CResultDlg(AuditRun& run, const audit::EvaluationContext& context, CWnd* parent)
    : CDialog(IDD_RESULT, parent), run_(run), context_(context)
{
    AddCommand(IDC_EXPORT, [this] { OnExport(); });
    AddCommand(IDC_RESULT_QUIT, [this] { OnQuit(); });
    // WM_GETMINMAXINFO can arrive while the window is being created, before OnInitDialog has made
    // layout_, hence the null check.
    AddMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (layout_)
            layout_->TrackSizes(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    });
    // The notice is drawn in red.
    AddMessage(WM_CTLCOLORSTATIC, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        CWnd* notice = GetDlgItem(IDC_NOTICE);
        // Only the notice control gets the red text. Every other static keeps the default colours.
        if (notice && reinterpret_cast<HWND>(lParam) == notice->m_hWnd)
            reinterpret_cast<CDC*>(wParam)->SetTextColor(RGB(204, 0, 0));
        return 0;
    });
}

CResultDlg::~CResultDlg() = default;

// Falls back to 96 when there is no device context or it reports no positive resolution.
int DialogResolution(CWnd& dialog)
{
    CDC* dc = dialog.GetDC();
    const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 0;
    dialog.ReleaseDC(dc);
    return dpi > 0 ? dpi : 96;
}

audit::Rgb CResultDlg::WindowColour() const
{
    const COLORREF c = GetSysColor(COLOR_WINDOW);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

BOOL CResultDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The layout takes the template's size before a saved position changes it.
    layout_ = std::make_unique<LayoutAdapter>(*this, audit::kResultLayout);
    // Placement comes after the layout is built, so the layout's minimum is the template size and
    // not the restored one.
    RestoreNormalRect(*this, run_.settings.placement[audit::kResultPlacement]);

    CWnd* item = GetDlgItem(IDC_LIST);
    list_ = dynamic_cast<CListCtrl*>(item);
    if (!list_) {
        // A template item the layer made as something else: a list in its place.
        RECT r{7, 20, 7 + 446, 20 + 222};
        MapDialogRect(&r);
        if (item) {
            item->GetWindowRect(&r);
            ScreenToClient(&r);
            item->DestroyWindow();
        }
        ownList_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER,
                        r, this, IDC_LIST);
        list_ = &ownList_;
    }
    list_->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    const int dpi = DialogResolution(*this);
    const unsigned headers[4] = {IDS_COLUMN_TIME, IDS_COLUMN_ADDRESS, IDS_COLUMN_USER, IDS_COLUMN_MESSAGE};
    for (int i = 0; i < 4; ++i) {
        // A saved width above 0 wins. Zero or a negative width falls back to the resolution-scaled
        // default, e.g. 150 pixels at 96 dpi becomes 225 at 144 dpi.
        const int width = run_.settings.columns[i] > 0 ? run_.settings.columns[i] : audit::DefaultColumnWidth(i, dpi);
        list_->InsertColumn(i, Text(headers[i]).c_str(), LVCFMT_LEFT, width);
    }
    // The item data written in Fill (1 or 0) marks a row. Row parity and the mark select the
    // colours.
    list_->SetItemColorCallback([this](int row, int, DWORD_PTR marked) {
        const audit::CellColors c = audit::RowColors(static_cast<std::size_t>(row), marked != 0, WindowColour());
        return ListItemColors{RGB(c.text.r, c.text.g, c.text.b), RGB(c.background.r, c.background.g, c.background.b)};
    });
    // The columns have to exist before Fill sets subitem texts in columns 1 to 3.
    Fill();

    SetDlgItemText(IDC_PERIOD, tsl::Format(Text(IDS_PERIOD_TITLE), context_.fromText, context_.toText));
    noticeFont_.CreateFont(tsl::ui::PointsToPixels(audit::kNoticeFontPoints, dpi), 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0,
                           0, 0, "Liberation Sans");
    if (CWnd* notice = GetDlgItem(IDC_NOTICE)) {
        notice->SetFont(&noticeFont_);
        // The warning text is set only when the evaluation found a first inconsistent record.
        // Otherwise the template's text stays.
        if (!context_.firstInconsistent.empty())
            notice->SetWindowText(Text(IDS_NOT_CONSISTENT));
    }
    list_->SetFocus();
    // FALSE because focus was already given to the list explicitly.
    return FALSE;
}

void CResultDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (layout_)
        layout_->Apply();
}

void CResultDlg::Fill()
{
    // FillTrailRows may stop at the row limit. The rows it did return are all shown, and the
    // message comes after the list is filled.
    const audit::TrailRows rows = audit::FillTrailRows(context_);
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const audit::TrailRow& row = rows.rows[i];
        // InsertItem's returned index is used for the data and the subitems, not i.
        const int n = list_->InsertItem(static_cast<int>(i), audit::ScreenText(row.cells[0]).c_str());
        list_->SetItemData(n, row.marked ? 1 : 0);
        for (int c = 1; c < 4; ++c)
            list_->SetItemText(n, c, audit::ScreenText(row.cells[c]).c_str());
    }
    if (rows.limitReached)
        ShowMessage(m_hWnd, Text(IDS_TOO_MANY_ROWS), MB_OK | MB_ICONERROR);
}

void CResultDlg::OnExport()
{
    PickerRequest request;
    request.kind = PickerRequest::SaveFile;
    request.title = Text(IDS_EXPORT_TITLE);
    request.startName = Text(IDS_EXPORT_NAME);
    request.filters = {{Text(IDS_FILTER_CSV), "*.csv"}, {Text(IDS_FILTER_ALL), "*.*"}};
    request.overwritePrompt = true;
    request.parent = m_hWnd;
    const std::optional<std::string> path = RunPicker(request);
    // An empty result means the user cancelled, and nothing is written.
    if (!path)
        return;
    audit::ExportResult result;
    {
        // The wait cursor is scoped to the export alone, so it is gone before the message box
        // appears.
        CWaitCursor wait;
        result = audit::ExportTrailCsv(context_, *path);
    }
    if (result == audit::ExportResult::Done)
        ShowMessage(m_hWnd, Text(IDS_EXPORTED), MB_OK);
    else
        ShowMessage(m_hWnd, Text(IDS_EXPORT_FAILED), MB_OK | MB_ICONERROR);
}

void CResultDlg::OnQuit()
{
    // This only updates the run's settings. The wizard's OnQuit persists them with SaveSettings.
    run_.settings.placement[audit::kResultPlacement] = NormalRect(*this);
    for (int i = 0; i < 4; ++i)
        run_.settings.columns[i] = list_->GetColumnWidth(i);
    EndDialog(IDC_RESULT_QUIT);
}

void CResultDlg::OnCancel()
{
    // Escape and the close command save the placement and widths like the quit button does.
    OnQuit();
}

void CResultDlg::OnOK()
{
    // Enter triggers the export, not closing the dialog.
    OnExport();
}

} // namespace audit
