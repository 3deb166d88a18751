// The inverse small kernels of every level, entry by entry of their
// tables: against long-double inverse transforms, closed forms and impulse
// rows; bit promises across levels, placements and scalings; canaries around
// every destination.
#include "FFT/InverseKernels.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/SmallKernels.h"

#include "GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace inverse_kernels_test {
using namespace brm::fft;

namespace {

// ---------------------------------------------------------------------------
// Entries

struct InverseTable {
    // Compared with cpuSupportsLevel before a kernel of the row is run, and it also selects the
    // slot layout through complexCount.
    int level;
    const RealDftSmallKernelSlot* slots;
    int count;
};

// One row stands for levels 0 and 1, so there is no row for 1 and tableOf(1) aborts. The level-5
// row has its own count because its complex groups hold seven sizes instead of six. The counts
// here and complexCount must stay in step, or entryAt decodes the complex slots as the wrong size
// or scaling.
const InverseTable kTables[] = {
    {0, realDftInverseKernels, kRealDftInverseKernelCount},
    {2, realDftInverseKernels_ssse3, kRealDftInverseKernelCount},
    {3, realDftInverseKernels_movbe, kRealDftInverseKernelCount},
    {4, realDftInverseKernels_sse41, kRealDftInverseKernelCount},
    {5, realDftInverseKernels_avx, kRealDftInverseKernelCountAvx},
};

// A table slot decoded into kind, size and scaling. It borrows the table pointer and owns nothing,
// so it is copied freely; the table has to outlive it. entryAt fills it, which keeps `slot` and
// the decoded fields consistent.
struct Entry {
    int level;
    int slot;
    bool complex; // complex group
    int log2Size; // real: order; complex: log2 of the point count
    bool scaled;
    const RealDftSmallKernelSlot* table;

