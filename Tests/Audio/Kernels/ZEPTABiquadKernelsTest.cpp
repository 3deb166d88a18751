// Biquad kernels against the textbook difference equation (direct form I in
// long double) and against a model of the coefficient fade written here with
// the closed form c = 0.5·cos(jπ/L) instead of the kernels' oscillator.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTABiquadKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace brm::zepta_biquad_kernels_test {
namespace {

using S = CZEPTABiquadState;
using Kernel = void (*)(CZEPTAOp*);

constexpr long double kPiL = std::numbers::pi_v<long double>;

// Builds the call record by hand, so the kernels can run on plain vectors without a context. A
// negative length wraps to a large unsigned value, which is how the tests pass counts below one.
CZEPTAOp makeOp(int32_t length, double scalar, void* d0, void* d1, void* d2 = nullptr) {
    CZEPTAOp op{};
    op.length = static_cast<uint32_t>(length);
    op.scalar = scalar;
    op.data[0] = d0;
    op.data[1] = d1;
    op.data[2] = d2;
    return op;
}

// Some state words hold packed integers and not a double; memcpy from a byte offset reads them
// without breaking the aliasing rules.
int32_t loadI32(const double* word, int32_t byteOffset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(word) + byteOffset, sizeof v);
    return v;
}

// The flag is the first byte of the kFlags word. The fade length sits in the same word from byte
// 4, so the two must be read separately.
uint8_t pendingFlag(const std::vector<double>& st) {
    uint8_t v;
    std::memcpy(&v, &st[S::kFlags], 1);
    return v;
}

int32_t fadeCount(const std::vector<double>& st) { return loadI32(&st[S::kCount], 0); }
int32_t fadeLength(const std::vector<double>& st) { return loadI32(&st[S::kFlags], 4); }

// Each shape but the common one ties the numerator down: b1 = 2·b0 and b2 = b0 for low pass, b1 =
// −2·b0 and b2 = b0 for high pass, b1 = 0 and b2 = −b0 for band pass, b1 = a1 and b2 = b0 for
// notch.
enum class Shape { common, lowPass, highPass, bandPass, notch };

struct Form {
    const char* label;
    Kernel kernel;
    Shape shape;
};

const Form kForms[] = {
    {"common", &zepta::fltbiqcommon, Shape::common}, {"lp", &zepta::fltbiqlp, Shape::lowPass},
    {"hp", &zepta::fltbiqhp, Shape::highPass},       {"bp", &zepta::fltbiqbp, Shape::bandPass},
    {"notch", &zepta::fltbiqnotch, Shape::notch},
};

// Cookbook designs, normalised by a0, with the numerator made exactly the
// shape the fixed forms require. The common form gets a peaking section.
CZEPTABiquadCoeffs design(Shape shape, double f0, double q, double fs) {
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double cs = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    CZEPTABiquadCoeffs c{};
    // The feedback coefficients have the textbook sign, to be subtracted in the difference
    // equation. The state words hold them negated.
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - alpha) / a0;
    switch (shape) {
    case Shape::lowPass:
        // Deriving b1 and b2 from b0 makes the relation exact, since doubling loses no bits here;
        // computing each from cs could differ in the last bit.
        c.b0 = (1.0 - cs) / 2.0 / a0, c.b1 = 2.0 * c.b0, c.b2 = c.b0;
        break;
    case Shape::highPass:
        c.b0 = (1.0 + cs) / 2.0 / a0, c.b1 = -2.0 * c.b0, c.b2 = c.b0;
        break;
    case Shape::bandPass:
        c.b0 = alpha / a0, c.b1 = 0.0, c.b2 = -c.b0;
        break;
    case Shape::notch:
        // b1 is computed by the same expression as a1 above, so the two are equal and not merely
        // close.
        c.b0 = 1.0 / a0, c.b1 = -2.0 * cs / a0, c.b2 = c.b0;
        break;
    case Shape::common: {
        // A peaking section is normalised by p0 and not a0, so a1 and a2 are replaced as well. a
        // is about 1.4125 and the gain at f0 is a², about 1.995, which is 6 dB.
        const double a = std::pow(10.0, 6.0 / 40.0); // +6 dB peak
        const double p0 = 1.0 + alpha / a;
        c.b0 = (1.0 + alpha * a) / p0, c.b1 = -2.0 * cs / p0, c.b2 = (1.0 - alpha * a) / p0;
        c.a1 = -2.0 * cs / p0, c.a2 = (1.0 - alpha / a) / p0;
        break;
    }
    }
    return c;
}

