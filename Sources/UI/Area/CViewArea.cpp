/*
 * Holds one node of a layout tree and turns its size, border, scroll and placement settings into
 * constants and postfix formulas in the cells of a graph shared by the whole tree. The setters
 * compute no layout: they write a cell or a member and, where needed, put the area or its parent
 * on one of the graph's lists for later work. Size formulas read the cells of the bounds, borders
 * and reference size, so those may be set in any order. The root creates the graph, each area
 * holds a reference to it, and the destructor cuts all links to the area before it gives its cells
 * and reference back.
 */
#include "UI/Area/CViewArea.h"

#include "Core/Application/Application.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"
#include "UI/Area/CViewAreaCodes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace brm {

namespace {

using Codes = CAreaFormulaCodes;

/// The value when it is finite and a float can hold it, else the fallback:
/// setters are reached by timed morphs and code as well as by documents,
/// and no NaN or infinity may enter a cell.
double finiteOr(double value, double fallback) {
    // The float limit matters because spreads are stored as floats: 1e300 is a finite double, yet
    // casting it to float would be undefined, so it yields the fallback.
    return std::isfinite(value) && std::fabs(value) <= double(FLT_MAX) ? value : fallback;
}

/// A ratio limited to 0..1 (1.0 when it is not a finite number).
double unitRatio(double ratio) {
    // This must come before the comparisons: NaN fails both of them and would pass through
    // unchanged. Either infinity also gives 1.0, while 1.5 gives 1.0 and -0.2 gives 0.0.
    ratio = finiteOr(ratio, 1.0);
    return ratio < 0.0 ? 0.0 : ratio > 1.0 ? 1.0 : ratio;
}

/// max(0, v) of a pixel value (0 when it is not a finite number).
double nonNegativePixels(double value) { return std::max(0.0, finiteOr(value, 0.0)); }

} // namespace

// Lets one setter body serve both directions: it names cells by index and the two members by
// pointer, which are reached as this->*axis.mode.
const CViewArea::Axis CViewArea::kHorizontal = {
    .size = kWidth,
    .minSize = kMinWidth,
    .maxSize = kMaxWidth,
    .compactSize = kCompactWidth,
    .refSize = kRefWidth,
    .outerBorderLow = kOuterBorderLeft,
    .outerBorderHigh = kOuterBorderRight,
    .innerBorderLow = kInnerBorderLeft,
    .innerBorderHigh = kInnerBorderRight,
    .scrollerSize = kScrollerWidth,
    .mode = &CViewArea::m_widthMode,
    .isCompactAuto = &CViewArea::m_isCompactWidthAuto,
};

// Must mirror kHorizontal entry by entry; one horizontal index left in here would make heights
// follow a width without any error.
const CViewArea::Axis CViewArea::kVertical = {
    .size = kHeight,
    .minSize = kMinHeight,
    .maxSize = kMaxHeight,
    .compactSize = kCompactHeight,
    .refSize = kRefHeight,
    .outerBorderLow = kOuterBorderTop,
    .outerBorderHigh = kOuterBorderBottom,
    .innerBorderLow = kInnerBorderTop,
    .innerBorderHigh = kInnerBorderBottom,
    .scrollerSize = kScrollerHeight,
    .mode = &CViewArea::m_heightMode,
    .isCompactAuto = &CViewArea::m_isCompactHeightAuto,
};

