#pragma once
// The base of the converters whose two text operations are one parse: the
// class reads a text in its syntax into a plain value (readPlain), and
// names the value an unclamped parse of text in no such syntax gives (the
// fallback). textToPlain clamps a parsed value to the bounds of the
// component and gives the minimum on failure; textToPlainUnclamped returns
// a parsed value as it is and gives the fallback on failure.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterParsed : public CAudioParamConverter {
public:
    /// readPlain, clamped; the minimum on failure.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const final;
    /// readPlain; the fallback on failure.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const final;

    /// What an unclamped parse of text in no syntax of the class gives.
    double fallback() const { return m_fallback; }

protected:
    explicit CAudioParamConverterParsed(double fallback) : m_fallback(fallback) {}

    /// Reads `text` in the class's syntax as a plain value; false, with
    /// `plain` left alone, when the text is none.
    virtual bool readPlain(const CString& text, double& plain) const = 0;

private:
    double m_fallback;
};

} // namespace brm
