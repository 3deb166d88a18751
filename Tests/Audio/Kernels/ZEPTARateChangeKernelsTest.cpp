// The 2x rate-change kernels: zero insertion with gain 2, even and odd
// sample decimation, against the definitions, with canaries, exact-size
// heap inputs (a read past the end trips the address sanitizer) and
// in-place use.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTARateChangeKernels.h"
#include "../ZEPTAOpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace brm::zepta_rate_change_kernels_test {
namespace {

using test::makeOp;

constexpr double kCanary = 1.0e300;

// Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which == on doubles
// does.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(RateKernels, Interp2OfLengthThreeWritesSixSamples) {
    const double in[3] = {0.25, -1.5, 3.0};
    double out[8];
    std::fill(out, out + 8, kCanary);
    // The operand list takes non-const pointers. `in` is a const object, so this call relies on
    // interp2 writing through the first operand only.
    CZEPTAOp op = makeOp(3, {out, const_cast<double*>(in)});
    zepta::interp2(&op);
    // The inserted samples must be +0.0, since the comparison is by bits, and the last two slots
    // must still hold the canary.
    const double expected[8] = {0.5, 0.0, -3.0, 0.0, 6.0, 0.0, kCanary, kCanary};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(bits(out[i]), bits(expected[i])) << i;
}

TEST(RateKernels, Interp2MatchesTheDefinitionAlsoInPlace) {
    for (int32_t n : {1, 2, 5, 16}) {
        std::vector<double> in(n);
        // Signs alternate and magnitudes grow, so a sample in the wrong slot shows. For i = 3: -8
        // + 0.375 = -7.625, expected as -15.25 in slot 6.
        for (int32_t i = 0; i < n; ++i)
            in[i] = std::ldexp(i % 2 ? -1.0 : 1.0, i) + 0.125 * i;
        // Doubling must keep the sign of zero; a result formed by adding to +0.0 would lose it.
        in[0] = -0.0;
        std::vector<double> expected(2 * n);
        for (int32_t k = 0; k < n; ++k) {
            expected[2 * k] = 2.0 * in[k];
            expected[2 * k + 1] = 0.0;
        }
        // Separate, from an exact-size input.
        auto exact = std::make_unique<double[]>(n);
        std::copy(in.begin(), in.end(), exact.get());
        std::vector<double> out(2 * n, kCanary);
        CZEPTAOp op = makeOp(n, {out.data(), exact.get()});
        zepta::interp2(&op);
        // In place: the output starts at the input.
        std::vector<double> both(2 * n, kCanary);
        // The input fills the first half of the buffer and the output needs all of it. Output k
        // occupies slots 2k and 2k + 1, so a simple ascending loop would overwrite sample 1 while
        // writing sample 0; going from the last sample down avoids that.
        std::copy(in.begin(), in.end(), both.begin());
        CZEPTAOp inPlace = makeOp(n, {both.data(), both.data()});
        zepta::interp2(&inPlace);
        for (int32_t i = 0; i < 2 * n; ++i) {
            EXPECT_EQ(bits(out[i]), bits(expected[i])) << "n=" << n << " i=" << i;
            EXPECT_EQ(bits(both[i]), bits(expected[i])) << "in place n=" << n << " i=" << i;
        }
    }
}

TEST(RateKernels, DecimationOfLengthOneReadsOnlyTheFirstTwoSamples) {
    // Exactly two input samples on the heap: a third read is an overflow.
    auto in = std::make_unique<double[]>(2);
    in[0] = std::numeric_limits<double>::quiet_NaN();
    in[1] = -0.0;
    // Extra low mantissa bits make the payload recognisable and leave the value a quiet NaN.
    const uint64_t payload = bits(in[0]) | 0x1234u;
    // Stored as raw bytes, so no floating-point operation gets a chance to alter the payload.
    std::memcpy(&in[0], &payload, sizeof payload);
    double out[2] = {kCanary, kCanary};
    // The count is the number of output samples: one output stands for a pair of inputs.
    CZEPTAOp even = makeOp(1, {out, in.get()});
    zepta::decim2(&even);
    EXPECT_EQ(bits(out[0]), payload); // bit for bit, NaN payload and all
    EXPECT_EQ(out[1], kCanary);
    // decim2s overwrites out[0], which still holds the NaN from decim2, with the second input; the
    // sign of -0.0 must survive.
    CZEPTAOp odd = makeOp(1, {out, in.get()});
    zepta::decim2s(&odd);
    EXPECT_EQ(bits(out[0]), bits(-0.0));
    EXPECT_EQ(out[1], kCanary);
}

