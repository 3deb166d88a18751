// The arrange step of view areas: docked, inline, overlay, match and
// scroller children, inline rows and the automatic compact sizes. Every
// number is worked out by hand from the placement rules.
#include "UI/Area/CViewArea.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "UI/Area/CAreaGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace c_view_area_placement_test {
using namespace brm;
using test::AreaTree;

namespace {

using A = CViewArea;

// Copies a formula's raw code words, so that tests can compare their exact order and not just the
// value. A missing formula gives an empty list, the same as an empty one.
std::vector<uint16_t> codes(const CAreaFormula* f) {
    return f == nullptr ? std::vector<uint16_t>{} : std::vector<uint16_t>(f->codes(), f->codes() + f->count());
}

struct Pos {
    float x, y, width, height;
};

Pos pos(const CViewArea& a) { return {a.value(A::kX), a.value(A::kY), a.value(A::kWidth), a.value(A::kHeight)}; }

void expectPos(const CViewArea& a, double x, double y, double width, double height) {
    const Pos p = pos(a);
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
    EXPECT_NEAR(p.width, width, 1e-4);
    EXPECT_NEAR(p.height, height, 1e-4);
}

// The slot is the space offered to a child; its position within that space, after outer borders
// and alignment, is checked by expectPos(). Testing both tells a wrong strip from a wrong
// alignment.
void expectSlot(const CViewArea& a, double x, double y, double width, double height) {
    EXPECT_NEAR(a.value(A::kSlotX), x, 1e-4);
    EXPECT_NEAR(a.value(A::kSlotY), y, 1e-4);
    EXPECT_NEAR(a.value(A::kSlotWidth), width, 1e-4);
    EXPECT_NEAR(a.value(A::kSlotHeight), height, 1e-4);
}

/// A root at (10, 20) of 200 x 100.
class ArrangeTest : public ::testing::Test {
protected:
    // Must stay the first member: root and g are initialised from it.
    AreaTree tree;
    CViewArea& root = tree.root();
    CAreaGraph* g = tree.graph();

    void SetUp() override { tree.box(root, 10, 20, 200, 100); }
    CViewArea& add(int32_t placement, CViewArea* parent = nullptr) {
        return tree.add(parent != nullptr ? *parent : root, placement);
    }
};

// --- Docked children -------------------------------------------------------------------------

TEST_F(ArrangeTest, FullChildrenFillTheContentBoxAndOverlap) {
    // A full child takes no strip, so both get the whole content box: x = 10 + 3, y = 20 + 4,
    // width = 200 - 3 - 5 = 192, height = 100 - 4 - 6 = 90.
    CViewArea& a = add(A::kPlacementFull);
    CViewArea& b = add(A::kPlacementFull);
    for (CViewArea* c : {&a, &b}) {
        c->setWidthRatio(1.0);
        c->setHeightRatio(1.0);
    }
    root.setInnerBorderLeft(3);
    root.setInnerBorderTop(4);
    root.setInnerBorderRight(5);
    root.setInnerBorderBottom(6);
    root.arrange();
    for (CViewArea* c : {&a, &b}) {
        expectSlot(*c, 13, 24, 192, 90);
        expectPos(*c, 13, 24, 192, 90);
        EXPECT_EQ(c->value(A::kRefWidth), 192.0f);
    }
    // Formulas: the root growing moves and grows both at once.
    root.setWidth(300);
    expectPos(b, 13, 24, 292, 90);
}

// Three equal ratios must give equal widths. Each takes 0.33 of the same 200, which is 66, and
// they start at 10, 76 and 142. If each read what the one before had left, the second would be
// only 0.33 * 134 wide. The fourth has another width mode and sees the remaining 200 - 198 = 2.
TEST_F(ArrangeTest, LeftChildrenOfOneSizeModeShareTheirReferenceWidth) {
    CViewArea* left[3];
    for (CViewArea*& c : left) {
        c = &add(A::kPlacementLeft);
        c->setWidthRatio(0.33);
        c->setHeightRatio(1.0);
    }
    CViewArea& fourth = add(A::kPlacementLeft);
    fourth.setWidth(1); // another width mode: a reference box of its own
    fourth.setHeightRatio(1.0);
    root.arrange();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(left[i]->value(A::kRefWidth), 200, 1e-4);
        expectPos(*left[i], 10 + 66 * i, 20, 66, 100);
    }
    EXPECT_NEAR(fourth.value(A::kRefWidth), 2, 1e-3);
    expectSlot(fourth, 208, 20, 2, 100);
    expectPos(fourth, 208, 20, 1, 100);
}

