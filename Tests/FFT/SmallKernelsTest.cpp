/*
 * Checks the small FFT kernels of the dispatch tables for position, accuracy and exact bits. A
 * Slot is decoded from a table number and an index, and calls the function pointer stored at that
 * place. Two runners wrap the call in guarded buffers and return the output, which the tests
 * compare with a long-double transform, with level 0 at the same size, or with formulas that spell
 * out the order of each rounding. Slots of levels the processor lacks are left out of the runs.
 * Each test that draws random input seeds its own generator, so no test depends on another having
 * run.
 */
#include "FFT/SmallKernels.h"
#include "FFT/SmallKernelConstants.h"
#include "FFT/Vector/CpuDispatch.h"

#include "GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace small_kernels_test {
using namespace brm::fft;

namespace {

// ---------------------------------------------------------------------------
// Slots

struct Slot {
    // table and index alone locate the kernel. The other fields are decoded from them by slotAt
    // and have to stay in step, because run() chooses the function type from `scaled` while
    // entry() looks only at table and index.
    int table; // 0..9
    int index; // slot within the table
    int level; // 0, 2, 3, 4 or 5 (level 1 shares level 0's tables)
    bool inverse;
    bool complex; // half-size complex group
    int log2Size; // direct: real order; complex: log2 of the point count
    bool scaled;

    // Length of the input and of the output. A complex point takes two doubles, so 32 points
    // (log2Size 5) give 2 << 5 = 64, while real order 5 gives 1 << 5 = 32.
    int doubles() const { return complex ? 2 << log2Size : 1 << log2Size; }
    std::string name() const {
        // Messages count tables from 1 but slots from 0, so table 4, index 3 reads "table 5 slot
        // 3".
        return "table " + std::to_string(table + 1) + " slot " + std::to_string(index) + " (" +
               (complex ? std::to_string(1 << log2Size) + "-point complex" : "order " + std::to_string(log2Size)) +
               (scaled ? ", scaled" : "") + (inverse ? ", inverse" : "") + ")";
    }
    // The tables lie end to end in one array, so a slot is its table's offset plus its index:
    // table 4 starts at 96, which puts its index 3 at entry 99.
    const RealDftSmallKernelSlot& entry() const {
        return realDftSmallKernelTables[kRealDftSmallKernelTableOffset[table] + index];
    }
    // Must hold before run() is called, which goes through the pointer without a null check.
    bool filled() const { return scaled ? entry().scaled != nullptr : entry().plain != nullptr; }
    // src and dst may be the same pointer, as runInPlace does. The factor s is ignored by an
    // unscaled slot, and callers then pass 1.0.
    void run(const double* src, double* dst, double s) const {
        if (scaled)
            entry().scaled(src, dst, s);
        else
            entry().plain(src, dst);
    }
};

// Tables 0 to 4 are levels 0, 2, 3, 4, 5 and tables 5 to 9 repeat them for the inverse. Table 8
// gives 8 % 5 = 3, hence level 4.
int tableLevel(int table) { return table % 5 == 0 ? 0 : table % 5 + 1; }

// Decodes the layout of a table: indices 0 to 5 are the plain real orders, 6 to 11 the scaled
// ones, then come the plain complex sizes and the scaled complex sizes. Table 4, index 25 is level
// 5, scaled because 25 >= 12 + 7, with log2Size (25 - 12) % 7 = 6, so 64 points.
Slot slotAt(int table, int index) {
    Slot s{};
    s.table = table;
    s.index = index;
    s.level = tableLevel(table);
    s.inverse = table >= 5;
    // Level 5 has a seventh complex size, 64 points. Its tables therefore hold 12 + 2 * 7 = 26
    // slots against 12 + 2 * 6 = 24 for the other levels.
    const int complexCount = s.level == 5 ? 7 : 6;
    if (index < 12) {
        s.complex = false;
        s.scaled = index >= 6;
        s.log2Size = index % 6;
    } else {
        s.complex = true;
        s.scaled = index >= 12 + complexCount;
        s.log2Size = (index - 12) % complexCount;
    }
    return s;
}

// The list also holds slots that are empty or belong to a level the processor lacks, so a test
// that runs them must filter with filled() and levelAvailable() first.
std::vector<Slot> allSlots() {
    std::vector<Slot> slots;
    for (int t = 0; t < kRealDftSmallKernelTableCount; ++t)
        for (int i = 0; i < kRealDftSmallKernelTableSize[t]; ++i)
            slots.push_back(slotAt(t, i));
    return slots;
}

/// The forward slot of a level for a kind, size and scaling.
Slot forwardSlot(int level, bool complex, int log2Size, bool scaled) {
    const int table = realDftSmallKernelTableIndex(level, false);
    if (!complex)
        return slotAt(table, realDftDirectSlot(log2Size, scaled));
    // The helper takes the order of the real transform, which is one more than the log2 of its
    // half-size complex point count: 32 points (log2Size 5) are asked for as order 6.
    return slotAt(table, realDftHalfComplexSlot(level, log2Size + 1, scaled));
}

// Level 1 is absent because it maps to level 0's table and would only repeat the same kernels.
const int kTableLevels[] = {0, 2, 3, 4, 5};

// ---------------------------------------------------------------------------
// Buffers

using Guarded = brm::fft::test::GuardedDoubles;

// Magnitudes stay within 16 but are spread over several binary exponents, so that sums really
// round and a changed order of evaluation shows in the low bits. The generator is advanced by
// reference, which makes successive calls differ.
std::vector<double> randomValues(size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-4, 4);
    std::vector<double> v(count);
    for (double& x : v)
        x = std::ldexp(mantissa(rng), exponent(rng));
    return v;
}

