// The RBJ generator against the cookbook formulas written out here in long
// double, the published values of the document's band-pass, the magnitude
// properties of its own two designs, the limits of its inputs and the
// specialised kernels its shapes select.
#include "FilterGenTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace brm::c_audio_filter_rbj_gen_test {
namespace {

using test::fgb;
using test::Lines;

// Aggregate-initialised by position throughout, so {false, true, false} means octaves with digital
// bandwidth, not inverted. Reordering the fields would silently change every case below.
struct Settings {
    bool isQ;
    bool isType2;
    bool isInverted;
};

// b0 b1 b2 a0 a1 a2 of a cookbook design (types 0 to 8), from the cookbook:
// A = sqrt(linear gain), w0 = 2π·f0/fs, α from Q, or from the bandwidth in
// octaves (digital bandwidth with is-type2, otherwise the analog one with the
// w0/sin w0 correction).
void cookbook(int32_t type, long double fs, long double f0, long double gain, long double bw, Settings s,
              long double (&c)[6]) {
    // A is the square root because the peaking and shelf forms apply it twice: a gain of 4 gives A
    // = 2, and the peak is (1 + αA)/(1 + α/A) taken at the centre, which comes to A² = 4. A
    // negative gain would make it NaN.
    const long double A = std::sqrt(gain);
    const long double w0 = 2.0L * test::kPiL * f0 / fs;
    const long double cs = std::cos(w0);
    const long double sn = std::sin(w0);
    const long double ln2 = std::log(2.0L);
    long double alpha;
    // The bw argument has two meanings: with isQ it is Q itself, otherwise a width in octaves. isQ
    // is tested first, so isType2 has no effect once it is set.
    if (s.isQ)
        alpha = sn / (2.0L * bw);
    else if (s.isType2)
        alpha = sn * std::sinh(ln2 / 2.0L * bw);
    else
        alpha = sn * std::sinh(ln2 / 2.0L * bw * w0 / sn);
    // Used by the two shelves only.
    const long double beta = 2.0L * std::sqrt(A) * alpha;
    // The coefficients are left unnormalised; the caller divides by c[3] (a0) before comparing
    // them with a section, which stores only a1 and a2 in its denominator.
    switch (type) {
    // At 0 Hz both numerator and denominator sum to 2(1 − cos w0), so the gain is 1, or −1 when
    // inverted. Inversion touches the numerator alone and leaves the poles where they are.
    case 0: { // LPF
        const long double g = s.isInverted ? -1.0L : 1.0L;
        c[0] = g * (1 - cs) / 2, c[1] = g * (1 - cs), c[2] = g * (1 - cs) / 2;
        c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    }
    // The middle coefficient has the opposite sign to its neighbours, which puts the double zero
    // at 0 Hz and gives gain 1 at fs/2.
    case 1: { // HPF
        const long double g = s.isInverted ? -1.0L : 1.0L;
        c[0] = g * (1 + cs) / 2, c[1] = -g * (1 + cs), c[2] = g * (1 + cs) / 2;
        c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    }
    case 2: // BPF, constant 0 dB peak gain
        c[0] = alpha, c[1] = 0, c[2] = -alpha, c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    // The peak is (sin w0 / 2)/α. With α = sin w0/(2Q) that equals Q, whereas type 2 peaks at 1
    // for any width.
    case 3: // BPF, constant skirt gain
        c[0] = sn / 2, c[1] = 0, c[2] = -sn / 2, c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    case 4: // notch
        c[0] = 1, c[1] = -2 * cs, c[2] = 1, c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    // The numerator is the denominator in reverse order, which is what keeps the magnitude at 1
    // for every frequency.
    case 5: // APF
        c[0] = 1 - alpha, c[1] = -2 * cs, c[2] = 1 + alpha, c[3] = 1 + alpha, c[4] = -2 * cs, c[5] = 1 - alpha;
        break;
    case 6: // peakingEQ
        c[0] = 1 + alpha * A, c[1] = -2 * cs, c[2] = 1 - alpha * A;
        c[3] = 1 + alpha / A, c[4] = -2 * cs, c[5] = 1 - alpha / A;
        break;
    // At 0 Hz the sums reduce to 4A²(1 − cos w0) over 4(1 − cos w0), so the gain there is A², the
    // linear gain; at fs/2 it is 1.
    case 7: // lowShelf
        c[0] = A * ((A + 1) - (A - 1) * cs + beta);
        c[1] = 2 * A * ((A - 1) - (A + 1) * cs);
        c[2] = A * ((A + 1) - (A - 1) * cs - beta);
        c[3] = (A + 1) + (A - 1) * cs + beta;
        c[4] = -2 * ((A - 1) + (A + 1) * cs);
        c[5] = (A + 1) + (A - 1) * cs - beta;
        break;
    // Mirror image of the low shelf: gain 1 at 0 Hz and A² at fs/2. Being the default, it would
    // also take any type outside the table, so callers must stay within 0 to 8.
    default: // 8 highShelf
        c[0] = A * ((A + 1) + (A - 1) * cs + beta);
        c[1] = -2 * A * ((A - 1) + (A + 1) * cs);
        c[2] = A * ((A + 1) + (A - 1) * cs - beta);
        c[3] = (A + 1) - (A - 1) * cs + beta;
        c[4] = 2 * ((A - 1) - (A + 1) * cs);
        c[5] = (A + 1) - (A - 1) * cs - beta;
        break;
    }
}

class RBJGenTest : public test::FilterTree {
protected:
    // Passes the settings as attribute strings, the way a document would, so the generator's own
    // parsing is exercised too. Frequency, gain and bandwidth are not fixed here; they are
    // supplied with each run.
    CAudioFilterRBJGen* rbj(const std::string& name, int32_t type, Settings s) {
        const std::string t = std::to_string(type);
        return make<CAudioFilterRBJGen>(name.c_str(), "test:fltgen-rbj",
                                        {{"type", t.c_str()},
                                         {"is-q", s.isQ ? "true" : "false"},
                                         {"is-type2", s.isType2 ? "true" : "false"},
                                         {"is-inverted", s.isInverted ? "true" : "false"}});
    }
    // One section, or a test failure.
    static const CFilterGenOutput* only(const CFilterGenResult& r) {
        // A non-fatal check, because gtest's fatal assertions cannot be used in a function that
        // returns a value. On a wrong count it records the failure and returns null, so callers
        // must assert on the pointer before reading it.
        EXPECT_EQ(r.sections.count(), 1);
        return r.sections.count() == 1 ? r.sections[0] : nullptr;
    }
};

TEST_F(RBJGenTest, TheDocumentBandPassHasItsPublishedCoefficients) {
    // "bp2_rbj2": type 2, octaves, digital bandwidth; 1 kHz at 44.1 kHz,
    // gain 1, one octave.
    test::ContextPtr context = test::makeContext();
    CFilterGenResult result;
    fgb(1000.0, 1.0, 1.0).run(rbj("bp2_rbj2", 2, {false, true, false}), result, 44100.0, context.get());
    const CFilterGenOutput* s = only(result);
    ASSERT_NE(s, nullptr);
    // α = sin(2π·1000/44100)·sinh(ln 2/2) ≈ 0.14199·0.35355 ≈ 0.0502. The values below follow from
    // it: b0 = α/(1 + α) ≈ 0.0478 and a2 = (1 − α)/(1 + α) ≈ 0.9044.
    const double alpha = 0.05020257255889832;
    EXPECT_NEAR(std::sin(2 * M_PI * 1000.0 / 44100.0) * std::sinh(0.5 * std::log(2.0)), alpha, 1e-15);
    EXPECT_NEAR(s->numerator[0], 0.04780275146020251, 1e-12);
    EXPECT_EQ(s->numerator[1], 0.0);
    EXPECT_NEAR(s->numerator[2], -0.04780275146020251, 1e-12);
    EXPECT_NEAR(s->denominator[0], -1.8850981680002064, 1e-12);
    EXPECT_NEAR(s->denominator[1], 0.9043944970795949, 1e-12);
    EXPECT_EQ(result.latency, 0u);
    // Kernel kind 3: the band-pass set, key 14.
    ASSERT_NE(s->kernels, nullptr);
    EXPECT_EQ(s->kernels->process, &ZEPTA_fltbiqbp);
    EXPECT_EQ(s->kernels, acquireFilterKernelSet(context.get(), 14, nullptr));

    // Without the digital-bandwidth flag the band is slightly wider.
    CFilterGenResult analog;
    fgb(1000.0, 1.0, 1.0).run(rbj("bp2_analog", 2, {false, false, false}), analog, 44100.0);
    const CFilterGenOutput* w = only(analog);
    ASSERT_NE(w, nullptr);
    const double w0 = 2 * M_PI * 1000.0 / 44100.0;
    // The correction w0/sin w0 is about 1.0034 at this frequency, which raises α from about 0.0502
    // to 0.0504.
    const double wider = std::sin(w0) * std::sinh(0.5 * std::log(2.0) * w0 / std::sin(w0));
    EXPECT_GT(wider, alpha);
    EXPECT_NEAR(w->numerator[0], wider / (1 + wider), 1e-15);
}

TEST_F(RBJGenTest, EveryCookbookDesignMatchesTheFormulas) {
    // Q combined with is-type2 is not listed, since the reference ignores the second flag in that
    // case.
    const Settings settings[] = {
        {false, true, false}, {false, false, false}, {true, false, false}, {false, true, true}, {true, false, true}};
    struct Point {
        double fs, freq, gain, bw;
    };
    // All gains are positive, so A is real. The points reach from 1 Hz up to exactly fs/2, and bw
    // is read as Q in the is-q settings.
    const Point points[] = {{44100, 1000, 1.0, 1.0},  {48000, 60, 2.0, 0.3},    {96000, 12000, 0.25, 2.5},
                            {44100, 21000, 4.0, 0.7}, {44100, 22050, 1.5, 1.0}, {8000, 1, 0.5, 0.05}};
    // Kernel kind by type, added to 11 to form the set's key: the notch, type 4, has kind 4 and
    // key 15. Both band-passes share kind 3, and the all-pass, peaking and shelf types use the
    // general set, kind 0.
    const int32_t kinds[9] = {1, 2, 3, 3, 4, 0, 0, 0, 0};
    test::ContextPtr context = test::makeContext();
    int32_t made = 0;
    for (int32_t type = 0; type <= 8; ++type) {
        for (const Settings& s : settings) {
            // One generator serves all the points of a setting; the counter gives each a name of
            // its own.
            CAudioFilterRBJGen* gen = rbj("g" + std::to_string(made++), type, s);
            for (const Point& p : points) {
                SCOPED_TRACE("type " + std::to_string(type) + " q " + std::to_string(s.isQ) + " type2 " +
                             std::to_string(s.isType2) + " inv " + std::to_string(s.isInverted) + " at " +
                             std::to_string(p.freq) + "/" + std::to_string(p.fs));
                long double c[6];
                cookbook(type, p.fs, p.freq, p.gain, p.bw, s, c);
                // Both ratios are needed. With an infinite α the low-pass b0/a0 is a harmless 0,
                // and only a2/a0, which becomes −∞/∞, turns into NaN.
                const bool finite = std::isfinite(double(c[0] / c[3])) && std::isfinite(double(c[5] / c[3]));
                CFilterGenResult result;
                fgb(p.freq, p.gain, p.bw).run(gen, result, p.fs, context.get());
                if (!finite) {
                    // fs/2 with the analog bandwidth divides by sin π.
                    EXPECT_EQ(result.sections.count(), 0);
                    continue;
                }
                const CFilterGenOutput* g = only(result);
                ASSERT_NE(g, nullptr);
                // The tolerance grows with the coefficient, because the peaking and shelf
                // numerators scale with the gain.
                for (int32_t i = 0; i < 3; ++i)
                    EXPECT_NEAR(g->numerator[i], double(c[i] / c[3]), 1e-12 * (1 + std::fabs(double(c[i] / c[3]))))
                        << "b" << i;
                for (int32_t i = 0; i < 2; ++i)
                    EXPECT_NEAR(g->denominator[i], double(c[4 + i] / c[3]), 1e-12) << "a" << i + 1;
                ASSERT_NE(g->kernels, nullptr);
                EXPECT_EQ(g->kernels, acquireFilterKernelSet(context.get(), 11 + kinds[type], nullptr));
            }
        }
    }
}

TEST_F(RBJGenTest, TheTwoOwnDesignsHaveTheirPromisedResponses) {
    // Type 9: an all-pass whose poles have radius r = bw: |H| = 1 everywhere
    // and a2 = r².
    CAudioFilterRBJGen* allPass = rbj("ap9", 9, {false, true, false});
    // Here bw is neither Q nor octaves but the pole radius, so it must stay below 1 for a stable
    // section. With r = 0.5, a2 is 0.25 and a1 is −cos w0.
    for (double r : {0.5, 0.9, 0.99}) {
        CFilterGenResult result;
        fgb(3000.0, 1.0, r).run(allPass, result, 48000.0);
        const CFilterGenOutput* s = only(result);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->denominator[1], r * r, 1e-15);
        EXPECT_NEAR(s->denominator[0], -2 * r * std::cos(2 * M_PI * 3000.0 / 48000.0), 1e-15);
        // 0.39 lies almost on the pole angle π/8 ≈ 0.3927, where a mismatch between numerator and
        // denominator shows most.
        for (long double w : {0.0L, 0.1L, 0.39L, 1.0L, 2.5L, 3.14L})
            EXPECT_NEAR(double(std::abs(test::biquadResponse(*s, w))), 1.0, 1e-13) << r << " " << double(w);
    }
    // Type 10: gain 1 at 0 Hz, −1 at fs/2 and s/α at w0.
    CAudioFilterRBJGen* ten = rbj("t10", 10, {true, false, false});
    // Since α = sin w0/(2q), the expected magnitude at w0 is simply 2q: 1 for q = 0.5 and 6 for q
    // = 3.
    for (double q : {0.5, 0.7071067811865476, 3.0}) {
        CFilterGenResult result;
        fgb(5000.0, 1.0, q).run(ten, result, 44100.0);
        const CFilterGenOutput* s = only(result);
        ASSERT_NE(s, nullptr);
        const long double w0 = 2 * test::kPiL * 5000.0L / 44100.0L;
        const long double alpha = std::sin(w0) / (2 * q);
        // The real part is compared rather than the magnitude so that the sign counts; at 0 and
        // fs/2 the response of a real section has no imaginary part.
        EXPECT_NEAR(double(std::real(test::biquadResponse(*s, 0.0L))), 1.0, 1e-13);
        EXPECT_NEAR(double(std::real(test::biquadResponse(*s, test::kPiL))), -1.0, 1e-13);
        EXPECT_NEAR(double(std::abs(test::biquadResponse(*s, w0))), double(std::sin(w0) / alpha), 1e-12);
    }
}

