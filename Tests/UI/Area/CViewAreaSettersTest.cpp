// The setters of view areas: sizes on both axes (values read through the
// cells and worked by hand), borders, alignment and inline flow, placement,
// scrolling, spreads and the unclip level, and the lists each one reaches.
#include "UI/Area/CViewArea.h"

#include "../ViewAreaTestSupport.h"
#include "Core/Text/CDebugLog.h"
#include "UI/Area/CAreaGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace c_view_area_setters_test {
using namespace brm;

namespace {

using test::Areas;
using test::drain;
using test::listed;

/// Whether the formula of a cell pushes the given cell id.
bool formulaReads(const CAreaGraph& g, int32_t cell, int32_t input) {
    // Walks the formula as a flat run of codes in which a pushed constant or cell is followed by
    // its operand. A cell without a formula ends the loop at once and gives false.
    const CAreaFormula* f = g.formula(cell);
    for (uint32_t i = 0; f != nullptr && i < f->count(); ++i) {
        // The operand of a constant has to be stepped over, or a constant that happened to equal
        // kCodePushCell would be taken for a code and the scan would lose its place.
        if (f->at(i) == kCodePushConstant) {
            ++i;
        } else if (f->at(i) == kCodePushCell && i + 1 < f->count()) {
            // Moves on to the operand and compares it in 16 bits, so a marker such as kNoCell is
            // searched for in its narrowed form as well. The bound check before it keeps a
            // trailing push from reading past the end.
            if (f->at(++i) == uint16_t(input))
                return true;
        }
    }
    return false;
}

// Non-finite inputs for the setters. What they count as depends on the setter: a pixel size,
// border or offset takes 0, while a ratio given NaN takes 1.0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Sizes, on both axes ---------------------------------------------------------------

/// The setters and cells of one axis (plain function pointers: calls
/// through member-function pointers trip GCC 12's sanitizer checks).
struct AxisSetters {
    // Becomes the suffix of the generated test names, so it may hold only letters, digits and
    // underscores, and must differ between the axes.
    const char* name;
    void (*size)(CViewArea&, double);
    void (*ratio)(CViewArea&, double);
    void (*balanced)(CViewArea&);
    void (*compact)(CViewArea&);
    void (*fullCompact)(CViewArea&);
    void (*minSize)(CViewArea&, double);
    void (*minRatio)(CViewArea&, double);
    void (*minBalanced)(CViewArea&);
    void (*minCompact)(CViewArea&);
    void (*maxSize)(CViewArea&, double);
    void (*maxRatio)(CViewArea&, double);
    void (*compactSize)(CViewArea&, double);
    // Reads back which kind of size was set last (pixels, ratio, balanced, compact, full compact,
    // or none before the first call). Setters of minima and maxima leave it as it is.
    int32_t (*mode)(const CViewArea&);
    bool (*isCompactAuto)(const CViewArea&);
    // Cell indices within an area, not ids in the graph. CViewArea::cellId turns one into the id
    // that the graph's own calls need.
    int32_t sizeCell, minCell, maxCell, compactCell, refCell;
    int32_t outerLow, outerHigh, innerLow, innerHigh, scrollerCell;
};

// Filled by position, so the entries must follow the field order of AxisSetters. Many neighbours
// share a type, and two swapped setters or cells would still compile and test the wrong thing. The
// index in this array is the test parameter.
const AxisSetters kAxes[2] = {
    {"horizontal",
     [](CViewArea& a, double v) { a.setWidth(v); },
     [](CViewArea& a, double v) { a.setWidthRatio(v); },
     [](CViewArea& a) { a.setWidthBalanced(); },
     [](CViewArea& a) { a.setWidthCompact(); },
     [](CViewArea& a) { a.setWidthFullCompact(); },
     [](CViewArea& a, double v) { a.setMinWidth(v); },
     [](CViewArea& a, double v) { a.setMinWidthRatio(v); },
     [](CViewArea& a) { a.setMinWidthBalanced(); },
     [](CViewArea& a) { a.setMinWidthCompact(); },
     [](CViewArea& a, double v) { a.setMaxWidth(v); },
     [](CViewArea& a, double v) { a.setMaxWidthRatio(v); },
     [](CViewArea& a, double v) { a.setCompactWidth(v); },
     [](const CViewArea& a) { return a.widthMode(); },
     [](const CViewArea& a) { return a.isCompactWidthAuto(); },
     CViewArea::kWidth,
     CViewArea::kMinWidth,
     CViewArea::kMaxWidth,
     CViewArea::kCompactWidth,
     CViewArea::kRefWidth,
     CViewArea::kOuterBorderLeft,
     CViewArea::kOuterBorderRight,
     CViewArea::kInnerBorderLeft,
     CViewArea::kInnerBorderRight,
     CViewArea::kScrollerWidth},
    {"vertical",
     [](CViewArea& a, double v) { a.setHeight(v); },
     [](CViewArea& a, double v) { a.setHeightRatio(v); },
     [](CViewArea& a) { a.setHeightBalanced(); },
     [](CViewArea& a) { a.setHeightCompact(); },
     [](CViewArea& a) { a.setHeightFullCompact(); },
     [](CViewArea& a, double v) { a.setMinHeight(v); },
     [](CViewArea& a, double v) { a.setMinHeightRatio(v); },
     [](CViewArea& a) { a.setMinHeightBalanced(); },
     [](CViewArea& a) { a.setMinHeightCompact(); },
     [](CViewArea& a, double v) { a.setMaxHeight(v); },
     [](CViewArea& a, double v) { a.setMaxHeightRatio(v); },
     [](CViewArea& a, double v) { a.setCompactHeight(v); },
     [](const CViewArea& a) { return a.heightMode(); },
     [](const CViewArea& a) { return a.isCompactHeightAuto(); },
     CViewArea::kHeight,
     CViewArea::kMinHeight,
     CViewArea::kMaxHeight,
     CViewArea::kCompactHeight,
     CViewArea::kRefHeight,
     CViewArea::kOuterBorderTop,
     CViewArea::kOuterBorderBottom,
     CViewArea::kInnerBorderTop,
     CViewArea::kInnerBorderBottom,
     CViewArea::kScrollerHeight},
};

/// A root with a plain and a scrollable child. The cells of the other axis
/// hold odd values, so a setter that reads the wrong axis shows.
class SizeSetterTest : public ::testing::TestWithParam<int> {
protected:
    // The parameter picks the axis under test, and 1 minus it gives the opposite one: 0 tests
    // horizontal against vertical, 1 the reverse.
    const AxisSetters& ax = kAxes[GetParam()];
    const AxisSetters& other = kAxes[1 - GetParam()];
    // Declared ahead of its children because members are destroyed in reverse order, so the
    // children go while their parent still exists. The graph pointer below also needs the root to
    // be built first.
    CViewArea root{nullptr, nullptr, false};
    CViewArea child{nullptr, &root, false};
    CViewArea scroller{nullptr, &root, true};
    CAreaGraph* g = root.graph();