// Comparing memory instead of values tells +0.0 from -0.0 and accepts a NaN that equals itself bit
// for bit; operator== would do neither.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Expects `want` to be at least as long as `got`. The values print with six decimals, so a
// difference in the last bit can show two equal numbers; the position is then the useful part.
std::string firstDifference(const std::vector<double>& got, const std::vector<double>& want) {
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(double)) != 0)
            return "position " + std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
    return "none";
}

/// Runs a slot out of place on 64-byte aligned buffers; checks the canaries
/// and that the source is untouched.
std::vector<double> runOutOfPlace(const Slot& slot, const std::vector<double>& in, double s, size_t srcOffset = 0,
                                  size_t dstOffset = 0) {
    Guarded src(in.size(), srcOffset), dst(in.size(), dstOffset);
    src.fill(in);
    slot.run(src.data(), dst.data(), s);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a vector.
    EXPECT_TRUE(src.guardsIntact() && dst.guardsIntact()) << slot.name() << ": wrote outside its N doubles";
    EXPECT_TRUE(sameBits(src.contents(), in)) << slot.name() << ": the source was written";
    return dst.contents();
}

// Source and destination are the same block, so the input is lost by design and only the guards
// are checked. The caller's `in` stays intact and can be used for further runs.
std::vector<double> runInPlace(const Slot& slot, const std::vector<double>& in, double s, size_t offset = 0) {
    Guarded buf(in.size(), offset);
    buf.fill(in);
    slot.run(buf.data(), buf.data(), s);
    EXPECT_TRUE(buf.guardsIntact()) << slot.name() << ": wrote outside its N doubles";
    return buf.contents();
}

// ---------------------------------------------------------------------------
// Long-double references

constexpr long double kPi = 3.141592653589793238462643383279502884L;

/// cos and sin of 2 pi j / n for j = 0..n-1.
void unitRoots(int n, std::vector<long double>& c, std::vector<long double>& s) {
    c.resize(n);
    s.resize(n);
    for (int j = 0; j < n; ++j) {
        c[j] = std::cos(2 * kPi * j / n);
        s[j] = std::sin(2 * kPi * j / n);
    }
}

/// Forward real DFT of x as a packed spectrum.
std::vector<long double> realDftPacked(const std::vector<double>& x) {
    // Sums the definition directly, in n * n steps, for bins 0 to n/2. The bins above are
    // conjugates of these for real input and are not stored.
    const int n = int(x.size());
    std::vector<long double> c, s;
    unitRoots(n, c, s);
    std::vector<long double> re(n / 2 + 1), im(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        for (int j = 0; j < n; ++j) {
            // Reducing j * k modulo n keeps the index inside the one turn that unitRoots
            // tabulates: n = 8, j = 3, k = 5 gives 15 % 8 = 7.
            re[k] += x[j] * c[(j * k) % n];
            im[k] -= x[j] * s[(j * k) % n];
        }
    std::vector<long double> packed(n);
    packed[0] = re[0];
    // A single sample has one bin and no packed[1], so the function must return before the next
    // store.
    if (n == 1)
        return packed;
    // X0 and X(N/2) are purely real for real input, so the real part of X(N/2) takes the place
    // where the imaginary part of X0 would be.
    packed[1] = re[n / 2];
    for (int k = 1; k < n / 2; ++k) {
        packed[2 * k] = re[k];
        packed[2 * k + 1] = im[k];
    }
    return packed;
}

/// Inverse real DFT (unnormalised) of a packed spectrum.
std::vector<long double> realInverseFromPacked(const std::vector<double>& p) {
    const int n = int(p.size());
    std::vector<long double> x(n);
    // The general formula below reads p[1], which a one-value spectrum does not have.
    if (n == 1) {
        x[0] = p[0];
        return x;
    }
    std::vector<long double> c, s;
    unitRoots(n, c, s);
    for (int j = 0; j < n; ++j) {
        // p[1] is X(N/2), whose root of unity is +1 for even j and -1 for odd j.
        long double v = p[0] + ((j & 1) ? -1.0L : 1.0L) * p[1];
        // Each inner bin k also stands for its conjugate at N - k, hence the factor 2. Nothing is
        // divided by N: {1, 2} transforms to {3, -1} and comes back as {2, 4}.
        for (int k = 1; k < n / 2; ++k)
            v += 2 * (p[2 * k] * c[(j * k) % n] - p[2 * k + 1] * s[(j * k) % n]);
        x[j] = v;
    }
    return x;
}

/// Complex DFT of interleaved values, sign -1 (forward) or +1 (inverse).
std::vector<long double> complexDft(const std::vector<double>& z, int sign) {
    const int m = int(z.size() / 2);
    std::vector<long double> c, s;
    unitRoots(m, c, s);
    std::vector<long double> y(2 * m);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j) {
            // The table holds roots of positive angle, and `sign` flips only the sine: -1 gives
            // the forward transform and +1 the unnormalised inverse.
            const long double wr = c[(j * k) % m], wi = sign * s[(j * k) % m];
            y[2 * k] += z[2 * j] * wr - z[2 * j + 1] * wi;
            y[2 * k + 1] += z[2 * j] * wi + z[2 * j + 1] * wr;
        }
    return y;
}

// The scale factor is not applied here; expectNearReference multiplies by it afterwards.
std::vector<long double> reference(const Slot& slot, const std::vector<double>& in) {
    if (slot.complex)
        return complexDft(in, slot.inverse ? +1 : -1);
    return slot.inverse ? realInverseFromPacked(in) : realDftPacked(in);
}

