#pragma once
// The layout cell graph of one view tree.
//
// Every layout quantity of the tree's areas (positions, sizes, borders,
// minima and maxima, slots, scroll offsets and ratios, inline-row extents)
// is a cell: a 32-bit float that is either a constant or a formula of 16-bit
// codes over constants and other cells. Changing a cell re-evaluates at
// once, depth first, every cell whose formula reads it, and queues the area
// that owns each changed cell on the pending-update list, so that the layout
// pass only visits areas whose values moved. A change of at most 0.0001
// stops the wave; a recursion level above 200 (a cycle that does not
// settle) is logged as "Too many recursions (level N)" and dropped.
//
// Cells live in pages of 512 records that never move while the graph lives,
// so the value address that allocCell returns stays valid for the life of
// the cell and areas read their values through it without any lookup. Ids
// are 16-bit; kNoCell (65535) means none. At most 128 pages, so at most
// 65,535 cells in use: past that allocCell returns kNoCell and the address
// of a scratch value owned by the graph. Every operation given kNoCell, an
// id beyond the pages or a cell that is not in use does nothing.
//
// Formula codes (a below the top of the stack, b on top):
//   0 c   push constant table entry c          7  min(a, b)
//   1     a / b (unguarded)                    8  pops x, lo, hi: min(max(x, lo), hi)
//   2     pops a, b, c: c when |b| <= 0.0001,  9  a - b
//         else a / b                           10 a * b
//   3     top * 0.5                            11 a + b
//   4     floor(top)                           12 round(top), halves away from zero
//   5     max(a, b)                            13 id  push the value of cell id
//   6     top is n (rounded): 0 replaces the top by 0; n > 0 pops n and the n
//         values below it and pushes their maximum (starting from -1e20)
//   14 and above: ignored.
// Floor and round leave magnitudes of 2^23 or more as they are. A formula
// that is empty stores 0; one that leaves other than exactly one value, runs
// short of operands or names a constant the table does not hold stores
// nothing (the cell keeps its value). The evaluation stack grows as long
// formulas need (a row of many inline children pushes one value per child).
//
// The graph also holds the tree's four area lists (arrange, relayout,
// redraw, pending-update): arrays created on the first add, used as sets
// (an area stands in a list at most once, in order of first add) and
// detached whole by the layout pass, so that areas queued while it works
// go to a new list. The lists do not own the areas. The first entry while
// all four lists are empty wakes the window's render timer (CRenderWaker).
//
// Threads: UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brm {

class CRenderWaker;
class CViewArea;

/// An owned list of areas: 4 inline slots, growing to 2n + 1.
using CAreaList = CArray<CViewArea*, 4>;

/// Formula codes of the cell graph.
enum : uint16_t {
    kCodePushConstant = 0,
    kCodeDivide = 1,
    kCodeGuardedDivide = 2,
    kCodeHalve = 3,
    kCodeFloor = 4,
    kCodeMax = 5,
    kCodeMaxOfN = 6,
    kCodeMin = 7,
    kCodeClamp = 8,
    kCodeSubtract = 9,
    kCodeMultiply = 10,
    kCodeAdd = 11,
    kCodeRound = 12,
    kCodePushCell = 13,
};

/// The record in which formulas are built and handed to
/// CAreaGraph::setFormula; also the storage of a cell's own formula. Up to
/// 12 codes live in the inline room, more in a pool block. Capacity grows
/// c -> 2c + 1 and never past 65,535 codes: an append beyond that is
/// dropped and marks the formula as overflowed, and setFormula refuses an
/// overflowed formula. The record points into itself, so it is never
/// copied or moved (use assign).
class CAreaFormula {
public:
    static constexpr uint32_t kInlineCodes = 12;
    static constexpr uint32_t kMaxCodes = 65535;

    /// Empty, capacity 12 in the inline room.
    CAreaFormula() noexcept;
    ~CAreaFormula();
    CAreaFormula(const CAreaFormula&) = delete;
    CAreaFormula& operator=(const CAreaFormula&) = delete;

    uint32_t count() const noexcept { return m_count; }
    uint32_t capacity() const noexcept { return m_capacity; }
    bool isEmpty() const noexcept { return m_count == 0; }
    bool isInline() const noexcept { return m_codes == m_inline; }
    /// Whether an append was dropped because the formula was full.
    bool isOverflowed() const noexcept { return m_overflowed; }
    const uint16_t* codes() const noexcept { return m_codes; }
    uint16_t at(uint32_t i) const noexcept { return m_codes[i]; }

