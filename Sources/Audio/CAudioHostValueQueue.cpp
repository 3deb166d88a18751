/*
 * Carries parameter values from several pushing threads to one reader. Values normally go through
 * a ring of cells; when the ring is full, the parameter's own slot keeps only the latest value and
 * counts the writes it replaced. The reader uses peek and pop for the ring, nextOverflow and
 * takeOverflow for the slots, and then reports through applied how many values it has dealt with.
 * Until that call, sentValue still returns the last value pushed.
 */
#include "Audio/CAudioHostValueQueue.h"

namespace brm {

// Masking with kCapacity - 1 equals a modulo only for a power of two, which also keeps the cell
// order intact when the 32-bit positions wrap.
static_assert((CAudioHostValueQueue::kCapacity & (CAudioHostValueQueue::kCapacity - 1)) == 0,
              "the ring's capacity is a power of two");

// Replaces both arrays and sets the positions back to 0, so no push or read may run at the same
// time.
void CAudioHostValueQueue::reset(uint32_t paramCount) {
    m_cells = std::make_unique<Cell[]>(kCapacity);
    // A cell whose sequence equals a position is free for it. With a capacity of 8, cell 3 goes
    // from 3 (free) to 4 (filled) to 11 (popped), which frees it for position 11.
    for (uint32_t i = 0; i < kCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
    m_slots = std::make_unique<Slot[]>(paramCount > 0 ? paramCount : 1);
    m_paramCount = paramCount;
    m_writePos.store(0, std::memory_order_relaxed);
    m_readPos = 0;
    m_waiting.store(0, std::memory_order_relaxed);
    m_fullSlots.store(0, std::memory_order_relaxed);
    m_slotScan = 0;
    std::atomic_thread_fence(std::memory_order_release);
}

void CAudioHostValueQueue::push(uint32_t index, double value) {
    if (index >= m_paramCount)
        return;
    Slot& slot = m_slots[index];
    // Counted before the value can be seen, so the reader never takes more
    // than is counted.
    slot.sent.store(value, std::memory_order_relaxed);
    slot.waiting.fetch_add(1, std::memory_order_acq_rel);
    m_waiting.fetch_add(1, std::memory_order_acq_rel);
    // A parameter whose slot holds a value keeps using it, so its values
    // stay in order.
    if (slot.full.load(std::memory_order_acquire)) {
        overflow(slot, value);
        return;
    }
    uint32_t pos = m_writePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & (kCapacity - 1)];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        // The signed difference stays correct when the counters wrap. Zero means free, negative
        // means still unread from the previous lap, and positive means another thread has taken
        // this position.
        const auto diff = int32_t(sequence - pos);
        if (diff == 0) {
            // Winning the exchange gives this thread the cell. Its plain fields become visible to
            // the reader only through the release store of the sequence. A failed exchange reloads
            // pos and the loop tries again.
            if (m_writePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.index = index;
                cell.value = value;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
        } else if (diff < 0) {
            // The ring is full.
            overflow(slot, value);
            return;
        } else {
            pos = m_writePos.load(std::memory_order_relaxed);
        }
    }
}

void CAudioHostValueQueue::overflow(Slot& slot, double value) {
    slot.latest.store(value, std::memory_order_relaxed);
    slot.writes.fetch_add(1, std::memory_order_release);
    // Only the change from empty to full is counted, however often the value is replaced.
    if (slot.full.exchange(1, std::memory_order_acq_rel) == 0)
        m_fullSlots.fetch_add(1, std::memory_order_release);
}

bool CAudioHostValueQueue::sentValue(uint32_t index, double& value) const {
    if (index >= m_paramCount)
        return false;
    const Slot& slot = m_slots[index];
    if (slot.waiting.load(std::memory_order_acquire) == 0)
        return false;
    value = slot.sent.load(std::memory_order_relaxed);
    return true;
}

bool CAudioHostValueQueue::peek(Entry& entry) const {
    if (!m_cells)
        return false;
    const Cell& cell = m_cells[m_readPos & (kCapacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != m_readPos + 1)
        return false;
    entry.index = cell.index;
    entry.value = cell.value;
    return true;
}

// Call only after peek has returned true; the cell goes back to the writers here, so its entry
// must be copied first.
void CAudioHostValueQueue::pop() {
    Cell& cell = m_cells[m_readPos & (kCapacity - 1)];
    cell.sequence.store(m_readPos + kCapacity, std::memory_order_release);
    ++m_readPos;
}

int32_t CAudioHostValueQueue::nextOverflow() {
    if (m_fullSlots.load(std::memory_order_acquire) == 0 || m_paramCount == 0)
        return -1;
    // Starts at the slot found last and wraps: with 4 parameters and m_slotScan 2 the order is 2,
    // 3, 0, 1.
    for (uint32_t n = 0; n < m_paramCount; ++n) {
        const uint32_t i = (m_slotScan + n) % m_paramCount;
        if (m_slots[i].full.load(std::memory_order_acquire)) {
            m_slotScan = i;
            return int32_t(i);
        }
    }
    return -1;
}

void CAudioHostValueQueue::takeOverflow(uint32_t index, double& value, uint32_t& count) {
    value = 0.0;
    count = 0;
    if (index >= m_paramCount)
        return;
    Slot& slot = m_slots[index];
    if (slot.full.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    m_fullSlots.fetch_sub(1, std::memory_order_acq_rel);
    // A write that lands after the exchange sets the slot full again; its
    // value is read here or by the next take, and counted by that one.
    count = slot.writes.exchange(0, std::memory_order_acq_rel);
    value = slot.latest.load(std::memory_order_relaxed);
}

// count is 1 for a ring entry, or the number from takeOverflow, since each push added one to both
// counters.
void CAudioHostValueQueue::applied(uint32_t index, uint32_t count) {
    if (index >= m_paramCount || count == 0)
        return;
    m_slots[index].waiting.fetch_sub(count, std::memory_order_acq_rel);
    m_waiting.fetch_sub(count, std::memory_order_acq_rel);
}

} // namespace brm