/// Checks every output against the reference times s, within a bound of a
/// few roundings per stage of the sum of the input magnitudes.
void expectNearReference(const Slot& slot, const std::vector<double>& in, const std::vector<double>& got, double s) {
    const std::vector<long double> want = reference(slot, in);
    long double magnitude = 0;
    for (double v : in)
        magnitude += std::fabs(v);
    // The allowance grows with the number of stages. For real order 3 it is 4 * 4 + 4 = 20 units
    // of 2^-53 times the summed input magnitudes. It doubles for the inverse, where the inner
    // packed values enter the sum twice.
    const int stages = slot.log2Size + 1;
    const long double bound =
        (4 * stages + 4) * std::ldexp(1.0L, -53) * magnitude * (slot.inverse ? 2 : 1) * std::fabs((long double)s);
    // A failed ASSERT leaves only this function, so a caller that loops over slots has to ask
    // HasFatalFailure() to stop as well.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::fabs(got[i] - want[i] * s), bound)
            << slot.name() << " position " << i << ": got " << got[i] << " want " << double(want[i] * s);
}

bool levelAvailable(int level) { return cpuSupportsLevel(level); }

// ---------------------------------------------------------------------------
// Layout

TEST(SmallKernelTables, EveryForwardSlotAndTheSharedInverseSlotsAreFilled) {
    // Only the pointers are looked at and nothing is run, so levels the processor lacks are
    // checked too. Inverse slots of larger sizes may be empty, which is why the later tests ask
    // filled().
    for (const Slot& slot : allSlots()) {
        // Orders 0 and 1 and complex sizes 1 and 2 serve both directions.
        const bool shared = slot.log2Size <= 1;
        if (!slot.inverse || shared) {
            EXPECT_TRUE(slot.filled()) << slot.name();
        }
    }
}

// The numbers follow from the layout slotAt decodes: 96 is four tables of 24 slots, 122 is 96 +
// 26, slot 17 is 12 + 5, slot 23 is 12 + 6 + 5, and slot 25 is 12 + 7 + 6 for level 5 with its
// seven complex sizes.
TEST(SmallKernelTables, SlotHelpersFollowTheDriversRule) {
    EXPECT_EQ(realDftSmallKernelTableIndex(0, false), 0);
    EXPECT_EQ(realDftSmallKernelTableIndex(1, false), 0);
    EXPECT_EQ(realDftSmallKernelTableIndex(3, false), 2);
    EXPECT_EQ(realDftSmallKernelTableIndex(5, true), 9);
    EXPECT_EQ(realDftSmallKernelTable(5, false), realDftSmallKernelTables + 96);
    EXPECT_EQ(realDftSmallKernelTable(1, true), realDftSmallKernelTables + 122);
    EXPECT_EQ(realDftDirectSlot(5, true), 11);
    EXPECT_EQ(realDftHalfComplexSlot(4, 6, false), 17);
    EXPECT_EQ(realDftHalfComplexSlot(4, 6, true), 23);
    EXPECT_EQ(realDftHalfComplexSlot(5, 7, false), 18);
    EXPECT_EQ(realDftHalfComplexSlot(5, 7, true), 25);
}

// ---------------------------------------------------------------------------
// Every filled slot against the long-double transform

TEST(SmallKernelTables, EverySlotMatchesTheLongDoubleTransform) {
    std::mt19937_64 rng(2024);
    for (const Slot& slot : allSlots()) {
        if (!slot.filled() || !levelAvailable(slot.level))
            continue;
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<double> in = randomValues(slot.doubles(), rng);
            // The factors run through 0.3, 1.3, 2.3 and 3.3, none of them a power of two, so the
            // scaling itself rounds.
            const double s = slot.scaled ? 0.3 + trial : 1.0;
            expectNearReference(slot, in, runOutOfPlace(slot, in, s), s);
            if (HasFatalFailure())
                return;
        }
    }
}

// In place, out of place and every 8-byte alignment of source and destination
// give the same bits; exactly the N doubles of the destination are written.
TEST(SmallKernelTables, InPlaceAndAlignmentsGiveTheSameBits) {
    std::mt19937_64 rng(7);
    // Pairs of source and destination offsets in bytes. They mix blocks that are misaligned alike
    // with blocks misaligned differently, so a kernel cannot rely on the two sharing an alignment.
    const size_t offsets[][2] = {{8, 8}, {0, 8}, {8, 0}, {16, 24}, {24, 16}, {40, 8}};
    for (const Slot& slot : allSlots()) {
        if (!slot.filled() || !levelAvailable(slot.level))
            continue;
        const std::vector<double> in = randomValues(slot.doubles(), rng);
        const double s = slot.scaled ? 0.7 : 1.0;
        // The aligned out-of-place run is the yardstick; a kernel whose arithmetic depended on the
        // address or on overlap would differ from it in some bit.
        const std::vector<double> base = runOutOfPlace(slot, in, s);
        // These four offsets cover each position a double can have within a 32-byte vector.
        for (size_t offset : {size_t(0), size_t(8), size_t(16), size_t(24)}) {
            const std::vector<double> got = runInPlace(slot, in, s, offset);
            EXPECT_TRUE(sameBits(got, base))
                << slot.name() << " in place at +" << offset << ": " << firstDifference(got, base);
        }
        for (const auto& off : offsets) {
            const std::vector<double> got = runOutOfPlace(slot, in, s, off[0], off[1]);
            EXPECT_TRUE(sameBits(got, base))
                << slot.name() << " src +" << off[0] << " dst +" << off[1] << ": " << firstDifference(got, base);
        }
    }
}

// ---------------------------------------------------------------------------
// Fixtures

