// The FIR low-pass generator against the Blackman-windowed sinc computed by
// its definition in long double (direct sines and cosines per tap) and
// against a direct long-double self-convolution of those taps; its response
// at DC and at the cut-off, the latencies, the rounding of "power", and the
// limits on its inputs and on the tap count.
#include "FilterGenTestSupport.h"

#include "Core/Text/CDebugLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::c_audio_filter_firlp_gen_test {
namespace {

using LongVec = std::vector<long double>;

constexpr double kFs = 44100.0;
// The steep and soft defaults of the oversampling filters: "length" of
// 253/44100 s and 30/44100 s, cut-offs 10788 and 12000 Hz.
constexpr double kSteepLength = 253.0 / 44100.0;
constexpr double kSteepFreq = 10788.0;
constexpr double kSoftLength = 30.0 / 44100.0;
constexpr double kSoftFreq = 12000.0;

// The windowed sinc by definition: taps for k = −n..n with D the real
// half-length and the window spanning ±D.
LongVec windowedSinc(long double fs, long double freq, long double D) {
    const long double wc = 2 * test::kPiL * freq / fs;
    const long n = long(std::floor(D));
    LongVec h;
    for (long k = -n; k <= n; ++k) {
        if (k == 0) {
            h.push_back(wc / test::kPiL);
            continue;
        }
        const long double window =
            0.42L + 0.5L * std::cos(test::kPiL * k / D) + 0.08L * std::cos(2 * test::kPiL * k / D);
        h.push_back(std::sin(wc * k) / (test::kPiL * k) * window);
    }
    return h;
}

LongVec convolve(const LongVec& a, const LongVec& b) {
    LongVec out(a.size() + b.size() - 1, 0.0L);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            out[i + j] += a[i] * b[j];
    return out;
}

// The taps convolved with themselves 2^p times.
LongVec selfConvolved(LongVec h, int32_t p) {
    for (int32_t i = 0; i < p; ++i)
        h = convolve(h, h);
    return h;
}

long double halfLength(double fs, double freq, double length) { return ((fs * fs) * length) / freq * 0.125; }

class FIRLPGenTest : public test::FilterTree {
protected:
    void SetUp() override {
        FilterTree::SetUp();
        gen = make<CAudioFilterFIRLPGen>("firlp", "test:fltgen-firlp", {});
    }
    // Runs the generator with "length", "freq" and, when given, "power".
    void run(CFilterGenResult& result, double fs, double length, double freq, const double* power = nullptr) {
        if (power)
            test::Values{{"length", length}, {"freq", freq}, {"power", *power}}.run(gen, result, fs);
        else
            test::Values{{"length", length}, {"freq", freq}}.run(gen, result, fs);
    }
    CAudioFilterFIRLPGen* gen = nullptr;
};

TEST_F(FIRLPGenTest, TheSteepDefaultIsTheWindowedSincWithHalfGainAtTheCutOff) {
    CFilterGenResult result;
    run(result, kFs, kSteepLength, kSteepFreq);
    ASSERT_EQ(result.sections.count(), 1);
    const CFilterGenOutput& s = *result.sections[0];
    EXPECT_EQ(s.kernels, nullptr);
    EXPECT_TRUE(s.denominator.isEmpty());
    ASSERT_EQ(s.numerator.count(), 259);
    EXPECT_EQ(result.latency, 129u);

    const LongVec expected = windowedSinc(kFs, kSteepFreq, halfLength(kFs, kSteepFreq, kSteepLength));
    ASSERT_EQ(expected.size(), 259u);
    // The recurrences (and the denominator π·k accumulated tap by tap) cost a
    // few hundred ulps near the centre.
    long double sum = 0.0L;
    for (int32_t i = 0; i < 259; ++i) {
        EXPECT_NEAR(s.numerator[i], double(expected[size_t(i)]), 2e-13) << i;
        EXPECT_NEAR(s.numerator[i], s.numerator[258 - i], 4e-13) << i;
        sum += s.numerator[i];
    }
    EXPECT_NEAR(double(sum), 1.0, 1e-6);
    const long double wc = 2 * test::kPiL * kSteepFreq / kFs;
    EXPECT_NEAR(double(std::abs(test::firResponse(s.numerator, wc))), 0.5, 1e-6);
}

TEST_F(FIRLPGenTest, PowersConvolveTheFilterWithItself) {
    const LongVec base = windowedSinc(kFs, kSteepFreq, halfLength(kFs, kSteepFreq, kSteepLength));
    for (int32_t p = 1; p <= 4; ++p) {
        SCOPED_TRACE(p);
        const double power = p;
        CFilterGenResult result;
        run(result, kFs, kSteepLength, kSteepFreq, &power);
        ASSERT_EQ(result.sections.count(), 1);
        const CArray<double, 4>& taps = result.sections[0]->numerator;
        ASSERT_EQ(taps.count(), 259 << p);
        EXPECT_EQ(result.latency, uint32_t(129 << p)); // 258, 516, 1032, 2064
        const LongVec expected = selfConvolved(base, p);
        ASSERT_EQ(expected.size(), size_t(258 << p) + 1);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(taps[int32_t(i)], double(expected[i]), 1e-12) << i;
        // The last 2^p − 1 taps are zero up to rounding.
        for (int32_t i = int32_t(expected.size()); i < taps.count(); ++i)
            EXPECT_NEAR(taps[i], 0.0, 1e-13) << i;
        // Unity at DC, (1/2)^(2^p) at the cut-off.
        long double sum = 0.0L;
        for (double t : taps)
            sum += t;
        EXPECT_NEAR(double(sum), 1.0, 1e-5);
        const long double wc = 2 * test::kPiL * kSteepFreq / kFs;
        EXPECT_NEAR(double(std::abs(test::firResponse(taps, wc))), std::pow(0.5, 1 << p), 1e-6);
    }
}

TEST_F(FIRLPGenTest, TheSoftDefaultHas27Taps) {
    CFilterGenResult plain;
    run(plain, kFs, kSoftLength, kSoftFreq);
    ASSERT_EQ(plain.sections.count(), 1);
    EXPECT_EQ(plain.sections[0]->numerator.count(), 27);
    EXPECT_EQ(plain.latency, 13u);
    // The document's default power of 1, and a second design added to the
    // same result: the latencies add up.
    const double one = 1.0;
    run(plain, kFs, kSoftLength, kSoftFreq, &one);
    ASSERT_EQ(plain.sections.count(), 2);
    EXPECT_EQ(plain.sections[1]->numerator.count(), 54);
    EXPECT_EQ(plain.latency, 13u + 26u);
}

TEST_F(FIRLPGenTest, ThreeTapsSquaredAreTheirOwnConvolution) {
    // D = 1.5: three taps; p = 1: M = 6 taps in an 8-point transform.
    const double freq = 10000.0;
    const double length = 1.5 * 8.0 * freq / (kFs * kFs);
    const double power = 1.0;
    CFilterGenResult result;
    run(result, kFs, length, freq, &power);
    ASSERT_EQ(result.sections.count(), 1);
    const CArray<double, 4>& taps = result.sections[0]->numerator;
    ASSERT_EQ(taps.count(), 6);
    EXPECT_EQ(result.latency, 2u);
    const LongVec three = windowedSinc(kFs, freq, halfLength(kFs, freq, length));
    ASSERT_EQ(three.size(), 3u);
    const LongVec five = convolve(three, three);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(taps[i], double(five[size_t(i)]), 1e-15) << i;
    EXPECT_NEAR(taps[5], 0.0, 1e-16);
}

TEST_F(FIRLPGenTest, AHalfLengthBelowOneGivesOneTap) {
    const double freq = 15000.0;
    const double length = 0.5 * 8.0 * freq / (kFs * kFs); // D = 0.5
    const double wcOverPi = (freq * 2 * M_PI) / kFs / M_PI;
    CFilterGenResult result;
    run(result, kFs, length, freq);
    ASSERT_EQ(result.sections.count(), 1);
    ASSERT_EQ(result.sections[0]->numerator.count(), 1);
    EXPECT_NEAR(result.sections[0]->numerator[0], wcOverPi, 1e-16);
    EXPECT_EQ(result.latency, 0u);
    // Squared twice: the tap to the fourth power, then three zeros.
    const double two = 2.0;
    CFilterGenResult squared;
    run(squared, kFs, length, freq, &two);
    ASSERT_EQ(squared.sections.count(), 1);
    const CArray<double, 4>& taps = squared.sections[0]->numerator;
    ASSERT_EQ(taps.count(), 4);
    EXPECT_NEAR(taps[0], std::pow(wcOverPi, 4), 1e-15);
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_NEAR(taps[i], 0.0, 1e-16) << i;
    EXPECT_EQ(squared.latency, 0u);
}

TEST_F(FIRLPGenTest, PowerIsRoundedHalfAwayFromZeroAndKeptWithinFour) {
    struct Case {
        double power;
        int32_t p; // self-convolutions done
    };
    const Case cases[] = {{0.5, 1},         {0.49, 0}, {-1.5, 0}, {1.5, 2},
                          {2.4999, 2},      {4.6, 4},  {1e9, 4},  {std::numeric_limits<double>::infinity(), 4},
                          {std::nan(""), 0}};
    for (const Case& c : cases) {
        CFilterGenResult result;
        run(result, kFs, kSoftLength, kSoftFreq, &c.power);
        ASSERT_EQ(result.sections.count(), 1) << c.power;
        EXPECT_EQ(result.sections[0]->numerator.count(), 27 << c.p) << c.power;
        EXPECT_EQ(result.latency, uint32_t(13 << c.p)) << c.power;
    }
}

TEST_F(FIRLPGenTest, ValuesThatAreMissingOrNotPositiveGiveNoSection) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double fs, length, freq;
    };
    const Case cases[] = {
        {kFs, kSteepLength, 0.0},         {kFs, kSteepLength, -100.0},     {kFs, kSteepLength, nan},
        {kFs, kSteepLength, inf},         {kFs, 0.0, kSteepFreq},          {kFs, -1.0, kSteepFreq},
        {kFs, nan, kSteepFreq},           {kFs, inf, kSteepFreq},          {0.0, kSteepLength, kSteepFreq},
        {-kFs, kSteepLength, kSteepFreq}, {nan, kSteepLength, kSteepFreq}, {inf, kSteepLength, kSteepFreq}};
    for (const Case& c : cases) {
        CFilterGenResult result;
        result.latency = 5;
        run(result, c.fs, c.length, c.freq);
        EXPECT_EQ(result.sections.count(), 0) << (&c - cases);
        EXPECT_EQ(result.latency, 5u) << (&c - cases);
    }
    CFilterGenResult result;
    test::Values{{"freq", kSteepFreq}, {"power", 1.0}}.run(gen, result, kFs);
    test::Values{{"length", kSteepLength}, {"power", 1.0}}.run(gen, result, kFs);
    EXPECT_EQ(result.sections.count(), 0);
}