// Without the full child in between, b would share a's reference width of 200 and be 50 wide. The
// full child takes no strip itself but moves the reference box on to the remaining 150, so b
// becomes 0.25 * 150 = 37.5 wide.
TEST_F(ArrangeTest, AFullChildRefreshesTheReferenceBoxButNotTheRememberedModes) {
    CViewArea& a = add(A::kPlacementLeft);
    a.setWidthRatio(0.25);
    CViewArea& full = add(A::kPlacementFull);
    full.setWidth(10);
    CViewArea& b = add(A::kPlacementLeft);
    b.setWidthRatio(0.25);
    root.arrange();
    EXPECT_EQ(a.value(A::kWidth), 50.0f);
    // b has a's direction and modes: it keeps the box the full child saw
    // (200 - 50), not a's.
    EXPECT_EQ(b.value(A::kRefWidth), 150.0f);
    EXPECT_EQ(b.value(A::kWidth), 37.5f);
}

// The outer height is 2 + 20 + 3 = 25, so the next slot starts at 20 + 25 = 45 and keeps 75. The
// top child's own slot is still the full height, since its strip is cut only for those after it.
TEST_F(ArrangeTest, ATopChildTakesItsOuterHeightFromTheNextSlot) {
    CViewArea& top = add(A::kPlacementTop);
    top.setWidth(50);
    top.setHeight(20);
    top.setOuterBorderTop(2);
    top.setOuterBorderBottom(3);
    top.setAlignmentH(-1);
    CViewArea& next = add(A::kPlacementFull);
    root.arrange();
    expectSlot(top, 10, 20, 200, 100);
    expectPos(top, 10, 22, 50, 20); // top child: no dy
    expectSlot(next, 10, 45, 200, 75);
    // The strip follows the top child's height.
    top.setHeight(30);
    expectSlot(next, 10, 55, 200, 65);
}

// Along its docking direction a child ignores its alignment, and across it the alignment picks
// start, middle or end. The widths are odd or fractional on purpose, so that the halving and
// rounding show.
TEST_F(ArrangeTest, DockedPositionsInTheirSlots) {
    struct Case {
        const char* name;
        int32_t placement;
        int32_t alignH, alignV;
        double width, outerRight;
        double x, y;
    };
    // Root slot (0, 0, 200, 100) except where moved below; children 101 wide
    // and 30 high unless stated.
    const Case cases[] = {
        // round(0 + 99 / 2) = round(49.5) = 50
        {"centred top", A::kPlacementTop, 0, 0, 101, 0, 50, 0},
        {"right-aligned top", A::kPlacementTop, 1, 0, 101, 0, 99, 0},
        {"left-aligned top", A::kPlacementTop, -1, 0, 101, 0, 0, 0},
        // A left child ignores its horizontal alignment; vertically centred:
        // round((100 - 30) / 2) = 35.
        {"left", A::kPlacementLeft, 1, 0, 101, 0, 0, 35},
        {"left at the bottom", A::kPlacementLeft, 1, 1, 101, 0, 0, 70},
        // A right child's outer width 30.5 is rounded to 31: x = 200 - 31.
        {"right", A::kPlacementRight, -1, -1, 30, 0.5, 169, 0},
        // A bottom child: y = 100 - 30 whatever its alignment.
        {"bottom", A::kPlacementBottom, -1, -1, 101, 0, 0, 70},
    };
    // Moved to the origin so that the expected positions are the bare offsets within the slot.
    tree.box(root, 0, 0, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CViewArea& child = add(c.placement);
        child.setWidth(c.width);
        child.setHeight(30);
        child.setOuterBorderRight(c.outerRight);
        child.setAlignmentH(c.alignH);
        child.setAlignmentV(c.alignV);
        root.arrange();
        EXPECT_EQ(child.value(A::kX), float(c.x));
        EXPECT_EQ(child.value(A::kY), float(c.y));
        child.setVisible(false); // out of the way of the next case
    }
}

