// The complex radix engine of levels 0/1: every length against long-double
// references, bit for bit against a plain golden model of its pass plan, and
// the same bits in place, out of place, unaligned and through the block
// transforms; the work buffer is untouched when it is not the work area.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RealDftRadix.h"
#include "FFT/RealDftTables.h"

#include "ComplexEngineTestSupport.h"
#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace real_dft_radix_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

/// The tables a level-0/1 plan holds for 2^k points: bit-reverse index and twiddles.
struct Level0EngineTables : EngineTables {
    explicit Level0EngineTables(int k) : EngineTables(k, &l0::buildComplexTwiddles) {}
};

// ---------------------------------------------------------------------------
// Golden model: the pass plan written out plainly, one complex value at a
// time, on a natural-order array that is first put into bit-reversed order.

Cpx minusI(Cpx a) { return {a.im, -a.re}; }

// Four-point DFT without scaling, with a, b, c, d in natural order. It forms the even pair sum and
// difference from a and c, the odd ones from b and d, and turns the odd difference by -i. The
// inverse needs +i there, so it swaps add and sub on y[1] and y[3] and keeps t itself unchanged.
void goldenF4(bool inv, Cpx a, Cpx b, Cpx c, Cpx d, Cpx* y) {
    const Cpx s = add(a, c), d1 = sub(a, c), u = add(b, d), t = minusI(sub(b, d));
    y[0] = add(s, u);
    y[1] = inv ? sub(d1, t) : add(d1, t);
    y[2] = sub(s, u);
    y[3] = inv ? add(d1, t) : sub(d1, t);
}

// Eight-point DFT built from two goldenF4 calls, on the even and the odd inputs, whose odd half is
// then turned by eighths of a circle. firstPass doesn't change the mathematical result, only where
// the factor c is applied, and so how the result rounds. A bitwise comparison needs both forms
// kept apart.
void goldenF8(bool inv, bool firstPass, const Cpx* x, Cpx* y) {
    // Square root of one half, the real and imaginary size of the odd eighth-turn factors.
    const double c = 0.7071067811865475;
    Cpx A[4], B[4];
    goldenF4(inv, x[0], x[2], x[4], x[6], A);
    goldenF4(inv, x[1], x[3], x[5], x[7], B);
    const Cpx p2 = minusI(B[2]);
    Cpx p1, p3;
    const Cpx b1 = B[1], b3 = B[3];
    // In the first pass the sum or difference is taken before the multiplication by c, so each
    // component is rounded once for the sum and once for the product.
    if (firstPass && !inv) {
        p1 = {c * (b1.re + b1.im), c * (b1.im - b1.re)};
        p3 = {-c * (b3.re - b3.im), -c * (b3.im + b3.re)};
    } else if (firstPass) {
        p1 = {c * (b1.re - b1.im), c * (b1.im + b1.re)};
        p3 = {-c * (b3.re + b3.im), -c * (b3.im - b3.re)};
    } else {
        // In later passes both components are scaled by c first and combined afterwards. c*re +
        // c*im can differ in the last bit from c*(re + im), so merging the two branches would
        // break the bit-for-bit match.
        const Cpx a{c * b1.re, c * b1.im}, b{-c * b3.re, -c * b3.im};
        if (!inv) {
            p1 = {a.re + a.im, a.im - a.re};
            p3 = {b.re - b.im, b.im + b.re};
        } else {
            p1 = {a.re - a.im, a.im + a.re};
            p3 = {b.re + b.im, b.im - b.re};
        }
    }
    y[0] = add(A[0], B[0]);
    y[1] = add(A[1], p1);
    y[2] = inv ? sub(A[2], p2) : add(A[2], p2);
    y[3] = add(A[3], p3);
    y[4] = sub(A[0], B[0]);
    y[5] = sub(A[1], p1);
    y[6] = inv ? add(A[2], p2) : sub(A[2], p2);
    y[7] = sub(A[3], p3);
}

