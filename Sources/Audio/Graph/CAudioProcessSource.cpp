/*
 * Implements the queues that carry buffer references from a producer to a consumer, from the
 * circle of nodes up to the source that owns everything. addRing prepares and chains the rings of
 * a layout, pushes fill them at the write cursor, and the consumer starts from currentRing.
 * Records join at the newest end and leave at the oldest, so currentRing has to move whenever the
 * first record changes. A queued node holds a buffer reference that only a drain gives back here,
 * which is why rings are drained before their nodes are cleared or freed.
 */
#include "Audio/Graph/CAudioProcessSource.h"

#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Audio/Kernels/CZEPTABufferSet.h"
#include "Core/Base/CMemoryPool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace brm {

// --- Ring ----------------------------------------------------------------------

int32_t CAudioProcessRing::roomForBlock(uint32_t blockFrames) {
    // Blocks beyond 4096 frames are rendered rather than played: their
    // steps may splice.
    constexpr uint32_t kLargestPlannedBlock = 4096;
    const uint32_t frames = std::min(blockFrames, kLargestPlannedBlock);
    // Rounds up, so a partial step counts as a whole one: 100 frames give 115 / 16 = 7 steps and a
    // result of 8, while 0 frames give no step and fall back to the minimum of 3.
    const int32_t steps = int32_t((frames + kPlannedStepFrames - 1) / kPlannedStepFrames);
    return std::max(steps + 1, kNodeCount - 1);
}

// For raw pool memory or a new record only: it overwrites spliced without freeing, so a ring that
// already grew would lose its chunks. Such a ring goes through clear instead.
void CAudioProcessRing::init() {
    for (int32_t i = 0; i < kNodeCount; ++i) {
        CAudioProcessNode& n = nodes[i];
        n.channel = 0xFFFFFFFFu;
        n.group = 0;
        n.latency = 0;
        n.buffer = kZEPTANoBuffer;
        n.frames = 0;
        n.next = &nodes[(i + 1) % kNodeCount];
    }
    read = &nodes[0];
    write = &nodes[0];
    next = nullptr;
    spliced = nullptr;
}

// The circle still links into the freed chunks afterwards, so the ring must not be walked again
// unless init relinks it.
void CAudioProcessRing::freeSpliced() {
    while (CAudioProcessNodeChunk* chunk = spliced) {
        spliced = chunk->next;
        CMemoryPool::free(chunk);
    }
}

void CAudioProcessRing::clear() {
    // Follows the links rather than the array, so spliced nodes are reset too. Buffer references
    // are overwritten without a release, hence the need for a drain beforehand.
    CAudioProcessNode* n = &nodes[0];
    do {
        n->channel = 0xFFFFFFFFu;
        n->group = 0;
        n->latency = 0;
        n->buffer = kZEPTANoBuffer;
        n->frames = 0;
        n = n->next;
    } while (n != &nodes[0]);
    read = &nodes[0];
    write = &nodes[0];
    // Cuts the chain of the old layout; refreshHeads follows next and would otherwise still reach
    // rings that are no longer counted.
    next = nullptr;
}

int32_t CAudioProcessRing::nodeCount() const {
    int32_t count = 0;
    const CAudioProcessNode* n = write;
    do {
        ++count;
        n = n->next;
    } while (n != write);
    return count;
}

void CAudioProcessRing::reserve(int32_t queued) {
    // One node of the circle always stays unqueued, because a full circle with both cursors
    // together would look empty. Reserving 33 on a fresh ring of 4 nodes lacks 33 - 3 = 30, so it
    // splices 16 and then 14.
    for (int32_t missing = queued - (nodeCount() - 1); missing > 0; missing -= CAudioProcessNodeChunk::kNodeCount)
        spliceNodes(std::min(missing, CAudioProcessNodeChunk::kNodeCount));
}

void CAudioProcessRing::stamp(uint32_t channel, uint32_t group, uint32_t latency) {
    CAudioProcessNode* n = write;
    do {
        n->channel = channel;
        n->group = group;
        n->latency = latency;
        n = n->next;
    } while (n != write);
}

void CAudioProcessRing::splice() { spliceNodes(CAudioProcessNodeChunk::kNodeCount); }

