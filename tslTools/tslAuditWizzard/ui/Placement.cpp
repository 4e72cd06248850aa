#include "Placement.h"

#include "platform/uibase/anchors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace auditgui {

audit::EdgeRect NormalRect(const QWidget* w)
{
    const QRect r = (w->isMaximized() || w->isMinimized()) ? w->normalGeometry() : w->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool RestoreNormalRect(QWidget* w, const audit::EdgeRect& e)
{
    if (e.left == 0 || e.right <= e.left || e.bottom <= e.top)
        return false;
    QRect r(e.left, e.top, e.right - e.left, e.bottom - e.top);
    bool visible = false;
    QScreen* nearest = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->availableGeometry().intersects(r))
            visible = true;
    }
    if (!visible && nearest) {
        const QRect a = nearest->availableGeometry();
        const tsl::ui::AnchorRect c =
            tsl::ui::ClampToArea({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                                 {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()},
                                 w->minimumWidth(), w->minimumHeight());
        r = QRect(c.left, c.top, c.right - c.left, c.bottom - c.top);
    }
    w->setGeometry(r);
    return true;
}

} // namespace auditgui
