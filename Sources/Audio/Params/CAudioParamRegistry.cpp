/*
 * Ties the parameters whose names start with one hierarchy prefix to presets, and moves their
 * values both ways. A master holds a read-only factory bank and a session bank whose presets are
 * its programs; an enumerated registry holds a stored list from which a parameter's value picks a
 * preset. Applying a preset checks the blocks, writes them, resets the selected members it does
 * not name and hands the changes over in one list. Where locks nest, the order is collector
 * instance lock, preset lock, parameter lock, pending lock; methods call each other with them
 * held, so the owning thread must be able to enter again.
 */
#include "Audio/Params/CAudioParamRegistry.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CParamChangeList.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brm {

namespace {

// Factory banks decoded from embedded resources. Decoding is a function of
// the resource's bytes alone, so each distinct resource is decoded once per
// process, named "Factory ROM", and every master registry reads that one
// bank (it is never written after it is published, so readers need no
// lock); an entry is found by the bytes themselves (a resource registered
// anew under the same name with other bytes gets its own entry) and stays
// until the library is unloaded. A name that is no embedded resource (a
// file) is read by each registry into a bank of its own. The lock is a
// leaf: nothing else is taken under it. Set-up threads only (never the
// audio thread).
struct SharedFactoryBank {
    std::vector<uint8_t> bytes;
    std::unique_ptr<CAudioPresetBank> bank; // null: the bytes do not decode
};
struct SharedFactoryBanks {
    platform::CriticalSection lock;
    // Entries never move once added: registries keep pointers to the banks.
    std::vector<std::unique_ptr<SharedFactoryBank>> entries;
};

// The shared bank decoded from the embedded resource `file`; null when the
// bytes do not decode. `isResource` is false (and the result null) when
// `file` names no embedded resource.
const CAudioPresetBank* sharedFactoryBank(const CString& file, bool& isResource) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    isResource = CResourceReader::findResource(file, data, size);
    if (!isResource)
        return nullptr;
    static SharedFactoryBanks shared;
    // Held over the decoding as well as the search, so two registries asking for the same bytes at
    // once end with one entry: the second waits, then finds what the first added.
    platform::CriticalSectionLock guard(shared.lock);
    for (const auto& entry : shared.entries) {
        // Sizes are compared first, so memcmp stays inside both blocks. A size of 0 matches
        // without calling memcmp, which may not be given the null pointer an empty vector can
        // return.
        if (entry->bytes.size() == size && (size == 0 || std::memcmp(entry->bytes.data(), data, size) == 0))
            return entry->bank.get();
    }
    auto entry = std::make_unique<SharedFactoryBank>();
    entry->bytes.assign(data, data + size);
    auto decoded = std::make_unique<CAudioPresetBank>();
    // A failed decode still adds its entry below, with a null bank, so the next registry that
    // brings the same bytes gets null from the search instead of decoding them again.
    if (CError error = decoded->loadFile(file)) {
        error.drop();
    } else {
        // Named while the bank is still local to this call. Once the entry is added other
        // registries read it without the lock, so nothing may be written to it later.
        decoded->setName(CString("Factory ROM"));
        entry->bank = std::move(decoded);
    }
    shared.entries.push_back(std::move(entry));
    return shared.entries.back()->bank.get();
}

using platform::CriticalSectionLock;

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamRegistry";

// Error sites of this file.
constexpr int32_t kLineInit = 212;
constexpr int32_t kLineInvalidRemap = 247;
constexpr int32_t kLineCollector = 262;
constexpr int32_t kLineListVersion = 331;
constexpr int32_t kLineListBank = 340;
constexpr int32_t kLineInitChilds = 361;
constexpr int32_t kLineApplyItem = 512;
constexpr int32_t kLineAcquireIndex = 690;
constexpr int32_t kLineAcquireNonMaster = 731;
constexpr int32_t kLineAcquireWrite = 744;
constexpr int32_t kLineActivateRead = 802;
constexpr int32_t kLineIncompatiblePreset = 811;
constexpr int32_t kLineActivateApply = 838;
constexpr int32_t kLineBankRead = 871;
constexpr int32_t kLineIncompatibleBank = 884;

const char* const kMsgInvalidRemap =
    "@brmstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.";
const char* const kMsgIndexError =
    "@brmstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.";
const char* const kMsgNonMaster = "@brmstr_CAudioParamRegistry_acquirePreset_NonMasterRegistry Acquiring bank in a "
                                  "non-master registry is an error.";
const char* const kMsgIncompatiblePreset =
    "@brmstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.";
const char* const kMsgIncompatibleBank = "@brmstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.";

// The group argument of activatePreset that stands for the whole registry. activatePreset turns it
// into -1, the value applyPreset, storeItems and the parameters take for all groups, and
// activationLabel leaves the group part out for it.
constexpr uint32_t kWholeRegistry = 0xFFFFFFFFu;

// A prefix of length 0 matches any text, since the loop then compares nothing. The remap entry
// made from "def-name-prefix" sets no old name and depends on this to apply to the registry's
// parameter names.
bool startsWith(const CString& text, const CString& prefix) {
    if (text.length() < prefix.length())
        return false;
    for (int32_t i = 0; i < prefix.length(); ++i)
        if (text.at(i) != prefix.at(i))
            return false;
    return true;
}

// The list index a value selects, or -1.
int32_t listIndexOf(double value, int32_t count) {
    // Only NaN differs from itself. It is turned away first because it has no nearest index.
    if (!(value == value))
        return -1;
    const double k = roundNearest(value);
    // The range is tested on the double, before the cast, because converting a double that int32_t
    // cannot hold is undefined. With a count of 3, a value that rounds to 2 selects index 2, while
    // one that rounds to 3 or to -1 gives -1.
    return k >= 0.0 && k < double(count) ? int32_t(k) : -1;
}

void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// Program names are stored as the registry's id, a colon and the shown name. The preset-name
// parameter holds the shown part alone, so a full name passes through here before it is written
// there.
CString displayNameOf(const CString& fullName) {
    CString prefix;
    CString display;
    CAudioPreset::splitName(fullName, prefix, display);
    return display;
}

CString joined(const CString& a, const char* b) {
    CString out(a);
    out.append(CString(b));
    return out;
}

} // namespace

// Holds the collector's instance lock.
class CAudioParamRegistry::InstanceLock {
public:
    // With no collector the guard does nothing. The destructor tests the same stored pointer, so
    // each enter is matched by one leave.
    explicit InstanceLock(CAudioParamCollector* collector) : m_lock(collector ? &collector->instanceLock() : nullptr) {
        if (m_lock)
            m_lock->enter();
    }
    ~InstanceLock() {
        if (m_lock)
            m_lock->leave();
    }
    // A copied guard would leave the lock twice for a single enter.
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    platform::CriticalSection* m_lock;
};

// --- Undo history copies ---------------------------------------------------------------

std::unique_ptr<CAudioParamUndoHistory> copyUndoHistory(const CAudioParamUndoHistory* history) {
    if (!history)
        return nullptr;
    // A deep copy: the sets, their entries and their records are created anew, so the comparison
    // state and the live history can change and be deleted independently.
    auto copy = std::make_unique<CAudioParamUndoHistory>();
    for (int32_t i = 0; i < history->entries.count(); ++i) {
        const CAudioParamUndoData* set = history->entries[i];
        if (!set) {
            // Empty slots are copied as empty slots, here and for the records below. The copy then
            // has the same indices as the source, which the position taken over at the end depends
            // on.
            copy->entries.add(nullptr);
            continue;
        }
        auto* target = new CAudioParamUndoData(set->label(), set->mergeFlag(), set->mergeId());
        for (auto it = set->entries().begin(); !it.atEnd(); it.next()) {
            auto* node = target->entries().getOrAdd(it->key);
            // The key has already been added, so an entry without a value stays in the copy as a
            // key without a value.
            if (!it->value)
                continue;
            const CAudioParamUndoData::Entry& from = *it->value;
            node->value.reset(new CAudioParamUndoData::Entry());
            CAudioParamUndoData::Entry& to = *node->value;
            for (int32_t r = 0; r < from.records.count(); ++r) {
                const CAudioParamUndoRecord* source = from.records[r];
                if (!source) {
                    to.records.add(nullptr);
                    continue;
                }
                auto* record = new CAudioParamUndoRecord();
                record->group = source->group;
                record->format = source->format;
                record->beforeCount = source->beforeCount;
                record->afterCount = source->afterCount;
                record->beforeValues = source->beforeValues;
                record->afterValues = source->afterValues;
                record->items.assign(source->items);
                to.records.add(record);
            }
            to.editedElements.assign(from.editedElements);
        }
        copy->entries.add(target);
    }
    copy->position = history->position;
    return copy;
}

