#pragma once
// The transform path of processor level 3 (SSSE3 with MOVBE): its radix-4
// complex engine, its bit reversals by pair tables, its work buffer, its
// large-order engine and its real-FFT drivers. Everything is scalar double
// arithmetic in the interleaved layout (point t at doubles 2t and 2t + 1), in
// a fixed order of IEEE operations (no fused multiply-add), so in place and
// out of place give the same bits. No checks beyond the drivers', no state,
// no allocation beyond the drivers' work buffer; any thread, with a work
// buffer per call. A member may run only on a processor of level 3.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft::l3 {

// ---------------------------------------------------------------------------
// Radix-4 complex engine

/// In place, unscaled: data holds n points in bit-reversed order (position p
/// holds x[rev(p)], rev over log2 n bits); on return X[k] = sum_j x[j]
/// e^(-2 pi i jk/n) (inverse: e^(+2 pi i jk/n)) in natural order. n is 1 (left
/// unchanged) or a power of two from 4 to 4096; twiddles is the radix-4 table
/// built for exactly this n (records j = 0 .. n/4 of W^j, W^2j, W^3j, W =
/// e^(-2 pi i/n); the inverse conjugates them). Breadth first: 4-point
/// butterflies, for odd log2 n one radix-2 pass, then radix-4 passes of span
/// 4 or 8, times 4 up to n/4.
void fftComplexForward_movbe(double* data, int32_t n, const double* twiddles);
void fftComplexInverse_movbe(double* data, int32_t n, const double* twiddles);

// ---------------------------------------------------------------------------
// Bit reversal by pair tables (table format in FFT/BitReverse/BitReverse.h)

/// destination[rev(t)] = source[t] for n points (a power of two); the vectors
/// must not overlap. Points move as two 64-bit words (every bit pattern
/// survives). The pair table for n is not read for n < 8.
void fftBitReverseCopy_movbe(const double* source, double* destination, int64_t n, const int32_t* pairTable);
/// The same permutation in place; the table is not read for n < 4.
void fftBitReverseInPlace_movbe(double* data, int64_t n, const int32_t* pairTable);

// ---------------------------------------------------------------------------
// Work buffer of the drivers

/// A 32-byte aligned block of `size` bytes (fftAllocBuffer, so it counts in
/// fftAllocBufferCount), or null for size < 1 (nothing allocated) or when the
/// heap refuses.
void* fftAllocBuffer_movbe(int32_t size);
/// Releases a block from fftAllocBuffer_movbe; null does nothing.
void fftFreeBuffer_movbe(void* buffer);

// ---------------------------------------------------------------------------
// Large-order engine (real orders 14 to 27: k = order - 1 = 13 .. 26)

/// Radix-2 combination stages in place: data holds n/len sub-transforms of
/// len points each in natural order (the sub-transform of residue rev(t) in
/// slot t); each stage combines neighbours into transforms of twice the
/// length until one transform of n points remains. twiddles holds the n/4
/// values (cos, -sin) of 2 pi j/n; the inverse conjugates them. `unused` is
/// not read; block (a power of two in doubles, at most len) sets how many
/// butterfly positions one sweep over the groups covers.
void fftRadix2Pass_movbe(double* data, int32_t n, int32_t len, const double* twiddles, int32_t unused, int32_t block);
void fftRadix2PassInverse_movbe(double* data, int32_t n, int32_t len, const double* twiddles, int32_t unused,
                                int32_t block);

/// dst receives the DFT of the 2^k points at src (forward e^(-2 pi i),
/// inverse e^(+2 pi i)) in natural order, times scaleFactor when the plan's
/// flag for the direction is set. src and dst are the same array or disjoint
/// (src is then only read). The plan must come from realDftInit_movbe for
/// order k + 1; work is 32-byte aligned with the plan's workBytes (null for
/// k = 13, whose plan needs none).
///   k = 13: bit reversal by the pair table, the two 4096-point halves by the
///     radix-4 engine (the upper half first, each scaled), one radix-2 stage
///     over longTwiddleTable.
///   k >= 14: bit reversal in 32 x 32 tiles through the work buffer (out of
///     place below k = 21 tile by tile from src; from 21 src is first copied
///     to dst in 32 MiB pieces); the 2^A rows (A = largeSplitBits[3][k]) by
///     the radix-4 engine and scaled, or by the recursion step when longer
///     than 4096 points; then the column stage: blocks of 2^A rows x W
///     columns gathered into the work buffer, A/2 radix-4 passes with the
///     column twiddles of passTables[depth] read in sequence, scattered back.
void realDftLargeForward_movbe(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeInverse_movbe(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
/// The rows and the column stage on one row of 2^k points already in
/// bit-reversed order, in place, with passTables[depth].
void realDftLargeForwardStep_movbe(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work);
void realDftLargeInverseStep_movbe(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work);

// ---------------------------------------------------------------------------
// Drivers (contract in FFT/RealDftDrivers.h)

/// Orders 0-5 direct kernels, 6 the 32-point kernel and the split, 7-13 the
/// pair-table bit reversal, the radix-4 engine, the scale pass and the split,
/// 14-27 the large-order engine and the split. The work buffer comes from
/// fftAllocBuffer_movbe when the caller passes none and the plan needs one
/// (large orders from 15).
int32_t realDftForward_movbe(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse_movbe(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
/// Dispatch rows 2 and 3: the driver with (data, data, spec, work).
int32_t realDftForwardEntry_movbe(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverseEntry_movbe(double* data, const RealDftSpec* spec, uint8_t* work);

} // namespace brm::fft::l3
