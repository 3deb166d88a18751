// The complex radix engine of level 5: every length from 16 to 131072 against
// long-double references and bit for bit against a plain golden model of its
// pass plan table, the same bits in place, out of place, unaligned and through
// the block transforms (interleaved and lane-split output), and the work
// buffer untouched when it is not the work area.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftRadixAvx.h"
#include "FFT/RealDftTables.h"

#include "ComplexEngineTestSupport.h"
#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace real_dft_avx_radix_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

/// The tables a level-5 plan holds for 2^k points.
struct AvxEngineTables : EngineTables {
    // Passing this level's own twiddle builder matters because golden() walks the table pass by
    // pass in the order of kPassPlans. A table laid out for other radices would hand it factors of
    // the wrong pass.
    explicit AvxEngineTables(int k) : EngineTables(k, &l5::buildComplexTwiddles_avx) {}
};

// ---------------------------------------------------------------------------
// Golden model: the level-5 pass plan as its table states it, one complex
// value at a time, on the input put into bit-reversed order.

/// Radices of every pass, first pass first, by n.
const std::map<int64_t, std::vector<int>> kPassPlans = {
    {16, {4, 4}},
    {32, {8, 4}},
    {64, {8, 8}},
    {128, {8, 4, 4}},
    {256, {8, 8, 4}},
    {512, {8, 8, 8}},
    {1024, {8, 8, 4, 4}},
    {2048, {4, 8, 4, 4, 4}},
    {4096, {4, 4, 4, 4, 4, 4}},
    {8192, {4, 8, 8, 8, 4}},
    {16384, {4, 4, 4, 4, 4, 4, 4}},
    {32768, {4, 8, 8, 4, 8, 4}},
    {65536, {4, 4, 4, 4, 4, 4, 4, 4}},
    {131072, {4, 8, 8, 4, 8, 4, 4}},
};

Cpx plusI(Cpx u, Cpx v) { return {u.re - v.im, u.im + v.re}; }   // u + i v
Cpx minusIv(Cpx u, Cpx v) { return {u.re + v.im, u.im - v.re}; } // u - i v
Cpx scaleC(double c, Cpx a) { return {c * a.re, c * a.im}; }

// Radix-4 butterfly on inputs in natural order. The forward result is y[1] = (a - c) - i (b - d).
// The inverse reuses the same t and only swaps where it is added and subtracted, so y[1] and y[3]
// trade places. The grouping of the sums is part of the model: another order can change the last
// bit and break the bitwise comparison.
void goldenF4(bool inv, Cpx a, Cpx b, Cpx c, Cpx d, Cpx* y) {
    const Cpx s = add(a, c), d1 = sub(a, c), u = add(b, d);
    const Cpx bd = sub(b, d);
    const Cpx t{bd.im, -bd.re}; // -i (b - d)
    y[0] = add(s, u);
    y[1] = inv ? sub(d1, t) : add(d1, t);
    y[2] = sub(s, u);
    y[3] = inv ? add(d1, t) : sub(d1, t);
}