TEST_F(FIRLPGenTest, LongDesignsAreShortenedToTheFftLimit) {
    CDebugLogCollector log;
    setDebugLogSink(&log);
    struct Case {
        double length;
        double power;
        int32_t n; // the largest n with (2n + 1)·2^p <= 32768
        int32_t p;
    };
    const Case cases[] = {{0.5, 4.0, 1023, 4}, {0.5, 0.0, 16383, 0}, {1e300, 2.0, 4095, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        log.clear();
        CFilterGenResult result;
        run(result, kFs, c.length, 20.0, &c.power);
        ASSERT_EQ(result.sections.count(), 1);
        const CArray<double, 4>& taps = result.sections[0]->numerator;
        EXPECT_EQ(taps.count(), (2 * c.n + 1) << c.p);
        EXPECT_LE(taps.count(), 32768);
        EXPECT_EQ(result.latency, uint32_t(c.n) << c.p);
        EXPECT_EQ(log.count(), 1);
        if (c.p == 0) {
            // The window still spans ±D with D = n + 0.5: the end taps are
            // not zero.
            const LongVec expected = windowedSinc(kFs, 20.0, c.n + 0.5L);
            long double peak = 0.0L;
            for (long double t : expected)
                peak = std::max(peak, std::fabs(t));
            for (size_t i = 0; i < expected.size(); i += 97)
                ASSERT_NEAR(taps[int32_t(i)], double(expected[i]), 1e-8 * double(peak)) << i;
            EXPECT_NE(taps[0], 0.0);
            EXPECT_NEAR(taps[0], double(expected[0]), 1e-8 * double(peak));
        }
        for (double t : taps)
            ASSERT_TRUE(std::isfinite(t));
    }
    // A design just within the limit is left alone.
    log.clear();
    CFilterGenResult fits;
    const double four = 4.0;
    const double length = 1023.9 * 8.0 * 20.0 / (kFs * kFs);
    run(fits, kFs, length, 20.0, &four);
    ASSERT_EQ(fits.sections.count(), 1);
    EXPECT_EQ(fits.sections[0]->numerator.count(), 2047 * 16);
    EXPECT_EQ(log.count(), 0);
    setDebugLogSink(nullptr);
}

// A recycling result designs again into the section it cleared: the same
// taps as by definition (the steep design of power 2 against the long-double
// self-convolution), in the same section object and the same tap storage
// once a design of as many taps has run (so the heap is not used; the value
// map the test builds per design would show in an allocation count, the
// plug-in's switch test counts it end to end).
TEST_F(FIRLPGenTest, ARecyclingResultDesignsAgainWithoutTheHeap) {
    const LongVec expected = selfConvolved(windowedSinc(kFs, kSteepFreq, halfLength(kFs, kSteepFreq, kSteepLength)), 2);
    CFilterGenResult recycling(true);
    const double powers[] = {2.0, 1.0, 0.0, 2.0};
    auto design = [&](double power) {
        recycling.clearSections();
        recycling.latency = 0;
        // A section with storage of that size made in between takes the
        // blocks a deleting result would have freed.
        auto* decoy = new CFilterGenOutput();
        decoy->numerator.setCount(259 << 2);
        run(recycling, kFs, kSteepLength, kSteepFreq, &power);
        delete decoy;
    };
    for (double power : powers)
        design(power); // warm: every design once, the cache filled
    ASSERT_EQ(recycling.sections.count(), 1);
    const CFilterGenOutput* section = recycling.sections[0];
    const double* storage = section->numerator.data();
    for (double power : powers) {
        design(power);
        ASSERT_EQ(recycling.sections.count(), 1);
        EXPECT_EQ(recycling.sections[0], section);
        EXPECT_EQ(recycling.sections[0]->numerator.data(), storage);
    }
    const CArray<double, 4>& taps = recycling.sections[0]->numerator;
    ASSERT_EQ(taps.count(), 259 << 2);
    EXPECT_EQ(recycling.latency, uint32_t(129 << 2));
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(taps[int32_t(i)], double(expected[i]), 1e-12) << i;
}

} // namespace
} // namespace brm::c_audio_filter_firlp_gen_test
