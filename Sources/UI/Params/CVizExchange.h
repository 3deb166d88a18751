#pragma once
// "ui:viz-exchange": the editor's receiver of visual data. The editor
// document holds one, "ui.viz-exchange", with "timer-tag" (the tag of its
// child timer, "core:timer"), "viz-fps" (the polling rate) and
// "interface-client" (path of the interface client).
//
// Every tick of the child "timer" ("on-timer") ages the listeners and asks
// the audio side for data ("request-viz-data"), unless the client says the
// audio side has posted nothing since its last reply and no record waits in
// the queue below. Each "viz-data" reply is a
// batch stamped with the audio side's current time `now`: records stamped
// later than `now` wait in a queue ordered by time stamp (arrival order
// within one stamp) until a later batch's `now` reaches them; every other
// record is handed at once to the listeners registered for its slot name
// whose filters accept it. Due tests are "not greater than now", so a NaN
// stamp is delivered at once and never becomes a queue key, and a NaN `now`
// delivers everything pending. The queue has no bound and never drops a
// record for age: "clear-client" empties it.
//
// Filters of an entry against a record's header (stream order: `channel`,
// `group`, `element`, `time`, `exportSlot` of CAudioVizData):
//   export index  equals the record's `exportSlot` read as i32 (-1: the
//                 slot's own records, never exported copies);
//   channel       -1, or the record's channel group (`group`), or any when
//                 the record is an exported copy (its groups are another
//                 instance's);
//   sub-index     -1, or the record's `channel`, or any when that is -1.
//
// A keep-alive record (CAudioVizDataKeepAlive: the meter streams of the slot
// that came to rest, each with the values it last sent, to be held until
// released) goes to every entry of its slot whose filters accept at least
// one of its readings, through onVizKeepAlive, and a release record (the
// same body, kind 6) through onVizRelease; either counts as a delivery for
// the ageing below. The walks reuse one buffer: a delivery allocates
// nothing once warm.
//
// Ageing (only between "start-viz" and "stop-viz"): each tick counts a
// silent entry up to idleTickLimit = floor(vizFps / 4 + 0.5); at the limit
// the listener hears onVizIdle once, and again only after a new delivery
// (a listener holding resting streams keeps them). "clear-client" tells
// every entry at once (onVizCleared).
//
// Listeners are not owned: each removes itself before it goes. A listener
// may add or remove entries (its own or others) from its callbacks: every
// walk runs over a snapshot of (slot, listener, serial) and looks each entry
// up again before it calls, so a removed entry is never called and an entry
// added during the walk waits for the next one.
//
// release unhooks the exchange from the client (when the client still points
// at it) and sends "unlisten-viz" for every entry; the entries stay until
// destruction. The destructor unhooks the client too when release did not
// run, so no late notice reaches a freed exchange.
//
// Threads: UI thread only (the timer's tick, the client's notices and the
// listeners' registration); no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brm {

class CAttrList;
class CInputStream;

/// The filters of a registration (see the head of the file).
struct CVizFilter {
    int32_t exportIndex = -1;
    int32_t channel = -1;
    int32_t subIndex = -1;

    /// Whether a record with this header passes.
    bool accepts(uint32_t exportSlot, uint32_t group, uint32_t channelOfRecord) const {
        const int32_t exported = int32_t(exportSlot);
        const int32_t sub = int32_t(channelOfRecord);
        if (exported != exportIndex)
            return false;
        if (channel != -1 && channel != int32_t(group) && exported < 0)
            return false;
        return subIndex == -1 || subIndex == sub || sub == -1;
    }
};