// In plain form x = round(slotX + left + (slotWidth - round(width + left + right))). With slot
// width 200, width 30 and a right border of 0.5, the inner round turns 30.5 into 31 and x is 169.
// The order of the codes is checked as well, because another order can round differently in
// floats.
TEST_F(ArrangeTest, TheRightChildsPositionIsWrittenInItsCodeOrder) {
    CViewArea& right = add(A::kPlacementRight);
    root.arrange();
    auto id = [&](int32_t cell) { return uint16_t(right.cellId(cell)); };
    const std::vector<uint16_t> x = {
        kCodePushCell,
        id(A::kSlotX),
        kCodePushCell,
        id(A::kOuterBorderLeft),
        kCodeAdd,
        kCodePushCell,
        id(A::kSlotWidth),
        kCodePushCell,
        id(A::kWidth),
        kCodePushCell,
        id(A::kOuterBorderLeft),
        kCodeAdd,
        kCodePushCell,
        id(A::kOuterBorderRight),
        kCodeAdd,
        kCodeRound,
        kCodeSubtract,
        kCodeAdd,
        kCodeRound,
    };
    EXPECT_EQ(codes(g->formula(right.cellId(A::kX))), x);
    // A centred full child's y: the same with a halving and no inner round.
    CViewArea& full = add(A::kPlacementFull);
    root.arrange();
    auto fid = [&](int32_t cell) { return uint16_t(full.cellId(cell)); };
    // In plain form y = round(slotY + top + (slotHeight - (height + top + bottom)) / 2). The outer
    // height is not rounded here, only the final sum.
    const std::vector<uint16_t> y = {
        kCodePushCell,
        fid(A::kSlotY),
        kCodePushCell,
        fid(A::kOuterBorderTop),
        kCodeAdd,
        kCodePushCell,
        fid(A::kSlotHeight),
        kCodePushCell,
        fid(A::kHeight),
        kCodePushCell,
        fid(A::kOuterBorderTop),
        kCodeAdd,
        kCodePushCell,
        fid(A::kOuterBorderBottom),
        kCodeAdd,
        kCodeSubtract,
        kCodeHalve,
        kCodeAdd,
        kCodeRound,
    };
    EXPECT_EQ(codes(g->formula(full.cellId(A::kY))), y);
}

TEST_F(ArrangeTest, HiddenAndOtherPlacementsTakeNoStrip) {
    CViewArea& hidden = add(A::kPlacementLeft);
    hidden.setWidth(50);
    hidden.setVisible(false);
    CViewArea& left = add(A::kPlacementLeft);
    left.setWidth(30);
    CViewArea& inl = add(A::kPlacementInline);
    CViewArea& overlay = add(A::kPlacementOverlay);
    CViewArea& none = add(A::kPlacementNone);
    // A marker value: any placement would replace it, while the reset keeps values and only
    // empties formulas. A 7 at the end therefore means that the docking step left the child alone.
    for (CViewArea* c : {&hidden, &inl, &overlay, &none})
        tree.set(*c, A::kX, 7);
    // The first steps of arranging are called one by one, in the order they depend on: content
    // formulas, then the reset, then docking, which narrows the content box. A full arrange()
    // would go on to place the inline and overlay children and hide what is tested here.
    root.buildContentFormulas(true);
    root.resetChildPlacement();
    root.placeDockedChildren();
    expectSlot(left, 10, 20, 200, 100);
    EXPECT_EQ(left.value(A::kX), 10.0f);
    for (CViewArea* c : {&hidden, &inl, &overlay, &none}) {
        EXPECT_EQ(c->value(A::kX), 7.0f);
        EXPECT_EQ(g->formula(c->cellId(A::kX))->count(), 0u);
        EXPECT_EQ(g->formula(c->cellId(A::kSlotX))->count(), 0u);
    }
    // What is left for the inline children: right of the visible left child.
    CAreaFormula f;
    f.assign(root.contentX());
    const int32_t probe = g->allocCell(nullptr, nullptr);
    g->setFormula(probe, f);
    EXPECT_EQ(g->value(probe), 40.0f);
    g->freeCell(probe);
}

