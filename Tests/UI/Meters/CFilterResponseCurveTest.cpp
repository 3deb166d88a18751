// The filter response's curve computation against long-double references:
// |H(e^{jw})|² evaluated from each section's coefficients as written, at the
// seven sub-point frequencies of every display point, with the cell
// reduction applied here.
#include "UI/Meters/CFilterResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace brm::c_filter_response_curve_test {
namespace {

using Complex = std::complex<long double>;
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// A logarithmic frequency axis in hertz with `points` display points from fmin to fmax, both
// included. subPoint divides by points - 1, so it needs at least two.
struct Grid {
    double fs, fmin, fmax;
    uint32_t points;
};

// Sub-point k (0..6) of point i, in radians per sample.
long double subPoint(const Grid& g, int32_t i, int32_t k) {
    const long double wMin = 2.0L * kPiL * g.fmin / g.fs;
    const long double lnR = std::log((long double)g.fmax / g.fmin) / (g.points - 1);
    // k = 3 falls on the display point itself; k = 0 and k = 6 lie 3/7 of a step to either side.
    // The next point's k = 0 is 1/7 of a step past this k = 6, so the cells follow each other
    // without overlap.
    return wMin * std::exp(lnR * ((long double)i + (k - 3) / 7.0L));
}

long double sectionPower(const std::vector<long double>& b, const std::vector<long double>& a, long double w) {
    Complex num = 0.0L;
    // `a` leaves out the leading coefficient, which is taken as 1; hence this start value and the
    // exponent k + 1 below.
    Complex den = 1.0L;
    for (size_t k = 0; k < b.size(); ++k)
        num += b[k] * std::polar(1.0L, -w * (long double)k);
    for (size_t k = 0; k < a.size(); ++k)
        den += a[k] * std::polar(1.0L, -w * (long double)(k + 1));
    return std::norm(num) / std::norm(den);
}

// Mean when the cell crosses unity, else the sub-point farthest from it.
long double reduce(const long double (&p)[7], bool* crossing = nullptr) {
    int above = 0;
    for (long double v : p)
        above += v > 1.0L;
    if (crossing)
        *crossing = above > 0 && above < 7;
    if (above > 0 && above < 7) {
        long double sum = 0.0L;
        for (long double v : p)
            sum += v;
        return sum / 7.0L;
    }
    long double best = 1.0L, dist = 1.0L;
    for (long double v : p) {
        // Distance is a ratio, so gain and loss weigh alike: 4 and 0.25 are equally far from 1. On
        // a tie the earlier sub-point stays, and a cell that is 1 throughout returns 1.
        const long double d = std::max(v, 1.0L / v);
        if (d > dist) {
            dist = d;
            best = v;
        }
    }
    // A power of zero would have no finite logarithm; the floor corresponds to -2000 dB.
    return std::max(best, 1e-200L);
}

struct Section {
    std::vector<long double> b, a;
};

// Returns an object the caller must delete. Coefficients are narrowed to double here, whereas the
// reference keeps the long double values.
CFilterGenResult* makeResult(const std::vector<Section>& sections) {
    auto* result = new CFilterGenResult();
    for (const Section& s : sections) {
        CFilterGenOutput* out = result->addElement();
        for (long double v : s.b)
            out->numerator.add(double(v));
        for (long double v : s.a)
            out->denominator.add(double(v));
    }
    return result;
}

// The reference power of point i over all sections.
long double referencePower(const Grid& g, const std::vector<Section>& sections, int32_t i, int* crossings = nullptr) {
    long double total = 1.0L;
    for (const Section& s : sections) {
        // A section without feedback is not reduced over a cell: the value at the first sub-point,
        // 3/7 of a step below the display point, stands for it. It also skips the floor in reduce
        // and is not counted as a crossing.
        if (s.a.empty()) {
            total *= sectionPower(s.b, s.a, subPoint(g, i, 0));
            continue;
        }
        long double p[7];
        for (int k = 0; k < 7; ++k)
            p[k] = sectionPower(s.b, s.a, subPoint(g, i, k));
        bool crossing = false;
        total *= reduce(p, &crossing);
        if (crossings && crossing)
            ++*crossings;
    }
    return total;
}

// The cookbook's constant-skirt band-pass (peak gain Q), a0 divided out.
Section rbjBandPass(long double f0, long double q, long double fs) {
    const long double w0 = 2.0L * kPiL * f0 / fs;
    // At f0 the response is (sin(w0) / 2) / alpha = q, so q = 2 peaks at power 4, about 6 dB, and
    // the flanks pass through 1 on both sides.
    const long double alpha = std::sin(w0) / (2.0L * q);
    const long double a0 = 1.0L + alpha;
    return Section{{std::sin(w0) / 2.0L / a0, 0.0L, -std::sin(w0) / 2.0L / a0},
                   {-2.0L * std::cos(w0) / a0, (1.0L - alpha) / a0}};
}

TEST(FilterResponseCurve, GridPointCountsStopBelowHalfTheSampleRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Points at or above fs / 2 are left out. With 100 points the step is 1000^(1/99), about
    // 1.0723, so at 32 kHz point 96, near 16223 Hz, drops out and points 0 to 95 remain. At 40 Hz
    // the first point already sits on the limit, which gives 0. A negative or NaN rate removes no
    // point, an unusable range or a single point yields 0, and the count is capped at 16384.
    struct Case {
        double fs, fmin, fmax;
        uint32_t points;
        int32_t expected;
    } cases[] = {
        {32000.0, 20.0, 20000.0, 100, 96},       {44100.0, 20.0, 20000.0, 100, 100},
        {-1.0, 20.0, 20000.0, 100, 100},         {nan, 20.0, 20000.0, 100, 100},
        {44100.0, 20.0, 20000.0, 1, 0},          {44100.0, 20.0, 20.0, 100, 0},
        {44100.0, 0.0, 20000.0, 100, 0},         {44100.0, 20.0, nan, 100, 0},
        {30.0, 20.0, 20000.0, 100, 0},           {40.0, 20.0, 20000.0, 100, 0},
        {44100.0, 20.0, 20000.0, 100000, 16384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFilterResponse::gridPointCount(c.fs, c.fmin, c.fmax, c.points), c.expected)
            << c.fs << " " << c.fmin << " " << c.fmax << " " << c.points;
    }
    // The last point at 32 kHz lies near 15129.27 Hz, below 16 kHz.
    EXPECT_NEAR(20.0 * std::pow(1000.0, 95.0 / 99.0), 15129.27, 0.01);
}

TEST(FilterResponseCurve, PowersMatchTheLongDoubleReferenceForEveryShape) {
    const Grid g{44100.0, 20.0, 20000.0, 200};
    const Section firstOrder{{0.3L, 0.25L}, {-0.45L}};
    const Section fir{{0.1L, 0.2L, 0.4L, 0.2L, 0.1L}, {}};
    struct Case {
        const char* name;
        std::vector<Section> sections;
        bool wantsCrossing;
    } cases[] = {
        {"rbj band-pass", {rbjBandPass(1000.0L, 2.0L, g.fs)}, true},
        {"first order", {firstOrder}, false},
        {"five-tap fir", {fir}, false},
        {"cascade", {rbjBandPass(300.0L, 4.0L, g.fs), firstOrder, fir}, false},
    };
    for (const Case& c : cases) {
        CFilterGenResult* result = makeResult(c.sections);
        CSinCosTable table;
        CArray<double> power, response;
        CFilterResponse::computePoints(*result, g.fs, g.fmin, g.fmax, g.points, table, power, response);
        ASSERT_EQ(power.count(), 200) << c.name;
        ASSERT_EQ(response.count(), 200) << c.name;
        int crossings = 0;
        for (int32_t i = 0; i < power.count(); ++i) {
            const long double ref = referencePower(g, c.sections, i, &crossings);
            // The power is compared as a ratio because it can span many decades; a relative error
            // of 1e-9 is about 4.3e-9 dB, inside the tolerance of the next check.
            EXPECT_NEAR(power[i] / double(ref), 1.0, 1e-9) << c.name << " point " << i;
            EXPECT_NEAR(response[i], double(10.0L * std::log10(ref)), 1e-8) << c.name << " point " << i;
        }
        // Makes sure the band-pass really reached the averaging branch of reduce.
        if (c.wantsCrossing) {
            EXPECT_GT(crossings, 0) << c.name;
        }
        delete result;
    }
}

TEST(FilterResponseCurve, DegenerateSectionsStayFiniteAndBounded) {
    const Grid g{48000.0, 20.0, 20000.0, 50};
    // 1e-120 squared is 1e-240, which is raised to the floor of 1e-200. 1e150 squared is 1e300, or
    // 3000 dB, and comes back limited to 2000 dB. The "zero over zero" section still has the
    // implied denominator of 1, so its power is plain zero.
    struct Case {
        const char* name;
        Section section;
        double expectedDb; // every point
    } cases[] = {
        {"biquad of power below 1e-200", {{1e-120L, 0.0L, 0.0L}, {0.0L, 0.0L}}, -2000.0},
        {"fir zero", {{0.0L}, {}}, -2000.0},
        {"zero over zero", {{0.0L, 0.0L}, {0.0L}}, -2000.0},
        {"huge gain", {{1e150L, 0.0L, 0.0L}, {0.0L, 0.0L}}, 2000.0},
    };
    for (const Case& c : cases) {
        CFilterGenResult* result = makeResult({c.section});
        CSinCosTable table;
        CArray<double> power, response;
        CFilterResponse::computePoints(*result, g.fs, g.fmin, g.fmax, g.points, table, power, response);
        ASSERT_EQ(response.count(), 50) << c.name;
        for (int32_t i = 0; i < response.count(); ++i) {
            EXPECT_NEAR(response[i], c.expectedDb, 1e-9) << c.name;
            EXPECT_TRUE(std::isfinite(power[i])) << c.name;
        }
        delete result;
    }
    // A pole on the unit circle at a sub-point: bounded, not infinite.
    CFilterGenResult* result = makeResult({Section{{1.0L}, {-1.0L}}});
    CSinCosTable table;
    CArray<double> power, response;
    CFilterResponse::computePoints(*result, g.fs, g.fmin, g.fmax, g.points, table, power, response);
    for (int32_t i = 0; i < response.count(); ++i)
        EXPECT_TRUE(std::isfinite(response[i]) && std::fabs(response[i]) <= 2000.0);
    delete result;
}

TEST(FilterResponseCurve, NoSectionsOrUnsupportedShapesGiveAFlatCurve) {
    const std::vector<std::vector<Section>> cases = {
        {},
        {Section{{1.0L, 2.0L, 3.0L}, {0.5L}}},                      // unsupported first element
        {Section{{1.0L, 2.0L, 3.0L}, {0.5L}}, Section{{0.5L}, {}}}, // then a -6 dB gain
    };
    // A section of unsupported shape counts as a factor of 1 and does not stop the one after it:
    // the lone 0.5 tap still gives about -6.02 dB. Without sections the points are still filled,
    // with 0 dB.
    const double expected[] = {0.0, 0.0, 20.0 * std::log10(0.5)};
    for (size_t n = 0; n < cases.size(); ++n) {
        CFilterGenResult* result = makeResult(cases[n]);
        CSinCosTable table;
        CArray<double> power, response;
        CFilterResponse::computePoints(*result, 44100.0, 20.0, 20000.0, 10, table, power, response);
        ASSERT_EQ(response.count(), 10);
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_NEAR(response[i], expected[n], 1e-12) << n;
        delete result;
    }
}

TEST(FilterResponseCurve, TheSinCosTableIsKeptWhileItsGridStays) {
    CSinCosTable table;
    table.build(0.01, 1.1, 5);
    // Entry i belongs to the angle 0.01 * 1.1^i, and cos2W holds the cosine of twice that angle.
    EXPECT_NEAR(table.cos2W[4], std::cos(2.0 * 0.01 * std::pow(1.1, 4)), 1e-15);
    EXPECT_NEAR(table.sinW[3], std::sin(0.01 * std::pow(1.1, 3)), 1e-15);
    table.cosW[0] = 42.0; // a rebuild would overwrite it
    table.build(0.01, 1.1, 5);
    EXPECT_EQ(table.cosW[0], 42.0);
    // Changing the start angle alone is enough to force a rebuild, which replaces the planted 42.
    table.build(0.02, 1.1, 5);
    EXPECT_NEAR(table.cosW[0], std::cos(0.02), 1e-15);
}

TEST(FilterResponseCurve, RoundParamValueRoundsHalvesAwayFromZero) {
    // 2.5 tells this rounding from half-to-even, which would give 2.
    const double cases[][2] = {{1.5, 2.0}, {-1.5, -2.0}, {0.49, 0.0}, {2.5, 3.0}, {-2.5, -3.0}};
    for (const auto& c : cases) {
        // Filler values in both arrays show that the last three outputs are written as 0, neither
        // copied from the input nor left alone.
        const double in[4] = {c[0], 7.0, 8.0, 9.0};
        double out[4] = {-1.0, -1.0, -1.0, -1.0};
        EXPECT_EQ(roundParamValue(in, out), out);
        EXPECT_EQ(out[0], c[1]);
        EXPECT_EQ(out[1], 0.0);
        EXPECT_EQ(out[2], 0.0);
        EXPECT_EQ(out[3], 0.0);
    }
}

} // namespace
} // namespace brm::c_filter_response_curve_test
