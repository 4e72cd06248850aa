// The result dialog's layout: controls registered with keep flags follow the change of the
// client size by the window base's anchored layout (platform/uibase/anchors.h); the window's
// size is held between its first size and 1920 x 1080. Pure functions over rectangles; the
// window code only measures and applies.
#pragma once
#include "platform/uibase/anchors.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace audit {

// Rectangles are the window base's (edges; client coordinates of the dialog).
using tsl::ui::CRect;
struct LayoutSize {
    int width = 0, height = 0;
    bool operator==(const LayoutSize&) const = default;
};

// Anchor flags: a set bit keeps that value, a clear one lets it follow the size change.
inline constexpr unsigned kKeepLeft = tsl::ui::KEEP_LEFT;
inline constexpr unsigned kKeepTop = tsl::ui::KEEP_TOP;
inline constexpr unsigned kKeepWidth = tsl::ui::KEEP_WIDTH;
inline constexpr unsigned kKeepHeight = tsl::ui::KEEP_HEIGHT;

inline constexpr std::size_t kMaxLayoutControls = 32;
inline constexpr LayoutSize kMaxTrackSize{1920, 1080};

struct LayoutControl {
    int id = 0;
    unsigned flags = 0;
    CRect rect; // client coordinates at registration
};

struct LayoutSlot {
    LayoutSize base;     // client size at initialisation
    LayoutSize minTrack; // window size at initialisation
    LayoutSize maxTrack = kMaxTrackSize;
    std::vector<LayoutControl> controls;
};

// A slot for a window of this size whose client area is `client`.
LayoutSlot InitLayout(LayoutSize window, LayoutSize client);
// Appends a control; passed over when the dialog has no such control (no rectangle) or the
// slot is full. Whether it was added.
bool AddLayoutControl(LayoutSlot& slot, unsigned flags, int id, std::optional<CRect> rect);

// The rectangles of every registered control for a client size; `present` gives a control's
// present rectangle (used where a flag keeps a value), or nothing to use the registered one.
struct PlacedControl {
    int id = 0;
    CRect rect;
    bool operator==(const PlacedControl&) const = default;
};
template <class Present>
std::vector<PlacedControl> ApplyLayout(const LayoutSlot& slot, LayoutSize client, Present present);
std::vector<PlacedControl> ApplyLayout(const LayoutSlot& slot, LayoutSize client);

struct LayoutMinMax {
    LayoutSize maxSize = kMaxTrackSize;
    int maxX = 10, maxY = 20; // maximised position
    LayoutSize minTrack;
    LayoutSize maxTrack = kMaxTrackSize;
};
LayoutMinMax GetLayoutMinMax(const LayoutSlot& slot);

// The flags of the result dialog's controls, in the order they are registered.
struct LayoutEntry {
    int id;
    unsigned flags;
};
inline constexpr LayoutEntry kResultLayout[] = {
    {1024, kKeepLeft | kKeepTop},                 // the list grows both ways
    {1028, kKeepLeft | kKeepWidth | kKeepHeight}, // the notice moves down
    {1027, kKeepWidth | kKeepHeight},             // "Exportieren" moves right and down
    {1026, kKeepWidth | kKeepHeight},             // "&Beenden" too
};

template <class Present>
std::vector<PlacedControl> ApplyLayout(const LayoutSlot& slot, LayoutSize client, Present present)
{
    std::vector<PlacedControl> out;
    out.reserve(slot.controls.size());
    for (const LayoutControl& c : slot.controls) {
        const CRect now = present(c.id).value_or(c.rect);
        out.push_back({c.id, tsl::ui::KeptRect(c.rect, now, slot.base.width, slot.base.height, c.flags, client.width,
                                               client.height)});
    }
    return out;
}

} // namespace audit
