// The packed-spectrum product (dispatch row 4) at every level the processor
// runs: the real DC and Nyquist products, where the complex bins start, bit
// equality with mulComplex and with the formula written out here, aliasing,
// refusals, and the in-place loops. Buffers carry signalling-NaN canaries, so
// a read past the end shows up as NaN and a write past it as a broken guard.
#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/Vector/PackedProducts.h"
#include "GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace packed_products_test {
using namespace brm::fft;
using brm::fft::test::GuardedDoubles;

namespace {

// Compares mulPackedSpectra and the in-place loops with scalar products worked out in this file,
// bit for bit. A test fills guarded buffers and plain vectors with the same values, runs the
// routine on the buffers and derives the wanted result from the vectors, so overwritten inputs
// cannot spoil the reference. PackedSpectraAtLevel forces a dispatch level before each body and
// resets it afterwards, which puts mulPackedSpectra and mulComplex on the same level.
// PackedSpectraInPlaceLoop calls its functions by pointer and needs only the processor check. The
// generators have fixed seeds, so a failing case can be repeated.
void fillRandom(double* p, size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    // Factors stay below 2^30 in magnitude, so products stay below 2^60, far from overflow, while
    // the two terms of a bin often differ widely in size and make the rounding matter.
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (size_t i = 0; i < count; ++i)
        p[i] = std::ldexp(mantissa(rng), exponent(rng));
}

// Comparing bytes tells +0 from -0, which == would treat as equal.
bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// One complex bin, one rounding per step: re = ar*br - ai*bi, im = ai*br + ar*bi.
void binProduct(const double* a, const double* b, double* out) {
    // Both parts are computed before either store, so the formula stays right even if out is a or
    // b. A fused multiply-add here would skip one rounding and could change the last bit the tests
    // compare.
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[1] * b[0] + a[0] * b[1];
    out[0] = re;
    out[1] = im;
}

// The whole packed product written from the layout: DC, Nyquist for even len,
// then the complex bins.
std::vector<double> packedProduct(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t len = a.size();
    std::vector<double> out(len);
    // DC is written unconditionally, so the inputs must hold at least one double, and b as many as
    // a.
    out[0] = a[0] * b[0];
    size_t start = 1;
    if (len % 2 == 0) {
        out[1] = a[1] * b[1];
        start = 2;
    }
    // What remains after start is an even number of doubles: length 5 takes bins at 1 and 3,
    // length 6 at 2 and 4, and lengths 1 and 2 take none.
    for (size_t k = start; k + 1 < len; k += 2)
        binProduct(&a[k], &b[k], &out[k]);
    return out;
}

// The exact bin in long double and a bound of a few roundings.
void expectNearExact(const double* a, const double* b, const double* got, size_t k) {
    // The cast on the first factor makes the multiplication itself long double; without it the
    // product would already be rounded to double.
    const long double re = (long double)a[0] * b[0] - (long double)a[1] * b[1];
    const long double im = (long double)a[1] * b[0] + (long double)a[0] * b[1];
    // The error is measured against the sum of the term magnitudes because the terms can cancel:
    // 5*17 - 7*19 is -48, but its scale is 85 + 133 = 218.
    const long double scaleRe = std::fabs((long double)a[0] * b[0]) + std::fabs((long double)a[1] * b[1]);
    const long double scaleIm = std::fabs((long double)a[1] * b[0]) + std::fabs((long double)a[0] * b[1]);
    // Each rounding to double costs at most a relative 2^-53. A part takes three of them, two
    // products and one sum, so a factor of 4 leaves a margin.
    const long double eps = 4 * std::ldexp(1.0L, -53);
    EXPECT_LE(std::fabs(got[0] - re), eps * scaleRe) << "double " << k;
    EXPECT_LE(std::fabs(got[1] - im), eps * scaleIm) << "double " << k;
}

class PackedSpectraAtLevel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the body from running, though TearDown still runs and resets a
        // level that was not forced.
        if (!cpuSupportsLevel(GetParam()))
            GTEST_SKIP() << "the processor lacks level " << GetParam();
        // A fatal failure here also stops the body, so no test runs at a level other than the one
        // in its name.
        ASSERT_TRUE(forceCpuDispatchLevelForTest(GetParam()));
    }
    void TearDown() override { resetCpuDispatchForTest(); }
};

