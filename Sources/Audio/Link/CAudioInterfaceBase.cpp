/*
 * Runs the commands an editor sends to the audio side of a plug-in instance, and sends the notices
 * that answer them or report later changes. runMessage reads a command's name and runs its handler
 * through the class's event table; the handler pulls its arguments from the shared m_reader in
 * wire order, does the work and answers through send and the connector. The listen commands fill
 * maps of listeners and meter uses, and the listeners turn later changes into notices. Where
 * several locks are held here, the order is the collector's instance lock, the undo lock, then a
 * parameter's lock or the registry map lock. init has to find the connector and the collectors
 * before setWrapper makes the base reachable for commands.
 */
#include "Audio/Link/CAudioInterfaceBase.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioInterfaceBase";
// Error sites.
constexpr int32_t kLineInit = 120;
constexpr int32_t kLineInitConnector = 126;
constexpr int32_t kLineInitParamCollector = 132;
constexpr int32_t kLineInitVizCollector = 138;
constexpr int32_t kLineGetRegistry = 190;
constexpr int32_t kLineEventTable = 60;
constexpr int32_t kLineRunMessage = 210;
constexpr int32_t kLineCreateUndo = 301;
constexpr int32_t kLineRemoveUndo = 321;
constexpr int32_t kLineSubmitUndo = 341;
constexpr int32_t kLineRequestUndoHistory = 371;
constexpr int32_t kLineSetUndoHistoryPos = 381;
constexpr int32_t kLineListenParam = 401;
constexpr int32_t kLineUnlistenParam = 461;
constexpr int32_t kLineChangeParam = 481;
constexpr int32_t kLineResetParam = 541;
constexpr int32_t kLineListenRegistry = 581;
constexpr int32_t kLineUnlistenRegistry = 611;
constexpr int32_t kLineSetCurrentProgram = 631;
constexpr int32_t kLineRenamePreset = 651;
constexpr int32_t kLineActivateFactoryPreset = 671;
constexpr int32_t kLineActivatePreset = 691;
constexpr int32_t kLineRequestPreset = 711;
constexpr int32_t kLineRequestBank = 741;
constexpr int32_t kLineSetDefaultPreset = 771;
constexpr int32_t kLineActivateDefaultPreset = 791;
constexpr int32_t kLineExchangeShadowPreset = 801;
constexpr int32_t kLineUpdateShadowPreset = 811;
constexpr int32_t kLineListenViz = 831;
constexpr int32_t kLineUnlistenViz = 861;
constexpr int32_t kLineRequestVizData = 881;
constexpr int32_t kLineRequestExportSlotNames = 901;
// Shared by the five handlers that take just a client number and report instance state: the
// internal, group and I/O channel counts, the sample rate and the processing state. The site alone
// does not tell them apart.
constexpr int32_t kLineRequestCount = 921;

// A failing encoder write: logged and dropped, encoding goes on.
void check(CError error) {
    if (error)
        CErrorPtr(makeError(std::move(error), kReportedPath, 250, CString::empty(), CString::empty())).reset();
}

// The client a listener's notices go to.
uint32_t clientOf(uint32_t id) { return id >> 16; }

// Every command comes from an editor, that is from a person's action: the
// host hears of the parameters it changes outside an open edit as whole
// gestures (begin, automate, end), as it does of drags.
class EditorCommandScope {
public:
    // The wrapper pointer is kept for the scope's lifetime, so begin and end reach the same object
    // even if the base is given another wrapper while the handler runs. Without a wrapper both
    // calls are skipped.
    explicit EditorCommandScope(CAudioInterfaceWrapper* wrapper) : m_wrapper(wrapper) {
        if (m_wrapper)
            m_wrapper->beginEditorCommand();
    }
    ~EditorCommandScope() {
        if (m_wrapper)
            m_wrapper->endEditorCommand();
    }
    // A copy would call endEditorCommand a second time for a single begin.
    EditorCommandScope(const EditorCommandScope&) = delete;
    EditorCommandScope& operator=(const EditorCommandScope&) = delete;

private:
    CAudioInterfaceWrapper* m_wrapper;
};

// Turns a handler method into a plain function for the event table: the method is a template
// argument, so one function is made per handler and no state has to be stored. The editor scope
// spans the whole handler and closes on the failing return as well as on the normal one.
template <CError (CAudioInterfaceBase::*Handler)()>
CError entry(CObject* object) {
    // The cast holds because these entries are registered through this class's own registerEvents,
    // so the object that runs them is a CAudioInterfaceBase.
    auto* base = static_cast<CAudioInterfaceBase*>(object);
    const EditorCommandScope scope(base->wrapper());
    if (CError error = (base->*Handler)())
        return makeError(std::move(error), kReportedPath, kLineEventTable, object->fullName(), CString::empty());
    return nullptr;
}

struct CommandRow {
    const char* name;
    CEventHandler handler;
};

