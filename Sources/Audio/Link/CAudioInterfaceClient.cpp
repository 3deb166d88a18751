/*
 * Turns editor calls into binary commands for the audio side, and turns the notices that come back
 * into listener calls, stored state and events. A request writes its name and fields into a memory
 * buffer, and send() passes the block to the connector. In the other direction runMessage() points
 * m_reader at one message, reads its name and runs the kNotices handler of that name, which reads
 * the remaining fields. Ids join the two directions: a listener is stored under its id before the
 * listen command goes out, and notices carry that id back. init() must run before requests, since
 * it supplies the connector and client number.
 */
#include "Audio/Link/CAudioInterfaceClient.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <vector>

namespace brm {

namespace {

// Path and position constants that go into the error objects built here. They are fixed values, so
// they stay the same when code moves, and some are shared: kLineCount stands for the three channel
// and group count handlers and the sample rate handler.
constexpr const char* kReportedPath = "Sources/Audio/CAudioInterfaceClient";
constexpr int32_t kLineEventTable = 60;
constexpr int32_t kLineInit = 150;
constexpr int32_t kLineInitConnector = 156;
constexpr int32_t kLineRunMessage = 200;
constexpr int32_t kLineSend = 230;
constexpr int32_t kLineGroupNamesInfo = 260;
constexpr int32_t kLineUpdateUndoHistory = 401;
constexpr int32_t kLineUpdateParamInfo = 431;
constexpr int32_t kLineUpdateParam = 471;
constexpr int32_t kLineUpdateRegistry = 491;
constexpr int32_t kLineCount = 531;
constexpr int32_t kLineRegistryData = 571;
constexpr int32_t kLineVizData = 611;
constexpr int32_t kLineExportSlotNames = 621;
constexpr int32_t kLineImportChannelLabels = 641;

// Consumes the error of a buffer write: it is wrapped, held by a CErrorPtr and destroyed at once.
// The calling request therefore carries on with its next field and has no error path of its own.
void check(CError error) {
    if (error)
        CErrorPtr(makeError(std::move(error), kReportedPath, kLineSend, CString::empty(), CString::empty())).reset();
}

// Makes a plain function out of a member handler, because the event table stores function pointers
// that take a CObject. The static_cast is unchecked, so these functions may be registered only in
// the record of this class, as registerEvents() does.
template <CError (CAudioInterfaceClient::*Handler)()>
CError entry(CObject* object) {
    // A null CError means success. A handler's own error gets a second layer here that names the
    // object.
    if (CError error = (static_cast<CAudioInterfaceClient*>(object)->*Handler)())
        return makeError(std::move(error), kReportedPath, kLineEventTable, object->fullName(), CString::empty());
    return nullptr;
}

// One row of the table that registerEvents() walks. A new notice needs a row here as well as a
// handler, or runMessage() will not reach the handler by its name.
struct NoticeRow {
    const char* name;
    CEventHandler handler;
};

const NoticeRow kNotices[] = {
    {"update-undo-history", &entry<&CAudioInterfaceClient::onUpdateUndoHistory>},
    {"update-param-info", &entry<&CAudioInterfaceClient::onUpdateParamInfo>},
    {"update-param", &entry<&CAudioInterfaceClient::onUpdateParam>},
    {"update-registry", &entry<&CAudioInterfaceClient::onUpdateRegistry>},
    {"clear-client", &entry<&CAudioInterfaceClient::onClearClient>},
    {"start-viz", &entry<&CAudioInterfaceClient::onStartViz>},
    {"stop-viz", &entry<&CAudioInterfaceClient::onStopViz>},
    {"update-internal-channel-count", &entry<&CAudioInterfaceClient::onUpdateInternalChannelCount>},
    {"update-group-count", &entry<&CAudioInterfaceClient::onUpdateGroupCount>},
    {"update-io-channel-counts", &entry<&CAudioInterfaceClient::onUpdateIOChannelCounts>},
    {"update-sample-rate", &entry<&CAudioInterfaceClient::onUpdateSampleRate>},
    {"registry-data", &entry<&CAudioInterfaceClient::onRegistryData>},
    {"viz-data", &entry<&CAudioInterfaceClient::onVizData>},
    {"export-slot-names", &entry<&CAudioInterfaceClient::onExportSlotNames>},
    {"import-channel-labels", &entry<&CAudioInterfaceClient::onImportChannelLabels>},
};

// Bytes the reader has left.
int64_t bytesLeft(CMemoryReader& reader) {
    // Both start at zero because the errors of the two queries are dropped, so the subtraction
    // does not work on uninitialised values.
    int64_t position = 0, size = 0;
    reader.getPosition(position).drop();
    reader.getSize(size).drop();
    return size - position;
}

} // namespace

// --- Life cycle -------------------------------------------------------------------------

CAudioInterfaceClient::CAudioInterfaceClient() { m_groupNamesListener.client = this; }

CAudioInterfaceClient::~CAudioInterfaceClient() = default;

// Registers the class under kTag with its creation function and registerEvents(), so that objects
// can be made from the tag.
bool CAudioInterfaceClient::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioInterfaceClient>, &CAudioInterfaceClient::registerEvents);
}

