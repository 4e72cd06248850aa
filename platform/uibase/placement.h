// Where a window may stand: its saved placement in our own text form, and the one rule that
// keeps a window on the work area of a screen. Plain arithmetic over rectangles; the window
// layer measures the screens and applies the result.
#pragma once
#include "platform/uibase/anchors.h"

#include <optional>
#include <string>
#include <vector>

namespace tsl::ui {

// A saved window placement, in our own text form "1,left,top,right,bottom,maximized" (the
// normal rectangle of the window's client area in screen coordinates).
struct Placement {
    CRect normal;
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};
std::string FormatPlacement(const Placement& p);
// Nothing for a text of another form or an empty rectangle.
std::optional<Placement> ParsePlacement(const std::string& text);

// `r` moved (and shrunk when larger) to lie inside `area`, never below minW x minH.
CRect ClampToArea(const CRect& r, const CRect& area, int minW, int minH);

// The work area that a window at `r` belongs to, from the work areas of the screens (the
// primary screen's first): the one it overlaps most, else the nearest one, the earlier on a
// tie. Nothing without work areas.
std::optional<CRect> WorkAreaFor(const CRect& r, const std::vector<CRect>& areas);

// The one rule for a window that opens at a stored or computed rectangle: it is moved onto
// the work area it belongs to and cut to its size, never below minW x minH. Without work
// areas it stays as it is.
CRect KeepOnWorkArea(const CRect& r, const std::vector<CRect>& areas, int minW, int minH);

} // namespace tsl::ui
