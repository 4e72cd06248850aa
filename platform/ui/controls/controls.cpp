// The controls over their Qt widgets.
#include "platform/ui/controls/controls_p.h"

#include "platform/text.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/resources.h"
#include "platform/ui/core/wndinternal.h"
#include "platform/ui/resources/resload_p.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace tsl::ui {

namespace {

// A read-only edit is drawn on the dialog's face colour, as the platform draws it, so that
// it does not look like a field to type into.
void ShowReadOnly(QWidget* edit, bool readOnly)
{
    if (!edit)
        return;
    QPalette p = edit->palette();
    const QPalette normal = QApplication::palette(edit);
    p.setColor(QPalette::Base, readOnly ? normal.color(QPalette::Window) : normal.color(QPalette::Base));
    edit->setPalette(p);
}

// The layer's own object of a control kind: it lives as long as its widget.
template <class T>
struct LayerObject : T {
    LayerObject() { this->m_autoDelete = true; }
};

void NotifyParentCommand(HWND h, UINT code)
{
    CWnd* self = CWnd::FromHandle(h);
    CWnd* parent = self ? self->GetParent() : nullptr;
    if (parent)
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(self->GetDlgCtrlID()), WORD(code)), LPARAM(h));
}

LRESULT NotifyParent(HWND h, NMHDR* nm)
{
    CWnd* self = CWnd::FromHandle(h);
    CWnd* parent = self ? self->GetParent() : nullptr;
    if (!parent)
        return 0;
    nm->hwndFrom = h;
    nm->idFrom = UINT_PTR(self->GetDlgCtrlID());
    return parent->SendMessage(WM_NOTIFY, WPARAM(nm->idFrom), reinterpret_cast<LPARAM>(nm));
}

template <class W>
W* As(const CWnd* wnd)
{
    return qobject_cast<W*>(wnd->Widget());
}

// A typing limit that refuses only growing past the limit: text set by the program may be
// longer, and deleting from it stays possible.
class LimitValidator : public QValidator {
public:
    LimitValidator(QLineEdit* edit, int limit) : QValidator(edit), m_limit(limit), m_previous(int(edit->text().size()))
    {
        // The line edit changes its text before asking; the length before the change is kept here.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_previous = int(t.size()); });
    }
    State validate(QString& input, int&) const override
    {
        if (m_limit > 0 && input.size() > m_limit && input.size() > m_previous)
            return Invalid;
        return Acceptable;
    }
    int Limit() const { return m_limit; }

private:
    int m_limit;
    int m_previous;
};

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::function<std::int64_t()>& Clock()
{
    static std::function<std::int64_t()> clock = SteadyMs;
    return clock;
}

std::int64_t Now()
{
    return Clock()();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The tab control's widget: a QTabBar strip over a framed pane.

// The platform makes a tab as wide as its text plus 6 pixels on either side and as high as
// its text plus 3 pixels above and below (at 96 dpi); Qt's styles add much more, so that five
// German tabs would not fit a dialog's strip and its pages would lose their bottom rows.
class PlatformTabSizes : public QProxyStyle {
public:
    PlatformTabSizes(int padding, int vpadding) : m_padding(padding), m_vpadding(vpadding) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 2 * m_padding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type != CT_TabBarTab || !option)
            return out;
        const int high = option->fontMetrics.height() + 2 * m_vpadding;
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        const bool vertical = tab && (tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast ||
                                      tab->shape == QTabBar::TriangularWest || tab->shape == QTabBar::TriangularEast);
        if (vertical)
            out.setWidth(high);
        else
            out.setHeight(high);
        return out;
    }

private:
    int m_padding;
    int m_vpadding;
};

class TabWidget : public QWidget {
public:
    TabWidget(QWidget* parent, DWORD style) : QWidget(parent), m_style(style)
    {
        bar = new QTabBar(this);
        bar->setDrawBase(false);
        bar->setExpanding(false);
        bar->setUsesScrollButtons(true);
        bar->setFocusPolicy(Qt::NoFocus);
        if (style & TCS_VERTICAL)
            bar->setShape((style & TCS_RIGHT) ? QTabBar::RoundedEast : QTabBar::RoundedWest);
        else if (style & TCS_BOTTOM)
            bar->setShape(QTabBar::RoundedSouth);
        bar->installEventFilter(this);
        bar->setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // The style's owner is the strip; the application's style stays underneath.
        auto* sizes = new PlatformTabSizes(CTabCtrl::TabPadding(), CTabCtrl::TabVerticalPadding());
        sizes->setParent(bar);
        bar->setStyle(sizes);
        bar->setElideMode(Qt::ElideNone);
    }

    // The face that stands in for the platform's dialog font is wider than it: where the tabs
    // would not fit, their texts are narrowed just enough (never below three quarters).
    void FitTexts()
    {
        const QFont shown = font();
        const QFontMetrics metrics(shown);
        int texts = 0;
        for (int i = 0; i < bar->count(); ++i)
            texts += metrics.size(Qt::TextShowMnemonic, bar->tabText(i)).width();
        const int room = width() - 2 * CTabCtrl::TabPadding() * bar->count() - 2;
        QFont narrowed = shown;
        if (texts > 0 && room > 0 && texts > room)
            narrowed.setStretch(std::max(75, 100 * room / texts));
        bar->setFont(narrowed);
    }

