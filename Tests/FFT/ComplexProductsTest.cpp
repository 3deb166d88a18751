/*
 * Runs the complex product and multiply-add on random and hand-picked operands and compares the
 * results with scalar formulas evaluated in the order expected of each processor level. The
 * double-precision tests go through dispatched entry points, so a level has to be forced before
 * the call and reset afterwards, because that choice outlives a single test. Random operands are
 * copied before the call, since the destination is overwritten and is also an input of the
 * multiply-add. The single-precision loops are called directly through function pointers and need
 * only a processor that supports them.
 */
#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace complex_products_test {
using namespace brm::fft;

namespace {

// A run of doubles placed `offsetBytes` past a 64-byte boundary, with canary
// bytes on both sides that must survive every call.
class Guarded {
public:
    // Equal to the allocation's alignment, so the guard in front leaves data() exactly m_offset
    // bytes past a 64-byte boundary.
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kCanary = 0xCD;

    // The offset has to be a multiple of 8 for the doubles to be aligned. The size is rounded up
    // to a multiple of 64 for aligned_alloc: two doubles at offset 8 need 152 bytes and get 192,
    // which leaves 104 guard bytes behind the data.
    Guarded(size_t doubles, size_t offsetBytes) : m_doubles(doubles), m_offset(offsetBytes) {
        m_total = (2 * kGuard + offsetBytes + doubles * sizeof(double) + 63) / 64 * 64;
        m_base = static_cast<unsigned char*>(std::aligned_alloc(64, m_total));
        std::memset(m_base, kCanary, m_total);
    }
    ~Guarded() { std::free(m_base); }
    // A copy would hold the same m_base and free it a second time.
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    double* data() { return reinterpret_cast<double*>(m_base + kGuard + m_offset); }
    bool canariesIntact() const {
        const size_t begin = kGuard + m_offset, end = begin + m_doubles * sizeof(double);
        for (size_t i = 0; i < m_total; ++i)
            if ((i < begin || i >= end) && m_base[i] != kCanary)
                return false;
        return true;
    }

private:
    size_t m_doubles, m_offset, m_total;
    unsigned char* m_base;
};

// Magnitudes stay at or below 16 while the exponents vary, so sums mix terms of different size and
// can round differently when their order changes, without overflowing.
void fillRandom(double* p, size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-4, 4);
    for (size_t i = 0; i < count; ++i)
        p[i] = std::ldexp(mantissa(rng), exponent(rng));
}

// The arithmetic each level promises, written out one rounding at a time.
void formulaProduct(const double* a, const double* b, double* out) {
    // Each product must be rounded by itself: a build that fused a multiplication with the
    // following addition would upset the bit-for-bit comparison.
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[1] * b[0] + a[0] * b[1];
    out[0] = re;
    out[1] = im;
}

void formulaMultiplyAdd(int level, const double* a, const double* b, const double* d, double* out) {
    double re, im;
    // The two orders agree in exact arithmetic and differ only in rounding. Below level 5 the
    // destination takes in one product at a time; at level 5 the products are combined first, so
    // they can cancel before they meet a much larger d.
    if (level < 5) {
        re = (d[0] + a[0] * b[0]) - a[1] * b[1];
        im = (d[1] + a[1] * b[0]) + a[0] * b[1];
    } else {
        re = d[0] + (a[0] * b[0] - a[1] * b[1]);
        im = d[1] + (a[1] * b[0] + a[0] * b[1]);
    }
    out[0] = re;
    out[1] = im;
}