TEST_F(RBJGenTest, ButterworthHalfPowerFlatPeakingAndTheNyquistLimit) {
    // Q = 1/√2 low-pass: the Butterworth response, |H(fc)|² = 1/2.
    CFilterGenResult butter;
    fgb(2000.0, 1.0, 0.7071067811865476).run(rbj("lp", 0, {true, false, false}), butter, 44100.0);
    const CFilterGenOutput* s = only(butter);
    ASSERT_NE(s, nullptr);
    const long double wc = 2 * test::kPiL * 2000.0L / 44100.0L;
    // std::norm is the squared magnitude. The low-pass has gain Q at its corner, so Q = 1/√2 gives
    // 1/2.
    EXPECT_NEAR(double(std::norm(test::biquadResponse(*s, wc))), 0.5, 1e-14);
    EXPECT_NEAR(double(std::abs(test::biquadResponse(*s, 0.0L))), 1.0, 1e-14);

    // Peaking at gain 1 is flat: numerator equal to denominator.
    CFilterGenResult flat;
    fgb(700.0, 1.0, 1.3).run(rbj("peak", 6, {false, true, false}), flat, 44100.0);
    const CFilterGenOutput* p = only(flat);
    ASSERT_NE(p, nullptr);
    // Exact comparison is possible because A is exactly 1, which makes 1 + αA and 1 + α/A the same
    // number.
    EXPECT_EQ(p->numerator[0], 1.0);
    EXPECT_EQ(p->numerator[1], p->denominator[0]);
    EXPECT_EQ(p->numerator[2], p->denominator[1]);

    // fs/2 is designed (digital bandwidth); above it nothing.
    CAudioFilterRBJGen* lp2 = rbj("lp2", 0, {false, true, false});
    CFilterGenResult nyquist;
    fgb(22050.0, 1.0, 1.0).run(lp2, nyquist, 44100.0);
    EXPECT_EQ(nyquist.sections.count(), 1);
    // These runs reuse the result that already holds one section, so a count still at 1 shows that
    // a refused frequency neither appends nor clears anything.
    fgb(22051.0, 1.0, 1.0).run(lp2, nyquist, 44100.0);
    fgb(std::nan(""), 1.0, 1.0).run(lp2, nyquist, 44100.0);
    EXPECT_EQ(nyquist.sections.count(), 1);
}

