// Half-band kernels of every order against a direct long-double evaluation of
// H(z) = ½·[A0(z) + z^-1·A1(z)], each section y[n] = c·x[n] + x[n−2] − c·y[n−2]
// with its full history, and against the closed forms of the impulse response
// and of the all-zero filter.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTAHalfBandKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace brm::zepta_half_band_kernels_test {
namespace {

using S = CZEPTAHalfBandState;
using Kernel = void (*)(CZEPTAOp*);

// Ties one filter order to its two kernels and their descriptors, so the tests can loop over the
// table and reach the same kernel either directly or through a context. HalfBand keeps a reference
// to its row, which works because the table has static lifetime.
struct Order {
    int32_t n;
    Kernel init, run;
    const CZEPTAKernelDescriptor* initDescriptor;
    const CZEPTAKernelDescriptor* runDescriptor;
};

const Order kOrders[] = {
    {2, &zepta::flthbf2i, &zepta::flthbf2, &ZEPTA_flthbf2i, &ZEPTA_flthbf2},
    {4, &zepta::flthbf4i, &zepta::flthbf4, &ZEPTA_flthbf4i, &ZEPTA_flthbf4},
    {6, &zepta::flthbf6i, &zepta::flthbf6, &ZEPTA_flthbf6i, &ZEPTA_flthbf6},
    {8, &zepta::flthbf8i, &zepta::flthbf8, &ZEPTA_flthbf8i, &ZEPTA_flthbf8},
    {10, &zepta::flthbf10i, &zepta::flthbf10, &ZEPTA_flthbf10i, &ZEPTA_flthbf10},
    {12, &zepta::flthbf12i, &zepta::flthbf12, &ZEPTA_flthbf12i, &ZEPTA_flthbf12},
    {14, &zepta::flthbf14i, &zepta::flthbf14, &ZEPTA_flthbf14i, &ZEPTA_flthbf14},
    {16, &zepta::flthbf16i, &zepta::flthbf16, &ZEPTA_flthbf16i, &ZEPTA_flthbf16},
};

constexpr int32_t kGuardWords = 4;
constexpr double kGuardValue = -12345.0;

// Slots are positional: the init kernels take state and coefficients, the run kernels take output,
// state and input. The length is stored unsigned, so -1 arrives as 4294967295 and the kernel has
// to read it back as signed to treat it as empty.
CZEPTAOp makeOp(int32_t length, void* d0, void* d1, void* d2 = nullptr) {
    CZEPTAOp op{};
    op.length = static_cast<uint32_t>(length);
    op.data[0] = d0;
    op.data[1] = d1;
    op.data[2] = d2;
    return op;
}

// A state block full of garbage, with guard words after its last byte.
struct HalfBand {
    const Order& order;
    std::vector<double> words;

