#pragma once
// A parameter registry ("audio:param-registry"): the owner of one subtree of
// an instance's parameters, every parameter whose full name begins with its
// hierarchy prefix.
//
// For those parameters it keeps presets and banks, the host's programs (a
// master registry's session bank), the activation of presets and banks from
// the editor or the host, the serialisation of the live state, a comparison
// (A/B) state with its own undo history, the master reset, list presets
// selected by an enumerating parameter (enumerated registries), and the tie
// to the undo history owner ("param-undo").
//
// Attributes (read once by init): "hierarchy", "def-name-prefix",
// "def-name-remap" (pairs "old=new" separated by spaces), "is-master",
// "is-enumerated", "is-element-enum", "id" (prefix of every preset name, then
// ':'), "param-collector" (required), "preset-naming" (first word of undo
// labels), "param-undo", "preset-name-param", "group-names-param", "file"
// (master: the factory bank file or resource) and "store-name" (enumerated:
// an "alst" item of the local store, or of the global store after a leading
// '/').
//
// Every change of many parameters is gathered in one change list handed to
// the collector once, and records at most one undo entry. Applying a preset
// reads every item it will write into scratch storages first: a damaged item
// changes nothing at all.
//
// Bridges attached to the registry (CBridgeBase, key: the registry's
// address, attach argument the registry) hear of program changes through a
// CAudioParamRegistryRecord.
//
// Locks, in this order: the collector's instance lock (taken first by every
// operation, so program calls, the name bridge and an enumerating
// parameter's update share one order), presetLock, paramLock, the collector
// lock, pendingLock, then a parameter's link lock or its own lock;
// presetLock before the undo owner's lock. A parameter whose "param-registry"
// names a registry that holds it is never bound to that registry, so
// onEnumParamUpdate never re-enters its own registry.
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/CriticalSection.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamNotifyScope;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamUndoHistory;
class CInputStream;
class COutputStream;
class CParamChangeList;
struct CAudioParamUpdate;
struct CAudioParamUpdateContext;

class CAudioParamRegistry;

/// What the registry tells its bridges: sender is the source of the change,
/// key the registry's address; the change set the change was recorded in, or
/// none.
struct CAudioParamRegistryRecord : CBridgeRecord {
    CAudioParamRegistry* registry = nullptr;
    CAudioParamUndoData* changeSet = nullptr;
};

/// The bridge on the preset-name parameter: a name typed into it (group 0,
/// from another source than the registry) renames the current program.
class CAudioParamRegistryNameBridge : public COwnedBridge<CAudioParamRegistry> {
public:
    ~CAudioParamRegistryNameBridge() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord* record) override;
};

class CAudioParamRegistry : public CObject, public CBridgeBase, public CAudioParamRegistryHooks {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:param-registry";

    /// A name pair of "def-name-prefix" and "def-name-remap".
    struct RemapPair {
        CString oldName;
        CString newName;
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
    };

    CAudioParamRegistry();
    ~CAudioParamRegistry() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// Installs the creator of the factory tag; start-up calls it.
    static bool provideFactory();

    // --- Life cycle ----------------------------------------------------------------

    /// Reads the attributes, builds the banks (master) or the list bank
    /// (enumerated). Fails on a bad "def-name-remap", a missing collector or
    /// an unreadable list item.
    CError init() override;
    /// Attaches the name bridge and joins the collector's registries.
    CError initChilds() override;
    /// Unlinks the preset-name parameter, detaches the name bridge and
    /// leaves the collector.
    void release() override;

    // --- Collector hooks -----------------------------------------------------------

    const CString& hierarchyPrefix() const override { return m_hierarchy; }
    bool isEnumerated() const override { return m_isEnumerated; }
    const CString& registryObjectName() const override;
    const CString& registryPath() const override { return fullName(); }
    /// Queues a parameter whose name is longer than the prefix and starts
    /// with it.
    bool claimParam(const CString& name, CAudioParam* param) override;
    /// Whether a name under the prefix leads, through the remap pairs, to a
    /// parameter definition of the shared tree.
    bool definesParam(const CString& name) override;
    /// Applies the list preset the enumerating values select (enumerated
    /// registries with a list bank only).
    void onEnumParamUpdate(const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) override;
    /// Master: applies session preset 0 to every storable and persistent
    /// parameter, then once more to the listed ones only.
    void onBindingComplete() override;

    // --- Parameters and presets ----------------------------------------------------

