#pragma once
// The sample queues of the process graph: nodes, rings, block records and the
// incoming queue of a port (CAudioProcessSource).
//
// A link or forward carries sample blocks from a producer to a consumer
// through one source on the consumer's port. Layout, from the bottom:
//  - node: a stamp (channel, group, latency), a buffer reference of the
//    kernel context and the frames still queued in it;
//  - ring: 4 nodes in a circle with a read and a write cursor, empty when
//    both cursors meet (so at most 3 queued nodes before a chunk of 16 more
//    is spliced in), and the nodes its producer reserved beyond them when it
//    set it up (reserve); every node of a ring
//    carries the same stamp, written when the ring is set up for a channel;
//  - block record: the rate of the producer, the rings of one channel
//    layout chained in set-up order (the first ring is allocated with the
//    record) and a slot table from channel number (below 32) to ring. The
//    ring table holds 2 rings in the record (a stereo layout; an instance
//    holds hundreds of records, most of one or two rings); a third ring
//    moves it to a pooled 32-entry table, taken with the ring itself (a
//    reset keeps both). The slot table keeps one byte a channel:
//    the ring's place in the ring table plus one, 0 for none;
//  - source: the block records of one queue, oldest first. The producer
//    writes into the newest, the consumer reads the oldest; a new channel
//    layout starts a new block record, so data of the old layout is read
//    first.
//
// A producer never overwrites a node that was not read: when a ring is full
// it splices 16 more nodes (with the ring's stamp) in at its write cursor.
// That takes pooled memory on the thread that pushes, the audio thread, so a
// producer reserves at set-up the nodes the steps of one host block can
// queue before its consumer runs (roomForBlock); a ring splices only when a
// block is cut into more steps than that. A ring keeps the nodes it grew by
// across a reset of its block record, so a new layout starts with them.
//
// Every queued node holds one reference to its buffer; whoever empties a node
// releases it. Nodes that are not queued have frames 0.
//
// Threads: a source is touched only by the thread that runs the graph (the
// host's audio thread, or the thread that builds the graph before the first
// step). Nothing here locks.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CAudioProcessDelayLine;

/// One queued block of samples of one channel.
struct CAudioProcessNode {
    /// Stamp: channel number (output port × 16 + index for a module's output,
    /// 0 to 15 for what a container port forwards).
    uint32_t channel;
    /// Stamp: group of the channel.
    uint32_t group;
    /// Stamp: latency in frames gathered on the way here.
    uint32_t latency;
    /// The queued frames (kZEPTANoBuffer when none).
    CZEPTABufferRef buffer;
    /// Frames still queued in this node; 0 when the node is not queued.
    int32_t frames;
    CAudioProcessNode* next;
};

/// Nodes spliced into a ring: kNodeCount of them when it ran full, or as
/// many as a reservation lacked (the pool block then ends after the last).
struct CAudioProcessNodeChunk {
    static constexpr int32_t kNodeCount = 16;

    CAudioProcessNodeChunk* next;
    CAudioProcessNode nodes[kNodeCount];
};

/// A circle of nodes with a read and a write cursor.
struct CAudioProcessRing {
    /// Nodes of a ring as set up (more are spliced in when it runs full).
    /// An instance holds thousands of rings and a step leaves at most one
    /// node queued on nearly all of them, so the ring starts small (3 queued
    /// nodes before it splices) and grows by whole chunks.
    static constexpr int32_t kNodeCount = 4;

    CAudioProcessNode* read;
    CAudioProcessNode* write;
    /// The next ring of the same block record.
    CAudioProcessRing* next;
    /// Chunks spliced in, owned by the ring.
    CAudioProcessNodeChunk* spliced;
    CAudioProcessNode nodes[kNodeCount];

    /// Host frames per step that the room a producer reserves is planned
    /// for: events cut a block into steps, and the steps of one call all
    /// queue before the consumer runs.
    static constexpr int32_t kPlannedStepFrames = 16;
    /// Queued nodes a producer reserves on its rings for host blocks of up
    /// to `blockFrames` frames: one per planned step, and one for a lead-in
    /// or a node its consumer left (at least kNodeCount − 1, what a ring
    /// holds as set up; at most 1 + 4096 / kPlannedStepFrames).
    static int32_t roomForBlock(uint32_t blockFrames);