// --- Inline rows ---------------------------------------------------------------------------------

/// A root at (10, 20) of 100 x 100 and inline children.
class InlineRowTest : public ArrangeTest {
protected:
    // Replaces the base set-up, so the root is 100 wide here and not 200.
    void SetUp() override { tree.box(root, 10, 20, 100, 100); }
    CViewArea& inlineChild(double width, double height, double outerLR = 0, CViewArea* parent = nullptr) {
        CViewArea& c = add(A::kPlacementInline, parent);
        c.setWidth(width);
        c.setHeight(height);
        c.setOuterBorderLeft(outerLR);
        c.setOuterBorderRight(outerLR);
        return c;
    }
    // First and last are child indices, both included. The range can contain hidden children that
    // take no place in the row.
    std::vector<std::pair<int, int>> rows(const CViewArea& a) const {
        std::vector<std::pair<int, int>> out;
        for (int32_t i = 0; i < a.inlineRowCount(); ++i)
            out.emplace_back(a.inlineRow(i).firstChild, a.inlineRow(i).lastChild);
        return out;
    }
};

// The main extent is the sum of the outer widths, 12 + 22 + 32 = 66, and the cross extent is the
// tallest child, 15. The row is centred along and across the box, and each child is then centred
// in the row's 15.
TEST_F(InlineRowTest, ARowsExtentsAndItsCentredChildren) {
    CViewArea& a = inlineChild(10, 5, 1);
    CViewArea& b = inlineChild(20, 15, 1);
    CViewArea& c = inlineChild(30, 10, 1);
    root.arrange();
    ASSERT_EQ(root.inlineRowCount(), 1);
    EXPECT_EQ(*root.inlineRow(0).mainValue, 66.0f);
    EXPECT_EQ(*root.inlineRow(0).crossValue, 15.0f);
    EXPECT_EQ(g->owner(root.inlineRow(0).mainCell), &root);
    // Row start 10 + 34 / 2 = 27; block start 20 + round(85 / 2) = 63.
    expectPos(a, 28, 68, 10, 5);  // y: 63 + (15 - 5) / 2
    expectPos(b, 40, 63, 20, 15); // x: 28 + 10 + 1 + 1
    expectPos(c, 62, 66, 30, 10); // y: round(63 + 2.5)
    // The block offset moves the top of the box, not its height.
    expectSlot(b, 10, 63, 100, 100);
    EXPECT_EQ(b.value(A::kRefHeight), 100.0f);
    // The first child growing moves the others along.
    a.setWidth(14);
    EXPECT_EQ(a.value(A::kX), 26.0f); // 10 + (100 - 70) / 2 + 1
    EXPECT_EQ(c.value(A::kX), 64.0f);
}

// Start alignment on the parent leaves out the centring terms, so x is just content box plus outer
// border. The child's own end alignment adds the whole free height of its row, cross extent minus
// outer height, without halving it.
TEST_F(InlineRowTest, TheFirstChildsPositionIsWrittenInItsCodeOrder) {
    CViewArea& a = inlineChild(10, 5);
    root.setInlineAlignmentH(-1);
    root.setInlineAlignmentV(-1);
    a.setAlignmentV(1);
    root.arrange();
    auto id = [&](int32_t cell) { return uint16_t(a.cellId(cell)); };
    auto rid = [&](int32_t cell) { return uint16_t(root.cellId(cell)); };
    const uint16_t cross = uint16_t(root.inlineRow(0).crossCell);
    // Content box with inner borders, then the child's start border.
    const std::vector<uint16_t> x = {kCodePushCell, rid(A::kX),    kCodePushCell,           rid(A::kInnerBorderLeft),
                                     kCodeAdd,      kCodePushCell, id(A::kOuterBorderLeft), kCodeAdd,
                                     kCodeRound};
    EXPECT_EQ(codes(g->formula(a.cellId(A::kX))), x);
    const std::vector<uint16_t> y = {
        kCodePushCell,
        rid(A::kY),
        kCodePushCell,
        rid(A::kInnerBorderTop),
        kCodeAdd,
        kCodePushCell,
        id(A::kOuterBorderTop),
        kCodeAdd,
        kCodePushCell,
        cross,
        kCodePushCell,
        id(A::kHeight),
        kCodePushCell,
        id(A::kOuterBorderTop),
        kCodeAdd,
        kCodePushCell,
        id(A::kOuterBorderBottom),
        kCodeAdd,
        kCodeSubtract,
        kCodeAdd,
        kCodeRound,
    };
    EXPECT_EQ(codes(g->formula(a.cellId(A::kY))), y);
}

