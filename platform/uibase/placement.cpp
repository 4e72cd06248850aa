/*
 * Writes a window placement as a fixed comma-separated text, reads it back, and keeps a rectangle
 * on a screen's work area. ParsePlacement accepts only text of FormatPlacement's exact shape with
 * a non-empty rectangle. KeepOnWorkArea picks the area with WorkAreaFor and then fits the
 * rectangle into it with ClampToArea.
 */
#include "platform/uibase/placement.h"

#include <algorithm>
#include <cstdio>

namespace tsl::ui {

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
    // %n records the characters consumed, so trailing text such as "1,0,0,10,10,0x" fails the
    // length test. %n does not add to the count of 6.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d%n", &version, &p.normal.left, &p.normal.top, &p.normal.right,
                    &p.normal.bottom, &max, &used) != 6 ||
        version != 1 || std::size_t(used) != text.size() || (max != 0 && max != 1))
        return std::nullopt;
    // A zero or negative size is rejected, e.g. "1,5,5,5,9,0".
    if (p.normal.right <= p.normal.left || p.normal.bottom <= p.normal.top)
        return std::nullopt;
    p.maximized = max == 1;
    return p;
}

CRect ClampToArea(const CRect& r, const CRect& area, int minW, int minH)
{
    const int areaW = area.right - area.left;
    const int areaH = area.bottom - area.top;
    // Sizes in 64 bits: a stored rectangle may be any four integers.
    const int w = int(std::max<long long>(std::min<long long>(static_cast<long long>(r.right) - r.left, areaW), minW));
    const int h = int(std::max<long long>(std::min<long long>(static_cast<long long>(r.bottom) - r.top, areaH), minH));
    // The upper bound never goes below area.left. Example: area 0..100 with minW 120 gives w 120
    // and an upper bound of 0, so the window sits at 0..120 and sticks out on the right.
    int left = std::clamp(r.left, area.left, std::max(area.left, area.right - w));
    int top = std::clamp(r.top, area.top, std::max(area.top, area.bottom - h));
    return CRect{left, top, left + w, top + h};
}

namespace {

// The length of [a0, a1) ∩ [b0, b1), 0 when apart. In double: products of two such lengths
// pass 64 bits for absurd stored rectangles.
double Overlap(int a0, int a1, int b0, int b1)
{
    return std::max(0.0, double(std::min(a1, b1)) - double(std::max(a0, b0)));
}

// The gap between [a0, a1) and [b0, b1), 0 when they touch or overlap.
double Gap(int a0, int a1, int b0, int b1)
{
    if (a1 < b0)
        return double(b0) - a1;
    if (b1 < a0)
        return double(a0) - b1;
    return 0;
}

} // namespace

std::optional<CRect> WorkAreaFor(const CRect& r, const std::vector<CRect>& areas)
{
    if (areas.empty())
        return std::nullopt;
    std::size_t best = 0;
    // Starting at -1 lets the first area win even with no overlap. Only a strictly larger overlap
    // replaces it, so a tie keeps the earlier area.
    double bestOverlap = -1;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const CRect& a = areas[i];
        const double o = Overlap(r.left, r.right, a.left, a.right) * Overlap(r.top, r.bottom, a.top, a.bottom);
        if (o > bestOverlap) {
            best = i;
            bestOverlap = o;
        }
    }
    // With no overlap anywhere, as for an empty rectangle or one off all screens, the nearest area
    // is chosen by its squared gap.
    if (bestOverlap > 0)
        return areas[best];
    double bestDistance = -1;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const CRect& a = areas[i];
        const double dx = Gap(r.left, r.right, a.left, a.right);
        const double dy = Gap(r.top, r.bottom, a.top, a.bottom);
        // Squared distance orders areas just as well as distance does; gaps of 3 and 4 give 25.
        const double d = dx * dx + dy * dy;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return areas[best];
}

CRect KeepOnWorkArea(const CRect& r, const std::vector<CRect>& areas, int minW, int minH)
{
    const std::optional<CRect> area = WorkAreaFor(r, areas);
    // Without areas the minimum size is not applied either.
    return area ? ClampToArea(r, *area, minW, minH) : r;
}

} // namespace tsl::ui
