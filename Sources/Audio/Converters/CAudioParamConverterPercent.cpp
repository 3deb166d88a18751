/*
 * Scales between fractions and percentages by 100 in both directions, so '50' reads as 0.5; the
 * base class clamps or substitutes the fallback after readPlain.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

namespace brm {

bool CAudioParamConverterPercent::readPlain(const CString& text, double& plain) const {
    double percent = 0.0;
    if (!readDecimal(text, percent))
        return false;
    plain = percent * 0.01;
    return true;
}

CString CAudioParamConverterPercent::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                                 const CAudioParamData&, int32_t mode) const {
    CString out;
    out.setDouble(100.0 * shownValue(info, c, value), mode == 1 ? 0 : 1);
    return out;
}

} // namespace brm
