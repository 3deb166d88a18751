#pragma once
// The percent converter ("audio:cvt-percent"): fractions typed and shown as
// percentages (0.5 is '50.0'), mapped linearly.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterPercent : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-percent";

    CAudioParamConverterPercent() : CAudioParamConverterParsed(0.0) {}

    /// 100 × value with 1 decimal, 0 in mode 1.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;

private:
    /// A percentage p (decimal syntax) gives p × 0.01; an unclamped parse
    /// of text that is none gives 0.0.
    bool readPlain(const CString& text, double& plain) const override;
};

} // namespace brm