// Computes the unscaled transform of interleaved re/im input and returns it in natural order.
// After each pass, v holds finished DFTs of length L side by side; the next pass joins R of them
// into one of length R*L, until L reaches n. The twiddle table tw is read strictly forward, pass
// after pass.
std::vector<double> golden(const std::vector<double>& in, int k, const double* tw, bool inv) {
    const int64_t n = int64_t(1) << k;
    std::vector<Cpx> v(static_cast<size_t>(n));
    if (n == 8) {
        Cpx x[8];
        // Eight points are one first-pass butterfly, which takes its input in natural order, so no
        // reordering and no twiddles are needed.
        for (int q = 0; q < 8; ++q)
            x[q] = {in[size_t(2 * q)], in[size_t(2 * q + 1)]};
        goldenF8(inv, true, x, v.data());
    } else {
        for (int64_t i = 0; i < n; ++i)
            v[size_t(i)] = {in[size_t(2 * rev(i, k))], in[size_t(2 * rev(i, k) + 1)]};
        // First pass on consecutive groups of the bit-reversed array.
        int64_t L = (n == 16 || n == 64) ? 4 : 8;
        for (int64_t g = 0; g < n; g += L) {
            Cpx x[8], y[8];
            // The group is still in bit-reversed order while the butterflies expect natural order,
            // so the index is reversed again within the group. For L = 4, q = 1 reads v[g + 2].
            for (int q = 0; q < L; ++q)
                x[q] = v[size_t(g + rev(q, L == 8 ? 3 : 2))];
            if (L == 8)
                goldenF8(inv, true, x, y);
            else
                goldenF4(inv, x[0], x[1], x[2], x[3], y);
            for (int q = 0; q < L; ++q)
                v[size_t(g + q)] = y[q];
        }
        // Twiddled passes.
        while (L < n) {
            const int64_t blocks = n / L;
            // Radix 4 is taken when 16 or 4 blocks remain, so the product of the radices lands
            // exactly on n. For n = 1024, L starts at 8 with 128 blocks: radix 8 gives L = 64, 16
            // blocks remain, and two radix-4 passes give 256 and 1024. For n = 128 the passes are
            // 8, 4, 4.
            const int64_t R = (blocks == 16 || blocks == 4) ? 4 : 8;
            const int rbits = R == 8 ? 3 : 2;
            for (int64_t g = 0; g < n; g += R * L) {
                for (int64_t j = 0; j < L; ++j) {
                    Cpx T[8], Y[8];
                    for (int64_t e = 0; e < R; ++e) {
                        // The sub-transforms also lie in bit-reversed order, so input e comes from
                        // block rev(e). With R = 4, input 1 is two blocks of L further on.
                        const Cpx x = v[size_t(g + rev(e, rbits) * L + j)];
                        if (e == 0) {
                            T[0] = x;
                            continue;
                        }
                        // Twiddles are stored for two neighbouring j at once, as records of four
                        // doubles: two real parts, then two imaginary parts. Each pair of j has R
                        // - 1 records, since e = 0 needs no factor. For R = 4, j = 5, e = 2 the
                        // record starts at 2*12 + 4 = 28, so wr is tw[29] and wi is tw[31].
                        const double* rec = tw + (j / 2) * 4 * (R - 1) + 4 * (e - 1);
                        const double wr = rec[j & 1], wi = rec[2 + (j & 1)];
                        // The inverse multiplies by the conjugate, which lets both directions
                        // share one table.
                        T[e] = inv ? Cpx{x.re * wr + x.im * wi, x.im * wr - x.re * wi}
                                   : Cpx{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
                    }
                    if (R == 8)
                        goldenF8(inv, false, T, Y);
                    else
                        goldenF4(inv, T[0], T[1], T[2], T[3], Y);
                    // Writing back into v is harmless because T already holds copies of all R
                    // inputs, and no other j or g touches these slots.
                    for (int64_t q = 0; q < R; ++q)
                        v[size_t(g + q * L + j)] = Y[q];
                }
            }
            // Skips the table part of this pass: L/2 pairs times 4*(R - 1) doubles. It must run
            // before L is changed.
            tw += 2 * (R - 1) * L;
            L *= R;
        }
    }
    std::vector<double> out(size_t(2 * n));
    for (int64_t i = 0; i < n; ++i) {
        out[size_t(2 * i)] = v[size_t(i)].re;
        out[size_t(2 * i + 1)] = v[size_t(i)].im;
    }
    return out;
}

using Engine = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using Block = void (*)(double*, int64_t, const double*, double*, int32_t);

// Largest exponent tested, giving 16384 points.
int highestK() { return 14; }

TEST(RealDftRadix, EveryLengthMatchesTheReferenceAndTheGoldenModelBitForBit) {
    for (int k = 3; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const Level0EngineTables tables(k);
        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            const Engine engine = inv ? &l0::fftComplexInverse : &l0::fftComplexForward;
            GuardedDoubles dst(size_t(2 * n), 0);
            GuardedDoubles work(size_t(2 * n), 0);
            engine(x.data(), dst.data(), n, tables.twiddles.get(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(dst.guardsIntact());
            // The model reads the same twiddle table as the engine, so a wrong table could pass
            // the bitwise check. This reference takes no table and covers that case, with a
            // tolerance because its rounding differs.
            const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), inv ? +1 : -1);
            EXPECT_LT(relativeError(dst.data(), ref, x.size()), 1e-14);
            const std::vector<double> model = golden(x, k, tables.twiddles.get(), inv);
            EXPECT_TRUE(sameBits(dst.data(), model.data(), x.size())) << "differs from the golden model";
        }
    }
}