namespace {

// Puts `fresh` (or none) into slot i of the program histories and deletes
// the history the slot held.
void replaceHistory(CPtrArray<CAudioParamUndoHistory>& histories, int32_t i,
                    std::unique_ptr<CAudioParamUndoHistory> fresh) {
    // The array holds plain pointers that it owns. The old history is put in a unique_ptr first,
    // so it is deleted on return, after the slot already holds the new one. The index is not
    // checked and must name an existing slot.
    std::unique_ptr<CAudioParamUndoHistory> replaced(histories[i]);
    histories[i] = fresh.release();
}

} // namespace

// --- Name bridge -------------------------------------------------------------------------

void CAudioParamRegistryNameBridge::notify(CBridgeRecord* record) {
    CAudioParamRegistry* registry = holder();
    // The cast is unchecked. It rests on this bridge being attached to nothing but the preset-name
    // parameter, whose notices carry a CAudioParamBridgeRecord.
    auto* message = static_cast<CAudioParamBridgeRecord*>(record);
    if (!registry || !message || !message->update)
        return;
    registry->onNameParamChange(message->sender, *message->update);
}

void CAudioParamRegistry::onNameParamChange(void* sender, const CAudioParamUpdate& update) {
    // setProgramName and setCurrentProgram write the name parameter with this registry as sender,
    // so their own writes stop here instead of coming back as a rename. The program name is the
    // value in group 0; changes to other groups do not concern it.
    if (sender == this || update.group != 0 || !m_presetNameParam)
        return;
    InstanceLock instance(m_collector);
    // The parameter's lock is held by this thread (the update runs under it).
    if (!m_presetNameParam->info().isSet())
        return;
    // Rebuilds the full form of the name: with the id "Main" and the text "Lead" the preset is
    // called "Main:Lead".
    CString name(m_id);
    name.append(CString(":"));
    name.append(m_presetNameParam->getStringValue(0, 0));
    CriticalSectionLock preset(m_presetLock);
    // Asks for the rename of the session preset and not for an update of the name parameter: the
    // parameter already holds this text, and its update is the one being handled.
    setProgramName(name, {.renameCurrent = true}, this, nullptr, 0);
}

// --- Life cycle --------------------------------------------------------------------------

CAudioParamRegistry::CAudioParamRegistry() { m_nameBridge.setHolder(this); }

CAudioParamRegistry::~CAudioParamRegistry() {
    // No bridge may reach a registry that is going.
    retire();
    m_nameBridge.attach(nullptr, nullptr);
    m_listBank.reset();
    m_pending.setCount(0);
    m_programHistories.deleteAll();
    m_paramMap.clear();
    m_shadowHistory.reset();
    m_shadowPreset.reset();
    m_sessionBank.reset();
    m_ownFactoryBank.reset();
    // A borrowed pointer, to the registry's own bank or to a shared one that other registries
    // read, so it is cleared and not deleted.
    m_factoryBank = nullptr;
    m_remapEntries.deleteAll();
}

bool CAudioParamRegistry::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamRegistry>, &CObject::registerEvents);
}

const CString& CAudioParamRegistry::registryObjectName() const {
    return const_cast<CAudioParamRegistry*>(this)->getAttr(CString("name"));
}

CError CAudioParamRegistry::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());

    // Kept with its closing dot so that a prefix test matches whole name parts: "synth." takes in
    // "synth.gain" but not "synthesis.gain". flushPendingParams cuts the same length off a name to
    // get its key.
    m_hierarchy = joined(getAttr(CString("hierarchy")), ".");
    if (CError error = readNameRemaps())
        return error;

    m_isMaster = getBoolAttr(CString("is-master"));
    m_isEnumerated = getBoolAttr(CString("is-enumerated"));
    m_isElementEnum = getBoolAttr(CString("is-element-enum"));
    m_id = getAttr(CString("id"));

    CAudioParamCollector* collector = nullptr;
    // Found into a local and stored on success. The acquireParam calls below use m_collector
    // without a test, so this step has to stay ahead of them.
    if (CError error = findObjectByAttr(collector, CString("param-collector"), true))
        return makeError(std::move(error), kReportedPath, kLineCollector, fullName(), CString::empty());
    m_collector = collector;
    m_presetNaming = getAttr(CString("preset-naming"));

    CriticalSectionLock lock(m_presetLock);
    m_currentProgram = 0;
    const CString& undoPath = getAttr(CString("param-undo"));
    // Undo is optional: an empty path, or a path to some other kind of object, gives null. The
    // code that records or swaps histories tests m_undo for that reason.
    m_undo = undoPath.isEmpty() ? nullptr : dynamic_cast<CAudioParamUndo*>(resolvePath(undoPath));

    const CString& nameParam = getAttr(CString("preset-name-param"));
    m_presetNameParam = nameParam.isEmpty() ? nullptr : m_collector->acquireParam(nameParam);
    const CString& groupNames = getAttr(CString("group-names-param"));
    m_groupNamesParam = groupNames.isEmpty() ? nullptr : m_collector->acquireParam(groupNames);

    // By now m_id is set, which the name of the default preset needs, and the preset lock is held,
    // which guards the banks being replaced. A master returns here without reading a stored list.
    if (m_isMaster) {
        setUpMasterBanks();
        return nullptr;
    }
    return loadStoredList();
}

// "def-name-prefix" (a remap entry with the prefix as its new name) and the
// "old=new" pairs of "def-name-remap".
CError CAudioParamRegistry::readNameRemaps() {
    const CString& prefix = getAttr(CString("def-name-prefix"));
    if (!prefix.isEmpty()) {
        auto* pair = new RemapPair();
        pair->newName = prefix;
        // Added before the remap pairs. The lookups go through the entries in order and take the
        // first that leads to a definition, so the prefix is tried ahead of the pairs.
        m_remapEntries.add(pair);
        m_defNamePrefix = joined(prefix, ".");
    }

    const CString& remap = getAttr(CString("def-name-remap"));
    if (!remap.isEmpty()) {
        CStringPtrArray pieces;
        remap.split(pieces, ' ', true);
        for (int32_t i = 0; i < pieces.count(); ++i) {
            CStringPtrArray parts;
            // The pieces are separated by spaces and each must split into exactly two parts: "a=b
            // c=d" gives two pairs, while "a" or "a=b=c" fails the whole init.
            pieces[i]->split(parts, '=', true);
            if (parts.count() != 2)
                return makeError(nullptr, kReportedPath, kLineInvalidRemap, fullName(), kMsgInvalidRemap, remap);
            auto* pair = new RemapPair();
            pair->oldName = *parts[0];
            pair->newName = *parts[1];
            m_remapEntries.add(pair);
        }
    }
    return nullptr;
}

