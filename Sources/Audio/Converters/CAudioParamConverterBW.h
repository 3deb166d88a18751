#pragma once
// The bandwidth converter ("audio:cvt-bw"): bandwidths in octaves, typed and
// shown as decimal numbers (2 decimals in every text mode), mapped
// quadratically so the narrow end gets more of a knob's travel.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterBW : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-bw";
    /// What an unclamped parse of text that is no number gives.
    static constexpr double kFallback = 0.001;

    CAudioParamConverterBW() : CAudioParamConverterParsed(kFallback) {}

    /// The value with 2 decimals, in every mode.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// minimum + v² × (maximum − minimum).
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    /// √|(x − minimum) / (maximum − minimum)|.
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;

private:
    /// The decimal syntax; an unclamped parse of text that is none gives
    /// 0.001.
    bool readPlain(const CString& text, double& plain) const override;
};

} // namespace brm