    // Every word starts as the guard value, then the words below the ring index get 7, 8, 9 and so
    // on, so a word that init forgets to clear shows up as nonzero. The ring position shares its
    // 8-byte word with four bytes that stay at the guard pattern, hence the extra word before the
    // guards proper.
    HalfBand(const Order& order, const std::vector<double>& coeffs)
        : order(order), words(S::ringIndex(order.n) + 1 + kGuardWords, kGuardValue) {
        for (int32_t k = 0; k < S::ringIndex(order.n); ++k)
            words[k] = 7.0 + k;
        CZEPTAOp op = makeOp(0, words.data(), const_cast<double*>(coeffs.data()));
        order.init(&op);
    }
    // Input and output are separate arrays here, and the filter memory lives wholly in the words,
    // so consecutive calls continue one signal.
    void run(double* out, const double* in, int32_t n) {
        CZEPTAOp op = makeOp(n, out, words.data(), const_cast<double*>(in));
        order.run(&op);
    }
    // The ring position is a 32-bit integer stored among doubles, so it is copied out bytewise
    // instead of being read through a pointer of the wrong type.
    uint32_t ringIndex() const {
        uint32_t p;
        std::memcpy(&p, &words[S::ringIndex(order.n)], sizeof p);
        return p;
    }
    // Starts one past the ring position's word, since that word is legitimately written in part.
    bool guardsIntact() const {
        for (int32_t k = S::ringIndex(order.n) + 1; k < static_cast<int32_t>(words.size()); ++k) {
            if (words[k] != kGuardValue)
                return false;
        }
        return true;
    }
};

// H(z) evaluated sample by sample with explicit histories.
std::vector<long double> reference(const std::vector<double>& c, const std::vector<double>& x) {
    // The first half of the coefficients belongs to A0, the second half to A1. With {0.3, 0.7} and
    // a unit impulse, A0 gives 0.3, 0, 0.91 and A1 starts with 0.7, so the output begins 0.15,
    // 0.35, 0.455.
    const size_t h = c.size() / 2;
    auto chain = [&](size_t first) {
        std::vector<long double> v(x.begin(), x.end());
        for (size_t s = 0; s < h; ++s) {
            const long double k = c[first + s];
            std::vector<long double> y(v.size());
            for (size_t n = 0; n < v.size(); ++n) {
                const long double v2 = n >= 2 ? v[n - 2] : 0.0L;
                const long double y2 = n >= 2 ? y[n - 2] : 0.0L;
                y[n] = k * v[n] + v2 - k * y2;
            }
            // The finished output becomes the next section's input. A fresh y per section is
            // needed because v[n - 2] must still be the unfiltered input when y[n] is computed.
            v = y;
        }
        return v;
    };
    const std::vector<long double> a0 = chain(0), a1 = chain(h);
    std::vector<long double> out(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        out[n] = 0.5L * (a0[n] + (n >= 1 ? a1[n - 1] : 0.0L));
    return out;
}

// The range stays below 1 in magnitude, which keeps each section's feedback y[n] = ... − c·y[n−2]
// decaying, and the fixed seed makes failures repeatable.
std::vector<double> randomCoefficients(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(0.02, 0.95);
    std::vector<double> c(n);
    for (double& k : c)
        k = v(rng);
    return c;
}

TEST(ZEPTAHalfBandKernels, InitialisationFillsTheLayout) {
    // For order 2 the ring index is 19, so the block is 19 · 8 bytes plus the 4-byte position,
    // which is 156.
    EXPECT_EQ(S::bytes(2), 156);
    EXPECT_EQ(S::ringIndex(16), 89);
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.n);
        const std::vector<double> c = randomCoefficients(order.n, 1);
        HalfBand f(order, c);
        for (int32_t k = 0; k < order.n; ++k)
            EXPECT_EQ(f.words[k], c[k]);
        for (int32_t k = order.n; k < S::ringIndex(order.n); ++k)
            EXPECT_EQ(f.words[k], 0.0) << "word " << k;
        // The position starts at the top of a four-entry ring and moves downwards from there.
        EXPECT_EQ(f.ringIndex(), 3u);
        EXPECT_TRUE(f.guardsIntact());
        // Rings sit where the layout says: branch 1's input ring follows branch 0's section rings.
        EXPECT_EQ(S::branch1(order.n) - S::branch0(order.n), 4 * (order.n / 2 + 1));
        EXPECT_EQ(S::ringIndex(order.n) - S::branch1(order.n), 4 * (order.n / 2 + 1));
    }
}

TEST(ZEPTAHalfBandKernels, ImpulseResponseOfOrderTwo) {
    const std::vector<double> c = {0.3, 0.7};
    HalfBand f(kOrders[0], c);
    const double x[4] = {1.0, 0.0, 0.0, 0.0};
    double y[4];
    f.run(y, x, 4);
    // The first two outputs are one coefficient times a half, so they must match exactly. The
    // third also involves a product and a subtraction whose rounding may differ, so it gets a few
    // units in the last place.
    EXPECT_EQ(y[0], 0.5 * 0.3);
    EXPECT_EQ(y[1], 0.5 * 0.7);
    EXPECT_DOUBLE_EQ(y[2], 0.5 * (1.0 - 0.3 * 0.3));
}

// All-zero coefficients make every section a two-sample delay.
TEST(ZEPTAHalfBandKernels, ZeroCoefficientsDelayByTheOrder) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> x(100);
    for (double& s : x)
        s = v(rng);
    for (const Order& order : kOrders) {
        HalfBand f(order, std::vector<double>(order.n, 0.0));
        std::vector<double> y(x.size());
        // Cutting at 37 leaves the four-entry rings off their starting position, so the second
        // call must pick up the delay lines mid-turn.
        f.run(y.data(), x.data(), 37);
        f.run(y.data() + 37, x.data() + 37, 63);
        for (int32_t i = 0; i < 100; ++i) {
            // Branch 0 delays by n/2 sections of two samples, which is n, and branch 1 by one
            // sample more. For order 16, output 16 is therefore half of x[0] and output 17 is half
            // of x[1] + x[0].
            const double a = i >= order.n ? x[i - order.n] : 0.0;
            const double b = i >= order.n + 1 ? x[i - 1 - order.n] : 0.0;
            ASSERT_EQ(y[i], 0.5 * (a + b)) << "order " << order.n << " sample " << i;
        }
    }
}

