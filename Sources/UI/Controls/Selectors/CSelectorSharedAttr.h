#pragma once
// CSelectorSharedAttr ("ui:selector-shared-attr"): a selector row that
// keeps the chosen position as an integer in a shared attribute. A user's
// choice of button i saves i + "value-incr" (read once by initChilds) as
// decimal text through the shared attribute that "shared-attribute" names;
// the way back runs through "value", bound to the shared attribute's value,
// whose handler makes button "value" − increment active (without storing).
// Both sums are formed in 64 bits; a position outside the 32-bit range
// selects nothing, a stored sum is clamped to that range.
//
// Errors carry "Sources/UI/Controls/CSelectorSharedAttr" and the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/Controls/Selectors/CSelectorSetting.h"

#include <cstdint>

namespace brm {

class CSelectorSharedAttr : public CSelectorSetting {
public:
    static constexpr const char* kTag = "ui:selector-shared-attr";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorSharedAttr";

    CSelectorSharedAttr();
    ~CSelectorSharedAttr() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "value".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The selector's initChilds, the link, the increment, then button
    /// "value" − increment.
    CError initChilds() override;
    /// "value": button value − increment becomes active.
    virtual CError attrValue(CAttrValue* value);

    int32_t increment() const noexcept { return m_increment; }

protected:
    /// index + increment as decimal text (clamped to 32 bits), a refused
    /// save shown to the user.
    CError storeChoice(CSharedAttribute& shared, int32_t index) override;

private:
    /// The button position of a stored value: value − increment, or -1
    /// outside the 32-bit range.
    int32_t positionOf(int32_t value) const;

    int32_t m_increment = 0;
};

} // namespace brm
