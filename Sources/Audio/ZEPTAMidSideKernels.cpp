#include "Audio/ZEPTAMidSideKernels.h"

#include <cmath>
#include <numbers>

namespace brm {

namespace zepta {

namespace {

// Half the difference and the mean of a left and right sample, in the order
// the coder has always used: d = (R − L)·(−0.5), M = R + d.
struct MidSide {
    double mid;
    double side;
};

inline MidSide encode(double left, double right) {
    const double side = (right - left) * -0.5;
    return {right + side, side};
}

// The mid and side gains of operand 4.
struct GainPair {
    double mid;
    double side;
};

inline GainPair gains(const CZEPTAOp* op) {
    const double* g = op->samples(4);
    return {g[0], g[1]};
}

} // namespace

// Every mid/side loop reads both inputs of a sample before writing either
// output, so outputs may share memory with the inputs index for index.

void msenc(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* mid = op->samples(0);
    double* side = op->samples(1);
    const double* left = op->samples(2);
    const double* right = op->samples(3);
    for (int32_t i = 0; i < n; ++i) {
        const MidSide ms = encode(left[i], right[i]);
        mid[i] = ms.mid;
        side[i] = ms.side;
    }
}

void msdec(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* left = op->samples(0);
    double* right = op->samples(1);
    const double* mid = op->samples(2);
    const double* side = op->samples(3);
    for (int32_t i = 0; i < n; ++i) {
        const double m = mid[i];
        const double s = side[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

void msmodenc(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* mid = op->samples(0);
    double* side = op->samples(1);
    const double* left = op->samples(2);
    const double* right = op->samples(3);
    const GainPair g = gains(op);
    for (int32_t i = 0; i < n; ++i) {
        const MidSide ms = encode(left[i], right[i]);
        mid[i] = ms.mid * g.mid;
        side[i] = ms.side * g.side;
    }
}

void msmoddec(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* left = op->samples(0);
    double* right = op->samples(1);
    const double* mid = op->samples(2);
    const double* side = op->samples(3);
    const GainPair g = gains(op);
    for (int32_t i = 0; i < n; ++i) {
        const double m = mid[i] * g.mid;
        const double s = side[i] * g.side;
        left[i] = m + s;
        right[i] = m - s;
    }
}

void msmodinl(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* leftOut = op->samples(0);
    double* rightOut = op->samples(1);
    const double* left = op->samples(2);
    const double* right = op->samples(3);
    const GainPair g = gains(op);
    for (int32_t i = 0; i < n; ++i) {
        const MidSide ms = encode(left[i], right[i]);
        const double m = ms.mid * g.mid;
        const double s = ms.side * g.side;
        leftOut[i] = m + s;
        rightOut[i] = m - s;
    }
}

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

} // namespace zepta

} // namespace brm
