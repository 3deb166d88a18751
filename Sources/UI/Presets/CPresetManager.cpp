// The preset manager's class record, life cycle, registry data, request
// completions, shared-bank store and file writer. The list refresh is in
// CPresetManagerRefresh.cpp, the preset commands in
// CPresetManagerCommands.cpp, the file and bank commands in
// CPresetManagerFiles.cpp.
#include "UI/Presets/CPresetManager.h"

#include "UI/Presets/CPresetManagerSites.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "UI/Lists/CDynListPresets.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Text/CTextView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace brm {

namespace {

using namespace preset_manager_sites;

} // namespace

// --- Class record ------------------------------------------------------------------------

CPresetManager::CPresetManager() = default;

// Repeats the clean-up of release() for a window that never got that far. After a normal release
// the bridge is merely detached once more, and m_released keeps the registry listener from being
// removed twice.
CPresetManager::~CPresetManager() {
    m_listBridge.attach(nullptr, nullptr);
    m_listBridge.setOwnerObject(nullptr);
    // A tree whose build failed skips release: the client must not keep a
    // listener that is going away.
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
    m_sessionPresetNames.deleteAll();
    m_sharedBanks.deleteAll();
    m_factoryPresetNames.deleteAll();
    m_pendingRequests.clear();
}

CObject* CPresetManager::create(CObjectClassRecord* record) { return createObjectOf<CPresetManager>(record); }

// The handler method and its line constant are template arguments, so every entry is a plain
// function of its own and needs no stored state. The names registered here are also the targets of
// the listenObject calls in init and initChilds, so a renamed event has to be changed in both
// places.
void CPresetManager::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    using namespace viewentries;
    using M = CPresetManager;
    addEvent(record, "bank-add", &eventWithArgs<M, &M::onBankAdd, kLineHandlerBankAdd>);
    addEvent(record, "bank-can-rename", &event<M, &M::onBankCanRename, kLineHandlerBankCanRename>);
    addEvent(record, "bank-delete", &event<M, &M::onBankDelete, kLineHandlerBankDelete>);
    addEvent(record, "bank-load", &event<M, &M::onBankLoad, kLineHandlerBankLoad>);
    addEvent(record, "bank-rename", &event<M, &M::onBankRename, kLineHandlerBankRename>);
    addEvent(record, "bank-save", &event<M, &M::onBankSave, kLineHandlerBankSave>);
    addEvent(record, "perform-bank-load", &eventWithArgs<M, &M::onPerformBankLoad, kLineHandlerPerformBankLoad>);
    addEvent(record, "perform-bank-save", &eventWithArgs<M, &M::onPerformBankSave, kLineHandlerPerformBankSave>);
    addEvent(record, "perform-preset-load", &eventWithArgs<M, &M::onPerformPresetLoad, kLineHandlerPerformPresetLoad>);
    addEvent(record, "perform-preset-save", &eventWithArgs<M, &M::onPerformPresetSave, kLineHandlerPerformPresetSave>);
    addEvent(record, "preset-activate", &event<M, &M::onPresetActivate, kLineHandlerPresetActivate>);
    addEvent(record, "preset-add", &eventWithArgs<M, &M::onPresetAdd, kLineHandlerPresetAdd>);
    addEvent(record, "preset-can-rename", &event<M, &M::onPresetCanRename, kLineHandlerPresetCanRename>);
    addEvent(record, "preset-delete", &event<M, &M::onPresetDelete, kLineHandlerPresetDelete>);
    addEvent(record, "preset-load", &event<M, &M::onPresetLoad, kLineHandlerPresetLoad>);
    addEvent(record, "preset-rename", &event<M, &M::onPresetRename, kLineHandlerPresetRename>);
    addEvent(record, "preset-replace", &event<M, &M::onPresetReplace, kLineHandlerPresetReplace>);
    addEvent(record, "preset-save", &event<M, &M::onPresetSave, kLineHandlerPresetSave>);
    addEvent(record, "preset-set-default", &event<M, &M::onPresetSetDefault, kLineHandlerPresetSetDefault>);
    addEvent(record, "preset-update", &event<M, &M::onPresetUpdate, kLineHandlerPresetUpdate>);
    addEvent(record, "shared-banks-update", &event<M, &M::onSharedBanksUpdate, kLineHandlerSharedBanksUpdate>);
}

