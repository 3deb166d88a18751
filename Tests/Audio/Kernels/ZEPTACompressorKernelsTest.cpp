// The band compressor's gain computer against the published coefficients, the
// closed form of the one-pole recurrence and a naive scalar loop written here
// from the gain law (one branch per mode inside the loop).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Audio/Kernels/ZEPTAOnePole.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace brm::zepta_compressor_kernels_test {
namespace {

using S = CZEPTAMorvCompState;

// Used as a slope. Every ordered comparison with it is false, so it shows which branch a test such
// as slope <= 1 falls into.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Threshold and maxGain are linear factors, not decibels. Attack and release are times in seconds
// whose reciprocals act as frequencies in the coefficient formula, so 0.01 s stands for 100 Hz.
struct Settings {
    double threshold, slope, maxGain, attack, release;
    bool downward;
};

// A state block with the caller's six words and a sentinel in the reserved
// word; the derived words hold garbage until init or update runs.
std::vector<double> callerWords(const Settings& s) {
    // Every word starts as -777, so a derived word that init fails to set, or a reserved word that
    // it overwrites, shows up in the comparisons.
    std::vector<double> state(S::kWords, -777.0);
    state[S::kThreshold] = s.threshold;
    state[S::kSlope] = s.slope;
    state[S::kMaxGain] = s.maxGain;
    state[S::kAttack] = s.attack;
    state[S::kRelease] = s.release;
    // The flag occupies only the first byte of its word. Clearing the word first leaves the other
    // seven bytes zero instead of remnants of the -777 pattern.
    state[S::kDownward] = 0.0;
    const uint8_t flag = s.downward ? 1 : 0;
    std::memcpy(&state[S::kDownward], &flag, 1);
    return state;
}

CZEPTAOp makeOp(uint32_t length, double scalar, void* d0, void* d1 = nullptr, void* d2 = nullptr) {
    CZEPTAOp op{};
    op.length = length;
    op.scalar = scalar;
    op.data[0] = d0;
    op.data[1] = d1;
    op.data[2] = d2;
    return op;
}

// The sample rate travels in the op's scalar and the length is zero, because init works on the
// state block alone.
std::vector<double> initState(const Settings& s, double fs) {
    std::vector<double> state = callerWords(s);
    CZEPTAOp op = makeOp(0, fs, state.data());
    zepta::morvcompi(&op);
    return state;
}

// Operand order is gain, state, detector. The state is advanced in place, so consecutive calls
// continue one signal. A negative n wraps in the cast to unsigned, which is how the length test
// hands the kernels a count below one.
void runKernel(bool rms, std::vector<double>& state, double* gain, const double* detector, int32_t n) {
    CZEPTAOp op = makeOp(static_cast<uint32_t>(n), 0.0, gain, state.data(), const_cast<double*>(detector));
    (rms ? zepta::morvcomprms : zepta::morvcomp)(&op);
}

// The gain law as written, every decision taken per sample.
struct NaiveComputer {
    // The coefficients are copied from an initialised state instead of being recomputed, so a
    // mismatch with the kernel points at the loop and not at the coefficient formula.
    double threshold, slope, maxGain, minGain, attack, release, rmsCoeff;
    bool downward;
    double gain, meanSquare;

    // Takes a snapshot, so it has to be built after init and before the first kernel run. Built
    // later, it would start from a gain and mean square that have already moved.
    explicit NaiveComputer(const std::vector<double>& state) {
        threshold = state[S::kThreshold];
        slope = state[S::kSlope];
        maxGain = state[S::kMaxGain];
        minGain = state[S::kMinGain];
        attack = state[S::kAttackCoeff];
        release = state[S::kReleaseCoeff];
        rmsCoeff = state[S::kRmsCoeff];
        uint8_t flag;
        std::memcpy(&flag, &state[S::kDownward], 1);
        downward = flag != 0;
        gain = state[S::kGain];
        meanSquare = state[S::kMeanSquare];
    }