// Radix-8 butterfly for the later passes, fed with inputs already multiplied by their twiddles.
// Two radix-4 butterflies handle the even and the odd inputs, then output q and output q + 4 are
// A[q] plus and minus the rotated B[q].
void goldenF8Twiddled(bool inv, const Cpx* x, Cpx* y) {
    Cpx A[4], B[4];
    goldenF4(inv, x[0], x[2], x[4], x[6], A);
    goldenF4(inv, x[1], x[3], x[5], x[7], B);
    // p2 is -i B[2] in both directions, so the inverse has to flip the signs where y[2] and y[6]
    // are formed. p1 and p3 carry their direction already, which is why y[1], y[3], y[5] and y[7]
    // have no such switch.
    const Cpx p2{B[2].im, -B[2].re};
    const Cpx a{kC * B[1].re, kC * B[1].im}, b{-kC * B[3].re, -kC * B[3].im};
    // Multiplies by the eighth root of unity: forward kC (1 - i) B[1], inverse kC (1 + i) B[1].
    // The scaling by kC comes before the sum of the parts, and that order decides the rounding.
    const Cpx p1 = inv ? Cpx{a.re - a.im, a.im + a.re} : Cpx{a.re + a.im, a.im - a.re};
    const Cpx p3 = inv ? Cpx{b.re + b.im, b.im - b.re} : Cpx{b.re - b.im, b.im + b.re};
    y[0] = add(A[0], B[0]);
    y[1] = add(A[1], p1);
    y[2] = inv ? sub(A[2], p2) : add(A[2], p2);
    y[3] = add(A[3], p3);
    y[4] = sub(A[0], B[0]);
    y[5] = sub(A[1], p1);
    y[6] = inv ? add(A[2], p2) : sub(A[2], p2);
    y[7] = sub(A[3], p3);
}

/// The first-pass form of F8 of this level, step by step.
void goldenF8First(bool inv, const Cpx* y, Cpx* X) {
    // Inputs are in natural order. The differences are taken as y[6] - y[2] and y[7] - y[3], not
    // the other way round, so that a single +i or -i at the end gives the right sign for all the
    // odd outputs.
    const Cpx S04 = add(y[0], y[4]), D04 = sub(y[0], y[4]);
    const Cpx S62 = add(y[6], y[2]), D62 = sub(y[6], y[2]);
    const Cpx S15 = add(y[1], y[5]), d15 = scaleC(kC, sub(y[1], y[5]));
    const Cpx S73 = add(y[7], y[3]), d73 = scaleC(kC, sub(y[7], y[3]));
    const Cpx E0 = add(S04, S62), E1 = sub(S04, S62);
    const Cpx O0 = add(S73, S15), Z = sub(S73, S15);
    const Cpx P = add(d73, d15), Q = sub(d73, d15);
    const Cpx R1 = add(D04, P), R3 = sub(D04, P);
    const Cpx Q1 = add(Q, D62), Q3 = sub(Q, D62);
    X[0] = add(E0, O0);
    X[4] = sub(E0, O0);
    // Everything above is the same for both directions; only here do they part. Outputs come in
    // pairs q and 8 - q that differ in the sign of the i term, so the inverse merely exchanges the
    // two helpers. Forward X[2] is E1 + i Z, with Z = y3 + y7 - y1 - y5.
    auto pos = inv ? minusIv : plusI;
    auto neg = inv ? plusI : minusIv;
    X[2] = pos(E1, Z);
    X[6] = neg(E1, Z);
    X[1] = pos(R1, Q1);
    X[7] = neg(R1, Q1);
    X[3] = pos(R3, Q3);
    X[5] = neg(R3, Q3);
}

