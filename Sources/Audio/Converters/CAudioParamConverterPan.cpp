/*
 * Reads and writes stereo positions as a side letter with a percentage. The clamped parse is built
 * on the unclamped one, so the syntax lives in one place, and text that does not parse ends at the
 * minimum on either path. plainToText reverses the scaling and moves the sign into the letter.
 */
#include "Audio/Converters/CAudioParamConverterPan.h"

namespace brm {

double CAudioParamConverterPan::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                            bool* ok) const {
    // The outcome is kept in a local because the caller may pass a null ok, yet the clamping below
    // still depends on it.
    bool parsed = false;
    const double value = textToPlainUnclamped(info, c, text, &parsed);
    if (ok)
        *ok = parsed;
    return parsed ? clampToRange(info, c, value) : value;
}

double CAudioParamConverterPan::textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text,
                                                     bool* ok) const {
    // The empty text fails: a cleared entry field keeps the current value
    // rather than jumping to the left end.
    const int32_t n = text.length();
    double percent = 0.0;
    double sign = 1.0;
    bool parsed = false;
    if (n > 0) {
        const uint32_t first = text.at(0);
        if (first == 'L' || first == 'l' || first == 'R' || first == 'r') {
            sign = first == 'L' || first == 'l' ? -1.0 : 1.0;
            // 'L50' starts at 1 and 'L 50' at 2; a second space is left for readDecimal to judge.
            const int32_t start = n > 1 && text.at(1) == ' ' ? 2 : 1;
            parsed = readDecimal(text.mid(start), percent);
        } else {
            parsed = readDecimal(text, percent);
        }
    }
    // 'L 50' gives −1 × 50 × 0.01 = −0.5. Without a letter the factor stays 1, so the number's own
    // sign picks the side.
    return unclampedResult(parsed, sign * percent * 0.01, info.minValue(c), ok);
}

CString CAudioParamConverterPan::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                             const CAudioParamData&, int32_t mode) const {
    value = shownValue(info, c, value);
    CString out;
    if (mode == 1) {
        // r stays a double: a huge value saturates in setDouble instead of
        // overflowing an integer.
        const double r = roundNearest(100.0 * value);
        if (r == 0.0) {
            out = "C";
        } else {
            CString number;
            number.setDouble(std::fabs(r), 0);
            out = r < 0.0 ? "L" : "R";
            out.append(number);
        }
        return out;
    }
    // The centre is narrower here than in mode 1: 0.004 is 'C' there, as 0.4 rounds to 0, but 4 is
    // not 0 here and the text gets a side letter.
    if (roundNearest(1000.0 * value) == 0.0) {
        out = "C";
        return out;
    }
    CString number;
    number.setDouble(value < 0.0 ? -100.0 * value : 100.0 * value, 0);
    out = value < 0.0 ? "L " : "R ";
    out.append(number);
    return out;
}

} // namespace brm
