#pragma once
// The gain converter ("audio:cvt-gain"): gains stored as linear amplitude
// factors, typed and shown in decibels with "decimals" decimals (0 to 10),
// mapped logarithmically between positive bounds.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterGain : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-gain";
    /// Decibels per neper of amplitude: 20 / ln 10.
    static constexpr double kDecibelsPerNeper = 8.685889638065037;

    CAudioParamConverterGain() : CAudioParamConverterParsed(1.0) {}

    /// CObject::init, then "decimals" (0 when absent or no integer); a
    /// value outside 0 to 10 fails with InvalidDecimals, the attribute's
    /// text as %1.
    CError init() override;

    /// K × ln(value) with decimals decimals, 0 in mode 1. A value that is
    /// not finite or not above 0 shows the minimum instead.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// minimum × (maximum / minimum)^v.
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    /// ln(x / minimum) / ln(maximum / minimum).
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;

    int32_t decimals() const { return m_decimals; }

private:
    /// A level L in decibels (decimal syntax) gives exp(L / K); an
    /// unclamped parse of text that is none gives 1.0 (0 dB).
    bool readPlain(const CString& text, double& plain) const override;

    int32_t m_decimals = 0;
};

} // namespace brm