TEST(RealDftRadix, InPlaceOutOfPlaceAndUnalignedGiveTheSameBits) {
    for (int k = 3; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const Level0EngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(100 + k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            const Engine engine = inv ? &l0::fftComplexInverse : &l0::fftComplexForward;
            // Out of place into an aligned destination: the destination is the
            // work area and the work buffer stays as it was.
            GuardedDoubles src(count, 8), dst(count, 0), work(count, 0);
            src.assign(x.data());
            // A known fill value makes a write to the work buffer visible, unless it stores
            // exactly 42.0.
            const std::vector<double> marks(count, 42.0);
            work.assign(marks.data());
            engine(src.data(), dst.data(), n, tables.twiddles.get(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(sameBits(src.data(), x.data(), count)) << "source changed";
            EXPECT_TRUE(sameBits(work.data(), marks.data(), count)) << "work buffer touched";
            // The aligned out-of-place result becomes the yardstick for all the variants below.
            std::vector<double> expected(dst.data(), dst.data() + count);

            for (size_t misalign : {0, 8}) {
                GuardedDoubles data(count, misalign), scratch(count, 0);
                data.assign(x.data());
                engine(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), scratch.data());
                EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "in place, misalign " << misalign;
                // Here scratch may be used as the work area, so only its guards are checked, not
                // its contents.
                EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());

                // The destination offsets are 8 and 16, while the source stays at offset 8.
                GuardedDoubles odd(count, 8 + misalign), scratch2(count, 0);
                engine(src.data(), odd.data(), n, tables.twiddles.get(), tables.bitRev.data(), scratch2.data());
                EXPECT_TRUE(sameBits(odd.data(), expected.data(), count)) << "unaligned destination";
                EXPECT_TRUE(odd.guardsIntact() && scratch2.guardsIntact());
            }
        }
    }
}

// The block transforms take data that is already bit-reversed and work in place, so the test does
// the reordering itself and expects the same bits as the full engine. Lengths run over 16, 32 and
// then 128 to 16384.
TEST(RealDftRadix, BlockTransformsOfBitReversedDataGiveTheEngineBits) {
    std::vector<int> ks = {4, 5};
    for (int k = 7; k <= highestK(); ++k)
        ks.push_back(k);
    for (int k : ks) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const Level0EngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(200 + k));
        std::vector<double> reversed(count);
        for (int64_t i = 0; i < n; ++i) {
            int64_t r = 0;
            // Moves bit b of i to position k - 1 - b. For k = 4, i = 3 becomes r = 12.
            for (int b = 0; b < k; ++b)
                r |= ((i >> b) & 1) << (k - 1 - b);
            reversed[size_t(2 * i)] = x[size_t(2 * r)];
            reversed[size_t(2 * i + 1)] = x[size_t(2 * r + 1)];
        }
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            const Engine engine = inv ? &l0::fftComplexInverse : &l0::fftComplexForward;
            const Block block = inv ? &l0::fftComplexBlockInverse : &l0::fftComplexBlockForward;
            // The four spare doubles are 32 bytes, enough for rounding the work pointer up to a
            // 32-byte boundary, which moves it by at most 31 bytes.
            std::vector<double> expected(count), work(count + 4);
            engine(x.data(), expected.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                   reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 31) & ~uintptr_t(31)));

            for (size_t misalign : {0, 8}) {
                GuardedDoubles data(count, misalign), scratch(count, 0);
                data.assign(reversed.data());
                const std::vector<double> marks(count, 42.0);
                scratch.assign(marks.data());
                block(data.data(), n, tables.twiddles.get(), scratch.data(), 1);
                EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "interleaved, misalign " << misalign;
                // With misaligned data the block transform may use scratch, so its contents are
                // compared only in the aligned case.
                if (misalign == 0) {
                    EXPECT_TRUE(sameBits(scratch.data(), marks.data(), count)) << "work buffer touched";
                }
                EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());

                // The previous call overwrote data with its result, so the input must be loaded
                // again.
                data.assign(reversed.data());
                // A last argument of 0 asks for lane-split output, where two neighbouring points
                // are stored as re, re, im, im; the 1 above gives plain re, im order.
                block(data.data(), n, tables.twiddles.get(), scratch.data(), 0);
                for (int64_t p = 0; p < n; p += 2) {
                    const double* u = data.data() + 2 * p;
                    // Regroups the interleaved result for points p and p + 1. For p = 2 the
                    // doubles at 4 to 7 of data must equal expected[4], [6], [5], [7].
                    const double want[4] = {expected[size_t(2 * p)], expected[size_t(2 * p + 2)],
                                            expected[size_t(2 * p + 1)], expected[size_t(2 * p + 3)]};
                    // An ASSERT ends the whole test at the first wrong pair, which avoids
                    // thousands of follow-up messages for long transforms.
                    ASSERT_TRUE(sameBits(u, want, 4)) << "lane-split pair " << p;
                }
            }
        }
    }
}

} // namespace
} // namespace real_dft_radix_test
