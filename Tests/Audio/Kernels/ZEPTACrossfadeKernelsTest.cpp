// The raised-cosine crossfade against its formula, computed in long double:
// weight of b = 0.5 + 0.5·sin((2p + 0.5)·π + n·π/L) at sample n of a fade of
// length L from phase p; for p = 0 that is 0.5 + 0.5·cos(n·π/L).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTACrossfadeKernels.h"
#include "../ZEPTAOpTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace brm::zepta_crossfade_kernels_test {
namespace {

using test::makeOp;

// Phase 0 starts at sin(π/2), weight 1, and falls to 0. Phase 0.5 starts at sin(3π/2), weight 0,
// and rises to 1.
long double weightOfB(long double phase, int64_t length, int64_t n) {
    const long double pi = std::numbers::pi_v<long double>;
    return 0.5L + 0.5L * std::sin((2 * phase + 0.5L) * pi + n * pi / length);
}

// The state is left uninitialised here, so init has to fill every word that the fade later reads.
// Fade length goes in the op's length and phase in its scalar.
CZEPTAXfadeState initialised(int32_t length, double phase) {
    CZEPTAXfadeState state;
    CZEPTAOp op = makeOp(length, phase, {&state});
    zepta::xfadei(&op);
    return state;
}

// Runs `count` samples of a fade from a = 0 to b = 1, so the output is the
// weight of b.
std::vector<double> weights(CZEPTAXfadeState& state, int32_t count) {
    // Operand order is output, state, a, b. The state advances by count samples, so a second call
    // continues the fade.
    std::vector<double> a(count, 0.0), b(count, 1.0), out(count);
    CZEPTAOp op = makeOp(count, 0.0, {out.data(), &state, a.data(), b.data()});
    zepta::xfade(&op);
    return out;
}

TEST(CrossfadeKernels, FourSampleFadeWeightsBAlongARaisedCosineThenGivesA) {
    CZEPTAXfadeState state = initialised(4, 0.0);
    // The stored value is the weight less 0.5, that is 0.5 · sin(π/2) at the start. The multiplier
    // is 2 · cos(π/4) = √2, the factor of a sine recurrence stepping by π/4.
    EXPECT_EQ(state.value, 0.5);
    EXPECT_NEAR(state.multiplier, std::sqrt(2.0), 1e-15);

    const std::vector<double> w = weights(state, 4);
    const double listed[4] = {1.0, 0.853553, 0.5, 0.146447};
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_NEAR(w[n], listed[n], 5e-7) << n;
        EXPECT_NEAR(w[n], static_cast<double>(weightOfB(0.0L, 4, n)), 1e-15) << n;
    }
    // The fifth sample is a exactly, whatever b holds.
    EXPECT_EQ(state.value, -0.5);
    // A large b would expose even a tiny remaining weight, and the exact comparison below leaves
    // no room for one.
    double a = 0.3, b = 123.456, out = 0.0;
    CZEPTAOp op = makeOp(1, 0.0, {&out, &state, &a, &b});
    zepta::xfade(&op);
    EXPECT_EQ(out, a);
}

TEST(CrossfadeKernels, FollowTheRaisedCosineForPhasesAndLengths) {
    struct Case {
        int32_t length;
        double phase;
        double tolerance;
    };
    // The oscillator's rounding grows slowly with the number of steps.
    const Case cases[] = {{1, 0.0, 1e-15},   {2, 0.5, 1e-15},    {7, 0.0, 1e-14},   {64, 0.5, 1e-13},
                          {64, 0.25, 1e-13}, {4800, 0.0, 1e-10}, {4800, 0.5, 1e-10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "L=" << c.length << " p=" << c.phase);
        CZEPTAXfadeState state = initialised(c.length, c.phase);
        // One sample more than the fade length, so the end point n = L is checked too.
        const std::vector<double> w = weights(state, c.length + 1);
        for (int32_t n = 0; n <= c.length; ++n)
            ASSERT_NEAR(w[n], static_cast<double>(weightOfB(c.phase, c.length, n)), c.tolerance) << n;
        // p = 0 ends on a, p = 0.5 on b.
        if (c.phase == 0.0) {
            EXPECT_NEAR(w[c.length], 0.0, c.tolerance);
        }
        // Phase 0.25 meets neither condition: it starts and ends at weight 0.5.
        if (c.phase == 0.5) {
            EXPECT_NEAR(w[c.length], 1.0, c.tolerance);
        }
    }
}

