// The split-array engines and block cores, the column-pair transforms and the
// final radix-8 passes of levels 2 and 4: against the long-double DFT, bit for
// bit against the interleaved engines where the two forms compute alike, in
// place, unaligned and with guarded destinations; the two levels give the
// same bits.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftRadixSplitArrays.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftTables.h"

#include "ComplexEngineTestSupport.h"
#include "RealDftDriverTestReference.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace real_dft_split_arrays_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using Engine = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using Block = void (*)(double*, int64_t, const double*, double*, int32_t);
using SplitEngine = void (*)(const double*, const double*, double*, double*, int32_t, const double*, const int32_t*,
                             double*);
using SplitBlock = void (*)(double*, double*, int64_t, const double*, double*);
using ColumnPair = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using ColumnPairSplit = void (*)(const double*, const double*, double*, int64_t, const double*, const int32_t*);
using FinalPass = void (*)(const double*, double*, int64_t, int64_t, const double*);
using FinalPassSplit = void (*)(const double*, double*, double*, int64_t, int32_t, const double*);

/// One level's members; index 0 forward, 1 inverse.
struct Members {
    // Dispatch level that SetUp passes to cpuSupportsLevel before a test calls one of the pointers
    // below.
    int level;
    // Becomes the suffix of the instantiated test names, so it has to stay within letters and
    // digits, which is what GoogleTest accepts there.
    const char* name;
    // Arguments are source, destination, point count, twiddles, bit-reversal table and work
    // buffer. The tests pass a work pointer rounded up to 16 bytes.
    Engine engine[2];
    // Works in place on data already in bit-reversed order. The last argument is the layout flag,
    // and these tests pass 1, for plain interleaved output.
    Block block[2];
    SplitEngine splitEngine[2];
    SplitBlock splitBlock[2];
    // Transforms two neighbouring columns of an s-row matrix with 8 complex points per row. It
    // writes 4s doubles in units of two real parts followed by two imaginary parts.
    ColumnPair columnPair[2];
    ColumnPairSplit columnPairSplit[2];
    // Arguments are the eight column blocks, the destination, the block length s, the number of
    // positions to produce per block, and the twiddle records.
    FinalPass finalPass[2];
    FinalPassSplit finalPassSplit[2];
};

// The initialisers are positional, and the forward and inverse routines share one signature, so a
// swapped pair would still compile. Keep forward first. The cross-level test at the end also
// relies on there being two entries here, level 2 at index 0 and level 4 at index 1.
const Members kLevels[] = {
    {2,
     "Ssse3",
     {&l2::fftComplexForward_ssse3, &l2::fftComplexInverse_ssse3},
     {&l2::fftComplexBlockForward_ssse3, &l2::fftComplexBlockInverse_ssse3},
     {&l2::fftComplexForwardSplit_ssse3, &l2::fftComplexInverseSplit_ssse3},
     {&l2::fftComplexBlockForwardSplit_ssse3, &l2::fftComplexBlockInverseSplit_ssse3},
     {&l2::fftColumnPairForward_ssse3, &l2::fftColumnPairInverse_ssse3},
     {&l2::fftColumnPairForwardSplit_ssse3, &l2::fftColumnPairInverseSplit_ssse3},
     {&l2::fftRadix8FinalPassForward_ssse3, &l2::fftRadix8FinalPassInverse_ssse3},
     {&l2::fftRadix8FinalPassForwardSplit_ssse3, &l2::fftRadix8FinalPassInverseSplit_ssse3}},
    {4,
     "Sse41",
     {&l4::fftComplexForward_sse41, &l4::fftComplexInverse_sse41},
     {&l4::fftComplexBlockForward_sse41, &l4::fftComplexBlockInverse_sse41},
     {&l4::fftComplexForwardSplit_sse41, &l4::fftComplexInverseSplit_sse41},
     {&l4::fftComplexBlockForwardSplit_sse41, &l4::fftComplexBlockInverseSplit_sse41},
     {&l4::fftColumnPairForward_sse41, &l4::fftColumnPairInverse_sse41},
     {&l4::fftColumnPairForwardSplit_sse41, &l4::fftColumnPairInverseSplit_sse41},
     {&l4::fftRadix8FinalPassForward_sse41, &l4::fftRadix8FinalPassInverse_sse41},
     {&l4::fftRadix8FinalPassForwardSplit_sse41, &l4::fftRadix8FinalPassInverseSplit_sse41}},
};

// GoogleTest finds this overload through the argument's namespace and prints the level name in
// place of a dump of the struct's bytes.
void PrintTo(const Members& m, std::ostream* os) { *os << m.name; }

