#pragma once
// Real split passes and the scale pass of the real FFT, one set per processor
// level.
//
// A real FFT of N = 2^order doubles runs through a complex FFT of n = N/2
// points over z[m] = x[2m] + i x[2m+1]. The split passes convert between the
// half-size complex spectrum Z and the packed real spectrum X (X0, X(N/2),
// Re X1, Im X1, ..., Re X(n-1), Im X(n-1)); complex element 0 (doubles 0 and
// 1) is the driver's and is neither read nor written here.
//
// - Forward split (data, n, table): after the forward complex transform, in
//   place: elements 1 .. n-1 become X1 .. X(n-1), with
//   X[k] = 1/2 (Z[k] + conj Z[n-k]) - 1/2 i e^(-i theta_k) (Z[k] - conj Z[n-k]),
//   theta_k = 2 pi k / N.
// - Inverse split (src, dst, n, table): before the inverse complex transform:
//   elements 1 .. n-1 of dst receive 2 Z[k], Z being the half-size spectrum of
//   the real sequence whose packed spectrum src holds. src may equal dst.
//
// Table forms (built by the plan set-up, read-only, 16-byte aligned):
// - grouped (levels 0/1, 2, 4, 5 below their two-level threshold): per pair of
//   bins k, k+1 (k = 1, 3, .., n/2 - 1) four doubles P_k, P_k+1, Q_k, Q_k+1;
//   forward P = cos/2, Q = 1/2 - sin/2, inverse P = cos, Q = -sin;
// - per-bin (level 3 below its threshold): (P_k, Q_k) for k = 0 .. n/2 - 1;
// - two-level (from the threshold, the same table for both directions): 512
//   fine twiddles e^(-i theta_r) (grouped pairs for r = 1 .. 512; level 3 one
//   pair per r = 0 .. 511), then n/1024 coarse twiddles e^(-i theta_512c) as
//   (cos, -sin). The twiddle of bin 512c + r is coarse[c] * fine[r].
// Two-level thresholds in half-length n: 131072 at levels 0/1 and 3, 65536 at
// levels 2 and 5, 262144 at level 4.
//
// Every sum, difference and product is rounded once (no fused multiply-add),
// in the order written in RealDftSplitAlgorithms.inl, which every level
// compiles, so all members of one direction give the same bits for the same
// table form. Below the two-level
// threshold the middle bin k = n/2 comes out exactly: conj Z[n/2] forward,
// 2 conj X[n/2] inverse. n is a power of two, at least 8 (level 3: at least 1).
// No checks, no state, no allocation: any thread, on distinct data.
//
// Scale pass (factor, data, count of doubles) -> status: -8 null data, -6 count
// below 1 (nothing touched); factor 1.0 returns 0 with the data untouched;
// factor +-0.0 clears every double to +0.0; otherwise each double is
// multiplied by the factor (a NaN factor included), one rounding each.
#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1
void realDftSplitForward(double* data, int32_t n, const double* table);
void realDftSplitInverse(const double* src, double* dst, int32_t n, const double* table);
int32_t realDftScaleInPlace(double factor, double* data, int32_t n);
} // namespace l0

namespace l2 {
void realDftSplitForward_ssse3(double* data, int32_t n, const double* table);
void realDftSplitInverse_ssse3(const double* src, double* dst, int32_t n, const double* table);
} // namespace l2

namespace l3 {
void realDftSplitForward_movbe(double* data, int32_t n, const double* table);
void realDftSplitInverse_movbe(const double* src, double* dst, int32_t n, const double* table);
} // namespace l3

namespace l4 {
void realDftSplitForward_sse41(double* data, int32_t n, const double* table);
void realDftSplitInverse_sse41(const double* src, double* dst, int32_t n, const double* table);
} // namespace l4

namespace l5 {
void realDftSplitForward_avx(double* data, int32_t n, const double* table);
void realDftSplitInverse_avx(const double* src, double* dst, int32_t n, const double* table);
int32_t realDftScaleInPlace_avx(double factor, double* data, int32_t n);
} // namespace l5

} // namespace brm::fft
