// The filters over frequency against long-double formulas: band
// frequencies, bandwidth and post gain of the multiband filter (plain and
// ISO spacing, bounds, limits), the slope gains, the envelope sampled at
// and between the bands, and the chain a band-count change runs.
#include "Audio/ParamFilters/CAudioParamFilterEnv.h"
#include "Audio/ParamFilters/CAudioParamFilterMB.h"
#include "Audio/ParamFilters/CAudioParamFilterMBSlope.h"
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace brm::c_audio_param_filter_freq_test {
namespace {

using test::floats;
using Lines = std::vector<std::string>;
using Values = std::vector<double>;

// The tolerance is 1e-6 of the expected value plus 1e-12, so an expected zero can still be met.
// The size assertion returns from this helper only: on a wrong length the elements are skipped,
// but the calling test goes on.
void expectNear(const Values& actual, const std::vector<long double>& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], double(expected[i]), 1e-6 * std::fabs(double(expected[i])) + 1e-12)
            << what << " [" << i << "]";
}

class CAudioParamFilterFreqTest : public test::ParamFilterTree {
protected:
    CAudioParam* bandcount = nullptr;
    CAudioParam* freqs = nullptr;
    CAudioParam* bw = nullptr;
    CAudioParam* postgain = nullptr;

    // The order of the lists matters: the band count is source 0, and frequencies, bandwidth and
    // post gain are destinations 0 to 2. All parameters are defined before the filter, so the
    // destinations hold computed values as soon as this returns.
    void multiband(const char* count = "32", const char* flag = nullptr) {
        bandcount = param("bandcount", {"lin"}, "1", "64", count);
        freqs = param("freqs", {"freq"}, "20", "20000", "1000");
        bw = param("bw", {"lin"}, "0", "10", "0");
        postgain = param("postgain", {"lin"}, "0", "10", "0");
        ASSERT_NE(filter<CAudioParamFilterMBDef>("test:filter-mb-def", "bandcount", "freqs,bw,postgain", flag),
                  nullptr);
    }

    // Long-double band list: n bands from lo to hi.
    static std::vector<long double> geometric(int n, long double lo, long double hi) {
        std::vector<long double> out;
        // n must be at least 2 because the exponent divides by n - 1. For n = 3 from 100 to 10000
        // the exponents are 0, 1/2 and 1, giving 100, 1000 and 10000.
        for (int i = 0; i < n; ++i)
            out.push_back(lo * std::pow(hi / lo, (long double)i / (n - 1)));
        return out;
    }
};

TEST_F(CAudioParamFilterFreqTest, ThirtyTwoBandsSpanTheDefaultRange) {
    multiband();
    // 32 bands have 31 gaps, so neighbours differ by the 31st root of 20000 / 20. The literals
    // below (20 × 1.24961 = 24.992, then 31.230) check this without going through geometric().
    const long double r = std::pow(1000.0L, 1.0L / 31.0L);
    EXPECT_NEAR(double(r), 1.2496091, 1e-7);
    expectNear(values(freqs), geometric(32, 20.0L, 20000.0L), "freqs");
    EXPECT_NEAR(values(freqs)[1], 24.99218, 1e-5);
    EXPECT_NEAR(values(freqs)[2], 31.23046, 1e-5);
    const long double l = std::log(r);
    // Bandwidth and gain depend on the ratio r alone, so one value of each serves all bands and
    // both expected lists have a single entry.
    const long double bandwidth =
        1.46652L * l + 13.5476L * l / ((r * r + 13.643L) - 0.627139L * r / (r * std::cos(r + 0.0936392L) - 0.676112L));
    long double gain = 0.0L;
    const long double c[] = {0.190897L, 0.287591L, -0.0979994L, 0.0230334L, -0.00292178L, 0.000167729L, -3.02098e-6L};
    // Horner's scheme: counting down from 6 makes c[k] the coefficient of r to the power k.
    for (int k = 6; k >= 0; --k)
        gain = gain * r + c[k];
    expectNear(values(bw), {bandwidth}, "bw");
    expectNear(values(postgain), {gain}, "postgain");
    EXPECT_NEAR(values(bw)[0], 0.502376, 1e-6);
    EXPECT_NEAR(values(postgain)[0], 0.435565, 1e-6);
}

