#pragma once
// The kernel context of one audio instance.
//
// It provides:
//  1. a fixed pool of 4000 reference-counted sample buffers, handed out as
//     32-bit buffer references that may point into the middle of a buffer;
//  2. execution of kernel operations: each submitted op runs at once on the
//     submitting thread, then the op's references to its operands are
//     dropped, so ops complete strictly in submission order;
//  3. a map of shared workspaces keyed by a small integer (the real-DFT
//     plans under kRealDftWorkspaceKey, the filter workspace under
//     kFilterWorkspaceKey).
// A module may also mark a buffer so that two bytes of its choosing are set
// to 1 when the next op that names the buffer completes (setNotify).
//
// Buffer reference (CZEPTABufferRef, a u32): bits 0..11 index a descriptor,
// bits 12..31 are a signed byte offset into its buffer (−524288..524287). The
// address is data + (ref >> 12, arithmetic); advancing by n doubles adds
// n << 15. All bits set (kZEPTANoBuffer) means no buffer. All references with
// the same index share that descriptor's count, whatever their offsets.
//
// Descriptors are reused last in, first out; a descriptor's block only grows
// (a larger request allocates the new block before freeing the old one) and
// is freed only when the context goes. Once a reservation has set the
// reserved size, a released descriptor whose block is smaller than that
// goes to one of 32 small lists instead, by the power of two below its size
// (state buffers made before the reservation): a request takes a small block
// that holds it when one is free (the head of its own size's list when large
// enough, else the head of the next larger list that holds any), the main
// list's head otherwise. So a small block released after the reservation
// never sits in front of the reserved ones, where the next step buffer would
// have to grow it from the heap, and small requests do not use up the
// reserved descriptors while small blocks are free. A block of a page (4096 bytes) or
// more starts on a page boundary, as does every part of a reservation's
// block: a step writes a buffer from its start, so a step shorter than the
// block makes as few pages resident as its length needs (a page-long step
// into a block that starts mid-page would make two). The blocks a reservation gives
// (reserveBuffers) are cut from one shared block, freed when none of its
// descriptors holds a part any more. The reservation makes its blocks
// resident up to a bound (kPrefaultBytes), so the audio thread's first
// writes into them take no page faults; parts past the bound cost address
// space, not resident memory, until a step writes them. A reservation for
// smaller blocks than the one before (the host's largest block came after a
// reservation for the default one) gives back the free blocks' pages past
// the new size, so an instance holds resident what its host's steps write,
// not what the default block would. Contents are never cleared: every
// user writes a buffer before reading it. Op records are recycled too, so in
// steady state the context allocates nothing.
//
// Residency: a reservation may make resident less than it covers
// (reserveBuffers with a resident part): the first descriptors as far as
// steps at the current oversampling write them, none of a part whose steps
// park (below). The pages such a reservation does not need go back, those a
// kept block brought along included. Another thread makes more resident
// before a change needs it (prepareResident: every part up to a size, within
// kPrefaultBytes, without writing, so the owner may be processing
// meanwhile). On a system that cannot do that for another thread, every
// reservation makes all it covers resident, as far as the bound goes.
//
// Parking: a reservation's part that no request above kSlotBytes has taken
// yet is cold. A request of at most kSlotBytes that takes a cold descriptor
// (the one-frame warm-up steps at 4x and 8x reach far deeper into the free
// list than any steady 1x block) gets the descriptor's own slot of a
// per-context parking block instead, and the part comes back when the
// descriptor is released; the first larger request ends parking for that
// descriptor. So the warm-up makes a slot resident, not a page of every part
// it reaches. Parking needs no allocation: the block is made with the first
// cold part, and slots keep whole 64-byte lines (alignment as small parts).
//
// Failures: when all 4000 descriptors are in use, or the heap refuses a
// block, acquireBuffer returns kZEPTANoBuffer and sets a bit in errorFlags()
// for the owner to report off the audio thread. Operations given the none
// reference (or an index beyond the table) ignore it. An op whose operand
// slot holds anything but the index of a descriptor in use (the none
// reference, a value past the table, a reference with its offset) does not
// run its kernel, raises a flag and releases its valid operands. addRef and
// releaseBuffer on a free descriptor are ignored and raise a flag; builds
// without NDEBUG stop there, since the caller holds a reference it does not
// own.
//
// Top-ups: a graph can come to hold more buffers at once than the
// reservation covers (a program change crossfading every module of an 8x
// chain with an editor's meters running), and the descriptors past the
// reserved depth would grow from the heap on the audio thread. So another
// thread (the host's, before a program change or chunk and at the editor's
// idle) may prepare a block for more reserved parts (prepareTopUp: the last
// block's peak with its step buffers twice, or that figure of the heaviest
// block so far when it is more, and a margin: a program change made while
// the chain runs at 1x may be crossfading when automation takes it to 8x,
// whose steps hold and take more) and the owner
// adopts it at its next block boundary (beginBlock: the parts go to the
// first free descriptors that have no block yet, as a reservation's would).
// The block goes back to the preparing side when the owner cannot use it.
//
// Threads: no lock. One thread at a time uses a context; during processing
// that is the host's audio thread. Only the top-up exchange and the figures
// it reads are atomics, shared with the thread that prepares a top-up.
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/CZEPTAOp.h"
#include "Core/Base/COrderedMap.h"
#include "FFT/Vector/AlignedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace brm {

