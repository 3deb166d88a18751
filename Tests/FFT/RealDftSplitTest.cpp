// Real split passes of every level against long-double references (naive DFT,
// FFTW for long lengths), the exact middle bin, bit equality across levels and
// in place / out of place; the scale passes and the work-buffer allocation.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftSplit.h"
#include "FFT/Vector/VectorMemory.h"

#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace real_dft_split_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using ForwardSplit = void (*)(double*, int32_t, const double*);
using InverseSplit = void (*)(const double*, double*, int32_t, const double*);

// One row of the parameter table. perBin and twoLevelFrom steer splitTable(), so they must match
// the layout that the row's passes read; a wrong value hands a pass a table of another shape.
struct SplitLevel {
    int level;
    const char* name;
    ForwardSplit forward; // null where this level has no forward split of its own
    InverseSplit inverse;
    bool perBin;          // level 3 table layout, middle bin apart
    int32_t twoLevelFrom; // half-length n from which the two-level form is used
};

// The switch to the two-level form differs by level: n = 65536 needs a full table for Levels01 but
// a two-level one for Ssse3 and Avx. Order matters too, since the first supported row supplies the
// reference bits in MembersOfOneDirectionAgreeBitForBit.
const SplitLevel kSplitLevels[] = {
    {0, "Levels01", &l0::realDftSplitForward, &l0::realDftSplitInverse, false, 131072},
    {2, "Ssse3", &l2::realDftSplitForward_ssse3, &l2::realDftSplitInverse_ssse3, false, 65536},
    {3, "Movbe", &l3::realDftSplitForward_movbe, &l3::realDftSplitInverse_movbe, true, 131072},
    {4, "Sse41", &l4::realDftSplitForward_sse41, &l4::realDftSplitInverse_sse41, false, 262144},
    {5, "Avx", &l5::realDftSplitForward_avx, &l5::realDftSplitInverse_avx, false, 65536},
};

/// cos and -sin of 2 pi a / N, correctly rounded from long double, exact zeros
/// and ones at the quadrant points.
void twiddleOf(int64_t a, int64_t N, double& c, double& ms) {
    // The angle index must not be negative, because the remainder then indexes the quadrant
    // arrays: with N = 16, a = 20 reduces to 4, 4 * 4 / 16 = 1, and the result is cos 0 and -sin
    // -1. Computed through std::cos, that zero would come out as a tiny nonzero value and the
    // exact middle-bin checks would lose their basis.
    a %= N;
    if (4 * a % N == 0) {
        static const double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        static const double kMinusSin[4] = {-0.0, -1.0, 0.0, 1.0};
        c = kCos[4 * a / N];
        // Both zero entries leave as +0.0: -0.0 == 0.0 holds, so the literal 0.0 is chosen
        // whatever sign the array stores.
        ms = kMinusSin[4 * a / N] == 0.0 ? 0.0 : kMinusSin[4 * a / N];
        return;
    }
    const long double x = 2.0L * std::acos(-1.0L) * static_cast<long double>(a) / static_cast<long double>(N);
    c = static_cast<double>(std::cos(x));
    ms = static_cast<double>(-std::sin(x));
}