// The names are part of the link's format: the string a client writes at the head of its block has
// to match one of them exactly. A new command needs a row here and a handler that reads its
// arguments in the order the client writes them.
const CommandRow kCommands[] = {
    {"create-undo-data", &entry<&CAudioInterfaceBase::onCreateUndoData>},
    {"remove-undo-data", &entry<&CAudioInterfaceBase::onRemoveUndoData>},
    {"submit-undo-data", &entry<&CAudioInterfaceBase::onSubmitUndoData>},
    {"request-undo-history", &entry<&CAudioInterfaceBase::onRequestUndoHistory>},
    {"set-undo-history-pos", &entry<&CAudioInterfaceBase::onSetUndoHistoryPos>},
    {"listen-param", &entry<&CAudioInterfaceBase::onListenParam>},
    {"unlisten-param", &entry<&CAudioInterfaceBase::onUnlistenParam>},
    {"change-param", &entry<&CAudioInterfaceBase::onChangeParam>},
    {"reset-param", &entry<&CAudioInterfaceBase::onResetParam>},
    {"listen-registry", &entry<&CAudioInterfaceBase::onListenRegistry>},
    {"unlisten-registry", &entry<&CAudioInterfaceBase::onUnlistenRegistry>},
    {"set-current-program", &entry<&CAudioInterfaceBase::onSetCurrentProgram>},
    {"rename-preset", &entry<&CAudioInterfaceBase::onRenamePreset>},
    {"activate-factory-preset", &entry<&CAudioInterfaceBase::onActivateFactoryPreset>},
    {"activate-preset", &entry<&CAudioInterfaceBase::onActivatePreset>},
    {"request-preset", &entry<&CAudioInterfaceBase::onRequestPreset>},
    {"request-bank", &entry<&CAudioInterfaceBase::onRequestBank>},
    {"set-default-preset", &entry<&CAudioInterfaceBase::onSetDefaultPreset>},
    {"activate-default-preset", &entry<&CAudioInterfaceBase::onActivateDefaultPreset>},
    {"exchange-shadow-preset", &entry<&CAudioInterfaceBase::onExchangeShadowPreset>},
    {"update-shadow-preset", &entry<&CAudioInterfaceBase::onUpdateShadowPreset>},
    {"listen-viz", &entry<&CAudioInterfaceBase::onListenViz>},
    {"unlisten-viz", &entry<&CAudioInterfaceBase::onUnlistenViz>},
    {"request-viz-data", &entry<&CAudioInterfaceBase::onRequestVizData>},
    {"request-export-slot-names", &entry<&CAudioInterfaceBase::onRequestExportSlotNames>},
    {"request-internal-channel-count", &entry<&CAudioInterfaceBase::onRequestInternalChannelCount>},
    {"request-group-count", &entry<&CAudioInterfaceBase::onRequestGroupCount>},
    {"request-io-channel-counts", &entry<&CAudioInterfaceBase::onRequestIOChannelCounts>},
    {"request-sample-rate", &entry<&CAudioInterfaceBase::onRequestSampleRate>},
    {"request-viz-active", &entry<&CAudioInterfaceBase::onRequestVizActive>},
    {"import-channel-labels", &entry<&CAudioInterfaceBase::onImportChannelLabels>},
};

// Command arguments and notice values, as the link encodes them.
CError readValue(CMemoryReader& reader, uint32_t& value) { return reader.readUInt32(value); }
// The overload is chosen by the type of the handler's local variable, so that type is part of the
// message format. Changing a local from uint32_t to CString, for example, changes what is read
// from the block and shifts what the later arguments see.
CError readValue(CMemoryReader& reader, int32_t& value) { return reader.readInt32(value); }
CError readValue(CMemoryReader& reader, CString& value) { return reader.readString(value); }
// Only uint32_t and double can be sent through sendValues. An int32_t argument would not compile,
// being equally convertible to both, so callers pass unsigned values or write to the buffer
// themselves.
void writeValue(CMemoryWriteBuffer& out, uint32_t value) { check(out.writeUInt32(value)); }
// A double goes as its eight bytes.
void writeValue(CMemoryWriteBuffer& out, double value) { check(out.write(&value, 8)); }

} // namespace

// Reads the arguments from left to right and stops at the first failure, because the fold uses ||.
// With id, label, merge and key, a failing label leaves id filled and merge and key at the values
// the handler gave them. Handlers therefore return on an error before using any of the values.
template <typename... Values>
CError CAudioInterfaceBase::readArgs(int32_t line, Values&... values) {
    CError error = nullptr;
    (void)(... || ((error = readValue(*m_reader, values)) != nullptr));
    return error ? fail(std::move(error), line) : nullptr;
}

// Builds a whole notice from its name and values. The comma fold writes the values in the order
// given, which is the order the client must read them in; with no values the notice is the name
// alone, as sendName uses it.
template <typename... Values>
void CAudioInterfaceBase::sendValues(uint32_t client, const char* name, const Values&... values) {
    CMemoryWriteBuffer out;
    check(out.writeString(name));
    (writeValue(out, values), ...);
    send(client, out);
}

// --- Life cycle -------------------------------------------------------------------

CAudioInterfaceBase::~CAudioInterfaceBase() {
    m_exportSlotNameListener.reset();
    m_vizListens.clear();
    // Detached before the map lock is taken, so that destroying the listeners under that lock
    // below no longer has to wait for a notification which itself wants the lock.
    for (auto it = m_registryListeners.begin(); !it.atEnd(); it.next())
        it->value->attach(nullptr, nullptr);
    {
        platform::CriticalSectionLock guard(m_registryMapLock);
        m_registryListeners.clear();
    }
    m_paramListeners.clear();
    m_pendingUndo.clear();
}

bool CAudioInterfaceBase::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioInterfaceBase>, &CAudioInterfaceBase::registerEvents);
}

void CAudioInterfaceBase::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    // The handlers are entered as taking no event arguments, since theirs travel in the message
    // block and are read from m_reader. runMessage accordingly starts them with runEventNoArgs.
    for (const CommandRow& row : kCommands) {
        CEventHandlerEntry& e = record->eventHandlerAt(row.name);
        e.handler = row.handler;
        e.handlerWithArgs = nullptr;
        e.takesArguments = 0;
    }
}