    void SetUp() override {
        // With these values a mix-up of axes can't pass by chance: half of the reference would
        // come out as 388.5 from 777 instead of the 50.5 expected from 101.
        for (CViewArea* a : {&root, &child, &scroller}) {
            set(*a, other.refCell, 777.0);
            set(*a, other.compactCell, 333.0);
            set(*a, other.outerLow, 11.0);
            set(*a, other.outerHigh, 13.0);
            set(*a, other.innerLow, 17.0);
            set(*a, other.innerHigh, 19.0);
        }
        set(scroller, other.scrollerCell, 23.0);
        // The writes above queue the areas. Emptying the lists here lets a test blame whatever it
        // finds queued on its own calls.
        drain(g);
    }

    // Writes a constant straight into a cell, which lets a test supply reference sizes, compact
    // sizes and child counts by hand with no layout pass.
    void set(CViewArea& a, int32_t cell, double v) { g->setConstant(a.cellId(cell), v); }
    float size(const CViewArea& a) const { return a.value(ax.sizeCell); }
    /// Outer borders 2 and 3 on the axis.
    void outerBorders(CViewArea& a) {
        set(a, ax.outerLow, 2.0);
        set(a, ax.outerHigh, 3.0);
    }
};

// Runs each TEST_P of the fixture once per entry of kAxes and names the runs after the axis rather
// than by number.
INSTANTIATE_TEST_SUITE_P(BothAxes, SizeSetterTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kAxes[info.param].name); });

TEST_P(SizeSetterTest, PixelsAreRaisedToZeroClampedAndRounded) {
    struct Case {
        double v;
        float expected;
    };
    // Halves round up (12.5 gives 13, 9998.5 gives 9999) and 12345 stops at the default maximum of
    // 9999. The value 1e300 is finite as a double but too large for a float, and it counts as 0
    // like infinity, not as the maximum.
    const Case cases[] = {
        {-5.0, 0.0f},       {12.4, 12.0f}, {12.5, 13.0f}, {-0.4, 0.0f},  {0.5, 1.0f},   {9998.5, 9999.0f},
        {12345.0, 9999.0f}, {kNaN, 0.0f},  {kInf, 0.0f},  {-kInf, 0.0f}, {1e300, 0.0f},
    };
    // One child serves all cases, so each call must also replace what the case before it left
    // behind. The mode is pixels even where the value was unusable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        ax.size(child, c.v);
        EXPECT_EQ(size(child), c.expected);
        EXPECT_EQ(ax.mode(child), CViewArea::kSizePixels);
    }
    // The minimum raises a negative value.
    ax.minSize(child, 7.0);
    // The request of -5 lies below the minimum of 7, so the minimum is what shows.
    ax.size(child, -5.0);
    EXPECT_EQ(size(child), 7.0f);
    // The other axis is untouched.
    EXPECT_EQ(child.value(other.sizeCell), 0.0f);
    // Neither the size nor the mode of the opposite axis may change; its mode still says that no
    // size was ever set.
    EXPECT_EQ(other.mode(child), CViewArea::kSizeNone);
}

TEST_P(SizeSetterTest, LaterMinimaAndMaximaClampThePixelSizeAtOnce) {
    ax.size(child, 120.0);
    EXPECT_EQ(size(child), 120.0f);
    // The bounds are inputs of the size formula and don't overwrite the request. The 120 is
    // therefore kept behind the limit of 80 and shows again once the maximum is raised to 200.
    ax.maxSize(child, 80.0);
    EXPECT_EQ(size(child), 80.0f);
    ax.maxSize(child, 200.0);
    EXPECT_EQ(size(child), 120.0f); // the requested size comes back
    ax.minSize(child, 150.0);
    EXPECT_EQ(size(child), 150.0f);
    // A minimum above the maximum: the maximum wins.
    ax.minSize(child, 300.0);
    // The lower bound is applied first and the upper one last: 120 is raised to 300, then cut to
    // 200.
    EXPECT_EQ(size(child), 200.0f);
    // Negative bounds are raised to 0; non-numbers count as 0.
    ax.minSize(child, -4.0);
    EXPECT_EQ(child.value(ax.minCell), 0.0f);
    // A maximum of 0 leaves no room at all, so the size drops to 0 although 120 is still the
    // request.
    ax.maxSize(child, kNaN);
    EXPECT_EQ(child.value(ax.maxCell), 0.0f);
    EXPECT_EQ(size(child), 0.0f);
    ax.maxSize(child, -3.0);
    EXPECT_EQ(child.value(ax.maxCell), 0.0f);
}

