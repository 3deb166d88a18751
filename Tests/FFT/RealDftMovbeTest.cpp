// The transform path of level 3 (SSSE3 with MOVBE): the radix-4 engine on
// bit-reversed input against long-double DFTs, the pair-table permutations
// against the definition, the work buffer, the large-order engine (single
// level at 2^13 points, tiled bit reversal, leaf rows, radix-4 column passes,
// recursion) against FFTW's long-double DFT and inputs with an exactly known
// transform, the large plans' layout and twiddles, the drivers of orders 0-24
// and the level-3 dispatch rows.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftMovbe.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftTables.h"

#include "RealDftDriverTestReference.h"
#include "RealDftLargeTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace real_dft_movbe_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

class Level3 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(3))
            GTEST_SKIP() << "the processor lacks level 3";
    }
};

int64_t reverseBits(int64_t i, int bits) {
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

int log2Of(int64_t n) {
    int bits = 0;
    while ((int64_t(1) << bits) < n)
        ++bits;
    return bits;
}

/// Point rev(i) of `points` takes point i.
std::vector<double> bitReversed(const std::vector<double>& z) {
    const int64_t n = int64_t(z.size() / 2);
    const int bits = log2Of(n);
    std::vector<double> out(z.size());
    for (int64_t i = 0; i < n; ++i) {
        out[size_t(2 * reverseBits(i, bits))] = z[size_t(2 * i)];
        out[size_t(2 * reverseBits(i, bits) + 1)] = z[size_t(2 * i + 1)];
    }
    return out;
}

/// The level's radix-4 twiddle table for n points, from the sine table a plan
/// of that size reads.
std::vector<double> radix4Twiddles(int64_t n) {
    const int k = log2Of(n);
    std::vector<double> table(6 * size_t(n / 4 + 1) + 8);
    if (k <= kRealDftConstSineBits) {
        l3::buildComplexTwiddles_movbe(k, table.data(), sineTable1024, kRealDftConstSineBits);
    } else {
        std::vector<double> sine(size_t(n) / 4 + 8);
        double* aligned = reinterpret_cast<double*>(alignedUp(reinterpret_cast<uint8_t*>(sine.data())));
        buildSineTable(k, aligned);
        l3::buildComplexTwiddles_movbe(k, table.data(), aligned, k);
    }
    return table;
}

std::vector<int32_t> pairTable(int64_t n) {
    std::vector<int32_t> table(size_t(n / 4 + 1) + 8);
    l3::buildBitReversePairs_movbe(log2Of(n), table.data());
    return table;
}

// ---------------------------------------------------------------------------
// Radix-4 engine

// Every n from 4 to 4096, both directions, on bit-reversed input: the DFT in
// natural order within 1e-14 of the long-double reference (FFTW above 1024
// points); n = 1 leaves its point unchanged.
TEST_F(Level3, RadixEngineMatchesTheLongDoubleDft) {
    for (int64_t n = 4; n <= 4096; n *= 2) {
        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(n));
        const std::vector<double> twiddles = radix4Twiddles(n);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
            GuardedDoubles data(size_t(2 * n), 8);
            data.fill(bitReversed(x));
            (inverse ? l3::fftComplexInverse_movbe : l3::fftComplexForward_movbe)(data.data(), int32_t(n),
                                                                                  twiddles.data());
            EXPECT_TRUE(data.guardsIntact());
            const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), inverse ? +1 : -1);
            EXPECT_LT(relativeError(data.data(), ref, x.size()), 1e-14);
        }
    }
    double one[2] = {0.25, -7.5};
    const double table[6] = {1, 0, 1, 0, 1, 0};
    l3::fftComplexForward_movbe(one, 1, table);
    l3::fftComplexInverse_movbe(one, 1, table);
    EXPECT_EQ(one[0], 0.25);
    EXPECT_EQ(one[1], -7.5);
}

// A constant input gives n at bin 0 and exact zeros elsewhere (every butterfly
// subtracts equal values); forward, the caller's bit reversal and the inverse
// give n times the input.
TEST_F(Level3, RadixEngineConstantAndRoundTrip) {
    for (int64_t n : {int64_t(8), int64_t(2048), int64_t(4096)}) {
        SCOPED_TRACE(n);
        const std::vector<double> twiddles = radix4Twiddles(n);
        std::vector<double> ones(size_t(2 * n));
        for (int64_t t = 0; t < n; ++t)
            ones[size_t(2 * t)] = 1.0;
        l3::fftComplexForward_movbe(ones.data(), int32_t(n), twiddles.data());
        EXPECT_EQ(ones[0], double(n));
        for (size_t i = 1; i < ones.size(); ++i)
            ASSERT_EQ(ones[i], 0.0) << i;

        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(40 + n));
        std::vector<double> y = bitReversed(x);
        l3::fftComplexForward_movbe(y.data(), int32_t(n), twiddles.data());
        y = bitReversed(y);
        l3::fftComplexInverse_movbe(y.data(), int32_t(n), twiddles.data());
        LongVec want = toLong(x.data(), x.size());
        for (long double& v : want)
            v *= static_cast<long double>(n);
        EXPECT_LT(relativeError(y.data(), want, x.size()), 1e-14);
    }
}

