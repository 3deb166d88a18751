#pragma once
// The host values of one instance that could not be applied when the host
// sent them: setParameter found the instance busy (another thread held the
// instance lock or the parameter's lock for editor or preset work) and must
// not wait, as it runs on the audio thread in most hosts.
//
// A bounded ring of (host index, normalised value) in arrival order, written
// by any host thread without a lock (each producer claims a cell with one
// compare-and-swap on the write position; a cell's sequence number tells the
// reader when it is complete) and read by one thread at a time: whichever
// thread holds the instance lock when it applies the queue. When the ring is
// full, a value goes to its parameter's overflow slot instead (the latest
// value there wins) and so does every later value of that parameter until
// the slot is applied, which keeps the parameter's own values in order: the
// ring's entries first, then the overflow slot. Nothing is lost and the last
// value per parameter wins.
//
// sentValue answers the value the host sent last for a parameter whose
// values still wait, so the host's getParameter reads back what it set.
//
// Memory: everything is sized by reset (on the thread that builds the
// instance); push, peek, pop and the overflow calls never allocate, free or
// block.
#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioHostValueQueue {
public:
    /// Entries of the ring (a power of two).
    static constexpr uint32_t kCapacity = 4096;

    struct Entry {
        uint32_t index = 0;
        double value = 0.0;
    };

    CAudioHostValueQueue() = default;
    CAudioHostValueQueue(const CAudioHostValueQueue&) = delete;
    CAudioHostValueQueue& operator=(const CAudioHostValueQueue&) = delete;

    /// Sizes the queue for `paramCount` host parameters and empties it. Not
    /// while any other thread uses the queue.
    void reset(uint32_t paramCount);
    uint32_t paramCount() const { return m_paramCount; }

    /// Queues a value of host parameter `index` (below paramCount()); any
    /// thread.
    void push(uint32_t index, double value);
    /// Whether values wait (a snapshot; any thread).
    bool isEmpty() const { return m_waiting.load(std::memory_order_acquire) == 0; }
    /// The value sent last for `index` while values of it wait; false when
    /// none waits.
    bool sentValue(uint32_t index, double& value) const;

    // --- The reader (one thread at a time: the holder of the instance lock) ---

    /// The oldest ring entry, left in place; false when the ring is empty.
    bool peek(Entry& entry) const;
    /// Removes the entry peek returned.
    void pop();
    /// The index of the next overflow slot that holds a value and may be
    /// taken, or -1. Read once peek finds nothing: a slot is offered only
    /// when every ring entry claimed before its value has been popped (an
    /// entry a producer has claimed but not yet completed stops peek, and
    /// the values behind it must not be overtaken).
    int32_t nextOverflow();
    /// Empties the slot of `index`: its latest value and how many values it
    /// stands for (pass both to applied once the value is applied).
    void takeOverflow(uint32_t index, double& value, uint32_t& count);
    /// Counts that values of `index` were applied (`count` of them).
    void applied(uint32_t index, uint32_t count);

private:
    struct Cell {
        std::atomic<uint32_t> sequence{0};
        uint32_t index = 0;
        double value = 0.0;
    };
    // A slot's states: empty; holding a value; being taken by the reader
    // (a producer's write then makes it full again).
    static constexpr uint32_t kSlotEmpty = 0;
    static constexpr uint32_t kSlotFull = 1;
    static constexpr uint32_t kSlotTaking = 2;

    struct Slot {
        // kSlotEmpty, kSlotFull or kSlotTaking (full is set release after
        // `latest`).
        std::atomic<uint32_t> full{kSlotEmpty};
        // Writes into the slot since the reader last took it.
        std::atomic<uint32_t> writes{0};
        std::atomic<double> latest{0.0};
        // Values of the parameter that wait (ring and slot).
        std::atomic<uint32_t> waiting{0};
        std::atomic<double> sent{0.0};
        // The ring's write position when the slot last became full: every
        // ring entry of this parameter sent before the slot's value lies
        // below it, so the slot is taken only once the reader is past it.
        std::atomic<uint32_t> ringMark{0};
    };

    void overflow(Slot& slot, double value);

    std::unique_ptr<Cell[]> m_cells;
    std::unique_ptr<Slot[]> m_slots;
    uint32_t m_paramCount = 0;
    std::atomic<uint32_t> m_writePos{0};
    uint32_t m_readPos = 0;
    // Values waiting anywhere (ring and slots).
    std::atomic<uint32_t> m_waiting{0};
    // Slots that hold a value.
    std::atomic<uint32_t> m_fullSlots{0};
    uint32_t m_slotScan = 0;
};

} // namespace brm
