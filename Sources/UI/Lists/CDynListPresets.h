#pragma once
// "ui:dynlist-presets": the dynamic list behind the editor's quick preset
// menus. It lists the programs and factory presets of one parameter
// registry of the audio side ("param-registry", reached through the
// interface client named by "interface-client"), and the preset banks that
// every instance in the process shares through an application-data item
// ("store-name", kind 'alst', in the global store with "is-global-data",
// else in the local one). A choice arrives as "activate-preset" ("list-id",
// "index") and goes to the audio side as a request.
//
// Lists with "is-show-banks":
//   0      "Session Bank", "Factory ROM", then each shared bank's name; item
//          i opens list i + 1;
//   1      the session programs (the current one marked);
//   2      the factory presets;
//   3 + b  the presets of shared bank b;
//   other  one unavailable item "Invalid list identifier <id>".
// Without banks, list 0 holds the presets of shared bank 0 and nothing opens
// a sub-list. Names show the part after the first ":". With
// "is-check-routing-compatibility", a shared preset whose routing the
// registry would refuse ("is-mid-side", "is-sidechain" say what is
// available) shows as "(n/a) " + name and is unavailable.
//
// The stored item: a u32 bank count, then the banks as CAudioPresetBank
// reads them. It is a file in the user's folder, so it is read as outside
// bytes: into a fresh list, with the bank count checked against the bytes
// left (a bank takes at least 8), and swapped in only when every bank reads
// whole. A damaged item keeps the banks shown and the error is logged; an
// empty or absent item keeps them silently.
//
// Threads: the list lives on the editor's UI thread. The store bridge's
// notify runs on whatever thread saved the item; it reads its holder under
// its own lock and only queues "shared-banks-update" through the editor's
// event bridge. release (and the destructor) detach the bridge and clear its
// holder first, and a detach waits for a running notify, so a save racing
// an editor close never reaches a freed list.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CBridge.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "Platform/CriticalSection.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CSharedBanksBridge.h"

#include <cstdint>

namespace brm {

class CAudioPresetBank;
class CDynListPresets;

/// Ties a preset list to its store item (see CSharedBanksBridge.h).
class CDynListPresetsListBridge : public CSharedBanksListBridge<CDynListPresets> {
public:
    /// Sets the list that hears of saves (null: none), under the lock.
    void setOwnerList(CDynListPresets* list) { setOwnerObject(list); }
};

class CDynListPresets : public CDynListObject, public CAudioInterfaceRegistryListener {
public:
    static constexpr const char* kTag = "ui:dynlist-presets";

    CDynListPresets();
    /// Detaches the bridge, ends a registration that release did not end,
    /// then frees banks and names.
    ~CDynListPresets() override;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged", then "activate-preset" and
    /// "shared-banks-update".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The object core's init, the interface-client link (not resolved) and
    /// the five flags.
    CError init() override;
    /// Listens to "param-registry" (when named and a client is found),
    /// attaches the store bridge (when "store-name" is named) and loads the
    /// shared banks; a failing load is logged.
    CError initChilds() override;
    /// Detaches the bridge, removes the registry listener, then the object
    /// core's release.
    void release() override;

    /// "activate-preset": sends the request for the chosen item; never an
    /// error.
    virtual CError onActivatePreset(CAttrList* args);
    /// "shared-banks-update": loads the shared banks again from what the
    /// store holds; a failure is logged; never an error.
    virtual CError onSharedBanksUpdate(CAttrList* args);

    int32_t getMarkedItem(int32_t listId) override;
    int32_t getSubList(int32_t listId, int32_t item) override;
    void fillItems(int32_t listId, CStringPtrArray& texts) override;

    void onRegistryAttached() override {}
    void onRegistryUpdate(bool factoryBank, const CString& registryId, const CStringPtrArray& names,
                          int32_t currentProgram) override;

    /// Reads the store item into the shared banks (see the file comment);
    /// `reload` makes the store read its file again first.
    CError loadSharedBanks(bool reload);
    /// The reader of the stored bytes: fills `banks` (which it empties
    /// first) with every bank of the item, or fails and leaves it empty.
    /// `context` names the list in error lines.
    static CError readSharedBanks(const uint8_t* data, int32_t size, CPtrArray<CAudioPresetBank>& banks,
                                  const CString& context);

    // --- State -------------------------------------------------------------------
    int32_t registryListenerId() const { return m_registryListenerId; }
    int32_t currentSessionProgram() const { return m_currentSessionProgram; }
    const CPtrArray<CAudioPresetBank>& sharedBanks() const { return m_sharedBanks; }
    const CDynListPresetsListBridge& storeBridge() const { return m_storeBridge; }

private:
    template <CError (CDynListPresets::*Handler)(CAttrList*), int32_t Line>
    static CError entry(CObject* object, CAttrList* args);

    // Appends the presets of one shared bank (flags refused routing).
    void fillBank(int32_t listId, int32_t bank, CStringPtrArray& texts);
    // The client for a request: none after release, else the guarded get.
    CAudioInterfaceClient* clientForRequest();

    int32_t m_registryListenerId = -1;
    int32_t m_currentSessionProgram = -1;
    CStringPtrArray m_factoryNames;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_checkRouting = false;
    bool m_globalData = false;
    bool m_midSide = false;
    bool m_sidechain = false;
    bool m_showBanks = false;
    CStringPtrArray m_sessionNames;
    CPtrArray<CAudioPresetBank> m_sharedBanks;
    CDynListPresetsListBridge m_storeBridge;
    bool m_released = false;
};

} // namespace brm