// y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2].
struct DirectForm1 {
    CZEPTABiquadCoeffs c;
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    long double step(long double x) {
        const long double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older value moves first; assigning x1 before x2 would lose the previous input.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The fade as described: the active record on a copy of the memory taken at
// the fade's start, a record interpolated towards the target on the main
// memory, outputs mixed with weights 0.5 ± c, c = 0.5·cos(jπ/L).
struct FadeModel {
    struct Rec {
        long double b0, b1, b2, a1, a2;
    };
    static Rec rec(const CZEPTABiquadCoeffs& c) { return {c.b0, c.b1, c.b2, c.a1, c.a2}; }
    // Direct form II: the memory holds w, the input after feedback, and not past outputs. That
    // lets the old and the blended record continue from copies of one memory.
    static long double df2(const Rec& r, long double x, long double& m1, long double& m2) {
        const long double w = x - r.a1 * m1 - r.a2 * m2;
        const long double y = r.b0 * w + r.b1 * m1 + r.b2 * m2;
        m2 = m1, m1 = w;
        return y;
    }

    Rec active, target{}, pending{};
    int32_t length;
    bool fading = false, hasPending = false;
    int32_t j = 0;
    long double m1 = 0, m2 = 0, o1 = 0, o2 = 0;

    FadeModel(const CZEPTABiquadCoeffs& c, int32_t length) : active(rec(c)), length(length) {}

    // The old filter gets its own copy of the memory. From here o1, o2 belong to the active record
    // and m1, m2 to the blended one.
    void start(const Rec& r) { target = r, fading = true, j = 0, o1 = m1, o2 = m2; }
    void update(const CZEPTABiquadCoeffs& c) {
        // While a fade runs, the target stays as it is and each further update overwrites pending,
        // so the latest one wins.
        if (fading)
            pending = rec(c), hasPending = true;
        else
            start(rec(c));
    }
    long double step(long double x) {
        if (!fading)
            return df2(active, x, m1, m2);
        // At j = 0, c is 0.5 and the weights are 0 and 1, so the sample is the old filter's. At j
        // = L/2 both are 0.5. The target's weight would reach 1 at j = L, just where the plain
        // target takes over.
        const long double c = 0.5L * std::cos(j * kPiL / length);
        const long double wt = 0.5L - c, wa = 0.5L + c;
        // The old record steps unmixed on its own memory. The blended record steps on the main
        // memory even while its weight is 0, so that memory follows the input from the first faded
        // sample.
        const long double yOld = df2(active, x, o1, o2);
        const Rec m{target.b0 * wt + active.b0 * wa, target.b1 * wt + active.b1 * wa, target.b2 * wt + active.b2 * wa,
                    target.a1 * wt + active.a1 * wa, target.a2 * wt + active.a2 * wa};
        const long double y = df2(m, x, m1, m2) * wt + yOld * wa;
        // Tested after the output is formed, so j = L − 1 is the last mixed sample. A pending set
        // starts at once from the current main memory, and the next step is already its j = 0.
        if (++j == length) {
            active = target, fading = false;
            if (hasPending)
                hasPending = false, start(pending);
        }
        return y;
    }
};

struct Biquad {
    // The fill of -999 marks words that nothing has written; the layout test relies on it for
    // kReserved.
    std::vector<double> state = std::vector<double>(S::kWords, -999.0);

    void init(const CZEPTABiquadCoeffs& c, double fs) {
        // The initialiser takes the sample rate as the scalar and processes no samples, hence
        // length 0. The const_cast is needed because the data slots are plain void pointers.
        CZEPTAOp op = makeOp(0, fs, state.data(), const_cast<CZEPTABiquadCoeffs*>(&c));
        zepta::fltbiqi(&op);
    }
    void update(const CZEPTABiquadCoeffs& c) {
        CZEPTAOp op = makeOp(0, 0.0, state.data(), const_cast<CZEPTABiquadCoeffs*>(&c));
        zepta::fltbiqu(&op);
    }
    // Operand order is output, state, input. out and in may be the same pointer, which is how the
    // in-place run is made.
    void run(Kernel k, double* out, const double* in, int32_t n) {
        CZEPTAOp op = makeOp(n, 0.0, out, state.data(), const_cast<double*>(in));
        k(&op);
    }
};

// A fixed seed gives the same samples on each run, so a failure can be reproduced.
std::vector<double> noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& s : x)
        s = v(rng);
    return x;
}

