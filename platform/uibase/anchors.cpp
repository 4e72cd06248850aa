#include "platform/uibase/anchors.h"

#include <algorithm>
#include <cstdio>

namespace tsl::ui {

namespace {

// The share of a size change that a point at `percent` moves by; rounds towards the nearer
// pixel so that growing and shrinking back give the same rectangle.
int Share(int delta, int percent)
{
    const long long v = static_cast<long long>(delta) * percent;
    return static_cast<int>(v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100));
}

} // namespace

AnchorRect AnchoredRect(const AnchorRect& r, int initialW, int initialH, AnchorPoint tl, AnchorPoint br, int width,
                        int height)
{
    const int dw = width - initialW;
    const int dh = height - initialH;
    AnchorRect out;
    out.left = r.left + Share(dw, tl.cx);
    out.top = r.top + Share(dh, tl.cy);
    if (br == NOANCHOR) {
        out.right = out.left + (r.right - r.left);
        out.bottom = out.top + (r.bottom - r.top);
    } else {
        out.right = r.right + Share(dw, br.cx);
        out.bottom = r.bottom + Share(dh, br.cy);
    }
    return out;
}

std::string FormatPlacement(const Placement& p)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "1,%d,%d,%d,%d,%d", p.normal.left, p.normal.top, p.normal.right, p.normal.bottom,
                  p.maximized ? 1 : 0);
    return buf;
}

std::optional<Placement> ParsePlacement(const std::string& text)
{
    Placement p;
    int version = 0, max = 0, used = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d%n", &version, &p.normal.left, &p.normal.top, &p.normal.right,
                    &p.normal.bottom, &max, &used) != 6 ||
        version != 1 || std::size_t(used) != text.size() || (max != 0 && max != 1))
        return std::nullopt;
    if (p.normal.right <= p.normal.left || p.normal.bottom <= p.normal.top)
        return std::nullopt;
    p.maximized = max == 1;
    return p;
}

AnchorRect ClampToArea(const AnchorRect& r, const AnchorRect& area, int minW, int minH)
{
    const int areaW = area.right - area.left;
    const int areaH = area.bottom - area.top;
    const int w = std::max(std::min(r.right - r.left, areaW), minW);
    const int h = std::max(std::min(r.bottom - r.top, areaH), minH);
    int left = std::clamp(r.left, area.left, std::max(area.left, area.right - w));
    int top = std::clamp(r.top, area.top, std::max(area.top, area.bottom - h));
    return AnchorRect{left, top, left + w, top + h};
}

} // namespace tsl::ui
