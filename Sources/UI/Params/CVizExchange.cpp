/*
 * Sits between an audio interface client and the listeners of each slot name. init hooks the
 * exchange to the client and builds a child timer, whose ticks ask for data. The client answers
 * through receiveData, which hands over records that are due and queues later ones until a
 * following batch catches up with them. Both paths end in deliver, which applies the entry filters
 * and resets the idle counts that ageListeners raises. Listeners may change the registrations from
 * inside a callback, so every walk that calls them goes through liveEntry first. release cuts the
 * outgoing messages, while the entries themselves remain.
 */
#include "UI/Params/CVizExchange.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Application/CTimer.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CVizExchange";
constexpr int32_t kLineInit = 61;
constexpr int32_t kLineInitTimer = 74;
constexpr int32_t kLineOnTimer = 96;
constexpr int32_t kLineReceiveData = 131;
constexpr int32_t kLineReceiveSlotNames = 171;
constexpr int32_t kLineSlotNamesChanged = 183;

// One entry as a walk saw it.
struct Snapshot {
    // An own CString, not a reference to the map's key: a callback may remove the slot's last
    // entry, and the key then goes with the slot.
    CString slotName;
    CVizListener* listener;
    uint32_t serial;
};

// The tick's arguments are not read: a handler without them spares the
// dispatch its list.
CError onTimerEntry(CObject* object) {
    // The cast needs object to be a CVizExchange. That holds because registerEvents below puts
    // this handler into the record provided with this class's creator.
    if (CError error = static_cast<CVizExchange*>(object)->onTimer(nullptr))
        return makeError(std::move(error), kReportedPath, kLineOnTimer, CString::empty(), CString::empty());
    return nullptr;
}

} // namespace

// --- Class record -----------------------------------------------------------------------

CVizExchange::CVizExchange() = default;

CVizExchange::~CVizExchange() {
    // A tree whose build failed skips release: the client must not keep
    // pointing at an exchange that is going away.
    if (!m_released)
        if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
            if (client->vizProcessor() == this)
                client->setVizProcessor(nullptr);
    // Records still waiting are deleted undelivered; no listener is called from here.
    m_pending.clearQueue();
}

CObject* CVizExchange::create(CObjectClassRecord* record) { return createObjectOf<CVizExchange>(record); }

void CVizExchange::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt("on-timer");
    e.handler = &onTimerEntry;
    // These two settings go with a handler that takes the object alone. Giving onTimer its
    // arguments would mean changing the entry function and all three fields together.
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

bool CVizExchange::provideCreator() {
    return CFactoryTable::provide(kTag, &CVizExchange::create, &CVizExchange::registerEvents);
}

// --- Life cycle ------------------------------------------------------------------------

CError CVizExchange::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_interfaceClient.init(this, CString("interface-client"));

    // At least one frame per second; a rate that is no number counts as 1.
    double fps = attributes().getDouble("viz-fps");
    // The finite test comes first because NaN < 1.0 is false, and a NaN would reach the integer
    // conversion below, which is undefined for it.
    if (!std::isfinite(fps) || fps < 1.0)
        fps = 1.0;
    // Stored before the exchange is hooked to the client, which can read it through getVizFps from
    // then on.
    m_vizFps = fps;

    // A missing client does not fail init: the timer is still built, and each tick looks the
    // client up again.
    CAudioInterfaceClient* client = clientForRequest();
    if (client)
        client->setVizProcessor(this);

    // A quarter of a second in ticks, rounded to the nearest whole, halves upwards: 30 fps gives
    // floor(8.0) = 8, 60 gives floor(15.5) = 15, and 1 gives floor(0.75) = 0.
    const double limit = std::floor(0.25 * m_vizFps + 0.5);
    // Clamped before the cast, as converting a double beyond the int32_t range is undefined.
    m_idleTickLimit =
        limit >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(limit);

    // The child must be a timer: a tag that names nothing would make a
    // plain object that never ticks.
    CAttrList timerAttributes;
    // The timer gets the corrected rate, not the raw attribute, so its ticks and the idle limit
    // rest on the same number.
    timerAttributes.getOrAdd(CString("fps")).setDouble(m_vizFps);
    CTimer* timer = nullptr;
    if (CError error = createChild(timer, getAttr("timer-tag"), CString("timer"), false, nullptr, &timerAttributes)) {
        // A failed exchange may be deleted without release: it must not
        // stay the client's processor.
        if (client && client->vizProcessor() == this)
            client->setVizProcessor(nullptr);
        return makeError(std::move(error), kReportedPath, kLineInitTimer, fullName(), CString::empty());
    }
    // Possible only now, since the timer's full name is needed to listen to it.
    listenObject(timer->fullName(), CString("tick"), CString("on-timer"));

    if (client)
        client->requestExportSlotNames();
    return nullptr;
}

