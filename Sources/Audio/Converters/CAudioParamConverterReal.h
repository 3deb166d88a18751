#pragma once
// The real converter ("audio:cvt-real"): plain numbers typed in the decimal
// syntax and shown with "decimals" decimals (0 to 10), mapped linearly.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterReal : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-real";

    /// CObject::init, then "decimals" (0 when absent or no integer); a
    /// value outside 0 to 10 fails with InvalidDecimals, the attribute's
    /// text as %1.
    CErrorList* init() override;

    /// The decimal syntax, clamped; the minimum on failure.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The decimal syntax; 0.0 on failure.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The value with decimals decimals, 0 in mode 1.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;

    int32_t decimals() const { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

} // namespace brm
