/*
 * Computes the numbers the dialog font scaler works with: the font a template's font block gives
 * at a DPI (its height a negative pixel count), base units from measured text, dialog units in
 * pixels, and where each template item lands. LayoutWalk ties these together by converting each
 * matched item's box with DluToPixelsX/Y under base units from BaseUnitsFrom.
 */
#include "tslRouterCPL/core/ScalerMath.h"

#include "platform/uibase/dpi.h"

namespace cpl {

ScalerFont ScalerFontFor(bool hasFont, std::uint16_t rawPointSize, int weight, bool italic, const std::wstring& face,
                         double dpi)
{
    ScalerFont f;
    int points = 8;
    if (hasFont) {
        // A raw 65535 reads as -1 and becomes 1 point, while 10 stays 10.
        points = rawPointSize > 32767 ? 65536 - rawPointSize : rawPointSize;
        f.weight = weight;
        f.italic = italic;
        f.face = face;
    } else {
        f.face = L"Tahoma";
    }
    f.height = -tsl::ui::PointsToPixels(points, dpi);
    return f;
}

BaseUnits BaseUnitsFrom(int textHeight, int width52)
{
    // Rounded average letter width: width52 364 gives 364/26 = 14, then (14+1)/2 = 7.
    return {(width52 / 26 + 1) / 2, textHeight};
}

int DluToPixelsX(int dlu, BaseUnits u)
{
    // Adds 0.5 before truncating, so positive values round half up: 10 dlu with x 7 is 17.5 + 0.5,
    // giving 18.
    return int(dlu * u.x / 4.0 + 0.5);
}

int DluToPixelsY(int dlu, BaseUnits u)
{
    return int(dlu * u.y / 8.0 + 0.5);
}

std::vector<PlacedItem> LayoutWalk(const std::vector<ItemBox>& items, const std::vector<int>& childIds, BaseUnits u)
{
    std::vector<PlacedItem> out;
    std::size_t from = 0;
    for (const ItemBox& item : items) {
        std::size_t i = from;
        // The search resumes after the previous match, so items must come in child order, and a
        // child matched once is not matched again.
        while (i < childIds.size() && childIds[i] != item.id)
            ++i;
        if (i >= childIds.size())
            break;
        out.push_back(
            {i, DluToPixelsX(item.x, u), DluToPixelsY(item.y, u), DluToPixelsX(item.cx, u), DluToPixelsY(item.cy, u)});
        from = i + 1;
    }
    return out;
}

} // namespace cpl
