#pragma once
// The one-pole smoothing coefficient of the meter and band compressor
// kernels.
#include <cmath>

namespace brm::zepta {

/// The coefficient of a one-pole smoother with its corner at `angle` =
/// 2π·f/fs: b = 2 − cos(angle), coefficient = 1 − b + √(b² − 1). A follower
/// moves by y ← y + (x − y)·coefficient. Callers form the angle in their own
/// order of operations; the result is that of this exact sequence.
inline double onePoleCoefficient(double angle) {
    const double b = 2.0 - std::cos(angle);
    return 1.0 - b + std::sqrt(b * b - 1.0);
}

} // namespace brm::zepta
