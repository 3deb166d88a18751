// The preset manager's file commands (preset files "cpf" and bank files
// "cbf" through the file dialog) and its bank commands. A file is read
// through CAudioPreset::load or CAudioPresetBank::loadFile (bounded readers
// that change nothing on failure) into a temporary object, and taken whole
// or not at all: a preset or bank holding a preset of another registry is
// refused. Files are written by writeBlockFile (a temporary file renamed
// over the target).
#include "UI/Presets/CPresetManager.h"

#include "UI/Presets/CPresetManagerSites.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Text/CTextView.h"

#include <cstring>
#include <memory>

namespace brm {

namespace {

using namespace preset_manager_sites;

// Inserts an element before `index` (0 … count); the array owns it.
template <class T>
void insertAt(CPtrArray<T>& array, int32_t index, T* element) {
    // The count is taken before the add, and the slot pointer after it, because growing the array
    // may move its storage. With 3 elements and index 1, two pointers move from slots 1 and 2 to 2
    // and 3, and the new one lands in slot 1. At index = count nothing moves.
    const int32_t count = array.count();
    array.add(element);
    T** slots = array.data();
    std::memmove(slots + index + 1, slots + index, sizeof(T*) * size_t(count - index));
    slots[index] = element;
}

// Deletes the element at `index` (0 … count − 1); later ones move down.
template <class T>
void deleteAt(CPtrArray<T>& array, int32_t index) {
    const int32_t count = array.count();
    T** slots = array.data();
    // The pointer is taken out before the move overwrites its slot, and the element is destroyed
    // on return, when the array no longer refers to it. With 4 elements and index 1, two pointers
    // move down and the count becomes 3, cutting off the duplicate left in slot 3.
    std::unique_ptr<T> gone(slots[index]);
    std::memmove(slots + index, slots + index + 1, sizeof(T*) * size_t(count - 1 - index));
    array.setCount(count - 1);
}

// The dialog's answer: "path" followed by "filename"; empty when the
// file name is.
CString answerPath(CAttrList* args) {
    if (args == nullptr)
        return CString();
    const CString fileName(args->getText(CString("filename")));
    if (fileName.isEmpty())
        return CString();
    // The two parts are joined as they are, so "path" has to end with its own separator.
    CString path(args->getText(CString("path")));
    path.append(fileName);
    return path;
}

// Whether a full preset name belongs to the registry (its category, the
// text before the first ':', equals the id).
bool isOfRegistry(const CString& fullName, const CString& registryId) {
    // The whole category is compared, so a name whose category merely begins with the registry id
    // is refused.
    CString category, name;
    CAudioPreset::splitName(fullName, category, name);
    return category == registryId;
}

} // namespace

// --- Shared helpers ----------------------------------------------------------------------------

CError CPresetManager::openDialog(int32_t mode, const CString& fileName, const char* extension, const char* description,
                                  const char* eventName, const char* folderItem) {
    // Mode 0 opens a file and mode 1 saves one, as the four callers use it. The answer comes back
    // as the event eventName, and the perform handlers then read the list selections afresh
    // instead of relying on those at the time of the command.
    CFileDialogRequest request;
    request.mode = mode;
    request.initialFolder = CString(".");
    request.fileName = fileName;
    request.filters.getOrAdd(CString(extension))->value = CString(description);
    request.multiSelect = false;
    request.eventName = CString(eventName);
    request.folderItemName = CString(folderItem);
    if (CError error = CFileDialog::createDialog(this, request))
        return makeError(std::move(error), kReportedPath, kLineCreateDialog, fullName(), CString::empty());
    return nullptr;
}

void CPresetManager::commitSharedBanks(CTextView* list, int32_t line) {
    // This starts as false, so a write that fails before setting it still leads to the refresh
    // below.
    bool announced = false;
    if (CError error = writeSharedBanks(&announced))
        logDropped(std::move(error), kLineWriteSharedBanks);
    revealLine(list, line);
    // Without the store's notice the lists follow here (the rename flags
    // set by the caller are consumed by this refresh then).
    if (!announced)
        if (CError error = onPresetUpdate())
            logDropped(std::move(error), kLineWriteSharedBanks);
}

// --- Preset files --------------------------------------------------------------------------------

CError CPresetManager::onPresetLoad() {
    return openDialog(0, CString(), "cpf", "Compressed preset files", "on-preset-load", "defpath-preset");
}

CError CPresetManager::onPresetSave() {
    // The proposed file name is the window's "filename-prefix" attribute followed by the selected
    // line's text, which is empty when no line is selected.
    CString name(getAttr(CString("filename-prefix")));
    name.append(lineText(m_presetList, presetLine()));
    return openDialog(1, name, "cpf", "Compressed preset files", "on-preset-save", "defpath-preset");
}

CError CPresetManager::onPerformPresetLoad(CAttrList* args) {
    const CString path(answerPath(args));
    if (path.isEmpty())
        return nullptr;
    // Loading goes into a local object, so a bad file or one of another registry is turned down
    // before any bank is touched. The load error itself is dropped because the error event takes
    // its place.
    CAudioPreset loaded;
    if (CError error = loaded.load(path)) {
        error.drop();
        return raiseError("error-preset-load");
    }
    if (!isOfRegistry(loaded.name(), m_registryId))
        return raiseError("error-preset-load");

    // T: the selected line, −1 while the list shows no preset.
    int32_t target = presetLine();
    // A list without presets can show a title line, and a selection on it is not a preset.
    // Treating it as −1 lets an empty bank accept the file: the insertion goes to index 0, whereas
    // a target of 0 would fail the test against a count of 0 below.
    m_presetList->wrapper()->wrap();
    if (m_presetList->isShowingNoItemsTitle() || m_presetList->wrapper()->paragraphCount() == 0)
        target = -1;
    const int32_t bank = targetBank();
    // For the session bank the loaded preset is activated on the audio side and not inserted into
    // a list. A false result from the client is shown as "error-preset-type".
    if (m_bankList != nullptr && bank == -2) {
        if (m_registryListenerId == -1)
            return nullptr;
        CAudioInterfaceClient* client = clientForRequest();
        if (client == nullptr)
            return nullptr;
        if (!client->activatePreset(uint32_t(m_registryListenerId), loaded, -1))
            return raiseError("error-preset-type");
        return nullptr;
    }
    // The factory bank, −1, is refused here, while a target of −1 passes and means the front of
    // the bank.
    if (bank < 0 || bank >= m_sharedBanks.count() || target >= m_sharedBanks[bank]->count())
        return nullptr;
    m_sharedBanks[bank]->insertNewPreset(target + 1)->assign(loaded);
    commitSharedBanks(m_presetList, target + 1);
    return nullptr;
}

CError CPresetManager::onPerformPresetSave(CAttrList* args) {
    const CString path(answerPath(args));
    const int32_t preset = presetLine();
    if (path.isEmpty() || preset < 0)
        return nullptr;
    const int32_t bank = targetBank();
    // Session and factory presets have to be fetched first, so the path is kept in the request and
    // the file is written when the preset arrives.
    if (m_bankList != nullptr && bank < 0) {
        CAudioInterfaceClient* client = nullptr;
        if (PresetRequest* request = beginRequest(client)) {
            request->isSavePresetToFile = true;
            request->fileName = path;
            client->requestPreset(uint32_t(m_registryListenerId), uint32_t(request->id), bankLine() == 1, preset, -1);
        }
        return nullptr;
    }
    CMemoryWriteBuffer data;
    if (!serialiseSharedPreset(bank, preset, data))
        return nullptr;
    // A failed write already runs its error event inside writePresetFile; what comes back is that
    // event's own error, which is only logged.
    if (CError error = writePresetFile(path, data))
        logDropped(std::move(error), kLineWriteFile);
    return nullptr;
}

// --- Bank commands -----------------------------------------------------------------------------

CError CPresetManager::onBankAdd(CAttrList* args) {
    if (m_bankList == nullptr)
        return nullptr;
    auto* bank = new CAudioPresetBank();
    bank->setName(getAttr(CString("defbankname")));
    const int32_t count = m_sharedBanks.count();
    int32_t line = count + 2;
    if (args != nullptr && args->getBool(CString("is-insert"))) {
        line = bankLine();
        // The line is clamped to 2 … count + 2, which keeps the insertion index within 0 … count.
        // A selection on the session or factory line, or none, inserts at the front.
        if (line < 2)
            line = 2;
        if (line > count + 2)
            line = count + 2;
        insertAt(m_sharedBanks, line - 2, bank);
    } else {
        m_sharedBanks.add(bank);
    }
    // The flag has to be set before the commit, because the commit may refresh the lists itself
    // and that refresh consumes it.
    m_isBankRenamePending = true;
    commitSharedBanks(m_bankList, line);
    return nullptr;
}

CError CPresetManager::onBankDelete() {
    const int32_t line = bankLine();
    // The first two lines are never deleted, and the upper test guards deleteAt, which does no
    // range check of its own.
    if (m_bankList == nullptr || line < 2 || line - 2 >= m_sharedBanks.count())
        return nullptr;
    deleteAt(m_sharedBanks, line - 2);
    storeSharedBanks();
    return nullptr;
}

CError CPresetManager::onBankCanRename() {
    // The session and factory lines are not entries of sharedBanks and cannot be renamed, unlike
    // session presets, which can.
    if (m_bankList == nullptr || bankLine() < 2)
        return nullptr;
    if (CError error = m_bankList->beginEditParagraph(-1, false))
        return makeError(std::move(error), kReportedPath, kLineBankCanRename, fullName(), CString::empty());
    return nullptr;
}

CError CPresetManager::onBankRename() {
    const int32_t line = bankLine();
    if (m_bankList == nullptr || line < 2 || line - 2 >= m_sharedBanks.count())
        return nullptr;
    // The new name is read back from the list line that was edited. A bank name has no category
    // part, so the text is stored whole.
    m_sharedBanks[line - 2]->setName(lineText(m_bankList, line));
    storeSharedBanks();
    return nullptr;
}

CError CPresetManager::onBankLoad() {
    return openDialog(0, CString(), "cbf", "Compressed bank files", "on-bank-load", "defpath-bank");
}

CError CPresetManager::onBankSave() {
    // The routing window has no bank column.
    if (m_bankList == nullptr)
        return nullptr;
    CString name(getAttr(CString("filename-prefix")));
    name.append(lineText(m_bankList, bankLine()));
    return openDialog(1, name, "cbf", "Compressed bank files", "on-bank-save", "defpath-bank");
}

CError CPresetManager::onPerformBankLoad(CAttrList* args) {
    // The routing window has no bank column.
    if (m_bankList == nullptr)
        return nullptr;
    const int32_t count = m_sharedBanks.count();
    // The target is the shared bank after which the file is inserted. Session, factory or no
    // selection gives −1, so the new bank becomes the first one.
    int32_t target = bankLine() - 2;
    if (target < 0)
        target = -1;
    if (target >= count)
        target = count - 1;
    const CString path(answerPath(args));
    if (path.isEmpty())
        return nullptr;
    CAudioPresetBank loaded;
    if (CError error = loaded.loadFile(path)) {
        error.drop();
        return raiseError("error-bank-load");
    }
    // One preset of another registry refuses the whole bank, before anything is inserted; a bank
    // without presets passes.
    for (int32_t i = 0; i < loaded.count(); ++i)
        if (!isOfRegistry(loaded.preset(i)->name(), m_registryId))
            return raiseError("error-bank-load");
    // The array owns its banks, so the local object is copied into one on the heap.
    auto* bank = new CAudioPresetBank();
    bank->assign(loaded);
    insertAt(m_sharedBanks, target + 1, bank);
    commitSharedBanks(m_bankList, target + 3);
    return nullptr;
}

CError CPresetManager::onPerformBankSave(CAttrList* args) {
    const CString path(answerPath(args));
    if (path.isEmpty())
        return nullptr;
    const int32_t index = m_bankList != nullptr ? bankLine() - 2 : 0;
    if (index == -2 || index == -1) {
        CAudioInterfaceClient* client = nullptr;
        if (PresetRequest* request = beginRequest(client)) {
            request->isSaveBankToFile = true;
            request->fileName = path;
            client->requestBank(uint32_t(m_registryListenerId), uint32_t(request->id), index == -1);
        }
        return nullptr;
    }
    if (index < 0 || index >= m_sharedBanks.count())
        return nullptr;
    CMemoryWriteBuffer data;
    if (CError error = m_sharedBanks[index]->save(data))
        logDropped(std::move(error), kLineWriteFile);
    CBuffer raw;
    data.getData(raw, false);
    // Any result but 0 means the target file was not replaced, and the user is told through the
    // error event. An error from the event itself is logged, so the handler still returns none.
    if (writeBlockFile(path, raw, CAudioPresetBank::kBlockId) != 0)
        if (CError error = raiseError("error-bank-save"))
            logDropped(std::move(error), kLineWriteFile);
    return nullptr;
}

} // namespace brm
