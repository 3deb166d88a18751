/*
 * Computes one equaliser or band-pass biquad from a centre frequency, a gain and a bandwidth in
 * octaves. generate fetches the values and normalises the frequency, design turns the type into
 * target gains and runs one of three methods, and the result is appended as a general section. The
 * methods work on squared gains: each finds the gain wanted at half the sample rate, then solves
 * for coefficients that meet it. No state changes after init, which only stores the type.
 */
#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include "Core/Text/CErrorList.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Filters/CAudioFilterMagnusGen";
constexpr int32_t kLineInit = 37;
constexpr int32_t kLineInvalidType = 42;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kTwoPiSquared = 19.739208802178716;
constexpr double kPiFourth = 97.40909103400243; // the double square of kPiSquared
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kHalfPi = 1.5707963267948966;
// 0.49 and 0.48 as single-precision values.
constexpr double kM1CentreLimit = 0.49000000953674316;
constexpr double kM1EdgeLimit = 0.47999998927116394;
constexpr double kHalfPower = 0.7071067811865476;

// The gains of a type: G0, G, GB and the numerator factor.
struct Gains {
    // The first three are targets for the design methods; factor is applied to the finished
    // numerator by design.
    double G0, G, GB, factor;
};

// The peaking edge gain is the geometric mean of 1 and G, half the gain in dB: type 0 with g = 4
// gives G0 = 1, G = 4, GB = 2. Type 3 with g = 4 gives 0, 1, 0.7071 and factor 4.
Gains gainsOf(int32_t type, double g) {
    if (type <= 2) {
        const double G = std::fabs(g - 1.0) < 0.001 ? 0.999 : g;
        return {1.0, G, std::sqrt(G), 1.0};
    }
    return {0.0, 1.0, kHalfPower, type == 3 ? g : 1.0};
}

// Method M1: matched at the centre f (clamped at 0.49), the lower band edge
// f·p (clamped at 0.48) and, through the analog prototype, at fs/2.
CMagnusCoefficients designM1(const Gains& gains, double f, double p) {
    const double G0 = gains.G0;
    const double G2 = gains.G * gains.G;
    const double GB2 = gains.GB * gains.GB;
    const double G02 = G0 * G0;

    // The clamp keeps the half angle at or below 0.49·π, short of the pole of the tangent at π/2.
    const double fc = std::min(kM1CentreLimit, f);
    const double w0 = kTwoPi * fc;
    const double W2 = w0 * w0;
    const double t = std::tan(w0 * 0.5);
    const double T = std::tan(W2 * kInvTwoPi);
    const double fl = std::min(kM1EdgeLimit, f * p);
    const double L2 = (kTwoPi * fl) * (kTwoPi * fl);

    const double X = kTwoPiSquared * L2 * (G2 - G02) * W2;
    const double Y = (GB2 - G2) * L2 * (W2 * W2 + kPiFourth);
    const double Z = (G02 - GB2) * kPiSquared * (L2 * L2 + W2 * W2);
    // N is the squared gain at fs/2, a weighted mean of the squared edge, 0 Hz and centre gains
    // with weights X, Y and Z.
    const double N = (GB2 * X + G02 * Y + G2 * Z) / (X + Y + Z);
    const double G1 = std::sqrt(N);

    const double t2 = t * t;
    const double T2 = T * T;
    const double S = std::sqrt((G2 - N) * (G2 - G02)) * std::fabs(T2 / ((G2 - G02) * T2));
    const double W = t2 * S;
    const double R = 2.0 * (S - 1.0) - (G02 - N) * t2 / ((G2 - G02) * T2);
    const double A = std::sqrt(t2 * R);
    const double B =
        std::sqrt((2.0 * G1 * (G0 - G1) - (G2 - G02) * W * (G02 - N) / ((G2 - G02) * T2)) * W + N * t2 * R);

    CMagnusCoefficients c;
    // At z = 1 the sums are 4·G0·W over 4·W, which gives G0; at z = −1 they are 4·G1 over 4, which
    // gives G1. A and B cancel in both, so they shape only what lies between.
    c.b0 = G1 + B + G0 * W;
    c.b1 = 2.0 * (G0 * W - G1);
    c.b2 = G1 - B + G0 * W;
    c.a0 = 1.0 + A + W;
    c.a1 = 2.0 * (W - 1.0);
    c.a2 = 1.0 - A + W;
    return c;
}