    // Length of the source and of the destination. A real spectrum of order 3 is packed into 8
    // doubles; an 8-point complex one takes 16, as real and imaginary parts interleave.
    int doubles() const { return complex ? 2 << log2Size : 1 << log2Size; }
    int points() const { return 1 << log2Size; }
    std::string name() const {
        return "level " + std::to_string(level) + " slot " + std::to_string(slot) + " (" +
               (complex ? std::to_string(points()) + "-point complex" : "order " + std::to_string(log2Size)) +
               (scaled ? ", scaled)" : ")");
    }
    const RealDftSmallKernelSlot& fn() const { return table[slot]; }
    // Looks only at the member that `scaled` selects, the same one run() calls. run() doesn't test
    // for null, so a table of unknown content needs this check first.
    bool filled() const { return scaled ? fn().scaled != nullptr : fn().plain != nullptr; }
    // A plain entry ignores `s`; callers pass 1.0 there so that the expected values can be
    // multiplied by `s` in either case. `src` and `dst` may be the same pointer, which is how
    // runInPlace uses it.
    void run(const double* src, double* dst, double s) const {
        if (scaled)
            fn().scaled(src, dst, s);
        else
            fn().plain(src, dst);
    }
};

// Number of complex sizes in each of the two complex groups: 1 to 64 points at level 5, 1 to 32
// points elsewhere.
int complexCount(int level) { return level == 5 ? 7 : 6; }

// Slots 0-5 are the plain real orders 0-5 and slots 6-11 the scaled ones. Then come the plain
// complex sizes and the scaled complex sizes, complexCount(level) of each, so the meaning of a
// complex slot depends on the level.
Entry entryAt(const InverseTable& t, int slot) {
    Entry e{};
    e.level = t.level;
    e.slot = slot;
    e.table = t.slots;
    if (slot < 12) {
        e.complex = false;
        e.scaled = slot >= 6;
        e.log2Size = slot % 6;
    } else {
        const int c = complexCount(t.level);
        e.complex = true;
        // The same slot can differ between levels. Slot 21 at level 5 (c = 7) is scaled, as 21 >=
        // 19, with (21 - 12) % 7 = 2, a 4-point kernel. At level 0 (c = 6) it is scaled too, but
        // (21 - 12) % 6 = 3 makes it an 8-point kernel.
        e.scaled = slot >= 12 + c;
        e.log2Size = (slot - 12) % c;
    }
    return e;
}

const InverseTable& tableOf(int level) {
    for (const InverseTable& t : kTables)
        if (t.level == level)
            return t;
    // Reached for a level without a row. Stopping here avoids returning a reference to nothing.
    std::abort();
}

/// The entry of a level for a kind, size and scaling.
Entry entryFor(int level, bool complex, int log2Size, bool scaled) {
    // The reverse of entryAt: a scaled 8-point complex kernel at level 5 is 12 + 7 + 3 = slot 22.
    // The size isn't range-checked, and a plain real order 6 would land on slot 6, the scaled
    // order 0, so callers stay within the sizes of the level.
    const int slot = complex ? (scaled ? 12 + complexCount(level) : 12) + log2Size : (scaled ? 6 : 0) + log2Size;
    return entryAt(tableOf(level), slot);
}

/// Every entry of the levels this processor runs.
std::vector<Entry> runnableEntries() {
    // Levels the processor lacks are left out because running their kernels could execute
    // unsupported instructions. The tests that only inspect pointers go through kTables directly
    // instead.
    std::vector<Entry> entries;
    for (const InverseTable& t : kTables)
        if (cpuSupportsLevel(t.level))
            for (int i = 0; i < t.count; ++i)
                entries.push_back(entryAt(t, i));
    return entries;
}

// ---------------------------------------------------------------------------
// Buffers

using Guarded = brm::fft::test::GuardedDoubles;

/// Out of place; checks the canaries and that the source is untouched.
std::vector<double> runApart(const Entry& e, const std::vector<double>& in, double s, size_t srcOffset = 0,
                             size_t dstOffset = 0) {
    // The destination still holds its NaN canaries when the kernel starts, so an output the kernel
    // skips comes back as NaN and fails the caller's comparison. The default offsets put both runs
    // on 64-byte boundaries.
    Guarded src(in.size(), srcOffset), dst(in.size(), dstOffset);
    src.fill(in);
    e.run(src.data(), dst.data(), s);
    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact()) << e.name() << ": wrote outside its doubles";
    // Compares bytes, not values, so that NaN inputs count as unchanged and a flipped sign of zero
    // is noticed.
    EXPECT_EQ(std::memcmp(src.contents().data(), in.data(), in.size() * sizeof(double)), 0)
        << e.name() << ": the source was written";
    return dst.contents();
}

// Source and destination are one buffer, so a kernel that stores an output before loading the
// input it overwrites gives wrong values. The caller's `in` is copied first and stays as it was.
std::vector<double> runInPlace(const Entry& e, const std::vector<double>& in, double s, size_t offset = 0) {
    Guarded buf(in.size(), offset);
    buf.fill(in);
    e.run(buf.data(), buf.data(), s);
    EXPECT_TRUE(buf.guardsIntact()) << e.name() << ": wrote outside its doubles";
    return buf.contents();
}

// Magnitudes reach at most 16, and the exponents from -4 to 4 mix large and small terms so that
// sums really round. The caller's generator advances with each call; with the fixed seeds of the
// tests, adding a draw changes the inputs that follow it.
std::vector<double> randomValues(size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-4, 4);
    std::vector<double> v(count);
    for (double& x : v)
        x = std::ldexp(mantissa(rng), exponent(rng));
    return v;
}

// Stricter than == on doubles: 0.0 and -0.0 differ, while two NaNs with the same payload agree.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Both vectors must have the same length, as `want` is indexed by the size of `got`.
// std::to_string prints six decimals, so values that differ only in their last bits may look equal
// in the message; the position is the reliable part.
std::string firstDifference(const std::vector<double>& got, const std::vector<double>& want) {
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0)
            return "position " + std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
    return "none";
}

// ---------------------------------------------------------------------------
// Long-double references

constexpr long double kPi = 3.141592653589793238462643383279502884L;