// a = (2, 3, 5, 7), b = (11, 13, 17, 19): small integers, every step exact.
TEST_P(PackedSpectraAtLevel, ShortSpectraTakeTheirRealAndComplexBinsFromTheLayout) {
    // Each length uses a prefix, and the same doubles change role: 3 and 13 are the Nyquist values
    // at length 4, but the real parts of bin 1 at length 3, giving 39 - 85 = -46 and 65 + 51 =
    // 116.
    const double a[] = {2, 3, 5, 7}, b[] = {11, 13, 17, 19};
    const std::vector<double> want[] = {
        {22},                                       // len 1: DC only
        {22, 39},                                   // len 2: DC and Nyquist, no complex bin
        {22, 3 * 13 - 5 * 17, 5 * 13 + 3 * 17},     // len 3: DC, bin 1 at doubles 1 and 2
        {22, 39, 5 * 17 - 7 * 19, 7 * 17 + 5 * 19}, // len 4: DC, Nyquist, bin 1 at doubles 2 and 3
    };
    for (int32_t len = 1; len <= 4; ++len) {
        SCOPED_TRACE(::testing::Message() << "len " << len);
        GuardedDoubles ga(size_t(len), 0), gb(size_t(len), 8), gd(size_t(len), 0);
        ga.assign(a);
        gb.assign(b);
        ASSERT_EQ(mulPackedSpectra(ga.data(), gb.data(), gd.data(), len), kFftOk);
        EXPECT_EQ(gd.contents(), want[len - 1]);
        EXPECT_TRUE(ga.guardsIntact() && gb.guardsIntact() && gd.guardsIntact());
    }
}

TEST_P(PackedSpectraAtLevel, ComplexBinsCarryMulComplexBitsOverLengthsAndAlignments) {
    // Neighbours such as 3 and 4 or 33 and 34 have equal bin counts (1 and 16) but start their
    // bins at double 1 or 2, which shifts the alignment of the complex part.
    const int32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 33, 34, 64, 65, 1000, 1001};
    const size_t offsets[] = {0, 8, 16, 24};
    std::mt19937_64 rng(11);
    for (int32_t len : lengths)
        for (size_t offA : offsets)
            for (size_t offB : {size_t(0), size_t(8)})
                for (size_t offD : offsets) {
                    SCOPED_TRACE(::testing::Message()
                                 << "len " << len << " offsets a/b/dst " << offA << "/" << offB << "/" << offD);
                    const size_t n = size_t(len);
                    GuardedDoubles ga(n, offA), gb(n, offB), gd(n, offD);
                    std::vector<double> a(n), b(n);
                    fillRandom(a.data(), n, rng);
                    fillRandom(b.data(), n, rng);
                    ga.fill(a);
                    gb.fill(b);
                    ASSERT_EQ(mulPackedSpectra(ga.data(), gb.data(), gd.data(), len), kFftOk);
                    const std::vector<double> got = gd.contents();
                    const std::vector<double> want = packedProduct(a, b);
                    for (size_t k = 0; k < n; ++k)
                        ASSERT_TRUE(sameBits(got[k], want[k])) << "double " << k << ": " << got[k] << " vs " << want[k];
                    // The complex part against mulComplex at the same level.
                    const size_t start = n % 2 == 0 ? 2 : 1;
                    // The subtraction cannot wrap, since start never exceeds n: lengths 1 and 2
                    // give 0 bins, and length 4 gives (4 - 2) / 2 = 1.
                    const int32_t bins = int32_t((n - start) / 2);
                    // Without bins, start equals n and a[start] would lie past the end of the
                    // vector.
                    if (bins > 0) {
                        std::vector<double> viaMulComplex(2 * size_t(bins));
                        ASSERT_EQ(mulComplex(&a[start], &b[start], viaMulComplex.data(), bins), kFftOk);
                        EXPECT_EQ(std::memcmp(viaMulComplex.data(), &got[start], viaMulComplex.size() * 8), 0);
                        // Every seventh bin is enough here, as all bits were compared above; the
                        // even step keeps k on a real part.
                        for (size_t k = start; k + 1 < n; k += 14)
                            expectNearExact(&a[k], &b[k], &got[k], k);
                    }
                    EXPECT_EQ(ga.contents(), a) << "a was written";
                    EXPECT_EQ(gb.contents(), b) << "b was written";
                    ASSERT_TRUE(ga.guardsIntact() && gb.guardsIntact() && gd.guardsIntact());
                }
}

TEST_P(PackedSpectraAtLevel, DestinationMayBeEitherSourceOrBoth) {
    // The trace prints these as numbers, so "alias 2" means AllThree.
    enum Alias { DstIsA, DstIsB, AllThree };
    std::mt19937_64 rng(21);
    for (int32_t len : {1, 2, 3, 4, 7, 8, 33, 34})
        for (size_t offset : {size_t(0), size_t(8)})
            for (Alias alias : {DstIsA, DstIsB, AllThree}) {
                SCOPED_TRACE(::testing::Message() << "len " << len << " offset " << offset << " alias " << alias);
                const size_t n = size_t(len);
                GuardedDoubles shared(n, offset), other(n, 8);
                std::vector<double> s(n), o(n);
                fillRandom(s.data(), n, rng);
                fillRandom(o.data(), n, rng);
                shared.fill(s);
                other.fill(o);
                // DstIsA reads b from other, DstIsB reads a from other, and AllThree reads both
                // from shared, which squares each bin.
                const double* a = alias == DstIsB ? other.data() : shared.data();
                const double* b = alias == DstIsA ? other.data() : shared.data();
                // The wanted values come from s and o, chosen by the same conditions as the
                // pointers, because the call overwrites shared.
                const std::vector<double> want = packedProduct(alias == DstIsB ? o : s, alias == DstIsA ? o : s);
                ASSERT_EQ(mulPackedSpectra(a, b, shared.data(), len), kFftOk);
                const std::vector<double> got = shared.contents();
                for (size_t k = 0; k < n; ++k)
                    ASSERT_TRUE(sameBits(got[k], want[k])) << "double " << k;
                EXPECT_TRUE(shared.guardsIntact() && other.guardsIntact());
            }
}

