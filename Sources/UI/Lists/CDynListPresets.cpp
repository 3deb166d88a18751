/*
 * Serves preset names as lists and turns a chosen item into a request to the audio side.
 * onRegistryUpdate takes in session and factory names, and loadSharedBanks reads the shared banks
 * from application data; a change from either ends in listUpdated, so the next read fills again.
 * onActivatePreset decodes the same list numbers that fillItems and getSubList hand out, so the
 * three have to change together. init reads the flags that initChilds needs, initChilds connects
 * both sources, and release disconnects them before the object core's own release.
 */
#include "UI/Lists/CDynListPresets.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <memory>
#include <string>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CDynListPresets";
constexpr const char* kStreamReportedPath = "Sources/UI/../Audio/../Core/CInputStream";
constexpr int32_t kLineHandlerActivatePreset = 41;
constexpr int32_t kLineHandlerSharedBanksUpdate = 42;
constexpr int32_t kLineInit = 60;
constexpr int32_t kLineInitChilds = 82;
constexpr int32_t kLineOnRegistryUpdate = 131;
constexpr int32_t kLineReadCount = 251;
constexpr int32_t kLineBadCount = 253;
constexpr int32_t kLineReadBank = 262;
constexpr int32_t kLineListUpdated = 270;

// The smallest stored bank: an empty name (u32 length) and a preset count.
constexpr int64_t kMinBankBytes = 8;

CString decimal(int64_t value) { return CString(std::to_string(value).c_str()); }

// The shown part of a full preset name: after the first ":", or all of it.
CString shownName(const CString& fullName) {
    // The prefix is split off and dropped; only the name part is shown.
    CString prefix, name;
    CAudioPreset::splitName(fullName, prefix, name);
    return name;
}

// An integer argument; false when absent or not a number.
bool intArg(CAttrList* args, const char* name, int32_t& out) {
    // A missing argument list counts as an absent argument, so callers can pass on what they were
    // given unchecked.
    if (!args)
        return false;
    CAttrValue* value = args->findValue(CString(name));
    return value && value->toInt(out);
}

void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

} // namespace

// --- Class record ----------------------------------------------------------------------

CDynListPresets::CDynListPresets() = default;

CDynListPresets::~CDynListPresets() {
    m_storeBridge.attach(nullptr, nullptr);
    m_storeBridge.setOwnerList(nullptr);
    // A tree whose build failed skips release: the client must not keep a
    // listener that is going away.
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
    m_sharedBanks.deleteAll();
    m_sessionNames.deleteAll();
    m_factoryNames.deleteAll();
}

// Adapts a member handler to the plain function pointer the event table holds. Each pair of
// Handler and Line gives its own function, so an error's trail line tells which event failed. The
// cast holds only for objects of this class, which is what create makes.
template <CError (CDynListPresets::*Handler)(CAttrList*), int32_t Line>
CError CDynListPresets::entry(CObject* object, CAttrList* args) {
    if (CError error = (static_cast<CDynListPresets*>(object)->*Handler)(args))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

CObject* CDynListPresets::create(CObjectClassRecord* record) { return createObjectOf<CDynListPresets>(record); }

void CDynListPresets::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    struct Row {
        const char* name;
        CError (*handler)(CObject*, CAttrList*);
    };
    const Row rows[] = {
        {"activate-preset", &entry<&CDynListPresets::onActivatePreset, kLineHandlerActivatePreset>},
        {"shared-banks-update", &entry<&CDynListPresets::onSharedBanksUpdate, kLineHandlerSharedBanksUpdate>},
    };
    for (const Row& row : rows) {
        CEventHandlerEntry& e = record->eventHandlerAt(CString(row.name));
        e.handler = nullptr;
        // The handler that takes arguments is the one set, because entry needs the argument list
        // to pass on; the plain one is cleared.
        e.handlerWithArgs = row.handler;
        e.takesArguments = 1;
    }
}