TEST(CrossfadeKernels, BlocksCarryTheOscillatorBitForBit) {
    const int32_t total = 97;
    std::vector<double> a(total), b(total);
    for (int32_t i = 0; i < total; ++i) {
        a[i] = std::sin(0.1 * i);
        b[i] = std::cos(0.37 * i) * 2.0;
    }
    // The fade lasts 80 samples and the block 97, so the comparison also covers 17 samples past
    // the end, where the oscillator keeps running.
    CZEPTAXfadeState whole = initialised(80, 0.0);
    std::vector<double> once(total);
    CZEPTAOp op = makeOp(total, 0.0, {once.data(), &whole, a.data(), b.data()});
    zepta::xfade(&op);

    CZEPTAXfadeState split = initialised(80, 0.0);
    std::vector<double> pieces(total);
    int32_t at = 0;
    // The sizes add up to 97 and include a single sample and an empty block. The last piece starts
    // at 52 and crosses the end of the fade at 80.
    for (int32_t size : {1, 6, 13, 0, 32, 45}) {
        CZEPTAOp piece = makeOp(size, 0.0, {pieces.data() + at, &split, a.data() + at, b.data() + at});
        zepta::xfade(&piece);
        at += size;
    }
    ASSERT_EQ(at, total);
    for (int32_t i = 0; i < total; ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(pieces[i]), std::bit_cast<uint64_t>(once[i])) << i;
    EXPECT_EQ(std::memcmp(&split, &whole, sizeof whole), 0);

    // The output may be a or b itself.
    for (int32_t operand : {2, 3}) {
        CZEPTAXfadeState state = initialised(80, 0.0);
        std::vector<double> x = a, y = b;
        double* out = operand == 2 ? x.data() : y.data();
        CZEPTAOp inPlace = makeOp(total, 0.0, {out, &state, x.data(), y.data()});
        zepta::xfade(&inPlace);
        for (int32_t i = 0; i < total; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(once[i])) << i;
    }
}

TEST(CrossfadeKernels, FadeLengthBelowOneFadesOverOneSample) {
    // A length of 0 would divide by zero in the step angle π/L, so such lengths must give the same
    // state, byte for byte, as a length of 1.
    for (int32_t length : {0, -5}) {
        CZEPTAXfadeState state = initialised(length, 0.0);
        CZEPTAXfadeState one = initialised(1, 0.0);
        EXPECT_EQ(std::memcmp(&state, &one, sizeof state), 0) << length;
        const std::vector<double> w = weights(state, 3);
        EXPECT_EQ(w[0], 1.0);
        EXPECT_EQ(w[1], 0.0);
        // Past the end no particular weight is expected, only a finite one.
        for (double x : w)
            EXPECT_TRUE(std::isfinite(x));
    }
}

TEST(CrossfadeKernels, EmptyBlockTouchesNeitherOutputNorState) {
    CZEPTAXfadeState state = initialised(16, 0.0);
    const CZEPTAXfadeState before = state;
    for (int32_t n : {0, -1}) {
        // The 42 is a marker; a or b written by mistake would replace it.
        double out = 42.0, a = 1.0, b = 2.0;
        CZEPTAOp op = makeOp(n, 0.0, {&out, &state, &a, &b});
        zepta::xfade(&op);
        EXPECT_EQ(out, 42.0);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
}

TEST(CrossfadeKernels, RunThroughTheContextByDescriptor) {
    CZEPTAContext context;
    const CZEPTABufferRef state = context.acquireBuffer(3 * 8);
    const CZEPTABufferRef out = context.acquireBuffer(5 * 8), a = context.acquireBuffer(5 * 8),
                          b = context.acquireBuffer(5 * 8);
    for (int32_t i = 0; i < 5; ++i) {
        context.samples(a)[i] = -2.0;
        context.samples(b)[i] = 2.0;
    }
    // Length 4 and phase 0.5 go to init, while the fade runs 5 samples to include the end point.
    // The output rises through -2, -1.414, 0, 1.414 and 2.
    context.submitOp(ZEPTA_xfadei, 4, 0.5, {state});
    context.submitOp4(ZEPTA_xfade, 5, out, state, a, b);
    // From a to b: -2 · (1 − w) + 2 · w with w the weight of b.
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_NEAR(context.samples(out)[n], static_cast<double>(4 * weightOfB(0.5L, 4, n) - 2), 1e-14) << n;
    for (CZEPTABufferRef r : {state, out, a, b})
        context.releaseBuffer(r);
}

} // namespace
} // namespace brm::zepta_crossfade_kernels_test