// ---------------------------------------------------------------------------
// Pair-table permutations and the work buffer

// n = 1, 2, 4 and 8 by hand; 4096 and 8192 against the definition; the copy
// leaves its source alone, the in-place form twice restores the input; every
// bit pattern survives (NaN payloads included).
TEST_F(Level3, PairPermutationsFollowTheDefinition) {
    const std::vector<std::vector<int>> orders = {{0}, {0, 1}, {0, 2, 1, 3}, {0, 4, 2, 6, 1, 5, 3, 7}};
    for (const std::vector<int>& order : orders) {
        const int64_t n = int64_t(order.size());
        const std::vector<int32_t> table = n >= 4 ? pairTable(n) : std::vector<int32_t>{0, 0};
        std::vector<double> src(size_t(2 * n)), copy(size_t(2 * n), -1.0), inPlace(size_t(2 * n));
        for (int64_t t = 0; t < n; ++t) {
            src[size_t(2 * t)] = double(t);
            src[size_t(2 * t + 1)] = -double(t);
        }
        inPlace = src;
        l3::fftBitReverseCopy_movbe(src.data(), copy.data(), n, table.data());
        l3::fftBitReverseInPlace_movbe(inPlace.data(), n, table.data());
        for (int64_t p = 0; p < n; ++p) {
            EXPECT_EQ(copy[size_t(2 * p)], order[size_t(p)]) << "n " << n << " position " << p;
            EXPECT_EQ(inPlace[size_t(2 * p)], order[size_t(p)]) << "n " << n << " position " << p;
            EXPECT_EQ(inPlace[size_t(2 * p + 1)], -double(order[size_t(p)]));
        }
    }
    for (int64_t n : {int64_t(4096), int64_t(8192)}) {
        SCOPED_TRACE(n);
        const std::vector<int32_t> table = pairTable(n);
        std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(n));
        const uint64_t payload = 0x7FF0000000000123ull; // a signalling NaN
        std::memcpy(&x[3], &payload, 8);
        const std::vector<double> want = bitReversed(x);
        GuardedDoubles src(size_t(2 * n), 8), dst(size_t(2 * n), 0);
        src.fill(x);
        l3::fftBitReverseCopy_movbe(src.data(), dst.data(), n, table.data());
        EXPECT_TRUE(sameBits(dst.data(), want.data(), want.size()));
        EXPECT_TRUE(sameBits(src.data(), x.data(), x.size())) << "source changed";
        EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact());
        l3::fftBitReverseInPlace_movbe(src.data(), n, table.data());
        EXPECT_TRUE(sameBits(src.data(), want.data(), want.size()));
        l3::fftBitReverseInPlace_movbe(src.data(), n, table.data());
        EXPECT_TRUE(sameBits(src.data(), x.data(), x.size())) << "twice is not the identity";
        EXPECT_TRUE(src.guardsIntact());
    }
}