bool CDynListPresets::provideCreator() {
    return CFactoryTable::provide(kTag, &CDynListPresets::create, &CDynListPresets::registerEvents);
}

// --- Life cycle ------------------------------------------------------------------------

CError CDynListPresets::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_interfaceClient.init(this, CString("interface-client"));
    m_interfaceClient.setReportMissing(true);
    // The flags are copied from the attributes once, and the code below reads only the members.
    // They must be set before initChilds, which picks the global or local store by m_globalData.
    m_checkRouting = getBoolAttr(CString("is-check-routing-compatibility"));
    m_globalData = getBoolAttr(CString("is-global-data"));
    m_midSide = getBoolAttr(CString("is-mid-side"));
    m_sidechain = getBoolAttr(CString("is-sidechain"));
    m_showBanks = getBoolAttr(CString("is-show-banks"));
    return nullptr;
}

CError CDynListPresets::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    const CString registry(getAttr(CString("param-registry")));
    // Without a client the list does not listen: the id stays -1 and every
    // activation is ignored.
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_interfaceClient.get())
            client->listenRegistry(registry, this, reinterpret_cast<uint32_t&>(m_registryListenerId));
    const CString store(getAttr(CString("store-name")));
    if (!store.isEmpty()) {
        // The owner is set before the attach, so a save that is notified right after it already
        // finds a list to tell.
        m_storeBridge.setOwnerList(this);
        CApplicationData& data = m_globalData ? static_cast<CApplicationData&>(CGlobalData::instance())
                                              : static_cast<CApplicationData&>(CLocalData::instance());
        m_storeBridge.attach(&data, &store);
    }
    // The first load asks the store to read its file again. A failure is only logged, so a damaged
    // item does not keep the list from opening; it then starts without shared banks.
    logAndDrop(loadSharedBanks(true));
    return nullptr;
}

void CDynListPresets::release() {
    // First: no save may reach the list from here on (a detach waits for a
    // notify running on another thread).
    m_storeBridge.attach(nullptr, nullptr);
    m_storeBridge.setOwnerList(nullptr);
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
    // Tells the destructor that the listener is already removed, so the same id is not removed
    // twice. From here on clientForRequest also hands out no client.
    m_released = true;
    CObject::release();
}

CAudioInterfaceClient* CDynListPresets::clientForRequest() {
    if (m_released)
        return nullptr;
    return m_interfaceClient.get();
}

// --- The registry's lists ---------------------------------------------------------------

void CDynListPresets::onRegistryUpdate(bool factoryBank, const CString&, const CStringPtrArray& names,
                                       int32_t currentProgram) {
    // The program number belongs to the session names, so a factory update leaves the marked
    // program as it was.
    if (factoryBank) {
        m_factoryNames.assign(names);
    } else {
        m_sessionNames.assign(names);
        m_currentSessionProgram = currentProgram;
    }
    if (CError error = listUpdated())
        logAndDrop(makeError(std::move(error), kReportedPath, kLineOnRegistryUpdate, fullName(), CString::empty()));
}

// --- The list interface -----------------------------------------------------------------

int32_t CDynListPresets::getMarkedItem(int32_t listId) {
    return m_showBanks && listId == 1 ? m_currentSessionProgram : -1;
}

int32_t CDynListPresets::getSubList(int32_t listId, int32_t item) {
    if (listId == -1)
        return 0;
    // Item i of the bank menu opens list i + 1; an index with no such list
    // (negative, or past the last identifier) opens none.
    if (m_showBanks && listId == 0 && item >= 0 && item < INT32_MAX)
        return item + 1;
    return -1;
}

