// The complex radix engines and block cores of levels 2 and 4: every length
// from 8 to 65536 against long-double references and bit for bit against a
// plain model of the pass plan written from the algorithm's definition; the
// two levels bit for bit equal; the twiddle table read only up to its
// 16 (n - R1) bytes (a protected page right behind it); n = 8 with null
// tables and work; in place, out of place, unaligned; the work buffer
// untouched (and allowed null) when an aligned destination is the work area;
// round trips; the block cores with layout flags 1, 0 and 7.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftTables.h"

#include "ComplexEngineTestSupport.h"
#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace real_dft_sse_radix_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using Engine = void (*)(const double*, double*, int64_t, const double*, const int32_t*, double*);
using Block = void (*)(double*, int64_t, const double*, double*, int32_t);

struct SseLevel {
    int level;
    const char* name;
    Engine forward, inverse;
    Block blockForward, blockInverse;
    Engine engine(bool inv) const { return inv ? inverse : forward; }
    Block block(bool inv) const { return inv ? blockInverse : blockForward; }
};

const SseLevel kSseLevels[] = {
    {2, "Ssse3", &l2::fftComplexForward_ssse3, &l2::fftComplexInverse_ssse3, &l2::fftComplexBlockForward_ssse3,
     &l2::fftComplexBlockInverse_ssse3},
    {4, "Sse41", &l4::fftComplexForward_sse41, &l4::fftComplexInverse_sse41, &l4::fftComplexBlockForward_sse41,
     &l4::fftComplexBlockInverse_sse41},
};

/// Radices of every pass, first pass first, by n.
const std::map<int64_t, std::vector<int>> kPassPlans = {
    {16, {4, 4}},
    {32, {4, 8}},
    {64, {8, 8}},
    {128, {4, 4, 8}},
    {256, {4, 8, 8}},
    {512, {8, 8, 8}},
    {1024, {4, 8, 4, 8}},
    {2048, {8, 8, 4, 8}},
    {4096, {8, 8, 8, 8}},
    {8192, {8, 8, 4, 4, 8}},
    {16384, {8, 8, 8, 4, 8}},
    {32768, {8, 8, 8, 8, 8}},
    {65536, {8, 8, 8, 4, 4, 8}},
};

/// Bytes of the twiddle table the passes read: 16 (n - R1).
int64_t twiddleBytesRead(int64_t n) { return 16 * (n - kPassPlans.at(n).front()); }

/// The tables a level-2 or level-4 plan holds for 2^k points (one twiddle
/// table serves both levels).
struct SseEngineTables : EngineTables {
    explicit SseEngineTables(int k) : EngineTables(k, &l2::buildComplexTwiddles_ssse3) {}
};

// ---------------------------------------------------------------------------
// Model: the passes as defined, one complex value at a time, on the input put
// into bit-reversed order.

/// -i z forward, +i z inverse.
Cpx rot(bool inv, Cpx z) { return inv ? Cpx{-z.im, z.re} : Cpx{z.im, -z.re}; }

void modelRadix4(bool inv, Cpx a0, Cpx a1, Cpx a2, Cpx a3, Cpx* y) {
    const Cpx s = add(a0, a2), t = sub(a0, a2), u = add(a1, a3), v = rot(inv, sub(a1, a3));
    y[0] = add(s, u);
    y[1] = add(t, v);
    y[2] = sub(s, u);
    y[3] = sub(t, v);
}

void modelRadix8(bool inv, const Cpx* a, Cpx* y) {
    Cpx e[4], f[4];
    modelRadix4(inv, a[0], a[2], a[4], a[6], e);
    modelRadix4(inv, a[1], a[3], a[5], a[7], f);
    const Cpx s1 = add(f[1], rot(inv, f[1])), s3 = sub(f[3], rot(inv, f[3]));
    const Cpx g[4] = {f[0], {s1.re * kC, s1.im * kC}, rot(inv, f[2]), {s3.re * -kC, s3.im * -kC}};
    for (int q = 0; q < 4; ++q) {
        y[q] = add(e[q], g[q]);
        y[q + 4] = sub(e[q], g[q]);
    }
}