TEST_P(SizeSetterTest, ARatioIsLimitedToOneAndNotRounded) {
    set(child, ax.refCell, 101.0);
    // Half of 101 stays 50.5, whereas a pixel size would be rounded to a whole number.
    ax.ratio(child, 0.5);
    EXPECT_EQ(size(child), 50.5f);
    EXPECT_EQ(ax.mode(child), CViewArea::kSizeRatio);
    ax.ratio(child, 1.5);
    EXPECT_EQ(size(child), 101.0f);
    ax.ratio(child, kNaN); // counts as 1.0
    EXPECT_EQ(size(child), 101.0f);
    // No negative size comes out, since the minimum is still 0 here.
    ax.ratio(child, -0.5);
    EXPECT_EQ(size(child), 0.0f);

    // The outer borders come off; the formula follows the reference.
    outerBorders(child);
    // A quarter of 101 is 25.25, less the outer borders 2 and 3. The next step changes only the
    // reference to 201, and the size must follow to 50.25 - 5 = 45.25 without another call of the
    // setter.
    ax.ratio(child, 0.25);
    EXPECT_EQ(size(child), 101.0f * 0.25f - 5.0f); // 20.25
    set(child, ax.refCell, 201.0);
    EXPECT_EQ(size(child), 45.25f);
    // The maximum limits a ratio size as well: 45.25 is cut to 30.
    ax.maxSize(child, 30.0);
    EXPECT_EQ(size(child), 30.0f);
}

TEST_P(SizeSetterTest, BalancedSharesTheReferenceAmongTheArrangedChildren) {
    outerBorders(child);
    set(child, ax.refCell, 300.0);
    set(root, CViewArea::kArrangedCount, 3.0);
    // The count is read from the parent's cell, so each change of kArrangedCount below moves the
    // child's size with no new call on the child.
    ax.balanced(child);
    EXPECT_EQ(size(child), 95.0f); // 300 / 3 - 2 - 3
    EXPECT_EQ(ax.mode(child), CViewArea::kSizeBalanced);
    set(child, ax.refCell, 301.0); // 95.33 rounds down
    // The division and the borders come before the rounding: 301 / 3 - 5 is 95.33, which gives 95.
    EXPECT_EQ(size(child), 95.0f);
    set(child, ax.refCell, 302.0); // 95.67 rounds up
    EXPECT_EQ(size(child), 96.0f);
    set(root, CViewArea::kArrangedCount, 2.0);
    // Two arranged children share 302: 151 less the borders of 5.
    EXPECT_EQ(size(child), 146.0f);
    // No arranged child: the whole reference.
    set(root, CViewArea::kArrangedCount, 0.0);
    // A count of 0 must not reach the division. The reference of 302 is used undivided, and the
    // borders still come off, which leaves 297.
    EXPECT_EQ(size(child), 297.0f);
    ax.maxSize(child, 100.0);
    EXPECT_EQ(size(child), 100.0f);

    // On the root: its minimum, rounded.
    ax.balanced(root);
    // The root has no parent whose children could share a reference, so its minimum, still 0 here,
    // decides the size. Raising that to 7.5 gives 8 after rounding.
    EXPECT_EQ(size(root), 0.0f);
    ax.minSize(root, 7.5);
    EXPECT_EQ(size(root), 8.0f);
    EXPECT_EQ(ax.mode(root), CViewArea::kSizeBalanced);
}

TEST_P(SizeSetterTest, CompactAddsTheInnerBordersAndOnlyAScrollersBar) {
    // Both children get the same inputs, so any difference in their sizes comes from the scroller
    // cell alone.
    for (CViewArea* a : {&child, &scroller}) {
        set(*a, ax.compactCell, 40.25);
        set(*a, ax.innerLow, 2.0);
        set(*a, ax.innerHigh, 3.0);
        ax.compact(*a);
        EXPECT_EQ(ax.mode(*a), CViewArea::kSizeCompact);
    }
    EXPECT_EQ(size(child), 45.0f); // 45.25 rounded
    set(scroller, ax.scrollerCell, 10.0);
    // 40.25 + 2 + 3 + 10 makes 55.25, rounded to 55. The bar is part of the sum before rounding.
    EXPECT_EQ(size(scroller), 55.0f);
    set(child, ax.innerHigh, 3.25); // 45.5 rounds away from zero
    EXPECT_EQ(size(child), 46.0f);

    // The plain area's formula reads no scroller cell (it has none).
    EXPECT_FALSE(formulaReads(*g, child.cellId(ax.sizeCell), CAreaGraph::kNoCell));
    // Shows that the check above can find an input at all: the scrollable area's formula does push
    // its scroller cell.
    EXPECT_TRUE(formulaReads(*g, scroller.cellId(ax.sizeCell), scroller.cellId(ax.scrollerCell)));
    ax.maxSize(child, 20.0);
    EXPECT_EQ(size(child), 20.0f);
}

TEST_P(SizeSetterTest, FullCompactTakesTheReferenceOrTheParentsCompactSize) {
    outerBorders(child);
    outerBorders(scroller);
    set(child, ax.refCell, 100.0);
    set(scroller, ax.refCell, 100.0);
    set(root, ax.compactCell, 50.0);
    // Sets the size to the larger of two values: the reference less the outer borders, and the
    // parent's compact size, to which a scrollable area adds its bar. Here 100 - 5 = 95 beats 50.
    ax.fullCompact(child);
    ax.fullCompact(scroller);
    EXPECT_EQ(ax.mode(child), CViewArea::kSizeFullCompact);
    EXPECT_EQ(size(child), 95.0f);
    set(scroller, ax.scrollerCell, 8.0);
    // The bar is added after the larger value is chosen: 95 + 8 = 103.
    EXPECT_EQ(size(scroller), 103.0f);
    set(root, ax.compactCell, 120.4);
    // Now the parent's compact size wins, 120.4 against 95. The child's outer borders aren't taken
    // from it, or the result would be 115.
    EXPECT_EQ(size(child), 120.0f);
    EXPECT_EQ(size(scroller), 128.0f); // 128.4 rounded
    EXPECT_FALSE(formulaReads(*g, child.cellId(ax.sizeCell), CAreaGraph::kNoCell));

    // On the root the missing parent's compact size counts as 0.
    set(root, ax.refCell, 60.0);
    ax.fullCompact(root);
    EXPECT_EQ(size(root), 60.0f);
    set(root, ax.refCell, -10.0);
    // With the parent's part at 0, a negative reference can't pull the size below 0.
    EXPECT_EQ(size(root), 0.0f);
}

