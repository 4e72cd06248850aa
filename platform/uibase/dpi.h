// Screen-resolution arithmetic of the window layer and the programs' cores, without Qt: one
// rounding rule for turning points into pixels, and the platform's MulDiv.
#pragma once

namespace tsl::ui {

// number * numerator / denominator, rounded half away from zero as the platform rounds;
// -1 for a denominator of 0 or a result outside int.
int MulDiv(int number, int numerator, int denominator);

// The pixels of `points` at `dpi` (points × dpi / 72), rounded half away from zero: 8 points
// are 11 pixels at 96 dpi, 13 at 120. Every font size of the layer and the programs goes
// through here, so that a dialog, a frame and a scaled page agree at every resolution.
int PointsToPixels(double points, double dpi);

} // namespace tsl::ui
