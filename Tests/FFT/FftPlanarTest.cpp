// The planar complex transforms of levels 0/1 and 5: against the long-double
// DFT, round trips, in place and unaligned arrays for the same bits, guarded
// outputs and work buffers, bit for bit against the interleaved engines and
// block transforms where the two forms compute alike, and the two levels'
// planar engines alike from 128 to 1024 points.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftPlanar.h"
#include "FFT/RealDftRadix.h"
#include "FFT/RealDftRadixAvx.h"
#include "FFT/RealDftTables.h"

#include "ComplexEngineTestSupport.h"
#include "RealDftDriverTestReference.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace fft_planar_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using Planar = void (*)(const double*, const double*, double*, double*, int32_t, const double*, const int32_t*,
                        double*);
using PlanarBlock = void (*)(double*, double*, int64_t, const double*, double*);
using Engine = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using Block = void (*)(double*, int64_t, const double*, double*, int32_t);
using TwiddleBuilder = double* (*)(int32_t, double*, const double*, int32_t);

/// One level's planar members and their interleaved counterparts; index 0
/// forward, 1 inverse.
struct Members {
    // Besides the support check, this value tells sameAsInterleaved at which sizes equal bits are
    // due.
    int level;
    const char* name;
    TwiddleBuilder buildTwiddles;
    // Alignment of the work buffer in bytes. The tests also derive from it the offsets at which
    // they place the data arrays.
    size_t workAlign;
    // Binary logarithms of the sizes to test: 7 stands for 128 points. The two lists differ
    // because the engines and the block transforms do not cover the same sizes here.
    std::vector<int> engineKs, blockKs;
    Planar planar[2];
    PlanarBlock planarBlock[2];
    Engine engine[2];
    Block block[2];
};

// Found by GoogleTest through argument-dependent lookup, so that a failing parameter is shown by
// name instead of as raw bytes.
void PrintTo(const Members& m, std::ostream* os) { *os << m.name; }

