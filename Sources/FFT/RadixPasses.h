#pragma once
// The column passes and block moves of the large-order engines, one set per
// processor level.
//
// Layouts. Points are two doubles, real part first. The engines keep their
// rows and column blocks in the lane-split layout: at the 128-bit levels
// (0/1, 2, 4) per two points (c even) one 32-byte unit Re c, Re c+1, Im c,
// Im c+1 (the paired layout); at level 5 per four points (c a multiple of 4)
// one 64-byte unit of the four real parts, then the four imaginary parts (the
// quad layout).
//
// Twiddled radix passes (block, sameBlock, span L, groups G, twiddles): one
// decimation-in-time stage in place on a contiguous block of G * R * L points
// (R the radix). Group g holds points g R L .. (g+1) R L - 1; position p of
// the group is the run of L points from g R L + p L, and column c (0 .. L-1)
// the R points g R L + p L + c. In every column the input at position p is
// input j = rev(p) of the butterfly (bits reversed over log2 R bits: radix 8
// takes inputs 1 .. 7 from positions 4, 2, 6, 1, 5, 3, 7; radix 4 takes 1, 2,
// 3 from 2, 1, 3); each input j >= 1 is multiplied by its column's twiddle
// w_j(c), then the R-point DFT is written back with output q at position q:
//   X_q = sum_j x_j w_j(c) e^(-2 pi i j q / R)   (forward)
//   X_q = sum_j x_j conj w_j(c) e^(+2 pi i j q / R)   (inverse).
// The twiddle slice holds the forward values for L columns, the same slice for
// every group: per unit of columns (2, or 4 at level 5) and per j in order,
// the unit's real parts, then its imaginary parts (radix 8: 7 twiddles per
// column, 112 bytes per column; radix 4: 3, 48 bytes). A radix-4 pass with
// G = 1 reads a compact slice instead: only columns 0 .. L/2 - 1 with w_1 and
// w_2 (16 bytes per column of L); column c + L/2 uses w_1(c) e^(-i pi/4),
// formed as sqrt(1/2) (Re w + Im w) + i sqrt(1/2) (Im w - Re w), and -i w_2(c),
// and w_3 = w_1 w_2 enters as w_1 (x_2 +- w_2 x_3). The 8-point products with
// e^(-i pi/4) and e^(-3i pi/4) are formed as sqrt(1/2) times sums and
// differences of the parts (sqrt(1/2) correctly rounded is the only constant).
// The order of every operation is fixed, so the inverse pass of the conjugated
// block gives exactly the conjugate of the forward pass's result.
// Requirements: L a positive multiple of the unit (2, or 4), block and slice
// 16-byte (level 5: 32-byte) aligned; sameBlock is not read (the engines pass
// the block again); G < 1 does nothing.
//
// Block moves between a strided array of points (row r starting at point
// r * stride) and a contiguous block (rows without gaps, 16-byte aligned; 32 at
// level 5):
// - gather (source, block, stride, rows, cols): copies rows x cols points
//   unchanged, 4 points per step (level 5: 8); the array may have any 8-byte
//   alignment;
// - scatter (destination, block, stride, rows, cols, mode): the reverse walk;
//   mode 1 (level 5: any non-zero mode) turns each lane-split unit back into
//   interleaved points, any other mode copies unchanged;
// - gatherSplit / scatterSplit (real array, imaginary array, block, stride in
//   doubles, rows, cols): between separate real and imaginary arrays and the
//   paired layout (no transform path calls them).
// cols is a positive multiple of 4 (level-5 gather: of 8); rows below 1 move
// nothing. Addresses and offsets are formed in 64 bits.
//
// No checks, no state, no allocation; any thread, on distinct blocks. A
// level's members run only on a processor of that level.
#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1
void fftRadix8PassForward(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix4PassForward(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix8PassInverse(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix4PassInverse(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftGatherBlock(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols);
void fftScatterBlock(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                     int32_t mode);
void fftGatherBlockSplit(const double* realSource, const double* imagSource, double* block, int64_t stride,
                         int32_t rows, int32_t cols);
void fftScatterBlockSplit(double* realDestination, double* imagDestination, const double* block, int64_t stride,
                          int32_t rows, int32_t cols);
} // namespace l0

namespace l2 {
void fftRadix8PassForward_ssse3(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix4PassForward_ssse3(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix8PassInverse_ssse3(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix4PassInverse_ssse3(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftGatherBlock_ssse3(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols);
void fftScatterBlock_ssse3(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                           int32_t mode);
void fftGatherBlockSplit_ssse3(const double* realSource, const double* imagSource, double* block, int64_t stride,
                               int32_t rows, int32_t cols);
void fftScatterBlockSplit_ssse3(double* realDestination, double* imagDestination, const double* block, int64_t stride,
                                int32_t rows, int32_t cols);
} // namespace l2

namespace l3 {
void fftGatherBlock_movbe(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols);
void fftScatterBlock_movbe(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                           int32_t mode);
} // namespace l3

namespace l4 {
void fftRadix8PassForward_sse41(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix4PassForward_sse41(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix8PassInverse_sse41(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftRadix4PassInverse_sse41(double* block, double* sameBlock, uint32_t span, int32_t groups,
                                const double* twiddles);
void fftGatherBlock_sse41(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols);
void fftScatterBlock_sse41(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                           int32_t mode);
void fftGatherBlockSplit_sse41(const double* realSource, const double* imagSource, double* block, int64_t stride,
                               int32_t rows, int32_t cols);
void fftScatterBlockSplit_sse41(double* realDestination, double* imagDestination, const double* block, int64_t stride,
                                int32_t rows, int32_t cols);
} // namespace l4

namespace l5 {
void fftRadix8PassForward_avx(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix4PassForward_avx(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix8PassInverse_avx(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
void fftRadix4PassInverse_avx(double* block, double* sameBlock, uint32_t span, int32_t groups, const double* twiddles);
/// stride, rows and cols in 32 bits at this level.
void fftGatherBlock_avx(const double* source, double* block, int32_t stride, int32_t rows, int32_t cols);
void fftScatterBlock_avx(double* destination, const double* block, int32_t stride, int32_t rows, int32_t cols,
                         int32_t mode);
} // namespace l5

} // namespace brm::fft
