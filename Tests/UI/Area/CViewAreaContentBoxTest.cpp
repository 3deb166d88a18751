// The content box of view areas (formulas read through a probe cell and
// checked against hand-worked values) under the user-interface scale, and
// the reset of the children's placement before the placement passes.
#include "UI/Area/CViewArea.h"

#include "../ViewAreaTestSupport.h"
#include "Core/Application/Application.h"
#include "UI/Area/CAreaGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace c_view_area_content_box_test {
using namespace brm;

namespace {

using test::Areas;
using test::drain;
using test::listed;

/// Sets the user-interface scale for one test.
class ScopedScale {
public:
    explicit ScopedScale(double scale) : m_old(userInterfaceScale()) { setUserInterfaceScale(scale); }
    ~ScopedScale() { setUserInterfaceScale(m_old); }

private:
    double m_old;
};

struct Box {
    float x, y, width, height;
};

/// Evaluates the four content formulas of an area in cells of its graph,
/// which keep following the area's cells.
class Probe {
public:
    explicit Probe(CViewArea& area) : m_graph(*area.graph()) {
        for (int i = 0; i < 4; ++i)
            m_ids[i] = m_graph.allocCell(nullptr, &m_values[i]);
        m_graph.setFormula(m_ids[0], area.contentX());
        m_graph.setFormula(m_ids[1], area.contentY());
        m_graph.setFormula(m_ids[2], area.contentWidth());
        m_graph.setFormula(m_ids[3], area.contentHeight());
    }
    ~Probe() {
        for (int32_t id : m_ids)
            m_graph.freeCell(id);
    }
    Box box() const { return {*m_values[0], *m_values[1], *m_values[2], *m_values[3]}; }

private:
    CAreaGraph& m_graph;
    int32_t m_ids[4];
    float* m_values[4];
};

void expectBox(const Box& actual, long double x, long double y, long double width, long double height) {
    EXPECT_NEAR(actual.x, x, 1e-4);
    EXPECT_NEAR(actual.y, y, 1e-4);
    EXPECT_NEAR(actual.width, width, 1e-4);
    EXPECT_NEAR(actual.height, height, 1e-4);
}

/// A root with a plain and a scrollable child placed at (10, 20).
class ContentBoxTest : public ::testing::Test {
protected:
    ScopedScale scale{1.0};
    CViewArea root{nullptr, nullptr, false};
    CViewArea plain{nullptr, &root, false};
    CViewArea scroll{nullptr, &root, true};
    CAreaGraph* g = root.graph();

