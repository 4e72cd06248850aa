// Controls made by class name and from dialog templates, and the notifications they share.
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/controls/tabs_p.h"
#include "platform/text.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/qtbridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <map>
#include <utility>

namespace tsl::ui {

namespace {

// The layer's own object of a control kind: it lives as long as its widget.
template <class T>
struct LayerObject : T {
    // The flag is set at construction, before Register attaches the widget.
    LayerObject() { this->m_autoDelete = true; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

namespace {

std::string ClassNameOf(const DialogItemTemplate& item)
{
    // Templates name the predefined classes by atom, and each atom becomes its class name. Any
    // other item uses its own wide class name text, converted to narrow.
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
    // Class names match regardless of case, so "button" and "BUTTON" make the same control.
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

template <class T>
CWnd* Register(QWidget* w, const std::string& cls, DWORD style, DWORD exStyle, int id)
{
    // Class, styles and control id are recorded before the object is returned, so callers never
    // see a bare object.
    auto* obj = new LayerObject<T>;
    AttachWidget(*obj, w);
    obj->SetClassInfo(cls, style, exStyle);
    obj->SetDlgCtrlID(id);
    return obj;
}

void WireButton(QAbstractButton* b)
{
    // clicked fires for user clicks and for click(), but not for setChecked. So SetCheck sends no
    // BN_CLICKED, while Click() does.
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
        // The colour is asked afresh on every paint. The current colour is put into the CDC first,
        // so a parent that sets none leaves it unchanged.
        const HWND self = NearestWindow(this);
        if (const HWND parent = self ? GetParent(self) : nullptr) {
            const QColor now = palette().color(QPalette::WindowText);
            CDC dc;
            dc.SetTextColor(RGB(BYTE(now.red()), BYTE(now.green()), BYTE(now.blue())));
            SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(self));
            const COLORREF c = TextColourOf(dc);
            const QColor asked(GetRValue(c), GetGValue(c), GetBValue(c));
            // The palette is touched only when the answer differs, so a steady colour causes no
            // palette change during painting.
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
    // Only the type bits choose the widget: the frame kinds become QFrames, and every other kind
    // becomes a label.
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
        // Text sits at the top, aligned right or centred by its kind and left otherwise. Icons and
        // SS_CENTERIMAGE override this to centre both ways.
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
        // Only the left, centre and right text kinds wrap; other label kinds stay on one line.
        l->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
        if (style & SS_SUNKEN) {
            l->setFrameShape(QFrame::Panel);
            l->setFrameShadow(QFrame::Sunken);
        }
        // An icon static gets no text; CreateTemplateControl records its icon id separately.
        if (kind != SS_ICON)
            l->setText(text);
        return l;
    }
    }
}

} // namespace

HWND RegisterControlWidget(QWidget* widget, const std::string& className, DWORD style, DWORD exStyle, int id)
{
    // Wraps a widget made elsewhere in a plain CWnd and returns its handle, with the same class
    // info and id bookkeeping as built-in controls.
    return Register<CWnd>(widget, className, style, exStyle, id)->m_hWnd;
}

CWnd* CreateControl(const std::string& cls, DWORD style, DWORD exStyle, int id, const std::string& text, CWnd* parent,
                    const RECT& rect)
{
    QWidget* pw = WidgetOf(parent);
    // Without a parent widget nothing is made, just as for an unknown class.
    if (!pw)
        return nullptr;
    // The widget shows the text converted by TextToQt, while the tslText property keeps the string
    // as given.
    const QString qtext = TextToQt(text);
    QWidget* w = nullptr;
    CWnd* obj = nullptr;
    if (SameClass(cls, "Button")) {
        // Any button type not listed below, plain push buttons included, becomes a push button.
        const DWORD kind = style & BS_TYPEMASK;
        if (kind == BS_GROUPBOX) {
            auto* g = new QGroupBox(qtext, pw);
            // A group box takes no focus, so tabbing passes over it.
            g->setFocusPolicy(Qt::NoFocus);
            w = g;
        } else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE) {
            auto* c = new QCheckBox(qtext, pw);
            // Auto and non-auto types are built alike, and Qt toggles the box on click in both
            // cases.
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
            // Tab moves to the next control instead of inserting a tab character.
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
            // textChanged also fires for text set from code, so EN_CHANGE follows programmatic
            // changes too.
            QObject::connect(e, &QLineEdit::textChanged, e, [e] { NotifyParentCommand(NearestWindow(e), EN_CHANGE); });
        }
        obj = Register<CEdit>(w, "Edit", style, exStyle, id);
    } else if (SameClass(cls, "Static")) {
        w = MakeStatic(pw, style, qtext);
        obj = Register<CStatic>(w, "Static", style, exStyle, id);
        w->setProperty("tslText", QString::fromStdString(text));
    } else if (SameClass(cls, "ComboBox")) {
        auto* c = new QComboBox(pw);
        // The low two bits hold the combo type. The dropdown and simple types get an editable
        // field; the remaining type does not.
        const DWORD kind = style & 0x3;
        c->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
        c->setInsertPolicy(QComboBox::NoInsert);
        // The visible rows come from the template height. For example, 120 pixels with a 15-pixel
        // font gives 8 − 1 = 7 rows, and never fewer than 4.
        c->setMaxVisibleItems(std::max(4, int((rect.bottom - rect.top) / std::max(1, c->fontMetrics().height())) - 1));
        // activated fires only on a user's choice, so SetCurSel and AddString never send
        // CBN_SELCHANGE.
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
        // dateChanged also fires when the date is set from code, so DTN_DATETIMECHANGE follows
        // those changes too.
        QObject::connect(d, &QDateEdit::dateChanged, d, [d](QDate) {
            NMHDR nm{};
            nm.code = DTN_DATETIMECHANGE;
            NotifyParent(NearestWindow(d), &nm);
        });
        w = d;
        obj = Register<CDateTimeCtrl>(w, "SysDateTimePick32", style, exStyle, id);
    } else {
        // Classes not listed here give nullptr; registered factories are consulted only by
        // CreateTemplateControl.
        return nullptr;
    }
    w->setProperty("tslText", QString::fromStdString(text));
    int height = rect.bottom - rect.top;
    if (qobject_cast<QComboBox*>(w))
        height = w->sizeHint().height(); // the template's height is the dropped-down list's
    // Width and position come straight from the rectangle; only the height may be replaced above.
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, height);
    // Visibility and enablement come from the style bits, so a control without WS_VISIBLE starts
    // hidden.
    w->setVisible(style & WS_VISIBLE);
    w->setEnabled(!(style & WS_DISABLED));
    return obj;
}

namespace {
std::map<std::string, ControlFactory>& Factories()
{
    // A function-local static is built on first use, so registering from another file's static
    // initialiser finds the map already constructed.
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
    // Keys are upper-cased, so lookup ignores case. Registering the same name again replaces the
    // earlier factory.
    Factories()[Upper(className)] = std::move(factory);
}

LRESULT SendControlNotify(CWnd& control, const std::function<LRESULT(NMHDR& hdr)>& sink, UINT code, NMHDR& hdr)
{
    hdr.code = code;
    hdr.hwndFrom = control.m_hWnd;
    hdr.idFrom = UINT_PTR(control.GetDlgCtrlID());
    // A sink, when given, takes the notification instead of the parent. With neither a sink nor a
    // parent the result is 0.
    if (sink)
        return sink(hdr);
    CWnd* parent = control.GetParent();
    // As with WM_NOTIFY, the control id travels in wParam and the header's address in lParam.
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
    // A registered factory takes precedence over the built-in classes, matched regardless of case.
    if (auto it = Factories().find(Upper(ClassNameOf(item))); it != Factories().end()) {
        CWnd* made = it->second(item, parent, rect);
        if (made) {
            made->SetWindowContextHelpId(item.helpId);
            // Visibility and enablement are applied from the template after the factory has run,
            // whatever state the factory left the widget in.
            WidgetOf(made)->setVisible(item.style & WS_VISIBLE);
            WidgetOf(made)->setEnabled(!(item.style & WS_DISABLED));
        }
        return made;
    }
    // A title given as an ordinal yields no text.
    const std::string text = item.titleIsOrdinal ? std::string() : WideToNarrow(item.title);
    CWnd* obj = CreateControl(ClassNameOf(item), item.style, item.exStyle, item.ControlId(), text, parent, rect);
    if (!obj)
        return nullptr;
    obj->SetWindowContextHelpId(item.helpId);
    // Only an icon static keeps its ordinal title, stored as a property on the widget.
    if (item.titleIsOrdinal && ClassNameOf(item) == "Static" && (item.style & SS_TYPEMASK) == SS_ICON)
        WidgetOf(obj)->setProperty("tslIconId", int(item.titleOrdinal));
    return obj;
}

} // namespace tsl::ui