std::vector<Slot> forwardSlotsOf(bool complex, int log2Size, bool scaled) {
    // Levels the processor lacks are dropped here, since running their kernels could execute
    // instructions it does not have. Tests built on this list need no check of their own.
    std::vector<Slot> slots;
    for (int level : kTableLevels)
        if (levelAvailable(level))
            slots.push_back(forwardSlot(level, complex, log2Size, scaled));
    return slots;
}

TEST(SmallKernelFixtures, OrderZeroCopiesEveryBitPattern) {
    const uint64_t patterns[] = {0x7FF8000000000123ull /* quiet NaN with payload */,
                                 0x7FF0000000000ABCull /* signalling NaN */, 0x8000000000000000ull /* -0 */,
                                 0x0000000000000001ull /* smallest subnormal */, 0xFFF0000000000000ull /* -inf */};
    for (const Slot& slot : allSlots()) {
        // Scaled slots are left out because a multiplication turns a signalling NaN into a quiet
        // one, while the plain order-0 kernel has to be a pure copy.
        if (slot.complex || slot.log2Size != 0 || slot.scaled || !slot.filled() || !levelAvailable(slot.level))
            continue;
        for (uint64_t bits : patterns) {
            double in;
            std::memcpy(&in, &bits, sizeof in);
            for (const std::vector<double>& out : {runOutOfPlace(slot, {in}, 1.0), runInPlace(slot, {in}, 1.0)}) {
                // Compared as integers, since a NaN never equals itself as a double and -0.0
                // equals +0.0.
                uint64_t got;
                std::memcpy(&got, out.data(), sizeof got);
                EXPECT_EQ(got, bits) << slot.name();
            }
        }
    }
    // The 1-point complex copy likewise keeps both parts' bits.
    for (const Slot& slot : forwardSlotsOf(true, 0, false)) {
        const uint64_t bits[2] = {0x7FF8000000000456ull, 0x8000000000000000ull};
        std::vector<double> in(2);
        std::memcpy(in.data(), bits, sizeof bits);
        const std::vector<double> out = runOutOfPlace(slot, in, 1.0);
        EXPECT_EQ(std::memcmp(out.data(), bits, sizeof bits), 0) << slot.name();
    }
}

// The inputs are small integers and the factors powers of two, so each result is exact and can be
// compared with ==. For {1, 2, 3, 4}, X0 = 10, X2 = 1 - 2 + 3 - 4 = -2 and X1 = (1 - 3) + i(4 -
// 2), which packs as {10, -2, -2, 2}.
TEST(SmallKernelFixtures, SmallOrdersGiveTheirClosedForms) {
    for (const Slot& slot : forwardSlotsOf(false, 0, true))
        EXPECT_EQ(runOutOfPlace(slot, {3.0}, 0.5), std::vector<double>({1.5})) << slot.name();
    for (const Slot& slot : forwardSlotsOf(false, 1, false)) {
        EXPECT_EQ(runOutOfPlace(slot, {1, 2}, 1.0), std::vector<double>({3, -1})) << slot.name();
        EXPECT_EQ(runInPlace(slot, {1, 2}, 1.0), std::vector<double>({3, -1})) << slot.name();
    }
    for (const Slot& slot : forwardSlotsOf(false, 1, true))
        EXPECT_EQ(runInPlace(slot, {1, 2}, 0.25), std::vector<double>({0.75, -0.25})) << slot.name();
    for (const Slot& slot : forwardSlotsOf(false, 2, false))
        EXPECT_EQ(runOutOfPlace(slot, {1, 2, 3, 4}, 1.0), std::vector<double>({10, -2, -2, 2})) << slot.name();
    for (const Slot& slot : forwardSlotsOf(false, 2, true))
        EXPECT_EQ(runOutOfPlace(slot, {1, 2, 3, 4}, 0.5), std::vector<double>({5, -1, -1, 1})) << slot.name();
    // The 2-point complex kernel: (z0 + z1, z0 - z1).
    for (const Slot& slot : forwardSlotsOf(true, 1, false))
        EXPECT_EQ(runInPlace(slot, {1, 2, 3, 5}, 1.0), std::vector<double>({4, 7, -2, -3})) << slot.name();
}

TEST(SmallKernelFixtures, ImpulseConstantAndAlternatingInputs) {
    for (int order = 0; order <= 5; ++order) {
        const int n = 1 << order;
        for (bool scaled : {false, true})
            for (const Slot& slot : forwardSlotsOf(false, order, scaled)) {
                SCOPED_TRACE(slot.name());
                // Impulse at x0: 1 in X0, X(N/2) and every Re X(k), 0 in every Im X(k).
                std::vector<double> impulse(n, 0.0);
                impulse[0] = 1.0;
                // Scaled kernels run with factor 1.0 throughout this test, so both kinds share the
                // same expected values.
                const std::vector<double> spectrum = runOutOfPlace(slot, impulse, 1.0);
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(spectrum[i], (i < 2 || i % 2 == 0) ? 1.0 : 0.0) << "position " << i;
                // A constant c gives N c in X0 and zero elsewhere.
                const std::vector<double> constant = runOutOfPlace(slot, std::vector<double>(n, 0.75), 1.0);
                // 0.75 and its small multiples are exact in a double, so the sum carries no
                // rounding and the cancelled bins are exactly zero.
                EXPECT_EQ(constant[0], 0.75 * n);
                for (int i = 1; i < n; ++i)
                    EXPECT_EQ(constant[i], 0.0) << "position " << i;
                // Alternating +1, -1 gives N in X(N/2) and zero elsewhere.
                if (order >= 1) {
                    // Guarded by the order because a single sample cannot alternate and has no
                    // X(N/2). Position 1 of the packed output is where that bin sits.
                    std::vector<double> alternating(n);
                    for (int i = 0; i < n; ++i)
                        alternating[i] = (i & 1) ? -1.0 : 1.0;
                    const std::vector<double> out = runOutOfPlace(slot, alternating, 1.0);
                    for (int i = 0; i < n; ++i)
                        EXPECT_EQ(out[i], i == 1 ? double(n) : 0.0) << "position " << i;
                }
            }
    }
}