// The length is fs · 0.025 rounded: 44100 gives 1102.5 and so 1103, 22050 gives 551.25 and so 551,
// 20 gives 0.5 and so 1. NaN and negative rates end at 1, and 1e300 is held at the int32_t
// maximum.
TEST(ZEPTABiquadKernels, FadeLengthIsTwentyFiveMillisecondsAndAtLeastOne) {
    const struct {
        double fs;
        int32_t length;
    } rows[] = {
        {44100.0, 1103},
        {48000.0, 1200},
        {96000.0, 2400},
        {22050.0, 551},
        {20.0, 1},
        // Below 20 Hz the rounded length would be 0 (and the fade NaN).
        {19.9, 1},
        {0.0, 1},
        {-48000.0, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {1e300, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(zeptaBiquadFadeLength(row.fs), row.length) << row.fs;
        Biquad b;
        b.init(design(Shape::lowPass, 1000.0, 0.7, 44100.0), row.fs);
        // Checks that init stores the same length that the free function returns.
        EXPECT_EQ(fadeLength(b.state), row.length) << row.fs;
    }
}

TEST(ZEPTABiquadKernels, StateWordsFollowTheLayout) {
    const CZEPTABiquadCoeffs a{0.1, 0.2, 0.3, -0.4, 0.5}, b{1.1, 1.2, 1.3, 1.4, -1.5};
    const CZEPTABiquadCoeffs c{2.1, 2.2, 2.3, 2.4, 2.5}, d{3.1, 3.2, 3.3, -3.4, 3.5};
    Biquad f;
    f.init(a, 44100.0);
    // Order is b0, b1, b2, −a1, −a2: a1 = -0.4 is stored as 0.4 and a2 = 0.5 as -0.5.
    const double active[5] = {0.1, 0.2, 0.3, 0.4, -0.5};
    for (int32_t w = 0; w < 5; ++w)
        EXPECT_EQ(f.state[S::kActive + w], active[w]) << w;
    EXPECT_EQ(f.state[S::kMemory], 0.0);
    EXPECT_EQ(f.state[S::kMemory + 1], 0.0);
    EXPECT_EQ(fadeCount(f.state), 0);
    EXPECT_EQ(pendingFlag(f.state), 0);
    EXPECT_EQ(fadeLength(f.state), 1103);
    EXPECT_EQ(f.state[S::kReserved], -999.0);

    // Some history, so that the memory copy shows.
    const std::vector<double> x = noise(7, 1);
    std::vector<double> y(7);
    f.run(&zepta::fltbiqcommon, y.data(), x.data(), 7);
    const double m1 = f.state[S::kMemory], m2 = f.state[S::kMemory + 1];
    // With zero memory, the check of the copied words below would say little about whether the
    // right words were copied.
    ASSERT_NE(m1, 0.0);

    f.update(b);
    const double target[5] = {1.1, 1.2, 1.3, -1.4, 1.5};
    for (int32_t w = 0; w < 5; ++w) {
        EXPECT_EQ(f.state[S::kTarget + w], target[w]) << w;
        EXPECT_EQ(f.state[S::kActive + w], active[w]) << w;
    }
    EXPECT_EQ(f.state[S::kOldMemory], m1);
    EXPECT_EQ(f.state[S::kOldMemory + 1], m2);
    // These are c at j = 0 and j = −1, and the multiplier is 2·cos(π/L), as in c[j+1] =
    // 2·cos(π/L)·c[j] − c[j−1]. The first step gives cos(π/L) − 0.5·cos(π/L) = 0.5·cos(π/L), the
    // value for j = 1.
    EXPECT_EQ(f.state[S::kFade], 0.5);
    EXPECT_NEAR(f.state[S::kFadePrevious], 0.5 * std::cos(std::numbers::pi / 1103), 1e-16);
    EXPECT_NEAR(f.state[S::kFadeMultiplier], 2.0 * std::cos(std::numbers::pi / 1103), 1e-16);
    EXPECT_EQ(fadeCount(f.state), 1103);
    EXPECT_EQ(pendingFlag(f.state), 0);

    // Both updates arrive during the fade to b, so they go to the pending words; target and count
    // must not move.
    f.update(c);
    f.update(d); // replaces c
    const double pending[5] = {3.1, 3.2, 3.3, 3.4, -3.5};
    for (int32_t w = 0; w < 5; ++w) {
        EXPECT_EQ(f.state[S::kPending + w], pending[w]) << w;
        EXPECT_EQ(f.state[S::kTarget + w], target[w]) << w;
    }
    EXPECT_EQ(pendingFlag(f.state), 1);
    EXPECT_EQ(fadeCount(f.state), 1103);
    EXPECT_EQ(fadeLength(f.state), 1103);
    EXPECT_EQ(f.state[S::kReserved], -999.0);
}

// Without a fade every form is the textbook section; the fixed forms agree with
// the general one given the same shaped record; in place equals separate.
TEST(ZEPTABiquadKernels, RunTheTextbookDifferenceEquation) {
    const std::vector<double> x = noise(4000, 2);
    for (const Form& form : kForms) {
        for (double f0 : {60.0, 1000.0, 12000.0}) {
            SCOPED_TRACE(::testing::Message() << form.label << " f0=" << f0);
            const CZEPTABiquadCoeffs c = design(form.shape, f0, 1.5, 48000.0);
            // One record, three runs: the form under test split at sample 1000, the common kernel
            // in a single call, and the form under test in place in a single call.
            Biquad fixed, general, inPlace;
            fixed.init(c, 48000.0);
            general.init(c, 48000.0);
            inPlace.init(c, 48000.0);
            std::vector<double> y(x.size()), yGeneral(x.size()), yInPlace = x;
            fixed.run(form.kernel, y.data(), x.data(), 1000);
            fixed.run(form.kernel, y.data() + 1000, x.data() + 1000, 3000);
            general.run(&zepta::fltbiqcommon, yGeneral.data(), x.data(), 4000);
            inPlace.run(form.kernel, yInPlace.data(), yInPlace.data(), 4000);

            DirectForm1 ref{c};
            for (size_t i = 0; i < x.size(); ++i) {
                const double expected = static_cast<double>(ref.step(x[i]));
                ASSERT_NEAR(y[i], expected, 1e-10) << i;
                ASSERT_NEAR(yGeneral[i], expected, 1e-10) << i;
            }
            EXPECT_EQ(std::memcmp(y.data(), yInPlace.data(), x.size() * 8), 0);
            // Equal state bytes show that splitting at sample 1000 and writing over the input
            // leave no trace in the memory either.
            EXPECT_EQ(std::memcmp(fixed.state.data(), inPlace.state.data(), S::kWords * 8), 0);
        }
    }
}

// A fade from one design to another against the model, over blocks of random
// lengths; the first faded sample is the old filter bit for bit, and after L
// samples the new set is active.
TEST(ZEPTABiquadKernels, FadeFollowsTheRaisedCosine) {
    const std::vector<double> x = noise(3000, 3);
    std::mt19937 rng(4);
    std::uniform_int_distribution<int32_t> blockLength(0, 300);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.label);
        const CZEPTABiquadCoeffs from = design(form.shape, 500.0, 0.8, 44100.0);
        const CZEPTABiquadCoeffs to = design(form.shape, 4000.0, 2.0, 44100.0);
        Biquad f, unchanged;
        f.init(from, 44100.0);
        unchanged.init(from, 44100.0);
        FadeModel model(from, 1103);
        std::vector<double> y(x.size()), yOld(x.size());
        f.run(form.kernel, y.data(), x.data(), 100);
        // Runs one sample further than f, so yOld[100] is what the old filter gives at the very
        // sample where the fade starts.
        unchanged.run(form.kernel, yOld.data(), x.data(), 101);
        for (int32_t i = 0; i < 100; ++i)
            model.step(x[i]);

        f.update(to);
        model.update(to);
        f.run(form.kernel, y.data() + 100, x.data() + 100, 1);
        EXPECT_EQ(y[100], yOld[100]) << "first faded sample";

        size_t at = 101;
        bool checkedEnd = false;
        while (at < x.size()) {
            // A length of 0 can be drawn; it must leave the fade where it was, and the loop then
            // draws again.
            const int32_t len = std::min<int32_t>(blockLength(rng), static_cast<int32_t>(x.size() - at));
            f.run(form.kernel, y.data() + at, x.data() + at, len);
            at += len;
            // The fade covers samples 100 to 1202, so at = 1203 is the first position with nothing
            // left to fade. Before that the count is 1203 − at, for example 1102 at position 101.
            // The end check runs once, at the first block boundary past the fade.
            if (!checkedEnd && at >= 100 + 1103) {
                checkedEnd = true;
                EXPECT_EQ(fadeCount(f.state), 0);
                const double active[5] = {to.b0, to.b1, to.b2, -to.a1, -to.a2};
                for (int32_t w = 0; w < 5; ++w)
                    EXPECT_EQ(f.state[S::kActive + w], active[w]) << w;
            } else if (at < 100 + 1103) {
                EXPECT_EQ(fadeCount(f.state), static_cast<int32_t>(100 + 1103 - at));
            }
        }
        // Moves the model past sample 100, which was already compared with the old filter.
        model.step(x[100]);
        for (size_t i = 101; i < x.size(); ++i)
            ASSERT_NEAR(y[i], static_cast<double>(model.step(x[i])), 1e-9) << i;
    }
}