// NaNs match whatever their sign or payload. Everything else is compared by its bits, so 0.0 and
// -0.0 count as different.
bool sameValue(double x, double y) {
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The exact value (in long double) and a bound for the error of the formula:
// a few roundings of terms no larger than the sum of their magnitudes.
void checkAgainstLongDouble(const double* a, const double* b, const double* d0, const double* got, size_t k) {
    const long double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    // A null d0 stands for a zero destination, which turns the multiply-add check into the product
    // check.
    const long double dr = d0 ? d0[0] : 0.0L, di = d0 ? d0[1] : 0.0L;
    const long double re = dr + ar * br - ai * bi, im = di + ai * br + ar * bi;
    const long double scaleRe = std::fabs(dr) + std::fabs(ar * br) + std::fabs(ai * bi);
    const long double scaleIm = std::fabs(di) + std::fabs(ai * br) + std::fabs(ar * bi);
    // The bound is 2^-51 relative to the sum of magnitudes, not to the result: when terms cancel,
    // the result can be tiny while the error keeps the size of the terms. With a scale of 8, an
    // error up to 2^-48 passes.
    const long double eps = 4 * std::ldexp(1.0L, -53);
    EXPECT_LE(std::fabs(got[0] - re), eps * scaleRe) << "element " << k;
    EXPECT_LE(std::fabs(got[1] - im), eps * scaleIm) << "element " << k;
}

enum class Op { Product, MultiplyAdd };

// Runs one operation through the dispatch stub on guarded buffers and checks
// every element bit for bit against the level's formula, the long-double
// value, and the canaries.
void runAndCheck(Op op, int level, int32_t n, size_t offA, size_t offB, size_t offD, uint64_t seed) {
    SCOPED_TRACE(::testing::Message() << "n=" << n << " offsets a/b/dst=" << offA << "/" << offB << "/" << offD);
    std::mt19937_64 rng(seed);
    const size_t doubles = 2 * size_t(n);
    Guarded ga(doubles, offA), gb(doubles, offB), gd(doubles, offD);
    fillRandom(ga.data(), doubles, rng);
    fillRandom(gb.data(), doubles, rng);
    // The destination is filled for the product as well, so an element the call leaves unwritten,
    // or adds to instead of replacing, shows up as a mismatch.
    fillRandom(gd.data(), doubles, rng);
    // Taken before the call: a and b serve to prove the sources unchanged, and d0 keeps the old
    // destination that the multiply-add formula needs.
    const std::vector<double> a(ga.data(), ga.data() + doubles), b(gb.data(), gb.data() + doubles);
    const std::vector<double> d0(gd.data(), gd.data() + doubles);

    // The stub runs the member for the level selected at that moment, so the level argument must
    // be the one the fixture forced, or formulaMultiplyAdd models the wrong order.
    const int32_t status = op == Op::Product ? mulComplex(ga.data(), gb.data(), gd.data(), n)
                                             : addProductComplex(ga.data(), gb.data(), gd.data(), n);
    ASSERT_EQ(status, kFftOk);
    EXPECT_TRUE(ga.canariesIntact() && gb.canariesIntact() && gd.canariesIntact());
    EXPECT_EQ(std::memcmp(ga.data(), a.data(), doubles * 8), 0) << "a was written";
    EXPECT_EQ(std::memcmp(gb.data(), b.data(), doubles * 8), 0) << "b was written";
    int mismatches = 0;
    // Stops after five wrong elements, so a long vector does not flood the log.
    for (int32_t k = 0; k < n && mismatches < 5; ++k) {
        double want[2];
        const double* got = gd.data() + 2 * k;
        if (op == Op::Product)
            formulaProduct(&a[2 * k], &b[2 * k], want);
        else
            formulaMultiplyAdd(level, &a[2 * k], &b[2 * k], &d0[2 * k], want);
        if (!sameValue(got[0], want[0]) || !sameValue(got[1], want[1])) {
            ++mismatches;
            ADD_FAILURE() << "element " << k << ": got (" << got[0] << ", " << got[1] << ") want (" << want[0] << ", "
                          << want[1] << ")";
        }
        // Element 0 is included, so even n = 1 gets the accuracy check.
        if (k % 7 == 0)
            checkAgainstLongDouble(&a[2 * k], &b[2 * k], op == Op::Product ? nullptr : &d0[2 * k], got, size_t(k));
    }
}

class ComplexProductsAtLevel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // The skip keeps the test body from running, but TearDown still runs, so it must cope with
        // a level that was not forced.
        if (!cpuSupportsLevel(GetParam()))
            GTEST_SKIP() << "the processor lacks level " << GetParam();
        ASSERT_TRUE(forceCpuDispatchLevelForTest(GetParam()));
    }
    void TearDown() override { resetCpuDispatchForTest(); }
    int level() const { return GetParam(); }
};

