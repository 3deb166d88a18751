// The envelope curve: weight tables, the raster (straight lines exact with
// either table, earlier lines win, unreached samples filled, nothing written
// outside the output), the averaging down, and a cubic curve against a
// naive long-double Catmull-Rom evaluation.
#include "Audio/ParamFilters/CEnvelopeCurve.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brm::c_envelope_curve_test {
namespace {

constexpr double kCanary = -12345.0;

// render into a buffer with canaries on both sides; returns the output
// part, `length` samples long.
std::vector<double> draw(const CEnvelopeCurve& curve, const std::vector<double>& x, const std::vector<double>& y,
                         int32_t length, double fill, int32_t d = 1) {
    std::vector<double> buffer(size_t(length) + 8, kCanary);
    curve.render(x.data(), y.data(), int32_t(x.size()), buffer.data() + 4, length, fill, d);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer[size_t(i)], kCanary) << "written before the output";
        EXPECT_EQ(buffer[size_t(length) + 4 + size_t(i)], kCanary) << "written past the output";
    }
    return std::vector<double>(buffer.begin() + 4, buffer.begin() + 4 + length);
}

TEST(CEnvelopeCurve, WeightTablesAreCatmullRomAndLinear) {
    CEnvelopeCurve cubic;
    cubic.init(4, 0.5, false);
    CEnvelopeCurve linear;
    linear.init(4, 0.5, true);
    for (int r = 0; r <= 4; ++r) {
        const long double t = r / 4.0L;
        // Catmull-Rom basis from its matrix form 0.5 [t^3 t^2 t 1] M.
        const long double w[4] = {0.5L * (-t * t * t + 2 * t * t - t), 0.5L * (3 * t * t * t - 5 * t * t + 2),
                                  0.5L * (-3 * t * t * t + 4 * t * t + t), 0.5L * (t * t * t - t * t)};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(cubic.row(r)[k], double(w[k]), 1e-15) << r << " " << k;
        EXPECT_EQ(linear.row(r)[0], 0.0);
        EXPECT_NEAR(linear.row(r)[1], double(1 - t), 1e-15);
        EXPECT_NEAR(linear.row(r)[2], double(t), 1e-15);
        EXPECT_EQ(linear.row(r)[3], 0.0);
    }
}

TEST(CEnvelopeCurve, AStraightLineGivesEverySampleItsPosition) {
    for (bool linear : {false, true}) {
        for (int32_t length : {2, 9, 100, 1024}) {
            CEnvelopeCurve curve;
            curve.init(64, 0.5, linear);
            const std::vector<double> out = draw(curve, {0.0, 1.0}, {0.0, 1.0}, length, -1.0);
            for (int32_t i = 0; i < length; ++i)
                EXPECT_NEAR(out[size_t(i)], double(i) / (length - 1), 1e-12) << linear << " " << length << " " << i;
        }
    }
}

TEST(CEnvelopeCurve, SamplesTheCurveDoesNotReachTakeTheFill) {
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    const std::vector<double> out = draw(curve, {0.1, 0.4}, {0.5, 0.7}, 11, -3.0);
    for (int i = 0; i <= 10; ++i) {
        if (i == 0 || i > 4)
            EXPECT_EQ(out[size_t(i)], -3.0) << i;
        else
            EXPECT_NEAR(out[size_t(i)], 0.5 + 0.2 * (i / 10.0 - 0.1) / 0.3, 1e-12) << i;
    }
}

TEST(CEnvelopeCurve, PointsWithEqualXWriteOneSampleTheFirstLineReaches) {
    // Segment length 0.6 over 9 samples at spacing 0.5: round(2.7) = 3
    // steps, table rows round(64/3) = 21, 43, 64. The first line ends at row
    // 21 and is the only one to write sample 4.
    CEnvelopeCurve curve;
    curve.init(64, 0.5, true);
    const std::vector<double> out = draw(curve, {0.5, 0.5}, {0.2, 0.8}, 9, -1.0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[size_t(i)], i == 4 ? 0.2 + 0.6 * (21.0 / 64.0) : -1.0) << i;
}

TEST(CEnvelopeCurve, NoPointsGiveZerosAndOnePointItsValue) {
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    for (int32_t d : {1, 2, 3}) {
        const int32_t written = (9 - 1) / d + 1;
        std::vector<double> out = draw(curve, {}, {}, 9, 5.0, d);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(out[size_t(i)], i < written ? 0.0 : kCanary) << d << " " << i;
        out = draw(curve, {0.3}, {0.25}, 9, 5.0, d);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(out[size_t(i)], i < written ? 0.25 : kCanary) << d << " " << i;
    }
    // Nothing at all for an empty output.
    double sentinel = kCanary;
    const double x[] = {0.0, 1.0};
    curve.render(x, x, 2, &sentinel, 0, 0.0, 2);
    EXPECT_EQ(sentinel, kCanary);
}

