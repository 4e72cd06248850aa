// Dialogs from templates, Enter and Esc routing, data exchange, message boxes.
#include "platform/ui/framework/dialog.h"

#include "platform/locale.h"
#include "platform/text.h"
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/ui/core/wnd_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <limits>

namespace tsl::ui {

namespace {

// A function-local static, built on first use. SetModalHook swaps it, and DoModal copies it before
// each run.
ModalHook& Hook()
{
    static ModalHook hook;
    return hook;
}

MessageBoxResponder& Responder()
{
    static MessageBoxResponder responder;
    return responder;
}

// PRIMARYLANGID keeps the primary part of the thread's UI language. Only that one primary language
// gets the German texts; every other language gets English.
bool German()
{
    return PRIMARYLANGID(GetThreadUILanguage()) == 0x07;
}

// Thrown by CDataExchange::Fail and caught in CDialog::UpdateData, which turns it into FALSE.
struct DataExchangeFailure {};

// The widget of a page made from a WS_CHILD template.
class DialogPage : public QWidget {
public:
    using QWidget::QWidget;
};

// A modal or modeless top-level dialog; Esc and Enter are routed by the layer, not by QDialog.
class DialogWindow : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // Skips QDialog::keyPressEvent, which would reject on Esc and press a default button on Enter.
    // Those keys are handled by CDialog::PreTranslateMessage instead.
    void keyPressEvent(QKeyEvent* e) override { QWidget::keyPressEvent(e); }
};

// Only the BS_PUSHBUTTON and BS_DEFPUSHBUTTON types are at or below BS_DEFPUSHBUTTON. Check boxes,
// radio buttons and group boxes fall outside.
bool IsPushButton(CWnd* w)
{
    return w && w->GetClassName() == "Button" && (w->GetStyle() & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
}

} // namespace

// Returns the previous hook so the caller can restore it. An empty hook turns it off, because
// DoModal tests it before use.
ModalHook SetModalHook(ModalHook hook)
{
    ModalHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder)
{
    MessageBoxResponder old = std::move(Responder());
    Responder() = std::move(responder);
    return old;
}

// ---------------------------------------------------------------------------------------
// CDialog

struct CDialog::Impl {
    // The raw template, either given to InitModalIndirect or CreateIndirect, or read from
    // resources by Load. It is kept so the template can be parsed again after tpl is reset.
    std::vector<BYTE> bytes;
    std::unique_ptr<DialogTemplate> tpl;
    CFont font;
    // Dialog base units in pixels, measured from the dialog font in Build. They are zero before
    // that, so MapDialogRect then yields empty rectangles.
    int baseX = 0;
    int baseY = 0;
    // The id of the first BS_DEFPUSHBUTTON control in template order; zero means there is none.
    UINT defId = 0;
    // Set by EndDialog. It lets DoModal skip exec when OnInitDialog has already ended the dialog,
    // and it stops the modal hook from running.
    bool ended = false;
    // A QPointer, so it reads null once the QDialog has been deleted.
    QPointer<QDialog> dialog;
};

CDialog::CDialog() : m(std::make_unique<Impl>()) {}

// The help id defaults to the template id.
CDialog::CDialog(UINT templateId, CWnd* parent) : m(std::make_unique<Impl>()), m_templateId(templateId)
{
    m_pParentWnd = parent;
    m_nIDHelp = templateId;
}

CDialog::~CDialog()
{
    // The dialog's widget goes with the dialog object.
    if (QWidget* w = WidgetOf(this)) {
        // Unregistered before the delete, so the table never holds an entry for a freed widget.
        WindowTable::Get().Unregister(m_hWnd);
        delete w;
    }
}

const DialogTemplate* CDialog::GetTemplate() const
{
    return m->tpl.get();
}

// Parses at most once: a parsed template returns at once, and resources are read only when no
// bytes were given. Failures are reported on stderr and return false.
bool CDialog::Load()
{
    if (m->tpl)
        return true;
    if (m->bytes.empty()) {
        const auto data = ResourceBytes(m_hInstance, MAKEINTRESOURCE(m_templateId), RT_DIALOG);
        if (data.empty()) {
            std::fprintf(stderr, "dialog template %u not found\n", m_templateId);
            return false;
        }
        m->bytes.assign(data.begin(), data.end());
    }
    std::string error;
    auto parsed = ParseDialogTemplate(m->bytes.data(), m->bytes.size(), &error);
    if (!parsed) {
        std::fprintf(stderr, "dialog template %u: %s\n", m_templateId, error.c_str());
        return false;
    }
    m->tpl = std::make_unique<DialogTemplate>(std::move(*parsed));
    return true;
}

// Stores a copy of the bytes and drops any parsed template, so the next DoModal parses these. It
// builds no window.
BOOL CDialog::InitModalIndirect(const BYTE* data, std::size_t size, CWnd* parent)
{
    if (!data || size == 0)
        return FALSE;
    m->bytes.assign(data, data + size);
    m->tpl.reset();
    m_pParentWnd = parent;
    return TRUE;
}

CSize CDialog::GetBaseUnits() const
{
    return CSize(m->baseX, m->baseY);
}

// A horizontal dialog unit is a quarter of baseX and a vertical one an eighth of baseY. With baseX
// 6 and baseY 13, the rect 0,0,100,50 becomes 0,0,150,81.
void CDialog::MapDialogRect(LPRECT rect) const
{
    if (!rect)
        return;
    rect->left = MulDiv(rect->left, m->baseX, 4);
    rect->right = MulDiv(rect->right, m->baseX, 4);
    rect->top = MulDiv(rect->top, m->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, m->baseY, 8);
}

// Creates the dialog's widget, font and controls from the parsed template, and fills baseX, baseY
// and defId. It neither sends WM_INITDIALOG nor shows a top-level dialog; Create and DoModal do
// that afterwards.
bool CDialog::Build(CWnd* parent, bool modal)
{
    if (!Load())
        return false;
    const DialogTemplate& t = *m->tpl;
    // The dialog font: the template's, else 8-point Tahoma, as the platform's dialog manager.
    const bool hasFont = t.hasFont && (t.style & DS_SETFONT);
    const int points = hasFont ? DialogPointSize(t) : 8;
    const int weight = hasFont && t.weight ? t.weight : FW_NORMAL;
    const std::string face = hasFont ? WideToNarrow(t.typeface) : "Tahoma";
    const int pixels = PointsToPixels(points, GetScreenDpi());
    m->font.CreateFont(-pixels, 0, 0, 0, weight, hasFont && t.italic, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
    // baseY is the font height. baseX is half the average width of the 52 letters, rounded up:
    // letters 312 pixels wide give 312/26 = 12, then (12+1)/2 = 6.
    const QFontMetrics fm(*QtFont(m->font));
    m->baseY = fm.ascent() + fm.descent();
    const int width52 = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    m->baseX = (width52 / 26 + 1) / 2;

    QWidget* parentWidget = WidgetOf(parent);
    const bool child = (t.style & WS_CHILD) != 0;
    QWidget* w = nullptr;
    if (child) {
        w = new DialogPage(parentWidget);
    } else {
        // A parentless top-level dialog is parented to the current modal widget, else to the main
        // window. Centring below then uses that widget.
        if (!parentWidget) {
            if (QWidget* modalNow = QApplication::activeModalWidget())
                parentWidget = modalNow;
            else if (CWnd* main = AfxGetMainWnd())
                parentWidget = WidgetOf(main);
        }
        auto* d = new DialogWindow(parentWidget);
        // CustomizeWindowHint drops Qt's default title-bar buttons. Only the ones that the
        // template's styles ask for are added back.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (t.style & WS_SYSMENU)
            flags |= Qt::WindowCloseButtonHint;
        if (t.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (t.style & WS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
        if (t.exStyle & WS_EX_TOPMOST)
            flags |= Qt::WindowStaysOnTopHint;
        d->setWindowFlags(flags);
        d->setModal(modal);
        m->dialog = d;
        w = d;
    }
    // AttachWidget gives the dialog its handle and table entry. The class, help id and font calls
    // after it depend on that.
    AttachWidget(*this, w, true);
    // The platform's dialog class name, which GetClassName then reports for this window.
    SetClassInfo("#32770", t.style, t.exStyle);
    SetWindowContextHelpId(t.helpId);
    SetFont(&m->font);
    w->setWindowTitle(QString::fromStdWString(t.title));
    w->setProperty("tslText", QString::fromStdWString(t.title));
    w->setProperty("tslTemplateId", int(m_templateId));

    CRect client(0, 0, t.cx, t.cy);
    MapDialogRect(&client);
    if (child) {
        // A page is placed at the template's x,y, mapped the same way as its size. A top-level
        // dialog ignores x,y and is centred instead.
        CRect at(t.x, t.y, t.x, t.y);
        MapDialogRect(&at);
        w->setGeometry(at.left, at.top, client.Width(), client.Height());
    } else {
        w->resize(client.Width(), client.Height());
        // Without WS_THICKFRAME the size is fixed, so the user cannot resize the dialog.
        if (!(t.style & WS_THICKFRAME))
            w->setFixedSize(client.Width(), client.Height());
        // Centred on the owner, or on the primary screen's work area, and then held on the work
        // area it belongs to by the one rule that places every window.
        const std::vector<CRect> areas = WorkAreas();
        // With no parent and no work areas, the dialog centres on a 1024x768 rectangle at the
        // origin. A 300x200 client then starts at 361,283 before KeepOnWorkArea.
        const QRect area = parentWidget    ? parentWidget->window()->frameGeometry()
                           : areas.empty() ? QRect(0, 0, 1024, 768)
                                           : ToQt(areas[0]);
        const QPoint at = area.center() - QPoint(client.Width() / 2, client.Height() / 2);
        const CRect kept = KeepOnWorkArea({at.x(), at.y(), at.x() + client.Width(), at.y() + client.Height()}, areas,
                                          client.Width(), client.Height());
        w->move(kept.left, kept.top);
    }

    // The controls, in template order: that is also the tab order.
    std::vector<QWidget*> tabStops;
    std::vector<std::pair<QLabel*, std::size_t>> mnemonics;
    std::vector<QWidget*> made;
    for (const DialogItemTemplate& item : t.items) {
        CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
        MapDialogRect(&r);
        // Returns null for a class the layer cannot create; the placeholder below takes its place.
        CWnd* control = CreateTemplateControl(item, this, r);
        if (!control) {
            // A class this layer does not have still holds its place and id.
            auto* placeholder = new QWidget(w);
            placeholder->setGeometry(ToQt(r));
            placeholder->setVisible(item.style & WS_VISIBLE);
            // Registered under the item's id, so GetDlgItem and the tab-order code still find this
            // control.
            const HWND h = RegisterControlWidget(placeholder, WideToNarrow(item.className), item.style, item.exStyle,
                                                 item.ControlId());
            control = FromHandle(h);
            control->SetWindowContextHelpId(item.helpId);
        }
        QWidget* cw = WidgetOf(control);
        made.push_back(cw);
        // An icon static names its icon by number; it takes the icon's default size.
        if (const QVariant icon = cw->property("tslIconId"); icon.isValid())
            if (auto* st = dynamic_cast<CStatic*>(control)) {
                const LPCWSTR name = MAKEINTRESOURCE(std::uintptr_t(icon.toInt()));
                const QIcon picture = LoadQtIcon(m_hInstance, name);
                if (!picture.isNull())
                    SetStaticPixmap(*st, picture.pixmap(IconDefaultSize(m_hInstance, name)));
            }
        const std::string cls = control->GetClassName();
        // Statics and group boxes are left out of focus handling. Other controls get Tab focus
        // only with WS_TABSTOP, and click focus otherwise.
        const bool focusable = cls != "Static" && !(cls == "Button" && (item.style & BS_TYPEMASK) == BS_GROUPBOX);
        if (focusable) {
            cw->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            if (item.style & WS_TABSTOP)
                tabStops.push_back(cw);
        }
        // Records the label's position in made, so the buddy search below starts at the control
        // right after it.
        if (auto* label = qobject_cast<QLabel*>(cw); label && label->text().contains(QLatin1Char('&')))
            mnemonics.emplace_back(label, made.size() - 1);
        // The first default push button wins. Later BS_DEFPUSHBUTTON items leave defId unchanged.
        if (cls == "Button" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !m->defId)
            m->defId = UINT(item.ControlId());
    }
    // Chains the tab stops pairwise, in template order.
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1], tabStops[i]);
    // "&" in a static's text jumps to the next control that takes the focus.
    for (auto& [label, index] : mnemonics) {
        // The buddy is the first later control whose focus policy isn't NoFocus, which includes
        // click-only controls. If no such control follows, the label gets no buddy.
        for (std::size_t k = index + 1; k < made.size(); ++k) {
            if (made[k]->focusPolicy() != Qt::NoFocus) {
                label->setBuddy(made[k]);
                break;
            }
        }
    }
    // Only pages are shown here. A top-level dialog is shown by Create or by exec.
    if (child)
        w->setVisible(t.style & WS_VISIBLE);
    m_modal = modal;
    // Cleared so that a rebuilt dialog can run and end again.
    m->ended = false;
    return true;
}

// Fails when a window already exists. A different template id drops the cached bytes and the
// parsed template, so that Load reads the new resource.
BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    if (templateId != m_templateId) {
        m_templateId = templateId;
        m->tpl.reset();
        m->bytes.clear();
    }
    if (!m_nIDHelp)
        m_nIDHelp = templateId;
    m_pParentWnd = parent;
    if (!Build(parent, false))
        return FALSE;
    // WM_INITDIALOG is sent before show, so OnInitDialog fills the controls before the dialog
    // appears.
    SendMessage(WM_INITDIALOG);
    if (!(m->tpl->style & WS_CHILD) && (m->tpl->style & WS_VISIBLE))
        WidgetOf(this)->show();
    return TRUE;
}

// Like Create, but from the caller's bytes: it fails on empty input or when a window already
// exists.
BOOL CDialog::CreateIndirect(const BYTE* data, std::size_t size, CWnd* parent)
{
    if (m_hWnd || !data || size == 0)
        return FALSE;
    m->bytes.assign(data, data + size);
    m->tpl.reset();
    m_pParentWnd = parent;
    if (!Build(parent, false))
        return FALSE;
    SendMessage(WM_INITDIALOG);
    if (!(m->tpl->style & WS_CHILD) && (m->tpl->style & WS_VISIBLE))
        WidgetOf(this)->show();
    return TRUE;
}

// Returns -1 when a window already exists or Build fails. m_result starts at -1, so -1 is also
// returned when no EndDialog set a result.
INT_PTR CDialog::DoModal()
{
    if (m_hWnd)
        return -1;
    if (!Build(m_pParentWnd, true))
        return -1;
    m_result = -1;
    SendMessage(WM_INITDIALOG);
    QPointer<QDialog> d = m->dialog;
    // OnInitDialog may already have called EndDialog; in that case exec is never entered.
    if (d && !m->ended) {
        if (Hook()) {
            // The hook is copied, so a SetModalHook call during this dialog does not change what
            // runs for it.
            ModalHook hook = Hook();
            // The hook runs on the first turn of the dialog's own loop. Using d as the context
            // drops the call if the dialog is gone, and the ended check skips it if the dialog has
            // already ended.
            QTimer::singleShot(0, d, [this, hook] {
                if (!m->ended)
                    hook(*this);
            });
        }
        d->exec();
    }
    const INT_PTR result = m_result;
    // The window is destroyed after each run, so the m_hWnd test above lets the next DoModal build
    // afresh from the kept template.
    if (m_hWnd)
        DestroyWindow();
    m->dialog.clear();
    m_modal = false;
    return result;
}

// closing is set around done or hide, so the layer lets this close through. The entry is looked up
// again afterwards instead of reusing e, so a window that was unregistered meanwhile is not
// touched.
void CDialog::EndDialog(int result)
{
    m_result = result;
    m->ended = true;
    WindowEntry* e = WindowTable::Get().Find(m_hWnd);
    if (e)
        e->closing = true;
    // A modal dialog leaves exec through done. A modeless dialog is only hidden and keeps its
    // window.
    if (m->dialog && m_modal) {
        m->dialog->done(result);
    } else if (QWidget* w = WidgetOf(this)) {
        w->hide();
    }
    if (e = WindowTable::Get().Find(m_hWnd); e)
        e->closing = false;
}

// Writes the members into the controls first. Then the focus goes to the first child in child
// order that is enabled, visible and has WS_TABSTOP.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    // The focus starts on the first control with a tab stop.
    for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() && (c->GetStyle() & WS_VISIBLE)) {
            c->SetFocus();
            break;
        }
    }
    return TRUE;
}