/// A receiver of visual data from the exchange.
class CVizListener {
public:
    virtual ~CVizListener() = default;
    /// The slot has been silent for the exchange's idle limit of ticks.
    virtual void onVizIdle() = 0;
    /// The audio side cleared the client (by default as onVizIdle).
    virtual void onVizCleared() { onVizIdle(); }
    /// One record of the slot; both are valid only during the call.
    virtual void onVizRecord(const CString& slotName, const CAudioVizData& record) = 0;
    /// A keep-alive of the slot: the streams it lists go on with the values
    /// they carry (only readings `filter` accepts are the listener's). False
    /// when the listener does not take keep-alives (the default): the
    /// exchange then hands it each accepted reading through onVizRecord as a
    /// meter record with the keep-alive's time.
    virtual bool onVizKeepAlive(const CString& slotName, const CAudioVizDataKeepAlive& keepAlive, CVizFilter filter) {
        return false;
    }
    /// A release of the slot (CAudioVizData::kKindRelease): the streams it
    /// lists, held by an earlier keep-alive, are held no more (only readings
    /// `filter` accepts are the listener's). By default nothing.
    virtual void onVizRelease(const CString& slotName, const CAudioVizDataKeepAlive& release, CVizFilter filter) {}
};

/// One registration of a listener for a slot.
struct CVizListenerEntry {
    CVizListener* listener = nullptr;
    /// The client's id of the "listen-viz" sent for it; -1 when none was
    /// sent (no client).
    int32_t listenId = -1;
    int32_t exportIndex = -1;
    int32_t channel = -1;
    int32_t subIndex = -1;
    int32_t idleTicks = 0;
    bool idleNotified = true;
    /// Tells this registration from a later one of the same listener.
    uint32_t serial = 0;
};

/// A record waiting for its time: the slot name and the record (owned).
class CVizPendingRecord {
public:
    CVizPendingRecord(const CString& name, std::unique_ptr<CAudioVizData> data)
        : slotName(name), record(std::move(data)) {}
    CVizPendingRecord(const CVizPendingRecord&) = delete;
    CVizPendingRecord& operator=(const CVizPendingRecord&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    CString slotName;
    std::unique_ptr<CAudioVizData> record;
};

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    static constexpr const char* kTag = "ui:viz-exchange";

    /// The listeners of one slot, by listener address.
    using CEntrySet = COrderedMap<CVizListener*, CVizListenerEntry>;
    /// The records of one time stamp, in arrival order.
    using CPendingItems = CPtrArray<CVizPendingRecord>;

    /// The time-ordered queue. Its nodes leave it only through
    /// deleteQueueNode / deleteQueueSubtree (a node taken out for delivery
    /// first, by detach).
    class CQueue : public COrderedMap<double, CPendingItems> {
    public:
        ~CQueue() { clearQueue(); }
        /// The node of the earliest time stamp, or null.
        Node* first() const { return isEmpty() ? nullptr : begin().node(); }
        /// Unlinks n from the tree; the caller deletes it with
        /// deleteQueueNode.
        void detach(Node* n) { unlinkNode(n); }
        /// Deletes every node with its records.
        void clearQueue() {
            if (Node* root = rootNode())
                deleteQueueSubtree(header(), root);
            resetEmpty();
        }
    };

    /// Not running, an unbound link, rate 1, limit 0, empty maps.
    CVizExchange();
    /// The queue, the listeners, the names, then the link (member order);
    /// unhooks the client when release did not run.
    ~CVizExchange() override;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged", then "on-timer".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and the class record of the tag.
    static bool provideCreator();

    /// Binds the client, reads "viz-fps", hooks itself to the client,
    /// creates and listens to the child timer (the tag in "timer-tag" must
    /// make a CTimer) and asks for the exported slot names. Failures come
    /// back with this class's trail line and leave the client unhooked.
    CError init() override;
    /// Unhooks the client and sends "unlisten-viz" for every entry, then
    /// the base release.
    void release() override;

    /// "on-timer": ages the listeners (while running), then asks for data.
    virtual CError onTimer(CAttrList* args);