// The factory bank (shared from a resource, or loaded from "file", else
// empty), a session bank that starts as its copy (one default preset when
// it is empty), and the stored default preset over preset 0.
void CAudioParamRegistry::setUpMasterBanks() {
    // The old banks go first, and m_factoryBank stays null until a bank has been found. The test
    // further down reads that null as having no factory presets.
    m_ownFactoryBank.reset();
    m_factoryBank = nullptr;
    m_sessionBank.reset();
    m_sessionBank = std::make_unique<CAudioPresetBank>();
    const CString& file = getAttr(CString("file"));
    if (!file.isEmpty()) {
        bool isResource = false;
        // Three outcomes: a shared bank, which is used; null for a resource that does not decode,
        // in which case no file is tried; or null because the name is no resource, in which case
        // the file is read into a bank of this registry's own.
        m_factoryBank = sharedFactoryBank(file, isResource);
        if (!isResource) {
            m_ownFactoryBank = std::make_unique<CAudioPresetBank>();
            if (CError error = m_ownFactoryBank->loadFile(file))
                error.drop(); // no factory presets
            else
                m_factoryBank = m_ownFactoryBank.get();
        }
    }
    if (m_factoryBank) {
        m_sessionBank->assign(*m_factoryBank);
    } else {
        // no factory presets
        if (!m_ownFactoryBank)
            m_ownFactoryBank = std::make_unique<CAudioPresetBank>();
        // In a master the pointer is set from here on. getProgramCount, acquirePreset, acquireBank
        // and activateRomPreset use it without a null test.
        m_factoryBank = m_ownFactoryBank.get();
    }
    // The registry's own bank is named here. A shared bank received its name before it was
    // published and must not be written.
    if (m_ownFactoryBank)
        m_ownFactoryBank->setName(CString("Factory ROM"));
    // Set after the assignment, so that a name which came along with the factory copy does not
    // remain.
    m_sessionBank->setName(CString("Session Bank"));
    // The session bank must hold at least one preset: preset 0 and the preset of the current
    // program are used without a count test here, in onBindingComplete and in the program methods.
    if (m_sessionBank->count() == 0)
        m_sessionBank->addNewPreset()->setName(joined(m_id, ":Default"));
    // Comes once the number of presets is final, because the histories are indexed by preset
    // number.
    resizeHistories();

    CBuffer stored;
    CLocalData::instance().load(CString("default-preset"), stored, CApplicationData::kKindPreset, false);
    if (stored.size() > 0) {
        CMemoryReader reader(stored.data(), int32_t(stored.size()));
        CAudioPreset preset;
        if (CError error = preset.readData(reader))
            error.drop(); // an unreadable default leaves preset 0 alone
        else
            m_sessionBank->preset(0)->assign(preset);
    }
}

// An enumerated registry's preset list from its "store-name" ("/name" in the
// global data, else in the local data).
CError CAudioParamRegistry::loadStoredList() {
    const CString& storeName = getAttr(CString("store-name"));
    if (m_isEnumerated && !storeName.isEmpty()) {
        CBuffer stored;
        if (storeName.at(0) == '/')
            CGlobalData::instance().load(storeName.mid(1), stored, CApplicationData::kKindPresetList, false);
        else
            CLocalData::instance().load(storeName, stored, CApplicationData::kKindPresetList, false);
        CAudioPresetBank* bank = nullptr;
        // An absent list is no error: the bank then comes back null, m_listBank stays empty, and
        // onEnumParamUpdate returns at once.
        if (CError error = readPresetList(stored, bank))
            return makeError(std::move(error), kReportedPath, kLineListBank, fullName(), CString::empty());
        if (bank)
            m_listBank.reset(bank);
    }
    return nullptr;
}

// Has three results: an error; no error and a null bank when there is nothing to read; or a bank
// that the caller owns and must delete.
CError CAudioParamRegistry::readPresetList(const CBuffer& bytes, CAudioPresetBank*& bank) {
    bank = nullptr;
    if (bytes.size() == 0)
        return nullptr;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    uint32_t version = 0;
    if (CError error = reader.readUInt32(version))
        return makeError(std::move(error), kReportedPath, kLineListVersion, CString::empty(), CString::empty());
    // The version is judged as a signed number, so 0 and values from 2^31 up, such as 0xFFFFFFFF
    // read as -1, mean that there is no list.
    if (int32_t(version) <= 0)
        return nullptr;
    auto loaded = std::make_unique<CAudioPresetBank>();
    // The unique_ptr deletes a partly read bank on failure. Ownership passes to the caller with
    // the release below, after a complete read.
    if (CError error = loaded->load(reader))
        return error;
    bank = loaded.release();
    return nullptr;
}

CError CAudioParamRegistry::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    if (m_presetNameParam)
        m_nameBridge.attach(m_collector, m_presetNameParam);
    // Comes after the bridge is attached, so a registry that the collector can reach already
    // follows its name parameter.
    m_collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::release() {
    if (m_presetNameParam) {
        // Undoes the links that claimParam made, under the same condition. The two conditions have
        // to be changed together, or links are left behind or removed without having been made.
        if (!m_isEnumerated && !m_isMaster) {
            InstanceLock instance(m_collector);
            CriticalSectionLock lock(m_paramLock);
            // Claims still waiting in the queue were linked as well, so they are moved into the
            // map before it is walked.
            flushPendingParams();
            for (auto it = m_paramMap.begin(); !it.atEnd(); it.next()) {
                CAudioParam* param = it->value;
                if (param == m_presetNameParam)
                    continue;
                param->removeLinkedParam(m_presetNameParam);
            }
        }
        m_nameBridge.attach(nullptr, nullptr);
    }
    if (m_collector)
        m_collector->removeRegistry(this);
    CObject::release();
}

void CAudioParamRegistry::resizeHistories() {
    // Keeps one history slot per session preset, and none without a session bank. Going from 4
    // presets to 2 deletes slots 3 and 2 with their histories. New slots are null, meaning that
    // the program has no parked history yet.
    const int32_t n = m_sessionBank ? m_sessionBank->count() : 0;
    while (m_programHistories.count() > n) {
        std::unique_ptr<CAudioParamUndoHistory> last(m_programHistories[m_programHistories.count() - 1]);
        m_programHistories.setCount(m_programHistories.count() - 1);
    }
    while (m_programHistories.count() < n)
        m_programHistories.add(nullptr);
}

// --- Collector hooks ---------------------------------------------------------------------

bool CAudioParamRegistry::claimParam(const CString& name, CAudioParam* param) {
    // The name has to be longer than the prefix: a name equal to "synth." would leave an empty
    // key.
    if (name.length() <= m_hierarchy.length() || !startsWith(name, m_hierarchy))
        return false;
    {
        CriticalSectionLock lock(m_pendingLock);
        // Claims are queued instead of entering the map, so a parameter acquired while some method
        // walks the map does not change it under that walk, and claiming needs no parameter lock.
        // The queue stores the address of the name, not a copy, so the string must live until
        // flushPendingParams has read it.
        m_pending.add(Pending{param, &name});
    }
    // The name parameter is left out so that it is not linked to itself. release removes these
    // links again.
    if (m_presetNameParam && !m_isEnumerated && !m_isMaster && param != m_presetNameParam)
        param->addLinkedParam(m_presetNameParam);
    return true;
}

bool CAudioParamRegistry::definesParam(const CString& name) {
    if (name.length() <= m_hierarchy.length() || !startsWith(name, m_hierarchy))
        return false;
    CObject* shared = CObject::sharedRoot();
    if (!shared)
        return false;
    // The same mapping as in resolveDefinition, tried without touching a parameter. Both loops
    // have to agree, or a name reported as defined here would later find no definition. A path
    // that leads to no definition does not end the search; the next pair is tried.
    for (int32_t i = 0; i < m_remapEntries.count(); ++i) {
        const RemapPair& pair = *m_remapEntries[i];
        if (!startsWith(name, pair.oldName))
            continue;
        CString path(pair.newName);
        path.append(name.mid(pair.oldName.length()));
        if (dynamic_cast<CAudioParamDef*>(shared->resolvePath(path)))
            return true;
    }
    return false;
}