// A failed validation leaves the dialog open; by then Fail has already focused the offending
// control.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnClose()
{
    // The close box is Cancel.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(tsl::ui::GetDlgItem(m_hWnd, IDCANCEL)));
}

void CDialog::DoDataExchange(CDataExchange*) {}

// TRUE reads and validates the controls into the members, and FALSE writes the members to the
// controls. The first failure unwinds out of DoDataExchange, so the exchanges after it are
// skipped.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

// Packs the id in the low word and DC_HASDEFID in the high word. With no default button it returns
// 0, and PreTranslateMessage then falls back to IDOK.
DWORD CDialog::GetDefID() const
{
    if (!m->defId)
        return 0;
    return DWORD(MAKELPARAM(WORD(m->defId), DC_HASDEFID));
}

// An edit also gets all of its text selected, so typing replaces it.
void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control)
        return;
    control->SetFocus();
    if (control->GetClassName() == "Edit")
        control->SendMessage(EM_SETSEL, 0, -1);
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* c = GetDlgItem(id))
        c->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) const
{
    CWnd* c = GetDlgItem(id);
    return c ? c->GetWindowText() : std::string();
}

// stoll must consume the whole text, so "12x" fails. Values must fit an int when signed, or the
// UINT range when unsigned: "-5" unsigned gives 0 and FALSE. Text that is empty or not a number
// throws and lands in the catch.
UINT CDialog::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    const std::string s = GetDlgItemText(id);
    try {
        std::size_t used = 0;
        const long long v = std::stoll(s, &used);
        const bool ok = used == s.size() &&
                        (isSigned ? (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                                  : (v >= 0 && v <= std::numeric_limits<UINT>::max()));
        if (translated)
            *translated = ok;
        return ok ? UINT(v) : 0;
    } catch (...) {
        if (translated)
            *translated = FALSE;
        return 0;
    }
}

