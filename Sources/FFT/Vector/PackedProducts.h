#pragma once
// Bin-by-bin product of two packed real spectra (dispatch row 4,
// mulPackedSpectra in FFT/Vector/CpuDispatch.h).
//
// A packed real spectrum of len doubles (a count of doubles, not of bins):
//   even len: X0, X(len/2), then re and im of X1 .. X(len/2 - 1);
//   odd len:  X0, then re and im of X1 .. X((len - 1)/2) (no Nyquist value).
// The entry writes dst[0] = a[0]*b[0] (DC) and, for even len, dst[1] =
// a[1]*b[1] (Nyquist), both real products, then multiplies the complex bins
// (from double 2, or from double 1 for odd len) with the element arithmetic of
// mulComplex, so those bits equal mulComplex's:
//   re = ar*br - ai*bi, im = ai*br + ar*bi  (four rounded products, then one
//   subtraction and one addition; no fused multiply-add).
// No alignment is required; dst may equal a or b.
//
// Entries test a, b, dst for null (-8) in this order, then len < 1 (-6), and
// read and write nothing on failure; otherwise they return 0. The loops (Core)
// take the complex part only: pointers at its first bin and m bins, valid
// arguments, no result. Nothing keeps state or allocates: any thread.
//
// The in-place loops (InPlaceCore) are the same loop with the destination as
// second source: srcdst[k] = a[k] * srcdst[k] for m complex elements. No
// entry calls them.
#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1 (SSE2 only)
int32_t mulPackedSpectra_sse2(const double* a, const double* b, double* dst, int32_t len);
void mulPackedSpectraCore(const double* a, const double* b, double* dst, uint32_t m);
void mulPackedSpectraInPlaceCore(const double* a, double* srcdst, uint32_t m);
} // namespace l0

namespace l2 { // levels 2 and 3
int32_t mulPackedSpectra_ssse3(const double* a, const double* b, double* dst, int32_t len);
void mulPackedSpectraCore_ssse3(const double* a, const double* b, double* dst, uint32_t m);
void mulPackedSpectraInPlaceCore_ssse3(const double* a, double* srcdst, uint32_t m);
} // namespace l2

namespace l4 {
int32_t mulPackedSpectra_sse41(const double* a, const double* b, double* dst, int32_t len);
void mulPackedSpectraCore_sse41(const double* a, const double* b, double* dst, uint32_t m);
void mulPackedSpectraInPlaceCore_sse41(const double* a, double* srcdst, uint32_t m);
} // namespace l4

namespace l5 {
int32_t mulPackedSpectra_avx(const double* a, const double* b, double* dst, int32_t len);
void mulPackedSpectraCore_avx(const double* a, const double* b, double* dst, uint32_t m);
void mulPackedSpectraInPlaceCore_avx(const double* a, double* srcdst, uint32_t m);
} // namespace l5

} // namespace brm::fft
