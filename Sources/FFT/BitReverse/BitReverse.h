#pragma once
// Bit-reverse tables and the permutations of complex vectors that read them.
//
// Notation: rev_b(i) reverses the b low bits of i. A complex vector of n points
// keeps point t at doubles 2t (real) and 2t + 1 (imaginary). Every permutation
// here puts input element i at position rev_k(i), k = log2(n); it is its own
// inverse and moves bits unchanged (NaN payloads survive).
//
// Table formats (plain arrays of 32-bit entries, no header, no stored length;
// entries are never negative):
//
// - Bit-reverse index table, complex order m >= 2: 2^(m-2) entries
//   2 * rev_{m-2}(q) (offsets in doubles of point rev_{m-2}(q)), then a closing
//   0. Written by buildBitReverseIndex.
// - Bit-reverse pair table, 2^k points, k >= 2, 2^(k-2) + 1 entries: for each
//   r < r' = rev_{k-2}(r) in increasing r the two entries 4r, 4r'; then a 0; then
//   each self-reversed r >= 1 as 4r in decreasing r; then a closing 0 at entry
//   2^(k-2). Written by buildBitReversePairs / buildBitReversePairs_movbe.
// - Blocked bit-reverse index table, complex order m and block shift s
//   (1 <= s, 2s <= m): 2^(m-2s) entries rev_{m-2s}(b) * 2^s (first point of the
//   partner block), directly followed by the pair table for 2^(2s) points.
//   Written by buildBitReverseTable / buildBitReverseTable_movbe.
//
// Builders return the first 32-byte-aligned address at or behind the end of
// what they wrote, where the caller places its next table. They check nothing:
// the caller provides room and valid arguments. They run in time linear in the
// number of entries, with integer arithmetic only.
//
// Permutations check nothing, return nothing and allocate nothing; they keep
// no state and may run on any thread on distinct buffers (tables are shared
// read-only). Each has an aligned path (16-byte aligned buffers) and an
// unaligned one with identical results.
//
// - ...InPlace (data, n, indexTable): n is 8 or a power of two >= 16; entries 0
//   to n/16 - 1 of the index table of order log2(n) are read (none for n = 8).
// - ...Copy (source, destination, n, indexTable): destination[rev(i)] =
//   source[i]; the buffers must not overlap; same n and table rules. Reads the
//   source in sequence up to n = 65536 and writes the destination in sequence
//   above.
// - ...SwapPairs (data, n, pairTable): n a power of two, the pair table for n
//   points; n < 4 returns at once.
// - ...ComplexFloat / ...Double: the in-place and copy permutations for 8-byte
//   elements (n complex floats or n doubles), moved with single- or
//   double-precision moves respectively; same bytes, same places.
//
// Each processor level has its own members, compiled with that level's flags in
// its own namespace: l0 (levels 0 and 1), l2 (SSSE3), l3 (SSSE3 with MOVBE),
// l4 (SSE4.1), l5 (AVX). A member may run only on a processor of its level.
#include <cstdint>

namespace brm::fft {

/// Writes the bit-reverse index table for 2^m points (2^(m-2) entries and a
/// closing 0). For m < 2 writes nothing and returns table.
int32_t* buildBitReverseIndex(int32_t m, int32_t* table);

/// Writes the bit-reverse pair table for 2^k points (2^(k-2) + 1 entries). For
/// k < 2 writes nothing and returns table.
int32_t* buildBitReversePairs(int32_t k, int32_t* table);

/// Writes the blocked bit-reverse index table of complex order m with block
/// shift s (2^(m-2s) entries), then the pair table for 2^(2s) points behind it.
/// Requires s >= 1 and m >= 2s. Used by levels 0/1, 2, 4 and 5.
int32_t* buildBitReverseTable(int32_t m, int32_t s, int32_t* table);

namespace l0 {
void fftBitReverseInPlace(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopy(const double* source, double* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseSwapPairs(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceComplexFloat(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyComplexFloat(const float* source, float* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseInPlaceDouble(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyDouble(const double* source, double* destination, int64_t n, const int32_t* indexTable);
} // namespace l0

namespace l2 {
void fftBitReverseInPlace_ssse3(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopy_ssse3(const double* source, double* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseSwapPairs_ssse3(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceComplexFloat_ssse3(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyComplexFloat_ssse3(const float* source, float* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseInPlaceDouble_ssse3(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyDouble_ssse3(const double* source, double* destination, int64_t n, const int32_t* indexTable);
} // namespace l2

namespace l3 {
/// Level-3 pair-table writer: the same table as buildBitReversePairs.
int32_t* buildBitReversePairs_movbe(int32_t k, int32_t* table);
/// Level-3 blocked table writer: the same table as buildBitReverseTable, its
/// pair table written by buildBitReversePairs_movbe.
int32_t* buildBitReverseTable_movbe(int32_t m, int32_t s, int32_t* table);

// The index-table members of level 3 (the level's transform path permutes by
// pair tables through its own fftBitReverseInPlace_movbe / fftBitReverseCopy_movbe).
void fftBitReverseInPlaceIndexed_movbe(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyIndexed_movbe(const double* source, double* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseSwapPairs_movbe(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceComplexFloat_movbe(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyComplexFloat_movbe(const float* source, float* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseInPlaceDouble_movbe(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyDouble_movbe(const double* source, double* destination, int64_t n, const int32_t* indexTable);
} // namespace l3

namespace l4 {
void fftBitReverseInPlace_sse41(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopy_sse41(const double* source, double* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseSwapPairs_sse41(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceComplexFloat_sse41(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyComplexFloat_sse41(const float* source, float* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseInPlaceDouble_sse41(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyDouble_sse41(const double* source, double* destination, int64_t n, const int32_t* indexTable);
} // namespace l4

namespace l5 {
// The AVX members work with the same 128-bit vectors as the others.
void fftBitReverseInPlace_avx(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopy_avx(const double* source, double* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseSwapPairs_avx(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceComplexFloat_avx(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyComplexFloat_avx(const float* source, float* destination, int64_t n, const int32_t* indexTable);
void fftBitReverseInPlaceDouble_avx(double* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyDouble_avx(const double* source, double* destination, int64_t n, const int32_t* indexTable);
} // namespace l5

} // namespace brm::fft