void CVizExchange::release() {
    if (!m_released) {
        // Fetched straight from the link, because clientForRequest returns null once m_released is
        // set. Setting the flag before the calls below means a removeListener made during them
        // sends no second message for its entry.
        CAudioInterfaceClient* client = m_interfaceClient.get();
        m_released = true;
        if (client) {
            if (client->vizProcessor() == this)
                client->setVizProcessor(nullptr);
            for (auto slot = m_listeners.begin(); !slot.atEnd(); slot.next())
                for (auto it = slot->value.begin(); !it.atEnd(); it.next())
                    if (it->value.listenId != -1)
                        client->unlistenViz(uint32_t(it->value.listenId));
        }
    }
    // Runs on a repeated call too; only the unhooking above is limited to the first.
    CObject::release();
}

// The one gate for messages after release: ticks stop asking, addListener stores the id -1 and
// removeListener only edits the map.
CAudioInterfaceClient* CVizExchange::clientForRequest() { return m_released ? nullptr : m_interfaceClient.get(); }

// --- Timer -----------------------------------------------------------------------------

CError CVizExchange::onTimer(CAttrList*) {
    // Only ageing depends on m_running. The request below is made while stopped as well, so
    // records still reach the listeners.
    if (m_running)
        ageListeners();
    // Nothing posted since the last reply and nothing queued: the reply
    // would carry only the time, and no record waits for it.
    if (CAudioInterfaceClient* client = clientForRequest())
        if (!m_pending.isEmpty() || client->mayHaveVizData())
            client->requestVizData();
    return nullptr;
}

void CVizExchange::ageListeners() {
    // Counting calls nobody: only the entries to tell are taken into a
    // snapshot (most ticks none, and then nothing is allocated).
    std::vector<Snapshot> walk;
    for (auto slot = m_listeners.begin(); !slot.atEnd(); slot.next())
        for (auto it = slot->value.begin(); !it.atEnd(); it.next()) {
            CVizListenerEntry& e = it->value;
            // The notice comes one tick after the count is full. With a limit of 8, eight silent
            // ticks raise the count to 8 and the ninth puts the entry in the walk; with a limit of
            // 0 the first silent tick does.
            if (e.idleTicks < m_idleTickLimit)
                ++e.idleTicks;
            else if (!e.idleNotified)
                walk.push_back(Snapshot{slot->key, it->key, e.serial});
        }
    for (const Snapshot& s : walk) {
        CVizListenerEntry* e = liveEntry(s.slotName, s.listener, s.serial);
        // Checked again because an earlier listener's callback may have led to a delivery, which
        // resets the count, or to a clear, which has already told this entry.
        if (!e || e->idleTicks < m_idleTickLimit || e->idleNotified)
            continue;
        // Marked first: the listener may remove the entry.
        e->idleNotified = true;
        s.listener->onVizIdle();
    }
}

// --- Notices ---------------------------------------------------------------------------

void CVizExchange::startViz() { m_running = true; }
// Counts are kept, not reset: an entry at 5 goes on from 5 after the next startViz unless a
// delivery sets it to 0 in between.
void CVizExchange::stopViz() { m_running = false; }