void CAudioProcessRing::spliceNodes(int32_t count) {
    // A chunk of fewer nodes is a pool block that ends after its last one.
    const size_t bytes = offsetof(CAudioProcessNodeChunk, nodes) + sizeof(CAudioProcessNode) * size_t(count);
    auto* chunk = static_cast<CAudioProcessNodeChunk*>(CMemoryPool::alloc(bytes));
    chunk->next = spliced;
    // The chunk list exists only for freeing; the order of the nodes is given by their own next
    // links.
    spliced = chunk;
    CAudioProcessNode* const first = chunk->nodes;
    for (int32_t i = 0; i < count; ++i) {
        CAudioProcessNode& n = first[i];
        // The stamp is copied from the node at the write cursor, so a ring has to be stamped
        // before it grows for the new nodes to carry the right channel.
        n.channel = write->channel;
        n.group = write->group;
        n.latency = write->latency;
        n.buffer = kZEPTANoBuffer;
        n.frames = 0;
        // The last new node takes over the old successor of the write node, so this must be read
        // before write->next is redirected below.
        n.next = i + 1 < count ? &first[i + 1] : write->next;
    }
    // The new nodes lie between the write cursor and the oldest queued node, so neither cursor
    // moves and the queued order is unchanged.
    write->next = first;
}

void CAudioProcessRing::pushFront(CZEPTABufferRef buffer, int32_t frames) {
    // In a full ring the node before read is the write node itself. Filling it would make both
    // cursors meet and the whole queue look empty, so free nodes are spliced in between first.
    if (write->next == read)
        splice();
    // Nodes link forward only, so the predecessor is found by walking once around the circle. On
    // an empty ring this also works: read steps back one node and write stays, leaving one queued
    // node.
    CAudioProcessNode* before = read;
    while (before->next != read)
        before = before->next;
    before->buffer = buffer;
    before->frames = frames;
    read = before;
}

// Leaves the cursors where write stood, not at the first node; the next push or a clear brings
// them back. Draining an empty ring never touches the kernel.
void CAudioProcessRing::drain(CZEPTAContext* kernel) {
    while (read != write) {
        kernel->releaseBuffer(read->buffer);
        read->buffer = kZEPTANoBuffer;
        read->frames = 0;
        read = read->next;
    }
}

int64_t CAudioProcessRing::queuedFrames(uint32_t channel) const {
    int64_t sum = 0;
    for (const CAudioProcessNode* n = read; n != write; n = n->next) {
        if (n->channel == channel)
            sum += n->frames;
    }
    return sum;
}

int32_t CAudioProcessRing::queuedNodes() const {
    int32_t count = 0;
    for (const CAudioProcessNode* n = read; n != write; n = n->next)
        ++count;
    return count;
}

// --- Block record ----------------------------------------------------------------

void* CAudioProcessBlockRecord::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CAudioProcessBlockRecord::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CAudioProcessBlockRecord::CAudioProcessBlockRecord(CZEPTAContext* kernel_, double rate_)
    : rings(m_inlineRings), rate(rate_), kernel(kernel_) {
    std::memset(slots, 0, sizeof slots);
    std::memset(m_inlineRings, 0, sizeof m_inlineRings);
    m_allocatedRing.init();
    // The allocated ring takes place 0 before any channel is set up, so a consumer can point at
    // rings[0] while ringCount is still 0.
    rings[0] = &m_allocatedRing;
}

CAudioProcessBlockRecord::~CAudioProcessBlockRecord() {
    // The rings are the lists of a buffer set: the last counted ring first,
    // each drained (references released, frames 0) and then freed; without a
    // counted ring only the allocated ring's storage goes.
    const uint32_t counted = ringCount;
    int32_t count = static_cast<int32_t>(ringCount);
    zeptaReleaseLists(
        rings, count, [this](CAudioProcessRing* ring) { ring->drain(kernel); },
        [this](CAudioProcessRing* ring) {
            ring->freeSpliced();
            if (ring != &m_allocatedRing)
                CMemoryPool::free(ring);
        });
    ringCount = 0;
    // Pooled rings a reset kept beyond the counted ones (empty: they were
    // drained at the reset).
    for (uint32_t i = counted > 0 ? counted : 1; i <= m_pooledRings; ++i) {
        // With three pooled rings and two counted, place 1 went with the counted rings and this
        // loop frees places 2 and 3. Place 0 is never reached, as that ring is part of the record.
        rings[i]->freeSpliced();
        CMemoryPool::free(rings[i]);
    }
    // Must come last, since the loops above still read ring pointers through this table.
    if (rings != m_inlineRings)
        CMemoryPool::free(rings);
}