bool CPresetManager::provideCreator() {
    return CFactoryTable::provide(kTag, &CPresetManager::create, &CPresetManager::registerEvents);
}

// --- Life cycle ----------------------------------------------------------------------------

CError CPresetManager::init() {
    if (CError error = CWinDrag::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_isCheckRoutingCompatibility = getBoolAttr(CString("is-check-routing-compatibility"));
    m_isMidSide = getBoolAttr(CString("is-mid-side"));
    m_isSidechain = getBoolAttr(CString("is-sidechain"));
    m_interfaceClient.init(this, CString("interface-client"));
    m_interfaceClient.setReportMissing(true);
    // A failed lookup clears the pointer before the error goes up, so that selectedGroup() finds
    // either a usable selector or null.
    if (CError error = findObjectByAttr(m_groupSelector, CString("group-selector"), false)) {
        m_groupSelector = nullptr;
        return makeError(std::move(error), kReportedPath, kLineInitGroupSelector, fullName(), CString::empty());
    }
    // Has to be read before initChilds, where store() first uses it to choose between the global
    // and the local data.
    m_isGlobalData = getBoolAttr(CString("is-global-data"));
    // The file dialog raises its answers on the window itself.
    listenObject(fullName(), CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(fullName(), CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(fullName(), CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(fullName(), CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

namespace {

// Gives null both when the path leads nowhere and when the object found has another type, so one
// null check covers both cases.
template <class T>
T* childAt(CObject* from, const CString& path) {
    return dynamic_cast<T*>(from->resolvePath(path));
}

// Builds a path that starts with a dot from up to three pieces: "buttons", "." and "add" give
// ".buttons.add".
CString dotted(const CString& a, const CString& b = CString::empty(), const CString& c = CString::empty()) {
    CString out(".");
    out.append(a);
    out.append(b);
    out.append(c);
    return out;
}

} // namespace

// The order matters: the list views are found first, then the buttons, then the registry and the
// store are listened to, and only then are the shared banks read and the lists filled. The closing
// onPresetUpdate() works on the views and data gathered before it.
CError CPresetManager::initChilds() {
    if (CError error = CWinDrag::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    m_bankList = childAt<CTextView>(this, dotted(getAttr(CString("bank-list-path"))));
    m_presetList = childAt<CTextView>(this, dotted(getAttr(CString("preset-list-path"))));
    // The preset list is the one view the window cannot do without. The bank list and the buttons
    // may be null, and code that uses them has to allow for that.
    if (m_presetList == nullptr)
        return makeError(nullptr, kReportedPath, kLineInitChildsNoPresetList, fullName(),
                         CString("@brmstr_CPresetManager_initChilds_NoPresetList No preset list view found."));
    // Without a bank list the window still works on one bank: targetBank() then answers 0.
    if (m_bankList != nullptr) {
        listenObject(m_bankList->fullName(), CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(m_bankList->fullName(), CString("paragraph-text-changed"), CString("bank-rename"));
    }
    listenObject(m_presetList->fullName(), CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(m_presetList->fullName(), CString("selected-paragraph-changed"), CString("preset-update"));
    listenObject(m_presetList->fullName(), CString("paragraph-text-changed"), CString("preset-rename"));

    const CString bankButtons(getAttr(CString("bank-buttons-path")));
    const CString dot(".");
    // Buttons are looked up below the path given by an attribute. One that is not found stays null
    // without an error, and button() passes that null on.
    m_bankAddButton = childAt<CView>(this, dotted(bankButtons, dot, CString("add")));
    m_bankDeleteButton = childAt<CView>(this, dotted(bankButtons, dot, CString("delete")));
    m_bankLoadButton = childAt<CView>(this, dotted(bankButtons, dot, CString("load")));
    m_bankSaveButton = childAt<CView>(this, dotted(bankButtons, dot, CString("save")));
    const CString presetButtons(getAttr(CString("preset-buttons-path")));
    m_presetAddButton = childAt<CView>(this, dotted(presetButtons, dot, CString("add")));
    m_presetDeleteButton = childAt<CView>(this, dotted(presetButtons, dot, CString("delete")));
    m_presetReplaceButton = childAt<CView>(this, dotted(presetButtons, dot, CString("replace")));
    m_presetLoadButton = childAt<CView>(this, dotted(presetButtons, dot, CString("load")));
    m_presetSaveButton = childAt<CView>(this, dotted(presetButtons, dot, CString("save")));
    m_presetActivateButton = childAt<CView>(this, dotted(presetButtons, dot, CString("activate")));
    m_presetSetDefaultButton = childAt<CView>(this, dotted(presetButtons, dot, CString("set-default")));

    const CString registry(getAttr(CString("param-registry")));
    // The client writes the listener's id straight into m_registryListenerId. With no registry
    // name or no client the id stays -1, which beginRequest() takes as "no requests" and the
    // clean-up as "nothing to remove".
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_interfaceClient.get())
            client->listenRegistry(registry, this, reinterpret_cast<uint32_t&>(m_registryListenerId));

    const CString storeName(getAttr(CString("store-name")));
    if (!storeName.isEmpty()) {
        // The owner is set before the bridge is attached, so a notice that comes as soon as it is
        // attached already has an object to go to.
        m_listBridge.setOwnerObject(this);
        m_listBridge.attach(&store(), &storeName);
    }
    // An error here is logged and not returned: a shared-bank item that cannot be read does not
    // stop the window from opening with the registry's presets.
    if (CError error = readSharedBanks(true))
        logDropped(std::move(error), kLineInitChilds);
    // readSharedBanks() refreshes the lists only if it found an item, so this call covers an empty
    // store name, a missing item and a failed read.
    if (CError error = onPresetUpdate())
        return makeError(std::move(error), kReportedPath, kLineInitChildsUpdate, fullName(), CString::empty());
    return nullptr;
}

void CPresetManager::release() {
    // First: no save may reach the window from here on (a detach waits for
    // a notify running on another thread).
    m_listBridge.attach(nullptr, nullptr);
    m_listBridge.setOwnerObject(nullptr);
    // The listener id is not reset to -1 after removal. It is m_released that stops a second
    // removal in the destructor and new requests in clientForRequest().
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
    m_released = true;
    CWinDrag::release();
}

// --- Helpers ---------------------------------------------------------------------------------

CApplicationData& CPresetManager::store() const {
    // The casts give both branches the common base type, which the conditional operator needs to
    // yield a reference.
    return m_isGlobalData ? static_cast<CApplicationData&>(CGlobalData::instance())
                          : static_cast<CApplicationData&>(CLocalData::instance());
}

// A released window gets no client even if the link could still deliver one, because its listener
// is gone and an answer would have nowhere to go.
CAudioInterfaceClient* CPresetManager::clientForRequest() {
    if (m_released)
        return nullptr;
    return m_interfaceClient.get();
}

// Ends the journey of an error that has no caller to go to, as in the registry callbacks. The
// error is wrapped with this window's name and the given line, and its owner goes out of scope
// with the method. A null error is ignored, so callers need not test first.
void CPresetManager::logDropped(CError error, int32_t line) {
    if (!error)
        return;
    CErrorPtr owned(makeError(std::move(error), kReportedPath, line, fullName(), CString::empty()));
}

// The array's order defines the index: 0 to 3 are the bank buttons and 4 to 10 the preset buttons,
// so 4 is preset add. Inserting a button in the middle shifts the later indexes. An index out of
// range gives null, just like a button that was not found.
CView* CPresetManager::button(int32_t index) const {
    CView* const buttons[] = {m_bankAddButton,    m_bankDeleteButton,     m_bankLoadButton,        m_bankSaveButton,
                              m_presetAddButton,  m_presetDeleteButton,   m_presetReplaceButton,   m_presetLoadButton,
                              m_presetSaveButton, m_presetActivateButton, m_presetSetDefaultButton};
    return index >= 0 && index < int32_t(sizeof(buttons) / sizeof(buttons[0])) ? buttons[index] : nullptr;
}

int32_t CPresetManager::bankLine() const {
    return m_bankList != nullptr ? m_bankList->wrapper()->selectedParagraph : -1;
}

int32_t CPresetManager::targetBank() const { return m_bankList != nullptr ? bankLine() - 2 : 0; }

int32_t CPresetManager::presetLine() const {
    return m_presetList != nullptr ? m_presetList->wrapper()->selectedParagraph : -1;
}

int32_t CPresetManager::selectedGroup() const {
    return m_groupSelector != nullptr ? m_groupSelector->currentIndex() : -1;
}

// Returns the paragraph's source text; a missing list gives an empty text.
CString CPresetManager::lineText(CTextView* list, int32_t line) {
    if (list == nullptr)
        return CString();
    return list->wrapper()->getParagraph(line).source;
}

// A list showing its "no items" title counts as having no selection, because that title is text in
// the view and not a preset. The text is wrapped before its paragraphs are counted.
bool CPresetManager::isPresetSelected() const {
    if (m_presetList == nullptr || m_presetList->isShowingNoItemsTitle())
        return false;
    CTextWrapper* wrapper = m_presetList->wrapper();
    wrapper->wrap();
    return wrapper->paragraphCount() > 0 && wrapper->selectedParagraph != -1;
}

// Keeps scrolling the selected line into view for one second of UI time, which leaves the queued
// relayout time to settle.
void CPresetManager::revealLine(CTextView* list, int32_t line) {
    if (list == nullptr)
        return;
    list->wrapper()->setSelectedParagraph(line);
    list->setScrollIntoViewUntil(uiTime() + 1.0);
    if (CViewArea* area = list->area())
        CViewArea::queueRelayout(area->graph(), area);
}

// Ids are counted up before use, so each request gets a fresh key. The entry is reset to its
// defaults before the id is set. The reference points into the table of pending requests: the
// caller sets its flags there, and onPresetData() or onBankData() finds them again by id.
PresetRequest& CPresetManager::newRequest() {
    ++m_lastRequestId;
    PresetRequest& request = m_pendingRequests.getOrAdd(m_lastRequestId)->value;
    request = PresetRequest{};
    request.id = m_lastRequestId;
    return request;
}

// The request is entered only once a listener and a client are known to exist, so the table does
// not collect entries that nobody could answer. A null result means nothing was started, and
// client should then not be used.
PresetRequest* CPresetManager::beginRequest(CAudioInterfaceClient*& client) {
    if (m_registryListenerId == -1)
        return nullptr;
    client = clientForRequest();
    if (client == nullptr)
        return nullptr;
    return &newRequest();
}

// Checks both indexes against the banks as they are now. A false result leaves data untouched;
// negative indexes from targetBank() or presetLine() end here as well.
bool CPresetManager::serialiseSharedPreset(int32_t bank, int32_t preset, CMemoryWriteBuffer& data) {
    if (bank < 0 || preset < 0 || bank >= m_sharedBanks.count() || preset >= m_sharedBanks[bank]->count())
        return false;
    serialise(*m_sharedBanks[bank]->preset(preset), data);
    return true;
}

// announced stays false if the store name is empty, if encoding fails or if the store reports that
// nothing was saved. In those cases no notice can be counted on, so the lists are refreshed
// directly, even after an error.
void CPresetManager::storeSharedBanks() {
    bool announced = false;
    if (CError error = writeSharedBanks(&announced))
        logDropped(std::move(error), kLineWriteSharedBanks);
    // The lists index sharedBanks: without the store's notice they follow
    // here and now.
    if (!announced)
        if (CError error = onPresetUpdate())
            logDropped(std::move(error), kLineWriteSharedBanks);
}

// Tells the window's own event handlers about a failure by running the event with an empty
// attribute list. The error returned is about running the event, not about the failure being
// reported.
CError CPresetManager::raiseError(const char* event) {
    CAttrList none;
    if (CError error = runCommand(CString(event), &none))
        return makeError(std::move(error), kReportedPath, kLineErrorEvent, fullName(), CString::empty());
    return nullptr;
}

void CPresetManager::serialise(const CAudioPreset& preset, CMemoryWriteBuffer& data) {
    if (CError error = preset.save(data))
        logDropped(std::move(error), kLineOnPresetData);
}

void CPresetManager::storeDefaultPreset(CMemoryWriteBuffer& data) {
    CBuffer block;
    data.getData(block, false);
    store().save(CString("default-preset"), block, this, CApplicationData::kKindPreset);
}

// --- Registry data -----------------------------------------------------------------------------

void CPresetManager::onRegistryUpdate(bool factoryBank, const CString& registryId, const CStringPtrArray& names,
                                      int32_t currentProgram) {
    // The id is kept for both kinds of bank, since onPresetData() builds the names of new presets
    // from it.
    m_registryId = registryId;
    // A factory update leaves the current program index alone; only the session bank's update
    // carries one to keep.
    if (factoryBank) {
        m_factoryPresetNames.assign(names);
    } else {
        m_sessionPresetNames.assign(names);
        m_currentProgramIndex = currentProgram;
    }
    if (CError error = onPresetUpdate())
        logDropped(std::move(error), kLineOnRegistryUpdate);
}

// Completes a request made earlier, using the flags stored under its id. An unknown id is ignored,
// and a known one is erased at once, so a second answer with the same id does nothing.
void CPresetManager::onPresetData(int32_t requestId, CAudioPreset& preset) {
    auto* node = m_pendingRequests.find(requestId);
    if (node == nullptr)
        return;
    // Copied because erasing the node ends the life of the stored request, which is still needed
    // below.
    const PresetRequest request = node->value;
    m_pendingRequests.erase(node);

    // Requests that do not go to a shared bank end in this branch. Saving to a file takes
    // precedence over setting the default, and with neither flag set the data is discarded.
    if (!request.isAddToSharedBank) {
        CMemoryWriteBuffer data;
        serialise(preset, data);
        if (request.isSavePresetToFile) {
            if (CError error = writePresetFile(request.fileName, data))
                logDropped(std::move(error), kLineOnPresetData);
        } else if (request.isSetDefault) {
            storeDefaultPreset(data);
        }
        return;
    }

    // The bank may have gone while the request waited (deleted here or by
    // another instance): the preset is dropped.
    if (request.bankIndex < 0 || request.bankIndex >= m_sharedBanks.count()) {
        logDropped(makeError(nullptr, kReportedPath, kLineOnPresetData, CString::empty(),
                             CString("@brmstr_CPresetManager_onPresetData_NoBank The shared bank %1 no longer "
                                     "exists; the preset is dropped."),
                             CString(std::to_string(request.bankIndex).c_str())),
                   kLineOnPresetData);
        return;
    }
    CAudioPresetBank* bank = m_sharedBanks[request.bankIndex];
    const int32_t line = presetLine();
    const int32_t count = bank->count();
    const bool lineInBank = line >= 0 && line < count;
    CAudioPreset* target = nullptr;
    int32_t targetLine = -1;
    CString name;
    if (request.isReplace) {
        if (!lineInBank) {
            logDropped(makeError(nullptr, kReportedPath, kLineOnPresetData, CString::empty(),
                                 CString("@brmstr_CPresetManager_onPresetData_NoLine The preset to replace (line "
                                         "%1) is not in the bank; the preset is dropped."),
                                 CString(std::to_string(line).c_str())),
                       kLineOnPresetData);
            return;
        }
        // The old name is copied before assign() overwrites the preset, so that the replaced
        // preset keeps its name. An empty name ends the replacement with the bank and the store
        // unchanged.
        target = bank->preset(line);
        targetLine = line;
        name = target->name();
        if (name.isEmpty())
            return;
    } else {
        if (request.isInsert && lineInBank) {
            target = bank->insertNewPreset(line);
            targetLine = line;
        } else {
            target = bank->addNewPreset();
            // The count is read again because the preset was just added: three presets become four
            // and the new line is 3. The earlier count would be one short.
            targetLine = bank->count() - 1;
        }
        name = m_registryId;
        name.append(CString(":"));
        name.append(getAttr(CString("defpresetname")));
    }
    // The name is set after the assignment, so the name chosen above wins over one that came with
    // the data.
    target->assign(preset);
    target->setName(name);
    // Only a new preset, which has a made-up name, is marked for renaming; a replaced one kept its
    // own.
    if (!request.isReplace)
        m_isPresetRenamePending = true;
    commitSharedBanks(m_presetList, targetLine);
}

// Follows the same find, copy and erase steps as onPresetData(), but a bank has a single use here,
// saving to a file. Any other request is consumed without effect.
void CPresetManager::onBankData(int32_t requestId, CAudioPresetBank& bank) {
    auto* node = m_pendingRequests.find(requestId);
    if (node == nullptr)
        return;
    const PresetRequest request = node->value;
    m_pendingRequests.erase(node);
    if (!request.isSaveBankToFile)
        return;
    CMemoryWriteBuffer data;
    if (CError error = bank.save(data))
        logDropped(std::move(error), kLineOnBankData);
    CBuffer raw;
    data.getData(raw, false);
    const int code = writeBlockFile(request.fileName, raw, CAudioPresetBank::kBlockId);
    // The code goes to the debug log, while the user interface hears of the failure through an
    // event.
    if (code != 0) {
        debugLog(CString(("Bank file not written, error " + std::to_string(code)).c_str()));
        if (CError error = raiseError("error-bank-save"))
            logDropped(std::move(error), kLineOnBankData);
    }
}

// --- The shared-bank store ---------------------------------------------------------------------

CError CPresetManager::writeSharedBanks(bool* announced) {
    // Cleared first, so every early return below reports that no notice was sent.
    if (announced)
        *announced = false;
    const CString name(getAttr(CString("store-name")));
    if (name.isEmpty())
        return nullptr;
    CMemoryWriteBuffer data;
    // The item is the number of banks followed by the banks in list order. It is encoded
    // completely before the store is touched, so a bank that fails to save leaves the stored item
    // as it was. Since the count is written even when it is 0, an emptied list is still an item
    // with content and differs from a missing one.
    if (CError error = data.writeUInt32(uint32_t(m_sharedBanks.count())))
        return makeError(std::move(error), kReportedPath, kLineWriteSharedBanks, fullName(), CString::empty());
    for (int32_t b = 0; b < m_sharedBanks.count(); ++b)
        if (CError error = m_sharedBanks[b]->save(data))
            return makeError(std::move(error), kReportedPath, kLineWriteSharedBanks, fullName(), CString::empty());
    CBuffer block;
    data.getData(block, false);
    const bool written = store().save(name, block, this, CApplicationData::kKindPresetList);
    if (announced)
        *announced = written;
    return nullptr;
}

CError CPresetManager::loadSharedBanksItem(bool reread, CPtrArray<CAudioPresetBank>& banks, bool& found) {
    found = false;
    const CString name(getAttr(CString("store-name")));
    if (name.isEmpty())
        return nullptr;
    CBuffer block;
    store().load(name, block, CApplicationData::kKindPresetList, reread);
    // No data is not an error: found stays false and readSharedBanks() keeps the banks it has.
    if (block.size() == 0)
        return nullptr;
    // The reader takes a signed 32-bit length, and a larger size would turn negative in the cast
    // below.
    if (block.size() > uint32_t(INT32_MAX))
        return makeError(nullptr, kReportedPath, kLineReadSharedBanks, fullName(),
                         CString("@brmstr_CPresetManager_readSharedBanks_TooLarge The shared banks item is too "
                                 "large."));
    if (CError error = CDynListPresets::readSharedBanks(block.data(), int32_t(block.size()), banks, fullName()))
        return makeError(std::move(error), kReportedPath, kLineReadSharedBanks, fullName(), CString::empty());
    found = true;
    return nullptr;
}

CError CPresetManager::readSharedBanks(bool reread) {
    // The item is read into a separate array first, and the window's banks are deleted only after
    // it was read in full.
    CPtrArray<CAudioPresetBank> banks;
    bool found = false;
    if (CError error = loadSharedBanksItem(reread, banks, found))
        return error; // the banks and lists shown stay
    if (!found)
        return nullptr;
    m_sharedBanks.deleteAll();
    for (int32_t b = 0; b < banks.count(); ++b)
        m_sharedBanks.add(banks[b]);
    // Both arrays hold the same pointers at this point. Emptying the local one leaves a single
    // owner.
    banks.setCount(0); // the banks now belong to the window
    if (CError error = onPresetUpdate())
        return makeError(std::move(error), kReportedPath, kLineReadSharedBanksUpdate, fullName(), CString::empty());
    return nullptr;
}

// Errors are logged here and the event still succeeds, so the banks on display stay in use.
CError CPresetManager::onSharedBanksUpdate() {
    // The store may answer from the copy it holds.
    if (CError error = readSharedBanks(false))
        logDropped(std::move(error), kLineSharedBanksUpdate);
    return nullptr;
}

// --- Files -----------------------------------------------------------------------------------

int CPresetManager::writeBlockFile(const CString& fileName, const CBuffer& raw, uint32_t id) {
    // The whole block is built in memory first, so nothing touches the disk
    // unless it can be encoded.
    CMemoryWriteBuffer encoded;
    // The error is dropped because this function reports plain error numbers; a block that cannot
    // be encoded becomes EINVAL.
    if (CError error = encoded.writeCompressedData(raw, id)) {
        error.drop();
        return EINVAL;
    }
    CBuffer bytes;
    encoded.getData(bytes, false);
    const std::string finalPath = CFileReader::systemPath(fileName);
    // An empty path or one ending in a slash names no file, so it is refused before anything is
    // opened.
    if (finalPath.empty() || finalPath.back() == '/')
        return EISDIR;
    // For "/a/b.x" the folder is "/a/", the base "b.x" and, in process 7, the temporary name
    // "/a/.b.x.7.tmp". Without a slash the folder is ".", used only for the final folder sync.
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : finalPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // A hidden name of this process beside the target, so the rename stays
    // within one file system.
    const std::string tempPath = (slash == std::string::npos ? std::string() : folder) + "." + base + "." +
                                 std::to_string(platform::currentProcessId()) + ".tmp";
    platform::File file;
    int code = file.open(tempPath.c_str(), platform::FileMode::Write);
    if (code != 0)
        return code;
    size_t done = 0;
    code = file.write(bytes.data(), bytes.size(), done);
    // A short write without an error code counts as a full disk, so a truncated file is not
    // renamed over the target.
    if (code == 0 && done != bytes.size())
        code = ENOSPC;
    // The data is flushed before the rename; otherwise a crash could leave the final name pointing
    // at incomplete content.
    if (code == 0)
        code = file.sync();
    // The file is closed even after a failure, and the close error counts only if nothing failed
    // before it, so the first cause is the one reported.
    const int closeCode = file.close();
    if (code == 0)
        code = closeCode;
    if (code == 0)
        code = platform::renameFile(tempPath.c_str(), finalPath.c_str());
    // The target keeps its old content on each failure up to here; only the temporary file is
    // removed.
    if (code != 0) {
        platform::removeFile(tempPath.c_str());
        return code;
    }
    // Makes the rename itself durable. Its result is not used, as the new file is already in
    // place.
    platform::syncFolder(folder.c_str());
    return 0;
}

// A failed write is logged and raised as an event, and then counts as handled: the method returns
// an error only if running that event fails.
CError CPresetManager::writePresetFile(const CString& fileName, CMemoryWriteBuffer& data) {
    CBuffer raw;
    data.getData(raw, false);
    const int code = writeBlockFile(fileName, raw, CApplicationData::kKindPreset);
    if (code == 0)
        return nullptr;
    debugLog(CString(("Preset file not written, error " + std::to_string(code)).c_str()));
    if (CError error = raiseError("error-preset-save"))
        return makeError(std::move(error), kReportedPath, kLineWritePresetFile, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
