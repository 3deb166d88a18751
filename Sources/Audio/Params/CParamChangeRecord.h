#pragma once
// A timed parameter change: a copy of one update record (CAudioParamUpdate)
// with its own values and its own data items, the parameter it targets and
// the time at which it takes effect.
//
// A record is shared by reference count: the pending batch, the parameter's
// own queue and the event list of every process that listens to the
// parameter each hold one reference instead of a copy. It is created by
// CParamChangeList::append with a count of 1 and freed, with its heap values
// and its items, when the last holder releases it.
//
// Values: elementCount × elementSize doubles. Up to kInlineValues of them live
// inside the record; longer changes take one block from the pool. A record of
// no values (element count 0) has no value array. For the string and raw data
// types each value is the id of an item in the record's own data items, which
// are copies: the update's set can change or go once the record exists.
//
// Merging: a change of the same group and time can be folded into a waiting
// record (merge) so that the record says what applying both in order says.
// Counts are checked in 64 bits before anything is allocated: a negative
// count or element size, or more than kMaxValues doubles, is refused.
//
// Threads: a record has no lock. Its fields are written by the thread that
// builds or merges it, under the lock of the list that holds it; once
// handed to the audio thread it is only read. The reference count is atomic,
// so holders on different threads may release it.
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CMemoryPool.h"

#include <atomic>
#include <cstdint>

namespace brm {

class CAudioParam;
class CParamChangeList;

class CParamChangeRecord {
public:
    /// Doubles held inside the record.
    static constexpr int32_t kInlineValues = 16;
    /// Most doubles (and most elements) a record holds.
    static constexpr int64_t kMaxValues = INT32_MAX;
    /// The largest difference of two times that still counts as the same
    /// time (the double epsilon).
    static constexpr double kSameTime = 2.220446049250313e-16;

    CParamChangeRecord(const CParamChangeRecord&) = delete;
    CParamChangeRecord& operator=(const CParamChangeRecord&) = delete;

    /// Records come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Whether an update can become a record (or be merged into one): a
    /// count and element size of 0 or more, at most kMaxValues doubles, and
    /// a value array (and for string and raw data an item set) when there
    /// are values.
    static bool acceptsUpdate(const CAudioParamUpdate& update);

    /// Folds a later change of the same parameter, group and time into this
    /// record. False, with the record unchanged, when the formats differ,
    /// when a gap of elements would lie between the two runs, or when the
    /// update or the merged record would break the limits above. The record
    /// keeps its time and originator; items its values no longer name are
    /// removed from its data items. `withoutHeap` (the audio thread): also
    /// false, with the record unchanged, when the merge would need room the
    /// record lacks or would copy data items, so nothing is allocated.
    bool merge(const CAudioParamUpdate& update, bool withoutHeap = false);

    /// Takes another update in place, for a record its maker alone holds
    /// (made ahead on another thread and filled on the audio thread): true
    /// when the update carries no data items and its values fit the room
    /// the record has, so nothing is allocated; otherwise false, and the
    /// record is unchanged.
    bool refill(const CAudioParamUpdate& update, double time);
    /// A record made from the update with the pool's reserve alone (its
    /// block by CMemoryPool::allocReserved, values beyond the inline room by
    /// CMemoryPool::allocFromStock), for the audio thread: null, and nothing
    /// taken, when the reserve lacks a block, the update carries data items
    /// (string and raw data copy them) or acceptsUpdate refuses it. One
    /// reference, the caller's.
    static CParamChangeRecord* makeFromStock(CAudioParam* target, const CAudioParamUpdate& update, double time);
    /// The next record of a chain its holder keeps (records made ahead).
    CParamChangeRecord* nextSpare() const { return m_nextSpare; }
    void setNextSpare(CParamChangeRecord* next) { m_nextSpare = next; }

    /// Takes `count` more references (one by default).
    void addRef(uint32_t count = 1) { m_refCount.fetch_add(count, std::memory_order_relaxed); }
    /// Gives one reference back; the last one frees the record with its
    /// values and items (nothing is freed from the C heap unless the values
    /// outgrew the pool's classes).
    void release() {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }
    /// The references held now.
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    /// When the change takes effect, in seconds: an offset from the start of
    /// the next host block until the audio thread takes the batch, then an
    /// absolute stream time.
    double time() const { return m_time; }
    void setTime(double time) { m_time = time; }
    /// The parameter changed.
    CAudioParam* target() const { return m_target; }

    /// Fields copied from the update (the group as a signed number).
    int32_t group() const { return m_group; }
    int32_t elementOffset() const { return m_elementOffset; }
    int32_t elementCount() const { return m_elementCount; }
    bool isReplacing() const { return m_isReplacing; }
    void* originator() const { return m_originator; }
    const CAudioParamFormat& format() const { return m_format; }

    /// The value array, or null when the record holds no values.
    const double* values() const { return m_values; }
    /// elementCount × elementSize.
    int64_t valueCount() const { return int64_t(m_elementCount) * m_format.elementSize; }
    /// Whether the values live in a pool block of their own.
    bool hasHeapValues() const { return m_values != nullptr && m_values == m_heap; }
    /// The record's own items.
    const CAudioParamData& data() const { return m_data; }

private:
    friend class CParamChangeList;

    // Copies the update (which acceptsUpdate accepted); one reference.
    CParamChangeRecord(CAudioParam* target, const CAudioParamUpdate& update, double time);
    ~CParamChangeRecord();
    // Frees the record at its last release.
    void destroy();

    bool holdsItems() const;
    // The storage values live in: the heap block, else the inline room.
    double* storage() { return m_heap ? m_heap : m_inline; }
    int64_t capacity() const { return m_heap ? m_heapCapacity : kInlineValues; }
    // Room for `count` doubles; the first `keep` doubles stay. `count` is at
    // most kMaxValues.
    void reserve(int64_t count, int64_t keep);
    // Points m_values at the storage, or at nothing when there are no values.
    void updateValuesPointer();
    // Writes the update's values from element `at` on (ids imported).
    void writeValues(int64_t at, const CAudioParamUpdate& update);
    // Removes the items named by elements [from, to).
    void removeItems(int64_t from, int64_t to);

    double m_time = 0.0;
    CAudioParam* m_target = nullptr;
    int32_t m_group = 0;
    int32_t m_elementOffset = 0;
    int32_t m_elementCount = 0;
    bool m_isReplacing = false;
    void* m_originator = nullptr;
    CAudioParamFormat m_format;
    double* m_values = nullptr;
    double m_inline[kInlineValues];
    double* m_heap = nullptr;
    int32_t m_heapCapacity = 0;
    CAudioParamData m_data;
    CParamChangeRecord* m_nextSpare = nullptr;
    std::atomic<uint32_t> m_refCount{1};
};

/// The update that a timed change record carries (values and items stay
/// the record's): for applying it to a storage or merging it into a batch.
inline CAudioParamUpdate paramUpdateOf(const CParamChangeRecord& record) {
    CAudioParamUpdate update;
    update.group = uint32_t(record.group());
    update.elementOffset = record.elementOffset();
    update.elementCount = record.elementCount();
    update.isReplacing = record.isReplacing();
    update.originator = record.originator();
    update.format = record.format();
    update.values = record.values();
    update.items = &record.data();
    return update;
}

} // namespace brm
