// The Magnus generator against the gains it prescribes, read off a
// long-double evaluation of |H(e^{iw})| of each section: G0 at 0 Hz, G at the
// centre, the analog prototype's gain at fs/2 (and at fs/4 for the second
// method), the 0.999 substitution, the frequency clamps, the input limits
// and the kernel set.
#include "FilterGenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brm::c_audio_filter_magnus_gen_test {
namespace {

using test::fgb;
using test::Lines;

// |H| of a section at f cycles per sample.
double magnitudeAt(const CFilterGenOutput& s, long double f) {
    return double(std::abs(test::biquadResponse(s, 2 * test::kPiL * f)));
}

// The squared gain at Ω (radians per sample) of the analog second-order
// section with gain G0 at 0, G at the centre w0 = 2π·fc and GB at the band
// edge wl = 2π·fl:
//   |H(jΩ)|² = (G0²·(Ω² − w0²)² + G²·B²·Ω²) / ((Ω² − w0²)² + B²·Ω²),
// B² fixed by |H(j·wl)|² = GB². The digital designs match it at fs/2 (and
// the second method at fs/4 too).
long double analogSquaredGain(long double G0, long double G, long double GB, long double fc, long double fl,
                              long double omega) {
    const long double w0 = 2 * test::kPiL * fc;
    const long double wl = 2 * test::kPiL * fl;
    const long double d = wl * wl - w0 * w0;
    const long double B2 = d * d * (GB * GB - G0 * G0) / (wl * wl * (G * G - GB * GB));
    const long double e = omega * omega - w0 * w0;
    return (G0 * G0 * e * e + G * G * B2 * omega * omega) / (e * e + B2 * omega * omega);
}

// The values this gives for f = 0.1, bw = 1: the peaking form with g = 2 at
// fs/2 and at fs/4, and the band-pass form at fs/2.
constexpr double kNyquistPeak = 1.03220266209;
constexpr double kQuarterPeak = 1.160944;
constexpr double kNyquistBandPass = 0.021240;

class MagnusGenTest : public test::FilterTree {
protected:
    CAudioFilterMagnusGen* magnus(int32_t type) {
        const std::string name = "m" + std::to_string(type) + "_" + std::to_string(made++);
        const std::string t = std::to_string(type);
        return make<CAudioFilterMagnusGen>(name.c_str(), "test:fltgen-magnus", {{"type", t.c_str()}});
    }
    // The section of one design at fs = 44100, or a test failure.
    const CFilterGenOutput* design(CFilterGenResult& result, int32_t type, double f, double gain, double bw) {
        fgb(f * 44100.0, gain, bw).run(magnus(type), result, 44100.0);
        EXPECT_EQ(result.sections.count(), 1) << "type " << type << " f " << f;
        return result.sections.count() == 1 ? result.sections[0] : nullptr;
    }
    int32_t made = 0;
};

TEST_F(MagnusGenTest, PeakingDesignsMeetTheirGainsAndTheAnalogNyquistGain) {
    const long double edge = 0.1L / std::sqrt(2.0L);
    EXPECT_NEAR(double(analogSquaredGain(1, 2, std::sqrt(2.0L), 0.1L, edge, test::kPiL)), kNyquistPeak, 1e-11);
    EXPECT_NEAR(double(analogSquaredGain(1, 2, std::sqrt(2.0L), 0.1L, edge, test::kPiL / 2)), kQuarterPeak, 1e-6);
    EXPECT_NEAR(double(analogSquaredGain(0, 1, std::sqrt(0.5L), 0.1L, edge, test::kPiL)), kNyquistBandPass, 1e-6);
    for (int32_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.1, 2.0, 1.0);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.0L), 1.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.1L), 2.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.5L) * magnitudeAt(*s, 0.5L), kNyquistPeak, 1e-10);
        if (type == 1) {
            EXPECT_NEAR(magnitudeAt(*s, 0.25L) * magnitudeAt(*s, 0.25L), kQuarterPeak, 1e-6);
        }
        EXPECT_EQ(result.latency, 0u);
    }
}

TEST_F(MagnusGenTest, BandPassDesignsPassTheCentreAndBlockZero) {
    for (int32_t type : {3, 4, 5}) {
        SCOPED_TRACE(type);
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.1, 1.0, 1.0);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.0L), 0.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.1L), 1.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.5L) * magnitudeAt(*s, 0.5L), kNyquistBandPass, 1e-6);
    }
    // Type 3 multiplies its numerator by the gain; 4 and 5 ignore it.
    for (int32_t type : {3, 4, 5}) {
        SCOPED_TRACE(type);
        CFilterGenResult unity;
        CFilterGenResult doubled;
        const CFilterGenOutput* one = design(unity, type, 1000.0 / 44100.0, 1.0, 1.0);
        const CFilterGenOutput* two = design(doubled, type, 1000.0 / 44100.0, 2.0, 1.0);
        ASSERT_TRUE(one && two);
        const double factor = type == 3 ? 2.0 : 1.0;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(two->numerator[i], factor * one->numerator[i]) << i;
        EXPECT_EQ(two->denominator[0], one->denominator[0]);
        EXPECT_EQ(two->denominator[1], one->denominator[1]);
        EXPECT_NEAR(magnitudeAt(*two, 1000.0L / 44100.0L), factor, 1e-12);
    }
}

