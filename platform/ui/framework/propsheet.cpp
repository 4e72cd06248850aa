/*
 * Builds a tabbed property sheet as a modal dialog over pages it holds but does not own. DoModal
 * builds an extended dialog template in memory, sized for the largest page, with a tab control and
 * OK, Cancel and optional Help buttons. OnInitDialog creates each page once as a child, places it
 * in the tab area and hides it, and Show then reveals one page at a time. Every change of page and
 * every OK first asks the leaving page's OnKillActive, which can keep that page shown.
 */
#include "platform/ui/framework/propsheet.h"

#include "platform/locale.h"
#include "platform/text.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/framework/frame.h"
#include "platform/uibase/resources.h"

#include <algorithm>
#include <optional>

namespace tsl::ui {

namespace {

// An extended dialog template in the platform's byte layout.
class TemplateBytes {
public:
    // Writes a 16-bit value low byte first.
    void Word(unsigned v)
    {
        b_.push_back(BYTE(v & 0xFF));
        b_.push_back(BYTE((v >> 8) & 0xFF));
    }
    void Dword(DWORD v)
    {
        Word(v & 0xFFFF);
        Word(v >> 16);
    }
    // Writes each wchar_t as one 16-bit unit, followed by a terminating zero unit.
    void Text(const std::wstring& s)
    {
        for (wchar_t c : s)
            Word(unsigned(c) & 0xFFFF);
        Word(0);
    }
    // Pads to a 4-byte boundary, because each item of the template must start on one.
    void Align()
    {
        while (b_.size() % 4)
            b_.push_back(0);
    }
    // Writes the help id and extended style (both zero), the style, the rectangle and a DWORD id.
    // The class follows, either as 0xFFFF plus an atom or as a string, then the text, then a zero
    // count of creation data.
    void Item(DWORD style, short x, short y, short cx, short cy, UINT id, unsigned atom, const std::wstring& cls,
              const std::wstring& text)
    {
        Align();
        Dword(0);
        Dword(0);
        Dword(style);
        for (short v : {x, y, cx, cy})
            Word(unsigned(std::uint16_t(v)));
        Dword(id);
        if (atom) {
            Word(0xFFFF);
            Word(atom);
        } else {
            Text(cls);
        }
        Text(text);
        Word(0);
    }
    std::vector<BYTE> b_;
};

} // namespace

// ---------------------------------------------------------------- page

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {}

// A page built from bytes has no template id, so CreatePage uses CreateIndirect for it.
CPropertyPage::CPropertyPage(std::vector<BYTE> templateBytes) : bytes_(std::move(templateBytes)) {}

// Looks for the template in this order: the one the dialog already holds, the given bytes, then
// the RT_DIALOG resource of the template id in m_hInstance. Returns nullopt when that resource is
// empty.
std::optional<DialogTemplate> CPropertyPage::PageTemplate() const
{
    if (const DialogTemplate* t = GetTemplate())
        return *t;
    if (!bytes_.empty())
        return ParseDialogTemplate(bytes_.data(), bytes_.size());
    const auto bytes = ResourceBytes(m_hInstance, MAKEINTRESOURCE(GetTemplateId()), RT_DIALOG);
    if (bytes.empty())
        return std::nullopt;
    return ParseDialogTemplate(bytes.data(), bytes.size());
}

BOOL CPropertyPage::CreatePage(CWnd* sheet)
{
    return bytes_.empty() ? Create(GetTemplateId(), sheet) : CreateIndirect(bytes_.data(), bytes_.size(), sheet);
}

BOOL CPropertyPage::OnSetActive()
{
    return TRUE;
}

// UpdateData(TRUE) validates and stores the controls' data. FALSE keeps this page shown.
BOOL CPropertyPage::OnKillActive()
{
    return UpdateData(TRUE);
}

// A page does not end: the sheet does.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

// The page template's title becomes the tab text; it is empty when there is no template.
std::string CPropertyPage::GetCaption() const
{
    const auto t = PageTemplate();
    return t ? WideToNarrow(t->title) : std::string();
}

// ---------------------------------------------------------------- sheet

CPropertySheet::CPropertySheet(std::string caption, CWnd* parent, UINT selectPage)
    : caption_(std::move(caption)), active_(int(selectPage)), start_(int(selectPage))
{
    m_pParentWnd = parent;
    // By the time this handler runs, the tab has already moved. On a veto it is moved back to
    // active_, while the page itself never changed.
    AddNotify(TCN_SELCHANGE, AFX_IDC_TAB_CONTROL, [this](NMHDR*, LRESULT*) {
        CTabCtrl* tab = GetTabControl();
        const int wanted = tab ? tab->GetCurSel() : active_;
        CPropertyPage* leaving = GetActivePage();
        // A page whose data do not pass stays shown.
        if (leaving && leaving->m_hWnd && !leaving->OnKillActive()) {
            if (tab)
                tab->SetCurSel(active_);
            return;
        }
        Show(wanted);
    });
    // The sheet's Help button is forwarded to the visible page as its own ID_HELP command.
    AddCommand(ID_HELP, [this] {
        if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd)
            page->SendMessage(WM_COMMAND, ID_HELP, 0);
    });
}