void CDynListPresets::fillBank(int32_t listId, int32_t bank, CStringPtrArray& texts) {
    // A bank that is not held adds no items. Without bank menus, list 0 is therefore empty until a
    // first shared bank has loaded.
    if (bank < 0 || bank >= m_sharedBanks.count())
        return;
    const CAudioPresetBank* presets = m_sharedBanks[bank];
    for (int32_t i = 0; i < presets->count(); ++i) {
        const CAudioPreset* preset = presets->preset(i);
        CString text(shownName(preset->name()));
        if (m_checkRouting && !CAudioParamRegistry::isRoutingPresetAllowed(*preset, m_midSide, m_sidechain)) {
            CString marked("(n/a) ");
            marked.append(text);
            text = marked;
            // The count before the add is the index this item is about to get: with two texts
            // present, the record goes to item 2. Recording after texts.add would flag the item
            // that follows.
            recordOf(listId, texts.count()).unavailable = true;
        }
        texts.add(text);
    }
}

void CDynListPresets::fillItems(int32_t listId, CStringPtrArray& texts) {
    if (!m_showBanks) {
        if (listId == 0)
            fillBank(listId, 0, texts);
        return;
    }
    if (listId == 0) {
        texts.add(CString("Session Bank"));
        texts.add(CString("Factory ROM"));
        // Bank b becomes item 2 + b, which getSubList turns into list 3 + b. The two fixed entries
        // must stay in front and in this order, or every bank would open the wrong list.
        for (int32_t b = 0; b < m_sharedBanks.count(); ++b)
            texts.add(m_sharedBanks[b]->name());
        return;
    }
    if (listId >= 3) {
        // With two shared banks, list 4 is bank 1, while list 5 gives bank 2, fails the count test
        // and gets the error item.
        const int64_t bank = int64_t(listId) - 3;
        if (bank < m_sharedBanks.count()) {
            fillBank(listId, int32_t(bank), texts);
            return;
        }
        // Emptied so that the error text is item 0, the index its record is made for below.
        texts.deleteAll();
        CString text("Invalid list identifier ");
        text.append(decimal(listId));
        texts.add(text);
        recordOf(listId, 0).unavailable = true;
        return;
    }
    // The names below come from registry updates, and an id of -1 means that the list is not
    // listening to a registry.
    if (m_registryListenerId == -1)
        return;
    const CStringPtrArray& names = listId == 2 ? m_factoryNames : m_sessionNames;
    // A null name still adds an empty text. Skipping it would shift the later items, and an item's
    // index is what an activation sends to the audio side.
    for (int32_t i = 0; i < names.count(); ++i)
        texts.add(names[i] ? shownName(*names[i]) : CString());
}

// --- Commands ----------------------------------------------------------------------------

CError CDynListPresets::onActivatePreset(CAttrList* args) {
    if (m_registryListenerId == -1)
        return nullptr;
    // The group is the list identifier less one: 0 for the session, 1 for the factory presets, 2 +
    // b for shared bank b. It stays -1 when "list-id" is missing; with banks shown that gives bank
    // -3 below, and the choice is dropped. The 64-bit type keeps the subtraction from overflowing
    // at the lowest identifier.
    int64_t group = -1;
    int32_t listId = 0;
    if (m_showBanks && intArg(args, "list-id", listId))
        group = int64_t(listId) - 1;
    int32_t index = 0;
    // A missing or non-numeric index means the first item. It is set again so that the result does
    // not depend on what a failed conversion leaves in it.
    if (!intArg(args, "index", index))
        index = 0;
    const uint32_t id = uint32_t(m_registryListenerId);
    if (group == 0) {
        // The registry on the audio side answers for the index's range.
        if (CAudioInterfaceClient* client = clientForRequest())
            client->setCurrentProgram(id, uint32_t(index));
        return nullptr;
    }
    if (group == 1) {
        if (CAudioInterfaceClient* client = clientForRequest())
            client->activateFactoryPreset(id, uint32_t(index));
        return nullptr;
    }
    // List 4 gives group 3 and so bank 1. Without bank menus the group is still -1, and bank 0 is
    // taken, the one bank that fillItems lists in that mode.
    const int64_t bank = m_showBanks ? group - 2 : 0;
    if (bank < 0 || bank >= m_sharedBanks.count() || index < 0)
        return nullptr;
    const CAudioPresetBank* presets = m_sharedBanks[int32_t(bank)];
    // The range is checked here because the request carries the preset itself, which has to be
    // fetched from the bank first.
    if (index >= presets->count())
        return nullptr;
    if (CAudioInterfaceClient* client = clientForRequest())
        client->activatePreset(id, *presets->preset(index), -1);
    return nullptr;
}