TEST_F(RBJGenTest, CoefficientsThatAreNotFiniteAppendNothing) {
    struct Case {
        int32_t type;
        Settings s;
        double freq, gain, bw;
    };
    // Each row makes some coefficient infinite or NaN. For Q = 0, α is infinite and a2/a0 becomes
    // −∞/∞.
    const Case cases[] = {
        {0, {true, false, false}, 1000.0, 1.0, 0.0},   // Q = 0
        {2, {false, false, false}, 0.0, 1.0, 1.0},     // freq 0, analog bandwidth: 0/0
        {0, {false, false, false}, 22050.0, 1.0, 1.0}, // fs/2, analog bandwidth
        {6, {false, true, false}, 1000.0, -1.0, 1.0},  // a negative gain has no square root
        {9, {false, true, false}, 1000.0, 1.0, 0.0},   // all-pass of radius 0
        {6, {false, true, false}, 1000.0, 0.0, 1.0},   // peaking at gain 0 divides by A = 0
    };
    for (const Case& c : cases) {
        CFilterGenResult result;
        // The index comes from the element's address, so the loop variable has to remain a
        // reference; a copy would not lie within the array.
        fgb(c.freq, c.gain, c.bw).run(rbj("x" + std::to_string(&c - cases), c.type, c.s), result, 44100.0);
        EXPECT_EQ(result.sections.count(), 0) << (&c - cases);
    }
}

