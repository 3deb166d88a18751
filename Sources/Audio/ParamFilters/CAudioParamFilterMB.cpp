/*
 * Computes band frequencies from a band count, or from a spacing index around 1000, then derives a
 * bandwidth and a post gain from the ratio r between neighbouring bands. apply settles the bounds,
 * builds the ascending list and writes up to four results, depending on how many destinations
 * there are.
 */
#include "Audio/ParamFilters/CAudioParamFilterMB.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <cmath>

namespace brm {

double CAudioParamFilterMB::bandwidthOf(double r) {
    // r must be positive for the logarithm. A ratio of 1 gives 0, and a ratio of 2 about 1.53.
    const double l = std::log(r);
    return 1.46652 * l + 13.5476 * l / ((r * r + 13.643) - 0.627139 * r / (r * std::cos(r + 0.0936392) - 0.676112));
}

double CAudioParamFilterMB::postGainOf(double r) {
    // The powers are built up by repeated multiplication for the polynomial below; r = 2 gives
    // about 0.517.
    const double r2 = r * r;
    const double r3 = r2 * r;
    const double r4 = r3 * r;
    const double r5 = r4 * r;
    const double r6 = r5 * r;
    return 0.190897 + 0.287591 * r - 0.0979994 * r2 + 0.0230334 * r3 - 0.00292178 * r4 + 0.000167729 * r5 -
           3.02098e-6 * r6;
}

void CAudioParamFilterMB::apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
                                const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) {
    const int32_t g = update.group == CAudioParamUpdate::kAllGroups ? 0 : int32_t(update.group);
    const int32_t sourceCount = this->sourceCount();
    double loIn = 20.0;
    double hiIn = 20000.0;
    if (sourceCount > 1) {
        loIn = scalarValue(sources[1], g);
        if (sourceCount > 2)
            hiIn = scalarValue(sources[2], g);
    }
    // Equal bounds would make the ratio 1 and stack the bands on one frequency, so 100 and 100
    // become 100 and 110.
    if (loIn == hiIn)
        hiIn = hiIn * 1.1;
    const double lo = std::min(loIn, hiIn);
    const double hi = std::max(loIn, hiIn);
    // ln of a bound that is not positive is undefined, and the ISO loops
    // would never end.
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo > 0.0))
        return;

    const double first = scalarValue(sources[0], g);
    if (!std::isfinite(first))
        return;
    const CAudioParamInfo& countInfo = sources[0].param->info();
    const double limit = double(CAudioParamUpdate::kMaxElements);
    const auto* mbDef = dynamic_cast<const CAudioParamFilterMBDef*>(def());
    const bool iso = mbDef && mbDef->isIso();

    CArray<double, 64> freqs;
    double r = 0.0;
    if (!iso) {
        double n = roundNearest(first);
        // The source's maximum counts only when its range is set and not inverted; floor keeps n
        // whole.
        if (countInfo.isSet() && countInfo.maxValue(0) >= countInfo.minValue(0))
            n = std::min(n, std::floor(countInfo.maxValue(0)));
        n = std::min(n, limit);
        // Fewer than three requested bands, negative counts included, give the single frequency
        // lo, and r stays 0.
        if (n < 3.0) {
            freqs.add(lo);
        } else {
            // This is the (n - 1)th root of hi / lo: bounds 20 and 20000 with n = 4 give r = 10
            // and the bands 20, 200, 2000 and 20000.
            r = std::exp(std::log(hi / lo) / (n - 1.0) + std::log(lo)) / lo;
            double f = lo;
            for (int32_t i = 0; i < int32_t(n); ++i) {
                freqs.add(f);
                f = f * r;
            }
        }
    } else {
        // The clamp keeps k a usable index, so a source value of 12 picks entry 7.
        const int32_t k = int32_t(std::clamp(roundNearest(first), 0.0, 7.0));
        r = std::exp(std::log(2.0) * kIsoSpacing[k]);
        CArray<double, 32> below;
        // Frequencies below 1000 are found in falling order and then added reversed, which keeps
        // freqs ascending. With lo = 20 and r = 2, the steps 500, 250, 125, 62.5 and 31.25 are
        // found.
        for (double f = 1000.0 / r; f >= lo && below.count() < int32_t(limit); f = f / r)
            below.add(f);
        for (int32_t i = below.count(); i-- > 0;)
            freqs.add(below[i]);
        if (1000.0 <= hi) {
            for (double f = 1000.0; f <= hi && freqs.count() < int32_t(limit); f = f * r)
                freqs.add(f);
        }
    }

    const int32_t m = freqs.count();
    double bandwidth = 1.0;
    double postGain = 1.0;
    // With fewer than two bands there is no spacing to measure, and r may still be 0, whose
    // logarithm is not finite; both values then stay 1.0.
    if (m >= 2) {
        bandwidth = bandwidthOf(r);
        postGain = postGainOf(r);
    }
    const double bandCount = double(m);
    writeDestination(dests[0], update, freqs.data(), m, context);
    if (destCount() > 1)
        writeDestination(dests[1], update, &bandwidth, 1, context);
    if (destCount() > 2)
        writeDestination(dests[2], update, &postGain, 1, context);
    if (destCount() > 3)
        writeDestination(dests[3], update, &bandCount, 1, context);
}

} // namespace brm