TEST(SmallKernelFixtures, ImpulseAtOneOfLengthEight) {
    const double r = 0.70710678118654757;
    // An impulse at x1 gives the roots W^k themselves: X0 = 1, X4 = -1, X1 = r - ir, X2 = -i and
    // X3 = -r - ir, listed in packed order.
    const std::vector<double> want = {1, -1, r, -r, 0, -1, -r, -r};
    for (const Slot& slot : forwardSlotsOf(false, 3, false))
        EXPECT_EQ(runOutOfPlace(slot, {0, 1, 0, 0, 0, 0, 0, 0}, 1.0), want) << slot.name();
}

TEST(SmallKernelFixtures, ComplexImpulseAndOneFullTurn) {
    for (int k = 0; k <= 6; ++k) {
        const int m = 1 << k;
        for (bool scaled : {false, true})
            for (const Slot& slot : forwardSlotsOf(true, k, scaled)) {
                // Only level 5 has a 64-point kernel. For the other levels the slot built at k = 6
                // does not name one, so it has to be skipped before anything is run.
                if (slot.level != 5 && k == 6)
                    continue;
                SCOPED_TRACE(slot.name());
                std::vector<double> impulse(2 * m, 0.0);
                impulse[0] = 1.0;
                const std::vector<double> out = runOutOfPlace(slot, impulse, 1.0);
                for (int i = 0; i < m; ++i) {
                    EXPECT_EQ(out[2 * i], 1.0) << "Y" << i;
                    EXPECT_EQ(out[2 * i + 1], 0.0) << "Y" << i;
                }
                // A single point has no Y1 to hold the peak.
                if (m < 2)
                    continue;
                // z_n = W_M^(-n): M at Y1, zero elsewhere within rounding.
                std::vector<double> turn(2 * m);
                for (int n = 0; n < m; ++n) {
                    turn[2 * n] = double(std::cos(2 * kPi * n / m));
                    turn[2 * n + 1] = double(std::sin(2 * kPi * n / m));
                }
                const std::vector<double> y = runOutOfPlace(slot, turn, 1.0);
                // The turn's samples are themselves rounded to double, so exact zeros cannot be
                // expected. The allowance scales with the peak M: 64 points give 512 * 2^-52,
                // about 1.1e-13.
                const double tolerance = 8 * m * std::ldexp(1.0, -52);
                for (int i = 0; i < m; ++i) {
                    EXPECT_NEAR(y[2 * i], i == 1 ? m : 0.0, tolerance) << "Y" << i;
                    EXPECT_NEAR(y[2 * i + 1], 0.0, tolerance) << "Y" << i;
                }
            }
    }
    // Four points of e^(2 pi i n/4) give (0, 0), (4, 0), (0, 0), (0, 0) exactly.
    for (const Slot& slot : forwardSlotsOf(true, 2, false))
        EXPECT_EQ(runOutOfPlace(slot, {1, 0, 0, 1, -1, 0, 0, -1}, 1.0), std::vector<double>({0, 0, 4, 0, 0, 0, 0, 0}))
            << slot.name();
}

// ---------------------------------------------------------------------------
// Bit promises

TEST(SmallKernelBits, DirectMembersOfAllLevelsAgree) {
    std::mt19937_64 rng(11);
    for (int order = 0; order <= 5; ++order)
        for (bool scaled : {false, true}) {
            // Level 0 is the yardstick for the direct kernels. Levels 3 and 5 are held to it here
            // too, unlike in the complex test that follows.
            const Slot base = forwardSlot(0, false, order, scaled);
            for (int trial = 0; trial < 8; ++trial) {
                const std::vector<double> in = randomValues(size_t(1) << order, rng);
                const double s = scaled ? 0.1 + trial : 1.0;
                const std::vector<double> want = runOutOfPlace(base, in, s);
                for (const Slot& slot : forwardSlotsOf(false, order, scaled)) {
                    const std::vector<double> got = runOutOfPlace(slot, in, s);
                    EXPECT_TRUE(sameBits(got, want)) << slot.name() << ": " << firstDifference(got, want);
                }
            }
        }
}

TEST(SmallKernelBits, ComplexMembersOfLevelsZeroTwoAndFourAgree) {
    std::mt19937_64 rng(12);
    // Stops at 32 points, the largest complex size that level 0 has.
    for (int k = 0; k <= 5; ++k)
        for (bool scaled : {false, true}) {
            const Slot base = forwardSlot(0, true, k, scaled);
            for (int trial = 0; trial < 4; ++trial) {
                const std::vector<double> in = randomValues(size_t(2) << k, rng);
                const double s = scaled ? 0.3 + trial : 1.0;
                const std::vector<double> want = runOutOfPlace(base, in, s);
                for (const Slot& slot : forwardSlotsOf(true, k, scaled)) {
                    // Level 3 computes its own way (only the transform is promised).
                    if (slot.level == 3 || slot.level == 5)
                        continue;
                    const std::vector<double> got = runOutOfPlace(slot, in, s);
                    EXPECT_TRUE(sameBits(got, want)) << slot.name() << ": " << firstDifference(got, want);
                }
            }
        }
}

