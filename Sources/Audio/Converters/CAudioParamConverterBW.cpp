/*
 * Reads and prints plain values as decimal numbers and delegates the mapping to quadratic helpers.
 */
#include "Audio/Converters/CAudioParamConverterBW.h"

namespace brm {

bool CAudioParamConverterBW::readPlain(const CString& text, double& plain) const { return readDecimal(text, plain); }

CString CAudioParamConverterBW::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                            const CAudioParamData&, int32_t) const {
    CString out;
    out.setDouble(shownValue(info, c, value), 2);
    return out;
}

double CAudioParamConverterBW::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    // For a range of 0 to 4, position 0.5 gives 0.25 × 4 = 1, and plainToNorm takes 1 back to 0.5.
    return quadraticToPlain(info, c, v);
}

double CAudioParamConverterBW::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    return quadraticToNorm(info, c, x);
}

} // namespace brm