    // Advances one sample and returns the new gain. With threshold 0.25, slope 0.25 and level 1
    // the target is 0.25 + 0.75 · 0.25 = 0.4375, and the gain moves towards it by one
    // coefficient's share of the distance.
    double step(bool rms, double d) {
        double level = d;
        if (rms) {
            // The smoothing works on squares and comes before the inversion, so downward mode
            // inverts the RMS level and not the single sample.
            meanSquare = meanSquare + (d * d - meanSquare) * rmsCoeff;
            level = std::sqrt(meanSquare);
        }
        if (downward) {
            // The cap avoids dividing by zero on silence and joins the reciprocal without a jump,
            // since 1 / 1e-7 is 1e7.
            if (level < 1e-7)
                level = 1e7;
            else
                level = 1.0 / level;
        }
        // The comparison is strict: a level exactly at the threshold, or a NaN level, takes the
        // release branch below.
        if (level > threshold) {
            double target = (threshold + (level - threshold) * slope) / level;
            double coeff;
            // A NaN slope fails this test and is handled as expansion.
            if (slope <= 1.0) {
                // Written as a negated comparison so that a NaN target is replaced by the limit as
                // well; a plain target <= minGain would let it through into the gain.
                if (!(target > minGain))
                    target = minGain;
                // When compressing, attack is the falling direction: going from gain 1 to target
                // 0.4375 uses attack, and recovering to a higher target uses release.
                coeff = (gain >= target) ? attack : release;
            } else {
                // With a NaN slope the target is NaN, the negated test holds, and the gain heads
                // for maxGain.
                if (!(target < maxGain))
                    target = maxGain;
                // Directions swap when expanding, so a rising gain uses attack.
                coeff = (target >= gain) ? attack : release;
            }
            gain = gain + (target - gain) * coeff;
        } else {
            gain = gain + (1.0 - gain) * release;
        }
        return gain;
    }
};

// Any two NaNs count as equal whatever their payload. Everything else must match in all 64 bits,
// so +0 and -0 differ.
bool sameValue(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

// The coefficient formula in long double, for the tolerance checks.
long double coefficientLd(long double f, long double fs) {
    // At half the sample rate the cosine is -1 and b is 3, giving 1 - 3 + √8 ≈ 0.8284. At a
    // quarter of the rate b is 2 and the result is √3 - 1 ≈ 0.7321.
    const long double b = 2.0L - std::cos(2.0L * std::numbers::pi_v<long double> * f / fs);
    return 1.0L - b + std::sqrt(b * b - 1.0L);
}

TEST(ZEPTACompressorKernels, CoefficientsMatchThePublishedValues) {
    const Settings s{0.5, 0.25, 30.0, 0.01, 0.15, false};
    const std::vector<double> at441 = initState(s, 44100.0);
    EXPECT_NEAR(at441[S::kAttackCoeff], 0.0141463, 5e-8);
    EXPECT_NEAR(at441[S::kReleaseCoeff], 0.00094939, 5e-9);
    // The RMS coefficient follows from the sample rate and not from attack or release. Both
    // expected values, here and at 48000, are what the formula gives for 500 Hz.
    EXPECT_NEAR(at441[S::kRmsCoeff], 0.0687317, 5e-8);
    const std::vector<double> at48 = initState(s, 48000.0);
    EXPECT_NEAR(at48[S::kRmsCoeff], 0.0633321, 5e-8);

    // And the formula itself over corners up to Nyquist. In doubles b² − 1
    // cancels for small angles, so the absolute error grows like ε/coefficient.
    for (double fs : {22050.0, 44100.0, 96000.0, 384000.0}) {
        for (double f : {0.1, 1.0, 100.0, 500.0, 5000.0, fs / 4, fs / 2}) {
            const double angle = 2.0 * std::numbers::pi * f / fs;
            const double expected = static_cast<double>(coefficientLd(f, fs));
            // The first term widens the tolerance for small coefficients. At 0.1 Hz and 384000 the
            // coefficient is about 1.6e-6, which allows roughly 6e-10, while large coefficients
            // are held to about 1e-13.
            EXPECT_NEAR(zepta::onePoleCoefficient(angle), expected, 1e-15 / expected + 1e-13)
                << "f=" << f << " fs=" << fs;
        }
    }
}

TEST(ZEPTACompressorKernels, InitSetsTheDerivedWordsAndLeavesTheReservedOne) {
    for (bool downward : {false, true}) {
        const Settings s{0.2, 0.5, 8.0, 0.002, 0.3, downward};
        const std::vector<double> st = initState(s, 48000.0);
        // Downward mode stores the reciprocal, 5 for a written 0.2, because the kernel compares it
        // with an inverted level.
        EXPECT_EQ(st[S::kThreshold], downward ? 1.0 / 0.2 : 0.2);
        EXPECT_EQ(st[S::kSlope], 0.5);
        EXPECT_EQ(st[S::kGain], 1.0);
        EXPECT_EQ(st[S::kMeanSquare], 0.0);
        EXPECT_EQ(st[S::kMinGain], 1.0 / 8.0);
        EXPECT_EQ(st[S::kReserved], -777.0);
        // An attack of 0.002 s enters the formula as 1 / 0.002 = 500 Hz.
        EXPECT_NEAR(st[S::kAttackCoeff], static_cast<double>(coefficientLd(1 / 0.002L, 48000)), 1e-12);
        EXPECT_NEAR(st[S::kReleaseCoeff], static_cast<double>(coefficientLd(1 / 0.3L, 48000)), 1e-12);
    }
}

// From g = 1 above the threshold the gain follows target + (1 − target)(1 − a)^n
// (a = attack coefficient); when the detector falls silent it returns as
// 1 − (1 − g0)(1 − r)^n (r = release coefficient).
TEST(ZEPTACompressorKernels, FollowsTheClosedFormOfTheOnePoleRecurrence) {
    const Settings s{0.25, 0.25, 30.0, 0.005, 0.05, false};
    std::vector<double> st = initState(s, 44100.0);
    const long double a = st[S::kAttackCoeff], r = st[S::kReleaseCoeff];
    // The level is 1 throughout, so the target is the constant 0.4375 and the recurrence has a
    // closed form.
    const long double target = (0.25L + (1.0L - 0.25L) * 0.25L) / 1.0L;

    const int32_t n = 2000;
    std::vector<double> loud(n, 1.0), gain(n);
    runKernel(false, st, gain.data(), loud.data(), n);
    // The exponent is i + 1 because the first output has already taken one step. The stride of 97
    // samples the curve without checking every point.
    for (int32_t i = 0; i < n; i += 97)
        EXPECT_NEAR(gain[i], static_cast<double>(target + (1 - target) * std::pow(1 - a, i + 1)), 1e-12) << i;

    // The second run continues from the gain stored in the state, so the release curve starts at
    // the last compressed value and not at the target.
    const long double g0 = gain[n - 1];
    std::vector<double> silent(n, 0.0);
    runKernel(false, st, gain.data(), silent.data(), n);
    for (int32_t i = 0; i < n; i += 97)
        EXPECT_NEAR(gain[i], static_cast<double>(1 - (1 - g0) * std::pow(1 - r, i + 1)), 1e-12) << i;
    EXPECT_EQ(st[S::kGain], gain[n - 1]);
}

TEST(ZEPTACompressorKernels, SettlesAtTheCurveValue) {
    // −12 dB threshold, 4:1, 30 range: the gain at a steady level of 1.0.
    const Settings s{0.251189, 0.25, 30.0, 0.01, 0.15, false};
    for (bool rms : {false, true}) {
        std::vector<double> st = initState(s, 44100.0);
        const int32_t n = 44100;
        std::vector<double> level(n, 1.0), gain(n);
        runKernel(rms, st, gain.data(), level.data(), n);
        // The curve gives 0.251189 + 0.748811 · 0.25 ≈ 0.438392. In RMS mode the mean square must
        // first climb from 0 to 1, and one second is ample for both smoothers.
        EXPECT_NEAR(gain[n - 1], 0.438391, 1e-6) << (rms ? "rms" : "peak");
    }
}

// The kernels equal the naive loop bit for bit in every mode, over blocks of
// random lengths (the state carries everything across calls).
TEST(ZEPTACompressorKernels, MatchTheNaiveLoopInEveryMode) {
    struct Case {
        const char* label;
        Settings s;
    };
    const Case cases[] = {
        {"compress", {0.3, 0.25, 10.0, 0.003, 0.08, false}},
        {"compress small range", {0.3, 0.1, 1.5, 0.003, 0.08, false}},
        {"expand", {0.3, 3.0, 4.0, 0.003, 0.08, false}},
        {"unity slope", {0.3, 1.0, 10.0, 0.003, 0.08, false}},
        {"NaN slope expands", {0.3, kNaN, 4.0, 0.003, 0.08, false}},
        {"downward compress", {0.2, 0.5, 10.0, 0.003, 0.08, true}},
        {"downward expand", {0.2, 2.0, 6.0, 0.003, 0.08, true}},
    };
    // The fixed seed makes the detector values and block lengths repeat from run to run.
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> value(0.0, 1.2);
    // Zero is a possible length, so empty blocks are mixed in between the others and must leave
    // the state as it was.
    std::uniform_int_distribution<int32_t> blockLength(0, 70);
    for (const Case& c : cases) {
        for (bool rms : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.label << (rms ? " rms" : " peak"));
            std::vector<double> st = initState(c.s, 44100.0);
            NaiveComputer naive(st);
            // Detector values around the threshold, silence and exact hits.
            std::vector<double> det(1500);
            // Each stretch of 211 samples opens with 30 zeros, which reaches the silence cap in
            // downward mode. Outside those, every seventh index holds the written threshold itself
            // to exercise the strict comparison.
            for (size_t i = 0; i < det.size(); ++i)
                det[i] = (i % 211 < 30) ? 0.0 : (i % 7 == 0 ? c.s.threshold : value(rng));
            std::vector<double> gain(det.size(), -1.0);
            for (size_t at = 0; at < det.size();) {
                // The last block is clipped to what remains, so the gain and detector pointers
                // stay inside their vectors.
                const int32_t len = std::min<int32_t>(blockLength(rng), static_cast<int32_t>(det.size() - at));
                runKernel(rms, st, gain.data() + at, det.data() + at, len);
                at += len;
            }
            for (size_t i = 0; i < det.size(); ++i) {
                const double expected = naive.step(rms, det[i]);
                ASSERT_TRUE(sameValue(gain[i], expected)) << "sample " << i << ": " << gain[i] << " vs " << expected;
            }
            EXPECT_TRUE(sameValue(st[S::kGain], naive.gain));
            // The peak kernel has no use for the mean square, which must still hold the 0 that
            // init wrote.
            if (rms)
                EXPECT_TRUE(sameValue(st[S::kMeanSquare], naive.meanSquare));
            else
                EXPECT_EQ(st[S::kMeanSquare], 0.0);
        }
    }
}

TEST(ZEPTACompressorKernels, GainBlockMayBeTheDetectorBlock) {
    const Settings s{0.3, 0.25, 10.0, 0.003, 0.08, false};
    for (bool rms : {false, true}) {
        // Both runs start from identical states, so a difference can only come from the shared
        // buffer. The kernel has to read each detector value before storing a gain over it.
        std::vector<double> a = initState(s, 44100.0), b = a;
        std::vector<double> det(300);
        for (size_t i = 0; i < det.size(); ++i)
            det[i] = 0.8 * std::fabs(std::sin(0.05 * static_cast<double>(i)));
        std::vector<double> gain(det.size()), inPlace = det;
        runKernel(rms, a, gain.data(), det.data(), 300);
        runKernel(rms, b, inPlace.data(), inPlace.data(), 300);
        EXPECT_EQ(std::memcmp(gain.data(), inPlace.data(), 300 * 8), 0);
    }
}

TEST(ZEPTACompressorKernels, LevelAtTheThresholdReleasesTowardsUnity) {
    // At the threshold the curve's target would be 1 for either slope. For 0.25 the gain would
    // then rise with release anyway, but for 4 it would rise with attack, so the second slope is
    // the one that detects a non-strict comparison.
    for (double slope : {0.25, 4.0}) {
        std::vector<double> st = initState({0.5, slope, 10.0, 0.001, 0.2, false}, 44100.0);
        // Init leaves the gain at 1, where a release step changes nothing, so it is moved away
        // from 1 first.
        st[S::kGain] = 0.6;
        const double det = 0.5;
        double gain;
        runKernel(false, st, &gain, &det, 1);
        EXPECT_EQ(gain, 0.6 + (1.0 - 0.6) * st[S::kReleaseCoeff]) << "slope " << slope;
    }
}

TEST(ZEPTACompressorKernels, UnitySlopeAndUnitRangeHoldTheGainAtOne) {
    std::vector<double> det(5000);
    for (size_t i = 0; i < det.size(); ++i)
        det[i] = 0.1 + 2.0 * std::fabs(std::sin(0.013 * static_cast<double>(i)));
    std::vector<double> gain(det.size());

    // k = 1: the target is 1 above the threshold; from g = 1 the gain stays there.
    std::vector<double> unitSlope = initState({0.3, 1.0, 10.0, 0.001, 0.05, false}, 44100.0);
    runKernel(false, unitSlope, gain.data(), det.data(), 5000);
    // Computing (threshold + (level - threshold)) / level can round slightly off 1, so this case
    // needs a tolerance.
    for (double g : gain)
        ASSERT_NEAR(g, 1.0, 1e-14);

    // R = 1 clamps every target to 1 (compressing or expanding), from any start.
    for (double slope : {0.1, 5.0}) {
        std::vector<double> unitRange = initState({0.3, slope, 1.0, 0.001, 0.05, false}, 44100.0);
        runKernel(false, unitRange, gain.data(), det.data(), 5000);
        // Exact equality works here because both limits are exactly 1: the target minus the gain
        // is 0 and each step adds nothing.
        for (double g : gain)
            ASSERT_EQ(g, 1.0) << "slope " << slope;
    }
}

TEST(ZEPTACompressorKernels, DownwardModeTreatsSilenceAsTheCeilingLevel) {
    struct Row {
        double slope, maxGain, settled;
    };
    // T0 = 0.1 → inverted threshold 10; level 1e7 → target (10 + (1e7 − 10)k)/1e7.
    const Row rows[] = {
        {0.5, 30.0, (10.0 + (1e7 - 10.0) * 0.5) / 1e7},
        {0.01, 4.0, 0.25}, // clamped to 1/R
        {2.0, 1.5, 1.5},   // clamped to R
        {1.8, 30.0, (10.0 + (1e7 - 10.0) * 1.8) / 1e7},
    };
    for (const Row& row : rows) {
        for (bool rms : {false, true}) {
            // Silence is capped at 1e7, far above the stored threshold of 10, so these rows
            // compress or expand on silence. In RMS mode the mean square stays 0 and its root
            // meets the same cap.
            std::vector<double> st = initState({0.1, row.slope, row.maxGain, 0.001, 0.01, true}, 44100.0);
            EXPECT_EQ(st[S::kThreshold], 10.0);
            const int32_t n = 20000;
            std::vector<double> silence(n, 0.0), gain(n);
            runKernel(rms, st, gain.data(), silence.data(), n);
            EXPECT_NEAR(gain[n - 1], row.settled, 1e-9) << "slope " << row.slope << (rms ? " rms" : " peak");
        }
    }
    // A signal above the written threshold inverts below the stored one: the gain returns to 1.
    std::vector<double> st = initState({0.1, 0.5, 30.0, 0.001, 0.001, true}, 44100.0);
    // A detector of 0.4 inverts to 2.5, below 10, so only the release branch runs. Starting at 0.5
    // makes the return to 1 visible.
    st[S::kGain] = 0.5;
    std::vector<double> loud(20000, 0.4), gain(20000);
    runKernel(false, st, gain.data(), loud.data(), 20000);
    EXPECT_NEAR(gain.back(), 1.0, 1e-12);
}

TEST(ZEPTACompressorKernels, UpdateCarriesGainAndMeanSquareInitRestarts) {
    const Settings first{0.2, 0.25, 10.0, 0.002, 0.1, false};
    std::vector<double> previous = initState(first, 44100.0);
    std::vector<double> det(400, 0.9), gain(400);
    runKernel(true, previous, gain.data(), det.data(), 400);
    // These two are preconditions: if the values still equalled those set by init, carrying them
    // over could not be told from restarting.
    ASSERT_NE(previous[S::kGain], 1.0);
    ASSERT_NE(previous[S::kMeanSquare], 0.0);
    const std::vector<double> previousBefore = previous;

    const Settings second{0.4, 0.5, 4.0, 0.02, 0.3, true};
    std::vector<double> fresh = callerWords(second);
    // The new block goes first and the previous one second. Settings, direction and sample rate
    // all change at once, so carried words and recomputed words are easy to tell apart.
    CZEPTAOp op = makeOp(0, 48000.0, fresh.data(), previous.data());
    zepta::morvcompu(&op);
    const std::vector<double> reference = initState(second, 48000.0);
    EXPECT_EQ(fresh[S::kGain], previous[S::kGain]);
    EXPECT_EQ(fresh[S::kMeanSquare], previous[S::kMeanSquare]);
    // Words derived from the settings must equal a plain init at the new rate, with no trace of
    // the previous block.
    for (int32_t w : {S::kThreshold, S::kAttackCoeff, S::kReleaseCoeff, S::kMinGain, S::kRmsCoeff})
        EXPECT_EQ(fresh[w], reference[w]) << "word " << w;
    EXPECT_EQ(fresh[S::kReserved], -777.0);
    EXPECT_EQ(std::memcmp(previous.data(), previousBefore.data(), S::kWords * 8), 0) << "previous block written";

    std::vector<double> restarted = callerWords(second);
    op = makeOp(0, 48000.0, restarted.data());
    zepta::morvcompi(&op);
    EXPECT_EQ(restarted[S::kGain], 1.0);
    EXPECT_EQ(restarted[S::kMeanSquare], 0.0);
}

TEST(ZEPTACompressorKernels, LengthBelowOneWritesNothing) {
    for (bool rms : {false, true}) {
        std::vector<double> st = initState({0.2, 0.25, 10.0, 0.002, 0.1, false}, 44100.0);
        // Values that init would not produce, so an unwanted reset is noticed as well as an
        // unwanted step.
        st[S::kGain] = 0.7;
        st[S::kMeanSquare] = 0.3;
        const std::vector<double> before = st;
        double gain[2] = {-5.0, -5.0};
        const double det[2] = {1.0, 1.0};
        // As an unsigned count, -1 is 4294967295. A kernel that did not read the length as signed
        // would run far beyond the two samples here.
        for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
            runKernel(rms, st, gain, det, n);
            EXPECT_EQ(std::memcmp(st.data(), before.data(), S::kWords * 8), 0);
            EXPECT_EQ(gain[0], -5.0);
        }
    }
}