// The order matters: SmallEnginesOfBothLevelsGiveTheSameBits takes level 0 from index 0 and level
// 5 from index 1.
const Members kLevels[] = {
    {0,
     "Level0",
     &l0::buildComplexTwiddles,
     16,
     {3, 6, 7, 8, 9, 10, 11, 12, 13, 14},
     {4, 5, 7, 10, 14},
     {&l0::fftPlanarForward, &l0::fftPlanarInverse},
     {&l0::fftPlanarBlockForward, &l0::fftPlanarBlockInverse},
     {&l0::fftComplexForward, &l0::fftComplexInverse},
     {&l0::fftComplexBlockForward, &l0::fftComplexBlockInverse}},
    {5,
     "Level5",
     &l5::buildComplexTwiddles_avx,
     32,
     {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {11, 13, 17},
     {&l5::fftPlanarForward_avx, &l5::fftPlanarInverse_avx},
     {&l5::fftPlanarBlockForward_avx, &l5::fftPlanarBlockInverse_avx},
     {&l5::fftComplexForward_avx, &l5::fftComplexInverse_avx},
     {&l5::fftComplexBlockForward_avx, &l5::fftComplexBlockInverse_avx}},
};

/// A plan's tables for 2^k points of one level.
using Tables = EngineTables;

/// Orders under emulation stop at 2^16 points.
bool tested(int k) { return !underEmulation() || k <= 16; }

// Puts re[t] at 2t and im[t] at 2t + 1, the layout of the interleaved engines, so that the results
// of both forms can be compared as one array.
std::vector<double> interleave(const double* re, const double* im, int64_t n) {
    std::vector<double> z(size_t(2 * n));
    for (int64_t t = 0; t < n; ++t) {
        z[size_t(2 * t)] = re[t];
        z[size_t(2 * t + 1)] = im[t];
    }
    return z;
}

/// Whether the interleaved engine computes the planar engine's bits: the
/// direct case and the radix-4 first passes (levels 0/1 n = 64, level 5 from
/// 2048 points).
bool sameAsInterleaved(int level, int64_t n) { return level == 0 ? (n == 8 || n == 64) : n > 1024; }

class PlanarLevels : public ::testing::TestWithParam<Members> {
protected:
    // A skip in SetUp keeps the test body from running, so no instruction of a missing level is
    // executed.
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const Members& lv() const { return GetParam(); }
};

// Every engine size: the DFT within rounding, the interleaved engine's bits
// where it computes alike, n times the input after the round trip; in place
// and on arrays off the vector alignment the same bits; the input of an
// out-of-place call unchanged; guards of outputs and work intact.
TEST_P(PlanarLevels, EngineMatchesTheReferenceInAnyPlacement) {
    for (int k : lv().engineKs) {
        if (!tested(k))
            continue;
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k, lv().buildTwiddles);
        // The seeds depend on k and differ between the two parts, so every size has its own data
        // and a failure can be repeated.
        const std::vector<double> re = randomDoubles(un, uint32_t(k)), im = randomDoubles(un, uint32_t(k + 30));
        const std::vector<double> z = interleave(re.data(), im.data(), n);
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            // The two parts lie at different offsets, in the input as in the output, so the engine
            // cannot rely on a common alignment. The work buffer stays at offset 0 and has room
            // for 2n doubles.
            GuardedDoubles inRe(un, 8), inIm(un, 0), outRe(un, 0), outIm(un, 8), work(2 * un, 0);
            inRe.assign(re.data());
            inIm.assign(im.data());
            lv().planar[inv](inRe.data(), inIm.data(), outRe.data(), outIm.data(), int32_t(n), tables.twiddles.get(),
                             tables.bitRev.data(), work.data());
            EXPECT_TRUE(outRe.guardsIntact() && outIm.guardsIntact() && work.guardsIntact());
            // Compared by bits, so even a value written back with another sign of zero would count
            // as a change.
            EXPECT_TRUE(sameBits(inRe.data(), re.data(), un) && sameBits(inIm.data(), im.data(), un))
                << "input changed";
            const std::vector<double> got = interleave(outRe.data(), outIm.data(), n);
            // The exponent's sign is -1 forward and +1 inverse. Neither direction is scaled, which
            // is why the round trip below yields n times the input.
            const LongVec ref = referenceComplexDft(toLong(z.data(), z.size()), inv ? +1 : -1);
            // The allowed error grows with the number of radix-2 stages: 2e-14 at 1024 points.
            EXPECT_LT(relativeError(got.data(), ref, got.size()), 2e-15 * k);

            std::vector<double> interleaved(z.size());
            GuardedDoubles work2(2 * un, 0);
            lv().engine[inv](z.data(), interleaved.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                             work2.data());
            // Elsewhere the two forms may round differently, so only the comparison with the
            // reference binds the planar result. Level 0 must agree at 8 and 64 points, level 5
            // from k = 11 on.
            if (sameAsInterleaved(lv().level, n)) {
                EXPECT_TRUE(sameBits(got.data(), interleaved.data(), got.size())) << "differs from the interleaved";
            }

            // Level 5 gets the offsets 0, 8 and 24, level 0 gets 0, 8 and 8 again. The imaginary
            // part is placed at workAlign less the offset, so at level 5 an offset of 8 pairs with
            // 24 and the two arrays are misaligned differently, while 0 pairs with a full 32 and
            // both are aligned.
            for (size_t offset : {size_t(0), size_t(8), lv().workAlign - 8}) {
                GuardedDoubles dataRe(un, offset), dataIm(un, lv().workAlign - offset), work3(2 * un, 0);
                dataRe.assign(re.data());
                dataIm.assign(im.data());
                // Input and output are the same arrays, so the engine has to read each value
                // before overwriting it. The expected bits are those of the out-of-place call
                // above.
                lv().planar[inv](dataRe.data(), dataIm.data(), dataRe.data(), dataIm.data(), int32_t(n),
                                 tables.twiddles.get(), tables.bitRev.data(), work3.data());
                EXPECT_TRUE(sameBits(dataRe.data(), outRe.data(), un) && sameBits(dataIm.data(), outIm.data(), un))
                    << "in place, offset " << offset;
                EXPECT_TRUE(dataRe.guardsIntact() && dataIm.guardsIntact() && work3.guardsIntact());
            }
        }
        // Forward then inverse in place: n times the input.
        std::vector<double> r = re, i = im;
        // The four extra doubles are 32 bytes, enough for rounding the start up by at most 31. An
        // address ending in 0x10 moves to 0x20, for example, and 2n doubles still fit behind it.
        std::vector<double> space(2 * un + 4);
        double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(space.data()) + 31) & ~uintptr_t(31));
        lv().planar[0](r.data(), i.data(), r.data(), i.data(), int32_t(n), tables.twiddles.get(), tables.bitRev.data(),
                       w);
        lv().planar[1](r.data(), i.data(), r.data(), i.data(), int32_t(n), tables.twiddles.get(), tables.bitRev.data(),
                       w);
        // The factor n is a power of two, so scaling the input in long double adds no rounding
        // error to the expected values.
        LongVec want = toLong(z.data(), z.size());
        for (long double& v : want)
            v *= static_cast<long double>(n);
        const std::vector<double> back = interleave(r.data(), i.data(), n);
        EXPECT_LT(relativeError(back.data(), want, back.size()), 1e-15 * k) << "round trip, n=" << n;
    }
}