TEST_P(SizeSetterTest, MinimaAndMaximaAsFormulas) {
    outerBorders(child);
    set(child, ax.refCell, 301.0);

    // 301 * 0.25 - 5 is 70.25. A minimum is left unrounded in its cell; only the size that uses it
    // may be rounded.
    ax.minRatio(child, 0.25);
    EXPECT_EQ(child.value(ax.minCell), 301.0f * 0.25f - 5.0f);
    ax.minRatio(child, 2.0); // limited to 1
    EXPECT_EQ(child.value(ax.minCell), 296.0f);

    // Balanced minimum: neither clamped nor rounded.
    set(root, CViewArea::kArrangedCount, 3.0);
    ax.minBalanced(child);
    // A third has no exact binary form, so this value of about 95.33 is compared with a tolerance,
    // unlike the exact values around it.
    EXPECT_NEAR(child.value(ax.minCell), 301.0L / 3.0L - 5.0L, 1e-4);
    set(root, CViewArea::kArrangedCount, 0.0);
    // As with the balanced size, a count of 0 means the undivided reference: 301 - 5 = 296.
    EXPECT_EQ(child.value(ax.minCell), 296.0f);
    // On the root an empty formula: 0.
    ax.minSize(root, 10.0);
    // The minimum was put at 10 just before, so reading 0 proves that the call replaced it and
    // that a formula without codes evaluates to 0.
    ax.minBalanced(root);
    EXPECT_EQ(root.value(ax.minCell), 0.0f);
    EXPECT_EQ(g->formula(root.cellId(ax.minCell))->count(), 0u);

    // Compact minimum, with the bar on a scrollable area; the size follows.
    for (CViewArea* a : {&child, &scroller}) {
        set(*a, ax.compactCell, 40.0);
        set(*a, ax.innerLow, 2.5);
        set(*a, ax.innerHigh, 3.0);
        // A request of 10 is well below both compact minima, so the sizes checked below come from
        // the minimum and not from the request.
        ax.size(*a, 10.0);
        ax.minCompact(*a);
    }
    set(scroller, ax.scrollerCell, 6.0);
    EXPECT_EQ(child.value(ax.minCell), 45.5f);
    // The minimum keeps its 45.5, while the pixel size built on it is rounded after clamping and
    // reads 46. In the same way the scrollable area has 51.5 in the minimum cell and 52 as its
    // size.
    EXPECT_EQ(size(child), 46.0f);
    EXPECT_EQ(scroller.value(ax.minCell), 51.5f);
    EXPECT_EQ(size(scroller), 52.0f);

    // Ratio maximum; the size follows.
    set(child, ax.refCell, 200.0);
    // Takes the compact minimum away again, so that only the maximum can hold the size below 120.
    ax.minSize(child, 0.0);
    ax.size(child, 120.0);
    // 200 * 0.5 - 5 gives 95, which cuts the request of 120.
    ax.maxRatio(child, 0.5);
    EXPECT_EQ(child.value(ax.maxCell), 95.0f);
    EXPECT_EQ(size(child), 95.0f);
    ax.maxRatio(child, -1.0);
    // A negative ratio counts as 0, yet the borders are still taken off. The bound itself becomes
    // -5, not -205 and not 0.
    EXPECT_EQ(child.value(ax.maxCell), -5.0f);
    EXPECT_EQ(size(child), -5.0f); // clamp lets the maximum win over the minimum
    // None of these changes the mode.
    EXPECT_EQ(ax.mode(child), CViewArea::kSizePixels);
}

TEST_P(SizeSetterTest, AnExplicitCompactSizeEndsTheAutomaticOneForGood) {
    EXPECT_TRUE(ax.isCompactAuto(child));
    set(child, ax.innerLow, 1.0);
    // The compact cell is still 0, so the size is just the inner border of 1. That makes the jump
    // to 31 below the work of the explicit compact size alone.
    ax.compact(child);
    EXPECT_EQ(size(child), 1.0f);
    ax.compactSize(child, 30.0);
    EXPECT_FALSE(ax.isCompactAuto(child));
    // The automatic state is kept per axis: setting one compact size leaves the other axis
    // automatic.
    EXPECT_TRUE(other.isCompactAuto(child));
    EXPECT_EQ(child.value(ax.compactCell), 30.0f);
    EXPECT_EQ(size(child), 31.0f); // at once, without a layout pass
    // A negative value is stored as 0 and still counts as explicit. It is no way back to the
    // automatic size.
    ax.compactSize(child, -8.0);
    EXPECT_EQ(child.value(ax.compactCell), 0.0f);
    EXPECT_FALSE(ax.isCompactAuto(child));
    ax.compactSize(child, kInf);
    EXPECT_EQ(child.value(ax.compactCell), 0.0f);
}

TEST_P(SizeSetterTest, SizeSettersQueueOnlyThroughTheCells) {
    // A size that does not move queues nothing.
    ax.size(child, 0.0);
    // With a reference of 0 and no content, the pixel, ratio and compact formulas all give the 0
    // that was there before. The mode changes with each call, but that alone puts nothing on a
    // list.
    ax.ratio(child, 0.0);
    ax.compact(child);
    EXPECT_EQ(g->pendingUpdateList(), nullptr);
    EXPECT_EQ(g->arrangeList(), nullptr);
    // One that moves queues its area on the pending-update list only.
    ax.size(child, 20.0);
    // The parent isn't listed for arrangement here: a size setter tells the graph only through the
    // cell that moved.
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&child});
    EXPECT_EQ(g->arrangeList(), nullptr);
}

// --- Borders, alignment and inline flow -------------------------------------------------

/// A root with two children; every list empty.
class ArrangementTest : public ::testing::Test {
protected:
    CViewArea root{nullptr, nullptr, false};
    CViewArea child{nullptr, &root, false};
    CViewArea sibling{nullptr, &root, false};
    CAreaGraph* g = root.graph();

    // Building the areas may leave entries on the lists, so they are emptied before a test looks
    // at them.
    void SetUp() override { drain(g); }
};