std::vector<double> model(const std::vector<double>& in, int k, const double* tw, bool inv) {
    const int64_t n = int64_t(1) << k;
    const std::vector<int>& plan = kPassPlans.at(n);
    std::vector<Cpx> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = {in[size_t(2 * rev(i, k))], in[size_t(2 * rev(i, k) + 1)]};
    int64_t L = plan[0];
    for (int64_t g = 0; g < n; g += L) {
        Cpx a[8], y[8];
        for (int l = 0; l < L; ++l)
            a[l] = v[size_t(g + rev(l, L == 8 ? 3 : 2))];
        if (L == 8)
            modelRadix8(inv, a, y);
        else
            modelRadix4(inv, a[0], a[1], a[2], a[3], y);
        for (int r = 0; r < L; ++r)
            v[size_t(g + r)] = y[r];
    }
    for (size_t pass = 1; pass < plan.size(); ++pass) {
        const int64_t R = plan[pass];
        const int rbits = R == 8 ? 3 : 2;
        for (int64_t b = 0; b < n; b += R * L) {
            for (int64_t p = 0; p < L; ++p) {
                Cpx a[8], y[8];
                a[0] = v[size_t(b + p)];
                for (int64_t q = 1; q < R; ++q) {
                    const Cpx x = v[size_t(b + q * L + p)];
                    const int64_t slot = rev(q, rbits) - 1;
                    const double* unit = tw + (p / 2) * 4 * (R - 1) + 4 * slot;
                    const double wr = unit[p % 2], wi = unit[2 + p % 2];
                    a[rev(q, rbits)] = inv ? Cpx{x.re * wr + x.im * wi, x.im * wr - x.re * wi}
                                           : Cpx{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
                }
                if (R == 8)
                    modelRadix8(inv, a, y);
                else
                    modelRadix4(inv, a[0], a[1], a[2], a[3], y);
                for (int64_t q = 0; q < R; ++q)
                    v[size_t(b + q * L + p)] = y[q];
            }
        }
        tw += 2 * (R - 1) * L;
        L *= R;
    }
    EXPECT_EQ(L, n);
    std::vector<double> out(size_t(2 * n));
    for (int64_t i = 0; i < n; ++i) {
        out[size_t(2 * i)] = v[size_t(i)].re;
        out[size_t(2 * i + 1)] = v[size_t(i)].im;
    }
    return out;
}

int highestK() { return underEmulation() ? 12 : 16; }

double* aligned32(std::vector<double>& v) {
    return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(v.data()) + 31) & ~uintptr_t(31));
}

/// A copy of the first `bytes` bytes of a table that ends exactly at a
/// page the process may not read: one byte more read faults.
class TableBeforeGuardPage {
public:
    TableBeforeGuardPage(const double* table, int64_t bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        pages_ = (size_t(bytes) + page - 1) / page + 1;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, pages_ * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + (pages_ - 1) * page, page, PROT_NONE), 0);
        start_ = base_ + (pages_ - 1) * page - size_t(bytes);
        std::memcpy(start_, table, size_t(bytes));
        size_ = pages_ * page;
    }
    ~TableBeforeGuardPage() { munmap(base_, size_); }
    const double* data() const { return reinterpret_cast<const double*>(start_); }

private:
    uint8_t* base_ = nullptr;
    uint8_t* start_ = nullptr;
    size_t pages_ = 0, size_ = 0;
};

class RealDftSseRadix : public ::testing::TestWithParam<SseLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const SseLevel& lv() const { return GetParam(); }
};

