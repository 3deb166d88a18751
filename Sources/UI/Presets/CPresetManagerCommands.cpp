// The preset manager's preset commands: activate, add, replace, delete,
// rename (with its can-rename question) and set as default.
#include "UI/Presets/CPresetManager.h"

#include "UI/Presets/CPresetManagerSites.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Text/CTextView.h"

namespace brm {

namespace {

using namespace preset_manager_sites;

} // namespace

// Session and factory presets are activated by index on the audio side, while a shared preset is
// handed over whole because only this window holds it. With nothing selected in the bank list, L =
// −1 gives bank −3, which fails the range test below, so nothing happens.
CError CPresetManager::onPresetActivate() {
    if (m_registryListenerId == -1)
        return nullptr;
    const uint32_t id = uint32_t(m_registryListenerId);
    const int32_t line = bankLine();
    const int32_t preset = presetLine();
    if (m_bankList != nullptr && (line == 0 || line == 1)) {
        // The audio side answers for the index's range (−1 included).
        if (CAudioInterfaceClient* client = clientForRequest()) {
            if (line == 0)
                client->setCurrentProgram(id, uint32_t(preset));
            else
                client->activateFactoryPreset(id, uint32_t(preset));
        }
        return nullptr;
    }
    const int32_t bank = targetBank();
    if (bank < 0 || bank >= m_sharedBanks.count() || preset < 0 || preset >= m_sharedBanks[bank]->count())
        return nullptr;
    if (CAudioInterfaceClient* client = clientForRequest())
        client->activatePreset(id, *m_sharedBanks[bank]->preset(preset), selectedGroup());
    return nullptr;
}

namespace {

// An absent list, an absent value and one that does not convert all count as false; out is read
// only after toBool has succeeded.
bool boolArg(CAttrList* args, const char* name) {
    if (args == nullptr)
        return false;
    CAttrValue* value = args->findValue(CString(name));
    bool out = false;
    return value != nullptr && value->toBool(out) && out;
}

} // namespace

CError CPresetManager::onPresetAdd(CAttrList* args) {
    return requestPresetForSharedBank(boolArg(args, "is-insert"), false);
}

CError CPresetManager::onPresetReplace() { return requestPresetForSharedBank(false, true); }

CError CPresetManager::requestPresetForSharedBank(bool isInsert, bool isReplace) {
    // With a bank list only lines from 2 up can take a preset, since session and factory banks are
    // not in sharedBanks. The registry id must also have arrived from the audio side.
    if (m_registryListenerId == -1 || (m_bankList != nullptr && bankLine() < 2) || m_registryId.isEmpty())
        return nullptr;
    // Without a bank list onBankAdd does nothing, so the first add or replace creates shared bank
    // 0 here. The target test below would otherwise refuse every command while the store is empty.
    if (m_sharedBanks.count() == 0 && m_bankList == nullptr)
        m_sharedBanks.add(new CAudioPresetBank());
    const int32_t bank = targetBank();
    if (bank < 0 || bank >= m_sharedBanks.count())
        return nullptr;
    CAudioInterfaceClient* client = nullptr;
    PresetRequest* request = beginRequest(client);
    if (request == nullptr)
        return nullptr;
    // The flags and the bank index are filled in before the request is sent, since the answer is
    // completed from this entry. Fixing the index now means that a later change of the selection
    // does not redirect the arriving preset.
    request->isAddToSharedBank = true;
    request->isInsert = isInsert;
    request->isReplace = isReplace;
    request->bankIndex = bank;
    // Index −1 asks for the current preset instead of a numbered one; onPresetSetDefault passes a
    // real index and the factory flag in the same places.
    client->requestPreset(uint32_t(m_registryListenerId), uint32_t(request->id), false, -1, selectedGroup());
    return nullptr;
}

CError CPresetManager::onPresetDelete() {
    if (m_bankList != nullptr && bankLine() < 2)
        return nullptr;
    const int32_t bank = targetBank();
    const int32_t preset = presetLine();
    // The bank index is tested before it is used to reach the bank's preset count, so the order of
    // these conditions matters.
    if (preset < 0 || bank < 0 || bank >= m_sharedBanks.count() || preset >= m_sharedBanks[bank]->count())
        return nullptr;
    m_sharedBanks[bank]->deletePreset(preset);
    if (CError error = writeSharedBanks())
        logDropped(std::move(error), kLinePresetDelete);
    // The lists drop the line now (the selections are clamped without a
    // notice); the store's notice refreshes them again later.
    if (CError error = onPresetUpdate())
        return makeError(std::move(error), kReportedPath, kLinePresetDelete, fullName(), CString::empty());
    return nullptr;
}

CError CPresetManager::onPresetCanRename() {
    // Only the factory bank refuses editing. Session presets may be edited because onPresetRename
    // can pass their new name to the audio side.
    if (m_bankList != nullptr && bankLine() == 1)
        return nullptr;
    if (CError error = m_presetList->beginEditParagraph(-1, false))
        return makeError(std::move(error), kReportedPath, kLinePresetCanRename, fullName(), CString::empty());
    return nullptr;
}

CError CPresetManager::onPresetRename() {
    const int32_t preset = presetLine();
    if (preset < 0)
        return nullptr;
    const int32_t bank = targetBank();
    const CString text(lineText(m_presetList, preset));
    if (m_bankList != nullptr && bank == -2) {
        if (m_registryListenerId != -1)
            if (CAudioInterfaceClient* client = clientForRequest())
                client->renamePreset(uint32_t(m_registryListenerId), uint32_t(preset), text);
        return nullptr;
    }
    if (bank < 0 || bank >= m_sharedBanks.count() || preset >= m_sharedBanks[bank]->count())
        return nullptr;
    CAudioPreset* target = m_sharedBanks[bank]->preset(preset);
    CString category, oldName;
    // The edited text replaces only the part after the category, so a full name "a:Old" edited to
    // "New" becomes "a:New". Losing the category would make the preset fail the registry check
    // when it is loaded from a file.
    CAudioPreset::splitName(target->name(), category, oldName);
    category.append(CString(":"));
    category.append(text);
    target->setName(category);
    storeSharedBanks();
    return nullptr;
}

CError CPresetManager::onPresetSetDefault() {
    const int32_t preset = presetLine();
    if (preset < 0)
        return nullptr;
    const int32_t bank = targetBank();
    if (m_bankList != nullptr && bank < 0) {
        CAudioInterfaceClient* client = nullptr;
        // The preset's contents are not here, so storing it as the default waits for the answer to
        // this request.
        if (PresetRequest* request = beginRequest(client)) {
            request->isSetDefault = true;
            client->requestPreset(uint32_t(m_registryListenerId), uint32_t(request->id), bankLine() == 1, preset, -1);
        }
        return nullptr;
    }
    CMemoryWriteBuffer data;
    // An index outside the shared banks yields false, and the stored default then stays as it was.
    if (serialiseSharedPreset(bank, preset, data))
        storeDefaultPreset(data);
    return nullptr;
}

} // namespace brm
