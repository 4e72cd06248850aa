// The controls' Qt side, private to the layer and its tests.
#pragma once
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

namespace tsl::ui {

// Shows a picture on a static; an SS_ICON static takes the picture's size.
void SetStaticPixmap(CStatic& control, const QPixmap& pixmap);

// The elevation shield picture shown by SetShield (our own drawing).
QPixmap ShieldPixmap(int size);

// Shared by the controls' sources.

// A read-only edit is drawn on the dialog's face colour, as the platform draws it, so that
// it does not look like a field to type into; a disabled one, read-only or not, on the face
// colour with grey text.
inline void ShowReadOnly(QWidget* edit, bool readOnly)
{
    if (!edit)
        return;
    QPalette p = edit->palette();
    const QPalette normal = QApplication::palette(edit);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Base, normal.color(g, readOnly ? QPalette::Window : QPalette::Base));
    p.setColor(QPalette::Disabled, QPalette::Base, normal.color(QPalette::Active, QPalette::Window));
    p.setColor(QPalette::Disabled, QPalette::Text, normal.color(QPalette::Disabled, QPalette::Text));
    edit->setPalette(p);
}

inline void NotifyParentCommand(HWND h, UINT code)
{
    CWnd* self = CWnd::FromHandle(h);
    CWnd* parent = self ? self->GetParent() : nullptr;
    if (parent)
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(self->GetDlgCtrlID()), WORD(code)), LPARAM(h));
}

inline LRESULT NotifyParent(HWND h, NMHDR* nm)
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
    return qobject_cast<W*>(WidgetOf(wnd));
}

} // namespace tsl::ui