// The 32-point kernels of levels 4 and 5 run the same 4 x 8 computation; the
// level-5 products by 1 and by -i are exact for finite nonzero values. So are
// the 1-, 2- and 4-point kernels.
TEST(SmallKernelBits, LevelFiveMatchesLevelFourWhereTheComputationIsShared) {
    if (!levelAvailable(5))
        GTEST_SKIP() << "the processor lacks level 5";
    std::mt19937_64 rng(13);
    // 8 points are missing because level 5 uses a different scheme there, written out in
    // formulaComplex8Avx, and its low bits need not match.
    for (int k : {0, 1, 2, 5})
        for (int trial = 0; trial < 16; ++trial) {
            const std::vector<double> in = randomValues(size_t(2) << k, rng);
            // Level 0 stands in for level 4: ComplexMembersOfLevelsZeroTwoAndFourAgree holds the
            // two to the same bits at these sizes.
            const std::vector<double> want = runOutOfPlace(forwardSlot(0, true, k, false), in, 1.0);
            const std::vector<double> got = runOutOfPlace(forwardSlot(5, true, k, false), in, 1.0);
            EXPECT_TRUE(sameBits(got, want)) << (2 << k) / 2 << " points: " << firstDifference(got, want);
        }
}

TEST(SmallKernelBits, ScaledWithOneEqualsUnscaled) {
    std::mt19937_64 rng(14);
    for (const Slot& slot : allSlots()) {
        if (slot.inverse || !slot.scaled || !slot.filled() || !levelAvailable(slot.level))
            continue;
        // The twin is the unscaled kernel of the same table and size. The flag and the index must
        // change together, or run() would take the plain pointer out of a scaled slot.
        Slot twin = slot;
        twin.scaled = false;
        twin.index = slot.complex ? realDftHalfComplexSlot(slot.level, slot.log2Size + 1, false)
                                  : realDftDirectSlot(slot.log2Size, false);
        const std::vector<double> in = randomValues(slot.doubles(), rng);
        // Multiplying by 1.0 is exact, so the two must agree wherever in its computation a kernel
        // applies the factor.
        const std::vector<double> got = runOutOfPlace(slot, in, 1.0), want = runOutOfPlace(twin, in, 1.0);
        EXPECT_TRUE(sameBits(got, want)) << slot.name() << ": " << firstDifference(got, want);
        // Zero factor, finite input: zeros.
        for (double v : runOutOfPlace(slot, in, 0.0))
            EXPECT_EQ(v, 0.0) << slot.name();
    }
}