void CAudioParamRegistry::onEnumParamUpdate(const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) {
    // The audio thread's own direct changes never apply presets.
    if (!m_listBank || context.direct)
        return;
    InstanceLock instance(m_collector);
    CAudioParamUpdateContext inner = context;
    // Cleared so that the values a list preset brings are not recorded in the undo set of the
    // update that selected it. The change list in the context is kept: if there is one,
    // applyPreset and resetParams add to it and leave the submitting to its owner.
    inner.undo = nullptr;
    const int32_t group = int32_t(update.group);
    const int32_t count = int32_t(update.elementCount);
    const int32_t first = update.elementOffset;
    const int32_t lists = m_listBank->count();
    // The distance between elements in the value array, at least 1 so that a format without an
    // element size still gives a usable step.
    const int32_t size = update.format.elementSize > 0 ? update.format.elementSize : 1;

    if (m_isElementEnum) {
        // A replacing update with no elements from offset 0 empties the group. No element is left
        // to choose a preset, so the storable parameters are reset in that group, with -1 for the
        // element.
        if (update.isReplacing && first == 0 && count == 0) {
            resetParams(inner, group, -1, false);
            return;
        }
        if (count <= 0 || !update.values)
            return;
        for (int32_t i = 0; i < count; ++i) {
            // The replacing flag travels with the last element alone. An update of 3 elements
            // passes false, false, true.
            const bool replace = update.isReplacing && i == count - 1;
            // The first component of the element is the selector: with an element size of 2,
            // element 3 is read at index 6. An unusable value gives -1, and that element is reset
            // instead of being left as it was.
            const int32_t k = listIndexOf(update.values[int64_t(i) * size], lists);
            if (k >= 0)
                logAndDrop(applyPreset(*m_listBank->preset(k), false, false, inner, group, first + i, replace));
            else
                resetParams(inner, group, first + i, replace);
        }
        return;
    }
    // Element 0 of the group selects the preset here, and an update that starts further on does
    // not carry it.
    if (first > 0)
        return;
    // An update without values counts as selecting nothing, like a value outside the list, and
    // resets the group.
    const int32_t k = count != 0 && update.values ? listIndexOf(update.values[0], lists) : -1;
    if (k >= 0)
        logAndDrop(applyPreset(*m_listBank->preset(k), false, false, inner, group, -1, false));
    else
        resetParams(inner, group, -1, false);
}

void CAudioParamRegistry::onBindingComplete() {
    if (!m_isMaster)
        return;
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    const CAudioPreset& first = *m_sessionBank->preset(0);
    // The first pass covers storable and persistent parameters and resets the selected ones that
    // the preset does not name. The second writes the named storable ones once more, so those
    // values are the last to be written, after the resets.
    logAndDrop(applyPreset(first, false, true, CAudioParamUpdateContext{}, -1, -1, false));
    logAndDrop(applyPreset(first, true, false, CAudioParamUpdateContext{}, -1, -1, false));
}

// --- Parameters and presets -------------------------------------------------------------

void CAudioParamRegistry::flushPendingParams() {
    // The caller must hold m_paramLock, since the map is written here. The claims are copied out
    // under the pending lock and sorted in after it is released, so claimParam can go on queuing
    // meanwhile.
    CArray<Pending, 3> taken;
    {
        CriticalSectionLock lock(m_pendingLock);
        if (m_pending.count() == 0)
            return;
        taken.setCount(m_pending.count());
        for (int32_t i = 0; i < m_pending.count(); ++i)
            taken[i] = m_pending[i];
        m_pending.setCount(0);
    }
    const int32_t n = m_hierarchy.length();
    // Walked from newest to oldest: if one batch holds a key twice, the earlier claim is written
    // last and stays. A claim from a later batch replaces what the map held.
    for (int32_t i = taken.count(); i-- > 0;) {
        const CString& name = *taken[i].name;
        // With the hierarchy "synth.", the name "synth.osc.gain" is stored under the key
        // "osc.gain", the form in which presets name their items.
        const CString key = name.length() > n ? name.mid(n) : CString();
        m_paramMap.getOrAdd(key)->value = taken[i].param;
    }
}

int32_t CAudioParamRegistry::paramCount() {
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();
    return m_paramMap.count();
}

CAudioParam* CAudioParamRegistry::findParam(const CString& key) {
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();
    const auto* node = m_paramMap.find(key);
    return node ? node->value : nullptr;
}

// Gives a parameter its definition at the moment a preset or a reset first needs it. Returns true
// at once when the information is already set, and false when no pair leads to a definition; the
// callers then skip the parameter.
bool CAudioParamRegistry::resolveDefinition(CAudioParam& param, CAudioParamNotifyScope& scope,
                                            const CAudioParamUpdateContext& context) {
    if (param.info().isSet())
        return true;
    CObject* shared = CObject::sharedRoot();
    if (!shared)
        return false;
    const CString& name = param.name();
    for (int32_t i = 0; i < m_remapEntries.count(); ++i) {
        const RemapPair& pair = *m_remapEntries[i];
        if (!startsWith(name, pair.oldName))
            continue;
        // With the pair "synth.osc1=osc", the name "synth.osc1.gain" becomes "osc" followed by
        // ".gain", so several instances can share one definition.
        CString path(pair.newName);
        path.append(name.mid(pair.oldName.length()));
        auto* def = dynamic_cast<CAudioParamDef*>(shared->resolvePath(path));
        if (!def)
            continue;
        param.setInfo(def->info(), &scope, context);
        // Read back from the parameter, so that callers go on only if the information was really
        // taken over.
        return param.info().isSet();
    }
    return false;
}

bool CAudioParamRegistry::isSelected(const CAudioParam& param, bool withPersistent) {
    // Storable parameters are selected in both cases, persistent ones on request. Program changes
    // do not request them, so a value that is persistent but not storable survives the switch.
    return param.info().isStorable() || (withPersistent && param.info().isPersistent());
}

void CAudioParamRegistry::submitChangeList(CParamChangeList*& list) {
    if (m_collector)
        m_collector->submitChangeList(list);
}

void CAudioParamRegistry::submitOwnedList(std::unique_ptr<CParamChangeList>& list) {
    // The raw pointer goes by reference through submitChangeList, which may change it. Whatever it
    // holds afterwards is owned by the unique_ptr again, so a list that was not taken is still
    // deleted and one that was taken must come back as null.
    CParamChangeList* handed = list.release();
    submitChangeList(handed);
    list.reset(handed);
}

namespace {

// Reads a parameter block as CAudioParam::load will, into scratch storage:
// the name, then one storage of the format load uses for that group (for
// the default storage: its own format, every group). Null when load will
// accept it and every group fits an update record.
CError checkBlock(const CAudioParam& param, const CBuffer& block, int32_t group, bool toDefaults = false) {
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CString name;
    if (CError error = reader.readString(name))
        return error;
    CAudioParamStorage scratch;
    if (toDefaults)
        scratch.reset(param.defaultStorage().format());
    else
        scratch.reset(group == -1 ? param.storage().format() : param.info().format());
    if (CError error = scratch.load(reader))
        return error;
    // Defaults reach the values group by group through a reset, so they are
    // held to the same limits as a load of every group.
    if (group == -1 || toDefaults) {
        // Both limits are inclusive: a block with exactly kMaxGroups groups, or a group with
        // exactly kMaxElements elements, still passes. The loop stops at the first group that is
        // too large.
        bool fits = scratch.groupCount() <= int32_t(CAudioParamUpdate::kMaxGroups);
        for (int32_t g = 0; fits && g < scratch.groupCount(); ++g)
            fits = scratch.elementCount(g) <= CAudioParamUpdate::kMaxElements;
        if (!fits)
            return makeError(nullptr, kReportedPath, kLineApplyItem, param.name(),
                             "@brmstr_CAudioParam_load_LimitError Parameter block of %1 groups exceeds what a "
                             "parameter can hold.",
                             decimalText(scratch.groupCount()));
    }
    return nullptr;
}

// The values of the registry's parameters before a preset is applied, to
// leave out of its change list what the application wrote back as it was.
// Parameters whose values are item ids (strings, raw data) are not kept:
// their changes always travel.
class ValuesBefore {
public:
    void keep(CAudioParam& param) {
        CAudioParamNotifyScope scope(param, nullptr, false);
        const CAudioParamStorage& s = param.storage();
        // Without an entry, unchanged returns false for this parameter, so its records stay in the
        // list.
        if (!s.formatValid() || s.holdsItems())
            return;
        Entry& entry = m_entries[&param];
        entry.size = s.elementSize();
        for (int32_t g = 0; g < s.groupCount(); ++g) {
            const int32_t count = s.elementCount(g);
            // The groups are stored one after another in a single array, and the start is noted
            // before the values are appended. With an element size of 2 and groups of 3 and 1
            // elements the starts are 0 and 6, and the array ends with 8 values.
            entry.starts.push_back(entry.values.size());
            entry.counts.push_back(count);
            if (const double* v = s.groupValues(g))
                entry.values.insert(entry.values.end(), v, v + int64_t(count) * entry.size);
        }
    }