    /// Appends one code (grows the capacity 2c + 1 when full).
    void append(uint16_t code);
    /// Appends every code of `other`, in order.
    void appendFormula(const CAreaFormula& other);
    /// Makes the storage hold exactly n codes (at most kMaxCodes): the inline
    /// room for n <= 12, else a pool block; the codes that fit survive.
    void setCapacity(uint32_t n);
    /// Grows the capacity by 2c + 1 steps (capped at kMaxCodes) to hold n.
    void reserve(uint32_t n);
    /// Storage of exactly n codes (see setCapacity) and count n; codes added
    /// by growing are 0.
    void resize(uint32_t n);
    /// Becomes a copy of `other`'s codes and overflow mark, in storage of
    /// exactly its length.
    void assign(const CAreaFormula& other);
    /// Count 0 and no overflow mark; the storage stays.
    void clear() noexcept;
    /// Count and capacity 0, a pool block released.
    void release() noexcept;

private:
    uint16_t m_inline[kInlineCodes];
    uint16_t* m_codes;
    uint16_t m_capacity;
    uint16_t m_count;
    bool m_overflowed;
};

class CAreaGraph {
public:
    /// The "none" cell id.
    static constexpr int32_t kNoCell = 65535;
    static constexpr int32_t kCellsPerPage = 512;
    static constexpr int32_t kMaxPages = 128;
    /// Levels above this stop a propagation.
    static constexpr int32_t kMaxLevel = 200;
    /// Values this close are equal: nothing is stored or propagated.
    static constexpr float kValueTolerance = 0.0001f;
    /// Inline room of the evaluation stack, in values.
    static constexpr int32_t kStackInline = 256;
    /// Constant table entries (indexes are 16-bit).
    static constexpr int32_t kMaxConstants = 65536;