// Levels 0, 2 and 4 (and level 5 up to 4 points) scale the outputs last: bit
// for bit s times the unscaled result. Level 5 from 8 points scales the inputs
// first: bit for bit the unscaled kernel on the scaled input. Level 3 from 4
// points scales its first-stage sums and differences, which only a power of
// two makes exact.
TEST(SmallKernelBits, ComplexScalePlacement) {
    std::mt19937_64 rng(15);
    for (int level : kTableLevels) {
        if (!levelAvailable(level))
            continue;
        for (int k = 0; k <= (level == 5 ? 6 : 5); ++k) {
            const Slot plain = forwardSlot(level, true, k, false), scaled = forwardSlot(level, true, k, true);
            // 0.1 and 3.7 round when multiplied in, which reveals where the factor is applied;
            // 1/64 only shifts the exponent and gives the same bits at any place.
            for (double s : {0.1, 3.7, 1.0 / 64}) {
                if (level == 3 && k >= 2 && s != 1.0 / 64)
                    continue;
                const std::vector<double> in = randomValues(scaled.doubles(), rng);
                std::vector<double> want;
                // Picks the side on which the expected scaling happens. With a rounding factor,
                // scaling before and after the transform differ in the low bits, so the wrong
                // branch would fail for 0.1 and 3.7.
                if (level == 5 && k >= 3) {
                    std::vector<double> scaledIn = in;
                    for (double& v : scaledIn)
                        v *= s;
                    want = runOutOfPlace(plain, scaledIn, 1.0);
                } else {
                    want = runOutOfPlace(plain, in, 1.0);
                    for (double& v : want)
                        v *= s;
                }
                const std::vector<double> got = runOutOfPlace(scaled, in, s);
                EXPECT_TRUE(sameBits(got, want)) << scaled.name() << " s=" << s << ": " << firstDifference(got, want);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Evaluation orders, written out one rounding at a time

constexpr double kR = 0.7071067811865476;    // sqrt(1/2)
constexpr double kCos8 = 0.9238795325112867; // cos(pi/8)
constexpr double kSin8 = 0.3826834323650898; // sin(pi/8)

// Order 3 through sums and differences of samples four apart: the sums a give X0, X4 and X2, the
// differences b give X1 and X3. The grouping is the thing under test, so an algebraically equal
// rewrite would change the expected bits.
std::vector<double> formulaOrder3(const std::vector<double>& x) {
    double a[4], b[4];
    for (int n = 0; n < 4; ++n) {
        a[n] = x[n] + x[n + 4];
        b[n] = x[n] - x[n + 4];
    }
    const double e = a[0] + a[2], f = a[0] - a[2], g = a[1] + a[3], h = a[1] - a[3];
    // Adds first and multiplies by the root afterwards. For an impulse at x1, b[1] = 1 gives u = r
    // and v = -r, hence X1 = r - ir.
    const double u = (b[1] - b[3]) * kR, v = (b[1] + b[3]) * (-kR);
    // 0.0 - h is not the same as -h: for h = +0.0 it yields +0.0 where negation would yield -0.0,
    // and sameBits sees the difference.
    return {e + g, e - g, b[0] + u, v - b[2], f, 0.0 - h, b[0] - u, b[2] + v};
}

// Order 4 as four columns of samples four apart. A feeds X0, X4 and X8, G feeds X2 and X6, and q
// and t are the real and imaginary parts from which the odd bins are built.
std::vector<double> formulaOrder4(const std::vector<double>& x) {
    double q[4], t[4], A[4], G[4];
    for (int o = 0; o < 4; ++o) {
        const double p = x[o] + x[o + 8], y = x[o + 12] + x[o + 4];
        q[o] = x[o] - x[o + 8];
        t[o] = x[o + 12] - x[o + 4];
        A[o] = p + y;
        G[o] = p - y;
    }
    // Columns 1, 2 and 3 are turned by pi/8, pi/4 and 3 pi/8. The last one uses the same two
    // constants exchanged, since cos(3 pi/8) = sin(pi/8).
    const double re1 = kCos8 * q[1] + kSin8 * t[1], im1 = kCos8 * t[1] - kSin8 * q[1];
    const double re2 = (q[2] + t[2]) * kR, im2 = (t[2] - q[2]) * kR;
    const double re3 = kSin8 * q[3] + kCos8 * t[3], im3 = kSin8 * t[3] - kCos8 * q[3];
    // The products are taken before the addition here, while re2 and im2 add before multiplying.
    // Exchanging the two forms would alter the low bits.
    const double g = kR * G[1] + (-kR) * G[3], h = (-kR) * G[3] - kR * G[1];
    std::vector<double> X(16);
    X[0] = (A[0] + A[2]) + (A[1] + A[3]);
    X[1] = (A[0] + A[2]) - (A[1] + A[3]);
    X[8] = A[0] - A[2];
    X[9] = A[3] - A[1];
    // X1 and X7 share the same partial sums, as X5 and X3 share the partial differences below, so
    // each pair differs only in its final addition or subtraction.
    X[2] = (q[0] + re2) + (re1 + re3);
    X[3] = (t[0] + im2) + (im1 + im3);
    X[14] = (q[0] + re2) - (re1 + re3);
    // The operands are swapped instead of negating a difference, so that an exact cancellation
    // leaves +0.0 and not -0.0.
    X[15] = (im1 + im3) - (t[0] + im2);
    X[10] = (q[0] - re2) + (im1 - im3);
    X[11] = (re3 - re1) + (t[0] - im2);
    X[6] = (q[0] - re2) - (im1 - im3);
    X[7] = (re3 - re1) - (t[0] - im2);
    X[4] = g + G[0];
    X[5] = h - G[2];
    X[12] = G[0] - g;
    X[13] = h + G[2];
    return X;
}

struct C {
    double re, im;
};
C operator+(C a, C b) { return {a.re + b.re, a.im + b.im}; }
C operator-(C a, C b) { return {a.re - b.re, a.im - b.im}; }
C negI(C a) { return {a.im, -a.re}; } // -i a: sign of the real part flipped, parts exchanged
C times(C a, double k) { return {a.re * k, a.im * k}; }
/// t (a - ib): re = a t.re + b t.im, im = a t.im + (-b) t.re.
C rotate(C t, double a, double b) { return {a * t.re + b * t.im, a * t.im + (0.0 - b) * t.re}; }

std::vector<C> toComplex(const std::vector<double>& v) {
    std::vector<C> z(v.size() / 2);
    for (size_t i = 0; i < z.size(); ++i)
        z[i] = {v[2 * i], v[2 * i + 1]};
    return z;
}
std::vector<double> toDoubles(const std::vector<C>& z) {
    std::vector<double> v;
    for (const C& c : z) {
        v.push_back(c.re);
        v.push_back(c.im);
    }
    return v;
}

// Multiplying by -i only exchanges parts and flips a sign, so this size has no rounded products.
// For {1, i, -1, -i}: b = 2, d = 2i, -i d = 2, which gives Y1 = 4 and Y3 = 0.
std::vector<C> formulaComplex4(const std::vector<C>& z) {
    const C a = z[0] + z[2], b = z[0] - z[2], c = z[1] + z[3], d = z[1] - z[3];
    return {a + c, b + negI(d), a - c, b - negI(d)};
}

/// The 2 x 4 scheme.
std::vector<C> formulaComplex8(const std::vector<C>& f) {
    const C s0 = f[0] + f[4], s1 = f[1] + f[5], s2 = f[6] + f[2], s3 = f[7] + f[3];
    // e2 and e3 are taken as f[6] - f[2] and f[7] - f[3], the reverse of d0 and d1. The signs in
    // h, h2 and g rely on that direction.
    const C d0 = f[0] - f[4], d1 = f[1] - f[5], e2 = f[6] - f[2], e3 = f[7] - f[3];
    // The factor is applied to d1 and e3 one by one, before they are added and subtracted, which
    // fixes where the rounding occurs.
    const C P = times(d1, kR), Q = times(e3, kR);
    const C u = d0 + (Q + P), u2 = d0 - (Q + P), h = negI(e2 + (Q - P)), h2 = negI((Q - P) - e2);
    const C g = negI(s3 - s1);
    std::vector<C> F(8);
    F[0] = (s0 + s2) + (s3 + s1);
    F[4] = (s0 + s2) - (s3 + s1);
    F[2] = (s0 - s2) - g;
    F[6] = (s0 - s2) + g;
    F[1] = u - h;
    F[7] = u + h;
    F[3] = u2 - h2;
    F[5] = u2 + h2;
    return F;
}

/// Level 5, 8 points: 4 x 2 decimation in time, every T_m by a rotation.
std::vector<C> formulaComplex8Avx(const std::vector<C>& z) {
    const std::vector<C> E = formulaComplex4({z[0], z[2], z[4], z[6]});
    const std::vector<C> O = formulaComplex4({z[1], z[3], z[5], z[7]});
    // a - ib is the root W_8^m for m = 0 to 3: 1, r - ir, -i and -r - ir.
    const double a[4] = {1.0, kR, 0.0, -kR}, b[4] = {0.0, kR, 1.0, kR};
    std::vector<C> Y(8);
    for (int m = 0; m < 4; ++m) {
        // Even the trivial turns by 1 and -i go through full products. The added 0.0 terms leave
        // nonzero values alone but can change the sign of a zero, which the bit comparison
        // notices.
        const C T = rotate(O[m], a[m], b[m]);
        Y[m] = E[m] + T;
        Y[m + 4] = E[m] - T;
    }
    return Y;
}

// Inputs with exact cancellations, so that the signs of zero results show.
std::vector<std::vector<double>> evaluationOrderInputs(size_t count, std::mt19937_64& rng) {
    std::vector<std::vector<double>> inputs;
    for (int i = 0; i < 6; ++i)
        inputs.push_back(randomValues(count, rng));
    // Equal values make each difference cancel exactly, which fills the outputs with zeros whose
    // signs depend on the order of operands.
    inputs.push_back(std::vector<double>(count, 1.5));
    std::vector<double> pattern(count);
    for (size_t i = 0; i < count; ++i)
        pattern[i] = double(int(i % 3) - 1);
    // Repeats -1, 0, 1, so zeros also occur among the inputs and cancellations fall in other
    // places than with the constant vector.
    inputs.push_back(pattern);
    return inputs;
}

TEST(SmallKernelBits, DirectKernelsKeepTheirOrderOfEvaluation) {
    std::mt19937_64 rng(21);
    for (int order : {2, 3, 4})
        for (const std::vector<double>& in : evaluationOrderInputs(size_t(1) << order, rng)) {
            std::vector<double> want;
            if (order == 2) {
                // For {1, 2, 3, 4}: a = 4, b = -2, c = 6, d = 2, so the packed result is {10, -2,
                // -2, 2}. Taking d as in[3] - in[1] gives Im X1 directly, without a negation.
                const double a = in[0] + in[2], b = in[0] - in[2], c = in[3] + in[1], d = in[3] - in[1];
                want = {a + c, a - c, b, d};
            } else {
                want = order == 3 ? formulaOrder3(in) : formulaOrder4(in);
            }
            // The same formula must hold for each available level, including 3 and 5.
            for (const Slot& slot : forwardSlotsOf(false, order, false)) {
                const std::vector<double> got = runOutOfPlace(slot, in, 1.0);
                EXPECT_TRUE(sameBits(got, want)) << slot.name() << ": " << firstDifference(got, want);
            }
        }
}

TEST(SmallKernelBits, ComplexKernelsKeepTheirOrderOfEvaluation) {
    std::mt19937_64 rng(22);
    for (int k : {2, 3})
        for (const std::vector<double>& in : evaluationOrderInputs(size_t(2) << k, rng)) {
            const std::vector<C> z = toComplex(in);
            for (const Slot& slot : forwardSlotsOf(true, k, false)) {
                if (slot.level == 3)
                    continue; // only the transform is promised at level 3
                // At 4 points the levels tested here share one formula; at 8 points level 5 has
                // its own, with different roundings.
                const std::vector<double> want = toDoubles(k == 2            ? formulaComplex4(z)
                                                           : slot.level == 5 ? formulaComplex8Avx(z)
                                                                             : formulaComplex8(z));
                const std::vector<double> got = runOutOfPlace(slot, in, 1.0);
                EXPECT_TRUE(sameBits(got, want)) << slot.name() << ": " << firstDifference(got, want);
            }
        }
}

// ---------------------------------------------------------------------------
// Constants

/// sin(j pi/32) in binary128: pi from three doubles, then the Taylor series.
__float128 sinPi32(int j) {
    // A plain literal carries only a double's precision, so pi is put together from a leading
    // double and two corrections, each added in binary128.
    const __float128 pi =
        (__float128)3.141592653589793116 + (__float128)1.2246467991473532e-16 + (__float128)-2.9947698097183397e-33;
    const __float128 x = pi * j / 32;
    __float128 term = x, sum = x;
    for (int k = 1; k < 40; ++k) {
        // Each step turns one Taylor term into the next: k = 1 multiplies x by -x^2 / (2 * 3),
        // giving -x^3/6. With x at most pi/2 for the table's range, the terms have long vanished
        // by the last step.
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

TEST(SmallKernelConstants, SineTablesAgainstBinary128) {
    for (int j = 0; j <= 16; ++j) {
        // The reference is rounded to double once, from a far more precise value, so it can be
        // compared exactly.
        const double nearest = double(sinPi32(j));
        EXPECT_EQ(kSmallKernelSinNearest[j], nearest) << "j = " << j;
        // j = 2 and j = 3 are one unit in the last place below the nearest.
        const double want = (j == 2 || j == 3) ? std::nextafter(nearest, 0.0) : nearest;
        // The kernels' own table is allowed to differ from the nearest doubles only at j = 2 and j
        // = 3. Replacing those two entries with the nearest values would fail here.
        EXPECT_EQ(kSmallKernelSin[j], want) << "j = " << j;
    }
    // The literals pin three entries independently of sinPi32, among them the two that lie below
    // the nearest double.
    EXPECT_EQ(kSmallKernelSin[8], 0.7071067811865476);
    EXPECT_EQ(kSmallKernelSin[2], 0.19509032201612825);
    EXPECT_EQ(kSmallKernelSin[3], 0.29028467725446233);
}

} // namespace
} // namespace small_kernels_test
