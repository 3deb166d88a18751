#pragma once
// The real-FFT plan record and the per-level parameters that the plan builder,
// the size query, the drivers and the engines share.
//
// A real FFT of N = 2^order doubles runs from a plan that realDftInit builds
// once, in caller memory, and that every transform of that order then reads.
// Plan memory layout (one caller block, sized by realDftGetSize):
//   - the record at the first 32-byte boundary of the block; the first
//     kRealDftRecordBytes bytes from there belong to it and are zeroed first;
//   - bitRevTable directly behind those bytes (not 32-byte aligned);
//   - the complex-engine tables (twiddleTable; for large orders the large
//     plan), each at a 32-byte boundary;
//   - splitTableForward, then splitTableInverse, each at a 32-byte boundary.
// Fields a plan does not use are null or 0. The plan holds pointers into its
// own block (it cannot be moved or copied) and is read-only once built: any
// number of threads may run transforms of one plan at once, each with its own
// data and work buffer. A plan is valid only at the processor level that
// built it.
//
// Notation: k = order - 1 is the order of the half-size complex transform,
// M = 2^k its length.
#include <cstddef>
#include <cstdint>

namespace brm::fft {

/// The real-FFT plan record.
struct RealDftSpec {
    /// kRealDftSpecId for a valid plan; every transform refuses anything else.
    uint32_t specId;
    /// log2 N.
    int32_t order;
    /// 1: the forward transform multiplies its result by scaleFactor; else 0.
    uint32_t scaleForward;
    /// 1: the inverse transform multiplies its result by scaleFactor; else 0.
    uint32_t scaleInverse;
    /// 1/N or 1/sqrt(N); 0.0 when neither direction scales.
    double scaleFactor;
    /// The caller's hint, stored unchanged; nothing depends on it.
    uint32_t hint;
    /// Bytes of work buffer the transforms of this plan need (0: none),
    /// without the 32 bytes of alignment slack.
    int32_t workBytes;
    /// Bit-reversal table of the complex engine (middle and large orders).
    /// Entries are never negative; the engines read them as signed offsets.
    int32_t* bitRevTable;
    /// Twiddles of the complex engine: the whole half-size transform for
    /// middle orders, the innermost block transform for large orders.
    double* twiddleTable;
    /// The level-3 plan of order 14 only (single-level large plan).
    double* longTwiddleTable;
    /// Twiddles of the forward real split (split-only, middle, large orders).
    double* splitTableForward;
    /// Twiddles of the inverse real split (same orders).
    double* splitTableInverse;
    /// Column-pass twiddles of the large plan, one per recursion depth 0..2.
    double* passTables[3];
};

static_assert(sizeof(void*) == 8, "the plan layout assumes 64-bit pointers");
static_assert(offsetof(RealDftSpec, scaleFactor) == 16);
static_assert(offsetof(RealDftSpec, bitRevTable) == 32);
static_assert(offsetof(RealDftSpec, passTables) == 72);
static_assert(sizeof(RealDftSpec) == 96);

/// specId of a valid real-FFT plan.
constexpr uint32_t kRealDftSpecId = 9;
/// Bytes reserved for the record at the start of the plan memory; zeroed
/// before any field is written. bitRevTable starts right behind them.
constexpr int32_t kRealDftRecordBytes = 136;
static_assert(sizeof(RealDftSpec) <= kRealDftRecordBytes);

/// Scaling flags of realDftGetSize / realDftInit.
constexpr int32_t kRealDftScaleForward = 1; ///< forward result times 1/N
constexpr int32_t kRealDftScaleInverse = 2; ///< inverse result times 1/N
constexpr int32_t kRealDftScaleBoth = 4;    ///< both results times 1/sqrt(N)
constexpr int32_t kRealDftNoScale = 8;      ///< no scaling (the system's choice)

/// Resolution (log2 of the full period) of the constant sine table that all
/// twiddles of orders up to 10 come from; from order 11 the table has the
/// plan's own order as resolution and is built in the initialisation buffer.
constexpr int32_t kRealDftConstSineBits = 10;

/// How a level runs an order.
enum class RealDftOrderClass : int32_t {
    Direct,    ///< a straight-line kernel; the plan is the record alone
    SplitOnly, ///< half-size complex kernel and the real split
    Middle,    ///< the complex radix engine over M points
    Large,     ///< the large-order engine (large plan)
    Invalid,   ///< above the level's highest order, or negative
};

/// The parameters of one processor level.
struct RealDftLevelParams {
    int32_t highestOrder;
    int32_t lastDirectOrder;         ///< orders 0..this: direct
    int32_t lastSplitOnlyOrder;      ///< lastDirectOrder+1..this: split-only
    int32_t lastMiddleOrder;         ///< ..this: middle; above: large
    int32_t twoLevelSplitFromN;      ///< two-level split tables from this N
    int32_t blockedBitRevFromK;      ///< blocked bit reversal from this k
    int32_t blockBits;               ///< s of the blocked bit reversal
    int32_t largestLeafOrder;        ///< largest leaf order of the large plan
    int32_t passTableBytesPerPoint;  ///< column-pass table bytes per depth = this * M
    int32_t leastBlockedWorkBytes;   ///< least work bytes with blocked bit reversal
    int32_t middleWorkBytesPerPoint; ///< work bytes of middle orders = this * N
};

/// Indexed by processor level 0..5 (level 1 shares level 0's values).
inline constexpr RealDftLevelParams kRealDftLevelParams[6] = {
    {28, 5, 6, 15, 262144, 19, 6, 14, 8, 131072, 8}, {28, 5, 6, 15, 262144, 19, 6, 14, 8, 131072, 8},
    {28, 5, 6, 17, 131072, 18, 5, 16, 8, 32768, 8},  {27, 5, 6, 13, 262144, 14, 5, 12, 16, 32768, 0},
    {28, 5, 6, 17, 524288, 18, 5, 16, 8, 32768, 8},  {28, 4, 7, 18, 131072, 18, 5, 17, 8, 32768, 8},
};

/// The class of `order` at processor `level` (0..5).
constexpr RealDftOrderClass realDftOrderClass(int32_t level, int32_t order) {
    if (level < 0 || level > 5 || order < 0)
        return RealDftOrderClass::Invalid;
    const RealDftLevelParams& p = kRealDftLevelParams[level];
    if (order > p.highestOrder)
        return RealDftOrderClass::Invalid;
    if (order <= p.lastDirectOrder)
        return RealDftOrderClass::Direct;
    if (order <= p.lastSplitOnlyOrder)
        return RealDftOrderClass::SplitOnly;
    if (order <= p.lastMiddleOrder)
        return RealDftOrderClass::Middle;
    return RealDftOrderClass::Large;
}

/// Large plan steering, indexed [level][k] for k = 0..27 (level 1 = level 0).
/// largeSplitBits: A, the bits split off the top of a 2^k transform (2^A
/// sub-transforms of 2^(k-A) points); largeBlockBits: B, log2 of the complex
/// values one group of columns holds (G = 2^(B-A) columns). 0 where a level
/// never splits that k (level 3, k = 13: the single-level plan). Also consulted
/// for the sub-transform order r = k - A when the plan recurses. The large
/// engines hold the same values.
inline constexpr int8_t largeSplitBits[6][28] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 6, 6, 6, 4, 6, 6, 6, 6, 6, 6, 6, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8},
};
inline constexpr int8_t largeBlockBits[6][28] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 12, 12, 12, 12, 12, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13},
};

} // namespace brm::fft