/// x[n] = sum over all N bins of X(k) e^(+2 pi i kn/N) from a packed spectrum.
std::vector<long double> realInverse(const std::vector<double>& p) {
    // The packed layout is p[0] = X(0), p[1] = X(N/2), and p[2k], p[2k+1] = real and imaginary
    // part of X(k) for 0 < k < N/2. The bins above N/2 aren't stored, being conjugates of those
    // below.
    const int n = int(p.size());
    std::vector<long double> x(n);
    // A single point has no N/2 bin, so p[1] would be out of range.
    if (n == 1) {
        x[0] = p[0];
        return x;
    }
    for (int j = 0; j < n; ++j) {
        // The N/2 bin turns by half a circle per step, so its factor is just +1 or -1. For N = 2
        // the loop below is empty and this line gives the whole result, p[0] + p[1] and p[0] -
        // p[1].
        long double v = (long double)p[0] + ((j & 1) ? -1.0L : 1.0L) * p[1];
        for (int k = 1; k < n / 2; ++k) {
            // Reducing j * k modulo N keeps the angle below a full turn and the cosine and sine
            // accurate: with j = 7, k = 3, N = 8, 21 becomes 5. A whole turn taken away changes
            // nothing.
            const long double angle = 2 * kPi * ((j * k) % n) / n;
            // Bins k and N - k are conjugates, so their two terms add up to twice the real part of
            // X(k) e^(i angle). Hence the factor 2 and the minus before the sine.
            v += 2 * (p[2 * k] * std::cos(angle) - p[2 * k + 1] * std::sin(angle));
        }
        x[j] = v;
    }
    return x;
}

/// y[n] = sum of z[k] e^(+2 pi i kn/M), interleaved.
std::vector<long double> complexInverse(const std::vector<double>& z) {
    const int m = int(z.size() / 2);
    // The vector starts at zero, which the += in the loops relies on.
    std::vector<long double> y(2 * m);
    for (int n = 0; n < m; ++n)
        for (int k = 0; k < m; ++k) {
            const long double angle = 2 * kPi * ((n * k) % m) / m;
            const long double c = std::cos(angle), s = std::sin(angle);
            y[2 * n] += z[2 * k] * c - z[2 * k + 1] * s;
            y[2 * n + 1] += z[2 * k] * s + z[2 * k + 1] * c;
        }
    return y;
}

/// Every output within a few roundings per stage of the reference times s.
void expectNearReference(const Entry& e, const std::vector<double>& in, const std::vector<double>& got, double s) {
    // The reference works on the unscaled input and is multiplied by `s` afterwards, wherever the
    // kernel itself applies the factor. The ASSERT below leaves only this function, so callers
    // test HasFatalFailure to stop their own loops. A NaN output fails the comparison as well.
    const std::vector<long double> want = e.complex ? complexInverse(in) : realInverse(in);
    long double magnitude = 0;
    for (double v : in)
        magnitude += std::fabs(v);
    // The bound is absolute and grows with the sum of the input magnitudes, not with the single
    // output, since cancellation can leave a tiny output with the error of large terms. The factor
    // 2 covers the doubled bins of a real transform. For order 5 the leading factor is 4 * 6 + 4 =
    // 28 units of 2^-53.
    const long double bound =
        (4 * (e.log2Size + 1) + 4) * std::ldexp(1.0L, -53) * 2 * magnitude * std::fabs((long double)s);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::fabs(got[i] - want[i] * s), bound)
            << e.name() << " position " << i << ": got " << got[i] << " want " << double(want[i] * s);
}

// ---------------------------------------------------------------------------
// Layout and values