// The lookups run one after another and the first failure ends the initialisation, leaving the
// later members as they were. Handlers that need a collector test it for null and then return
// without an error.
CError CAudioInterfaceBase::init() {
    if (CError error = CAudioParamUndo::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    if (CError error = findObjectByAttr(m_connector, "base-connector", true))
        return makeError(std::move(error), kReportedPath, kLineInitConnector, fullName(), CString::empty());
    CAudioParamCollector* collector = nullptr;
    if (CError error = findObjectByAttr(collector, "param-collector", true))
        return makeError(std::move(error), kReportedPath, kLineInitParamCollector, fullName(), CString::empty());
    setCollector(collector);
    if (CError error = findObjectByAttr(m_vizCollector, "viz-collector", true))
        return makeError(std::move(error), kReportedPath, kLineInitVizCollector, fullName(), CString::empty());
    // Attached last, once m_vizCollector is known, because the listener's notify reads the names
    // through that member.
    m_exportSlotNameListener = std::make_unique<CExportSlotNameListener>(this);
    m_exportSlotNameListener->attach(m_vizCollector, nullptr);
    return nullptr;
}

// Commands can reach the base from here on, not from init: the connector learns of the base in
// this call. init has to have found the connector by then, otherwise just the wrapper is stored.
void CAudioInterfaceBase::setWrapper(CAudioInterfaceWrapper* wrapper) {
    m_wrapper = wrapper;
    if (m_connector)
        m_connector->setBase(this);
}

void CAudioInterfaceBase::release() {
    if (m_exportSlotNameListener)
        m_exportSlotNameListener->attach(nullptr, nullptr);
    // The parameter listeners are detached but stay in their map; the destructor destroys them.
    for (auto it = m_paramListeners.begin(); !it.atEnd(); it.next())
        it->value->attach(nullptr, nullptr);
    // Detached without the map lock (a notification in progress holds the
    // registry's lock and takes the map lock); only commands change the map.
    for (auto it = m_registryListeners.begin(); !it.atEnd(); it.next())
        it->value->attach(nullptr, nullptr);
    if (m_vizCollector) {
        // Gives back each meter use the way onListenViz took it. A slot number other than
        // 0xFFFFFFFF means it was taken by number and name; 0xFFFFFFFF means the slot itself was
        // acquired by name and is kept in the entry.
        for (auto it = m_vizListens.begin(); !it.atEnd(); it.next()) {
            if (it->value.slotNumber != 0xFFFFFFFFu)
                m_vizCollector->unlistenViz(it->value.slotNumber, it->value.name);
            else if (it->value.slot)
                m_vizCollector->removeClient(it->value.slot);
        }
    }
    m_vizListens.clear();
    // The connector lets go of the base before CAudioParamUndo::release takes down the state that
    // the command handlers work on.
    if (m_connector && m_wrapper)
        m_connector->setBase(nullptr);
    CAudioParamUndo::release();
}

// Ends the host edits of every pending undo set but keeps the sets. A later change-param with the
// same undo id finds its elements no longer marked as open and begins their edits anew.
void CAudioInterfaceBase::closeOpenEdits() {
    platform::CriticalSectionLock state(undoLock());
    for (auto it = m_pendingUndo.begin(); !it.atEnd(); it.next())
        closeEdits(*it->value);
}

// Reads the command name, which leaves the reader at the first argument, then runs the event of
// that name. A failure to read the name gets its site here; an error from a handler is passed on
// as it is, since entry has already added one.
CError CAudioInterfaceBase::runMessage(CMemoryReader& reader) {
    // A nested command (sent from inside a handler's notices) points the
    // base at its own block; the outer handler gets its reader back.
    CMemoryReader* outer = m_reader;
    m_reader = &reader;
    CString name;
    CError error = m_reader->readString(name);
    if (error)
        error = makeError(std::move(error), kReportedPath, kLineRunMessage, fullName(), CString::empty());
    else
        error = runEventNoArgs(name);
    // Reached on failure too, which is why nothing above returns early: m_reader would otherwise
    // go on pointing at a reader whose command has ended.
    m_reader = outer;
    return error;
}

// To be called with an actual error only. makeError also builds an error when its inner one is
// null, as getRegistry does on purpose, so passing null here would turn success into failure.
CError CAudioInterfaceBase::fail(CError error, int32_t line) {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Notices -------------------------------------------------------------------------

void CAudioInterfaceBase::send(uint32_t client, CMemoryWriteBuffer& out) {
    CBuffer block;
    // Gathers the written bytes into one block and then frees the writer's chunks. The writer is
    // spent after send, so a caller with several notices makes a new one for each, as
    // sendWholeParam does per group.
    out.getData(block, false);
    out.freeChunks();
    if (m_connector)
        m_connector->sendBaseData(client, block);
    // The connector may have taken the block over; this releases what it left, or the whole block
    // when there is no connector and the notice goes nowhere.
    block.release();
}

void CAudioInterfaceBase::sendName(uint32_t client, const char* name) { sendValues(client, name); }

void CAudioInterfaceBase::clearClient() { sendName(kAllClients, "clear-client"); }
void CAudioInterfaceBase::startViz(uint32_t client) { sendName(client, "start-viz"); }
void CAudioInterfaceBase::stopViz(uint32_t client) { sendName(client, "stop-viz"); }

void CAudioInterfaceBase::updateIOChannelCounts(uint32_t client) {
    // Without a wrapper the three zeros are sent, so a client that asked still gets an answer.
    uint32_t input = 0, output = 0, third = 0;
    if (m_wrapper)
        m_wrapper->ioChannelCounts(input, output, third);
    sendValues(client, "update-io-channel-counts", input, output, third);
}

void CAudioInterfaceBase::updateSampleRate(uint32_t client) {
    const double rate = m_wrapper ? m_wrapper->sampleRate() : 0.0;
    sendValues(client, "update-sample-rate", rate);
}

// Sends the position, the number of labels and then the labels. For labels "A" and "B" at position
// 1 the values are 1, 2, "A", "B"; the count comes before the strings so that the reader knows how
// many follow.
void CAudioInterfaceBase::sendUndoHistory(uint32_t client) {
    CStringPtrArray labels;
    uint32_t position = 0;
    getHistory(labels, position);
    CMemoryWriteBuffer out;
    check(out.writeString("update-undo-history"));
    check(out.writeUInt32(position));
    check(out.writeUInt32(uint32_t(labels.count())));
    for (int32_t i = 0; i < labels.count(); ++i)
        check(out.writeString(*labels[i]));
    send(client, out);
}

// A change of the history concerns every attached editor, whereas onRequestUndoHistory sends the
// same notice just to the client that asked.
void CAudioInterfaceBase::onHistoryChange() { sendUndoHistory(kAllClients); }

void CAudioInterfaceBase::sendParamInfo(uint32_t id, const CAudioParamInfo& info, const CAudioParamUpdate* update) {
    CMemoryWriteBuffer out;
    check(out.writeString("update-param-info"));
    check(out.writeUInt32(id));
    check(info.save(out));
    // Tells the reader whether an update record follows. It is 0 when sendWholeParam has a
    // parameter whose info is not set, and then the block ends here.
    check(out.writeUInt32(update ? 1 : 0));
    if (update)
        check(update->write(out));
    // A listener's id carries its client number in the upper 16 bits: id 0x00030005 belongs to
    // client 3. The result is at most 0xFFFF, so a notice addressed this way can never turn into
    // one for kAllClients.
    send(clientOf(id), out);
}

// Sends a registry's names and current index to the client behind a listener id. Kind 1 asks for
// the master's information and sends nothing for a registry that is not a master; other kinds send
// the registry's own.
void CAudioInterfaceBase::sendRegistryInfo(uint32_t id, uint32_t kind) {
    CAudioParamRegistry* registry = nullptr;
    {
        // Held for the lookup alone. Reading the registry's state takes the registry's locks, and
        // a notification holds such a lock when it comes here for the map lock; keeping the map
        // lock across acquireRegistryInfo would reverse that order and could deadlock.
        platform::CriticalSectionLock guard(m_registryMapLock);
        auto* node = m_registryListeners.find(int32_t(id));
        if (!node)
            return;
        // May be null: onListenRegistry also enters a listener when it finds no registry of the
        // given name.
        registry = node->value->registry();
    }
    if (!registry || (kind == 1 && !registry->isMaster()))
        return;
    CStringPtrArray names;
    int32_t current = -1;
    registry->acquireRegistryInfo(kind == 1, names, current);
    CMemoryWriteBuffer out;
    check(out.writeString("update-registry"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(kind == 1 ? 1 : 0));
    // This string is the registry's own id; the number written before it is the listener's id, by
    // which the client finds its request.
    check(out.writeString(registry->id()));
    check(out.writeInt32(current));
    check(out.writeUInt32(uint32_t(names.count())));
    for (int32_t i = 0; i < names.count(); ++i)
        check(out.writeString(*names[i]));
    send(clientOf(id), out);
}

// onListenParam creates the listener on the thread of the editor that sent the command, and the
// token taken here is what notify compares with. A listener built on another thread would defer
// the editor's own changes and send directly from the wrong thread.
CAudioInterfaceBase::CParamListener::CParamListener(CAudioInterfaceBase* owner, CAudioParam* param, uint32_t id)
    : m_owner(owner), m_param(param), m_id(id), m_editorThread(platform::currentThreadToken()) {}

// A change on the editor's thread is sent at once, as whole parameter information when it covers
// all groups and otherwise as an update of one group. A change on another thread just leaves a
// mark, without building a block, and flushDeferredNotices sends the state later. A record without
// an update is ignored.
void CAudioInterfaceBase::CParamListener::notify(CBridgeRecord* record) {
    auto* change = static_cast<CAudioParamBridgeRecord*>(record);
    if (!change || !change->update)
        return;
    if (platform::currentThreadToken() != m_editorThread) {
        // Another thread (often the audio thread): mark, and let the
        // editor's thread send the latest state at its next poll.
        m_deferred.fetch_or(change->update->group == CAudioParamUpdate::kAllGroups ? kDeferredInfo : kDeferredValues,
                            std::memory_order_release);
        // Set after the mark, not before. The flush clears this flag first and collects the marks
        // afterwards, so a mark set during a flush is either collected by it or leaves the flag
        // set for the next poll. In the other order the flag could be cleared while the mark was
        // still to come, and the change would wait for the next one.
        m_owner->m_deferredPending.store(true, std::memory_order_release);
        return;
    }
    if (change->update->group == CAudioParamUpdate::kAllGroups) {
        // Keeps the parameter's info from changing while it is written to the notice beside the
        // update.
        platform::CriticalSectionLock guard(m_param->lock());
        m_owner->sendParamInfo(m_id, m_param->info(), change->update);
        return;
    }
    // Same layout as the notices sendWholeParam sends for single groups, so the client needs one
    // way of reading both: name, listener id, record.
    CMemoryWriteBuffer out;
    check(out.writeString("update-param"));
    check(out.writeUInt32(m_id));
    check(change->update->write(out));
    m_owner->send(clientOf(m_id), out);
}

// Sends the registry's own information whatever the record says. It runs under the registry's
// lock, so sendRegistryInfo must not be called with the map lock already held.
void CAudioInterfaceBase::CRegistryListener::notify(CBridgeRecord*) { m_owner->sendRegistryInfo(m_id, 0); }

void CAudioInterfaceBase::CExportSlotNameListener::notify(CBridgeRecord*) {
    // The names belong to the instance and not to one listener id, so they go to all clients. The
    // checks cover a listener without a holder and a base without a meter collector.
    CAudioInterfaceBase* base = holder();
    if (!base || !base->m_vizCollector)
        return;
    CMemoryWriteBuffer out;
    check(out.writeString("export-slot-names"));
    check(base->m_vizCollector->writeExportSlotNames(out));
    base->send(kAllClients, out);
}

// Finds the registry behind a listener id. It fails alike for an id nobody listens with and for a
// listener whose registry was not found by name; on success the pointer is not null, and callers
// use it unchecked.
CError CAudioInterfaceBase::getRegistry(uint32_t id, CAudioParamRegistry*& registry) {
    registry = nullptr;
    {
        platform::CriticalSectionLock guard(m_registryMapLock);
        if (auto* node = m_registryListeners.find(int32_t(id)))
            registry = node->value->registry();
    }
    if (registry)
        return nullptr;
    // setInt takes a signed number, so an id from client 0x8000 upwards would appear negative in
    // the message: 0x80000001 would read -2147483647. Such ids are formatted again below and read
    // 2147483649.
    CString number;
    number.setInt(int32_t(id));
    if (id > 0x7FFFFFFFu) {
        // The id in decimal, unsigned.
        number = CString(std::to_string(id).c_str());
    }
    return makeError(nullptr, kReportedPath, kLineGetRegistry, fullName(),
                     "@brmstr_CAudioInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
                     number);
}

// --- Undo entries ----------------------------------------------------------------------

void CAudioInterfaceBase::closeEdits(CAudioParamUndoData& entry) {
    // Ends the edits that onChangeParam began. The key holds the group in its low 8 bits and the
    // element above them: 1282 is group 1282 & 0xFF = 2 and element 1282 >> 8 = 5.
    for (auto it = entry.entries().begin(); !it.atEnd(); it.next()) {
        auto& edited = it->value->editedElements;
        for (auto e = edited.begin(); !e.atEnd(); e.next()) {
            if (m_wrapper)
                m_wrapper->endParamEdit(static_cast<CAudioParam*>(e->value), e->key & 0xFF, e->key >> 8);
        }
        // Forgotten once ended, so closing the same set again does not send the host a second end
        // for one begin.
        edited.clear();
    }
}

// Opens an undo set under an id chosen by the client; change-param and reset-param commands naming
// that id are recorded in it until it is submitted or removed.
CError CAudioInterfaceBase::onCreateUndoData() {
    uint32_t id = 0;
    CString label;
    uint32_t merge = 0;
    int32_t key = 0;
    if (CError e = readArgs(kLineCreateUndo, id, label, merge, key))
        return e;
    platform::CriticalSectionLock state(undoLock());
    auto* node = m_pendingUndo.getOrAdd(int32_t(id));
    // A reused id replaces the pending set without putting it into the history. Its host edits are
    // ended first, since the list of open elements goes with it and nothing could end them
    // afterwards.
    if (node->value)
        closeEdits(*node->value);
    node->value = std::make_unique<CAudioParamUndoData>(label, merge != 0, key);
    return nullptr;
}

CError CAudioInterfaceBase::onRemoveUndoData() {
    uint32_t id = 0;
    if (CError e = readArgs(kLineRemoveUndo, id))
        return e;
    platform::CriticalSectionLock state(undoLock());
    // An unknown id is no error. For a known one the edits are ended and the record is dropped;
    // the parameters are not set back here.
    auto* node = m_pendingUndo.find(int32_t(id));
    if (!node)
        return nullptr;
    closeEdits(*node->value);
    m_pendingUndo.erase(node);
    return nullptr;
}

CError CAudioInterfaceBase::onSubmitUndoData() {
    uint32_t id = 0;
    CString label;
    if (CError e = readArgs(kLineSubmitUndo, id, label))
        return e;
    // The instance lock is taken by hand because there may be no collector to take it from. It
    // must come before the undo lock, as in onChangeParam, and nothing between enter and leave may
    // return early.
    CAudioParamCollector* params = collector();
    if (params)
        params->instanceLock().enter();
    {
        platform::CriticalSectionLock state(undoLock());
        if (auto* node = m_pendingUndo.find(int32_t(id))) {
            closeEdits(*node->value);
            // An empty label keeps the one given to create-undo-data.
            if (!label.isEmpty())
                node->value->setLabel(label);
            // Taken out of its pointer before the node is erased, or erasing would destroy the
            // set. From here on pushState is responsible for it.
            CAudioParamUndoData* set = node->value.release();
            m_pendingUndo.erase(node);
            pushState(set, true);
        }
    }
    if (params)
        params->instanceLock().leave();
    return nullptr;
}

CError CAudioInterfaceBase::onRequestUndoHistory() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestUndoHistory, client))
        return e;
    sendUndoHistory(client);
    return nullptr;
}