/// The engines' tables for 2^k points, as a level-2 or level-4 plan holds them.
struct Tables : EngineTables {
    // Kept beside the base tables because finalRecords needs the point count to find its offset.
    int64_t n;

    // The level-2 builder fills the twiddles for both levels, so differing results between levels
    // cannot come from differing tables.
    explicit Tables(int k) : EngineTables(k, &l2::buildComplexTwiddles_ssse3), n(int64_t(1) << k) {}
    /// The final radix-8 pass's records: the table's last 112 s bytes in use
    /// (16 (n - R1) bytes in all, R1 the first radix).
    const double* finalRecords() const {
        // The table holds 2 (n - R1) doubles and the final pass owns the last 14 (n / 8). For n =
        // 128, R1 is 4, so the records start at 248 - 224 = 24 doubles. For n = 512, R1 is 8 and
        // they start at 1008 - 896 = 112. The formula needs a plan that ends in a radix-8 pass: n
        // = 16 would give 24 - 28 = -4. The callers here use n of 128 and above.
        const int64_t r1 = (n == 16 || n == 32 || n == 128 || n == 256 || n == 1024) ? 4 : 8;
        return twiddles.get() + 2 * (n - r1) - 14 * (n / 8);
    }
};

/// Whether the engine's first pass is radix 4 (the split forms then give the
/// interleaved forms' bits).
bool radix4First(int64_t n) { return n == 16 || n == 32 || n == 128 || n == 256 || n == 1024; }

// Upper end of the size loops, 65536 points. The split engine test runs the long-double reference
// at each size up to this one, so a higher value adds to its running time as well as its memory.
int highestK() { return 16; }

// Joins split arrays into re, im order so that one sameBits or relativeError call can judge both
// parts against interleaved data.
std::vector<double> interleave(const double* re, const double* im, int64_t n) {
    std::vector<double> z(size_t(2 * n));
    for (int64_t t = 0; t < n; ++t) {
        z[size_t(2 * t)] = re[t];
        z[size_t(2 * t + 1)] = im[t];
    }
    return z;
}

class SplitArrays : public ::testing::TestWithParam<Members> {
protected:
    // A skip raised in SetUp keeps the test body from running, so no instruction of an unsupported
    // level is executed.
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const Members& lv() const { return GetParam(); }
};

