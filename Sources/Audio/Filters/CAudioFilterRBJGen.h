#pragma once
// The RBJ biquad generator ("audio:fltgen-rbj"): one second-order section
// from "freq" (Hz), "gain" (linear) and "bw" (octaves, or Q with "is-q") by
// the formulas of the RBJ audio EQ cookbook, plus two designs of its own.
//
// Attributes: "type" 0..10 (0 when absent or not an integer; outside the
// range init fails and generate appends nothing), "is-q", "is-type2" (with
// octaves: α = sin w0 · sinh(ln 2 / 2 · bw), the digital bandwidth, without
// the cookbook's w0 / sin w0 correction) and "is-inverted" (low- and
// high-pass: the numerator negated).
//
// Types: 0 low-pass, 1 high-pass, 2 band-pass (0 dB peak), 3 band-pass
// (constant skirt gain), 4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high
// shelf, 9 all-pass of pole radius r = bw, 10 a design with unity gain at
// 0 Hz, −1 at fs/2 and s/α at w0. Each design also names the kernel shape
// the section suits (0 general, 1 low-pass, 2 high-pass, 3 band-pass,
// 4 notch); with a context the section gets the biquad kernel set of that
// shape.
//
// Nothing is appended when a value is missing, when 2·freq is above the
// sample rate (or the comparison fails), or when a coefficient comes out not
// finite (freq 0 without is-type2, Q = 0, fs/2 without is-type2 …): a NaN in
// a filter's state would never leave it. No latency is added.
//
// Threads: as every generator (CAudioFilterGen.h).
#include "Audio/Filters/CAudioFilterGen.h"

#include <cstdint>

namespace brm {

/// The inputs and outputs of one RBJ design.
struct CRBJDesign {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
    /// Kernel shape written by the design: 0 general, 1 low-pass,
    /// 2 high-pass, 3 band-pass, 4 notch.
    int32_t kind = 0;
    /// √gain.
    double A = 0.0;
    /// The "bw" value as given.
    double bw = 0.0;
    double cosw = 0.0;
    double sinw = 0.0;
    double alpha = 0.0;
    /// The shelf term 2·√A·α.
    double shelf = 0.0;
    uint8_t inverted = 0;
};

class CAudioFilterRBJGen : public CAudioFilterGen {
public:
    static constexpr int32_t kTypeCount = 11;

    CAudioFilterRBJGen() = default;
    ~CAudioFilterRBJGen() override = default;

    /// CObject::init; "type" (outside 0..10: InvalidType, flags left false);
    /// "is-q", "is-type2", "is-inverted".
    CError init() override;

    /// At most one biquad (see the file comment).
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const override;

    /// Runs the design of a type (0..10) on a filled record.
    static void design(int32_t type, CRBJDesign& d);

    int32_t type() const { return m_type; }
    bool isQ() const { return m_isQ != 0; }
    bool isType2() const { return m_isType2 != 0; }
    bool isInverted() const { return m_isInverted != 0; }

private:
    int32_t m_type = 0;
    uint8_t m_isQ = 0;
    uint8_t m_isType2 = 0;
    uint8_t m_isInverted = 0;
};

} // namespace brm