TEST_F(ArrangementTest, BordersAreStoredAsGivenAndQueueNoArrangement) {
    struct Case {
        void (*set)(CViewArea&, double);
        int32_t cell;
    };
    const Case cases[] = {
        {[](CViewArea& a, double v) { a.setInnerBorderLeft(v); }, CViewArea::kInnerBorderLeft},
        {[](CViewArea& a, double v) { a.setInnerBorderTop(v); }, CViewArea::kInnerBorderTop},
        {[](CViewArea& a, double v) { a.setInnerBorderRight(v); }, CViewArea::kInnerBorderRight},
        {[](CViewArea& a, double v) { a.setInnerBorderBottom(v); }, CViewArea::kInnerBorderBottom},
        {[](CViewArea& a, double v) { a.setOuterBorderLeft(v); }, CViewArea::kOuterBorderLeft},
        {[](CViewArea& a, double v) { a.setOuterBorderTop(v); }, CViewArea::kOuterBorderTop},
        {[](CViewArea& a, double v) { a.setOuterBorderRight(v); }, CViewArea::kOuterBorderRight},
        {[](CViewArea& a, double v) { a.setOuterBorderBottom(v); }, CViewArea::kOuterBorderBottom},
    };
    // The cases share one child. Each ends with NaN, which puts its border back to 0, and the
    // check that the others are 0 depends on this.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        c.set(child, -2.5); // no lower bound
        EXPECT_EQ(child.value(c.cell), -2.5f);
        // A border is a plain constant, so the formula of its cell holds no codes.
        EXPECT_EQ(g->formula(child.cellId(c.cell))->count(), 0u);
        c.set(child, 3.75);
        EXPECT_EQ(child.value(c.cell), 3.75f);
        c.set(child, kNaN);
        EXPECT_EQ(child.value(c.cell), 0.0f);
        // Only this cell moved.
        for (int32_t i = CViewArea::kInnerBorderBottom; i <= CViewArea::kOuterBorderTop; ++i) {
            if (i != c.cell) {
                EXPECT_EQ(child.value(i), 0.0f) << i;
            }
        }
    }
    EXPECT_EQ(g->arrangeList(), nullptr);
    // All those writes to eight cells leave a single entry for the area.
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&child});
}

TEST_F(ArrangementTest, ABorderReachesTheSizesThatReadItAtOnce) {
    g->setConstant(child.cellId(CViewArea::kCompactWidth), 40.0);
    child.setWidthCompact();
    child.setInnerBorderLeft(6.0);
    // The compact width of 40 plus the new border of 6. Nothing runs between the setter and this
    // read.
    EXPECT_EQ(child.value(CViewArea::kWidth), 46.0f);
    child.setInnerBorderRight(-1.0);
    // A negative border makes the sum smaller: 40 + 6 - 1.
    EXPECT_EQ(child.value(CViewArea::kWidth), 45.0f);

    g->setConstant(child.cellId(CViewArea::kRefHeight), 80.0);
    child.setHeightRatio(0.5);
    child.setOuterBorderTop(4.5);
    child.setOuterBorderBottom(-0.5);
    EXPECT_EQ(child.value(CViewArea::kHeight), 36.0f); // 40 - 4.5 + 0.5
    EXPECT_EQ(g->arrangeList(), nullptr);
}

TEST_F(ArrangementTest, AlignmentQueuesTheParentOnlyWhenItChanges) {
    struct Axis {
        void (*set)(CViewArea&, int32_t);
        int32_t (*get)(const CViewArea&);
    };
    const Axis axes[] = {
        {[](CViewArea& a, int32_t v) { a.setAlignmentH(v); }, [](const CViewArea& a) { return a.alignmentH(); }},
        {[](CViewArea& a, int32_t v) { a.setAlignmentV(v); }, [](const CViewArea& a) { return a.alignmentV(); }},
    };
    for (const Axis& axis : axes) {
        // Setting the alignment that is already in force must not cause a new arrangement; the
        // inline flow setters behave differently here.
        axis.set(child, 0); // the current value
        EXPECT_EQ(g->arrangeList(), nullptr);
        axis.set(child, 1);
        EXPECT_EQ(axis.get(child), 1);
        EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
        drain(g);
        axis.set(child, 1);
        EXPECT_EQ(g->arrangeList(), nullptr);
        axis.set(child, -1);
        axis.set(sibling, -1);
        // Both children ask for the same parent, which must appear on the list only once.
        EXPECT_EQ(listed(g->arrangeList()), Areas{&root}); // once
        drain(g);
        // The root stores a new value and queues nothing.
        axis.set(root, -1);
        EXPECT_EQ(axis.get(root), -1);
        // An alignment is a matter for the parent, and the root has none, so the value is stored
        // with nothing to queue.
        EXPECT_EQ(g->arrangeList(), nullptr);
    }
    EXPECT_EQ(g->pendingUpdateList(), nullptr);
}

TEST_F(ArrangementTest, InlineFlowQueuesTheAreaItselfEvenWhenUnchanged) {
    child.setInlineAlignmentV(0); // the current value
    // These attributes queue the area they are set on and not its parent, and they do so without
    // comparing the old value with the new one.
    EXPECT_EQ(listed(g->arrangeList()), Areas{&child});
    child.setInlineAlignmentV(1);
    child.setInlineAlignmentH(-1);
    child.setInlineVertical(true);
    child.setInlineVertical(true);
    EXPECT_EQ(listed(g->arrangeList()), Areas{&child}); // one entry
    EXPECT_EQ(child.inlineAlignmentV(), 1);
    EXPECT_EQ(child.inlineAlignmentH(), -1);
    EXPECT_TRUE(child.isInlineVertical());
    drain(g);

    root.setInlineAlignmentH(0);
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    drain(g);
    child.setInlineVertical(false);
    EXPECT_FALSE(child.isInlineVertical());
    EXPECT_EQ(listed(g->arrangeList()), Areas{&child});
}