// A null page is ignored, and duplicates are not checked.
void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (!page)
        return;
    pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < int(pages_.size()) ? pages_[std::size_t(index)] : nullptr;
}

CTabCtrl* CPropertySheet::GetTabControl() const
{
    return dynamic_cast<CTabCtrl*>(GetDlgItem(int(AFX_IDC_TAB_CONTROL)));
}

// The page size is the largest page template size, but at least 100 by 60 dialog units. For a 200
// by 150 page the sheet is 216 by 198, the tab 208 by 170 at (4, 4), and the buttons sit at y 178.
std::vector<BYTE> CPropertySheet::SheetTemplate() const
{
    short pw = 100, ph = 60;
    std::optional<DialogTemplate> first;
    for (CPropertyPage* p : pages_) {
        const auto t = p->PageTemplate();
        if (!t)
            continue;
        if (!first)
            first = t;
        pw = std::max(pw, t->cx);
        ph = std::max(ph, t->cy);
    }
    const bool help = (m_psh_dwFlags & PSH_HASHELP) != 0;
    const short cx = short(pw + 16), cy = short(ph + 48), by = short(ph + 28);
    TemplateBytes t;
    const DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    // This is the extended header: version 1, then the 0xFFFF signature, help id, extended style,
    // style and item count. After it come the rectangle, no menu, no class, and the caption.
    t.Word(1);
    t.Word(0xFFFF);
    t.Dword(0);
    t.Dword(0);
    t.Dword(style);
    t.Word(help ? 4 : 3);
    for (short v : {short(0), short(0), cx, cy})
        t.Word(unsigned(std::uint16_t(v)));
    t.Word(0);
    t.Word(0);
    t.Text(NarrowToWide(caption_));
    // The pages' font, so that their dialog units are the sheet's.
    t.Word(first && first->hasFont ? first->pointSize : 8);
    t.Word(first && first->hasFont ? first->weight : 400);
    t.b_.push_back(first && first->italic ? 1 : 0);
    t.b_.push_back(first ? first->charset : 1);
    t.Text(first && first->hasFont ? first->typeface : std::wstring(L"MS Shell Dlg"));
    t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, short(pw + 8), short(ph + 20), AFX_IDC_TAB_CONTROL, 0,
           L"SysTabControl32", L"");
    // Right-aligns the 50-wide buttons with 4-unit gaps. With a width of 216 and no Help button, x
    // is 108, so OK spans 108 to 158 and Cancel 162 to 212. With Help, OK starts at 54.
    short x = short(cx - 4 - 50 * (help ? 3 : 2) - 4 * (help ? 2 : 1));
    t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, x, by, 50, 14, IDOK, 0x80, {}, L"OK");
    x = short(x + 54);
    t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, by, 50, 14, IDCANCEL, 0x80, {},
           GetThreadUILanguage() == 1031 ? L"Abbrechen" : L"Cancel");
    if (help) {
        x = short(x + 54);
        t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, by, 50, 14, ID_HELP, 0x80, {},
               GetThreadUILanguage() == 1031 ? L"Hilfe" : L"Help");
    }
    return t.b_;
}