    // Whether the record's target holds, in the record's group (every group
    // for a change of all groups), the values kept before.
    bool unchanged(const CParamChangeRecord& record) const {
        CAudioParam* param = record.target();
        // A record without a target, or for a parameter that was not kept, counts as changed. In
        // doubt the change travels.
        const auto found = param ? m_entries.find(param) : m_entries.end();
        if (found == m_entries.end())
            return false;
        const Entry& entry = found->second;
        CAudioParamNotifyScope scope(*param, nullptr, false);
        const CAudioParamStorage& s = param->storage();
        if (!s.formatValid() || s.holdsItems() || s.elementSize() != entry.size)
            return false;
        if (record.group() == int32_t(CAudioParamUpdate::kAllGroups)) {
            // A group added or dropped is a change in itself, even if the remaining groups hold
            // the same values.
            if (s.groupCount() != int32_t(entry.counts.size()))
                return false;
            for (int32_t g = 0; g < s.groupCount(); ++g)
                if (!sameGroup(entry, s, g))
                    return false;
            return true;
        }
        return sameGroup(entry, s, record.group());
    }

private:
    struct Entry {
        int32_t size = 0;
        std::vector<int32_t> counts;
        std::vector<size_t> starts;
        std::vector<double> values;
    };
    static bool sameGroup(const Entry& entry, const CAudioParamStorage& s, int32_t g) {
        // A group that did not exist before counts as one with 0 elements, so it is unchanged if
        // it is still empty and changed once it has elements.
        const bool kept = g >= 0 && g < int32_t(entry.counts.size());
        const int32_t count = kept ? entry.counts[size_t(g)] : 0;
        if (count != s.elementCount(g))
            return false;
        const size_t bytes = size_t(count) * size_t(entry.size) * sizeof(double);
        // The zero test comes first and also protects the index: for a group that was not kept
        // there is no start to read. The comparison is by bits, so an identical NaN is unchanged,
        // while 0.0 and -0.0 differ and the record travels.
        return bytes == 0 || std::memcmp(entry.values.data() + entry.starts[size_t(g)], s.groupValues(g), bytes) == 0;
    }
    std::unordered_map<const CAudioParam*, Entry> m_entries;
};

// Takes out of `list` every change whose target's values in its group are
// those kept in `before`: the audio side holds them already, and a program
// or chunk that keeps most values then costs the audio thread only what it
// changes (a hand-over of an unchanged value would reach every process that
// hears it, and rebuild what it drives).
void dropUnchanged(CParamChangeList& list, const ValuesBefore& before) {
    // The last record kept so far, or null while none has been kept. The list is linked in one
    // direction, so a node is removed through the one before it, and null removes the head.
    const CParamChangeList::Node* prev = nullptr;
    const CParamChangeList::Node* node = list.head();
    while (node) {
        if (!before.unchanged(*node->record)) {
            prev = node;
            node = node->next;
            continue;
        }
        list.takeAfter(prev)->release();
        // The removed node may no longer be read, so the next one is taken from its predecessor or
        // from the head.
        node = prev ? prev->next : list.head();
    }
}

} // namespace

CAudioParam* CAudioParamRegistry::itemParam(const CString& key) {
    auto* node = m_paramMap.find(key);
    // A parameter not yet in the map is acquired by its full name. That can lead to claimParam,
    // which only queues it, so the queue is flushed before the second search. Without a claim the
    // result is null and the callers skip the item. The caller must hold m_paramLock.
    if (!node && m_collector) {
        CString full(m_hierarchy);
        full.append(key);
        m_collector->acquireParam(full);
        flushPendingParams();
        node = m_paramMap.find(key);
    }
    return node ? node->value : nullptr;
}

// Works in two rounds, so that a block which cannot be read ends the call before the first load. A
// group or element of -1 means all of them. A load that fails in the second round is logged and
// the others still go ahead.
CError CAudioParamRegistry::applyPreset(const CAudioPreset& preset, bool onlyListed, bool withPersistent,
                                        const CAudioParamUpdateContext& context, int32_t group, int32_t element,
                                        bool replace) {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();

    // The items to write, each checked whole before anything is written.
    struct Planned {
        CAudioParam* param;
        const CBuffer* block;
    };
    CArray<Planned, 16> plan;
    CArray<CAudioParam*, 16> named;
    for (auto it = preset.items().begin(); !it.atEnd(); it.next()) {
        CAudioParam* param = itemParam(it->key);
        if (!param)
            continue;
        // Noted before the tests below, because the later reset is meant for parameters the preset
        // does not name at all.
        named.add(param);
        CAudioParamNotifyScope scope(*param, nullptr, false);
        if (!resolveDefinition(*param, scope, context) || !isSelected(*param, withPersistent))
            continue;
        if (CError error = checkBlock(*param, it->value, group)) {
            scope.end();
            return makeError(std::move(error), kReportedPath, kLineApplyItem, fullName(), CString::empty());
        }
        // The plan points into the preset's own items, so the preset must not be changed until the
        // writing loop is done.
        plan.add(Planned{param, &it->value});
    }

    CAudioParamUpdateContext own = context;
    std::unique_ptr<CParamChangeList> list;
    // With a list of its own, what the application leaves as it was is
    // taken out of the list before the list goes to the audio side (the
    // parameters themselves, their listeners and the undo step see every
    // write as before).
    std::optional<ValuesBefore> before;
    // If the caller brought a list, the records are added to it and the caller submits it. In
    // direct mode there is no list at all.
    if (!own.changeList && !own.direct) {
        list = std::make_unique<CParamChangeList>();
        own.changeList = list.get();
        before.emplace();
        // Comes after the items have been looked up, so parameters acquired for them are kept too,
        // and before the first load, since afterwards the old values are gone.
        for (auto it = m_paramMap.begin(); !it.atEnd(); it.next())
            if (it->value)
                before->keep(*it->value);
    }

    for (int32_t i = 0; i < plan.count(); ++i) {
        CAudioParamNotifyScope scope(*plan[i].param, nullptr, false);
        logAndDrop(plan[i].param->load(*plan[i].block, &scope, false, own, group, element, replace));
    }

    if (!onlyListed) {
        // Every member the preset does not name goes back to its defaults.
        CArray<CAudioParam*, 16> rest;
        for (auto it = m_paramMap.begin(); !it.atEnd(); it.next()) {
            bool listed = false;
            for (int32_t i = 0; i < named.count() && !listed; ++i)
                listed = named[i] == it->value;
            if (!listed && it->value)
                rest.add(it->value);
        }
        for (int32_t i = 0; i < rest.count(); ++i) {
            CAudioParamNotifyScope scope(*rest[i], nullptr, false);
            // The same selection as for the named parameters: without withPersistent, a member
            // that is persistent but not storable keeps its value instead of going back to its
            // default.
            if (resolveDefinition(*rest[i], scope, own) && isSelected(*rest[i], withPersistent))
                rest[i]->loadDefaults(group, element, replace, &scope, own);
        }
    }

    // What the new values make the audio thread build (a band split's bands
    // for a new count) is built here from the values just written, and
    // handed over before the values: the step that brings them finds it.
    if (m_collector)
        m_collector->buildAhead();
    if (list) {
        // Compares the present values with those kept, so it has to follow both the loads and the
        // resets. A preset that changes nothing leaves the list empty, and nothing is submitted.
        dropUnchanged(*list, *before);
        if (!list->isEmpty())
            submitOwnedList(list);
        list.reset();
    }
    // Parameters claimed while the values were being written enter the map before the lock is
    // given up.
    flushPendingParams();
    return nullptr;
}