TEST_P(ComplexProductsAtLevel, MatchFormulaOverLengthsAndAlignments) {
    // An element is 16 bytes, so a vector at offset 8 or 24 does not reach a 16-byte boundary at
    // the start of any element, while one at offset 16 reaches a 32-byte boundary after one
    // element. The lengths include odd ones and neighbours of 4, 8 and 16, where grouped loops
    // leave remainders.
    const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 15, 16, 17, 23, 33, 64, 101};
    const size_t srcOffsets[] = {0, 8, 16, 24};
    const size_t dstOffsets[] = {0, 8, 16, 24, 32, 48};
    uint64_t seed = 1;
    for (int32_t n : lengths)
        for (size_t offA : srcOffsets)
            for (size_t offB : srcOffsets)
                for (size_t offD : dstOffsets) {
                    runAndCheck(Op::Product, level(), n, offA, offB, offD, seed++);
                    runAndCheck(Op::MultiplyAdd, level(), n, offA, offB, offD, seed++);
                    // An ASSERT inside runAndCheck returns only from that helper, so the loop has
                    // to look for failures itself.
                    if (HasFailure())
                        return;
                }
}

// Lengths around the multiply-add prefetch threshold (683 elements) and the
// streaming threshold of the product (more than 10922 pairs).
TEST_P(ComplexProductsAtLevel, LongVectorsTakeTheirPrefetchAndStreamingPaths) {
    // 682 and 683 lie on either side of the multiply-add threshold. 21844 elements are 10922
    // pairs, not yet over the product's limit; 21846 are 10923, the first count above it, and
    // 21847 adds an odd element.
    const int32_t lengths[] = {682, 683, 1001, 21844, 21846, 21847, 30001};
    const size_t offsets[][3] = {{0, 0, 0}, {0, 8, 0}, {8, 0, 0}, {8, 8, 0}, {0, 0, 8}, {0, 0, 16}, {24, 8, 48}};
    uint64_t seed = 1000;
    for (int32_t n : lengths)
        for (const auto& off : offsets) {
            runAndCheck(Op::Product, level(), n, off[0], off[1], off[2], seed++);
            runAndCheck(Op::MultiplyAdd, level(), n, off[0], off[1], off[2], seed++);
            if (HasFailure())
                return;
        }
}

// The destination shares its buffer with a, with b, or with both; in the last case the product is
// a square and the multiply-add computes s + s * s. Code that stored the real part before reading
// the inputs of the imaginary part would fail here.
TEST_P(ComplexProductsAtLevel, InPlaceOperandsFollowTheFormula) {
    enum Alias { DstIsA, DstIsB, AllSame };
    std::mt19937_64 rng(77);
    for (int32_t n : {1, 2, 7, 16, 33})
        for (size_t offset : {0, 8, 16})
            for (Alias alias : {DstIsA, DstIsB, AllSame})
                for (Op op : {Op::Product, Op::MultiplyAdd}) {
                    SCOPED_TRACE(::testing::Message() << "n=" << n << " offset=" << offset << " alias=" << alias);
                    const size_t doubles = 2 * size_t(n);
                    Guarded shared(doubles, offset), other(doubles, 8);
                    fillRandom(shared.data(), doubles, rng);
                    fillRandom(other.data(), doubles, rng);
                    const std::vector<double> s(shared.data(), shared.data() + doubles);
                    const std::vector<double> o(other.data(), other.data() + doubles);
                    const double* a = alias == DstIsB ? other.data() : shared.data();
                    const double* b = alias == DstIsA ? other.data() : shared.data();
                    // The same choice as for a and b, but from the saved copies, because the call
                    // overwrites shared. The old destination is s under every alias.
                    const double* a0 = alias == DstIsB ? o.data() : s.data();
                    const double* b0 = alias == DstIsA ? o.data() : s.data();
                    const int32_t status = op == Op::Product ? mulComplex(a, b, shared.data(), n)
                                                             : addProductComplex(a, b, shared.data(), n);
                    ASSERT_EQ(status, kFftOk);
                    EXPECT_TRUE(shared.canariesIntact() && other.canariesIntact());
                    for (int32_t k = 0; k < n; ++k) {
                        double want[2];
                        if (op == Op::Product)
                            formulaProduct(a0 + 2 * k, b0 + 2 * k, want);
                        else
                            formulaMultiplyAdd(level(), a0 + 2 * k, b0 + 2 * k, &s[2 * k], want);
                        const double* got = shared.data() + 2 * k;
                        ASSERT_TRUE(sameValue(got[0], want[0]) && sameValue(got[1], want[1])) << "element " << k;
                    }
                }
}

