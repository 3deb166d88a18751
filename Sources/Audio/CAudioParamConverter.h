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
// moves in whole steps, from "is-discrete"). It maps positions linearly;
// the text operations belong to the concrete classes.
//
// Threads: after initialisation nothing changes a converter; the conversion
// operations only read it and may run on any number of threads at once.
#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace brm {

class CAudioParamData;

class CAudioParamConverter : public CObject {
public:
    CAudioParamConverter() = default;
    ~CAudioParamConverter() override = default;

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
    /// (maximum − minimum). Positions outside 0 to 1 are not clamped.
    virtual double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
        const double lo = info.minValue(c);
        return lo + v * (info.maxValue(c) - lo);
    }

    /// The normalised position of a plain value: linear, (x − minimum) /
    /// (maximum − minimum). Values outside the bounds are not clamped.
    virtual double plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
        const double lo = info.minValue(c);
        return (x - lo) / (info.maxValue(c) - lo);
    }

    /// The unit text ("dB", "Hz", "%" ... or empty).
    const CString& label() const { return m_label; }
    /// Whether the component moves in whole steps.
    bool isDiscrete() const { return m_isDiscrete; }

protected:
    CString m_label;
    bool m_isDiscrete = false;
};

} // namespace brm