    /// Links the kNodeCount nodes into a circle (stamp none, frames 0), both cursors
    /// at the first node, no next ring.
    void init();
    /// Frees the spliced chunks (the queued buffers must be released first).
    void freeSpliced();
    /// A drained ring as after init, except that it keeps the nodes it grew
    /// by (stamp none, frames 0).
    void clear();
    /// Grows the ring until `queued` nodes fit without a splice, by pooled
    /// chunks of 16 nodes and a last one of exactly the rest; nothing when
    /// they fit already. Any state: queued nodes keep their order.
    void reserve(int32_t queued);
    /// Nodes in the circle (one more than the nodes that fit).
    int32_t nodeCount() const;

    bool isEmpty() const { return read == write; }
    /// Writes the stamp into every node of the ring.
    void stamp(uint32_t channel, uint32_t group, uint32_t latency);
    /// Queues a node (buffer, frames) at the write cursor; the reference is
    /// handed over. A full ring first grows by a chunk of 16 nodes. An empty ring starts
    /// over at its first node, so a ring filled and drained once a step stays
    /// on the node beside its cursors instead of walking its nodes through
    /// the cache (every node carries the ring's stamp, and a consumer points
    /// its heads at the read cursor again before it reads). Inline: the graph
    /// pushes hundreds of nodes a block.
    void push(CZEPTABufferRef buffer, int32_t frames) {
        if (read == write)
            read = write = &nodes[0];
        else if (write->next == read)
            splice();
        write->buffer = buffer;
        write->frames = frames;
        write = write->next;
    }
    /// Queues a node in front of the read cursor, so it is read next.
    void pushFront(CZEPTABufferRef buffer, int32_t frames);
    /// Releases every queued node's buffer, sets its frames to 0 and moves
    /// the read cursor to the write cursor.
    void drain(CZEPTAContext* kernel);
    /// Frames queued in nodes with the given channel stamp.
    int64_t queuedFrames(uint32_t channel) const;
    /// Number of queued nodes.
    int32_t queuedNodes() const;

private:
    // Splices a chunk of 16 nodes with the ring's stamp in after the write cursor.
    void splice();
    // Splices a pooled chunk of `count` nodes (1 to 16) with the ring's
    // stamp in after the write cursor.
    void spliceNodes(int32_t count);
};

/// One channel layout of a queue: the producer's rate and one ring per
/// channel. Allocated from the pool. It is the graph's buffer set
/// (CZEPTABufferSet): deleting it releases its counted rings from the last
/// to the first, each drained (queued references released, frames 0) and
/// then freed; with no counted ring only the allocated ring's storage goes.
class CAudioProcessBlockRecord {
public:
    /// Most rings, and the length of the slot table.
    static constexpr int32_t kMaxRings = 32;
    /// Rings the record's own ring table holds; more move the table to the
    /// pool.
    static constexpr int32_t kInlineRings = 2;

