/*
 * Reads a converter's label and discrete flag from its attributes and supplies the number parsing,
 * clamping and mappings that the concrete converter classes share. The mappings keep no state: the
 * bounds of component c come in with the parameter information on each call, and initChilds alone
 * writes members here. The mappings come in pairs, one turning a position into a plain value and
 * the other turning it back. provideFactories enters the concrete classes in the factory table, so
 * that a converter can be created from its tag.
 */
#include "Audio/Params/CAudioParamConverter.h"

#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPan.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamConverter";

// Error sites of this file.
constexpr int32_t kLineInitChilds = 42;

// The longest digit run the decimal syntax takes: 18 digits always fit the
// signed 64-bit accumulators (and stay exact in the Core parse beneath).
constexpr int32_t kMaxDigits = 18;

} // namespace

CError CAudioParamConverter::initChilds() {
    // The base class runs first; if it fails, the label and the flag keep the values they had.
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    m_label = getAttr("label");
    m_isDiscrete = getBoolAttr("is-discrete");
    return nullptr;
}

bool CAudioParamConverter::readDecimal(const CString& text, double& out) {
    // The syntax itself is the attribute values' decimal rule (parseDecimal);
    // this adds the limit on digit runs before handing the text over.
    int32_t run = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t ch = text.at(i);
        if (ch >= '0' && ch <= '9') {
            // Any other character resets the count, so the limit applies to the digits on either
            // side of the separator separately. Eighteen digits, a '.' and eighteen more pass;
            // nineteen in a row return before parseDecimal runs, which leaves out untouched.
            if (++run > kMaxDigits)
                return false;
        } else {
            run = 0;
        }
    }
    return parseDecimal(text, out);
}

double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int32_t c, double x) {
    const double lo = info.minValue(c);
    const double hi = info.maxValue(c);
    if (lo <= hi) {
        if (x < lo)
            return lo;
        if (x > hi)
            return hi;
    } else {
        // Here the minimum lies above the maximum, so hi is the lower edge. With a minimum of 10
        // and a maximum of -10, an x of -15 gives -10 and an x of 15 gives 10.
        if (x < hi)
            return hi;
        if (x > lo)
            return lo;
    }
    // A NaN x fails all the comparisons above and comes back unchanged, so a caller that needs a
    // finite value has to test for it.
    return x;
}

double CAudioParamConverter::linearToPlain(const CAudioParamInfo& info, int32_t c, double v) {
    const double lo = info.minValue(c);
    if (!std::isfinite(v))
        return lo;
    // Bounds of 20 and 220 with v = 0.25 give 20 + 0.25 × 200 = 70. Reversed bounds need no
    // special case, because the difference is then negative.
    return lo + v * (info.maxValue(c) - lo);
}

double CAudioParamConverter::linearToNorm(const CAudioParamInfo& info, int32_t c, double x) {
    const double lo = info.minValue(c);
    // The bounds must differ, or this divides by zero; convertMinMaxValues refuses equal bounds in
    // float definitions.
    return (x - lo) / (info.maxValue(c) - lo);
}

double CAudioParamConverter::logToPlain(const CAudioParamInfo& info, int32_t c, double v) {
    const double lo = info.minValue(c);
    if (!std::isfinite(v))
        return lo;
    // Equal steps of v multiply the value by equal factors. Bounds of 20 and 20000 with v = 0.5
    // give 20 × √1000, about 632.
    return std::exp(std::log(lo) + v * std::log(info.maxValue(c) / lo));
}

double CAudioParamConverter::logToNorm(const CAudioParamInfo& info, int32_t c, double x) {
    const double lo = info.minValue(c);
    // With bounds of 20 and 20000, x = 200 gives ln 10 / ln 1000, one third. An x of 0 gives an
    // infinity and one of opposite sign to the minimum gives NaN.
    return std::log(x / lo) / std::log(info.maxValue(c) / lo);
}

double CAudioParamConverter::quadraticToPlain(const CAudioParamInfo& info, int32_t c, double v) {
    const double lo = info.minValue(c);
    if (!std::isfinite(v))
        return lo;
    // Squaring drops the sign of v: with bounds of 0 and 10, both 0.5 and -0.5 give 2.5.
    return lo + v * v * (info.maxValue(c) - lo);
}

double CAudioParamConverter::quadraticToNorm(const CAudioParamInfo& info, int32_t c, double x) {
    const double lo = info.minValue(c);
    // The absolute value keeps the square root from giving NaN when x lies outside the bounds on
    // the minimum's side. With bounds of 0 and 10, x = -2.5 gives 0.5, the same as x = 2.5.
    return std::sqrt(std::fabs((x - lo) / (info.maxValue(c) - lo)));
}

bool CAudioParamConverter::provideFactories() {
    // Every class but the enumeration converter answers only to the events
    // of CObject; the enumeration converter adds its "state-names" handler.
    bool ok = true;
    // Using &= instead of && lets the remaining classes be entered even after one is refused; a
    // single refusal still makes the result false.
    ok &= CFactoryTable::provide(CAudioParamConverterBW::kTag, &createObjectOf<CAudioParamConverterBW>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterEnum::kTag, &createObjectOf<CAudioParamConverterEnum>,
                                 &CAudioParamConverterEnum::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterFreq::kTag, &createObjectOf<CAudioParamConverterFreq>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterGain::kTag, &createObjectOf<CAudioParamConverterGain>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterPan::kTag, &createObjectOf<CAudioParamConverterPan>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterPercent::kTag, &createObjectOf<CAudioParamConverterPercent>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterRatio::kTag, &createObjectOf<CAudioParamConverterRatio>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterReal::kTag, &createObjectOf<CAudioParamConverterReal>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterText::kTag, &createObjectOf<CAudioParamConverterText>,
                                 &CObject::registerEvents);
    ok &= CFactoryTable::provide(CAudioParamConverterTime::kTag, &createObjectOf<CAudioParamConverterTime>,
                                 &CObject::registerEvents);
    return ok;
}

} // namespace brm