TEST(InverseKernelTables, EveryEntryIsFilledAndSharesTheForwardMembersOfOneAndTwoPoints) {
    // Only pointers are compared and no kernel runs, so levels this processor lacks are checked
    // too.
    for (const InverseTable& t : kTables) {
        // Indexed with the same `i` as the inverse table below, so both tables must keep one slot
        // layout.
        const RealDftSmallKernelSlot* forward = realDftSmallKernelTable(t.level, false);
        for (int i = 0; i < t.count; ++i) {
            const Entry e = entryAt(t, i);
            EXPECT_TRUE(e.filled()) << e.name();
            if (e.log2Size <= 1) {
                // The forward and inverse transforms of one and two points coincide.
                if (e.scaled)
                    EXPECT_EQ(e.fn().scaled, forward[i].scaled) << e.name();
                else
                    EXPECT_EQ(e.fn().plain, forward[i].plain) << e.name();
            }
        }
    }
    // Order 2 is one routine for levels 0/1, 2 and 4.
    for (int level : {2, 4}) {
        // Slot 2 is the plain real order 2 and slot 8 = 6 + 2 its scaled form.
        EXPECT_EQ(tableOf(level).slots[2].plain, &l0::realDftDirectInverse2);
        EXPECT_EQ(tableOf(level).slots[8].scaled, &l0::realDftDirectInverseScaled2);
    }
}