    CAudioProcessBlockRecord(CZEPTAContext* kernel, double rate);
    ~CAudioProcessBlockRecord();
    CAudioProcessBlockRecord(const CAudioProcessBlockRecord&) = delete;
    CAudioProcessBlockRecord& operator=(const CAudioProcessBlockRecord&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Sets up the ring of a channel: the slot table grows to cover the
    /// channel, the allocated ring is used first and every further ring is
    /// chained behind the last one; all its nodes get the stamp, and it gets
    /// room for `room` queued nodes (CAudioProcessRing::reserve). Null when
    /// the channel is 32 or above or 32 rings are set up already (nothing
    /// changes then).
    CAudioProcessRing* addRing(uint32_t channel, uint32_t group, uint32_t latency, int32_t room = 0);
    /// The ring of a channel, null when it has none.
    CAudioProcessRing* slot(uint32_t channel) const {
        return channel < slotCount && slots[channel] != 0 ? rings[slots[channel] - 1] : nullptr;
    }
    /// Whether every set-up ring holds queued nodes (false without rings).
    bool allRingsQueued() const;
    /// Drains every ring (releasing the queued buffers).
    void drain();
    /// Reserves room for `queued` nodes on every counted ring
    /// (CAudioProcessRing::reserve).
    void reserveRings(int32_t queued);
    /// Releases what the counted rings hold, in the order the destructor
    /// releases it, and forgets the channel layout; the ring storage stays
    /// for the next layout, the nodes the rings grew by included. The record
    /// is then as a new one of this rate, with that room.
    void reset(double rate);

    // A producer's push and a consumer's read go slot table → ring table →
    // ring → node: the tables and the record's own ring table fill the first
    // cache line and the allocated ring with its first node (where an
    // emptied ring starts over) the second; what only set-up reads follows.

    /// The rings in chain order; rings[0] is the allocated ring. Points at
    /// the record's own table, or at a pooled kMaxRings-entry one once more
    /// than kInlineRings rings are set up.
    CAudioProcessRing** rings;
    /// Rings set up for a channel (the counted rings).
    uint32_t ringCount = 0;
    /// Length of the slot table.
    uint32_t slotCount = 0;
    /// Channel number → place of its ring in `rings` plus one (0: none).
    uint8_t slots[kMaxRings];

private:
    CAudioProcessRing* m_inlineRings[kInlineRings];
    CAudioProcessRing m_allocatedRing;

public:
    /// Sample rate of the producer.
    double rate;
    CZEPTAContext* kernel;

private:
    /// Pooled rings kept in `rings` (beyond the allocated ring) for reuse
    /// after a reset; at least ringCount - 1 once a ring is counted.
    uint32_t m_pooledRings = 0;
};

/// What producer and consumer share of a source.
struct CAudioProcessSourceView {
    CZEPTAContext* kernel = nullptr;
    /// Block records, oldest first; never empty. Owned. Two inline entries:
    /// a queue holds more only while a consumer reads an old layout.
    CArray<CAudioProcessBlockRecord*, 2> blocks;
    /// First ring of the oldest block record: where the consumer reads.
    CAudioProcessRing* currentRing = nullptr;
    /// Where the producer writes.
    CAudioProcessBlockRecord* newestBlock = nullptr;
    /// The consumer moved to a new block record (or the source is new) and
    /// the scheduler has not taken its layout over yet.
    bool blockChanged = false;

    CAudioProcessBlockRecord* oldestBlock() const { return blocks[0]; }
    /// Appends a new block record (rate, one empty ring, no counted ring)
    /// and makes it the newest; the first one also becomes the oldest.
    CAudioProcessBlockRecord* appendBlock(double rate);
    /// appendBlock with a record that has been reset to the rate (no other
    /// view holds it).
    CAudioProcessBlockRecord* appendBlock(CAudioProcessBlockRecord* block);
    /// Deletes every block record, from the newest to the oldest, and leaves
    /// none (the source's end).
    void deleteBlocks();
    /// Deletes every block record and starts over with one new one: the
    /// consumer reads it from its first ring, and blockChanged is set.
    CAudioProcessBlockRecord* restart(double rate);
    /// Makes the queue hold n block records (at least 1): the newest ones are
    /// deleted (releasing what they hold), or new empty ones of the given
    /// rate are appended. The last one is the newest.
    void setBlockCount(int32_t n, double rate);
    /// Deletes the oldest block record when a newer one exists; the consumer
    /// moves to the next one and blockChanged is set. False when it is the
    /// only one.
    bool dropOldestBlock();
};

/// The delay lines of a source by channel index, owned by the table. Most
/// sources never need one, so the table of kCount entries is taken from the
/// pool when the first entry is written (with the first delay line, on the
/// thread that makes it) and kept until the source goes; until then every
/// entry reads null and the table iterates as empty.
class CAudioProcessDelayLineTable {
public:
    static constexpr int32_t kCount = 16;

    CAudioProcessDelayLineTable() = default;
    ~CAudioProcessDelayLineTable() {
        deleteLines();
        CMemoryPool::free(m_lines);
    }
    CAudioProcessDelayLineTable(const CAudioProcessDelayLineTable&) = delete;
    CAudioProcessDelayLineTable& operator=(const CAudioProcessDelayLineTable&) = delete;

    /// The entry of channel index i (below kCount), for writing: makes the
    /// table when there is none.
    CAudioProcessDelayLine*& operator[](uint32_t i) {
        if (m_lines == nullptr) {
            m_lines = static_cast<CAudioProcessDelayLine**>(CMemoryPool::alloc(sizeof(*m_lines) * kCount));
            for (int32_t k = 0; k < kCount; ++k)
                m_lines[k] = nullptr;
        }
        return m_lines[i];
    }
    /// The entry of channel index i (below kCount); null without a table.
    CAudioProcessDelayLine* operator[](uint32_t i) const { return m_lines ? m_lines[i] : nullptr; }