// Through the kernel context: the catalogue's descriptors reach these kernels.
TEST(ZEPTACompressorKernels, RunThroughTheKernelContext) {
    CZEPTAContext context;
    // Buffer sizes are in bytes, at eight per double.
    const CZEPTABufferRef state = context.acquireBuffer(S::kWords * 8);
    const CZEPTABufferRef next = context.acquireBuffer(S::kWords * 8);
    const CZEPTABufferRef det = context.acquireBuffer(64 * 8);
    const CZEPTABufferRef gain = context.acquireBuffer(64 * 8);
    const std::vector<double> words = callerWords({0.3, 0.25, 10.0, 0.002, 0.1, false});
    std::memcpy(context.samples(state), words.data(), S::kWords * 8);
    std::memcpy(context.samples(next), words.data(), S::kWords * 8);
    for (int32_t i = 0; i < 64; ++i)
        context.samples(det)[i] = 0.02 * i;

    context.submitOp(ZEPTA_morvcompi, 0, 44100.0, {state});
    // A local block takes the same steps by direct calls and serves as the reference for the
    // context's results.
    std::vector<double> local = initState({0.3, 0.25, 10.0, 0.002, 0.1, false}, 44100.0);
    EXPECT_EQ(std::memcmp(context.samples(state), local.data(), S::kWords * 8), 0);

    context.submitOp3(ZEPTA_morvcomprms, 64, 0.0, gain, state, det);
    std::vector<double> expected(64);
    runKernel(true, local, expected.data(), context.samples(det), 64);
    EXPECT_EQ(std::memcmp(context.samples(gain), expected.data(), 64 * 8), 0);

    // Operands are the new state, then the previous one, as in the direct update call. The carried
    // gain is the one left by the RMS run.
    context.submitOp(ZEPTA_morvcompu, 0, 44100.0, {next, state});
    EXPECT_EQ(context.samples(next)[S::kGain], local[S::kGain]);
    context.submitOp3(ZEPTA_morvcomp, 64, 0.0, gain, next, det);
    // The peak run has to move the gain, which shows that this descriptor reached a kernel that
    // advances its state.
    EXPECT_NE(context.samples(next)[S::kGain], local[S::kGain]);
    for (CZEPTABufferRef ref : {state, next, det, gain})
        context.releaseBuffer(ref);
}

} // namespace
} // namespace brm::zepta_compressor_kernels_test