// The inverse slots of the combined tables (realDftSmallKernelTable) of levels
// 0/1, 2, 4 and 5, checked by what they do: every slot computes the inverse
// transform of its size, plain or scaled as its position says, against the
// long-double reference.
TEST(InverseKernelTables, TheCombinedTablesRunTheInverseOfEachSlot) {
    std::mt19937_64 rng(2718);
    for (const InverseTable& t : kTables) {
        if (!cpuSupportsLevel(t.level))
            continue;
        // Pairs the combined table with the count of the dedicated one, so entryAt decodes both
        // alike. The loop covers level 3 too when the processor runs it.
        const InverseTable combined{t.level, realDftSmallKernelTable(t.level, true), t.count};
        for (int i = 0; i < combined.count; ++i) {
            const Entry e = entryAt(combined, i);
            // Must come before the run, which would call through a null pointer.
            ASSERT_TRUE(e.filled()) << "combined table, " << e.name();
            const std::vector<double> in = randomValues(e.doubles(), rng);
            // 0.375 differs clearly from 1 and from its own square, so a factor that is left out
            // or applied twice falls outside the bound.
            const double s = e.scaled ? 0.375 : 1.0;
            expectNearReference(e, in, runApart(e, in, s), s);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(InverseKernelTables, EveryEntryMatchesTheLongDoubleInverse) {
    std::mt19937_64 rng(1705);
    for (const Entry& e : runnableEntries())
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> in = randomValues(e.doubles(), rng);
            // The scaled trials use 0.3, 1.3, 2.3 and 3.3, on both sides of 1.
            const double s = e.scaled ? 0.3 + trial : 1.0;
            expectNearReference(e, in, runApart(e, in, s), s);
            if (HasFatalFailure())
                return;
        }
}

// ---------------------------------------------------------------------------
// Closed forms and impulse rows

std::vector<Entry> entriesOf(bool complex, int log2Size, bool scaled) {
    // Levels without the requested size are skipped, because entryFor would otherwise turn it into
    // a neighbouring slot. For 64 complex points only level 5 can appear.
    std::vector<Entry> entries;
    for (const InverseTable& t : kTables)
        if (cpuSupportsLevel(t.level) && log2Size < (complex ? complexCount(t.level) : 6))
            entries.push_back(entryFor(t.level, complex, log2Size, scaled));
    return entries;
}

// Integers up to 1000 give sums of at most 4000, and halving them is exact too, so equality is
// required here instead of a tolerance.
TEST(InverseKernelFixtures, OrderTwoClosedFormIsExactOnIntegers) {
    std::mt19937_64 rng(2);
    std::uniform_int_distribution<int> value(-1000, 1000);
    for (int trial = 0; trial < 20; ++trial) {
        const double x0 = value(rng), x2 = value(rng), r1 = value(rng), i1 = value(rng);
        // With a quarter turn per step the cosine and sine are 0 or +/-1, which leaves only
        // additions. For X0 = 5, X2 = 1, X1 = 2 + 3i the outputs are 10, -2, 2, 10.
        const std::vector<double> want = {(x0 + x2) + 2 * r1, (x0 - x2) - 2 * i1, (x0 + x2) - 2 * r1,
                                          (x0 - x2) + 2 * i1};
        for (const Entry& e : entriesOf(false, 2, false))
            EXPECT_EQ(runApart(e, {x0, x2, r1, i1}, 1.0), want) << e.name();
        for (const Entry& e : entriesOf(false, 2, true)) {
            std::vector<double> half = want;
            for (double& v : half)
                v *= 0.5;
            EXPECT_EQ(runApart(e, {x0, x2, r1, i1}, 0.5), half) << e.name();
        }
    }
}

// Order 3: A = X0 + X4, B = X0 - X4, C = 2 Re X2, D = 2 Im X2,
// E = Re X1 + Re X3, F = Im X1 - Im X3, G = Re X1 - Re X3, H = Im X1 + Im X3.
TEST(InverseKernelFixtures, OrderThreeClosedFormOnIntegers) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> value(-1000, 1000);
    const long double root2 = std::sqrt(2.0L);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> p(8);
        for (double& v : p)
            v = value(rng);
        // Half of the trials with G = H = 0: every output an exact integer.
        if (trial % 2 == 0) {
            // Makes X3 the conjugate of X1, so G = p[2] - p[6] and H = p[3] + p[7] vanish and the
            // irrational sqrt 2 terms drop out.
            p[6] = p[2];
            p[7] = -p[3];
        }
        const long double A = p[0] + p[1], B = p[0] - p[1], C = 2 * p[4], D = 2 * p[5];
        const long double E = p[2] + p[6], F = p[3] - p[7], G = p[2] - p[6], H = p[3] + p[7];
        // At x1 the bins X1 and X3 are turned by 45 and 135 degrees. Twice the cosine or sine of
        // these is +/- sqrt 2, so their terms combine to sqrt 2 * (G - H), while X2, turned by 90
        // degrees, gives -D.
        const long double want[8] = {A + C + 2 * E, B - D + root2 * (G - H), A - C - 2 * F, B + D - root2 * (G + H),
                                     A + C - 2 * E, B - D - root2 * (G - H), A - C + 2 * F, B + D + root2 * (G + H)};
        for (const Entry& e : entriesOf(false, 3, false)) {
            const std::vector<double> got = runApart(e, p, 1.0);
            for (int n = 0; n < 8; ++n) {
                if (trial % 2 == 0) {
                    EXPECT_EQ(got[n], double(want[n])) << e.name() << " x" << n;
                } else {
                    // Rounding can enter only through the products with sqrt 2, which occur in the
                    // odd outputs, so the bound is built from their terms B, D, G and H. The
                    // factor 2 stands above sqrt 2.
                    const long double tolerance =
                        4 * std::ldexp(1.0L, -53) * (std::fabs(B) + std::fabs(D) + 2 * (std::fabs(G) + std::fabs(H)));
                    EXPECT_LE(std::fabs(got[n] - want[n]), tolerance) << e.name() << " x" << n;
                }
            }
        }
    }
}

