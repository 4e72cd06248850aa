// Anchored layout of a resizable dialog, as plain arithmetic: each control keeps the
// distances of its corners to the points of the client area it is anchored to. An anchor is
// a point of the client area in percent of its width and height: (0,0) the top left,
// (100,100) the bottom right.
#pragma once
#include <optional>
#include <string>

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

struct AnchorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const AnchorRect&) const = default;
};

// The rectangle of a control that had `initial` in a client area of initialW x initialH,
// for a client area of width x height. A NOANCHOR bottom-right keeps the control's size.
AnchorRect AnchoredRect(const AnchorRect& initial, int initialW, int initialH, AnchorPoint topLeft,
                        AnchorPoint bottomRight, int width, int height);

// A saved window placement, in our own text form "1,left,top,right,bottom,maximized" (the
// normal rectangle of the window's client area in screen coordinates).
struct Placement {
    AnchorRect normal;
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};
std::string FormatPlacement(const Placement& p);
// Nothing for a text of another form or an empty rectangle.
std::optional<Placement> ParsePlacement(const std::string& text);
// `r` moved (and shrunk when larger) to lie inside `area`, never below minW x minH.
AnchorRect ClampToArea(const AnchorRect& r, const AnchorRect& area, int minW, int minH);

} // namespace tsl::ui
