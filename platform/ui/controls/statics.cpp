// Statics over their Qt widgets: texts, frames and icons.
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/core/qtbridge.h"

#include <QLabel>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// CStatic

BOOL CStatic::Create(const std::string& text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // An id of 0xFFFF is passed on as -1. The call fails if either creating the control or
    // subclassing it onto this object fails.
    CWnd* made = CreateControl("Static", style, 0, int(id == 0xFFFF ? -1 : int(id)), text, parent, rect);
    return made && SubclassWindow(made->m_hWnd);
}

HICON CStatic::SetIcon(HICON icon)
{
    const HICON old = m_icon;
    m_icon = icon;
    // The resource's first picture is the icon's default size.
    const QIcon picture = IconPicture(icon);
    // An icon with no available sizes clears the label's picture.
    const QList<QSize> sizes = picture.availableSizes();
    SetStaticPixmap(*this, sizes.isEmpty() ? QPixmap() : picture.pixmap(sizes.front()));
    return old;
}

// This does nothing unless the window is a QLabel. For SS_ICON without SS_CENTERIMAGE, the label
// is resized to the pixmap's size; a null pixmap leaves the size alone.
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
    // The label's current pixmap is read, so a picture set through SetStaticPixmap also counts.
    return l && !l->pixmap().isNull();
}

} // namespace tsl::ui