TEST(ZEPTABiquadKernels, FadeEndsAfterExactlyLSamples) {
    const CZEPTABiquadCoeffs from = design(Shape::lowPass, 500.0, 0.8, 44100.0);
    const CZEPTABiquadCoeffs to = design(Shape::lowPass, 2000.0, 0.8, 44100.0);
    Biquad f;
    f.init(from, 44100.0);
    f.update(to);
    const std::vector<double> x = noise(1200, 5);
    std::vector<double> y(x.size());
    // 1102 of the 1103 samples leave a count of 1 with the old set still active; the single sample
    // after that completes the fade and moves the target into the active words.
    f.run(&zepta::fltbiqlp, y.data(), x.data(), 1102);
    EXPECT_EQ(fadeCount(f.state), 1);
    EXPECT_EQ(f.state[S::kActive], from.b0);
    f.run(&zepta::fltbiqlp, y.data() + 1102, x.data() + 1102, 1);
    EXPECT_EQ(fadeCount(f.state), 0);
    EXPECT_EQ(f.state[S::kActive], to.b0);
    // From here the plain new section runs on the main memory.
    long double m1 = f.state[S::kMemory], m2 = f.state[S::kMemory + 1];
    f.run(&zepta::fltbiqlp, y.data() + 1103, x.data() + 1103, 97);
    for (size_t i = 1103; i < x.size(); ++i) {
        // Uses the coefficients with their textbook sign, hence the subtractions; the stored words
        // would have to be added.
        const long double w = x[i] - to.a1 * m1 - to.a2 * m2;
        const long double expected = to.b0 * w + to.b1 * m1 + to.b2 * m2;
        m2 = m1, m1 = w;
        ASSERT_NEAR(y[i], static_cast<double>(expected), 1e-12) << i;
    }
}

