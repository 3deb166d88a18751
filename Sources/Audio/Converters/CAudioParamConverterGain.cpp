#include "Audio/Converters/CAudioParamConverterGain.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/Converters/CAudioParamConverterGain";

// Error sites of this file.
constexpr int32_t kLineInit = 22;
constexpr int32_t kLineInvalidDecimals = 27;

} // namespace

CErrorList* CAudioParamConverterGain::init() {
    if (CErrorList* error = CObject::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_decimals = getIntAttr("decimals");
    if (m_decimals < 0 || m_decimals > 10)
        return makeError(nullptr, kSource, kLineInvalidDecimals, fullName(),
                         "@brmstr_CAudioParamConverterGain_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttr("decimals"));
    return nullptr;
}

double CAudioParamConverterGain::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                             bool* ok) const {
    double level = 0.0;
    const bool parsed = readDecimal(text, level);
    return clampedResult(info, c, parsed, std::exp(level / kDecibelsPerNeper), ok);
}

double CAudioParamConverterGain::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                      bool* ok) const {
    double level = 0.0;
    const bool parsed = readDecimal(text, level);
    return unclampedResult(parsed, std::exp(level / kDecibelsPerNeper), 1.0, ok);
}

CString CAudioParamConverterGain::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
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
