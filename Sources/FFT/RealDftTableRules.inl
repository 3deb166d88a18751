// The rules of the real-FFT plan set-up, shared by the processor levels.
//
// Included only by the level files (Sources/FFT/LevelN/RealDftInit.cpp): every
// function here has internal linkage, so each level gets its own copy, built
// with exactly that level's flags, and the linker can never hand one level
// another level's instance.
//
// One layout routine (planLayout) gives both the sizes that realDftGetSize
// reports and the table offsets at which realDftInit builds, so the two never
// disagree; a compile-time check below proves, for every level and supported
// order, that a plan built at any alignment of a block of the reported size
// stays inside it.
#pragma once

#include "FFT/BitReverse/BitReverse.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftTables.h"
#include "FFT/Vector/VectorMemory.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace brm::fft {
namespace {

constexpr int64_t roundUp32(int64_t v) { return (v + 31) & ~int64_t(31); }

inline uint8_t* alignUp32(uint8_t* p) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uint8_t*>((v + 31) & ~uintptr_t(31));
}

// ---------------------------------------------------------------------------
// Reading the quarter-wave sine table

/// cos and -sin of the angle a/L (one full turn = L), folded into the first
/// quadrant and read as one entry of the quarter-wave table T of resolution
/// `bits`; negations are formed as 0.0 - entry so that zeros are +0.0.
struct SineReader {
    const double* table;
    int32_t bits;

    void read(int64_t a, int64_t period, double& cosine, double& minusSine) const {
        const int64_t u = (int64_t(1) << bits) / period;
        const int64_t q = period >> 2;
        const double* t = table;
        if (a <= q) {
            cosine = t[(q - a) * u];
            minusSine = 0.0 - t[a * u];
        } else if (a <= 2 * q) {
            cosine = 0.0 - t[(a - q) * u];
            minusSine = 0.0 - t[(2 * q - a) * u];
        } else if (a <= 3 * q) {
            cosine = 0.0 - t[(3 * q - a) * u];
            minusSine = t[(a - 2 * q) * u];
        } else {
            cosine = t[(a - 3 * q) * u];
            minusSine = t[(period - a) * u];
        }
    }
};

// ---------------------------------------------------------------------------
// Pass plans of the complex radix engines

enum class PassPlan { Levels01, Levels24, Level5 };

/// Bits of the first pass, which has no twiddles.
constexpr int32_t firstPassBits(PassPlan plan, int32_t k) {
    switch (plan) {
    case PassPlan::Levels01:
        return (k == 4 || k == 6) ? 2 : 3;
    case PassPlan::Levels24:
        return (k == 4 || k == 5 || k == 7 || k == 8 || k == 10) ? 2 : 3;
    case PassPlan::Level5:
        return (k == 4 || k >= 11) ? 2 : 3;
    }
    return 3;
}

/// Bits of the twiddled pass that follows `done` bits of a 2^k transform.
constexpr int32_t passBits(PassPlan plan, int32_t k, int32_t done) {
    const int32_t left = k - done;
    switch (plan) {
    case PassPlan::Levels01:
        return (left == 2 || left == 4) ? 2 : 3;
    case PassPlan::Levels24:
        return (left == 2 || left == 4 || left == 5 || left == 7) ? 2 : 3;
    case PassPlan::Level5:
        if (left == 2 || left == 4)
            return 2;
        if (k <= 10)
            return 3;
        if (k % 2 == 0)
            return 2;
        if (k == 11)
            return done < 5 ? 3 : 2;
        if (k == 13)
            return 3;
        return done == 8 ? 2 : 3;
    }
    return 3;
}

