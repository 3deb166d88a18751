#pragma once
// Planar twins of the complex radix engines and block transforms of levels
// 0/1 (FFT/RealDftRadix.h) and 5 (FFT/RealDftRadixAvx.h): complex data as one
// array of real parts and one of imaginary parts (point t is re[t] + i im[t],
// any 8-byte alignment). Each twin computes its counterpart's unscaled
// transform (forward e^(-2 pi i jk/n), inverse e^(+2 pi i jk/n)) with the same
// plan tables and pass plan; only the passes that read the input and write
// the result work on the planar arrays. Nothing in the library calls them.
//
// fftPlanarForward / fftPlanarInverse (levels 0/1; reIn, imIn, reOut, imOut, n,
//   twiddles, bitRev, work): natural order in and out; reOut may be reIn and
//   imOut may be imIn, otherwise no overlap; an out-of-place call leaves the
//   input alone. n = 8 (no table and no work read; all may be null) or a power
//   of two from 64 to 16384, with the twiddle and bit-reverse tables of a
//   level-0/1 plan for n points. work: 16 n bytes, 16-byte aligned, always the
//   work area. The first pass computes two groups at once, one per vector
//   lane; where it is radix 8 (n = 32 and from 128) its eighth-turn products
//   take the constant before the sums (the twiddled passes' form), so those
//   results may differ from the interleaved engine's in the last bits; n = 8
//   and n = 64 give the interleaved engine's bits.
// fftPlanarBlockForward / fftPlanarBlockInverse (levels 0/1; re, im, n,
//   twiddles, work): input in bit-reversed order, natural-order result in
//   place; n = 16, 32 or a power of two from 128, twiddles of a level-0/1 plan
//   for n; work as above. The bits equal the interleaved block transform's.
// fftPlanarForward_avx / fftPlanarInverse_avx (level 5; the same arguments):
//   n a power of two from 128 to 131072 with a level-5 plan's tables; work
//   16 n bytes, 32-byte aligned. Up to 1024 points the first pass is radix 8
//   in the twiddled passes' form (the same bits as the level-0/1 planar
//   engine); from 2048 points it is radix 4 and the bits equal the interleaved
//   level-5 engine's.
// fftPlanarBlockForward_avx / fftPlanarBlockInverse_avx (level 5; re, im, n,
//   twiddles, work): n from 2048 to 131072; the bits equal the interleaved
//   level-5 block transform's.
//
// No checks, no state, no allocation; any thread, with a work buffer per call.
// A level's members run only on a processor of that level.
#include <cstdint>

namespace brm::fft {

namespace l0 {
void fftPlanarForward(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftPlanarInverse(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work);
void fftPlanarBlockForward(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftPlanarBlockInverse(double* re, double* im, int64_t n, const double* twiddles, double* work);
} // namespace l0

namespace l5 {
void fftPlanarForward_avx(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                          const double* twiddles, const int32_t* bitRev, double* work);
void fftPlanarInverse_avx(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                          const double* twiddles, const int32_t* bitRev, double* work);
void fftPlanarBlockForward_avx(double* re, double* im, int64_t n, const double* twiddles, double* work);
void fftPlanarBlockInverse_avx(double* re, double* im, int64_t n, const double* twiddles, double* work);
} // namespace l5

} // namespace brm::fft
