#include "Audio/Converters/CAudioParamConverterBW.h"

namespace brm {

double CAudioParamConverterBW::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                           bool* ok) const {
    double value = 0.0;
    const bool parsed = readDecimal(text, value);
    return clampedResult(info, c, parsed, value, ok);
}

double CAudioParamConverterBW::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                    bool* ok) const {
    double value = 0.0;
    const bool parsed = readDecimal(text, value);
    return unclampedResult(parsed, value, kFallback, ok);
}

CString CAudioParamConverterBW::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                            const CAudioParamData&, int32_t) const {
    CString out;
    out.setDouble(shownValue(info, c, value), 2);
    return out;
}

double CAudioParamConverterBW::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    return quadraticToPlain(info, c, v);
}

double CAudioParamConverterBW::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    return quadraticToNorm(info, c, x);
}

} // namespace brm
