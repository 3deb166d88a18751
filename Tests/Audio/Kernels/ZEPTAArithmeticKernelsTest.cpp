// The element-wise kernels against plain loops written here, bit for bit:
// every kernel, separate and in place, lengths 1 to 17, references at byte
// offsets 0 and 8, with guard elements around every operand.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTAArithmeticKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace brm::zepta_arithmetic_kernels_test {
namespace {

// NaN, infinity and the smallest subnormal go into the operand data because comparisons, products
// and sign handling behave differently on them than on ordinary numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Bit-equal, except that any two NaNs match (their payloads depend on which
// operand the processor propagates).
bool sameValue(double x, double y) {
    // The NaN test has to come first: a bit comparison would reject two NaNs with different
    // payloads, and a plain == would reject even identical ones.
    if (std::isnan(x) && std::isnan(y))
        return true;
    // Comparing bits tells 0.0 from -0.0, which == treats as equal, so a kernel that returns the
    // wrong zero fails.
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

// Deterministic test values with IEEE specials sprinkled in; `operand`
// shifts the sequence so the operands differ.
double testValue(int32_t operand, int32_t i) {
    static const double kSpecials[] = {0.0, -0.0, kNaN, kInf, -kInf, kTiny, -1e-300, 1e300, 1.0, -1.0};
    // Unsigned arithmetic wraps, so the hash is defined for any index. For operand 1 and i = 0 it
    // is 2654435761 ^ 17 = 2654435744.
    const uint32_t h = (static_cast<uint32_t>(operand) * 2654435761u) ^ (static_cast<uint32_t>(i) * 40503u + 17u);
    // Roughly one value in five is a special. Different bits decide whether (h >> 3) and which (h
    // >> 7). For h = 2654435744 the remainder by 5 is 3, so an ordinary value follows.
    if ((h >> 3) % 5 == 0)
        return kSpecials[(h >> 7) % 10];
    // The remainder 0 to 20000 becomes -10000 to 10000, giving values within about ±8.1. h =
    // 2654435744 leaves 3029, so the result is -6971 / 1234.5, about -5.647. The cast to signed
    // comes before the subtraction, which would otherwise wrap for remainders below 10000.
    return (static_cast<int32_t>(h % 20001u) - 10000) / 1234.5;
}

// Per element: o = the value before the call of operand 0, in[] = operands
// 1..4 at i, s = scalar, k = operand 1's first value before the call.
using ElementFormula = double (*)(double o, const double* in, double s, double k);

// When the comparison is false, y is returned. That covers a NaN on either side and two equal
// zeros: maxOf(NaN, 1) is 1, maxOf(1, NaN) is NaN and maxOf(0.0, -0.0) is -0.0.
double maxOf(double x, double y) { return x > y ? x : y; }
// Same tie and NaN rule as maxOf. std::min returns its first argument on a tie and would give the
// other zero.
double minOf(double x, double y) { return x < y ? x : y; }

// Binds a kernel to its scalar formula. The descriptor's operandCount decides how many buffers
// check() acquires and which submit call it makes.
struct KernelCase {
    const char* label;
    const CZEPTAKernelDescriptor* kernel;
    ElementFormula formula;
};

// The brackets in the formulas are part of what is tested, since floating-point addition is not
// associative and max and min depend on grouping when a NaN occurs. max4 compares pairs: for 5, 1,
// NaN, 2 it yields max(5, 2) = 5, where going left to right would yield 2.
const KernelCase kCases[] = {
    {"copy", &ZEPTA_copy, [](double, const double* in, double, double) { return in[0]; }},
    {"addcid", &ZEPTA_addcid, [](double o, const double*, double, double k) { return o + k; }},
    {"add2", &ZEPTA_add2, [](double, const double* in, double, double) { return in[0] + in[1]; }},
    {"add2i", &ZEPTA_add2i, [](double o, const double* in, double, double) { return o + in[0]; }},
    {"add3", &ZEPTA_add3, [](double, const double* in, double, double) { return (in[0] + in[1]) + in[2]; }},
    {"add4", &ZEPTA_add4, [](double, const double* in, double, double) { return ((in[0] + in[1]) + in[2]) + in[3]; }},
    {"max2", &ZEPTA_max2, [](double, const double* in, double, double) { return maxOf(in[0], in[1]); }},
    {"max3", &ZEPTA_max3, [](double, const double* in, double, double) { return maxOf(maxOf(in[0], in[1]), in[2]); }},
    {"max4", &ZEPTA_max4,
     [](double, const double* in, double, double) { return maxOf(maxOf(in[0], in[1]), maxOf(in[2], in[3])); }},
    {"min2", &ZEPTA_min2, [](double, const double* in, double, double) { return minOf(in[0], in[1]); }},
    {"min3", &ZEPTA_min3, [](double, const double* in, double, double) { return minOf(minOf(in[0], in[1]), in[2]); }},
    {"min4", &ZEPTA_min4,
     [](double, const double* in, double, double) { return minOf(minOf(in[0], in[1]), minOf(in[2], in[3])); }},
    {"mix", &ZEPTA_mix, [](double, const double* in, double s, double) { return (in[0] - in[1]) * s + in[1]; }},
    {"add2mul", &ZEPTA_add2mul, [](double, const double* in, double s, double) { return (in[0] + in[1]) * s; }},
    {"add3mul", &ZEPTA_add3mul,
     [](double, const double* in, double s, double) { return ((in[0] + in[1]) + in[2]) * s; }},
    {"mulc", &ZEPTA_mulc, [](double, const double* in, double s, double) { return in[0] * s; }},
    {"mulci", &ZEPTA_mulci, [](double o, const double*, double s, double) { return o * s; }},
    {"mul2", &ZEPTA_mul2, [](double, const double* in, double, double) { return in[0] * in[1]; }},
    {"mul2addi", &ZEPTA_mul2addi, [](double o, const double* in, double, double) { return o + in[0] * in[1]; }},
    {"div2", &ZEPTA_div2, [](double, const double* in, double, double) { return in[0] / in[1]; }},
    {"abs", &ZEPTA_abs, [](double, const double* in, double, double) { return std::fabs(in[0]); }},
    {"fill0", &ZEPTA_fill0, [](double, const double*, double, double) { return 0.0; }},
    {"fillc", &ZEPTA_fillc, [](double, const double*, double s, double) { return s; }},
    {"filld", &ZEPTA_filld, [](double, const double*, double, double k) { return k; }},
};

constexpr int32_t kGuard = 3; // guard elements before and after each operand
constexpr int32_t kMaxLength = 17;
// The extra 1 makes room for the shifted start: with offset 1 the data begins at index 4 and 17
// elements end at index 20, which leaves indices 21 to 23 of the 24 as a full trailing guard.
constexpr int32_t kBufferLength = kGuard + 1 + kMaxLength + kGuard;

// GoogleTest builds a new fixture for each test, so no buffers or reference counts carry over from
// one test to the next.
class ElementKernels : public ::testing::Test {
protected:
    // Fills the buffer of `ref` with the values of operand `operand` over its whole
    // length (guards included).
    void fill(CZEPTABufferRef ref, int32_t operand) {
        double* p = context.samples(ref);
        for (int32_t i = 0; i < kBufferLength; ++i)
            p[i] = testValue(operand, i);
    }

    // Runs one case and checks it against the plain loop. `inPlace` makes
    // operand 1 the same reference as operand 0.
    void check(const KernelCase& c, int32_t n, int32_t offsetSamples, bool inPlace, double scalar) {
        SCOPED_TRACE(::testing::Message() << c.label << " n=" << n << " offset=" << offsetSamples * 8
                                          << (inPlace ? " in place" : " separate") << " s=" << scalar);
        const int32_t operands = c.kernel->operandCount;
        CZEPTABufferRef bufs[5];
        std::vector<std::vector<double>> before(operands);
        // Operand k is filled with sequence k + 1, so swapped operands give a wrong result. The
        // snapshot is taken now because the call may overwrite the buffer.
        for (int32_t k = 0; k < operands; ++k) {
            bufs[k] = context.acquireBuffer(kBufferLength * 8);
            // A failed ASSERT leaves just this function; MatchThePlainLoop notices it through
            // HasFailure().
            ASSERT_NE(bufs[k], kZEPTANoBuffer);
            fill(bufs[k], k + 1);
            const double* p = context.samples(bufs[k]);
            before[k].assign(p, p + kBufferLength);
        }
        // Operand slots: every reference starts kGuard samples in, moved by
        // the offset under test.
        CZEPTABufferRef refs[5];
        for (int32_t k = 0; k < operands; ++k)
            refs[k] = zeptaAdvance(bufs[k], kGuard + offsetSamples);
        // Operand 1's own buffer stays acquired but takes no part in the call; it is still
        // released at the end.
        if (inPlace)
            refs[1] = refs[0];

        // The plain loop, on copies of the values before the call.
        const int32_t start = kGuard + offsetSamples;
        // Starting from the old output makes every element outside start to start + n - 1 expect
        // no change. With n below 1 that is the whole buffer.
        std::vector<double> expected = before[0];
        // In place, operand 1 is the old output. A one-operand kernel has no operand 1, so
        // before[0] is bound to keep the reference and k0 valid.
        const std::vector<double>& a = inPlace ? before[0] : (operands > 1 ? before[1] : before[0]);
        const double k0 = a[start];
        for (int32_t i = 0; i < n; ++i) {
            double in[4] = {0, 0, 0, 0};
            // Slots without an operand stay 0. Operand 1 is read through a, so that the in-place
            // case sees the output's old values.
            for (int32_t k = 1; k < operands; ++k)
                in[k - 1] = (k == 1) ? a[start + i] : before[k][start + i];
            expected[start + i] = c.formula(before[0][start + i], in, scalar, k0);
        }

        // The reference list is written out for each count; three operands go through submitOp3,
        // so that entry point is exercised too. The cast turns a count of -1 into 0xFFFFFFFF.
        switch (operands) {
        case 1:
            context.submitOp(*c.kernel, static_cast<uint32_t>(n), scalar, {refs[0]});
            break;
        case 2:
            context.submitOp(*c.kernel, static_cast<uint32_t>(n), scalar, {refs[0], refs[1]});
            break;
        case 3:
            context.submitOp3(*c.kernel, static_cast<uint32_t>(n), scalar, refs[0], refs[1], refs[2]);
            break;
        case 4:
            context.submitOp(*c.kernel, static_cast<uint32_t>(n), scalar, {refs[0], refs[1], refs[2], refs[3]});
            break;
        default:
            context.submitOp(*c.kernel, static_cast<uint32_t>(n), scalar,
                             {refs[0], refs[1], refs[2], refs[3], refs[4]});
            break;
        }

        // Reads from bufs[0] and not refs[0], so that the guards before the start are compared as
        // well.
        const double* out = context.samples(bufs[0]);
        for (int32_t i = 0; i < kBufferLength; ++i)
            EXPECT_TRUE(sameValue(out[i], expected[i]))
                << "element " << i - start << ": " << out[i] << " expected " << expected[i];
        // In place, operand 1 is the output and is expected to change, so the check starts at
        // operand 2. Comparing bytes also works for inputs that hold NaN.
        for (int32_t k = inPlace ? 2 : 1; k < operands; ++k) {
            const double* p = context.samples(bufs[k]);
            EXPECT_EQ(std::memcmp(p, before[k].data(), kBufferLength * 8), 0) << "input " << k << " changed";
        }
        // One reference must remain, the one from acquireBuffer; a higher count would mean that
        // the submitted call still holds the buffer.
        for (int32_t k = 0; k < operands; ++k) {
            EXPECT_EQ(context.descriptor(bufs[k]).refCount, 1u);
            context.releaseBuffer(bufs[k]);
        }
    }

    CZEPTAContext context;
};

// Consecutive lengths cover each remainder that a loop working in blocks of 2, 4, 8 or 16 can
// leave, and starts 8 bytes apart differ in their 16-byte alignment.
TEST_F(ElementKernels, MatchThePlainLoop) {
    const double scalars[] = {0.75, -3.0};
    for (const KernelCase& c : kCases) {
        const bool hasInPlace = c.kernel->operandCount >= 2;
        for (int32_t offset : {0, 1}) {
            for (int32_t n = 1; n <= kMaxLength; ++n) {
                // Odd lengths use -3.0 and even ones 0.75, so the scalar kernels see both signs
                // without doubling the runs.
                const double s = scalars[n % 2];
                check(c, n, offset, false, s);
                if (hasInPlace)
                    check(c, n, offset, true, s);
                if (HasFailure())
                    return;
            }
        }
    }
}

// With such a count, check() expects the whole output buffer unchanged. As uint32_t, -1 is
// 0xFFFFFFFF and the minimum is 0x80000000, so a kernel that took the count as unsigned would run
// far past the 24 elements.
TEST_F(ElementKernels, CountBelowOneTouchesNothing) {
    for (const KernelCase& c : kCases) {
        for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
            check(c, n, 0, false, 2.0);
            if (c.kernel->operandCount >= 2)
                check(c, n, 1, true, 2.0);
        }
    }
}

// Checks the tie and NaN rule with literal results, without relying on maxOf and minOf, and covers
// both argument orders for NaN and for the two zeros.
TEST_F(ElementKernels, ExtremesTakeTheSecondArgumentUnlessTheFirstWins) {
    struct Row {
        const CZEPTAKernelDescriptor* kernel;
        double a, b, expected;
    };
    const Row rows[] = {
        {&ZEPTA_max2, kNaN, 1.0, 1.0},  {&ZEPTA_max2, 1.0, kNaN, kNaN}, {&ZEPTA_max2, 2.0, 1.0, 2.0},
        {&ZEPTA_max2, 0.0, -0.0, -0.0}, {&ZEPTA_max2, -0.0, 0.0, 0.0},  {&ZEPTA_min2, kNaN, 1.0, 1.0},
        {&ZEPTA_min2, 1.0, kNaN, kNaN}, {&ZEPTA_min2, 1.0, 2.0, 1.0},   {&ZEPTA_min2, 0.0, -0.0, -0.0},
        {&ZEPTA_min2, -0.0, 0.0, 0.0},
    };
    CZEPTABufferRef o = context.acquireBuffer(8), a = context.acquireBuffer(8), b = context.acquireBuffer(8);
    for (const Row& row : rows) {
        context.samples(a)[0] = row.a;
        context.samples(b)[0] = row.b;
        context.submitOp3(*row.kernel, 1, 0.0, o, a, b);
        const double got = context.samples(o)[0];
        // NaN rows need their own branch because the payload is left open. The others compare
        // bits, since EXPECT_EQ on doubles would accept 0.0 for -0.0.
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(got)) << row.kernel->name << "(" << row.a << ", " << row.b << ")";
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(row.expected))
                << row.kernel->name << "(" << row.a << ", " << row.b << ")";
    }
    // abs clears the sign bit of everything, NaN included.
    context.samples(a)[0] = -kNaN;
    // sameValue accepts any pair of NaNs, so the table-driven test cannot see the sign of
    // abs(NaN); this call does.
    context.submitOp(ZEPTA_abs, 1, 0.0, {o, a});
    EXPECT_FALSE(std::signbit(context.samples(o)[0]));
    EXPECT_TRUE(std::isnan(context.samples(o)[0]));
    for (CZEPTABufferRef r : {o, a, b})
        context.releaseBuffer(r);
}

