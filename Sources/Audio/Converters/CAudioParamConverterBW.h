#pragma once
// The bandwidth converter ("audio:cvt-bw"): bandwidths in octaves, typed and
// shown as decimal numbers (2 decimals in every text mode), mapped
// quadratically so the narrow end gets more of a knob's travel.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-bw";
    /// What an unclamped parse of text that is no number gives.
    static constexpr double kFallback = 0.001;

    /// The decimal syntax, clamped; the minimum on failure.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The decimal syntax; 0.001 on failure.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The value with 2 decimals, in every mode.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// minimum + v² × (maximum − minimum).
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    /// √|(x − minimum) / (maximum − minimum)|.
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;
};

} // namespace brm