void CVizExchange::clearData() {
    // Raised before any callback, so a listener that reads receivedCount from onVizCleared sees
    // this clear included.
    ++m_receivedCount;
    m_pending.clearQueue();
    std::vector<Snapshot> walk;
    for (auto slot = m_listeners.begin(); !slot.atEnd(); slot.next())
        for (auto it = slot->value.begin(); !it.atEnd(); it.next())
            walk.push_back(Snapshot{slot->key, it->key, it->value.serial});
    for (const Snapshot& s : walk) {
        CVizListenerEntry* e = liveEntry(s.slotName, s.listener, s.serial);
        if (!e)
            continue;
        // Keeps ageListeners from telling the same silence again; the next accepted record lifts
        // the mark.
        e->idleNotified = true;
        s.listener->onVizCleared();
    }
}

CError CVizExchange::receiveData(CInputStream& stream) {
    // Counts the reply even if reading it fails further down.
    ++m_receivedCount;
    double now = 0.0;
    if (CError error = stream.readDouble(now))
        return makeError(std::move(error), kReportedPath, kLineReceiveData, fullName(), CString::empty());
    // Older waiting records go out before the batch is read. With 1.0 and 2.0 queued, now = 1.5
    // and a new record at 1.2, listeners get 1.0, then 1.2, and 2.0 stays.
    deliverDue(now);
    // After the time stamp the stream holds runs: a count, a slot name and that many records. A
    // count of 0 has no name after it and ends the batch.
    for (;;) {
        uint32_t count = 0;
        if (CError error = stream.readUInt32(count))
            return makeError(std::move(error), kReportedPath, kLineReceiveData, fullName(), CString::empty());
        if (count == 0)
            return nullptr;
        CString slotName;
        if (CError error = stream.readString(slotName))
            return makeError(std::move(error), kReportedPath, kLineReceiveData, fullName(), CString::empty());
        // The count reserves nothing: each record is read from the stream,
        // whose end stops a count that promises more than it holds.
        for (uint32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (CError error = CAudioVizData::readVizData(stream, record))
                return makeError(std::move(error), kReportedPath, kLineReceiveData, fullName(), CString::empty());
            if (!record)
                continue; // a kind that yields no record
            if (!(record->time > now)) {
                // Frees the record once deliver has returned, so nothing may hold on to it beyond
                // the callbacks.
                std::unique_ptr<CAudioVizData> owned(record);
                deliver(slotName, *record);
                continue;
            }
            bool added = false;
            // Finds the node if this stamp is already queued, so two records at 2.1 share one node
            // and the second is appended behind the first.
            CQueue::Node* node = m_pending.getOrAdd(record->time, &added);
            node->value.add(new CVizPendingRecord(slotName, std::unique_ptr<CAudioVizData>(record)));
        }
    }
}

void CVizExchange::deliverDue(double now) {
    // Each due node leaves the tree before its records are handed out, so a
    // notice that arrives from inside a listener never sees it.
    while (CQueue::Node* node = m_pending.first()) {
        if (node->key > now)
            break;
        // From here the node belongs to this function. The loop asks for first() again each round,
        // since a callback may have changed the queue.
        m_pending.detach(node);
        for (int32_t i = 0; i < node->value.count(); ++i) {
            const CVizPendingRecord* item = node->value[i];
            deliver(item->slotName, *item->record);
        }
        // detach only unlinked the node, so its records are freed here, after the last listener
        // has returned.
        deleteQueueNode(node);
    }
}

CError CVizExchange::receiveSlotNames(CInputStream& stream) {
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return makeError(std::move(error), kReportedPath, kLineReceiveSlotNames, fullName(), CString::empty());
    // Cleared only once the count has been read: a stream that fails before that leaves the old
    // names in place.
    m_exportSlotNames.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        CString name;
        if (CError error = stream.readUInt32(index))
            return makeError(std::move(error), kReportedPath, kLineReceiveSlotNames, fullName(), CString::empty());
        if (CError error = stream.readString(name))
            return makeError(std::move(error), kReportedPath, kLineReceiveSlotNames, fullName(), CString::empty());
        // The key is signed, so an index of 4294967295 is stored under -1.
        m_exportSlotNames.getOrAdd(int32_t(index))->value = name;
    }
    // Raised after the last name is in, so a handler sees the complete table.
    if (CError error = notify(CString("export-slot-names-changed")))
        return makeError(std::move(error), kReportedPath, kLineSlotNamesChanged, fullName(), CString::empty());
    return nullptr;
}

