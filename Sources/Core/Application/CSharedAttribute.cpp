/*
 * Keeps one attribute of an object in step with a text item in an application-data store. init
 * picks the store, reads the names, attaches the bridge and does a first update. From then on a
 * save travels through the store to the bridge, which sends the "update" event, and its handler
 * loads the item again and sets the attribute. The holder must be detached from the store before
 * it goes, which both release and the destructor see to.
 */
#include "Core/Application/CSharedAttribute.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CErrorList.h"

#include <atomic>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CSharedAttribute";

// Written with release and read with acquire, so a thread that picks up a store pointer in init
// also sees the store fully built.
std::atomic<CApplicationData*> s_globalStore{nullptr};
std::atomic<CApplicationData*> s_localStore{nullptr};

} // namespace

void CSharedAttributeBridge::notify(CBridgeRecord*) {
    // The sender is not looked at: the saver hears its own save too.
    CSharedAttribute* holder = this->holder();
    if (!holder)
        return;
    // This runs on the saving thread, so the attribute is not touched here. The event carries no
    // value: update fetches whatever the store holds when it runs, so several quick saves may all
    // end in the newest text.
    CAttrList args;
    holder->sendBridgedEvent(holder->fullName(), CString("update"), &args);
}

CSharedAttribute::CSharedAttribute() : m_bridge(this) {}

// Attaching to null detaches, so doing it again after release is harmless.
CSharedAttribute::~CSharedAttribute() { m_bridge.attach(nullptr, nullptr); }

CObject* CSharedAttribute::create(CObjectClassRecord* record) { return createObjectOf<CSharedAttribute>(record); }

void CSharedAttribute::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& entry = record->eventHandlerAt("update");
    entry.handler = &CSharedAttribute::onUpdate;
    entry.takesArguments = 0;
}

bool CSharedAttribute::provideCreator() {
    return CFactoryTable::provide(kTag, &CSharedAttribute::create, &CSharedAttribute::registerEvents);
}

void CSharedAttribute::setStores(CApplicationData* global, CApplicationData* local) {
    s_globalStore.store(global, std::memory_order_release);
    s_localStore.store(local, std::memory_order_release);
}

// The cast relies on registerEvents placing this handler only in the class record provided for
// kTag, whose objects are built by create.
CError CSharedAttribute::onUpdate(CObject* object) {
    if (CError error = static_cast<CSharedAttribute*>(object)->update())
        return makeError(std::move(error), kReportedPath, 64, CString::empty(), CString::empty());
    return nullptr;
}

CError CSharedAttribute::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, 20, fullName(), CString::empty());

    // The store is chosen once, here; a later setStores does not move an object that is already
    // initialised.
    if (getBoolAttr("is-global")) {
        CApplicationData* store = s_globalStore.load(std::memory_order_acquire);
        m_store = store ? store : &CGlobalData::instance();
    } else {
        CApplicationData* store = s_localStore.load(std::memory_order_acquire);
        m_store = store ? store : &CLocalData::instance();
    }

    m_attributeName = getAttr("attribute");
    if (m_attributeName.isEmpty())
        return makeError(nullptr, kReportedPath, 29, fullName(),
                         "@brmstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
    m_dataName = getAttr("data-name");
    if (m_dataName.isEmpty())
        m_dataName = getAttr("name");
    m_defaultValue = getAttr("def-value");

    // m_dataName must be final by now, because the store turns it into the item id that the bridge
    // is registered under. Attaching before the first read matters too: a save that lands between
    // the two steps still sends an event, whereas the reverse order could miss it and leave an old
    // value showing.
    m_bridge.attach(m_store, &m_dataName);

    if (CError error = update())
        return makeError(std::move(error), kReportedPath, 43, fullName(), CString::empty());
    return nullptr;
}

void CSharedAttribute::release() {
    m_bridge.attach(nullptr, nullptr);
    CObject::release();
}

CError CSharedAttribute::update() {
    CString value;
    // The stored text comes from a file: kept exactly as read, never expanded
    // as a reference. The default is the document's own text.
    bool isStored = false;
    if (m_store) {
        CBuffer block;
        // No reread is asked for: the store caches the new data before it announces a save, so the
        // cached copy is already the current one.
        m_store->load(m_dataName, block, CApplicationData::kKindString, false);
        if (block.size() == 0) {
            value = m_defaultValue;
        } else {
            CMemoryReader reader(block.data(), int32_t(block.size()));
            isStored = true;
            // When the string cannot be read, the error is dropped and any partial text is
            // discarded. The item still counts as stored, so the attribute becomes empty instead
            // of taking the default.
            if (CErrorPtr error{reader.readString(value)}) {
                error.reset();
                value = CString::empty();
            }
        }
    } else {
        value = m_defaultValue;
    }
    CError error = isStored ? setAttrLiteral(m_attributeName, value, true) : setAttr(m_attributeName, value, true);
    if (error)
        return makeError(std::move(error), kReportedPath, 52, fullName(), CString::empty());
    return nullptr;
}

CError CSharedAttribute::save(const CString& value) {
    if (!m_store)
        return nullptr;
    CMemoryWriteBuffer buffer;
    CErrorPtr(buffer.writeString(value)).reset();
    CBuffer block;
    // The block holds one stream string, the same form that update reads back with readString. The
    // bridges are notified inside this call, before it returns.
    buffer.getData(block, false);
    // The store logs why; the caller is told, so that the editor can say it
    // to the person who changed the setting.
    if (!m_store->save(m_dataName, block, this, CApplicationData::kKindString))
        return makeError(nullptr, kReportedPath, 133, fullName(),
                         "@brmstr_CSharedAttribute_save_Failed The setting '%1' could not be saved.", m_dataName);
    return nullptr;
}

} // namespace brm