// Method M2: frequencies relative to fs/2; matched at the centre, the lower
// edge, fs/2 and fs/4.
CMagnusCoefficients designM2(const Gains& gains, double f, double p) {
    const double G0 = gains.G0;
    const double G2 = gains.G * gains.G;
    const double GB2 = gains.GB * gains.GB;
    const double G02 = G0 * G0;

    double fn = std::min(0.99, f + f);
    double fb = std::min(0.98, f * p + f * p);
    // At fn = 0.5 the centre falls on the fs/4 matching point, where N2 would equal G2 and D would
    // be zero. 0.5 becomes 0.495, and the edge is scaled by the same factor to keep the width in
    // octaves.
    if (std::fabs(fn - 0.5) < 0.01) {
        fn *= 0.99;
        fb *= 0.99;
    }
    const double F2 = fn * fn;
    const double B2 = fb * fb;
    const double B4 = B2 * B2;
    const double u = std::tan(fn * kHalfPi);
    const double U2 = u * u;
    const double U4 = U2 * U2;

    const double P = (G2 - GB2) * B2;
    const double Q = B2 * (G02 - G2) * (F2 + F2);
    const double E = (GB2 - G02) * (B4 + F2 * F2);
    const double c1 = 1.0 + F2 * F2;
    const double c2 = 4.0 * F2 * F2 + 0.25;
    // N1 and N2 are the squared analog gains at fs/2 and fs/4; the two formulas differ only in c1
    // and c2, which carry the frequency.
    const double N1 = (G2 * E + GB2 * Q + G02 * c1 * P) / (c1 * P + E + Q);
    const double N2 = (G2 * E + GB2 * Q + G02 * c2 * P) / (c2 * P + E + Q);

    const double V = std::sqrt((G02 - G2) / (N1 - G2));
    const double D = (N2 - G2) * (N1 - G2);
    const double H = 2.0 * U2 * (N1 - G2);
    const double K = (N2 - G2) * V;
    const double J = (G02 - G2) * (N1 - N2) + U4 * (N1 - G2) * (G02 - N2);
    const double A = std::sqrt((J + (G2 - G02) * H + K * H) / D);
    const double rootN1 = std::sqrt(N1);
    const double B = std::sqrt((G2 * J + N2 * (G2 - G02) * H + G0 * rootN1 * K * H) / D);

    CMagnusCoefficients c;
    // As in M1 the ends can be checked by hand: z = 1 gives 4·G0·U2 over 4·U2, and z = −1 gives
    // 4·rootN1·V over 4·V.
    c.b0 = B + G0 * U2 + rootN1 * V;
    c.b1 = 2.0 * (G0 * U2 - rootN1 * V);
    c.b2 = G0 * U2 - B + rootN1 * V;
    c.a0 = A + V + U2;
    c.a1 = 2.0 * (U2 - V);
    c.a2 = V - A + U2;
    return c;
}

} // namespace