    /// Deletes the lines, the last entry first, and clears their entries;
    /// nothing without a table.
    void deleteLines();

    /// Every entry in index order; none without a table.
    CAudioProcessDelayLine** begin() { return m_lines; }
    CAudioProcessDelayLine** end() { return m_lines ? m_lines + kCount : nullptr; }
    CAudioProcessDelayLine* const* begin() const { return m_lines; }
    CAudioProcessDelayLine* const* end() const { return m_lines ? m_lines + kCount : nullptr; }

private:
    CAudioProcessDelayLine** m_lines = nullptr;
};

/// An incoming queue of a port: one per link or forward that ends there.
/// Owned by the port; deleting it deletes its delay lines, its block records
/// (newest first, releasing what they hold) and its lead-in table.
class CAudioProcessSource {
public:
    /// Most heads (rings of one block record).
    static constexpr int32_t kMaxHeads = CAudioProcessBlockRecord::kMaxRings;
    /// Delay lines, one per channel index.
    static constexpr int32_t kDelayLineCount = CAudioProcessDelayLineTable::kCount;

    /// A new active source: one block record of rate 44100 with an empty
    /// ring and no counted ring, read from its first ring, blockChanged set.
    CAudioProcessSource(CZEPTAContext* kernel, double timeOffset, uint32_t fromPort, uint32_t* sourceChanges);
    ~CAudioProcessSource();
    CAudioProcessSource(const CAudioProcessSource&) = delete;
    CAudioProcessSource& operator=(const CAudioProcessSource&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Points the heads at the read cursors of the current ring and the
    /// rings chained behind it (every ring of the oldest block record).
    /// Inline: every source is refreshed at every step.
    void refreshHeads() {
        int32_t k = 0;
        for (CAudioProcessRing* ring = view.currentRing; ring && k < kMaxHeads; ring = ring->next)
            heads[k++] = ring->read;
        headCount = k;
    }
    /// Whether a node read from this source belongs to it: its channel's
    /// port part (channel ÷ 16) is fromPort.
    bool ownsChannel(uint32_t channel) const {
        return (static_cast<int32_t>(channel) >> 4) == static_cast<int32_t>(fromPort);
    }
    /// Frames queued for a channel over all block records.
    int64_t queuedFrames(uint32_t channel) const;
    /// For a queue that will not run again: releases every queued buffer
    /// and what its delay lines hold; records, rings and lines stay for the
    /// destructor, which then releases nothing.
    void releaseKernelState();

    // The fields every step reads and writes come first, so that a source
    // with up to four heads is read and written in its first two cache
    // lines (the view, the flags and counts, the lead-in table, the first
    // heads); the fields only wiring and the link-state update read follow
    // the heads.
    CAudioProcessSourceView view;
    /// False once the link or forward was removed: the source then drains
    /// and is deleted by the link-state update.
    bool active = true;
    int32_t headCount = 0;
    /// Frames offered in the current step (0: none).
    int32_t readyFrames = 0;
    /// Rings and rate of the block record being read, taken over when the
    /// scheduler reports a block change.
    uint32_t ringCount = 0;
    /// Per channel number, the buffer of the lead-in node realignment
    /// inserted (kZEPTANoBuffer: none); null when none is pending.
    CZEPTABufferRef* leadInTable = nullptr;
    /// The read cursor nodes of the rings of the oldest block record, in
    /// chain order (headCount of them), refreshed at each scheduling.
    CAudioProcessNode* heads[kMaxHeads] = {};
    /// Producer time − consumer time at creation (seconds); realignment
    /// leads a positive offset in and sets it to 0.
    double timeOffset;
    /// Rate of the block record being read, taken over with ringCount.
    double rate = 44100.0;
    /// Output port of the producer (0 for a forward).
    uint32_t fromPort;
    /// The owning port's counter of sources that need the link-state update.
    uint32_t* sourceChanges;
    /// Delay lines by channel index (owned).
    CAudioProcessDelayLineTable delayLines;
};

} // namespace brm