// The split engine against the long-double DFT and against the interleaved
// engine: bit for bit where the first pass is radix 4 (and n = 8), within
// rounding otherwise; in place and with every array 8 bytes off a 16-byte
// boundary the same bits; guards intact; the inverse of the forward is n x.
TEST_P(SplitArrays, SplitEngineMatchesTheReferenceAndTheInterleavedEngine) {
    // Starts at 8 points, a special size for the split engine: it is called there without a work
    // buffer, and further down without tables too.
    for (int k = 3; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k);
        // With k from 3 to 16 the seeds are 13 to 26 and 43 to 56, so no two arrays in this test
        // share a seed.
        const std::vector<double> re = randomDoubles(un, uint32_t(10 + k)), im = randomDoubles(un, uint32_t(40 + k));
        const std::vector<double> z = interleave(re.data(), im.data(), n);
        std::vector<double> roundRe, roundIm;
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            GuardedDoubles outRe(un, 0), outIm(un, 0), work(un * 2, 0);
            // The guarded work buffer has exactly 2n doubles, so a larger need would show up in
            // the guards. At n = 8 a null pointer takes its place.
            lv().splitEngine[inv](re.data(), im.data(), outRe.data(), outIm.data(), int32_t(n), tables.twiddles.get(),
                                  tables.bitRev.data(), n == 8 ? nullptr : work.data());
            EXPECT_TRUE(outRe.guardsIntact() && outIm.guardsIntact() && work.guardsIntact());
            const std::vector<double> got = interleave(outRe.data(), outIm.data(), n);
            // The reference takes the sign of the exponent, -1 forward and +1 inverse. Neither
            // direction is scaled, which is why the round trip below expects n times the input.
            const LongVec ref = referenceComplexDft(toLong(z.data(), z.size()), inv ? +1 : -1);
            // The allowance grows with k, since a longer transform accumulates rounding over more
            // passes. At k = 10 it is 2e-14.
            EXPECT_LT(relativeError(got.data(), ref, got.size()), 2e-15 * k);

            std::vector<double> interleaved(z.size()), space(z.size() + 2);
            // Rounds up to the next 16-byte boundary. The shift is at most 15 bytes, so the two
            // spare doubles in space keep the full 2n doubles available behind w.
            double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(space.data()) + 15) & ~uintptr_t(15));
            lv().engine[inv](z.data(), interleaved.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
            // Sizes such as 16 and 128 must agree to the last bit. At 64 or 512 the first pass is
            // radix 8 and the two forms may round differently, so only closeness is required.
            if (n == 8 || radix4First(n)) {
                EXPECT_TRUE(sameBits(got.data(), interleaved.data(), got.size())) << "differs from the interleaved";
            } else {
                EXPECT_LT(relativeError(got.data(), toLong(interleaved.data(), got.size()), got.size()), 1e-15 * k);
            }

            // In place on arrays 8 bytes off a 16-byte boundary, and out of
            // place from aligned into unaligned arrays: the same bits.
            GuardedDoubles dataRe(un, 8), dataIm(un, 24), work2(un * 2, 0);
            // The engine overwrites these arrays, so it gets copies. The originals in re and im
            // are needed again for the out-of-place call below.
            dataRe.assign(re.data());
            dataIm.assign(im.data());
            // Source and destination are the same pair of arrays. At n = 8 the tables are null as
            // well as the work buffer, which shows that the 8-point case depends on none of them.
            lv().splitEngine[inv](dataRe.data(), dataIm.data(), dataRe.data(), dataIm.data(), int32_t(n),
                                  n == 8 ? nullptr : tables.twiddles.get(), n == 8 ? nullptr : tables.bitRev.data(),
                                  n == 8 ? nullptr : work2.data());
            EXPECT_TRUE(sameBits(dataRe.data(), outRe.data(), un) && sameBits(dataIm.data(), outIm.data(), un))
                << "in place, unaligned";
            EXPECT_TRUE(dataRe.guardsIntact() && dataIm.guardsIntact() && work2.guardsIntact());
            // Both sources and the real destination are 8 bytes off a 16-byte boundary, while the
            // imaginary destination is aligned. An engine that judged alignment from one pointer
            // and applied it to the rest would fail here.
            GuardedDoubles srcRe(un, 8), srcIm(un, 8), oddRe(un, 8), oddIm(un, 0);
            srcRe.assign(re.data());
            srcIm.assign(im.data());
            lv().splitEngine[inv](srcRe.data(), srcIm.data(), oddRe.data(), oddIm.data(), int32_t(n),
                                  tables.twiddles.get(), tables.bitRev.data(), work2.data());
            EXPECT_TRUE(sameBits(oddRe.data(), outRe.data(), un) && sameBits(oddIm.data(), outIm.data(), un))
                << "unaligned out of place";
            // Out of place, the source must not double as scratch space, so it is compared with
            // the original values after the call.
            EXPECT_TRUE(sameBits(srcRe.data(), re.data(), un) && sameBits(srcIm.data(), im.data(), un))
                << "source changed";
            // The round trip runs once, in the forward iteration, because it starts from the
            // forward output. The inverse iteration ends at the continue.
            if (inv == 0) {
                roundRe = outRe.contents();
                roundIm = outIm.contents();
            } else {
                continue;
            }
            // Called through index 1 whatever inv is, and in place, so the forward spectrum is
            // replaced by n times the original signal.
            lv().splitEngine[1](roundRe.data(), roundIm.data(), roundRe.data(), roundIm.data(), int32_t(n),
                                tables.twiddles.get(), tables.bitRev.data(), work2.data());
            LongVec want = toLong(z.data(), z.size());
            for (long double& v : want)
                v *= static_cast<long double>(n);
            const std::vector<double> back = interleave(roundRe.data(), roundIm.data(), n);
            EXPECT_LT(relativeError(back.data(), want, back.size()), 1e-15 * k) << "round trip";
        }
    }
}

// An impulse at point 0 gives real parts all one and imaginary parts all zero.
TEST_P(SplitArrays, ImpulseGivesAllOnes) {
    // Covers the 8-point special case, a radix-4 first pass at 16 points, and radix-8 first passes
    // at 64 and 2048.
    for (int k : {3, 4, 6, 11}) {
        const int64_t n = int64_t(1) << k;
        const Tables tables(k);
        std::vector<double> re(size_t(n), 0.0), im(size_t(n), 0.0), work(size_t(2 * n) + 2);
        re[0] = 1.0;
        double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 15) & ~uintptr_t(15));
        for (int inv : {0, 1}) {
            std::vector<double> outRe(static_cast<size_t>(n)), outIm(static_cast<size_t>(n));
            lv().splitEngine[inv](re.data(), im.data(), outRe.data(), outIm.data(), int32_t(n), tables.twiddles.get(),
                                  tables.bitRev.data(), w);
            for (int64_t t = 0; t < n; ++t) {
                // Exact equality is fair here. The impulse meets only unit twiddles on its way
                // through the passes and is otherwise added to zeros, so nothing is rounded. The
                // comparison is by value, so a negative zero in the imaginary part would also
                // pass.
                ASSERT_EQ(outRe[size_t(t)], 1.0) << "n=" << n << " t=" << t;
                ASSERT_EQ(outIm[size_t(t)], 0.0) << "n=" << n << " t=" << t;
            }
        }
    }
}

