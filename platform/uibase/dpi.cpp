#include "platform/uibase/dpi.h"

#include <cmath>
#include <limits>

namespace tsl::ui {

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    if (d < 0) {
        p = -p;
        d = -d;
    }
    const long long r = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
    if (r > std::numeric_limits<int>::max() || r < std::numeric_limits<int>::min())
        return -1;
    return int(r);
}

int PointsToPixels(double points, double dpi)
{
    const double exact = points * dpi / 72.0;
    if (!std::isfinite(exact))
        return 0;
    // A value that is a half up to the error of the decimal inputs (8.5 points, a resolution
    // of 0.9 × 96) counts as a half.
    const double magnitude = std::floor(std::fabs(exact) + 0.5 + 1e-9);
    if (magnitude > double(std::numeric_limits<int>::max()))
        return exact < 0 ? std::numeric_limits<int>::min() + 1 : std::numeric_limits<int>::max();
    return exact < 0 ? -int(magnitude) : int(magnitude);
}

} // namespace tsl::ui