// m_pooledRings and the ring table stay untouched, which is how addRing later finds the kept
// rings. Pointers to the record's first ring remain valid.
void CAudioProcessBlockRecord::reset(double rate_) {
    int32_t count = static_cast<int32_t>(ringCount);
    zeptaReleaseLists(
        rings, count, [this](CAudioProcessRing* ring) { ring->drain(kernel); },
        [](CAudioProcessRing* ring) { ring->clear(); });
    ringCount = 0;
    slotCount = 0;
    std::memset(slots, 0, sizeof slots);
    rate = rate_;
}

CAudioProcessRing* CAudioProcessBlockRecord::addRing(uint32_t channel, uint32_t group, uint32_t latency, int32_t room) {
    // Checked before anything is modified, so a refused call leaves the record as it was.
    if (channel >= static_cast<uint32_t>(kMaxRings) || ringCount >= static_cast<uint32_t>(kMaxRings))
        return nullptr;
    // Happens at most once per record: after the move rings no longer equals m_inlineRings, and a
    // reset does not move it back.
    if (ringCount == static_cast<uint32_t>(kInlineRings) && rings == m_inlineRings) {
        // A ring beyond the inline ones: the table moves to the pool with
        // room for every ring.
        auto* table = static_cast<CAudioProcessRing**>(CMemoryPool::alloc(sizeof(CAudioProcessRing*) * kMaxRings));
        std::memcpy(table, m_inlineRings, sizeof m_inlineRings);
        std::memset(table + kInlineRings, 0, sizeof(CAudioProcessRing*) * (kMaxRings - kInlineRings));
        rings = table;
    }
    // Channels skipped over get 0, meaning no ring: adding channel 5 when slotCount is 2 clears
    // entries 2 to 5 and leaves slotCount at 6.
    while (slotCount <= channel)
        slots[slotCount++] = 0;
    CAudioProcessRing* ring = rings[0];
    if (ringCount > 0) {
        // Places 1 to m_pooledRings hold kept rings. After a reset with three of them, the second
        // to fourth rings are reused and the fifth is allocated.
        if (ringCount <= m_pooledRings) {
            ring = rings[ringCount]; // kept by a reset, empty
        } else {
            ring = static_cast<CAudioProcessRing*>(CMemoryPool::alloc(sizeof(CAudioProcessRing)));
            ring->init();
            rings[ringCount] = ring;
            ++m_pooledRings;
        }
        rings[ringCount - 1]->next = ring;
    }
    // Stamping comes before reserving because spliced nodes copy their stamp from the ring.
    ring->stamp(channel, group, latency);
    ring->reserve(room);
    // ringCount is still this ring's place here, so the first ring stores 1. The largest value is
    // 32, which fits the byte.
    slots[channel] = static_cast<uint8_t>(ringCount + 1);
    ++ringCount;
    return ring;
}

bool CAudioProcessBlockRecord::allRingsQueued() const {
    if (ringCount == 0)
        return false;
    for (uint32_t i = 0; i < ringCount; ++i) {
        if (rings[i]->isEmpty())
            return false;
    }
    return true;
}

void CAudioProcessBlockRecord::drain() {
    // The allocated ring is drained too when it was never counted: nothing
    // is queued there then, and draining an empty ring does nothing.
    const uint32_t n = ringCount > 0 ? ringCount : 1;
    for (uint32_t i = 0; i < n; ++i)
        rings[i]->drain(kernel);
}

void CAudioProcessBlockRecord::reserveRings(int32_t queued) {
    for (uint32_t i = 0; i < ringCount; ++i)
        rings[i]->reserve(queued);
}

// --- View ----------------------------------------------------------------------

CAudioProcessBlockRecord* CAudioProcessSourceView::appendBlock(double rate) {
    auto* block = new CAudioProcessBlockRecord(kernel, rate);
    blocks.add(block);
    newestBlock = block;
    // Only the first record moves the consumer; later ones wait until the older records are
    // dropped.
    if (blocks.count() == 1) {
        currentRing = block->rings[0];
        blockChanged = true;
    }
    return block;
}

