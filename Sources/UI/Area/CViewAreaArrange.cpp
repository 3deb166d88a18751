// The arrange step of the layout pass: inline rows, compact sizes and the
// placement passes (docked, inline, overlay, match and scroller children).
// Everything is written as formulas over cells, so later changes of sizes
// and borders move the children without another arrangement.
#include "UI/Area/CViewArea.h"

#include "UI/Area/CViewAreaCodes.h"

namespace brm {

namespace {

using Codes = CAreaFormulaCodes;

// Relies on the order of the placement constants: the docked ones must stay contiguous from
// kPlacementFull to kPlacementRight. The docked pass and the compact sizes both filter with it.
bool isDocked(int32_t placement) {
    return placement >= CViewArea::kPlacementFull && placement <= CViewArea::kPlacementRight;
}

/// The cells of the two axes of an inline flow: main along the rows,
/// cross across them (swapped for a vertical parent).
struct FlowAxes {
    // The slot fields exist for the cross axis only, because a finished row uses up space across
    // the flow and leaves the main axis of the box as it was.
    int32_t mainPos, crossPos;
    int32_t mainSize, crossSize;
    int32_t mainStartBorder, mainEndBorder;
    int32_t crossStartBorder, crossEndBorder;
    int32_t slotCrossPos, slotCrossSize;
};

// Initialized by position, so the entries must follow the field order of FlowAxes. A swapped pair
// would still compile, since the fields are all int32_t.
constexpr FlowAxes kRowAxes = {
    CViewArea::kX,
    CViewArea::kY,
    CViewArea::kWidth,
    CViewArea::kHeight,
    CViewArea::kOuterBorderLeft,
    CViewArea::kOuterBorderRight,
    CViewArea::kOuterBorderTop,
    CViewArea::kOuterBorderBottom,
    CViewArea::kSlotY,
    CViewArea::kSlotHeight,
};

// The same list with x and y exchanged. The row code reads cells through one of these two tables,
// so a change to the flow logic serves both directions.
constexpr FlowAxes kColumnAxes = {
    CViewArea::kY,
    CViewArea::kX,
    CViewArea::kHeight,
    CViewArea::kWidth,
    CViewArea::kOuterBorderTop,
    CViewArea::kOuterBorderBottom,
    CViewArea::kOuterBorderLeft,
    CViewArea::kOuterBorderRight,
    CViewArea::kSlotX,
    CViewArea::kSlotWidth,
};

// Measuring a row and placing it must use this same filter. A child that was counted in only one
// of them would make the row's extent disagree with the positions.
bool isPlacedInline(const CViewArea* child) {
    return child->placement() == CViewArea::kPlacementInline && child->isVisibleInTree();
}

/// A docked child's outer size: its size plus its outer borders.
void buildOuterSize(CAreaGraph& graph, const int32_t* id, CAreaFormula& outerWidth, CAreaFormula& outerHeight) {
    // Codes are in postfix order: operands are pushed first and an operator combines the values
    // before it. A width of 100 with borders 5 and 10 gives 100 5 + 10 +, which is 115.
    Codes(graph, outerWidth)
        .cell(id[CViewArea::kWidth])
        .cell(id[CViewArea::kOuterBorderLeft])
        .op(kCodeAdd)
        .cell(id[CViewArea::kOuterBorderRight])
        .op(kCodeAdd);
    Codes(graph, outerHeight)
        .cell(id[CViewArea::kHeight])
        .cell(id[CViewArea::kOuterBorderTop])
        .op(kCodeAdd)
        .cell(id[CViewArea::kOuterBorderBottom])
        .op(kCodeAdd);
}

/// The start of an inline row: the box's main start, moved by the row's
/// free space (alignment 1) or half of it (0); not moved for a negative
/// alignment.
void buildRowStart(CAreaGraph& graph, CAreaFormula& position, const CAreaFormula& mainStart,
                   const CAreaFormula& mainSize, int32_t mainAlignment, int32_t rowMainCell) {
    // With a start of 10, a box of 300 and a row of 200, the free space is 100: alignment 1 starts
    // the row at 110, alignment 0 at 60, a negative one at 10. The result is not rounded here; the
    // caller rounds each child's position.
    Codes p(graph, position);
    p.formula(mainStart);
    if (mainAlignment >= 0) {
        p.formula(mainSize).cell(rowMainCell).op(kCodeSubtract);
        if (mainAlignment == 0)
            p.op(kCodeHalve);
        p.op(kCodeAdd);
    }
}

/// An inline child's cross position: round(row start + start border [+ the
/// free space across the row, or half of it, by the child's own
/// alignment]).
void buildInlineCrossPosition(CAreaGraph& graph, const FlowAxes& a, const int32_t* id, int32_t rowCrossCell,
                              int32_t ownAlignment, const CAreaFormula& crossStart, CAreaFormula& crossPos) {
    Codes c(graph, crossPos);
    // The sum stays on the stack as the base; the optional free space is worked out on top of it
    // and added at the end.
    c.formula(crossStart).cell(id[a.crossStartBorder]).op(kCodeAdd);
    // Take a row start of 20, a row 50 high and a child 30 high with borders 2 and 4. The free
    // space is 50 - 36 = 14, so alignment 1 gives 20 + 2 + 14 = 36 and the child's end border
    // finishes at 70, the row's end. Alignment 0 gives 29.
    if (ownAlignment >= 0) {
        c.cell(rowCrossCell)
            .cell(id[a.crossSize])
            .cell(id[a.crossStartBorder])
            .op(kCodeAdd)
            .cell(id[a.crossEndBorder])
            .op(kCodeAdd)
            .op(kCodeSubtract);
        if (ownAlignment == 0)
            c.op(kCodeHalve);
        c.op(kCodeAdd);
    }
    c.op(kCodeRound);
}

} // namespace

// --- The arrange step -------------------------------------------------------------

void CViewArea::arrange() {
    // 1. and 2. The rows, from scratch.
    freeInlineRows();
    // Must run before the compact sizes and the inline pass, since both go through m_inlineRows
    // and refer to the rows' cells.
    cutInlineRows();
    // 3. Automatic compact sizes.
    if (m_isCompactWidthAuto)
        buildCompactWidth();
    if (m_isCompactHeightAuto)
        buildCompactHeight();
    // 4. The children that take part in the arrangement.
    int32_t arranged = 0;
    // Counts visible inline and docked children only; overlays, match children and scrollers lie
    // outside this range of placements.
    for (const CViewArea* child : m_children) {
        if (child->m_isVisibleInTree && child->m_placement >= kPlacementInline && child->m_placement <= kPlacementRight)
            ++arranged;
    }
    m_graph->setConstant(m_cellIds[kArrangedCount], double(arranged));
    // 5. The placement passes.
    buildContentFormulas(true);
    resetChildPlacement();
    placeDockedChildren();
    placeInlineChildren();
    buildContentFormulas(false);
    placeOverlayChildren();
}

// Example: inline children A, B (hidden, with a new-row mark) and C. The mark on B stays in
// pending until C, which gives the rows A to A and C to C. Without the mark there is one row from
// A to C, and B is skipped when the row is built.
void CViewArea::cutInlineRows() {
    // A row runs from its first to its last visible inline child; a new-row
    // mark on any inline child (hidden or not) ends the open row at the next
    // visible inline child.
    bool pending = true;
    bool open = false;
    int32_t first = 0;
    int32_t last = 0;
    const int32_t n = m_children.count();
    for (int32_t i = 0; i < n; ++i) {
        const CViewArea* child = m_children[i];
        // A child of another placement neither ends a row nor extends it. It may still lie inside
        // the index range of a row, so users of that range have to filter again.
        if (child->m_placement != kPlacementInline)
            continue;
        if (child->m_isNewInlineRow)
            pending = true;
        if (!child->m_isVisibleInTree)
            continue;
        if (open && !pending) {
            last = i;
            continue;
        }
        // The previous row can be built only now, when its last visible child is known.
        if (open)
            buildInlineRow(first, last);
        first = last = i;
        open = true;
        pending = false;
    }
    // No later child closes the final row, so it is built here. If there is no visible inline
    // child, no row is made at all.
    if (open)
        buildInlineRow(first, last);
}

// --- Docked children ----------------------------------------------------------------

void CViewArea::placeDockedChildren() {
    enum Direction { kNone, kHorizontal, kVertical };
    CAreaFormula refWidth;
    CAreaFormula refHeight;
    // These are copies, because shrinkContentPastDocked clears and rewrites the content formulas
    // for each docked child while the reference box may have to outlive several of them.
    refWidth.assign(m_contentWidth);
    refHeight.assign(m_contentHeight);
    Direction direction = kNone;
    int32_t widthMode = 0;
    int32_t heightMode = 0;

    // Order matters: each docked child takes its strip from what the earlier ones left, so a top
    // child before a left child spans the full width, and the other way round it does not.
    for (CViewArea* child : m_children) {
        const int32_t p = child->m_placement;
        if (!child->m_isVisibleInTree || !isDocked(p))
            continue;
        const int32_t* id = child->m_cellIds;

        // 1. Reference box.
        if (p == kPlacementFull) {
            refWidth.assign(m_contentWidth);
            refHeight.assign(m_contentHeight);
        } else {
            const Direction d = p == kPlacementLeft || p == kPlacementRight ? kHorizontal : kVertical;
            // Neighbours docked along the same axis with equal size modes share one reference box.
            // If two such left children follow each other in a box 400 wide and the first takes
            // 100, the second has a slot of 300 but still a reference width of 400. A change of
            // axis or mode takes the current remainder as the new reference. The initial kNone
            // makes the first such child do so.
            if (d != direction || child->m_widthMode != widthMode || child->m_heightMode != heightMode) {
                refWidth.assign(m_contentWidth);
                refHeight.assign(m_contentHeight);
                direction = d;
                widthMode = child->m_widthMode;
                heightMode = child->m_heightMode;
            }
        }

        // 2. Slot.
        setSlotFormulas(id, refWidth, refHeight);
        // 3. Outer size.
        CAreaFormula outerWidth;
        CAreaFormula outerHeight;
        buildOuterSize(*m_graph, id, outerWidth, outerHeight);
        // 4. What is left for the children after this one.
        shrinkContentPastDocked(p, id, outerWidth, outerHeight);
        // 5. Position in the slot.
        placeDockedInSlot(*child, outerWidth, outerHeight);
    }
}

// Stores the content box as it stands before the child takes its share, so it must run before that
// box is shrunk. The reference sizes are passed separately because they can be larger than the
// slot.
void CViewArea::setSlotFormulas(const int32_t* id, const CAreaFormula& refWidth, const CAreaFormula& refHeight) {
    m_graph->setFormula(id[kSlotX], m_contentX);
    m_graph->setFormula(id[kSlotY], m_contentY);
    m_graph->setFormula(id[kSlotWidth], m_contentWidth);
    m_graph->setFormula(id[kSlotHeight], m_contentHeight);
    m_graph->setFormula(id[kRefWidth], refWidth);
    m_graph->setFormula(id[kRefHeight], refHeight);
}

void CViewArea::shrinkContentPastDocked(int32_t p, const int32_t* id, const CAreaFormula& outerWidth,
                                        const CAreaFormula& outerHeight) {
    // The new box is written in terms of the child's slot cells, not of the old content formulas.
    // This keeps the formulas short however many children are docked, and it requires the slot
    // cells to be set already.
    m_contentX.clear();
    Codes(*m_graph, m_contentX).cell(id[kSlotX]);
    // With a slot at x 0, 400 wide, and an outer width of 100, a left child leaves x 100 and width
    // 300, while a right child leaves x 0 and width 300. A full child takes nothing, so children
    // after it get the same box.
    if (p == kPlacementLeft)
        Codes(*m_graph, m_contentX).formula(outerWidth).op(kCodeAdd);
    m_contentY.clear();
    Codes(*m_graph, m_contentY).cell(id[kSlotY]);
    if (p == kPlacementTop)
        Codes(*m_graph, m_contentY).formula(outerHeight).op(kCodeAdd);
    m_contentWidth.clear();
    Codes(*m_graph, m_contentWidth).cell(id[kSlotWidth]);
    if (p == kPlacementLeft || p == kPlacementRight)
        Codes(*m_graph, m_contentWidth).formula(outerWidth).op(kCodeSubtract);
    m_contentHeight.clear();
    Codes(*m_graph, m_contentHeight).cell(id[kSlotHeight]);
    if (p == kPlacementTop || p == kPlacementBottom)
        Codes(*m_graph, m_contentHeight).formula(outerHeight).op(kCodeSubtract);
}

void CViewArea::placeDockedInSlot(const CViewArea& child, const CAreaFormula& outerWidth,
                                  const CAreaFormula& outerHeight) {
    const int32_t p = child.m_placement;
    const int32_t* id = child.m_cellIds;
    // The docking side decides along its own axis: left never shifts and right shifts by all the
    // free space, whatever the alignment. The child's horizontal alignment counts only for top,
    // bottom and full children.
    const bool dxApplies =
        p == kPlacementRight || (p != kPlacementLeft && p != kPlacementRight && child.m_alignmentH >= 0);
    const bool dyApplies =
        p == kPlacementBottom || (p != kPlacementTop && p != kPlacementBottom && child.m_alignmentV >= 0);
    CAreaFormula x;
    Codes cx(*m_graph, x);
    cx.cell(id[kSlotX]).cell(id[kOuterBorderLeft]).op(kCodeAdd);
    if (dxApplies) {
        cx.cell(id[kSlotWidth]).formula(outerWidth);
        // For a right child the outer width is rounded on its own before the subtraction, besides
        // the rounding of the final sum. Dropping one of the two can move the child when sizes are
        // fractional.
        if (p == kPlacementRight)
            cx.op(kCodeRound);
        cx.op(kCodeSubtract);
        // Centring in a slot of 400 with an outer width of 100 adds (400 - 100) / 2 = 150 to the
        // slot start and left border.
        if (p != kPlacementRight && child.m_alignmentH == 0)
            cx.op(kCodeHalve);
        cx.op(kCodeAdd);
    }
    cx.op(kCodeRound);
    CAreaFormula y;
    // Mirrors the x formula, with bottom in the role of right; keep the two in step.
    Codes cy(*m_graph, y);
    cy.cell(id[kSlotY]).cell(id[kOuterBorderTop]).op(kCodeAdd);
    if (dyApplies) {
        cy.cell(id[kSlotHeight]).formula(outerHeight);
        if (p == kPlacementBottom)
            cy.op(kCodeRound);
        cy.op(kCodeSubtract);
        if (p != kPlacementBottom && child.m_alignmentV == 0)
            cy.op(kCodeHalve);
        cy.op(kCodeAdd);
    }
    cy.op(kCodeRound);
    m_graph->setFormula(id[kX], x);
    m_graph->setFormula(id[kY], y);
}

// --- Inline rows --------------------------------------------------------------------

void CViewArea::buildInlineRow(int32_t first, int32_t last) {
    // Builds two formulas in one pass over the row: the main extent is a running sum, the cross
    // extent a maximum over the children.
    const FlowAxes& a = m_isInlineVertical ? kColumnAxes : kRowAxes;
    CAreaFormula mainExtent;
    CAreaFormula crossExtent;
    Codes main(*m_graph, mainExtent);
    Codes cross(*m_graph, crossExtent);
    // Indexes come from the caller: only those inside the children count.
    if (first < 0)
        first = 0;
    if (last >= m_children.count())
        last = m_children.count() - 1;
    int32_t n = 0;
    for (int32_t i = first; i <= last; ++i) {
        const CViewArea* child = m_children[i];
        if (!isPlacedInline(child))
            continue;
        const int32_t* id = child->m_cellIds;
        main.cell(id[a.mainSize]);
        // The first child has nothing on the stack to add to, so the operator is left out for it.
        // Widths 100 and 50 with borders of 5 on both sides give 110 + 60 = 170.
        if (n > 0)
            main.op(kCodeAdd);
        main.cell(id[a.mainStartBorder]).op(kCodeAdd).cell(id[a.mainEndBorder]).op(kCodeAdd);
        // Each child leaves its cross size on the stack. The count pushed after the loop tells the
        // maximum how many values to take, so n must match the children pushed here.
        cross.cell(id[a.crossSize]).cell(id[a.crossStartBorder]).op(kCodeAdd).cell(id[a.crossEndBorder]).op(kCodeAdd);
        ++n;
    }
    cross.constant(double(n)).op(kCodeMaxOfN);

    InlineRow row{};
    row.firstChild = first;
    row.lastChild = last;
    row.mainCell = m_graph->allocCell(this, &row.mainValue);
    row.crossCell = m_graph->allocCell(this, &row.crossValue);
    m_inlineRows.add(row);
    m_graph->setFormula(row.mainCell, mainExtent);
    m_graph->setFormula(row.crossCell, crossExtent);
}

// Aligns the block of rows as a whole across the flow, whereas buildRowStart aligns a single row
// along it. It changes only the start of the box; the cross size keeps its value.
void CViewArea::buildRowBlockOffset() {
    const int32_t alignment = m_isInlineVertical ? m_inlineAlignmentH : m_inlineAlignmentV;
    if (alignment < 0)
        return;
    CAreaFormula& crossStart = m_isInlineVertical ? m_contentX : m_contentY;
    const CAreaFormula& crossSize = m_isInlineVertical ? m_contentWidth : m_contentHeight;
    CAreaFormula free;
    Codes c(*m_graph, free);
    // With a height of 300 and rows of 100 and 50, the free space is 150: alignment 0 moves the
    // block down by 75, a positive one by 150.
    c.formula(crossSize);
    for (const InlineRow& row : m_inlineRows)
        c.cell(row.crossCell).op(kCodeSubtract);
    if (alignment == 0)
        c.op(kCodeHalve).op(kCodeRound);
    Codes(*m_graph, crossStart).formula(free).op(kCodeAdd);
}

void CViewArea::placeInlineChildren() {
    buildRowBlockOffset();
    const FlowAxes& a = m_isInlineVertical ? kColumnAxes : kRowAxes;
    const int32_t mainAlignment = m_isInlineVertical ? m_inlineAlignmentV : m_inlineAlignmentH;
    // These are references to the content members, not copies, so moving crossStart and crossSize
    // past a row changes the slots that setSlotFormulas gives to the next row.
    CAreaFormula& mainStart = m_isInlineVertical ? m_contentY : m_contentX;
    CAreaFormula& mainSize = m_isInlineVertical ? m_contentHeight : m_contentWidth;
    CAreaFormula& crossStart = m_isInlineVertical ? m_contentX : m_contentY;
    CAreaFormula& crossSize = m_isInlineVertical ? m_contentWidth : m_contentHeight;

    // 2. Every inline child refers to what the docked children left.
    CAreaFormula refWidth;
    CAreaFormula refHeight;
    // Copied before the first row shrinks the box, so children in later rows refer to the same
    // sizes as those in the first.
    refWidth.assign(m_contentWidth);
    refHeight.assign(m_contentHeight);

    const int32_t childCount = m_children.count();
    for (const InlineRow& row : m_inlineRows) {
        // 3.1 The start of the row, moved by its free space.
        CAreaFormula position;
        buildRowStart(*m_graph, position, mainStart, mainSize, mainAlignment, row.mainCell);

        // 3.2 The children of the row.
        const CViewArea* lastPlaced = nullptr;
        const int32_t first = row.firstChild < 0 ? 0 : row.firstChild;
        const int32_t last = row.lastChild >= childCount ? childCount - 1 : row.lastChild;
        for (int32_t i = first; i <= last; ++i) {
            CViewArea* child = m_children[i];
            if (!isPlacedInline(child))
                continue;
            const int32_t* id = child->m_cellIds;
            // The slot is the whole box left for this row and the rows after it, not just the
            // row's own strip.
            setSlotFormulas(id, refWidth, refHeight);

            CAreaFormula mainPos;
            // The rounded result goes into the position cell, and the next child starts from that
            // cell, so neighbours are laid out from the rounded edge.
            Codes(*m_graph, mainPos).formula(position).cell(id[a.mainStartBorder]).op(kCodeAdd).op(kCodeRound);

            const int32_t ownAlignment = m_isInlineVertical ? child->m_alignmentH : child->m_alignmentV;
            CAreaFormula crossPos;
            buildInlineCrossPosition(*m_graph, a, id, row.crossCell, ownAlignment, crossStart, crossPos);

            m_graph->setFormula(id[a.mainPos], mainPos);
            m_graph->setFormula(id[a.crossPos], crossPos);

            // The next child starts past this one's end border.
            position.clear();
            // The position cell already includes the start border, so only the size and end border
            // are added. A child of size 100 with borders of 5 in a row starting at 0 sits at 5,
            // and the next one starts at 110.
            Codes(*m_graph, position)
                .cell(id[a.mainPos])
                .cell(id[a.mainSize])
                .op(kCodeAdd)
                .cell(id[a.mainEndBorder])
                .op(kCodeAdd);
            lastPlaced = child;
        }

        // 3.3 The box moves past the row.
        if (lastPlaced != nullptr) {
            const int32_t* id = lastPlaced->m_cellIds;
            crossStart.clear();
            Codes(*m_graph, crossStart).cell(id[a.slotCrossPos]).cell(row.crossCell).op(kCodeAdd);
            crossSize.clear();
            Codes(*m_graph, crossSize).cell(id[a.slotCrossSize]).cell(row.crossCell).op(kCodeSubtract);
        }
    }
}

// --- Overlay, match and scroller children ---------------------------------------------

void CViewArea::setOverlaySlot(const int32_t* id, int32_t p) {
    if (p == kPlacementOverlay) {
        m_graph->setFormula(id[kSlotX], m_contentX);
        m_graph->setFormula(id[kSlotY], m_contentY);
        m_graph->setFormula(id[kSlotWidth], m_contentWidth);
        m_graph->setFormula(id[kRefWidth], m_contentWidth);
        m_graph->setFormula(id[kSlotHeight], m_contentHeight);
        m_graph->setFormula(id[kRefHeight], m_contentHeight);
        return;
    }
    // Window overlays and match children take the box of the root area, scrollers that of this
    // area. Both are the plain area cells, without the content formulas.
    const int32_t* box = p == kPlacementWindowOverlay || p == kPlacementMatch ? m_root->m_cellIds : m_cellIds;
    auto setCell = [&](int32_t index, int32_t source) {
        CAreaFormula f;
        Codes(*m_graph, f).cell(source);
        m_graph->setFormula(id[index], f);
    };
    setCell(kSlotX, box[kX]);
    setCell(kSlotY, box[kY]);
    // The slot length along a scroller is left out here, since placeOverlayChildren sets it to the
    // area's length minus the space of the other bar.
    if (p != kPlacementScrollerH) {
        setCell(kSlotWidth, box[kWidth]);
        setCell(kRefWidth, box[kWidth]);
    }
    if (p != kPlacementScrollerV) {
        setCell(kSlotHeight, box[kHeight]);
        setCell(kRefHeight, box[kHeight]);
    }
}

void CViewArea::placeOverlayChildren() {
    const int32_t* self = m_cellIds;
    for (CViewArea* child : m_children) {
        const int32_t p = child->m_placement;
        if (!child->m_isVisibleInTree || p < kPlacementOverlay || p > kPlacementScrollerP)
            continue;
        const int32_t* id = child->m_cellIds;
        auto setCell = [&](int32_t index, int32_t source) {
            CAreaFormula f;
            Codes(*m_graph, f).cell(source);
            m_graph->setFormula(id[index], f);
        };
        // A scroll cell the parent lacks (it cannot scroll) reads as 0.
        auto pushScroll = [&](Codes& c, int32_t index) {
            if (self[index] == CAreaGraph::kNoCell)
                c.constant(0.0);
            else
                c.cell(self[index]);
        };

        // Slot and reference.
        setOverlaySlot(id, p);

        // Position, and the size of a match child.
        CAreaFormula x;
        CAreaFormula y;
        Codes cx(*m_graph, x);
        Codes cy(*m_graph, y);
        switch (p) {
        case kPlacementOverlay:
        case kPlacementWindowOverlay:
            // Overlays are placed at the slot start plus their border; their alignment is not
            // looked at here.
            cx.cell(id[kSlotX]).cell(id[kOuterBorderLeft]).op(kCodeAdd);
            cy.cell(id[kSlotY]).cell(id[kOuterBorderTop]).op(kCodeAdd);
            break;
        case kPlacementMatch:
            // A match child copies position and size cell by cell, so it follows the other area
            // when that one moves. Without a match area these four cells are not written here.
            if (child->m_matchArea != nullptr) {
                const int32_t* match = child->m_matchArea->m_cellIds;
                setCell(kX, match[kX]);
                setCell(kY, match[kY]);
                setCell(kWidth, match[kWidth]);
                setCell(kHeight, match[kHeight]);
            }
            // Goes to the next child at once: x and y are still empty, and the shared code after
            // the switch would put them over the copied position.
            continue;
        case kPlacementScrollerH: {
            cx.cell(id[kSlotX]);
            // Puts the bar against the lower edge: in an area at y 0 with height 200, a bar 16
            // high gets y 184.
            cy.cell(id[kSlotY]).cell(id[kSlotHeight]).op(kCodeAdd).cell(id[kHeight]).op(kCodeSubtract);
            CAreaFormula w;
            Codes cw(*m_graph, w);
            // An area 300 wide with a scroller width of 16 gives the horizontal bar a slot of 284,
            // which keeps it out of the corner.
            cw.cell(self[kWidth]);
            pushScroll(cw, kScrollerWidth);
            cw.op(kCodeSubtract);
            m_graph->setFormula(id[kSlotWidth], w);
            m_graph->setFormula(id[kRefWidth], w);
            break;
        }
        case kPlacementScrollerV: {
            cx.cell(id[kSlotX]).cell(id[kSlotWidth]).op(kCodeAdd).cell(id[kWidth]).op(kCodeSubtract);
            cy.cell(id[kSlotY]);
            CAreaFormula h;
            Codes ch(*m_graph, h);
            ch.cell(self[kHeight]);
            pushScroll(ch, kScrollerHeight);
            ch.op(kCodeSubtract);
            m_graph->setFormula(id[kSlotHeight], h);
            m_graph->setFormula(id[kRefHeight], h);
            break;
        }
        default: // scroller-p: the corner patch
            cx.cell(id[kSlotX]).cell(id[kSlotWidth]).op(kCodeAdd).cell(id[kWidth]).op(kCodeSubtract);
            cy.cell(id[kSlotY]).cell(id[kSlotHeight]).op(kCodeAdd).cell(id[kHeight]).op(kCodeSubtract);
            break;
        }
        m_graph->setFormula(id[kX], x);
        m_graph->setFormula(id[kY], y);
    }
}

// --- Compact sizes --------------------------------------------------------------------

bool CViewArea::buildInlineMainExtent(CAreaFormula& formula) {
    formula.clear();
    formula.setCapacity(CAreaFormula::kInlineCodes);
    Codes c(*m_graph, formula);
    if (m_inlineRows.count() == 0) {
        c.constant(0.0);
        return false;
    }
    for (const InlineRow& row : m_inlineRows)
        c.cell(row.mainCell);
    // Rows run side by side along this axis, so the longest one counts: extents of 170 and 220
    // give 220.
    c.constant(double(m_inlineRows.count())).op(kCodeMaxOfN);
    return true;
}

bool CViewArea::buildInlineCrossExtent(CAreaFormula& formula) {
    formula.clear();
    formula.setCapacity(CAreaFormula::kInlineCodes);
    Codes c(*m_graph, formula);
    if (m_inlineRows.count() == 0) {
        c.constant(0.0);
        return false;
    }
    bool second = false;
    for (const InlineRow& row : m_inlineRows) {
        c.cell(row.crossCell);
        // Rows stack on this axis, so their cross sizes are summed; the first has nothing before
        // it to add to.
        if (second)
            c.op(kCodeAdd);
        second = true;
    }
    return true;
}

void CViewArea::buildCompactWidth() { buildCompactSize(false); }
void CViewArea::buildCompactHeight() { buildCompactSize(true); }

void CViewArea::buildCompactSize(bool vertical) {
    const Axis& axis = vertical ? kVertical : kHorizontal;
    // 1. No children at all: the constant 0.
    if (m_children.count() == 0) {
        m_graph->setConstant(m_cellIds[axis.compactSize], 0.0);
        return;
    }
    // 2. The block of inline rows: across the rows when they stack along
    //    this axis, the longest row when they run along it.
    CAreaFormula f;
    // For a horizontal flow the height is the sum of the rows and the width the longest row; for a
    // vertical flow it is the reverse.
    const bool rowsStackAlongAxis = vertical != m_isInlineVertical;
    const bool hasRows = rowsStackAlongAxis ? buildInlineCrossExtent(f) : buildInlineMainExtent(f);

    // 3. Without rows the last visible docked child fills the rest.
    const CViewArea* filler = nullptr;
    // Example for the height without rows: a top child of 30 and then a left child of 50. The left
    // one is the filler, so the stack is 30 + 50 = 80. With a row of 40 there is no filler: the
    // stack is 40 + 30 = 70 and the left child is only a side value of 50.
    if (!hasRows) {
        for (const CViewArea* child : m_children) {
            if (child->m_isVisibleInTree && isDocked(child->m_placement))
                filler = child;
        }
    }

    const int32_t stackLow = vertical ? kPlacementTop : kPlacementLeft;
    const int32_t stackHigh = vertical ? kPlacementBottom : kPlacementRight;
    const int32_t sideLow = vertical ? kPlacementLeft : kPlacementTop;
    const int32_t sideHigh = vertical ? kPlacementRight : kPlacementBottom;
    // Appends to the formula that already holds the row block, so that value becomes the start of
    // the stack total.
    Codes c(*m_graph, f);
    auto term = [&](const CViewArea* child) {
        const int32_t* id = child->m_cellIds;
        // For this mode the compact size plus the inner borders stands in for the size cell, so
        // the parent's compact size does not refer to that child's actual size.
        if (child->*axis.mode == kSizeFullCompact)
            c.cell(id[axis.compactSize])
                .cell(id[axis.innerBorderLow])
                .op(kCodeAdd)
                .cell(id[axis.innerBorderHigh])
                .op(kCodeAdd);
        else
            c.cell(id[axis.size]);
    };
    // Adds to the value on top of the stack, so a term must have been pushed before it: the
    // running total in step 4, the child's own value in step 5.
    auto borders = [&](const CViewArea* child) {
        const int32_t* id = child->m_cellIds;
        c.cell(id[axis.outerBorderLow]).op(kCodeAdd).cell(id[axis.outerBorderHigh]).op(kCodeAdd);
    };

    // 4. The stack.
    for (const CViewArea* child : m_children) {
        const int32_t p = child->m_placement;
        if (!child->m_isVisibleInTree)
            continue;
        if (p == kPlacementFull || p == stackLow || p == stackHigh || child == filler) {
            term(child);
            c.op(kCodeAdd);
            borders(child);
        }
    }
    // 5. The side values.
    int32_t sides = 0;
    for (const CViewArea* child : m_children) {
        const int32_t p = child->m_placement;
        const int32_t mode = child->*axis.mode;
        // Children docked at the sides lie next to the stack, so they compete with it instead of
        // adding to it. Balanced and ratio sizes are left out of this comparison, though such a
        // child still counts in the stack.
        if (!child->m_isVisibleInTree || (p != sideLow && p != sideHigh) || mode == kSizeBalanced || mode == kSizeRatio)
            continue;
        // There is no add between the term and the stack total: each side value stays separate for
        // the final maximum.
        term(child);
        borders(child);
        ++sides;
    }
    // 6. and 7. The largest of them.
    c.constant(double(1 + sides)).op(kCodeMaxOfN);
    m_graph->setFormula(m_cellIds[axis.compactSize], f);
}

} // namespace brm
