#pragma once
// The one rounding of a double to the nearest whole number used throughout
// the framework (Core re-exports it as brm::roundNearest). It lives here, in
// the lowest library, so that every layer rounds alike.
#include <cmath>

namespace brm::platform {

/// Nearest whole number, halves away from zero (2.5 → 3, −2.5 → −3); exact
/// for every double, stays a double; a zero result is +0; NaN stays NaN and
/// infinities stay as they are. No allocation, any thread.
///
/// std::round is exact for every double; the textbook floor(x + 0.5) is not
/// (0.49999999999999994 gives 1, and odd integers above 2^52 move by one,
/// because x + 0.5 itself rounds).
inline double roundNearest(double x) {
    const double r = std::round(x);
    return r == 0.0 ? 0.0 : r;
}

} // namespace brm::platform
