#pragma once
// The visualisation collector ("audio:viz-collector"): the audio side's
// meeting point for visual data, one per plug-in instance.
//
//  - Slots: one CAudioVizSlot per visualisation name (a process path such as
//    "plugin.modMain.modMeterOut"). Producers acquire a slot once and post
//    records through it; slots live as long as the collector.
//  - Listeners: the editor's listens become +1/-1 changes (addClient,
//    removeClient), summed per slot and applied at the start of the next
//    audio block (processBlock), which sets the name's "<name>-enable"
//    parameter to 1.0 at the first listener and 0.0 when the last one leaves.
//  - Posted records wait for the editor's "request-viz-data"; writeVizData
//    writes the "viz-data" payload: the current time (f64), one group per
//    slot that posted (u32 count, name, count record frames), u32 0.
//
// Audio thread: processBlock and postData allocate nothing. Each slot keeps
// two rings of kMaxPosted record pointers (made when the slot is first
// acquired, off the audio thread): posting appends to the active ring and,
// when it is full, deletes the oldest record; the reply swaps the active
// ring with the empty spare under postLock and writes the taken one after
// releasing it, so the audio thread waits no longer than a pointer swap per
// posting slot. Listener changes are kept in the slots themselves, linked in
// order of first change.
//
// Locks (none nested): slotLock (the slot list), clientLock (listener
// changes), postLock (posted records). A parameter's own lock is taken alone,
// and its deferred listener calls run after it is released.
#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CObject.h"
#include "Platform/CriticalSection.h"

#include <cstdint>

namespace brm {

class CAudioEnv;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizCollector;

/// A ring of posted records, oldest first.
struct CAudioVizRing {
    static constexpr int32_t kCapacity = 1024;
    CAudioVizData* records[kCapacity];
    int32_t head = 0;
    int32_t count = 0;

    CAudioVizData* at(int32_t i) const { return records[(head + i) % kCapacity]; }
    /// Appends; when full, the oldest record is deleted first.
    void push(CAudioVizData* record);
    /// Deletes every record.
    void clear();
};

class CAudioVizSlot {
public:
    CAudioVizSlot(CAudioVizCollector* ownerCollector, const CString& slotName);
    ~CAudioVizSlot();
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    CAudioVizCollector* owner;
    CString name;
    /// Listeners of this name; never below 0.
    int32_t listenerCount = 0;

private:
    friend class CAudioVizCollector;
    // Listener changes (under clientLock).
    int32_t m_change = 0;
    bool m_changed = false;
    CAudioVizSlot* m_nextChanged = nullptr;
    // The changes one processBlock took (its own).
    int32_t m_takenChange = 0;
    CAudioVizSlot* m_takenNext = nullptr;
    // Posted records (under postLock): the active ring and the spare that
    // the reply fills by swapping.
    CAudioVizRing* m_posting;
    CAudioVizRing* m_spare;
    bool m_posted = false;
    CAudioVizSlot* m_nextPosted = nullptr;
    // The slots one reply took (the reply's own).
    CAudioVizSlot* m_nextTaken = nullptr;
};

class CAudioVizCollector : public CObject, public CBridgeBase {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:viz-collector";
    /// Records a slot keeps for the next reply.
    static constexpr int32_t kMaxPosted = CAudioVizRing::kCapacity;

    CAudioVizCollector() = default;
    ~CAudioVizCollector() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// CObject::init, then "audio.param-enable-viz" of the shared tree, the
    /// host environment ("env") and the parameter collector
    /// ("param-collector"); errors come back with this class's position.
    CErrorList* init() override;

    /// Installs the creator of the factory tag; start-up calls it.
    static bool provideFactory();

    /// The slot of a name, created on first use. Not on the audio thread.
    CAudioVizSlot* acquireSlot(const CString& name);
    /// One more or one fewer listener of the slot from the next block on.
    void addClient(CAudioVizSlot* slot);
    void removeClient(CAudioVizSlot* slot);

    /// The per-block step: applies the listener changes since the last block.
    void processBlock();
    /// Takes over a record of the slot (its exportSlot becomes local).
    void postData(CAudioVizSlot* slot, CAudioVizData* record);
    /// Drops every record waiting for a reply.
    void clearData();

    /// Writes the "viz-data" payload and deletes the records it carried (also
    /// when a write fails: that reply's data is lost, not re-queued).
    CErrorList* writeVizData(COutputStream& stream);
    /// One group: u32 count, the name, count record frames.
    CErrorList* writeSourceData(COutputStream& stream, const CString& name, const CAudioVizRing& records);
    /// The "export-slot-names" payload: u32 0 without export slots.
    CErrorList* writeExportSlotNames(COutputStream& stream);

private:
    void applyListenerChange(CAudioVizSlot* slot, int32_t change);
    void queueChange(CAudioVizSlot* slot, int32_t change);

    CAudioParamDef* m_enableParamDef = nullptr;
    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;

    platform::CriticalSection m_clientLock;
    CAudioVizSlot* m_firstChanged = nullptr;
    CAudioVizSlot* m_lastChanged = nullptr;

    platform::CriticalSection m_slotLock;
    CArray<CAudioVizSlot*, 8> m_slots;

    platform::CriticalSection m_postLock;
    CAudioVizSlot* m_firstPosted = nullptr;
    CAudioVizSlot* m_lastPosted = nullptr;
};

} // namespace brm