// The member initialisers describe a lone root (m_root is the area itself); the branch for a
// parent then overwrites what a child shares with its tree.
CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool isScrollable)
    : m_alignmentH(0), m_alignmentV(0), m_graph(nullptr), m_clipRect{}, m_isScrollable(isScrollable),
      m_inlineAlignmentH(0), m_inlineAlignmentV(0), m_isCompactWidthAuto(true), m_isCompactHeightAuto(true),
      m_isInlineVertical(false), m_isNewInlineRow(false), m_isInScroller(false), m_isForcedReport(false),
      m_isUpdatePending(false), m_isVisible(true), m_isVisibleInTree(true), m_matchArea(nullptr), m_minRatioX(0.0001),
      m_minRatioY(0.0001), m_handler(handler), m_parent(parent), m_placement(kPlacementNone), m_root(this),
      m_widthMode(kSizeNone), m_heightMode(kSizeNone), m_spreadBottom(0.0f), m_spreadLeft(0.0f), m_spreadRight(0.0f),
      m_spreadTop(0.0f), m_totalRect{}, m_unclipLevel(0) {
    // 1. and 2. Start a tree, or join the parent's.
    if (parent == nullptr) {
        // Stays for as long as the area has no parent, since setPlacement returns early without
        // one.
        m_placement = kPlacementFull;
        m_graph = new CAreaGraph;
    } else {
        // The child uses its parent's graph, because its formulas name cells of the parent and
        // cell ids are resolved by one graph.
        m_root = parent->m_root;
        m_graph = parent->m_graph;
        parent->m_children.add(this);
        // The parent has one more child to place, so it is the parent, not the new area, that is
        // queued.
        m_graph->addToArrangeList(parent);
        m_isInScroller = parent->m_isInScroller;
        m_isVisibleInTree = parent->m_isVisibleInTree;
    }
    // Taken by root and child alike, and matched by releaseAreaRef in the destructor.
    m_graph->addAreaRef();

    // 3. The cells, in index order; the scroll cells exist only when the
    //    area can scroll.
    for (int32_t i = 0; i < kScrollCellCount; ++i) {
        // Covers the scroll cells too, so their ids read kNoCell in an area that cannot scroll and
        // gets no such cells below.
        m_cellIds[i] = CAreaGraph::kNoCell;
        m_cellValues[i] = nullptr;
    }
    const int32_t n = cellCount();
    for (int32_t i = 0; i < n; ++i)
        m_cellIds[i] = m_graph->allocCell(this, &m_cellValues[i]);

    // 4. Constants; each moves a value, so the area lands on the
    //    pending-update list.
    m_graph->setConstant(m_cellIds[kMaxWidth], kDefaultMaxSize);
    m_graph->setConstant(m_cellIds[kMaxHeight], kDefaultMaxSize);
    if (m_isScrollable) {
        // With the initial minimum of 0.0001 this gives 1.0, meaning that the content is exactly
        // as large as the area less its scroller.
        m_graph->setConstant(m_cellIds[kRatioX], std::max(m_minRatioX, 1.0));
        m_graph->setConstant(m_cellIds[kRatioY], std::max(m_minRatioY, 1.0));
    }
}

// The order matters: lists and links that lead here are cut first, then the cells are freed, and
// the graph reference goes last because all earlier steps work through m_graph.
CViewArea::~CViewArea() {
    // 1. Out of every list of the graph.
    m_graph->removeFromLists(this);

    // 2. Out of the parent's children; the parent arranges them again.
    if (m_parent != nullptr) {
        CArray<CViewArea*, 4>& siblings = m_parent->m_children;
        const int32_t count = siblings.count();
        // Closes the gap and keeps the order of the other children. With 4 children and this one
        // at index 1, 4 - 1 - 1 = 2 pointers move down. The constructor adds an area once, so the
        // search ends at the first match.
        for (int32_t i = 0; i < count; ++i) {
            if (siblings[i] == this) {
                std::memmove(siblings.data() + i, siblings.data() + i + 1, size_t(count - i - 1) * sizeof(CViewArea*));
                siblings.setCount(count - 1);
                break;
            }
        }
        m_graph->addToArrangeList(m_parent);
    }

    // Areas that match this one lose their match, and this one leaves the
    // area it matches.
    for (CViewArea* matcher : m_matchedBy)
        matcher->m_matchArea = nullptr;
    // The loop above clears the links directly, as calling dropMatcher would shift the list while
    // it is being walked.
    m_matchedBy.setCount(0);
    // An area that matched itself was already unlinked by that loop, so this test is then false.
    if (m_matchArea != nullptr)
        m_matchArea->dropMatcher(this);
    m_matchArea = nullptr;

    // Children still here (their views outlive this one): they lose their
    // parent and each becomes the root of its own subtree, so nothing of
    // theirs points at this area any more.
    for (CViewArea* child : m_children) {
        // The child keeps using the shared graph, which its own reference holds alive after this
        // area is gone.
        child->m_parent = nullptr;
        child->adoptRoot(child);
    }
    m_children.setCount(0);

    // 3. and 4. The cells of the inline rows, then the area's own.
    freeInlineRows();
    // The same count as in the constructor, so just the cells allocated there are freed.
    const int32_t n = cellCount();
    for (int32_t i = 0; i < n; ++i)
        m_graph->freeCell(m_cellIds[i]);

    // 5. The last area of the tree (the root, when children go first) takes
    //    the graph with it.
    m_graph->releaseAreaRef();
    m_graph = nullptr;
    // 6. The rows, content formulas and children release their storage as
    //    members.
}