// The free height is halved and rounded once for the whole block: 65 / 2 = 32.5 becomes 33. The
// second row then starts 15 below the first, at 68, and its slot is shorter by the same 15.
TEST_F(InlineRowTest, RowsStackAndTheirBlockIsCentred) {
    CViewArea& a = inlineChild(10, 15);
    CViewArea& b = inlineChild(10, 20);
    b.setNewInlineRow(true);
    root.arrange();
    ASSERT_EQ(root.inlineRowCount(), 2);
    // 20 + round((100 - 15 - 20) / 2) = 20 + 33.
    EXPECT_EQ(a.value(A::kY), 53.0f);
    EXPECT_EQ(b.value(A::kY), 68.0f);
    EXPECT_EQ(b.value(A::kSlotY), 68.0f);
    EXPECT_EQ(b.value(A::kSlotHeight), 100.0f - 15.0f);
    // Aligned to the end: 20 + 65, not halved.
    root.setInlineAlignmentV(1);
    root.arrange();
    EXPECT_EQ(a.value(A::kY), 85.0f);
}

TEST_F(InlineRowTest, AChildsOwnAlignmentAcrossItsRow) {
    root.setInlineAlignmentV(-1);
    // This child fixes the row's cross extent at 15, so each child 5 high that follows has 10 to
    // spare: 0, 5 or 10 by alignment.
    inlineChild(10, 15);
    const int32_t alignments[] = {-1, 0, 1};
    const float offsets[] = {0, 5, 10};
    for (int i = 0; i < 3; ++i) {
        CViewArea& c = inlineChild(10, 5);
        c.setAlignmentV(alignments[i]);
        root.arrange();
        EXPECT_EQ(c.value(A::kY), 20.0f + offsets[i]) << alignments[i];
    }
}

TEST_F(InlineRowTest, RowsAreCutAtNewRowMarksAndHiddenChildrenAreSkipped) {
    CViewArea* c[5];
    for (CViewArea*& child : c)
        child = &inlineChild(10, 10);
    c[2]->setNewInlineRow(true);
    root.arrange();
    EXPECT_EQ(rows(root), (std::vector<std::pair<int, int>>{{0, 1}, {2, 4}}));

    // A hidden child keeps its mark: the row starts at the next visible one.
    c[2]->setVisible(false);
    root.arrange();
    EXPECT_EQ(rows(root), (std::vector<std::pair<int, int>>{{0, 1}, {3, 4}}));

    // A hidden child inside a row takes no place and does not end it.
    c[2]->setNewInlineRow(false);
    root.setInlineAlignmentH(-1);
    root.arrange();
    EXPECT_EQ(rows(root), (std::vector<std::pair<int, int>>{{0, 4}}));
    EXPECT_EQ(*root.inlineRow(0).mainValue, 40.0f);
    EXPECT_EQ(c[3]->value(A::kX), 30.0f);

    // No visible inline child: no row, nothing placed.
    for (CViewArea* child : c)
        child->setVisible(false);
    // A marker again: with no row built, arranging must leave the hidden child's x at 3.
    tree.set(*c[0], A::kX, 3);
    root.arrange();
    EXPECT_EQ(root.inlineRowCount(), 0);
    EXPECT_EQ(c[0]->value(A::kX), 3.0f);
}