TEST_F(CAudioParamFilterFreqTest, OneOrTwoBandsGiveTheLowerBoundAndUnitValues) {
    multiband();
    // 1.4 rounds to one band and -3 lies below one. The first pass also shrinks the frequencies
    // from 32 values to one, so the filter has to replace the group; overwriting its start would
    // leave 31 old bands behind.
    for (double n : {1.0, 2.0, 1.4, -3.0}) {
        change(bandcount, floats(0, 0, {n}));
        EXPECT_EQ(values(freqs), Values{20.0}) << n;
        EXPECT_EQ(values(bw), Values{1.0}) << n;
        EXPECT_EQ(values(postgain), Values{1.0}) << n;
    }
    // Rounded half away from zero: 2.5 is three bands.
    change(bandcount, floats(0, 0, {2.5}));
    expectNear(values(freqs), geometric(3, 20.0L, 20000.0L), "3 bands");
}

TEST_F(CAudioParamFilterFreqTest, TheBandCountIsLimitedToItsParameterMaximum) {
    multiband();
    change(bandcount, floats(0, 0, {100000.0}));
    expectNear(values(freqs), geometric(64, 20.0L, 20000.0L), "64 bands");
}

TEST_F(CAudioParamFilterFreqTest, IsoSpacingsCountFromOneKilohertz) {
    // With "is-iso" the value of "bandcount" is an index into a table of spacings, and 4 selects
    // one octave. Bands step from 1000 Hz both ways while they stay within 20 to 20000 Hz: 31.25
    // is the lowest because 15.625 falls outside, 16000 the highest because 32000 does.
    multiband("4", "is-iso");
    expectNear(values(freqs), {31.25L, 62.5L, 125.0L, 250.0L, 500.0L, 1000.0L, 2000.0L, 4000.0L, 8000.0L, 16000.0L},
               "octaves");
    // An index beyond the table is clamped to its last entry (2.5 octaves);
    // below it, to the first (1/3 octave).
    change(bandcount, floats(0, 0, {12.0}));
    const long double r = std::pow(2.0L, 2.5L);
    expectNear(values(freqs), {1000.0L / (r * r), 1000.0L / r, 1000.0L, 1000.0L * r}, "clamped high");
    change(bandcount, floats(0, 0, {-4.0}));
    // 1000 / 20 is 5.64 octaves or 16.9 thirds, so 16 bands fit below; 20000 / 1000 is 4.32
    // octaves or 12.97 thirds, so 12 fit above 1 kHz itself. One more would lie at about 20159 Hz,
    // just outside.
    EXPECT_EQ(values(freqs).size(), 29u); // 16 third octaves below 1 kHz down to 20 Hz, 13 from 1 kHz
}

TEST_F(CAudioParamFilterFreqTest, BoundsComeFromTheOtherSourcesAndBadOnesChangeNothing) {
    bandcount = param("bandcount", {"lin"}, "1", "64", "3");
    CAudioParam* lo = param("lo", {"freq"}, "1", "40000", "100");
    CAudioParam* hi = param("hi", {"freq"}, "1", "40000", "10000");
    freqs = param("freqs", {"freq"}, "20", "20000", "1000");
    ASSERT_NE(filter<CAudioParamFilterMBDef>("test:filter-mb-def", "bandcount,lo,hi", "freqs"), nullptr);
    expectNear(values(freqs), {100.0L, 1000.0L, 10000.0L}, "lo, hi");
    // Swapped bounds are sorted; equal ones widen by 10 %.
    change(lo, floats(0, 0, {10000.0}));
    change(hi, floats(0, 0, {100.0}));
    expectNear(values(freqs), {100.0L, 1000.0L, 10000.0L}, "swapped");
    // Equal bounds would give a ratio of 1 and three identical bands. Raising the upper one to
    // 11000 gives 10000, about 10488 and 11000.
    change(hi, floats(0, 0, {10000.0}));
    expectNear(values(freqs), geometric(3, 10000.0L, 11000.0L), "equal");
    // None of these can start a geometric series, so the last good bands must stay. If 0 or -20
    // were first limited to the minimum of "lo", the bands would start at 1 Hz and the check would
    // fail.
    for (double bad : {0.0, -20.0, std::nan(""), double(INFINITY)}) {
        change(lo, floats(0, 0, {bad}));
        expectNear(values(freqs), geometric(3, 10000.0L, 11000.0L), "unchanged");
    }
}

