#pragma once
// The ratio converter ("audio:cvt-ratio"): compression ratios stored as the
// slope of output level over input level (0.25 for 4:1, 4 for 1:4), typed
// and shown as 'x:1' or '1:x' with "decimals" decimals (1 to 10), mapped
// evenly through the slope's angle.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterRatio : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-ratio";
    /// What an unclamped parse of text that is no ratio gives.
    static constexpr double kFallback = 0.5;

    CAudioParamConverterRatio() : CAudioParamConverterParsed(kFallback) {}

    /// CObject::init, then "decimals" (0 when absent or no integer); a
    /// value outside 1 to 10 fails with InvalidDecimals, the attribute's
    /// text as %1.
    CError init() override;

    /// With d = 1 in mode 1, else decimals, inv = 1 / value and a = 1000 ×
    /// inv rounded: a above 1000 shows inv and ":1" (d − 1 decimals from a
    /// of 10000), otherwise "1:" and the value (d − 1 decimals from 10 ×
    /// value rounded of 100). A value that is not finite shows the minimum.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// tan(atan minimum + v × (atan maximum − atan minimum)).
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    /// (atan x − atan minimum) / (atan maximum − atan minimum).
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;

    /// Reads 'd', 'd:n' (denominator first, then numerator; surrounding
    /// blanks of each piece ignored, empty pieces between ':' dropped) as
    /// the slope n / d (n = 1 for one piece). Fails without a piece, with
    /// more than two, on a piece that is no decimal number and on a zero
    /// denominator. A slope within 0.001 of 1 becomes 1.001 (above 1) or
    /// 0.999. On failure `out` is left alone.
    static bool parseRatio(const CString& text, double& out);

    int32_t decimals() const { return m_decimals; }

private:
    /// parseRatio; an unclamped parse of text that is none gives 0.5.
    bool readPlain(const CString& text, double& plain) const override;

    int32_t m_decimals = 0;
};

} // namespace brm
