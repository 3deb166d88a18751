#pragma once
// The pan converter ("audio:cvt-pan"): panorama positions from −1 (left) to
// 1 (right), typed as 'L 50', 'R25' or a signed percentage and shown as
// 'L 50', 'C' or 'R 25', mapped linearly.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"

namespace brm {

class CAudioParamConverterPan : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-pan";

    /// textToPlainUnclamped, clamped to the bounds of c.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// 'L', 'l', 'R' or 'r' first (then at most one space) reads the rest as
    /// a percentage p of left (−p × 0.01) or right (p × 0.01); other text is
    /// a percentage whole. Text that does not parse, and the empty text,
    /// fail and give the minimum.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// Mode 1: r = 100 × value rounded; "C" for 0, else 'L' or 'R' and |r|.
    /// Other modes: "C" when 1000 × value rounds to 0, else 'L ' or 'R ' and
    /// |100 × value| with 0 decimals.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
};

} // namespace brm