CError CAudioParamRegistry::loadPresetDefaults(const CAudioPreset& preset) {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();

    // As applyPreset: the parameters the items name, each block checked
    // whole before any default storage changes.
    struct Planned {
        CAudioParam* param;
        const CBuffer* block;
    };
    CArray<Planned, 16> plan;
    for (auto it = preset.items().begin(); !it.atEnd(); it.next()) {
        CAudioParam* param = itemParam(it->key);
        if (!param)
            continue;
        CAudioParamNotifyScope scope(*param, nullptr, false);
        // Storable parameters alone are taken here; the defaults of parameters that are merely
        // persistent stay as they are.
        if (!resolveDefinition(*param, scope, CAudioParamUpdateContext{}) || !isSelected(*param, false))
            continue;
        if (CError error = checkBlock(*param, it->value, -1, true)) {
            scope.end();
            return makeError(std::move(error), kReportedPath, kLineApplyItem, fullName(), CString::empty());
        }
        plan.add(Planned{param, &it->value});
    }

    // Into the default storages only (limited to each range): no current
    // value changes, so nothing reaches the audio side, the undo history or
    // the bridges.
    for (int32_t i = 0; i < plan.count(); ++i) {
        CAudioParamNotifyScope scope(*plan[i].param, nullptr, false);
        logAndDrop(plan[i].param->load(*plan[i].block, &scope, true, CAudioParamUpdateContext{}));
    }
    flushPendingParams();
    return nullptr;
}

// Takes the storable members back to their defaults, with -1 for all groups or elements. Unlike
// applyPreset it makes no comparison with the earlier values: its own list goes to the collector
// as it was recorded.
void CAudioParamRegistry::resetParams(const CAudioParamUpdateContext& context, int32_t group, int32_t element,
                                      bool replace) {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();
    CAudioParamUpdateContext own = context;
    std::unique_ptr<CParamChangeList> list;
    if (!own.changeList && !own.direct) {
        list = std::make_unique<CParamChangeList>();
        own.changeList = list.get();
    }
    for (auto it = m_paramMap.begin(); !it.atEnd(); it.next()) {
        CAudioParam* param = it->value;
        if (!param)
            continue;
        CAudioParamNotifyScope scope(*param, nullptr, false);
        if (resolveDefinition(*param, scope, own) && param->info().isStorable())
            param->loadDefaults(group, element, replace, &scope, own);
    }
    if (list) {
        submitOwnedList(list);
        list.reset();
    }
    flushPendingParams();
}

// Writes the live values into a preset, replacing its items. The caller must hold the preset lock,
// because a master reads the session bank here and, for a bank, also writes its other presets.
void CAudioParamRegistry::storeItems(CAudioPreset& preset, bool takeName, int32_t group, bool forBank) {
    preset.clear();
    if (takeName && m_isMaster)
        preset.setName(m_sessionBank->preset(m_currentProgram)->name());
    CriticalSectionLock lock(m_paramLock);
    flushPendingParams();
    const int32_t prefix = m_defNamePrefix.length();
    CBuffer block;
    for (auto it = m_paramMap.begin(); !it.atEnd(); it.next()) {
        CAudioParam* param = it->value;
        if (!param)
            continue;
        CAudioParamNotifyScope scope(*param, nullptr, false);
        const CAudioParamInfo& info = param->info();
        if (!info.isSet() || !(info.isStorable() || info.isPersistent()))
            continue;
        // With a single group asked for, parameters that lack the group or have no elements in it
        // are left out of the preset instead of being stored empty.
        if (group != -1) {
            const CAudioParamStorage& s = param->storage();
            if (!s.formatValid() || s.groupCount() <= group || s.elementCount(group) < 1)
                continue;
        }
        param->save(block, &scope, group, prefix);
        preset.setItem(it->key, block);
        // Persistent values do not follow program changes, so a saved bank must carry the present
        // one in every preset. With 4 presets and program 1 current, the block also goes into
        // presets 0, 2 and 3.
        if (forBank && m_isMaster && info.isPersistent()) {
            for (int32_t i = 0; i < m_sessionBank->count(); ++i)
                if (i != m_currentProgram)
                    m_sessionBank->preset(i)->setItem(it->key, block);
        }
    }
}

CError CAudioParamRegistry::acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& out) {
    CError error = nullptr;
    if (m_isMaster && fromFactory) {
        // The factory bank does not change after set-up, so it is read without a lock. An index of
        // -1 is an error here; only the session bank reads it as the current program.
        if (index < 0 || index >= m_factoryBank->count())
            return makeError(nullptr, kReportedPath, kLineAcquireIndex, fullName(), kMsgIndexError, decimalText(index));
        error = m_factoryBank->preset(index)->save(out);
    } else {
        InstanceLock instance(m_collector);
        CriticalSectionLock lock(m_presetLock);
        if (m_isMaster) {
            if (index == -1)
                index = m_currentProgram;
            if (index < 0 || index >= m_sessionBank->count())
                return makeError(nullptr, kReportedPath, kLineAcquireIndex, fullName(), kMsgIndexError,
                                 decimalText(index));
            CAudioPreset* preset = m_sessionBank->preset(index);
            // The current program's preset is brought up to date from the live values before it is
            // saved. The others already hold what was stored when they were last left or loaded.
            if (index == m_currentProgram)
                storeItems(*preset, true, -1, false);
            error = preset->save(out);
        } else {
            // Without banks there is nothing to index: the preset is built from the live values,
            // and this is the one branch where the group argument counts.
            CAudioPreset preset;
            storeItems(preset, true, group, false);
            error = preset.save(out);
        }
    }
    return error ? makeError(std::move(error), kReportedPath, kLineAcquireWrite, fullName(), CString::empty())
                 : nullptr;
}

CError CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& out) {
    if (!m_isMaster)
        return makeError(nullptr, kReportedPath, kLineAcquireNonMaster, fullName(), kMsgNonMaster);
    CError error = nullptr;
    if (fromFactory) {
        error = m_factoryBank->save(out);
    } else {
        InstanceLock instance(m_collector);
        CriticalSectionLock lock(m_presetLock);
        // Brings the current preset up to date and spreads the persistent values over the other
        // presets, so the bank is consistent before it is written.
        storeItems(*m_sessionBank->preset(m_currentProgram), true, -1, true);
        error = m_sessionBank->save(out);
    }
    return error ? makeError(std::move(error), kReportedPath, kLineAcquireWrite, fullName(), CString::empty())
                 : nullptr;
}

// --- Activation ---------------------------------------------------------------------------

CString CAudioParamRegistry::activationLabel(uint32_t group) {
    // With the naming "Patch" the whole registry gives "Patch activate". Group 0 gives "Patch
    // activate (Lead)" if its name is "Lead" and "Patch activate (1)" if it has none: groups are
    // counted from 1 in the text.
    CString label(m_presetNaming);
    if (group == kWholeRegistry) {
        label.append(CString(" activate"));
        return label;
    }
    label.append(CString(" activate ("));
    CString groupName;
    if (m_groupNamesParam)
        groupName = m_groupNamesParam->getStringValue(0, int32_t(group));
    if (groupName.isEmpty())
        groupName = decimalText(int64_t(group) + 1);
    label.append(groupName);
    label.append(CString(")"));
    return label;
}

void CAudioParamRegistry::notifyRegistryBridges(void* source, CAudioParamUndoData* changeSet) {
    // The record lives on the stack, so a receiver may use it during the call but must not keep
    // its address.
    CAudioParamRegistryRecord record;
    record.sender = source;
    record.key = int64_t(reinterpret_cast<intptr_t>(this));
    record.registry = this;
    record.changeSet = changeSet;
    notifyBridges(&record);
}

