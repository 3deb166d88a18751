// The mid/side kernels against the textbook sums and differences (computed
// in long double), the exact round trip, in-place use and empty blocks.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTAMidSideKernels.h"
#include "../ZEPTAOpTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace brm::zepta_mid_side_kernels_test {
namespace {

using test::makeOp;

// Two canaries per side catch a stray write up to two samples before the first or after the last
// one; anything farther out is not watched.
constexpr int32_t kGuard = 2;
// Inputs here stay within ±4 and gains within ±2.5, so no correct result can equal this value. It
// is finite because guardsIntact() compares with !=, which a NaN would always satisfy.
constexpr double kCanary = -7.0e77;

// An operand with kGuard canaries on both sides of n samples.
struct Guarded {
    // The `n` in the initializers is the parameter, so it does not matter that the member `n` is
    // declared after `values` and set later. The size must not go negative: the tests with counts
    // below one therefore build Guarded(0), which is four canaries with data() pointing between
    // the two pairs.
    explicit Guarded(int32_t n) : values(n + 2 * kGuard, kCanary), n(n) {}
    double* data() { return values.data() + kGuard; }
    // Index 0 is the first real sample, values[2]; the guards are reached only through `values`
    // itself.
    double& operator[](int32_t i) { return values[kGuard + i]; }
    bool guardsIntact() const {
        // For n = 3 the vector has seven entries: this checks 0 and 1 in front and 5 and 6 behind.
        for (int32_t i = 0; i < kGuard; ++i)
            if (values[i] != kCanary || values[kGuard + n + i] != kCanary)
                return false;
        return true;
    }
    std::vector<double> values;
    int32_t n;
};

using Kernel = void (*)(CZEPTAOp*);

// Textbook reference of one sample: the two outputs from the two inputs and
// the gains, in long double.
struct Reference {
    const char* label;
    Kernel kernel;
    // When false, the formula ignores g0 and g1. The tests that loop over the table still pass the
    // gains as a fifth operand, so one operand list serves all the kernels.
    bool hasGains;
    // A plain function pointer, so the lambdas in the table must stay without captures. out[0]
    // belongs to the kernel's first output operand, out[1] to its second.
    void (*formula)(long double in0, long double in1, long double g0, long double g1, long double* out);
};

// Three tests loop over this table (reference values, in-place use, counts below one), so a kernel
// added here is covered by them all.
const Reference kReferences[] = {
    {"msenc", &zepta::msenc, false,
     [](long double l, long double r, long double, long double, long double* o) {
         // The halving sits in the encoder: left 1 and right 3 give mid 2 and side -1.
         o[0] = (l + r) / 2;
         o[1] = (l - r) / 2;
     }},
    {"msdec", &zepta::msdec, false,
     [](long double m, long double s, long double, long double, long double* o) {
         // No halving here, which is what makes this undo the encoder: mid 2 and side -1 give back
         // 1 and 3.
         o[0] = m + s;
         o[1] = m - s;
     }},
    {"msmodenc", &zepta::msmodenc, true,
     [](long double l, long double r, long double g0, long double g1, long double* o) {
         o[0] = (l + r) / 2 * g0;
         o[1] = (l - r) / 2 * g1;
     }},
    {"msmoddec", &zepta::msmoddec, true,
     [](long double m, long double s, long double g0, long double g1, long double* o) {
         // The gains scale mid and side before they are combined, not the finished outputs. Mid 2,
         // side -1 with gains 0.7 and -1.3 give 1.4 + 1.3 = 2.7 and 1.4 - 1.3 = 0.1.
         o[0] = m * g0 + s * g1;
         o[1] = m * g0 - s * g1;
     }},
    {"msmodinl", &zepta::msmodinl, true,
     [](long double l, long double r, long double g0, long double g1, long double* o) {
         // Encode, gain and decode in one pass. Left 1 and right 3 with gains 0.7 and -1.3 give m
         // = 1.4 and s = 1.3, hence 2.7 and 0.1, the same as msenc followed by msmoddec.
         const long double m = (l + r) / 2 * g0;
         const long double s = (l - r) / 2 * g1;
         o[0] = m + s;
         o[1] = m - s;
     }},
};

TEST(MidSideKernels, FollowTheTextbookSumsAndDifferences) {
    std::mt19937 rng(22);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    // Different sizes and signs, so swapped gains or a dropped sign change the result.
    const double gainPair[2] = {0.7, -1.3};
    for (const Reference& ref : kReferences) {
        // 1, 3 and 33 leave a remainder for a loop that handles two, four or eight samples at a
        // time; 8 leaves none.
        for (int32_t n : {1, 2, 3, 8, 33}) {
            SCOPED_TRACE(::testing::Message() << ref.label << " n=" << n);
            // The outputs start out filled with the canary, so a sample the kernel skips fails the
            // comparison below.
            Guarded in0(n), in1(n), out0(n), out1(n);
            for (int32_t i = 0; i < n; ++i) {
                in0[i] = value(rng);
                in1[i] = value(rng);
            }
            double gains[2] = {gainPair[0], gainPair[1]};
            // Operand order: two outputs, two inputs, then the pair of gains.
            CZEPTAOp op = makeOp(n, {out0.data(), out1.data(), in0.data(), in1.data(), gains});
            ref.kernel(&op);
            for (int32_t i = 0; i < n; ++i) {
                long double expected[2];
                // The reference takes the gains from the same doubles the kernel saw, so the
                // rounding of 0.7 to double does not count as an error.
                ref.formula(in0[i], in1[i], ref.hasGains ? gains[0] : 1.0L, ref.hasGains ? gains[1] : 1.0L, expected);
                // A few roundings of values up to 4 × 1.3 × 2.
                EXPECT_NEAR(out0[i], static_cast<double>(expected[0]), 1e-14) << "sample " << i;
                EXPECT_NEAR(out1[i], static_cast<double>(expected[1]), 1e-14) << "sample " << i;
            }
            EXPECT_TRUE(out0.guardsIntact() && out1.guardsIntact() && in0.guardsIntact() && in1.guardsIntact());
        }
    }
}

TEST(MidSideKernels, DecodingAnEncodingGivesLeftAndRightExactly) {
    // Values whose halves, sums and differences are exact.
    const int32_t n = 9;
    double left[n], right[n], mid[n], side[n], l2[n], r2[n];
    for (int32_t i = 0; i < n; ++i) {
        // Left is a multiple of 1/8 and right of 3/8, so each mid and side is a multiple of 1/16
        // and nothing rounds. For i = 1: left 0.375 and right 2.25 give mid 1.3125 and side
        // -0.9375, which decode to 0.375 and 2.25.
        left[i] = (i * 37 % 23 - 11) * 0.125;
        right[i] = (i * 53 % 19 - 9) * 0.375;
    }
    // The pair comes back as zeros, but left as +0.0: mid is +0.0, side is -0.0, and their sum is
    // +0.0. EXPECT_EQ treats both zeros as equal, so "exactly" here means by value, not by bits.
    left[0] = -0.0;
    right[0] = 0.0;
    CZEPTAOp enc = makeOp(n, {mid, side, left, right});
    zepta::msenc(&enc);
    CZEPTAOp dec = makeOp(n, {l2, r2, mid, side});
    zepta::msdec(&dec);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(l2[i], left[i]) << i;
        EXPECT_EQ(r2[i], right[i]) << i;
    }

