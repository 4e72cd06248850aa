// Points into pixels at the resolutions that screens have, by one rule.
#include "platform/uibase/dpi.h"

#include <gtest/gtest.h>

#include <limits>

namespace tsl::ui {
namespace {

// Each row applies points × dpi / 72 and rounds. For example, 10 pt at 96 dpi is 13.33, giving 13,
// and 8.5 pt at 192 dpi is 22.67, giving 23. The negated point values at 96 dpi must give exactly
// the negated pixels, which holds only if rounding is symmetric about zero.
TEST(Dpi, PointsToPixelsAtTheCommonResolutions)
{
    // Worked by hand: points × dpi / 72, halves away from zero.
    struct Row {
        double points;
        int at96, at120, at144, at192;
    };
    const Row rows[] = {
        {6, 8, 10, 12, 16},   {7, 9, 12, 14, 19},   {8, 11, 13, 16, 21},  {8.5, 11, 14, 17, 23},
        {9, 12, 15, 18, 24},  {10, 13, 17, 20, 27}, {11, 15, 18, 22, 29}, {12, 16, 20, 24, 32},
        {14, 19, 23, 28, 37}, {18, 24, 30, 36, 48}, {24, 32, 40, 48, 64}, {0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PointsToPixels(r.points, 96), r.at96) << r.points;
        EXPECT_EQ(PointsToPixels(r.points, 120), r.at120) << r.points;
        EXPECT_EQ(PointsToPixels(r.points, 144), r.at144) << r.points;
        EXPECT_EQ(PointsToPixels(r.points, 192), r.at192) << r.points;
        EXPECT_EQ(PointsToPixels(-r.points, 96), -r.at96) << r.points;
    }
}

TEST(Dpi, HalvesGoAwayFromZero)
{
    EXPECT_EQ(PointsToPixels(9, 100), 13);      // 12.5
    EXPECT_EQ(PointsToPixels(-9, 100), -13);    // -12.5
    EXPECT_EQ(PointsToPixels(3, 60), 3);        // 2.5
    EXPECT_EQ(PointsToPixels(0.3, 120), 1);     // 0.5 from a decimal tenth
    EXPECT_EQ(PointsToPixels(8, 0.9 * 96), 10); // the applet's smallest factor: 9.6
    EXPECT_EQ(PointsToPixels(7, 0.9 * 96), 8);  // 8.4
}

// NaN and infinity both give 0. A finite value beyond int saturates: 1e300 gives INT_MAX, and
// -1e300 gives INT_MIN + 1, the negation of the maximum, so both sides have the same magnitude.
TEST(Dpi, NonsenseStaysAnInteger)
{
    EXPECT_EQ(PointsToPixels(std::numeric_limits<double>::quiet_NaN(), 96), 0);
    EXPECT_EQ(PointsToPixels(std::numeric_limits<double>::infinity(), 96), 0);
    EXPECT_EQ(PointsToPixels(1e300, 96), std::numeric_limits<int>::max());
    EXPECT_EQ(PointsToPixels(-1e300, 96), std::numeric_limits<int>::min() + 1);
}

// Signs combine as in multiplication; any single negative operand gives a negative result. Halves
// round away from zero: 5×3/2 = 7.5 gives 8, -7.5 gives -8, 3/2 gives 2. A zero denominator gives
// -1, and so does a quotient beyond int (3e9). An intermediate product beyond int is fine: 2e9×2/4
// gives 1e9.
TEST(Dpi, MulDivRoundsAsThePlatform)
{
    struct Row {
        int number, numerator, denominator, result;
    };
    const Row rows[] = {
        {8, 96, 72, 11},        {5, 3, 2, 8},
        {-5, 3, 2, -8},         {5, -3, 2, -8},
        {5, 3, -2, -8},         {7, 0, 3, 0},
        {1, 1, 0, -1},          {3, 1, 2, 2},
        {-3, 1, 2, -2},         {100, 7, 4, 175},
        {2000000000, 3, 2, -1}, {2000000000, 2, 4, 1000000000}, // the product may pass int, the result not
    };
    for (const Row& r : rows)
        EXPECT_EQ(MulDiv(r.number, r.numerator, r.denominator), r.result)
            << r.number << "*" << r.numerator << "/" << r.denominator;
}

} // namespace
} // namespace tsl::ui