TEST_F(ElementKernels, FillAndAddFromTheFirstValueOfTheirOwnOutput) {
    // With operand 1 equal to operand 0, the first value is read before the
    // loop: o[0] too gets the old o[0] added, and every element takes it.
    CZEPTABufferRef o = context.acquireBuffer(4 * 8);
    double* p = context.samples(o);
    const double init[4] = {2.5, 1.0, -4.0, 8.0};
    std::memcpy(p, init, sizeof init);
    // Reading the first value again after writing it would add 5.0 from then on and give p[1] =
    // 6.0 instead of 1.0 + 2.5 = 3.5.
    context.submitOp(ZEPTA_addcid, 4, 0.0, {o, o});
    EXPECT_EQ(p[0], 5.0);
    EXPECT_EQ(p[1], 3.5);
    EXPECT_EQ(p[2], -1.5);
    EXPECT_EQ(p[3], 10.5);
    // addcid has overwritten the buffer, so the start values are restored for filld.
    std::memcpy(p, init, sizeof init);
    context.submitOp(ZEPTA_filld, 4, 0.0, {o, o});
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(p[i], 2.5);
    context.releaseBuffer(o);
}

// --- Noise-offset kernels ------------------------------------------------------

uint32_t loadU32(const double* p) {
    // The generator state is a 32-bit integer in the first four bytes of a buffer accessed as
    // double; memcpy reads it without breaking the aliasing rules.
    uint32_t r;
    std::memcpy(&r, p, 4);
    return r;
}
// Writes four bytes and no more, which is why a 4-byte state buffer is enough.
void storeU32(double* p, uint32_t r) { std::memcpy(p, &r, 4); }