    // Unit gains through the one-pass form and the gain forms do the same.
    double gains[2] = {1.0, 1.0};
    // The three gain forms are chained: this writes l2 and r2 from the originals, msmodenc encodes
    // those, and msmoddec decodes the result. The final loop passes only if every stage keeps the
    // values.
    CZEPTAOp inl = makeOp(n, {l2, r2, left, right, gains});
    zepta::msmodinl(&inl);
    CZEPTAOp modEnc = makeOp(n, {mid, side, l2, r2, gains});
    zepta::msmodenc(&modEnc);
    CZEPTAOp modDec = makeOp(n, {l2, r2, mid, side, gains});
    zepta::msmoddec(&modDec);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(l2[i], left[i]) << i;
        EXPECT_EQ(r2[i], right[i]) << i;
    }
}

TEST(MidSideKernels, InPlaceGivesTheSameBitsAsSeparateBuffers) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const int32_t n = 11;
    for (const Reference& ref : kReferences) {
        SCOPED_TRACE(ref.label);
        std::vector<double> a(n), b(n), o0(n), o1(n);
        for (int32_t i = 0; i < n; ++i) {
            a[i] = value(rng);
            b[i] = value(rng);
        }
        double gains[2] = {0.5, 2.5};
        // The run into separate buffers supplies the expected bits; a and b stay as inputs to copy
        // for the two overlapping runs.
        CZEPTAOp separate = makeOp(n, {o0.data(), o1.data(), a.data(), b.data(), gains});
        ref.kernel(&separate);

        // Outputs over their inputs, and crossed over (first output over the
        // second input).
        std::vector<double> x = a, y = b;
        CZEPTAOp same = makeOp(n, {x.data(), y.data(), x.data(), y.data(), gains});
        ref.kernel(&same);
        std::vector<double> u = a, v = b;
        // Here the first output lands on the second input, so a kernel has to load both inputs of
        // a sample before it stores either output. With left 1 and right 3, storing mid 2 over
        // right first would turn side into (1 - 2) / 2 = -0.5 instead of -1.
        CZEPTAOp crossed = makeOp(n, {v.data(), u.data(), u.data(), v.data(), gains});
        ref.kernel(&crossed);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(x[i]), std::bit_cast<uint64_t>(o0[i])) << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(o1[i])) << i;
            // In the crossed run v holds the first output and u the second. Comparing bits allows
            // no rounding difference and also tells -0.0 from 0.0.
            EXPECT_EQ(std::bit_cast<uint64_t>(v[i]), std::bit_cast<uint64_t>(o0[i])) << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(u[i]), std::bit_cast<uint64_t>(o1[i])) << i;
        }
    }
}