CError CAudioInterfaceBase::onSetUndoHistoryPos() {
    int32_t position = 0;
    if (CError e = readArgs(kLineSetUndoHistoryPos, position))
        return e;
    setHistoryPos(position, true);
    return nullptr;
}

// --- Parameters ----------------------------------------------------------------------------

CError CAudioInterfaceBase::onListenParam() {
    CString name;
    uint32_t id = 0;
    if (CError e = readArgs(kLineListenParam, name, id))
        return e;
    CAudioParamCollector* params = collector();
    if (!params)
        return nullptr;
    platform::CriticalSectionLock state(undoLock());
    bool added = false;
    // One listener per id: a second listen-param with an id in use is ignored, even if it names
    // another parameter, and the state is not sent again.
    auto* node = m_paramListeners.getOrAdd(int32_t(id), &added);
    if (!added)
        return nullptr;
    CAudioParam* param = params->acquireParam(name);
    if (!param) {
        // The node was added before the name was looked up. It has to go again, or the map would
        // keep an entry without a listener and later attempts with this id would be ignored.
        m_paramListeners.erase(node);
        return nullptr;
    }
    // The parameter's lock, taken next, is held over both the attach and the first send. A change
    // made under that lock therefore falls either before the state that is sent or after the
    // attach, and the client misses neither kind.
    node->value = std::make_unique<CParamListener>(this, param, id);
    platform::CriticalSectionLock paramGuard(param->lock());
    node->value->attach(params, param);
    sendWholeParam(id, *param, true);
    return nullptr;
}