// One input is set at a time, so each output row shows a single column of the transform. The runs
// work on copies of `in`, which is why it can be edited step by step; the previous 1.0 has to be
// cleared before the next is set.
TEST(InverseKernelFixtures, RealImpulseRows) {
    const double root2 = double(std::sqrt(2.0L));
    for (int order = 0; order <= 5; ++order) {
        const int n = 1 << order;
        for (bool scaled : {false, true})
            for (const Entry& e : entriesOf(false, order, scaled)) {
                SCOPED_TRACE(e.name());
                std::vector<double> in(n, 0.0);
                in[0] = 1.0; // X0 = 1: N ones
                for (double v : runInPlace(e, in, 1.0))
                    EXPECT_EQ(v, 1.0);
                // Order 0 has one double, so in[1] doesn't exist.
                if (order == 0)
                    continue;
                in[0] = 0.0;
                in[1] = 1.0; // X(N/2) = 1: +1, -1, +1, ...
                std::vector<double> out = runApart(e, in, 1.0);
                for (int j = 0; j < n; ++j)
                    EXPECT_EQ(out[j], (j & 1) ? -1.0 : 1.0) << "x" << j;
                // Order 1 has two doubles, and in[2] would be past the end.
                if (order == 1)
                    continue;
                in[1] = 0.0;
                in[2] = 1.0; // Re X1 = 1: 2 cos(2 pi j/N)
                out = runApart(e, in, 1.0);
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(out[j], double(2 * std::cos(2 * kPi * j / n)), 4e-16) << "x" << j;
                if (order == 3) {
                    EXPECT_EQ(out[1], root2); // the sqrt 2 constant itself
                }
                in[2] = 0.0;
                // The sign tells inverse from forward: a forward kernel in this slot would give +2
                // sin.
                in[3] = 1.0; // Im X1 = 1: -2 sin(2 pi j/N)
                out = runApart(e, in, 1.0);
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(out[j], double(-2 * std::sin(2 * kPi * j / n)), 4e-16) << "x" << j;
            }
    }
}

// The first impulse runs out of place and the second in place, so both ways are tried at each
// size. Scaled kernels get the factor 1.0 and must give the same rows.
TEST(InverseKernelFixtures, ComplexImpulseRows) {
    const double half = double(std::sqrt(0.5L));
    for (const InverseTable& t : kTables) {
        if (!cpuSupportsLevel(t.level))
            continue;
        for (int k = 0; k < complexCount(t.level); ++k) {
            const int m = 1 << k;
            for (bool scaled : {false, true}) {
                const Entry e = entryFor(t.level, true, k, scaled);
                SCOPED_TRACE(e.name());
                std::vector<double> in(2 * m, 0.0);
                in[0] = 1.0; // z0 = 1: M ones
                std::vector<double> out = runApart(e, in, 1.0);
                for (int j = 0; j < m; ++j) {
                    EXPECT_EQ(out[2 * j], 1.0) << "y" << j;
                    EXPECT_EQ(out[2 * j + 1], 0.0) << "y" << j;
                }
                // A single point has only in[0] and in[1]; z1 starts at in[2].
                if (m == 1)
                    continue;
                in[0] = 0.0;
                in[2] = 1.0; // z1 = 1: y_j = e^(+2 pi i j/M)
                out = runInPlace(e, in, 1.0);
                for (int j = 0; j < m; ++j) {
                    EXPECT_NEAR(out[2 * j], double(std::cos(2 * kPi * j / m)), 3e-16) << "y" << j;
                    EXPECT_NEAR(out[2 * j + 1], double(std::sin(2 * kPi * j / m)), 3e-16) << "y" << j;
                }
                if (m == 4) {
                    // The tolerance above would accept a tiny remainder from a rounded cosine of
                    // 90 degrees. Exact equality demands that the quarter turn brings in no such
                    // rounding.
                    EXPECT_EQ(out[2], 0.0); // y1 = i exactly
                    EXPECT_EQ(out[3], 1.0);
                }
                if (m == 8) {
                    EXPECT_EQ(out[2], half); // y1 = (1 + i) sqrt(1/2)
                    EXPECT_EQ(out[3], half);
                }
            }
        }
    }
}

TEST(InverseKernelFixtures, OrderZeroCopiesEveryBitPattern) {
    // Two NaNs with payloads, minus zero and the smallest subnormal: values that arithmetic or a
    // flush to zero could alter, while a plain copy keeps them. Scaled kernels are left out
    // because they multiply.
    const uint64_t patterns[] = {0x7FF8000000000123ull, 0x7FF0000000000ABCull, 0x8000000000000000ull,
                                 0x0000000000000001ull};
    for (const Entry& e : entriesOf(false, 0, false))
        for (uint64_t bits : patterns) {
            double in;
            std::memcpy(&in, &bits, sizeof in);
            const std::vector<double> out = runApart(e, {in}, 1.0);
            // Compared as bytes, since a NaN never equals itself.
            EXPECT_EQ(std::memcmp(out.data(), &bits, sizeof bits), 0) << e.name();
        }
}

