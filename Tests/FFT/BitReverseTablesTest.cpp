// Bit-reverse table writers, checked against tables built here from a plain
// bit-by-bit reversal.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/Vector/CpuDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bit_reverse_tables_test {
using namespace brm::fft;

namespace {

// Larger than every table entry expected here, since entries stay below 2^22 for orders up to 22,
// so a stray table value cannot pass for an untouched word.
constexpr int32_t kCanary = 0x5A5A1234;

// Moves bit b of value to position bits - 1 - b, so reverseBits(1, 3) is 4. With bits = 0 the loop
// does not run and the result is 0, which the smallest orders rely on.
uint32_t reverseBits(uint32_t value, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((value >> b) & 1u) << (bits - 1 - b);
    return r;
}

/// The pair table for 2^k points, straight from its definition.
std::vector<int32_t> referencePairs(int k) {
    // k must be at least 2, or the shift count goes negative.
    const uint32_t count = 1u << (k - 2);
    std::vector<int32_t> table;
    // r starts at 1 because 0 is its own reversal and a 0 entry marks the end of a list. Keeping
    // only r < partner lists each swap once: for k = 5, r = 1 gives 4 and 16 and r = 3 gives 12
    // and 24, while r = 4 and r = 6 are passed over as the larger halves.
    for (uint32_t r = 1; r < count; ++r) {
        const uint32_t partner = reverseBits(r, k - 2);
        if (r < partner) {
            table.push_back(int32_t(4 * r));
            table.push_back(int32_t(4 * partner));
        }
    }
    table.push_back(0);
    // Stopping at 1 keeps the unsigned counter from wrapping below zero, and with count = 1 (k =
    // 2) nothing is added. For k = 5 the self-reversed 7, 5 and 2 give 28, 20 and 8.
    for (uint32_t r = count - 1; r >= 1; --r)
        if (reverseBits(r, k - 2) == r)
            table.push_back(int32_t(4 * r));
    table.push_back(0);
    return table;
}

// Lists twice the reversal of each (m - 2)-bit number in counting order, then a closing zero: m =
// 4 gives 0, 4, 2, 6, 0. It needs m >= 2 and yields 2^(m - 2) + 1 entries, as many as the pair
// table of the same order.
std::vector<int32_t> referenceIndex(int m) {
    const uint32_t count = 1u << (m - 2);
    std::vector<int32_t> table;
    for (uint32_t q = 0; q < count; ++q)
        table.push_back(int32_t(2 * reverseBits(q, m - 2)));
    table.push_back(0);
    return table;
}

// Puts 2^(m - 2s) block starts, each a reversed block number times 2^s, in front of the pair table
// for 2^(2s) points. For m = 7, s = 2 the starts are 0, 16, 8, 24, 4, 20, 12, 28, followed by the
// five entries for k = 4. No marker separates the parts, so a reader finds the pairs by the block
// count. Needs s >= 1 and 2s <= m.
std::vector<int32_t> referenceBlocked(int m, int s) {
    std::vector<int32_t> table;
    for (uint32_t b = 0; b < (1u << (m - 2 * s)); ++b)
        table.push_back(int32_t(reverseBits(b, m - 2 * s) << s));
    const std::vector<int32_t> pairs = referencePairs(2 * s);
    table.insert(table.end(), pairs.begin(), pairs.end());
    return table;
}

/// A 32-byte-aligned table area filled with canaries, with room for `entries`
/// entries starting `offset` entries into it, and 16 spare words behind.
class TableArea {
public:
    // The word count is rounded up to a multiple of 8 so that the byte size is a multiple of the
    // 32-byte alignment given to aligned_alloc. With 3 entries at offset 3, 22 words become 24, or
    // 96 bytes.
    TableArea(size_t entries, size_t offset)
        : words_(((offset + entries + 16) + 7) & ~size_t(7)), offset_(offset),
          storage_(static_cast<int32_t*>(std::aligned_alloc(32, words_ * 4)), &std::free) {
        for (size_t i = 0; i < words_; ++i)
            storage_.get()[i] = kCanary;
    }
    int32_t* table() { return storage_.get() + offset_; }
    const int32_t* base() const { return storage_.get(); }
    size_t words() const { return words_; }
    /// Every word outside [offset, offset + entries) still holds the canary.
    bool canariesIntact(size_t entries) const {
        for (size_t i = 0; i < words_; ++i)
            if ((i < offset_ || i >= offset_ + entries) && storage_.get()[i] != kCanary)
                return false;
        return true;
    }

private:
    // Declared before storage_ because members are initialised in declaration order and the
    // allocation size is taken from words_.
    size_t words_;
    size_t offset_;
    std::unique_ptr<int32_t, decltype(&std::free)> storage_;
};

// First 32-byte boundary at or after the end of the entries. Adding 31 and clearing the low five
// bits leaves an aligned end alone; five entries from an aligned start end at byte 20 and give
// byte 32.
int32_t* expectedEnd(int32_t* table, size_t entries) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(table + entries);
    return reinterpret_cast<int32_t*>((end + 31) & ~uintptr_t(31));
}

