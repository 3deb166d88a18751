/*
 * Separates selecting a button from storing the choice. setActiveButton runs the base selection
 * and hands only a user's real change to the subclass's storeChoice; selectButton goes through the
 * "active-button" attribute instead, for values that come back from the shared attribute. Both
 * trail their failures through settingTrail.
 */
#include "UI/Controls/Selectors/CSelectorSetting.h"

#include "Core/Application/CSharedAttribute.h"
#include "Core/Text/CErrorList.h"

namespace brm {

CSelectorSetting::CSelectorSetting(const char* source, int32_t lineSetActiveButton)
    : m_source(source), m_lineSetActiveButton(lineSetActiveButton) {}

CSelectorSetting::~CSelectorSetting() = default;

void CSelectorSetting::linkSharedAttribute() {
    m_sharedAttribute.init(this, CString("shared-attribute"));
    m_sharedAttribute.setReportMissing(false);
}

CError CSelectorSetting::settingTrail(CError error, int32_t line) const {
    return makeError(std::move(error), m_source, line, fullName(), CString::empty());
}

CError CSelectorSetting::selectButton(int32_t index, int32_t line) {
    if (CError error = setAttrInt(CString("active-button"), index, true))
        return settingTrail(std::move(error), line);
    return nullptr;
}

CError CSelectorSetting::setActiveButton(int32_t index, bool byUser) {
    // Has to be read before the base call replaces it: a user's choice of the button already
    // active then compares equal and stores nothing.
    const int32_t before = activeIndex();
    if (CError error = CSelector::setActiveButton(index, byUser))
        return settingTrail(std::move(error), m_lineSetActiveButton);
    if (activeIndex() == before || !byUser)
        return nullptr;
    CSharedAttribute* shared = m_sharedAttribute.getOrNull();
    if (!shared)
        return nullptr;
    return storeChoice(*shared, index);
}

} // namespace brm