/// A buffer reference: descriptor index and signed byte offset.
using CZEPTABufferRef = uint32_t;

/// The reference that names no buffer.
inline constexpr CZEPTABufferRef kZEPTANoBuffer = 0xFFFFFFFFu;

/// The descriptor index of a reference.
constexpr uint32_t zeptaBufferIndex(CZEPTABufferRef ref) { return ref & 0xFFFu; }

/// The signed byte offset of a reference.
constexpr int32_t zeptaBufferOffset(CZEPTABufferRef ref) { return static_cast<int32_t>(ref) >> 12; }

/// The reference moved by `samples` doubles (n × 32768 added, modulo 2^32).
constexpr CZEPTABufferRef zeptaAdvance(CZEPTABufferRef ref, int32_t samples) {
    return ref + static_cast<uint32_t>(samples) * 32768u;
}

/// One of the context's 4000 buffer descriptors.
struct CZEPTABufferDescriptor {
    /// Bit of `flags`: the notify mark.
    static constexpr uint32_t kNotifyMark = 0x20000000u;
    /// Bit of `flags`: while in use, `data` and `capacity` are a parking
    /// slot's and the reserved part waits (see CZEPTAContext).
    static constexpr uint32_t kParkedMark = 0x10000000u;

    /// The buffer's block (general heap), null until first acquired.
    void* data;
    /// Size of that block in bytes.
    int32_t capacity;
    /// In use: the number of references held (at least 1). Free: the index
    /// of the next free descriptor, 0xFFFFFFFF at the end of the list.
    uint32_t refCount;
    /// Only kNotifyMark and kParkedMark are ever set.
    uint32_t flags;
    /// Whether the descriptor is handed out (false while on the free list).
    bool inUse;
    /// Whether `data` is a part of a reservation's shared block (released
    /// with that block, never on its own).
    bool shared;
    /// Bytes from the start of the heap block to `data` (an own block of a
    /// page or more starts on a page boundary; see CZEPTAContext::grow).
    uint16_t skip;
    /// The two bytes set to 1 when a marked buffer's op completes.
    uint8_t* notifyA;
    uint8_t* notifyB;
};

/// Base of the data the context shares between the modules of one instance.
/// The context owns them and deletes them through this virtual destructor.
class CZEPTAContextWorkspace {
public:
    virtual ~CZEPTAContextWorkspace() = default;

    /// Workspaces come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

class CZEPTAContext {
public:
    /// Number of buffer descriptors.
    static constexpr int32_t kBufferCount = 4000;
    /// Most shared blocks (of reservations) alive at once.
    static constexpr int32_t kSharedBlockCount = 32;
    /// Most bytes of reserved blocks a context makes resident when it
    /// reserves them (see reserveBuffers), and that one prepareResident call
    /// makes resident.
    static constexpr size_t kPrefaultBytes = size_t(8) << 20;
    /// End of the free-descriptor list.
    static constexpr uint32_t kFreeListEnd = 0xFFFFFFFFu;
    /// Workspace keys in use.
    static constexpr int32_t kRealDftWorkspaceKey = 0xDFDF;
    static constexpr int32_t kFilterWorkspaceKey = 0xFFFF;
    static constexpr int32_t kFirScratchWorkspaceKey = 0xF12F;

