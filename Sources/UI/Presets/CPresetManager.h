#pragma once
// CPresetManager ("ui:preset-manager"): the draggable window that manages
// presets and banks. Two templates of the editor document make it:
// "ui:win-preset-manager" (a bank list and a preset list, the plug-in's
// registry "plugin.param-registry", the local store's item "shared-banks")
// and "ui:win-preset-manager-routing" (a preset list only, the routing
// registry "plugin.param-registry-io", the global store's item
// "routing-presets", routing compatibility marked).
//
// Bank list lines: 0 "Session Bank" (the registry's programs), 1 "Factory
// ROM" (the registry's factory bank), 2 + k the shared bank k. Without a
// bank list the window works on shared bank 0. The target of a command: L =
// the bank list's selected line, B = L − 2 (0 without a bank list), R = the
// preset list's selected line, G = the group selector's group (−1 without
// one).
//
// Session and factory presets live on the audio side: the window holds only
// their full names (from onRegistryUpdate) and asks for a preset or a bank
// through the interface client; each such request is entered under a new id
// in pendingRequests before it is sent and completed by onPresetData or
// onBankData. Without an interface client nothing is sent and nothing is
// entered.
//
// Shared banks are the window's own (sharedBanks), kept in one store item
// (kind 'alst': u32 bank count, then the banks as CAudioPresetBank writes
// them). The item is outside bytes: it is read into a fresh list (the count
// checked against the bytes left, CDynListPresets::readSharedBanks) and
// swapped in only when it reads whole; a damaged item keeps the banks and
// lists shown and is logged. Every change the window makes is written back
// at once; the store announces a successful write to the bridges of every
// window on the item (this one included), which queue
// "shared-banks-update". Where no announcement follows (no "store-name", or
// a write that failed) the changing operation refreshes the lists itself,
// so the lists always index sharedBanks.
//
// Files: presets ("cpf", one 'aprs' block) and banks ("cbf", one 'abnk'
// block) are written to a temporary file beside the target, flushed and
// renamed over it; a failed save leaves the old file as it was and runs
// "error-preset-save" / "error-bank-save".
//
// Errors: the class record's entries add a line of "Sources/UI/CPresetManager"
// (the handler's declaration); the window's own operations add lines of the
// same source with the window's name.
//
// Threads: the editor's UI thread only, except the list bridge's notify
// (the saving thread), which only queues. release detaches the bridge first
// (the destructor again), so no save reaches a window going away.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CSharedBanksBridge.h"
#include "UI/Controls/CWinDrag.h"

#include <cstdint>

namespace brm {

class CApplicationData;
class CAttrList;
class CAudioPreset;
class CAudioPresetBank;
class CBuffer;
class CMemoryWriteBuffer;
class CParamGroupSelector;
class CPresetManager;
class CTextView;
class CView;

/// One request of the window to the audio side, waiting for its answer.
struct PresetRequest {
    int32_t id = 0;
    bool isSavePresetToFile = false; ///< the arriving preset is written to fileName
    bool isSaveBankToFile = false;   ///< the arriving bank is written to fileName
    bool isAddToSharedBank = false;  ///< the arriving preset goes into shared bank bankIndex
    bool isInsert = false;           ///< with isAddToSharedBank: insert at the selected line
    bool isReplace = false;          ///< with isAddToSharedBank: overwrite the selected preset
    bool isSetDefault = false;       ///< the arriving preset becomes the stored default preset
    CString fileName;                ///< full path of the target file
    int32_t bankIndex = 0;           ///< index into sharedBanks
};

/// Ties a preset manager to its store item (see CSharedBanksBridge.h).
class CPresetManagerListBridge : public CSharedBanksListBridge<CPresetManager> {};

class CPresetManager : public CWinDrag, public CAudioInterfaceRegistryListener {
public:
    static constexpr const char* kTag = "ui:preset-manager";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CPresetManager";

