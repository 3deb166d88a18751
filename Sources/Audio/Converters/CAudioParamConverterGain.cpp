/*
 * Converts between typed decibels and stored amplitude factors. readPlain and plainToText are
 * inverses built on the same constant, so a shown level reads back as the same factor up to
 * rounding. init has to run before text is made, because plainToText takes its decimal count from
 * there.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Converters/CAudioParamConverterGain";

// Error sites of this file.
constexpr int32_t kLineInit = 22;
constexpr int32_t kLineInvalidDecimals = 27;

} // namespace

CError CAudioParamConverterGain::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_decimals = getIntAttr("decimals");
    // A negative count must not pass, since plainToText casts it to uint32_t and would ask for
    // billions of decimals.
    if (m_decimals < 0 || m_decimals > 10)
        return makeError(nullptr, kReportedPath, kLineInvalidDecimals, fullName(),
                         "@brmstr_CAudioParamConverterGain_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttr("decimals"));
    return nullptr;
}

bool CAudioParamConverterGain::readPlain(const CString& text, double& plain) const {
    double level = 0.0;
    if (!readDecimal(text, level))
        return false;
    // −6 dB gives exp(−6 / 8.6859), about 0.501, and 0 dB gives exactly 1.
    plain = std::exp(level / kDecibelsPerNeper);
    return true;
}

CString CAudioParamConverterGain::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
    // The logarithm of 0 is minus infinity and that of a negative number is NaN, so such values
    // are replaced before std::log.
    if (!std::isfinite(value) || value <= 0.0)
        value = info.minValue(c);
    CString out;
    out.setDouble(kDecibelsPerNeper * std::log(value), mode == 1 ? 0u : uint32_t(m_decimals));
    return out;
}

double CAudioParamConverterGain::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    return logToPlain(info, c, v);
}

double CAudioParamConverterGain::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    return logToNorm(info, c, x);
}

} // namespace brm
