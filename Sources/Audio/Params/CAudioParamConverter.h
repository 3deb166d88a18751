#pragma once
// The base of the parameter value converters.
//
// A converter translates one component of a parameter value between three
// forms: the plain value (what the audio side stores and computes with), the
// normalised position from 0 to 1 (knobs, host automation, envelope curves)
// and the display text. Converters are objects of the shared object tree;
// a parameter's information names one per component by path and resolves
// it. One converter serves every component that names it and keeps no
// per-parameter state: the component's bounds arrive with every call as the
// parameter information (its minimum and maximum of component c).
//
// The base holds the label (the unit shown to the user and the host, from
// the attribute "label") and the is-discrete flag (whether the component
// moves in whole steps, from "is-discrete"), both read by initChilds. It
// maps positions linearly; the text operations belong to the concrete
// classes in Audio/Converters, which share the helpers below: the decimal
// syntax of typed numbers, clamping to a component's bounds in either
// order, and the linear, logarithmic and quadratic mappings.
//
// Numbers are read and written the same whatever the locale: '.' or ','
// separate the fraction on input, '.' on output (CString::setDouble).
//
// Threads: after initialisation nothing changes a converter; the conversion
// operations only read it and may run on any number of threads at once.
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cmath>
#include <cstdint>

namespace brm {

class CAudioParamData;

class CAudioParamConverter : public CObject {
public:
    CAudioParamConverter() = default;
    ~CAudioParamConverter() override = default;

    /// CObject::initChilds, then the label from "label" (empty when absent)
    /// and the is-discrete flag from "is-discrete" (false when absent).
    CError initChilds() override;

    /// Parses text the user or the host typed, in the class's syntax. On
    /// success stores true through `ok` (when given) and returns the plain
    /// value clamped to the bounds of component c; on failure stores false
    /// and returns the component's minimum.
    virtual double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const = 0;

    /// The same syntax without clamping; the definitions' minimum, maximum
    /// and default texts are read this way. On failure stores false (when
    /// `ok` is given) and returns the class's fallback value.
    virtual double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text,
                                        bool* ok) const = 0;

    /// The display text of a plain value. `data` is the parameter's data
    /// items (used by the text converter); `mode` 0 is the normal text, 1 the
    /// compact one, 2 the host's display.
    virtual CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                                int32_t mode) const = 0;

    /// The plain value of a normalised position: linear, minimum + v ×
    /// (maximum − minimum). Positions outside 0 to 1 are not clamped; a
    /// position that is not finite gives the minimum.
    virtual double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
        return linearToPlain(info, c, v);
    }

    /// The normalised position of a plain value: linear, (x − minimum) /
    /// (maximum − minimum). Values outside the bounds are not clamped.
    virtual double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
        return linearToNorm(info, c, x);
    }

    /// The unit text ("dB", "Hz", "%" ... or empty).
    const CString& label() const { return m_label; }
    /// Whether the component moves in whole steps.
    bool isDiscrete() const { return m_isDiscrete; }

    // --- Helpers of the converter classes -----------------------------------

    /// The decimal syntax of typed numbers: an optional '-' first, digits,
    /// at most one '.' or ',' followed only by digits; nothing else (no
    /// spaces, '+', exponent or unit). '', '-' and '.' read as 0. A run of
    /// more than 18 digits before or after the separator fails: such text
    /// is no number a user means, and the digits would overflow the 64-bit
    /// accumulators. On failure `out` is left alone.
    static bool readDecimal(const CString& text, double& out);

    /// x clamped between the bounds of component c, in whichever order the
    /// information gives them.
    static double clampToRange(const CAudioParamInfo& info, int32_t c, double x);

    /// Linear mapping: minimum + v × (maximum − minimum) and its inverse.
    static double linearToPlain(const CAudioParamInfo& info, int32_t c, double v);
    static double linearToNorm(const CAudioParamInfo& info, int32_t c, double x);
    /// Logarithmic mapping (frequency, gain, logarithmic time): minimum ×
    /// (maximum / minimum)^v computed as exp(ln minimum + v × ln(maximum /
    /// minimum)), and ln(x / minimum) / ln(maximum / minimum). Both need
    /// positive bounds.
    static double logToPlain(const CAudioParamInfo& info, int32_t c, double v);
    static double logToNorm(const CAudioParamInfo& info, int32_t c, double x);
    /// Quadratic mapping (bandwidth, time): minimum + v² × (maximum −
    /// minimum), and the square root of |(x − minimum) / (maximum − minimum)|.
    static double quadraticToPlain(const CAudioParamInfo& info, int32_t c, double v);
    static double quadraticToNorm(const CAudioParamInfo& info, int32_t c, double x);

    /// Installs the creators of the ten converter tags ("audio:cvt-bw" ...
    /// "audio:cvt-time"); start-up calls it before the creator registry is
    /// built. False when the table refused one.
    static bool provideFactories();

protected:
    /// The end of a clamped parse: stores `parsed` through `ok` (when
    /// given) and returns the value clamped to the bounds of c, or the
    /// minimum of c when the text did not parse.
    static double clampedResult(const CAudioParamInfo& info, int32_t c, bool parsed, double value, bool* ok) {
        if (ok)
            *ok = parsed;
        return parsed ? clampToRange(info, c, value) : info.minValue(c);
    }
    /// The end of an unclamped parse: stores `parsed` through `ok` (when
    /// given) and returns the value, or the class's fallback.
    static double unclampedResult(bool parsed, double value, double fallback, bool* ok) {
        if (ok)
            *ok = parsed;
        return parsed ? value : fallback;
    }
    /// The value a text operation shows: `value` when it is finite, else
    /// the minimum of c (nothing that is not a number reaches the integer
    /// arithmetic of the formatting).
    static double shownValue(const CAudioParamInfo& info, int32_t c, double value) {
        return std::isfinite(value) ? value : info.minValue(c);
    }

    CString m_label;
    bool m_isDiscrete = false;
};

} // namespace brm