using Writer = int32_t* (*)(int32_t, int32_t*);
using BlockedWriter = int32_t* (*)(int32_t, int32_t, int32_t*);

template <class Fn>
struct WriterCase {
    const char* name;
    int level; // processor level whose flags built it
    Fn write;
};

/// The writers this processor runs (the level-3 ones need SSSE3 and MOVBE).
template <class Fn, size_t N>
std::vector<WriterCase<Fn>> runnable(const WriterCase<Fn> (&all)[N]) {
    std::vector<WriterCase<Fn>> result;
    for (const WriterCase<Fn>& w : all)
        if (cpuSupportsLevel(w.level))
            result.push_back(w);
    return result;
}

const WriterCase<Writer> kAllPairWriters[] = {
    {"buildBitReversePairs", 0, &buildBitReversePairs},
    {"buildBitReversePairs_movbe", 3, &l3::buildBitReversePairs_movbe},
};
const WriterCase<BlockedWriter> kAllBlockedWriters[] = {
    {"buildBitReverseTable", 0, &buildBitReverseTable},
    {"buildBitReverseTable_movbe", 3, &l3::buildBitReverseTable_movbe},
};

/// Under an isa run (qemu, marked by BRM_FFT_EXPECT_LEVEL) orders stop at 16.
int maxOrder(int usual) { return std::getenv("BRM_FFT_EXPECT_LEVEL") != nullptr ? 16 : usual; }

} // namespace

TEST(BitReversePairs, SmallTablesAreExact) {
    // Literal values, so this check does not depend on referencePairs; row k - 2 belongs to order
    // k.
    const std::vector<std::vector<int32_t>> expected = {
        {0, 0},
        {0, 4, 0},
        {4, 8, 0, 12, 0},
        {4, 16, 12, 24, 0, 28, 20, 8, 0},
    };
    for (const auto& writer : runnable(kAllPairWriters)) {
        for (int k = 2; k <= 5; ++k) {
            SCOPED_TRACE(std::string(writer.name) + " k=" + std::to_string(k));
            const std::vector<int32_t>& want = expected[k - 2];
            TableArea area(want.size(), 3);
            writer.write(k, area.table());
            EXPECT_EQ(std::vector<int32_t>(area.table(), area.table() + want.size()), want);
            EXPECT_TRUE(area.canariesIntact(want.size()));
        }
    }
}

TEST(BitReversePairs, EveryOrderMatchesTheDefinition) {
    for (const auto& writer : runnable(kAllPairWriters)) {
        for (int k = 2; k <= maxOrder(22); ++k) {
            SCOPED_TRACE(std::string(writer.name) + " k=" + std::to_string(k));
            const std::vector<int32_t> want = referencePairs(k);
            // There are 2^(k - 2) - 1 nonzero values plus two zeros. This checks the reference
            // itself before it is used to size the area.
            ASSERT_EQ(want.size(), (size_t(1) << (k - 2)) + 1);
            TableArea area(want.size(), 1);
            int32_t* end = writer.write(k, area.table());
            ASSERT_EQ(std::vector<int32_t>(area.table(), area.table() + want.size()), want);
            EXPECT_TRUE(area.canariesIntact(want.size()));
            EXPECT_EQ(end, expectedEnd(area.table(), want.size()));
        }
    }
}

