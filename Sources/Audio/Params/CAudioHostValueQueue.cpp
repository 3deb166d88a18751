#include "Audio/Params/CAudioHostValueQueue.h"

namespace brm {

static_assert((CAudioHostValueQueue::kCapacity & (CAudioHostValueQueue::kCapacity - 1)) == 0,
              "the ring's capacity is a power of two");

void CAudioHostValueQueue::reset(uint32_t paramCount) {
    m_cells = std::make_unique<Cell[]>(kCapacity);
    for (uint32_t i = 0; i < kCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
    m_slots = std::make_unique<Slot[]>(paramCount > 0 ? paramCount : 1);
    uint32_t orderCapacity = 1;
    while (orderCapacity < paramCount)
        orderCapacity <<= 1;
    m_order = std::make_unique<Cell[]>(orderCapacity);
    for (uint32_t i = 0; i < orderCapacity; ++i)
        m_order[i].sequence.store(i, std::memory_order_relaxed);
    m_orderMask = orderCapacity - 1;
    m_orderWritePos.store(0, std::memory_order_relaxed);
    m_orderReadPos = 0;
    m_paramCount = paramCount;
    m_writePos.store(0, std::memory_order_relaxed);
    m_readPos = 0;
    m_waiting.store(0, std::memory_order_relaxed);
    m_fullSlots.store(0, std::memory_order_relaxed);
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
    if (slot.full.load(std::memory_order_acquire) != kSlotEmpty) {
        overflow(index, slot, value);
        return;
    }
    uint32_t pos = m_writePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & (kCapacity - 1)];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto diff = int32_t(sequence - pos);
        if (diff == 0) {
            if (m_writePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.index = index;
                cell.value = value;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
        } else if (diff < 0) {
            // The ring is full.
            overflow(index, slot, value);
            return;
        } else {
            pos = m_writePos.load(std::memory_order_relaxed);
        }
    }
}

void CAudioHostValueQueue::pushOrder(uint32_t index) {
    uint32_t pos = m_orderWritePos.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_order[pos & m_orderMask];
        const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto diff = int32_t(sequence - pos);
        if (diff == 0) {
            if (m_orderWritePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.index = index;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return;
            }
        } else {
            // A cell still being read (one entry per full slot never fills
            // the ring): look again.
            pos = m_orderWritePos.load(std::memory_order_relaxed);
        }
    }
}

void CAudioHostValueQueue::overflow(uint32_t index, Slot& slot, double value) {
    // The first value since the reader took the slot marks how far the
    // ring reached then; this producer's earlier entries are all below.
    if (slot.full.load(std::memory_order_acquire) == kSlotEmpty)
        slot.ringMark.store(m_writePos.load(std::memory_order_acquire), std::memory_order_relaxed);
    slot.latest.store(value, std::memory_order_relaxed);
    slot.writes.fetch_add(1, std::memory_order_release);
    // A slot being taken becomes full again, so the reader offers it once
    // more instead of emptying it.
    if (slot.full.exchange(kSlotFull, std::memory_order_acq_rel) == kSlotEmpty) {
        m_fullSlots.fetch_add(1, std::memory_order_release);
        pushOrder(index);
    }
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

void CAudioHostValueQueue::pop() {
    Cell& cell = m_cells[m_readPos & (kCapacity - 1)];
    cell.sequence.store(m_readPos + kCapacity, std::memory_order_release);
    ++m_readPos;
}

int32_t CAudioHostValueQueue::nextOverflow() {
    if (m_fullSlots.load(std::memory_order_acquire) == 0 || m_paramCount == 0)
        return -1;
    // The slot that filled first; a producer that made its slot full but
    // has not yet completed its order entry stops the reader as an
    // incomplete ring cell does.
    const Cell& cell = m_order[m_orderReadPos & m_orderMask];
    if (cell.sequence.load(std::memory_order_acquire) != m_orderReadPos + 1)
        return -1;
    const uint32_t index = cell.index;
    const Slot& slot = m_slots[index];
    if (slot.full.load(std::memory_order_acquire) != kSlotFull ||
        int32_t(m_readPos - slot.ringMark.load(std::memory_order_relaxed)) < 0)
        return -1;
    return int32_t(index);
}

void CAudioHostValueQueue::takeOverflow(uint32_t index, double& value, uint32_t& count) {
    value = 0.0;
    count = 0;
    if (index >= m_paramCount || m_order[m_orderReadPos & m_orderMask].index != index)
        return;
    Slot& slot = m_slots[index];
    // While the slot is being taken, a producer's values of this parameter
    // still go to the slot, never ahead of it into the ring, so a value read
    // here is never newer than a ring entry still to come.
    uint32_t state = kSlotFull;
    if (!slot.full.compare_exchange_strong(state, kSlotTaking, std::memory_order_acq_rel))
        return;
    // Counted before the value is read: a write landing in between is read
    // now and counted (and applied once more) at the next take.
    count = slot.writes.exchange(0, std::memory_order_acq_rel);
    value = slot.latest.load(std::memory_order_acquire);
    // The order entry goes before the slot can empty, so a producer that
    // fills it again finds a free cell for its own entry.
    m_order[m_orderReadPos & m_orderMask].sequence.store(m_orderReadPos + m_orderMask + 1, std::memory_order_release);
    ++m_orderReadPos;
    state = kSlotTaking;
    if (slot.full.compare_exchange_strong(state, kSlotEmpty, std::memory_order_acq_rel))
        m_fullSlots.fetch_sub(1, std::memory_order_acq_rel);
    else
        // Written while taken: it waits again, behind the slots that filled
        // before that write.
        pushOrder(index);
}

void CAudioHostValueQueue::applied(uint32_t index, uint32_t count) {
    if (index >= m_paramCount || count == 0)
        return;
    m_slots[index].waiting.fetch_sub(count, std::memory_order_acq_rel);
    m_waiting.fetch_sub(count, std::memory_order_acq_rel);
}

} // namespace brm
