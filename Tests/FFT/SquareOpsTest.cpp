// The square operations: the in-place complex square of dispatch row 5 at
// every level the processor runs, and the square loops of every element type.
// Floating-point results are checked bit for bit against the formula of their
// level written out here (and real squares against the correctly rounded
// square from wider arithmetic); integer results against an exact 64-bit model
// of "square, scale by 2^-s with ties to even, saturate" and the table of
// documented cases. Every buffer carries canaries on both sides and starts at
// chosen byte offsets, odd ones included.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/Vector/SquareOps.h"
#include "GuardedBuffer.h"
#include "GuardedBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace square_ops_test {
using namespace brm::fft;
using brm::fft::test::GuardedBytes;
using brm::fft::test::GuardedDoubles;

namespace {

template <class F>
bool sameBits(F x, F y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}

/// Levels 2 and 3 form the real part of a complex square as (a + b)*(a - b);
/// the others as a*a - b*b. The imaginary part is a*b + a*b everywhere (the
/// vector steps of the level-2/3 complex float loop aside, see below).
bool sumDifferenceLevel(int level) { return level == 2 || level == 3; }

template <class F>
void complexSquareFormula(int level, F a, F b, F& re, F& im) {
    if (sumDifferenceLevel(level))
        re = (a + b) * (a - b);
    else
        re = a * a - b * b;
    const F p = a * b;
    im = p + p;
}

template <class F>
std::vector<F> randomValues(size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<F> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<F> v(count);
    for (F& x : v)
        x = std::ldexp(mantissa(rng), exponent(rng));
    return v;
}

/// Lengths across the blocks, tails and prefetch thresholds of every loop.
const int32_t kLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,   12,   13,
                            15, 16, 17, 19, 31, 32, 33, 63, 64, 65, 1025, 2049, 4133};

// ---------------------------------------------------------------------------
// Row 5 through the dispatch stub

class SquareInPlaceAtLevel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam()))
            GTEST_SKIP() << "the processor lacks level " << GetParam();
        ASSERT_TRUE(forceCpuDispatchLevelForTest(GetParam()));
    }
    void TearDown() override { resetCpuDispatchForTest(); }
    int level() const { return GetParam(); }

    /// Squares n copies of (a, b) in place from a 32-byte boundary plus offset.
    std::vector<double> squareCopies(double a, double b, int32_t n, size_t offset) {
        GuardedDoubles data(2 * size_t(n), offset);
        for (int32_t k = 0; k < n; ++k) {
            data.data()[2 * k] = a;
            data.data()[2 * k + 1] = b;
        }
        EXPECT_EQ(sqrComplexInPlace(data.data(), n), kFftOk);
        EXPECT_TRUE(data.guardsIntact());
        return data.contents();
    }
};

TEST_P(SquareInPlaceAtLevel, RefusesNullBeforeBadCountsTouchingNothing) {
    for (int32_t n : {5, 1, 0, -1, INT32_MIN})
        EXPECT_EQ(sqrComplexInPlace(nullptr, n), kFftNullPointer) << n;
    GuardedDoubles data(4, 0);
    const std::vector<double> values = {3, 4, 5, 6};
    data.fill(values);
    for (int32_t n : {0, -1, INT32_MIN})
        EXPECT_EQ(sqrComplexInPlace(data.data(), n), kFftBadLength) << n;
    EXPECT_EQ(data.contents(), values);
    EXPECT_TRUE(data.guardsIntact());
}