TEST_F(CAudioParamFilterFreqTest, SlopeGainsTiltAroundTheReferenceFrequency) {
    CAudioParam* slope = param("slope", {"lin"}, "-100", "100", "3");
    freqs = param("freqs", {"freq"}, "20", "20000", "20,632.46,1264.92");
    CAudioParam* gains = param("slopegain", {"lin"}, "0", "100", "1");
    ASSERT_NE(filter<CAudioParamFilterMBSlopeDef>("test:filter-mbslope-def", "slope,freqs", "slopegain"), nullptr);
    // The gain in dB is (slope - 3) × log2(f / 632.46), so a slope of 3 is neutral at every
    // frequency and can be compared exactly.
    EXPECT_EQ(values(gains), (Values{1.0, 1.0, 1.0}));
    change(slope, floats(0, 0, {4.5}));
    std::vector<long double> expected;
    for (long double f : {20.0L, 632.46L, 1264.92L})
        expected.push_back(std::pow(10.0L, 1.5L * std::log2(f / 632.46L) / 20.0L));
    expectNear(values(gains), expected, "s = 4.5");
    // 1264.92 Hz is one octave above the reference, hence 1.5 dB or 1.1885. 20 Hz is 4.98 octaves
    // below it, hence about -7.47 dB or 0.42294.
    EXPECT_NEAR(values(gains)[2], 1.1885, 1e-4);
    EXPECT_NEAR(values(gains)[0], 0.42294, 1e-5);
}

// The envelope at normalised x, written from the rule: the segment of the
// last point at or left of x (the first segment left of the points), equal
// x giving the mean.
long double envelopeAt(const std::vector<long double>& xs, const std::vector<long double>& ys, long double x) {
    size_t i = 0;
    // The loop stops one short of the last point, so i + 1 is valid and an x right of all points
    // extends the last segment. At least two points are required.
    for (size_t k = 0; k + 1 < xs.size(); ++k)
        if (xs[k] <= x)
            i = k;
    // Equal neighbours would divide by zero below. With points at 100, 1000 and 1000 Hz, an x from
    // 1000 Hz up selects the second point and yields the mean of the last two values.
    if (xs[i + 1] == xs[i])
        return (ys[i] + ys[i + 1]) / 2;
    return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
}

// What the envelope filter writes for bands `bands` and points (Hz, value)
// of an envelope with x from 20 to 20000 Hz (log) and y from -100 to 100.
std::vector<long double> sampled(const std::vector<long double>& bands, const std::vector<long double>& hz,
                                 const std::vector<long double>& value) {
    auto nx = [](long double f) { return std::log(f / 20.0L) / std::log(1000.0L); };
    std::vector<long double> xs;
    std::vector<long double> ys;
    for (size_t i = 0; i < hz.size(); ++i) {
        xs.push_back(nx(hz[i]));
        ys.push_back((value[i] + 100.0L) / 200.0L);
    }
    // A third of the band spacing on the logarithmic axis, taken from the first pair only, so the
    // bands passed in must have a constant ratio. For 20 and 200 it is 2.154, which puts samples
    // at 92.8 and 430.9 around 200 Hz.
    const long double q = std::cbrt(bands[1] / bands[0]);
    std::vector<long double> out;
    for (size_t j = 0; j < bands.size(); ++j) {
        long double sum = envelopeAt(xs, ys, nx(bands[j]));
        int count = 1;
        // The first band has no left sample and the last no right one, so these average two values
        // and the others three. The comma operator keeps the count under the same condition as the
        // sum.
        if (j > 0)
            sum += envelopeAt(xs, ys, nx(bands[j] / q)), ++count;
        if (j + 1 < bands.size())
            sum += envelopeAt(xs, ys, nx(bands[j] * q)), ++count;
        out.push_back(-100.0L + 200.0L * (sum / count));
    }
    return out;
}

// A replacing change of group 0 of an envelope: (Hz, value) pairs.
test::Upd points(std::vector<double> values) {
    test::Upd u = floats(0, 0, std::move(values), true);
    // floats() counts single numbers, while an element here is a pair: six numbers make three
    // points.
    u.count /= 2;
    return u;
}

class CAudioParamFilterEnvTest : public CAudioParamFilterFreqTest {
protected:
    CAudioParam* envelope = nullptr;
    CAudioParam* threshold = nullptr;

    void build(const char* points, const char* bands = "20,200,2000,20000") {
        envelope = param("env", {"freq", "lin"}, "20 -100", "20000 100", points);
        freqs = param("freqs", {"freq"}, "20", "20000", bands);
        threshold = param("threshold", {"lin"}, "-100", "100", "0");
        ASSERT_NE(filter<CAudioParamFilterEnvDef>("test:filter-env-def", "env,freqs", "threshold"), nullptr);
    }
};