TEST(ZEPTAHalfBandKernels, MatchTheAllPassReferenceOverAnyBlocks) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    // Zero is a possible length on purpose: such a block must not disturb the ones around it. The
    // loop simply draws again, as the position does not advance.
    std::uniform_int_distribution<int32_t> blockLength(0, 40);
    std::vector<double> x(700);
    for (double& s : x)
        s = v(rng);
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.n);
        const std::vector<double> c = randomCoefficients(order.n, 10 + order.n);
        const std::vector<long double> expected = reference(c, x);
        HalfBand split(order, c), whole(order, c);
        std::vector<double> y(x.size()), yWhole(x.size());
        for (size_t at = 0; at < x.size();) {
            const int32_t len = std::min<int32_t>(blockLength(rng), static_cast<int32_t>(x.size() - at));
            split.run(y.data() + at, x.data() + at, len);
            at += len;
        }
        whole.run(yWhole.data(), x.data(), static_cast<int32_t>(x.size()));
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], static_cast<double>(expected[i]), 1e-12) << i;
        // Against the reference a small tolerance is allowed, but the way the signal is cut must
        // not change a single bit of the output or of the state.
        EXPECT_EQ(std::memcmp(y.data(), yWhole.data(), x.size() * 8), 0);
        EXPECT_EQ(std::memcmp(split.words.data(), whole.words.data(), split.words.size() * 8), 0);
        // The position falls by one per sample modulo 4. Adding 4000 keeps the unsigned
        // subtraction from wrapping: 3 + 4000 − 700 = 3303, and 3303 mod 4 is 3, the starting
        // value again since 700 is a multiple of 4.
        EXPECT_EQ(split.ringIndex(), (3u + 4u * 1000u - static_cast<uint32_t>(x.size())) % 4u);
        EXPECT_TRUE(split.guardsIntact());
    }
}

TEST(ZEPTAHalfBandKernels, LengthBelowOneLeavesTheStateUnchanged) {
    for (const Order& order : kOrders) {
        HalfBand f(order, randomCoefficients(order.n, 4));
        const double x[5] = {0.1, -0.4, 0.9, 0.2, -0.3};
        double y[5];
        // Five samples first, so the rings hold signal and an unwanted clear or shift would be
        // visible.
        f.run(y, x, 5);
        const std::vector<double> before = f.words;
        double out = -5.0;
        for (int32_t n : {0, -1}) {
            f.run(&out, x, n);
            EXPECT_EQ(std::memcmp(f.words.data(), before.data(), before.size() * 8), 0) << order.n;
            EXPECT_EQ(out, -5.0);
        }
    }
}

TEST(ZEPTAHalfBandKernels, RunThroughTheKernelContext) {
    CZEPTAContext context;
    std::vector<double> x(48);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.7 * static_cast<double>(i)) + (i == 0 ? 1.0 : 0.0);
    for (const Order& order : kOrders) {
        SCOPED_TRACE(order.n);
        const std::vector<double> c = randomCoefficients(order.n, 5);
        const CZEPTABufferRef state = context.acquireBuffer(S::bytes(order.n));
        const CZEPTABufferRef coeffs = context.acquireBuffer(order.n * 8);
        const CZEPTABufferRef in = context.acquireBuffer(48 * 8);
        const CZEPTABufferRef out = context.acquireBuffer(48 * 8);
        std::memcpy(context.samples(coeffs), c.data(), order.n * 8);
        std::memcpy(context.samples(in), x.data(), 48 * 8);
        // Init has to be submitted before the run op, because it puts the coefficients into the
        // state that the run op reads. The two lists also differ in order: state comes first for
        // init, the output first for the run.
        context.submitOp(*order.initDescriptor, 0, 0.0, {state, coeffs});
        context.submitOp3(*order.runDescriptor, 48, 0.0, out, state, in);
        const std::vector<long double> expected = reference(c, x);
        for (int32_t i = 0; i < 48; ++i)
            ASSERT_NEAR(context.samples(out)[i], static_cast<double>(expected[i]), 1e-12) << i;
        for (CZEPTABufferRef ref : {state, coeffs, in, out})
            context.releaseBuffer(ref);
    }
}

} // namespace
} // namespace brm::zepta_half_band_kernels_test
