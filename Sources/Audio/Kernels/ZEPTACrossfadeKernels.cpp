#include "Audio/Kernels/ZEPTACrossfadeKernels.h"

#include <cmath>
#include <numbers>

namespace brm::zepta {

void xfadei(CZEPTAOp* op) {
    // The fade length divides π: a length below 1 would make the oscillator
    // NaN or run backwards, so it fades over one sample instead.
    const int32_t length = op->count() < 1 ? 1 : op->count();
    const double step = std::numbers::pi / static_cast<double>(length);
    const double phi = (2.0 * op->scalar + 0.5) * std::numbers::pi;
    double* state = op->samples(0);
    state[0] = 0.5 * std::sin(phi);
    state[1] = 0.5 * std::sin(phi - step);
    state[2] = 2.0 * std::cos(step);
}

void xfade(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* out = op->samples(0);
    double* state = op->samples(1);
    const double* a = op->samples(2);
    const double* b = op->samples(3);
    double s = state[0];
    double previous = state[1];
    const double multiplier = state[2];
    for (int32_t i = 0; i < n; ++i) {
        out[i] = (0.5 - s) * a[i] + (s + 0.5) * b[i];
        const double next = s * multiplier - previous;
        previous = s;
        s = next;
    }
    state[0] = s;
    state[1] = previous;
}

} // namespace brm::zepta