TEST_F(Level3, WorkBufferIsAlignedCountedAndRefusesEmptySizes) {
    const int64_t before = fftAllocBufferCount();
    EXPECT_EQ(l3::fftAllocBuffer_movbe(0), nullptr);
    EXPECT_EQ(l3::fftAllocBuffer_movbe(-32), nullptr);
    EXPECT_EQ(fftAllocBufferCount(), before);
    void* block = l3::fftAllocBuffer_movbe(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(address(block) % 32, 0u);
    std::memset(block, 0x5A, 100);
    EXPECT_EQ(fftAllocBufferCount(), before + 1);
    l3::fftFreeBuffer_movbe(block);
    l3::fftFreeBuffer_movbe(nullptr);
}

// ---------------------------------------------------------------------------
// Large plans and the large-order engine

/// A level-3 plan of the real order k + 1 and a guarded 32-byte aligned work
/// buffer of its workBytes (none when the plan needs none).
struct Plan3 {
    std::vector<uint8_t> memory;
    RealDftSpec* spec = nullptr;
    std::unique_ptr<GuardedBlock> work;
    int32_t reportedWork = 0;

    Plan3(int32_t order, int32_t flag) {
        int32_t specBytes = 0, initBytes = 0;
        EXPECT_EQ(l3::realDftGetSize_movbe(order, flag, 1, &specBytes, &initBytes, &reportedWork), kFftOk);
        memory.resize(size_t(specBytes));
        std::vector<uint8_t> init(size_t(initBytes) + 1);
        EXPECT_EQ(l3::realDftInit_movbe(&spec, order, flag, 1, memory.data(), init.data()), kFftOk);
        if (spec != nullptr && spec->workBytes > 0)
            work = std::make_unique<GuardedBlock>(size_t(spec->workBytes), 0);
    }
    double* workArea() { return work ? reinterpret_cast<double*>(work->data()) : nullptr; }
    uint8_t* callersWork() { return work ? work->data() : nullptr; }
    bool workIntact() const { return !work || work->guardsIntact(); }
};

/// 2^15 points under emulation, 2^21 in the unit run, 2^26 in the long run.
int32_t highestK() {
    if (underEmulation())
        return 15;
    return longRun() ? 26 : 21;
}

using LargeFn = void (*)(const RealDftSpec*, const double*, double*, int32_t, double*);
LargeFn largeEngine(bool inverse) { return inverse ? &l3::realDftLargeInverse_movbe : &l3::realDftLargeForward_movbe; }

// k 13 (single level, no work buffer), 14 (tiles, A 4), 15 (A 6, rows of 512)
// and 18 (rows of 4096): both directions, in place, against FFTW's
// long-double DFT; the work buffer's guards survive.
TEST_F(Level3, LargeEngineMatchesTheLongDoubleDft) {
    for (int32_t k : {13, 14, 15, 18}) {
        if (k > highestK())
            continue;
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(k));
        Plan3 plan(k + 1, kRealDftNoScale);
        if (k == 13) {
            EXPECT_EQ(plan.workArea(), nullptr);
        }
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << (inverse ? " inverse" : " forward"));
            GuardedDoubles data(doubles, 8);
            data.fill(x);
            largeEngine(inverse)(plan.spec, data.data(), data.data(), k, plan.workArea());
            EXPECT_TRUE(data.guardsIntact());
            EXPECT_TRUE(plan.workIntact());
            const LongVec ref = referenceComplexDft(toLong(x.data(), doubles), inverse ? +1 : -1);
            EXPECT_LT(relativeError(data.data(), ref, doubles), 1e-14);
        }
    }
}

// Out of place gives the in-place bits and leaves the source alone: k 13 (the
// permuting pair-table copy), 14 (tile by tile from the source), 21 (one
// 2^21-point copy, then the tiles in place; not under emulation).
TEST_F(Level3, LargeEngineOutOfPlaceGivesTheInPlaceBits) {
    for (int32_t k : {13, 14, 21}) {
        if (k > highestK())
            continue;
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(300 + k));
        Plan3 plan(k + 1, kRealDftNoScale);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << (inverse ? " inverse" : " forward"));
            std::vector<double> inPlace = x;
            largeEngine(inverse)(plan.spec, inPlace.data(), inPlace.data(), k, plan.workArea());
            GuardedDoubles src(doubles, 16), dst(doubles, 8);
            src.fill(x);
            largeEngine(inverse)(plan.spec, src.data(), dst.data(), k, plan.workArea());
            EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), doubles));
            EXPECT_TRUE(sameBits(src.data(), x.data(), doubles)) << "source changed";
            EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact() && plan.workIntact());
        }
    }
}

// The recursion: k 19 (rows of 2^15 split again into 64 rows of 512) and 20
// (rows of 2^14: 16 rows of 1024), on exact tones; the long run every k from
// 19 to 26 (depth 2 from k 25).
TEST_F(Level3, LargeEngineRecursesOnExactTones) {
    for (int32_t k = 19; k <= 26; ++k) {
        if (k > highestK() || (k > 20 && !longRun()))
            continue;
        SCOPED_TRACE(::testing::Message() << "k " << k);
        const int64_t n = int64_t(1) << k;
        const std::vector<Tone> tones = {{int64_t(0x2D1B7) % n, {0.5L, -0.25L}}, {n - 1, {0.0L, 2.0L}}};
        Plan3 plan(k + 1, kRealDftNoScale);
        std::vector<double> forward(size_t(2 * n));
        writeTones(forward.data(), k, tones, +1, ExactPhases(k));
        std::vector<double> inverse = forward;
        for (size_t i = 1; i < inverse.size(); i += 2)
            inverse[i] = -inverse[i];
        std::vector<Tone> conjugated = tones;
        for (Tone& tone : conjugated)
            tone.amplitude = std::conj(tone.amplitude);
        l3::realDftLargeForward_movbe(plan.spec, forward.data(), forward.data(), k, plan.workArea());
        EXPECT_LT(toneError(forward.data(), k, tones), 1e-14) << "forward";
        l3::realDftLargeInverse_movbe(plan.spec, inverse.data(), inverse.data(), k, plan.workArea());
        EXPECT_LT(toneError(inverse.data(), k, conjugated), 1e-14) << "inverse";
        EXPECT_TRUE(plan.workIntact());
    }
}