TEST_F(RBJGenTest, InitRefusesATypeOutsideTheTable) {
    for (const char* type : {"11", "-1", "99"}) {
        CObject* o = add(flt, (std::string("bad") + type).c_str(), "test:fltgen-rbj",
                         {{"type", type}, {"is-q", "true"}, {"is-inverted", "true"}});
        // Built through add and build instead of make, because the messages reported on the way
        // are what is being tested.
        Lines lines = build(o);
        ASSERT_EQ(lines.size(), 2u) << type;
        EXPECT_EQ(lines[0], std::string("Invalid filter type '") + type + "' specified.");
        // rfind with position 0 is a starts-with test; whatever follows this prefix is left open.
        EXPECT_EQ(lines[1].rfind("Sources/Audio/Filters/CAudioFilterRBJGen", 0), 0u);
        auto* gen = dynamic_cast<CAudioFilterRBJGen*>(o);
        // Both flags were given as true, yet they read false: a refused type leaves them at their
        // defaults.
        EXPECT_FALSE(gen->isQ());
        EXPECT_FALSE(gen->isInverted());
        CFilterGenResult result;
        fgb(1000.0, 1.0, 1.0).run(gen, result, 44100.0);
        EXPECT_EQ(result.sections.count(), 0) << type;
    }
    // A type that is no integer, or none, is the low-pass.
    auto* word = make<CAudioFilterRBJGen>("word", "test:fltgen-rbj", {{"type", "peak"}});
    auto* none = make<CAudioFilterRBJGen>("none", "test:fltgen-rbj", {});
    EXPECT_EQ(word->type(), 0);
    EXPECT_EQ(none->type(), 0);
    EXPECT_FALSE(none->isQ() || none->isType2() || none->isInverted());
}