// Main and cross extents swap axes: main is 1 + 20 + 40 + 2 = 63 along y and cross is the widest
// child, 30, along x. b follows a's already rounded y: 40 + 20 = 60, not 59.5 rounded by itself.
TEST_F(InlineRowTest, AVerticalParentFlowsInColumns) {
    root.setInlineVertical(true);
    CViewArea& a = inlineChild(10, 20);
    CViewArea& b = inlineChild(30, 40);
    a.setOuterBorderTop(1);
    b.setOuterBorderBottom(2);
    root.arrange();
    ASSERT_EQ(root.inlineRowCount(), 1);
    EXPECT_EQ(*root.inlineRow(0).mainValue, 63.0f);
    EXPECT_EQ(*root.inlineRow(0).crossValue, 30.0f);
    // Column start 20 + (100 - 63) / 2 = 38.5; block x 10 + round(70 / 2).
    EXPECT_EQ(a.value(A::kY), 40.0f); // round(38.5 + 1) = round(39.5)
    EXPECT_EQ(b.value(A::kY), 60.0f); // round(40 + 20)
    EXPECT_EQ(a.value(A::kX), 55.0f); // 45 + (30 - 10) / 2
    EXPECT_EQ(b.value(A::kX), 45.0f);
}

// A long chain of positions, each built on the child before. The heights add up to 400 * 2 = 800,
// the widths run from 1 to 7, and the last child stands 399 * 2 = 798 below the start.
TEST_F(InlineRowTest, AColumnOf400Children) {
    root.setInlineVertical(true);
    root.setInlineAlignmentV(-1);
    root.setInlineAlignmentH(-1);
    std::vector<CViewArea*> column;
    for (int i = 0; i < 400; ++i)
        column.push_back(&inlineChild(1 + i % 7, 2));
    root.arrange();
    ASSERT_EQ(root.inlineRowCount(), 1);
    EXPECT_EQ(*root.inlineRow(0).mainValue, 800.0f);
    EXPECT_EQ(*root.inlineRow(0).crossValue, 7.0f);
    EXPECT_EQ(column[399]->value(A::kY), 20.0f + 798.0f);
    EXPECT_EQ(root.value(A::kCompactHeight), 800.0f);
    EXPECT_EQ(root.value(A::kCompactWidth), 7.0f);
    EXPECT_EQ(root.value(A::kArrangedCount), 400.0f);
}

// --- Overlay, match and scroller children ---------------------------------------------------------

TEST_F(ArrangeTest, AnOverlayCoversTheParentsBoxIncludingItsInnerBorders) {
    root.setInnerBorderLeft(5);
    root.setInnerBorderTop(5);
    root.setInnerBorderRight(5);
    root.setInnerBorderBottom(5);
    CViewArea& overlay = add(A::kPlacementOverlay);
    overlay.setWidthRatio(1.0);
    overlay.setHeightRatio(1.0);
    overlay.setOuterBorderLeft(2);
    overlay.setOuterBorderTop(3);
    root.arrange();
    expectSlot(overlay, 10, 20, 200, 100);
    expectPos(overlay, 12, 23, 198, 97); // a ratio size leaves the outer borders out
}

// The overlay is arranged by its own parent, inner, yet its slot and reference width are those of
// the root two levels further up. Its position is the root's corner plus its outer borders: 10 + 3
// and 20 + 4.
TEST_F(ArrangeTest, AWindowOverlayDeepInTheTreeLiesOnTheRoot) {
    CViewArea& panel = add(A::kPlacementFull);
    CViewArea& inner = add(A::kPlacementFull, &panel);
    CViewArea& overlay = add(A::kPlacementWindowOverlay, &inner);
    overlay.setOuterBorderLeft(3);
    overlay.setOuterBorderTop(4);
    overlay.setWidth(20);
    overlay.setHeight(10);
    for (CViewArea* a : {&root, &panel, &inner})
        a->arrange();
    expectSlot(overlay, 10, 20, 200, 100);
    expectPos(overlay, 13, 24, 20, 10);
    EXPECT_EQ(overlay.value(A::kRefWidth), 200.0f);
}

