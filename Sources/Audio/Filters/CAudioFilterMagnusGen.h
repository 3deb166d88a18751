#pragma once
// The Magnus biquad generator ("audio:fltgen-magnus"): one second-order
// section with prescribed gains G0 at 0 Hz, G at the centre frequency and
// GB at the band edges, whose gain at half the sample rate matches the
// corresponding analog filter. Three methods, each in a peaking and a
// band-pass form ("type" 0..5, 0 when absent or not an integer):
//
//   type  method                    form       G0  G    GB      numerator ×
//   0     M1                        peaking    1   g'   √g'     1
//   1     M2 (also matches fs/4)    peaking    1   g'   √g'     1
//   2     prescribed Nyquist gain   peaking    1   g'   √g'     1
//   3     M1                        band-pass  0   1    1/√2    g
//   4     M2                        band-pass  0   1    1/√2    1
//   5     prescribed Nyquist gain   band-pass  0   1    1/√2    1
//
// g is the "gain" value and g' = 0.999 when |g − 1| < 0.001 (the peaking
// formulas divide by G² − G0²), else g. "freq" is the centre in Hz, "bw" the
// width in octaves between the band edges f·2^(−bw/2) and f·2^(bw/2). M1
// clamps the centre at 0.49 and the lower edge at 0.48 of the sample rate;
// M2 works on frequencies relative to fs/2, clamped at 0.99 and 0.98, and
// moves a centre at fs/4 to 0.2475·fs; the third method clamps a band-pass's
// centre and upper edge at fs/2. Every section uses the general biquad
// kernels (kernel set key 11).
//
// Nothing is appended when a value is missing, when 2·freq is above the
// sample rate (or the comparison fails), or when a coefficient comes out not
// finite (a square root of a negative number or a division by zero at the
// edges of the parameter space). No latency is added.
//
// Threads: as every generator (CAudioFilterGen.h).
#include "Audio/Filters/CAudioFilterGen.h"

#include <cstdint>

namespace brm {

/// Coefficients of one design, a0 not yet divided out.
struct CMagnusCoefficients {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
};

/// The digital parametric equaliser with prescribed Nyquist-frequency gain:
/// gains G0 at 0 Hz, G at the centre f0 and GB at the edges of a band Δf
/// wide; f0 and Δf in cycles per sample.
void designOrfanidisBiquad(CMagnusCoefficients& out, double G0, double G, double GB, double f0, double df);

class CAudioFilterMagnusGen : public CAudioFilterGen {
public:
    static constexpr int32_t kTypeCount = 6;

    CAudioFilterMagnusGen() = default;
    ~CAudioFilterMagnusGen() override = default;

    /// CObject::init; "type" (outside 0..5: InvalidType).
    CError init() override;

    /// At most one biquad (see the file comment).
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const override;

    /// The unnormalised coefficients of a type (0..5) for f = freq / fs,
    /// gain g and bw octaves.
    static CMagnusCoefficients design(int32_t type, double f, double g, double bw);

    int32_t type() const { return m_type; }

private:
    int32_t m_type = 0;
};

} // namespace brm