// ---------------------------------------------------------------------------
// Bit promises

TEST(InverseKernelBits, InPlaceAndEveryAlignmentGiveTheSameBits) {
    std::mt19937_64 rng(7);
    // Pairs of source and destination offsets. They mix 8-byte, 16-byte and 32-byte alignment on
    // the two sides, so a kernel that assumes more alignment than it is given, on either pointer,
    // is exposed.
    const size_t apart[][2] = {{8, 8}, {0, 8}, {8, 0}, {16, 24}, {24, 16}, {32, 40}, {16, 16}};
    for (const Entry& e : runnableEntries()) {
        const std::vector<double> in = randomValues(e.doubles(), rng);
        const double s = e.scaled ? 0.7 : 1.0;
        // Both buffers on 64-byte boundaries; the other placements are measured against this
        // result.
        const std::vector<double> base = runApart(e, in, s);
        for (size_t offset : {size_t(0), size_t(8), size_t(16), size_t(24), size_t(32)}) {
            const std::vector<double> got = runInPlace(e, in, s, offset);
            EXPECT_TRUE(sameBits(got, base))
                << e.name() << " in place at +" << offset << ": " << firstDifference(got, base);
        }
        for (const auto& off : apart) {
            const std::vector<double> got = runApart(e, in, s, off[0], off[1]);
            EXPECT_TRUE(sameBits(got, base))
                << e.name() << " src +" << off[0] << " dst +" << off[1] << ": " << firstDifference(got, base);
        }
    }
}

// Levels 0/1, 2 and 4 run one computation; level 5 shares it for the real
// kernels and the 4-point complex kernel, level 3 for the real kernels (its
// complex ones are its own forward kernels conjugated).
TEST(InverseKernelBits, LevelsAgreeWhereTheyShareTheComputation) {
    std::mt19937_64 rng(11);
    for (const InverseTable& t : kTables) {
        // Level 0 is the reference itself and needs no comparison.
        if (t.level == 0 || !cpuSupportsLevel(t.level))
            continue;
        for (int i = 0; i < t.count; ++i) {
            const Entry e = entryAt(t, i);
            if ((t.level == 5 && e.complex && e.log2Size > 2) || (t.level == 3 && e.complex && e.log2Size > 1))
                continue;
            // Looked up by kind and size, not by slot number: the scaled 4-point kernel is slot 21
            // at level 5 but slot 20 at level 0.
            const Entry twin = entryFor(0, e.complex, e.log2Size, e.scaled);
            for (int trial = 0; trial < 6; ++trial) {
                const std::vector<double> in = randomValues(e.doubles(), rng);
                const double s = e.scaled ? 0.1 + trial : 1.0;
                const std::vector<double> want = runApart(twin, in, s), got = runApart(e, in, s);
                EXPECT_TRUE(sameBits(got, want))
                    << e.name() << " vs " << twin.name() << ": " << firstDifference(got, want);
            }
        }
    }
}

TEST(InverseKernelBits, ScaledWithOneEqualsUnscaled) {
    std::mt19937_64 rng(14);
    for (const Entry& e : runnableEntries()) {
        if (!e.scaled)
            continue;
        // The twin comes from the same level, so the promise is checked even where levels compute
        // differently.
        const Entry twin = entryFor(e.level, e.complex, e.log2Size, false);
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> in = randomValues(e.doubles(), rng);
            const std::vector<double> got = runApart(e, in, 1.0), want = runApart(twin, in, 1.0);
            EXPECT_TRUE(sameBits(got, want)) << e.name() << ": " << firstDifference(got, want);
        }
    }
}