TEST_F(CAudioParamFilterEnvTest, EachBandAveragesItsCentreAndAThirdOfTheSpacingAround) {
    build("20 0,100 50,1000 -20,20000 40");
    expectNear(values(threshold), sampled({20, 200, 2000, 20000}, {20, 100, 1000, 20000}, {0, 50, -20, 40}), "4 bands");
    // The sample points themselves: an envelope that peaks exactly at one of
    // 43.1, 92.8 or 430.9 Hz (and is 0 at the other samples of the band).
    const double third = std::cbrt(10.0);
    change(envelope, points({20, 0, 20 * third, 90, 20000, 0}));
    EXPECT_NEAR(values(threshold)[0], 45.0, 1e-6); // 20 Hz and 43.1 Hz
    // The points at 20, 200 and 20000 Hz hold the envelope at 0 away from the peak, so the band at
    // 200 Hz gets (90 + 0 + 0) / 3 = 30. The next change moves the peak to the right-hand sample.
    change(envelope, points({20, 0, 200 / third, 90, 200, 0, 20000, 0}));
    EXPECT_NEAR(values(threshold)[1], 30.0, 1e-6); // 92.8, 200 and 430.9 Hz
    change(envelope, points({20, 0, 200, 0, 200 * third, 90, 2000, 0, 20000, 0}));
    EXPECT_NEAR(values(threshold)[1], 30.0, 1e-6);
}

TEST_F(CAudioParamFilterEnvTest, SegmentsExtendBeyondTheEndPoints) {
    build("100 0,1000 50");
    expectNear(values(threshold), sampled({20, 200, 2000, 20000}, {100, 1000}, {0, 50}), "extended");
    // The line rises 50 per decade. At 20000 Hz the samples are about 98.4 and 115.1, mean 106.7,
    // which is above the destination's maximum of 100 and still expected unclamped. At 20 Hz the
    // mean is about -26.6.
    EXPECT_GT(values(threshold)[3], 50.0);
    EXPECT_LT(values(threshold)[0], 0.0);
}

TEST_F(CAudioParamFilterEnvTest, EqualXGivesTheMeanOfTheTwoPoints) {
    build("500 -10,500 30");
    expectNear(values(threshold), {10, 10, 10, 10}, "equal x");
    change(envelope, points({100, 0, 1000, 50, 1000, 90}));
    expectNear(values(threshold), sampled({20, 200, 2000, 20000}, {100, 1000, 1000}, {0, 50, 90}), "doubled last");
    // Both samples of the last band, about 9283 and 20000 Hz, lie right of the doubled point, so
    // each gives (50 + 90) / 2 = 70.
    EXPECT_NEAR(values(threshold)[3], 70.0, 1e-9);
}

TEST_F(CAudioParamFilterEnvTest, TooFewPointsOrBandsChangeNothing) {
    build("20 0,20000 50");
    const Values before = values(threshold);
    change(envelope, points({100, 20}));
    EXPECT_EQ(values(threshold), before);
    // Two points are enough again, and a level line gives 20 at every sample, however far outside
    // 100 to 200 Hz it lies.
    change(envelope, points({100, 20, 200, 20}));
    EXPECT_EQ(values(threshold), (Values{20, 20, 20, 20}));
    // A single band has no neighbour to derive the spacing from, so the four earlier results stay
    // in place.
    change(freqs, floats(0, 0, {1000}, true));
    EXPECT_EQ(values(threshold), (Values{20, 20, 20, 20}));
}

TEST_F(CAudioParamFilterEnvTest, AChangeOfAllGroupsIsWrittenAsOne) {
    build("20 0,20000 50");
    watch(threshold, "threshold");
    CAudioParamUpdate u;
    const double points[] = {20, 10, 20000, 10};
    u.group = CAudioParamUpdate::kAllGroups;
    u.elementCount = 2;
    u.isReplacing = true;
    u.format = envelope->info().format();
    // The update only points at the local array, which therefore has to live until update()
    // returns. Its four numbers are two elements of the envelope's own format.
    u.values = points;
    envelope->update(u, nullptr, CAudioParamUpdateContext{});
    EXPECT_EQ(log, Lines{"threshold 9999:0+4r"});
}