// The split block core on bit-reversed arrays gives the bits of the
// interleaved block core with layout flag 1, also on unaligned arrays.
TEST_P(SplitArrays, SplitBlockCoreGivesTheInterleavedBlockCoreBits) {
    for (int k = 4; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k);
        const std::vector<double> z = randomDoubles(2 * un, uint32_t(70 + k));
        std::vector<double> reversedRe(un), reversedIm(un), reversed(2 * un);
        for (int64_t t = 0; t < n; ++t) {
            // Index t with its k bits in reverse order. For k = 4, t = 1 takes point 8 and t = 3
            // takes point 12.
            const int64_t from = rev(t, k);
            // One chained assignment fills the split and the interleaved input, so both cores
            // start from identical values.
            reversedRe[size_t(t)] = reversed[size_t(2 * t)] = z[size_t(2 * from)];
            reversedIm[size_t(t)] = reversed[size_t(2 * t + 1)] = z[size_t(2 * from + 1)];
        }
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            std::vector<double> expected = reversed;
            // The core works in place, so it runs on a copy and leaves reversed for the other
            // direction. With layout flag 1 it is called without a work buffer.
            lv().block[inv](expected.data(), n, tables.twiddles.get(), nullptr, 1);
            // Up to 1024 points the interleaved core is itself checked against the DFT. Above that
            // the two cores are only compared with each other.
            if (k <= 10) {
                const LongVec ref = referenceComplexDft(toLong(z.data(), z.size()), inv ? +1 : -1);
                EXPECT_LT(relativeError(expected.data(), ref, z.size()), 2e-15 * k);
            }
            for (size_t misalign : {0, 8}) {
                // The offsets are 0 and 16 in the first round, so both arrays are aligned, and 8
                // and 8 in the second, so neither is. The core works in place, hence fresh copies
                // each time.
                GuardedDoubles re(un, misalign), im(un, 16 - misalign), work(2 * un, 0);
                re.assign(reversedRe.data());
                im.assign(reversedIm.data());
                lv().splitBlock[inv](re.data(), im.data(), n, tables.twiddles.get(), work.data());
                EXPECT_TRUE(re.guardsIntact() && im.guardsIntact() && work.guardsIntact());
                const std::vector<double> got = interleave(re.data(), im.data(), n);
                EXPECT_TRUE(sameBits(got.data(), expected.data(), got.size())) << "misalign " << misalign;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Column pairs and the final radix-8 pass

/// The 8s-point transform through four column pairs and one final pass, from
/// interleaved or split input to interleaved and split output.
struct Composed {
    // With n = 8s, interleaved holds 2n doubles and the split arrays n each. All come from the
    // same intermediate blocks.
    std::vector<double> interleaved, splitRe, splitIm;
};

// Treats x as s rows of 8 complex points. Each column pair transforms two columns into its quarter
// of t, and both forms of the final pass then combine the eight blocks. columnTables must be built
// for s points, while finalTwiddles must come from a table for 8s points.
Composed compose(const Members& lv, int inv, bool splitInput, const std::vector<double>& x, int64_t s,
                 const Tables& columnTables, const double* finalTwiddles) {
    const int64_t n = 8 * s;
    const size_t un = size_t(n);
    GuardedDoubles t(2 * un, 0), work(4 * size_t(s), 0);
    std::vector<double> re(un), im(un);
    // The split rows are taken from x itself, so the two input forms differ in layout and not in
    // value.
    for (size_t i = 0; i < un; ++i) {
        re[i] = x[2 * i];
        im[i] = x[2 * i + 1];
    }
    // Pair c covers columns 2c and 2c + 1. That is an offset of 4c doubles in interleaved rows but
    // 2c in each split array. Its result fills 4s doubles from 4cs on: for s = 16, pair 3 writes
    // doubles 192 to 255 of 256.
    for (int c = 0; c < 4; ++c) {
        if (splitInput)
            lv.columnPairSplit[inv](re.data() + 2 * c, im.data() + 2 * c, t.data() + 4 * c * s, s,
                                    columnTables.twiddles.get(), columnTables.bitRev.data());
        else
            lv.columnPair[inv](x.data() + 4 * c, t.data() + 4 * c * s, s, columnTables.twiddles.get(),
                               columnTables.bitRev.data(), work.data());
    }
    EXPECT_TRUE(t.guardsIntact() && work.guardsIntact());
    Composed out;
    // The interleaved and real destinations are 8 bytes off alignment and the imaginary one is
    // aligned, so the final passes are also exercised on mixed destinations.
    GuardedDoubles dst(2 * un, 8), dstRe(un, 8), dstIm(un, 0);
    // The second s is the count of positions per block, so the whole of each block is produced.
    lv.finalPass[inv](t.data(), dst.data(), s, s, finalTwiddles);
    lv.finalPassSplit[inv](t.data(), dstRe.data(), dstIm.data(), s, int32_t(s), finalTwiddles);
    EXPECT_TRUE(dst.guardsIntact() && dstRe.guardsIntact() && dstIm.guardsIntact());
    out.interleaved = dst.contents();
    out.splitRe = dstRe.contents();
    out.splitIm = dstIm.contents();
    return out;
}

// Four column pairs and the final pass give the 8s-point DFT for s = 16 to
// 256, forward and inverse, from interleaved and from split rows, into
// interleaved and split results. Interleaved and split rows give the same
// bits where the column transforms' first pass is radix 4.
TEST_P(SplitArrays, ColumnPairsAndFinalPassComposeTheTransform) {
    for (int ks = 4; ks <= 8; ++ks) {
        const int64_t s = int64_t(1) << ks, n = 8 * s;
        // The column transforms need the tables for s points, and the final pass needs the last
        // records of the table for 8s points.
        const Tables columnTables(ks), fullTables(ks + 3);
        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(90 + ks));
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "s=" << s << (inv ? " inverse" : " forward"));
            const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), inv ? +1 : -1);
            const Composed a = compose(lv(), inv, false, x, s, columnTables, fullTables.finalRecords());
            const Composed b = compose(lv(), inv, true, x, s, columnTables, fullTables.finalRecords());
            for (const Composed* c : {&a, &b}) {
                EXPECT_LT(relativeError(c->interleaved.data(), ref, x.size()), 2e-15 * (ks + 3));
                const std::vector<double> split = interleave(c->splitRe.data(), c->splitIm.data(), n);
                // Both final passes read the same blocks, so their results must agree bit for bit
                // at every s.
                EXPECT_TRUE(sameBits(split.data(), c->interleaved.data(), x.size())) << "split result";
            }
            // Holds for s = 16, 32, 128 and 256. At s = 64 the column transforms begin with radix
            // 8, and the two row forms are each held only to the DFT tolerance.
            if (radix4First(s)) {
                EXPECT_TRUE(sameBits(a.interleaved.data(), b.interleaved.data(), x.size())) << "split rows";
            }
        }
    }
}