// Every length against the long-double DFT and bit for bit against the model;
// the table is read from a copy that ends at a protected page, so a read past
// its 16 (n - R1) bytes would fault.
TEST_P(RealDftSseRadix, EveryLengthMatchesTheReferenceAndTheModelReadingOnlyItsTable) {
    for (int k = 4; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const SseEngineTables tables(k);
        const TableBeforeGuardPage guarded(tables.twiddles.get(), twiddleBytesRead(n));
        const std::vector<double> x = randomDoubles(size_t(2 * n), uint32_t(k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            GuardedDoubles dst(size_t(2 * n), 0), work(size_t(2 * n), 0);
            lv().engine(inv)(x.data(), dst.data(), n, guarded.data(), tables.bitRev.data(), work.data());
            EXPECT_TRUE(dst.guardsIntact() && work.guardsIntact());
            const LongVec ref = referenceComplexDft(toLong(x.data(), x.size()), inv ? +1 : -1);
            EXPECT_LT(relativeError(dst.data(), ref, x.size()), 2e-15 * k);
            const std::vector<double> want = model(x, k, tables.twiddles.get(), inv);
            EXPECT_TRUE(sameBits(dst.data(), want.data(), x.size())) << "differs from the model";
        }
    }
}

// n = 8 reads neither table nor work buffer (all null), in place as well.
TEST_P(RealDftSseRadix, EightPointsNeedNoTablesInOrOutOfPlace) {
    const std::vector<double> x = randomDoubles(16, 8);
    for (bool inv : {false, true}) {
        const LongVec ref = referenceComplexDft(toLong(x.data(), 16), inv ? +1 : -1);
        for (size_t misalign : {0, 8}) {
            GuardedDoubles dst(16, misalign);
            lv().engine(inv)(x.data(), dst.data(), 8, nullptr, nullptr, nullptr);
            EXPECT_LT(relativeError(dst.data(), ref, 16), 1e-15);
            EXPECT_TRUE(dst.guardsIntact());
            GuardedDoubles data(16, misalign);
            data.assign(x.data());
            lv().engine(inv)(data.data(), data.data(), 8, nullptr, nullptr, nullptr);
            EXPECT_TRUE(sameBits(data.data(), dst.data(), 16)) << "in place, misalign " << misalign;
        }
    }
}

// Out of place into a 16-byte aligned destination the destination is the work
// area: the work pointer may be null and the source is left alone. In place,
// and with source or destination 8 bytes off a 16-byte boundary, the work
// buffer is used and the bits are the same.
TEST_P(RealDftSseRadix, InPlaceOutOfPlaceAndUnalignedGiveTheSameBits) {
    std::vector<int> ks;
    for (int k = 4; k <= std::min(11, highestK()); ++k)
        ks.push_back(k);
    if (!underEmulation())
        ks.push_back(16);
    for (int k : ks) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const SseEngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(100 + k));
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            GuardedDoubles src(count, 8), dst(count, 16);
            src.assign(x.data());
            lv().engine(inv)(src.data(), dst.data(), n, tables.twiddles.get(), tables.bitRev.data(), nullptr);
            EXPECT_TRUE(sameBits(src.data(), x.data(), count)) << "source changed";
            EXPECT_TRUE(dst.guardsIntact());
            const std::vector<double> expected(dst.data(), dst.data() + count);

            for (size_t misalign : {0, 8, 24}) {
                GuardedDoubles data(count, misalign), scratch(count, 0);
                data.assign(x.data());
                lv().engine(inv)(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                                 scratch.data());
                EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "in place, misalign " << misalign;
                EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());
                if (misalign == 0)
                    continue;
                GuardedDoubles odd(count, misalign), scratch2(count, 0);
                lv().engine(inv)(src.data(), odd.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                                 scratch2.data());
                EXPECT_TRUE(sameBits(odd.data(), expected.data(), count)) << "unaligned destination " << misalign;
                EXPECT_TRUE(odd.guardsIntact() && scratch2.guardsIntact());
            }
        }
    }
}