TEST(BitReversePairs, EndMarksOfTheEngineSizes) {
    // 4096 and 1024 points: the zero after the pairs, then the self-reversed
    // values, then the closing zero.
    struct Case {
        int k;
        size_t pairsEnd;
        size_t closing;
    };
    // For k = 10 there are 256 eight-bit values, 16 of them self-reversed. The other 240 fill
    // entries 0 to 239, a zero sits at 240, the 15 nonzero self-reversed values take 241 to 255
    // and the closing zero is at 256. For k = 12, 32 of 1024 values are self-reversed, which puts
    // the zeros at 992 and 1024.
    for (const Case c : {Case{10, 240, 256}, Case{12, 992, 1024}}) {
        for (const auto& writer : runnable(kAllPairWriters)) {
            SCOPED_TRACE(std::string(writer.name) + " k=" + std::to_string(c.k));
            TableArea area(c.closing + 1, 0);
            writer.write(c.k, area.table());
            const int32_t* t = area.table();
            EXPECT_EQ(t[c.pairsEnd], 0);
            EXPECT_EQ(t[c.closing], 0);
            for (size_t i = 0; i < c.closing; ++i) {
                if (i != c.pairsEnd) {
                    EXPECT_GT(t[i], 0) << "entry " << i;
                }
            }
            // Self-reversed values come in decreasing order.
            for (size_t i = c.pairsEnd + 2; i < c.closing; ++i)
                EXPECT_LT(t[i], t[i - 1]) << "entry " << i;
        }
    }
}

TEST(BitReversePairs, OrdersBelowTwoWriteNothing) {
    for (const auto& writer : runnable(kAllPairWriters)) {
        for (int k : {-3, 0, 1}) {
            SCOPED_TRACE(std::string(writer.name) + " k=" + std::to_string(k));
            // Offset 2 is 8 bytes past a 32-byte boundary, so the comparison below also shows that
            // the pointer comes back unrounded when nothing is written.
            TableArea area(0, 2);
            EXPECT_EQ(writer.write(k, area.table()), area.table());
            EXPECT_TRUE(area.canariesIntact(0));
        }
    }
}

TEST(BitReversePairs, ReturnsTheNextThirtyTwoByteBoundary) {
    // k = 2 writes 3 entries, k = 4 writes 5: every start offset within a
    // 32-byte line, including those where the end itself is aligned.
    for (const auto& writer : runnable(kAllPairWriters)) {
        for (int k : {2, 4, 7}) {
            const size_t entries = (size_t(1) << (k - 2)) + 1;
            for (size_t offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(std::string(writer.name) + " k=" + std::to_string(k) +
                             " offset=" + std::to_string(offset));
                TableArea area(entries, offset);
                int32_t* end = writer.write(k, area.table());
                EXPECT_EQ(reinterpret_cast<uintptr_t>(end) % 32, 0u);
                EXPECT_GE(end, area.table() + entries);
                EXPECT_LT(end, area.table() + entries + 8);
                // Happens for k = 2 at offset 5, k = 4 at offset 3 and k = 7 at offset 7, where 33
                // entries end at word 40. The writer must not skip a further 32 bytes there.
                if ((offset + entries) % 8 == 0) {
                    EXPECT_EQ(end, area.table() + entries);
                }
            }
        }
    }
}

TEST(BitReverseIndex, EveryOrderMatchesTheDefinition) {
    for (int m = 2; m <= maxOrder(22); ++m) {
        SCOPED_TRACE("m=" + std::to_string(m));
        const std::vector<int32_t> want = referenceIndex(m);
        // An aligned and an unaligned start. From offset 5, the three entries for m = 3 end
        // exactly on a boundary.
        for (size_t offset : {size_t(0), size_t(5)}) {
            TableArea area(want.size(), offset);
            int32_t* end = buildBitReverseIndex(m, area.table());
            ASSERT_EQ(std::vector<int32_t>(area.table(), area.table() + want.size()), want);
            EXPECT_TRUE(area.canariesIntact(want.size()));
            EXPECT_EQ(end, expectedEnd(area.table(), want.size()));
        }
    }
    for (int m : {-1, 0, 1}) {
        TableArea area(0, 1);
        EXPECT_EQ(buildBitReverseIndex(m, area.table()), area.table());
        EXPECT_TRUE(area.canariesIntact(0));
    }
}