CAudioProcessBlockRecord* CAudioProcessSourceView::appendBlock(CAudioProcessBlockRecord* block) {
    blocks.add(block);
    newestBlock = block;
    if (blocks.count() == 1) {
        currentRing = block->rings[0];
        blockChanged = true;
    }
    return block;
}

CAudioProcessBlockRecord* CAudioProcessSourceView::restart(double rate) {
    // The count is 0 after this, which makes appendBlock point currentRing at the new record.
    deleteBlocks();
    return appendBlock(rate);
}

// currentRing and newestBlock are left pointing at deleted records, so a record must be appended
// before either is used again.
void CAudioProcessSourceView::deleteBlocks() {
    while (blocks.count() > 0) {
        const int32_t last = blocks.count() - 1;
        std::unique_ptr<CAudioProcessBlockRecord> newest(blocks[last]);
        // The record leaves the array first and is destroyed at the end of the scope.
        blocks.setCount(last);
    }
}

void CAudioProcessSourceView::setBlockCount(int32_t n, double rate) {
    // The consumer always reads a block record: the oldest one stays.
    if (n < 1)
        n = 1;
    while (blocks.count() > n) {
        const int32_t last = blocks.count() - 1;
        std::unique_ptr<CAudioProcessBlockRecord> newest(blocks[last]);
        blocks.setCount(last);
    }
    while (blocks.count() < n)
        appendBlock(rate);
    // Needed after trimming, when newestBlock may still name a deleted record. currentRing stays
    // valid because the oldest record is never removed.
    newestBlock = blocks[blocks.count() - 1];
}

bool CAudioProcessSourceView::dropOldestBlock() {
    const int32_t count = blocks.count();
    if (count < 2)
        return false;
    std::unique_ptr<CAudioProcessBlockRecord> oldest(blocks[0]);
    CAudioProcessBlockRecord** data = blocks.data();
    // Shifts the remaining pointers down one place. newestBlock needs no update, as at least one
    // newer record survives.
    std::memmove(static_cast<void*>(data), data + 1, sizeof(*data) * static_cast<size_t>(count - 1));
    blocks.setCount(count - 1);
    // Gives back whatever was still queued in the old layout before the consumer moves on.
    oldest.reset();
    currentRing = blocks[0]->rings[0];
    blockChanged = true;
    return true;
}

// --- Delay line table ------------------------------------------------------------

void CAudioProcessDelayLineTable::deleteLines() {
    if (m_lines == nullptr)
        return;
    // Runs from entry 15 down to 0. Entries are nulled, so the second call from the table's own
    // destructor deletes nothing twice.
    for (int32_t i = kCount; i-- > 0;) {
        delete m_lines[i];
        m_lines[i] = nullptr;
    }
}

// --- Source --------------------------------------------------------------------

void* CAudioProcessSource::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CAudioProcessSource::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CAudioProcessSource::CAudioProcessSource(CZEPTAContext* kernel, double timeOffset_, uint32_t fromPort_,
                                         uint32_t* sourceChanges_)
    : timeOffset(timeOffset_), fromPort(fromPort_), sourceChanges(sourceChanges_) {
    // Has to precede appendBlock, which hands view.kernel to the record for its later releases.
    view.kernel = kernel;
    view.appendBlock(44100.0);
}

CAudioProcessSource::~CAudioProcessSource() {
    delayLines.deleteLines();
    view.deleteBlocks();
    CMemoryPool::free(leadInTable);
    leadInTable = nullptr;
}

void CAudioProcessSource::releaseKernelState() {
    for (CAudioProcessDelayLine* line : delayLines) {
        // A table can exist with only some of its 16 entries filled.
        if (line)
            line->releaseKernelState();
    }
    for (CAudioProcessBlockRecord* block : view.blocks)
        block->drain();
}

// Adds up old and new layouts alike: 64 frames in the oldest record and 128 in the newest give
// 192.
int64_t CAudioProcessSource::queuedFrames(uint32_t channel) const {
    int64_t sum = 0;
    for (const CAudioProcessBlockRecord* block : view.blocks) {
        const uint32_t n = block->ringCount > 0 ? block->ringCount : 1;
        for (uint32_t i = 0; i < n; ++i)
            sum += block->rings[i]->queuedFrames(channel);
    }
    return sum;
}

} // namespace brm