    /// Bits of errorFlags().
    enum ErrorFlag : uint32_t {
        kErrorNoFreeDescriptor = 1u, ///< all 4000 descriptors were in use
        kErrorOutOfMemory = 2u,      ///< the heap refused a buffer block
        kErrorBadOperand = 4u,       ///< an op named no descriptor index; its kernel was skipped
        kErrorFreeDescriptor = 8u,   ///< a count was taken or dropped on a free descriptor
        kErrorBadReference = 16u,    ///< a reference past the table was dropped
    };

    /// The memory pool as an allocator table (tryAlloc, free): its large
    /// blocks are kept for the next context when this one is destroyed, so a
    /// further instance's step buffers need no fresh pages.
    static const fft::AllocatorTable& poolHeap();

    /// create: every descriptor free with no block, the free list 0 → 3999,
    /// no op records, no workspaces. Buffer blocks come from `heap` (the
    /// memory pool unless a test passes another table).
    explicit CZEPTAContext(const fft::AllocatorTable& heap = poolHeap());
    /// destroy: run; delete the workspaces (while the buffers are intact,
    /// so a workspace may release buffers); free every buffer block; free
    /// the op records.
    ~CZEPTAContext();
    CZEPTAContext(const CZEPTAContext&) = delete;
    CZEPTAContext& operator=(const CZEPTAContext&) = delete;

    /// Contexts come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    // --- Buffers -------------------------------------------------------------

    /// Takes the first free descriptor with count 1 and a block of at least
    /// `byteCount` bytes; returns its bare index: a small list's head when
    /// one holds `byteCount` bytes (see the file comment), otherwise the main
    /// list's head (a small list's, grown, when the main one is empty). Contents are not cleared.
    /// kZEPTANoBuffer (and an error flag) when no descriptor is free or the
    /// block cannot be allocated. After a reservation a main-list descriptor
    /// that must grow takes the request's size rounded up to a power of two,
    /// at most the reserved size (a request above it: its own size).
    CZEPTABufferRef acquireBuffer(int32_t byteCount);
    /// One more reference. On a free descriptor: ignored, kErrorFreeDescriptor
    /// (and an assertion without NDEBUG).
    void addRef(CZEPTABufferRef ref) {
        if (!isValid(ref))
            return;
        CZEPTABufferDescriptor& d = m_buffers[zeptaBufferIndex(ref)];
        if (checkInUse(d))
            ++d.refCount;
    }
    /// One reference less; the last one puts the descriptor back at the head
    /// of a free list (its block and capacity stay with it): a small list
    /// when its block is smaller than the reserved size, else the main one. On a free
    /// descriptor: ignored, kErrorFreeDescriptor (and an assertion without
    /// NDEBUG). The none reference is ignored; one whose index lies past the
    /// table is ignored and raises kErrorBadReference.
    void releaseBuffer(CZEPTABufferRef ref) {
        if (ref == kZEPTANoBuffer)
            return;
        if (!isValid(ref)) {
            // Past the table: no descriptor to drop, and touching one would
            // corrupt memory or the free list.
            flagBadReference();
            return;
        }
        const uint32_t index = zeptaBufferIndex(ref);
        CZEPTABufferDescriptor& d = m_buffers[index];
        if (!checkInUse(d))
            return;
        if (d.refCount == 1) {
            if (d.flags & CZEPTABufferDescriptor::kParkedMark) [[unlikely]]
                unpark(d);
            d.flags = 0;
            d.inUse = false;
            --m_inUse;
            if (d.capacity < m_reservedBytes) {
                const uint32_t bin = smallListOf(d.capacity);
                d.refCount = m_smallHeads[bin];
                m_smallHeads[bin] = index;
                m_smallLists |= 1u << bin;
            } else {
                d.refCount = m_freeHead;
                m_freeHead = index;
            }
        } else {
            --d.refCount;
        }
    }
    /// The address a reference stands for; null for the none reference.
    /// Inline: modules resolve their inputs with it every step.
    void* bufferData(CZEPTABufferRef ref) const {
        if (!isValid(ref))
            return nullptr;
        char* data = static_cast<char*>(m_buffers[zeptaBufferIndex(ref)].data);
        return data ? data + zeptaBufferOffset(ref) : nullptr;
    }
    /// The same, as samples.
    double* samples(CZEPTABufferRef ref) const { return static_cast<double*>(bufferData(ref)); }
    /// Where the descriptor of a reference lies (null for the none
    /// reference): an address for a prefetch hint, read by nothing.
    const void* descriptorAddress(CZEPTABufferRef ref) const {
        return isValid(ref) ? &m_buffers[zeptaBufferIndex(ref)] : nullptr;
    }