// --- Delivery --------------------------------------------------------------------------

CVizListenerEntry* CVizExchange::liveEntry(const CString& slotName, CVizListener* listener, uint32_t serial) {
    auto* slot = m_listeners.find(slotName);
    if (!slot)
        return nullptr;
    auto* entry = slot->value.find(listener);
    // A listener removed and added again sits under the same address with a higher serial, so a
    // walk begun before that passes it by.
    if (!entry || entry->value.serial != serial)
        return nullptr;
    // Points into the map and is valid only until the entry is removed; callers must not use it
    // after calling a listener.
    return &entry->value;
}

bool CVizExchange::accepts(const CVizListenerEntry& entry, const CAudioVizData& record) {
    // The header in stream order is channel, group, element: the filters'
    // sub-index is the record's `channel`, their channel its `group`.
    const CVizFilter filter{entry.exportIndex, entry.channel, entry.subIndex};
    if (record.kind != CAudioVizData::kKindKeepAlive && record.kind != CAudioVizData::kKindRelease)
        return filter.accepts(record.exportSlot, record.group, record.channel);
    // A record whose kind and type disagree is judged by its own header, and deliver then passes
    // it on as a plain record.
    const auto* keepAlive = dynamic_cast<const CAudioVizDataKeepAlive*>(&record);
    if (!keepAlive)
        return filter.accepts(record.exportSlot, record.group, record.channel);
    // Group and channel come from each reading, the export slot from the record. A filter of
    // export index -1, channel 2, sub-index -1 takes a record of slot -1 with readings in groups 1
    // and 2 because of the second. Without readings no filter accepts.
    for (int32_t i = 0; i < keepAlive->count(); ++i)
        if (filter.accepts(record.exportSlot, keepAlive->at(i).group, keepAlive->at(i).channel))
            return true;
    return false;
}

void CVizExchange::deliver(const CString& slotName, const CAudioVizData& record) {
    auto* slot = m_listeners.find(slotName);
    if (!slot)
        return;
    // This walk's part of the buffer: a call below may start a walk of its
    // own after it (and may move the buffer, so items are read by index).
    const size_t base = m_walk.size();
    for (auto it = slot->value.begin(); !it.atEnd(); it.next())
        m_walk.push_back(WalkItem{it->key, it->value.serial});
    // Fixed before the first call. If this walk holds items 0 to 2, a nested deliver starts at
    // base 3, and its final resize back to 3 leaves these items untouched.
    const size_t end = m_walk.size();
    const bool isRelease = record.kind == CAudioVizData::kKindRelease;
    const auto* keepAlive = record.kind == CAudioVizData::kKindKeepAlive || isRelease
                                ? dynamic_cast<const CAudioVizDataKeepAlive*>(&record)
                                : nullptr;
    for (size_t i = base; i < end; ++i) {
        const WalkItem item = m_walk[i];
        CVizListenerEntry* e = liveEntry(slotName, item.listener, item.serial);
        if (!e || !accepts(*e, record))
            continue;
        // Reset before the callback, since the entry may be gone when it returns. For the same
        // reason the fallback to deliverReadings passes the item's listener and serial, not e.
        e->idleTicks = 0;
        e->idleNotified = false;
        if (!keepAlive)
            item.listener->onVizRecord(slotName, record);
        else if (isRelease)
            item.listener->onVizRelease(slotName, *keepAlive, CVizFilter{e->exportIndex, e->channel, e->subIndex});
        else if (!item.listener->onVizKeepAlive(slotName, *keepAlive,
                                                CVizFilter{e->exportIndex, e->channel, e->subIndex}))
            deliverReadings(slotName, item.listener, item.serial, *keepAlive);
    }
    m_walk.resize(base);
}