// Updates during a fade: the last one waits and fades in from the sample after
// the running fade ends, inside the same block; the one before is lost.
TEST(ZEPTABiquadKernels, OnlyTheLastUpdateDuringAFadeApplies) {
    const CZEPTABiquadCoeffs a = design(Shape::common, 300.0, 0.7, 48000.0);
    const CZEPTABiquadCoeffs b = design(Shape::common, 3000.0, 1.0, 48000.0);
    const CZEPTABiquadCoeffs lost = design(Shape::common, 9000.0, 5.0, 48000.0);
    const CZEPTABiquadCoeffs d = design(Shape::common, 800.0, 3.0, 48000.0);
    Biquad f;
    f.init(a, 48000.0);
    FadeModel model(a, 1200);
    const std::vector<double> x = noise(3000, 6);
    std::vector<double> y(x.size());

    f.update(b);
    model.update(b);
    f.run(&zepta::fltbiqcommon, y.data(), x.data(), 10);
    f.update(lost);
    f.update(d);
    // The model is not told about `lost`, so agreement to the last sample shows that this set left
    // no mark on the output.
    model.update(d);
    // Of these 1195 samples, 1190 finish the first fade and 5 belong to the second, so the count
    // must stand at 1200 − 5 with the pending flag cleared.
    f.run(&zepta::fltbiqcommon, y.data() + 10, x.data() + 10, 1200 - 10 + 5);
    EXPECT_EQ(fadeCount(f.state), 1200 - 5);
    EXPECT_EQ(pendingFlag(f.state), 0);
    // b1 differs between the designs, so this one word tells which set has become active and which
    // is the target.
    EXPECT_EQ(f.state[S::kActive + 1], b.b1);
    EXPECT_EQ(f.state[S::kTarget + 1], d.b1);
    // The fade length has not changed, so the multiplier must be the same for the second fade,
    // here compared exactly.
    EXPECT_EQ(f.state[S::kFadeMultiplier], 2.0 * std::cos(std::numbers::pi / 1200));
    f.run(&zepta::fltbiqcommon, y.data() + 1205, x.data() + 1205, 3000 - 1205);
    EXPECT_EQ(fadeCount(f.state), 0);
    EXPECT_EQ(f.state[S::kActive + 1], d.b1);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], static_cast<double>(model.step(x[i])), 1e-9) << i;
}