TEST_P(SquareInPlaceAtLevel, MatchesTheLevelsFormulaOverLengthsAndAlignments) {
    std::mt19937_64 rng(3);
    for (int32_t n : kLengths)
        for (size_t offset : {0, 8, 16, 24}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " offset " << offset);
            const std::vector<double> input = randomValues<double>(2 * size_t(n), rng);
            GuardedDoubles data(input.size(), offset);
            data.fill(input);
            ASSERT_EQ(sqrComplexInPlace(data.data(), n), kFftOk);
            const std::vector<double> got = data.contents();
            for (int32_t k = 0; k < n; ++k) {
                const double a = input[2 * k], b = input[2 * k + 1];
                double re, im;
                complexSquareFormula(level(), a, b, re, im);
                ASSERT_TRUE(sameBits(got[2 * k], re) && sameBits(got[2 * k + 1], im))
                    << "element " << k << ": (" << got[2 * k] << ", " << got[2 * k + 1] << ") want (" << re << ", "
                    << im << ")";
                if (k % 13 == 0) { // near the exact square, from quadruple precision
                    const __float128 qa = a, qb = b;
                    const double exactRe = double(qa * qa - qb * qb), exactIm = double(2 * qa * qb);
                    const double bound = 4 * std::ldexp(1.0, -53) * (a * a + b * b);
                    EXPECT_LE(std::fabs(got[2 * k] - exactRe), bound);
                    EXPECT_LE(std::fabs(got[2 * k + 1] - exactIm), bound);
                }
            }
            ASSERT_TRUE(data.guardsIntact());
        }
}

TEST_P(SquareInPlaceAtLevel, RoundingRowsOfTheLevel) {
    // Lengths 1 and 19 from each alignment: single elements and blocks alike.
    for (int32_t n : {1, 19})
        for (size_t offset : {0, 8, 16}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " offset " << offset);
            std::vector<double> got = squareCopies(3, 4, n, offset);
            for (int32_t k = 0; k < n; ++k)
                ASSERT_TRUE(got[2 * k] == -7 && got[2 * k + 1] == 24) << "element " << k;

            // a = 1 + 2^-30, b = 1: a*a loses its 2^-60, (a + b)*(a - b) keeps it.
            const double a = 1 + std::ldexp(1.0, -30);
            const double wantRe = std::ldexp(1.0, -29) + (sumDifferenceLevel(level()) ? std::ldexp(1.0, -60) : 0.0);
            got = squareCopies(a, 1, n, offset);
            for (int32_t k = 0; k < n; ++k) {
                ASSERT_EQ(got[2 * k], wantRe) << "element " << k;
                ASSERT_EQ(got[2 * k + 1], 2 + std::ldexp(1.0, -29)) << "element " << k;
            }

            // a = b = 1e200: a*a and b*b overflow and inf - inf is NaN; the sum
            // times the difference is 2e200 * 0 = 0. a*b + a*b overflows.
            got = squareCopies(1e200, 1e200, n, offset);
            for (int32_t k = 0; k < n; ++k) {
                if (sumDifferenceLevel(level()))
                    ASSERT_EQ(got[2 * k], 0.0) << "element " << k;
                else
                    ASSERT_TRUE(std::isnan(got[2 * k])) << "element " << k;
                ASSERT_EQ(got[2 * k + 1], std::numeric_limits<double>::infinity()) << "element " << k;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Levels, SquareInPlaceAtLevel, ::testing::Range(0, kCpuLevelCount),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// The floating-point loops of levels 0/1, 2/3 and 4

struct FloatingLoops {
    int level;
    const char* name;
    void (*sqrFloat)(const float*, float*, int32_t);
    void (*sqrDouble)(const double*, double*, int32_t);
    void (*sqrComplexFloat)(const float*, float*, int32_t);
    void (*sqrComplex)(const double*, double*, int32_t);
};

const FloatingLoops kFloatingLoops[] = {
    {0, "Levels01", &l0::sqrFloatCore, &l0::sqrDoubleCore, &l0::sqrComplexFloatCore, &l0::sqrComplexCore},
    {2, "Ssse3", &l2::sqrFloatCore_ssse3, &l2::sqrDoubleCore_ssse3, &l2::sqrComplexFloatCore_ssse3,
     &l2::sqrComplexCore_ssse3},
    {4, "Sse41", &l4::sqrFloatCore_sse41, &l4::sqrDoubleCore_sse41, &l4::sqrComplexFloatCore_sse41,
     &l4::sqrComplexCore_sse41},
};

void PrintTo(const FloatingLoops& loops, std::ostream* os) { *os << loops.name; }

class FloatingSquareLoops : public ::testing::TestWithParam<FloatingLoops> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }

    /// Runs `fn` over every length and every pair of byte offsets, and in place,
    /// and compares each result with `want` (scalars per element: 1 or 2).
    template <class F, class Fn, class Want>
    void sweep(Fn fn, int scalars, Want want) {
        std::mt19937_64 rng(7);
        const size_t offsets[] = {0, 4, 8, 12};
        for (int32_t n : kLengths) {
            const size_t count = size_t(n) * size_t(scalars);
            const std::vector<F> input = randomValues<F>(count, rng);
            std::vector<F> expected(count);
            for (size_t i = 0; i < count; i += size_t(scalars))
                want(&input[i], &expected[i]);
            for (size_t offS : offsets)
                for (size_t offD : offsets) {
                    SCOPED_TRACE(::testing::Message() << "n " << n << " offsets src/dst " << offS << "/" << offD);
                    GuardedBytes src(count * sizeof(F), offS), dst(count * sizeof(F), offD);
                    src.put(input);
                    fn(src.as<F>(), dst.as<F>(), n);
                    expectSame(dst.get<F>(), expected);
                    ASSERT_EQ(src.get<F>(), input) << "source written";
                    ASSERT_TRUE(src.guardsIntact() && dst.guardsIntact());
                }
            for (size_t off : offsets) {
                SCOPED_TRACE(::testing::Message() << "n " << n << " in place at offset " << off);
                GuardedBytes data(count * sizeof(F), off);
                data.put(input);
                fn(data.as<F>(), data.as<F>(), n);
                expectSame(data.get<F>(), expected);
                ASSERT_TRUE(data.guardsIntact());
            }
        }
    }

    template <class F>
    static void expectSame(const std::vector<F>& got, const std::vector<F>& want) {
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(sameBits(got[i], want[i])) << "scalar " << i << ": " << got[i] << " want " << want[i];
    }
};