    void Layout()
    {
        const QSize hint = bar->sizeHint();
        if (m_style & TCS_VERTICAL) {
            const int w = hint.width();
            bar->setGeometry((m_style & TCS_RIGHT) ? width() - w : 0, 0, w, std::min(height(), hint.height()));
        } else {
            const int h = hint.height();
            bar->setGeometry(0, (m_style & TCS_BOTTOM) ? height() - h : 0, std::min(width(), hint.width()), h);
        }
    }

    // A change as a user makes it: TCN_SELCHANGING may refuse, TCN_SELCHANGE follows.
    bool UserSelect(int index)
    {
        if (index < 0 || index >= bar->count() || index == bar->currentIndex())
            return false;
        const HWND h = NearestWindow(this);
        NMHDR nm{};
        nm.code = TCN_SELCHANGING;
        if (NotifyParent(h, &nm) != 0)
            return false;
        {
            const QSignalBlocker block(bar);
            bar->setCurrentIndex(index);
        }
        nm = NMHDR{};
        nm.code = TCN_SELCHANGE;
        NotifyParent(h, &nm);
        return true;
    }

    QTabBar* bar = nullptr;
    std::vector<LPARAM> data;
    HWND tips = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override { Layout(); }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        QRect pane = rect();
        const QRect b = bar->geometry();
        if (m_style & TCS_VERTICAL) {
            if (m_style & TCS_RIGHT)
                pane.setRight(b.left() - 1);
            else
                pane.setLeft(b.right() + 1);
        } else if (m_style & TCS_BOTTOM) {
            pane.setBottom(b.top() - 1);
        } else {
            pane.setTop(b.bottom() + 1);
        }
        opt.rect = pane;
        p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        const int cur = bar->currentIndex();
        if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down)
            UserSelect(cur + 1);
        else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up)
            UserSelect(cur - 1);
        else
            QWidget::keyPressEvent(e);
    }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (obj != bar)
            return false;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() == Qt::LeftButton) {
                const int i = bar->tabAt(me->position().toPoint());
                if (i >= 0)
                    UserSelect(i);
                setFocus(Qt::MouseFocusReason);
            }
            return me->button() == Qt::LeftButton; // the strip never changes tabs by itself
        }
        case QEvent::MouseMove: {
            // The tab control feeds its own tooltip, as the platform's does.
            if (CToolTipCtrl* t = dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(tips))) {
                auto* me = static_cast<QMouseEvent*>(ev);
                const QPoint local = bar->mapTo(this, me->position().toPoint());
                MSG msg;
                msg.hwnd = NearestWindow(this);
                msg.message = WM_MOUSEMOVE;
                msg.lParam = MAKELPARAM(WORD(short(local.x())), WORD(short(local.y())));
                msg.pt = FromQt(me->globalPosition().toPoint());
                t->RelayEvent(&msg);
            }
            return false;
        }
        case QEvent::Wheel: return true;
        default: return false;
        }
    }

private:
    DWORD m_style;
};

// ---------------------------------------------------------------------------------------
// Creation

namespace {

std::string ClassNameOf(const DialogItemTemplate& item)
{
    switch (item.classAtom) {
    case CLASS_BUTTON: return "Button";
    case CLASS_EDIT: return "Edit";
    case CLASS_STATIC: return "Static";
    case CLASS_LISTBOX: return "ListBox";
    case CLASS_SCROLLBAR: return "ScrollBar";
    case CLASS_COMBOBOX: return "ComboBox";
    default: return WideToNarrow(item.className);
    }
}

bool SameClass(const std::string& a, const char* b)
{
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

template <class T>
CWnd* Register(QWidget* w, const std::string& cls, DWORD style, DWORD exStyle, int id)
{
    auto* obj = new LayerObject<T>;
    obj->Attach(w);
    obj->SetClassInfo(cls, style, exStyle);
    obj->SetDlgCtrlID(id);
    return obj;
}

void WireButton(QAbstractButton* b)
{
    QObject::connect(b, &QAbstractButton::clicked, b, [b] { NotifyParentCommand(NearestWindow(b), BN_CLICKED); });
}

// A static asks its parent for its text colour each time it draws, as the platform does
// with WM_CTLCOLORSTATIC.
class StaticLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        const HWND self = NearestWindow(this);
        if (const HWND parent = self ? GetParent(self) : nullptr) {
            const QColor now = palette().color(QPalette::WindowText);
            CDC dc;
            dc.SetTextColor(RGB(BYTE(now.red()), BYTE(now.green()), BYTE(now.blue())));
            SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(self));
            const COLORREF c = dc.GetTextColor();
            const QColor asked(GetRValue(c), GetGValue(c), GetBValue(c));
            if (asked != now) {
                QPalette p = palette();
                p.setColor(QPalette::WindowText, asked);
                setPalette(p);
            }
        }
        QLabel::paintEvent(e);
    }
};

