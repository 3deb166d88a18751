/*
 * Passes the A/B, copy and reset commands to the audio side and keeps it supplied with the locally
 * stored default preset. init loads that preset and then listens to the registry; the listener id
 * it obtains goes with every request, and while it is -1 none is sent. The preset is sent when the
 * registry is attached, and again whenever a save of the stored item arrives through the bridge as
 * "default-preset-update". release cuts the bridge first and the registry listener second, after
 * which requests no longer get a client.
 */
#include "UI/Params/CPluginControl.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <memory>
#include <utility>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CPluginControl";
constexpr int32_t kLineInit = 22;
constexpr int32_t kLineInitChilds = 45;
constexpr int32_t kLineOnAB = 62;
constexpr int32_t kLineOnCopy = 63;
constexpr int32_t kLineOnReset = 64;
constexpr int32_t kLineOnDefaultPresetUpdate = 66;

} // namespace

// --- The bridge ------------------------------------------------------------------------

void CPluginControlDefPresetBridge::notify(CBridgeRecord*) {
    // The saver hears its own save too: the record is not looked at.
    CPluginControl* control = holder();
    // Without a holder there is no control to tell, so the notification is dropped.
    if (!control)
        return;
    CAttrList args;
    // The notification may run on another thread, so the preset is not touched here; the reload is
    // left to the handler of this event.
    control->sendBridgedEvent(CString::empty(), CString("default-preset-update"), &args);
}

// --- Class record ----------------------------------------------------------------------

CPluginControl::CPluginControl() = default;

CPluginControl::~CPluginControl() {
    // Detached before the members are destroyed, so that no notification reaches a control that is
    // partly gone. After a normal release this merely repeats the detach.
    m_defPresetBridge.attach(nullptr, nullptr);
    // A tree whose build failed skips release: the client must not keep a
    // listener that is going away.
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
}

template <CError (CPluginControl::*Handler)(CAttrList*), int32_t Line>
CError CPluginControl::entry(CObject* object, CAttrList* args) {
    if (CError error = (static_cast<CPluginControl*>(object)->*Handler)(args))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

CObject* CPluginControl::create(CObjectClassRecord* record) { return createObjectOf<CPluginControl>(record); }

void CPluginControl::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    struct Row {
        const char* name;
        CError (*handler)(CObject*, CAttrList*);
    };
    // A new command needs a row here and a position constant for its error trail; the loop below
    // fills the record entry.
    const Row rows[] = {
        {"on-ab", &entry<&CPluginControl::onAB, kLineOnAB>},
        {"on-copy", &entry<&CPluginControl::onCopy, kLineOnCopy>},
        {"on-reset", &entry<&CPluginControl::onReset, kLineOnReset>},
        {"default-preset-update", &entry<&CPluginControl::onDefaultPresetUpdate, kLineOnDefaultPresetUpdate>},
    };
    for (const Row& row : rows) {
        CEventHandlerEntry& e = record->eventHandlerAt(row.name);
        e.handler = nullptr;
        e.handlerWithArgs = row.handler;
        e.takesArguments = 1;
    }
}

bool CPluginControl::provideCreator() {
    return CFactoryTable::provide(kTag, &CPluginControl::create, &CPluginControl::registerEvents);
}

// --- Life cycle ------------------------------------------------------------------------

CError CPluginControl::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_interfaceClient.init(this, CString("interface-client"));
    m_interfaceClient.setReportMissing(true);

    // An empty preset stands in at first, and m_hasDefaultPreset records whether real data was
    // ever read. Only real data is sent.
    m_defaultPreset = std::make_unique<CAudioPreset>();
    m_hasDefaultPreset = false;
    // Has to come before listenRegistry: onRegistryAttached sends whatever is loaded at that
    // moment, and would send nothing if the preset were still missing.
    loadDefaultPreset();

    // With no registry named, the id stays -1, so the commands and the preset transfer do nothing.
    const CString registry(getAttr("param-registry"));
    if (registry.isEmpty())
        return nullptr;
    // The client writes the id before it calls onRegistryAttached, which
    // reads it.
    if (CAudioInterfaceClient* client = m_interfaceClient.get())
        client->listenRegistry(registry, this, reinterpret_cast<uint32_t&>(m_registryListenerId));
    return nullptr;
}