// Sends a parameter's complete state; both callers hold the parameter's lock. First comes, if
// asked for, the info with the default values in one record for all groups, then one
// "update-param" per group with its current values. A parameter with 3 groups gives 1 + 3 notices.
void CAudioInterfaceBase::sendWholeParam(uint32_t id, CAudioParam& param, bool withInfo) {
    const CAudioParamInfo& info = param.info();
    if (!info.isSet()) {
        sendParamInfo(id, info, nullptr);
        return;
    }
    const CAudioParamStorage& defaults = param.defaultStorage();
    // An element size of zero or less counts as 1, which keeps the division below defined.
    const int32_t elementSize = info.elementSize() > 0 ? info.elementSize() : 1;
    CAudioParamUpdate record;
    record.group = CAudioParamUpdate::kAllGroups;
    record.elementOffset = 0;
    // The template count is in single values, the record's count in elements: 8 values with an
    // element size of 2 make 4 elements.
    record.elementCount = defaults.templateCount() / elementSize;
    record.isReplacing = true;
    record.originator = this;
    record.format = info.format();
    record.values = defaults.templateValues();
    record.items = &defaults.data();
    if (withInfo)
        sendParamInfo(id, info, &record);
    const CAudioParamStorage& values = param.storage();
    for (int32_t g = 0; g < values.groupCount(); ++g) {
        // The copy keeps the format, the offset 0 and the replacing flag; the group, its count,
        // values and items are set anew, because the record still points at the defaults.
        CAudioParamUpdate group = record;
        group.group = uint32_t(g);
        group.elementCount = values.elementCount(g);
        // An empty group is still sent, with count 0 and no values, so the client hears that it is
        // empty.
        group.values = group.elementCount > 0 ? values.groupValues(g) : nullptr;
        group.items = &values.data();
        CMemoryWriteBuffer out;
        check(out.writeString("update-param"));
        check(out.writeUInt32(id));
        check(group.write(out));
        send(clientOf(id), out);
    }
}