// Each row owns two cells. Emptying the list afterwards keeps a second call from freeing them
// again.
void CViewArea::freeInlineRows() {
    for (const InlineRow& row : m_inlineRows) {
        m_graph->freeCell(row.mainCell);
        m_graph->freeCell(row.crossCell);
    }
    m_inlineRows.setCount(0);
}

// Walks the whole subtree but changes only m_root; the graph pointers stay as they are.
void CViewArea::adoptRoot(CViewArea* root) noexcept {
    m_root = root;
    for (CViewArea* child : m_children)
        child->adoptRoot(root);
}

// Keeps two flags apart: m_isVisible is the area's own setting, m_isVisibleInTree is that setting
// combined with those of all its ancestors.
void CViewArea::setVisible(bool visible) {
    if (m_parent == nullptr)
        return; // the root is always visible
    // Stored before the early return, so a setting made under a hidden parent is not lost:
    // setVisible(true) there changes nothing now, but takes effect through setVisibleInTree once
    // the parent is shown.
    m_isVisible = visible;
    const bool inTree = m_parent->m_isVisibleInTree && visible;
    if (inTree == m_isVisibleInTree)
        return;
    // Must be written before the loop, because each child reads its parent's flag.
    m_isVisibleInTree = inTree;
    for (CViewArea* child : m_children)
        child->setVisibleInTree();
    m_graph->addToArrangeList(m_parent);
}

// Called from loops over m_children, so m_parent is set here and its flag is already up to date.
void CViewArea::setVisibleInTree() {
    const bool inTree = m_parent->m_isVisibleInTree ? m_isVisible : false;
    // The walk can stop here: the flags further down depend on this one, and it did not change.
    if (inTree == m_isVisibleInTree)
        return;
    m_isVisibleInTree = inTree;
    for (CViewArea* child : m_children)
        child->setVisibleInTree();
    m_graph->addToArrangeList(m_parent);
}

void CViewArea::queueUpdate(CAreaGraph* graph, CViewArea* area) {
    if (graph != nullptr)
        graph->addToPendingUpdateList(area);
}

void CViewArea::queueRelayout(CAreaGraph* graph, CViewArea* area) {
    if (graph != nullptr)
        graph->addToRelayoutList(area);
}

// --- Size setters ---------------------------------------------------------------------

void CViewArea::installFormula(int32_t index, const CAreaFormula& formula) {
    // The index is a position in m_cellIds, not a cell id; this is where one becomes the other.
    m_graph->setFormula(m_cellIds[index], formula);
}

void CViewArea::setCellConstant(int32_t index, double value) { m_graph->setConstant(m_cellIds[index], value); }

void CViewArea::setSize(const Axis& axis, double value) {
    // Under this placement the call is dropped, not remembered: neither the formula nor the mode
    // changes. The other size setters do the same.
    if (m_placement == kPlacementMatch)
        return;
    // round(clamp(max(0, v), min, max)): the value stays a constant of the
    // formula, so a later minimum or maximum clamps it again.
    CAreaFormula f;
    // Operands come first, then the operation that takes them; clamp takes value, minimum and
    // maximum. A value of -20 with bounds 10 and 100 gives max(0, -20) = 0, then 10.
    Codes(*m_graph, f)
        .constant(0.0)
        .constant(finiteOr(value, 0.0))
        .op(kCodeMax)
        .cell(m_cellIds[axis.minSize])
        .cell(m_cellIds[axis.maxSize])
        .op(kCodeClamp)
        .op(kCodeRound);
    installFormula(axis.size, f);
    this->*axis.mode = kSizePixels;
}