CError CAudioParamRegistry::activatePreset(CInputStream& stream, uint32_t withPersistent, uint32_t group) {
    CAudioPreset preset;
    if (CError error = preset.readData(stream))
        return makeError(std::move(error), kReportedPath, kLineActivateRead, fullName(), CString::empty());
    CString prefix;
    CString display;
    CAudioPreset::splitName(preset.name(), prefix, display);
    // A preset belongs to the registry whose id its name starts with: "Main:Lead" is accepted
    // where the id is "Main". This is decided before anything is locked or written.
    if (!(prefix == m_id))
        return makeError(nullptr, kReportedPath, kLineIncompatiblePreset, fullName(), kMsgIncompatiblePreset);

    InstanceLock instance(m_collector);
    // The label is made before the preset is applied, so it uses the group name in force at that
    // time. Without an undo object no change set exists, and the rest of the method works with
    // null.
    std::unique_ptr<CAudioParamUndoData> changeSet(m_undo ? new CAudioParamUndoData(activationLabel(group), false, -1)
                                                          : nullptr);
    const int32_t g = group == kWholeRegistry ? -1 : int32_t(group);
    CError error = nullptr;
    {
        CriticalSectionLock lock(m_presetLock);
        CAudioParamUpdateContext context;
        context.undo = changeSet.get();
        error = applyPreset(preset, false, withPersistent != 0, context, g, -1, false);
        // Writes the name under the same change set as the values, so one undo step covers both.
        // For the whole registry the name goes to group 0.
        if (!error)
            setProgramName(preset.name(), {.renameCurrent = true, .updateNameParam = true}, this, changeSet.get(),
                           g < 0 ? 0 : g);
    }
    if (error) {
        // Nothing was written: no rename, no undo entry.
        changeSet.reset();
        return makeError(std::move(error), kReportedPath, kLineActivateApply, fullName(), CString::empty());
    }
    // Comes after the block that holds the preset lock, and hands the change set over for good. A
    // change set exists only if m_undo does, so no second test is needed.
    if (changeSet)
        m_undo->pushState(changeSet.release(), false);
    return nullptr;
}

CError CAudioParamRegistry::activateBank(CInputStream& stream, uint32_t withPersistent) {
    CAudioPresetBank bank;
    // The whole bank is read into a local before a lock is taken, so a failed read leaves the
    // session bank as it was.
    if (CError error = bank.load(stream))
        return makeError(std::move(error), kReportedPath, kLineBankRead, fullName(), CString::empty());
    return activateBank(bank, withPersistent, -1);
}

CError CAudioParamRegistry::activateBank(const CAudioPresetBank& bank, uint32_t withPersistent, int32_t program) {
    if (!m_isMaster)
        return makeError(nullptr, kReportedPath, kLineIncompatibleBank, fullName(), kMsgIncompatibleBank);

    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    // The session bank keeps its size: a longer bank is cut off, and a shorter one leaves the
    // remaining presets alone.
    const int32_t n = bank.count() < m_sessionBank->count() ? bank.count() : m_sessionBank->count();
    // The names are checked in a loop of their own, ahead of the first assignment, so one foreign
    // preset refuses the bank with nothing replaced.
    for (int32_t i = 0; i < n; ++i) {
        CString prefix;
        CString display;
        CAudioPreset::splitName(bank.preset(i)->name(), prefix, display);
        if (!(prefix == m_id))
            return makeError(nullptr, kReportedPath, kLineIncompatibleBank, fullName(), kMsgIncompatibleBank);
    }
    for (int32_t i = 0; i < n; ++i) {
        m_sessionBank->preset(i)->assign(*bank.preset(i));
        // The parked history records steps between the old values of the program, which are gone,
        // so it is deleted with them.
        replaceHistory(m_programHistories, i, nullptr);
    }
    // The program the bank was saved on, when it names one the bank holds.
    if (program >= 0 && program < n)
        m_currentProgram = program;
    // The bank does not reach the current program, for example 3 presets with program 5 current.
    // The live values and their undo history then stay, and listeners are told that the other
    // presets changed.
    if (bank.count() <= m_currentProgram) {
        notifyRegistryBridges(this, nullptr);
        return nullptr;
    }
    if (m_undo) {
        CriticalSectionLock undo(m_undo->undoLock());
        // Drops the live history for the same reason as the parked ones. The undo lock is released
        // again before applyPreset takes the parameter lock.
        m_undo->setHistory(nullptr);
        m_undo->onHistoryChange();
    }
    const CAudioPreset& current = *m_sessionBank->preset(m_currentProgram);
    logAndDrop(applyPreset(current, false, withPersistent != 0, CAudioParamUpdateContext{}, -1, -1, false));
    // In a master this also notifies the registry's bridges, so no separate notice is sent on this
    // path.
    setProgramName(current.name(), {.renameCurrent = true, .updateNameParam = true}, this, nullptr, 0);
    return nullptr;
}

void CAudioParamRegistry::activatePresetData(CInputStream& stream) {
    if (!m_isMaster)
        return;
    CAudioPreset preset;
    if (CError error = preset.readData(stream)) {
        error.drop();
        return;
    }
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    // What the preset holds becomes the value that later resets return to; the current values do
    // not move.
    logAndDrop(loadPresetDefaults(preset));
}

void CAudioParamRegistry::masterReset() {
    if (!m_isMaster)
        return;
    InstanceLock instance(m_collector);
    std::unique_ptr<CAudioParamUndoData> changeSet(m_undo ? new CAudioParamUndoData(CString("Master reset"), false, -1)
                                                          : nullptr);
    {
        CriticalSectionLock lock(m_paramLock);
        flushPendingParams();
        // One list collects the whole reset, so the changes reach the audio side together.
        // Parameters without information are passed over, not resolved as they are in resetParams.
        auto list = std::make_unique<CParamChangeList>();
        CAudioParamUpdateContext context;
        context.undo = changeSet.get();
        context.changeList = list.get();
        for (auto it = m_paramMap.begin(); !it.atEnd(); it.next()) {
            CAudioParam* param = it->value;
            if (!param)
                continue;
            CAudioParamNotifyScope scope(*param, nullptr, false);
            if (param->info().isSet() && param->info().isStorable())
                param->resetToDefault(-1, -1, &scope, context, false);
        }
        // Reset separately, since the loop reaches the name parameter only if this registry
        // claimed it and it is storable. It shares the change set and the list with the others.
        if (m_presetNameParam)
            m_presetNameParam->resetToDefault(-1, -1, nullptr, context, false);
        submitOwnedList(list);
    }
    // The undo lock comes before the registry's parameter lock.
    if (changeSet)
        m_undo->pushState(changeSet.release(), false);
}

// --- Comparison state ----------------------------------------------------------------------

void CAudioParamRegistry::updateShadowPreset() {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    if (!m_shadowPreset)
        m_shadowPreset = std::make_unique<CAudioPreset>();
    storeItems(*m_shadowPreset, true, -1, false);
    if (m_undo) {
        CriticalSectionLock undo(m_undo->undoLock());
        // Copied under the undo lock because the live history stays in use. Without a live history
        // the comparison state has none either.
        m_shadowHistory = copyUndoHistory(m_undo->history());
    }
}

void CAudioParamRegistry::exchangeShadowPreset() {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    // On first use the comparison state is made equal to the present one, so that exchange changes
    // no stored value. The call enters again the locks held here.
    if (!m_shadowPreset)
        updateShadowPreset();
    auto live = std::make_unique<CAudioPreset>();
    // The live state must be captured before the next step overwrites it. It goes into the shadow
    // slot at the end, once the application has succeeded.
    storeItems(*live, true, -1, false);
    if (CError error = applyPreset(*m_shadowPreset, false, false, CAudioParamUpdateContext{}, -1, -1, false)) {
        // Nothing was applied: both slots stay as they were.
        logAndDrop(std::move(error));
        return;
    }
    setProgramName(m_shadowPreset->name(), {.renameCurrent = true, .updateNameParam = true}, this, nullptr, 0);
    if (m_undo) {
        CriticalSectionLock undo(m_undo->undoLock());
        // A true swap: setHistory returns the history that was live, and it becomes the shadow's.
        // The values above were written without an undo set because each state brings its own
        // history.
        m_shadowHistory = m_undo->setHistory(std::move(m_shadowHistory));
        m_undo->onHistoryChange();
    }
    m_shadowPreset = std::move(live);
}

// --- Routing preset test ---------------------------------------------------------------------