TEST_F(RBJGenTest, TheShapedKernelsRunTheirSectionsExactly) {
    // The low-pass, high-pass, band-pass and notch kernels assume the shapes
    // of their designs (inverted ones included); each run must equal the
    // section's plain difference equation.
    test::ContextPtr context = test::makeContext();
    // The fixed seed feeds the same noise to every run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> input(400);
    for (double& x : input)
        x = value(rng);
    struct Case {
        int32_t type;
        bool inverted;
        const CZEPTAKernelDescriptor* process;
    };
    // Types 2 and 3 share the band-pass kernel, and the low shelf stands for the general one. It
    // is also the only design here that the gain of 2 affects.
    const Case cases[] = {{0, false, &ZEPTA_fltbiqlp},    {0, true, &ZEPTA_fltbiqlp},     {1, false, &ZEPTA_fltbiqhp},
                          {1, true, &ZEPTA_fltbiqhp},     {2, false, &ZEPTA_fltbiqbp},    {3, false, &ZEPTA_fltbiqbp},
                          {4, false, &ZEPTA_fltbiqnotch}, {7, false, &ZEPTA_fltbiqcommon}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CFilterGenResult result;
        fgb(3000.0, 2.0, 0.8)
            .run(rbj("k" + std::to_string(&c - cases), c.type, {false, true, c.inverted}), result, 44100.0,
                 context.get());
        const CFilterGenOutput* s = only(result);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->kernels, nullptr);
        EXPECT_EQ(s->kernels->process, c.process);
        const std::vector<double> run = test::runSection(context.get(), *s, input, 44100.0);
        // The reference evaluates the same section's coefficients in long double, so this compares
        // the kernel's arithmetic and not the design.
        const std::vector<long double> direct = test::directBiquad(*s, input);
        // Stops at the first sample that differs, since a recursive filter carries an error into
        // the samples after it.
        for (size_t n = 0; n < input.size(); ++n)
            ASSERT_NEAR(run[n], double(direct[n]), 1e-12) << n;
    }
    // Checked once at the end, as all the cases share this context.
    EXPECT_EQ(context->errorFlags(), 0u);
}

} // namespace
} // namespace brm::c_audio_filter_rbj_gen_test