// Each leaf row is scaled once: with the factor 1/N (a power of two) the
// result is exactly the factor times the unscaled result; forward then
// inverse unscaled gives n times the input.
TEST_F(Level3, LargeEngineScalesEachLeafOnceAndRoundTrips) {
    for (int32_t k : {13, 14, 15}) {
        if (k > highestK())
            continue;
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(400 + k));
        Plan3 plain(k + 1, kRealDftNoScale);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << (inverse ? " inverse" : " forward"));
            std::vector<double> unscaled = x;
            largeEngine(inverse)(plain.spec, unscaled.data(), unscaled.data(), k, plain.workArea());
            Plan3 scaledPlan(k + 1, inverse ? kRealDftScaleInverse : kRealDftScaleForward);
            std::vector<double> scaled = x;
            largeEngine(inverse)(scaledPlan.spec, scaled.data(), scaled.data(), k, scaledPlan.workArea());
            const double factor = scaledPlan.spec->scaleFactor;
            for (size_t i = 0; i < doubles; ++i)
                ASSERT_EQ(scaled[i], factor * unscaled[i]) << i;
        }
        std::vector<double> y = x;
        l3::realDftLargeForward_movbe(plain.spec, y.data(), y.data(), k, plain.workArea());
        l3::realDftLargeInverse_movbe(plain.spec, y.data(), y.data(), k, plain.workArea());
        LongVec want = toLong(x.data(), doubles);
        for (long double& v : want)
            v *= static_cast<long double>(int64_t(1) << k);
        EXPECT_LT(relativeError(y.data(), want, doubles), 1e-14) << "k " << k;
    }
}

// The radix-2 stages on their own: two natural-order halves of 4096 points
// (the transforms of the even and odd samples) become the 8192-point DFT.
TEST_F(Level3, RadixTwoStageCombinesTwoHalves) {
    const int64_t n = 8192;
    const std::vector<double> x = randomDoubles(size_t(2 * n), 91);
    Plan3 plan(14, kRealDftNoScale);
    ASSERT_NE(plan.spec->longTwiddleTable, nullptr);
    for (bool inverse : {false, true}) {
        const int sign = inverse ? +1 : -1;
        LongVec even(static_cast<size_t>(n)), odd(static_cast<size_t>(n));
        for (int64_t t = 0; t < n / 2; ++t) {
            for (int p = 0; p < 2; ++p) {
                even[size_t(2 * t + p)] = x[size_t(4 * t + p)];
                odd[size_t(2 * t + p)] = x[size_t(4 * t + 2 + p)];
            }
        }
        const LongVec e = referenceComplexDft(even, sign), o = referenceComplexDft(odd, sign);
        std::vector<double> data(size_t(2 * n));
        for (size_t i = 0; i < size_t(n); ++i) {
            data[i] = static_cast<double>(e[i]);
            data[size_t(n) + i] = static_cast<double>(o[i]);
        }
        (inverse ? l3::fftRadix2PassInverse_movbe : l3::fftRadix2Pass_movbe)(
            data.data(), int32_t(n), int32_t(n / 2), plan.spec->longTwiddleTable, inverse ? 0 : 1, 128);
        const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), sign);
        EXPECT_LT(relativeError(data.data(), ref, x.size()), 1e-14) << (inverse ? "inverse" : "forward");
    }
}

/// cos and -sin of 2 pi a / period in long double.
void longTrig(int64_t a, int64_t period, long double& c, long double& ms) {
    const std::complex<long double> w = ExactPhases::unit(a % period, log2Of(period));
    c = w.real();
    ms = -w.imag();
}

bool near(double got, long double want) { return std::fabs(static_cast<long double>(got) - want) <= 4e-16L; }

