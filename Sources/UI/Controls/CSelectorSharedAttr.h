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
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CSelector.h"

#include <cstdint>

namespace brm {

class CSharedAttribute;

class CSelectorSharedAttr : public CSelector {
public:
    static constexpr const char* kTag = "ui:selector-shared-attr";
    static constexpr const char* kSource = "Sources/UI/Controls/CSelectorSharedAttr";
    static constexpr const char* kHandlerSource = "Sources/UI/Controls/CSelectorSharedAttr";
    enum TrailLine : int32_t {
        kLineHandlerValue = 40,
        kLineInitBase = 70,
        kLineInitSelect = 80,
        kLineSetActiveButton = 100,
        kLineSave = 112,
        kLineAttrValue = 130,
    };

    CSelectorSharedAttr();
    ~CSelectorSharedAttr() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "value".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The selector's initChilds, the link, the increment, then button
    /// "value" − increment.
    CErrorList* initChilds() override;
    /// The base selection, then a user's changed choice is saved.
    CErrorList* setActiveButton(int32_t index, bool byUser) override;
    /// "value": button value − increment becomes active.
    virtual CErrorList* attrValue(CAttrValue* value);

    int32_t increment() const noexcept { return m_increment; }

private:
    CErrorList* selectValue(int32_t value);

    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_increment = 0;
};

} // namespace brm