    /// Moves pending registrations into the parameter map.
    void flushPendingParams();
    /// Applies a preset's items (see the head of the file); `group`,
    /// `element` -1: all. Persistent parameters are written only with
    /// `withPersistent`.
    CError applyPreset(const CAudioPreset& preset, bool onlyListed, bool withPersistent,
                       const CAudioParamUpdateContext& context, int32_t group, int32_t element, bool replace);
    /// Loads each item of `preset` into the default storage of the defined
    /// storable parameter it names; a damaged item changes nothing at all.
    CError loadPresetDefaults(const CAudioPreset& preset);
    /// Resets every defined storable parameter to its defaults.
    void resetParams(const CAudioParamUpdateContext& context, int32_t group, int32_t element, bool replace);

    /// Writes one preset record: a factory preset, a session preset (index
    /// -1: the current program, refreshed first) or, for other registries,
    /// the live state.
    CError acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& out);
    /// Writes one bank record (master only).
    CError acquireBank(bool fromFactory, COutputStream& out);

    /// Activates one preset record (the editor, a host program chunk).
    /// `group` all bits set: the whole registry.
    CError activatePreset(CInputStream& stream, uint32_t withPersistent, uint32_t group);
    /// Activates one bank record (a host bank chunk; master only).
    CError activateBank(CInputStream& stream, uint32_t withPersistent);
    /// Activates a bank read already; `program` (when 0 or more and below
    /// the programs the bank and the session hold) becomes the current
    /// program before its values are applied, else the current one stays.
    CError activateBank(const CAudioPresetBank& bank, uint32_t withPersistent, int32_t program);
    /// Master only: the items of one preset record become the defaults of
    /// the parameters they name (each limited to its range), so that a
    /// master reset returns to them. Current values, the program name and
    /// the undo history stay; other parameters keep their defaults. A record
    /// that does not read is dropped without a word.
    void activatePresetData(CInputStream& stream);
    /// Every defined storable parameter back to its defaults, one undo entry
    /// "Master reset" (master only).
    void masterReset();

    /// The comparison state: the live state into the other slot, or an
    /// exchange of the two with their undo histories.
    void updateShadowPreset();
    void exchangeShadowPreset();

    /// Whether a routing preset fits a set-up without mid/side pairs or
    /// side-chain (when those are not allowed).
    static bool isRoutingPresetAllowed(const CAudioPreset& preset, bool allowMidSide, bool allowSidechain);
    /// Tests one routing item: mode 0 "ms-pairs", 1 "sidechain", 2
    /// "sidechain-mute". Damaged bytes give false.
    static bool testRoutingItem(const CBuffer& bytes, int32_t mode);
    /// Reads a list item: u32 version, then (version above 0) one bank
    /// record into a new bank returned in `bank` (null for version 0 or
    /// below, or empty bytes).
    static CError readPresetList(const CBuffer& bytes, CAudioPresetBank*& bank);

    // --- Programs (master registries; others do nothing) ----------------------------

    int32_t getProgramCount();
    int32_t getCurrentProgram();
    void setCurrentProgram(int32_t index, void* source);
    CString getProgramName();
    CString getProgramNameIndexed(int32_t index);
    /// What setProgramName changes.
    struct ProgramNameChange {
        /// Push an undo state of its own for the name parameter's change
        /// (when no change set is given and the registry keeps undo).
        bool recordUndo = false;
        /// Rename the current program (master registries only).
        bool renameCurrent = false;
        /// Write the display name into the preset-name parameter.
        bool updateNameParam = false;
    };
    /// Renames the current program and/or writes the display name into the
    /// preset-name parameter at (group, element 0). Takes the instance lock
    /// and presetLock itself: a caller never holds presetLock alone.
    void setProgramName(const CString& fullName, ProgramNameChange change, void* source, CAudioParamUndoData* changeSet,
                        int32_t group);
    void renamePreset(int32_t index, const CString& name, void* source);
    void activateRomPreset(int32_t index);
    void acquireRegistryInfo(bool factory, CStringPtrArray& names, int32_t& current);

    // --- Fields ------------------------------------------------------------------

    const CString& id() const { return m_id; }
    const CString& defNamePrefix() const { return m_defNamePrefix; }
    const CPtrArray<RemapPair>& remapEntries() const { return m_remapEntries; }
    bool isMaster() const { return m_isMaster; }
    bool isElementEnum() const { return m_isElementEnum; }
    CAudioParamCollector* collector() const { return m_collector; }
    CAudioParamUndo* undo() const { return m_undo; }
    CAudioParam* presetNameParam() const { return m_presetNameParam; }
    CAudioParam* groupNamesParam() const { return m_groupNamesParam; }
    /// The banks; read under presetLock.
    const CAudioPresetBank* factoryBank() const { return m_factoryBank; }
    const CAudioPresetBank* sessionBank() const { return m_sessionBank.get(); }
    const CAudioPresetBank* listBank() const { return m_listBank.get(); }
    const CAudioPreset* shadowPreset() const { return m_shadowPreset.get(); }
    const CAudioParamUndoHistory* shadowHistory() const { return m_shadowHistory.get(); }
    int32_t programHistoryCount() const { return m_programHistories.count(); }
    const CAudioParamUndoHistory* programHistory(int32_t i) const { return m_programHistories[i]; }
    /// Members by key (under paramLock).
    int32_t paramCount();
    CAudioParam* findParam(const CString& key);