TEST_F(MagnusGenTest, GainsNearUnityAreDesignedAt0999) {
    struct Case {
        double gain;
        double centre;
    };
    const Case cases[] = {{1.0005, 0.999}, {1.0, 0.999}, {0.9995, 0.999}, {1.002, 1.002}, {0.998, 0.998}};
    for (int32_t type : {0, 1, 2}) {
        for (const Case& c : cases) {
            CFilterGenResult result;
            const CFilterGenOutput* s = design(result, type, 0.05, c.gain, 1.0);
            ASSERT_NE(s, nullptr) << type << " " << c.gain;
            EXPECT_NEAR(magnitudeAt(*s, 0.05L), c.centre, 1e-11) << type << " " << c.gain;
            EXPECT_NEAR(magnitudeAt(*s, 0.0L), 1.0, 1e-11) << type << " " << c.gain;
        }
    }
}

TEST_F(MagnusGenTest, CentresNearTheTopAreClampedAndStillDesigned) {
    // M1 clamps the centre at 0.49 and the lower edge at 0.48 (single
    // precision values): a centre of 0.495 (2·freq below fs) with a narrow
    // band peaks at 0.49 and matches the analog section of those two.
    {
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, 0, 0.495, 2.0, 0.05);
        ASSERT_NE(s, nullptr);
        const long double n =
            analogSquaredGain(1, 2, std::sqrt(2.0L), 0.49000000953674316L, 0.47999998927116394L, test::kPiL);
        EXPECT_NEAR(magnitudeAt(*s, 0.5L) * magnitudeAt(*s, 0.5L), double(n), 1e-9);
    }
    // At exactly fs/2 M1 still designs.
    for (int32_t type : {0, 3}) {
        SCOPED_TRACE(type);
        const double peak = type == 0 ? 2.0 : 1.0;
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.495, type == 0 ? 2.0 : 1.0, 1.0);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.49000000953674316L), peak, 1e-9);
        CFilterGenResult top;
        ASSERT_NE(design(top, type, 0.5, 2.0, 1.0), nullptr);
    }
    // M2 clamps the centre at 0.99 and the edge at 0.98 of fs/2 ...
    for (int32_t type : {1, 4}) {
        const long double G0 = type == 1 ? 1 : 0;
        const long double G = type == 1 ? 2 : 1;
        const long double GB = type == 1 ? std::sqrt(2.0L) : std::sqrt(0.5L);
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.499, double(G), 0.05);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.495L), double(G), 1e-9) << type;
        for (long double omega : {test::kPiL, test::kPiL / 2}) {
            const long double m = magnitudeAt(*s, omega / (2 * test::kPiL));
            EXPECT_NEAR(double(m * m), double(analogSquaredGain(G0, G, GB, 0.495L, 0.49L, omega)), 1e-9) << type;
        }
    }
    // ... and moves a centre at fs/4 to 0.2475·fs.
    CFilterGenResult quarter;
    const CFilterGenOutput* q = design(quarter, 4, 0.25, 1.0, 1.0);
    ASSERT_NE(q, nullptr);
    EXPECT_NEAR(magnitudeAt(*q, 0.2475L), 1.0, 1e-9);
    EXPECT_LT(magnitudeAt(*q, 0.25L), 1.0);
    // The third method's band-pass clamps its upper edge at fs/2: the band
    // handed to the design shrinks to 0.5 − 0.45·2^(−1/2), the centre stays.
    CFilterGenResult high;
    const CFilterGenOutput* h = design(high, 5, 0.45, 1.0, 1.0);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(magnitudeAt(*h, 0.45L), 1.0, 1e-9);
    EXPECT_NEAR(magnitudeAt(*h, 0.0L), 0.0, 1e-12);
    CMagnusCoefficients c;
    designOrfanidisBiquad(c, 0.0, 1.0, 0.7071067811865476, 0.45, 0.5 - 0.45 * std::sqrt(0.5));
    EXPECT_NEAR(h->numerator[0], c.b0 / c.a0, 1e-14);
    EXPECT_NEAR(h->numerator[2], c.b2 / c.a0, 1e-14);
    EXPECT_NEAR(h->denominator[0], c.a1 / c.a0, 1e-14);
    EXPECT_NEAR(h->denominator[1], c.a2 / c.a0, 1e-14);
}

