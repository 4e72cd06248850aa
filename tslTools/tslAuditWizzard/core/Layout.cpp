/*
 * Builds the result dialog's layout slot and answers its placement and size questions. InitLayout
 * records the client size as the base that sizes are measured against and the first window size as
 * the smallest track size; controls are then appended with their flags. Placing with no present
 * rectangles uses each registered rectangle.
 */
#include "Layout.h"

namespace audit {

LayoutSlot InitLayout(LayoutSize window, LayoutSize client)
{
    LayoutSlot slot;
    slot.base = client;
    slot.minTrack = window;
    return slot;
}

bool AddLayoutControl(LayoutSlot& slot, unsigned flags, int id, std::optional<CRect> rect)
{
    // A missing rectangle or a slot already holding kMaxLayoutControls leaves the slot unchanged.
    if (!rect || slot.controls.size() >= kMaxLayoutControls)
        return false;
    slot.controls.push_back({id, flags, *rect});
    return true;
}

std::vector<PlacedControl> ApplyLayout(const LayoutSlot& slot, LayoutSize client)
{
    return ApplyLayout(slot, client, [](int) { return std::optional<CRect>(); });
}

LayoutMinMax GetLayoutMinMax(const LayoutSlot& slot)
{
    LayoutMinMax m;
    m.minTrack = slot.minTrack;
    return m;
}

} // namespace audit