// Order 14 is single-level (no passTables, no work, longTwiddleTable of 2048
// pairs behind the 4096-point radix-4 table); order 15 the first blocked
// order (tiles 0, 6, 9 and 15 their own partners); order 20 recurses once:
// leaf twiddles for 2^9 points, passTables[1] for (k 15, r 9, W 16), then
// passTables[0] for (k 19, r 15, W 64), records as the column passes read them.
TEST_F(Level3, LargePlansHoldTheTablesTheEngineReads) {
    Plan3 single(14, kRealDftNoScale);
    const RealDftSpec& s = *single.spec;
    EXPECT_EQ(s.workBytes, 0);
    EXPECT_EQ(single.reportedWork, 0);
    for (double* table : s.passTables)
        EXPECT_EQ(table, nullptr);
    const uint8_t* twiddleEnd = reinterpret_cast<uint8_t*>(s.twiddleTable) + ((48 * 1025 + 31) & ~31);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s.longTwiddleTable), twiddleEnd);
    for (int64_t j = 0; j < 2048; ++j) {
        long double c, ms;
        longTrig(j, 8192, c, ms);
        ASSERT_TRUE(near(s.longTwiddleTable[2 * j], c) && near(s.longTwiddleTable[2 * j + 1], ms)) << j;
    }

    Plan3 tiled(15, kRealDftNoScale);
    EXPECT_EQ(tiled.spec->workBytes, 32768);
    int selfPartners = 0;
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(tiled.spec->bitRevTable[j], 32 * reverseBits(j, 4)) << j;
        selfPartners += tiled.spec->bitRevTable[j] == 32 * j;
    }
    EXPECT_EQ(selfPartners, 4);

    if (highestTestedOrder() < 20)
        return;
    Plan3 twoDeep(20, kRealDftNoScale);
    const RealDftSpec& t = *twoDeep.spec;
    EXPECT_EQ(t.workBytes, 32768);
    EXPECT_EQ(t.longTwiddleTable, nullptr);
    EXPECT_EQ(t.passTables[2], nullptr);
    const uint8_t* leafEnd = reinterpret_cast<uint8_t*>(t.twiddleTable) + 16 * 512;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.passTables[1]), leafEnd);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.passTables[0]), leafEnd + 16 * (int64_t(1) << 15));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.splitTableForward),
              leafEnd + 16 * (int64_t(1) << 15) + 16 * (int64_t(1) << 19));
    // Records of depth d: per column block, per pass s, per row q < 4^s and
    // column j: cos/-sin of a, 2a, 3a over 2^(r + 2s + 2), a = q 2^r + j.
    struct Depth {
        int d, r, splitBits, width;
    };
    for (const Depth& dp : {Depth{1, 9, 6, 16}, Depth{0, 15, 4, 64}}) {
        const double* rec = t.passTables[dp.d];
        const int64_t rowLength = int64_t(1) << dp.r;
        int64_t checked = 0;
        for (int64_t c = 0; c < rowLength; c += dp.width)
            for (int s2 = 0; 2 * s2 < dp.splitBits; ++s2)
                for (int64_t q = 0; q < (int64_t(1) << (2 * s2)); ++q)
                    for (int64_t j = c; j < c + dp.width; ++j, rec += 6) {
                        if ((checked++ % 97) != 0 && c != 0)
                            continue; // every record of the first block, a sample after it
                        const int64_t a = q * rowLength + j, period = int64_t(1) << (dp.r + 2 * s2 + 2);
                        for (int m = 1; m <= 3; ++m) {
                            long double cw, msw;
                            longTrig(m * a, period, cw, msw);
                            ASSERT_TRUE(near(rec[2 * (m - 1)], cw) && near(rec[2 * (m - 1) + 1], msw))
                                << "depth " << dp.d << " s " << s2 << " q " << q << " j " << j << " m " << m;
                        }
                    }
        EXPECT_LE(reinterpret_cast<const uint8_t*>(rec),
                  reinterpret_cast<const uint8_t*>(t.passTables[dp.d]) + 16 * (rowLength << dp.splitBits));
    }
}