// One call or many: identical samples and identical state words.
TEST(ZEPTABiquadKernels, BlocksSplitAnywhereGiveTheSameResult) {
    const CZEPTABiquadCoeffs a = design(Shape::notch, 1000.0, 2.0, 44100.0);
    const CZEPTABiquadCoeffs b = design(Shape::notch, 5000.0, 4.0, 44100.0);
    const std::vector<double> x = noise(2500, 7);
    Biquad whole, split;
    whole.init(a, 44100.0);
    split.init(a, 44100.0);
    whole.update(b);
    split.update(b);
    // The fade to b has not processed a sample yet but is already running, so this set waits as
    // pending. The run then holds two fades back to back, 1103 + 1103 = 2206 samples.
    whole.update(a);
    split.update(a);
    std::vector<double> y1(x.size()), y2(x.size());
    whole.run(&zepta::fltbiqnotch, y1.data(), x.data(), 2500);
    // The cuts fall one sample before, at and one sample after both fade ends, 1103 and 2206, so
    // that the switch is tested as the last and as the first sample of a block.
    const int32_t cuts[] = {0, 1, 17, 600, 1102, 1103, 1104, 2205, 2206, 2207, 2500};
    for (size_t k = 0; k + 1 < std::size(cuts); ++k)
        split.run(&zepta::fltbiqnotch, y2.data() + cuts[k], x.data() + cuts[k], cuts[k + 1] - cuts[k]);
    EXPECT_EQ(std::memcmp(y1.data(), y2.data(), x.size() * 8), 0);
    EXPECT_EQ(std::memcmp(whole.state.data(), split.state.data(), S::kWords * 8), 0);
}

TEST(ZEPTABiquadKernels, LengthBelowOneLeavesTheStateAsItWas) {
    Biquad f;
    f.init(design(Shape::highPass, 200.0, 0.7, 44100.0), 44100.0);
    const std::vector<double> x = noise(50, 8);
    std::vector<double> y(50);
    f.run(&zepta::fltbiqhp, y.data(), x.data(), 50);
    f.update(design(Shape::highPass, 900.0, 0.7, 44100.0));
    // Stopping after 20 of the 1103 fade samples leaves a state in which both memories, the
    // oscillator words and the count are in use, so any change would show.
    f.run(&zepta::fltbiqhp, y.data(), x.data(), 20); // mid-fade
    const std::vector<double> before = f.state;
    double out = -5.0;
    // The state belongs to a high pass, yet it can be handed to each form because none of them may
    // process a sample.
    for (const Form& form : kForms) {
        for (int32_t n : {0, -1}) {
            // out is a single double, so a kernel that took the wrapped -1 as a large count would
            // write past it.
            f.run(form.kernel, &out, x.data(), n);
            EXPECT_EQ(std::memcmp(f.state.data(), before.data(), S::kWords * 8), 0) << form.label;
            EXPECT_EQ(out, -5.0);
        }
    }
}