    void SetUp() override {
        for (CViewArea* a : {&plain, &scroll}) {
            set(*a, CViewArea::kX, 10.0);
            set(*a, CViewArea::kY, 20.0);
        }
    }
    void set(CViewArea& a, int32_t cell, double v) { g->setConstant(a.cellId(cell), v); }
    void innerBorders(CViewArea& a) {
        a.setInnerBorderLeft(2.0);
        a.setInnerBorderTop(3.0);
        a.setInnerBorderRight(5.0);
        a.setInnerBorderBottom(7.0);
    }
};

TEST_F(ContentBoxTest, APlainAreasBoxWithAndWithoutItsInnerBorders) {
    plain.setWidth(100.0);
    plain.setHeight(50.0);
    innerBorders(plain);
    plain.buildContentFormulas(false);
    {
        Probe p(plain);
        expectBox(p.box(), 10, 20, 100, 50); // exactly its own box
    }
    plain.buildContentFormulas(true);
    {
        Probe p(plain);
        expectBox(p.box(), 12, 23, 93, 40);
        // The formulas follow the area's cells.
        set(plain, CViewArea::kX, 30.0);
        plain.setInnerBorderRight(1.0);
        plain.setHeight(60.0);
        expectBox(p.box(), 32, 23, 97, 50);
    }
    // Building again starts from empty formulas.
    plain.buildContentFormulas(false);
    Probe p(plain);
    expectBox(p.box(), 30, 20, 100, 60);
    EXPECT_EQ(plain.contentX().count(), 2u);
}

TEST_F(ContentBoxTest, AScrollingAreasBoxIsItsContentShiftedByTheOffsets) {
    scroll.setWidth(110.0);
    scroll.setHeight(60.0);
    scroll.setScrollerWidth(10.0);
    scroll.setScrollerHeight(20.0);

    // Offset 0, ratio 1: the box less the scroller strips.
    scroll.buildContentFormulas(false);
    Probe p(scroll);
    expectBox(p.box(), 10, 20, 100, 40);

    // Ratio 0.5, offset 0.5: content twice as wide, moved left by half of it.
    scroll.setRatioX(0.5);
    scroll.setOffsetX(0.5);
    expectBox(p.box(), 10 - 100, 20, 200, 40);
    // Ratio 0.25, offset 0.25 vertically: four times as high, up by a quarter.
    scroll.setRatioY(0.25);
    scroll.setOffsetY(0.25);
    expectBox(p.box(), -90, 20 - 40, 200, 160);

    // Fractions that floats do not hold exactly, against long double.
    scroll.setRatioX(0.3);
    scroll.setOffsetX(1.0 / 3.0);
    const long double cw = 100.0L / 0.3L;
    EXPECT_NEAR(p.box().width, cw, 1e-3);
    EXPECT_NEAR(p.box().x, 10.0L - cw / 3.0L, 1e-3);

    // With the inner borders.
    scroll.setRatioX(1.0);
    scroll.setRatioY(1.0);
    scroll.setOffsetX(0.0);
    scroll.setOffsetY(0.0);
    innerBorders(scroll);
    scroll.buildContentFormulas(true);
    Probe q(scroll);
    expectBox(q.box(), 12, 23, 93, 30);
}

TEST_F(ContentBoxTest, TheScrollingLeftIsWrittenInItsOrderAndRoundedWhenScaled) {
    ScopedScale scaled(1.5);
    scroll.buildContentFormulas(true);
    auto id = [&](int32_t cell) { return uint16_t(scroll.cellId(cell)); };
    const std::vector<uint16_t> expected = {
        kCodePushCell, id(CViewArea::kX),
        kCodePushCell, id(CViewArea::kOffsetX),
        kCodePushCell, id(CViewArea::kWidth),
        kCodePushCell, id(CViewArea::kScrollerWidth),
        kCodeSubtract, kCodeMultiply,
        kCodePushCell, id(CViewArea::kRatioX),
        kCodeDivide,   kCodeSubtract,
        kCodePushCell, id(CViewArea::kInnerBorderLeft),
        kCodeAdd,      kCodeRound,
    };
    const CAreaFormula& x = scroll.contentX();
    EXPECT_EQ(std::vector<uint16_t>(x.codes(), x.codes() + x.count()), expected);
    // Sizes are never rounded.
    const CAreaFormula& w = scroll.contentWidth();
    EXPECT_NE(w.at(w.count() - 1), kCodeRound);
}

TEST_F(ContentBoxTest, TheLeftAndTopAreRoundedOutsideScalesNearOne) {
    struct Case {
        double scale;
        bool rounds;
    };
    const Case cases[] = {
        {1.0, false}, {0.9, false}, {1.1, false}, {1.5, true},
        {0.5, true},  {0.89, true}, {1.11, true}, {0.0, true}, // before start-up
    };
    plain.setWidth(100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        ScopedScale scaled(c.scale);
        plain.buildContentFormulas(false);
        Probe p(plain);
        set(plain, CViewArea::kX, 10.4);
        set(plain, CViewArea::kY, 10.5);
        EXPECT_NEAR(p.box().x, c.rounds ? 10.0 : 10.4, 1e-5);
        EXPECT_NEAR(p.box().y, c.rounds ? 11.0 : 10.5, 1e-5);
        set(plain, CViewArea::kY, -10.5); // half away from zero
        EXPECT_NEAR(p.box().y, c.rounds ? -11.0 : -10.5, 1e-5);
        g->setConstant(plain.cellId(CViewArea::kWidth), 100.5);
        EXPECT_EQ(p.box().width, 100.5f);
        plain.setWidth(100.0);
    }
    // The rounding comes after the inner border.
    ScopedScale scaled(1.5);
    set(plain, CViewArea::kX, 10.0);
    plain.setInnerBorderLeft(0.5);
    plain.buildContentFormulas(true);
    Probe p(plain);
    EXPECT_EQ(p.box().x, 11.0f);
}

// --- Child reset ---------------------------------------------------------------------------

TEST_F(ContentBoxTest, AResetChildKeepsItsValuesAndNoLongerFollowsItsParent) {
    const int32_t placed[] = {CViewArea::kX,        CViewArea::kY,         CViewArea::kSlotX,
                              CViewArea::kSlotY,    CViewArea::kSlotWidth, CViewArea::kSlotHeight,
                              CViewArea::kRefWidth, CViewArea::kRefHeight};
    CViewArea& parent = scroll;
    CViewArea a(nullptr, &parent, false);
    CViewArea hidden(nullptr, &parent, false);
    hidden.setVisible(false);
    parent.setWidth(200.0);
    parent.setHeight(100.0);
    parent.buildContentFormulas(false);

    // Every placed cell of both children reads the parent's content box
    // plus its index.
    const CAreaFormula* content[] = {&parent.contentX(), &parent.contentY()};
    for (CViewArea* child : {&a, &hidden}) {
        for (int32_t i = 0; i < 8; ++i) {
            CAreaFormula f;
            f.assign(i % 2 == 0 ? *content[0] : *content[1]);
            f.append(kCodePushConstant);
            f.append(g->internConstant(float(i)));
            f.append(kCodeAdd);
            g->setFormula(child->cellId(placed[i]), f);
        }
    }
    a.setWidthRatio(0.5); // reads refWidth, which the reset turns constant
    EXPECT_EQ(a.value(CViewArea::kSlotX), 12.0f);
    EXPECT_EQ(a.value(CViewArea::kRefHeight), 27.0f);
    EXPECT_EQ(a.value(CViewArea::kWidth), 8.0f);
    drain(g);

    parent.resetChildPlacement();
    EXPECT_EQ(listed(g->pendingUpdateList()), (Areas{&a, &hidden}));
    EXPECT_EQ(g->arrangeList(), nullptr);
    for (CViewArea* child : {&a, &hidden}) {
        for (int32_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const CAreaFormula* f = g->formula(child->cellId(placed[i]));
            EXPECT_EQ(f->count(), 0u);
            EXPECT_EQ(f->capacity(), 0u);
            EXPECT_EQ(child->value(placed[i]), (i % 2 == 0 ? 10.0f : 20.0f) + float(i));
        }
    }
    // The parent's cells no longer reach them.
    EXPECT_EQ(g->dependantCount(parent.cellId(CViewArea::kX)), 0);
    EXPECT_EQ(g->dependantCount(parent.cellId(CViewArea::kOffsetY)), 0);
    drain(g);
    set(parent, CViewArea::kX, 50.0);
    parent.setOffsetY(0.5);
    EXPECT_EQ(a.value(CViewArea::kX), 10.0f);
    EXPECT_EQ(hidden.value(CViewArea::kY), 21.0f);
    EXPECT_EQ(listed(g->pendingUpdateList()), Areas{&parent});
    // The child's own size formula stays and follows the now constant
    // reference.
    EXPECT_EQ(a.value(CViewArea::kWidth), 8.0f);
    g->setConstant(a.cellId(CViewArea::kRefWidth), 40.0);
    EXPECT_EQ(a.value(CViewArea::kWidth), 20.0f);
}

} // namespace
} // namespace c_view_area_content_box_test