    /// Gives the first `count` descriptors of the main free list (the ones
    /// the next acquisitions take, since released descriptors go back to the
    /// head) a block of at least `byteCount` bytes, and makes a small list's
    /// block that must grow take at least that much (past the reserved depth
    /// a descriptor grows to its request, see acquireBuffer). The descriptors that need
    /// a larger block get parts of one new heap block (each part apart from
    /// the next by a gap that AddressSanitizer builds mark unaddressable),
    /// so a reservation is one request to the heap; when the table of such blocks
    /// (kSharedBlockCount) is full, or only one descriptor grows, each
    /// grows on its own. Run where the heap may be
    /// used (before the audio thread runs, or in its warm-up): afterwards a
    /// request of at most `byteCount` bytes takes no memory from the heap as
    /// long as no more than `count` further descriptors are in use at once.
    /// False (kErrorOutOfMemory set, what was grown kept) when the heap
    /// refused a block. A call that asks for no more descriptors and no
    /// larger blocks than an earlier one does nothing (unless a refusal is
    /// still flagged), except that a call for smaller blocks than the last
    /// one (a host that gave a smaller largest block than the one reserved
    /// for, such as the default before it said) keeps resident only what
    /// steps of that size write: every free descriptor's block gives back
    /// its pages past the new size (they stay mapped and the block keeps its
    /// capacity, so a longer step costs a page fault per page, never the
    /// heap), the first reserved free ones are made resident up to it, and a
    /// later call for larger blocks makes them resident up to that size
    /// again. The blocks' sizes and the free lists do not change. The blocks it grows are made resident here, in
    /// free-list order (the order the audio thread takes them in), up to
    /// kPrefaultBytes over the context's life: a first write into a fresh
    /// page costs the writing thread a page fault, which would otherwise
    /// fall on the audio thread in the first block that reaches that deep
    /// (a program change, an oversampling switch), several at once.
    bool reserveBuffers(int32_t count, int32_t byteCount);
    /// The same, except that only the first `residentCount` (at most
    /// `count`) free descriptors are made resident, each up to
    /// `residentBytes` (at most `byteCount`): the reservation covers what
    /// the graph could take, the resident part what it will write before
    /// another thread prepares more (prepareResident). A call asking for more
    /// resident than before makes the difference resident, even when it
    /// reserves nothing new; one asking for less releases nothing.
    bool reserveBuffers(int32_t count, int32_t byteCount, int32_t residentCount, int32_t residentBytes);
    /// Owner, at a block boundary: publishes the most descriptors the block
    /// before held at once (what prepareTopUp reads) and adopts a top-up
    /// another thread prepared, if one waits: its parts go to the first free
    /// descriptors without a block, in free-list order. Takes nothing from
    /// the heap and releases nothing to it.
    void beginBlock();
    /// Any thread but the owner's while the owner may be processing (and the
    /// owner outside processing): makes sure that, once the owner adopts
    /// what this prepares, the last block's peak, its step buffers (the
    /// peak above what it held at its start) once more, and kTopUpMargin
    /// descriptors are covered by reserved blocks, and as many as that
    /// came to in the heaviest block so far (a graph that ran heavier, at
    /// a higher oversampling, may do so again while a change crossfades), by preparing a block of
    /// reserved-size parts for the rest (each part's first page touched,
    /// within kPrefaultBytes over the context's life) and handing it over. Does nothing before the
    /// first reservation, while a top-up waits for the owner, or when
    /// nothing is missing; a block the owner handed back is released here.
    /// False when the heap refused the block.
    bool prepareTopUp();
    /// Any thread (the owner's too, outside processing): makes every part of
    /// the reservations and adopted top-ups resident up to `byteCount` bytes
    /// each (at most its size), without writing them, so the owner's first
    /// writes there take no page fault: what a reservation that made less
    /// resident (reserveBuffers with a resident part) leaves to the thread
    /// that knows a change will need more (a program, a chunk, an open
    /// editor). Does the walk only when the parts or their sizes changed
    /// since the last call or more bytes are asked; returns at once while
    /// another thread runs it. False when the system could not make pages
    /// resident (see platform::populatePages).
    bool prepareResident(int32_t byteCount);
    /// prepareResident's size for whole parts.
    static constexpr int32_t kWholeParts = 0x7FFFFFFF;
    /// Descriptors a top-up keeps covered beyond twice a block's peak.
    static constexpr int32_t kTopUpMargin = 64;
    /// Reserved parts the top-ups have given descriptors, since creation.
    int32_t toppedUpParts() const { return m_toppedUp; }