// Real squares are single products: the correctly rounded square, from a
// product that is exact in the wider type.
TEST_P(FloatingSquareLoops, RealSquaresAreCorrectlyRounded) {
    sweep<float>(GetParam().sqrFloat, 1, [](const float* x, float* out) { *out = float((long double)*x * *x); });
    sweep<double>(GetParam().sqrDouble, 1,
                  [](const double* x, double* out) { *out = double((__float128)*x * (__float128)*x); });
}

TEST_P(FloatingSquareLoops, ComplexSquaresFollowTheLevelsFormula) {
    const int level = GetParam().level;
    sweep<float>(GetParam().sqrComplexFloat, 2,
                 [level](const float* x, float* out) { complexSquareFormula(level, x[0], x[1], out[0], out[1]); });
    sweep<double>(GetParam().sqrComplex, 2,
                  [level](const double* x, double* out) { complexSquareFormula(level, x[0], x[1], out[0], out[1]); });
}

TEST_P(FloatingSquareLoops, DocumentedRows) {
    const FloatingLoops& loops = GetParam();
    const bool sumDifference = sumDifferenceLevel(loops.level);
    for (int32_t n : {1, 2, 5, 9, 17}) {
        SCOPED_TRACE(::testing::Message() << "n " << n);
        // (3, 4)^2 = (-7, 24) in both precisions.
        std::vector<float> f(2 * size_t(n));
        std::vector<double> d(2 * size_t(n));
        for (int32_t k = 0; k < n; ++k) {
            f[2 * k] = 3;
            f[2 * k + 1] = 4;
            d[2 * k] = 3;
            d[2 * k + 1] = 4;
        }
        loops.sqrComplexFloat(f.data(), f.data(), n);
        loops.sqrComplex(d.data(), d.data(), n);
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_TRUE(f[2 * k] == -7 && f[2 * k + 1] == 24) << "float element " << k;
            EXPECT_TRUE(d[2 * k] == -7 && d[2 * k + 1] == 24) << "double element " << k;
        }
        // Single precision: a = 1 + 2^-12, b = 1 gives re = 2^-11, and
        // 2^-11 + 2^-24 where (a + b)*(a - b) is formed.
        const float a = 1 + std::ldexp(1.0f, -12);
        for (int32_t k = 0; k < n; ++k) {
            f[2 * k] = a;
            f[2 * k + 1] = 1;
        }
        loops.sqrComplexFloat(f.data(), f.data(), n);
        const float wantRe = std::ldexp(1.0f, -11) + (sumDifference ? std::ldexp(1.0f, -24) : 0.0f);
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(f[2 * k], wantRe) << "element " << k;
            EXPECT_EQ(f[2 * k + 1], 2 * a) << "element " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, FloatingSquareLoops, ::testing::ValuesIn(kFloatingLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// The vector steps of the level-2/3 complex float loop form im = a*(b + b),
// its alignment step and last single element a*b + a*b. With a = 1.5 and
// b = 2^-149 (the smallest subnormal) the product a*b is the tie 1.5 units,
// rounded to 2 units and doubled to 4; a*(b + b) is 3 units exactly.
TEST(Ssse3ComplexFloatSquare, ImaginaryPartFollowsTheStepThatSquaresTheElement) {
    if (!cpuSupportsLevel(2))
        GTEST_SKIP() << "the processor lacks level 2";
    struct Case {
        size_t offset; // of the array from a 16-byte boundary
        int32_t n;
        const char* steps; // per element: 'v' vector step, 's' single element
    };
    const Case cases[] = {
        {0, 1, "s"},
        {0, 2, "vv"},
        {0, 3, "vvs"},
        {0, 7, "vvvvvvs"},      // tails of 4 and 2, then one
        {0, 11, "vvvvvvvvvvs"}, // a block of 8, a tail of 2, then one
        {8, 11, "svvvvvvvvvv"}, // the alignment step, then a block and a tail of 2
        {4, 9, "vvvvvvvvs"},    // no alignment step off an 8-byte boundary
    };
    const float unit = std::ldexp(1.0f, -149);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " n " << c.n);
        GuardedBytes data(size_t(c.n) * 8, c.offset);
        std::vector<float> values(2 * size_t(c.n));
        for (int32_t k = 0; k < c.n; ++k) {
            values[2 * k] = 1.5f;
            values[2 * k + 1] = unit;
        }
        data.put(values);
        l2::sqrComplexFloatCore_ssse3(data.as<float>(), data.as<float>(), c.n);
        const std::vector<float> got = data.get<float>();
        for (int32_t k = 0; k < c.n; ++k)
            EXPECT_EQ(got[2 * k + 1], (c.steps[k] == 'v' ? 3 : 4) * unit) << "element " << k;
        EXPECT_TRUE(data.guardsIntact());
    }
}