QWidget* MakeStatic(QWidget* parent, DWORD style, const QString& text)
{
    const DWORD kind = style & SS_TYPEMASK;
    switch (kind) {
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow(kind == SS_ETCHEDFRAME ? QFrame::Sunken : QFrame::Plain);
        return f;
    }
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT: {
        auto* f = new QFrame(parent);
        f->setFrameShape(kind == SS_ETCHEDHORZ ? QFrame::HLine : QFrame::VLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    }
    default: {
        auto* l = new StaticLabel(parent);
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment a = Qt::AlignTop;
        if (kind == SS_CENTER)
            a |= Qt::AlignHCenter;
        else if (kind == SS_RIGHT)
            a |= Qt::AlignRight;
        else
            a |= Qt::AlignLeft;
        if (kind == SS_ICON || (style & SS_CENTERIMAGE))
            a = Qt::AlignCenter;
        l->setAlignment(a);
        l->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
        if (style & SS_SUNKEN) {
            l->setFrameShape(QFrame::Panel);
            l->setFrameShadow(QFrame::Sunken);
        }
        if (kind != SS_ICON)
            l->setText(text);
        return l;
    }
    }
}

} // namespace

HWND RegisterControlWidget(QWidget* widget, const std::string& className, DWORD style, DWORD exStyle, int id)
{
    return Register<CWnd>(widget, className, style, exStyle, id)->m_hWnd;
}

CWnd* CreateControl(const std::string& cls, DWORD style, DWORD exStyle, int id, const std::string& text, CWnd* parent,
                    const RECT& rect)
{
    QWidget* pw = parent ? parent->Widget() : nullptr;
    if (!pw)
        return nullptr;
    const QString qtext = TextToQt(text);
    QWidget* w = nullptr;
    CWnd* obj = nullptr;
    if (SameClass(cls, "Button")) {
        const DWORD kind = style & BS_TYPEMASK;
        if (kind == BS_GROUPBOX) {
            auto* g = new QGroupBox(qtext, pw);
            g->setFocusPolicy(Qt::NoFocus);
            w = g;
        } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE) {
            auto* c = new QCheckBox(qtext, pw);
            c->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
            WireButton(c);
            w = c;
        } else if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) {
            auto* r = new QRadioButton(qtext, pw);
            WireButton(r);
            w = r;
        } else {
            auto* b = new QPushButton(qtext, pw);
            b->setAutoDefault(false); // Enter is routed by the dialog, not by Qt
            b->setDefault(kind == BS_DEFPUSHBUTTON);
            WireButton(b);
            w = b;
        }
        obj = Register<CButton>(w, "Button", style, exStyle, id);
    } else if (SameClass(cls, "Edit")) {
        if (style & ES_MULTILINE) {
            auto* e = new QPlainTextEdit(pw);
            e->setPlainText(qtext);
            e->setReadOnly(style & ES_READONLY);
            ShowReadOnly(e, style & ES_READONLY);
            e->setTabChangesFocus(true);
            w = e;
            QObject::connect(e, &QPlainTextEdit::textChanged, e,
                             [e] { NotifyParentCommand(NearestWindow(e), EN_CHANGE); });
        } else {
            auto* e = new QLineEdit(qtext, pw);
            e->setReadOnly(style & ES_READONLY);
            ShowReadOnly(e, style & ES_READONLY);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            if (style & ES_CENTER)
                e->setAlignment(Qt::AlignHCenter);
            else if (style & ES_RIGHT)
                e->setAlignment(Qt::AlignRight);
            e->setFrame(true);
            w = e;
            QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyParentCommand(NearestWindow(e), EN_CHANGE); });
        }
        obj = Register<CEdit>(w, "Edit", style, exStyle, id);
    } else if (SameClass(cls, "Static")) {
        w = MakeStatic(pw, style, qtext);
        obj = Register<CStatic>(w, "Static", style, exStyle, id);
        w->setProperty("tslText", QString::fromStdString(text));
    } else if (SameClass(cls, "ComboBox")) {
        auto* c = new QComboBox(pw);
        const DWORD kind = style & 0x3;
        c->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(std::max(4, int((rect.bottom - rect.top) / std::max(1, c->fontMetrics().height())) - 1));
        QObject::connect(c, qOverload<int>(&QComboBox::activated), c,
                         [c](int) { NotifyParentCommand(NearestWindow(c), CBN_SELCHANGE); });
        w = c;
        obj = Register<CComboBox>(w, "ComboBox", style, exStyle, id);
    } else if (SameClass(cls, "SysTabControl32")) {
        auto* t = new TabWidget(pw, style);
        w = t;
        obj = Register<CTabCtrl>(w, "SysTabControl32", style, exStyle, id);
    } else if (SameClass(cls, "SysDateTimePick32")) {
        auto* d = new QDateEdit(pw);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        QObject::connect(d, &QDateEdit::dateChanged, d, [d](QDate) {
            NMHDR nm{};
            nm.code = DTN_DATETIMECHANGE;
            NotifyParent(NearestWindow(d), &nm);
        });
        w = d;
        obj = Register<CDateTimeCtrl>(w, "SysDateTimePick32", style, exStyle, id);
    } else {
        return nullptr;
    }
    w->setProperty("tslText", QString::fromStdString(text));
    int height = rect.bottom - rect.top;
    if (qobject_cast<QComboBox*>(w))
        height = w->sizeHint().height(); // the template's height is the dropped-down list's
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, height);
    w->setVisible(style & WS_VISIBLE);
    w->setEnabled(!(style & WS_DISABLED));
    return obj;
}