// With no pages, nothing is created and -1 is returned. The template is rebuilt on every run, so
// pages added since the last run count.
INT_PTR CPropertySheet::DoModal()
{
    if (pages_.empty())
        return -1;
    const auto bytes = SheetTemplate();
    if (!InitModalIndirect(bytes.data(), bytes.size(), m_pParentWnd))
        return -1;
    return CDialog::DoModal();
}

BOOL CPropertySheet::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTabCtrl* tab = GetTabControl();
    // Measured in dialog units inside the tab below its row of tabs; a 200 by 150 page gives {8,
    // 20, 208, 170} before MapDialogRect turns it into pixels.
    RECT area{8, 20, 8, 20};
    short pw = 0, ph = 0;
    for (CPropertyPage* p : pages_)
        if (const auto t = p->PageTemplate()) {
            pw = std::max(pw, t->cx);
            ph = std::max(ph, t->cy);
        }
    area.right += pw;
    area.bottom += ph;
    MapDialogRect(&area);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        CPropertyPage* p = pages_[i];
        if (tab)
            tab->InsertItem(int(i), p->GetCaption());
        // Pages are created only once. A page whose creation fails stays without a window, and
        // Show, OK and Cancel skip it.
        if (!p->m_hWnd && p->CreatePage(this))
            p->MoveWindow(area.left, area.top, area.right - area.left, area.bottom - area.top);
        if (p->m_hWnd)
            p->ShowWindow(SW_HIDE);
    }
    // Every run starts at the start page; the page shown last stays readable after the run.
    active_ = -1;
    // The start page is clamped into range: start 5 with 3 pages shows page 2, and a negative
    // start shows page 0.
    Show(std::clamp(start_, 0, std::max(0, GetPageCount() - 1)));
    return TRUE;
}

// An index out of range is ignored. The tab selection is set only when it differs.
void CPropertySheet::Show(int index)
{
    CPropertyPage* page = GetPage(index);
    if (!page)
        return;
    if (CPropertyPage* old = GetActivePage(); old && old != page && old->m_hWnd)
        old->ShowWindow(SW_HIDE);
    active_ = index;
    if (CTabCtrl* tab = GetTabControl(); tab && tab->GetCurSel() != index)
        tab->SetCurSel(index);
    if (page->m_hWnd) {
        page->OnSetActive();
        page->ShowWindow(SW_SHOW);
    }
}

// Before the window exists, this only records the page as both active and start, so the next
// DoModal opens there. Once the window exists, a veto from the leaving page returns FALSE;
// choosing the current page skips that check.
BOOL CPropertySheet::SetActivePage(int index)
{
    if (!GetPage(index))
        return FALSE;
    if (!m_hWnd) {
        active_ = start_ = index;
        return TRUE;
    }
    CPropertyPage* leaving = GetActivePage();
    if (leaving && leaving != GetPage(index) && leaving->m_hWnd && !leaving->OnKillActive())
        return FALSE;
    Show(index);
    return TRUE;
}

// Only the visible page is validated. Then every created page gets OnOK, in the order they were
// added, before the dialog ends.
void CPropertySheet::OnOK()
{
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd && !page->OnKillActive())
        return;
    for (CPropertyPage* p : pages_)
        if (p->m_hWnd)
            p->OnOK();
    EndDialog(IDOK);
}

// Cancel asks no page. Every created page gets OnCancel, and then the dialog ends.
void CPropertySheet::OnCancel()
{
    for (CPropertyPage* p : pages_)
        if (p->m_hWnd)
            p->OnCancel();
    EndDialog(IDCANCEL);
}

} // namespace tsl::ui