// An impulse gives all ones; inverse after forward gives n times the input;
// the inverse of x is the conjugate of the forward transform of conj x.
TEST_P(RealDftSseRadix, ImpulseRoundTripAndConjugateSymmetry) {
    for (int k : {4, 5, 6, 10, 13}) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const SseEngineTables tables(k);
        std::vector<double> impulse(count, 0.0), out(count), space(count + 4);
        double* w = aligned32(space);
        impulse[0] = 1.0;
        for (bool inv : {false, true}) {
            lv().engine(inv)(impulse.data(), out.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
            for (int64_t j = 0; j < n; ++j) {
                ASSERT_EQ(out[size_t(2 * j)], 1.0) << "n=" << n << " j=" << j;
                ASSERT_EQ(out[size_t(2 * j + 1)], 0.0) << "n=" << n << " j=" << j;
            }
        }
        const std::vector<double> x = randomDoubles(count, uint32_t(300 + k));
        std::vector<double> data = x;
        lv().forward(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        lv().inverse(data.data(), data.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        LongVec want = toLong(x.data(), count);
        for (long double& v : want)
            v *= static_cast<long double>(n);
        EXPECT_LT(relativeError(data.data(), want, count), 1e-14) << "n=" << n;

        std::vector<double> conj = x, viaForward(count), viaInverse(count);
        for (size_t i = 1; i < count; i += 2)
            conj[i] = -conj[i];
        lv().forward(conj.data(), viaForward.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        lv().inverse(x.data(), viaInverse.data(), n, tables.twiddles.get(), tables.bitRev.data(), w);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(viaInverse[i], i % 2 ? -viaForward[i] : viaForward[i]) << "n=" << n << " double " << i;
    }
}

// The block cores on bit-reversed data give the engine's bits: interleaved for
// flag 1, paired (Re, Re, Im, Im per two points) for flags 0 and 7; aligned
// data leave the work buffer alone, data 8 bytes off use it for the same bits.
// n = 2048 runs the plan 8, 8, 4, 8.
TEST_P(RealDftSseRadix, BlockCoresOfBitReversedDataGiveTheEngineBits) {
    std::vector<int> ks = {4, 5, 7, 11};
    if (!underEmulation())
        ks.push_back(16);
    for (int k : ks) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const SseEngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(200 + k));
        std::vector<double> reversed(count);
        for (int64_t i = 0; i < n; ++i) {
            reversed[size_t(2 * i)] = x[size_t(2 * rev(i, k))];
            reversed[size_t(2 * i + 1)] = x[size_t(2 * rev(i, k) + 1)];
        }
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            const std::vector<double> expected = model(x, k, tables.twiddles.get(), inv);
            for (size_t misalign : {0, 8}) {
                for (int32_t flag : {1, 0, 7}) {
                    GuardedDoubles data(count, misalign), scratch(count, 0);
                    data.assign(reversed.data());
                    const std::vector<double> marks(count, 42.0);
                    scratch.assign(marks.data());
                    lv().block(inv)(data.data(), n, tables.twiddles.get(), scratch.data(), flag);
                    EXPECT_TRUE(data.guardsIntact() && scratch.guardsIntact());
                    if (misalign == 0) {
                        EXPECT_TRUE(sameBits(scratch.data(), marks.data(), count)) << "work buffer touched";
                    }
                    if (flag == 1) {
                        EXPECT_TRUE(sameBits(data.data(), expected.data(), count)) << "misalign " << misalign;
                        continue;
                    }
                    for (int64_t p = 0; p < n; p += 2) {
                        const double want[4] = {expected[size_t(2 * p)], expected[size_t(2 * p + 2)],
                                                expected[size_t(2 * p + 1)], expected[size_t(2 * p + 3)]};
                        ASSERT_TRUE(sameBits(data.data() + 2 * p, want, 4))
                            << "paired unit " << p / 2 << " flag " << flag << " misalign " << misalign;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftSseRadix, ::testing::ValuesIn(kSseLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// The two levels compile one algorithm: the same bits for every length and
// both directions, engine and block core alike.
TEST(RealDftSseRadixLevels, SsseThreeAndSseFourOneGiveTheSameBits) {
    if (!cpuSupportsLevel(4))
        GTEST_SKIP() << "the processor lacks level 4";
    for (int k = 3; k <= highestK(); ++k) {
        const int64_t n = int64_t(1) << k;
        const size_t count = size_t(2 * n);
        const SseEngineTables tables(k);
        const std::vector<double> x = randomDoubles(count, uint32_t(500 + k));
        std::vector<double> space(count + 4);
        for (bool inv : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << (inv ? " inverse" : " forward"));
            std::vector<double> a(count), b(count);
            kSseLevels[0].engine(inv)(x.data(), a.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                                      aligned32(space));
            kSseLevels[1].engine(inv)(x.data(), b.data(), n, tables.twiddles.get(), tables.bitRev.data(),
                                      aligned32(space));
            EXPECT_TRUE(sameBits(a.data(), b.data(), count));
            if (k < 4)
                continue;
            std::vector<double> blockA = x, blockB = x;
            kSseLevels[0].block(inv)(blockA.data(), n, tables.twiddles.get(), aligned32(space), 0);
            kSseLevels[1].block(inv)(blockB.data(), n, tables.twiddles.get(), aligned32(space), 0);
            EXPECT_TRUE(sameBits(blockA.data(), blockB.data(), count)) << "block cores";
        }
    }
}

} // namespace
} // namespace real_dft_sse_radix_test