TEST_P(ComplexProductsAtLevel, RefuseNullPointersThenBadCountsTouchingNothing) {
    Guarded ga(8, 0), gb(8, 0), gd(8, 0);
    for (int i = 0; i < 8; ++i) {
        ga.data()[i] = i + 1;
        gb.data()[i] = i + 2;
        gd.data()[i] = i + 3;
    }
    const double* a = ga.data();
    const double* b = gb.data();
    double* d = gd.data();
    using Fn = int32_t (*)(const double*, const double*, double*, int32_t);
    for (Fn fn : {Fn(&mulComplex), Fn(&addProductComplex)}) {
        // With 0 and -1 both the pointer and the count are bad, and the pointer error has to win,
        // so the null check must come first. 4 is a valid count for these 8 doubles.
        for (int32_t n : {4, 0, -1}) {
            EXPECT_EQ(fn(nullptr, b, d, n), kFftNullPointer);
            EXPECT_EQ(fn(a, nullptr, d, n), kFftNullPointer);
            EXPECT_EQ(fn(a, b, nullptr, n), kFftNullPointer);
        }
        for (int32_t n : {0, -1, INT32_MIN})
            EXPECT_EQ(fn(a, b, d, n), kFftBadLength);
    }
    // The refused calls, including those with valid pointers and a bad count, must leave the
    // destination at its starting values.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(gd.data()[i], i + 3.0);
    EXPECT_TRUE(ga.canariesIntact() && gb.canariesIntact() && gd.canariesIntact());
}

// d = (1, 0), a = (2^-53, 2^-53), b = (1, 1): adding a*br to d first loses
// 2^-53 (levels 0-4: 1 - 2^-53); forming the product first cancels it
// (level 5: 1). The imaginary part is 2^-52 either way.
TEST_P(ComplexProductsAtLevel, MultiplyAddRoundingOfItsLevel) {
    const double tiny = std::ldexp(1.0, -53);
    for (int32_t n : {1, 2, 3, 16, 19}) {
        std::vector<double> a(2 * n, tiny), b(2 * n, 1.0), d(2 * n);
        for (int32_t k = 0; k < n; ++k) {
            d[2 * k] = 1.0;
            d[2 * k + 1] = 0.0;
        }
        ASSERT_EQ(addProductComplex(a.data(), b.data(), d.data(), n), kFftOk);
        // 1 + 2^-53 lies halfway between two doubles and rounds to the even one, 1; subtracting
        // 2^-53 then gives 1 - 2^-53 exactly. At level 5, 2^-53 - 2^-53 = 0 is formed first and
        // added to 1.
        const double wantRe = level() < 5 ? 1.0 - tiny : 1.0;
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(d[2 * k], wantRe) << "n=" << n << " element " << k;
            EXPECT_EQ(d[2 * k + 1], 2 * tiny) << "n=" << n << " element " << k;
        }
    }
}

