#pragma once
// The slope filter ("audio:param-filter-mbslope"): turns a spectral slope s
// in dB per octave (source 0) into one linear gain per band frequency
// (source 1), a tilt of (s − 3) dB per octave that is 1.0 at 632.46 Hz.
// Without band frequencies the destination stays unchanged.
#include "Audio/ParamFilters/CAudioParamFilter.h"

namespace brm {

class CAudioParamFilterMBSlope : public CAudioParamFilter {
public:
    int32_t getRequiredSrcCount() const override { return 2; }
    int32_t getRequiredDstCount() const override { return 1; }
    void apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
               const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) override;

    /// The gain of a band at frequency f for slope s.
    static double gainOf(double f, double s);
};

} // namespace brm
