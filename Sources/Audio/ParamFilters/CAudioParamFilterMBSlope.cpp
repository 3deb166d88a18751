/*
 * Computes a linear gain per band: apply reads slope and frequencies from its two sources, and
 * gainOf converts each frequency.
 */
#include "Audio/ParamFilters/CAudioParamFilterMBSlope.h"

#include "Audio/Params/CAudioParam.h"

#include <cmath>

namespace brm {

// Equals 10^((s − 3) × log2(f / 632.46) / 20), so f must be positive: s = 6 at 1264.92 Hz gives 3
// dB, about 1.41.
double CAudioParamFilterMBSlope::gainOf(double f, double s) {
    return std::exp(std::log(f / 632.46) * ((s - 3.0) / std::log(2.0)) * std::log(10.0) / 20.0);
}

void CAudioParamFilterMBSlope::apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
                                     const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) {
    // Only the slope follows the updated group; the frequencies come from group 0 whatever the
    // update names.
    const int32_t g = update.group == CAudioParamUpdate::kAllGroups ? 0 : int32_t(update.group);
    const CAudioParamStorage& bands = *sources[1].storage;
    const int32_t m = bands.elementCount(0);
    if (m < 1 || bands.elementSize() < 1)
        return;
    const double s = scalarValue(sources[0], g);
    const int32_t size = bands.elementSize();
    const double* freqs = bands.groupValues(0);
    CArray<double, 16> gains;
    gains.setCount(m);
    for (int32_t j = 0; j < m; ++j)
        gains[j] = gainOf(freqs[j * size], s);
    writeDestination(dests[0], update, gains.data(), m, context);
}

} // namespace brm
