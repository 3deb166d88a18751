/*
 * Ties a row of percentage buttons to a scale factor. titleValue reads a button's title as a
 * number, and both directions depend on it: selectNearestButton compares those numbers with an
 * incoming scale, and storeChoice saves the number of the chosen button. A stored 1.5 therefore
 * finds its way back to the button titled "150%".
 */
#include "UI/Controls/Selectors/CSelectorScale.h"

#include "Core/Application/CSharedAttribute.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/View/FailureMessage.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorScale";
constexpr int32_t kLineHandlerScale = 40;
constexpr int32_t kLineInitBase = 70;
constexpr int32_t kLineInitSelect = 78;
constexpr int32_t kLineSetActiveButton = 100;
constexpr int32_t kLineSave = 112;
constexpr int32_t kLineSelectNearest = 130;
constexpr int32_t kLineAttrScale = 140;

} // namespace

CSelectorScale::CSelectorScale() : CSelectorSetting(kReportedPath, kLineSetActiveButton) {}
CSelectorScale::~CSelectorScale() = default;

CObject* CSelectorScale::create(CObjectClassRecord* record) { return createObjectOf<CSelectorScale>(record); }

void CSelectorScale::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CSelector::registerSelectorEvents(record);
    viewentries::addAttr(record, "scale",
                         &viewentries::attr<CSelectorScale, &CSelectorScale::attrScale, kLineHandlerScale>);
}

bool CSelectorScale::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorScale::create, &CSelectorScale::registerEvents);
}

// Reads a title as a percentage and returns the factor: "12.5%" gives whole 12, fraction 5 and
// divisor 10, so 12.5 / 100 = 0.125. An empty title, or one with a character that is not accepted,
// a space included, gives 0.
double CSelectorScale::titleValue(const CString& title) {
    double whole = 0.0;
    double fraction = 0.0;
    double divisor = 1.0;
    bool negative = false;
    bool inFraction = false;
    bool first = true;
    for (int32_t i = 0; i < title.length(); ++i) {
        const uint32_t c = title.at(i);
        // Skipped wherever it stands, and without ending the start of the number, so a '-' right
        // after it still counts as the sign.
        if (c == '%')
            continue;
        const bool atStart = first;
        first = false;
        if (c == '-' && atStart) {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                fraction = fraction * 10.0 + double(c - '0');
                divisor *= 10.0;
            } else {
                whole = whole * 10.0 + double(c - '0');
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else {
            return 0.0;
        }
    }
    double value = whole + fraction / divisor;
    if (negative)
        value = -value;
    value /= 100.0;
    // A very long run of digits can overflow to infinity, or to NaN when fraction and divisor both
    // do; such a title counts as 0.
    return std::isfinite(value) ? value : 0.0;
}

CError CSelectorScale::initChilds() {
    if (CError error = CSelector::initChilds())
        return settingTrail(std::move(error), kLineInitBase);
    linkSharedAttribute();
    // Needs the buttons that the base initChilds set up, since their titles are what the scale is
    // compared with.
    if (CError error = selectNearestButton(attributes().getDouble(CString("scale"))))
        return settingTrail(std::move(error), kLineInitSelect);
    return nullptr;
}

// Picks the closest title, and on a tie the leftmost: for 1.25 the buttons "100%" and "150%" are
// both 0.25 away, so "100%" wins. The index stays -1 if no button is nearer than kMaxDistance, or
// if the scale is NaN, as no comparison then holds.
CError CSelectorScale::selectNearestButton(double scale) {
    double best = kMaxDistance;
    int32_t index = -1;
    for (int32_t i = 0; i < buttonCount(); ++i) {
        CView* button = buttonAt(i);
        if (!button)
            continue;
        const double distance = std::fabs(titleValue(button->getAttr(CString("title"))) - scale);
        if (distance < best) {
            best = distance;
            index = i;
        }
    }
    return selectButton(index, kLineSelectNearest);
}

CError CSelectorScale::attrScale(CAttrValue* value) {
    if (CError error = selectNearestButton(value->getDouble()))
        return settingTrail(std::move(error), kLineAttrScale);
    return nullptr;
}

CError CSelectorScale::storeChoice(CSharedAttribute& shared, int32_t index) {
    CView* button = buttonAt(index);
    if (!button)
        return nullptr;
    CString text;
    text.setDouble(titleValue(button->getAttr(CString("title"))), 4);
    // A failed save is reported here and not returned, so the caller sees success, unlike the
    // palette selector, which returns the error.
    reportSettingSaveFailure(this, shared, shared.save(text));
    return nullptr;
}

} // namespace brm