// At the shortest fade (sample rates below 20 Hz) the first sample is the old
// filter and the next one the new filter, with finite values throughout.
TEST(ZEPTABiquadKernels, OneSampleFadeStaysFinite) {
    const CZEPTABiquadCoeffs a{0.5, 0.1, 0.2, -0.3, 0.1}, b{0.9, -0.2, 0.1, 0.2, 0.05};
    Biquad f;
    // 10 · 0.025 = 0.25 rounds to 0 and is raised to 1.
    f.init(a, 10.0);
    ASSERT_EQ(fadeLength(f.state), 1);
    const std::vector<double> x = noise(20, 9);
    std::vector<double> y(20);
    f.run(&zepta::fltbiqcommon, y.data(), x.data(), 5);
    f.update(b);
    // With L = 1 the only faded sample is j = 0, where the weights are 0 and 1. So y[5] still
    // comes from a, and y[6] is the first sample from b.
    FadeModel model(a, 1);
    for (int32_t i = 0; i < 5; ++i)
        model.step(x[i]);
    model.update(b);
    f.run(&zepta::fltbiqcommon, y.data() + 5, x.data() + 5, 15);
    // Starts at 5 because the model has already taken the first five samples, before the update.
    for (size_t i = 5; i < y.size(); ++i) {
        ASSERT_TRUE(std::isfinite(y[i])) << i;
        ASSERT_NEAR(y[i], static_cast<double>(model.step(x[i])), 1e-12) << i;
    }
    EXPECT_EQ(fadeCount(f.state), 0);
}

// A directly driven state gives the expected samples; the same steps through the context must
// match it bit for bit, which ties the descriptors' operand order to that of the plain functions.
TEST(ZEPTABiquadKernels, RunThroughTheKernelContext) {
    CZEPTAContext context;
    const CZEPTABufferRef state = context.acquireBuffer(S::kWords * 8);
    const CZEPTABufferRef coeffs = context.acquireBuffer(5 * 8);
    const CZEPTABufferRef io = context.acquireBuffer(64 * 8);
    const CZEPTABufferRef out = context.acquireBuffer(64 * 8);
    const CZEPTABiquadCoeffs from = design(Shape::bandPass, 700.0, 1.0, 48000.0);
    const CZEPTABiquadCoeffs to = design(Shape::bandPass, 1400.0, 1.0, 48000.0);
    const std::vector<double> x = noise(64, 10);
    std::memcpy(context.samples(io), x.data(), 64 * 8);

    Biquad local;
    local.init(from, 48000.0);
    local.update(to);
    std::vector<double> expected(64);
    local.run(&zepta::fltbiqbp, expected.data(), x.data(), 64);

    std::memcpy(context.samples(coeffs), &from, sizeof from);
    context.submitOp(ZEPTA_fltbiqi, 0, 48000.0, {state, coeffs});
    // The coefficient buffer is reused for the second record, so the result matches only if init
    // took what it needed before its submitOp returned.
    std::memcpy(context.samples(coeffs), &to, sizeof to);
    context.submitOp(ZEPTA_fltbiqu, 0, 0.0, {state, coeffs});
    context.submitOp3(ZEPTA_fltbiqbp, 64, 0.0, out, state, io);
    EXPECT_EQ(std::memcmp(context.samples(out), expected.data(), 64 * 8), 0);
    // local.state began as -999 while the context's buffer was not given that value, so words the
    // kernels leave alone can differ. The list names the words to compare and omits 14; the count
    // is compared as an integer below.
    for (int32_t w : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17})
        EXPECT_EQ(context.samples(state)[w], local.state[w]) << w;
    EXPECT_EQ(loadI32(&context.samples(state)[S::kCount], 0), fadeCount(local.state));
    for (CZEPTABufferRef ref : {state, coeffs, io, out})
        context.releaseBuffer(ref);
}

} // namespace
} // namespace brm::zepta_biquad_kernels_test
