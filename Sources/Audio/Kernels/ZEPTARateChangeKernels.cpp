#include "Audio/Kernels/ZEPTARateChangeKernels.h"

#include <cstdint>

namespace brm::zepta {

void interp2(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* out = op->samples(0);
    const double* in = op->samples(1);
    // From the end down: output pair k lies at or after input k, so an output
    // that starts at the input overwrites only samples already read.
    for (int32_t k = n - 1; k >= 0; --k) {
        const double x = in[k];
        out[2 * static_cast<int64_t>(k) + 1] = 0.0;
        out[2 * static_cast<int64_t>(k)] = 2.0 * x;
    }
}

void decim2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* out = op->samples(0);
    const double* in = op->samples(1);
    for (int32_t k = 0; k < n; ++k)
        out[k] = in[2 * static_cast<int64_t>(k)];
}

void decim2s(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* out = op->samples(0);
    const double* in = op->samples(1);
    for (int32_t k = 0; k < n; ++k)
        out[k] = in[2 * static_cast<int64_t>(k) + 1];
}

} // namespace brm::zepta
