/*
 * Converts compression ratios to and from an output-over-input slope. Typed text goes from the
 * base class through readPlain to parseRatio, which also keeps slopes off exactly 1. plainToText
 * puts the larger side of the ratio first or last depending on the slope, with the decimal count
 * set by init. The two mappings are inverses that work on the slope's angle.
 */
#include "Audio/Converters/CAudioParamConverterRatio.h"

#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Converters/CAudioParamConverterRatio";

// Error sites of this file.
constexpr int32_t kLineInit = 24;
constexpr int32_t kLineInvalidDecimals = 29;

} // namespace

CError CAudioParamConverterRatio::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_decimals = getIntAttr("decimals");
    // The lower bound is 1 because plainToText drops one decimal for large numbers. An absent
    // attribute reads as 0 and so fails here.
    if (m_decimals < 1 || m_decimals > 10)
        return makeError(nullptr, kReportedPath, kLineInvalidDecimals, fullName(),
                         "@brmstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttr("decimals"));
    return nullptr;
}

bool CAudioParamConverterRatio::parseRatio(const CString& text, double& out) {
    CStringPtrArray pieces;
    text.split(pieces, ':', true);
    if (pieces.count() < 1 || pieces.count() > 2)
        return false;
    // The first piece is the denominator: '4:1' gives 1 / 4 = 0.25, '1:4' gives 4, and '4' alone
    // keeps the numerator 1 and also gives 0.25.
    double denominator = 0.0;
    double numerator = 1.0;
    if (!readDecimal(pieces[0]->trim(), denominator))
        return false;
    if (pieces.count() == 2 && !readDecimal(pieces[1]->trim(), numerator))
        return false;
    if (denominator == 0.0)
        return false;
    double r = numerator / denominator;
    // Exactly 1 is not above 1, so '1:1' becomes 0.999.
    if (std::fabs(r - 1.0) < 0.001)
        r = r > 1.0 ? 1.001 : 0.999;
    out = r;
    return true;
}

bool CAudioParamConverterRatio::readPlain(const CString& text, double& plain) const { return parseRatio(text, plain); }

CString CAudioParamConverterRatio::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                               const CAudioParamData&, int32_t mode) const {
    value = shownValue(info, c, value);
    const int32_t d = mode == 1 ? 1 : m_decimals;
    // d is at least 1 once init succeeded; a converter used without it
    // still never asks for a negative count.
    const auto decimals = [](int32_t n) { return uint32_t(n > 0 ? n : 0); };
    // A slope of 0 ('1:0', a limiter) has an infinite ratio; setDouble
    // writes such a number at the limit of its 64-bit range.
    const double inv = value != 0.0 ? 1.0 / value : std::copysign(HUGE_VAL, value);
    // A slope of 0.25 makes a 4000 and shows '4.0:1' in mode 1. A slope of 1 makes a 1000, which
    // is not above the limit, and takes the '1:' form, as negative slopes do.
    const double a = roundNearest(1000.0 * inv);
    CString out;
    if (a > 1000.0) {
        out.setDouble(inv, decimals(a >= 10000.0 ? d - 1 : d));
        out.append(":1");
        return out;
    }
    CString number;
    // 9.96 counts as 10 after rounding, so mode 1 shows '1:10' and not '1:10.0'.
    number.setDouble(value, decimals(roundNearest(10.0 * value) >= 100.0 ? d - 1 : d));
    out = "1:";
    out.append(number);
    return out;
}

double CAudioParamConverterRatio::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    if (!std::isfinite(v))
        return info.minValue(c);
    const double lo = std::atan(info.minValue(c));
    // With bounds 0 and 1 the angle runs from 0 to π/4, so v = 0.5 gives tan(π/8), about 0.414,
    // and not 0.5.
    return std::tan(lo + v * (std::atan(info.maxValue(c)) - lo));
}

double CAudioParamConverterRatio::plainToNorm(const CAudioParamInfo& info, int32_t c, double x) const {
    // The bounds must differ, otherwise the division below is by 0.
    const double lo = std::atan(info.minValue(c));
    return (std::atan(x) - lo) / (std::atan(info.maxValue(c)) - lo);
}

} // namespace brm