// ---------------------------------------------------------------------------
// The integer loops of levels 0/1 and 4

/// The exact model: v * 2^-s rounded to nearest, ties to the even neighbour,
/// then clamped to [lo, hi]. |v| stays below 2^33.
int64_t scaledSaturated(int64_t v, int32_t s, int64_t lo, int64_t hi) {
    int64_t q;
    if (s == 0) {
        q = v;
    } else if (s < 0) {
        // Any nonzero value times 2^24 or more is beyond every range here.
        const int64_t shift = -int64_t(s) > 24 ? 24 : -int64_t(s);
        q = v * (int64_t(1) << shift);
    } else if (s > 40) {
        q = 0; // |v| / 2^s < 1/2
    } else {
        const int64_t d = int64_t(1) << s;
        q = v / d;
        if (v % d != 0 && v < 0)
            --q;                     // floor
        const int64_t r = v - q * d; // 0 <= r < d
        if (2 * r > d || (2 * r == d && (q & 1) != 0))
            ++q;
    }
    return q < lo ? lo : (q > hi ? hi : q);
}

int64_t modelU8(int64_t x, int32_t s) { return scaledSaturated(x * x, s, 0, 255); }
int64_t modelU16(int64_t x, int32_t s) { return scaledSaturated(x * x, s, 0, 65535); }
int64_t modelS16(int64_t x, int32_t s) { return scaledSaturated(x * x, s, -32768, 32767); }
void modelC16(int64_t r, int64_t i, int32_t s, int64_t& re, int64_t& im) {
    re = scaledSaturated(r * r - i * i, s, -32768, 32767);
    im = scaledSaturated(2 * r * i, s, -32768, 32767);
}