namespace {
std::map<std::string, ControlFactory>& Factories()
{
    static std::map<std::string, ControlFactory> factories;
    return factories;
}

std::string Upper(const std::string& s)
{
    return QString::fromStdString(s).toUpper().toStdString();
}
} // namespace

void RegisterControlClass(const std::string& className, ControlFactory factory)
{
    Factories()[Upper(className)] = std::move(factory);
}

LRESULT SendControlNotify(CWnd& control, const std::function<LRESULT(NMHDR& hdr)>& sink, UINT code, NMHDR& hdr)
{
    hdr.code = code;
    hdr.hwndFrom = control.m_hWnd;
    hdr.idFrom = UINT_PTR(control.GetDlgCtrlID());
    if (sink)
        return sink(hdr);
    CWnd* parent = control.GetParent();
    return parent ? parent->SendMessage(WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr)) : 0;
}

void RequestControlContextMenu(CWnd& control, const std::function<void(POINT screen)>& handler, POINT screen)
{
    if (handler)
        handler(screen);
    else
        control.SendMessage(WM_CONTEXTMENU, WPARAM(control.m_hWnd),
                            MAKELPARAM(WORD(short(screen.x)), WORD(short(screen.y))));
}

CWnd* CreateTemplateControl(const DialogItemTemplate& item, CWnd* parent, const RECT& rect)
{
    if (auto it = Factories().find(Upper(ClassNameOf(item))); it != Factories().end()) {
        CWnd* made = it->second(item, parent, rect);
        if (made) {
            made->SetWindowContextHelpId(item.helpId);
            made->Widget()->setVisible(item.style & WS_VISIBLE);
            made->Widget()->setEnabled(!(item.style & WS_DISABLED));
        }
        return made;
    }
    const std::string text = item.titleIsOrdinal ? std::string() : WideToNarrow(item.title);
    CWnd* obj = CreateControl(ClassNameOf(item), item.style, item.exStyle, item.ControlId(), text, parent, rect);
    if (!obj)
        return nullptr;
    obj->SetWindowContextHelpId(item.helpId);
    if (item.titleIsOrdinal && ClassNameOf(item) == "Static" && (item.style & SS_TYPEMASK) == SS_ICON)
        obj->Widget()->setProperty("tslIconId", int(item.titleOrdinal));
    return obj;
}

// ---------------------------------------------------------------------------------------
// CButton

int CButton::GetCheck() const
{
    auto* b = As<QAbstractButton>(this);
    if (!b || !b->isCheckable())
        return BST_UNCHECKED;
    if (auto* c = qobject_cast<QCheckBox*>(b))
        return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
               : c->checkState() == Qt::Checked        ? BST_CHECKED
                                                       : BST_UNCHECKED;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check)
{
    if (auto* c = As<QCheckBox>(this)) {
        if (check == BST_INDETERMINATE) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setCheckState(check == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
        }
    } else if (auto* r = As<QRadioButton>(this)) {
        r->setChecked(check == BST_CHECKED);
    }
}

void CButton::SetShield(BOOL on)
{
    auto* b = As<QAbstractButton>(this);
    if (!b)
        return;
    b->setProperty("tslShield", bool(on));
    const int size = std::max(12, b->fontMetrics().height());
    b->setIcon(on ? QIcon(ShieldPixmap(size)) : QIcon());
    b->setIconSize(QSize(size, size));
}

BOOL CButton::GetShield() const
{
    auto* b = As<QAbstractButton>(this);
    return b && b->property("tslShield").toBool();
}

void CButton::Click()
{
    if (auto* b = As<QAbstractButton>(this); b && b->isEnabled())
        b->click();
}

BOOL CButton::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case BM_GETCHECK: *result = GetCheck(); return TRUE;
    case BM_SETCHECK:
        SetCheck(int(wParam));
        *result = 0;
        return TRUE;
    case BM_CLICK:
        Click();
        *result = 0;
        return TRUE;
    case BCM_SETSHIELD:
        SetShield(BOOL(lParam));
        *result = 1;
        return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

