#pragma once
// Bit-reverse permutations of 4- and 8-byte elements, the smaller-element
// members of the permutation family of FFT/BitReverse/BitReverse.h. No transform path
// calls them.
//
// Elements are moved as raw bits (NaN payloads survive); n = 2^k elements
// (64-bit count); element i goes to position rev_k(i), so every permutation is
// its own inverse. Tables are those of FFT/BitReverse/BitReverse.h, and an entry e stands
// for element e/2 whatever the element width.
//
// - SwapPairs (data, n, pairTable): in place by the pair table for n points;
//   n < 4 returns at once (n = 4 reads the two entries 0, 0).
//   ...32 and ...Float (4-byte elements) are one routine; ...64,
//   ...ComplexFloat and ...Double (8-byte elements) differ only in the moves
//   they use (see FFT/BitReverse/BitReverseElementLoops.inl).
// - CopyPairs (source, destination, n, pairTable): destination[rev_k(i)] =
//   source[i]; for n < 8 the table is not read.
// - InPlaceFloat (data, n, indexTable), CopyFloat (source, destination, n,
//   indexTable), 4-byte elements: n is 8 (the table is not read) or a power of
//   two >= 16, whose index table of order log2(n) is read at entries 0 to
//   n/16 - 1. The copy reads the source in sequence up to n = 131072 and
//   writes the destination in sequence above.
// Copies need buffers that do not overlap and leave the source unchanged.
// Nothing is checked, returned or allocated; no state: any thread, on
// distinct buffers. No alignment is required; aligned buffers take vector
// moves with the same results.
//
// Each level has its own members, compiled with its flags in its namespace:
// l0 (levels 0 and 1), l2 (SSSE3), l3 (SSSE3 with MOVBE), l4 (SSE4.1), l5 (AVX,
// working with the same 128-bit vectors). Every level copy performs the steps
// of the level-0/1 member.
#include <cstdint>

namespace brm::fft {

namespace l0 {
void fftBitReverseSwapPairs32(uint32_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsFloat(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairs64(uint64_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsComplexFloat(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsDouble(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs32(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs64(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceFloat(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyFloat(const float* source, float* destination, int64_t n, const int32_t* indexTable);
} // namespace l0

namespace l2 {
void fftBitReverseSwapPairs32_ssse3(uint32_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsFloat_ssse3(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairs64_ssse3(uint64_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsComplexFloat_ssse3(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsDouble_ssse3(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs32_ssse3(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs64_ssse3(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceFloat_ssse3(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyFloat_ssse3(const float* source, float* destination, int64_t n, const int32_t* indexTable);
} // namespace l2

namespace l3 {
void fftBitReverseSwapPairs32_movbe(uint32_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsFloat_movbe(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairs64_movbe(uint64_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsComplexFloat_movbe(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsDouble_movbe(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs32_movbe(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs64_movbe(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceFloat_movbe(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyFloat_movbe(const float* source, float* destination, int64_t n, const int32_t* indexTable);
} // namespace l3

namespace l4 {
void fftBitReverseSwapPairs32_sse41(uint32_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsFloat_sse41(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairs64_sse41(uint64_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsComplexFloat_sse41(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsDouble_sse41(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs32_sse41(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs64_sse41(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceFloat_sse41(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyFloat_sse41(const float* source, float* destination, int64_t n, const int32_t* indexTable);
} // namespace l4

namespace l5 {
void fftBitReverseSwapPairs32_avx(uint32_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsFloat_avx(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairs64_avx(uint64_t* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsComplexFloat_avx(float* data, int64_t n, const int32_t* pairTable);
void fftBitReverseSwapPairsDouble_avx(double* data, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs32_avx(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseCopyPairs64_avx(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable);
void fftBitReverseInPlaceFloat_avx(float* data, int64_t n, const int32_t* indexTable);
void fftBitReverseCopyFloat_avx(const float* source, float* destination, int64_t n, const int32_t* indexTable);
} // namespace l5

} // namespace brm::fft
