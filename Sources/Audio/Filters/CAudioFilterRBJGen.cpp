/*
 * Turns a frequency, a gain and a bandwidth or Q into one biquad. generate fills a CRBJDesign
 * record with the shared terms, a table indexed by type picks the function that writes the
 * coefficients and the kernel shape into the same record, and the result is appended as a section.
 * The design functions only read what generate prepared, so a direct caller of design must fill
 * the inputs first.
 */
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "Core/Text/CErrorList.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Filters/CAudioFilterRBJGen";
constexpr int32_t kLineInit = 48;
constexpr int32_t kLineInvalidType = 53;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.6931471805599453;

// The designs; c = cos w0, s = sin w0, α = alpha, β = shelf.

void rbjLowPass(CRBJDesign& d) {
    const double c = d.cosw;
    d.b0 = (1.0 - c) * 0.5;
    d.b1 = 1.0 - c;
    d.b2 = (1.0 - c) * 0.5;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * c;
    d.a2 = 1.0 - d.alpha;
    d.kind = 1;
    // Only the low-pass and high-pass look at this flag. Negating the numerator flips the
    // polarity, so here the gain at 0 Hz goes from 1 to −1.
    if (d.inverted) {
        d.b0 = -d.b0;
        d.b1 = -d.b1;
        d.b2 = -d.b2;
    }
}

void rbjHighPass(CRBJDesign& d) {
    const double c = d.cosw;
    d.b0 = (1.0 + c) * 0.5;
    d.b1 = -(1.0 + c);
    d.b2 = (1.0 + c) * 0.5;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * c;
    d.a2 = 1.0 - d.alpha;
    d.kind = 2;
    if (d.inverted) {
        d.b0 = -d.b0;
        d.b1 = -d.b1;
        d.b2 = -d.b2;
    }
}

void rbjBandPass(CRBJDesign& d) {
    d.b0 = d.alpha;
    d.b1 = 0.0;
    d.b2 = -d.alpha;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha;
    d.kind = 3;
}

void rbjBandPassSkirt(CRBJDesign& d) {
    // The peak at w0 is sinw / (2·alpha), which equals Q when the width is given as Q: Q = 4 peaks
    // at 4, where rbjBandPass peaks at 1.
    d.b0 = d.sinw * 0.5;
    d.b1 = 0.0;
    d.b2 = -(d.sinw * 0.5);
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha;
    d.kind = 3;
}

void rbjNotch(CRBJDesign& d) {
    d.b0 = 1.0;
    d.b1 = -2.0 * d.cosw;
    d.b2 = 1.0;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha;
    d.kind = 4;
}

void rbjAllPass(CRBJDesign& d) {
    // The numerator is the denominator in reverse order, which keeps the magnitude at 1 at every
    // frequency.
    d.b0 = 1.0 - d.alpha;
    d.b1 = -2.0 * d.cosw;
    d.b2 = 1.0 + d.alpha;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha;
    d.kind = 0;
}

void rbjPeaking(CRBJDesign& d) {
    // At w0 the gain is alpha·A over alpha/A, that is A². A gain of 4 gives A = 2 and a peak of 4.
    d.b0 = 1.0 + d.alpha * d.A;
    d.b1 = -2.0 * d.cosw;
    d.b2 = 1.0 - d.alpha * d.A;
    d.a0 = 1.0 + d.alpha / d.A;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha / d.A;
    d.kind = 0;
}

void rbjLowShelf(CRBJDesign& d) {
    const double A = d.A;
    const double c = d.cosw;
    // The ends come out as A² (the requested gain) at 0 Hz and 1 at fs/2; rbjHighShelf swaps the
    // two.
    d.b0 = A * ((A + 1.0) - (A - 1.0) * c + d.shelf);
    d.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
    d.b2 = A * ((A + 1.0) - (A - 1.0) * c - d.shelf);
    d.a0 = (A + 1.0) + (A - 1.0) * c + d.shelf;
    d.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
    d.a2 = (A + 1.0) + (A - 1.0) * c - d.shelf;
    d.kind = 0;
}

void rbjHighShelf(CRBJDesign& d) {
    const double A = d.A;
    const double c = d.cosw;
    d.b0 = A * ((A + 1.0) + (A - 1.0) * c + d.shelf);
    d.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
    d.b2 = A * ((A + 1.0) + (A - 1.0) * c - d.shelf);
    d.a0 = (A + 1.0) - (A - 1.0) * c + d.shelf;
    d.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
    d.a2 = (A + 1.0) - (A - 1.0) * c - d.shelf;
    d.kind = 0;
}

