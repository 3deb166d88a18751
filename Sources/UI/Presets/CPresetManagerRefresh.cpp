// The preset manager's list refresh ("preset-update") and the display texts
// of shared presets. "shared-banks-update" (the store's notice) is the
// store reader's in CPresetManager.cpp.
#include "UI/Presets/CPresetManager.h"

#include "UI/Presets/CPresetManagerSites.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Text/CErrorList.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CValueList.h"

namespace brm {

namespace {

using namespace preset_manager_sites;

// The name part of a full preset name: after the first ':', or all of it.
CString namePart(const CString& fullName) {
    // The category is split off and dropped, so presets of the same name in different categories
    // show the same text.
    CString category, name;
    CAudioPreset::splitName(fullName, category, name);
    return name;
}

// A null entry gives an empty text instead of being skipped, so line i of the list still stands
// for entry i of the names.
void addNameParts(const CStringPtrArray& fullNames, CStringPtrArray& texts) {
    for (int32_t i = 0; i < fullNames.count(); ++i)
        texts.add(fullNames[i] ? namePart(*fullNames[i]) : CString());
}

} // namespace

// Appends to the texts and leaves them as they are for a bank index out of range, so a missing
// bank shows as an empty preset list.
void CPresetManager::fillSharedBankPresetNames(int32_t bankIndex, CStringPtrArray& texts) {
    if (bankIndex < 0 || bankIndex >= m_sharedBanks.count())
        return;
    const CAudioPresetBank* bank = m_sharedBanks[bankIndex];
    for (int32_t i = 0; i < bank->count(); ++i) {
        const CAudioPreset* preset = bank->preset(i);
        CString text(namePart(preset->name()));
        // A preset that does not fit the routing stays in the list, because line numbers must keep
        // matching preset indexes. "Warm" becomes "[N/A](n/a) Warm".
        if (m_isCheckRoutingCompatibility &&
            !CAudioParamRegistry::isRoutingPresetAllowed(*preset, m_isMidSide, m_isSidechain)) {
            // "[N/A]" makes the line a disabled one; the user sees "(n/a) ".
            CString marked("[N/A](n/a) ");
            marked.append(text);
            text = marked;
        }
        texts.add(text);
    }
}

// Refreshes from the outside in: the bank list first, since its line decides which presets are
// shown, then the presets, the buttons and last a pending rename. Without a preset list it returns
// at once and leaves the rename flags pending.
CError CPresetManager::onPresetUpdate() {
    if (m_presetList == nullptr || m_presetList->valueListSource() == nullptr)
        return nullptr;
    // The mark is cleared for every bank and set again further down only when the session bank is
    // shown.
    m_presetList->wrapper()->setActiveParagraph(-1);

    CStringPtrArray presets;
    bool isMarked = false;
    int32_t line = -1;
    const bool hasBankList = m_bankList != nullptr && m_bankList->valueListSource() != nullptr;
    if (hasBankList) {
        CStringPtrArray banks;
        banks.add(CString("Session Bank"));
        banks.add(CString("Factory ROM"));
        for (int32_t b = 0; b < m_sharedBanks.count(); ++b)
            banks.add(m_sharedBanks[b]->name());
        if (CError error = m_bankList->valueListSource()->setValues(banks))
            return makeError(std::move(error), kReportedPath, kLineUpdateBankValues, fullName(), CString::empty());
        // Clamped before the bank line is read, because the new list may be shorter: with three
        // lines, a selection of 4 becomes 2. Passing false keeps the correction silent.
        if (CError error = m_bankList->validateSelectedParagraph(false))
            return makeError(std::move(error), kReportedPath, kLineUpdateBankClamp, fullName(), CString::empty());
        line = bankLine();
        if (line >= 2) {
            fillSharedBankPresetNames(line - 2, presets);
        } else if (m_registryListenerId != -1 && line == 1) {
            addNameParts(m_factoryPresetNames, presets);
        } else if (m_registryListenerId != -1 && line == 0) {
            addNameParts(m_sessionPresetNames, presets);
            isMarked = true;
        }
    } else {
        // Without a bank list the manager works on the first shared bank alone.
        fillSharedBankPresetNames(0, presets);
    }
    if (CError error = m_presetList->valueListSource()->setValues(presets))
        return makeError(std::move(error), kReportedPath, kLineUpdatePresetValues, fullName(), CString::empty());
    if (CError error = m_presetList->validateSelectedParagraph(false))
        return makeError(std::move(error), kReportedPath, kLinePresetClamp, fullName(), CString::empty());
    // The active line is a program index, which has a meaning only among the session presets, and
    // it is set after the new values are in place.
    if (isMarked)
        m_presetList->wrapper()->setActiveParagraph(m_currentProgramIndex);

    const bool isShared = !hasBankList || line >= 2;
    const bool isFactory = hasBankList && line == 1;
    // Read after the clamp, so the buttons follow the selection that the refreshed list really
    // has.
    const bool isSelected = isPresetSelected();
    // The order must match the indexes button() takes. With a factory preset selected, preset load
    // is disabled and preset save enabled; with a session preset selected, both are enabled.
    const bool disabled[] = {
        false,                                     // bank add
        !isShared,                                 // bank delete
        false,                                     // bank load
        false,                                     // bank save
        !isShared,                                 // preset add
        !(isShared && isSelected),                 // preset delete
        !(isShared && isSelected),                 // preset replace
        !(isShared || (isSelected && !isFactory)), // preset load
        !isSelected,                               // preset save
        !isSelected,                               // preset activate
        !isSelected,                               // preset set default
    };
    // A button the layout lacks is skipped, and a failing one is logged without stopping the
    // others.
    for (int32_t i = 0; i < int32_t(sizeof(disabled) / sizeof(disabled[0])); ++i)
        if (CView* view = button(i))
            if (CError error = view->setDisabled(disabled[i]))
                logDropped(std::move(error), kLineUpdatePresetValues);

    // The flag is cleared before editing starts, so a failure is not repeated at the next refresh.
    // Editing waits until here because the lines must already be the new ones.
    if (m_isBankRenamePending) {
        m_isBankRenamePending = false;
        if (m_bankList != nullptr)
            if (CError error = m_bankList->beginEditParagraph(-1, true))
                return makeError(std::move(error), kReportedPath, kLineUpdateBankRename, fullName(), CString::empty());
    }
    // If the bank rename above fails, this flag stays set for the next refresh.
    if (m_isPresetRenamePending) {
        m_isPresetRenamePending = false;
        if (CError error = m_presetList->beginEditParagraph(-1, true))
            return makeError(std::move(error), kReportedPath, kLineUpdatePresetRename, fullName(), CString::empty());
    }
    return nullptr;
}

} // namespace brm