void CAudioInterfaceBase::flushDeferredNotices() {
    // Makes a poll without news cost one atomic exchange and no lock. Acquire pairs with the
    // release in notify, so the marks set before the flag are seen below.
    if (!m_deferredPending.exchange(false, std::memory_order_acquire))
        return;
    platform::CriticalSectionLock state(undoLock());
    for (auto it = m_paramListeners.begin(); !it.atEnd(); it.next()) {
        CParamListener* listener = it->value.get();
        // Many changes since the last poll end in one send per listener, because the marks are
        // bits and the values are read now, not at the time of the change.
        const uint32_t marked = listener ? listener->takeDeferred() : 0;
        if (marked == 0)
            continue;
        platform::CriticalSectionLock paramGuard(listener->param()->lock());
        // The info and defaults go along just when a change to all groups was marked; otherwise
        // the groups' current values are enough.
        sendWholeParam(listener->id(), *listener->param(), (marked & CParamListener::kDeferredInfo) != 0);
    }
}

CError CAudioInterfaceBase::onUnlistenParam() {
    uint32_t id = 0;
    if (CError e = readArgs(kLineUnlistenParam, id))
        return e;
    // Takes the listener out of the map under the undo lock but destroys it after that lock is
    // released, so that detaching does not run with the undo lock held.
    std::unique_ptr<CParamListener> gone;
    {
        platform::CriticalSectionLock state(undoLock());
        auto* node = m_paramListeners.find(int32_t(id));
        if (!node)
            return nullptr;
        gone = std::move(node->value);
        m_paramListeners.erase(node);
    }
    gone.reset(); // detaches from the collector
    return nullptr;
}

CError CAudioInterfaceBase::onChangeParam() {
    uint32_t id = 0;
    uint32_t undoId = 0;
    if (CError e = readArgs(kLineChangeParam, id, undoId))
        return e;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate record;
    // The record follows the two ids in the same block. It is read before any lookup, so a block
    // that cannot be read is reported as an error even when the id is unknown, while an unknown id
    // alone is silently ignored.
    if (CError e = CAudioParamUpdate::read(buffer, *m_reader, record))
        return fail(std::move(e), kLineChangeParam);
    record.originator = this;
    CAudioParamCollector* params = collector();
    if (!params)
        return nullptr;
    platform::CriticalSectionLock instance(params->instanceLock());
    platform::CriticalSectionLock state(undoLock());
    auto* node = m_paramListeners.find(int32_t(id));
    if (!node)
        return nullptr;
    CAudioParam* param = node->value->param();
    auto* pending = m_pendingUndo.find(int32_t(undoId));
    // An undo id without a pending set gives null here: the change still takes effect, but it is
    // not recorded and opens no host edit in this method.
    CAudioParamUndoData* set = pending ? pending->value.get() : nullptr;
    {
        platform::CriticalSectionLock paramGuard(param->lock());
        // Checked under the parameter's lock against its present format, which may have changed
        // since the editor built the record. A record that no longer fits is dropped without an
        // error.
        if (!param->info().isSet() || !(record.format == param->info().format()) ||
            !CAudioParamUpdate::isWellFormed(record))
            return nullptr;
        // The packed key below has 8 bits for the group. A group of 256 or more would run into the
        // element's bits and be closed under the wrong numbers.
        if (set && record.group < 256) {
            auto* entryNode = set->entries().getOrAdd(param->name());
            if (!entryNode->value)
                entryNode->value = std::make_unique<CAudioParamUndoData::Entry>();
            auto& edited = entryNode->value->editedElements;
            for (int32_t i = 0; i < record.elementCount; ++i) {
                const uint32_t element = uint32_t(record.elementOffset + i);
                // Three elements from offset 4 in group 1 give the keys 1025, 1281 and 1537, that
                // is 4, 5 and 6 times 256 plus 1. closeEdits takes them apart again, so both
                // places must change together.
                const uint32_t packed = element << 8 | record.group;
                bool added = false;
                auto* open = edited.getOrAdd(packed, &added);
                open->value = param;
                // The edit begins the first time an element appears in the set. The many changes
                // of one drag find the element already there, so the host gets a single begin,
                // matched by a single end in closeEdits.
                if (added && m_wrapper)
                    m_wrapper->beginParamEdit(param, record.group, element);
            }
        }
    }
    // Linked user-string parameters first (their link lock comes before any
    // parameter lock), then the change itself, whose deferred host calls run
    // once the parameter's lock is released.
    if (record.group != CAudioParamUpdate::kAllGroups)
        param->markLinkedUser(record.group, set);
    CAudioParamUpdateContext context;
    context.undo = set;
    param->update(record, nullptr, context);
    return nullptr;
}

CError CAudioInterfaceBase::onResetParam() {
    uint32_t id = 0;
    int32_t group = 0;
    int32_t element = 0;
    uint32_t undoId = 0;
    uint32_t flag = 0;
    if (CError e = readArgs(kLineResetParam, id, group, element, undoId, flag))
        return e;
    CAudioParamCollector* params = collector();
    if (!params)
        return nullptr;
    platform::CriticalSectionLock instance(params->instanceLock());
    platform::CriticalSectionLock state(undoLock());
    auto* node = m_paramListeners.find(int32_t(id));
    if (!node)
        return nullptr;
    CAudioParam* param = node->value->param();
    {
        // Held for the check alone: resetToDefault is called with the parameter's lock released,
        // as update is in onChangeParam, while the instance and undo locks stay held.
        platform::CriticalSectionLock paramGuard(param->lock());
        if (!param->info().isSet())
            return nullptr;
    }
    auto* pending = m_pendingUndo.find(int32_t(undoId));
    CAudioParamUpdateContext context;
    // As for a change, a missing undo set means the reset is carried out without being recorded.
    context.undo = pending ? pending->value.get() : nullptr;
    param->resetToDefault(group, element, nullptr, context, flag != 0);
    return nullptr;
}

// --- Registries --------------------------------------------------------------------------------