// Orders 14 (the first large) and 27 (the last) are built; 28 is refused by
// both set-up members with every argument untouched.
TEST_F(Level3, ClassBoundariesAndOrder28) {
    EXPECT_EQ(realDftOrderClass(3, 13), RealDftOrderClass::Middle);
    EXPECT_EQ(realDftOrderClass(3, 14), RealDftOrderClass::Large);
    EXPECT_EQ(realDftOrderClass(3, 27), RealDftOrderClass::Large);
    int32_t a = 7, b = 8, c = 9;
    EXPECT_EQ(l3::realDftGetSize_movbe(27, kRealDftNoScale, 1, &a, &b, &c), kFftOk);
    EXPECT_GT(a, 0);
    a = 7, b = 8, c = 9;
    EXPECT_EQ(l3::realDftGetSize_movbe(28, kRealDftNoScale, 1, &a, &b, &c), kFftBadOrder);
    EXPECT_EQ(a + b + c, 24);
    std::vector<uint8_t> block(4096, kFill);
    RealDftSpec* spec = reinterpret_cast<RealDftSpec*>(uintptr_t(0x1000));
    EXPECT_EQ(l3::realDftInit_movbe(&spec, 28, kRealDftNoScale, 1, block.data(), block.data()), kFftBadOrder);
    EXPECT_EQ(spec, reinterpret_cast<RealDftSpec*>(uintptr_t(0x1000)));
    for (uint8_t v : block)
        ASSERT_EQ(v, kFill);
}

// ---------------------------------------------------------------------------
// Drivers

/// Orders 0-19 (under emulation 0-15): 5/6, 6/7 and 13/14 are the class
/// boundaries, 15 the first with a work buffer, 19 the first recursion.
int highestDriverOrder() { return underEmulation() ? 15 : 19; }

std::vector<int> flagsOf(int order) {
    if (order <= 14)
        return {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth};
    return {kRealDftNoScale, kRealDftScaleBoth};
}

TEST_F(Level3, DriversMatchTheReferenceForEveryOrderAndFlag) {
    for (int order = 0; order <= highestDriverOrder(); ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        const LongVec forwardRef = referencePackedSpectrum(toLong(x.data(), n));
        const LongVec inverseRef = referenceInverseReal(toLong(x.data(), n));
        for (int flag : flagsOf(order)) {
            Plan3 plan(order, flag);
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "order " << order << " flag " << flag << (inverse ? " inverse" : ""));
                GuardedDoubles data(n, 8);
                data.assign(x.data());
                ASSERT_EQ((inverse ? l3::realDftInverseEntry_movbe
                                   : l3::realDftForwardEntry_movbe)(data.data(), plan.spec, plan.callersWork()),
                          kFftOk);
                EXPECT_TRUE(data.guardsIntact());
                EXPECT_TRUE(plan.workIntact());
                LongVec want = inverse ? inverseRef : forwardRef;
                for (long double& v : want)
                    v *= expectedScale(order, flag, inverse);
                EXPECT_LT(relativeError(data.data(), want, n), 1e-14);
            }
        }
    }
}

// Out of place and at any alignment the drivers give the in-place bits and
// leave the source alone.
TEST_F(Level3, DriversOutOfPlaceGiveTheInPlaceBits) {
    for (int order : {0, 5, 6, 7, 8, 13, 14, 15}) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(90 + order));
        Plan3 plan(order, kRealDftScaleBoth);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << (inverse ? " inverse" : " forward"));
            const auto entry = inverse ? &l3::realDftInverseEntry_movbe : &l3::realDftForwardEntry_movbe;
            const auto driver = inverse ? &l3::realDftInverse_movbe : &l3::realDftForward_movbe;
            std::vector<double> inPlace = x;
            ASSERT_EQ(entry(inPlace.data(), plan.spec, plan.callersWork()), kFftOk);
            for (size_t misalign : {8, 24}) {
                GuardedDoubles src(n, 16), dst(n, misalign);
                src.assign(x.data());
                ASSERT_EQ(driver(src.data(), dst.data(), plan.spec, plan.callersWork()), kFftOk);
                EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "misalign " << misalign;
                EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source changed";
                EXPECT_TRUE(dst.guardsIntact());
            }
        }
    }
}