// The block transforms on bit-reversed arrays give the interleaved block
// transform's bits (interleaved output), on aligned and unaligned arrays.
TEST_P(PlanarLevels, BlockTransformGivesTheInterleavedBlockBits) {
    for (int k : lv().blockKs) {
        if (!tested(k))
            continue;
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k, lv().buildTwiddles);
        const std::vector<double> z = randomDoubles(2 * un, uint32_t(60 + k));
        std::vector<double> reversedRe(un), reversedIm(un), reversed(2 * un);
        for (int64_t t = 0; t < n; ++t) {
            // Puts the input into the order the block transforms expect. With k = 4, position 1
            // (binary 0001) receives element 8 (1000).
            const int64_t from = rev(t, k);
            reversedRe[size_t(t)] = reversed[size_t(2 * t)] = z[size_t(2 * from)];
            reversedIm[size_t(t)] = reversed[size_t(2 * t + 1)] = z[size_t(2 * from + 1)];
        }
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            // The interleaved result is formed once per direction and serves all the placements
            // below.
            GuardedDoubles expected(2 * un, 0), scratch(2 * un, 0);
            expected.assign(reversed.data());
            lv().block[inv](expected.data(), n, tables.twiddles.get(), scratch.data(), 1);
            // Up to 1024 points the expected values are themselves held against the DFT. The
            // reference takes z in its natural order, because the transform undoes the reversal
            // done above.
            if (k <= 10) {
                const LongVec ref = referenceComplexDft(toLong(z.data(), z.size()), inv ? +1 : -1);
                EXPECT_LT(relativeError(expected.data(), ref, z.size()), 2e-15 * k);
            }
            for (size_t offset : {size_t(0), size_t(8), lv().workAlign - 8}) {
                // The block transform overwrites its arrays, so each placement starts from fresh
                // copies of the reversed input.
                GuardedDoubles re(un, offset), im(un, lv().workAlign - offset), work(2 * un, 0);
                re.assign(reversedRe.data());
                im.assign(reversedIm.data());
                // No bit reversal table is passed, since the data are already reversed.
                lv().planarBlock[inv](re.data(), im.data(), n, tables.twiddles.get(), work.data());
                EXPECT_TRUE(re.guardsIntact() && im.guardsIntact() && work.guardsIntact());
                const std::vector<double> got = interleave(re.data(), im.data(), n);
                EXPECT_TRUE(sameBits(got.data(), expected.data(), got.size())) << "offset " << offset;
            }
        }
    }
}

// With their buffers given, the planar engines and block transforms allocate
// nothing.
TEST_P(PlanarLevels, RoutinesAllocateNothing) {
    // Two engine sizes and one block size: k = 3, 12 and 4 for level 0, and 7, 15 and 11 for level
    // 5. None exceeds 16, so the emulation limit needs no check here.
    for (int k : {lv().engineKs.front(), lv().engineKs.back() - 2, lv().blockKs.front()}) {
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k, lv().buildTwiddles);
        std::vector<double> re = randomDoubles(un, 1), im = randomDoubles(un, 2), space(2 * un + 4);
        double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(space.data()) + 31) & ~uintptr_t(31));
        for (int inv : {0, 1}) {
            // Created after the tables and buffers, so that their allocations are not counted.
            brm::test::AllocCounter counter;
            // The order alone tells which routine runs, so the first block order must differ from
            // the two engine orders chosen above.
            if (k != lv().blockKs.front())
                lv().planar[inv](re.data(), im.data(), re.data(), im.data(), int32_t(n), tables.twiddles.get(),
                                 tables.bitRev.data(), w);
            else
                lv().planarBlock[inv](re.data(), im.data(), n, tables.twiddles.get(), w);
            EXPECT_EQ(counter.count(), 0u) << "n=" << n;
        }
    }
}