void CDialog::CheckDlgButton(int id, UINT check)
{
    if (CWnd* c = GetDlgItem(id))
        c->SendMessage(BM_SETCHECK, check);
}

UINT CDialog::IsDlgButtonChecked(int id) const
{
    CWnd* c = GetDlgItem(id);
    return c ? UINT(c->SendMessage(BM_GETCHECK)) : 0;
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return CWnd::PreTranslateMessage(msg);
    if (QApplication::activePopupWidget())
        return FALSE; // an open list or menu takes its own keys
    // The key's target window, which is not necessarily a child of this dialog.
    CWnd* focus = FromHandle(msg->hwnd);
    // Esc always sends IDCANCEL as a click, whatever has the focus. OnCmdMsg turns that into
    // OnCancel unless a handler takes it first.
    if (msg->wParam == VK_ESCAPE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(tsl::ui::GetDlgItem(m_hWnd, IDCANCEL)));
        return TRUE;
    }
    // Enter: a multi-line edit that wants it keeps it; a focused push button is clicked;
    // otherwise the default button (or IDOK) is.
    if (focus && focus->GetClassName() == "Edit" && (focus->GetStyle() & ES_MULTILINE) &&
        (focus->GetStyle() & ES_WANTRETURN))
        return FALSE;
    // focus != this keeps the dialog itself out, and IsChild limits the check to this dialog's
    // controls. A disabled focused button swallows Enter.
    if (IsPushButton(focus) && focus != this && IsChild(focus)) {
        if (focus->IsWindowEnabled())
            SendMessage(WM_COMMAND, MAKEWPARAM(WORD(focus->GetDlgCtrlID()), BN_CLICKED), LPARAM(focus->m_hWnd));
        return TRUE;
    }
    const DWORD def = GetDefID();
    // Uses the default button's id, or IDOK when the template has none.
    const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    CWnd* button = GetDlgItem(id);
    if (button && !button->IsWindowEnabled())
        return TRUE; // a disabled default button does nothing
    SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button ? button->m_hWnd : nullptr));
    return TRUE;
}

