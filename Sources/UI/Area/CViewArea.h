#pragma once
// The layout node of a view.
//
// Every view owns one CViewArea; the areas form a tree of the same shape as
// the views. The root area (the area of a root view) creates the tree's
// CAreaGraph and every area below it shares that graph. All layout
// quantities of an area are cells of the graph (31 for a scrollable area,
// the first 25 otherwise); the area keeps each cell's id and the address of
// its value, so layout code and views read values without any lookup.
// Placement, alignment, size modes, flags, visibility, spreads, the unclip
// level and the resulting rectangles are plain fields.
//
// Which list of the graph each change reaches (every add is once only; the
// layout pass drains the lists):
//   construction, destruction                 arrange list      the parent
//   alignment changed                         arrange list      the parent
//   new-inline-row flag set                   arrange list      the parent
//   placement set                             arrange list      the parent
//   effective visibility changed              arrange list      the parent of each area that changed
//   inline alignment or direction set         arrange list      the area itself
//   a spread or the unclip level set          pending-update    the area itself
//   a cell value moved by more than 0.0001    pending-update    the cell's owner
//   queueUpdate                               pending-update    the given area
//
// Lifetime: an area lives as long as its view. Areas are destroyed children
// first and the root last; the root then deletes the graph. An area
// destroyed while it still has children detaches them (their parent becomes
// null and each becomes the root of its subtree), and the graph stays until
// the last area that uses it is gone, so later destructions touch no freed
// memory.
//
// Threads: UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/CMemoryPool.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CViewAreaUpdateHandler.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CViewArea : public CCheckedObject {
public:
    /// Cell indexes, in cell order.
    enum CellIndex : int32_t {
        kX = 0,
        kY = 1,
        kWidth = 2,
        kHeight = 3,
        kInnerBorderBottom = 4,
        kInnerBorderLeft = 5,
        kInnerBorderRight = 6,
        kInnerBorderTop = 7,
        kOuterBorderBottom = 8,
        kOuterBorderLeft = 9,
        kOuterBorderRight = 10,
        kOuterBorderTop = 11,
        kArrangedCount = 12,
        kCompactWidth = 13,
        kCompactHeight = 14,
        kMinWidth = 15,
        kMinHeight = 16,
        kMaxWidth = 17,
        kMaxHeight = 18,
        kSlotX = 19,
        kSlotY = 20,
        kSlotWidth = 21,
        kSlotHeight = 22,
        kRefWidth = 23,
        kRefHeight = 24,
        // Only on scrollable areas:
        kOffsetX = 25,
        kOffsetY = 26,
        kRatioX = 27,
        kRatioY = 28,
        kScrollerWidth = 29,
        kScrollerHeight = 30,
    };
    /// Cells of an area that cannot scroll, and of one that can.
    static constexpr int32_t kPlainCellCount = 25;
    static constexpr int32_t kScrollCellCount = 31;
    /// The upper bound every area starts with.
    static constexpr double kDefaultMaxSize = 9999.0;

    /// Placement codes; 10 to 12 need a scrollable parent.
    enum Placement : int32_t {
        kPlacementNone = 0,
        kPlacementInline = 1,
        kPlacementFull = 2,
        kPlacementTop = 3,
        kPlacementBottom = 4,
        kPlacementLeft = 5,
        kPlacementRight = 6,
        kPlacementOverlay = 7,
        kPlacementWindowOverlay = 8,
        kPlacementMatch = 9,
        kPlacementScrollerH = 10,
        kPlacementScrollerV = 11,
        kPlacementScrollerP = 12,
    };

    /// Size modes of the width and of the height.
    enum SizeMode : int32_t {
        kSizeNone = 0,
        kSizeBalanced = 1,
        kSizeCompact = 2,
        kSizeFullCompact = 3,
        kSizePixels = 4,
        kSizeRatio = 5,
    };

    /// A row of inline children: the indexes of its first and last child,
    /// its main-extent and cross-extent cells and their values.
    struct InlineRow {
        int32_t firstChild;
        int32_t lastChild;
        int32_t mainCell;
        int32_t crossCell;
        float* mainValue;
        float* crossValue;
    };

    /// A root area (no parent) starts a tree: placement full, a new graph.
    /// A child joins its parent's tree as the parent's last child, puts the
    /// parent on the arrange list and takes over the parent's in-scroller
    /// flag and effective visibility. The cells are allocated in index
    /// order; maxWidth and maxHeight become 9999, and on a scrollable area
    /// ratioX and ratioY 1.0, which puts the new area on the pending-update
    /// list. `handler` is the owning view's (not owned).
    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool isScrollable);
    /// Leaves the graph's four lists, leaves the parent's children (putting
    /// the parent on the arrange list), frees the inline rows' cells and its
    /// own cells; the last area of the tree deletes the graph.
    virtual ~CViewArea();
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Sets the own visibility; the effective visibility of the area and
    /// its subtree follows. Nothing happens on a root area.
    void setVisible(bool visible);

    /// Adds the area once to the graph's pending-update list (callers that
    /// need the view told even when nothing changed set the forced-report
    /// flag first).
    static void queueUpdate(CAreaGraph* graph, CViewArea* area);
    /// Adds the area once to the graph's relayout list: its handler's
    /// handleViewAreaRelayout runs in the next layout pass.
    static void queueRelayout(CAreaGraph* graph, CViewArea* area);

    // --- Size setters --------------------------------------------------------
    //
    // Lengths are window pixels (already multiplied by the user-interface
    // scale), ratios fractions. Each size becomes a formula over the area's
    // own cells (and, for balanced and full-compact, a cell of the parent),
    // so it follows later changes of the cells it reads, minima and maxima
    // included, without another call; a changed value queues the area
    // through the graph. The setters queue nothing themselves. In the
    // formulas clamp(v, lo, hi) lets hi win when lo > hi and round goes half
    // away from zero; all arithmetic is 32-bit float.
    //
    // The width and height setters (pixels, ratio, balanced, compact,
    // full-compact) do nothing while the placement is match: a matched area
    // takes its size from the area it matches. A pixel value that is not a
    // finite float counts as 0, such a ratio as 1.0.

    /// width := round(clamp(max(0, v), minWidth, maxWidth)); mode pixels.
    void setWidth(double pixels);
    void setHeight(double pixels);
    /// r limited to 0..1; width := clamp(refWidth * r - outerBorderLeft -
    /// outerBorderRight, minWidth, maxWidth), not rounded; mode ratio.
    void setWidthRatio(double ratio);
    void setHeightRatio(double ratio);
    /// The reference width shared evenly among the parent's arranged
    /// children (taken whole while the parent counts none), less the outer
    /// borders, clamped and rounded; on a root area round(clamp(0, minWidth,
    /// maxWidth)). Mode balanced.
    void setWidthBalanced();
    void setHeightBalanced();
    /// round(clamp(compactWidth + innerBorderLeft + innerBorderRight
    /// [+ scrollerWidth when scrollable], minWidth, maxWidth)); mode compact.
    void setWidthCompact();
    void setHeightCompact();
    /// round(clamp(max(parent's compactWidth, refWidth - outerBorderLeft -
    /// outerBorderRight) [+ scrollerWidth when scrollable], minWidth,
    /// maxWidth)); on a root area the missing parent's compact width counts
    /// as 0. Mode full-compact.
    void setWidthFullCompact();
    void setHeightFullCompact();
    /// minWidth := constant max(0, v).
    void setMinWidth(double pixels);
    void setMinHeight(double pixels);
    /// r limited to 0..1; minWidth := refWidth * r - outerBorderLeft -
    /// outerBorderRight.
    void setMinWidthRatio(double ratio);
    void setMinHeightRatio(double ratio);
    /// minWidth := the balanced share of the reference width less the outer
    /// borders, neither clamped nor rounded; on a root area an empty formula
    /// (0).
    void setMinWidthBalanced();
    void setMinHeightBalanced();
    /// minWidth := compactWidth + innerBorderLeft + innerBorderRight
    /// [+ scrollerWidth when scrollable].
    void setMinWidthCompact();
    void setMinHeightCompact();
    /// maxWidth := constant max(0, v).
    void setMaxWidth(double pixels);
    void setMaxHeight(double pixels);
    /// r limited to 0..1; maxWidth := refWidth * r - outerBorderLeft -
    /// outerBorderRight.
    void setMaxWidthRatio(double ratio);
    void setMaxHeightRatio(double ratio);
    /// Clears the automatic-compact-width flag for good (the layout pass no
    /// longer builds the compact width), then compactWidth := constant
    /// max(0, v).
    void setCompactWidth(double pixels);
    void setCompactHeight(double pixels);

    // --- Borders, alignment and inline flow -----------------------------------
    //
    // A border is a constant cell, stored as given (no lower bound: a
    // negative border enters every formula that reads it with its sign; a
    // value that is not a finite float counts as 0). The formulas that read
    // it follow at once; a border queues nothing on the arrange list.

    void setInnerBorderLeft(double pixels);
    void setInnerBorderTop(double pixels);
    void setInnerBorderRight(double pixels);
    void setInnerBorderBottom(double pixels);
    void setOuterBorderLeft(double pixels);
    void setOuterBorderTop(double pixels);
    void setOuterBorderRight(double pixels);
    void setOuterBorderBottom(double pixels);

    /// Alignment in the slot (-1 left or top, 0 center, 1 right or bottom).
    /// A new value puts the parent on the arrange list (its placement passes
    /// use it); the current value, or a root area, queues nothing.
    void setAlignmentH(int32_t alignment);
    void setAlignmentV(int32_t alignment);
    /// Alignment and direction of the area's own inline children: stored,
    /// and the area itself goes on the arrange list even when unchanged.
    void setInlineAlignmentH(int32_t alignment);
    void setInlineAlignmentV(int32_t alignment);
    void setInlineVertical(bool vertical);
    /// Whether this inline child starts a new row: stored, and the parent
    /// goes on the arrange list even when unchanged.
    void setNewInlineRow(bool newRow);

    // --- Placement, scrolling, spreads and unclip level ------------------------

    /// Stores the placement code and puts the parent on the arrange list,
    /// changed or not. A scroller placement (10 to 12) sets the in-scroller
    /// flag for good; under a parent that cannot scroll it becomes inline
    /// (1) and "Invalid placement N, parent view does not support
    /// scrolling" goes to the debug log. A root area ignores placements: it
    /// stays full.
    void setPlacement(int32_t code);
    /// The area whose box a match placement copies; set before
    /// setPlacement(9) and kept when the placement changes again. An area of
    /// another tree's graph is refused (its cells mean nothing here), and the
    /// pointer is cleared when the matched area is destroyed.
    void setMatchArea(CViewArea* area);

    /// The six scroll cells, as constants; on an area that cannot scroll
    /// (it has no such cells) these do nothing at all. Pixels and offsets
    /// that are not finite floats count as 0.
    void setScrollerWidth(double pixels);
    void setScrollerHeight(double pixels);
    void setOffsetX(double fraction);
    void setOffsetY(double fraction);
    /// ratioX := max(minRatioX, v) (a v that is not a finite float counts as
    /// 1.0), so the content width never divides by less than 0.0001; values
    /// above 1 are kept (the content is then narrower than the box).
    void setRatioX(double fraction);
    void setRatioY(double fraction);
    /// minRatioX := v limited to 0..1 and raised to at least 0.0001 (0.0001
    /// when v is not a number). The ratio itself is not raised: the new
    /// minimum applies from the next setRatioX.
    void setMinRatioX(double ratio);
    void setMinRatioY(double ratio);

    /// How far the view draws beyond its box on each side: stored as float,
    /// not rounded (0 when not a finite float), and the area is queued for
    /// update. Spreads are no cells and reach only the rectangle update.
    void setSpreadLeft(double pixels);
    void setSpreadTop(double pixels);
    void setSpreadRight(double pixels);
    void setSpreadBottom(double pixels);
    /// Which ancestors clip the area's rectangles (0 all, n > 0 all but the
    /// first n, -1 only the scrollable ones, -2 only the root); sets the
    /// forced report and queues the area for update.
    void setUnclipLevel(int32_t level);

    // --- Arrangement steps -------------------------------------------------------

    /// Rewrites the four content formulas: the box in which the children
    /// are placed, as formulas over the area's own cells (terms in brackets
    /// only with `withInnerBorders`):
    ///   cannot scroll: contentX = x [+ innerBorderLeft],
    ///                  contentWidth = width [- innerBorderLeft - innerBorderRight]
    ///   can scroll:    contentX = x - offsetX * (width - scrollerWidth) / ratioX
    ///                             [+ innerBorderLeft],
    ///                  contentWidth = (width - scrollerWidth) / ratioX
    ///                             [- innerBorderLeft - innerBorderRight]
    /// and the same vertically. While the user-interface scale is below 0.9
    /// or above 1.1 (0.0 before start-up counts as below) contentX and
    /// contentY end in a round, so the children of a scaled interface start
    /// on whole pixels; sizes are never rounded here. The divisions are
    /// unguarded: the ratio setters keep the ratios at 0.0001 or more.
    void buildContentFormulas(bool withInnerBorders);
    /// Drops the position, slot and reference formulas of every child (x, y,
    /// slotX, slotY, slotWidth, slotHeight, refWidth, refHeight): the values
    /// stay as constants and nothing is evaluated; each child is queued for
    /// update. A child that no later pass places keeps what it had.
    void resetChildPlacement();

    /// The arrange step of the layout pass for this area: frees and cuts the
    /// inline rows again, builds the automatic compact sizes, counts the
    /// arranged children (visible, placement 1 to 6) into arrangedCount,
    /// then content box with inner borders, reset, docked, inline, content
    /// box without inner borders, overlay.
    void arrange();

    /// Docked children (full, top, bottom, left, right), visible ones in
    /// child order: each gets the content box left by those before it as
    /// slot and takes a strip of it (full takes none). Consecutive children
    /// of one direction and the same size modes share one reference box.
    /// x = round(slotX + outerBorderLeft [+ dx]), dx = slotWidth - outer
    /// width (that width rounded for a right child), for a right child, or
    /// for a full, top or bottom child with alignmentH >= 0 (halved at 0);
    /// y the same vertically. Leaves the content formulas at the box left
    /// for the inline children.
    void placeDockedChildren();
    /// Appends one inline row over the children first..last (inclusive):
    /// two cells owned by this area, the main extent (sum of the visible
    /// inline children's outer main sizes) and the cross extent (largest
    /// outer cross size).
    void buildInlineRow(int32_t first, int32_t last);
    /// Moves the start of the block of rows across the rows by the free
    /// space (inline alignment 1) or half of it, rounded (0); nothing for a
    /// negative alignment.
    void buildRowBlockOffset();
    /// The row block offset, then every visible inline child row by row:
    /// slot = the box as it stands for its row, main position round(P +
    /// start border) where P starts at the row start moved by the free
    /// space (or half of it, not rounded) and runs on past each child, cross
    /// position round(row start + start border [+ free space in the row, or
    /// half of it, by the child's own alignment]).
    void placeInlineChildren();
    /// Overlay (7) over the parent's box, window overlay (8) and match (9)
    /// over the root's box, match following the matched area's box, and the
    /// scroller bars (10, 11) and corner patch (12) along the right and
    /// bottom edges of a scrolling parent; nothing here is rounded.
    void placeOverlayChildren();
    /// compactWidth / compactHeight := the smallest extent holding the
    /// visible children: max(inline extent + outer sizes of the stacked
    /// children, outer size of every counted side child); the constant 0
    /// without children.
    void buildCompactWidth();
    void buildCompactHeight();
    /// Replaces the codes of `formula` by the largest main extent of the
    /// rows (main) or the sum of their cross extents (cross); false and the
    /// constant 0 without rows.
    bool buildInlineMainExtent(CAreaFormula& formula);
    bool buildInlineCrossExtent(CAreaFormula& formula);

    // --- Layout pass and rectangles -------------------------------------------------
    //
    // Error positions name Sources/UI/CViewArea with empty arguments.

    /// Cycles of one pass after which it stops (one debug-log line) and
    /// leaves the remaining work queued for the next pass.
    static constexpr int32_t kMaxLayoutCycles = 100;
    /// Runs the layout pass on the tree of `area` (line 931 on an error).
    static CError update(CViewArea* area);
    /// The cycles of the pass: arrange list, pending-update list (updateArea,
    /// line 1728), relayout list (handleViewAreaRelayout, line 1763), and
    /// again while updates or hooks queued work; each cycle started again
    /// adds its line to an error (1747 after updates, 1766 after hooks).
    static CError layout(CViewArea* area);
    /// Computes the total and clip rectangles of `area`, clipped as its
    /// unclip level says, and reports them to its handler when a value moved
    /// by more than DBL_EPSILON or a report was forced (then the area goes
    /// on the redraw list). An invisible area reports zero rectangles.
    /// `context` is any area of the tree (not read).
    static CError updateArea(CViewArea* context, CViewArea* area);
    /// Clips `rect` by the ancestors of `area`, skipping the first `levels`
    /// of them; a pending ancestor is updated first and `restart` set.
    static CError clipByAncestors(CViewArea* area, CAreaRect& rect, int32_t levels, bool& restart);
    /// Clips `rect` by the scrollable ancestors of `area` only.
    static CError clipByScrollingAncestors(CViewArea* area, CAreaRect& rect, bool& restart);

    // --- Tree ----------------------------------------------------------------

    CViewArea* parent() const noexcept { return m_parent; }
    CViewArea* root() const noexcept { return m_root; }
    CAreaGraph* graph() const noexcept { return m_graph; }
    CViewAreaUpdateHandler* handler() const noexcept { return m_handler; }
    int32_t childCount() const noexcept { return m_children.count(); }
    CViewArea* child(int32_t i) const noexcept { return m_children[i]; }

    // --- Cells ---------------------------------------------------------------

    bool isScrollable() const noexcept { return m_isScrollable; }
    /// 31 when scrollable, else 25.
    int32_t cellCount() const noexcept { return m_isScrollable ? kScrollCellCount : kPlainCellCount; }
    /// The id of cell `index` (CAreaGraph::kNoCell for a scroll cell of an
    /// area that cannot scroll).
    int32_t cellId(int32_t index) const noexcept { return m_cellIds[index]; }
    /// The address of cell `index`'s value (null for a scroll cell of an
    /// area that cannot scroll).
    float* cellValue(int32_t index) const noexcept { return m_cellValues[index]; }
    /// The value of cell `index`; a cell the area does not have reads 0.
    float value(int32_t index) const noexcept { return m_cellValues[index] != nullptr ? *m_cellValues[index] : 0.0f; }

    // --- Fields --------------------------------------------------------------

    int32_t alignmentH() const noexcept { return m_alignmentH; }
    int32_t alignmentV() const noexcept { return m_alignmentV; }
    int32_t inlineAlignmentH() const noexcept { return m_inlineAlignmentH; }
    int32_t inlineAlignmentV() const noexcept { return m_inlineAlignmentV; }
    bool isCompactWidthAuto() const noexcept { return m_isCompactWidthAuto; }
    bool isCompactHeightAuto() const noexcept { return m_isCompactHeightAuto; }
    bool isInlineVertical() const noexcept { return m_isInlineVertical; }
    bool isNewInlineRow() const noexcept { return m_isNewInlineRow; }
    bool isInScroller() const noexcept { return m_isInScroller; }
    bool isForcedReport() const noexcept { return m_isForcedReport; }
    void setForcedReport(bool forced) noexcept { m_isForcedReport = forced; }
    bool isUpdatePending() const noexcept { return m_isUpdatePending; }
    bool isVisible() const noexcept { return m_isVisible; }
    bool isVisibleInTree() const noexcept { return m_isVisibleInTree; }
    CViewArea* matchArea() const noexcept { return m_matchArea; }
    double minRatioX() const noexcept { return m_minRatioX; }
    double minRatioY() const noexcept { return m_minRatioY; }
    int32_t placement() const noexcept { return m_placement; }
    int32_t widthMode() const noexcept { return m_widthMode; }
    int32_t heightMode() const noexcept { return m_heightMode; }
    float spreadBottom() const noexcept { return m_spreadBottom; }
    float spreadLeft() const noexcept { return m_spreadLeft; }
    float spreadRight() const noexcept { return m_spreadRight; }
    float spreadTop() const noexcept { return m_spreadTop; }
    const CAreaRect& totalRect() const noexcept { return m_totalRect; }
    const CAreaRect& clipRect() const noexcept { return m_clipRect; }
    int32_t unclipLevel() const noexcept { return m_unclipLevel; }
    int32_t inlineRowCount() const noexcept { return m_inlineRows.count(); }
    const InlineRow& inlineRow(int32_t i) const noexcept { return m_inlineRows[i]; }
    const CAreaFormula& contentX() const noexcept { return m_contentX; }
    const CAreaFormula& contentY() const noexcept { return m_contentY; }
    const CAreaFormula& contentWidth() const noexcept { return m_contentWidth; }
    const CAreaFormula& contentHeight() const noexcept { return m_contentHeight; }

