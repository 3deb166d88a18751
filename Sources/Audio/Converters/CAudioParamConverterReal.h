#pragma once
// The real converter ("audio:cvt-real"): plain numbers typed in the decimal
// syntax and shown with "decimals" decimals (0 to 10), mapped linearly.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterReal : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-real";

    CAudioParamConverterReal() : CAudioParamConverterParsed(0.0) {}

    /// CObject::init, then "decimals" (0 when absent or no integer); a
    /// value outside 0 to 10 fails with InvalidDecimals, the attribute's
    /// text as %1.
    CError init() override;

    /// The value with decimals decimals, 0 in mode 1.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;

    int32_t decimals() const { return m_decimals; }

private:
    /// The decimal syntax; an unclamped parse of text that is none gives
    /// 0.0.
    bool readPlain(const CString& text, double& plain) const override;

    int32_t m_decimals = 0;
};

} // namespace brm
