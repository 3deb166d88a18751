// Line and mark positions of the response graph's grid and sample-rate
// marks, worked out by hand from the axis formulas.
#include "UI/Graphs/CGraphLogLines.h"
#include "UI/Graphs/CGraphSampleRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brm::graph_positions_test {
namespace {

std::vector<double> toVector(const CArray<double>& a) { return std::vector<double>(a.begin(), a.end()); }

// Nine multiples in each of the five decades from 1 Hz to 90 kHz make 45 candidates. 20 Hz and 20
// kHz fall on the axis ends and drop out, leaving 43, and the two end lines written first bring
// the count back to 45.
TEST(GraphLogLinesPositions, TheDocumentFrequencyAxisGivesFortyFiveLines) {
    CArray<double> out;
    CGraphLogLines::frequencyPositions(true, 20.0, 20000.0, 1.0, out);
    const std::vector<double> p = toVector(out);
    ASSERT_EQ(p.size(), 45u);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 1.0);
    int inside = 0, below = 0, above = 0;
    for (size_t i = 2; i < p.size(); ++i) {
        // Each comparison adds 0 or 1. Inside the axis lie 30 to 90 Hz (7), 100 to 900 Hz (9), 1
        // to 9 kHz (9) and 10 kHz (1), which makes 26.
        inside += p[i] > 0.0 && p[i] < 1.0;
        below += p[i] < 0.0;
        above += p[i] > 1.0;
        // An end line must not come twice. The test uses a distance because a logarithm quotient
        // may miss 0 or 1 by a rounding error.
        EXPECT_GT(std::fabs(p[i]), 1e-12);
        EXPECT_GT(std::fabs(p[i] - 1.0), 1e-12);
    }
    EXPECT_EQ(inside, 26);
    EXPECT_EQ(below, 10); // 1 … 10 Hz
    EXPECT_EQ(above, 7);  // 30 … 90 kHz
    // 1 kHz: ln 50 / ln 1000.
    EXPECT_NE(std::find_if(p.begin(), p.end(),
                           [](double v) { return std::fabs(v - std::log(50.0) / std::log(1000.0)) < 1e-15; }),
              p.end());
}

// On the linear axis no candidate meets 0 or 24000 Hz, so all 45 stay beside the two ends: 47. The
// power applies to the finished fraction, so 1 kHz moves from about 0.0417 to about 0.0017.
TEST(GraphLogLinesPositions, LinearAndPoweredAxesAndUnsoundRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool isLog;
        double min, max, power;
        size_t count;
        double probe; // the position of 1 kHz, or NaN when not checked
    } cases[] = {
        {"linear 0..24000", false, 0.0, 24000.0, 1.0, 47, 1000.0 / 24000.0},
        {"linear squared", false, 0.0, 24000.0, 2.0, 47, (1000.0 / 24000.0) * (1000.0 / 24000.0)},
        // A log range from 0: every position is 0 and left out.
        {"log from 0", true, 0.0, 20000.0, 1.0, 2, nan},
        {"NaN bound", true, 20.0, nan, 1.0, 2, nan},
    };
    for (const Case& c : cases) {
        CArray<double> out;
        CGraphLogLines::frequencyPositions(c.isLog, c.min, c.max, c.power, out);
        EXPECT_EQ(size_t(out.count()), c.count) << c.name;
        for (double v : out)
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        // NaN compares unequal even to itself, so isnan is the way to recognise a case without a
        // probe.
        if (!std::isnan(c.probe)) {
            const std::vector<double> p = toVector(out);
            EXPECT_NE(std::find_if(p.begin(), p.end(), [&](double v) { return std::fabs(v - c.probe) < 1e-15; }),
                      p.end())
                << c.name;
        }
    }
}

TEST(GraphLogLinesPositions, GainLinesDivideTheRangeInRoundedSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double min, max, step;
        std::vector<double> expected;
        bool ok;
    } cases[] = {
        {-12.0, 12.0, 3.0, {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}, true},
        {-12.0, 12.0, 5.0, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}, true},
        {-12.0, 12.0, 0.0, {}, true},
        {-1.0, 1.0, 5.0, {0.0}, true},  // round(0.4) = 0: one line at the top
        {-12.0, 12.0, -3.0, {}, true},  // a negative count
        {-12.0, 12.0, 1e-9, {}, false}, // 2.4e10 lines asked for
        {-12.0, nan, 3.0, {}, true},
        {-12.0, 12.0, nan, {}, true},
    };
    for (const Case& c : cases) {
        CArray<double> out;
        // The result and the list are separate answers: a zero, negative or NaN step gives no
        // lines yet still returns true, while an excessive count returns false.
        EXPECT_EQ(CGraphLogLines::gainPositions(c.min, c.max, c.step, out), c.ok) << c.step;
        const std::vector<double> p = toVector(out);
        // Stops here on a size mismatch, since the loop below indexes both vectors by the same i.
        ASSERT_EQ(p.size(), c.expected.size()) << c.min << " " << c.max << " " << c.step;
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1e-15);
    }
}

// At 44.1 kHz the mark stands for 22050 Hz: ln(22050 / 20) / ln(1000) is about 1.01413, so a mark
// beyond the right end still counts as shown. In the negative case (22050 - 30000) / 10000 =
// -0.795 must become 0 before the power, because squaring it first would give about 0.632.
TEST(GraphSampleRatePositions, MarksSitAtHalfTheRateOnTheAxis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double rate;
        bool isLog;
        double min, max, power;
        bool shown;
        double u;
    } cases[] = {
        {"44.1 kHz on the document axis", 44100.0, true, 20.0, 20000.0, 1.0, true, 1.01413},
        {"32 kHz", 32000.0, true, 20.0, 20000.0, 1.0, true, 0.96770},
        {"64 kHz processing", 64000.0, true, 20.0, 20000.0, 1.0, true, std::log(1600.0) / std::log(1000.0)},
        {"linear 0..24000", 44100.0, false, 0.0, 24000.0, 1.0, true, 22050.0 / 24000.0},
        {"scale power 2", 44100.0, false, 0.0, 24000.0, 2.0, true, (22050.0 / 24000.0) * (22050.0 / 24000.0)},
        {"negative u to 0", 44100.0, false, 30000.0, 40000.0, 2.0, true, 0.0},
        {"not yet known", -1.0, true, 20.0, 20000.0, 1.0, false, 0.0},
        {"rate 0", 0.0, true, 20.0, 20000.0, 1.0, false, 0.0},
        {"NaN rate", nan, true, 20.0, 20000.0, 1.0, false, 0.0},
        {"infinite rate", inf, true, 20.0, 20000.0, 1.0, false, 0.0},
        {"equal bounds", 44100.0, true, 20.0, 20.0, 1.0, false, 0.0},
        {"NaN bound", 44100.0, false, 0.0, nan, 1.0, false, 0.0},
    };
    for (const Case& c : cases) {
        // Starts far from every expected position, so a call that returns true without writing u
        // fails the comparison.
        double u = -99.0;
        EXPECT_EQ(CGraphSampleRate::markPosition(c.rate, c.isLog, c.min, c.max, c.power, u), c.shown) << c.name;
        if (c.shown) {
            // The tolerance matches the expected values typed with five decimals, whose rounding
            // error is at most 5e-6. For a hidden mark u is left unchecked.
            EXPECT_NEAR(u, c.u, 5e-6) << c.name;
        }
    }
}

} // namespace
} // namespace brm::graph_positions_test