/// Complex twiddle tables of levels 0, 1, 2 and 4: per twiddled pass of radix
/// R ending at span L, L/(2R) records; record p covers the outputs j = 2p and
/// j + 1 and holds, for m = 1 .. R-1, cos mj/L, cos m(j+1)/L, -sin mj/L,
/// -sin m(j+1)/L. Space 16 * 2^k bytes; nothing is written below 9 points.
inline double* writePairedTwiddles(PassPlan plan, int32_t k, double* table, const SineReader& sine) {
    const int64_t points = int64_t(1) << k;
    if (points >= 9) {
        double* out = table;
        int32_t done = firstPassBits(plan, k);
        while (done < k) {
            const int32_t bits = passBits(plan, k, done);
            const int64_t radix = int64_t(1) << bits;
            done += bits;
            const int64_t span = int64_t(1) << done;
            const int64_t records = (span + 2 * radix - 1) / (2 * radix);
            for (int64_t p = 0; p < records; ++p) {
                const int64_t j = 2 * p;
                for (int64_t m = 1; m < radix; ++m) {
                    sine.read(m * j, span, out[0], out[2]);
                    sine.read(m * (j + 1), span, out[1], out[3]);
                    out += 4;
                }
            }
        }
    }
    return table + 2 * points;
}

/// Complex twiddle table of level 5: records of four outputs j = 4p .. 4p+3,
/// for m = 1 .. R-1 the four cos mj/L, then the four -sin mj/L. Space as above.
inline double* writeQuadTwiddles(int32_t k, double* table, const SineReader& sine) {
    const int64_t points = int64_t(1) << k;
    if (points >= 9) {
        double* out = table;
        int32_t done = firstPassBits(PassPlan::Level5, k);
        while (done < k) {
            const int32_t bits = passBits(PassPlan::Level5, k, done);
            const int64_t radix = int64_t(1) << bits;
            done += bits;
            const int64_t span = int64_t(1) << done;
            const int64_t records = (span + 4 * radix - 1) / (4 * radix);
            for (int64_t p = 0; p < records; ++p) {
                const int64_t j = 4 * p;
                for (int64_t m = 1; m < radix; ++m) {
                    for (int64_t t = 0; t < 4; ++t)
                        sine.read(m * (j + t), span, out[t], out[4 + t]);
                    out += 8;
                }
            }
        }
    }
    return table + 2 * points;
}

/// Space of the level-3 twiddle table for 2^k points, in bytes.
constexpr int64_t radix4TwiddleBytes(int32_t k) { return roundUp32(48 * ((int64_t(1) << k) / 4 + 1)); }

/// Complex twiddle table of level 3: one record per j = 0 .. M/4 of cos j/M,
/// -sin j/M, cos 2j/M, -sin 2j/M, cos 3j/M, -sin 3j/M.
inline double* writeRadix4Twiddles(int32_t k, double* table, const SineReader& sine) {
    const int64_t points = int64_t(1) << k;
    double* out = table;
    for (int64_t j = 0; j <= points / 4; ++j) {
        sine.read(j, points, out[0], out[1]);
        sine.read(2 * j, points, out[2], out[3]);
        sine.read(3 * j, points, out[4], out[5]);
        out += 6;
    }
    return table + radix4TwiddleBytes(k) / 8;
}

// ---------------------------------------------------------------------------
// Split tables

/// Bytes of one split table of a 2^order real transform at `level`.
constexpr int64_t splitTableBytes(int32_t level, int32_t order) {
    const int64_t n = int64_t(1) << order;
    return n < kRealDftLevelParams[level].twoLevelSplitFromN ? 4 * n : n / 128 + 8192;
}