    CPresetManager();
    /// Detaches the bridge, ends a registration that release did not end,
    /// then frees the names, banks and outstanding requests.
    ~CPresetManager() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the 21 handlers in the order below.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CWinDrag::init, the flags, the client link, the group selector and
    /// the relays of the file dialog's answers to the "perform-" handlers.
    CError init() override;
    /// The lists and buttons, the registry listening, the store bridge, the
    /// first read of the shared banks and the first "preset-update".
    CError initChilds() override;
    /// Detaches the bridge, ends the registry listening, then the base.
    void release() override;

    // --- The 21 handlers, in the class record's order -----------------------------------
    virtual CError onBankAdd(CAttrList* args);
    virtual CError onBankCanRename();
    virtual CError onBankDelete();
    virtual CError onBankLoad();
    virtual CError onBankRename();
    virtual CError onBankSave();
    virtual CError onPerformBankLoad(CAttrList* args);
    virtual CError onPerformBankSave(CAttrList* args);
    virtual CError onPerformPresetLoad(CAttrList* args);
    virtual CError onPerformPresetSave(CAttrList* args);
    virtual CError onPresetActivate();
    virtual CError onPresetAdd(CAttrList* args);
    virtual CError onPresetCanRename();
    virtual CError onPresetDelete();
    virtual CError onPresetLoad();
    virtual CError onPresetRename();
    virtual CError onPresetReplace();
    virtual CError onPresetSave();
    virtual CError onPresetSetDefault();
    virtual CError onPresetUpdate();
    virtual CError onSharedBanksUpdate();

    // --- Registry listener ---------------------------------------------------------------
    void onRegistryAttached() override {}
    /// Takes the registry id and one list of full names, then refreshes.
    void onRegistryUpdate(bool factoryBank, const CString& registryId, const CStringPtrArray& names,
                          int32_t currentProgram) override;
    /// Completes the request with that id (ignored when unknown).
    void onPresetData(int32_t requestId, CAudioPreset& preset) override;
    /// Completes a bank-to-file request with that id (ignored when unknown).
    void onBankData(int32_t requestId, CAudioPresetBank& bank) override;

    // --- The shared banks and files ------------------------------------------------------
    /// Stores sharedBanks in the store item; `announced` (when given) tells
    /// whether the store wrote it and so will announce it.
    CError writeSharedBanks(bool* announced = nullptr);
    /// Replaces sharedBanks by the store item's banks when it reads whole,
    /// then refreshes; an empty or absent item changes nothing.
    CError readSharedBanks(bool reread);
    /// Appends the display texts of one shared bank's presets.
    void fillSharedBankPresetNames(int32_t bankIndex, CStringPtrArray& texts);
    /// Writes a serialised preset as a preset file; a failure runs
    /// "error-preset-save" (whose own error is returned).
    CError writePresetFile(const CString& fileName, CMemoryWriteBuffer& data);

    /// Writes `raw` as one compressed block `id` to `fileName` through a
    /// temporary file beside it that is renamed over it when complete; 0 or
    /// the errno value of the failure (the old file then stays).
    static int writeBlockFile(const CString& fileName, const CBuffer& raw, uint32_t id);

