#include "LayoutAdapter.h"

#include "platform/ui/core/wnd.h"

#include <QEvent>
#include <QWidget>

namespace audit {

namespace {

audit::LayoutRect Geometry(const QWidget* w)
{
    const QRect r = w->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

LayoutAdapter::LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry* entries, std::size_t count)
    : dialog_(dialog)
{
    QWidget* w = dialog.Widget();
    const QRect frame = w->frameGeometry();
    slot_ = audit::InitLayout({frame.width(), frame.height()}, {w->width(), w->height()});
    for (std::size_t i = 0; i < count; ++i) {
        tsl::ui::CWnd* item = dialog.GetDlgItem(entries[i].id);
        QWidget* iw = item ? item->Widget() : nullptr;
        audit::AddLayoutControl(slot_, entries[i].flags, entries[i].id,
                                iw ? std::optional(Geometry(iw)) : std::nullopt);
    }
    // The client may not become smaller than at the start, nor larger than the limit.
    w->setMinimumSize(slot_.base.width, slot_.base.height);
    const audit::LayoutMinMax m = audit::GetLayoutMinMax(slot_);
    w->setMaximumSize(m.maxTrack.width, m.maxTrack.height);
    w->installEventFilter(this);
}

void LayoutAdapter::Apply()
{
    QWidget* w = dialog_.Widget();
    const auto placed = audit::ApplyLayout(slot_, {w->width(), w->height()}, [this](int id) {
        tsl::ui::CWnd* item = dialog_.GetDlgItem(id);
        return item && item->Widget() ? std::optional(Geometry(item->Widget())) : std::nullopt;
    });
    w->setUpdatesEnabled(false);
    for (const audit::PlacedControl& p : placed)
        if (tsl::ui::CWnd* item = dialog_.GetDlgItem(p.id); item && item->Widget())
            item->Widget()->setGeometry(p.rect.x, p.rect.y, p.rect.width, p.rect.height);
    w->setUpdatesEnabled(true);
}

bool LayoutAdapter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dialog_.Widget() && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}

} // namespace audit