TEST_F(CAudioParamFilterEnvTest, SplineDefinitionsHoldACubicCurve) {
    envelope = param("env", {"freq", "lin"}, "20 -100", "20000 100", "20 0,20000 10");
    freqs = param("freqs", {"freq"}, "20", "20000", "20,200,2000,20000");
    threshold = param("threshold", {"lin"}, "-100", "100", "0");
    auto* f = static_cast<CAudioParamFilterEnv*>(
        filter<CAudioParamFilterEnvDef>("test:filter-env-def", "env,freqs", "threshold", "is-spline"));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->curve(), nullptr);
    EXPECT_EQ(f->curve()->steps(), 64);
    EXPECT_EQ(f->curve()->spacing(), 0.5);
    // Row 32 of 64 steps is t = 0.5. The first point's weight is 0.5 × (-t³ + 2t² - t) = 0.5 ×
    // (-0.125 + 0.5 - 0.5) = -0.0625.
    EXPECT_EQ(f->curve()->row(32)[0], -0.0625); // Catmull-Rom at t = 0.5
}

TEST_F(CAudioParamFilterFreqTest, OneBandCountChangeRunsEveryFilterOfTheChainOnce) {
    multiband();
    const char* kinds[] = {"threshold", "ratio", "range", "attack", "release", "chlink", "sidemix", "pan", "outgain"};
    for (const char* kind : kinds) {
        const std::string env = std::string("env-") + kind;
        param(env.c_str(), {"freq", "lin"}, "20 -100", "20000 100", "20 0,20000 10");
        param(kind, {"lin"}, "-100", "100", "0");
        ASSERT_NE(filter<CAudioParamFilterEnvDef>("test:filter-env-def", (env + ",freqs").c_str(), kind), nullptr);
    }
    for (const char* slope : {"slope", "slopeout"}) {
        param(slope, {"lin"}, "-100", "100", "4.5");
        param((std::string(slope) + "gain").c_str(), {"lin"}, "0", "100", "1");
        ASSERT_NE(filter<CAudioParamFilterMBSlopeDef>("test:filter-mbslope-def",
                                                      (std::string(slope) + ",freqs").c_str(),
                                                      (std::string(slope) + "gain").c_str()),
                  nullptr);
    }
    // Creating a filter already writes its destinations, so the watches start after the whole
    // chain stands and the log holds just the one change below.
    for (const char* kind : kinds)
        watch(collector->acquireParam(kind), kind);
    watch(collector->acquireParam("slopegain"), "slopegain");
    watch(collector->acquireParam("slopeoutgain"), "slopeoutgain");
    watch(freqs, "freqs");
    change(bandcount, floats(0, 0, {16}));
    // Sorting makes the check independent of the order in which the filters on "freqs" run. A
    // filter that ran twice would still show as a repeated line.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Lines{"attack 0:0+16r", "chlink 0:0+16r", "freqs 0:0+16r", "outgain 0:0+16r", "pan 0:0+16r",
                          "range 0:0+16r", "ratio 0:0+16r", "release 0:0+16r", "sidemix 0:0+16r", "slopegain 0:0+16r",
                          "slopeoutgain 0:0+16r", "threshold 0:0+16r"}));
    EXPECT_EQ(values(collector->acquireParam("ratio")).size(), 16u);
}

TEST_F(CAudioParamFilterFreqTest, ChainedFiltersChangedFromTwoThreadsNeverDeadlock) {
    // The band count runs the multiband filter, whose frequencies run the
    // envelope filter; the envelope changes on another thread at once. Both
    // take the parameters' locks in opposite orders but under the
    // collector's instance lock.
    multiband("8");
    CAudioParam* envelope = param("env", {"freq", "lin"}, "20 -100", "20000 100", "20 0,20000 10");
    CAudioParam* out = param("out", {"lin"}, "-100", "100", "0");
    ASSERT_NE(filter<CAudioParamFilterEnvDef>("test:filter-env-def", "env,freqs", "out"), nullptr);
    auto counts = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i)
            change(bandcount, floats(0, 0, {double(4 + i % 8)}));
    });
    auto points = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i) {
            // The envelope keeps two points throughout and only the value at 20 Hz moves, so each
            // of these changes can be computed.
            test::Upd u = floats(0, 0, {20, double(i % 50), 20000, 10}, true);
            u.count = 2;
            change(envelope, u);
        }
    });
    ASSERT_EQ(counts.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(points.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The last band count is 4 + 299 % 8 = 7. Whichever thread finishes last, the output must have
    // been recomputed for those bands, so the sizes agree.
    EXPECT_EQ(values(out).size(), values(freqs).size());
}

} // namespace
} // namespace brm::c_audio_param_filter_freq_test
