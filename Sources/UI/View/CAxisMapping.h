#pragma once
// The mapping of one value axis between values and positions, as the
// views that draw along a min-max range (rulers, graphs, the control
// surface) read it: a linear or logarithmic fraction of the range, then
// shaped by a scale power.
//
//   fraction:  linear (v − min) / (max − min),
//              logarithmic (ln v − ln min) / ln(max / min)
//   value:     linear min + t · (max − min),
//              logarithmic exp(ln min + t · ln(max / min)) = min · (max / min)^t
//   shaped:    t^power (a negative fraction counts as 0)
//   unshaped:  p^(1 / power)
//
// A power within kEpsilon of 1 leaves fractions as they are. Besides the
// negative fraction of `shaped`, nothing is guarded: equal bounds, bounds or
// values that are not positive on a logarithmic axis and positions outside
// 0 to 1 give what the formulas give (infinities, NaN, extrapolation). Each
// reader guards what its drawing needs before or after the call.
//
// A value type of four fields; any thread.
#include <cmath>

namespace brm {

struct CAxisMapping {
    /// Powers within this of 1 are 1 (2^-52).
    static constexpr double kEpsilon = 2.220446049250313e-16;

    bool isLog = false;
    double min = 0.0;
    double max = 1.0;
    double scalePower = 1.0;

    /// Whether the scale power shapes fractions (it is not 1).
    bool isShaped() const { return std::fabs(scalePower - 1.0) > kEpsilon; }

    /// The fraction of the range at `value`.
    double fraction(double value) const {
        if (isLog)
            return (std::log(value) - std::log(min)) / std::log(max / min);
        return (value - min) / (max - min);
    }
    /// The value at fraction `t` of the range.
    double valueAt(double t) const {
        if (isLog)
            return std::exp(std::log(min) + t * std::log(max / min));
        return min + t * (max - min);
    }
    /// The position of fraction `t`: t^power, 0 for a negative t.
    double shaped(double t) const {
        if (!isShaped())
            return t;
        return t < 0.0 ? 0.0 : std::pow(t, scalePower);
    }
    /// The fraction at position `p`: p^(1 / power).
    double unshaped(double p) const { return isShaped() ? std::pow(p, 1.0 / scalePower) : p; }

    /// shaped(fraction(value)).
    double position(double value) const { return shaped(fraction(value)); }
    /// valueAt(unshaped(position)).
    double valueAtPosition(double position) const { return valueAt(unshaped(position)); }
};

} // namespace brm
