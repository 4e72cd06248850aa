#include "LayoutAdapter.h"

#include "platform/ui/core/wnd.h"

namespace audit {

namespace {

// A control's rectangle in the dialog's client coordinates.
std::optional<tsl::ui::CRect> Geometry(const tsl::ui::CWnd& dialog, const tsl::ui::CWnd* item)
{
    if (!item)
        return std::nullopt;
    tsl::ui::CRect r;
    item->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    return r;
}

} // namespace

LayoutAdapter::LayoutAdapter(tsl::ui::CWnd& dialog, const audit::LayoutEntry* entries, std::size_t count)
    : dialog_(dialog)
{
    // Our windows' rectangles are client rectangles: the window's size is its client size.
    tsl::ui::CRect client;
    dialog.GetClientRect(&client);
    slot_ = audit::InitLayout({client.Width(), client.Height()}, {client.Width(), client.Height()});
    for (std::size_t i = 0; i < count; ++i)
        audit::AddLayoutControl(slot_, entries[i].flags, entries[i].id,
                                Geometry(dialog, dialog.GetDlgItem(entries[i].id)));
}

void LayoutAdapter::Apply()
{
    tsl::ui::CRect client;
    dialog_.GetClientRect(&client);
    const auto placed = audit::ApplyLayout(slot_, {client.Width(), client.Height()},
                                           [this](int id) { return Geometry(dialog_, dialog_.GetDlgItem(id)); });
    dialog_.SetRedraw(tsl::ui::FALSE);
    for (const audit::PlacedControl& p : placed)
        if (tsl::ui::CWnd* item = dialog_.GetDlgItem(p.id))
            item->MoveWindow(&p.rect);
    dialog_.SetRedraw(tsl::ui::TRUE);
}

void LayoutAdapter::TrackSizes(tsl::ui::MINMAXINFO* info) const
{
    if (!info)
        return;
    const audit::LayoutMinMax m = audit::GetLayoutMinMax(slot_);
    info->ptMinTrackSize = tsl::ui::POINT{slot_.base.width, slot_.base.height};
    info->ptMaxTrackSize = tsl::ui::POINT{m.maxTrack.width, m.maxTrack.height};
}

} // namespace audit