/// Writes the forward split table at `forward` and the inverse one at
/// `inverse` (angles j/N, N = 2^order, Q = N/4).
/// Levels 0/1, 2, 4, 5, direct form: pairs (j, j+1) for j = 1, 3, .., Q-1:
///   forward 0.5cos j, 0.5cos j+1, 0.5 - 0.5sin j, 0.5 - 0.5sin j+1;
///   inverse cos j, cos j+1, -sin j, -sin j+1.
/// Level 3, direct form: one pair per j = 0 .. Q-1: forward (0.5cos, 0.5 -
///   0.5sin), inverse (cos, -sin).
/// Two-level form (both tables alike): 512 fine entries (levels other than 3:
///   pairs as the inverse direct form for j = 1, 3, .., 511; level 3: (cos j,
///   -sin j) for j = 0 .. 511), then N/2048 coarse (cos 512m, -sin 512m).
inline void writeSplitTables(int32_t level, int32_t order, double* forward, double* inverse, const SineReader& sine) {
    const int64_t n = int64_t(1) << order;
    const int64_t quarter = n / 4;
    const bool pairwise = level != 3;
    if (n < kRealDftLevelParams[level].twoLevelSplitFromN) {
        if (pairwise) {
            for (int64_t j = 1; j < quarter; j += 2) {
                double c0, m0, c1, m1;
                sine.read(j, n, c0, m0);
                sine.read(j + 1, n, c1, m1);
                const double s0 = 0.0 - m0;
                const double s1 = 0.0 - m1;
                forward[0] = 0.5 * c0;
                forward[1] = 0.5 * c1;
                forward[2] = 0.5 - 0.5 * s0;
                forward[3] = 0.5 - 0.5 * s1;
                inverse[0] = c0;
                inverse[1] = c1;
                inverse[2] = m0;
                inverse[3] = m1;
                forward += 4;
                inverse += 4;
            }
        } else {
            for (int64_t j = 0; j < quarter; ++j) {
                double c, m;
                sine.read(j, n, c, m);
                const double s = 0.0 - m;
                forward[0] = 0.5 * c;
                forward[1] = 0.5 - 0.5 * s;
                inverse[0] = c;
                inverse[1] = m;
                forward += 2;
                inverse += 2;
            }
        }
        return;
    }
    double* out = forward;
    if (pairwise) {
        for (int64_t j = 1; j < 512; j += 2) {
            sine.read(j, n, out[0], out[2]);
            sine.read(j + 1, n, out[1], out[3]);
            out += 4;
        }
    } else {
        for (int64_t j = 0; j < 512; ++j) {
            sine.read(j, n, out[0], out[1]);
            out += 2;
        }
    }
    for (int64_t m = 0; m < n / 2048; ++m) {
        sine.read(512 * m, n, out[0], out[1]);
        out += 2;
    }
    std::memcpy(inverse, forward, static_cast<size_t>(splitTableBytes(level, order)));
}

// ---------------------------------------------------------------------------
// Column-pass tables of the large plans (levels 0/1, 2, 4, 5)

/// Columns one record covers: two at the 128-bit levels, four at level 5.
constexpr int32_t columnLanes(int32_t level) { return level == 5 ? 4 : 2; }

/// The column passes of a large split of A bits: radix 4 while the bits still
/// to do are 2, 4 or 6, else radix 8 (A = 4: 4 4; 6: 4 4 4; 7: 8 4 4; 8: 8 8 4).
constexpr int32_t columnPassBits(int32_t splitBits, int32_t done) {
    const int32_t left = splitBits - done;
    return (left == 2 || left == 4 || left == 6) ? 2 : 3;
}

/// Writes the column-pass table of a 2^k transform split into 2^A rows of
/// 2^r points (r = k - A), whose column blocks hold W = 2^(B - A) columns.
/// Outermost first: each block of W columns c = 0, W, 2W, ..; each pass (radix
/// R, span L = 2^(r + bits done after it)); each row q below Q (Q = 1 for the
/// first pass, times the radix after each pass; the last pass, a radix-4 one,
/// takes only q below Q/2); each record of `lanes` columns j = c + lanes*p;
/// each m = 1 .. R-1 (the last pass: m = 1, 2): the lanes' cos m a/L, then
/// their -sin m a/L, a = q 2^r + j + t. Returns the end of the table.
inline double* writeColumnPassTable(int32_t level, int32_t k, double* out, const SineReader& sine) {
    const int32_t splitBits = largeSplitBits[level][k];
    const int32_t r = k - splitBits;
    const int64_t rowLength = int64_t(1) << r;
    const int64_t columns = int64_t(1) << (largeBlockBits[level][k] - splitBits);
    const int64_t lanes = columnLanes(level);
    for (int64_t c = 0; c < rowLength; c += columns) {
        int64_t rows = 1;
        int32_t done = 0;
        while (done < splitBits) {
            const int32_t bits = columnPassBits(splitBits, done);
            const int64_t radix = int64_t(1) << bits;
            done += bits;
            const bool last = done == splitBits;
            const int64_t span = int64_t(1) << (r + done);
            const int64_t rowsTaken = last ? rows / 2 : rows;
            const int64_t multiples = last ? 2 : radix - 1;
            for (int64_t q = 0; q < rowsTaken; ++q)
                for (int64_t j = c; j < c + columns; j += lanes)
                    for (int64_t m = 1; m <= multiples; ++m) {
                        for (int64_t t = 0; t < lanes; ++t)
                            sine.read(m * (q * rowLength + j + t), span, out[t], out[lanes + t]);
                        out += 2 * lanes;
                    }
            rows *= radix;
        }
    }
    return out;
}

