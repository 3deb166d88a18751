/*
 * Turns a button index into a stored integer and back by a fixed offset, m_increment. storeChoice
 * adds the offset on the way out; positionOf subtracts it on the way in, for the first selection
 * in initChilds and for each later "value". The increment must therefore be known before a
 * position is computed.
 */
#include "UI/Controls/Selectors/CSelectorSharedAttr.h"

#include "Core/Application/CSharedAttribute.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/View/FailureMessage.h"

#include <algorithm>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorSharedAttr";
constexpr int32_t kLineHandlerValue = 40;
constexpr int32_t kLineInitBase = 70;
constexpr int32_t kLineInitSelect = 80;
constexpr int32_t kLineSetActiveButton = 100;
constexpr int32_t kLineSave = 112;
constexpr int32_t kLineAttrValue = 130;

int32_t clampToInt32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

CSelectorSharedAttr::CSelectorSharedAttr() : CSelectorSetting(kReportedPath, kLineSetActiveButton) {}
CSelectorSharedAttr::~CSelectorSharedAttr() = default;

CObject* CSelectorSharedAttr::create(CObjectClassRecord* record) { return createObjectOf<CSelectorSharedAttr>(record); }

void CSelectorSharedAttr::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CSelector::registerSelectorEvents(record);
    viewentries::addAttr(record, "value",
                         &viewentries::attr<CSelectorSharedAttr, &CSelectorSharedAttr::attrValue, kLineHandlerValue>);
}

bool CSelectorSharedAttr::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorSharedAttr::create, &CSelectorSharedAttr::registerEvents);
}

int32_t CSelectorSharedAttr::positionOf(int32_t value) const {
    // Widened before subtracting so that the difference cannot overflow. Value 5 with increment 2
    // gives button 3; the smallest 32-bit value with increment 1 falls outside the range and gives
    // -1, no button.
    const int64_t position = int64_t(value) - m_increment;
    const bool inRange =
        position >= std::numeric_limits<int32_t>::min() && position <= std::numeric_limits<int32_t>::max();
    return inRange ? int32_t(position) : -1;
}

CError CSelectorSharedAttr::initChilds() {
    if (CError error = CSelector::initChilds())
        return settingTrail(std::move(error), kLineInitBase);
    linkSharedAttribute();
    // Must precede the selection below, because positionOf subtracts m_increment, which is still 0
    // until here.
    m_increment = getIntAttr(CString("value-incr"));
    return selectButton(positionOf(getIntAttr(CString("value"))), kLineInitSelect);
}

CError CSelectorSharedAttr::attrValue(CAttrValue* value) {
    return selectButton(positionOf(value->getInt()), kLineAttrValue);
}

CError CSelectorSharedAttr::storeChoice(CSharedAttribute& shared, int32_t index) {
    CString text;
    // With "value-incr" 3, button 2 is stored as "5", which positionOf turns back into 2. A
    // clamped sum does not come back to the same button.
    text.setInt(clampToInt32(int64_t(index) + m_increment));
    // A refused save ends here, in the message to the user. The method still returns null, so the
    // selection stands and setActiveButton reports success.
    reportSettingSaveFailure(this, shared, shared.save(text));
    return nullptr;
}

} // namespace brm
