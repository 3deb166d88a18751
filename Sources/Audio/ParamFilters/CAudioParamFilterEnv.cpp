/*
 * Turns an envelope over frequency into one value per band. The base init guarantees the two
 * sources and one destination that apply indexes directly. apply moves the envelope points to
 * normalised positions, averages evaluate's results around each band and converts the average back
 * before writing it, so the averaging happens on the normalised axis and not on plain values.
 */
#include "Audio/ParamFilters/CAudioParamFilterEnv.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/ParamFilters/CAudioParamFilterEnv";
constexpr int32_t kLineInit = 38;

// Plain value to normalised position with component c's converter (linear
// without one).
double normalize(const CAudioParamInfo& info, int32_t c, double x) {
    const CAudioParamConverter* converter = info.converter(c);
    return converter ? converter->plainToNorm(info, c, x) : CAudioParamConverter::linearToNorm(info, c, x);
}

double denormalize(const CAudioParamInfo& info, int32_t c, double v) {
    const CAudioParamConverter* converter = info.converter(c);
    return converter ? converter->normToPlain(info, c, v) : CAudioParamConverter::linearToPlain(info, c, v);
}

} // namespace

CError CAudioParamFilterEnv::init(CAudioParamFilterDef* def, CAudioParamCollector* collector,
                                  const CStringPtrArray& sourceNames, const CStringPtrArray& destNames) {
    if (CError error = CAudioParamFilter::init(def, collector, sourceNames, destNames))
        return makeError(std::move(error), kReportedPath, kLineInit, CString::empty(), CString::empty());
    auto* envDef = dynamic_cast<CAudioParamFilterEnvDef*>(def);
    // The cast gives null for a null definition or one of another kind, and then no curve is made.
    if (envDef && envDef->isSpline()) {
        m_curve.reset(new CEnvelopeCurve());
        m_curve->init(64, 0.5, false);
    }
    return nullptr;
}

double CAudioParamFilterEnv::evaluate(const double* xs, const double* ys, int32_t n, double x) {
    int32_t lo = 0;
    int32_t hi = n - 1;
    // Narrows lo and hi to neighbouring points, which needs n of at least 2. With xs 0, 0.5, 1 and
    // ys 0, 1, 0, x = 0.75 ends at lo = 1 and hi = 2, so t is 0.5 and the result 0.5.
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (x < xs[mid])
            hi = mid;
        else
            lo = mid;
    }
    // Two points at the same x would divide by zero, so the mean of their y values is taken. t is
    // not clamped, which is what extends the end segments.
    const double t = xs[hi] == xs[lo] ? 0.5 : (x - xs[lo]) / (xs[hi] - xs[lo]);
    return ys[lo] + (ys[hi] - ys[lo]) * t;
}

void CAudioParamFilterEnv::apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
                                 const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) {
    const int32_t g = update.group == CAudioParamUpdate::kAllGroups ? 0 : int32_t(update.group);
    const CAudioParamStorage& envelope = *sources[0].storage;
    const CAudioParamStorage& bands = *sources[1].storage;
    const int32_t n = envelope.elementCount(g);
    const int32_t m = bands.elementCount(0);
    // These limits protect the reads below: evaluate needs two points, the spacing needs two
    // bands, and y is the second component of a point.
    if (n < 2 || m < 2 || envelope.elementSize() < 2 || bands.elementSize() < 1)
        return;
    const CAudioParamInfo& info = sources[0].param->info();
    const int32_t size = envelope.elementSize();
    const int32_t bandSize = bands.elementSize();
    const double* points = envelope.groupValues(g);
    const double* freqs = bands.groupValues(0);

    CArray<double, 16> xs;
    CArray<double, 16> ys;
    xs.setCount(n);
    ys.setCount(n);
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = normalize(info, 0, points[i * size]);
        ys[i] = normalize(info, 1, points[i * size + 1]);
    }
    // Bands at 100 and 800 give q = 2: the first band samples 100 and 200, the next 800 and 400
    // when it is the last. The negated test also rejects NaN.
    const double q = std::cbrt(freqs[bandSize] / freqs[0]);
    if (!(std::isfinite(q) && q > 0.0))
        return;

    CArray<double, 16> out;
    out.setCount(m);
    for (int32_t j = 0; j < m; ++j) {
        const double f = freqs[j * bandSize];
        double v = evaluate(xs.data(), ys.data(), n, normalize(info, 0, f));
        // c counts the samples taken: two for the first and last band, three for those between.
        double c = 1.0;
        if (j > 0) {
            v = v + evaluate(xs.data(), ys.data(), n, normalize(info, 0, f / q));
            c = 2.0;
        }
        if (j < m - 1) {
            v = v + evaluate(xs.data(), ys.data(), n, normalize(info, 0, f * q));
            c = c + 1.0;
        }
        out[j] = denormalize(info, 1, v / c);
    }
    writeDestination(dests[0], update, out.data(), m, context);
}

} // namespace brm