CError CDynListPresets::onSharedBanksUpdate(CAttrList*) {
    logAndDrop(loadSharedBanks(false));
    return nullptr;
}

// --- The shared banks ---------------------------------------------------------------------

CError CDynListPresets::readSharedBanks(const uint8_t* data, int32_t size, CPtrArray<CAudioPresetBank>& banks,
                                        const CString& context) {
    banks.deleteAll();
    CMemoryReader reader(data, size);
    int32_t count = 0;
    if (CError error = reader.readInt32(count)) {
        // One failed read gets two trail lines: the stream's, then this class's with the name of
        // the list.
        error = makeError(std::move(error), kStreamReportedPath, kLineReadCount, CString::empty(), CString::empty());
        return makeError(std::move(error), kReportedPath, kLineReadCount, context, CString::empty());
    }
    // Zero or less: no banks. More than the bytes left can hold: damaged.
    const int64_t left = int64_t(size) - 4;
    // With 24 bytes in all, 20 are left after the count, and 20 / 8 allows two banks; a count of 3
    // is refused before any bank is made.
    if (count > 0 && int64_t(count) > left / kMinBankBytes)
        return makeError(nullptr, kReportedPath, kLineBadCount, context,
                         CString("@brmstr_CDynListPresets_loadSharedBanks_BadCount "
                                 "The shared banks item names %1 banks but holds %2 bytes."),
                         decimal(count), decimal(left));
    for (int32_t b = 0; b < count; ++b) {
        // The bank is held by the unique_ptr until it has loaded whole. If loading fails, it is
        // freed here along with the banks read before it, so the caller gets either every bank or
        // none.
        auto bank = std::make_unique<CAudioPresetBank>();
        if (CError error = bank->load(reader)) {
            bank.reset();
            banks.deleteAll();
            return makeError(std::move(error), kReportedPath, kLineReadBank, context, CString::empty());
        }
        banks.add(bank.release());
    }
    return nullptr;
}

CError CDynListPresets::loadSharedBanks(bool reload) {
    const CString store(getAttr(CString("store-name")));
    if (store.isEmpty())
        return nullptr;
    CApplicationData& data = m_globalData ? static_cast<CApplicationData&>(CGlobalData::instance())
                                          : static_cast<CApplicationData&>(CLocalData::instance());
    CBuffer block;
    data.load(store, block, CApplicationData::kKindPresetList, reload);
    // An empty block ends here without listUpdated, so neither the banks nor the item records
    // change.
    if (block.size() == 0)
        return nullptr;
    // The reader takes a signed 32-bit size, so a larger block is refused before the cast below
    // could change its value.
    if (block.size() > uint32_t(INT32_MAX))
        return makeError(
            nullptr, kReportedPath, kLineBadCount, fullName(),
            CString("@brmstr_CDynListPresets_loadSharedBanks_TooLarge The shared banks item is too large."));
    CPtrArray<CAudioPresetBank> banks;
    if (CError error = readSharedBanks(block.data(), int32_t(block.size()), banks, fullName()))
        return error; // the banks shown stay
    // The old banks are deleted only now that the whole item has been read. Doing it earlier would
    // lose them when the read fails.
    m_sharedBanks.deleteAll();
    for (int32_t b = 0; b < banks.count(); ++b)
        m_sharedBanks.add(banks[b]);
    banks.setCount(0); // the banks now belong to the list
    // Comes after the swap: the cached flags describe the old banks, and a listener that reads
    // during the event must already find the new ones.
    if (CError error = listUpdated())
        return makeError(std::move(error), kReportedPath, kLineListUpdated, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