// A column pair reads only points 0 and 1 of each row (the rest may be NaN);
// an aligned destination is the scratch (work may be null), an unaligned one
// sends the passes through the work buffer for the same bits; split rows 8
// bytes off a 16-byte boundary give the same bits as aligned ones.
TEST_P(SplitArrays, ColumnPairReadsTwoColumnsAndAnyAlignment) {
    for (int ks : {4, 6, 10}) {
        const int64_t s = int64_t(1) << ks;
        const Tables tables(ks);
        const std::vector<double> x = randomDoubles(size_t(16 * s), uint32_t(120 + ks));
        // A NaN that enters the arithmetic spreads into the result, so a pair that used any of the
        // other six columns would no longer match the bits of the plain run.
        std::vector<double> onlyTwo(x.size(), std::numeric_limits<double>::quiet_NaN());
        for (int64_t j = 0; j < s; ++j)
            std::memcpy(&onlyTwo[size_t(16 * j)], &x[size_t(16 * j)], 32);
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "s=" << s << (inv ? " inverse" : " forward"));
            GuardedDoubles aligned(4 * size_t(s), 0);
            // This result is the reference for the variants below. The destination is aligned and
            // can serve as scratch, so a null work pointer is allowed.
            lv().columnPair[inv](x.data(), aligned.data(), s, tables.twiddles.get(), tables.bitRev.data(), nullptr);
            GuardedDoubles fromTwo(4 * size_t(s), 0);
            lv().columnPair[inv](onlyTwo.data(), fromTwo.data(), s, tables.twiddles.get(), tables.bitRev.data(),
                                 nullptr);
            EXPECT_TRUE(sameBits(fromTwo.data(), aligned.data(), 4 * size_t(s))) << "other columns read";
            GuardedDoubles work(4 * size_t(s), 0);
            GuardedDoubles shifted(4 * size_t(s), 0);
            // The spare double lets the rows start one element later, which moves them by 8 bytes
            // without changing a value.
            std::vector<double> moved(x.size() + 1);
            std::memcpy(moved.data() + 1, x.data(), x.size() * sizeof(double));
            lv().columnPair[inv](moved.data() + 1, shifted.data(), s, tables.twiddles.get(), tables.bitRev.data(),
                                 nullptr);
            EXPECT_TRUE(sameBits(shifted.data(), aligned.data(), 4 * size_t(s))) << "unaligned source";
            GuardedDoubles odd2(4 * size_t(s), 8);
            // The one call in this test that needs the work buffer: its destination is 8 bytes
            // off, so the passes run in work instead.
            lv().columnPair[inv](x.data(), odd2.data(), s, tables.twiddles.get(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(sameBits(odd2.data(), aligned.data(), 4 * size_t(s))) << "unaligned destination";
            EXPECT_TRUE(aligned.guardsIntact() && odd2.guardsIntact() && work.guardsIntact());

            // Column 0 of the result is the s-point DFT of point 0 of each row.
            std::vector<double> column(size_t(2 * s));
            // Rows are 8 complex points, or 16 doubles, apart, so this gathers point 0 of each
            // row.
            for (int64_t j = 0; j < s; ++j) {
                column[size_t(2 * j)] = x[size_t(16 * j)];
                column[size_t(2 * j + 1)] = x[size_t(16 * j + 1)];
            }
            const LongVec ref = referenceComplexDft(toLong(column.data(), column.size()), inv ? +1 : -1);
            std::vector<double> got(column.size());
            for (int64_t p = 0; p < s; ++p) {
                // Undoes the paired layout for column 0, which fills the first half of the result.
                // For p = 5 the unit starts at double 8, with the real part at 9 and the imaginary
                // part at 11.
                const double* unit = aligned.data() + 4 * (p / 2);
                got[size_t(2 * p)] = unit[p % 2];
                got[size_t(2 * p + 1)] = unit[2 + p % 2];
            }
            EXPECT_LT(relativeError(got.data(), ref, got.size()), 2e-15 * ks) << "column 0";

            // Split rows: aligned and 8 bytes off give the same bits.
            std::vector<double> re(size_t(8 * s) + 1), im(size_t(8 * s) + 1);
            // Real parts are stored one element late and imaginary parts are not. Passing
            // re.data() + 1 with im.data() therefore misaligns one input relative to the other,
            // and reAligned supplies the same values without the shift.
            for (size_t i = 0; i < size_t(8 * s); ++i) {
                re[i + 1] = x[2 * i];
                im[i] = x[2 * i + 1];
            }
            std::vector<double> reAligned(re.begin() + 1, re.end());
            GuardedDoubles splitA(4 * size_t(s), 0), splitB(4 * size_t(s), 0);
            lv().columnPairSplit[inv](reAligned.data(), im.data(), splitA.data(), s, tables.twiddles.get(),
                                      tables.bitRev.data());
            lv().columnPairSplit[inv](re.data() + 1, im.data(), splitB.data(), s, tables.twiddles.get(),
                                      tables.bitRev.data());
            EXPECT_TRUE(sameBits(splitA.data(), splitB.data(), 4 * size_t(s))) << "unaligned split rows";
            EXPECT_TRUE(splitA.guardsIntact() && splitB.guardsIntact());
        }
    }
}