// Handlers found by CWnd::OnCmdMsg come first, so a program's own IDOK or IDCANCEL handler
// replaces OnOK or OnCancel.
BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra)
{
    if (CWnd::OnCmdMsg(id, code, extra))
        return TRUE;
    if (code == CN_COMMAND && id == UINT(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (code == CN_COMMAND && id == UINT(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

// A handler for WM_INITDIALOG found by CWnd::OnWndMsg replaces OnInitDialog, and AskTrackSizes is
// then skipped as well. Otherwise the track sizes are asked after OnInitDialog, when the controls
// exist.
BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_INITDIALOG:
        if (CWnd::OnWndMsg(message, wParam, lParam, result))
            return TRUE;
        *result = OnInitDialog();
        AskTrackSizes(*this);
        return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

// ---------------------------------------------------------------------------------------
// Data exchange

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

// Remembers the control so Fail can focus it. A missing id yields a null handle, and the DDX
// functions then do nothing.
HWND CDataExchange::PrepareCtrl(int id)
{
    m_idLastControl = tsl::ui::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_bEditLastControl = FALSE;
    return m_idLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return m_idLastControl;
}

// Only on save does it focus the last prepared control and select an edit's text. It throws in
// both directions.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate) {
        if (CWnd* c = CWnd::FromHandle(m_idLastControl)) {
            c->SetFocus();
            if (m_bEditLastControl)
                c->SendMessage(EM_SETSEL, 0, -1);
        }
    }
    throw DataExchangeFailure{};
}

// Each mark is replaced only at its first occurrence, and texts without %2 ignore arg2. For
// example, IntegerRange with 1 and 10 gives "Enter an integer between 1 and 10."
std::string GetValidationText(ValidationText which, const std::string& arg1, const std::string& arg2)
{
    const bool de = German();
    std::string s;
    switch (which) {
    case ValidationText::PositiveInteger:
        s = de ? "Geben Sie eine positive ganze Zahl ein." : "Enter a positive integer.";
        break;
    case ValidationText::Integer: s = de ? "Geben Sie eine ganze Zahl ein." : "Enter an integer."; break;
    case ValidationText::MaxChars:
        s = de ? "Geben Sie höchstens %1 Zeichen ein." : "Enter no more than %1 characters.";
        break;
    case ValidationText::IntegerRange:
        s = de ? "Geben Sie eine ganze Zahl zwischen %1 und %2 ein." : "Enter an integer between %1 and %2.";
        break;
    }
    auto put = [&s](const char* mark, const std::string& value) {
        if (auto at = s.find(mark); at != std::string::npos)
            s.replace(at, 2, value);
    };
    put("%1", arg1);
    put("%2", arg2);
    return s;
}

namespace {

// The box is shown before Fail throws, so nothing after a FailWith call runs.
void FailWith(CDataExchange* dx, const std::string& text)
{
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    dx->Fail();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; other whitespace makes the parsers below fail.
std::string Trim(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Takes only digits, so "+5" and "-0" fail. The value is refused as soon as it passes 0xFFFFFFFF,
// which also keeps v from overflowing on long input: "4294967295" parses, "4294967296" fails.
bool ParseUnsigned(const std::string& text, UINT& out)
{
    const std::string s = Trim(text);
    if (s.empty())
        return false;
    unsigned long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = UINT(v);
    return true;
}

// The magnitude may reach 2147483648 so that "-2147483648" parses. "2147483648" passes the loop
// but fails the int range check, and a lone sign fails as empty.
bool ParseSigned(const std::string& text, int& out)
{
    std::string s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    if (s.empty())
        return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > 2147483648ll)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    out = int(v);
    return true;
}

} // namespace

// Strings are copied without validation. A missing control leaves value unchanged.
void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    CWnd* c = CWnd::FromHandle(dx->PrepareEditCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = c->GetWindowText();
    else
        c->SetWindowText(value);
}

namespace {
// A number in an edit: written as decimal, read back through `parse`, refused with `failure`.
template <class T>
void ExchangeNumber(CDataExchange* dx, int id, T& value, bool (*parse)(const std::string&, T&), ValidationText failure)
{
    CWnd* c = CWnd::FromHandle(dx->PrepareEditCtrl(id));
    if (!c)
        return;
    if (!dx->m_bSaveAndValidate) {
        c->SetWindowText(std::to_string(value));
        return;
    }
    T v{};
    if (!parse(c->GetWindowText(), v))
        FailWith(dx, GetValidationText(failure));
    value = v;
}
} // namespace

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    ExchangeNumber(dx, id, value, ParseUnsigned, ValidationText::PositiveInteger);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    ExchangeNumber(dx, id, value, ParseSigned, ValidationText::Integer);
}

// Applies to the control prepared by the preceding DDX call. On load it only sets EM_LIMITTEXT,
// and only on an edit. A negative count is taken as zero, so any non-empty text then fails.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count)
{
    if (!dx->m_bSaveAndValidate) {
        if (CWnd* c = CWnd::FromHandle(dx->m_idLastControl); c && dx->m_bEditLastControl)
            c->SendMessage(EM_LIMITTEXT, WPARAM(count));
        return;
    }
    // Characters, not bytes.
    if (NarrowToWide(value).size() > std::size_t(std::max(count, 0)))
        FailWith(dx, GetValidationText(ValidationText::MaxChars, std::to_string(count)));
}

// Checked only on save; loading never fails.
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(dx, GetValidationText(ValidationText::IntegerRange, std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(dx, GetValidationText(ValidationText::IntegerRange, std::to_string(minimum), std::to_string(maximum)));
}

// On load, values outside 0..2 are reset to 0 in the member itself before being sent. 2 is the
// indeterminate state.
void DDX_Check(CDataExchange* dx, int id, int& value)
{
    CWnd* c = CWnd::FromHandle(dx->PrepareCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        value = int(c->SendMessage(BM_GETCHECK));
    } else {
        if (value < 0 || value > 2)
            value = 0;
        c->SendMessage(BM_SETCHECK, WPARAM(value));
    }
}

// Binds only once: a control object that already has a window is left alone, so repeated
// UpdateData calls don't subclass again.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.m_hWnd)
        return;
    if (!control.SubclassDlgItem(UINT(id), dx->m_pDlgWnd))
        std::fprintf(stderr, "dialog has no control %d to bind\n", id);
}

// ---------------------------------------------------------------------------------------
// Message boxes

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    // A set responder answers every box, and no Qt box is shown.
    if (Responder()) {
        MessageBoxRequest req;
        req.owner = owner;
        req.text = text;
        req.caption = caption;
        req.type = type;
        return Responder()(req);
    }
    const bool de = German();
    QWidget* parent = WidgetOf(owner);
    // Without an owner widget, the box is parented to the current modal widget, else to the active
    // window.
    if (!parent)
        parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(caption.empty() ? QString::fromUtf8(de ? "Fehler" : "Error") : TextToQt(caption));
    box.setText(TextToQt(text));
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice {
        int id;
        const char* de;
        const char* en;
        QMessageBox::ButtonRole role;
    };
    std::vector<Choice> choices;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        choices = {{IDOK, "OK", "OK", QMessageBox::AcceptRole},
                   {IDCANCEL, "Abbrechen", "Cancel", QMessageBox::RejectRole}};
        break;
    case MB_ABORTRETRYIGNORE:
        choices = {{IDABORT, "&Abbrechen", "&Abort", QMessageBox::RejectRole},
                   {IDRETRY, "&Wiederholen", "&Retry", QMessageBox::AcceptRole},
                   {IDIGNORE, "&Ignorieren", "&Ignore", QMessageBox::AcceptRole}};
        break;
    case MB_YESNOCANCEL:
        choices = {{IDYES, "&Ja", "&Yes", QMessageBox::YesRole},
                   {IDNO, "&Nein", "&No", QMessageBox::NoRole},
                   {IDCANCEL, "Abbrechen", "Cancel", QMessageBox::RejectRole}};
        break;
    case MB_YESNO:
        choices = {{IDYES, "&Ja", "&Yes", QMessageBox::YesRole}, {IDNO, "&Nein", "&No", QMessageBox::NoRole}};
        break;
    case MB_RETRYCANCEL:
        choices = {{IDRETRY, "&Wiederholen", "&Retry", QMessageBox::AcceptRole},
                   {IDCANCEL, "Abbrechen", "Cancel", QMessageBox::RejectRole}};
        break;
    default: choices = {{IDOK, "OK", "OK", QMessageBox::AcceptRole}}; break;
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const Choice& c : choices)
        buttons.emplace_back(box.addButton(QString::fromUtf8(de ? c.de : c.en), c.role), c.id);
    // MB_DEFBUTTON3 is tested before MB_DEFBUTTON2. An index past the last button, such as
    // MB_DEFBUTTON3 on MB_YESNO, sets no default.
    const std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons[def].first));
    // Esc answers Cancel or No where the platform would; a single OK is its own escape.
    for (auto& [b, id] : buttons)
        if (id == IDCANCEL || (id == IDNO && (type & MB_TYPEMASK) == MB_YESNO) || buttons.size() == 1)
            box.setEscapeButton(b);
    if (type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // If no listed button was clicked, a plain OK box answers IDOK and every other type answers
    // IDCANCEL.
    for (auto& [b, id] : buttons)
        if (box.clickedButton() == b)
            return id;
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    return tsl::ui::MessageBox(m_hWnd, text, caption, type);
}

// The owner is the active window, else the main window. The caption is the application's name, and
// without an application the empty caption becomes the "Error" title.
int AfxMessageBox(const std::string& text, UINT type, UINT)
{
    CWinApp* app = AfxGetApp();
    CWnd* owner = CWnd::GetActiveWindow();
    if (!owner)
        owner = AfxGetMainWnd();
    return MessageBox(owner ? owner->m_hWnd : nullptr, text, app ? app->m_pszAppName : std::string(), type);
}

} // namespace tsl::ui
