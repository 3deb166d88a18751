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
// value per parameter wins. The slots are offered in the order their
// parameters first overflowed (a second ring of parameter indices, one
// entry per full slot, so it never fills), which keeps the order across
// parameters: a parameter that waited first is applied first.
//
// sentValue answers the value the host sent last for a parameter whose
// values still wait, so the host's getParameter reads back what it set.
//
// Memory: everything is sized by reset (on the thread that builds the
// instance); push, peek, pop and the overflow calls never allocate, free or
// block. Memory stays bounded by the ring and one slot per parameter however
// fast values come.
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
    /// How many values wait (a snapshot; any thread). A reader that takes at
    /// most this many entries and slots has taken every value that waited
    /// when it looked, and no more: its pass ends however fast others send.
    uint32_t waitingCount() const { return m_waiting.load(std::memory_order_acquire); }
    /// The value sent last for `index` while values of it wait; false when
    /// none waits.
    bool sentValue(uint32_t index, double& value) const;

    // --- The reader (one thread at a time: the holder of the instance lock) ---

    /// The oldest ring entry, left in place; false when the ring is empty.
    bool peek(Entry& entry) const;
    /// Removes the entry peek returned.
    void pop();
    /// The index of the overflow slot that filled first of those holding a
    /// value, or -1. Read once peek finds nothing: a slot is offered only
    /// when every ring entry claimed before its value has been popped (an
    /// entry a producer has claimed but not yet completed stops peek, and
    /// the values behind it must not be overtaken), and no slot is offered
    /// before one that filled earlier.
    int32_t nextOverflow();
    /// Empties the slot nextOverflow offered: its latest value and how many
    /// values it stands for (pass both to applied once the value is
    /// applied). A value written into it meanwhile keeps it full, and it is
    /// offered again after the slots that filled before that value.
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

    void overflow(uint32_t index, Slot& slot, double value);
    // Appends a parameter index to the order of full slots (any thread).
    void pushOrder(uint32_t index);

    std::unique_ptr<Cell[]> m_cells;
    std::unique_ptr<Slot[]> m_slots;
    // The order in which slots became full: a ring of parameter indices
    // (a power of two at least paramCount long) written like the value ring.
    // A slot's index is in it exactly while the slot is full or being taken,
    // so it holds at most paramCount entries and a producer always finds a
    // cell.
    std::unique_ptr<Cell[]> m_order;
    uint32_t m_orderMask = 0;
    std::atomic<uint32_t> m_orderWritePos{0};
    uint32_t m_orderReadPos = 0;
    uint32_t m_paramCount = 0;
    std::atomic<uint32_t> m_writePos{0};
    uint32_t m_readPos = 0;
    // Values waiting anywhere (ring and slots).
    std::atomic<uint32_t> m_waiting{0};
    // Slots that hold a value.
    std::atomic<uint32_t> m_fullSlots{0};
};

} // namespace brm