// One step from state 0: 0 * 30013 + 30011 = 30011. That is below 2^23, so bit 23 is clear and the
// output is 0 * 2e-11 - 1e-11.
TEST_F(ElementKernels, DenormnFromStateZero) {
    CZEPTABufferRef o = context.acquireBuffer(8), state = context.acquireBuffer(4);
    storeU32(context.samples(state), 0);
    context.submitOp(ZEPTA_denormn, 1, 0.0, {o, state});
    EXPECT_EQ(loadU32(context.samples(state)), 30011u);
    EXPECT_EQ(context.samples(o)[0], -1e-11);
    context.releaseBuffer(o);
    context.releaseBuffer(state);
}

// The plain loop runs once over n elements while the kernel gets them in two calls, so the results
// agree only if the first call stores its final state and the second resumes from it.
TEST_F(ElementKernels, NoiseOffsetsMatchThePlainLoopAcrossCalls) {
    // 0xFFFFFFFF exercises the wrap-around: modulo 2^32 it is -1, and -30013 + 30011 = -2 gives
    // 0xFFFFFFFE.
    const uint32_t seeds[] = {0u, 1u, 0x00800000u, 0xFFFFFFFFu, 12345u};
    for (bool withInput : {false, true}) {
        for (bool inPlace : {false, true}) {
            // denormn has no input operand, so there is nothing to share with the output.
            if (inPlace && !withInput)
                continue;
            for (int32_t offset : {0, 1}) {
                for (int32_t n = 0; n <= kMaxLength; ++n) {
                    const uint32_t seed = seeds[n % 5];
                    SCOPED_TRACE(::testing::Message() << (withInput ? "denorm" : "denormn") << " n=" << n
                                                      << " offset=" << offset * 8 << (inPlace ? " in place" : ""));
                    CZEPTABufferRef o = context.acquireBuffer(kBufferLength * 8);
                    CZEPTABufferRef x = context.acquireBuffer(kBufferLength * 8);
                    CZEPTABufferRef state = context.acquireBuffer(8);
                    fill(o, 1);
                    fill(x, 3);
                    storeU32(context.samples(state), seed);
                    const int32_t start = kGuard + offset;
                    std::vector<double> expected(context.samples(o), context.samples(o) + kBufferLength);
                    const double* xs = inPlace ? context.samples(o) : context.samples(x);
                    // Copied before the kernel runs, since in place the call overwrites these
                    // samples.
                    std::vector<double> input(xs, xs + kBufferLength);

                    // Two calls: the state carries over.
                    const int32_t first = n / 2;
                    // n = 5 is split into 2 and 3. n = 1 makes the first call empty, and n = 0
                    // makes both empty, so the seed must survive.
                    uint32_t r = seed;
                    for (int32_t i = 0; i < n; ++i) {
                        r = r * 30013u + 30011u;
                        if (withInput) {
                            // Bit 23 stays in position, so the integer is 0 or 8388608 and the
                            // product 0 or about 2e-11. Together with the -1e-11 the input moves
                            // by about 1e-11 down or up. The brackets fix the rounding order.
                            const double added = static_cast<double>(static_cast<int32_t>(r & 0x800000u));
                            expected[start + i] = (input[start + i] - 1e-11) + added * 2.38418579101563e-18;
                        } else {
                            expected[start + i] = static_cast<double>((r >> 23) & 1u) * 2e-11 - 1e-11;
                        }
                    }
                    const CZEPTABufferRef out = zeptaAdvance(o, start);
                    const CZEPTABufferRef in = inPlace ? out : zeptaAdvance(x, start);
                    for (int32_t part = 0; part < 2; ++part) {
                        const int32_t skip = part == 0 ? 0 : first;
                        const int32_t count = part == 0 ? first : n - first;
                        // denorm takes the state as operand 1 and the input as operand 2. The
                        // second part advances output and input by `first`, but the state
                        // reference stays put.
                        if (withInput)
                            context.submitOp3(ZEPTA_denorm, static_cast<uint32_t>(count), 0.0, zeptaAdvance(out, skip),
                                              state, zeptaAdvance(in, skip));
                        else
                            context.submitOp(ZEPTA_denormn, static_cast<uint32_t>(count), 0.0,
                                             {zeptaAdvance(out, skip), state});
                    }
                    EXPECT_EQ(loadU32(context.samples(state)), r);
                    const double* got = context.samples(o);
                    for (int32_t i = 0; i < kBufferLength; ++i)
                        EXPECT_TRUE(sameValue(got[i], expected[i])) << "element " << i - start;
                    if (withInput) {
                        for (int32_t i = 0; i < n; ++i) {
                            // The bound leaves 1e-15 of slack, about the spacing of doubles near
                            // 8, so it is applied just to small inputs, where rounding is
                            // negligible.
                            if (std::isfinite(input[start + i]) && std::fabs(input[start + i]) < 1e-3) {
                                EXPECT_LE(std::fabs(got[start + i] - input[start + i]), 1.0001e-11);
                            }
                        }
                    }
                    // Released ahead of the early return, so a failure leaves no buffers held.
                    for (CZEPTABufferRef ref : {o, x, state})
                        context.releaseBuffer(ref);
                    if (HasFailure())
                        return;
                }
            }
        }
    }
}

// A generator step taken before the count is tested would change 777, even with no sample written.
TEST_F(ElementKernels, NoiseStateStaysForCountBelowOne) {
    CZEPTABufferRef o = context.acquireBuffer(8), state = context.acquireBuffer(4);
    storeU32(context.samples(state), 777u);
    context.samples(o)[0] = 5.0;
    context.submitOp3(ZEPTA_denorm, 0, 0.0, o, state, o);
    context.submitOp(ZEPTA_denormn, static_cast<uint32_t>(-3), 0.0, {o, state});
    EXPECT_EQ(loadU32(context.samples(state)), 777u);
    EXPECT_EQ(context.samples(o)[0], 5.0);
    context.releaseBuffer(o);
    context.releaseBuffer(state);
}

} // namespace
} // namespace brm::zepta_arithmetic_kernels_test