/// Writes the level-3 column-pass table of a 2^k transform split into 2^A
/// rows of 2^r points (A even, all passes radix 4), whose column blocks hold
/// W = 2^(B - A) columns: each block of W columns c = 0, W, 2W, ..; each pass
/// s = 0 .. A/2 - 1 (span L = 2^(r + 2s + 2)); each row q below 4^s; each
/// column j of the block, one record of six doubles: cos a/L, -sin a/L,
/// cos 2a/L, -sin 2a/L, cos 3a/L, -sin 3a/L with a = q 2^r + j. Returns the
/// end of the table (16 2^r (2^A - 1) bytes).
inline double* writeColumnPassTableMovbe(int32_t k, double* out, const SineReader& sine) {
    const int32_t splitBits = largeSplitBits[3][k];
    const int32_t r = k - splitBits;
    const int64_t rowLength = int64_t(1) << r;
    const int64_t columns = int64_t(1) << (largeBlockBits[3][k] - splitBits);
    for (int64_t c = 0; c < rowLength; c += columns) {
        for (int32_t s = 0; 2 * s < splitBits; ++s) {
            const int64_t span = int64_t(1) << (r + 2 * s + 2);
            for (int64_t q = 0; q < (int64_t(1) << (2 * s)); ++q)
                for (int64_t j = c; j < c + columns; ++j) {
                    const int64_t a = q * rowLength + j;
                    sine.read(a, span, out[0], out[1]);
                    sine.read(2 * a, span, out[2], out[3]);
                    sine.read(3 * a, span, out[4], out[5]);
                    out += 6;
                }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The layout of a plan

/// Offsets from the record (the first 32-byte boundary of the plan memory)
/// and the sizes reported to the caller. Offsets of absent tables are -1.
struct PlanLayout {
    RealDftOrderClass kind;
    int64_t bitRev;
    int64_t bitRevBytes;  ///< bytes the bit-reversal table fills
    bool blockedBitRev;   ///< the blocked form of the bit-reversal table
    int64_t twiddles;     ///< middle orders: 2^k points; large: the leaf rows
    int32_t twiddleOrder; ///< log2 of the points twiddles serves
    int64_t passTables[3];
    int32_t passOrder[3]; ///< the transform order of each depth's table
    int64_t splitForward;
    int64_t splitInverse;
    int64_t end;               ///< bytes used from the record on
    int64_t specBytes;         ///< reported plan bytes (32 of them alignment slack)
    int64_t initBytes;         ///< reported initialisation buffer bytes
    int64_t workBytes;         ///< the record's workBytes
    int64_t workReported;      ///< reported work bytes (workBytes + 32, or 0)
    int64_t longTwiddles = -1; ///< the level-3 single-level plan (k = 13) only
};

constexpr int64_t maxOf(int64_t a, int64_t b) { return a > b ? a : b; }

/// Places the large plan of 2^k points from `depth` on at `next` (a 32-byte
/// boundary): the leaf twiddle table first (recursing while the rows are
/// longer than the level's largest leaf), then the column-pass table of each
/// depth, deepest first. Raises workBytes to the leaf rows and every depth's
/// column block. Returns the end of what it placed.
constexpr int64_t placeLargePlan(int32_t level, int32_t k, int32_t depth, int64_t next, PlanLayout& l) {
    const RealDftLevelParams& p = kRealDftLevelParams[level];
    const int32_t r = k - largeSplitBits[level][k];
    if (r <= p.largestLeafOrder) {
        l.twiddles = next;
        l.twiddleOrder = r;
        next += 16 * (int64_t(1) << r);
        if (level != 3) // level 3 transforms its leaf rows in place, without work
            l.workBytes = maxOf(l.workBytes, 16 * (int64_t(1) << r));
    } else {
        next = placeLargePlan(level, r, depth + 1, next, l);
    }
    l.passTables[depth] = next;
    l.passOrder[depth] = k;
    next += p.passTableBytesPerPoint * (int64_t(1) << k);
    l.workBytes = maxOf(l.workBytes, 16 * (int64_t(1) << largeBlockBits[level][k]));
    return next;
}

/// The large-plan bytes realDftGetSize reports for 2^k points: the column-pass
/// table, then the leaf table (16 * 2^r + 32) or the plan of the rows.
constexpr int64_t reportedLargePlanBytes(int32_t level, int32_t k) {
    const RealDftLevelParams& p = kRealDftLevelParams[level];
    if (largeSplitBits[level][k] == 0) // the level-3 single-level plan
        return 4 * (int64_t(1) << k) + 65536 + 32;
    const int32_t r = k - largeSplitBits[level][k];
    const int64_t rows = r <= p.largestLeafOrder ? 16 * (int64_t(1) << r) + 32 : reportedLargePlanBytes(level, r);
    return p.passTableBytesPerPoint * (int64_t(1) << k) + rows;
}

/// The layout of a 2^order plan at `level`; kind Invalid for an order out of
/// the level's range and for the large orders of a level whose large plans
/// are not built here.
constexpr PlanLayout planLayout(int32_t level, int32_t order) {
    PlanLayout l{RealDftOrderClass::Invalid, -1, 0, false, -1, 0, {-1, -1, -1}, {0, 0, 0}, -1, -1, 0, 0, 0, 0, 0};
    const RealDftOrderClass kind = realDftOrderClass(level, order);
    if (kind == RealDftOrderClass::Invalid)
        return l;
    l.kind = kind;
    if (kind == RealDftOrderClass::Direct) {
        l.end = kRealDftRecordBytes;
        l.specBytes = kRealDftRecordBytes + 32;
        return l;
    }
    const RealDftLevelParams& p = kRealDftLevelParams[level];
    const int64_t n = int64_t(1) << order;
    const int64_t split = splitTableBytes(level, order);
    int64_t next = roundUp32(kRealDftRecordBytes);
    int64_t engine = 0; // reported bytes of the complex-engine tables
    if (kind == RealDftOrderClass::Middle) {
        const int32_t k = order - 1;
        const int64_t m = n / 2;
        l.bitRev = kRealDftRecordBytes;
        l.bitRevBytes = 4 * (m / 4 + 1);
        l.twiddles = roundUp32(l.bitRev + l.bitRevBytes);
        l.twiddleOrder = k;
        next = l.twiddles + (level == 3 ? radix4TwiddleBytes(k) : 16 * m);
        engine = (m + 32) + (16 * m + 32);
        l.workBytes = p.middleWorkBytesPerPoint * n;
    } else if (kind == RealDftOrderClass::Large) {
        const int32_t k = order - 1;
        const int64_t m = n / 2;
        l.bitRev = kRealDftRecordBytes;
        l.blockedBitRev = k >= p.blockedBitRevFromK;
        int64_t reportedBitRev = m + 32;
        l.bitRevBytes = 4 * (m / 4 + 1);
        if (l.blockedBitRev) {
            const int32_t s = p.blockBits;
            const int64_t tiles = int64_t(1) << (k - 2 * s);
            const int64_t pairs = int64_t(1) << (2 * s - 2);
            l.bitRevBytes = 4 * tiles + 4 * (pairs + 1);
            reportedBitRev = 4 * tiles + 4 * pairs + 32;
        }
        if (largeSplitBits[level][k] == 0) {
            // Level 3, k = 13: the radix-4 twiddles of the 2^(k-1)-point
            // halves, then M/4 pairs for the radix-2 stage; no work buffer.
            l.twiddles = roundUp32(l.bitRev + l.bitRevBytes);
            l.twiddleOrder = k - 1;
            l.longTwiddles = l.twiddles + radix4TwiddleBytes(k - 1);
            next = l.longTwiddles + 16 * (m / 4);
        } else {
            next = placeLargePlan(level, k, 0, roundUp32(l.bitRev + l.bitRevBytes), l);
        }
        engine = reportedBitRev + reportedLargePlanBytes(level, k);
        if (l.blockedBitRev)
            l.workBytes = maxOf(l.workBytes, p.leastBlockedWorkBytes);
    }
    l.workReported = l.workBytes != 0 ? l.workBytes + 32 : 0;
    l.splitForward = next;
    l.splitInverse = l.splitForward + split;
    l.end = l.splitInverse + split;
    l.specBytes = 192 + 2 * split + engine;
    l.initBytes = order >= 11 ? 2 * n + 64 : 0;
    return l;
}

/// Every supported plan, built at the worst alignment (31 bytes short of a
/// boundary), ends inside the reported size, with room for the sine table in
/// the initialisation buffer; every size fits the 32-bit counts the caller
/// gets, and the work buffer holds every need of the large engines.
constexpr bool layoutsFit() {
    for (int32_t level = 0; level < 6; ++level) {
        for (int32_t order = 0; order <= 28; ++order) {
            const PlanLayout l = planLayout(level, order);
            if (l.kind == RealDftOrderClass::Invalid)
                continue;
            if (l.end + 31 > l.specBytes || l.specBytes > INT32_MAX || l.workReported > INT32_MAX)
                return false;
            if (order >= 11 && (8 * ((int64_t(1) << order) / 4 + 1) + 31 > l.initBytes || l.initBytes > INT32_MAX))
                return false;
            if (l.bitRev >= 0 && l.bitRev + l.bitRevBytes > l.twiddles)
                return false;
            if (l.kind == RealDftOrderClass::Large) {
                const RealDftLevelParams& p = kRealDftLevelParams[level];
                // Level 3 runs its leaf rows in place and recurses twice
                // below the top (orders 26 and 27).
                if (l.twiddleOrder > p.largestLeafOrder ||
                    (level != 3 && l.workBytes < 16 * (int64_t(1) << l.twiddleOrder)))
                    return false;
                if (l.blockedBitRev && l.workBytes < 2 * 16 * (int64_t(1) << (2 * p.blockBits)))
                    return false;
                if (l.passTables[2] >= 0 && level != 3)
                    return false;
            }
        }
    }
    return true;
}
static_assert(layoutsFit(), "a plan would not fit the size reported for it");

// ---------------------------------------------------------------------------
// The members

inline int32_t realDftGetSizeAt(int32_t level, int32_t order, int32_t flag, int32_t* specBytes, int32_t* initBytes,
                                int32_t* workBytes) {
    if (order < 0 || order > 30)
        return kFftBadOrder;
    if (specBytes == nullptr || initBytes == nullptr || workBytes == nullptr)
        return kFftNullPointer;
    if (flag != kRealDftNoScale && flag != kRealDftScaleBoth && flag != kRealDftScaleForward &&
        flag != kRealDftScaleInverse)
        return kFftBadFlag;
    const PlanLayout l = planLayout(level, order);
    if (l.kind == RealDftOrderClass::Invalid)
        return kFftBadOrder;
    *specBytes = static_cast<int32_t>(l.specBytes);
    *initBytes = static_cast<int32_t>(l.initBytes);
    *workBytes = static_cast<int32_t>(l.workReported);
    return kFftOk;
}

using TwiddleWriter = double* (*)(int32_t k, double* table, const double* sine, int32_t sineBits);
using ZeroWriter = int32_t (*)(void* dst, int64_t n);

/// The level's own members: its zeroing routine and its twiddle writer.
struct InitMembers {
    ZeroWriter zeroBytes;
    TwiddleWriter writeTwiddles;
};

/// The tables of a middle or large plan's engine, at the places its layout
/// gives: the bit-reversal table, the twiddles, the column-pass tables and
/// the long twiddles.
inline void writeEngineTables(int32_t level, const InitMembers& members, const PlanLayout& l, int32_t order,
                              uint8_t* base, RealDftSpec* plan, const SineReader& sine) {
    const int32_t k = order - 1;
    plan->bitRevTable = reinterpret_cast<int32_t*>(base + l.bitRev);
    if (l.blockedBitRev && level == 3)
        l3::buildBitReverseTable_movbe(k, kRealDftLevelParams[level].blockBits, plan->bitRevTable);
    else if (l.blockedBitRev)
        buildBitReverseTable(k, kRealDftLevelParams[level].blockBits, plan->bitRevTable);
    else if (level == 3)
        l3::buildBitReversePairs_movbe(k, plan->bitRevTable);
    else
        buildBitReverseIndex(k, plan->bitRevTable);
    plan->twiddleTable = reinterpret_cast<double*>(base + l.twiddles);
    members.writeTwiddles(l.twiddleOrder, plan->twiddleTable, sine.table, sine.bits);
    for (int32_t depth = 2; depth >= 0; --depth) {
        if (l.passTables[depth] < 0)
            continue;
        plan->passTables[depth] = reinterpret_cast<double*>(base + l.passTables[depth]);
        if (level == 3)
            writeColumnPassTableMovbe(l.passOrder[depth], plan->passTables[depth], sine);
        else
            writeColumnPassTable(level, l.passOrder[depth], plan->passTables[depth], sine);
    }
    if (l.longTwiddles >= 0) {
        // (cos j/M, -sin j/M) for j = 0 .. M/4 - 1.
        plan->longTwiddleTable = reinterpret_cast<double*>(base + l.longTwiddles);
        const int64_t m = int64_t(1) << k;
        for (int64_t j = 0; j < m / 4; ++j)
            sine.read(j, m, plan->longTwiddleTable[2 * j], plan->longTwiddleTable[2 * j + 1]);
    }
}

inline int32_t realDftInitAt(int32_t level, const InitMembers& members, RealDftSpec** spec, int32_t order, int32_t flag,
                             uint32_t hint, uint8_t* specMemory, uint8_t* initBuffer) {
    if (spec == nullptr)
        return kFftNullPointer;
    const PlanLayout l = planLayout(level, order);
    if (l.kind == RealDftOrderClass::Invalid)
        return kFftBadOrder;
    if (specMemory == nullptr)
        return kFftNullPointer;

    uint8_t* base = alignUp32(specMemory);
    members.zeroBytes(base, kRealDftRecordBytes);
    RealDftSpec* plan = reinterpret_cast<RealDftSpec*>(base);
    plan->order = order;
    plan->hint = hint;
    const double n = static_cast<double>(int64_t(1) << order);
    switch (flag) {
    case kRealDftNoScale:
        break;
    case kRealDftScaleForward:
        plan->scaleForward = 1;
        plan->scaleFactor = 1.0 / n;
        break;
    case kRealDftScaleInverse:
        plan->scaleInverse = 1;
        plan->scaleFactor = 1.0 / n;
        break;
    case kRealDftScaleBoth:
        plan->scaleForward = 1;
        plan->scaleInverse = 1;
        plan->scaleFactor = 1.0 / std::sqrt(n);
        break;
    default:
        return kFftBadFlag; // specId stays 0
    }

    if (l.kind != RealDftOrderClass::Direct) {
        SineReader sine{sineTable1024, kRealDftConstSineBits};
        if (order > kRealDftConstSineBits) {
            if (initBuffer == nullptr)
                return kFftNullPointer; // specId stays 0
            double* table = reinterpret_cast<double*>(alignUp32(initBuffer));
            buildSineTable(order, table);
            sine = SineReader{table, order};
        }
        if (l.kind == RealDftOrderClass::Middle || l.kind == RealDftOrderClass::Large)
            writeEngineTables(level, members, l, order, base, plan, sine);
        plan->splitTableForward = reinterpret_cast<double*>(base + l.splitForward);
        plan->splitTableInverse = reinterpret_cast<double*>(base + l.splitInverse);
        writeSplitTables(level, order, plan->splitTableForward, plan->splitTableInverse, sine);
        plan->workBytes = static_cast<int32_t>(l.workBytes);
    }

    // Last: only a plan whose every table is in place carries the id the
    // transforms check.
    plan->specId = kRealDftSpecId;
    *spec = plan;
    return kFftOk;
}

} // namespace
} // namespace brm::fft
