// Half-band all-pass kernels of orders 2 to 16 (ZEPTAHalfBandKernels.h).
#include "Audio/Kernels/ZEPTAHalfBandKernels.h"

#include <cstring>

namespace brm {

namespace {

using S = CZEPTAHalfBandState;

// Initialisation of order N: coefficients copied, previous output and every
// ring cleared, ring index 3.
template <int32_t N>
void initHalfBand(CZEPTAOp* op) {
    double* state = op->samples(0);
    const double* coeffs = op->samples(1);
    for (int32_t k = 0; k < N; ++k)
        state[k] = coeffs[k];
    for (int32_t k = S::previousOutput(N); k < S::ringIndex(N); ++k)
        state[k] = 0.0;
    const uint32_t index = S::kInitialIndex;
    std::memcpy(&state[S::ringIndex(N)], &index, sizeof index);
}

// One branch of N/2 sections for one sample: `ring` is the branch's input
// ring followed by one output ring per section; r is the slot written two
// samples ago, q the slot written now.
template <int32_t H>
inline double branch(const double* c, double* ring, double x, uint32_t r, uint32_t q) {
    ring[q] = x;
    double v = x;
    for (int32_t s = 0; s < H; ++s) {
        const double* in = ring + 4 * s;
        double* out = ring + 4 * (s + 1);
        const double y = c[s] * (v - out[r]) + in[r];
        out[q] = y;
        v = y;
    }
    return v;
}

// Run of order N. The input sample is held in a local, so the output may
// even be the input buffer.
template <int32_t N>
void runHalfBand(CZEPTAOp* op) {
    constexpr int32_t H = N / 2;
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* out = op->samples(0);
    double* state = op->samples(1);
    const double* in = op->samples(2);

    double c[N];
    for (int32_t k = 0; k < N; ++k)
        c[k] = state[k];
    double previous = state[S::previousOutput(N)];
    double* ring0 = &state[S::branch0(N)];
    double* ring1 = &state[S::branch1(N)];
    uint32_t p;
    std::memcpy(&p, &state[S::ringIndex(N)], sizeof p);
    p &= 3u;

    for (int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        const uint32_t q = (p + 2u) & 3u;
        const double y0 = branch<H>(c, ring0, x, p, q);
        out[i] = (y0 + previous) * 0.5;
        previous = branch<H>(c + H, ring1, x, p, q);
        p = (p + 3u) & 3u;
    }

    state[S::previousOutput(N)] = previous;
    std::memcpy(&state[S::ringIndex(N)], &p, sizeof p);
}

} // namespace

namespace zepta {

void flthbf2i(CZEPTAOp* op) { initHalfBand<2>(op); }
void flthbf4i(CZEPTAOp* op) { initHalfBand<4>(op); }
void flthbf6i(CZEPTAOp* op) { initHalfBand<6>(op); }
void flthbf8i(CZEPTAOp* op) { initHalfBand<8>(op); }
void flthbf10i(CZEPTAOp* op) { initHalfBand<10>(op); }
void flthbf12i(CZEPTAOp* op) { initHalfBand<12>(op); }
void flthbf14i(CZEPTAOp* op) { initHalfBand<14>(op); }
void flthbf16i(CZEPTAOp* op) { initHalfBand<16>(op); }

void flthbf2(CZEPTAOp* op) { runHalfBand<2>(op); }
void flthbf4(CZEPTAOp* op) { runHalfBand<4>(op); }
void flthbf6(CZEPTAOp* op) { runHalfBand<6>(op); }
void flthbf8(CZEPTAOp* op) { runHalfBand<8>(op); }
void flthbf10(CZEPTAOp* op) { runHalfBand<10>(op); }
void flthbf12(CZEPTAOp* op) { runHalfBand<12>(op); }
void flthbf14(CZEPTAOp* op) { runHalfBand<14>(op); }
void flthbf16(CZEPTAOp* op) { runHalfBand<16>(op); }

} // namespace zepta

} // namespace brm
