#include "UI/View/CGlobalSettings.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CGlobalSettings";

// The position line of each attribute entry.
constexpr int32_t kLineBuiltinRefresh = 76;
constexpr int32_t kLineDragPrecision = 78;
constexpr int32_t kLineMouseWheelPrecision = 80;
constexpr int32_t kLineOversamplingLevel = 82;
constexpr int32_t kLineRadialKnobMode = 84;
constexpr int32_t kLineShiftKeyPrecision = 86;
constexpr int32_t kLineShowKnobLabels = 88;
constexpr int32_t kLineShowVirtualKeyboard = 90;
constexpr int32_t kLineTabletMode = 92;

// The smallest extended value that rounds to an infinite double: 2^1024
// less half a unit in the last place of the largest double (the tie rounds
// to the even neighbour, 2^1024).
constexpr long double kDoubleOverflow = 0x1p1024L - 0x1p970L;

// One precision curve: exp(ln(base) * v + ln(scale)), or its reciprocal.
// The logarithms are of the double constants; the expression runs in
// extended precision and is rounded to a double once, so the factor is
// within an ulp of scale * base^v (the same expression in doubles is off by
// up to three).
struct PrecisionCurve {
    long double lnBase;
    long double lnScale;
    bool reciprocal;

    PrecisionCurve(double base, double scale, bool reciprocalOf)
        : lnBase(logl(base)), lnScale(logl(scale)), reciprocal(reciprocalOf) {}

    // The factor at v, or false when it would not be a finite double.
    bool at(double v, double& factor) const {
        long double e = expl(lnBase * v + lnScale);
        if (reciprocal)
            e = 1.0L / e;
        if (!(e < kDoubleOverflow)) // NaN fails too
            return false;
        factor = double(e);
        return true;
    }

    // The factor of an attribute value: v is the value read as a double, 0.0
    // when it is no number or not finite; a factor that is not finite is the
    // v = 0 factor instead.
    double of(CAttrValue* value) const {
        double v = 0.0;
        if (!value->toDouble(v) || !std::isfinite(v))
            v = 0.0;
        double factor = 0.0;
        if (!at(v, factor))
            at(0.0, factor);
        return factor;
    }
};

const PrecisionCurve& dragCurve() {
    static const PrecisionCurve curve(0.02, 0.05, false);
    return curve;
}

const PrecisionCurve& wheelCurve() {
    // The base is deliberately one step below the double nearest 0.025.
    static const PrecisionCurve curve(std::nextafter(0.025, 0.0), 0.2, false);
    return curve;
}

const PrecisionCurve& fineCurve() {
    static const PrecisionCurve curve(20.0 / 3.0, 1.5, true);
    return curve;
}

} // namespace

template <CError (CGlobalSettings::*Handler)(CAttrValue*), int32_t Line>
CError CGlobalSettings::entry(CObject* object, CAttrValue* value) {
    if (CError error = (static_cast<CGlobalSettings*>(object)->*Handler)(value))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

CObject* CGlobalSettings::create(CObjectClassRecord* record) { return createObjectOf<CGlobalSettings>(record); }

void CGlobalSettings::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("builtin-refresh") = &entry<&CGlobalSettings::setBuiltinRefresh, kLineBuiltinRefresh>;
    record->attrHandlerAt("drag-precision") = &entry<&CGlobalSettings::setDragPrecision, kLineDragPrecision>;
    record->attrHandlerAt("mouse-wheel-precision") =
        &entry<&CGlobalSettings::setMouseWheelPrecision, kLineMouseWheelPrecision>;
    record->attrHandlerAt("oversampling-level") =
        &entry<&CGlobalSettings::setOversamplingLevel, kLineOversamplingLevel>;
    record->attrHandlerAt("radial-knob-mode") = &entry<&CGlobalSettings::setRadialKnobMode, kLineRadialKnobMode>;
    record->attrHandlerAt("shift-key-precision") =
        &entry<&CGlobalSettings::setShiftKeyPrecision, kLineShiftKeyPrecision>;
    record->attrHandlerAt("show-knob-labels") = &entry<&CGlobalSettings::setShowKnobLabels, kLineShowKnobLabels>;
    record->attrHandlerAt("show-virtual-keyboard") =
        &entry<&CGlobalSettings::setShowVirtualKeyboard, kLineShowVirtualKeyboard>;
    record->attrHandlerAt("tablet-mode") = &entry<&CGlobalSettings::setTabletMode, kLineTabletMode>;
}

bool CGlobalSettings::provideCreator() {
    return CFactoryTable::provide(kTag, &CGlobalSettings::create, &CGlobalSettings::registerEvents);
}

CError CGlobalSettings::setBuiltinRefresh(CAttrValue* value) {
    m_builtinRefresh = value->getBool();
    return nullptr;
}

CError CGlobalSettings::setDragPrecision(CAttrValue* value) {
    m_dragFactor = dragCurve().of(value);
    return nullptr;
}

CError CGlobalSettings::setMouseWheelPrecision(CAttrValue* value) {
    m_wheelFactor = wheelCurve().of(value);
    return nullptr;
}

CError CGlobalSettings::setOversamplingLevel(CAttrValue* value) {
    m_oversamplingLevel = value->getInt();
    return nullptr;
}

CError CGlobalSettings::setRadialKnobMode(CAttrValue* value) {
    m_radialKnobMode = value->getBool();
    return nullptr;
}

CError CGlobalSettings::setShiftKeyPrecision(CAttrValue* value) {
    m_fineFactor = fineCurve().of(value);
    return nullptr;
}

CError CGlobalSettings::setShowKnobLabels(CAttrValue* value) {
    m_showKnobLabels = value->getBool();
    return nullptr;
}

CError CGlobalSettings::setShowVirtualKeyboard(CAttrValue* value) {
    m_showVirtualKeyboard = value->getBool();
    return nullptr;
}

CError CGlobalSettings::setTabletMode(CAttrValue* value) {
    m_tabletMode = value->getBool();
    return nullptr;
}

} // namespace brm
