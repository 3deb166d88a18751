#pragma once
// The percent converter ("audio:cvt-percent"): fractions typed and shown as
// percentages (0.5 is '50.0'), mapped linearly.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-percent";

    /// A percentage p (decimal syntax) gives p × 0.01, clamped; the minimum
    /// on failure.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The same without clamping; 0.0 on failure.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// 100 × value with 1 decimal, 0 in mode 1.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
};

} // namespace brm