CError CAudioInterfaceBase::onListenRegistry() {
    CString name;
    uint32_t id = 0;
    if (CError e = readArgs(kLineListenRegistry, name, id))
        return e;
    CAudioParamCollector* params = collector();
    CAudioParamRegistry* registry = nullptr;
    {
        platform::CriticalSectionLock state(undoLock());
        CRegistryListener* listener = nullptr;
        {
            platform::CriticalSectionLock guard(m_registryMapLock);
            bool added = false;
            auto* node = m_registryListeners.getOrAdd(int32_t(id), &added);
            // Leaves registry null, so a repeated id neither attaches again nor sends the state
            // below.
            if (!added)
                return nullptr;
            // The cast gives null for an unknown name and for a registry of another type. The
            // listener is entered even so: the id counts as taken until unlisten-registry, and
            // commands that name it fail in getRegistry.
            if (params)
                registry = dynamic_cast<CAudioParamRegistry*>(params->findRegistry(name));
            node->value = std::make_unique<CRegistryListener>(this, registry, id);
            // Used after the map lock is released. It stays valid because the undo lock is still
            // held, and onUnlistenRegistry needs that lock to remove the entry.
            listener = node->value.get();
        }
        // Attached outside the map lock: the registry notifies its bridges
        // under its own lock, and a notification takes the map lock.
        if (registry)
            listener->attach(registry, registry);
    }
    // The registry's state is read with the undo lock released: reading it
    // takes the registry's preset lock, which program and bank changes take
    // before the undo lock (a listener that went meanwhile sends nothing).
    if (registry) {
        sendRegistryInfo(id, 0);
        // Sends something just for a master registry; for others sendRegistryInfo returns without
        // a notice.
        sendRegistryInfo(id, 1);
    }
    return nullptr;
}

CError CAudioInterfaceBase::onUnlistenRegistry() {
    uint32_t id = 0;
    if (CError e = readArgs(kLineUnlistenRegistry, id))
        return e;
    std::unique_ptr<CRegistryListener> gone;
    {
        // The undo lock comes before the map lock, as in onListenRegistry. It also keeps this
        // command from removing a listener that has been entered in the map but not yet attached.
        platform::CriticalSectionLock state(undoLock());
        platform::CriticalSectionLock guard(m_registryMapLock);
        auto* node = m_registryListeners.find(int32_t(id));
        if (!node)
            return nullptr;
        gone = std::move(node->value);
        m_registryListeners.erase(node);
    }
    // Destroyed outside the map lock: detaching waits for a notification in
    // progress, which itself takes the map lock.
    gone.reset();
    return nullptr;
}

// Reads just the registry's id and leaves the reader at the argument behind it, so handlers call
// this first and readArgs or the registry's own reading afterwards. On success the registry is not
// null. A failure gets two sites, the event table's and then the command's.
CError CAudioInterfaceBase::readRegistry(CAudioParamRegistry*& registry, int32_t line) {
    uint32_t id = 0;
    if (CError e = m_reader->readUInt32(id))
        return fail(makeError(std::move(e), kReportedPath, kLineEventTable, fullName(), CString::empty()), line);
    if (CError e = getRegistry(id, registry))
        return fail(makeError(std::move(e), kReportedPath, kLineEventTable, fullName(), CString::empty()), line);
    return nullptr;
}

CError CAudioInterfaceBase::onSetCurrentProgram() {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, kLineSetCurrentProgram))
        return e;
    uint32_t index = 0;
    if (CError e = readArgs(kLineSetCurrentProgram, index))
        return e;
    // The index is unsigned in the message and signed for the registry, so 0xFFFFFFFF arrives as
    // -1.
    registry->setCurrentProgram(int32_t(index), this);
    return nullptr;
}

CError CAudioInterfaceBase::onRenamePreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, kLineRenamePreset))
        return e;
    uint32_t index = 0;
    CString name;
    if (CError e = readArgs(kLineRenamePreset, index, name))
        return e;
    registry->renamePreset(int32_t(index), name, this);
    return nullptr;
}

CError CAudioInterfaceBase::onActivateFactoryPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, kLineActivateFactoryPreset))
        return e;
    uint32_t index = 0;
    if (CError e = readArgs(kLineActivateFactoryPreset, index))
        return e;
    registry->activateRomPreset(int32_t(index));
    return nullptr;
}

CError CAudioInterfaceBase::onActivatePreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, kLineActivatePreset))
        return e;
    int32_t index = 0;
    if (CError e = readArgs(kLineActivatePreset, index))
        return e;
    // The registry goes on reading from the same block, right behind the index. An argument added
    // to this command would have to be read before this call.
    if (CError e = registry->activatePreset(*m_reader, 0, uint32_t(index)))
        return fail(std::move(e), kLineActivatePreset);
    return nullptr;
}

// Answers with "registry-data": the listener id, the client's tag, 1 for a preset, then the data
// the registry writes. The tag is returned unchanged, so the client can match the answer to its
// request. The id is read here and not by readRegistry because the answer needs it too.
CError CAudioInterfaceBase::onRequestPreset() {
    uint32_t id = 0, tag = 0, fromFactory = 0;
    int32_t index = 0, group = 0;
    if (CError e = readArgs(kLineRequestPreset, id, tag, fromFactory, index, group))
        return e;
    CAudioParamRegistry* registry = nullptr;
    if (CError e = getRegistry(id, registry))
        return fail(std::move(e), kLineRequestPreset);
    CMemoryWriteBuffer out;
    check(out.writeString("registry-data"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(tag));
    check(out.writeUInt32(1));
    if (CError e = registry->acquirePreset(fromFactory != 0, index, group, out)) {
        // The registry may have written part of its data by now. The notice is discarded unsent,
        // and the client learns of the failure through the command's error instead.
        out.freeChunks();
        return fail(std::move(e), kLineRequestPreset);
    }
    send(clientOf(id), out);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestBank() {
    uint32_t id = 0, tag = 0, factory = 0;
    if (CError e = readArgs(kLineRequestBank, id, tag, factory))
        return e;
    CAudioParamRegistry* registry = nullptr;
    if (CError e = getRegistry(id, registry))
        return fail(std::move(e), kLineRequestBank);
    CMemoryWriteBuffer out;
    check(out.writeString("registry-data"));
    check(out.writeUInt32(id));
    check(out.writeUInt32(tag));
    // Marks the data as a bank, where onRequestPreset writes 1; the rest of the header is the
    // same, so the client tells the two answers apart by this word.
    check(out.writeUInt32(0));
    if (CError e = registry->acquireBank(factory != 0, out)) {
        out.freeChunks();
        return fail(std::move(e), kLineRequestBank);
    }
    send(clientOf(id), out);
    return nullptr;
}

CError CAudioInterfaceBase::onSetDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, kLineSetDefaultPreset))
        return e;
    // What follows the id in the block is read by the registry itself, so nothing else may be read
    // from m_reader in between.
    registry->activatePresetData(*m_reader);
    return nullptr;
}