    /// How many blocks have grown past the reserved size (requests above
    /// it), since creation: a stretch of work that leaves this unchanged
    /// needs no more than the reservation from the heap for its buffers.
    int32_t growthsPastReserve() const { return m_growthsPastReserve; }
    /// The block size reservations give (the largest asked so far; 0 until
    /// reserveBuffers).
    int32_t reservedBytes() const { return m_reservedBytes; }
    /// Descriptors in use now, and the most in use at once since creation.
    int32_t buffersInUse() const { return m_inUse; }
    int32_t peakBuffersInUse() const { return m_peakInUse; }

    /// Whether a reference names one of the descriptors.
    static bool isValid(CZEPTABufferRef ref) {
        return ref != kZEPTANoBuffer && zeptaBufferIndex(ref) < static_cast<uint32_t>(kBufferCount);
    }

    // --- Ops -------------------------------------------------------------------

    /// A record from the free list, or a new one from the pool.
    CZEPTAOp* allocOp();
    /// Runs a filled record at once: calls the kernel, then for each operand
    /// from the last to the first fires its notify mark and releases its
    /// reference, and recycles the record. Each operand slot must hold the
    /// bare index of a descriptor in use; a record naming anything else in a
    /// slot (flagged kErrorBadOperand, or kErrorFreeDescriptor for a free
    /// descriptor), or no kernel, skips the kernel call.
    void submitOp(CZEPTAOp* op);
    /// Fills a record for a three-operand kernel (one reference added per
    /// operand the kernel takes; missing ones count as none, extra ones are
    /// ignored) and submits it.
    void submitOp3(const CZEPTAKernelDescriptor& kernel, uint32_t length, double scalar, CZEPTABufferRef r0,
                   CZEPTABufferRef r1, CZEPTABufferRef r2);
    /// The same for four-operand kernels without scalar (the record's scalar
    /// is left as it was).
    void submitOp4(const CZEPTAKernelDescriptor& kernel, uint32_t length, CZEPTABufferRef r0, CZEPTABufferRef r1,
                   CZEPTABufferRef r2, CZEPTABufferRef r3);
    /// The same for any kernel: `operands` gives the kernel's operands in
    /// order; missing ones count as none (the kernel is skipped and the op
    /// flagged), extra ones are ignored.
    void submitOp(const CZEPTAKernelDescriptor& kernel, uint32_t length, double scalar,
                  std::initializer_list<CZEPTABufferRef> operands);

    /// Runs what is pending: nothing, since every op completed when it was
    /// submitted. Kept for the block end and other synchronisation points.
    void run() {}

    // --- Notify marks ------------------------------------------------------

    /// Marks the buffer: the end of the next op that names it writes 1 to
    /// *a and *b (a null pointer is skipped) and clears the mark.
    void setNotify(CZEPTABufferRef ref, uint8_t* a, uint8_t* b);
    /// Clears the mark.
    void clearNotify(CZEPTABufferRef ref);

    // --- Workspaces ------------------------------------------------------------

    /// The workspace under a key, or null.
    CZEPTAContextWorkspace* findWorkspace(int32_t key) const;
    /// Stores a workspace (owned from now on) under a key; a workspace
    /// already there is deleted and replaced.
    void setWorkspace(int32_t key, CZEPTAContextWorkspace* workspace);

    // --- State, for owners and tests ---------------------------------------