// s = 2: eight 2-point transforms combine into the 16-point DFT, with final
// records computed here in long double. count = 5 writes positions 0 .. 5 of
// every block and nothing else; counts 0 and 1 write positions 0 and 1; out
// equal to in gives the same bits.
TEST_P(SplitArrays, FinalPassCountsInPlaceAndTwoPointBlocks) {
    {
        const int64_t s = 2, n = 16;
        const std::vector<double> x = randomDoubles(32, 7);
        // Block q: the 2-point DFT of x[q], x[8 + q], as one paired unit.
        std::vector<double> blocks(32), records(28);
        for (int q = 0; q < 8; ++q) {
            // With 16 points in rows of 8, column q holds points q and 8 + q. A 2-point DFT is a
            // sum and a difference in either direction, so one set of blocks serves forward and
            // inverse.
            const double ar = x[size_t(2 * q)], ai = x[size_t(2 * q + 1)];
            const double br = x[size_t(2 * (8 + q))], bi = x[size_t(2 * (8 + q) + 1)];
            double* unit = blocks.data() + 4 * q;
            unit[0] = ar + br;
            unit[1] = ar - br;
            unit[2] = ai + bi;
            unit[3] = ai - bi;
        }
        const long double twoPi = 2.0L * std::acos(-1.0L);
        for (int h = 1; h <= 7; ++h)
            for (int p = 0; p < 2; ++p) {
                // Record h takes four doubles: cosines for p = 0 and 1, then negated sines for p =
                // 0 and 1. For h = 2, p = 1 the angle is a quarter of pi, so element 5 is about
                // 0.7071 and element 7 about -0.7071. The inverse pass is given these same forward
                // factors.
                records[size_t(4 * (h - 1) + p)] = double(std::cos(twoPi * h * p / n));
                records[size_t(4 * (h - 1) + 2 + p)] = double(-std::sin(twoPi * h * p / n));
            }
        for (int inv : {0, 1}) {
            GuardedDoubles in(32, 0), out(32, 8), re(16, 0), im(16, 8);
            in.assign(blocks.data());
            lv().finalPass[inv](in.data(), out.data(), s, s, records.data());
            lv().finalPassSplit[inv](in.data(), re.data(), im.data(), s, int32_t(s), records.data());
            const LongVec ref = referenceComplexDft(toLong(x.data(), 32), inv ? +1 : -1);
            EXPECT_LT(relativeError(out.data(), ref, 32), 1e-15) << (inv ? "inverse" : "forward");
            const std::vector<double> split = interleave(re.data(), im.data(), n);
            EXPECT_TRUE(sameBits(split.data(), out.data(), 32));
            EXPECT_TRUE(in.guardsIntact() && out.guardsIntact() && re.guardsIntact() && im.guardsIntact());
        }
    }

    const int64_t s = 64, n = 8 * s;
    const Tables tables(9);
    // Arbitrary values will do in place of real column results, since this part compares runs of
    // the pass with one another and not with a DFT.
    const std::vector<double> blocks = randomDoubles(size_t(2 * n), 77);
    for (int inv : {0, 1}) {
        SCOPED_TRACE(inv ? "inverse" : "forward");
        GuardedDoubles in(size_t(2 * n), 0), full(size_t(2 * n), 0);
        in.assign(blocks.data());
        lv().finalPass[inv](in.data(), full.data(), s, s, tables.finalRecords());

        GuardedDoubles same(size_t(2 * n), 0);
        same.assign(blocks.data());
        // Source and destination coincide, so each butterfly must load all its inputs before it
        // stores over them.
        lv().finalPass[inv](same.data(), same.data(), s, s, tables.finalRecords());
        EXPECT_TRUE(sameBits(same.data(), full.data(), size_t(2 * n))) << "out = in";

        for (int64_t count : {5, 1, 0}) {
            // Positions are written in pairs and at least one pair is written: a count of 5
            // becomes 6, and counts of 1 and 0 become 2. The expression covers just the counts in
            // this loop, so a new count needs its own value here.
            const int64_t written = count <= 2 ? 2 : 6;
            const double mark = -1234.5;
            const std::vector<double> marks(size_t(2 * n), mark);
            GuardedDoubles part(size_t(2 * n), 8), re(size_t(n), 0), im(size_t(n), 0);
            part.assign(marks.data());
            re.assign(marks.data());
            im.assign(marks.data());
            lv().finalPass[inv](in.data(), part.data(), s, count, tables.finalRecords());
            lv().finalPassSplit[inv](in.data(), re.data(), im.data(), s, int32_t(count), tables.finalRecords());
            EXPECT_TRUE(part.guardsIntact() && re.guardsIntact() && im.guardsIntact());
            for (int64_t k = 0; k < n; ++k) {
                // Output point k lies at position k % s of its block. With s = 64 and count 5,
                // point 69 is at position 5 and is written, while point 70 is at position 6 and
                // must keep the mark.
                const bool inRange = k % s < written;
                const double* got = part.data() + 2 * k;
                const double* want = full.data() + 2 * k;
                if (inRange) {
                    ASSERT_TRUE(sameBits(got, want, 2)) << "count " << count << " point " << k;
                    ASSERT_TRUE(re.data()[k] == want[0] && im.data()[k] == want[1]) << "split, point " << k;
                } else {
                    ASSERT_TRUE(got[0] == mark && got[1] == mark) << "count " << count << " wrote point " << k;
                    ASSERT_TRUE(re.data()[k] == mark && im.data()[k] == mark) << "split wrote point " << k;
                }
            }
        }
    }
}