// Both match children get the parent's box as their slot. Only the one with a matched area takes
// over that area's position and size; the other keeps its x of 7.
TEST_F(ArrangeTest, AMatchChildFollowsTheMatchedArea) {
    CViewArea& panel = add(A::kPlacementFull);
    CViewArea& target = add(A::kPlacementNone, &panel);
    tree.box(target, 30, 40, 50, 60);
    CViewArea& unmatched = add(A::kPlacementMatch, &panel);
    tree.set(unmatched, A::kX, 7);
    CViewArea& matcher = add(A::kPlacementNone, &panel);
    matcher.setMatchArea(&target);
    matcher.setPlacement(A::kPlacementMatch);
    panel.arrange();
    expectSlot(unmatched, 10, 20, 200, 100);
    EXPECT_EQ(unmatched.value(A::kX), 7.0f);
    expectSlot(matcher, 10, 20, 200, 100);
    expectPos(matcher, 30, 40, 50, 60);
    // The matcher reads the target's cells through formulas, so a new width reaches it without
    // another arrange().
    target.setWidth(55);
    EXPECT_EQ(matcher.value(A::kWidth), 55.0f);
    // The matched area goes first: the matcher forgets it and the next
    // arrangement reads nothing freed.
    tree.destroy(&target);
    EXPECT_EQ(matcher.matchArea(), nullptr);
    panel.arrange();
    EXPECT_EQ(CViewArea::update(&root), nullptr);
}

TEST_F(ArrangeTest, ScrollerBarsAndTheCornerPatch) {
    CViewArea& parent = tree.add(root, A::kPlacementFull, "", true);
    // The root is not arranged in this test, so the parent's box is set by hand.
    tree.box(parent, 10, 20, 200, 100);
    parent.setScrollerWidth(12);
    parent.setScrollerHeight(10);
    CViewArea& h = add(A::kPlacementScrollerH, &parent);
    h.setWidthRatio(1.0);
    h.setHeight(10);
    CViewArea& v = add(A::kPlacementScrollerV, &parent);
    v.setWidth(12);
    v.setHeightRatio(1.0);
    CViewArea& corner = add(A::kPlacementScrollerP, &parent);
    corner.setWidth(12);
    corner.setHeight(10);
    // The content box is 200 - 12 = 188 by 100 - 10 = 90. The horizontal bar has that width and
    // lies at y = 20 + 100 - 10 = 110; the vertical bar has that height and lies at x = 10 + 200 -
    // 12 = 198. The corner combines that x and y.
    parent.arrange();
    expectSlot(h, 10, 20, 188, 100);
    expectPos(h, 10, 110, 188, 10);
    expectSlot(v, 10, 20, 200, 90);
    expectPos(v, 198, 20, 12, 90);
    expectPos(corner, 198, 110, 12, 10);
    EXPECT_TRUE(h.isInScroller());
    // The bars follow the scroller sizes without another arrangement.
    parent.setScrollerWidth(20);
    expectPos(h, 10, 110, 180, 10);
}

// --- Compact sizes ---------------------------------------------------------------------------------

TEST_F(ArrangeTest, WithoutChildrenTheCompactSizeIsTheConstantZero) {
    // A value to overwrite: if arranging left the compact height alone, the 5 would still be
    // there.
    tree.set(root, A::kCompactHeight, 5);
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactHeight), 0.0f);
    EXPECT_EQ(g->formula(root.cellId(A::kCompactHeight))->count(), 0u);
}

TEST_F(ArrangeTest, AllChildrenHiddenGiveTheMaximumOfNothing) {
    CViewArea& a = add(A::kPlacementTop);
    a.setHeight(10);
    a.setVisible(false);
    root.arrange();
    // One operand, the constant 0, then the operand count 1, then the maximum. Children that exist
    // but are all hidden thus still give a formula, unlike a parent without children, which gets a
    // plain constant.
    const std::vector<uint16_t> expected = {kCodePushConstant, g->internConstant(0.0f), kCodePushConstant,
                                            g->internConstant(1.0f), kCodeMaxOfN};
    EXPECT_EQ(codes(g->formula(root.cellId(A::kCompactHeight))), expected);
    EXPECT_EQ(root.value(A::kCompactHeight), 0.0f);
    EXPECT_EQ(root.value(A::kArrangedCount), 0.0f);
}