    // --- The client's notices (CAudioInterfaceVizProcessor) ------------------------
    /// "start-viz" / "stop-viz".
    void startViz() override;
    void stopViz() override;
    /// "clear-client": drops every pending record, then tells every entry
    /// it is idle (also those told already).
    void clearData() override;
    /// "viz-data": delivers what is due, queues the rest. A read failure
    /// stops the batch; what was delivered or queued before it stays.
    CError receiveData(CInputStream& stream) override;
    /// "export-slot-names": replaces the names (a repeated index keeps the
    /// last) and raises "export-slot-names-changed". A read failure keeps
    /// the names read so far and raises nothing.
    CError receiveSlotNames(CInputStream& stream) override;
    double getVizFps() override { return m_vizFps; }

    // --- Registration -----------------------------------------------------------------
    /// Registers the listener for the slot; a listener registered there
    /// already keeps its entry. A new entry sends "listen-viz" and starts
    /// silent and told (the first idle notice follows a delivery).
    void addListener(CVizListener* listener, const CString& slotName, int32_t exportIndex, int32_t channel,
                     int32_t subIndex);
    /// Ends the registration (sending "unlisten-viz" before release); the
    /// slot goes with its last entry. Nothing for an unknown pair.
    void removeListener(CVizListener* listener, const CString& slotName);

    // --- Queue deleters ---------------------------------------------------------------
    /// Deletes the node's records from the last to the first, then the node.
    static void deleteQueueNode(CQueue::Node* node);
    /// Post order: left subtree, right subtree, the node; stops at header.
    static void deleteQueueSubtree(const COrderedMapNode* header, CQueue::Node* node);

    // --- State ------------------------------------------------------------------------
    bool isRunning() const { return m_running; }
    int32_t idleTickLimit() const { return m_idleTickLimit; }
    const COrderedMap<int32_t, CString>& exportSlotNames() const { return m_exportSlotNames; }
    const COrderedMap<CString, CEntrySet>& listeners() const { return m_listeners; }
    const CQueue& pending() const { return m_pending; }
    const CTarget<CAudioInterfaceClient*>& interfaceClientLink() const { return m_interfaceClient; }
    bool isReleased() const { return m_released; }
    /// Replies ("viz-data") and clears ("clear-client") received so far: a
    /// listener that was away compares it to know whether it missed one.
    uint64_t receivedCount() const { return m_receivedCount; }

private:
    // The live entry of a snapshot, or null when it went.
    CVizListenerEntry* liveEntry(const CString& slotName, CVizListener* listener, uint32_t serial);
    // Hands one record to the accepting entries of its slot.
    void deliver(const CString& slotName, const CAudioVizData& record);
    // A keep-alive for a listener that does not take them: each accepted
    // reading as a meter record.
    void deliverReadings(const CString& slotName, CVizListener* listener, uint32_t serial,
                         const CAudioVizDataKeepAlive& keepAlive);
    // Whether the entry accepts the record (a keep-alive: one of its
    // readings).
    static bool accepts(const CVizListenerEntry& entry, const CAudioVizData& record);
    // The entries of a walk, (listener, serial), as it began; nested walks
    // (from a listener's call) use the end of the buffer and give it back.
    struct WalkItem {
        CVizListener* listener;
        uint32_t serial;
    };
    std::vector<WalkItem> m_walk;
    // Delivers and frees the queued records stamped not later than now.
    void deliverDue(double now);
    // The idle step of every entry.
    void ageListeners();
    // The client for a message: none after release, else the link's get
    // (which logs a missing client).
    CAudioInterfaceClient* clientForRequest();

    bool m_running = false;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    double m_vizFps = 1.0;
    COrderedMap<int32_t, CString> m_exportSlotNames;
    COrderedMap<CString, CEntrySet> m_listeners;
    int32_t m_idleTickLimit = 0;
    CQueue m_pending;
    uint32_t m_nextSerial = 0;
    bool m_released = false;
    uint64_t m_receivedCount = 0;
};

} // namespace brm