TEST_F(ArrangementTest, ANewInlineRowAlwaysQueuesTheParent) {
    child.setNewInlineRow(false); // unchanged
    // Unlike an alignment, this flag puts the parent on the list even if the value stays the same.
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    drain(g);
    child.setNewInlineRow(true);
    EXPECT_TRUE(child.isNewInlineRow());
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    drain(g);
    // The root has no parent to queue.
    root.setNewInlineRow(true);
    EXPECT_TRUE(root.isNewInlineRow());
    EXPECT_EQ(g->arrangeList(), nullptr);
}

// --- Placement ---------------------------------------------------------------------------

std::vector<std::string> logLines(const CDebugLogCollector& log) {
    // Turns the collected lines into standard strings that can be compared as a whole vector, so a
    // missing, extra or reordered line fails the test.
    std::vector<std::string> out;
    for (int32_t i = 0; i < log.count(); ++i) {
        const CString line = log.line(i);
        std::string text;
        // Narrows each character to a char, which is enough for the plain ASCII messages compared
        // here.
        for (int32_t k = 0; k < line.length(); ++k)
            text += char(line.at(k));
        out.push_back(text);
    }
    return out;
}

/// A plain root with a plain and a scrollable child; the debug log
/// collected; every list empty.
class PlacementTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the collector is still there while the areas below are
    // torn down.
    CDebugLogCollector log;
    CViewArea root{nullptr, nullptr, false};
    CViewArea plain{nullptr, &root, false};
    CViewArea scrollable{nullptr, &root, true};
    CAreaGraph* g = root.graph();

    void SetUp() override {
        setDebugLogSink(&log);
        drain(g);
    }
    // Unhooks the collector while it is still alive. The sink is set globally, and a pointer left
    // in it would dangle once the fixture is gone.
    void TearDown() override { setDebugLogSink(nullptr); }
};