// With their buffers given, none of the routines allocates.
TEST_P(SplitArrays, RoutinesAllocateNothing) {
    const int k = 9;
    const int64_t n = int64_t(1) << k;
    const size_t un = size_t(n);
    const Tables tables(k), full(k + 3);
    const std::vector<double> rows = randomDoubles(16 * un, 5);
    // The column pairs step through rows of 8 points, so re and im hold 8n values although the
    // split engine uses the first n. The extra double in pair makes room for the shifted
    // destination below.
    std::vector<double> re = randomDoubles(8 * un, 6), im = randomDoubles(8 * un, 7), space(4 * un + 2), outRe(8 * un),
                        outIm(8 * un), pair(16 * un + 1), out(16 * un);
    // The space behind w is sized for the largest user, a column pair with its 4n doubles of work.
    // The split engine needs 2n.
    double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(space.data()) + 15) & ~uintptr_t(15));
    for (int inv : {0, 1}) {
        // Built after the tables and vectors, so that their own allocations stay outside the
        // counted stretch.
        brm::test::AllocCounter counter;
        lv().splitEngine[inv](re.data(), im.data(), outRe.data(), outIm.data(), int32_t(n), tables.twiddles.get(),
                              tables.bitRev.data(), w);
        lv().splitBlock[inv](outRe.data(), outIm.data(), n, tables.twiddles.get(), w);
        // The destination is shifted by one double so that the pair takes the route through the
        // work buffer, which is the one that could be tempted to allocate.
        for (int c = 0; c < 4; ++c)
            lv().columnPair[inv](rows.data() + 4 * c, pair.data() + 4 * c * n + 1, n, tables.twiddles.get(),
                                 tables.bitRev.data(), w);
        // Overwrites pair from its unshifted start, and these are the blocks the final passes
        // below read.
        for (int c = 0; c < 4; ++c)
            lv().columnPairSplit[inv](re.data() + 2 * c, im.data() + 2 * c, pair.data() + 4 * c * n, n,
                                      tables.twiddles.get(), tables.bitRev.data());
        lv().finalPass[inv](pair.data(), out.data(), n, n, full.finalRecords());
        lv().finalPassSplit[inv](pair.data(), outRe.data(), outIm.data(), n, int32_t(n), full.finalRecords());
        EXPECT_EQ(counter.count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SplitArrays, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// Level 2 and level 4 compile one algorithm: every routine gives the same bits.
TEST(SplitArraysLevels, SsseThreeAndSseFourOneGiveTheSameBits) {
    // One check is enough, as a processor with SSE4.1 also has SSSE3.
    if (!cpuSupportsLevel(4))
        GTEST_SKIP() << "the processor lacks level 4";
    // 16 points start with a radix-4 pass, the other three sizes with radix 8. The final pass runs
    // on 8n points, from 128 to 16384.
    for (int k : {4, 6, 9, 11}) {
        const int64_t n = int64_t(1) << k;
        const size_t un = size_t(n);
        const Tables tables(k), full(k + 3);
        const std::vector<double> re = randomDoubles(un * 8, uint32_t(k)), im = randomDoubles(un * 8, uint32_t(k + 50));
        const std::vector<double> rows = interleave(re.data(), im.data(), 8 * n);
        for (int inv : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            std::vector<double> out[2];
            for (int l = 0; l < 2; ++l) {
                const Members& m = kLevels[l];
                // The vectors start out zeroed. That matters for pair, whose first element is
                // skipped by the shifted destination and must still compare equal between the
                // levels.
                std::vector<double> work(4 * un + 2), a(un), b(un), c(un), d(un), pair(4 * un + 1), pairSplit(4 * un),
                    fin(16 * un), finRe(8 * un), finIm(8 * un);
                double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 15) & ~uintptr_t(15));
                m.splitEngine[inv](re.data(), im.data(), a.data(), b.data(), int32_t(n), tables.twiddles.get(),
                                   tables.bitRev.data(), w);
                // The block core gets values in natural order here. Its output is then no
                // meaningful spectrum, but the levels need only agree on the same input.
                c.assign(re.begin(), re.begin() + long(n));
                d.assign(im.begin(), im.begin() + long(n));
                m.splitBlock[inv](c.data(), d.data(), n, tables.twiddles.get(), w);
                m.columnPair[inv](rows.data(), pair.data() + 1, n, tables.twiddles.get(), tables.bitRev.data(), w);
                m.columnPairSplit[inv](re.data(), im.data(), pairSplit.data(), n, tables.twiddles.get(),
                                       tables.bitRev.data());
                // The seed depends on k and not on the level, so both levels receive the same
                // blocks.
                std::vector<double> blocks = randomDoubles(16 * un, uint32_t(k + 90));
                m.finalPass[inv](blocks.data(), fin.data(), n, n, full.finalRecords());
                m.finalPassSplit[inv](blocks.data(), finRe.data(), finIm.data(), n, int32_t(n), full.finalRecords());
                // Appends the nine results in a fixed order so that one comparison covers them
                // all. Each level contributes 44n + 1 doubles, 705 at n = 16.
                for (const std::vector<double>* v : {&a, &b, &c, &d, &pair, &pairSplit, &fin, &finRe, &finIm})
                    out[l].insert(out[l].end(), v->begin(), v->end());
            }
            EXPECT_TRUE(sameBits(out[0].data(), out[1].data(), out[0].size()));
        }
    }
}

} // namespace
} // namespace real_dft_split_arrays_test
