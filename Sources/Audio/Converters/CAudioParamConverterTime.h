#pragma once
// The time converter ("audio:cvt-time"): times stored in seconds, typed and
// shown in a unit of "scale" seconds (0.001: milliseconds), with the number
// of decimals chosen by the size of the shown number.
//
// Attributes read by init: "is-log" (logarithmic mapping), "scale" (must be
// above 0), "is-exact" (linear mapping, always the most decimals),
// "is-precise" (one decimal more in every size range). Without is-log or
// is-exact the mapping is quadratic.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterTime : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-time";

    CAudioParamConverterTime() : CAudioParamConverterParsed(0.0) {}

    /// CObject::init, then the four attributes; a scale that is not above
    /// 0 (or absent) fails with InvalidScale, the scale written with 4
    /// decimals.
    CError init() override;

    /// t = value / scale, with a = |t| rounded. Mode 1: a below 10, t with 1
    /// decimal; below 100, 0 decimals; else value × 0.001 / scale with 1
    /// decimal and '*'. Other modes, P = is-precise: a of 100 or more, P
    /// decimals; of 10 or more, P + 1; below 10 or with is-exact, P + 2.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// Logarithmic with is-log, else linear with is-exact, else quadratic.
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;

    bool isLog() const { return m_isLog; }
    double scale() const { return m_scale; }
    bool isExact() const { return m_isExact; }
    int32_t isPrecise() const { return m_isPrecise; }

private:
    /// The decimal syntax in display units, times the scale; an unclamped
    /// parse of text that is none gives 0.0.
    bool readPlain(const CString& text, double& plain) const override;

    bool m_isLog = false;
    double m_scale = 0.0;
    bool m_isExact = false;
    int32_t m_isPrecise = 0;
};

} // namespace brm
