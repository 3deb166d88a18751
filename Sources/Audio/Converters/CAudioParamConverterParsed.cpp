/*
 * Runs the text operations shared by the derived converters: each calls the virtual readPlain once
 * and passes the outcome on, so the two can differ only in clamping and in the value given on
 * failure.
 */
#include "Audio/Converters/CAudioParamConverterParsed.h"

namespace brm {

double CAudioParamConverterParsed::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                               bool* ok) const {
    double value = 0.0;
    const bool parsed = readPlain(text, value);
    return clampedResult(info, c, parsed, value, ok);
}

double CAudioParamConverterParsed::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                        bool* ok) const {
    double value = 0.0;
    const bool parsed = readPlain(text, value);
    return unclampedResult(parsed, value, m_fallback, ok);
}

} // namespace brm