void CViewArea::setSizeRatio(const Axis& axis, double ratio) {
    if (m_placement == kPlacementMatch)
        return;
    // clamp(ref * r - outerLow - outerHigh, min, max), not rounded.
    CAreaFormula f;
    // With a reference of 400, ratio 0.5 and outer borders of 10 and 10 the size is 200 - 20 =
    // 180, or 150 when the maximum is 150.
    Codes(*m_graph, f)
        .cell(m_cellIds[axis.refSize])
        .constant(unitRatio(ratio))
        .op(kCodeMultiply)
        .cell(m_cellIds[axis.outerBorderLow])
        .op(kCodeSubtract)
        .cell(m_cellIds[axis.outerBorderHigh])
        .op(kCodeSubtract)
        .cell(m_cellIds[axis.minSize])
        .cell(m_cellIds[axis.maxSize])
        .op(kCodeClamp);
    installFormula(axis.size, f);
    this->*axis.mode = kSizeRatio;
}

void CViewArea::setSizeBalanced(const Axis& axis) {
    if (m_placement == kPlacementMatch)
        return;
    CAreaFormula f;
    Codes c(*m_graph, f);
    // The count is read from the parent's cell, not copied as a number. A reference of 300 with 3
    // arranged children and outer borders of 5 and 5 gives 100 - 10 = 90.
    if (m_parent != nullptr) {
        // gdiv(ref, parent's arrangedCount, ref): an even share, or the whole
        // reference while the parent counts no arranged child.
        c.cell(m_cellIds[axis.refSize])
            .cell(m_parent->m_cellIds[kArrangedCount])
            .cell(m_cellIds[axis.refSize])
            .op(kCodeGuardedDivide)
            .cell(m_cellIds[axis.outerBorderLow])
            .op(kCodeSubtract)
            .cell(m_cellIds[axis.outerBorderHigh])
            .op(kCodeSubtract);
    } else {
        // Supplies the value that clamp expects as its first operand; a root thus ends up at its
        // minimum.
        c.constant(0.0);
    }
    c.cell(m_cellIds[axis.minSize]).cell(m_cellIds[axis.maxSize]).op(kCodeClamp).op(kCodeRound);
    installFormula(axis.size, f);
    this->*axis.mode = kSizeBalanced;
}

void CViewArea::setSizeCompact(const Axis& axis) {
    if (m_placement == kPlacementMatch)
        return;
    CAreaFormula f;
    Codes c(*m_graph, f);
    // Content plus inner borders plus scroller: 120 + 4 + 4 + 12 = 140, before the bounds apply.
    c.cell(m_cellIds[axis.compactSize])
        .cell(m_cellIds[axis.innerBorderLow])
        .op(kCodeAdd)
        .cell(m_cellIds[axis.innerBorderHigh])
        .op(kCodeAdd);
    // The test is required, as the scroller cell exists only in a scrollable area.
    if (m_isScrollable)
        c.cell(m_cellIds[axis.scrollerSize]).op(kCodeAdd);
    c.cell(m_cellIds[axis.minSize]).cell(m_cellIds[axis.maxSize]).op(kCodeClamp).op(kCodeRound);
    installFormula(axis.size, f);
    this->*axis.mode = kSizeCompact;
}

void CViewArea::setSizeFullCompact(const Axis& axis) {
    if (m_placement == kPlacementMatch)
        return;
    CAreaFormula f;
    // The larger of the parent's content size and the room left in the reference. For a content
    // size of 500, a reference of 400 and outer borders of 10 and 10 this is max(500, 380) = 500.
    Codes c(*m_graph, f);
    // A root area has no parent whose content could need more: 0.
    if (m_parent != nullptr)
        c.cell(m_parent->m_cellIds[axis.compactSize]);
    else
        c.constant(0.0);
    // The borders reduce only the reference, because both subtractions come before the max.
    c.cell(m_cellIds[axis.refSize])
        .cell(m_cellIds[axis.outerBorderLow])
        .op(kCodeSubtract)
        .cell(m_cellIds[axis.outerBorderHigh])
        .op(kCodeSubtract)
        .op(kCodeMax);
    if (m_isScrollable)
        c.cell(m_cellIds[axis.scrollerSize]).op(kCodeAdd);
    c.cell(m_cellIds[axis.minSize]).cell(m_cellIds[axis.maxSize]).op(kCodeClamp).op(kCodeRound);
    installFormula(axis.size, f);
    this->*axis.mode = kSizeFullCompact;
}