// For commands whose sole argument is the registry's id. The action is a plain function pointer,
// so the lambdas passed in cannot capture anything; a command with further arguments needs a
// handler of its own.
CError CAudioInterfaceBase::simpleRegistryCommand(void (*run)(CAudioParamRegistry&), int32_t line) {
    CAudioParamRegistry* registry = nullptr;
    if (CError e = readRegistry(registry, line))
        return e;
    run(*registry);
    return nullptr;
}

CError CAudioInterfaceBase::onActivateDefaultPreset() {
    return simpleRegistryCommand([](CAudioParamRegistry& r) { r.masterReset(); }, kLineActivateDefaultPreset);
}

CError CAudioInterfaceBase::onExchangeShadowPreset() {
    return simpleRegistryCommand([](CAudioParamRegistry& r) { r.exchangeShadowPreset(); }, kLineExchangeShadowPreset);
}

CError CAudioInterfaceBase::onUpdateShadowPreset() {
    return simpleRegistryCommand([](CAudioParamRegistry& r) { r.updateShadowPreset(); }, kLineUpdateShadowPreset);
}

// --- Visual data ----------------------------------------------------------------------------------

CError CAudioInterfaceBase::onListenViz() {
    uint32_t slotNumber = 0;
    CString name;
    uint32_t id = 0;
    if (CError e = readArgs(kLineListenViz, slotNumber, name, id))
        return e;
    if (!m_vizCollector)
        return nullptr;
    // The instance lock first: the collector defines the meter's enable
    // parameter for a first listener, under that lock and the parameter's.
    CAudioParamCollector* params = collector();
    // Stands in when there is no collector, so that the guard below has a lock to hold in either
    // case. Being local, it excludes nobody.
    platform::CriticalSection noCollector;
    platform::CriticalSectionLock instance(params ? params->instanceLock() : noCollector);
    platform::CriticalSectionLock state(undoLock());
    bool added = false;
    auto* node = m_vizListens.getOrAdd(int32_t(id), &added);
    // A repeated id must not add a second use: there is one entry per id, and onUnlistenViz would
    // give back just one.
    if (!added)
        return nullptr;
    node->value.slotNumber = slotNumber;
    // The client names a meter either by slot number and name or, with 0xFFFFFFFF as the number,
    // by name alone. The entry keeps what the matching release call will need, the name in the
    // first case and the slot in the second.
    if (slotNumber != 0xFFFFFFFFu) {
        node->value.name = name;
        m_vizCollector->listenViz(slotNumber, name);
    } else {
        node->value.slot = m_vizCollector->acquireSlot(name);
        m_vizCollector->addClient(node->value.slot);
    }
    return nullptr;
}

CError CAudioInterfaceBase::onUnlistenViz() {
    uint32_t id = 0;
    if (CError e = readArgs(kLineUnlistenViz, id))
        return e;
    if (!m_vizCollector)
        return nullptr;
    platform::CriticalSectionLock state(undoLock());
    auto* node = m_vizListens.find(int32_t(id));
    if (!node)
        return nullptr;
    // Has to mirror the choice made in onListenViz, since the two ways of listening are undone by
    // different calls. release makes the same distinction.
    if (node->value.slotNumber != 0xFFFFFFFFu)
        m_vizCollector->unlistenViz(node->value.slotNumber, node->value.name);
    else if (node->value.slot)
        m_vizCollector->removeClient(node->value.slot);
    m_vizListens.erase(node);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestVizData() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestVizData, client))
        return e;
    // Without a meter collector no notice is sent at all, unlike the count and sample rate
    // requests, which answer with zeros when the wrapper is missing.
    if (!m_vizCollector)
        return nullptr;
    CMemoryWriteBuffer out;
    check(out.writeString("viz-data"));
    check(m_vizCollector->writeVizData(out));
    send(client, out);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestExportSlotNames() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestExportSlotNames, client))
        return e;
    if (!m_vizCollector)
        return nullptr;
    CMemoryWriteBuffer out;
    check(out.writeString("export-slot-names"));
    check(m_vizCollector->writeExportSlotNames(out));
    // The same notice that CExportSlotNameListener sends to all clients on a change, here for the
    // one client that asked.
    send(client, out);
    return nullptr;
}

// --- Instance-wide requests ------------------------------------------------------------------------

CError CAudioInterfaceBase::onRequestInternalChannelCount() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestCount, client))
        return e;
    // The 0u keeps the value unsigned, as writeValue needs it; a client asking before there is a
    // wrapper receives 0.
    sendValues(client, "update-internal-channel-count", m_wrapper ? m_wrapper->internalChannelCount() : 0u);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestGroupCount() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestCount, client))
        return e;
    sendValues(client, "update-group-count", m_wrapper ? m_wrapper->groupCount() : 0u);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestIOChannelCounts() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestCount, client))
        return e;
    updateIOChannelCounts(client);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestSampleRate() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestCount, client))
        return e;
    updateSampleRate(client);
    return nullptr;
}

CError CAudioInterfaceBase::onRequestVizActive() {
    uint32_t client = 0;
    if (CError e = readArgs(kLineRequestCount, client))
        return e;
    // The core's processing state: it sends "start-viz" and "stop-viz" to
    // every client as processing starts and stops.
    if (m_wrapper && m_wrapper->isProcessing())
        startViz(client);
    else
        stopViz(client);
    // Without a wrapper the answer is "stop-viz", so the client gets a definite state either way.
    return nullptr;
}

CError CAudioInterfaceBase::onImportChannelLabels() {
    // Takes no arguments and sends no answer of its own. Like the other commands it runs inside
    // the editor scope opened by entry, so parameter changes made by the import count as an
    // editor's action.
    if (m_wrapper)
        m_wrapper->importChannelLabels();
    return nullptr;
}

} // namespace brm
