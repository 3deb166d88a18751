#pragma once
// The connectors of the message link between the audio side of a plug-in
// instance (the interface base) and its editors (interface clients).
//
// Every exchange is one message block (CBuffer): the message name as a
// stream string, then its arguments. Commands (editor to audio) run
// synchronously: the client connector hands the block to the base
// connector, whose processClientData runs the command's handler on the
// base before the send returns. Notices (audio to editor) are queued in the
// client connector by queueBaseData, from any thread, and processed in
// arrival order on the editor's UI thread by onProcessBaseData.
//
// The two classes here are abstract; the concrete connectors decide how a
// client finds its base, how client numbers are given out and whom a notice
// reaches (CAudioInterfaceVST).
//
// Waking the UI thread: notices queued while the client's own send runs on
// the UI thread (the answers of a command) are drained as soon as the base
// has finished the command, before the send returns; client code never runs
// inside a base handler or a parameter's notification. Any other notice
// (another thread, or the UI thread outside a send) posts one wake message
// to the connector's hidden window when none is pending; the window raises
// "process-base-data-proxy" on the UI thread, which drains everything
// queued so far as one batch. The queue's storage is kept between batches, so after
// warm-up queueing a notice allocates nothing: the block moves in (inline
// bytes copied, pool data taken over) and the post reuses the dispatcher's
// queue capacity.
//
// Coalescing: an "update-param" notice of one group replaces the queued
// "update-param" of the same parameter and group when that one has the same
// element range, replacing flag and format and no notice of the whole
// parameter (its "update-param-info", or an update of all groups) came after
// it: the older one is dropped and the newer one joins the end of the queue.
// The editor gets each parameter's latest values, and the notices it keeps
// stay in their arrival order. However long a producer outruns the UI
// thread, the queue holds at most one such notice per parameter, group and
// record shape (besides the notices of other kinds).
//
// Locks: base connector lock, then the base's message lock (command path);
// the client connector's delivery lock, then the client's lock (notice
// path); the queue lock is a leaf, never held with the delivery lock.
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CObject.h"
#include "Platform/CriticalSection.h"
#include "Platform/Dispatcher.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace brm {

class CAudioInterfaceBase;
class CAudioInterfaceClient;

/// The audio-side connector: receives commands, sends notices.
class CAudioInterfaceBaseConnector : public CObject {
public:
    /// Client number that addresses every attached client.
    static constexpr uint32_t kAllClients = 0xFFFFFFFFu;

    CAudioInterfaceBaseConnector() = default;
    ~CAudioInterfaceBaseConnector() override = default;

    /// Stores the base under the connector lock; null detaches.
    void setBase(CAudioInterfaceBase* base);
    CAudioInterfaceBase* base() const { return m_base; }

    /// Delivers a notice to client `client` or, for kAllClients, to every
    /// client. The block may be taken over; the caller releases what is left.
    /// Any thread.
    virtual void sendBaseData(uint32_t client, CBuffer& block) = 0;

    /// Runs one command on the base: the name read from `reader`, then its
    /// handler (which reads the arguments). Null on success. The thread of
    /// the sending client (the UI thread).
    virtual CError processClientData(CMemoryReader& reader);

    /// Sends the parameter notices that changes on other threads left marked
    /// in the base (CAudioInterfaceBase::flushDeferredNotices), under the
    /// connector lock. The editor's thread, from its client connector's poll.
    void flushDeferredNotices();

    platform::CriticalSection& connectorLock() { return m_lock; }

private:
    platform::CriticalSection m_lock;
    CAudioInterfaceBase* m_base = nullptr;
};

/// The editor-side connector: sends commands, queues notices.
class CAudioInterfaceClientConnector : public CObject {
public:
    CAudioInterfaceClientConnector();
    /// Drops undelivered notices and the wake window.
    ~CAudioInterfaceClientConnector() override;

    /// CObject::init, then listens to its own "process-base-data-proxy"
    /// with "process-base-data", and makes its wake window on this thread,
    /// polled on every pump of the thread's dispatcher (pollBase).
    CError init() override;
    /// Registration: "process-base-data" runs onProcessBaseData.
    static void registerEvents(CObjectClassRecord* record);

