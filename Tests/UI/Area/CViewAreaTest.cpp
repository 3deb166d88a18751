// View areas: construction of roots and children, the lists each change
// reaches, visibility through the tree, destruction in the normal order and
// with a parent destroyed before its children.
#include "UI/Area/CViewArea.h"

#include "../ViewAreaTestSupport.h"
#include "UI/Area/CAreaGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace brm {

// Sets fields that only later setters write.
struct CViewAreaTestAccess {
    static void setInScroller(CViewArea& area, bool on) { area.m_isInScroller = on; }
};

} // namespace brm

namespace c_view_area_test {
using namespace brm;

namespace {

using test::Areas;
using test::drain;
using test::listed;

struct Handler : CViewAreaUpdateHandler {};

TEST(ViewAreaTest, ANewRootIsFullWith25CellsAndAloneOnThePendingList) {
    Handler handler;
    CViewArea* root = new CViewArea(&handler, nullptr, false);
    CAreaGraph* g = root->graph();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(root->placement(), CViewArea::kPlacementFull);
    EXPECT_EQ(root->root(), root);
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->handler(), &handler);
    EXPECT_EQ(root->cellCount(), 25);
    for (int32_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(root->cellId(i), i);
        EXPECT_EQ(g->owner(i), root);
        EXPECT_EQ(root->cellValue(i), g->valueAddress(i));
        const bool isMax = i == CViewArea::kMaxWidth || i == CViewArea::kMaxHeight;
        EXPECT_EQ(root->value(i), isMax ? 9999.0f : 0.0f);
    }
    for (int32_t i = 25; i < 31; ++i) {
        EXPECT_EQ(root->cellId(i), CAreaGraph::kNoCell);
        EXPECT_EQ(root->cellValue(i), nullptr);
    }
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{root});
    EXPECT_EQ(g->arrangeList(), nullptr);
    EXPECT_EQ(g->relayoutList(), nullptr);
    EXPECT_EQ(g->redrawList(), nullptr);
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(root->isVisibleInTree());
    EXPECT_TRUE(root->isCompactWidthAuto());
    EXPECT_TRUE(root->isCompactHeightAuto());
    EXPECT_EQ(root->minRatioX(), 0.0001);
    EXPECT_EQ(root->widthMode(), CViewArea::kSizeNone);
    delete root;
}

TEST(ViewAreaTest, ChildrenJoinTheTreeAndQueueTheirParentOnce) {
    CViewArea root(nullptr, nullptr, false);
    CAreaGraph* g = root.graph();
    drain(g);

    CViewArea a(nullptr, &root, true);
    CViewArea b(nullptr, &root, false);
    CViewArea c(nullptr, &root, false);
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    EXPECT_EQ(listed(g->pendingUpdateList()), (Areas{&a, &b, &c}));
    ASSERT_EQ(root.childCount(), 3);
    EXPECT_EQ(root.child(0), &a);
    EXPECT_EQ(root.child(2), &c);
    EXPECT_EQ(a.graph(), g);
    EXPECT_EQ(a.root(), &root);
    EXPECT_EQ(a.placement(), CViewArea::kPlacementNone);

    // The scrollable child has 31 cells, following the root's 25.
    EXPECT_EQ(a.cellCount(), 31);
    for (int32_t i = 0; i < 31; ++i)
        EXPECT_EQ(a.cellId(i), 25 + i);
    EXPECT_EQ(a.value(CViewArea::kRatioX), 1.0f);
    EXPECT_EQ(a.value(CViewArea::kRatioY), 1.0f);
    EXPECT_EQ(a.value(CViewArea::kOffsetX), 0.0f);
    EXPECT_EQ(a.value(CViewArea::kScrollerHeight), 0.0f);
    EXPECT_EQ(b.cellId(0), 56);
}

