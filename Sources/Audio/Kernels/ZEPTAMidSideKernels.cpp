#include "Audio/Kernels/ZEPTAMidSideKernels.h"

namespace brm::zepta {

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

} // namespace brm::zepta
