// The rectangle update of view areas (boxes, scrolled content, spreads,
// clipping by ancestors and unclip levels, reports and the redraw list) and
// the layout pass that drives it (cycles, relayout hooks, error trails, the
// cycle bound, areas destroyed by handlers), ending with one tree laid out
// end to end. Rectangles are worked out by hand.
#include "UI/Area/CViewArea.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "../ViewAreaTestSupport.h"
#include "UI/Area/CAreaGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_view_area_layout_pass_test {
using namespace brm;
using test::areaPosition;
using test::AreaTree;
using test::errorLines;
using test::expectRect;
using test::listed;

namespace {

using A = CViewArea;
using Lines = std::vector<std::string>;

// Fails with a text that starts with an @ key. The trails built by withHandler() hold just
// "Handler failed", so the key is expected to be gone once errorLines() lists the error.
CError handlerError() {
    return makeError(nullptr, CString("Tests/UI/Handler"), 7, CString::empty(),
                     CString("@brmstr_Test_handler_failed Handler failed"));
}

// Builds an expected trail: the handler's message, the handler's own position, then one position
// line per number in the order given. Cases therefore differ just in their numbers.
Lines withHandler(std::initializer_list<int> positions) {
    Lines out = {"Handler failed", "Tests/UI/Handler( 7 )"};
    for (int line : positions)
        out.push_back(areaPosition(line));
    return out;
}

/// Runs the pass and expects success.
void pass(CViewArea& area) {
    CError e = CViewArea::update(&area);
    // A non-fatal check, so the test goes on after a failed pass and can report its rectangles
    // too. The first line of the trail is read only when there is an error.
    EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
    e.drop();
}

/// A root at (0, 0) of 200 x 200.
class RectUpdateTest : public ::testing::Test {
protected:
    // The tree must stay declared before root and g, since members are initialised in declaration
    // order and both are taken from it.
    AreaTree tree;
    CViewArea& root = tree.root();
    CAreaGraph* g = tree.graph();