struct IntegerLoops {
    int level;
    const char* name;
    void (*sqrU8)(const uint8_t*, uint8_t*, int32_t, int32_t);
    void (*sqrS16)(const int16_t*, int16_t*, int32_t, int32_t);
    void (*sqrU16)(const uint16_t*, uint16_t*, int32_t, int32_t);
    void (*sqrC16)(const int16_t*, int16_t*, int32_t, int32_t);
};

const IntegerLoops kIntegerLoops[] = {
    {0, "Levels01", &l0::sqrUint8ScaledCore, &l0::sqrInt16ScaledCore, &l0::sqrUint16ScaledCore,
     &l0::sqrComplexInt16ScaledCore},
    {4, "Sse41", &l4::sqrUint8ScaledCore_sse41, &l4::sqrInt16ScaledCore_sse41, &l4::sqrUint16ScaledCore_sse41,
     &l4::sqrComplexInt16ScaledCore_sse41},
};

void PrintTo(const IntegerLoops& loops, std::ostream* os) { *os << loops.name; }

/// Exponents: every value where a range of the rule changes, and the extremes.
std::vector<int32_t> sweepExponents() {
    std::vector<int32_t> s = {INT32_MIN, INT32_MIN + 1, -1000, -40,           -33,      -32, -31, 60, 63,
                              64,        100,           1000,  INT32_MAX - 1, INT32_MAX};
    for (int32_t e = -20; e <= 40; ++e)
        s.push_back(e);
    return s;
}

class IntegerSquareLoops : public ::testing::TestWithParam<IntegerLoops> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }

    /// Squares `input` (elements of `scalars` values of T) with `fn` at
    /// exponent s into a guarded destination; in place when offD is negative.
    template <class T, class Fn>
    std::vector<T> run(Fn fn, const std::vector<T>& input, int scalars, int32_t s, size_t offS, long offD) {
        const int32_t n = int32_t(input.size() / size_t(scalars));
        GuardedBytes src(input.size() * sizeof(T), offS);
        src.put(input);
        if (offD < 0) {
            fn(src.as<T>(), src.as<T>(), n, s);
            EXPECT_TRUE(src.guardsIntact());
            return src.get<T>();
        }
        GuardedBytes dst(input.size() * sizeof(T), size_t(offD));
        fn(src.as<T>(), dst.as<T>(), n, s);
        EXPECT_EQ(src.get<T>(), input) << "source written";
        EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
        return dst.get<T>();
    }
};