// The all-pass whose poles have radius r = bw at angle w0, evaluated through
// the pole's coordinates; the zeros lie at radius 1/r.
void rbjRadiusAllPass(CRBJDesign& d) {
    // bw is a radius here, not a width, and alpha is not used. It must stay below 1 for the poles
    // to lie inside the unit circle. With r = 0.5, b0 and a2 are 0.25 and b2 is 1.
    const double r = d.bw;
    const double c = d.cosw;
    const double s = d.sinw;
    const double r2 = r * r;
    d.b0 = r2;
    d.b1 = -2.0 * (c / r) * r2;
    d.b2 = r2 * ((c / r) * (c / r) + (s / r) * (s / r));
    d.a0 = 1.0;
    d.a1 = -2.0 * (c * r);
    d.a2 = (c * r) * (c * r) + (s * r) * (s * r);
    d.kind = 0;
}

void rbjDesign10(CRBJDesign& d) {
    d.b0 = -d.cosw;
    d.b1 = 2.0;
    d.b2 = -d.cosw;
    d.a0 = 1.0 + d.alpha;
    d.a1 = -2.0 * d.cosw;
    d.a2 = 1.0 - d.alpha;
    d.kind = 0;
}

using DesignFunction = void (*)(CRBJDesign&);
// The position is the type number, so a new design goes at the end together with a larger
// kTypeCount; an entry left out would be a null pointer.
const DesignFunction kDesigns[CAudioFilterRBJGen::kTypeCount] = {
    &rbjLowPass, &rbjHighPass, &rbjBandPass,  &rbjBandPassSkirt, &rbjNotch,    &rbjAllPass,
    &rbjPeaking, &rbjLowShelf, &rbjHighShelf, &rbjRadiusAllPass, &rbjDesign10,
};

} // namespace

CError CAudioFilterRBJGen::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_type = getIntAttr("type");
    if (m_type < 0 || m_type >= kTypeCount)
        return makeError(nullptr, kReportedPath, kLineInvalidType, fullName(),
                         "@brmstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified.",
                         getAttr("type"));
    m_isQ = getBoolAttr("is-q") ? 1 : 0;
    m_isType2 = getBoolAttr("is-type2") ? 1 : 0;
    m_isInverted = getBoolAttr("is-inverted") ? 1 : 0;
    return nullptr;
}

void CAudioFilterRBJGen::design(int32_t type, CRBJDesign& d) {
    if (type >= 0 && type < kTypeCount)
        kDesigns[type](d);
}

void CAudioFilterRBJGen::generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double*) const {
    if (!result || m_type < 0 || m_type >= kTypeCount)
        return;
    double freq = 0.0;
    if (!findValue(values, valueCount, valueIndex, "freq", freq) || !(freq + freq <= sampleRate))
        return;
    // Both values must be present for every type, although only the peaking and shelf designs use
    // the gain.
    double gain = 0.0;
    double bw = 0.0;
    if (!findValue(values, valueCount, valueIndex, "gain", gain) ||
        !findValue(values, valueCount, valueIndex, "bw", bw))
        return;

    CRBJDesign d;
    d.A = std::sqrt(gain);
    const double w0 = (freq * kTwoPi) / sampleRate;
    d.sinw = std::sin(w0);
    d.cosw = std::cos(w0);
    if (m_isQ) {
        d.alpha = d.sinw / (bw + bw);
        // The same shelf term 2·√A·alpha as in the octave branch, with alpha written out.
        d.shelf = d.sinw * std::sqrt(d.A) / bw;
    } else {
        // For bw = 2 at a quarter of the sample rate (w0 = π/2, sinw = 1) the first formula gives
        // sinh(ln 2) = 0.75, the second about 1.32, because it stretches the argument by w0 /
        // sinw.
        if (m_isType2)
            d.alpha = d.sinw * std::sinh((bw * 0.5) * kLn2);
        else
            d.alpha = d.sinw * std::sinh(((bw * 0.5) * w0) * kLn2 / d.sinw);
        const double rootA = std::sqrt(d.A);
        d.shelf = d.alpha * (rootA + rootA);
    }
    d.bw = bw;
    d.inverted = m_isInverted;
    // Indexed without a test because the type was checked on entry.
    kDesigns[m_type](d);

    appendBiquadSection(result, context, d.kind, d.b0, d.b1, d.b2, d.a0, d.a1, d.a2);
}

} // namespace brm
