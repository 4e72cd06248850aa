/*
 * Turns a change in a dialog's client size into new control rectangles. AnchoredRect moves each
 * edge by its anchor's percentage share of the width or height change. KeptRect turns keep flags
 * into anchor points through AnchorsForKeep, lays the control out with them, and then takes the
 * kept edges and sizes from the control's present rectangle.
 */
#include "platform/uibase/anchors.h"

namespace tsl::ui {

namespace {

// The share of a size change that a point at `percent` moves by; rounds towards the nearer
// pixel so that growing and shrinking back give the same rectangle.
int Share(int delta, int percent)
{
    const long long v = static_cast<long long>(delta) * percent;
    // Halves round away from zero on both sides: Share(15, 50) is (750 + 50) / 100 = 8, and
    // Share(-15, 50) is -8.
    return static_cast<int>(v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100));
}

} // namespace

CRect AnchoredRect(const CRect& r, int initialW, int initialH, AnchorPoint tl, AnchorPoint br, int width, int height)
{
    const int dw = width - initialW;
    const int dh = height - initialH;
    CRect out;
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

AnchorPair AnchorsForKeep(unsigned flags)
{
    const int left = (flags & KEEP_LEFT) ? 0 : 100;
    const int top = (flags & KEEP_TOP) ? 0 : 100;
    // With no flags, left is 100 and right is 200: the left edge moves by the whole change and the
    // width grows by it, so the right edge moves by twice the change.
    const int right = left + ((flags & KEEP_WIDTH) ? 0 : 100);
    const int bottom = top + ((flags & KEEP_HEIGHT) ? 0 : 100);
    return {{left, top}, {right, bottom}};
}

CRect KeptRect(const CRect& initial, const CRect& present, int initialW, int initialH, unsigned flags, int width,
               int height)
{
    const AnchorPair a = AnchorsForKeep(flags);
    CRect r = AnchoredRect(initial, initialW, initialH, a.topLeft, a.bottomRight, width, height);
    const int w = (flags & KEEP_WIDTH) ? present.right - present.left : r.right - r.left;
    const int h = (flags & KEEP_HEIGHT) ? present.bottom - present.top : r.bottom - r.top;
    if (flags & KEEP_LEFT)
        r.left = present.left;
    if (flags & KEEP_TOP)
        r.top = present.top;
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

} // namespace tsl::ui
