// The value-axis mapping against the textbook formulas, computed in long
// double: linear v = min + t · (max − min), logarithmic v = min · (max /
// min)^t and their inverses, the power shaping p = t^power and its inverse,
// and what the unguarded formulas give at the edges.
#include "UI/View/CAxisMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brm::c_axis_mapping_test {
namespace {

long double textbookValue(const CAxisMapping& axis, long double t) {
    const long double min = axis.min;
    const long double max = axis.max;
    return axis.isLog ? min * std::pow(max / min, t) : min + t * (max - min);
}

long double textbookFraction(const CAxisMapping& axis, long double v) {
    const long double min = axis.min;
    const long double max = axis.max;
    return axis.isLog ? std::log(v / min) / std::log(max / min) : (v - min) / (max - min);
}

void expectClose(double actual, long double expected, const char* what) {
    const long double scale = std::fmax(1.0L, std::fabs(expected));
    EXPECT_NEAR(double(actual), double(expected), double(1e-13L * scale)) << what;
}

TEST(CAxisMappingTest, ValuesAndPositionsFollowTheTextbookFormulas) {
    struct Case {
        bool isLog;
        double min;
        double max;
        double power;
        double t; // a fraction of the range
    };
    const Case cases[] = {
        {false, 0.0, 1.0, 1.0, 0.25},     {false, -24.0, 6.0, 1.0, 0.8},   {false, 6.0, -24.0, 1.0, 0.8},
        {false, -1.0, 1.0, 2.0, 0.5},     {false, 10.0, 20.0, 0.5, 1.5},   {false, 10.0, 20.0, 1.0, -0.5},
        {true, 20.0, 20000.0, 1.0, 0.5},  {true, 20.0, 20000.0, 1.0, 0.0}, {true, 20.0, 20000.0, 1.0, 1.0},
        {true, 20000.0, 20.0, 1.0, 0.3},  {true, 0.001, 4.0, 3.0, 0.7},    {true, 1.0, 10.0, 0.25, 2.0},
        {true, 1e-6, 1e6, 1.0, 0.123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isLog ? "log " : "lin ") << c.min << ".." << c.max << " power " << c.power
                                        << " t " << c.t);
        const CAxisMapping axis{c.isLog, c.min, c.max, c.power};
        const long double value = textbookValue(axis, c.t);
        expectClose(axis.valueAt(c.t), value, "value at the fraction");
        expectClose(axis.fraction(double(value)), textbookFraction(axis, value), "fraction of the value");
        expectClose(axis.fraction(double(value)), c.t, "fraction back");

        const long double position = std::pow((long double)c.t, (long double)c.power);
        if (c.t >= 0.0) {
            expectClose(axis.shaped(c.t), position, "shaped");
            expectClose(axis.unshaped(double(position)), c.t, "unshaped");
            expectClose(axis.position(double(value)), position, "position of the value");
            expectClose(axis.valueAtPosition(double(position)), value, "value at the position");
        }
    }
}

TEST(CAxisMappingTest, TheEdgesGiveWhatTheFormulasGive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A power within 2^-52 of 1 shapes nothing, not even a negative fraction.
    for (double power : {1.0, 1.0 + 2.220446049250313e-16, 1.0 - 1.1102230246251565e-16}) {
        const CAxisMapping axis{false, 0.0, 1.0, power};
        EXPECT_FALSE(axis.isShaped()) << power;
        EXPECT_EQ(axis.shaped(-0.5), -0.5) << power;
        EXPECT_EQ(axis.shaped(0.3), 0.3) << power;
        EXPECT_EQ(axis.unshaped(-0.5), -0.5) << power;
    }
    // Any other power counts a negative fraction as 0; NaN passes.
    const CAxisMapping shaped{false, 0.0, 1.0, 2.0};
    EXPECT_TRUE(shaped.isShaped());
    EXPECT_EQ(shaped.shaped(-0.5), 0.0);
    EXPECT_TRUE(std::isnan(shaped.shaped(nan)));
    EXPECT_EQ(shaped.shaped(0.0), 0.0);

    // Equal bounds: no fraction is finite, every fraction is the bound.
    for (bool isLog : {false, true}) {
        const CAxisMapping flat{isLog, 5.0, 5.0, 1.0};
        EXPECT_FALSE(std::isfinite(flat.fraction(7.0))) << isLog;
        EXPECT_FALSE(std::isfinite(flat.fraction(5.0))) << isLog;
        EXPECT_DOUBLE_EQ(flat.valueAt(0.4), 5.0) << isLog;
    }
    // A logarithmic axis from 0 or below has no finite fraction, nor has a
    // value that is not positive.
    EXPECT_FALSE(std::isfinite(CAxisMapping{true, 0.0, 100.0, 1.0}.fraction(10.0)));
    EXPECT_FALSE(std::isfinite(CAxisMapping{true, -1.0, 100.0, 1.0}.fraction(10.0)));
    EXPECT_FALSE(std::isfinite(CAxisMapping{true, 1.0, 100.0, 1.0}.fraction(0.0)));
    EXPECT_FALSE(std::isfinite(CAxisMapping{true, 1.0, 100.0, 1.0}.fraction(-3.0)));
    // The ends map exactly (the logarithmic value through exp and ln, to
    // the last bits).
    const CAxisMapping log{true, 20.0, 20000.0, 1.0};
    EXPECT_EQ(log.fraction(20.0), 0.0);
    EXPECT_DOUBLE_EQ(log.valueAt(0.0), 20.0);
    const CAxisMapping lin{false, -24.0, 6.0, 1.0};
    EXPECT_EQ(lin.fraction(-24.0), 0.0);
    EXPECT_EQ(lin.fraction(6.0), 1.0);
    EXPECT_EQ(lin.valueAt(1.0), 6.0);
}

} // namespace
} // namespace brm::c_axis_mapping_test