void CViewArea::setMinSizeBalanced(const Axis& axis) {
    // Without a parent the formula stays empty and evaluates to 0.
    CAreaFormula f;
    // The same share as in setSizeBalanced, but neither clamped nor rounded: the formula that
    // reads this minimum does both. Mode and placement play no part.
    if (m_parent != nullptr) {
        Codes(*m_graph, f)
            .cell(m_cellIds[axis.refSize])
            .cell(m_parent->m_cellIds[kArrangedCount])
            .cell(m_cellIds[axis.refSize])
            .op(kCodeGuardedDivide)
            .cell(m_cellIds[axis.outerBorderLow])
            .op(kCodeSubtract)
            .cell(m_cellIds[axis.outerBorderHigh])
            .op(kCodeSubtract);
    }
    installFormula(axis.minSize, f);
}

// Keeps a size of another mode from falling below the content: with content 120 and inner borders
// of 4 and 4 the minimum is 128, so setWidth(100) gives 128 if the maximum allows it.
void CViewArea::setMinSizeCompact(const Axis& axis) {
    CAreaFormula f;
    Codes c(*m_graph, f);
    c.cell(m_cellIds[axis.compactSize])
        .cell(m_cellIds[axis.innerBorderLow])
        .op(kCodeAdd)
        .cell(m_cellIds[axis.innerBorderHigh])
        .op(kCodeAdd);
    if (m_isScrollable)
        c.cell(m_cellIds[axis.scrollerSize]).op(kCodeAdd);
    installFormula(axis.minSize, f);
}

// Serves minimum and maximum alike; the cell must belong to the same axis, whose reference and
// borders are used. A reference of 800 at ratio 0.25 with outer borders of 10 and 10 gives 180.
void CViewArea::setBoundRatio(int32_t cell, const Axis& axis, double ratio) {
    CAreaFormula f;
    Codes(*m_graph, f)
        .cell(m_cellIds[axis.refSize])
        .constant(unitRatio(ratio))
        .op(kCodeMultiply)
        .cell(m_cellIds[axis.outerBorderLow])
        .op(kCodeSubtract)
        .cell(m_cellIds[axis.outerBorderHigh])
        .op(kCodeSubtract);
    installFormula(cell, f);
}

void CViewArea::setCompactSize(const Axis& axis, double value) {
    // Only this axis is affected: a width set by hand leaves the compact height flag alone.
    this->*axis.isCompactAuto = false; // for good
    setCellConstant(axis.compactSize, nonNegativePixels(value));
}

void CViewArea::setWidth(double pixels) { setSize(kHorizontal, pixels); }
void CViewArea::setHeight(double pixels) { setSize(kVertical, pixels); }
void CViewArea::setWidthRatio(double ratio) { setSizeRatio(kHorizontal, ratio); }
void CViewArea::setHeightRatio(double ratio) { setSizeRatio(kVertical, ratio); }
void CViewArea::setWidthBalanced() { setSizeBalanced(kHorizontal); }
void CViewArea::setHeightBalanced() { setSizeBalanced(kVertical); }
void CViewArea::setWidthCompact() { setSizeCompact(kHorizontal); }
void CViewArea::setHeightCompact() { setSizeCompact(kVertical); }
void CViewArea::setWidthFullCompact() { setSizeFullCompact(kHorizontal); }
void CViewArea::setHeightFullCompact() { setSizeFullCompact(kVertical); }
// The bounds, unlike the sizes, are also accepted under the match placement.
void CViewArea::setMinWidth(double value) { setCellConstant(kMinWidth, nonNegativePixels(value)); }
void CViewArea::setMinHeight(double value) { setCellConstant(kMinHeight, nonNegativePixels(value)); }
void CViewArea::setMinWidthRatio(double ratio) { setBoundRatio(kMinWidth, kHorizontal, ratio); }
void CViewArea::setMinHeightRatio(double ratio) { setBoundRatio(kMinHeight, kVertical, ratio); }
void CViewArea::setMinWidthBalanced() { setMinSizeBalanced(kHorizontal); }
void CViewArea::setMinHeightBalanced() { setMinSizeBalanced(kVertical); }
void CViewArea::setMinWidthCompact() { setMinSizeCompact(kHorizontal); }
void CViewArea::setMinHeightCompact() { setMinSizeCompact(kVertical); }
// A value that is not finite becomes 0 here, so infinity does not mean "no limit".
void CViewArea::setMaxWidth(double value) { setCellConstant(kMaxWidth, nonNegativePixels(value)); }
void CViewArea::setMaxHeight(double value) { setCellConstant(kMaxHeight, nonNegativePixels(value)); }
void CViewArea::setMaxWidthRatio(double ratio) { setBoundRatio(kMaxWidth, kHorizontal, ratio); }
void CViewArea::setMaxHeightRatio(double ratio) { setBoundRatio(kMaxHeight, kVertical, ratio); }
void CViewArea::setCompactWidth(double value) { setCompactSize(kHorizontal, value); }
void CViewArea::setCompactHeight(double value) { setCompactSize(kVertical, value); }