    /// ErrorFlag bits set since the last clearErrorFlags.
    uint32_t errorFlags() const { return m_errorFlags; }
    /// Kernel calls made since creation (ops that skipped theirs not
    /// counted): how much work a stretch of steps queued, whatever the time.
    uint64_t kernelsRun() const { return m_kernelsRun; }
    /// Counts kernels a module ran in place on its buffers, with no op
    /// (two level meters measured together).
    void countKernelRuns(uint64_t n) { m_kernelsRun += n; }
    void clearErrorFlags() { m_errorFlags = 0; }
    /// A copy of descriptor `index` (< kBufferCount); a free descriptor's
    /// count field holds its free-list link. A parked descriptor shows its
    /// block (the reserved part), as when it is free.
    CZEPTABufferDescriptor descriptor(uint32_t index) const {
        CZEPTABufferDescriptor d = m_buffers[index];
        if (index >= m_fresh)
            d.refCount = nextFree(index);
        if (d.flags & CZEPTABufferDescriptor::kParkedMark) {
            d.data = m_parked[index].data;
            d.capacity = m_parked[index].capacity;
            d.flags &= ~CZEPTABufferDescriptor::kParkedMark;
        }
        return d;
    }
    /// The bytes that bufferData of descriptor `index` (< kBufferCount)
    /// reaches: its block's capacity, or a parked descriptor's slot's.
    int32_t bufferBytes(uint32_t index) const { return m_buffers[index].capacity; }
    /// Index of the main free list's first descriptor, kFreeListEnd when
    /// none is free there.
    uint32_t freeHead() const { return m_freeHead; }
    /// The small list a block of `capacity` bytes goes to: floor(log2), 0
    /// for 0 and 1.
    static uint32_t smallListOf(int32_t capacity) {
        return capacity > 1 ? 31u - uint32_t(__builtin_clz(uint32_t(capacity))) : 0u;
    }
    /// Index of small list `list`'s first descriptor (kFreeListEnd: empty).
    uint32_t smallFreeHead(uint32_t list) const { return m_smallHeads[list & 31]; }
    /// Records on the free list (walks it).
    int32_t freeOpCount() const;

private:
    // True when the descriptor is in use; otherwise raises
    // kErrorFreeDescriptor and, without NDEBUG, stops. Inline: the counting
    // calls run thousands of times a block.
    bool checkInUse(const CZEPTABufferDescriptor& d) {
        if (d.inUse) [[likely]]
            return true;
        flagFreeDescriptor();
        return false;
    }
    // The descriptor after `index` on the free list (index free). A
    // descriptor never taken has no link of its own: its successor is the
    // next index.
    uint32_t nextFree(uint32_t index) const {
        if (index < m_fresh)
            return m_buffers[index].refCount;
        return index + 1 < static_cast<uint32_t>(kBufferCount) ? index + 1 : kFreeListEnd;
    }
    // Asks for the line of free descriptor `index` (the end of a list:
    // nothing), the one the next acquisition from its list takes and
    // writes: a step takes its buffers one after another, and after
    // another instance ran on the core the list's next descriptor is seldom
    // in its cache. A hint only: nothing is read. An instruction of its
    // own, as CAudioProcessBase::prefetchLine's: GCC 12 at -O2 left no
    // instruction for a __builtin_prefetch here.
    void prefetchDescriptor(uint32_t index) const {
        if (index >= static_cast<uint32_t>(kBufferCount))
            return;
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 (%0)" : : "r"(&m_buffers[index]));
#else
        __builtin_prefetch(&m_buffers[index], 1, 3);
#endif
    }
    // Notes that descriptor `index` holds a block, for the destructor.
    void noteBlock(uint32_t index) {
        if (index >= m_extent)
            m_extent = index + 1;
    }
    // The error paths of the counting calls, out of line.
    void flagFreeDescriptor();
    void flagBadReference();
    // acquireBuffer's takes: small list `list`'s head, and the bookkeeping
    // of a descriptor just unlinked from any list.
    CZEPTABufferRef takeSmall(uint32_t list, int32_t byteCount);
    CZEPTABufferRef handOut(uint32_t index, int32_t byteCount);
    // Gives a free descriptor a new block of `byteCount` bytes in place of
    // its old one; false (kErrorOutOfMemory) when the heap refuses.
    bool grow(CZEPTABufferDescriptor& d, int32_t byteCount);
    // Gives the free list's head a block for `byteCount` bytes: the request's
    // size for one above the reserved size, otherwise the request rounded up
    // to a power of two, at most the reserved size (see acquireBuffer).
    bool growHead(int32_t byteCount);
    // Gives the first `count` free descriptors whose blocks are smaller
    // than `byteCount` (`needed` of them) parts of one new block; false
    // when no record is free or the heap refuses it (nothing changed).
    bool growShared(int32_t count, int32_t needed, int32_t byteCount);
    // Drops a descriptor's block: its own goes back to the heap, a part of
    // a shared block counts that block down (the last part frees it).
    void dropBlock(CZEPTABufferDescriptor& d);
    // Parking (see the class comment in the source): whether descriptor
    // `index` holds a reserved part that no request above a slot has used.
    bool isCold(uint32_t index) const { return (m_cold[index >> 6] >> (index & 63)) & 1u; }
    // A reservation for smaller blocks than before: see reserveBuffers.
    void shrinkReservation(int32_t byteCount, int32_t residentBytes);
    // reserveBuffers' blocks: what the reservation gives the first `count`
    // free descriptors, without making anything resident.
    bool reserveBlocks(int32_t count, int32_t byteCount);
    // Makes the blocks of the first `count` free descriptors resident up to
    // `byteCount` bytes each (at most their capacity), past what
    // m_touchCount and m_touchBytes say is resident already, within
    // m_prefaultLeft.
    void makeResident(int32_t count, int32_t byteCount);
    // Writes one byte into each page of the first bytes of a block just
    // grown by a reservation, within m_prefaultLeft (contents are never read
    // before a user writes them).
    void prefault(void* data, size_t bytes);
    void setCold(uint32_t index, bool cold) {
        const uint64_t bit = uint64_t(1) << (index & 63);
        m_cold[index >> 6] = cold ? (m_cold[index >> 6] | bit) : (m_cold[index >> 6] & ~bit);
    }
    // Points a cold descriptor just taken for at most kSlotBytes at its slot.
    void park(CZEPTABufferDescriptor& d, uint32_t index);
    // Gives a parked descriptor its reserved part back.
    void unpark(CZEPTABufferDescriptor& d);