TEST_F(PlacementTest, AScrollerPlacementNeedsAScrollableParent) {
    // Its parent is the plain area, which can't scroll; that is what makes the scroller placement
    // below invalid.
    CViewArea a(nullptr, &plain, false);
    drain(g);
    a.setPlacement(CViewArea::kPlacementScrollerV);
    // The refused code falls back to inline, but the call isn't without effect: the area is marked
    // as being in a scroller and its parent is queued.
    EXPECT_EQ(a.placement(), CViewArea::kPlacementInline);
    EXPECT_TRUE(a.isInScroller());
    EXPECT_EQ(logLines(log), std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"});
    EXPECT_EQ(listed(g->arrangeList()), Areas{&plain});
    // The flag stays when the placement changes again, and new children
    // below inherit it.
    a.setPlacement(CViewArea::kPlacementTop);
    EXPECT_TRUE(a.isInScroller());
    // The flag is taken over at construction, although the parent's placement is now an ordinary
    // one.
    CViewArea below(nullptr, &a, false);
    EXPECT_TRUE(below.isInScroller());

    // Under a scrollable parent the three scroller codes are kept, without
    // a log line.
    log.clear();
    // A new area is used for each code, since the flag never clears and would hide a code that
    // failed to set it.
    for (int32_t code : {10, 11, 12}) {
        CViewArea s(nullptr, &scrollable, false);
        s.setPlacement(code);
        EXPECT_EQ(s.placement(), code);
        EXPECT_TRUE(s.isInScroller());
    }
    EXPECT_EQ(log.count(), 0);

    // Every other code is stored as it is, and sets no flag.
    for (int32_t code = 1; code <= 9; ++code) {
        CViewArea c(nullptr, &plain, false);
        c.setPlacement(code);
        EXPECT_EQ(c.placement(), code);
        EXPECT_FALSE(c.isInScroller());
    }
    EXPECT_EQ(log.count(), 0);
}

TEST_F(PlacementTest, TheRootIgnoresPlacements) {
    root.setPlacement(CViewArea::kPlacementTop);
    root.setPlacement(CViewArea::kPlacementScrollerH);
    // Both calls leave the root at its full placement. Even the scroller code passes without a log
    // line or a flag, so the root is turned away before the check for a scrollable parent.
    EXPECT_EQ(root.placement(), CViewArea::kPlacementFull);
    EXPECT_FALSE(root.isInScroller());
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(g->arrangeList(), nullptr);
}

TEST_F(PlacementTest, ThePlacementQueuesTheParentChangedOrNot) {
    plain.setPlacement(CViewArea::kPlacementLeft);
    plain.setPlacement(CViewArea::kPlacementLeft);
    scrollable.setPlacement(CViewArea::kPlacementInline);
    // Three calls on two children give one entry, because both have the same parent.
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    drain(g);
    plain.setPlacement(CViewArea::kPlacementLeft);
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    EXPECT_EQ(g->pendingUpdateList(), nullptr);
}

TEST_F(PlacementTest, AMatchedAreaKeepsItsSizeAgainstTheSizeSetters) {
    // The sizes are set before the match, as the size setters have no effect while the match
    // placement is in force.
    plain.setWidth(30.0);
    plain.setHeight(20.0);
    plain.setMatchArea(&scrollable);
    plain.setPlacement(CViewArea::kPlacementMatch);
    EXPECT_EQ(plain.matchArea(), &scrollable);
    EXPECT_EQ(plain.placement(), CViewArea::kPlacementMatch);
    // Inputs that would move the size if a setter got through: the ratio of 0.5 would give 200,
    // balanced 400, compact 50 and full compact 500, all unlike the 30 and 20 to be kept.
    g->setConstant(plain.cellId(CViewArea::kRefWidth), 400.0);
    g->setConstant(plain.cellId(CViewArea::kRefHeight), 400.0);
    g->setConstant(plain.cellId(CViewArea::kCompactWidth), 50.0);
    g->setConstant(plain.cellId(CViewArea::kCompactHeight), 50.0);
    g->setConstant(root.cellId(CViewArea::kCompactWidth), 500.0);
    g->setConstant(root.cellId(CViewArea::kCompactHeight), 500.0);

    void (*const setters[])(CViewArea&) = {
        [](CViewArea& a) { a.setWidth(99.0); },        [](CViewArea& a) { a.setHeight(99.0); },
        [](CViewArea& a) { a.setWidthRatio(0.5); },    [](CViewArea& a) { a.setHeightRatio(0.5); },
        [](CViewArea& a) { a.setWidthBalanced(); },    [](CViewArea& a) { a.setHeightBalanced(); },
        [](CViewArea& a) { a.setWidthCompact(); },     [](CViewArea& a) { a.setHeightCompact(); },
        [](CViewArea& a) { a.setWidthFullCompact(); }, [](CViewArea& a) { a.setHeightFullCompact(); },
    };
    for (auto set : setters) {
        set(plain);
        EXPECT_EQ(plain.value(CViewArea::kWidth), 30.0f);
        EXPECT_EQ(plain.value(CViewArea::kHeight), 20.0f);
        // The mode has to stay too. A setter that kept the size but changed the mode would leave
        // the two at odds.
        EXPECT_EQ(plain.widthMode(), CViewArea::kSizePixels);
        EXPECT_EQ(plain.heightMode(), CViewArea::kSizePixels);
    }
    // Bounds still apply; they are not size attributes.
    plain.setMaxWidth(25.0);
    EXPECT_EQ(plain.value(CViewArea::kWidth), 25.0f);

    // Another placement: the size setters work again, the match is kept.
    plain.setPlacement(CViewArea::kPlacementInline);
    plain.setWidthCompact();
    // The compact width is 50, but the maximum of 25 set above still holds it. Only lifting the
    // maximum in the next step shows that the compact formula is in place.
    EXPECT_EQ(plain.value(CViewArea::kWidth), 25.0f);
    plain.setMaxWidth(9999.0);
    EXPECT_EQ(plain.value(CViewArea::kWidth), 50.0f);
    EXPECT_EQ(plain.matchArea(), &scrollable);
}

TEST_F(PlacementTest, AMatchNeverOutlivesTheMatchedAreaOrCrossesTrees) {
    // Allocated on the heap so that the test can end its life while two other areas still match
    // it.
    CViewArea* target = new CViewArea(nullptr, &root, false);
    // Has no parent and is therefore the root of a tree of its own.
    CViewArea other(nullptr, nullptr, false);
    plain.setMatchArea(target);
    scrollable.setMatchArea(target);
    // An area of another tree is refused.
    plain.setMatchArea(&other);
    // The refused call leaves the earlier match in place and doesn't clear it.
    EXPECT_EQ(plain.matchArea(), target);
    delete target;
    // Deleting an area must clear the pointer in each area that matches it, so both of the
    // matching areas are checked.
    EXPECT_EQ(plain.matchArea(), nullptr);
    EXPECT_EQ(scrollable.matchArea(), nullptr);

    // A matching area that goes first leaves the matched one's list (under
    // ASan a stale entry shows as a write to freed memory).
    CViewArea* matched = new CViewArea(nullptr, &root, false);
    CViewArea* matcher = new CViewArea(nullptr, &root, false);
    matcher->setMatchArea(matched);
    scrollable.setMatchArea(matched);
    // Choosing a new area has to remove this one from the old area's list. Otherwise deleting the
    // old one would clear a match that now points to the root.
    scrollable.setMatchArea(&root); // moves: the first area forgets it
    // The order matters: the matching area goes first, and the matched one then walks its list,
    // which must no longer hold the deleted area.
    delete matcher;
    delete matched;
    EXPECT_EQ(scrollable.matchArea(), &root);
}

// --- Scrolling, spreads and unclip level ------------------------------------------------

struct ScrollAxis {
    const char* name;
    void (*ratio)(CViewArea&, double);
    void (*minRatio)(CViewArea&, double);
    double (*getMinRatio)(const CViewArea&);
    int32_t ratioCell;
    // The cell of the opposite axis, read to show that a setter for one axis leaves the other at
    // 1.0.
    int32_t otherRatioCell;
};

const ScrollAxis kScrollAxes[] = {
    {"x", [](CViewArea& a, double v) { a.setRatioX(v); }, [](CViewArea& a, double v) { a.setMinRatioX(v); },
     [](const CViewArea& a) { return a.minRatioX(); }, CViewArea::kRatioX, CViewArea::kRatioY},
    {"y", [](CViewArea& a, double v) { a.setRatioY(v); }, [](CViewArea& a, double v) { a.setMinRatioY(v); },
     [](const CViewArea& a) { return a.minRatioY(); }, CViewArea::kRatioY, CViewArea::kRatioX},
};

TEST_F(PlacementTest, RatiosNeverFallBelowTheirMinimum) {
    for (const ScrollAxis& ax : kScrollAxes) {
        SCOPED_TRACE(ax.name);
        // A new scrollable area for each axis, so the minimum and the ratio start from their
        // defaults every time.
        CViewArea a(nullptr, &root, true);
        ax.ratio(a, 0.0);
        // Zero is never stored, even before a minimum was set: the default minimum of 0.0001 takes
        // its place.
        EXPECT_EQ(a.value(ax.ratioCell), 0.0001f);
        ax.ratio(a, -3.0);
        EXPECT_EQ(a.value(ax.ratioCell), 0.0001f);
        ax.minRatio(a, 0.25);
        EXPECT_EQ(ax.getMinRatio(a), 0.25);
        // The minimum is a field that the ratio setter looks up when called. No formula ties it to
        // the cell, so changing it moves nothing by itself.
        EXPECT_EQ(a.value(ax.ratioCell), 0.0001f); // not raised until the next ratio
        ax.ratio(a, 0.0);
        EXPECT_EQ(a.value(ax.ratioCell), 0.25f);
        ax.ratio(a, 0.5);
        EXPECT_EQ(a.value(ax.ratioCell), 0.5f);
        ax.ratio(a, 1.5); // kept: content narrower than the box
        EXPECT_EQ(a.value(ax.ratioCell), 1.5f);
        ax.ratio(a, kNaN); // counts as 1.0
        // NaN becomes 1.0 here, while the offset and the bar size turn it into 0.
        EXPECT_EQ(a.value(ax.ratioCell), 1.0f);
        EXPECT_EQ(a.value(ax.otherRatioCell), 1.0f);

        // The minimum is limited to 0.0001..1 and leaves the ratio alone.
        ax.ratio(a, 0.5);
        ax.minRatio(a, 2.0);
        EXPECT_EQ(ax.getMinRatio(a), 1.0);
        EXPECT_EQ(a.value(ax.ratioCell), 0.5f);
        ax.ratio(a, 0.75);
        // The minimum of 2.0 was cut to 1.0, and now it lifts the requested 0.75 to 1.0.
        EXPECT_EQ(a.value(ax.ratioCell), 1.0f);
        ax.minRatio(a, -1.0);
        EXPECT_EQ(ax.getMinRatio(a), 0.0001);
        ax.minRatio(a, 0.00001);
        EXPECT_EQ(ax.getMinRatio(a), 0.0001);
        ax.minRatio(a, kNaN);
        // For the minimum NaN leads to the lower limit and not to 1.0 as it does for the ratio.
        EXPECT_EQ(ax.getMinRatio(a), 0.0001);
    }
}

TEST_F(PlacementTest, ScrollCellsTakeTheirValuesAndQueueThroughTheGraph) {
    scrollable.setOffsetX(0.5);
    scrollable.setOffsetY(-0.25);
    scrollable.setScrollerWidth(12.5);
    scrollable.setScrollerHeight(-1.0);
    EXPECT_EQ(scrollable.value(CViewArea::kOffsetX), 0.5f);
    // Offsets and bar sizes have no lower bound, so negative values are kept as given.
    EXPECT_EQ(scrollable.value(CViewArea::kOffsetY), -0.25f);
    EXPECT_EQ(scrollable.value(CViewArea::kScrollerWidth), 12.5f);
    EXPECT_EQ(scrollable.value(CViewArea::kScrollerHeight), -1.0f);
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&scrollable});
    EXPECT_EQ(g->arrangeList(), nullptr);
    // Non-finite values are stored as 0, which keeps them out of the formulas that read these
    // cells.
    scrollable.setOffsetX(kInf);
    scrollable.setScrollerWidth(kNaN);
    EXPECT_EQ(scrollable.value(CViewArea::kOffsetX), 0.0f);
    EXPECT_EQ(scrollable.value(CViewArea::kScrollerWidth), 0.0f);
}