private:
    friend struct CViewAreaTestAccess;

    // Parts of the placement passes. setSlotFormulas: slot = the content box
    // as it stands, reference = refWidth × refHeight.
    void setSlotFormulas(const int32_t* id, const CAreaFormula& refWidth, const CAreaFormula& refHeight);
    /// What a docked child at placement p leaves of the content box.
    void shrinkContentPastDocked(int32_t p, const int32_t* id, const CAreaFormula& outerWidth,
                                 const CAreaFormula& outerHeight);
    /// A docked child's x and y in its slot (see placeDockedChildren).
    void placeDockedInSlot(const CViewArea& child, const CAreaFormula& outerWidth, const CAreaFormula& outerHeight);
    /// Slot and reference of an overlay, match or scroller child.
    void setOverlaySlot(const int32_t* id, int32_t p);

    /// The cells and fields of one axis: the vertical members of the size
    /// setters are the horizontal ones with every cell swapped for its
    /// counterpart.
    struct Axis {
        int32_t size;
        int32_t minSize;
        int32_t maxSize;
        int32_t compactSize;
        int32_t refSize;
        int32_t outerBorderLow;  // left or top
        int32_t outerBorderHigh; // right or bottom
        int32_t innerBorderLow;
        int32_t innerBorderHigh;
        int32_t scrollerSize;
        int32_t CViewArea::*mode;
        bool CViewArea::*isCompactAuto;
    };
    static const Axis kHorizontal;
    static const Axis kVertical;

    void setSize(const Axis& axis, double pixels);
    void setSizeRatio(const Axis& axis, double ratio);
    void setSizeBalanced(const Axis& axis);
    void setSizeCompact(const Axis& axis);
    void setSizeFullCompact(const Axis& axis);
    void setMinSizeBalanced(const Axis& axis);
    void setMinSizeCompact(const Axis& axis);
    void setBoundRatio(int32_t cell, const Axis& axis, double ratio);
    void setCompactSize(const Axis& axis, double pixels);
    /// Sets a constant on a scroll cell of a scrollable area.
    void setScrollCell(int32_t index, double value);
    /// Sets one spread and queues the area.
    void setSpread(float CViewArea::*spread, double pixels);
    /// Takes `matcher` out of the areas that match this one.
    void dropMatcher(CViewArea* matcher) noexcept;

    /// Installs `formula` in cell `index` of the area.
    void installFormula(int32_t index, const CAreaFormula& formula);
    /// Makes cell `index` of the area a constant.
    void setCellConstant(int32_t index, double value);

    /// Recomputes a child's effective visibility after its parent's changed.
    void setVisibleInTree();
    /// Makes `root` the root of this area and of its subtree.
    void adoptRoot(CViewArea* root) noexcept;
    /// Frees the cells of the inline rows and empties the rows.
    void freeInlineRows();
    /// Cuts the children into inline rows (buildInlineRow per row).
    void cutInlineRows();
    /// The compact size of one axis.
    void buildCompactSize(bool vertical);
    /// One level of the ancestor walks: clips `rect` by `parent` as seen
    /// from its child `area`.
    static void clipByParent(const CViewArea* area, const CViewArea* parent, CAreaRect& rect);
    /// The walks' common start: window overlay, no parent, pending parent
    /// (updated, `restart` set). True when the walk ends here.
    static bool startWalk(CViewArea* area, CAreaRect& rect, bool& restart, int32_t line, CError& error);

    int32_t m_alignmentH;
    int32_t m_alignmentV;
    CArray<CViewArea*, 4> m_children;
    CAreaFormula m_contentX;
    CAreaFormula m_contentY;
    CAreaFormula m_contentWidth;
    CAreaFormula m_contentHeight;
    CAreaGraph* m_graph;
    CAreaRect m_clipRect;
    bool m_isScrollable;
    int32_t m_inlineAlignmentH;
    int32_t m_inlineAlignmentV;
    CArray<InlineRow, 1> m_inlineRows;
    bool m_isCompactWidthAuto;
    bool m_isCompactHeightAuto;
    bool m_isInlineVertical;
    bool m_isNewInlineRow;
    bool m_isInScroller;
    bool m_isForcedReport;
    bool m_isUpdatePending;
    bool m_isVisible;
    bool m_isVisibleInTree;
    CViewArea* m_matchArea;
    /// The areas whose matchArea is this one (cleared when this one goes).
    CArray<CViewArea*, 1> m_matchedBy;
    double m_minRatioX;
    double m_minRatioY;
    CViewAreaUpdateHandler* m_handler;
    CViewArea* m_parent;
    int32_t m_placement;
    CViewArea* m_root;
    int32_t m_widthMode;
    int32_t m_heightMode;
    float m_spreadBottom;
    float m_spreadLeft;
    float m_spreadRight;
    float m_spreadTop;
    CAreaRect m_totalRect;
    int32_t m_unclipLevel;
    int32_t m_cellIds[kScrollCellCount];
    float* m_cellValues[kScrollCellCount];
};

} // namespace brm
