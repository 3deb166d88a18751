#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/Presets/CAudioParamData.h"
#include "Core/Objects/CAttrValue.h"

namespace brm {

double CAudioParamConverterText::textToPlain(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const {
    if (ok)
        *ok = true;
    return 0.0;
}

double CAudioParamConverterText::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const {
    if (ok)
        *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData& data, int32_t) const {
    // doubleToInt rounds half away from zero and saturates, so an id beyond
    // the 32-bit range names no item instead of overflowing.
    return data.getString(doubleToInt(shownValue(info, c, value)));
}

} // namespace brm