    /// Empty: no pages, no constants, no lists, empty free list.
    CAreaGraph() noexcept;
    /// Releases the pages from the last to the first (and the storage of any
    /// cell still in use), the four lists and the constant table.
    ~CAreaGraph();
    CAreaGraph(const CAreaGraph&) = delete;
    CAreaGraph& operator=(const CAreaGraph&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    // --- Cells -------------------------------------------------------------

    /// Takes the head of the free list (adding a page when it is empty) and
    /// resets the cell: empty formula (capacity 12, inline), empty dependants
    /// list (capacity 4, inline), the owner, value 0. Returns its id and
    /// stores the address of its value in `value`. With 65,535 cells in use:
    /// kNoCell, and `value` the graph's scratch value (set to 0).
    int32_t allocCell(CViewArea* owner, float** value);
    /// Clears the formulas that read the cell (their cells become empty
    /// formulas of value 0, without propagation and without queueing), takes
    /// the cell out of its inputs' dependants lists, releases its storage,
    /// sets its value to 0 and puts it on the free list (the next allocCell
    /// hands it out again).
    void freeCell(int32_t id);
    /// Drops the cell's formula (and its links) and stores the value,
    /// converted to float, through setValue at level 0.
    void setConstant(int32_t id, double value);
    /// Installs a copy of the formula (storage of exactly its length), links
    /// the cell to its new inputs and evaluates it at level 0. An overflowed
    /// formula is refused: the cell keeps its formula and value.
    void setFormula(int32_t id, const CAreaFormula& formula);
    /// The one place where a cell's value changes: a value within 0.0001 of
    /// the stored one does nothing; above level 200 the line "Too many
    /// recursions (level N)" is logged and nothing stored; otherwise the
    /// value is stored, every dependant is evaluated at the same level, in
    /// list order, and the owner is added to the pending-update list.
    void setValue(int32_t id, float value, int32_t level);
    /// Runs the formula and stores the result through setValue at level + 1
    /// (an empty formula stores 0).
    void evaluate(int32_t id, int32_t level);
    /// Adds the cell to the dependants list of every cell its formula pushes
    /// (once), or with `remove` takes it out of those lists.
    void linkInputs(int32_t id, bool remove);
    /// Takes the cell out of its inputs' dependants lists and releases its
    /// formula storage (length and capacity 0); the value stays and nothing
    /// is evaluated.
    void dropFormula(int32_t id);

    /// The index of the first constant within 0.0001 of `value`, or of a new
    /// entry appended for it. A full table (65,536 entries) answers the
    /// nearest entry.
    uint16_t internConstant(float value);

    // --- Reading -----------------------------------------------------------

    /// Whether the id names a cell in use.
    bool isCellInUse(int32_t id) const noexcept;
    /// The cell's value (0 for an id not in use).
    float value(int32_t id) const noexcept;
    /// The address of the cell's value (null beyond the pages).
    float* valueAddress(int32_t id) const noexcept;
    /// The cell's owner (null for an id not in use).
    CViewArea* owner(int32_t id) const noexcept;
    /// The cell's formula (null for an id not in use).
    const CAreaFormula* formula(int32_t id) const noexcept;
    /// Number of entries of the cell's dependants list, entry i, capacity.
    int32_t dependantCount(int32_t id) const noexcept;
    int32_t dependant(int32_t id, int32_t i) const noexcept;
    int32_t dependantCapacity(int32_t id) const noexcept;

    int32_t cellCount() const noexcept { return m_cellCount; }
    int32_t pageCount() const noexcept { return m_pageCount; }
    int32_t freeListHead() const noexcept { return m_freeHead; }
    int32_t constantCount() const noexcept { return m_constants.count(); }
    float constant(int32_t i) const noexcept { return m_constants[i]; }
    /// Values the evaluation stack can hold without growing.
    int32_t stackCapacity() const noexcept { return m_stack.capacity(); }

    // --- Area lists --------------------------------------------------------

    /// Adds the area once (creating the list on the first add); null is
    /// ignored.
    void addToArrangeList(CViewArea* area);
    void addToRelayoutList(CViewArea* area);
    void addToRedrawList(CViewArea* area);
    void addToPendingUpdateList(CViewArea* area);

    /// The lists (null until the first add or after a take).
    CAreaList* arrangeList() const noexcept { return m_arrangeList.get(); }
    CAreaList* relayoutList() const noexcept { return m_relayoutList.get(); }
    CAreaList* redrawList() const noexcept { return m_redrawList.get(); }
    CAreaList* pendingUpdateList() const noexcept { return m_pendingUpdateList.get(); }

    /// Detaches a whole list and hands it to the caller (null when there is
    /// none); the graph holds none until the next add.
    std::unique_ptr<CAreaList> takeArrangeList() noexcept;
    std::unique_ptr<CAreaList> takeRelayoutList() noexcept;
    std::unique_ptr<CAreaList> takeRedrawList() noexcept;
    std::unique_ptr<CAreaList> takePendingUpdateList() noexcept;

    /// Whether any of the four lists holds an entry: the next layout pass
    /// has work.
    bool hasPendingWork() const noexcept;

    /// The window told when work arrives (null: none). Its owner clears it
    /// before it goes; the graph never owns it.
    void setRenderWaker(CRenderWaker* waker) noexcept { m_renderWaker = waker; }
    CRenderWaker* renderWaker() const noexcept { return m_renderWaker; }
    /// Tells the waker, when there is one, that the next render step has
    /// work (an animation started, say, with nothing queued yet).
    void wakeRender();

    /// Takes the first occurrence of the area out of the arrange, relayout,
    /// redraw and pending-update lists, in this order; in every list the
    /// layout pass holds detached its entries become null (the pass skips
    /// them), and every watched slot that names it becomes null.
    void removeFromLists(CViewArea* area);

    /// A list the layout pass has taken and is working through: it stays
    /// known to the graph until released, so that an area destroyed by a
    /// handler during the pass leaves it as a null entry. Lists are held and
    /// released in stack order (a pass may run inside a handler).
    void holdDetached(CAreaList* list);
    void releaseDetached(CAreaList* list) noexcept;
    /// A variable of the layout code that names an area it will read again
    /// after calling a handler: cleared when that area is destroyed.
    void watch(CViewArea** slot);
    void unwatch(CViewArea** slot) noexcept;

    // --- Life of the tree --------------------------------------------------

    /// Counts the areas that use the graph: each area adds itself when made
    /// and drops itself when destroyed; the one that drops the count to 0
    /// (the root, when children go first) deletes the graph.
    void addAreaRef() noexcept { ++m_areaRefs; }
    /// Drops one area; true when none is left.
    bool dropAreaRef() noexcept { return --m_areaRefs <= 0; }
    /// Drops one area and deletes the graph (made with new) when none is
    /// left.
    void releaseAreaRef() noexcept {
        if (dropAreaRef())
            delete this;
    }

private:
    /// A cell's dependants: the ids of the cells whose formulas push it, in
    /// order of linking, each at most once; 4 inline, grows by 2.
    struct DependantList {
        uint16_t inlineIds[4];
        uint16_t* ids;
        uint16_t count;
        uint16_t capacity;

        void reset() noexcept;
        void release() noexcept;
        void add(uint16_t id);
        void remove(uint16_t id) noexcept;
    };

    struct Cell {
        CAreaFormula formula;
        CViewArea* owner;
        uint16_t nextFree;
        bool inUse;
        float value;
        DependantList dependants;
    };

    Cell* cell(int32_t id) const noexcept;
    Cell* cellInUse(int32_t id) const noexcept;
    bool addPage();
    /// Removes `id` from the dependants lists of its inputs, skipping the
    /// list of `skip` (a cell whose own list is being walked).
    void unlinkInputs(Cell& c, uint16_t id, int32_t skip);
    /// Adds the area to the list once; the first entry while no list holds
    /// one wakes the render waker.
    void addOnce(std::unique_ptr<CAreaList>& list, CViewArea* area);
    static void removeFirst(CAreaList* list, CViewArea* area) noexcept;

    CArray<float, 8> m_constants;
    int32_t m_freeHead;
    std::unique_ptr<CAreaList> m_arrangeList;
    std::unique_ptr<CAreaList> m_relayoutList;
    std::unique_ptr<CAreaList> m_redrawList;
    CArray<float, kStackInline> m_stack;
    std::unique_ptr<CAreaList> m_pendingUpdateList;
    CArray<CAreaList*, 4> m_detached;
    CArray<CViewArea**, 8> m_watched;
    int32_t m_cellCount;
    int32_t m_pageCount;
    Cell* m_pages[kMaxPages];
    float m_scratch;
    int32_t m_areaRefs;
    CRenderWaker* m_renderWaker = nullptr;
};

} // namespace brm