TEST(ViewAreaTest, QueueUpdateAndQueueRelayoutListAnAreaOnce) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea a(nullptr, &root, false);
    CAreaGraph* g = root.graph();
    drain(g);

    CViewArea::queueUpdate(g, &a);
    CViewArea::queueUpdate(g, &a);
    CViewArea::queueUpdate(g, &root);
    EXPECT_EQ(listed(g->pendingUpdateList()), (Areas{&a, &root}));
    EXPECT_EQ(g->relayoutList(), nullptr);
    CViewArea::queueRelayout(g, &a);
    CViewArea::queueRelayout(g, &a);
    EXPECT_EQ(listed(g->relayoutList()), Areas{&a});

    // Taking a list detaches it; the next add starts a new one.
    std::unique_ptr<CAreaList> taken = g->takeRelayoutList();
    EXPECT_EQ(g->relayoutList(), nullptr);
    CViewArea::queueRelayout(g, &root);
    EXPECT_EQ(listed(g->relayoutList()), Areas{&root});
    EXPECT_EQ(listed(taken.get()), Areas{&a});
}

TEST(ViewAreaTest, VisibilityFollowsTheTree) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea p(nullptr, &root, false);
    CViewArea c(nullptr, &p, false);
    CViewArea g1(nullptr, &c, false);
    CAreaGraph* g = root.graph();
    drain(g);

    // The root ignores setVisible.
    root.setVisible(false);
    EXPECT_TRUE(root.isVisible());
    EXPECT_TRUE(root.isVisibleInTree());
    EXPECT_EQ(g->arrangeList(), nullptr);

    // The value an area already has queues nothing.
    c.setVisible(true);
    EXPECT_EQ(g->arrangeList(), nullptr);

    // Hiding p hides its subtree; each changed area queues its parent.
    p.setVisible(false);
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(p.isVisibleInTree());
    EXPECT_TRUE(c.isVisible());
    EXPECT_FALSE(c.isVisibleInTree());
    EXPECT_FALSE(g1.isVisibleInTree());
    EXPECT_EQ(listed(g->arrangeList()), (Areas{&c, &p, &root}));
    drain(g);

    // Hiding a child of a hidden parent changes only its own flag.
    c.setVisible(false);
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(g->arrangeList(), nullptr);

    // Showing the parent leaves the hidden child and its subtree hidden.
    p.setVisible(true);
    EXPECT_TRUE(p.isVisibleInTree());
    EXPECT_FALSE(c.isVisibleInTree());
    EXPECT_FALSE(g1.isVisibleInTree());
    EXPECT_TRUE(g1.isVisible());
    EXPECT_EQ(listed(g->arrangeList()), Areas{&root});
    drain(g);

    c.setVisible(true);
    EXPECT_TRUE(c.isVisibleInTree());
    EXPECT_TRUE(g1.isVisibleInTree());
    EXPECT_EQ(listed(g->arrangeList()), (Areas{&c, &p}));
}

TEST(ViewAreaTest, ANewChildTakesItsParentsVisibilityAndScrollerFlag) {
    CViewArea root(nullptr, nullptr, true);
    CViewArea hidden(nullptr, &root, false);
    hidden.setVisible(false);
    CViewArea below(nullptr, &hidden, false);
    EXPECT_TRUE(below.isVisible());
    EXPECT_FALSE(below.isVisibleInTree());
    EXPECT_FALSE(below.isInScroller());

    CViewArea scroller(nullptr, &root, false);
    CViewAreaTestAccess::setInScroller(scroller, true);
    CViewArea inside(nullptr, &scroller, false);
    EXPECT_TRUE(inside.isInScroller());
    EXPECT_TRUE(inside.isVisibleInTree());
    // Showing the hidden area later shows the child made below it.
    hidden.setVisible(true);
    EXPECT_TRUE(below.isVisibleInTree());
}