void CAudioInterfaceClient::registerEvents(CObjectClassRecord* record) {
    // The base class enters its events first, so a row of kNotices with the same name would
    // replace the base handler.
    CObject::registerEvents(record);
    for (const NoticeRow& row : kNotices) {
        CEventHandlerEntry& e = record->eventHandlerAt(row.name);
        e.handler = row.handler;
        // These handlers take no arguments and get their data from m_reader instead, which fits
        // the runEventNoArgs() call in runMessage().
        e.handlerWithArgs = nullptr;
        e.takesArguments = 0;
    }
}

CError CAudioInterfaceClient::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // The attribute is required: without a connector init() ends here with an error, before any
    // request is sent.
    if (CError error = findObjectByAttr(m_connector, "client-connector", true))
        return makeError(std::move(error), kReportedPath, kLineInitConnector, fullName(), CString::empty());
    {
        // The connector holds this lock while it processes notices, so the client is attached and
        // its number read with no delivery in between.
        platform::CriticalSectionLock guard(m_connector->deliveryLock());
        m_connector->setClient(this);
        m_clientNumber = m_connector->clientNumber();
    }
    // The defaults must be set before the requests below. An answer can arrive while a request is
    // still being sent, and setting them afterwards would overwrite the values just received.
    m_sampleRate = 44100.0;
    m_internalChannelCount = 2;
    m_groupCount = 2;
    m_inputChannelCount = 2;
    m_outputChannelCount = 2;
    m_thirdChannelCount = 0;
    // These requests carry the client number where the listener commands carry an id, so they
    // depend on the number read from the connector above.
    sendIdOnly("request-internal-channel-count", m_clientNumber);
    sendIdOnly("request-group-count", m_clientNumber);
    sendIdOnly("request-io-channel-counts", m_clientNumber);
    sendIdOnly("request-sample-rate", m_clientNumber);
    sendIdOnly("request-undo-history", m_clientNumber);
    sendIdOnly("request-viz-active", m_clientNumber);
    const CString groupNames(getAttr("group-names-param"));
    // Group names are optional. Without the attribute no listener is added, and getChannelLabel()
    // gives plain numbers.
    if (groupNames.isEmpty())
        return nullptr;
    m_groupNamesListener.client = this;
    addParamListener(groupNames, &m_groupNamesListener);
    return nullptr;
}