TEST(BitReverseBlockedTable, EveryOrderAndShiftMatchesTheDefinition) {
    for (const auto& writer : runnable(kAllBlockedWriters)) {
        for (int m = 2; m <= maxOrder(21); ++m) {
            for (int s = 1; 2 * s <= m && s <= 7; ++s) {
                SCOPED_TRACE(std::string(writer.name) + " m=" + std::to_string(m) + " s=" + std::to_string(s));
                const std::vector<int32_t> want = referenceBlocked(m, s);
                TableArea area(want.size(), size_t(m % 8));
                int32_t* end = writer.write(m, s, area.table());
                ASSERT_EQ(std::vector<int32_t>(area.table(), area.table() + want.size()), want);
                EXPECT_TRUE(area.canariesIntact(want.size()));
                EXPECT_EQ(end, expectedEnd(area.table(), want.size()));
            }
        }
    }
}

TEST(BitReverseBlockedTable, OrderTwiceTheShiftIsOneBlock) {
    for (const auto& writer : runnable(kAllBlockedWriters)) {
        SCOPED_TRACE(writer.name);
        // m = 2s = 10: the single entry 0, then the 1024-point pair table at entry 1.
        TableArea area(1 + 257, 0);
        writer.write(10, 5, area.table());
        EXPECT_EQ(area.table()[0], 0);
        EXPECT_EQ(std::vector<int32_t>(area.table() + 1, area.table() + 258), referencePairs(10));
    }
}

TEST(BitReverseBlockedTable, BlockedSchemeGivesTheFullReversal) {
    // Gather block b (2^s rows 2^(m-s) points apart, 2^s points each) into
    // consecutive points, reverse it with the pair table behind the blocked
    // entries, scatter it into the block that starts at entry b.
    struct Case {
        int m, s;
    };
    for (const Case c : {Case{2, 1}, Case{7, 2}, Case{12, 6}, Case{13, 5}, Case{15, 6}, Case{16, 5}}) {
        SCOPED_TRACE("m=" + std::to_string(c.m) + " s=" + std::to_string(c.s));
        const int64_t n = int64_t(1) << c.m;
        const int64_t side = int64_t(1) << c.s;
        const int64_t rowStride = n >> c.s;
        TableArea area(referenceBlocked(c.m, c.s).size(), 0);
        buildBitReverseTable(c.m, c.s, area.table());
        const int32_t* pairs = area.table() + (int64_t(1) << (c.m - 2 * c.s));

        // The output starts at -1, a value no real part takes, so a point left unwritten shows up
        // in the final comparison.
        std::vector<double> input(2 * n), output(2 * n, -1.0), block(2 * side * side);
        for (int64_t i = 0; i < n; ++i) {
            input[2 * i] = double(i);
            input[2 * i + 1] = -double(i);
        }
        // A point index splits into a (top s bits), b (middle m - 2s bits) and col (low s bits).
        // Reversing within the block turns a * side + col into rev(col) * side + rev(a), and the
        // table entry supplies rev(b) * side. For m = 7, s = 2, point 36 has a = 1, b = 1, col =
        // 0: block position 4 moves to 2, the target is 16, and 16 + 2 = 18 is the 7-bit reversal
        // of 36.
        for (int64_t b = 0; b < (n >> (2 * c.s)); ++b) {
            for (int64_t a = 0; a < side; ++a)
                for (int64_t col = 0; col < side; ++col)
                    for (int part = 0; part < 2; ++part)
                        block[2 * (a * side + col) + part] = input[2 * (a * rowStride + b * side + col) + part];
            l0::fftBitReverseSwapPairs(block.data(), side * side, pairs);
            const int64_t target = area.table()[b];
            for (int64_t a = 0; a < side; ++a)
                for (int64_t col = 0; col < side; ++col)
                    for (int part = 0; part < 2; ++part)
                        output[2 * (target + a * rowStride + col) + part] = block[2 * (a * side + col) + part];
        }
        for (int64_t i = 0; i < n; ++i) {
            const int64_t r = reverseBits(uint32_t(i), c.m);
            ASSERT_EQ(output[2 * r], double(i)) << "point " << i;
            ASSERT_EQ(output[2 * r + 1], -double(i)) << "point " << i;
        }
    }
}
} // namespace bit_reverse_tables_test