TEST(CEnvelopeCurve, AveragingDownRepeatsTheEdgeSamples) {
    // Samples s_i = i / 8; d = 2: s0, (s1 + s2) / 2, (s3 + s4) / 2,
    // (s5 + s6) / 2, s8.
    CEnvelopeCurve curve;
    curve.init(64, 0.5, true);
    const std::vector<double> out = draw(curve, {0.0, 1.0}, {0.0, 1.0}, 9, 0.0, 2);
    const double expected[] = {0.0, 3.0 / 16, 7.0 / 16, 11.0 / 16, 1.0};
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(out[size_t(j)], expected[j], 1e-12) << j;
    // d = 3, L = 10, s_i = i / 9: h = 2; out0 = (s0 + s0 + s1) / 3, out1 =
    // (s2 + s3 + s4) / 3, out2 = (s5 + s6 + s7) / 3, out3 = (s9 + s8 + s9) / 3.
    const std::vector<double> three = draw(curve, {0.0, 1.0}, {0.0, 1.0}, 10, 0.0, 3);
    const double e3[] = {1.0 / 27, 9.0 / 27, 18.0 / 27, 26.0 / 27};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(three[size_t(j)], e3[j], 1e-12) << j;
}

TEST(CEnvelopeCurve, OvershootAndBadPointsNeverWriteOutsideTheOutput) {
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    // The cubic segment between x = 0.9 and 1.0 overshoots past 1 towards
    // the far neighbour, and the first one below 0.
    std::vector<double> out = draw(curve, {0.0, 0.02, 0.9, 1.0, 4.0}, {0.0, 3.0, -2.0, 1.0, 50.0}, 64, 0.0);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
    out = draw(curve, {-5.0, 0.3, 1e300, 0.8}, {1.0, 2.0, 3.0, 4.0}, 64, 0.0);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
    out = draw(curve, {0.0, NAN, 0.5, 1.0}, {0.0, 1.0, INFINITY, 1.0}, 32, 7.0);
    for (double v : out)
        EXPECT_TRUE(std::isfinite(v));
    // Values far above the range the old empty marker allowed are drawn.
    out = draw(curve, {0.0, 1.0}, {1e6, 1e6}, 16, 0.0);
    for (double v : out)
        EXPECT_EQ(v, 1e6);
}

// Catmull-Rom through points (neighbours clamped), evaluated at x by
// bisection on the segment's parameter, in long double.
long double naiveCatmullRom(const std::vector<double>& xs, const std::vector<double>& ys, long double x) {
    const int n = int(xs.size());
    int k = 0;
    while (k < n - 2 && x > xs[size_t(k + 1)])
        ++k;
    const int p = k > 0 ? k - 1 : 0;
    const int q1 = std::min(k + 1, n - 1);
    const int q2 = std::min(k + 2, n - 1);
    auto at = [&](const std::vector<double>& v, long double t) {
        const long double a = v[size_t(p)], b = v[size_t(k)], c = v[size_t(q1)], d = v[size_t(q2)];
        return 0.5L *
               (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (-a + 3 * b - 3 * c + d) * t * t * t);
    };
    long double lo = 0.0L, hi = 1.0L;
    for (int i = 0; i < 100; ++i) {
        const long double mid = (lo + hi) / 2;
        (at(xs, mid) < x ? lo : hi) = mid;
    }
    return at(ys, (lo + hi) / 2);
}

TEST(CEnvelopeCurve, ACubicCurveFollowsANaiveCatmullRom) {
    const std::vector<double> xs = {0.0, 0.2, 0.45, 0.7, 1.0};
    const std::vector<double> ys = {0.1, 0.8, 0.3, 0.6, 0.2};
    const int32_t length = 1024;
    // 64 steps per segment: each line spans a few samples, and the chords
    // stay within the bound of linear interpolation, h^2 / 8 max|y''|.
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    const std::vector<double> out = draw(curve, xs, ys, length, -1.0);
    double worst = 0.0;
    for (int32_t i = 0; i < length; ++i)
        worst =
            std::max(worst, std::fabs(out[size_t(i)] - double(naiveCatmullRom(xs, ys, (long double)i / (length - 1)))));
    EXPECT_LT(worst, 2e-4);
}

TEST(CEnvelopeCurve, RenderAllocatesNothing) {
    CEnvelopeCurve curve;
    curve.init(64, 0.5, false);
    const std::vector<double> xs = {0.0, 0.2, 0.45, 0.7, 1.0};
    const std::vector<double> ys = {0.1, 0.8, 0.3, 0.6, 0.2};
    std::vector<double> out(1024);
    test::AllocCounter counter;
    curve.render(xs.data(), ys.data(), 5, out.data(), 1024, 0.0, 2);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace brm::c_envelope_curve_test