QPixmap ShieldPixmap(int size)
{
    // A shield in four quarters, blue and yellow, drawn here so that no platform art is needed.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.92, s * 0.2);
    shield.cubicTo(s * 0.92, s * 0.62, s * 0.75, s * 0.85, s * 0.5, s * 0.97);
    shield.cubicTo(s * 0.25, s * 0.85, s * 0.08, s * 0.62, s * 0.08, s * 0.2);
    shield.closeSubpath();
    p.setClipPath(shield);
    const QColor blue(0x1F, 0x5F, 0xBF), yellow(0xF2, 0xC2, 0x1B);
    p.fillRect(QRectF(0, 0, s / 2, s / 2), blue);
    p.fillRect(QRectF(s / 2, 0, s / 2, s / 2), yellow);
    p.fillRect(QRectF(0, s / 2, s / 2, s / 2), yellow);
    p.fillRect(QRectF(s / 2, s / 2, s / 2, s / 2), blue);
    p.setClipping(false);
    p.setPen(QPen(QColor(0x20, 0x20, 0x40), std::max(1.0, s / 16)));
    p.drawPath(shield);
    return pm;
}

// ---------------------------------------------------------------------------------------
// CEdit

void CEdit::LimitText(int chars)
{
    if (auto* e = As<QLineEdit>(this))
        e->setValidator(chars > 0 ? new LimitValidator(e, chars) : nullptr);
}

UINT CEdit::GetLimitText() const
{
    auto* e = As<QLineEdit>(this);
    auto* v = e ? dynamic_cast<const LimitValidator*>(e->validator()) : nullptr;
    return v ? UINT(v->Limit()) : 30000u;
}

void CEdit::SetSel(int start, int end, BOOL)
{
    if (auto* e = As<QLineEdit>(this)) {
        if (start == 0 && end == -1)
            e->selectAll();
        else if (start == -1)
            e->deselect();
        else
            e->setSelection(start, (end < 0 ? int(e->text().size()) : end) - start);
    } else if (auto* p = As<QPlainTextEdit>(this)) {
        if (start == 0 && end == -1)
            p->selectAll();
    }
}

void CEdit::OnContextMenu(CWnd*, CPoint)
{
    ContextMenuToWidget();
}

BOOL CEdit::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case EM_LIMITTEXT:
        LimitText(int(wParam));
        *result = 0;
        return TRUE;
    case EM_SETSEL:
        SetSel(int(wParam), int(lParam));
        *result = 0;
        return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

// ---------------------------------------------------------------------------------------
// CStatic

BOOL CStatic::Create(const std::string& text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    CWnd* made = CreateControl("Static", style, 0, int(id == 0xFFFF ? -1 : int(id)), text, parent, rect);
    return made && SubclassWindow(made->m_hWnd);
}

HICON CStatic::SetIcon(HICON icon)
{
    const HICON old = m_icon;
    m_icon = icon;
    // The resource's first picture is the icon's default size.
    const QIcon picture = IconPicture(icon);
    const QList<QSize> sizes = picture.availableSizes();
    SetStaticPixmap(*this, sizes.isEmpty() ? QPixmap() : picture.pixmap(sizes.front()));
    return old;
}

void SetStaticPixmap(CStatic& control, const QPixmap& pixmap)
{
    auto* l = As<QLabel>(&control);
    if (!l)
        return;
    l->setPixmap(pixmap);
    const DWORD style = control.GetStyle();
    if (!pixmap.isNull() && (style & SS_TYPEMASK) == SS_ICON && !(style & SS_CENTERIMAGE))
        l->resize(pixmap.size());
}

bool CStatic::HasIcon() const
{
    auto* l = As<QLabel>(this);
    return l && !l->pixmap().isNull();
}

// ---------------------------------------------------------------------------------------
// CComboBox

