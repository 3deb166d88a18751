#pragma once
// The text converter ("audio:cvt-text"): the plain value of a string-typed
// parameter is the id of one of its string data items, and the text is that
// item's string. Typed text is not read: callers store it as a data item
// themselves and use the item's id as the value. Linear mapping.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterText : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-text";

    /// 0.0 with success, whatever the text.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// 0.0 with success, whatever the text.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The string of the data item whose id is the value rounded half away
    /// from zero (CAudioParamData::getString: empty when there is no such
    /// string item), in every mode.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
};

} // namespace brm
