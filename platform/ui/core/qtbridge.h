// The layer's Qt side: conversions between the layer's values and Qt's, and the widget behind
// a window. For the layer's own sources and for tests that look at the widgets; programs never
// include it (they reach their windows through handles).
#pragma once
#include "platform/uibase/windef.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <string>

class QIcon;
class QWidget;

namespace tsl::ui {

class CWnd;

// The object that receives the messages of the window over `widget`; null when unknown.
CWnd* FromWidget(const QWidget* widget);
// The widget of a window; null when none.
QWidget* WidgetOf(HWND hwnd);
QWidget* WidgetOf(const CWnd* wnd);
// Makes `wnd` the window over `widget`: registers a new handle. With `ownsWidget` the widget
// is deleted with the object.
BOOL AttachWidget(CWnd& wnd, QWidget* widget, bool ownsWidget = false);

inline QString ToQt(const std::string& s)
{
    return QString::fromStdString(s);
}
inline std::string FromQt(const QString& s)
{
    return s.toStdString();
}
inline QRect ToQt(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}
inline CRect FromQt(const QRect& r)
{
    return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}
inline QPoint ToQt(const POINT& p)
{
    return QPoint(p.x, p.y);
}
inline CPoint FromQt(const QPoint& p)
{
    return CPoint(p.x(), p.y());
}

// An icon handle for `icon`: a new one each call, kept for the process's life (make one per
// picture, not per paint). The picture of a handle; a null icon for null or unknown handles.
HICON IconHandle(const QIcon& icon);
QIcon IconPicture(HICON icon);

// Windows texts use "\r\n" for a line break; Qt uses "\n".
QString TextToQt(const std::string& text);

// Registers a widget the layer made as a window of class `className` with `style`: the
// layer's own object of the matching kind receives its messages until a program subclasses
// it. The handle of the new window.
HWND RegisterControlWidget(QWidget* widget, const std::string& className, DWORD style, DWORD exStyle, int id);

// The handle of the nearest window at or above `widget`; null when none.
HWND NearestWindow(const QWidget* widget);

} // namespace tsl::ui
