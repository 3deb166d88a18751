#pragma once
// CSelectorSetting: the base of the selector rows that keep the user's
// choice in a shared attribute (CSelectorScale, CSelectorSharedAttr,
// CSelectorPalette). The shared attribute is the one the selector's
// "shared-attribute" names (a missing one is not reported: the choice then
// shows but is not stored). Only a user's choice that changes the active
// button writes, through storeChoice, the subclass's part: what text the
// choice stores and how a refused save is shown. The way back runs through
// an attribute the document binds to the shared attribute's value; its
// handler selects a button without storing (selectButton).
//
// Error trails carry the subclass's own source and line constants with the
// full name; the class has no tag and no source of its own.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Selectors/CSelector.h"

#include <cstdint>

namespace brm {

class CSharedAttribute;

class CSelectorSetting : public CSelector {
public:
    ~CSelectorSetting() override;

    /// The base selection; then, for a user's choice that changed the
    /// active button and a shared attribute found, storeChoice.
    CError setActiveButton(int32_t index, bool byUser) override;

protected:
    /// `source` and `lineSetActiveButton` are the subclass's trail entry of
    /// a failed base selection.
    CSelectorSetting(const char* source, int32_t lineSetActiveButton);

    /// Links the shared attribute named by "shared-attribute" (resolved at
    /// each store; a missing one is not reported).
    void linkSharedAttribute();
    /// Stores the user's choice of button `index` (already active) through
    /// `shared`; setActiveButton returns its result (already trailed).
    virtual CError storeChoice(CSharedAttribute& shared, int32_t index) = 0;
    /// Sets "active-button" to `index` (-1: none), which selects without
    /// storing; a failure is trailed with `line`.
    CError selectButton(int32_t index, int32_t line);
    /// The subclass's trail entry: its source, `line`, the full name.
    CError settingTrail(CError error, int32_t line) const;

private:
    const char* m_source;
    int32_t m_lineSetActiveButton;
    CTarget<CSharedAttribute*> m_sharedAttribute;
};

} // namespace brm