// Runs the passes of kPassPlans on scalar values, reading the engine's own twiddle table. L is the
// length of the sub-transforms finished so far; each pass joins R of them into one of length R *
// L. Lengths without a row in the table throw in at().
std::vector<double> golden(const std::vector<double>& in, int k, const double* tw, bool inv) {
    const int64_t n = int64_t(1) << k;
    const std::vector<int>& plan = kPassPlans.at(n);
    std::vector<Cpx> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = {in[size_t(2 * rev(i, k))], in[size_t(2 * rev(i, k) + 1)]};
    int64_t L = plan[0];
    for (int64_t g = 0; g < n; g += L) {
        Cpx x[8], y[8];
        // Each group of L neighbours is still bit-reversed within itself, and the butterflies want
        // natural order. For L = 8, x[1] is taken from g + 4 and x[4] from g + 1.
        for (int q = 0; q < L; ++q)
            x[q] = v[size_t(g + rev(q, L == 8 ? 3 : 2))];
        // The first pass needs no twiddles, and its radix-8 form adds in a different order from
        // goldenF8Twiddled. The two agree mathematically but not necessarily in the last bit, so
        // they can't be interchanged.
        if (L == 8)
            goldenF8First(inv, x, y);
        else
            goldenF4(inv, x[0], x[1], x[2], x[3], y);
        for (int q = 0; q < L; ++q)
            v[size_t(g + q)] = y[q];
    }
    for (size_t pass = 1; pass < plan.size(); ++pass) {
        const int64_t R = plan[pass];
        const int rbits = R == 8 ? 3 : 2;
        for (int64_t g = 0; g < n; g += R * L) {
            for (int64_t j = 0; j < L; ++j) {
                Cpx T[8], Y[8];
                T[0] = v[size_t(g + j)];
                for (int64_t e = 1; e < R; ++e) {
                    // The sub-transforms also lie in bit-reversed order: with R = 4, input e = 1
                    // is in sub-block 2 and e = 2 in sub-block 1.
                    const Cpx x = v[size_t(g + rev(e, rbits) * L + j)];
                    // One record serves four neighbouring j and holds, for each e from 1, four
                    // real parts and then four imaginary parts. With R = 4, j = 6 and e = 2 the
                    // record starts at 24, so wr is tw[34] and wi is tw[38]. The grouping by four
                    // relies on L being a multiple of 4, which a first radix of 4 or 8 ensures.
                    const double* rec = tw + (j / 4) * 8 * (R - 1);
                    const double wr = rec[8 * (e - 1) + (j % 4)], wi = rec[8 * (e - 1) + 4 + (j % 4)];
                    // The inverse multiplies by the conjugate, so one table serves both
                    // directions.
                    T[e] = inv ? Cpx{x.re * wr + x.im * wi, x.im * wr - x.re * wi}
                               : Cpx{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
                }
                if (R == 8)
                    goldenF8Twiddled(inv, T, Y);
                else
                    goldenF4(inv, T[0], T[1], T[2], T[3], Y);
                // Results land in natural order within the joined block, so no reordering follows
                // the last pass.
                for (int64_t q = 0; q < R; ++q)
                    v[size_t(g + q * L + j)] = Y[q];
            }
        }
        // Steps past this pass's L / 4 records of 8 (R - 1) doubles each. For n = 64 the second
        // pass has L = 8 and R = 8 and uses 112 doubles. This must come before L grows, since it
        // depends on the old L.
        tw += 2 * (R - 1) * L;
        L *= R;
    }
    // Guards the plan table itself: the radices of a row have to multiply to n.
    EXPECT_EQ(L, n);
    std::vector<double> out(size_t(2 * n));
    for (int64_t i = 0; i < n; ++i) {
        out[size_t(2 * i)] = v[size_t(i)].re;
        out[size_t(2 * i + 1)] = v[size_t(i)].im;
    }
    return out;
}

using Engine = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using Block = void (*)(double*, int64_t, const double*, double*, int32_t);

Engine engineOf(bool inv) { return inv ? &l5::fftComplexInverse_avx : &l5::fftComplexForward_avx; }
// Block transforms work in place and take no bit-reversal table, so the caller must supply data
// already in bit-reversed order. The last argument selects the output layout.
Block blockOf(bool inv) { return inv ? &l5::fftComplexBlockInverse_avx : &l5::fftComplexBlockForward_avx; }

// 17 is the last length with a row in kPassPlans; a higher limit needs new rows first, or golden()
// throws.
int highestK() { return underEmulation() ? 12 : 17; }

/// 16 to 4096 points, then 16384 and 131072 (every plan shape up to 4096
/// points, the first plan with a middle pass after the chunks, the largest).
std::vector<int> sampledKs(int from) {
    // The list stays ascending: from 11 it is 11, 12, 14, 17, and under emulation just 11, 12.
    std::vector<int> ks;
    for (int k = from; k <= std::min(12, highestK()); ++k)
        ks.push_back(k);
    if (!underEmulation()) {
        ks.push_back(14);
        ks.push_back(17);
    }
    return ks;
}

class RealDftAvxRadix : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip has to happen in SetUp, before a test body can call level-5 code on a processor
        // without it.
        if (!cpuSupportsLevel(5))
            GTEST_SKIP() << "the processor lacks level 5";
    }
};