TEST_P(ComplexProductsAtLevel, InfinitiesAndNaNsAreNotSpecialCased) {
    const double inf = INFINITY;
    // (inf, 0) * (0, 0): every product term is inf*0 or 0*0.
    // (inf, 0) * (1, 0): re = inf*1 - 0*0 = inf, im = 0*1 + inf*0 = NaN.
    // (NaN, 1) * (2, 0): re NaN, im = 1*2 + NaN*0 = NaN.
    const double a[] = {inf, 0.0, inf, 0.0, NAN, 1.0};
    const double b[] = {0.0, 0.0, 1.0, 0.0, 2.0, 0.0};
    double d[6] = {};
    ASSERT_EQ(mulComplex(a, b, d, 3), kFftOk);
    EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
    EXPECT_EQ(d[2], inf);
    EXPECT_TRUE(std::isnan(d[3]));
    EXPECT_TRUE(std::isnan(d[4]) && std::isnan(d[5]));
    // A finite destination changes nothing here: 1 + inf is still inf and 1 + NaN is still NaN, in
    // either order of addition.
    double acc[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(addProductComplex(a, b, acc, 3), kFftOk);
    EXPECT_TRUE(std::isnan(acc[0]) && std::isnan(acc[1]));
    EXPECT_EQ(acc[2], inf);
    EXPECT_TRUE(std::isnan(acc[3]));
}

// Range leaves out its upper end, so the levels run from 0 to kCpuLevelCount - 1.
INSTANTIATE_TEST_SUITE_P(Levels, ComplexProductsAtLevel, ::testing::Range(0, kCpuLevelCount),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST(ComplexProductsDispatch, StubsRunLevelZeroUntilTheLevelIsSelected) {
    // Drops any level selected earlier in the same process, so the first call really meets the
    // initial state.
    resetCpuDispatchForTest();
    const double tiny = std::ldexp(1.0, -53);
    const double a[2] = {tiny, tiny}, b[2] = {1.0, 1.0};
    double d[2] = {1.0, 0.0};
    ASSERT_EQ(addProductComplex(a, b, d, 1), kFftOk);
    EXPECT_EQ(d[0], 1.0 - tiny) << "level-0 member before initCpuDispatch";

    initCpuDispatch();
    // The first call overwrote d, and the rounding example only works from (1, 0).
    d[0] = 1.0;
    d[1] = 0.0;
    ASSERT_EQ(addProductComplex(a, b, d, 1), kFftOk);
    // Levels 0 to 4 share the result 1 - 2^-53, while level 5 forms the product first and gives 1.
    EXPECT_EQ(d[0], cpuDispatchLevel() == 5 ? 1.0 : 1.0 - tiny) << "level " << cpuDispatchLevel();
    // This test has no fixture to do the reset, and later tests would otherwise inherit the
    // selected level.
    resetCpuDispatchForTest();
}

// The single-precision multiply-add loops (three copies, levels 0/1, 2/3, 4).
struct FloatLoop {
    int level;
    void (*fn)(const float*, const float*, float*, int32_t);
};

class FloatMultiplyAdd : public ::testing::TestWithParam<FloatLoop> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

// Floats placed `offsetBytes` past a 64-byte boundary with canaries around.
struct GuardedFloats {
    GuardedFloats(size_t floats, size_t offsetBytes)
        : bytes(256 + offsetBytes + floats * 4, 0xCD), offset(offsetBytes), count(floats) {
        // The guard is 128 bytes on each side, a multiple of 64, so the offset alone decides the
        // alignment of data(). The allocation is rounded up for aligned_alloc, but only the first
        // bytes.size() bytes are filled and later checked.
        base = static_cast<unsigned char*>(std::aligned_alloc(64, (bytes.size() + 63) / 64 * 64));
        std::memcpy(base, bytes.data(), bytes.size());
    }
    ~GuardedFloats() { std::free(base); }
    float* data() { return reinterpret_cast<float*>(base + 128 + offset); }
    bool canariesIntact() const {
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((i < 128 + offset || i >= 128 + offset + count * 4) && base[i] != 0xCD)
                return false;
        return true;
    }
    std::vector<unsigned char> bytes;
    size_t offset, count;
    unsigned char* base = nullptr;
};

TEST_P(FloatMultiplyAdd, ExactSumsOverLengthsAndAlignments) {
    std::mt19937 rng(5);
    // With values from -8 to 8 a sum reaches at most 8 + 64 + 64 = 136, far inside a float's
    // 24-bit precision, so the order of additions does not matter and one expected value serves
    // every loop.
    std::uniform_int_distribution<int> small(-8, 8);
    for (int32_t n = 1; n <= 21; ++n)
        for (size_t offA : {0, 4, 8, 12})
            for (size_t offB : {0, 8})
                for (size_t offD : {0, 4, 8, 12}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "n=" << n << " offsets " << offA << "/" << offB << "/" << offD);
                    const size_t floats = 2 * size_t(n);
                    GuardedFloats a(floats, offA), b(floats, offB), d(floats, offD);
                    std::vector<float> want(floats);
                    for (size_t i = 0; i < floats; ++i) {
                        a.data()[i] = float(small(rng));
                        b.data()[i] = float(small(rng));
                        d.data()[i] = float(small(rng));
                    }
                    for (int32_t k = 0; k < n; ++k) { // small integers: every step exact
                        const float* pa = a.data() + 2 * k;
                        const float* pb = b.data() + 2 * k;
                        const float* pd = d.data() + 2 * k;
                        want[2 * k] = pd[0] + pa[0] * pb[0] - pa[1] * pb[1];
                        want[2 * k + 1] = pd[1] + pa[1] * pb[0] + pa[0] * pb[1];
                    }
                    GetParam().fn(a.data(), b.data(), d.data(), n);
                    // Comparing bytes also compares the sign of zeros. That holds because the
                    // destination starts with +0 for zero, and adding to it gives +0 whenever a
                    // sum vanishes.
                    ASSERT_EQ(std::memcmp(d.data(), want.data(), floats * 4), 0);
                    ASSERT_TRUE(a.canariesIntact() && b.canariesIntact() && d.canariesIntact());
                }
}

// d = (1, 0), a = (2^-24, 2^-24), b = (1, 1): elements done alone and groups
// with all three vectors aligned add a*br to d first (real part 1 - 2^-24);
// the other groups form the product first (real part 1).
TEST_P(FloatMultiplyAdd, RoundingFollowsGroupAlignment) {
    struct Case {
        size_t offA, offB, offD;
        int32_t n;
        const char* pattern; // per element: 's' adds first, 'p' product first
    };
    // An element is 8 bytes, so a destination at offset 8 reaches a 16-byte boundary after one
    // element done alone, while one at offset 4 goes through 12 and 20 and never does. In the
    // fourth case a and b start at 8 too, so all three become aligned together; in the fifth they
    // start at 0 and are at 8 once the destination is aligned.
    const Case cases[] = {
        {0, 0, 0, 9, "sssssssss"}, // aligned groups, last alone
        {8, 0, 0, 9, "pppppppps"}, // a unaligned
        {0, 8, 0, 6, "ppppss"},    // b unaligned, two left alone
        {8, 8, 8, 9, "sssssssss"}, // first alone, then all aligned
        {0, 0, 8, 9, "spppppppp"}, // first alone, then a and b unaligned
        {0, 0, 4, 9, "pppppppps"}, // dst not even 8-byte aligned: no peel
        {8, 8, 8, 4, "ssss"},      // short vectors: all alone
    };
    const float tiny = std::ldexp(1.0f, -24);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offsets " << c.offA << "/" << c.offB << "/" << c.offD << " n=" << c.n);
        const size_t floats = 2 * size_t(c.n);
        GuardedFloats a(floats, c.offA), b(floats, c.offB), d(floats, c.offD);
        for (int32_t k = 0; k < c.n; ++k) {
            a.data()[2 * k] = a.data()[2 * k + 1] = tiny;
            b.data()[2 * k] = b.data()[2 * k + 1] = 1.0f;
            d.data()[2 * k] = 1.0f;
            d.data()[2 * k + 1] = 0.0f;
        }
        GetParam().fn(a.data(), b.data(), d.data(), c.n);
        for (int32_t k = 0; k < c.n; ++k) {
            // In float, 1 + 2^-24 is a tie that rounds to 1, so adding first leaves 1 - 2^-24
            // after the subtraction. The pattern needs one character per element, as it is indexed
            // up to n - 1.
            EXPECT_EQ(d.data()[2 * k], c.pattern[k] == 's' ? 1.0f - tiny : 1.0f) << "element " << k;
            EXPECT_EQ(d.data()[2 * k + 1], 2 * tiny) << "element " << k;
        }
        EXPECT_TRUE(d.canariesIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, FloatMultiplyAdd,
                         ::testing::Values(FloatLoop{0, &l0::addProductComplexFloatCore},
                                           FloatLoop{2, &l2::addProductComplexFloatCore_ssse3},
                                           FloatLoop{4, &l4::addProductComplexFloatCore_sse41}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.level); });

} // namespace
} // namespace complex_products_test
