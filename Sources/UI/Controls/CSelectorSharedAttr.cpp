/*
 * Translates between the stored integer and a button position, which differ by m_increment. The
 * "value" handler and initChilds go through selectValue, which subtracts the increment and sets
 * "active-button". In the other direction setActiveButton adds the increment to a user's choice
 * and saves the sum as text in the shared attribute.
 */
#include "UI/Controls/CSelectorSharedAttr.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Window/FailureMessage.h"

#include <algorithm>
#include <limits>

namespace brm {

namespace {

// The sum of an index and the increment can leave the 32-bit range: 2 + 2147483646 is stored as
// 2147483647 instead of wrapping to a negative number.
int32_t clampToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

CSelectorSharedAttr::CSelectorSharedAttr() = default;
CSelectorSharedAttr::~CSelectorSharedAttr() = default;

CObject* CSelectorSharedAttr::create(CObjectClassRecord* record) {
    return createObjectOf<CSelectorSharedAttr>(record);
}

void CSelectorSharedAttr::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CSelector::registerSelectorEvents(record);
    viewentries::addAttr(record, "value",
                         &viewentries::attr<CSelectorSharedAttr, &CSelectorSharedAttr::attrValue, kLineHandlerValue>);
}

bool CSelectorSharedAttr::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorSharedAttr::create, &CSelectorSharedAttr::registerEvents);
}

CErrorList* CSelectorSharedAttr::selectValue(int32_t value) {
    // With an increment of 1, value 5 selects button 4. Value −2147483648 would give a position
    // below the 32-bit range, so −1 is set instead.
    const int64_t position = int64_t(value) - m_increment;
    const bool inRange = position >= std::numeric_limits<int32_t>::min() && position <= std::numeric_limits<int32_t>::max();
    return setAttrInt(CString("active-button"), inRange ? int32_t(position) : -1, true);
}

CErrorList* CSelectorSharedAttr::initChilds() {
    if (CErrorList* error = CSelector::initChilds())
        return makeError(error, kSource, kLineInitBase, fullName(), CString::empty());
    m_sharedAttribute.init(this, CString("shared-attribute"));
    m_sharedAttribute.setReportMissing(false);
    // The increment must be read before selectValue, which subtracts it; until this line it is
    // still 0.
    m_increment = getIntAttr(CString("value-incr"));
    if (CErrorList* error = selectValue(getIntAttr(CString("value"))))
        return makeError(error, kSource, kLineInitSelect, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CSelectorSharedAttr::attrValue(CAttrValue* value) {
    if (CErrorList* error = selectValue(value->getInt()))
        return makeError(error, kSource, kLineAttrValue, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CSelectorSharedAttr::setActiveButton(int32_t index, bool byUser) {
    const int32_t before = activeIndex();
    if (CErrorList* error = CSelector::setActiveButton(index, byUser))
        return makeError(error, kSource, kLineSetActiveButton, fullName(), CString::empty());
    // Selections that are not the user's, or that leave the active button as it was, end here
    // without a save.
    if (activeIndex() == before || !byUser)
        return nullptr;
    CSharedAttribute* shared = m_sharedAttribute.getOrNull();
    if (!shared)
        return nullptr;
    CString text;
    text.setInt(clampToInt32(int64_t(index) + m_increment));
    // A failed save is reported but not returned: the new button stays active and the caller sees
    // success.
    reportSettingSaveFailure(this, *shared, shared->save(text));
    return nullptr;
}

} // namespace brm
