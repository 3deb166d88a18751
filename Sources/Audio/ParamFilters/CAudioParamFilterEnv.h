#pragma once
// The envelope filter ("audio:param-filter-env"): samples an envelope drawn
// over frequency at every band and writes one value per band.
//
// Source 0 is the envelope E (element size 2: x, then y), source 1 the band
// frequencies B; destination 0 receives one value per band. Points and band
// frequencies are placed on the envelope's own axes through E's converters
// (normalised positions: logarithmic for frequencies). Each band averages
// the envelope at its centre f and, where it has neighbours, at f / q and
// f × q, q being the cube root of the first two bands' ratio. Between points
// the envelope is linear; left of the first and right of the last point the
// first and the last segment are extended. Fewer than two points or two
// bands, or band frequencies that give no finite positive spacing, leave the
// destination unchanged.
//
// With "is-spline" the filter holds a CEnvelopeCurve (64 steps per segment,
// spacing 0.5, cubic); the evaluation stays the linear one.
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CEnvelopeCurve.h"

#include <memory>

namespace brm {

class CAudioParamFilterEnv : public CAudioParamFilter {
public:
    CAudioParamFilterEnv() = default;
    /// Deletes the curve, then the base detaches.
    ~CAudioParamFilterEnv() override = default;

    /// The base init, then the curve when the definition is a spline one.
    CError init(CAudioParamFilterDef* def, CAudioParamCollector* collector, const CStringPtrArray& sourceNames,
                const CStringPtrArray& destNames) override;
    int32_t getRequiredSrcCount() const override { return 2; }
    int32_t getRequiredDstCount() const override { return 1; }
    void apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
               const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) override;

    /// The curve of a spline definition, or none.
    const CEnvelopeCurve* curve() const { return m_curve.get(); }

    /// The envelope at a normalised position x (the linear evaluation over
    /// normalised points, segments extended at both ends).
    static double evaluate(const double* xs, const double* ys, int32_t n, double x);

private:
    std::unique_ptr<CEnvelopeCurve> m_curve;
};

} // namespace brm