int CComboBox::AddString(const std::string& text)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    int at = c->count();
    if (GetStyle() & CBS_SORT) {
        const QString q = QString::fromStdString(text);
        at = 0;
        while (at < c->count() && c->itemText(at).compare(q, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    const QSignalBlocker block(c);
    const int before = c->currentIndex();
    c->insertItem(at, QString::fromStdString(text));
    if (before < 0)
        c->setCurrentIndex(-1); // adding never selects, as on the platform
    return at;
}

int CComboBox::GetCurSel() const
{
    auto* c = As<QComboBox>(this);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    const QSignalBlocker block(c);
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

namespace {
int FindItem(const QComboBox* c, int startAfter, const QString& what, bool exact)
{
    const int n = c->count();
    if (n == 0)
        return CB_ERR;
    if (startAfter < -1 || startAfter >= n)
        startAfter = -1;
    // From the item after `startAfter` to the end, then from the top round to `startAfter`.
    for (int k = 1; k <= n; ++k) {
        const int i = (startAfter + k) % n;
        const QString t = c->itemText(i);
        const bool hit = exact ? t.compare(what, Qt::CaseInsensitive) == 0 : t.startsWith(what, Qt::CaseInsensitive);
        if (hit)
            return i;
    }
    return CB_ERR;
}
} // namespace

int CComboBox::FindString(int startAfter, const std::string& prefix) const
{
    auto* c = As<QComboBox>(this);
    return c ? FindItem(c, startAfter, QString::fromStdString(prefix), false) : CB_ERR;
}

int CComboBox::FindStringExact(int startAfter, const std::string& text) const
{
    auto* c = As<QComboBox>(this);
    return c ? FindItem(c, startAfter, QString::fromStdString(text), true) : CB_ERR;
}

int CComboBox::GetLBText(int index, std::string& text) const
{
    auto* c = As<QComboBox>(this);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    text = c->itemText(index).toStdString();
    return int(text.size());
}

std::string CComboBox::GetLBText(int index) const
{
    std::string s;
    GetLBText(index, s);
    return s;
}

// ---------------------------------------------------------------------------------------
// CTabCtrl

namespace {
TabWidget* Tabs(const CWnd* w)
{
    return dynamic_cast<TabWidget*>(w->Widget());
}

void SyncTabTools(CTabCtrl* tab)
{
    TabWidget* t = Tabs(tab);
    auto* tips = t ? dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(t->tips)) : nullptr;
    if (!tips)
        return;
    tips->DelToolsOf(tab);
    for (int i = 0; i < t->bar->count(); ++i) {
        CRect r;
        tab->GetItemRect(i, &r);
        tips->AddTool(tab, LPSTR_TEXTCALLBACK, &r, UINT_PTR(i));
    }
}
} // namespace

int CTabCtrl::TabPadding()
{
    return (6 * GetScreenDpi() + 48) / 96;
}

int CTabCtrl::TabVerticalPadding()
{
    return (3 * GetScreenDpi() + 48) / 96;
}

LONG CTabCtrl::InsertItem(int index, const std::string& text, LPARAM lParam)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0)
        return -1;
    const int at = std::min(index, t->bar->count());
    {
        const QSignalBlocker block(t->bar);
        const int cur = t->bar->currentIndex();
        t->bar->insertTab(at, TextToQt(text));
        // The first tab becomes current; later insertions keep the current one.
        if (cur >= 0)
            t->bar->setCurrentIndex(at <= cur ? cur + 1 : cur);
    }
    t->data.insert(t->data.begin() + at, lParam);
    t->FitTexts();
    t->Layout();
    SyncTabTools(this);
    return at;
}

BOOL CTabCtrl::DeleteItem(int index)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return FALSE;
    {
        const QSignalBlocker block(t->bar);
        t->bar->removeTab(index);
    }
    t->data.erase(t->data.begin() + index);
    t->Layout();
    SyncTabTools(this);
    return TRUE;
}

BOOL CTabCtrl::GetItem(int index, TCITEM* item) const
{
    TabWidget* t = Tabs(this);
    if (!t || !item || index < 0 || index >= t->bar->count())
        return FALSE;
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const std::string s = t->bar->tabText(index).toStdString();
        const std::size_t n = std::min(s.size(), std::size_t(item->cchTextMax - 1));
        s.copy(item->pszText, n);
        item->pszText[n] = '\0';
    }
    if (item->mask & TCIF_PARAM)
        item->lParam = t->data[std::size_t(index)];
    return TRUE;
}

int CTabCtrl::GetItemCount() const
{
    TabWidget* t = Tabs(this);
    return t ? t->bar->count() : 0;
}

int CTabCtrl::GetCurSel() const
{
    TabWidget* t = Tabs(this);
    return t ? t->bar->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int index)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return -1;
    const int old = t->bar->currentIndex();
    const QSignalBlocker block(t->bar);
    t->bar->setCurrentIndex(index);
    return old;
}

BOOL CTabCtrl::GetItemRect(int index, LPRECT rect) const
{
    TabWidget* t = Tabs(this);
    if (!t || !rect || index < 0 || index >= t->bar->count())
        return FALSE;
    const QRect r = t->bar->tabRect(index).translated(t->bar->pos());
    *rect = FromQt(r);
    return TRUE;
}

int CTabCtrl::GetRowCount() const
{
    return GetItemCount() > 0 ? 1 : 0;
}

int CTabCtrl::HitTest(TCHITTESTINFO* info) const
{
    TabWidget* t = Tabs(this);
    if (!t || !info)
        return -1;
    const QPoint p = ToQt(info->pt) - t->bar->pos();
    const int i = t->bar->rect().contains(p) ? t->bar->tabAt(p) : -1;
    info->flags = i >= 0 ? TCHT_ONITEMLABEL : TCHT_NOWHERE;
    return i;
}

void CTabCtrl::SetToolTips(CToolTipCtrl* tips)
{
    if (TabWidget* t = Tabs(this)) {
        t->tips = tips ? tips->m_hWnd : nullptr;
        SyncTabTools(this);
    }
}

CToolTipCtrl* CTabCtrl::GetToolTips() const
{
    TabWidget* t = Tabs(this);
    return t ? dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(t->tips)) : nullptr;
}