CError CPluginControl::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    // The holder is set before attaching, because a save can be reported as soon as the bridge is
    // attached and would be dropped without one.
    m_defPresetBridge.setHolder(this);
    const CString item(kDefaultPresetItem);
    m_defPresetBridge.attach(&CLocalData::instance(), &item);
    return nullptr;
}

void CPluginControl::release() {
    // First: no save may reach the control from here on (a detach waits for
    // a notify running on another thread).
    m_defPresetBridge.attach(nullptr, nullptr);
    // The flag keeps a second release, or the destructor after it, from removing the same listener
    // twice.
    if (!m_released && m_registryListenerId != -1)
        if (CAudioInterfaceClient* client = m_interfaceClient.get())
            client->removeRegistryListener(uint32_t(m_registryListenerId));
    // Set before the base releases, so that an event arriving during that step gets no client from
    // clientForRequest.
    m_released = true;
    CObject::release();
}

// --- The default preset -----------------------------------------------------------------

void CPluginControl::loadDefaultPreset() {
    CBuffer block;
    CLocalData::instance().load(CString(kDefaultPresetItem), block, CApplicationData::kKindPreset, false);
    // An empty block changes nothing: a preset loaded earlier stays in place and is still sent.
    if (block.size() == 0)
        return;
    // Read into a fresh object and moved over only on success, so a read that fails halfway cannot
    // leave m_defaultPreset partly filled.
    auto preset = std::make_unique<CAudioPreset>();
    CMemoryReader reader(block.data(), int32_t(block.size()));
    if (CError error = preset->readData(reader)) {
        // A damaged item keeps the previous preset, without a message.
        error.drop();
        return;
    }
    m_defaultPreset = std::move(preset);
    m_hasDefaultPreset = true;
}

void CPluginControl::onRegistryAttached() { sendDefaultPreset(); }

void CPluginControl::sendDefaultPreset() {
    // Both an id and a loaded preset are needed, and they can arrive in either order. Attaching
    // and every preset update call this method, so the preset goes out once the second of the two
    // is there.
    if (m_registryListenerId == -1 || !m_hasDefaultPreset || !m_defaultPreset)
        return;
    if (CAudioInterfaceClient* client = clientForRequest())
        client->setDefaultPreset(uint32_t(m_registryListenerId), *m_defaultPreset);
}

CAudioInterfaceClient* CPluginControl::clientForRequest() {
    // After release the link is not asked at all, so a late event cannot reach the client through
    // it.
    if (m_released)
        return nullptr;
    return m_interfaceClient.get();
}

// --- Commands ----------------------------------------------------------------------------

CError CPluginControl::onAB(CAttrList*) {
    // The check has to precede the cast below, which would turn -1 into the id 4294967295.
    if (m_registryListenerId == -1)
        return nullptr;
    // Only the id is passed; the exchange is left to the client, and neither m_defaultPreset nor
    // any other member changes here.
    if (CAudioInterfaceClient* client = clientForRequest())
        client->exchangeShadowPreset(uint32_t(m_registryListenerId));
    return nullptr;
}

CError CPluginControl::onCopy(CAttrList*) {
    if (m_registryListenerId == -1)
        return nullptr;
    if (CAudioInterfaceClient* client = clientForRequest())
        client->updateShadowPreset(uint32_t(m_registryListenerId));
    return nullptr;
}

CError CPluginControl::onReset(CAttrList*) {
    if (m_registryListenerId == -1)
        return nullptr;
    // The preset is not part of this request; sendDefaultPreset delivers it separately beforehand.
    if (CAudioInterfaceClient* client = clientForRequest())
        client->activateDefaultPreset(uint32_t(m_registryListenerId));
    return nullptr;
}

CError CPluginControl::onDefaultPresetUpdate(CAttrList*) {
    // Reload first, then send. If the stored item is empty or unreadable, the preset loaded before
    // is sent once more, and if none was ever loaded nothing is sent.
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

} // namespace brm