// --- Borders, alignment and inline flow ----------------------------------------------

void CViewArea::setInnerBorderLeft(double value) { setCellConstant(kInnerBorderLeft, finiteOr(value, 0.0)); }
void CViewArea::setInnerBorderTop(double value) { setCellConstant(kInnerBorderTop, finiteOr(value, 0.0)); }
void CViewArea::setInnerBorderRight(double value) { setCellConstant(kInnerBorderRight, finiteOr(value, 0.0)); }
void CViewArea::setInnerBorderBottom(double value) { setCellConstant(kInnerBorderBottom, finiteOr(value, 0.0)); }
// Negative borders are kept. As the ratio size subtracts them, outer borders of -5 and -5 make the
// area 10 pixels larger.
void CViewArea::setOuterBorderLeft(double value) { setCellConstant(kOuterBorderLeft, finiteOr(value, 0.0)); }
void CViewArea::setOuterBorderTop(double value) { setCellConstant(kOuterBorderTop, finiteOr(value, 0.0)); }
void CViewArea::setOuterBorderRight(double value) { setCellConstant(kOuterBorderRight, finiteOr(value, 0.0)); }
void CViewArea::setOuterBorderBottom(double value) { setCellConstant(kOuterBorderBottom, finiteOr(value, 0.0)); }

// Alignment concerns the area's place in its parent, so the parent is queued; a root only stores
// it.
void CViewArea::setAlignmentH(int32_t alignment) {
    if (alignment == m_alignmentH)
        return;
    m_alignmentH = alignment;
    if (m_parent != nullptr)
        m_graph->addToArrangeList(m_parent);
}

void CViewArea::setAlignmentV(int32_t alignment) {
    if (alignment == m_alignmentV)
        return;
    m_alignmentV = alignment;
    if (m_parent != nullptr)
        m_graph->addToArrangeList(m_parent);
}

// The inline settings guide how this area arranges its own children, so the area itself is queued,
// here even when the value is unchanged.
void CViewArea::setInlineAlignmentH(int32_t alignment) {
    m_inlineAlignmentH = alignment;
    m_graph->addToArrangeList(this);
}

void CViewArea::setInlineAlignmentV(int32_t alignment) {
    m_inlineAlignmentV = alignment;
    m_graph->addToArrangeList(this);
}

void CViewArea::setInlineVertical(bool vertical) {
    m_isInlineVertical = vertical;
    m_graph->addToArrangeList(this);
}

// Stored on the child but used in its parent's flow, hence the parent is queued.
void CViewArea::setNewInlineRow(bool newRow) {
    m_isNewInlineRow = newRow;
    if (m_parent != nullptr)
        m_graph->addToArrangeList(m_parent);
}

// --- Placement, scrolling, spreads and unclip level --------------------------------