/// The split table of a level for half-length n, built from the definition.
std::vector<double> splitTable(const SplitLevel& lv, int32_t n, bool forward) {
    // N is the full real length. It is 64-bit so that the products 4 * a and 512 * c in the
    // twiddle code are formed in 64 bits.
    const int64_t N = 2 * int64_t(n);
    std::vector<double> t;
    auto weights = [&](int64_t k, double& p, double& q) {
        double c, ms;
        twiddleOf(k, N, c, ms);
        if (forward) {
            // Forward entries already contain the halves of the split: p = cos / 2 and q = (1 -
            // sin) / 2. Bin 0 gives 0.5 and 0.5; bin n/2 gives exactly 0 and 0. The inverse table
            // keeps plain cos and -sin, which is why the inverse result is twice the half
            // spectrum.
            const double s = 0.0 - ms;
            p = 0.5 * c;
            q = 0.5 - 0.5 * s;
        } else {
            p = c;
            q = ms;
        }
    };
    if (n < lv.twoLevelFrom) {
        if (lv.perBin) {
            // Per-bin layout: pairs p, q for bins 0 to n/2 - 1, leaving out the middle bin, which
            // needs no entry.
            for (int64_t k = 0; k < n / 2; ++k) {
                double p, q;
                weights(k, p, q);
                t.push_back(p);
                t.push_back(q);
            }
        } else {
            // Two bins share a group of four doubles, p0 p1 q0 q1, so a two-lane register loads
            // one kind of weight at a time. Bins start at 1 and include the middle one: n = 8
            // gives groups for bins 1, 2 and 3, 4.
            for (int64_t k = 1; k <= n / 2; k += 2) {
                double p0, q0, p1, q1;
                weights(k, p0, q0);
                weights(k + 1, p1, q1);
                t.insert(t.end(), {p0, p1, q0, q1});
            }
        }
        return t;
    }
    // Two-level form: a fine table of 512 steps followed by a coarse table of multiples of 512,
    // whose products give the twiddle of each bin. Both hold plain cos and -sin, so the direction
    // no longer changes the contents.
    if (lv.perBin) {
        for (int64_t r = 0; r < 512; ++r) {
            double c, ms;
            twiddleOf(r, N, c, ms);
            t.insert(t.end(), {c, ms});
        }
    } else {
        // The fine steps run from 1 to 512 here, not 0 to 511, so bin 512 is coarse 0 with fine
        // 512, and the last coarse entry still reaches bin n/2.
        for (int64_t r = 1; r <= 512; r += 2) {
            double c0, m0, c1, m1;
            twiddleOf(r, N, c0, m0);
            twiddleOf(r + 1, N, c1, m1);
            t.insert(t.end(), {c0, c1, m0, m1});
        }
    }
    // n / 1024 coarse entries cover n / 2 bins. For n = 65536 there are 64, and the last one, 63 *
    // 512 = 32256, plus fine step 512 gives 32768, the middle bin.
    for (int64_t c = 0; c < n / 1024; ++c) {
        double co, ms;
        twiddleOf(512 * c, N, co, ms);
        t.insert(t.end(), {co, ms});
    }
    return t;
}

/// A 32-byte aligned copy of a table (the passes read tables aligned).
struct AlignedTable {
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
    // rounded up: 10 doubles, 80 bytes, reserve 96. Only the real table bytes are copied; the
    // padding stays uninitialised.
    explicit AlignedTable(const std::vector<double>& v)
        : p(static_cast<double*>(std::aligned_alloc(32, (v.size() * 8 + 31) & ~size_t(31))), &std::free) {
        std::memcpy(p.get(), v.data(), v.size() * 8);
    }
    // Memory from std::aligned_alloc must go back through std::free, hence the explicit deleter
    // instead of the default delete.
    std::unique_ptr<double, decltype(&std::free)> p;
};

/// Random real x of N = 2n values: its half-size spectrum Z (long double) and
/// its packed real spectrum.
struct SplitCase {
    LongVec Z, packed;
    SplitCase(int32_t n, uint32_t seed) {
        const std::vector<double> x = randomDoubles(size_t(2 * n), seed);
        const LongVec xl = toLong(x.data(), x.size());
        Z = referenceComplexDft(xl, -1); // z[m] = x[2m] + i x[2m+1]
        packed = referencePackedSpectrum(xl);
    }
};

/// One case per half-length, shared by the suites (the long ones are costly).
const SplitCase& splitCaseOf(int32_t n) {
    // The cases are held by pointer and never erased, so a returned reference stays valid while
    // later lengths are added. The seed is n itself, which makes each case reproducible regardless
    // of test order. The map has no lock.
    static std::map<int32_t, std::unique_ptr<SplitCase>> cache;
    auto& slot = cache[n];
    if (!slot)
        slot = std::make_unique<SplitCase>(n, uint32_t(n));
    return *slot;
}

std::vector<int32_t> lengthsFor(const SplitLevel& lv) {
    std::vector<int32_t> ns = {8, 16, 32, 64, 512, 4096};
    if (!underEmulation()) { // the last length of the first form and the first of the two-level form
        ns.push_back(lv.twoLevelFrom / 2);
        ns.push_back(lv.twoLevelFrom);
    }
    return ns;
}

