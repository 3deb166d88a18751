// The Magnus generator against the gains it prescribes, read off a
// long-double evaluation of |H(e^{iw})| of each section: G0 at 0 Hz, G at the
// centre, the analog prototype's gain at fs/2 (and at fs/4 for the second
// method), the 0.999 substitution, the frequency clamps, the input limits
// and the kernel set.
#include "FilterGenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brm {
namespace {

using test::fgb;
using test::Lines;

// |H| of a section at f cycles per sample.
double magnitudeAt(const CFilterGenOutput& s, long double f) {
    return double(std::abs(test::biquadResponse(s, 2 * test::kPiL * f)));
}

// Squared gains of the analog prototypes that the designs match (f = 0.1,
// bw = 1): at fs/2 of the peaking form with g = 2, at fs/4 of the same under
// the second method, and at fs/2 of the band-pass form.
constexpr double kNyquistPeak = 1.03220266209;      // f = 0.1, g = 2, bw = 1
constexpr double kQuarterPeakM2 = 1.160944;         // the second method at fs/4
constexpr double kNyquistBandPass = 0.021240;       // f = 0.1, bw = 1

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
    for (int32_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.1, 2.0, 1.0);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.0L), 1.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.1L), 2.0, 1e-12);
        EXPECT_NEAR(magnitudeAt(*s, 0.5L) * magnitudeAt(*s, 0.5L), kNyquistPeak, 1e-10);
        if (type == 1) {
            EXPECT_NEAR(magnitudeAt(*s, 0.25L) * magnitudeAt(*s, 0.25L), kQuarterPeakM2, 1e-6);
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
    // M1 clamps the centre at 0.49: a centre of 0.495 (2·freq below fs)
    // peaks at 0.49; at exactly fs/2 it still designs.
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
    // M2 clamps the centre at 0.99 of fs/2 ...
    for (int32_t type : {1, 4}) {
        CFilterGenResult result;
        const CFilterGenOutput* s = design(result, type, 0.499, 2.0, 0.05);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(magnitudeAt(*s, 0.495L), type == 1 ? 2.0 : 1.0, 1e-9) << type;
    }
    // ... and moves a centre at fs/4 to 0.2475·fs.
    CFilterGenResult quarter;
    const CFilterGenOutput* q = design(quarter, 4, 0.25, 1.0, 1.0);
    ASSERT_NE(q, nullptr);
    EXPECT_NEAR(magnitudeAt(*q, 0.2475L), 1.0, 1e-9);
    EXPECT_LT(magnitudeAt(*q, 0.25L), 1.0);
    // The third method's band-pass clamps its upper edge at fs/2 and keeps
    // its centre.
    CFilterGenResult high;
    const CFilterGenOutput* h = design(high, 5, 0.45, 1.0, 1.0);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(magnitudeAt(*h, 0.45L), 1.0, 1e-9);
    EXPECT_NEAR(magnitudeAt(*h, 0.0L), 0.0, 1e-12);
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
} // namespace brm
