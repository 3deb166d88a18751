#pragma once
// The half-band all-pass generator ("audio:fltgen-hbf"): hands over the
// coefficients of a polyphase half-band IIR filter given in the document,
// H(z) = ½·[A(z²) + z^-1·B(z²)], A and B chains of first-order all-pass
// sections (c + z^-1)/(1 + c·z^-1) in z², one coefficient each.
//
// Attributes "a" and "b": number lists (unreadable pieces read as 0.0), the
// coefficients of the first and of the second branch in chain order. init
// requires both to hold the same number k of values, 1 to 8 (the half-band
// kernels hold at most 16 coefficients; a longer list would run the wrong
// filter). generate needs no value and ignores the sample rate: it appends
// one section, the a list as numerator and the b list as denominator, with
// the kernel set of key k when a context is given. No latency is added to
// the result; lowFrequencyDelay gives the filter's delay for a module that
// counts it.
//
// Threads: as every generator (CAudioFilterGen.h).
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"

#include <cstdint>

namespace brm {

class CAudioFilterHBFGen : public CAudioFilterGen {
public:
    /// Most coefficients per branch.
    static constexpr int32_t kMaxCoefficients = 8;

    CAudioFilterHBFGen() = default;
    ~CAudioFilterHBFGen() override = default;

    /// CObject::init; then "a" (none: NoCoeffsA), "b" (none: NoCoeffsB),
    /// then the counts (different, or above 8: CoeffsCountError). The lists
    /// read so far stay.
    CError init() override;

    /// One section when both lists hold the same count of 1 to 8 values.
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const override;

    /// The kernel set of a section with k coefficients per branch (1..8),
    /// filled when it is created; null for a null context or k outside 1..8.
    static CZEPTAFilterKernelSet* acquireKernelSet(CZEPTAContext* context, int32_t k);

    /// The group delay at 0 Hz in samples of the filter's own rate:
    /// ½·[τA + 1 + τB], each first-order section in z² adding
    /// 2·(1 − c)/(1 + c), the z^-1 of the second branch one more (both
    /// branches are 1 at 0 Hz, so the half sum delays by their mean).
    /// 0.0 when generate would append nothing.
    double lowFrequencyDelay() const;
    /// lowFrequencyDelay: the delay a module running this design counts.
    double passBandDelay() const override { return lowFrequencyDelay(); }

    const CArray<double, 4>& a() const { return m_a; }
    const CArray<double, 4>& b() const { return m_b; }

private:
    CArray<double, 4> m_a;
    CArray<double, 4> m_b;
};

} // namespace brm
