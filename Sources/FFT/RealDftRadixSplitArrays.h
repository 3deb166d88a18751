#pragma once
// Split-array, column-pair and final radix-8 forms of the complex transforms
// of processor levels 2 (SSSE3) and 4 (SSE4.1): one algorithm, compiled once
// per level; the two members of each operation give the same bits. They use
// the pass plan, butterflies, twiddled passes and tables of the radix engines
// of FFT/RealDftRadixSse.h; nothing in the library calls them.
//
// Forward kernel e^(-2 pi i jk/n), inverse e^(+2 pi i jk/n); nothing scales.
// Split arrays: point t is (re[t], im[t]), each array 8-byte aligned at least.
// Paired layout: per two points Re 2u, Re 2u+1, Im 2u, Im 2u+1 (32 bytes).
//
// fftComplexForwardSplit_* / fftComplexInverseSplit_* (srcRe, srcIm, dstRe,
//   dstIm, n, twiddles, bitRev, work): the radix engine on split arrays,
//   natural order in and out; n = 8 or a power of two from 16 to 65536, with
//   the engine's radix twiddle and bit-reverse index tables for n. The
//   destination arrays are the source arrays (in place) or overlap neither.
//   work (16 n bytes, 16-byte aligned) always holds the paired scratch; n = 8
//   reads no table and no work (all may be null). With a radix-4 first pass
//   (n = 16, 32, 128, 256, 1024) and for n = 8 the bits equal the interleaved
//   engine's; with a radix-8 first pass the eighth-turn products of that pass
//   take the constant before the sums (c re + c im rather than (re + im) c),
//   so they agree within rounding.
// fftComplexBlockForwardSplit_* / fftComplexBlockInverseSplit_* (re, im, n,
//   twiddles, work): the block core on split arrays: n a power of two from 16
//   to 65536, input in bit-reversed order, natural-order result in place;
//   work as above, always used. The bits equal the interleaved block core's
//   with layout flag 1.
// fftColumnPairForward_* / fftColumnPairInverse_* (src, dst, n, twiddles,
//   bitRev, work): src is n rows of 8 interleaved points (128 bytes a row); the
//   two n-point transforms of columns 0 and 1 (points 0 and 1 of every row,
//   the only ones read) go to dst in the paired layout, column 0 in points
//   0 .. n-1 and column 1 in points n .. 2n-1. n a power of two from 16 to
//   65536 with the engine's tables for n. dst (32 n bytes) overlaps no source;
//   work (32 n bytes, 16-byte aligned) is used only when dst is not 16-byte
//   aligned.
// fftColumnPairForwardSplit_* / fftColumnPairInverseSplit_* (srcRe, srcIm, dst,
//   n, twiddles, bitRev): the same from two arrays of n rows of 8 doubles; dst
//   is the only scratch and must be 16-byte aligned. Bits as the split engine:
//   equal to the interleaved column pair for a radix-4 first pass.
// fftRadix8FinalPass{Forward,Inverse}_* (in, out, s, count, twiddles): in is
//   8 blocks of s points in the paired layout (block q the s-point transform
//   of x[8j + q]), 16-byte aligned; out receives points t s + p (t = 0 .. 7)
//   of the 8s-point transform, interleaved, for positions p = 0 .. 2
//   ceil(count / 2) - 1 (0 and 1 when count <= 2); count = s gives the whole
//   transform. s even, at least 2; out may be in. twiddles (16-byte aligned):
//   s / 2 records of 7 slots [cos(2 pi h p/8s), cos(2 pi h (p+1)/8s),
//   -sin(..p..), -sin(..p+1..)], h = 1 .. 7, that is the last 112 s bytes of
//   the engine's radix twiddle table for 8s >= 32 points.
// fftRadix8FinalPass{Forward,Inverse}Split_* (in, outRe, outIm, s, count,
//   twiddles): the same with the result in split arrays that overlap in.
//
// Four column pairs (src + 2c points into T + 2c s points, c = 0 .. 3) and one
// final pass (T into X, count s) give the 8s-point transform of src.
//
// No checks, no state, no allocation; any thread, with a work buffer per call.
// A level's members run only on a processor of that level.
#include <cstdint>

namespace brm::fft {

namespace l2 {
void fftComplexForwardSplit_ssse3(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work);
void fftComplexInverseSplit_ssse3(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work);
void fftComplexBlockForwardSplit_ssse3(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftComplexBlockInverseSplit_ssse3(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftColumnPairForward_ssse3(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work);
void fftColumnPairInverse_ssse3(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work);
void fftColumnPairForwardSplit_ssse3(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev);
void fftColumnPairInverseSplit_ssse3(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev);
void fftRadix8FinalPassForward_ssse3(const double* in, double* out, int64_t s, int64_t count, const double* twiddles);
void fftRadix8FinalPassInverse_ssse3(const double* in, double* out, int64_t s, int64_t count, const double* twiddles);
void fftRadix8FinalPassForwardSplit_ssse3(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles);
void fftRadix8FinalPassInverseSplit_ssse3(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles);
} // namespace l2

namespace l4 {
void fftComplexForwardSplit_sse41(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work);
void fftComplexInverseSplit_sse41(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work);
void fftComplexBlockForwardSplit_sse41(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftComplexBlockInverseSplit_sse41(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftColumnPairForward_sse41(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work);
void fftColumnPairInverse_sse41(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work);
void fftColumnPairForwardSplit_sse41(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev);
void fftColumnPairInverseSplit_sse41(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev);
void fftRadix8FinalPassForward_sse41(const double* in, double* out, int64_t s, int64_t count, const double* twiddles);
void fftRadix8FinalPassInverse_sse41(const double* in, double* out, int64_t s, int64_t count, const double* twiddles);
void fftRadix8FinalPassForwardSplit_sse41(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles);
void fftRadix8FinalPassInverseSplit_sse41(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles);
} // namespace l4

} // namespace brm::fft