// The names give test suffixes such as Level0, so they must be distinct and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Levels, PlanarLevels, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// Levels 0/1 at n = 8 need no tables and no work buffer, in place as well,
// and give the interleaved engine's bits.
TEST(PlanarLevel0, EightPointsNeedNoTables) {
    const std::vector<double> re = randomDoubles(8, 3), im = randomDoubles(8, 4);
    const std::vector<double> z = interleave(re.data(), im.data(), 8);
    for (int inv : {0, 1}) {
        const Planar planar = inv ? &l0::fftPlanarInverse : &l0::fftPlanarForward;
        GuardedDoubles outRe(8, 8), outIm(8, 0);
        // With null for the twiddles, the bit reversal table and the work buffer, the direct case
        // has to branch off before touching any of them.
        planar(re.data(), im.data(), outRe.data(), outIm.data(), 8, nullptr, nullptr, nullptr);
        EXPECT_TRUE(outRe.guardsIntact() && outIm.guardsIntact());
        std::vector<double> interleaved(16);
        (inv ? &l0::fftComplexInverse : &l0::fftComplexForward)(z.data(), interleaved.data(), 8, nullptr, nullptr,
                                                                nullptr);
        const std::vector<double> got = interleave(outRe.data(), outIm.data(), 8);
        EXPECT_TRUE(sameBits(got.data(), interleaved.data(), 16));
        const LongVec ref = referenceComplexDft(toLong(z.data(), 16), inv ? +1 : -1);
        EXPECT_LT(relativeError(got.data(), ref, 16), 1e-15);
        // Copies, because the in-place call destroys its input and the other direction still needs
        // re and im.
        std::vector<double> r = re, i = im;
        planar(r.data(), i.data(), r.data(), i.data(), 8, nullptr, nullptr, nullptr);
        EXPECT_TRUE(sameBits(r.data(), outRe.data(), 8) && sameBits(i.data(), outIm.data(), 8)) << "in place";
    }
}

// From 128 to 1024 points the planar engines of levels 0/1 and 5 form every
// value alike: the same bits, each from its own level's tables.
TEST(PlanarLevels05, SmallEnginesOfBothLevelsGiveTheSameBits) {
    // This test is outside the PlanarLevels fixture, so it has to make the support check itself.
    if (!cpuSupportsLevel(5))
        GTEST_SKIP() << "the processor lacks level 5";
    // Starts at the smallest level 5 engine size in the list, 128 points. From 2048 points on,
    // level 5 takes other first passes, so equal bits are not expected there.
    for (int k = 7; k <= 10; ++k) {
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        // Each engine gets the tables of its own level's builder; the twiddles of one are not to
        // be handed to the other.
        const Tables t0(k, &l0::buildComplexTwiddles), t5(k, &l5::buildComplexTwiddles_avx);
        const std::vector<double> re = randomDoubles(un, uint32_t(k + 7)), im = randomDoubles(un, uint32_t(k + 8));
        std::vector<double> space(2 * un + 4);
        // Aligned to 32 bytes for level 5, which also meets the 16 that level 0 needs.
        double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(space.data()) + 31) & ~uintptr_t(31));
        for (int inv : {0, 1}) {
            std::vector<double> re0(un), im0(un), re5(un), im5(un);
            kLevels[0].planar[inv](re.data(), im.data(), re0.data(), im0.data(), int32_t(n), t0.twiddles.get(),
                                   t0.bitRev.data(), w);
            // Uses the same work buffer right after level 0, so the result must not depend on what
            // an earlier call left there.
            kLevels[1].planar[inv](re.data(), im.data(), re5.data(), im5.data(), int32_t(n), t5.twiddles.get(),
                                   t5.bitRev.data(), w);
            EXPECT_TRUE(sameBits(re0.data(), re5.data(), un) && sameBits(im0.data(), im5.data(), un))
                << "n=" << n << (inv ? " inverse" : " forward");
        }
    }
}

} // namespace
} // namespace fft_planar_test