void designOrfanidisBiquad(CMagnusCoefficients& out, double G0, double G, double GB, double f0, double df) {
    const double G2 = G * G;
    const double GB2 = GB * GB;
    const double G02 = G0 * G0;
    const double w0 = kTwoPi * f0;
    const double dw = kTwoPi * df;

    // Absolute differences let the same formulas serve boosts and cuts. G must differ from both G0
    // and GB, because G00 and F are divisors below; gainsOf moves a peaking gain near 1 to 0.999
    // for this.
    const double F00 = std::fabs(GB2 - G02);
    const double F = std::fabs(G2 - GB2);
    const double G00 = std::fabs(G2 - G02);
    const double d = w0 * w0 - kPiSquared;
    const double d2 = d * d;
    // Squared gain of the analog filter at fs/2, where d is the distance of the squared centre
    // from π². A centre at fs/2 makes d zero and leaves G2.
    const double G1sq = (G02 * d2 * F + G2 * kPiSquared * F00 * dw * dw) / (d2 * F + kPiSquared * F00 * dw * dw);
    const double G1 = std::sqrt(G1sq);
    const double G11 = std::fabs(G2 - G1sq);
    const double F11 = std::fabs(GB2 - G1sq);
    const double F01 = std::fabs(GB2 - G0 * G1);
    const double G01 = std::fabs(G2 - G0 * G1);

    const double tw = std::tan(w0 * 0.5);
    const double W2 = std::sqrt(G11 / G00) * (tw * tw);
    const double DW = (1.0 + std::sqrt(F00 / F11) * W2) * std::tan(dw * 0.5);
    const double C = F11 * DW * DW - 2.0 * W2 * (F01 - std::sqrt(F00 * F11));
    const double Dd = 2.0 * W2 * (G01 - std::sqrt(G00 * G11));
    const double A = std::sqrt((C + Dd) / F);
    const double B = std::sqrt((G2 * C + GB2 * Dd) / F);

    out.b0 = G1 + G0 * W2 + B;
    out.b1 = -2.0 * (G1 - G0 * W2);
    out.b2 = G1 - B + G0 * W2;
    out.a0 = 1.0 + W2 + A;
    out.a1 = -2.0 * (1.0 - W2);
    out.a2 = 1.0 + W2 - A;
}

CError CAudioFilterMagnusGen::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // Stored before the range test, so a failed init can leave an invalid type behind; generate
    // tests it again for that reason.
    m_type = getIntAttr("type");
    if (m_type < 0 || m_type >= kTypeCount)
        return makeError(nullptr, kReportedPath, kLineInvalidType, fullName(),
                         "@brmstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified.",
                         getAttr("type"));
    return nullptr;
}

CMagnusCoefficients CAudioFilterMagnusGen::design(int32_t type, double f, double g, double bw) {
    // An unknown type returns this all-zero record.
    CMagnusCoefficients c;
    if (type < 0 || type >= kTypeCount)
        return c;
    const Gains gains = gainsOf(type, g);
    // p and q are the ratios of the lower and upper band edge to the centre: bw = 2 gives 0.5 and
    // 2, so the unclamped width is 1.5·f.
    const double p = std::pow(0.5, 0.5 * bw);
    const double q = std::exp2(0.5 * bw);
    switch (type) {
    case 0:
    case 3:
        c = designM1(gains, f, p);
        break;
    case 1:
    case 4:
        c = designM2(gains, f, p);
        break;
    case 2:
        designOrfanidisBiquad(c, gains.G0, gains.G, gains.GB, f, f * (q - p));
        break;
    default: { // 5
        const double fc = std::min(0.5, f);
        // The width is taken after clamping the upper edge. For fc = 0.3 and bw = 2 the edges are
        // 0.15 and 0.5 instead of 0.6, a width of 0.35.
        designOrfanidisBiquad(c, gains.G0, gains.G, gains.GB, fc, std::min(0.5, q * fc) - p * fc);
        break;
    }
    }
    // Scaling the numerator alone changes the level and leaves the poles in place.
    c.b0 *= gains.factor;
    c.b1 *= gains.factor;
    c.b2 *= gains.factor;
    return c;
}

void CAudioFilterMagnusGen::generate(CFilterGenResult* result, double sampleRate, const double* values,
                                     int32_t valueCount, const CNamedIntMap* valueIndex, CZEPTAContext* context,
                                     const double*) const {
    if (!result)
        return;
    double freq = 0.0;
    // Written as a negated comparison so that a NaN frequency is refused too. At 48000 Hz a centre
    // of 24000 passes and 24001 does not.
    if (!findValue(values, valueCount, valueIndex, "freq", freq) || !(freq + freq <= sampleRate))
        return;
    double gain = 0.0;
    double bw = 0.0;
    if (!findValue(values, valueCount, valueIndex, "gain", gain) ||
        !findValue(values, valueCount, valueIndex, "bw", bw) || m_type < 0 || m_type >= kTypeCount)
        return;

    const CMagnusCoefficients c = design(m_type, freq / sampleRate, gain, bw);
    appendBiquadSection(result, context, 0, c.b0, c.b1, c.b2, c.a0, c.a1, c.a2);
}

} // namespace brm