TEST_P(IntegerSquareLoops, DocumentedRows) {
    const IntegerLoops& loops = GetParam();
    struct Row {
        int64_t x;
        int32_t s;
        int64_t want;
    };
    const Row u8[] = {{15, 0, 225}, {16, 0, 255},      {3, 1, 4},           {5, 1, 12},
                      {3, 4, 1},    {255, 10, 64},     {181, 16, 0},        {182, 16, 1},
                      {255, 17, 0}, {1, -7, 128},      {2, -7, 255},        {0, -8, 0},
                      {1, -8, 255}, {0, INT32_MIN, 0}, {1, INT32_MIN, 255}, {255, INT32_MAX, 0}};
    const Row u16[] = {{255, 0, 65025}, {256, 0, 65535}, {65535, 16, 65534},    {46340, 32, 0},
                       {46341, 32, 1},  {65535, 33, 0},  {181, -1, 65522},      {182, -1, 65535},
                       {1, -16, 65535}, {0, -16, 0},     {1, INT32_MIN, 65535}, {65535, INT32_MAX, 0}};
    const Row s16[] = {{-32768, 0, 32767},  {182, 0, 32767}, {181, 0, 32761},        {-32768, 15, 32767},
                       {-32767, 15, 32766}, {-32768, 30, 1}, {-32768, 31, 0},        {-32768, 32, 0},
                       {1, -15, 32767},     {0, -15, 0},     {-1, INT32_MIN, 32767}, {-32768, INT32_MAX, 0}};
    for (const Row& row : u8) {
        const std::vector<uint8_t> out = run(loops.sqrU8, std::vector<uint8_t>{uint8_t(row.x)}, 1, row.s, 0, 0);
        EXPECT_EQ(out[0], row.want) << "u8 " << row.x << " s " << row.s;
        EXPECT_EQ(modelU8(row.x, row.s), row.want) << "model u8 " << row.x << " s " << row.s;
    }
    for (const Row& row : u16) {
        const std::vector<uint16_t> out = run(loops.sqrU16, std::vector<uint16_t>{uint16_t(row.x)}, 1, row.s, 0, 0);
        EXPECT_EQ(out[0], row.want) << "u16 " << row.x << " s " << row.s;
        EXPECT_EQ(modelU16(row.x, row.s), row.want) << "model u16 " << row.x << " s " << row.s;
    }
    for (const Row& row : s16) {
        const std::vector<int16_t> out = run(loops.sqrS16, std::vector<int16_t>{int16_t(row.x)}, 1, row.s, 0, 0);
        EXPECT_EQ(out[0], row.want) << "s16 " << row.x << " s " << row.s;
        EXPECT_EQ(modelS16(row.x, row.s), row.want) << "model s16 " << row.x << " s " << row.s;
    }
    struct ComplexRow {
        int16_t r, i;
        int32_t s;
        int16_t re, im;
    };
    const ComplexRow c16[] = {
        {-32768, -32768, 0, 0, 32767},
        {0, 1, 0, -1, 0},
        {0, -32768, 0, -32768, 0},
        {3, 4, 0, -7, 24},
        {1, 0, 1, 0, 0}, // the tie 0.5
        {3, 0, 1, 4, 0}, // 4.5
        {1, 1, 1, 0, 1},
        {100, 50, -1, 15000, 20000},
        {200, 0, -1, 32767, 0},
        {-32768, -32768, 31, 0, 1}, // I = 2^31
        {-32768, -32768, 32, 0, 0}, // I / 2^32 is the tie 0.5
        {32767, 32767, 40, 0, 0},
        {1, -1, -15, 0, -32768},
        {2, 1, -15, 32767, 32767},
        {1, 2, -15, -32768, 32767},
        {0, 0, INT32_MIN, 0, 0},
        {1, 2, INT32_MIN, -32768, 32767},
        {-32768, -32768, INT32_MAX, 0, 0},
    };
    for (const ComplexRow& row : c16) {
        const std::vector<int16_t> out = run(loops.sqrC16, std::vector<int16_t>{row.r, row.i}, 2, row.s, 0, 0);
        EXPECT_TRUE(out[0] == row.re && out[1] == row.im)
            << "(" << row.r << ", " << row.i << ") s " << row.s << " gives (" << out[0] << ", " << out[1] << ")";
        int64_t re, im;
        modelC16(row.r, row.i, row.s, re, im);
        EXPECT_TRUE(re == row.re && im == row.im) << "model (" << row.r << ", " << row.i << ") s " << row.s;
    }
}