BOOL CTabCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm && nm->code == TTN_NEEDTEXT) {
        // The tabs' tooltip text is the parent's to give.
        if (CWnd* p = GetParent()) {
            *result = p->SendMessage(WM_NOTIFY, wParam, lParam);
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

BOOL CTabCtrl::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case TCM_HITTEST: *result = HitTest(reinterpret_cast<TCHITTESTINFO*>(lParam)); return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

bool CTabCtrl::UserSelect(int index)
{
    TabWidget* t = Tabs(this);
    return t && t->UserSelect(index);
}

// ---------------------------------------------------------------------------------------
// CToolTipCtrl

struct CToolTipCtrl::Impl {
    struct Tool {
        HWND owner = nullptr; // receives TTN_NEEDTEXT; for a window tool its parent
        UINT_PTR id = 0;      // for a window tool the window's handle
        bool isWindow = false;
        CRect rect;
        bool callback = true;
        std::string text;
    };
    std::vector<Tool> tools;
    QLabel* label = nullptr;
    QTimer timer;
    bool active = true;
    int maxWidth = -1;
    int initial = 500;
    int autopop = 5000;
    int reshow = 100;
    int current = -1;
    bool shown = false;
    bool suppressed = false;
    bool everShown = false;
    std::int64_t since = 0;
    std::int64_t shownAt = 0;
    std::int64_t hiddenAt = -1000000;
    int delay = 500;
    CPoint pt;

    int Find(const MSG& msg) const
    {
        const CPoint local(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const Tool& t = tools[i];
            if (t.isWindow ? reinterpret_cast<HWND>(t.id) == msg.hwnd : (t.owner == msg.hwnd && t.rect.PtInRect(local)))
                return int(i);
        }
        return -1;
    }

    void Hide(std::int64_t now)
    {
        if (shown) {
            label->hide();
            hiddenAt = now;
        }
        shown = false;
    }
};

CToolTipCtrl::CToolTipCtrl() : m(std::make_unique<Impl>())
{
    m->timer.setSingleShot(true);
    QObject::connect(&m->timer, &QTimer::timeout, [this] { Tick(); });
}

CToolTipCtrl::~CToolTipCtrl() = default;

std::function<std::int64_t()> CToolTipCtrl::SetClock(std::function<std::int64_t()> clock)
{
    return std::exchange(Clock(), clock ? std::move(clock) : SteadyMs);
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD)
{
    if (m_hWnd)
        return FALSE;
    auto* label = new QLabel(parent ? parent->Widget() : nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::ToolTipText);
    label->setBackgroundRole(QPalette::ToolTipBase);
    label->setAutoFillBackground(true);
    label->setFrameShape(QFrame::Box);
    label->setMargin(2);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    m->label = label;
    Attach(label, true);
    SetClassInfo("tooltips_class32", WS_POPUP, WS_EX_TOOLWINDOW);
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCSTR text, LPCRECT rect, UINT_PTR id)
{
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    Impl::Tool t;
    if (!rect && id == 0) {
        t.isWindow = true;
        t.id = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
        CWnd* p = wnd->GetParent();
        t.owner = p ? p->m_hWnd : wnd->m_hWnd;
    } else {
        t.owner = wnd->m_hWnd;
        t.id = id;
        if (rect)
            t.rect = *rect;
    }
    t.callback = text == LPSTR_TEXTCALLBACK;
    if (!t.callback && text)
        t.text = text;
    DelTool(wnd, t.isWindow ? 0 : id);
    m->tools.push_back(std::move(t));
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const std::string& text, LPCRECT rect, UINT_PTR id)
{
    return AddTool(wnd, text.c_str(), rect, id);
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id)
{
    if (!wnd)
        return;
    const HWND h = wnd->m_hWnd;
    auto& tools = m->tools;
    for (std::size_t i = 0; i < tools.size();) {
        const auto& t = tools[i];
        const bool match = t.isWindow ? (id == 0 && reinterpret_cast<HWND>(t.id) == h) : (t.owner == h && t.id == id);
        if (match) {
            if (m->current == int(i)) {
                m->Hide(Now());
                m->current = -1;
            } else if (m->current > int(i)) {
                --m->current;
            }
            tools.erase(tools.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

void CToolTipCtrl::DelToolsOf(CWnd* wnd)
{
    if (!wnd)
        return;
    m->Hide(Now());
    m->current = -1;
    std::erase_if(m->tools, [h = wnd->m_hWnd](const Impl::Tool& t) { return !t.isWindow && t.owner == h; });
}

int CToolTipCtrl::GetToolCount() const
{
    return int(m->tools.size());
}

int CToolTipCtrl::SetMaxTipWidth(int width)
{
    const int old = m->maxWidth;
    m->maxWidth = width;
    return old;
}

void CToolTipCtrl::SetDelayTime(DWORD which, int ms)
{
    switch (which) {
    case TTDT_AUTOMATIC:
        // One value sets all three in the platform's proportions.
        m->initial = ms < 0 ? 500 : ms;
        m->autopop = m->initial * 10;
        m->reshow = m->initial / 5;
        break;
    case TTDT_INITIAL: m->initial = ms; break;
    case TTDT_AUTOPOP: m->autopop = ms; break;
    case TTDT_RESHOW: m->reshow = ms; break;
    default: break;
    }
}

void CToolTipCtrl::SetMargin(LPRECT rect)
{
    if (m->label && rect)
        m->label->setContentsMargins(rect->left, rect->top, rect->right, rect->bottom);
}

void CToolTipCtrl::SetTipFont(CFont* font)
{
    if (m->label && font && font->QtFont())
        m->label->setFont(*font->QtFont());
}

void CToolTipCtrl::Activate(BOOL active)
{
    m->active = active != FALSE;
    if (!m->active)
        m->Hide(Now());
}

void CToolTipCtrl::RelayEvent(MSG* msg)
{
    if (!msg || !m->label)
        return;
    const std::int64_t now = Now();
    switch (msg->message) {
    case WM_MOUSEMOVE: {
        const int tool = m->Find(*msg);
        if (tool != m->current) {
            const bool wasShown = m->shown;
            m->Hide(now);
            m->current = tool;
            m->suppressed = false;
            m->since = now;
            // Moving from one tip to the next shows the next one sooner.
            m->delay = (wasShown || now - m->hiddenAt < m->reshow) && m->everShown ? m->reshow : m->initial;
        }
        if (!m->shown)
            m->pt = CPoint(msg->pt);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // A click or key ends the tip until the mouse reaches another tool.
        m->Hide(now);
        m->suppressed = true;
        break;
    default: return;
    }
    Tick();
}

void CToolTipCtrl::Tick()
{
    if (!m->label)
        return;
    const std::int64_t now = Now();
    if (!m->active || m->current < 0 || m->current >= int(m->tools.size())) {
        m->Hide(now);
        return;
    }
    if (m->shown) {
        if (now - m->shownAt >= m->autopop) {
            m->Hide(now);
            m->suppressed = true;
        } else {
            m->timer.start(int(m->autopop - (now - m->shownAt)));
        }
        return;
    }
    if (m->suppressed)
        return;
    if (now - m->since < m->delay) {
        m->timer.start(int(m->delay - (now - m->since)));
        return;
    }
    const Impl::Tool tool = m->tools[std::size_t(m->current)];
    std::string text = tool.text;
    if (tool.callback) {
        NMTTDISPINFO di;
        di.hdr.hwndFrom = m_hWnd;
        di.hdr.idFrom = tool.id;
        di.hdr.code = TTN_NEEDTEXT;
        di.uFlags = tool.isWindow ? TTF_IDISHWND : 0;
        di.lpszText = di.szText;
        tsl::ui::SendMessage(tool.owner, WM_NOTIFY, WPARAM(tool.id), reinterpret_cast<LPARAM>(&di));
        const auto raw = reinterpret_cast<std::uintptr_t>(di.lpszText);
        if (di.hinst && raw != 0 && raw < 0x10000)
            text = LoadStringNarrow(static_cast<HINSTANCE>(di.hinst), UINT(raw));
        else if (di.lpszText)
            text = di.lpszText;
    }
    if (text.empty() || !m->label)
        return;
    QLabel* l = m->label;
    l->setText(TextToQt(text));
    l->setWordWrap(false);
    l->adjustSize();
    if (m->maxWidth > 0 && l->width() > m->maxWidth) {
        l->setWordWrap(true);
        l->setFixedWidth(m->maxWidth);
        l->setFixedHeight(l->heightForWidth(m->maxWidth));
    } else {
        l->setMinimumSize(0, 0);
        l->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        l->adjustSize();
    }
    // Below the pointer, as the platform places it.
    l->move(m->pt.x, m->pt.y + 20);
    l->show();
    l->raise();
    m->shown = true;
    m->everShown = true;
    m->shownAt = now;
    m->timer.start(std::max(1, m->autopop));
}

bool CToolTipCtrl::IsTipVisible() const
{
    return m->shown && m->label && m->label->isVisible();
}

std::string CToolTipCtrl::TipText() const
{
    return m->label ? m->label->text().toStdString() : std::string();
}

CPoint CToolTipCtrl::TipPosition() const
{
    return m->label ? FromQt(m->label->pos()) : CPoint();
}

// ---------------------------------------------------------------------------------------
// CDateTimeCtrl

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const
{
    auto* d = As<QDateEdit>(this);
    if (!d || !time)
        return DWORD(-1);
    const QDate date = d->date();
    *time = SYSTEMTIME{};
    time->wYear = WORD(date.year());
    time->wMonth = WORD(date.month());
    time->wDay = WORD(date.day());
    time->wDayOfWeek = WORD(date.dayOfWeek() % 7);
    return 0; // GDT_VALID
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time)
{
    auto* d = As<QDateEdit>(this);
    if (!d || !time)
        return FALSE;
    const QDate date(time->wYear, time->wMonth, time->wDay);
    if (!date.isValid())
        return FALSE;
    d->setDate(date);
    return TRUE;
}

} // namespace tsl::ui