    // --- State ---------------------------------------------------------------------------
    const COrderedMap<int32_t, PresetRequest>& pendingRequests() const { return m_pendingRequests; }
    CTextView* bankList() const { return m_bankList; }
    CTextView* presetList() const { return m_presetList; }
    int32_t registryListenerId() const { return m_registryListenerId; }
    int32_t currentProgramIndex() const { return m_currentProgramIndex; }
    const CStringPtrArray& factoryPresetNames() const { return m_factoryPresetNames; }
    const CStringPtrArray& sessionPresetNames() const { return m_sessionPresetNames; }
    const CString& registryId() const { return m_registryId; }
    int32_t lastRequestId() const { return m_lastRequestId; }
    bool isBankRenamePending() const { return m_isBankRenamePending; }
    bool isPresetRenamePending() const { return m_isPresetRenamePending; }
    const CPtrArray<CAudioPresetBank>& sharedBanks() const { return m_sharedBanks; }
    CPtrArray<CAudioPresetBank>& sharedBanks() { return m_sharedBanks; }
    const CPresetManagerListBridge& listBridge() const { return m_listBridge; }
    CParamGroupSelector* groupSelector() const { return m_groupSelector; }
    /// The buttons, in the order of the fields: the four bank buttons, then
    /// the seven preset buttons (null where absent).
    CView* button(int32_t index) const;

private:
    // The store of the shared banks and the default preset.
    CApplicationData& store() const;
    // The client for a request: none after release, else the link's get.
    CAudioInterfaceClient* clientForRequest();
    // Logs the error with this window's trail line and deletes it.
    void logDropped(CError error, int32_t line);
    // The bank list's selected line (−1 without a bank list or selection).
    int32_t bankLine() const;
    // B of the target rule: L − 2 with a bank list, else 0.
    int32_t targetBank() const;
    // R of the target rule.
    int32_t presetLine() const;
    // G of the target rule.
    int32_t selectedGroup() const;
    // The laid-out text of a list's line (empty when out of range).
    static CString lineText(CTextView* list, int32_t line);
    // Whether the preset list shows a selectable preset.
    bool isPresetSelected() const;
    // Selects a line, scrolls it into view for a second, queues a relayout.
    static void revealLine(CTextView* list, int32_t line);
    // Writes sharedBanks after a change, then reveals a line of a list
    // (select, scroll into view for a second, relayout); refreshes the
    // lists when the store will not announce the write.
    void commitSharedBanks(CTextView* list, int32_t line);
    // Takes a new request id and enters the request; returns it.
    PresetRequest& newRequest();
    // A new request with the client to send it through, or null (nothing
    // entered) while the window is not registered or has no client.
    PresetRequest* beginRequest(CAudioInterfaceClient*& client);
    // The "add" and "replace" commands: a request for the audio side's
    // current preset, taken into the target shared bank on arrival.
    CError requestPresetForSharedBank(bool isInsert, bool isReplace);
    // The shared preset at (bank, preset) in its stored form; false when
    // either index is outside the shared banks.
    bool serialiseSharedPreset(int32_t bank, int32_t preset, CMemoryWriteBuffer& data);
    // writeSharedBanks with its error logged; refreshes the lists when the
    // store will not announce the write.
    void storeSharedBanks();
    // The store item read whole into banks (false: nothing to take; an
    // error: damaged, nothing taken).
    CError loadSharedBanksItem(bool reread, CPtrArray<CAudioPresetBank>& banks, bool& found);
    // Runs an error event's view commands on the window.
    CError raiseError(const char* event);
    // Serialises a preset (an error is logged) into `data`.
    void serialise(const CAudioPreset& preset, CMemoryWriteBuffer& data);
    // Stores a serialised preset as the item "default-preset".
    void storeDefaultPreset(CMemoryWriteBuffer& data);
    // The file dialog request of the four file commands.
    CError openDialog(int32_t mode, const CString& fileName, const char* extension, const char* description,
                      const char* eventName, const char* folderItem);

    // Fields in their documented order.
    COrderedMap<int32_t, PresetRequest> m_pendingRequests;
    CTextView* m_bankList = nullptr;
    CView* m_bankAddButton = nullptr;
    CView* m_bankDeleteButton = nullptr;
    CView* m_bankLoadButton = nullptr;
    CView* m_bankSaveButton = nullptr;
    CView* m_presetAddButton = nullptr;
    CView* m_presetDeleteButton = nullptr;
    CView* m_presetReplaceButton = nullptr;
    CView* m_presetLoadButton = nullptr;
    CView* m_presetSaveButton = nullptr;
    CView* m_presetActivateButton = nullptr;
    CView* m_presetSetDefaultButton = nullptr;
    int32_t m_registryListenerId = -1;
    int32_t m_currentProgramIndex = -1;
    CStringPtrArray m_factoryPresetNames;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isCheckRoutingCompatibility = false;
    bool m_isGlobalData = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    int32_t m_lastRequestId = -1;
    bool m_isBankRenamePending = false;
    bool m_isPresetRenamePending = false;
    CParamGroupSelector* m_groupSelector = nullptr;
    CString m_registryId;
    CTextView* m_presetList = nullptr;
    CPtrArray<CAudioPresetBank> m_sharedBanks;
    CPresetManagerListBridge m_listBridge;
    CStringPtrArray m_sessionPresetNames;
    bool m_released = false;
};

} // namespace brm