TEST_F(RealDftAvxRadix, EveryLengthMatchesTheReferenceAndTheGoldenModelBitForBit) {
    for (int k = 4; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const AvxEngineTables tables(k);
        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            GuardedDoubles dst(size_t(2 * n), 0);
            GuardedDoubles work(size_t(2 * n), 0);
            engineOf(inv)(x.data(), dst.data(), n, tables.twiddles.get(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(dst.guardsIntact() && work.guardsIntact());
            const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), inv ? +1 : -1);
            // The bound grows with the number of doublings, from 8e-15 at k = 4 to 3.4e-14 at k =
            // 17, as rounding errors build up over the passes.
            EXPECT_LT(relativeError(dst.data(), ref, x.size()), 2e-15 * k);
            // The model shares the engine's twiddles, so a mismatch here points to the arithmetic
            // or the pass plan. A wrong table would pass this check and has to show up in the
            // comparison with the reference above.
            const std::vector<double> model = golden(x, k, tables.twiddles.get(), inv);
            EXPECT_TRUE(sameBits(dst.data(), model.data(), x.size())) << "differs from the golden model";
        }
    }
}

TEST_F(RealDftAvxRadix, ImpulseGivesOnesAndTheRoundTripGivesNTimesTheInput) {
    for (int k : {4, 6, 10, 11, 13}) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const AvxEngineTables tables(k);
        std::vector<double> impulse(count, 0.0), out(count), work(count + 4);
        // Rounds up to a 32-byte boundary. A vector of doubles may start 8, 16 or 24 bytes past
        // one, so at most three doubles are skipped, and the four spare ones in work cover that.
        double* w = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 31) & ~uintptr_t(31));
        impulse[0] = 1.0;
        for (bool inv : {false, true}) {
            engineOf(inv)(impulse.data(), out.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
            for (int64_t j = 0; j < n; ++j) {
                // Exact equality is justified: the only nonzero input is the 1 at index 0, which
                // meets no twiddle other than 1, and adding zeros does not round.
                ASSERT_EQ(out[size_t(2 * j)], 1.0) << "n=" << n << " j=" << j;
                ASSERT_EQ(out[size_t(2 * j + 1)], 0.0) << "n=" << n << " j=" << j;
            }
        }
        const std::vector<double> x = randomDoubles(count, uint32_t(300 + k));
        std::vector<double> data = x;
        // Source and destination are the same array in both calls. Neither direction scales, hence
        // the factor n in the expected values.
        l5::fftComplexForward_avx(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        l5::fftComplexInverse_avx(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        LongVec want = toLong(x.data(), count);
        for (long double& v : want)
            v *= static_cast<long double>(n);
        EXPECT_LT(relativeError(data.data(), want, count), 1e-14) << "n=" << n;
    }
}

TEST_F(RealDftAvxRadix, InPlaceOutOfPlaceAndUnalignedGiveTheSameBits) {
    for (int k : sampledKs(4)) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const AvxEngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(100 + k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            // Out of place into an aligned destination: the destination is the
            // work area and the work buffer stays as it was.
            GuardedDoubles src(count, 8), dst(count, 0), work(count, 0);
            src.assign(x.data());
            // A known fill makes a write to the work buffer visible, unless it happens to store
            // the same value.
            const std::vector<double> marks(count, 42.0);
            work.assign(marks.data());
            engineOf(inv)(src.data(), dst.data(), n, tables.twiddles.get(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(sameBits(src.data(), x.data(), count)) << "source changed";
            EXPECT_TRUE(sameBits(work.data(), marks.data(), count)) << "work buffer touched";
            // The aligned out-of-place result is the yardstick for all the runs below.
            const std::vector<double> expected(dst.data(), dst.data() + count);

            for (size_t misalign : {0, 8, 16, 24}) {
                GuardedDoubles data(count, misalign), scratch(count, 0);
                data.assign(x.data());
                engineOf(inv)(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), scratch.data());
                EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "in place, misalign " << misalign;
                EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());
                // An aligned destination has already been covered by dst above.
                if (misalign == 0)
                    continue;
                GuardedDoubles odd(count, misalign), scratch2(count, 0);
                engineOf(inv)(src.data(), odd.data(), n, tables.twiddles.get(), tables.bitRev.data(), scratch2.data());
                EXPECT_TRUE(sameBits(odd.data(), expected.data(), count)) << "unaligned destination " << misalign;
                EXPECT_TRUE(odd.guardsIntact() && scratch2.guardsIntact());
            }
        }
    }
}