TEST(ViewAreaTest, ADestroyedAreaLeavesEveryListAndQueuesItsParent) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea keep1(nullptr, &root, false);
    CViewArea* gone = new CViewArea(nullptr, &root, false);
    CViewArea keep2(nullptr, &root, false);
    CAreaGraph* g = root.graph();
    drain(g);

    for (CViewArea* a : {&keep1, gone, &keep2}) {
        g->addToArrangeList(a);
        g->addToRedrawList(a);
        CViewArea::queueRelayout(g, a);
        CViewArea::queueUpdate(g, a);
    }
    // A cell of keep1 reads a cell of the area that goes.
    g->setConstant(gone->cellId(CViewArea::kWidth), 40.0);
    CAreaFormula f;
    f.append(kCodePushCell);
    f.append(uint16_t(gone->cellId(CViewArea::kWidth)));
    g->setFormula(keep1.cellId(CViewArea::kSlotWidth), f);
    EXPECT_EQ(keep1.value(CViewArea::kSlotWidth), 40.0f);

    const int32_t firstId = gone->cellId(0);
    delete gone;
    EXPECT_EQ(listed(g->arrangeList()), (Areas{&keep1, &keep2, &root}));
    EXPECT_EQ(listed(g->relayoutList()), (Areas{&keep1, &keep2}));
    EXPECT_EQ(listed(g->redrawList()), (Areas{&keep1, &keep2}));
    EXPECT_EQ(listed(g->pendingUpdateList()), (Areas{&keep1, &keep2}));
    ASSERT_EQ(root.childCount(), 2);
    EXPECT_EQ(root.child(0), &keep1);
    EXPECT_EQ(root.child(1), &keep2);
    // The reading formula is empty and its value 0.
    EXPECT_EQ(keep1.value(CViewArea::kSlotWidth), 0.0f);
    EXPECT_EQ(g->formula(keep1.cellId(CViewArea::kSlotWidth))->count(), 0u);
    // Its cells went back to the free list, freed in index order.
    EXPECT_EQ(g->freeListHead(), firstId + 24);
    EXPECT_FALSE(g->isCellInUse(firstId));
}

TEST(ViewAreaTest, AParentDestroyedBeforeItsChildrenDetachesThem) {
    // root -> p -> c -> d; p and then the root go first.
    CViewArea* root = new CViewArea(nullptr, nullptr, false);
    CViewArea* p = new CViewArea(nullptr, root, true);
    CViewArea* c = new CViewArea(nullptr, p, false);
    CViewArea* d = new CViewArea(nullptr, c, false);
    CAreaGraph* g = root->graph();

    delete p;
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(c->root(), c);
    EXPECT_EQ(d->root(), c);
    EXPECT_EQ(d->parent(), c);
    EXPECT_EQ(root->childCount(), 0);

    delete root; // the graph stays: c and d still use it
    EXPECT_EQ(c->graph(), g);
    g->setConstant(c->cellId(CViewArea::kWidth), 12.0);
    EXPECT_EQ(c->value(CViewArea::kWidth), 12.0f);
    CViewArea::queueRelayout(g, d);
    c->setVisible(false); // no parent: ignored
    d->setVisible(false);
    EXPECT_FALSE(d->isVisibleInTree());

    delete c;
    EXPECT_EQ(d->parent(), nullptr);
    delete d; // the last area takes the graph
}

TEST(ViewAreaTest, ATreeDestroyedChildrenFirstLeavesNothingBehind) {
    CViewArea* root = new CViewArea(nullptr, nullptr, true);
    std::vector<CViewArea*> areas;
    for (int i = 0; i < 40; ++i)
        areas.push_back(new CViewArea(nullptr, i < 4 ? root : areas[size_t(i % 4)], i % 3 == 0));
    CAreaGraph* g = root->graph();
    // Cells across areas read each other.
    for (size_t i = 1; i < areas.size(); ++i) {
        CAreaFormula f;
        f.append(kCodePushCell);
        f.append(uint16_t(areas[i - 1]->cellId(CViewArea::kWidth)));
        f.append(kCodePushCell);
        f.append(uint16_t(root->cellId(CViewArea::kWidth)));
        f.append(kCodeAdd);
        g->setFormula(areas[i]->cellId(CViewArea::kWidth), f);
    }
    g->setConstant(root->cellId(CViewArea::kWidth), 1.0);
    EXPECT_EQ(areas.back()->value(CViewArea::kWidth), 39.0f);
    for (size_t i = areas.size(); i-- > 0;)
        delete areas[i];
    EXPECT_EQ(root->childCount(), 0);
    delete root;
}

} // namespace
} // namespace c_view_area_test
