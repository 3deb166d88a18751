#pragma once
// The frequency converter ("audio:cvt-freq"): frequencies in hertz, typed as
// decimal numbers with an optional 'k' or 'K' for kilohertz, shown in Hz or
// kHz (formatHz), mapped logarithmically.
//
// Threads: read-only after initialisation; any thread may convert, and
// formatHz keeps no state.
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

class CAudioParamConverterFreq : public CAudioParamConverterParsed {
public:
    static constexpr const char* kTag = "audio:cvt-freq";

    CAudioParamConverterFreq() : CAudioParamConverterParsed(0.0) {}

    /// formatHz of the value; a value that is not finite or not above 0
    /// shows the minimum instead.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// minimum × (maximum / minimum)^v.
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;
    /// ln(x / minimum) / ln(maximum / minimum).
    double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const override;

    /// The text of a frequency. Every threshold compares a quantity rounded
    /// half away from zero. Mode 1 (compact), with a = 10 × hz: below 10000
    /// hz with 0 decimals; below 100000 kHz with 1 decimal and "k"; else
    /// kHz with 0 decimals and "k". Other modes: 10 × hz below 1000, hz with
    /// 1 decimal; hz below 1000, 0 decimals; 0.1 × hz below 1000, kHz with 2
    /// decimals and "k"; else kHz with 1 decimal and "k" ('20.0', '100',
    /// '1.00k', '12.0k').
    static CString formatHz(double hz, int32_t mode);

private:
    /// The decimal syntax, times 1000 after a final 'k' or 'K' (stripped
    /// before parsing); an unclamped parse of text that is none gives 0.0.
    bool readPlain(const CString& text, double& plain) const override;

    // The syntax readPlain reads.
    static bool parse(const CString& text, double& out);
};

} // namespace brm