TEST(RateKernels, DecimationKeepsEvenOrOddSamplesAlsoInPlace) {
    struct Case {
        const char* label;
        void (*kernel)(CZEPTAOp*);
        // Offset of the first kept sample: 0 keeps 0, 2, 4 and so on, 1 keeps 1, 3, 5 and so on.
        int32_t first;
    };
    const Case cases[] = {{"decim2", &zepta::decim2, 0}, {"decim2s", &zepta::decim2s, 1}};
    for (const Case& c : cases) {
        for (int32_t n : {1, 2, 7, 32}) {
            SCOPED_TRACE(::testing::Message() << c.label << " n=" << n);
            auto in = std::make_unique<double[]>(2 * n);
            // The values are exact and all different. Output 2 is in[4] = -1.0 from decim2 and
            // in[5] = 0.5 from decim2s.
            for (int32_t i = 0; i < 2 * n; ++i)
                in[i] = i * 1.5 - 7.0;
            // One slot beyond the n outputs holds a canary.
            std::vector<double> out(n + 1, kCanary);
            CZEPTAOp op = makeOp(n, {out.data(), in.get()});
            c.kernel(&op);
            // A copy, because `in` still supplies the expected values below. In place, output k is
            // read from slot 2k or 2k + 1, which is not before the slot it is written to, so
            // ascending order does not destroy unread input.
            std::vector<double> both(in.get(), in.get() + 2 * n);
            CZEPTAOp inPlace = makeOp(n, {both.data(), both.data()});
            c.kernel(&inPlace);
            for (int32_t k = 0; k < n; ++k) {
                EXPECT_EQ(out[k], in[2 * k + c.first]) << k;
                // Only the first n samples of the in-place buffer are compared; the rest of it is
                // left open.
                EXPECT_EQ(both[k], in[2 * k + c.first]) << k;
            }
            EXPECT_EQ(out[n], kCanary);
        }
    }
}

TEST(RateKernels, CountBelowOneTouchesNothing) {
    for (void (*kernel)(CZEPTAOp*) : {&zepta::interp2, &zepta::decim2, &zepta::decim2s}) {
        // The last value is the smallest int32_t; a kernel that doubled or decremented the count
        // before testing it would overflow.
        for (int32_t n : {0, -1, -2147483647 - 1}) {
            double out[2] = {kCanary, kCanary};
            double in[2] = {1.0, 2.0};
            CZEPTAOp op = makeOp(n, {out, in});
            kernel(&op);
            EXPECT_EQ(out[0], kCanary);
            EXPECT_EQ(out[1], kCanary);
        }
    }
}

TEST(RateKernels, RunThroughTheContextByDescriptor) {
    CZEPTAContext context;
    // Sizes in bytes: four samples in, eight after interpolation, four after decimation.
    const CZEPTABufferRef in = context.acquireBuffer(4 * 8), up = context.acquireBuffer(8 * 8),
                          down = context.acquireBuffer(4 * 8);
    for (int32_t i = 0; i < 4; ++i)
        context.samples(in)[i] = i - 1.5;
    // The count of 4 means inputs for interp2, which writes eight samples, but outputs for the
    // decimators, which take them from those eight.
    context.submitOp(ZEPTA_interp2, 4, 0.0, {up, in});
    context.submitOp(ZEPTA_decim2, 4, 0.0, {down, up});
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(context.samples(down)[i], 2.0 * (i - 1.5)) << i;
    // The odd slots hold the inserted zeros. `down` still contains -3, -1, 1 and 3 from the
    // previous step, so zeros there prove that the kernel wrote all four samples.
    context.submitOp(ZEPTA_decim2s, 4, 0.0, {down, up});
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(context.samples(down)[i], 0.0) << i;
    for (CZEPTABufferRef r : {in, up, down})
        context.releaseBuffer(r);
}

} // namespace
} // namespace brm::zepta_rate_change_kernels_test