void CAudioInterfaceClient::release() {
    // The unlisten commands have to go out while the connector is still attached and before the
    // base class releases the object. The loops only read the keys and leave the maps as they are.
    for (auto it = m_paramListeners.begin(); !it.atEnd(); it.next())
        sendIdOnly("unlisten-param", uint32_t(it->key));
    for (auto it = m_registryListeners.begin(); !it.atEnd(); it.next())
        sendUnlistenRegistry(uint32_t(it->key));
    for (auto it = m_vizListeners.begin(); !it.atEnd(); it.next())
        sendIdOnly("unlisten-viz", uint32_t(it->key));
    if (m_connector) {
        // Detaching under the delivery lock waits for a delivery running on another thread, so the
        // client is not taken away in the middle of a notice.
        platform::CriticalSectionLock guard(m_connector->deliveryLock());
        m_connector->setClient(nullptr);
    }
    CObject::release();
}

// A message is a name followed by the fields of that notice. The bytes must stay valid until this
// returns, because the handler reads from them through m_reader.
CError CAudioInterfaceClient::runMessage(const uint8_t* data, uint32_t size) {
    // A nested batch (answers to a command a listener sent) points the
    // client at its own messages; the outer handler gets its reader back.
    CMemoryReader reader(data, int32_t(size));
    CMemoryReader* outer = m_reader;
    m_reader = &reader;
    CString name;
    CError error = m_reader->readString(name);
    if (error)
        error = makeError(std::move(error), kReportedPath, kLineRunMessage, fullName(), CString::empty());
    else
        error = runEventNoArgs(name);
    // Reached on success and on error alike. onUpdateParamInfo() goes on reading m_reader after
    // its listener returns, so without this step it would use the local reader of a nested call
    // that has already ended.
    m_reader = outer;
    return error;
}