// With the caller's work buffer (any alignment) nothing is allocated; without
// one the driver allocates exactly when the plan needs work (large orders from
// 15) and gives the same bits; a failed allocation returns -9 with the data
// untouched.
TEST_F(Level3, DriversWorkBuffer) {
    for (int order : {7, 13, 14, 15}) {
        SCOPED_TRACE(order);
        const size_t n = size_t(1) << order;
        Plan3 plan(order, kRealDftNoScale);
        EXPECT_EQ(plan.spec->workBytes, order >= 15 ? 32768 : 0);
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        std::vector<double> expected = x;
        ASSERT_EQ(l3::realDftForwardEntry_movbe(expected.data(), plan.spec, plan.callersWork()), kFftOk);
        if (plan.reportedWork > 0) {
            for (size_t misalign : {1, 31}) {
                GuardedBlock work(size_t(plan.reportedWork), misalign);
                std::vector<double> data = x;
                const int64_t before = fftAllocBufferCount();
                brm::test::AllocCounter counter;
                ASSERT_EQ(l3::realDftForwardEntry_movbe(data.data(), plan.spec, work.data()), kFftOk);
                ASSERT_EQ(l3::realDftInverseEntry_movbe(data.data(), plan.spec, work.data()), kFftOk);
                EXPECT_EQ(counter.count(), 0u);
                EXPECT_EQ(fftAllocBufferCount(), before);
                EXPECT_TRUE(work.guardsIntact());
                for (size_t i = 0; i < n; ++i)
                    ASSERT_NEAR(data[i], double(n) * x[i], 1e-9 * double(n)) << i;
            }
        }
        for (bool inverse : {false, true}) {
            const auto entry = inverse ? &l3::realDftInverseEntry_movbe : &l3::realDftForwardEntry_movbe;
            std::vector<double> withWork = x, without = x;
            ASSERT_EQ(entry(withWork.data(), plan.spec, plan.callersWork()), kFftOk);
            const int64_t before = fftAllocBufferCount();
            brm::test::AllocCounter counter;
            ASSERT_EQ(entry(without.data(), plan.spec, nullptr), kFftOk);
            EXPECT_EQ(fftAllocBufferCount() - before, plan.spec->workBytes > 0 ? 1 : 0);
            if (plan.spec->workBytes == 0) {
                EXPECT_EQ(counter.count(), 0u);
            }
            EXPECT_TRUE(sameBits(without.data(), withWork.data(), n));
            if (plan.spec->workBytes > 0) {
                std::vector<double> data = x;
                failFftAllocBufferForTest(1);
                EXPECT_EQ(entry(data.data(), plan.spec, nullptr), kFftAllocFailed);
                failFftAllocBufferForTest(0);
                EXPECT_TRUE(sameBits(data.data(), x.data(), n));
            }
        }
    }
}

TEST_F(Level3, DriversRefuseBadArgumentsInOrder) {
    Plan3 plan(8, kRealDftNoScale);
    const std::vector<double> x = randomDoubles(256, 3);
    std::vector<double> data = x;
    alignas(32) uint8_t copy[sizeof(RealDftSpec)];
    std::memcpy(copy, plan.spec, sizeof(RealDftSpec));
    RealDftSpec* other = reinterpret_cast<RealDftSpec*>(copy);
    for (auto transform : {&l3::realDftForwardEntry_movbe, &l3::realDftInverseEntry_movbe}) {
        EXPECT_EQ(transform(data.data(), nullptr, nullptr), kFftNullPointer);
        other->specId = 0;
        EXPECT_EQ(transform(nullptr, other, nullptr), kFftNotRealPlan);
        other->specId = kRealDftSpecId;
        EXPECT_EQ(transform(nullptr, plan.spec, nullptr), kFftNullPointer);
        other->order = 28; // above the level's range: no level-3 plan has it
        EXPECT_EQ(transform(data.data(), other, nullptr), kFftBadOrder);
        other->order = 8;
    }
    EXPECT_EQ(l3::realDftForward_movbe(x.data(), nullptr, plan.spec, nullptr), kFftNullPointer);
    EXPECT_TRUE(sameBits(data.data(), x.data(), x.size()));
}

// Small cases by hand: order 0 copies (flag 4 scales by 1); order 2 on
// [1, 0, 0, 0] and [0, 1, 0, 0]; the inverse of [1, 1, 1, 0] is [4, 0, 0, 0];
// a constant input of order 14 (the single-level plan) puts N into X0.
TEST_F(Level3, DriversSmallCasesByHand) {
    Plan3 zero(0, kRealDftScaleBoth);
    double one = -3.25;
    ASSERT_EQ(l3::realDftForwardEntry_movbe(&one, zero.spec, nullptr), kFftOk);
    EXPECT_EQ(one, -3.25);
    Plan3 four(2, kRealDftNoScale);
    double impulse[4] = {1, 0, 0, 0}, shifted[4] = {0, 1, 0, 0}, spectrum[4] = {1, 1, 1, 0};
    ASSERT_EQ(l3::realDftForwardEntry_movbe(impulse, four.spec, nullptr), kFftOk);
    ASSERT_EQ(l3::realDftForwardEntry_movbe(shifted, four.spec, nullptr), kFftOk);
    ASSERT_EQ(l3::realDftInverseEntry_movbe(spectrum, four.spec, nullptr), kFftOk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(impulse[i], (std::vector<double>{1, 1, 1, 0})[size_t(i)]) << i;
        EXPECT_EQ(shifted[i], (std::vector<double>{1, -1, 0, -1})[size_t(i)]) << i;
        EXPECT_EQ(spectrum[i], (std::vector<double>{4, 0, 0, 0})[size_t(i)]) << i;
    }
    Plan3 single(14, kRealDftNoScale);
    std::vector<double> ones(size_t(1) << 14, 1.0);
    ASSERT_EQ(l3::realDftForwardEntry_movbe(ones.data(), single.spec, nullptr), kFftOk);
    EXPECT_EQ(ones[0], 16384.0);
    for (size_t i = 1; i < ones.size(); ++i)
        ASSERT_LT(std::fabs(ones[i]), 1e-10) << i;
}