class RealDftSplit : public ::testing::TestWithParam<SplitLevel> {
protected:
    // Skipping in SetUp keeps the test body from running, so no pass executes instructions the
    // processor does not have.
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

constexpr double kSentinel0 = 1234.5;
// Negative zero compares equal to 0.0, so the tests check it by bits; even adding +0.0 to it would
// be noticed.
constexpr double kSentinel1 = -0.0;

// Doubles 0 and 1 belong to bin 0, which the split must leave alone, so they are replaced by
// sentinels and the accuracy check starts at double 2.
TEST_P(RealDftSplit, ForwardTurnsTheHalfSpectrumIntoThePackedSpectrum) {
    const SplitLevel& lv = GetParam();
    if (lv.forward == nullptr)
        GTEST_SKIP() << "no forward split member at this level here";
    for (int32_t n : lengthsFor(lv)) {
        SCOPED_TRACE(n);
        const SplitCase& c = splitCaseOf(n);
        const AlignedTable table(splitTable(lv, n, true));
        std::vector<double> data = toDouble(c.Z);
        const std::vector<double> before = data;
        data[0] = kSentinel0;
        data[1] = kSentinel1;
        lv.forward(data.data(), n, table.p.get());
        EXPECT_EQ(bitsOf(data[0]), bitsOf(kSentinel0));
        EXPECT_EQ(bitsOf(data[1]), bitsOf(kSentinel1));
        EXPECT_LT(relativeError(data.data() + 2, LongVec(c.packed.begin() + 2, c.packed.end()), size_t(2 * n - 2)),
                  1e-14);
        // Bin n/2 is its own partner (n - n/2) and sits at doubles n and n + 1. In the two-level
        // form its weight is a product of rounded entries, so bit equality is asked only below
        // twoLevelFrom.
        if (n < lv.twoLevelFrom) { // the middle bin becomes its conjugate exactly
            EXPECT_EQ(bitsOf(data[size_t(n)]), bitsOf(before[size_t(n)]));
            EXPECT_EQ(bitsOf(data[size_t(n) + 1]), bitsOf(-before[size_t(n) + 1]));
        }
    }
}

TEST_P(RealDftSplit, InverseGivesTwiceTheHalfSpectrumInAndOutOfPlace) {
    const SplitLevel& lv = GetParam();
    for (int32_t n : lengthsFor(lv)) {
        SCOPED_TRACE(n);
        const SplitCase& c = splitCaseOf(n);
        const AlignedTable table(splitTable(lv, n, false));
        const std::vector<double> src = toDouble(c.packed);
        GuardedDoubles dst(size_t(2 * n), 8);
        // The output is prefilled with 3.0, so a bin the pass fails to write shows up as an error
        // instead of passing as a plausible zero.
        std::vector<double> init(size_t(2 * n), 3.0);
        init[0] = kSentinel0;
        init[1] = kSentinel1;
        dst.assign(init.data());
        lv.inverse(src.data(), dst.data(), n, table.p.get());
        EXPECT_TRUE(dst.guardsIntact());
        EXPECT_TRUE(sameBits(src.data(), toDouble(c.packed).data(), src.size())) << "source changed";
        EXPECT_EQ(bitsOf(dst.data()[0]), bitsOf(kSentinel0));
        EXPECT_EQ(bitsOf(dst.data()[1]), bitsOf(kSentinel1));
        // The reference is doubled to match: the factor 2 together with the n of an unnormalised
        // half-size inverse DFT makes the usual N = 2n.
        LongVec twiceZ(c.Z.begin() + 2, c.Z.end());
        for (long double& v : twiceZ)
            v *= 2;
        EXPECT_LT(relativeError(dst.data() + 2, twiceZ, size_t(2 * n - 2)), 1e-14);
        if (n < lv.twoLevelFrom) { // 2 conj X[n/2] exactly
            EXPECT_EQ(bitsOf(dst.data()[n]), bitsOf(2.0 * src[size_t(n)]));
            EXPECT_EQ(bitsOf(dst.data()[n + 1]), bitsOf(-2.0 * src[size_t(n) + 1]));
        }
        // The first two doubles are left out of this comparison because they differ by design: in
        // place they hold the source values, out of place the sentinels.
        std::vector<double> inPlace = src;
        lv.inverse(inPlace.data(), inPlace.data(), n, table.p.get());
        EXPECT_TRUE(sameBits(inPlace.data() + 2, dst.data() + 2, size_t(2 * n - 2)));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftSplit, ::testing::ValuesIn(kSplitLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// Every member of one direction computes the same bits from the same twiddle
// values, whatever its table layout; level 3 treats the middle bin apart.
TEST(RealDftSplitLevels, MembersOfOneDirectionAgreeBitForBit) {
    // Both short lengths lie below every twoLevelFrom, so all levels use full tables there.
    std::vector<int32_t> ns = {32, 1024};
    if (!underEmulation())
        ns.push_back(262144); // the two-level form at every level
    for (int32_t n : ns) {
        SCOPED_TRACE(n);
        // Plain random numbers serve as input for both directions, since only agreement between
        // levels is tested, not the meaning of the result.
        const std::vector<double> input = randomDoubles(size_t(2 * n), 99);
        std::vector<double> forwardRef, inverseRef;
        for (const SplitLevel& lv : kSplitLevels) {
            if (!cpuSupportsLevel(lv.level))
                continue;
            SCOPED_TRACE(lv.name);
            const size_t middle = size_t(n); // double index of the middle bin
            auto compare = [&](std::vector<double>& ref, const std::vector<double>& out) {
                if (ref.empty()) {
                    // The first level to run becomes the reference and is not compared with
                    // anything.
                    ref = out;
                    return;
                }
                // Level 3's two-level form splits bin k as 512j + m with m = 0..511,
                // the others as 512j + r with r = 1..512: the bins that are
                // multiples of 512 (and their partners) take another product.
                const bool perBinTwoLevel = lv.perBin && n >= lv.twoLevelFrom;
                for (size_t i = 2; i < out.size(); ++i) {
                    const size_t bin = i / 2;
                    // At n = 262144, bin 1024 is coarse 2 times fine 0 at level 3, thus an exact
                    // factor 1, but coarse 1 times fine 512 elsewhere, a product of two rounded
                    // values. The last bits may differ, and bin n - 1024, computed from the same
                    // twiddle, is skipped with it.
                    if (perBinTwoLevel && (bin == middle / 2 || bin % 512 == 0 || (size_t(n) - bin) % 512 == 0))
                        continue;
                    // ASSERT returns only from this lambda: the first mismatch ends one
                    // comparison, and the remaining directions and levels still run.
                    ASSERT_EQ(bitsOf(out[i]), bitsOf(ref[i])) << "double " << i;
                }
            };
            if (lv.forward != nullptr) {
                const AlignedTable table(splitTable(lv, n, true));
                std::vector<double> data = input;
                lv.forward(data.data(), n, table.p.get());
                compare(forwardRef, data);
            }
            const AlignedTable table(splitTable(lv, n, false));
            std::vector<double> out(input.size(), 0.0);
            lv.inverse(input.data(), out.data(), n, table.p.get());
            compare(inverseRef, out);
        }
    }
}

// The level-3 members also serve n = 1 (nothing) and n = 2 (only the middle bin).
TEST(RealDftSplitLevels, Level3HandlesTheShortestHalfLengths) {
    if (!cpuSupportsLevel(3))
        GTEST_SKIP() << "the processor lacks level 3";
    const double table[2] = {1.0, -0.0};
    double one[2] = {5.0, 6.0};
    l3::realDftSplitForward_movbe(one, 1, table);
    EXPECT_EQ(one[0], 5.0);
    EXPECT_EQ(one[1], 6.0);
    // For n = 2 the middle bin is bin 1, at doubles 2 and 3. Forward conjugates (7, 8) to (7, -8);
    // the inverse below also doubles it, giving (14, -16), and leaves out[0] at its initial 0.
    double two[4] = {5.0, 6.0, 7.0, 8.0};
    l3::realDftSplitForward_movbe(two, 2, table);
    EXPECT_EQ(two[2], 7.0);
    EXPECT_EQ(two[3], -8.0);
    double out[4] = {0, 0, 0, 0};
    const double src[4] = {5.0, 6.0, 7.0, 8.0};
    l3::realDftSplitInverse_movbe(src, out, 2, table);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 14.0);
    EXPECT_EQ(out[3], -16.0);
}

// ---------------------------------------------------------------------------
// Scale pass

using ScaleFn = int32_t (*)(double, double*, int32_t);
struct ScaleLevel {
    int level;
    const char* name;
    ScaleFn scale;
};
const ScaleLevel kScaleLevels[] = {{0, "Levels01", &l0::realDftScaleInPlace},
                                   {2, "Ssse3", &l2::realDftScaleInPlace_ssse3},
                                   {5, "Avx", &l5::realDftScaleInPlace_avx}};

class RealDftScale : public ::testing::TestWithParam<ScaleLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

TEST_P(RealDftScale, MultipliesEveryDoubleAtEveryAlignmentAndLength) {
    const ScaleFn scale = GetParam().scale;
    const std::vector<double> values = randomDoubles(80, 5);
    // These offsets cover each 8-byte position within a 32-byte block, and the lengths mix
    // multiples of 4 and 16 with neighbours that leave a remainder. One IEEE multiplication has
    // one correctly rounded result, so bit equality can be asked of each level.
    for (size_t misalign : {0, 8, 16, 24}) {
        for (int32_t n : {1, 3, 15, 16, 17, 19, 20, 35, 64, 80}) {
            GuardedDoubles buf(size_t(n), misalign);
            buf.assign(values.data());
            ASSERT_EQ(scale(0.3, buf.data(), n), kFftOk);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(buf.data()[i]), bitsOf(values[size_t(i)] * 0.3)) << misalign << " " << n << " " << i;
            EXPECT_TRUE(buf.guardsIntact());
        }
    }
    // Data off an 8-byte boundary take the one-at-a-time path with the same results.
    std::vector<uint8_t> raw(8 * 40 + 16);
    double* odd = reinterpret_cast<double*>(raw.data() + 3);
    std::memcpy(odd, values.data(), 8 * 40);
    ASSERT_EQ(scale(-1.75, odd, 40), kFftOk);
    for (int i = 0; i < 40; ++i) {
        double v;
        // The value is fetched bytewise because it does not lie on a double's natural alignment.
        std::memcpy(&v, raw.data() + 3 + 8 * i, 8);
        ASSERT_EQ(bitsOf(v), bitsOf(values[size_t(i)] * -1.75));
    }
}

TEST_P(RealDftScale, SpecialFactorsAndStatuses) {
    const ScaleFn scale = GetParam().scale;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const uint64_t payloadNan = 0x7FF8000000000ABCull;
    double odd;
    std::memcpy(&odd, &payloadNan, 8);
    // Eighteen values, so the special ones are followed by ordinary ones and the length is not a
    // multiple of 4.
    const std::vector<double> special = {inf, -inf, nan, odd,  -0.0, 2.5,  -1e300, 4.9e-324, 1.0,
                                         7.0, 8.0,  9.0, 10.0, 11.0, 12.0, 13.0,   14.0,     15.0};
    const int32_t n = int32_t(special.size());

    std::vector<double> data = special;
    EXPECT_EQ(scale(1.0, data.data(), n), kFftOk);
    EXPECT_TRUE(sameBits(data.data(), special.data(), special.size())) << "factor 1 must not touch the data";

    // A zero factor clears the data rather than multiplying: infinity or NaN times 0 would be NaN,
    // and -1e300 times 0.0 would be -0.0, yet +0.0 is expected throughout.
    for (double zero : {0.0, -0.0}) {
        data = special;
        EXPECT_EQ(scale(zero, data.data(), n), kFftOk);
        for (double v : data)
            EXPECT_EQ(bitsOf(v), bitsOf(0.0));
    }

    data = special;
    EXPECT_EQ(scale(nan, data.data(), n), kFftOk);
    for (double v : data)
        EXPECT_TRUE(std::isnan(v));

    data = special;
    // Pointer and length are both invalid here, and the null status wins, which fixes the order of
    // the two checks.
    EXPECT_EQ(scale(2.0, nullptr, 0), kFftNullPointer);
    EXPECT_EQ(scale(2.0, data.data(), 0), kFftBadLength);
    EXPECT_EQ(scale(2.0, data.data(), -5), kFftBadLength);
    EXPECT_TRUE(sameBits(data.data(), special.data(), special.size()));
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftScale, ::testing::ValuesIn(kScaleLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Work buffer

TEST(RealDftWorkBuffer, AllocatesAlignedBlocksAndRefusesSizesBelowOne) {
    // The counter is read relative to its starting value because earlier tests may have allocated.
    // Refused sizes must not move it.
    const int64_t before = fftAllocBufferCount();
    EXPECT_EQ(fftAllocBuffer(0), nullptr);
    EXPECT_EQ(fftAllocBuffer(-1), nullptr);
    EXPECT_EQ(fftAllocBufferCount(), before);
    void* block = fftAllocBuffer(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    std::memset(block, 0x5A, 100);
    EXPECT_EQ(fftAllocBufferCount(), before + 1);
    fftFreeBuffer(block);
    fftFreeBuffer(nullptr);

    // The armed failure hits the next allocation and is then used up, as the second call shows. It
    // has to be consumed within this test, or a later allocation would fail.
    failFftAllocBufferForTest(1);
    EXPECT_EQ(fftAllocBuffer(64), nullptr);
    block = fftAllocBuffer(64);
    EXPECT_NE(block, nullptr);
    fftFreeBuffer(block);
}

} // namespace
} // namespace real_dft_split_test
