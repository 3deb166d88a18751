#include "Audio/Converters/CAudioParamConverterPercent.h"

namespace brm {

double CAudioParamConverterPercent::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                                bool* ok) const {
    double percent = 0.0;
    const bool parsed = readDecimal(text, percent);
    return clampedResult(info, c, parsed, percent * 0.01, ok);
}

double CAudioParamConverterPercent::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                         bool* ok) const {
    double percent = 0.0;
    const bool parsed = readDecimal(text, percent);
    return unclampedResult(parsed, percent * 0.01, 0.0, ok);
}

CString CAudioParamConverterPercent::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                                 const CAudioParamData&, int32_t mode) const {
    CString out;
    out.setDouble(100.0 * shownValue(info, c, value), mode == 1 ? 0 : 1);
    return out;
}

} // namespace brm