TEST_F(RealDftAvxRadix, BlockTransformsOfBitReversedDataGiveTheEngineBits) {
    std::vector<int> ks = sampledKs(11);
    // Inserted at position 2, 13 falls between 12 and 14. Under emulation the list ends at 12 and
    // stays that way.
    if (!underEmulation())
        ks.insert(ks.begin() + 2, 13); // the chunk phase that stops early
    for (int k : ks) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const AvxEngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(200 + k));
        std::vector<double> reversed(count);
        // Does by hand the reordering that the engine performs through its bitRev table, so both
        // start the first pass from the same values.
        for (int64_t i = 0; i < n; ++i) {
            reversed[size_t(2 * i)] = x[size_t(2 * rev(i, k))];
            reversed[size_t(2 * i + 1)] = x[size_t(2 * rev(i, k) + 1)];
        }
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            std::vector<double> expected(count), work(count + 4);
            engineOf(inv)(x.data(), expected.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                          reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(work.data()) + 31) & ~uintptr_t(31)));

            for (size_t misalign : {0, 8, 16}) {
                GuardedDoubles data(count, misalign), scratch(count, 0);
                data.assign(reversed.data());
                const std::vector<double> marks(count, 42.0);
                scratch.assign(marks.data());
                blockOf(inv)(data.data(), n, tables.twiddles.get(), scratch.data(), 1);
                EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "interleaved, misalign " << misalign;
                // Only with aligned data is the buffer expected to stay unused; for the other
                // offsets the transform may work in it.
                if (misalign == 0) {
                    EXPECT_TRUE(sameBits(scratch.data(), marks.data(), count)) << "work buffer touched";
                }
                EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());

                // Only the exact value 1 asks for interleaved output. A test for nonzero would
                // wrongly accept 2 and -1, and a test of the lowest bit would accept -1.
                for (int32_t flag : {0, 2, -1}) {
                    // The transform overwrote its input, so each flag starts from a fresh copy.
                    data.assign(reversed.data());
                    blockOf(inv)(data.data(), n, tables.twiddles.get(), scratch.data(), flag);
                    for (int64_t p = 0; p < n; p += 4) {
                        const double* u = data.data() + 2 * p;
                        double want[8];
                        for (int l = 0; l < 4; ++l) {
                            // Lane-split output keeps four real parts and then four imaginary
                            // parts per group of four points. For p = 4 and l = 1, u[1] must equal
                            // expected[10] and u[5] must equal expected[11].
                            want[l] = expected[size_t(2 * (p + l))];
                            want[4 + l] = expected[size_t(2 * (p + l) + 1)];
                        }
                        ASSERT_TRUE(sameBits(u, want, 8)) << "lane-split group " << p / 4 << " flag " << flag;
                    }
                    EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());
                }
            }
        }
    }
}

} // namespace
} // namespace real_dft_avx_radix_test