// The stack is the rows (15 + 20), the top child with its borders (1 + 10 + 2) and the full child
// (7), 55 in all. The left child stands beside it, so the larger of 55 and 80 counts. The hidden
// child's 500 and the overlay's 900 must not show up.
TEST_F(ArrangeTest, CompactHeightStacksRowsAndDockedChildrenBesideTheSides) {
    CViewArea& top = add(A::kPlacementTop);
    top.setHeight(10);
    top.setOuterBorderTop(1);
    top.setOuterBorderBottom(2);
    CViewArea& row1 = add(A::kPlacementInline);
    row1.setHeight(15);
    CViewArea& row2 = add(A::kPlacementInline);
    row2.setHeight(20);
    row2.setNewInlineRow(true);
    CViewArea& full = add(A::kPlacementFull);
    full.setHeight(7);
    CViewArea& side = add(A::kPlacementLeft);
    side.setHeight(80);
    CViewArea& hiddenTop = add(A::kPlacementTop);
    hiddenTop.setHeight(500);
    hiddenTop.setVisible(false);
    CViewArea& overlay = add(A::kPlacementOverlay);
    overlay.setHeight(900);
    root.arrange();
    EXPECT_EQ(root.value(A::kArrangedCount), 5.0f);
    // max(15 + 20 + 13 + 7, 80): the left child is no part of the stack
    // (there are rows).
    EXPECT_EQ(root.value(A::kCompactHeight), 80.0f);
    side.setHeight(40);
    EXPECT_EQ(root.value(A::kCompactHeight), 55.0f);
    // A counted child's height moves it at once.
    full.setHeight(17);
    EXPECT_EQ(root.value(A::kCompactHeight), 65.0f);
    // A left child in ratio mode stops counting only at the next
    // arrangement.
    side.setHeightRatio(1.0); // its reference height, 100 - 13
    EXPECT_EQ(root.value(A::kCompactHeight), 87.0f);
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactHeight), 65.0f);
    // Width: the rows' longest main extent, the left/right/full stack.
    row1.setWidth(30);
    row2.setWidth(25);
    full.setWidth(4);
    side.setWidth(6);
    top.setWidth(33);
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactWidth), 40.0f); // max(30 + 4 + 6, 33)
}

// Without rows the left child's outer height of 31 is added below the top child's 10, giving 41.
// Once a row exists the stack is 5 + 10 = 15 and the left child is only compared with it, so 31
// wins.
TEST_F(ArrangeTest, WithoutRowsTheLastDockedChildIsStacked) {
    CViewArea& top = add(A::kPlacementTop);
    top.setHeight(10);
    CViewArea& left = add(A::kPlacementLeft);
    left.setHeight(30);
    left.setOuterBorderBottom(1);
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactHeight), 41.0f); // stacked (and a side of 31)
    // With a row it is only a side value: max(5 + 10, 31).
    CViewArea& inl = add(A::kPlacementInline);
    inl.setHeight(5);
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactHeight), 31.0f);
    // A ratio or balanced left child is no side value.
    for (int mode = 0; mode < 2; ++mode) {
        if (mode == 0)
            left.setHeightRatio(1.0);
        else
            left.setHeightBalanced();
        root.arrange();
        EXPECT_EQ(root.value(A::kCompactHeight), 15.0f) << mode;
    }
}

// In this mode the parent counts 25 + 2 + 3 for the compact height and inner borders, plus the
// outer border of 1, which is 31. The 999 put into the height cell shows that this cell is not
// read.
TEST_F(ArrangeTest, AFullCompactChildAddsItsCompactHeightAndInnerBorders) {
    CViewArea& top = add(A::kPlacementTop);
    top.setCompactHeight(25);
    top.setInnerBorderTop(2);
    top.setInnerBorderBottom(3);
    top.setOuterBorderTop(1);
    top.setHeightFullCompact();
    tree.set(top, A::kHeight, 999); // not read
    root.arrange();
    EXPECT_EQ(root.value(A::kCompactHeight), 31.0f);
}

TEST_F(ArrangeTest, ArrangedCountIgnoresHiddenChildrenAndLaterPlacements) {
    add(A::kPlacementInline);
    add(A::kPlacementRight);
    add(A::kPlacementFull).setVisible(false);
    // Adds one child of each placement from overlay to match, which relies on these constants
    // being consecutive. None of them counts, nor do the hidden full child and the unplaced one,
    // so only the inline and the right child remain.
    for (int32_t p = A::kPlacementOverlay; p <= A::kPlacementMatch; ++p)
        add(p);
    add(A::kPlacementNone);
    root.arrange();
    EXPECT_EQ(root.value(A::kArrangedCount), 2.0f);
}

} // namespace
} // namespace c_view_area_placement_test