void CViewArea::setPlacement(int32_t code) {
    if (m_parent == nullptr)
        return; // the root stays full
    m_placement = code;
    // The range test relies on the scroller codes being consecutive from kPlacementScrollerH to
    // kPlacementScrollerP.
    if (code >= kPlacementScrollerH && code <= kPlacementScrollerP) {
        m_isInScroller = true; // for good, even when the placement degrades
        // A scroller needs the scroll cells of its parent, so under any other parent the area
        // falls back to inline placement.
        if (!m_parent->m_isScrollable) {
            // Large enough: 58 fixed characters, at most 11 for a 32-bit number and the terminator
            // make 70.
            char line[80];
            std::snprintf(line, sizeof line, "Invalid placement %d, parent view does not support scrolling", int(code));
            debugLog(CString(line));
            m_placement = kPlacementInline;
        }
    }
    m_graph->addToArrangeList(m_parent);
}

void CViewArea::setMatchArea(CViewArea* area) {
    // An area of another graph is refused and the present match stays; null removes the match.
    if (area != nullptr && area->m_graph != m_graph)
        return;
    // The link has two ends, m_matchArea here and m_matchedBy there, and both must change
    // together. Dropping before adding also keeps one entry when the same area is set twice.
    if (m_matchArea != nullptr)
        m_matchArea->dropMatcher(this);
    m_matchArea = area;
    if (area != nullptr)
        area->m_matchedBy.add(this);
}

// Does nothing when the matcher is absent, and stops at the first hit because setMatchArea keeps a
// matcher in the list once.
void CViewArea::dropMatcher(CViewArea* matcher) noexcept {
    const int32_t n = m_matchedBy.count();
    for (int32_t i = 0; i < n; ++i) {
        if (m_matchedBy[i] == matcher) {
            std::memmove(m_matchedBy.data() + i, m_matchedBy.data() + i + 1, size_t(n - i - 1) * sizeof(CViewArea*));
            m_matchedBy.setCount(n - 1);
            return;
        }
    }
}

void CViewArea::setScrollCell(int32_t index, double value) {
    // Without scrolling there is no cell to write, so the value is dropped.
    if (m_isScrollable)
        setCellConstant(index, value);
}

void CViewArea::setScrollerWidth(double value) { setScrollCell(kScrollerWidth, finiteOr(value, 0.0)); }
void CViewArea::setScrollerHeight(double value) { setScrollCell(kScrollerHeight, finiteOr(value, 0.0)); }
// A fraction of the content size, not pixels: 0.25 over content 360 wide moves it by 90.
void CViewArea::setOffsetX(double value) { setScrollCell(kOffsetX, finiteOr(value, 0.0)); }
void CViewArea::setOffsetY(double value) { setScrollCell(kOffsetY, finiteOr(value, 0.0)); }
// The lower limit is at least 0.0001, so the content formulas, which divide by the ratio, never
// divide by zero.
void CViewArea::setRatioX(double value) { setScrollCell(kRatioX, std::max(m_minRatioX, finiteOr(value, 1.0))); }
void CViewArea::setRatioY(double value) { setScrollCell(kRatioY, std::max(m_minRatioY, finiteOr(value, 1.0))); }

namespace {
/// A minimum ratio: limited to 0..1, then at least 0.0001.
double minimumRatio(double ratio) {
    // A value that is not finite becomes 0 and then 0.0001, which caps the content at 10,000 times
    // the visible size.
    ratio = finiteOr(ratio, 0.0);
    ratio = ratio < 0.0 ? 0.0 : ratio > 1.0 ? 1.0 : ratio;
    return std::max(ratio, 0.0001);
}
} // namespace

// Applies from the next setRatioX on; the ratio already in the cell is left as it is.
void CViewArea::setMinRatioX(double ratio) { m_minRatioX = minimumRatio(ratio); }
void CViewArea::setMinRatioY(double ratio) { m_minRatioY = minimumRatio(ratio); }

// Spreads are plain members, not cells, so no cell changes with them and the area has to be queued
// by hand.
void CViewArea::setSpread(float CViewArea::*spread, double value) {
    this->*spread = float(finiteOr(value, 0.0));
    queueUpdate(m_graph, this);
}