// Order 24 (the unit run, the highest it runs; under emulation none; the
// long run every order from 20 to 27) on an exactly known spectrum; the
// inverse of the result is N times the input.
TEST_F(Level3, DriversLargeOrdersOfExactTones) {
    if (underEmulation())
        GTEST_SKIP() << "no order above 16 under emulation";
    for (int order = 20; order <= 27; ++order) {
        if (!longRun() && order != 24)
            continue;
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int64_t n = int64_t(1) << order;
        const std::vector<RealTone> tones = {{int64_t(0x1F3A5) % (n / 2), 1.0L, -0.5L}, {n / 2 - 1, 0.0L, 0.75L}};
        Plan3 plan(order, kRealDftNoScale);
        std::vector<double> input(static_cast<size_t>(n));
        writeRealTones(input.data(), order, 0.125L, tones, ExactPhases(order));
        std::vector<double> data = input;
        ASSERT_EQ(l3::realDftForwardEntry_movbe(data.data(), plan.spec, plan.callersWork()), kFftOk);
        EXPECT_LT(realToneError(data.data(), order, 0.125L, tones), 1e-14);
        ASSERT_EQ(l3::realDftInverseEntry_movbe(data.data(), plan.spec, plan.callersWork()), kFftOk);
        double worst = 0;
        for (int64_t t = 0; t < n; ++t)
            worst = std::max(worst, std::fabs(data[size_t(t)] - double(n) * input[size_t(t)]));
        EXPECT_LT(worst / double(n), 1e-13);
        EXPECT_TRUE(plan.workIntact());
    }
}

// ---------------------------------------------------------------------------
// Dispatch

TEST(RealDftMovbeRows, LevelThreeRowsNameTheLevelThreeMembers) {
    EXPECT_EQ(cpuDispatchTable.realDftForward[3], &l3::realDftForwardEntry_movbe);
    EXPECT_EQ(cpuDispatchTable.realDftInverse[3], &l3::realDftInverseEntry_movbe);
    EXPECT_EQ(cpuDispatchTable.realDftGetSize[3], &l3::realDftGetSize_movbe);
    EXPECT_EQ(cpuDispatchTable.realDftInit[3], &l3::realDftInit_movbe);
}

// Through the stubs at level 3: the level's size query and plan builder, then
// its transforms, for a direct, a half-size-kernel, a radix-engine, the
// single-level and a tiled large order.
TEST_F(Level3, StubsAtLevelThreeRunTheLevelThreeColumn) {
    const int32_t saved = cpuDispatchLevel();
    ASSERT_TRUE(forceCpuDispatchLevelForTest(3));
    for (int order : {5, 6, 13, 14, 15}) {
        SCOPED_TRACE(order);
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        ASSERT_EQ(realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        EXPECT_EQ(workBytes, order >= 15 ? 32768 + 32 : 0);
        GuardedBlock memory(size_t(specBytes), 7), work(size_t(workBytes), 3);
        std::vector<uint8_t> init(size_t(initBytes) + 1);
        RealDftSpec* spec = nullptr;
        ASSERT_EQ(realDftInit(&spec, order, kRealDftNoScale, 1, memory.data(), init.data()), kFftOk);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(500 + order));
        std::vector<double> data = x, direct = x;
        ASSERT_EQ(realDftForward(data.data(), spec, workBytes > 0 ? work.data() : nullptr), kFftOk);
        ASSERT_EQ(l3::realDftForwardEntry_movbe(direct.data(), spec, nullptr), kFftOk);
        EXPECT_TRUE(sameBits(data.data(), direct.data(), n));
        ASSERT_EQ(realDftInverse(data.data(), spec, workBytes > 0 ? work.data() : nullptr), kFftOk);
        LongVec want = toLong(x.data(), n);
        for (long double& v : want)
            v *= static_cast<long double>(n);
        EXPECT_LT(relativeError(data.data(), want, n), 1e-13);
        EXPECT_TRUE(memory.guardsIntact() && work.guardsIntact());
    }
    forceCpuDispatchLevelForTest(saved);
}

} // namespace
} // namespace real_dft_movbe_test