TEST(MidSideKernels, CountBelowOneTouchesNothing) {
    for (const Reference& ref : kReferences) {
        // The last value is the smallest int32_t, where negating or decrementing the count would
        // overflow. It is written as a difference because 2147483648 does not fit an int, and the
        // list needs a single element type.
        for (int32_t n : {0, -1, -2147483647 - 1}) {
            Guarded out0(0), out1(0);
            double gains[2] = {1.0, 1.0};
            double in[2] = {1.0, 2.0};
            CZEPTAOp op = makeOp(n, {out0.data(), out1.data(), in, in, gains});
            ref.kernel(&op);
            EXPECT_TRUE(out0.guardsIntact() && out1.guardsIntact()) << ref.label << " n=" << n;
        }
    }
}

TEST(MidSideKernels, RunThroughTheContextByDescriptor) {
    CZEPTAContext context;
    const int32_t n = 4;
    // Sizes are in bytes, hence the 8 per double.
    const CZEPTABufferRef left = context.acquireBuffer(n * 8), right = context.acquireBuffer(n * 8);
    const CZEPTABufferRef mid = context.acquireBuffer(n * 8), side = context.acquireBuffer(n * 8);
    const CZEPTABufferRef gains = context.acquireBuffer(2 * 8);
    for (int32_t i = 0; i < n; ++i) {
        context.samples(left)[i] = i + 1.0;
        context.samples(right)[i] = -3.0 * i;
    }
    context.samples(gains)[0] = 2.0;
    context.samples(gains)[1] = 0.5;
    // Operands are buffer references here rather than pointers, in the same order: outputs first,
    // then inputs.
    context.submitOp4(ZEPTA_msenc, n, mid, side, left, right);
    for (int32_t i = 0; i < n; ++i) {
        // For i = 1 left is 2 and right is -3, so mid is -0.5 and side 2.5.
        EXPECT_EQ(context.samples(mid)[i], (i + 1.0 - 3.0 * i) / 2) << i;
        EXPECT_EQ(context.samples(side)[i], (i + 1.0 + 3.0 * i) / 2) << i;
    }
    context.submitOp(ZEPTA_msmoddec, n, 0.0, {left, right, mid, side, gains});
    for (int32_t i = 0; i < n; ++i) {
        // Gain 2 cancels the halving of mid, and gain 0.5 turns the half in side into a quarter.
        // For i = 1: -1 + 5/4 = 0.25 on the left and -1 - 5/4 = -2.25 on the right. The values are
        // exact, so EXPECT_EQ is enough.
        EXPECT_EQ(context.samples(left)[i], (i + 1.0 - 3.0 * i) + (i + 1.0 + 3.0 * i) / 4) << i;
        EXPECT_EQ(context.samples(right)[i], (i + 1.0 - 3.0 * i) - (i + 1.0 + 3.0 * i) / 4) << i;
    }
    for (CZEPTABufferRef r : {left, right, mid, side, gains})
        context.releaseBuffer(r);
}

} // namespace
} // namespace brm::zepta_mid_side_kernels_test
