/*
 * Rasterises a smooth or straight-segment curve through given points into an array of samples.
 * init must run first, because it builds the weight table that traceCurve blends neighbouring
 * points with. render marks the output as empty with NaN, lets traceCurve chain short lines into
 * it, replaces what stayed empty by the fill value and only then averages down. The NaN mark is
 * the state these steps share: it decides in line and traceCurve whether a sample may still be
 * written.
 */
#include "Audio/ParamFilters/CEnvelopeCurve.h"

#include "Core/Text/CString.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brm {

namespace {

// Sample positions are kept within this range before they become integers,
// so a point far outside the output never overflows a conversion.
constexpr double kIndexLimit = 1073741824.0;

// The rounded sample index of a position, limited to kIndexLimit.
int64_t indexOf(double position) { return int64_t(std::clamp(roundNearest(position), -kIndexLimit, kIndexLimit)); }

bool isEmpty(double sample) { return std::isnan(sample); }

bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Replaces out[0 ... (L - 1) / d] by the means of d samples each (the
// window around sample j·d; d at least 2).
void averageDown(double* out, int32_t length, int32_t d) {
    // The window of output j starts h samples into the input for j = 1 and moves on by d: with d =
    // 4, h is 2 and output 1 averages samples 2 to 5.
    const int32_t h = (d + 1) / 2;
    const int32_t m = (length - 1) / d;
    // Every read lies at or after the sample being written, so the
    // averaging works in place; the edge windows repeat the edge samples.
    double first = out[0] * double(d - h);
    for (int32_t i = 0; i < h && i < length; ++i)
        first += out[i];
    if (m == 0) {
        out[0] = first / double(d);
        return;
    }
    double lastSum = out[length - 1] * double(d - h);
    for (int32_t i = length - h; i < length; ++i)
        lastSum += out[std::max(i, 0)];
    out[0] = first / double(d);
    for (int32_t j = 1; j < m; ++j) {
        double sum = 0.0;
        const int32_t start = h + (j - 1) * d;
        for (int32_t i = start; i < start + d; ++i)
            sum += out[i];
        out[j] = sum / double(d);
    }
    out[m] = lastSum / double(d);
}

} // namespace

void CEnvelopeCurve::init(int32_t steps, double spacing, bool linear) {
    // At least one step keeps the division for t below valid; the extra row in the table holds t =
    // 1.
    m_steps = std::max(steps, 1);
    m_spacing = spacing;
    m_weights.setCount(4 * (m_steps + 1));
    for (int32_t r = 0; r <= m_steps; ++r) {
        const double t = double(r) / double(m_steps);
        double* w = m_weights.data() + 4 * r;
        if (linear) {
            w[0] = 0.0;
            w[1] = 1.0 - t;
            w[2] = t;
            w[3] = 0.0;
        } else {
            const double t2 = t * t;
            const double t3 = t2 * t;
            // The four weights add up to 1, so a constant curve stays constant: t = 0.5 gives
            // -0.0625, 0.5625, 0.5625, -0.0625.
            w[0] = -0.5 * t3 + t2 - 0.5 * t;
            w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
            w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
            w[3] = 0.5 * t3 - 0.5 * t2;
        }
    }
}

void CEnvelopeCurve::line(double ax, double ay, double qx, double qy, double* out, int32_t length) {
    const double scale = double(length - 1);
    const double pa = ax * scale;
    const double pq = qx * scale;
    const int64_t ia = indexOf(pa);
    const int64_t iq = indexOf(pq);
    // Both ends round to the same sample, so there is no span to interpolate and the newer point
    // supplies the value if the sample is empty.
    if (ia == iq) {
        if (iq >= 0 && iq < length && isEmpty(out[iq]))
            out[iq] = qy;
        return;
    }
    // Ordering the ends by index lets a curve that runs backwards in x use the same ascending
    // loop.
    const bool aFirst = ia < iq;
    const int64_t lo = aFirst ? ia : iq;
    const int64_t hi = aFirst ? iq : ia;
    const double posLo = aFirst ? pa : pq;
    const double posHi = aFirst ? pq : pa;
    const double yLo = aFirst ? ay : qy;
    const double yHi = aFirst ? qy : ay;
    if (lo >= length || hi <= 0)
        return;
    const double slope = (yHi - yLo) / (posHi - posLo);
    if (!std::isfinite(slope))
        return;
    int64_t i = lo;
    // The value is moved from the exact position to the sample's own: from (2.4, 0) to (4.4, 1)
    // the slope is 0.5, so sample 2 gets -0.2 and sample 3 gets 0.3.
    double value = yLo + (double(lo) - posLo) * slope;
    // A start left of the output is advanced to sample 0 in one step instead of looping over the
    // samples outside.
    if (i < 0) {
        value += double(-i) * slope;
        i = 0;
    }
    const int64_t end = std::min<int64_t>(hi, length);
    for (; i < end; ++i, value += slope) {
        if (isEmpty(out[i]))
            out[i] = value;
    }
}

void CEnvelopeCurve::render(const double* x, const double* y, int32_t n, double* out, int32_t length, double fill,
                            int32_t decimation) const {
    if (length < 1 || !out)
        return;
    const int32_t d = std::max(decimation, 1);
    // Counts the samples left after averaging: length 9 with d = 4 gives 3. The curve itself is
    // drawn at full length first, so out needs room for all of length.
    const int32_t written = (length - 1) / d + 1;
    if (n <= 0 || !x || !y) {
        std::fill(out, out + written, 0.0);
        return;
    }
    if (n == 1) {
        std::fill(out, out + written, y[0]);
        return;
    }

    const double empty = std::numeric_limits<double>::quiet_NaN();
    std::fill(out, out + length, empty);
    traceCurve(x, y, n, out, length);
    // Empty samples must be filled before averaging, since a single NaN would turn the whole mean
    // into NaN.
    for (int32_t i = 0; i < length; ++i) {
        if (isEmpty(out[i]))
            out[i] = fill;
    }

    if (d < 2)
        return;
    averageDown(out, length, d);
}

void CEnvelopeCurve::traceCurve(const double* x, const double* y, int32_t n, double* out, int32_t length) const {
    const int32_t last = n - 1;
    double ax = x[0];
    double ay = y[0];
    // Without init the step count is 0, so no segment is traced and only the last point can be
    // drawn.
    const int32_t tableSteps = m_steps;
    for (int32_t k = 0; k < last && tableSteps > 0; ++k) {
        const int32_t p = k > 0 ? k - 1 : 0;
        const int32_t q1 = std::min(k + 1, last);
        const int32_t q2 = std::min(k + 2, last);
        const double dx = x[q1] - x[k];
        const double dy = y[q1] - y[k];
        const double wanted = roundNearest(std::sqrt(dx * dx + dy * dy) * double(length) * m_spacing);
        int32_t count;
        double u;
        double increment;
        if (!(wanted > 1.0)) {
            // Also a length that is not a number: one step.
            count = 1;
            u = double(tableSteps - 1);
            increment = 0.0;
        } else if (wanted < double(tableSteps)) {
            count = int32_t(wanted);
            // Spreads the steps evenly over the table: 25 steps on 64 rows advance by 2.56 and use
            // rows 3, 5, 8 and so on up to 64. Row 0 is left out because it would repeat the
            // segment's start.
            u = double(tableSteps) / wanted;
            increment = u;
        } else {
            count = tableSteps;
            u = 1.0;
            increment = 1.0;
        }
        for (int32_t s = 0; s < count; ++s, u += increment) {
            // The clamp keeps rounding errors summed up in u from reaching past the last row.
            const int32_t r = int32_t(std::clamp(roundNearest(u), 0.0, double(tableSteps)));
            const double* w = row(r);
            const double qx = w[0] * x[p] + w[1] * x[k] + w[2] * x[q1] + w[3] * x[q2];
            const double qy = w[0] * y[p] + w[1] * y[k] + w[2] * y[q1] + w[3] * y[q2];
            // A zero weight times NaN is still NaN, so one bad point drops every step that has it
            // among its four neighbours, with the linear table too. The previous point stays, and
            // the next finite step bridges the gap.
            if (!finite2(qx, qy))
                continue;
            // With no finite previous point yet, passing the step as both ends draws just its own
            // sample.
            if (finite2(ax, ay))
                line(ax, ay, qx, qy, out, length);
            else
                line(qx, qy, qx, qy, out, length);
            ax = qx;
            ay = qy;
        }
    }
    // Lines leave out their upper index, so the final point's sample has to be written separately.
    if (finite2(x[last], y[last])) {
        const int64_t i = indexOf(x[last] * double(length - 1));
        if (i >= 0 && i < length && isEmpty(out[i]))
            out[i] = y[last];
    }
}

} // namespace brm