TEST_F(PlacementTest, ScrollSettersDoNothingOnAnAreaThatCannotScroll) {
    // The head of the graph's free list is compared at the end, as a sign that the ignored setters
    // neither took a cell nor gave one back.
    const int32_t freeHead = g->freeListHead();
    plain.setOffsetX(0.5);
    plain.setOffsetY(0.5);
    plain.setRatioX(0.5);
    plain.setRatioY(0.5);
    plain.setScrollerWidth(10.0);
    plain.setScrollerHeight(10.0);
    EXPECT_EQ(g->pendingUpdateList(), nullptr);
    EXPECT_EQ(g->arrangeList(), nullptr);
    for (int32_t i = CViewArea::kOffsetX; i <= CViewArea::kScrollerHeight; ++i) {
        // A plain area has no cells for this range. The id is kNoCell and the value pointer is
        // null, so callers must check before they use either.
        EXPECT_EQ(plain.cellId(i), CAreaGraph::kNoCell);
        EXPECT_EQ(plain.cellValue(i), nullptr);
    }
    for (int32_t i = 0; i < CViewArea::kPlainCellCount; ++i)
        EXPECT_EQ(plain.value(i), i == CViewArea::kMaxWidth || i == CViewArea::kMaxHeight ? 9999.0f : 0.0f) << i;
    EXPECT_EQ(g->freeListHead(), freeHead);
    // The minimum ratio is a field and is stored all the same.
    plain.setMinRatioX(0.5);
    EXPECT_EQ(plain.minRatioX(), 0.5);
}

TEST_F(PlacementTest, SpreadsAreStoredUnroundedAndQueueAnUpdateOnly) {
    plain.setSpreadLeft(1.5);
    plain.setSpreadTop(-2.25);
    plain.setSpreadRight(0.1);
    plain.setSpreadBottom(kNaN);
    EXPECT_EQ(plain.spreadLeft(), 1.5f);
    EXPECT_EQ(plain.spreadTop(), -2.25f);
    // Spreads are held in single precision, hence the comparison with 0.1f and not with 0.1.
    EXPECT_EQ(plain.spreadRight(), 0.1f);
    EXPECT_EQ(plain.spreadBottom(), 0.0f);
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&plain});
    EXPECT_EQ(g->arrangeList(), nullptr);
    // No cell moved.
    for (int32_t i = 0; i < CViewArea::kPlainCellCount; ++i)
        EXPECT_EQ(plain.value(i), i == CViewArea::kMaxWidth || i == CViewArea::kMaxHeight ? 9999.0f : 0.0f) << i;
    // The same value still queues the area.
    drain(g);
    // A spread isn't a cell, so the graph can't notice whether it moved. The setter queues the
    // area itself and does so without comparing values.
    plain.setSpreadLeft(1.5);
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&plain});
}

TEST_F(PlacementTest, TheUnclipLevelForcesTheNextReport) {
    EXPECT_FALSE(plain.isForcedReport());
    plain.setUnclipLevel(-2);
    EXPECT_EQ(plain.unclipLevel(), -2);
    // The changed level alone has to mark the area for a report, since no cell moves that would
    // show the change.
    EXPECT_TRUE(plain.isForcedReport());
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&plain});
    EXPECT_EQ(g->arrangeList(), nullptr);
    root.setUnclipLevel(3);
    EXPECT_EQ(root.unclipLevel(), 3);
    // The extra parentheses keep the preprocessor from splitting the braces at the comma into two
    // macro arguments.
    EXPECT_EQ(listed(g->pendingUpdateList()), (Areas{&plain, &root}));
}

} // namespace
} // namespace c_view_area_setters_test
