/*
 * Turns typed frequencies into hertz and hertz back into text. Both text operations of the base
 * class reach parse through readPlain and apply bounds or fallback afterwards, so parse itself
 * checks no range. In the other direction plainToText settles which value to show and leaves the
 * layout to formatHz.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

namespace brm {

bool CAudioParamConverterFreq::parse(const CString& text, double& out) {
    const int32_t n = text.length();
    if (n > 0 && (text.at(n - 1) == 'k' || text.at(n - 1) == 'K')) {
        double kilo = 0.0;
        // The number goes into a local first, so a failed parse stores nothing in the result.
        // '1.5k' reads 1.5 and then gives 1500.
        if (!readDecimal(text.mid(0, n - 1), kilo))
            return false;
        out = kilo * 1000.0;
        return true;
    }
    return readDecimal(text, out);
}

bool CAudioParamConverterFreq::readPlain(const CString& text, double& plain) const { return parse(text, plain); }

CString CAudioParamConverterFreq::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
    return formatHz(std::isfinite(value) && value > 0.0 ? value : info.minValue(c), mode);
}

double CAudioParamConverterFreq::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    return logToPlain(info, c, v);
}

double CAudioParamConverterFreq::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    return logToNorm(info, c, x);
}

CString CAudioParamConverterFreq::formatHz(double hz, int32_t mode) {
    CString out;
    const double a = roundNearest(10.0 * hz);
    if (mode == 1) {
        if (a < 10000.0) {
            out.setDouble(hz, 0);
        } else {
            out.setDouble(hz * 0.001, a < 100000.0 ? 1 : 0);
            out.append("k");
        }
        return out;
    }
    // Testing the rounded quantity keeps the digit count in step with what is printed: 99.96 makes
    // a 1000 and shows '100', not '100.0', while 999.96 moves on to '1.00k'.
    if (a < 1000.0) {
        out.setDouble(hz, 1);
    } else if (roundNearest(hz) < 1000.0) {
        out.setDouble(hz, 0);
    } else {
        out.setDouble(hz * 0.001, roundNearest(0.1 * hz) < 1000.0 ? 2 : 1);
        out.append("k");
    }
    return out;
}

} // namespace brm
