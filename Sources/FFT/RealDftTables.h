#pragma once
// Real-FFT plan set-up: the size query and plan builder members of every
// processor level, and the table builders they run.
//
// Every twiddle of a plan is read from one quarter-wave sine table
// T[i] = sin(2*pi*i / 2^S), i = 0 .. 2^S/4: for orders up to 10 the constant
// sineTable1024 (S = 10), from order 11 a table of resolution S = order that
// buildSineTable writes into the caller's initialisation buffer. An angle a/L
// (0 <= a < L, L a power of two from 4 to 2^S, u = 2^S/L) is folded into the
// first quadrant and read as one entry:
//   a <= L/4:          cos =  T[(L/4 - a)u],   -sin = 0.0 - T[a u]
//   L/4 < a <= L/2:    cos = 0.0 - T[(a - L/4)u], -sin = 0.0 - T[(L/2 - a)u]
//   L/2 < a <= 3L/4:   cos = 0.0 - T[(3L/4 - a)u], -sin = T[(a - L/2)u]
//   a > 3L/4:          cos =  T[(a - 3L/4)u],  -sin = T[(L - a)u]
// so every twiddle is bitwise an entry or its negation formed as 0.0 - entry
// (a zero is always +0.0), and the forward split weights 0.5*cos and
// 0.5 - 0.5*sin come from the same entries. No other trigonometry runs.
//
// The set-up runs on any thread; it is a pure function of its arguments and
// the constant table. It allocates nothing: the caller provides the plan
// memory and the initialisation buffer in the sizes realDftGetSize reports.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft {

/// sin(2*pi*i/1024) for i = 0..256, each correctly rounded to double
/// (T[256] = 1.0). Constant, 32-byte aligned.
extern const double sineTable1024[257];

/// Writes the quarter-wave table of resolution `bits` (2 <= bits <= 28),
/// 2^bits/4 + 1 doubles, to `table`. For bits up to 10 every 2^(10-bits)-th
/// entry of sineTable1024; above, with step = 6.283185307179586 / 2^bits,
/// sin(i*step) up to i = 2^bits/8 and cos((2^bits/4 - i)*step) above (the
/// platform's sin and cos, one call per entry). Returns the first 32-byte
/// boundary behind the last entry.
double* buildSineTable(int32_t bits, double* table);

// Members by level. A member may run only on a processor of its level. The
// size query and the plan builder have the contracts of realDftGetSize and
// realDftInit (FFT/Vector/CpuDispatch.h). Every level builds every order of its
// range (level 3 up to 27; order 28 answers -15, kFftBadOrder).
//
// Large plans (levels 0/1 from order 16, 2 and 4 from 18, 5 from 19; k =
// order - 1): bitRevTable is the plain index table below the level's blocked
// threshold and the blocked table (buildBitReverseTable with the level's block
// shift) from it; the transform of 2^k points is split into 2^A rows of 2^r
// points (A = largeSplitBits, r = k - A), recursing on the rows while r is
// above the level's largest leaf order. twiddleTable holds the level's complex
// twiddles for the leaf rows; passTables[d] the column-pass table of depth d
// (8 * 2^k_d bytes, placed deepest first behind the leaf table): for each
// block of W = 2^(B - A) columns, each pass (radix 4 while 2, 4 or 6 bits are
// left, else radix 8; span L = 2^(r + bits done)), each row q below Q (the
// product of the earlier radices; the last pass, radix 4, only q below Q/2),
// each record of two columns (level 5: four) and each m = 1 .. R-1 (last
// pass: 1, 2), the columns' cos m a/L then -sin m a/L with a = q 2^r + j.
// workBytes covers the leaf row, every depth's column block of 2^B points and,
// with the blocked bit reversal, two tiles of 2^(2s) points.
// Level 3 (from order 14): order 14 is single-level (k = 13: the pair table
// for 8192 points, twiddleTable for the 4096-point halves, longTwiddleTable
// the 2048 pairs cos j/8192, -sin j/8192; no passTables, workBytes 0); from
// order 15 the blocked table (buildBitReverseTable_movbe, s = 5), leaf rows of
// 2^9 to 2^12 points with the radix-4 twiddles, recursion down to depth 2
// (orders 26, 27), and passTables[d] (16 * 2^k_d bytes reserved) holding per
// block of W columns, per radix-4 pass s (span L = 2^(r + 2s + 2)), per row q
// below 4^s and per column j one record cos a/L, -sin a/L, cos 2a/L,
// -sin 2a/L, cos 3a/L, -sin 3a/L, a = q 2^r + j. Its leaf rows need no work;
// workBytes covers the column blocks and the two tiles.
//
// buildComplexTwiddles* (k, table, sine, sineBits) write the twiddle table of
// the level's complex engine for 2^k points (k >= 2) at `table` (32-byte
// aligned), reading the quarter-wave table `sine` of resolution sineBits >= k,
// and return the start of the next table (the table's whole space behind
// `table`: 16 * 2^k bytes, level 3 48 * (2^k/4 + 1) bytes rounded up to 32).

namespace l0 { // levels 0 and 1
int32_t realDftGetSize_sse2(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                            int32_t* workBytes);
int32_t realDftInit_sse2(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                         uint8_t* initBuffer);
/// Paired records for the pass plan of levels 0 and 1.
double* buildComplexTwiddles(int32_t k, double* table, const double* sine, int32_t sineBits);
} // namespace l0

namespace l2 {
int32_t realDftGetSize_ssse3(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes);
int32_t realDftInit_ssse3(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer);
/// Paired records for the pass plan of levels 2 and 4 (level 4 shares it).
double* buildComplexTwiddles_ssse3(int32_t k, double* table, const double* sine, int32_t sineBits);
} // namespace l2

namespace l3 {
int32_t realDftGetSize_movbe(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes);
int32_t realDftInit_movbe(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer);
/// One record of six doubles per j = 0 .. 2^k/4 for the in-place radix-4
/// engine.
double* buildComplexTwiddles_movbe(int32_t k, double* table, const double* sine, int32_t sineBits);
} // namespace l3

namespace l4 {
int32_t realDftGetSize_sse41(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes);
int32_t realDftInit_sse41(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer);
} // namespace l4

namespace l5 {
int32_t realDftGetSize_avx(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                           int32_t* workBytes);
int32_t realDftInit_avx(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                        uint8_t* initBuffer);
/// Records of four outputs for the pass plan of level 5.
double* buildComplexTwiddles_avx(int32_t k, double* table, const double* sine, int32_t sineBits);
} // namespace l5

} // namespace brm::fft