TEST_P(PackedSpectraAtLevel, RefusesNullPointersBeforeBadLengthsTouchingNothing) {
    GuardedDoubles ga(4, 0), gb(4, 0), gd(4, 0);
    const std::vector<double> a = {1, 2, 3, 4}, b = {5, 6, 7, 8}, d = {9, 10, 11, 12};
    ga.fill(a);
    gb.fill(b);
    gd.fill(d);
    // Length 4 isolates the null pointer; with 0 and -1 both arguments are wrong, and the pointer
    // code must win.
    for (int32_t len : {4, 0, -1}) {
        EXPECT_EQ(mulPackedSpectra(nullptr, gb.data(), gd.data(), len), kFftNullPointer);
        EXPECT_EQ(mulPackedSpectra(ga.data(), nullptr, gd.data(), len), kFftNullPointer);
        EXPECT_EQ(mulPackedSpectra(ga.data(), gb.data(), nullptr, len), kFftNullPointer);
    }
    // INT32_MIN is the length for which negating or subtracting one would overflow.
    for (int32_t len : {0, -1, INT32_MIN})
        EXPECT_EQ(mulPackedSpectra(ga.data(), gb.data(), gd.data(), len), kFftBadLength);
    EXPECT_EQ(gd.contents(), d);
    EXPECT_TRUE(ga.guardsIntact() && gb.guardsIntact() && gd.guardsIntact());
}

// The end of Range is exclusive, so the last level tested is kCpuLevelCount - 1.
INSTANTIATE_TEST_SUITE_P(Levels, PackedSpectraAtLevel, ::testing::Range(0, kCpuLevelCount),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// The in-place loops, which no entry calls: srcdst[k] = a[k] * srcdst[k].
struct InPlaceLoop {
    int level;
    // The last argument counts complex bins, not doubles: 3 bins cover 6 doubles in each array.
    void (*fn)(const double*, double*, uint32_t);
};

class PackedSpectraInPlaceLoop : public ::testing::TestWithParam<InPlaceLoop> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

TEST_P(PackedSpectraInPlaceLoop, MultipliesIntoTheSecondSourceOverLengthsAndAlignments) {
    std::mt19937_64 rng(31);
    for (uint32_t m : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 17u, 100u, 101u})
        for (size_t offA : {size_t(0), size_t(8)})
            for (size_t offS : {size_t(0), size_t(8)}) {
                SCOPED_TRACE(::testing::Message() << "m " << m << " offsets " << offA << "/" << offS);
                const size_t doubles = 2 * size_t(m);
                GuardedDoubles ga(doubles, offA), gs(doubles, offS);
                std::vector<double> a(doubles), s(doubles);
                fillRandom(a.data(), doubles, rng);
                fillRandom(s.data(), doubles, rng);
                ga.fill(a);
                gs.fill(s);
                // gs is both second factor and destination, so the check below takes the old
                // factor from s.
                GetParam().fn(ga.data(), gs.data(), m);
                const std::vector<double> got = gs.contents();
                for (size_t k = 0; k < doubles; k += 2) {
                    double want[2];
                    binProduct(&a[k], &s[k], want);
                    ASSERT_TRUE(sameBits(got[k], want[0]) && sameBits(got[k + 1], want[1])) << "bin " << k / 2;
                }
                EXPECT_EQ(ga.contents(), a);
                EXPECT_TRUE(ga.guardsIntact() && gs.guardsIntact());
            }
}

// Test names come from the level alone and must be unique, so a second loop at a listed level
// would need a different naming scheme.
INSTANTIATE_TEST_SUITE_P(Loops, PackedSpectraInPlaceLoop,
                         ::testing::Values(InPlaceLoop{0, &l0::mulPackedSpectraInPlaceCore},
                                           InPlaceLoop{2, &l2::mulPackedSpectraInPlaceCore_ssse3},
                                           InPlaceLoop{4, &l4::mulPackedSpectraInPlaceCore_sse41},
                                           InPlaceLoop{5, &l5::mulPackedSpectraInPlaceCore_avx}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

} // namespace
} // namespace packed_products_test