    /// Delivers a command to the base at once; true when it ran without
    /// error. UI thread.
    virtual bool sendClientData(CBuffer& block) = 0;
    /// Whether a "request-viz-data" may find anything to send (a cheap
    /// look, no command): true unless the connector knows it would not.
    /// UI thread.
    virtual bool mayHaveVizData() { return true; }

    /// Moves the block's bytes into the queue (leaving it empty) and wakes
    /// the UI thread (see the head of the file). Any thread but the audio
    /// thread. A block of at most kCompactedNoticeSize bytes is copied into
    /// one of its own size and released.
    /// An "update-param" notice replaces the parameter's latest queued one
    /// when that one has the same shape (see the head of the file).
    void queueBaseData(CBuffer& block);
    static constexpr uint32_t kCompactedNoticeSize = 512;
    /// Processes every queued notice on the client, in arrival order; the
    /// first failure drops the rest of the batch. UI thread.
    virtual CError onProcessBaseData();

    /// Attaches (or, with null, detaches) the client under the delivery lock.
    void setClient(CAudioInterfaceClient* client);
    CAudioInterfaceClient* client() const { return m_client; }

    /// 0 until a concrete connector attaches to a base connector.
    uint32_t clientNumber() const { return m_clientNumber; }
    void setClientNumber(uint32_t number) { m_clientNumber = number; }

    platform::CriticalSection& deliveryLock() { return m_deliveryLock; }
    /// Notices waiting (tests); a replaced notice no longer counts.
    int32_t queuedCount();

protected:
    static CError entryProcessBaseData(CObject* object);
    /// On every pump of the UI thread's dispatcher: a concrete connector
    /// fetches what the base holds for the editor without a wake-up (the
    /// deferred parameter notices). Nothing by default.
    virtual void pollBase() {}
    /// Around a concrete connector's delivery of a command (UI thread):
    /// answers queued meanwhile are drained by endSend.
    void beginSend();
    void endSend();

private:
    static int64_t wakeProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);
    void raiseProxy();

    uint32_t m_clientNumber = 0;
    platform::CriticalSection m_deliveryLock;
    CAudioInterfaceClient* m_client = nullptr;
    // What the queue knows of a notice: the parameter it is about (kNoParam
    // for other notices) and, for an "update-param", its record's header
    // words, which a newer notice must match to replace it.
    static constexpr uint32_t kNoParam = 0xFFFFFFFFu;
    static constexpr int kHeaderWords = 9;
    struct QueuedKey {
        uint32_t param = kNoParam;
        bool value = false;
        uint32_t header[kHeaderWords] = {};
    };
    static QueuedKey keyOf(const CBuffer& block);
    // Records m_queue[index] as its parameter's (and group's) latest notice
    // (queue lock held).
    void noteQueued(uint32_t index);
    // Drops the replaced notices from the queue once they are the larger
    // part of it (queue lock held).
    void compactQueue();

    platform::CriticalSection m_queueLock;
    // Arrival order. m_spare keeps the storage of the last drained batch.
    // A replaced notice stays as an empty block until the queue is compacted
    // or drained; m_keys runs parallel to m_queue. m_latest holds the index
    // of the latest "update-param" of each parameter and group (key:
    // parameter << 32 | group), m_barriers that of each parameter's latest
    // notice of the whole parameter.
    std::vector<CBuffer> m_queue;
    std::vector<CBuffer> m_spare;
    std::vector<QueuedKey> m_keys;
    std::unordered_map<uint64_t, uint32_t> m_latest;
    std::unordered_map<uint32_t, uint32_t> m_barriers;
    int32_t m_replaced = 0;
    bool m_wakePending = false;
    // Sends in progress on the UI thread.
    int32_t m_sendDepth = 0;
    uint64_t m_uiThread = 0;
    platform::DispatchHandle m_wakeWindow = 0;
};

} // namespace brm