void CVizExchange::deliverReadings(const CString& slotName, CVizListener* listener, uint32_t serial,
                                   const CAudioVizDataKeepAlive& keepAlive) {
    for (int32_t i = 0; i < keepAlive.count(); ++i) {
        // Looked up again before each call: the listener may have gone.
        const CVizListenerEntry* e = liveEntry(slotName, listener, serial);
        if (!e)
            return;
        const CAudioVizReading& reading = keepAlive.at(i);
        // Needed although accepts has passed the keep-alive: one fitting reading is enough there,
        // and the others may belong to other listeners.
        if (!CVizFilter{e->exportIndex, e->channel, e->subIndex}.accepts(keepAlive.exportSlot, reading.group,
                                                                         reading.channel))
            continue;
        // Each accepted reading gets a record of its own, so two of them mean two calls with the
        // same time and export slot.
        CAudioVizDataMeter record;
        record.channel = reading.channel;
        record.group = reading.group;
        record.element = reading.element;
        record.time = keepAlive.time;
        record.exportSlot = keepAlive.exportSlot;
        record.value1 = reading.value1;
        record.value2 = reading.value2;
        listener->onVizRecord(slotName, record);
    }
}

// --- Registration ----------------------------------------------------------------------

void CVizExchange::addListener(CVizListener* listener, const CString& slotName, int32_t exportIndex, int32_t channel,
                               int32_t subIndex) {
    if (!listener)
        return;
    // The filters of the second call are ignored. To change them, remove the listener and add it
    // again.
    if (auto* slot = m_listeners.find(slotName))
        if (slot->value.find(listener))
            return;
    int32_t listenId = -1;
    // The entry is made only after listenViz has returned, so no reference into the map is held
    // across the call. An export index of -1 is sent as 4294967295.
    if (CAudioInterfaceClient* client = clientForRequest())
        listenId = int32_t(client->listenViz(uint32_t(exportIndex), slotName));
    CVizListenerEntry& e = m_listeners.getOrAdd(slotName)->value.getOrAdd(listener)->value;
    e.listener = listener;
    e.listenId = listenId;
    e.exportIndex = exportIndex;
    e.channel = channel;
    e.subIndex = subIndex;
    e.idleTicks = 0;
    e.idleNotified = true;
    // Incremented first, so the first registration gets 1 and 0 stays the value of an entry not
    // yet filled in.
    e.serial = ++m_nextSerial;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& slotName) {
    auto* slot = m_listeners.find(slotName);
    if (!slot)
        return;
    auto* entry = slot->value.find(listener);
    if (!entry)
        return;
    // Copied out because the erase below destroys the entry, while the message goes out only after
    // the map is up to date.
    const int32_t listenId = entry->value.listenId;
    slot->value.erase(entry);
    if (slot->value.isEmpty())
        m_listeners.erase(slot);
    if (listenId != -1)
        if (CAudioInterfaceClient* client = clientForRequest())
            client->unlistenViz(uint32_t(listenId));
}

// --- Queue deleters --------------------------------------------------------------------

void CVizExchange::deleteQueueNode(CQueue::Node* node) {
    // The records go first, while the node that holds their pointers still exists.
    node->value.deleteAll();
    CQueue::deleteNode(node);
}

void CVizExchange::deleteQueueSubtree(const COrderedMapNode* header, CQueue::Node* node) {
    // A missing child is marked by the header, not by null, hence the comparison. The node passed
    // in must be a real one; clearQueue makes sure of that by testing the root.
    if (node->left != header)
        deleteQueueSubtree(header, node->leftNode());
    if (node->right != header)
        deleteQueueSubtree(header, node->rightNode());
    // Last, because the links to both children are read from the node above.
    deleteQueueNode(node);
}

} // namespace brm