// A power of two scales every intermediate exactly, wherever the factor is
// applied: bit for bit the unscaled result times the factor.
TEST(InverseKernelBits, ScaledByAPowerOfTwoIsTheUnscaledResultTimesIt) {
    std::mt19937_64 rng(15);
    for (const Entry& e : runnableEntries()) {
        if (!e.scaled)
            continue;
        const Entry twin = entryFor(e.level, e.complex, e.log2Size, false);
        // Powers of two change only the exponent. The factors are moderate enough that these
        // inputs neither overflow nor lose bits as subnormals, which the exactness depends on.
        for (double s : {0.5, 1.0 / 64, 8.0, std::ldexp(1.0, -20)}) {
            const std::vector<double> in = randomValues(e.doubles(), rng);
            std::vector<double> want = runApart(twin, in, 1.0);
            for (double& v : want)
                v *= s;
            const std::vector<double> got = runApart(e, in, s);
            EXPECT_TRUE(sameBits(got, want)) << e.name() << " s=" << s << ": " << firstDifference(got, want);
        }
    }
}

// Complex kernels of levels 0, 2 and 4 and the level-5 4-point kernel scale
// the outputs last; the level-5 kernels of 8 points and more scale the inputs
// first. (Level 3 scales its first-stage sums and differences.)
TEST(InverseKernelBits, ComplexScalePlacement) {
    std::mt19937_64 rng(16);
    for (const InverseTable& t : kTables) {
        if (!cpuSupportsLevel(t.level) || t.level == 3)
            continue;
        // Starts at 4 points; the placement for 1 and 2 points isn't checked here.
        for (int k = 2; k < complexCount(t.level); ++k) {
            const Entry plain = entryFor(t.level, true, k, false), scaled = entryFor(t.level, true, k, true);
            // None of these is a power of two, so (a + b) * s and a * s + b * s usually round
            // differently. That is what lets a bit comparison tell where the factor is applied.
            for (double s : {0.1, 3.7, 1.0 / 3}) {
                const std::vector<double> in = randomValues(scaled.doubles(), rng);
                std::vector<double> want;
                if (t.level == 5 && k >= 3) {
                    // Scales a copy, because the scaled kernel below still needs the original
                    // input.
                    std::vector<double> scaledIn = in;
                    for (double& v : scaledIn)
                        v *= s;
                    want = runApart(plain, scaledIn, 1.0);
                } else {
                    want = runApart(plain, in, 1.0);
                    for (double& v : want)
                        v *= s;
                }
                const std::vector<double> got = runApart(scaled, in, s);
                EXPECT_TRUE(sameBits(got, want)) << scaled.name() << " s=" << s << ": " << firstDifference(got, want);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Round trip with the forward kernels

TEST(InverseKernelRoundTrip, ForwardThenInverseGivesNTimesTheInput) {
    std::mt19937_64 rng(17);
    for (const Entry& e : runnableEntries()) {
        if (e.scaled)
            continue;
        // The forward kernel of the same slot has the same kind and size, as both tables share one
        // layout.
        const RealDftSmallKernelSlot& forward = realDftSmallKernelTable(e.level, false)[e.slot];
        ASSERT_NE(forward.plain, nullptr) << e.name();
        // The gain of the round trip is the number of points. A complex entry holds two doubles
        // per point, so 8 points in 16 doubles give back 8 times the input, not 16.
        const int n = e.complex ? e.points() : e.doubles();
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> x = randomValues(e.doubles(), rng);
            std::vector<double> spectrum(x.size()), back;
            forward.plain(x.data(), spectrum.data());
            back = runApart(e, spectrum, 1.0);
            double magnitude = 0;
            for (double v : x)
                magnitude += std::fabs(v);
            // Covers the rounding of both passes. For a real order 3 it is 16 * 4 * 2 * 8 = 1024
            // units of 2^-52 times the sum of the input magnitudes.
            const double tolerance = 16 * (e.log2Size + 1) * std::ldexp(1.0, -52) * 2 * n * magnitude;
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(back[i], n * x[i], tolerance) << e.name() << " position " << i;
        }
    }
}

} // namespace
} // namespace inverse_kernels_test
