#pragma once
// The multiband filter ("audio:param-filter-mb"): band centre frequencies,
// one band-filter bandwidth and one compensating post gain from a band count
// (or, with "is-iso", an ISO band spacing).
//
// Sources: the band count (or the spacing index), then optionally the lower
// and the upper frequency bound (20 and 20000 Hz when absent). Destinations:
// the frequencies, then optionally the bandwidth, the post gain and the band
// count that resulted.
//
// Band count n: n geometrically spaced frequencies from the lower to the
// upper bound (only the lower bound below 3 bands). ISO spacing index k
// (0 ... 7: 1/3, 1/2, 2/3, 3/4, 1, 3/2, 2, 5/2 octaves; clamped into the
// table): the frequencies 1000 × r^i within the bounds. The bandwidth and
// post gain are fitted functions of the ratio r of neighbouring bands (1.0
// each for fewer than 2 bands).
//
// Inputs: bounds that are not finite and positive, or a band count that is
// not finite, leave every destination unchanged; the band count is limited
// to the maximum of its parameter and to the elements an update may carry.
#include "Audio/ParamFilters/CAudioParamFilter.h"

namespace brm {

class CAudioParamFilterMB : public CAudioParamFilter {
public:
    int32_t getRequiredSrcCount() const override { return 1; }
    int32_t getRequiredDstCount() const override { return 1; }
    void apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
               const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) override;

    /// The ISO spacing table, in octaves.
    static constexpr double kIsoSpacing[8] = {1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 1.5, 2.0, 2.5};

    /// The fitted bandwidth and post gain of a band ratio r.
    static double bandwidthOf(double r);
    static double postGainOf(double r);
};

} // namespace brm
