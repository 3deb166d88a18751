// The preset manager's file commands (preset and bank files through the
// file dialog) and bank commands.
#include "UI/CPresetManager.h"

#include "Core/CErrorList.h"

namespace brm {

// Answers the preset manager's file and bank commands, and its dialog opener, with a null error
// pointer and nothing else. Arguments are left unread, no manager state changes and no file is
// touched, so calls may come in any order. A caller sees the same null result whatever it passes,
// including a null attribute list.
CErrorList* CPresetManager::onBankAdd(CAttrList*) { return nullptr; }
CErrorList* CPresetManager::onBankCanRename() { return nullptr; }
CErrorList* CPresetManager::onBankDelete() { return nullptr; }
CErrorList* CPresetManager::onBankLoad() { return nullptr; }
CErrorList* CPresetManager::onBankRename() { return nullptr; }
CErrorList* CPresetManager::onBankSave() { return nullptr; }
CErrorList* CPresetManager::onPerformBankLoad(CAttrList*) { return nullptr; }
CErrorList* CPresetManager::onPerformBankSave(CAttrList*) { return nullptr; }
CErrorList* CPresetManager::onPerformPresetLoad(CAttrList*) { return nullptr; }
CErrorList* CPresetManager::onPerformPresetSave(CAttrList*) { return nullptr; }
CErrorList* CPresetManager::onPresetLoad() { return nullptr; }
CErrorList* CPresetManager::onPresetSave() { return nullptr; }
CErrorList* CPresetManager::openDialog(int32_t, const CString&, const char*, const char*, const char*, const char*) {
    return nullptr;
}

} // namespace brm