    void SetUp() override { tree.box(root, 0, 0, 200, 200); }
    /// A child that no pass places (its box stays as set).
    CViewArea& boxed(CViewArea& parent, double x, double y, double w, double h, bool scrollable = false) {
        CViewArea& a = tree.add(parent, A::kPlacementNone, "", scrollable);
        tree.box(a, x, y, w, h);
        return a;
    }
    // Reports pile up over the whole test, so the tests compare counts between passes and index
    // the report they mean: [0] is the one from the first pass.
    const std::vector<test::Report>& reports(const CViewArea& a) { return tree.recorder(a).reports; }
};

// Spreads grow the box outwards on each side: x = 10 - 1 = 9, y = 20 - 2 = 18, width = 1 + 200 + 3
// = 204, height = 2 + 100 + 4 = 106. With no ancestor to clip it, the root has the same clip and
// total rectangle.
TEST_F(RectUpdateTest, TheRootGetsItsBoxWithSpreadsAsBothRectangles) {
    tree.box(root, 10, 20, 200, 100);
    root.setSpreadLeft(1);
    root.setSpreadTop(2);
    root.setSpreadRight(3);
    root.setSpreadBottom(4);
    pass(root);
    ASSERT_EQ(reports(root).size(), 1u);
    expectRect(reports(root)[0].total, 9, 18, 204, 106);
    expectRect(reports(root)[0].clip, 9, 18, 204, 106);
    expectRect(root.clipRect(), 9, 18, 204, 106);
    EXPECT_EQ(listed(g->redrawList()), test::Areas{&root});
    EXPECT_FALSE(root.isUpdatePending());
}

TEST_F(RectUpdateTest, AnInvisibleAreaReportsZeroRectanglesAtEveryUpdate) {
    CViewArea& c = boxed(root, 5, 5, 50, 50);
    pass(root);
    // Empties the redraw list left by the first pass, so that the null check at the end speaks
    // only of the updates made while c was hidden.
    g->takeRedrawList().reset();
    c.setVisible(false);
    // In the second round nothing about c has changed, yet it must report again. With the report
    // of the first pass that makes three.
    for (int round = 0; round < 2; ++round) {
        CViewArea::queueUpdate(g, &c);
        pass(root);
    }
    ASSERT_EQ(reports(c).size(), 3u);
    for (int i = 1; i < 3; ++i) {
        expectRect(reports(c)[i].total, 0, 0, 0, 0);
        expectRect(reports(c)[i].clip, 0, 0, 0, 0);
    }
    expectRect(c.totalRect(), 0, 0, 0, 0);
    // Only the reported clip rectangle is zero. The area itself keeps the one from its last
    // visible update, while its total rectangle does become zero.
    expectRect(c.clipRect(), 5, 5, 50, 50); // kept
    EXPECT_EQ(g->redrawList(), nullptr);
}

// The content box ends at 200 - 110 = 90 and the child starts at 120. Its clip rectangle is pulled
// back to x = 90 with width 0 rather than a negative width, and its height of 20 is untouched
// because the child lies inside vertically.
TEST_F(RectUpdateTest, AChildRightOfTheContentBoxIsClippedToItsEdge) {
    root.setInnerBorderRight(110); // content box (0, 0, 90, 200)
    CViewArea& c = boxed(root, 120, 10, 20, 20);
    pass(root);
    expectRect(c.totalRect(), 120, 10, 20, 20);
    expectRect(c.clipRect(), 90, 10, 0, 20);
}

// Both children are 250 x 250 at the origin and differ only in placement. The overlay is cut by
// the root's whole 200 x 200 box, the normal child by the content box, which runs from 10 to 190
// and so leaves 180 x 180.
TEST_F(RectUpdateTest, AnOverlayIsClippedByTheTotalWithoutInnerBorders) {
    root.setInnerBorderLeft(10);
    root.setInnerBorderTop(10);
    root.setInnerBorderRight(10);
    root.setInnerBorderBottom(10);
    CViewArea& overlay = tree.add(root, A::kPlacementOverlay);
    overlay.setWidth(250);
    overlay.setHeight(250);
    CViewArea& normal = boxed(root, 0, 0, 250, 250);
    pass(root);
    expectRect(overlay.totalRect(), 0, 0, 250, 250);
    expectRect(overlay.clipRect(), 0, 0, 200, 200);
    expectRect(normal.clipRect(), 10, 10, 180, 180);
}

// The scroller sizes leave a content box of 100 - 12 = 88 by 100 - 10 = 90. The bar and the normal
// child have the same box, right of that edge. The bar keeps its full width of 12 in the strip,
// while the normal child is cut to width 0.
TEST_F(RectUpdateTest, AScrollerChildShowsOverTheScrollerStrip) {
    CViewArea& p = boxed(root, 0, 0, 100, 100, true);
    p.setScrollerWidth(12);
    p.setScrollerHeight(10);
    CViewArea& bar = tree.add(p, A::kPlacementScrollerV);
    bar.setWidth(12);
    bar.setHeightRatio(1.0);
    CViewArea& normal = boxed(p, 88, 0, 12, 90);
    pass(root);
    expectRect(p.clipRect(), 0, 0, 88, 90);
    expectRect(bar.totalRect(), 88, 0, 12, 90);
    expectRect(bar.clipRect(), 88, 0, 12, 90);
    expectRect(normal.clipRect(), 88, 0, 0, 90);
}

// A chain of root, scrollable p1 and plain p2 above a child larger than all of them, so the clip
// rectangle shows directly which ancestors took part. Level 1 leaves out p2, and the result is
// p1's box (10, 10, 150, 150). The total rectangle is the same at every level.
TEST_F(RectUpdateTest, UnclipLevelsChooseTheAncestorsThatClip) {
    CViewArea& p1 = boxed(root, 10, 10, 150, 150, true);
    CViewArea& p2 = boxed(p1, 20, 20, 50, 50);
    CViewArea& c = boxed(p2, 0, 0, 300, 300);
    struct Case {
        int32_t level;
        double x, y, w, h;
    };
    const Case cases[] = {
        {0, 20, 20, 50, 50},    // every ancestor
        {1, 10, 10, 150, 150},  // not the parent
        {2, 0, 0, 200, 200},    // only the root
        {5, 0, 0, 300, 300},    // none at all
        {-1, 10, 10, 150, 150}, // only the scrollable one
        {-2, 0, 0, 200, 200},   // the root's clip rectangle
        {-7, 20, 20, 50, 50},   // below -2: as 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        c.setUnclipLevel(k.level);
        pass(root);
        expectRect(c.clipRect(), k.x, k.y, k.w, k.h);
        expectRect(c.totalRect(), 0, 0, 300, 300);
    }
    // Each level set forced one report.
    EXPECT_EQ(reports(c).size(), std::size(cases) + 0u);
}

// The visible width is 112 - 12 = 100. Ratio 0.5 makes the content 100 / 0.5 = 200 wide, and
// offset 0.5 moves it left by 0.5 * 200 = 100. The total rectangle is this content, while the clip
// rectangle stays the visible part.
TEST_F(RectUpdateTest, AScrolledAreasTotalIsItsContent) {
    CViewArea& s = boxed(root, 0, 0, 112, 50, true);
    s.setScrollerWidth(12);
    s.setRatioX(0.5);
    s.setOffsetX(0.5);
    pass(root);
    expectRect(s.totalRect(), -100, 0, 200, 50);
    expectRect(s.clipRect(), 0, 0, 100, 50);
}

// Spreads of 5 on both sides would give a width of about 10 and x = 495, and clipping by the root
// would pull x back from 500 to 200. Neither happens to so narrow a rectangle.
TEST_F(RectUpdateTest, ANarrowRectangleGetsNoSpreadsAndNoClipping) {
    CViewArea& c = boxed(root, 500, 500, 0, 10);
    tree.set(c, A::kWidth, 0.000005);
    c.setSpreadLeft(5);
    c.setSpreadRight(5);
    pass(root);
    expectRect(c.clipRect(), 500, 500, 0.000005, 10);
    expectRect(c.totalRect(), 500, 500, 0.000005, 10);
}

// A forced report is used up by the update that makes it: the flag is down afterwards, and
// queueing the area again without a change reports nothing.
TEST_F(RectUpdateTest, AForcedReportWithoutChangeReportsOnce) {
    CViewArea& c = boxed(root, 5, 5, 10, 10);
    pass(root);
    g->takeRedrawList().reset();
    ASSERT_EQ(reports(c).size(), 1u);
    c.setForcedReport(true);
    CViewArea::queueUpdate(g, &c);
    pass(root);
    EXPECT_EQ(reports(c).size(), 2u);
    EXPECT_EQ(listed(g->redrawList()), test::Areas{&c});
    EXPECT_FALSE(c.isForcedReport());
    // Nothing changed and nothing forced: no report, no redraw.
    g->takeRedrawList().reset();
    CViewArea::queueUpdate(g, &c);
    pass(root);
    EXPECT_EQ(reports(c).size(), 2u);
    EXPECT_EQ(g->redrawList(), nullptr);
    // A change below the cell tolerance is not stored, so nothing moves.
    tree.set(c, A::kX, 5.00005);
    pass(root);
    EXPECT_EQ(reports(c).size(), 2u);
}

// The pass starts with c but must bring p up to date first. With p at x = 20 its box spans 20 to
// 70, so c, spanning 40 to 90, keeps 30. By p's old box, 10 to 60, it would keep only 20.
TEST_F(RectUpdateTest, APendingParentIsUpdatedFirst) {
    CViewArea& p = boxed(root, 10, 10, 50, 50);
    CViewArea& c = boxed(p, 40, 0, 50, 50);
    pass(root);
    tree.order.clear();
    CViewArea::queueUpdate(g, &c); // queued before its parent
    tree.set(p, A::kX, 20);
    EXPECT_EQ(listed(g->pendingUpdateList()), (test::Areas{&c, &p}));
    pass(root);
    // Both areas have an empty name, so this counts the updates rather than telling them apart:
    // two, which means that c and p each ran once although p was reached through c and was also in
    // the list itself.
    EXPECT_EQ(tree.order, (Lines{"", ""}));
    ASSERT_EQ(reports(p).size(), 2u);
    ASSERT_EQ(reports(c).size(), 2u);
    expectRect(c.clipRect(), 40, 10, 30, 40); // by the parent's new box
}

// --- The layout pass ---------------------------------------------------------------------

TEST_F(RectUpdateTest, EmptyListsEndThePassAtOnce) {
    pass(root);
    // The first pass has emptied the lists, so a second one without any change must not report the
    // root again.
    const size_t before = reports(root).size();
    EXPECT_EQ(g->arrangeList(), nullptr);
    EXPECT_EQ(g->pendingUpdateList(), nullptr);
    EXPECT_EQ(g->relayoutList(), nullptr);
    pass(root);
    EXPECT_EQ(reports(root).size(), before);
}

TEST_F(RectUpdateTest, ARelayoutHookThatQueuesItselfOnceRunsTwice) {
    CViewArea& c = boxed(root, 0, 0, 10, 10);
    test::Recorder& r = tree.recorder(c);
    // The recorder raises its counter before it calls the hook: the first run already sees 1 and
    // queues the area again, the second sees 2 and does not. The pass picks up the new entry
    // itself, without another call.
    r.onRelayout = [&] {
        if (r.relayouts == 1)
            CViewArea::queueRelayout(g, &c);
        return nullptr;
    };
    CViewArea::queueRelayout(g, &c);
    pass(root);
    EXPECT_EQ(r.relayouts, 2);
    EXPECT_EQ(g->relayoutList(), nullptr);
}

TEST_F(RectUpdateTest, ErrorTrailsNameEveryCycleThatPreceded) {
    struct Case {
        const char* name;
        bool startByRelayout;
        bool failInHook;
        Lines expected;
    };
    // In the first two cases b's update fails one cycle after b was moved, and the trails differ
    // only in their third number: 1747 when a's update moved b, 1766 when a's relayout hook did.
    // In the third case a's own hook fails at once, so its trail is shorter.
    const Case cases[] = {
        {"update in the cycle after updates", false, false, withHandler({2996, 1728, 1747, 931})},
        {"update in the cycle after a hook", true, false, withHandler({2996, 1728, 1766, 931})},
        {"hook in the first cycle", false, true, withHandler({1763, 931})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case needs a tree of its own, because a failed update leaves b pending and would
        // carry over into the next case.
        AreaTree t;
        t.box(t.root(), 0, 0, 100, 100);
        CViewArea& a = t.add(t.root(), A::kPlacementNone);
        CViewArea& b = t.add(t.root(), A::kPlacementNone);
        CError first = CViewArea::update(&t.root());
        ASSERT_EQ(first, nullptr);
        // Installed after the first pass, which updates every new area and would otherwise already
        // fail here.
        t.recorder(b).onUpdate = [] { return handlerError(); };
        if (k.failInHook) {
            t.recorder(a).onRelayout = [] { return handlerError(); };
            CViewArea::queueRelayout(t.graph(), &a);
        } else if (k.startByRelayout) {
            t.recorder(a).onRelayout = [&] {
                t.set(b, A::kX, 3);
                return nullptr;
            };
            CViewArea::queueRelayout(t.graph(), &a);
        } else {
            t.recorder(a).onUpdate = [&] {
                t.set(b, A::kX, 3);
                return nullptr;
            };
            t.set(a, A::kX, 1);
        }
        CError e = CViewArea::update(&t.root());
        EXPECT_EQ(errorLines(e), k.expected);
        e.drop();
        if (!k.failInHook) {
            EXPECT_TRUE(b.isUpdatePending()); // failed: still pending
        }
    }
}

// The child's update walks up to its ancestors and updates a pending one on the way, so the error
// passes through the walk. Level 0 and level -1 leave different lines, and a failing grandparent
// adds one more line than a failing parent: 1591 or 1673.
TEST_F(RectUpdateTest, AFailingAncestorCarriesTheWalksLines) {
    struct Case {
        int32_t level;
        bool grandparent;
        Lines expected;
    };
    const Case cases[] = {
        {0, false, withHandler({2996, 1540, 2975, 1728, 931})},
        {0, true, withHandler({2996, 1540, 1591, 2975, 1728, 931})},
        {-1, false, withHandler({2996, 1622, 2970, 1728, 931})},
        {-1, true, withHandler({2996, 1622, 1673, 2970, 1728, 931})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.level << (k.grandparent ? " grandparent" : " parent"));
        AreaTree t;
        t.box(t.root(), 0, 0, 100, 100);
        // Both ancestors are scrollable because at level -1 only scrollable ones clip the child. A
        // plain ancestor would not test that walk.
        CViewArea& gp = t.add(t.root(), A::kPlacementNone, "", true);
        CViewArea& p = t.add(gp, A::kPlacementNone, "", true);
        CViewArea& c = t.add(p, A::kPlacementNone);
        c.setUnclipLevel(k.level);
        ASSERT_EQ(CViewArea::update(&t.root()), nullptr);
        CViewArea& failing = k.grandparent ? gp : p;
        t.recorder(failing).onUpdate = [] { return handlerError(); };
        // The child has to be queued before the failing ancestor is moved. Then the pass begins
        // with the child and meets the ancestor through its walk. In the other order the ancestor
        // would fail on its own, without the walk's lines.
        CViewArea::queueUpdate(t.graph(), &c);
        t.set(failing, A::kX, 2);
        CError e = CViewArea::update(&t.root());
        EXPECT_EQ(errorLines(e), k.expected);
        e.drop();
    }
}

TEST_F(RectUpdateTest, AHookThatQueuesItselfForEverStopsAtTheBound) {
    CDebugLogCollector log;
    // The collector is a local object, so the sink is reset right after the pass, before the
    // checks and well before the collector goes out of scope.
    setDebugLogSink(&log);
    CViewArea& c = boxed(root, 0, 0, 10, 10);
    test::Recorder& r = tree.recorder(c);
    r.onRelayout = [&] {
        CViewArea::queueRelayout(g, &c);
        return nullptr;
    };
    CViewArea::queueRelayout(g, &c);
    CError e = CViewArea::update(&root);
    setDebugLogSink(nullptr);
    EXPECT_EQ(e, nullptr);
    // One hook run per cycle up to the bound. Stopping there is no error: the pass returns null,
    // writes one log line and leaves the last entry in the relayout list.
    EXPECT_EQ(r.relayouts, CViewArea::kMaxLayoutCycles);
    EXPECT_EQ(listed(g->relayoutList()), test::Areas{&c});
    EXPECT_EQ(test::logLines(log), Lines{"Layout pass stopped after 100 cycles; the rest waits for the next pass"});
    // The next pass goes on with the queued work.
    r.onRelayout = nullptr;
    pass(root);
    EXPECT_EQ(r.relayouts, CViewArea::kMaxLayoutCycles + 1);
}

TEST_F(RectUpdateTest, HandlersThatDestroyAreasDuringThePass) {
    CViewArea& a = boxed(root, 0, 0, 10, 10);
    CViewArea& b = boxed(root, 0, 0, 10, 10);
    CViewArea& p = boxed(root, 20, 20, 50, 50);
    CViewArea& c = boxed(p, 0, 0, 10, 10);
    pass(root);
    const size_t bReports = reports(b).size();
    // Taken while b still exists, since b is destroyed during the pass and its reports are
    // compared afterwards.
    test::Recorder& rb = tree.recorder(b);

    // a's handler destroys b, queued after it in the same cycle, and p's
    // handler destroys c, which is in the middle of its own update (its
    // walk brought p up to date first).
    tree.recorder(a).onUpdate = [&] {
        tree.destroy(&b);
        return nullptr;
    };
    tree.recorder(p).onUpdate = [&] {
        tree.destroy(&c);
        return nullptr;
    };
    // The order of these four lines sets up the list: a before b, so that b dies while it waits,
    // and c before p, so that p's handler runs from inside c's update.
    tree.set(a, A::kX, 1);
    tree.set(b, A::kX, 1);
    CViewArea::queueUpdate(g, &c);
    tree.set(p, A::kX, 21);
    pass(root);
    EXPECT_EQ(rb.reports.size(), bReports);
    EXPECT_EQ(root.childCount(), 2);
    // Relayout hooks may destroy areas too.
    tree.recorder(a).onRelayout = [&] {
        tree.destroy(&p);
        return nullptr;
    };
    // a is queued first, so its hook destroys p while p is still waiting in the relayout list. The
    // pass must drop that entry and not call p.
    CViewArea::queueRelayout(g, &a);
    CViewArea::queueRelayout(g, &p);
    pass(root);
    EXPECT_EQ(root.childCount(), 1);
    EXPECT_EQ(tree.recorder(a).relayouts, 1);
}

// The inner pass updates b, so b has its new rectangle before a's handler returns, and the outer
// pass finds nothing left to do for it. a itself is not updated again by the inner pass, or its
// handler would call itself without end.
TEST_F(RectUpdateTest, AHandlerMayRunThePassAgain) {
    CViewArea& a = boxed(root, 0, 0, 10, 10);
    CViewArea& b = boxed(root, 0, 0, 10, 10);
    pass(root);
    tree.recorder(a).onUpdate = [&] {
        tree.set(b, A::kX, 5);
        return CViewArea::update(&root); // a view that needs geometry at once
    };
    tree.set(a, A::kX, 5);
    pass(root);
    ASSERT_EQ(reports(b).size(), 2u);
    expectRect(reports(b)[1].total, 5, 0, 10, 10);
    EXPECT_EQ(reports(a).size(), 2u);
}

TEST(LayoutPassTest, AHandlerMayDestroyTheWholeTree) {
    test::ScopedUiScale scale(1.0);
    test::Recorder rootHandler;
    test::Recorder childHandler;
    // Plain new instead of an AreaTree, because the handler deletes both areas itself, the child
    // before its parent. The pass started on root must then end without touching either, and the
    // recorders outlive them on the stack.
    auto* root = new CViewArea(&rootHandler, nullptr, false);
    auto* child = new CViewArea(&childHandler, root, false);
    root->setWidth(100);
    root->setHeight(100);
    child->setWidth(10);
    child->setHeight(10);
    childHandler.onUpdate = [&] {
        delete child;
        delete root;
        return nullptr;
    };
    EXPECT_EQ(CViewArea::update(root), nullptr);
    EXPECT_EQ(childHandler.reports.size(), 1u);
}

// --- One tree end to end -----------------------------------------------------------------------

TEST(LayoutPassTest, ATreeLaidOutEndToEnd) {
    // The inner borders leave the root a content box of (4, 4, 392, 292). The bar takes the top
    // 30, so the panel starts at y = 34 with height 262 and width 0.25 * 392 = 98. The list gets
    // the remaining 392 - 98 = 294, from x = 102.
    AreaTree tree;
    CViewArea& root = tree.root();
    tree.box(root, 0, 0, 400, 300);
    root.setInnerBorderLeft(4);
    root.setInnerBorderTop(4);
    root.setInnerBorderRight(4);
    root.setInnerBorderBottom(4);

    CViewArea& bar = tree.add(root, A::kPlacementTop, "bar");
    bar.setWidthRatio(1.0);
    bar.setHeight(30);
    CViewArea& panel = tree.add(root, A::kPlacementLeft, "panel");
    panel.setWidthRatio(0.25);
    panel.setHeightRatio(1.0);
    panel.setInlineVertical(true);
    CViewArea* buttons[3];
    for (CViewArea*& b : buttons) {
        b = &tree.add(panel, A::kPlacementInline, "button");
        b->setWidth(40);
        b->setHeight(20);
        b->setOuterBorderLeft(2);
        b->setOuterBorderTop(2);
        b->setOuterBorderRight(2);
        b->setOuterBorderBottom(2);
    }
    CViewArea& list = tree.add(root, A::kPlacementFull, "list", true);
    list.setScrollerWidth(12);
    list.setWidthRatio(1.0);
    list.setHeightRatio(1.0);
    list.setRatioY(0.5);
    list.setOffsetY(0.25);
    CViewArea& badge = tree.add(root, A::kPlacementOverlay, "badge");
    badge.setWidth(20);
    badge.setHeight(10);
    badge.setOuterBorderLeft(5);
    badge.setOuterBorderTop(6);

    CError e = CViewArea::update(&root);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    // Checks that an area reported exactly once, so that no rectangle from a half-finished layout
    // was reported before the final one.
    auto only = [&](const CViewArea& a) {
        const auto& r = tree.recorder(a).reports;
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? test::Report{} : r.back();
    };
    auto same = [&](const test::Report& r, double x, double y, double w, double h) {
        expectRect(r.total, x, y, w, h);
        expectRect(r.clip, x, y, w, h);
    };
    same(only(root), 0, 0, 400, 300);
    same(only(bar), 4, 4, 392, 30);
    same(only(panel), 4, 34, 98, 262);
    // The column: 3 x 24 high in 262, centred: 34 + 95 + 2; across: 4 +
    // round((98 - 44) / 2) + 2.
    for (int i = 0; i < 3; ++i)
        same(only(*buttons[i]), 33, 131 + 24 * i, 40, 20);
    // The list: 294 x 262 less the scroller width; content twice as high,
    // moved up by a quarter of it.
    test::Report l = only(list);
    expectRect(l.total, 102, 34 - 131, 282, 524);
    expectRect(l.clip, 102, 34, 282, 262);
    // The overlay is placed from the root's own corner (0, 0), not from the content box at (4, 4),
    // so its outer borders alone give (5, 6).
    same(only(badge), 5, 6, 20, 10);
    // Bar, panel and list are counted. The overlay is not, and the buttons belong to the panel.
    EXPECT_EQ(root.value(A::kArrangedCount), 3.0f);

    // The bar grows by 10: what lies below it moves, the rest stays.
    tree.order.clear();
    bar.setHeight(40);
    e = CViewArea::update(&root);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    // Sorted because the test fixes only which areas are updated, not in which order.
    std::sort(tree.order.begin(), tree.order.end());
    EXPECT_EQ(tree.order, (Lines{"bar", "button", "button", "button", "list", "panel"}));
    same(tree.recorder(bar).reports.back(), 4, 4, 392, 40);
    // The bar now ends at 44 and leaves 292 - 40 = 252. The buttons start at 44 + (252 - 72) / 2 +
    // 2 = 136, and the list's content is 252 / 0.5 = 504 high, moved up by a quarter, 126.
    same(tree.recorder(panel).reports.back(), 4, 44, 98, 252);
    for (int i = 0; i < 3; ++i)
        same(tree.recorder(*buttons[i]).reports.back(), 33, 136 + 24 * i, 40, 20);
    l = tree.recorder(list).reports.back();
    expectRect(l.total, 102, 44 - 126, 282, 504);
    expectRect(l.clip, 102, 44, 282, 252);
    // Still the one report of the first pass: neither the root nor the overlay depends on the
    // bar's height, so they must be left alone.
    EXPECT_EQ(tree.recorder(root).reports.size(), 1u);
    EXPECT_EQ(tree.recorder(badge).reports.size(), 1u);
}

} // namespace
} // namespace c_view_area_layout_pass_test
