// The arithmetic of the dialog font scaler: the font a template asks for at a resolution,
// the base units measured with it, and where each template item goes. The scaler itself
// (tslRouterCPL/ui/DialogFontScaler.h) measures with the real font and moves the windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cpl {

struct ScalerFont {
    int height = 0; // negative: the em size in pixels
    int weight = 400;
    bool italic = false;
    std::wstring face;
};

// The template's font block (when it has one) at `dpi`: height -(points at dpi in pixels), rounded by
// the one rule of platform/uibase/dpi.h.
// Without a font block: 8 points, weight 400, not italic, "Tahoma". A raw point size above
// 32767 is a negative number whose magnitude counts.
ScalerFont ScalerFontFor(bool hasFont, std::uint16_t rawPointSize, int weight, bool italic, const std::wstring& face,
                         double dpi);

struct BaseUnits {
    int x = 0;
    int y = 0;
};
// From the font's text height and the width of the 52 letters a-z A-Z.
BaseUnits BaseUnitsFrom(int textHeight, int width52);

int DluToPixelsX(int dlu, BaseUnits u);
int DluToPixelsY(int dlu, BaseUnits u);

struct ItemBox {
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};
struct PlacedItem {
    std::size_t child = 0; // index into the window's children
    int x = 0, y = 0, cx = 0, cy = 0;
};
// Matches template items to the window's children (control ids in child order): each item
// from the child after the previous match on; the walk ends at an item no child matches.
std::vector<PlacedItem> LayoutWalk(const std::vector<ItemBox>& items, const std::vector<int>& childIds, BaseUnits u);

} // namespace cpl