protected:
    /// Hands a change list to the collector (a seam for tests).
    virtual void submitChangeList(CParamChangeList*& list);

private:
    friend class CAudioParamRegistryNameBridge;

    // submitChangeList for a list held in a unique_ptr, which then holds
    // what the collector gave back (the kept list, or none).
    void submitOwnedList(std::unique_ptr<CParamChangeList>& list);

    struct Pending {
        CAudioParam* param;
        const CString* name;
    };
    using ParamMap = COrderedMap<CString, CAudioParam*>;

    // Holds the collector's instance lock (when there is a collector).
    class InstanceLock;

    bool resolveDefinition(CAudioParam& param, CAudioParamNotifyScope& scope, const CAudioParamUpdateContext& context);
    // The member a preset item names, its collector entry made when it has
    // none yet; paramLock held.
    CAudioParam* itemParam(const CString& key);
    // Whether a defined parameter is written by a preset.
    static bool isSelected(const CAudioParam& param, bool withPersistent);
    void storeItems(CAudioPreset& preset, bool takeName, int32_t group, bool forBank);
    // The undo label of an activation ("" + " activate" or with the group).
    CString activationLabel(uint32_t group);
    // Tells the bridges; presetLock held.
    void notifyRegistryBridges(void* source, CAudioParamUndoData* changeSet);
    // Resizes programHistories to the session count.
    void resizeHistories();
    // Steps of init: the name prefix and remaps; under presetLock, a
    // master's factory and session banks or an enumerated registry's stored
    // list.
    CError readNameRemaps();
    void setUpMasterBanks();
    CError loadStoredList();
    void onNameParamChange(void* sender, const CAudioParamUpdate& update);

    CString m_hierarchy;
    CString m_defNamePrefix;
    CPtrArray<RemapPair> m_remapEntries;
    bool m_isEnumerated = false;
    bool m_isElementEnum = false;
    bool m_isMaster = false;
    CString m_id;
    CAudioParamCollector* m_collector = nullptr;
    CString m_presetNaming;
    CAudioParamUndo* m_undo = nullptr;
    // The factory bank: the process-wide bank decoded from an embedded
    // resource (shared by every master registry of that resource, read
    // only), else m_ownFactoryBank.
    const CAudioPresetBank* m_factoryBank = nullptr;
    // A factory bank read from a file, or the empty one.
    std::unique_ptr<CAudioPresetBank> m_ownFactoryBank;
    platform::CriticalSection m_presetLock;
    std::unique_ptr<CAudioPresetBank> m_sessionBank;
    std::unique_ptr<CAudioPreset> m_shadowPreset;
    std::unique_ptr<CAudioParamUndoHistory> m_shadowHistory;
    int32_t m_currentProgram = 0;
    CAudioParam* m_presetNameParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParamRegistryNameBridge m_nameBridge;
    platform::CriticalSection m_paramLock;
    ParamMap m_paramMap;
    CPtrArray<CAudioParamUndoHistory> m_programHistories;
    platform::CriticalSection m_pendingLock;
    CArray<Pending, 3> m_pending;
    std::unique_ptr<CAudioPresetBank> m_listBank;
};

/// A deep copy of an undo history (entries, records, edited-element sets,
/// position); none for none.
std::unique_ptr<CAudioParamUndoHistory> copyUndoHistory(const CAudioParamUndoHistory* history);

} // namespace brm
