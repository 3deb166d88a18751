/*
 * Links editors to the audio side by direct calls: a client's init looks up the base connector
 * through the plug-in root and gets itself listed there under a number. Blocks from the audio side
 * are then queued with the listed clients, while blocks from an editor run on the base connector
 * within the caller's own call. The client map is the shared state, and its lock is held for a
 * whole delivery. A client has to take itself off the list before it goes away, since the map
 * holds plain pointers.
 */
#include "Audio/Link/CAudioInterfaceVST.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"

namespace brm {

namespace {

// Source position given in the errors of init. These are fixed values, not __FILE__ and __LINE__,
// so editing this file does not move them, and two different failures share the last one.
constexpr const char* kReportedPath = "Sources/Audio/VST/CAudioInterfaceVST";
constexpr int32_t kLineInit = 54;
constexpr int32_t kLineNoVar = 61;
constexpr int32_t kLineInvalidConnector = 71;

} // namespace

// --- Base connector ----------------------------------------------------------------------

CAudioInterfaceBaseConnectorVST::~CAudioInterfaceBaseConnectorVST() {
    platform::CriticalSectionLock guard(m_clientLock);
    m_clients.clear();
}

bool CAudioInterfaceBaseConnectorVST::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioInterfaceBaseConnectorVST>, &CObject::registerEvents);
}

void CAudioInterfaceBaseConnectorVST::sendBaseData(uint32_t client, CBuffer& block) {
    platform::CriticalSectionLock guard(m_clientLock);
    if (client != kAllClients) {
        if (auto* node = m_clients.find(client))
            node->value->queueBaseData(block);
        return;
    }
    // The count stays right for the whole loop because the lock keeps clients from joining or
    // leaving. With three clients the first two get copies and the third the block itself; with
    // none the block is left untouched.
    const int32_t count = m_clients.count();
    int32_t i = 0;
    for (auto it = m_clients.begin(); !it.atEnd(); it.next(), ++i) {
        if (i + 1 < count) {
            // Each queue gets a block of its own, because queueBaseData takes a mutable reference
            // and the original is still needed for the clients that follow.
            CBuffer copy(block);
            it->value->queueBaseData(copy);
        } else {
            it->value->queueBaseData(block);
        }
    }
}

uint32_t CAudioInterfaceBaseConnectorVST::addClient(CAudioInterfaceClientConnectorVST* client) {
    platform::CriticalSectionLock guard(m_clientLock);
    uint32_t number = m_lastClient + 1;
    if (number > kMaxClientNumber) {
        // The lowest free number.
        number = 1;
        // The walk relies on the keys coming in ascending order and stops at the first gap: keys
        // 1, 2, 4 give 3.
        for (auto it = m_clients.begin(); !it.atEnd() && it->key == number; it.next())
            ++number;
        if (number > kMaxClientNumber)
            return 0;
    }
    m_lastClient = number;
    m_clients.getOrAdd(number)->value = client;
    return number;
}

void CAudioInterfaceBaseConnectorVST::removeClient(uint32_t number, CAudioInterfaceClientConnectorVST* client) {
    platform::CriticalSectionLock guard(m_clientLock);
    auto* node = m_clients.find(number);
    // The pointer is compared as well as the number, so a client cannot take out an entry that
    // belongs to another one.
    if (node && node->value == client)
        m_clients.erase(node);
}

int32_t CAudioInterfaceBaseConnectorVST::clientCount() {
    platform::CriticalSectionLock guard(m_clientLock);
    return m_clients.count();
}

// --- Client connector -----------------------------------------------------------------------

CAudioInterfaceClientConnectorVST::~CAudioInterfaceClientConnectorVST() { leaveBase(); }

bool CAudioInterfaceClientConnectorVST::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioInterfaceClientConnectorVST>,
                                  &CAudioInterfaceClientConnector::registerEvents);
}

CError CAudioInterfaceClientConnectorVST::init() {
    if (CError error = CAudioInterfaceClientConnector::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // An object without a root counts as its own root, so the variable is then looked for on the
    // connector itself.
    CObject* editorRoot = root() ? root() : this;
    CAttrValue* variable = editorRoot->attributes().findValue("PluginRootPtrVar");
    void* address = variable ? variable->getPointer() : nullptr;
    // The variable holds the address of a root pointer, not the root itself, hence the second
    // dereference. A missing variable, a null address and a null root all end in the same error.
    CObject* pluginRoot = address ? *static_cast<CObject**>(address) : nullptr;
    if (!pluginRoot)
        return makeError(nullptr, kReportedPath, kLineNoVar, fullName(),
                         "@brmstr_CAudioInterfaceClientConnectorVST_init_NoVar 'PluginRootPtrVar' variable not "
                         "defined!");
    const CString path(getAttr("base-connector"));
    // An empty path is not resolved at all. Empty, unresolvable and wrongly typed targets all
    // arrive as null at the check below.
    auto* base =
        dynamic_cast<CAudioInterfaceBaseConnectorVST*>(path.isEmpty() ? nullptr : pluginRoot->resolvePath(path));
    if (!base)
        return makeError(nullptr, kReportedPath, kLineInvalidConnector, fullName(),
                         "@brmstr_CAudioInterfaceClientConnectorVST_init_InvalidConnector Invalid base connector "
                         "'%1' specified.",
                         path);
    const uint32_t number = base->addClient(this);
    if (number == 0)
        return makeError(nullptr, kReportedPath, kLineInvalidConnector, fullName(),
                         "@brmstr_CAudioInterfaceClientConnectorVST_init_InvalidConnector Invalid base connector "
                         "'%1' specified.",
                         path);
    // Set only after the listing succeeded, because leaveBase takes a non-null pointer to mean
    // that there is an entry to remove.
    m_baseConnector = base;
    setClientNumber(number);
    return nullptr;
}

// May run several times, as detach, release and the destructor all call it: the pointer is cleared
// after the first removal. Since removal takes the client lock, it waits for a running broadcast
// to finish.
void CAudioInterfaceClientConnectorVST::leaveBase() {
    if (m_baseConnector)
        m_baseConnector->removeClient(clientNumber(), this);
    m_baseConnector = nullptr;
}

void CAudioInterfaceClientConnectorVST::detach() {
    // Leaving comes first, so that no broadcast reaches a client whose base class part is already
    // detached.
    leaveBase();
    CAudioInterfaceClientConnector::detach();
}

void CAudioInterfaceClientConnectorVST::release() {
    leaveBase();
    CAudioInterfaceClientConnector::release();
}

void CAudioInterfaceClientConnectorVST::pollBase() {
    if (!m_baseConnector)
        return;
    beginSend();
    m_baseConnector->flushDeferredNotices();
    endSend();
}

bool CAudioInterfaceClientConnectorVST::mayHaveVizData() {
    if (!m_baseConnector)
        return true;
    // Held until the return, so it covers both fetching the base and questioning its collector.
    platform::CriticalSectionLock lock(m_baseConnector->connectorLock());
    CAudioInterfaceBase* base = m_baseConnector->base();
    CAudioVizCollector* viz = base ? base->vizCollector() : nullptr;
    return viz == nullptr || viz->mayHaveVizData();
}

bool CAudioInterfaceClientConnectorVST::sendClientData(CBuffer& block) {
    if (!m_baseConnector)
        return false;
    CMemoryReader reader(block.data(), int32_t(block.size()));
    beginSend();
    CError error = m_baseConnector->processClientData(reader);
    endSend();
    if (!error)
        return true;
    // The error ends here; the caller learns of the failure only through the false result.
    error.drop();
    return false;
}

} // namespace brm