bool CAudioParamRegistry::testRoutingItem(const CBuffer& bytes, int32_t mode) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CString name;
    if (CError error = reader.readString(name)) {
        error.drop();
        return false;
    }
    CAudioParamStorage storage;
    // The items are read as plain floats with one component per element, whatever the parameter in
    // use looks like.
    storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    if (CError error = storage.load(reader)) {
        error.drop();
        return false;
    }
    if (mode < 0 || mode > 2 || storage.groupCount() < 1 || storage.elementCount(0) < 1)
        return false;
    const double* values = storage.groupValues(0);
    for (int32_t i = 0; i < storage.elementCount(0); ++i) {
        const double k = roundNearest(values[i]);
        // Mode 1 looks for a value that differs from its own position: 0, 1, 2 gives false, and 0,
        // 2, 1 gives true at position 1. Modes 0 and 2 look for any value that does not round to
        // 0.
        if (mode == 1 ? k != double(i) : k != 0.0)
            return true;
    }
    return false;
}

bool CAudioParamRegistry::isRoutingPresetAllowed(const CAudioPreset& preset, bool allowMidSide, bool allowSidechain) {
    const CBuffer* ms = preset.findItem(CString("ms-pairs"));
    const CBuffer* sc = preset.findItem(CString("sidechain"));
    const CBuffer* mute = preset.findItem(CString("sidechain-mute"));
    const bool midSide = ms && testRoutingItem(*ms, 0);
    const bool sidechain = (sc && testRoutingItem(*sc, 1)) || (mute && testRoutingItem(*mute, 2));
    // A feature the preset does not use needs no permission. A preset with an "ms-pairs" value of
    // 1 is refused only if allowMidSide is false, whatever allowSidechain says. An absent item
    // counts as not used.
    return (!midSide || allowMidSide) && (!sidechain || allowSidechain);
}

// --- Programs ------------------------------------------------------------------------------

int32_t CAudioParamRegistry::getProgramCount() {
    if (!m_isMaster)
        return 0;
    const int32_t n = m_factoryBank->count();
    // At least 1, matching the default preset that setUpMasterBanks adds when there are no factory
    // presets.
    return n == 0 ? 1 : n;
}

int32_t CAudioParamRegistry::getCurrentProgram() {
    CriticalSectionLock lock(m_presetLock);
    return m_currentProgram;
}

void CAudioParamRegistry::setCurrentProgram(int32_t index, void* source) {
    if (!m_isMaster)
        return;
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    // Choosing the current program again does nothing, so its live values are not reloaded and its
    // history is not swapped.
    if (index < 0 || index == m_currentProgram || index >= m_sessionBank->count())
        return;
    // Saves the live values into the program being left, so its edits are there when it is
    // selected again. This must come before m_currentProgram moves.
    storeItems(*m_sessionBank->preset(m_currentProgram), false, -1, false);
    if (m_undo) {
        CriticalSectionLock undo(m_undo->undoLock());
        // The history of the new program leaves its slot, which is cleared so that it has a single
        // owner, and becomes the live one; the former live history is parked. Going from program 2
        // to 5, slot 2 receives the live history and slot 5 is null.
        std::unique_ptr<CAudioParamUndoHistory> parked(m_programHistories[index]);
        m_programHistories[index] = nullptr;
        replaceHistory(m_programHistories, m_currentProgram, m_undo->setHistory(std::move(parked)));
        m_undo->onHistoryChange();
    }
    // Moved before the values are written, because a change of the name parameter that arrives
    // through onNameParamChange renames the preset of the current program, which must be the new
    // one by then.
    m_currentProgram = index;
    const CAudioPreset& selected = *m_sessionBank->preset(index);
    logAndDrop(applyPreset(selected, false, false, CAudioParamUpdateContext{}, -1, -1, false));
    if (m_presetNameParam)
        m_presetNameParam->setStringValue(0, 0, displayNameOf(selected.name()), this, nullptr, nullptr);
    notifyRegistryBridges(source, nullptr);
}

CString CAudioParamRegistry::getProgramName() {
    if (!m_isMaster)
        return CString();
    CriticalSectionLock lock(m_presetLock);
    return m_sessionBank->preset(m_currentProgram)->name();
}

CString CAudioParamRegistry::getProgramNameIndexed(int32_t index) {
    if (!m_isMaster)
        return CString();
    CriticalSectionLock lock(m_presetLock);
    if (index < 0 || index >= m_sessionBank->count())
        return CString();
    return m_sessionBank->preset(index)->name();
}

void CAudioParamRegistry::setProgramName(const CString& fullName, ProgramNameChange change, void* source,
                                         CAudioParamUndoData* changeSet, int32_t group) {
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    if (m_isMaster && change.renameCurrent) {
        m_sessionBank->preset(m_currentProgram)->setName(fullName);
        notifyRegistryBridges(source, nullptr);
    }
    if (!change.updateNameParam || !m_presetNameParam)
        return;
    const CString display = displayNameOf(fullName);
    const uint32_t g = group < 0 ? 0u : uint32_t(group);
    // An existing change set takes the name change in. Without one, the text is written with no
    // undo unless recording is asked for and possible, in which case the code below makes a step
    // of its own.
    if (changeSet || !change.recordUndo || !m_undo) {
        m_presetNameParam->setStringValue(g, 0, display, this, changeSet, nullptr);
        return;
    }
    auto* own = new CAudioParamUndoData(CString("Program name change"), false, -1);
    m_presetNameParam->setStringValue(g, 0, display, this, own, nullptr);
    // Ownership of the set passes to the undo object here, as with the released pointers
    // elsewhere.
    m_undo->pushState(own, false);
}

void CAudioParamRegistry::renamePreset(int32_t index, const CString& name, void* source) {
    if (!m_isMaster)
        return;
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    CString full(m_id);
    full.append(CString(":"));
    full.append(name);
    // The current program goes through setProgramName, so its name parameter follows and an undo
    // step is recorded. Another program has no live parameter and only its stored name changes. An
    // index outside the bank does nothing.
    if (index == m_currentProgram) {
        setProgramName(full, {.recordUndo = true, .renameCurrent = true, .updateNameParam = true}, source, nullptr, 0);
    } else if (index >= 0 && index < m_sessionBank->count()) {
        m_sessionBank->preset(index)->setName(full);
        notifyRegistryBridges(source, nullptr);
    }
}

void CAudioParamRegistry::activateRomPreset(int32_t index) {
    if (!m_isMaster)
        return;
    InstanceLock instance(m_collector);
    CriticalSectionLock lock(m_presetLock);
    if (index < 0 || index >= m_factoryBank->count())
        return;
    std::unique_ptr<CAudioParamUndoData> changeSet(
        m_undo ? new CAudioParamUndoData(CString("ROM preset activate"), false, -1) : nullptr);
    const CAudioPreset& preset = *m_factoryBank->preset(index);
    CAudioParamUpdateContext context;
    context.undo = changeSet.get();
    // If the check of the blocks fails, the change set is deleted on return, so no undo step is
    // left and the program keeps its name.
    if (CError error = applyPreset(preset, false, false, context, -1, -1, false)) {
        logAndDrop(std::move(error));
        return;
    }
    setProgramName(preset.name(), {.renameCurrent = true, .updateNameParam = true}, this, changeSet.get(), 0);
    if (changeSet)
        m_undo->pushState(changeSet.release(), false);
}

void CAudioParamRegistry::acquireRegistryInfo(bool factory, CStringPtrArray& names, int32_t& current) {
    names.deleteAll();
    if (!m_isMaster) {
        current = -1;
        return;
    }
    if (factory) {
        // A factory list has no current entry, hence -1, and needs no lock. The session names and
        // the current index are read under one lock below, so they belong together.
        current = -1;
        for (int32_t i = 0; i < m_factoryBank->count(); ++i)
            names.add(m_factoryBank->preset(i)->name());
        return;
    }
    CriticalSectionLock lock(m_presetLock);
    current = m_currentProgram;
    for (int32_t i = 0; i < m_sessionBank->count(); ++i)
        names.add(m_sessionBank->preset(i)->name());
}

} // namespace brm
