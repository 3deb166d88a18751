#include "Platform/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rounding_test {
using brm::platform::roundNearest;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo52 = 4503599627370496.0; // 2^52: from here up the spacing of doubles is 1

} // namespace

// Halves go away from zero; values one step below a half go down, where the
// textbook floor(x + 0.5) gives the next integer because x + 0.5 rounds up
// (0.49999999999999994 → 1, 2^52 + 1 → 2^52 + 2). Expected values are the
// mathematically nearest integers, written out.
TEST(Rounding, EdgeValues) {
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {
        {0.49999999999999994, 0.0}, // largest double below 0.5
        {-0.49999999999999994, 0.0},
        {0.5, 1.0},
        {-0.5, -1.0},
        {0.5000000000000001, 1.0},
        {1.5, 2.0},
        {2.5, 3.0},
        {-1.5, -2.0},
        {-2.5, -3.0},
        {2.4999999999999996, 2.0}, // largest double below 2.5
        {-2.4999999999999996, -2.0},
        {kTwo52 + 1.0, kTwo52 + 1.0}, // odd integers above 2^52 stay put
        {-(kTwo52 + 1.0), -(kTwo52 + 1.0)},
        {kTwo52 - 0.5, kTwo52},
        {1e300, 1e300},
        {-1e300, -1e300},
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {std::numeric_limits<double>::denorm_min(), 0.0},
        {-std::numeric_limits<double>::denorm_min(), 0.0},
        {kInf, kInf},
        {-kInf, -kInf},
    };
    for (const Case& c : cases) {
        const double r = roundNearest(c.x);
        EXPECT_EQ(r, c.expected) << std::hexfloat << c.x;
        EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << "sign of the result of " << std::hexfloat << c.x;
    }
}

// Zero results are +0 whatever the sign of the input; NaN stays NaN (callers
// test for it before or after rounding).
TEST(Rounding, ZeroIsPositiveAndNanStaysNan) {
    for (double x : {-0.0, -0.25, -0.49999999999999994, 0.0, 0.25})
        EXPECT_FALSE(std::signbit(roundNearest(x))) << x;
    EXPECT_TRUE(std::isnan(roundNearest(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(roundNearest(-std::numeric_limits<double>::quiet_NaN())));
}
} // namespace rounding_test