CError CAudioInterfaceClient::fail(CError error, int32_t line) {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Raises an event on the client for its observers. The handlers store the new values before
// calling this, so an observer that asks the getters sees the new state.
CError CAudioInterfaceClient::raise(const char* event, int32_t line) {
    if (CError error = notify(event))
        return fail(std::move(error), line);
    return nullptr;
}

// --- Sending ------------------------------------------------------------------------------

bool CAudioInterfaceClient::send(CMemoryWriteBuffer& out) {
    CBuffer block;
    out.getData(block, false);
    out.freeChunks();
    // Without a connector nothing is sent and the result is false, which is also the result when
    // the connector refuses the block.
    const bool accepted = m_connector && m_connector->sendClientData(block);
    block.release();
    return accepted;
}

bool CAudioInterfaceClient::sendIdOnly(const char* name, uint32_t value) {
    CMemoryWriteBuffer out;
    check(out.writeString(name));
    check(out.writeUInt32(value));
    return send(out);
}

// Steps the counter from 1 to 0xFFFF and puts the client number in the upper 16 bits. For client 3
// with the counter at 0xFFFF, the counter wraps to 1 and the id is 0x30001; if that id is live,
// 0x30002 is tried next. Zero is skipped, so the low half of an id is never 0. A null map turns
// the check for live ids off.
template <class Map>
uint32_t CAudioInterfaceClient::nextId(uint32_t& counter, const Map* live) {
    for (uint32_t tries = 0; tries < 0xFFFFu; ++tries) {
        counter = counter >= 0xFFFFu ? 1 : counter + 1;
        const uint32_t id = (m_clientNumber << 16) + counter;
        if (!live || !live->find(int32_t(id)))
            return id;
    }
    // Every id of the kind is live: the next one is reused.
    return (m_clientNumber << 16) + counter;
}

uint32_t CAudioInterfaceClient::addParamListener(const CString& paramName, CAudioInterfaceParamListener* listener) {
    const uint32_t id = nextId(m_paramCounter, &m_paramListeners);
    // The entry must be complete before the command goes out, because the answer can arrive during
    // the send and is looked up by this id. The reference is not used after the send, when nested
    // calls may have changed the map.
    ParamEntry& e = m_paramListeners.getOrAdd(int32_t(id))->value;
    e.name = paramName;
    e.listener = listener;
    listenParam(paramName, id);
    return id;
}

// Sends the command without touching the map, so a notice for this id reaches a listener only if
// addParamListener() has stored one.
void CAudioInterfaceClient::listenParam(const CString& paramName, uint32_t id) {
    CMemoryWriteBuffer out;
    check(out.writeString("listen-param"));
    check(out.writeString(paramName));
    check(out.writeUInt32(id));
    send(out);
}

void CAudioInterfaceClient::unlistenParam(uint32_t id) {
    auto* node = m_paramListeners.find(int32_t(id));
    if (!node)
        return;
    sendIdOnly("unlisten-param", id);
    // Sending can run a nested batch in which a listener removes this same id. The node found
    // earlier may then be gone, so it is looked up again before it is erased.
    if ((node = m_paramListeners.find(int32_t(id))))
        m_paramListeners.erase(node);
}

// The order of the writes is the message layout: id, undo id, then the update. The fields have no
// tags, so a change of order or width here needs the same change on the receiving side.
void CAudioInterfaceClient::changeParam(uint32_t id, const CAudioParamUpdate& update, uint32_t undoId) {
    CMemoryWriteBuffer out;
    check(out.writeString("change-param"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(undoId));
    check(update.write(out));
    send(out);
}

void CAudioInterfaceClient::resetParam(uint32_t id, int32_t group, int32_t element, uint32_t undoId, bool flag) {
    CMemoryWriteBuffer out;
    check(out.writeString("reset-param"));
    check(out.writeUInt32(id));
    check(out.writeInt32(group));
    check(out.writeInt32(element));
    check(out.writeUInt32(undoId));
    // Flags travel as a full 32-bit 1 or 0, like the other integer fields.
    check(out.writeUInt32(flag ? 1 : 0));
    send(out);
}

uint32_t CAudioInterfaceClient::createUndoData(const CString& name, bool merge, int32_t mergeKey) {
    // Undo ids are not kept in a map, so no live check is possible and the first candidate is
    // taken. The map type is named only because it cannot be deduced from nullptr.
    const uint32_t id = nextId<COrderedMap<int32_t, ParamEntry>>(m_undoCounter, nullptr);
    CMemoryWriteBuffer out;
    check(out.writeString("create-undo-data"));
    check(out.writeUInt32(id));
    check(out.writeString(name));
    check(out.writeUInt32(merge ? 1 : 0));
    check(out.writeInt32(mergeKey));
    send(out);
    return id;
}

void CAudioInterfaceClient::removeUndoData(uint32_t undoId) { sendIdOnly("remove-undo-data", undoId); }

void CAudioInterfaceClient::submitUndoData(uint32_t undoId, const CString& name) {
    CMemoryWriteBuffer out;
    check(out.writeString("submit-undo-data"));
    check(out.writeUInt32(undoId));
    check(out.writeString(name));
    send(out);
}

void CAudioInterfaceClient::setUndoHistoryPos(int32_t position) {
    // The cast keeps the bit pattern, so -1 travels as 0xFFFFFFFF.
    sendIdOnly("set-undo-history-pos", uint32_t(position));
}

void CAudioInterfaceClient::requestUndoHistory() { sendIdOnly("request-undo-history", m_clientNumber); }

void CAudioInterfaceClient::listenRegistry(const CString& registryName, CAudioInterfaceRegistryListener* listener,
                                           uint32_t& id) {
    // The id goes to the caller's variable before anything is sent, so a listener called back
    // during the send can already use it. onRegistryAttached() comes after the send, so a registry
    // update can reach the listener before it.
    id = nextId(m_registryCounter, &m_registryListeners);
    RegistryEntry& e = m_registryListeners.getOrAdd(int32_t(id))->value;
    e.name = registryName;
    e.listener = listener;
    CMemoryWriteBuffer out;
    check(out.writeString("listen-registry"));
    check(out.writeString(registryName));
    check(out.writeUInt32(id));
    send(out);
    if (listener)
        listener->onRegistryAttached();
}

void CAudioInterfaceClient::removeRegistryListener(uint32_t id) {
    if (!m_registryListeners.find(int32_t(id)))
        return;
    sendUnlistenRegistry(id);
    // Erases by key and not through a node, because the send above may have changed the map.
    m_registryListeners.erase(int32_t(id));
}

void CAudioInterfaceClient::sendUnlistenRegistry(uint32_t id) { sendIdOnly("unlisten-registry", id); }

void CAudioInterfaceClient::setCurrentProgram(uint32_t id, uint32_t index) {
    CMemoryWriteBuffer out;
    check(out.writeString("set-current-program"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(index));
    send(out);
}

void CAudioInterfaceClient::renamePreset(uint32_t id, uint32_t index, const CString& name) {
    CMemoryWriteBuffer out;
    check(out.writeString("rename-preset"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(index));
    check(out.writeString(name));
    send(out);
}

void CAudioInterfaceClient::activateFactoryPreset(uint32_t id, uint32_t index) {
    CMemoryWriteBuffer out;
    check(out.writeString("activate-factory-preset"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(index));
    send(out);
}

// Unlike most preset requests this one returns the result of send(), so the caller can tell
// whether the connector accepted the preset.
bool CAudioInterfaceClient::activatePreset(uint32_t id, const CAudioPreset& preset, int32_t index) {
    CMemoryWriteBuffer out;
    check(out.writeString("activate-preset"));
    check(out.writeUInt32(id));
    check(out.writeInt32(index));
    check(preset.save(out));
    return send(out);
}

void CAudioInterfaceClient::requestPreset(uint32_t id, uint32_t tag, bool fromFactory, int32_t index, int32_t group) {
    CMemoryWriteBuffer out;
    check(out.writeString("request-preset"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(tag));
    check(out.writeUInt32(fromFactory ? 1 : 0));
    check(out.writeInt32(index));
    check(out.writeInt32(group));
    send(out);
}

void CAudioInterfaceClient::requestBank(uint32_t id, uint32_t tag, bool factory) {
    CMemoryWriteBuffer out;
    check(out.writeString("request-bank"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(tag));
    check(out.writeUInt32(factory ? 1 : 0));
    send(out);
}

void CAudioInterfaceClient::setDefaultPreset(uint32_t id, const CAudioPreset& preset) {
    CMemoryWriteBuffer out;
    check(out.writeString("set-default-preset"));
    check(out.writeUInt32(id));
    check(preset.save(out));
    send(out);
}

void CAudioInterfaceClient::activateDefaultPreset(uint32_t id) { sendIdOnly("activate-default-preset", id); }
void CAudioInterfaceClient::exchangeShadowPreset(uint32_t id) { sendIdOnly("exchange-shadow-preset", id); }
void CAudioInterfaceClient::updateShadowPreset(uint32_t id) { sendIdOnly("update-shadow-preset", id); }

// The entry holds no listener, since visual data goes to the single m_vizProcessor. The map keeps
// the id live for nextId() and lets release() send the matching unlisten command.
uint32_t CAudioInterfaceClient::listenViz(uint32_t slotNumber, const CString& name) {
    const uint32_t id = nextId(m_vizCounter, &m_vizListeners);
    VizEntry& e = m_vizListeners.getOrAdd(int32_t(id))->value;
    e.slotNumber = int32_t(slotNumber);
    e.name = name;
    CMemoryWriteBuffer out;
    check(out.writeString("listen-viz"));
    check(out.writeUInt32(slotNumber));
    check(out.writeString(name));
    check(out.writeUInt32(id));
    send(out);
    return id;
}

void CAudioInterfaceClient::unlistenViz(uint32_t id) {
    if (!m_vizListeners.find(int32_t(id)))
        return;
    sendIdOnly("unlisten-viz", id);
    m_vizListeners.erase(int32_t(id));
}

void CAudioInterfaceClient::requestVizData() { sendIdOnly("request-viz-data", m_clientNumber); }
bool CAudioInterfaceClient::mayHaveVizData() { return m_connector && m_connector->mayHaveVizData(); }
void CAudioInterfaceClient::requestExportSlotNames() { sendIdOnly("request-export-slot-names", m_clientNumber); }

// Fills the caller's string and returns it. Without group names, a value or a converter the label
// is the number counted from one, so n = 0 gives "1". The sum is made in 64 bits, so the largest n
// does not wrap to "0".
CString& CAudioInterfaceClient::getChannelLabel(CString& text, uint32_t n) {
    if (!m_groupNamesInfo.isSet()) {
        text = CString(std::to_string(uint64_t(n) + 1).c_str());
        return text;
    }
    const CAudioParamStorage& s = m_groupNamesValues;
    const double* value = nullptr;
    // n is compared as a 64-bit value, so a large unsigned n cannot turn negative and pass as a
    // valid index. An index beyond the stored elements takes the parameter's default element, with
    // 0 standing in for an n that is too large for the signed index.
    if (s.formatValid() && s.groupCount() >= 1 && int64_t(n) < s.elementCount(0))
        value = s.elementValues(0, int32_t(n));
    else
        value = s.defaultElement(n < 0x7FFFFFFFu ? int32_t(n) : 0);
    CAudioParamConverter* converter = m_groupNamesInfo.converter(0);
    if (!value) {
        text = CString(std::to_string(uint64_t(n) + 1).c_str());
    } else if (converter) {
        text = converter->plainToText(m_groupNamesInfo, 0, value[0], s.data(), 0);
    } else {
        text = CString(std::to_string(uint64_t(n) + 1).c_str());
    }
    return text;
}

// --- The group-names listener -------------------------------------------------------------

CError CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& stream) {
    // The flag is cleared before loading and again on failure, since load() may have set it before
    // it failed. Labels then fall back to numbers and do not use half-read information.
    client->m_groupNamesInfo.setSet(false);
    if (CError error = client->m_groupNamesInfo.load(stream)) {
        client->m_groupNamesInfo.setSet(false);
        return makeError(std::move(error), kReportedPath, kLineGroupNamesInfo, client->fullName(), CString::empty());
    }
    // The values are rebuilt from the new information, so that later updates apply to storage of
    // the matching format.
    if (client->m_groupNamesInfo.isSet())
        client->m_groupNamesValues.assignFromParam(client->m_groupNamesInfo);
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamUpdate(const CAudioParamUpdate& update) {
    // An update can be applied only when information is loaded and both formats agree; otherwise
    // it is dropped without an error.
    if (!client->m_groupNamesInfo.isSet() || !(update.format == client->m_groupNamesInfo.format()))
        return;
    client->m_groupNamesValues.applyUpdate(update);
}

// --- Notices --------------------------------------------------------------------------------

CError CAudioInterfaceClient::onUpdateUndoHistory() {
    // The old names go before anything is read. If the message is cut short, the names read so far
    // stay and the event is not raised.
    m_undoNames.deleteAll();
    uint32_t position = 0;
    if (CError e = m_reader->readUInt32(position))
        return fail(std::move(e), kLineUpdateUndoHistory);
    m_undoPosition = position;
    uint32_t count = 0;
    if (CError e = m_reader->readUInt32(count))
        return fail(std::move(e), kLineUpdateUndoHistory);
    // Each name takes at least its four length bytes: a count beyond what
    // is left ends at the reader's error like any cut message.
    for (int64_t i = 0; i < int64_t(int32_t(count)); ++i) {
        CString* name = m_undoNames.add(CString());
        if (CError e = m_reader->readString(*name))
            return fail(std::move(e), kLineUpdateUndoHistory);
    }
    return raise("undo-history-changed", kLineUpdateUndoHistory);
}

CError CAudioInterfaceClient::onUpdateParamInfo() {
    uint32_t id = 0;
    if (CError e = m_reader->readUInt32(id))
        return fail(std::move(e), kLineUpdateParamInfo);
    auto* node = m_paramListeners.find(int32_t(id));
    // A notice for an unknown id is not an error: it may have been on its way when the listener
    // was removed. The unread fields do no harm, as the reader covers this message alone.
    if (!node || !node->value.listener)
        return nullptr;
    // The pointer is copied out of the node, because the listener may add or remove listeners
    // during its call and the node may not survive that.
    CAudioInterfaceParamListener* listener = node->value.listener;
    // The listener reads straight from the shared message, and the flag follows its data directly.
    // Reading too much or too little would shift the flag and the update after it.
    if (CError e = listener->onParamInfo(*m_reader))
        return fail(std::move(e), kLineUpdateParamInfo);
    uint32_t hasUpdate = 0;
    if (CError e = m_reader->readUInt32(hasUpdate))
        return fail(std::move(e), kLineUpdateParamInfo);
    if (!hasUpdate)
        return nullptr;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
    if (CError e = CAudioParamUpdate::read(buffer, *m_reader, update))
        return fail(std::move(e), kLineUpdateParamInfo);
    // The update and its buffer are locals, so the listener must take what it needs before it
    // returns.
    listener->onParamUpdate(update);
    return nullptr;
}

CError CAudioInterfaceClient::onUpdateParam() {
    uint32_t id = 0;
    if (CError e = m_reader->readUInt32(id))
        return fail(std::move(e), kLineUpdateParam);
    auto* node = m_paramListeners.find(int32_t(id));
    if (!node || !node->value.listener)
        return nullptr;
    CAudioInterfaceParamListener* listener = node->value.listener;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate update;
    if (CError e = CAudioParamUpdate::read(buffer, *m_reader, update))
        return fail(std::move(e), kLineUpdateParam);
    listener->onParamUpdate(update);
    return nullptr;
}

CError CAudioInterfaceClient::onUpdateRegistry() {
    uint32_t id = 0;
    if (CError e = m_reader->readUInt32(id))
        return fail(std::move(e), kLineUpdateRegistry);
    auto* node = m_registryListeners.find(int32_t(id));
    if (!node || !node->value.listener)
        return nullptr;
    CAudioInterfaceRegistryListener* listener = node->value.listener;
    uint32_t factory = 0;
    CString registryId;
    uint32_t current = 0;
    uint32_t count = 0;
    if (CError e = m_reader->readUInt32(factory))
        return fail(std::move(e), kLineUpdateRegistry);
    if (CError e = m_reader->readString(registryId))
        return fail(std::move(e), kLineUpdateRegistry);
    if (CError e = m_reader->readUInt32(current))
        return fail(std::move(e), kLineUpdateRegistry);
    if (CError e = m_reader->readUInt32(count))
        return fail(std::move(e), kLineUpdateRegistry);
    CStringPtrArray names;
    // Each name takes at least its four length bytes, so a count beyond
    // what is left ends at the reader's error after a bounded number of
    // names, keeping nothing.
    for (uint32_t i = 0; i < count; ++i) {
        // Checked for each name before memory is added for it. With count 1000 and 40 bytes left,
        // 4000 exceeds 40, so the message cannot be complete. The product is made in 64 bits and
        // does not overflow for the largest count.
        if (int64_t(count - i) * 4 > bytesLeft(*m_reader)) {
            CString skipped;
            // Ends because each successful read uses up at least four bytes: 40 bytes give at most
            // ten names before the reader fails. That error is the one reported, and the listener
            // is not called.
            for (;;)
                if (CError e = m_reader->readString(skipped))
                    return fail(std::move(e), kLineUpdateRegistry);
        }
        CString* name = names.add(CString());
        if (CError e = m_reader->readString(*name))
            return fail(std::move(e), kLineUpdateRegistry);
    }
    listener->onRegistryUpdate(factory != 0, registryId, names, int32_t(current));
    return nullptr;
}

CError CAudioInterfaceClient::onClearClient() {
    // The processor is optional, and without one the notice counts as handled. The start and stop
    // notices follow the same rule.
    if (m_vizProcessor)
        m_vizProcessor->clearData();
    return nullptr;
}

CError CAudioInterfaceClient::onStartViz() {
    if (m_vizProcessor)
        m_vizProcessor->startViz();
    return nullptr;
}

CError CAudioInterfaceClient::onStopViz() {
    if (m_vizProcessor)
        m_vizProcessor->stopViz();
    return nullptr;
}

CError CAudioInterfaceClient::onUpdateInternalChannelCount() {
    uint32_t value = 0;
    if (CError e = m_reader->readUInt32(value))
        return fail(std::move(e), kLineCount);
    m_internalChannelCount = value;
    return raise("update-internal-channel-count", kLineCount);
}

CError CAudioInterfaceClient::onUpdateGroupCount() {
    uint32_t value = 0;
    if (CError e = m_reader->readUInt32(value))
        return fail(std::move(e), kLineCount);
    m_groupCount = value;
    return raise("update-group-count", kLineCount);
}

CError CAudioInterfaceClient::onUpdateIOChannelCounts() {
    // The three counts are read into locals first, so a message cut after the second one leaves
    // the stored counts unchanged as a group.
    uint32_t counts[3] = {0, 0, 0};
    for (uint32_t& c : counts)
        if (CError e = m_reader->readUInt32(c))
            return fail(std::move(e), kLineCount);
    m_inputChannelCount = counts[0];
    m_outputChannelCount = counts[1];
    m_thirdChannelCount = counts[2];
    return raise("update-io-channel-counts", kLineCount);
}

CError CAudioInterfaceClient::onUpdateSampleRate() {
    double rate = 0.0;
    // The rate arrives as the eight bytes of a double and is stored only after a complete read.
    if (CError e = m_reader->read(&rate, 8))
        return fail(std::move(e), kLineCount);
    m_sampleRate = rate;
    return raise("update-sample-rate", kLineCount);
}

CError CAudioInterfaceClient::onRegistryData() {
    uint32_t id = 0, tag = 0, kind = 0;
    if (CError e = m_reader->readUInt32(id))
        return fail(std::move(e), kLineRegistryData);
    if (CError e = m_reader->readUInt32(tag))
        return fail(std::move(e), kLineRegistryData);
    if (CError e = m_reader->readUInt32(kind))
        return fail(std::move(e), kLineRegistryData);
    auto* node = m_registryListeners.find(int32_t(id));
    if (!node || !node->value.listener)
        return nullptr;
    CAudioInterfaceRegistryListener* listener = node->value.listener;
    // A nonzero kind means that one preset follows, zero a whole bank. Either object lives only
    // for the listener's call, so the listener must copy what it wants to keep.
    if (kind != 0) {
        CAudioPreset preset;
        if (CError e = preset.readData(*m_reader))
            return fail(std::move(e), kLineRegistryData);
        listener->onPresetData(int32_t(tag), preset);
    } else {
        CAudioPresetBank bank;
        if (CError e = bank.load(*m_reader))
            return fail(std::move(e), kLineRegistryData);
        listener->onBankData(int32_t(tag), bank);
    }
    return nullptr;
}

CError CAudioInterfaceClient::onVizData() {
    // Without a processor the data is left unread, which does not affect the next message because
    // that one gets its own reader.
    if (!m_vizProcessor)
        return nullptr;
    if (CError e = m_vizProcessor->receiveData(*m_reader))
        return fail(std::move(e), kLineVizData);
    return nullptr;
}

CError CAudioInterfaceClient::onExportSlotNames() {
    if (!m_vizProcessor)
        return nullptr;
    if (CError e = m_vizProcessor->receiveSlotNames(*m_reader))
        return fail(std::move(e), kLineExportSlotNames);
    return nullptr;
}

// Runs in the opposite direction to the other handlers: the editor raises it, nothing is read from
// m_reader, and a command made of its name alone goes out. Here a write error is returned to the
// caller and not dropped through check().
CError CAudioInterfaceClient::onImportChannelLabels() {
    CMemoryWriteBuffer out;
    if (CError e = out.writeString("import-channel-labels"))
        return fail(std::move(e), kLineImportChannelLabels);
    send(out);
    return nullptr;
}

} // namespace brm