    // A reservation's block and how many descriptors hold a part of it:
    // the parts lie in [begin, end); the heap block starts at `heap`.
    struct SharedBlock {
        char* heap = nullptr;
        char* begin = nullptr;
        char* end = nullptr;
        int32_t parts = 0;
    };
    // A record of m_shared that holds no block, or null when all do.
    SharedBlock* freeSharedRecord();
    // Page size that blocks of a page or more are aligned to.
    static constexpr size_t kPageBytes = 4096;
    // Bytes of a parking slot: a warm-up frame's step at 8x (8 doubles) and
    // then some.
    static constexpr int32_t kSlotBytes = 512;
    // Where a parked descriptor's part waits.
    struct Parked {
        void* data;
        int32_t capacity;
    };
    // Adds a reference for operand i of an op and stores its index and
    // address (the none reference is stored as it is, with a null address).
    // True when the slot names a descriptor in use, as running the op
    // requires; otherwise the flag submitOp(op) would raise is raised here.
    bool setOperand(CZEPTAOp* op, int32_t i, CZEPTABufferRef ref) {
        if (!isValid(ref)) {
            op->buffer[i] = kZEPTANoBuffer;
            op->data[i] = nullptr;
            m_errorFlags |= kErrorBadOperand;
            return false;
        }
        const uint32_t index = zeptaBufferIndex(ref);
        CZEPTABufferDescriptor& d = m_buffers[index];
        op->buffer[i] = index;
        char* data = static_cast<char*>(d.data);
        op->data[i] = data ? data + zeptaBufferOffset(ref) : nullptr;
        if (!checkInUse(d))
            return false;
        ++d.refCount;
        return true;
    }
    // The second half of submitOp(op) for a record whose operand slots were
    // checked as they were filled: runs the kernel when `complete`, then
    // fires the operands' notify marks and releases them (last to first),
    // and recycles the record.
    void finishOp(CZEPTAOp* op, int32_t operandCount, bool complete);

    using WorkspaceMap = COrderedMap<int32_t, std::unique_ptr<CZEPTAContextWorkspace>>;

