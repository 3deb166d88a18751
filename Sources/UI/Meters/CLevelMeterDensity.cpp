// CLevelMeter: the density histograms (one per column, one bin per lamp)
// and the timing of each column's readings.
#include "UI/Meters/CLevelMeter.h"

#include "UI/Params/CParamGroupSelector.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Graphs/CRuler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brm {

namespace {

constexpr double kEpsilon = 0x1p-52;
/// Columns beyond this are no channel or band of any listener.
constexpr int32_t kMaxColumn = 65535;

/// The factor the bins keep after `dt` seconds: a tenth per peak time (no
/// peak time: all after any time, none after none; never NaN).
double densityDecay(double dt, double peakTime) {
    double decay = 1.0;
    if (std::isfinite(peakTime) && peakTime > 0.0)
        decay = std::pow(0.1, dt / peakTime);
    else
        decay = dt > 0.0 ? 0.0 : 1.0;
    if (!std::isfinite(decay))
        decay = 0.0;
    return decay;
}

/// Adds `weight` to the bins the lamp span between positions `a` and `b`
/// covers, the end bins by the part of them covered (a flat meter skips the
/// low end's bin).
void addSpan(CArray<double>& bins, double a, double b, int32_t n, bool isFlat, double weight) {
    // Lamp positions far outside the meter touch no bin: bounded before any
    // integer conversion.
    const double lowest = -2.0;
    const double highest = double(n) + 1.0;
    a = std::isnan(a) ? lowest : std::clamp(a, lowest, highest);
    b = std::isnan(b) ? lowest : std::clamp(b, lowest, highest);
    double lo = a;
    double hi = b;
    if (a - b > kEpsilon) {
        lo = b;
        hi = a;
    }
    const double floorLo = std::floor(lo);
    const double floorHi = std::floor(hi);
    const int32_t first = int32_t(floorLo) + (isFlat ? 1 : 0);
    const int32_t last = int32_t(floorHi) + 1;
    const double wFirst = 1.0 - (lo - floorLo);
    const double wLast = hi - floorHi;
    for (int32_t i = first; i <= last; ++i) {
        if (i < 0 || i >= bins.count())
            continue;
        if (i == first)
            bins[i] += weight * wFirst;
        else if (i == last)
            bins[i] += weight * wLast;
        else
            bins[i] += weight;
    }
}

} // namespace

void CLevelMeter::resetDensity() {
    m_columnTimeDelta.setCount(0);
    m_columnLastTime.setCount(0);
    m_columnLastLevel.setCount(0);
    m_densityHistograms.deleteAll();
    invalidate();
}

void CLevelMeter::updateColumnTiming(int32_t column, double time) {
    if (column < 0 || column > kMaxColumn)
        return;
    const double t = time >= 0.0 ? time : uiTime();
    if (m_columnLastTime.count() <= column) {
        const int32_t from = m_columnLastTime.count();
        m_columnLastTime.setCount(column + 1);
        for (int32_t i = from; i <= column; ++i)
            m_columnLastTime[i] = time;
    }
    if (m_columnTimeDelta.count() <= column)
        m_columnTimeDelta.setCount(column + 1);
    const double d = t - m_columnLastTime[column];
    if (std::fabs(d) <= kEpsilon)
        return;
    m_columnTimeDelta[column] = d;
    m_columnLastTime[column] = t;
}

void CLevelMeter::accumulateDensity(int32_t column, double level, bool active) {
    if (!m_isDensityMode || column < 0 || column > kMaxColumn)
        return;
    while (m_densityHistograms.count() <= column)
        m_densityHistograms.add(new CArray<double>());
    CArray<double>& bins = *m_densityHistograms[column];
    const int32_t n = std::max(1, m_lampCount);
    if (bins.count() != n) {
        bins.setCount(n);
        for (double& bin : bins)
            bin = 0.0;
    }

    double dt = column < m_columnTimeDelta.count() ? m_columnTimeDelta[column] : 0.0;
    // A negative or broken delta would grow the bins without bound.
    if (!std::isfinite(dt) || dt < 0.0)
        dt = 0.0;
    const double decay = densityDecay(dt, m_peakTime);
    for (double& bin : bins)
        bin *= decay;
    const double weight = 10.0 * dt;
    if (!active)
        return;

    if (!std::isfinite(level))
        level = -400.0;
    if (m_columnLastLevel.count() <= column) {
        const int32_t from = m_columnLastLevel.count();
        m_columnLastLevel.setCount(column + 1);
        for (int32_t i = from; i <= column; ++i)
            m_columnLastLevel[i] = std::numeric_limits<double>::quiet_NaN();
    }
    const double stored = m_columnLastLevel[column];
    const double prev = std::isnan(stored) ? level : stored;
    m_columnLastLevel[column] = level;

    // Without the scale ruler there is no mapping: the reading only decays.
    CRuler* ruler = m_rulerScale.getOrNull();
    const int32_t pitch = m_isVertical ? m_cellHeight : m_cellWidth;
    if (ruler == nullptr || pitch <= 0)
        return;
    const bool inv = !m_isFromTopLeft && !isZerobase();
    const double p = ruler->valueToPos(level, inv);
    const double q = ruler->valueToPos(prev, inv);
    double a = 0.0;
    double b = 0.0;
    if (!isZerobase()) {
        a = p / pitch - 0.4;
        b = q / pitch - 0.4;
    } else {
        const double z = ruler->valueToPos(0.0, false);
        a = (z - p) / pitch;
        b = (z - q) / pitch;
        if (m_isFromTopLeft) {
            a = -a;
            b = -b;
        }
        const double k = std::floor(double(m_lampCount) * m_zeroPosition);
        a += std::isfinite(k) ? k : 0.0;
        b += std::isfinite(k) ? k : 0.0;
    }
    addSpan(bins, a, b, n, m_isFlat, weight);
}

} // namespace brm
