// Buttons over their Qt widgets: push buttons, check boxes, radio buttons, the shield.
#include "platform/ui/controls/controls_p.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>

#include <algorithm>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// CButton

int CButton::GetCheck() const
{
    // As<QAbstractButton> yields null when the object has no such widget. A missing button or one
    // that is not checkable, such as a push button, reads as unchecked rather than failing.
    auto* b = As<QAbstractButton>(this);
    if (!b || !b->isCheckable())
        return BST_UNCHECKED;
    // Only a check box has a third state, so it is asked first. Any other checkable button maps
    // its boolean to checked or unchecked.
    if (auto* c = qobject_cast<QCheckBox*>(b))
        return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
               : c->checkState() == Qt::Checked        ? BST_CHECKED
                                                       : BST_UNCHECKED;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check)
{
    if (auto* c = As<QCheckBox>(this)) {
        // Tristate is switched on before the partial state is set, because a two-state box would
        // not keep PartiallyChecked. Other values leave the tristate setting as it was.
        if (check == BST_INDETERMINATE) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setCheckState(check == BST_CHECKED ? Qt::Checked : Qt::Unchecked);
        }
    } else if (auto* r = As<QRadioButton>(this)) {
        // A radio button has no third state, so any value but BST_CHECKED clears it,
        // BST_INDETERMINATE included. Widgets of other kinds ignore the call.
        r->setChecked(check == BST_CHECKED);
    }
}

void CButton::SetShield(BOOL on)
{
    auto* b = As<QAbstractButton>(this);
    if (!b)
        return;
    // The flag is kept as a widget property, so GetShield reads back what was asked whatever icon
    // the button shows.
    b->setProperty("tslShield", bool(on));
    // The icon follows the font but is never smaller than 12 pixels. For example, a 16-pixel line
    // height gives a 16×16 shield.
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
    // A disabled button ignores the request, as it would a user's click, so BM_CLICK then emits no
    // clicked signal and no BN_CLICKED.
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
    // The flag arrives in lParam, and the message always answers 1.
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
    // The outline is given in fractions of the side so that it scales with any size, with margins
    // left at the edges for the pen drawn afterwards.
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.92, s * 0.2);
    shield.cubicTo(s * 0.92, s * 0.62, s * 0.75, s * 0.85, s * 0.5, s * 0.97);
    shield.cubicTo(s * 0.25, s * 0.85, s * 0.08, s * 0.62, s * 0.08, s * 0.2);
    shield.closeSubpath();
    // Clipping to the outline lets the four quarters be filled as plain rectangles. Clipping is
    // turned off before the outline is stroked, so the pen shows on both sides of the path.
    p.setClipPath(shield);
    const QColor blue(0x1F, 0x5F, 0xBF), yellow(0xF2, 0xC2, 0x1B);
    p.fillRect(QRectF(0, 0, s / 2, s / 2), blue);
    p.fillRect(QRectF(s / 2, 0, s / 2, s / 2), yellow);
    p.fillRect(QRectF(0, s / 2, s / 2, s / 2), yellow);
    p.fillRect(QRectF(s / 2, s / 2, s / 2, s / 2), blue);
    p.setClipping(false);
    // The pen is a sixteenth of the side but at least 1 pixel. For example, a 32-pixel shield gets
    // a 2-pixel outline.
    p.setPen(QPen(QColor(0x20, 0x20, 0x40), std::max(1.0, s / 16)));
    p.drawPath(shield);
    return pm;
}

} // namespace tsl::ui