void CViewArea::setSpreadLeft(double value) { setSpread(&CViewArea::m_spreadLeft, value); }
void CViewArea::setSpreadTop(double value) { setSpread(&CViewArea::m_spreadTop, value); }
void CViewArea::setSpreadRight(double value) { setSpread(&CViewArea::m_spreadRight, value); }
void CViewArea::setSpreadBottom(double value) { setSpread(&CViewArea::m_spreadBottom, value); }

void CViewArea::setUnclipLevel(int32_t level) {
    m_unclipLevel = level;
    // The level is not a cell either, so the flag is set along with the queueing.
    m_isForcedReport = true;
    queueUpdate(m_graph, this);
}

// --- Arrangement steps ----------------------------------------------------------------

void CViewArea::buildContentFormulas(bool withInnerBorders) {
    // The builders append codes, so a rebuild has to start from empty formulas.
    m_contentX.clear();
    m_contentY.clear();
    m_contentWidth.clear();
    m_contentHeight.clear();
    Codes x(*m_graph, m_contentX);
    Codes y(*m_graph, m_contentY);
    Codes w(*m_graph, m_contentWidth);
    Codes h(*m_graph, m_contentHeight);
    const int32_t* id = m_cellIds;

    // Each expression in its written order, left operand first.
    if (m_isScrollable) {
        // x - offsetX * (width - scrollerWidth) / ratioX
        x.cell(id[kX])
            .cell(id[kOffsetX])
            .cell(id[kWidth])
            .cell(id[kScrollerWidth])
            .op(kCodeSubtract)
            .op(kCodeMultiply)
            .cell(id[kRatioX])
            .op(kCodeDivide)
            .op(kCodeSubtract);
        // With y 10, offset 0.25, height 200, scroller 20 and ratio 0.5 the content starts at 10 -
        // 0.25 * 180 / 0.5 = -80.
        y.cell(id[kY])
            .cell(id[kOffsetY])
            .cell(id[kHeight])
            .cell(id[kScrollerHeight])
            .op(kCodeSubtract)
            .op(kCodeMultiply)
            .cell(id[kRatioY])
            .op(kCodeDivide)
            .op(kCodeSubtract);
        // (width - scrollerWidth) / ratioX
        w.cell(id[kWidth]).cell(id[kScrollerWidth]).op(kCodeSubtract).cell(id[kRatioX]).op(kCodeDivide);
        // The same numbers give a content height of 180 / 0.5 = 360.
        h.cell(id[kHeight]).cell(id[kScrollerHeight]).op(kCodeSubtract).cell(id[kRatioY]).op(kCodeDivide);
    } else {
        x.cell(id[kX]);
        y.cell(id[kY]);
        w.cell(id[kWidth]);
        h.cell(id[kHeight]);
    }
    // Appended after the division, so the borders keep their pixel size whatever the ratio is.
    // Borders of 5 and 5 turn the start -80 into -75 and the height 360 into 350.
    if (withInnerBorders) {
        x.cell(id[kInnerBorderLeft]).op(kCodeAdd);
        y.cell(id[kInnerBorderTop]).op(kCodeAdd);
        w.cell(id[kInnerBorderLeft]).op(kCodeSubtract).cell(id[kInnerBorderRight]).op(kCodeSubtract);
        h.cell(id[kInnerBorderTop]).op(kCodeSubtract).cell(id[kInnerBorderBottom]).op(kCodeSubtract);
    }
    // The scale is read while building, so a later change of scale shows only after a rebuild.
    // From 0.9 to 1.1 nothing is rounded; outside, only the origin is, not the size.
    const double scale = userInterfaceScale();
    if (scale < 0.9 || scale > 1.1) {
        x.op(kCodeRound);
        y.op(kCodeRound);
    }
}

void CViewArea::resetChildPlacement() {
    // The cells of position, slot and reference size. Width and height are absent on purpose:
    // their formulas come from the size setters and must survive a new arrangement.
    static constexpr int32_t kPlacedCells[] = {kX, kY, kSlotX, kSlotY, kSlotWidth, kSlotHeight, kRefWidth, kRefHeight};
    for (CViewArea* child : m_children) {
        for (int32_t index : kPlacedCells)
            m_graph->dropFormula(child->m_cellIds[index]);
        // Queued explicitly, whatever dropping the formulas does to the values.
        queueUpdate(m_graph, child);
    }
}

} // namespace brm