    // The descriptor table, from calloc: the descriptors from m_fresh on
    // were never taken and are all zero, their pages untouched until a
    // descriptor on them is, so an instance's table costs resident memory
    // for the descriptors its graph uses, not for all 4000.
    CZEPTABufferDescriptor* m_buffers;
    // First descriptor never taken (every one from here on is free and
    // links to the next index); one past the last that held a block.
    uint32_t m_fresh = 0;
    uint32_t m_extent = 0;
    SharedBlock m_shared[kSharedBlockCount];
    uint32_t m_freeHead = 0;
    // Free descriptors with blocks below the reserved size, released after
    // a reservation (see the file comment), linked as the main list: list k
    // holds blocks of 2^k to 2^(k+1) - 1 bytes; bit k of m_smallLists is set
    // while list k is not empty.
    uint32_t m_smallHeads[32] = {
        kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd,
        kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd,
        kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd,
        kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd, kFreeListEnd};
    uint32_t m_smallLists = 0;
    CZEPTAOp* m_freeOps = nullptr;
    WorkspaceMap m_workspaces;
    const fft::AllocatorTable* m_heap;
    uint32_t m_errorFlags = 0;
    uint64_t m_kernelsRun = 0;
    int32_t m_reservedBytes = 0;
    int32_t m_reservedCount = 0;
    int32_t m_growthsPastReserve = 0;
    // What reservations may still make resident ahead of the audio thread
    // (see prefault).
    size_t m_prefaultLeft = kPrefaultBytes;
    // The first m_touchCount descriptors of the free list (as it was when
    // they were made so) are resident up to m_touchBytes each.
    int32_t m_touchCount = 0;
    int32_t m_touchBytes = 0;
    // The reservation under way makes less resident than it covers.
    bool m_limitedResidency = false;
    // After a reservation for smaller blocks than before (shrinkReservation):
    // the size up to which the free descriptors' blocks are resident; 0
    // when no reservation shrank.
    int32_t m_residentBytes = 0;
    int32_t m_inUse = 0;
    int32_t m_peakInUse = 0;
    // The most descriptors in use at once in the current block (beginBlock
    // starts it at those in use).
    int32_t m_blockPeak = 0;
    // Those in use at the current block's start.
    int32_t m_blockHeld = 0;
    int32_t m_toppedUp = 0;
    // What top-ups may still make resident ahead of the owner over the
    // context's life (the preparer's; one preparation at a time).
    size_t m_topUpPrefaultLeft = kPrefaultBytes;

    // The top-up exchange (see the file comment). `state`: kTopUpEmpty, the
    // preparer's (kTopUpFilling, from empty or returned), kTopUpReady (the
    // owner's to adopt) or kTopUpReturned (the owner could not use it: the
    // preparer releases the block). The figures the preparer reads are
    // published by the owner with relaxed stores.
    enum : int32_t { kTopUpEmpty, kTopUpFilling, kTopUpReady, kTopUpReturned };
    struct TopUp {
        std::atomic<int32_t> state{kTopUpEmpty};
        char* heap = nullptr;
        char* begin = nullptr;
        size_t stride = 0;
        int32_t parts = 0;
        int32_t byteCount = 0;
    };
    TopUp m_topUp;
    // Descriptors reserved blocks cover (those in use at a reservation and
    // the free ones it gave blocks, plus the parts of adopted top-ups), the
    // last block's peak, and the reserved size, for prepareTopUp.
    std::atomic<int32_t> m_coveredShared{0};
    std::atomic<int32_t> m_lastBlockPeak{0};
    std::atomic<int32_t> m_lastBlockHeld{0};
    // The most a block so far would have taken with every module
    // crossfading (twice its step buffers above what it held), the owner's
    // and as published for prepareTopUp.
    int32_t m_heaviestDemand = 0;
    std::atomic<int32_t> m_heaviestDemandShared{0};
    std::atomic<int32_t> m_reservedBytesShared{0};
    int32_t m_covered = 0;
    // The parts of m_shared's blocks, for prepareResident on another thread:
    // record k mirrors m_shared[k] (begin null: no block), with the parts'
    // spacing and size. The owner publishes a record whenever its block
    // comes or goes, and counts m_regionGeneration up then and when it gives
    // pages back. A preparer that reads a block being freed makes pages
    // resident that no longer are the context's, which changes no contents.
    struct Region {
        std::atomic<char*> begin{nullptr};
        std::atomic<size_t> stride{0};
        std::atomic<int32_t> parts{0};
        std::atomic<int32_t> bytes{0};
    };
    Region m_regions[kSharedBlockCount];
    std::atomic<uint32_t> m_regionGeneration{0};
    void publishRegion(const SharedBlock& block, size_t stride, int32_t byteCount);
    // prepareResident's own: whether one runs, and what it made resident
    // (up to m_populatedBytes of every part as of that generation).
    std::atomic<bool> m_populating{false};
    uint32_t m_populatedGeneration = 0;
    int32_t m_populatedBytes = 0;
    // Adopts a ready top-up; false hands it back.
    bool adoptTopUp();
    // Gives a top-up's block back to the heap (not the owner's while it
    // processes).
    void releaseTopUp();
    // Cold descriptors, a bit each.
    uint64_t m_cold[(kBufferCount + 63) / 64] = {};
    // One malloc block, made with the first cold part: kBufferCount parking
    // records, then (page-aligned) kBufferCount slots of kSlotBytes. Never
    // written as a whole, so only the pages of the slots and records used
    // become resident.
    void* m_parkingBlock = nullptr;
    Parked* m_parked = nullptr;
    char* m_slots = nullptr;
};

} // namespace brm
