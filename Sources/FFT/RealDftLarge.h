#pragma once
// The large-order engines of the real FFT: the half-size complex transform of
// 2^k points (k = order - 1) for the large orders, organised for the cache.
//
// Top level (spec, src, dst, k, work): dst receives the complex DFT of the
// 2^k points at src (forward e^(-2 pi i t q / n), inverse e^(+2 pi i t q / n),
// n = 2^k) in natural order and the interleaved layout, multiplied by the
// plan's scaleFactor when its flag for the direction is set. src and dst are
// the same array or disjoint (src is then only read); any 8-byte alignment.
//   1. Bit reversal of all n points into dst: below the level's blocked
//      threshold by the plan's index table (in place, or a permuting copy; at
//      levels 0/1 from k = 17 a copy, then in place); from it by tiles of
//      T x T points (T = 2^s) through the work buffer, each tile and its
//      partner exchanged in one visit, a self-partnered tile permuted within
//      itself. Out of place the source is first copied to dst in pieces
//      (8 MiB at levels 0/1; 64 MiB at level 2 from k = 22; 128 MiB at levels
//      4 and 5 from k = 23; below that levels 2, 4 and 5 permute tile by tile
//      from src to dst).
//   2. The 2^A rows of 2^r points (A = largeSplitBits[k], r = k - A): each
//      leaf row (r at most the level's largest leaf order) by the level's
//      block transform, leaving it in the lane-split layout and then scaled
//      when the direction scales; a longer row by the recursion step.
//   3. The column stage: per block of W = 2^(B - A) adjacent columns, the
//      2^A x W points gathered into the work buffer, the radix-8 / radix-4
//      passes of the A top bits run on it with the twiddles of
//      passTables[depth] read in sequence, and the block scattered back
//      (converted to interleaved points at the top level only).
// Recursion step (spec, block, k, depth, work): steps 2 and 3 on a row of 2^k
// points already in bit-reversed order, with passTables[depth]; the row keeps
// the lane-split layout for the columns of the level above.
//
// The plan must come from the same level's realDftInit for a large order and
// work must be 32-byte aligned with the plan's workBytes. No checks, no
// state, no allocation; any thread, with a work buffer per call.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1: k from 15
void realDftLargeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeForwardStep(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
void realDftLargeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeInverseStep(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
} // namespace l0

namespace l2 { // level 2: k from 17
void realDftLargeForward_ssse3(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeForwardStep_ssse3(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
void realDftLargeInverse_ssse3(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeInverseStep_ssse3(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
} // namespace l2

namespace l4 { // level 4: k from 17
void realDftLargeForward_sse41(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeForwardStep_sse41(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
void realDftLargeInverse_sse41(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeInverseStep_sse41(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
} // namespace l4

namespace l5 { // level 5: k from 18
void realDftLargeForward_avx(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeForwardStep_avx(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
void realDftLargeInverse_avx(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work);
void realDftLargeInverseStep_avx(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work);
} // namespace l5

} // namespace brm::fft