TEST_F(MagnusGenTest, TheThirdMethodPutsItsEdgeGainsTheBandwidthApart) {
    // The prescribed-Nyquist-gain design: G0 at 0, G at f0, and GB at two
    // edges exactly Δf apart.
    struct Case {
        double G0, G, GB, f0, df;
    };
    const Case cases[] = {{1.0, 2.0, std::sqrt(2.0), 0.1, 0.1 * (std::sqrt(2.0) - std::sqrt(0.5))},
                          {0.0, 1.0, 0.7071067811865476, 0.3, 0.3 * (std::pow(2.0, 0.25) - std::pow(2.0, -0.25))},
                          {1.0, 0.5, std::sqrt(0.5), 0.05, 0.02}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.f0);
        CMagnusCoefficients c;
        designOrfanidisBiquad(c, k.G0, k.G, k.GB, k.f0, k.df);
        const long double coeffs[6] = {c.b0, c.b1, c.b2, c.a0, c.a1, c.a2};
        auto gainAt = [&](long double f) { return std::abs(test::biquadResponse(coeffs, 2 * test::kPiL * f)); };
        EXPECT_NEAR(double(gainAt(0.0L)), k.G0, 1e-12);
        EXPECT_NEAR(double(gainAt(k.f0)), k.G, 1e-12);
        // The edge below and above the centre where the gain crosses GB.
        auto edge = [&](long double a, long double b) {
            const bool aAbove = gainAt(a) > k.GB;
            for (int32_t i = 0; i < 200; ++i) {
                const long double m = 0.5L * (a + b);
                (gainAt(m) > k.GB) == aAbove ? a = m : b = m;
            }
            return 0.5L * (a + b);
        };
        const long double lower = edge(1e-9L, k.f0);
        const long double upper = edge(k.f0, 0.5L);
        EXPECT_NEAR(double(upper - lower), k.df, 1e-12);
    }
}

TEST_F(MagnusGenTest, InputsOutsideTheDesignAppendNothing) {
    CAudioFilterMagnusGen* gen = magnus(0);
    struct Case {
        double freq, gain, bw;
    };
    const Case cases[] = {
        {22051.0, 2.0, 1.0},      // above fs/2
        {std::nan(""), 2.0, 1.0}, // the comparison fails
        {1000.0, -2.0, 1.0},      // √g' of a negative gain
    };
    for (const Case& c : cases) {
        CFilterGenResult result;
        fgb(c.freq, c.gain, c.bw).run(gen, result, 44100.0);
        EXPECT_EQ(result.sections.count(), 0) << (&c - cases);
    }
    // Missing values.
    CFilterGenResult result;
    test::Values{{"freq", 1000.0}, {"gain", 2.0}}.run(gen, result, 44100.0);
    test::Values{{"freq", 1000.0}, {"bw", 1.0}}.run(gen, result, 44100.0);
    test::Values{{"gain", 2.0}, {"bw", 1.0}}.run(gen, result, 44100.0);
    EXPECT_EQ(result.sections.count(), 0);
}

TEST_F(MagnusGenTest, SectionsUseTheGeneralBiquadKernelsAndInitRefusesBadTypes) {
    test::ContextPtr context = test::makeContext();
    CFilterGenResult result;
    for (int32_t type = 0; type < 6; ++type)
        fgb(2000.0, 2.0, 1.0).run(magnus(type), result, 44100.0, context.get());
    ASSERT_EQ(result.sections.count(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        const CZEPTAFilterKernelSet* k = result.sections[i]->kernels;
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k, acquireFilterKernelSet(context.get(), 11, nullptr));
        EXPECT_EQ(k->init, &ZEPTA_fltbiqi);
        EXPECT_EQ(k->update, &ZEPTA_fltbiqu);
        EXPECT_EQ(k->process, &ZEPTA_fltbiqcommon);
        EXPECT_EQ(k->stateSize, 200u);
    }

    for (const char* type : {"6", "-1"}) {
        CObject* o = add(flt, (std::string("bad") + type).c_str(), "test:fltgen-magnus", {{"type", type}});
        Lines lines = build(o);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("Invalid filter type '") + type + "' specified.");
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Filters/CAudioFilterMagnusGen", 0), 0u);
        CFilterGenResult none;
        fgb(1000.0, 2.0, 1.0).run(dynamic_cast<CAudioFilterGen*>(o), none, 44100.0);
        EXPECT_EQ(none.sections.count(), 0);
    }
    EXPECT_EQ(make<CAudioFilterMagnusGen>("word", "test:fltgen-magnus", {{"type", "x"}})->type(), 0);
}

} // namespace
} // namespace brm::c_audio_filter_magnus_gen_test