TEST_P(IntegerSquareLoops, EveryValueAtEveryExponentRangeMatchesTheExactModel) {
    const IntegerLoops& loops = GetParam();
    std::vector<uint8_t> u8(256);
    for (int x = 0; x < 256; ++x)
        u8[size_t(x)] = uint8_t(x);
    std::vector<uint16_t> u16(65536);
    std::vector<int16_t> s16(65536);
    for (int x = 0; x < 65536; ++x) {
        u16[size_t(x)] = uint16_t(x);
        s16[size_t(x)] = int16_t(x - 32768);
    }
    // Complex: every pair of values near the edges of the ranges, then random pairs.
    const int16_t corners[] = {-32768, -32767, -256, -255, -182, -181, -3,  -2,  -1,    0,
                               1,      2,      3,    4,    181,  182,  255, 256, 32766, 32767};
    std::vector<int16_t> c16;
    for (int16_t r : corners)
        for (int16_t i : corners) {
            c16.push_back(r);
            c16.push_back(i);
        }
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int k = 0; k < 4000; ++k)
        c16.push_back(int16_t(any(rng)));

    for (int32_t s : sweepExponents()) {
        SCOPED_TRACE(::testing::Message() << "s " << s);
        const std::vector<uint8_t> o8 = run(loops.sqrU8, u8, 1, s, 0, 0);
        for (size_t k = 0; k < u8.size(); ++k)
            ASSERT_EQ(o8[k], modelU8(u8[k], s)) << "u8 " << int(u8[k]);
        const std::vector<uint16_t> o16 = run(loops.sqrU16, u16, 1, s, 0, 0);
        for (size_t k = 0; k < u16.size(); ++k)
            ASSERT_EQ(o16[k], modelU16(u16[k], s)) << "u16 " << u16[k];
        const std::vector<int16_t> os16 = run(loops.sqrS16, s16, 1, s, 0, 0);
        for (size_t k = 0; k < s16.size(); ++k)
            ASSERT_EQ(os16[k], modelS16(s16[k], s)) << "s16 " << s16[k];
        const std::vector<int16_t> oc16 = run(loops.sqrC16, c16, 2, s, 0, 0);
        for (size_t k = 0; k < c16.size(); k += 2) {
            int64_t re, im;
            modelC16(c16[k], c16[k + 1], s, re, im);
            ASSERT_TRUE(oc16[k] == re && oc16[k + 1] == im)
                << "(" << c16[k] << ", " << c16[k + 1] << ") gives (" << oc16[k] << ", " << oc16[k + 1] << ") want ("
                << re << ", " << im << ")";
        }
    }
}

TEST_P(IntegerSquareLoops, AnyLengthAndByteOffsetAndInPlace) {
    const IntegerLoops& loops = GetParam();
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const long offsets[] = {0, 1, 2, 3, 4, 8, 12, 15};
    for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 100})
        for (int32_t s : {0, 1, 2, 5, 13, -1, -3, 32})
            for (long offS : {0L, 1L, 4L})
                for (long offD : offsets) {
                    SCOPED_TRACE(::testing::Message() << "n " << n << " s " << s << " offsets " << offS << "/" << offD);
                    const size_t count = size_t(n);
                    std::vector<uint8_t> u8(count);
                    std::vector<uint16_t> u16(count);
                    std::vector<int16_t> s16(count), c16(2 * count);
                    for (int32_t k = 0; k < n; ++k) {
                        u8[k] = uint8_t(any(rng));
                        u16[k] = uint16_t(any(rng));
                        s16[k] = int16_t(any(rng));
                        c16[2 * k] = int16_t(any(rng));
                        c16[2 * k + 1] = int16_t(any(rng));
                    }
                    // offD == offS also runs the loop in place.
                    const long dst = offD == offS ? -1 : offD;
                    const std::vector<uint8_t> o8 = run(loops.sqrU8, u8, 1, s, size_t(offS), dst);
                    const std::vector<uint16_t> o16 = run(loops.sqrU16, u16, 1, s, size_t(offS), dst);
                    const std::vector<int16_t> os16 = run(loops.sqrS16, s16, 1, s, size_t(offS), dst);
                    const std::vector<int16_t> oc16 = run(loops.sqrC16, c16, 2, s, size_t(offS), dst);
                    for (int32_t k = 0; k < n; ++k) {
                        ASSERT_EQ(o8[k], modelU8(u8[k], s)) << "u8 element " << k;
                        ASSERT_EQ(o16[k], modelU16(u16[k], s)) << "u16 element " << k;
                        ASSERT_EQ(os16[k], modelS16(s16[k], s)) << "s16 element " << k;
                        int64_t re, im;
                        modelC16(c16[2 * k], c16[2 * k + 1], s, re, im);
                        ASSERT_TRUE(oc16[2 * k] == re && oc16[2 * k + 1] == im) << "c16 element " << k;
                    }
                }
}

INSTANTIATE_TEST_SUITE_P(Loops, IntegerSquareLoops, ::testing::ValuesIn(kIntegerLoops),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace square_ops_test
