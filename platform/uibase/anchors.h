// Anchored layout of a resizable dialog, as plain arithmetic: each control keeps the
// distances of its corners to the points of the client area it is anchored to. An anchor is
// a point of the client area in percent of its width and height: (0,0) the top left,
// (100,100) the bottom right.
#pragma once
#include "platform/uibase/windef.h"

namespace tsl::ui {

struct AnchorPoint {
    int cx = 0; // percent of the width
    int cy = 0; // percent of the height
    bool operator==(const AnchorPoint&) const = default;
};

inline constexpr AnchorPoint TOP_LEFT{0, 0};
inline constexpr AnchorPoint TOP_CENTER{50, 0};
inline constexpr AnchorPoint TOP_RIGHT{100, 0};
inline constexpr AnchorPoint MIDDLE_LEFT{0, 50};
inline constexpr AnchorPoint MIDDLE_CENTER{50, 50};
inline constexpr AnchorPoint MIDDLE_RIGHT{100, 50};
inline constexpr AnchorPoint BOTTOM_LEFT{0, 100};
inline constexpr AnchorPoint BOTTOM_CENTER{50, 100};
inline constexpr AnchorPoint BOTTOM_RIGHT{100, 100};
inline constexpr AnchorPoint NOANCHOR{-1, -1};

// The rectangle of a control that had `initial` in a client area of initialW x initialH,
// for a client area of width x height. A NOANCHOR bottom-right keeps the control's size.
CRect AnchoredRect(const CRect& initial, int initialW, int initialH, AnchorPoint topLeft, AnchorPoint bottomRight,
                   int width, int height);

// The same layout written as keep flags (the audit assistant's dialogs): a set bit keeps that
// value as the control has it now, a clear bit lets it follow the whole size change (a left
// edge moves by it, a width grows by it).
enum AnchorKeep : unsigned {
    KEEP_LEFT = 1,
    KEEP_TOP = 2,
    KEEP_WIDTH = 4,
    KEEP_HEIGHT = 8,
};
struct AnchorPair {
    AnchorPoint topLeft, bottomRight;
    bool operator==(const AnchorPair&) const = default;
};
// The anchor points that keep flags stand for: a left edge that follows is anchored at 100 %,
// a right edge at the left edge's share plus 100 % when the width follows too.
AnchorPair AnchorsForKeep(unsigned flags);
// AnchoredRect for the flags' points, the kept values taken from `present` (where the control
// is now, which is `initial` unless something else moved it).
CRect KeptRect(const CRect& initial, const CRect& present, int initialW, int initialH, unsigned flags, int width,
               int height);

} // namespace tsl::ui
