/*
 * Converts times between seconds and a display unit, and maps them by one of three curves. init
 * reads the scale and the flags that the other methods share, so it must succeed first: readPlain
 * multiplies by the scale and plainToText divides by it. The flags select the curve and the number
 * of decimals.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Converters/CAudioParamConverterTime";

// Error sites of this file.
constexpr int32_t kLineInit = 24;
constexpr int32_t kLineInvalidScale = 33;

} // namespace

CError CAudioParamConverterTime::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_isLog = getBoolAttr("is-log");
    m_scale = attributes().getDouble("scale");
    m_isExact = getBoolAttr("is-exact");
    m_isPrecise = getBoolAttr("is-precise") ? 1 : 0;
    // Written as a negated test so that NaN fails too; a scale of 0 would make plainToText divide
    // by zero.
    if (!(m_scale > 0.0)) {
        CString scale;
        scale.setDouble(m_scale, 4);
        return makeError(nullptr, kReportedPath, kLineInvalidScale, fullName(),
                         "@brmstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.", scale);
    }
    return nullptr;
}

bool CAudioParamConverterTime::readPlain(const CString& text, double& plain) const {
    double units = 0.0;
    if (!readDecimal(text, units))
        return false;
    // With a scale of 0.001, '250' gives 0.25 seconds.
    plain = units * m_scale;
    return true;
}

CString CAudioParamConverterTime::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
    value = shownValue(info, c, value);
    const double t = value / m_scale;
    // The size is judged after rounding and without the sign: 9.6 counts as 10 and shows '10' in
    // mode 1, while 9.4 shows '9.4'.
    const double a = roundNearest(std::fabs(t));
    CString out;
    if (mode == 1) {
        if (a < 10.0) {
            out.setDouble(t, 1);
        } else if (a < 100.0) {
            out.setDouble(t, 0);
        } else {
            // At a scale of 0.001, 1.5 seconds is 1500 units and shows as '1.5*', the star marking
            // thousands of units.
            out.setDouble(value * 0.001 / m_scale, 1);
            out.append("*");
        }
        return out;
    }
    uint32_t decimals = uint32_t(m_isPrecise) + 2;
    // The larger limit is tested first, since a number of 100 or more also passes the test for 10.
    // Without is-precise, 12.34 shows '12.3' and 123.4 shows '123'.
    if (!m_isExact && a >= 100.0)
        decimals = uint32_t(m_isPrecise);
    else if (!m_isExact && a >= 10.0)
        decimals = uint32_t(m_isPrecise) + 1;
    out.setDouble(t, decimals);
    return out;
}

double CAudioParamConverterTime::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    // When both flags are set, is-log wins over is-exact.
    if (m_isLog)
        return logToPlain(info, c, v);
    if (m_isExact)
        return linearToPlain(info, c, v);
    return quadraticToPlain(info, c, v);
}

double CAudioParamConverterTime::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    // The flags are tested in the same order as in normToPlain; a different order would pair a
    // curve with the inverse of another.
    if (m_isLog)
        return logToNorm(info, c, x);
    if (m_isExact)
        return linearToNorm(info, c, x);
    return quadraticToNorm(info, c, x);
}

} // namespace brm
