// The layout cell graph: formula codes against hand-worked values, eager
// propagation and its limits, the dependants lists, cell ids and pages, the
// constant table and the limits of 65,535 cells, 256 stack values and
// 65,535 codes.
#include "UI/Area/CAreaGraph.h"

#include "Core/Text/CDebugLog.h"
#include "UI/Area/CViewArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace c_area_graph_test {
using namespace brm;

namespace {

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

std::vector<std::string> logLines(const CDebugLogCollector& log) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < log.count(); ++i)
        out.push_back(text(log.line(i)));
    return out;
}

std::vector<CViewArea*> listed(const CAreaList* list) {
    std::vector<CViewArea*> out;
    if (list != nullptr) {
        for (CViewArea* a : *list)
            out.push_back(a);
    }
    return out;
}

/// Formula builder: constants are interned in the graph.
struct Formula {
    CAreaGraph& graph;
    CAreaFormula f;

    explicit Formula(CAreaGraph& g) : graph(g) {}
    Formula& k(float v) {
        f.append(kCodePushConstant);
        f.append(graph.internConstant(v));
        return *this;
    }
    Formula& cell(int32_t id) {
        f.append(kCodePushCell);
        f.append(uint16_t(id));
        return *this;
    }
    Formula& op(uint16_t code) {
        f.append(code);
        return *this;
    }
};

class AreaGraphTest : public ::testing::Test {
protected:
    void SetUp() override { setDebugLogSink(&log); }
    void TearDown() override { setDebugLogSink(nullptr); }

    int32_t alloc() {
        float* v = nullptr;
        return graph.allocCell(nullptr, &v);
    }
    int32_t constantCell(float value) {
        const int32_t id = alloc();
        graph.setConstant(id, value);
        return id;
    }

    CDebugLogCollector log;
    CAreaGraph graph;
};

// --- Codes -----------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    std::vector<std::pair<int, float>> program; // (code, constant) pairs: code 0 pushes the constant
    float expected;
};

// Builds the program: entries with code 0 push their constant, others are
// plain codes.
void build(Formula& f, const std::vector<std::pair<int, float>>& program) {
    for (const auto& [code, constant] : program) {
        if (code == kCodePushConstant)
            f.k(constant);
        else
            f.op(uint16_t(code));
    }
}

TEST_F(AreaGraphTest, CodesGiveHandWorkedValues) {
    const float justAbove = std::nextafter(0.0001f, 1.0f);
    // Long double quotient rounded once to float: the correctly rounded
    // float division.
    const float quotientAbove = float(1.0L / (long double)justAbove);
    const CodeCase cases[] = {
        {"divide", {{0, 7}, {0, 2}, {1, 0}}, 3.5f},
        {"guarded divide by 0.0001 gives c", {{0, 1}, {0, 0.0001f}, {0, 42}, {2, 0}}, 42.0f},
        {"guarded divide by -0.0001 gives c", {{0, 1}, {0, -0.0001f}, {0, 42}, {2, 0}}, 42.0f},
        {"guarded divide by 0 gives c", {{0, 1}, {0, 0}, {0, 42}, {2, 0}}, 42.0f},
        {"guarded divide just above the guard divides", {{0, 1}, {0, justAbove}, {0, 42}, {2, 0}}, quotientAbove},
        {"guarded divide", {{0, 3}, {0, 0.5f}, {0, 42}, {2, 0}}, 6.0f},
        {"halve", {{0, 5}, {3, 0}}, 2.5f},
        {"floor -2.5", {{0, -2.5f}, {4, 0}}, -3.0f},
        {"floor 2.5", {{0, 2.5f}, {4, 0}}, 2.0f},
        {"floor -0.25", {{0, -0.25f}, {4, 0}}, -1.0f},
        {"floor at 2^23 + 1", {{0, 8388609.0f}, {4, 0}}, 8388609.0f},
        {"floor of -1e30", {{0, -1e30f}, {4, 0}}, -1e30f},
        {"round 2.5", {{0, 2.5f}, {12, 0}}, 3.0f},
        {"round -2.5", {{0, -2.5f}, {12, 0}}, -3.0f},
        {"round just below 0.5", {{0, 0.49999997f}, {12, 0}}, 0.0f},
        {"round 2^23 - 0.5", {{0, 8388607.5f}, {12, 0}}, 8388608.0f},
        {"round 1e30", {{0, 1e30f}, {12, 0}}, 1e30f},
        {"max", {{0, 3}, {0, -1}, {5, 0}}, 3.0f},
        {"min", {{0, 3}, {0, -1}, {7, 0}}, -1.0f},
        {"max of 0 values replaces the count by 0", {{0, 0}, {6, 0}}, 0.0f},
        {"max of 0 values under an addend", {{0, 7}, {0, 0}, {6, 0}, {11, 0}}, 7.0f},
        {"max of 3", {{0, 9}, {0, -2}, {0, 1}, {0, 3}, {6, 0}}, 9.0f},
        {"max of 3 takes only 3", {{0, 100}, {0, -2}, {0, 9}, {0, 1}, {0, 3}, {6, 0}, {9, 0}}, 91.0f},
        {"max of 2.5 rounds the count to 3", {{0, 9}, {0, -2}, {0, 1}, {0, 2.5f}, {6, 0}}, 9.0f},
        {"max of n starts from -1e20", {{0, -1e30f}, {0, 1}, {6, 0}}, -1e20f},
        {"clamp above", {{0, 5}, {0, 0}, {0, 3}, {8, 0}}, 3.0f},
        {"clamp below", {{0, -1}, {0, 0}, {0, 3}, {8, 0}}, 0.0f},
        {"clamp with lo > hi gives hi", {{0, 5}, {0, 4}, {0, 2}, {8, 0}}, 2.0f},
        {"clamp with lo > hi gives hi from below", {{0, 1}, {0, 4}, {0, 2}, {8, 0}}, 2.0f},
        {"subtract", {{0, 3}, {0, 5}, {9, 0}}, -2.0f},
        {"multiply", {{0, 2.5f}, {0, 4}, {10, 0}}, 10.0f},
        // 2^24 + 1 lies halfway between two floats; the even one wins.
        {"add in single precision", {{0, 16777216.0f}, {0, 1}, {11, 0}}, 16777216.0f},
        {"add 0.1 + 0.2", {{0, 0.1f}, {0, 0.2f}, {11, 0}}, float((long double)0.1f + (long double)0.2f)},
        {"codes 14 and above are ignored", {{0, 5}, {14, 0}, {200, 0}, {65535, 0}}, 5.0f},
    };
    // Each case on a graph of its own: interning merges constants within
    // 0.0001 of each other, which would blur the cases near the guard.
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAreaGraph g;
        float* v = nullptr;
        const int32_t id = g.allocCell(nullptr, &v);
        g.setConstant(id, 777.0);
        Formula f(g);
        build(f, c.program);
        g.setFormula(id, f.f);
        EXPECT_EQ(*v, c.expected);
        g.freeCell(id);
    }

    // Code 1 is unguarded: float division by zero.
    const int32_t inf = constantCell(1.0f);
    Formula byZero(graph);
    byZero.k(1).k(0).op(kCodeDivide);
    graph.setFormula(inf, byZero.f);
    EXPECT_TRUE(std::isinf(graph.value(inf)));
}

TEST_F(AreaGraphTest, FormulasThatDoNotLeaveOneValueKeepTheOldValue) {
    // An empty formula stores 0.
    const int32_t empty = constantCell(777.0f);
    graph.setFormula(empty, CAreaFormula());
    EXPECT_EQ(graph.value(empty), 0.0f);

    const std::vector<std::vector<std::pair<int, float>>> keep = {
        {{0, 1}, {0, 2}},          // two values left
        {{11, 0}},                 // add on an empty stack
        {{0, 1}, {11, 0}},         // add on one value
        {{0, 1}, {0, 2}, {2, 0}},  // guarded divide on two values
        {{0, 1}, {0, 2}, {8, 0}},  // clamp on two values
        {{0, 1}, {0, 2}, {6, 0}},  // max of 2 with one value below
        {{0, 1}, {0, -1}, {6, 0}}, // max of a negative count
        {{3, 0}},                  // halve on an empty stack
    };
    for (size_t i = 0; i < keep.size(); ++i) {
        SCOPED_TRACE(i);
        const int32_t id = constantCell(777.0f);
        Formula f(graph);
        build(f, keep[i]);
        graph.setFormula(id, f.f);
        EXPECT_EQ(graph.value(id), 777.0f);
    }

    // A constant index the table does not hold, and a push without its
    // operand, store nothing either.
    const int32_t bad = constantCell(777.0f);
    CAreaFormula missing;
    missing.append(kCodePushConstant);
    missing.append(60000);
    graph.setFormula(bad, missing);
    EXPECT_EQ(graph.value(bad), 777.0f);
    CAreaFormula cut;
    cut.append(kCodePushCell);
    graph.setFormula(bad, cut);
    EXPECT_EQ(graph.value(bad), 777.0f);
}

// --- Propagation -----------------------------------------------------------------------

TEST_F(AreaGraphTest, ValuesWithinTheToleranceAreNeitherStoredNorPropagated) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea a(nullptr, &root, false);
    CAreaGraph& g = *root.graph();
    float* av = nullptr;
    float* bv = nullptr;
    const int32_t cellA = g.allocCell(&a, &av);
    const int32_t cellB = g.allocCell(&root, &bv);
    g.setConstant(cellA, 1.0);
    Formula twice(g);
    twice.cell(cellA).k(2).op(kCodeMultiply);
    g.setFormula(cellB, twice.f);
    g.takePendingUpdateList().reset();

    g.setConstant(cellA, 1.00005);
    EXPECT_EQ(*av, 1.0f);
    // The bound itself: 0.0001 away from 0 is still "no change".
    float* zv = nullptr;
    const int32_t zero = g.allocCell(&a, &zv);
    g.setValue(zero, 0.0001f, 0);
    EXPECT_EQ(*zv, 0.0f);
    g.setValue(zero, -0.0001f, 0);
    EXPECT_EQ(*zv, 0.0f);
    g.freeCell(zero);
    EXPECT_EQ(*bv, 2.0f);
    EXPECT_EQ(g.pendingUpdateList(), nullptr);

    g.setValue(cellA, 1.0002f, 0);
    EXPECT_EQ(*av, 1.0002f);
    EXPECT_EQ(*bv, 1.0002f * 2.0f);
    // The reader's owner is queued before the changed cell's own.
    EXPECT_EQ(listed(g.pendingUpdateList()), (std::vector<CViewArea*>{&root, &a}));
    g.freeCell(cellA);
    g.freeCell(cellB);
}

TEST_F(AreaGraphTest, OwnersFurtherDownAChainStandEarlierInThePendingList) {
    CViewArea root(nullptr, nullptr, false);
    CViewArea a(nullptr, &root, false);
    CViewArea b(nullptr, &root, false);
    CViewArea c(nullptr, &root, false);
    CAreaGraph& g = *root.graph();
    float* v = nullptr;
    const int32_t ca = g.allocCell(&a, &v);
    const int32_t cb = g.allocCell(&b, &v);
    const int32_t cc = g.allocCell(&c, &v);
    Formula fb(g);
    fb.cell(ca).k(1).op(kCodeAdd);
    g.setFormula(cb, fb.f);
    Formula fc(g);
    fc.cell(cb).k(1).op(kCodeAdd);
    g.setFormula(cc, fc.f);
    g.takePendingUpdateList().reset();

    g.setConstant(ca, 5.0);
    EXPECT_EQ(g.value(cc), 7.0f);
    EXPECT_EQ(listed(g.pendingUpdateList()), (std::vector<CViewArea*>{&c, &b, &a}));
    for (int32_t id : {ca, cb, cc})
        g.freeCell(id);
}

TEST_F(AreaGraphTest, AChainOf202CellsStopsAtLevel201) {
    std::vector<int32_t> chain{constantCell(0.0f)};
    for (int i = 1; i < 202; ++i) {
        const int32_t id = alloc();
        Formula f(graph);
        f.cell(chain.back());
        graph.setFormula(id, f.f);
        chain.push_back(id);
    }
    log.clear();
    graph.setConstant(chain[0], 5.0);
    EXPECT_EQ(logLines(log), (std::vector<std::string>{"Too many recursions (level 201)"}));
    EXPECT_EQ(graph.value(chain[200]), 5.0f);
    EXPECT_EQ(graph.value(chain[201]), 0.0f); // the value at level 201 is dropped

    // A chain one shorter settles without a message.
    log.clear();
    graph.freeCell(chain[201]);
    graph.setConstant(chain[0], 6.0);
    EXPECT_EQ(graph.value(chain[200]), 6.0f);
    EXPECT_EQ(log.count(), 0);
}

TEST_F(AreaGraphTest, AFormulaReadingItsOwnCellSettles) {
    // x = (x + 10) / 2 from 0: 5, 7.5, ... 10 - 10/2^k, exact in floats;
    // the step after 10 - 10/2^16 is 10/2^17 < 0.0001 and is not stored.
    const int32_t x = alloc();
    Formula f(graph);
    f.cell(x).k(10).op(kCodeAdd).op(kCodeHalve);
    graph.setFormula(x, f.f);
    EXPECT_EQ(graph.value(x), float(10.0L - 10.0L / 65536.0L));
    EXPECT_EQ(graph.dependantCount(x), 1);
    EXPECT_EQ(log.count(), 0);
}

// --- Dependants ------------------------------------------------------------------------

TEST_F(AreaGraphTest, DependantsMirrorFormulas) {
    const int32_t a = constantCell(2.0f);
    const int32_t c = constantCell(3.0f);
    const int32_t b = alloc();

    // A cell pushed twice is listed once.
    Formula square(graph);
    square.cell(a).cell(a).op(kCodeMultiply);
    graph.setFormula(b, square.f);
    EXPECT_EQ(graph.value(b), 4.0f);
    ASSERT_EQ(graph.dependantCount(a), 1);
    EXPECT_EQ(graph.dependant(a, 0), b);

    // Replacing the formula takes b out of a's list and into c's.
    Formula overC(graph);
    overC.cell(c).k(1).op(kCodeAdd);
    graph.setFormula(b, overC.f);
    EXPECT_EQ(graph.dependantCount(a), 0);
    ASSERT_EQ(graph.dependantCount(c), 1);
    EXPECT_EQ(graph.value(b), 4.0f);
    graph.setConstant(a, 10.0);
    EXPECT_EQ(graph.value(b), 4.0f);

    // A constant drops the links too.
    graph.setConstant(b, 1.0);
    EXPECT_EQ(graph.dependantCount(c), 0);
    EXPECT_EQ(graph.formula(b)->count(), 0u);
    EXPECT_EQ(graph.formula(b)->capacity(), 0u);

    // Lists grow past their 4 inline entries, two at a time, in link order.
    std::vector<int32_t> readers;
    for (int i = 0; i < 7; ++i) {
        const int32_t r = alloc();
        Formula f(graph);
        f.cell(a);
        graph.setFormula(r, f.f);
        readers.push_back(r);
    }
    ASSERT_EQ(graph.dependantCount(a), 7);
    EXPECT_EQ(graph.dependantCapacity(a), 8);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(graph.dependant(a, i), readers[size_t(i)]);
    graph.linkInputs(readers[2], true);
    EXPECT_EQ(graph.dependantCount(a), 6);
    EXPECT_EQ(graph.dependant(a, 2), readers[3]);
}

TEST_F(AreaGraphTest, FreeingAnInputEmptiesTheReadingFormula) {
    CViewArea root(nullptr, nullptr, false);
    CAreaGraph& g = *root.graph();
    float* v = nullptr;
    const int32_t a = g.allocCell(&root, &v);
    const int32_t c = g.allocCell(&root, &v);
    const int32_t b = g.allocCell(&root, &v);
    const int32_t b2 = g.allocCell(&root, &v);
    g.setConstant(a, 2.0);
    g.setConstant(c, 3.0);
    Formula second(g);
    second.cell(c).cell(a).op(kCodeMultiply);
    g.setFormula(b2, second.f);
    Formula sum(g);
    sum.cell(a).cell(c).op(kCodeAdd);
    for (int i = 0; i < 10; ++i) // more than 12 codes: a pool block
        sum.k(0).op(kCodeAdd);
    g.setFormula(b, sum.f);
    EXPECT_EQ(g.value(b), 5.0f);
    EXPECT_FALSE(g.formula(b)->isInline());
    g.takePendingUpdateList().reset();

    g.freeCell(a);
    // Both readers are emptied.
    EXPECT_EQ(g.formula(b2)->count(), 0u);
    EXPECT_EQ(g.value(b2), 0.0f);
    EXPECT_EQ(g.formula(b)->count(), 0u);
    EXPECT_EQ(g.formula(b)->capacity(), 0u);
    EXPECT_EQ(g.value(b), 0.0f);
    EXPECT_EQ(g.dependantCount(c), 0);
    EXPECT_EQ(g.pendingUpdateList(), nullptr);
    // b no longer follows c.
    g.setConstant(c, 8.0);
    EXPECT_EQ(g.value(b), 0.0f);
    g.freeCell(b);
    g.freeCell(b2);
    g.freeCell(c);
}

// --- Cells and pages -------------------------------------------------------------------

TEST_F(AreaGraphTest, IdsPagesAndTheFreeList) {
    EXPECT_EQ(graph.pageCount(), 0);
    EXPECT_EQ(graph.freeListHead(), CAreaGraph::kNoCell);

    std::vector<float*> values;
    for (int i = 0; i < 512; ++i) {
        float* v = nullptr;
        ASSERT_EQ(graph.allocCell(nullptr, &v), i);
        *v = float(i);
        values.push_back(v);
    }
    EXPECT_EQ(graph.pageCount(), 1);
    EXPECT_EQ(graph.cellCount(), 512);

    float* v513 = nullptr;
    EXPECT_EQ(graph.allocCell(nullptr, &v513), 512);
    EXPECT_EQ(graph.pageCount(), 2);
    EXPECT_EQ(graph.cellCount(), 1024);
    EXPECT_EQ(graph.freeListHead(), 513);
    // Earlier value addresses stay valid: they are still the cells' values.
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(graph.valueAddress(i), values[size_t(i)]);
        EXPECT_EQ(graph.value(i), float(i));
    }

    // Freed ids come back last in, first out; a freed cell is reset.
    graph.setConstant(5, 55.0);
    graph.freeCell(5);
    graph.freeCell(9);
    graph.freeCell(9); // a second free of the same id does nothing
    float* v = nullptr;
    EXPECT_EQ(graph.allocCell(nullptr, &v), 9);
    EXPECT_EQ(graph.allocCell(nullptr, &v), 5);
    EXPECT_EQ(*v, 0.0f);
    EXPECT_EQ(graph.formula(5)->capacity(), CAreaFormula::kInlineCodes);
    EXPECT_EQ(graph.dependantCapacity(5), 4);
    EXPECT_EQ(graph.allocCell(nullptr, &v), 513);
}

TEST_F(AreaGraphTest, TheConstantTableInternsWithinTheTolerance) {
    EXPECT_EQ(graph.internConstant(1.0f), 0);
    EXPECT_EQ(graph.internConstant(2.0f), 1);
    EXPECT_EQ(graph.internConstant(1.00005f), 0);
    EXPECT_EQ(graph.internConstant(1.99995f), 1);
    EXPECT_EQ(graph.internConstant(1.0002f), 2);
    // Past the 8 inline entries.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(graph.internConstant(100.0f + float(i)), 3 + i);
    ASSERT_EQ(graph.constantCount(), 13);
    EXPECT_EQ(graph.constant(2), 1.0002f);
    EXPECT_EQ(graph.constant(12), 109.0f);
    EXPECT_EQ(graph.internConstant(105.0f), 8);
}

TEST(AreaFormulaTest, StorageOperations) {
    CAreaFormula f;
    EXPECT_EQ(f.capacity(), 12u);
    EXPECT_TRUE(f.isInline());
    for (uint16_t i = 0; i < 13; ++i)
        f.append(i);
    EXPECT_EQ(f.capacity(), 25u); // 2 * 12 + 1
    EXPECT_FALSE(f.isInline());
    EXPECT_EQ(f.at(12), 12);

    CAreaFormula g;
    g.assign(f);
    EXPECT_EQ(g.count(), 13u);
    EXPECT_EQ(g.capacity(), 13u); // exactly the length
    g.appendFormula(f);
    EXPECT_EQ(g.count(), 26u);
    EXPECT_EQ(g.at(25), 12);

    g.resize(5); // back into the inline room
    EXPECT_TRUE(g.isInline());
    EXPECT_EQ(g.capacity(), 5u);
    EXPECT_EQ(g.at(4), 4);
    g.resize(7);
    EXPECT_EQ(g.at(6), 0);

    f.release();
    EXPECT_EQ(f.count(), 0u);
    EXPECT_EQ(f.capacity(), 0u);
    f.append(3); // 0 -> 1
    EXPECT_EQ(f.capacity(), 1u);
    f.reserve(4); // 1 -> 3 -> 7
    EXPECT_EQ(f.capacity(), 7u);
}

// --- Limits ----------------------------------------------------------------------------

TEST_F(AreaGraphTest, The65536thCellIsNoneAndChangesNothing) {
    float* v = nullptr;
    for (int32_t i = 0; i < 65535; ++i)
        ASSERT_EQ(graph.allocCell(nullptr, &v), i);
    EXPECT_EQ(graph.pageCount(), CAreaGraph::kMaxPages);
    graph.setConstant(65534, 3.0);

    float* none = nullptr;
    EXPECT_EQ(graph.allocCell(nullptr, &none), CAreaGraph::kNoCell);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, 0.0f);
    *none = 9.0f; // the scratch value takes writes harmlessly
    EXPECT_EQ(graph.allocCell(nullptr, &none), CAreaGraph::kNoCell);
    EXPECT_EQ(graph.pageCount(), CAreaGraph::kMaxPages);

    // Operations on the none id do nothing; formulas reading it read 0.
    graph.setConstant(CAreaGraph::kNoCell, 5.0);
    graph.setValue(CAreaGraph::kNoCell, 5.0f, 0);
    graph.freeCell(CAreaGraph::kNoCell);
    Formula f(graph);
    f.cell(CAreaGraph::kNoCell).cell(65534).op(kCodeAdd);
    graph.setFormula(CAreaGraph::kNoCell, f.f);
    graph.setFormula(0, f.f);
    EXPECT_EQ(graph.value(0), 3.0f);
    EXPECT_FALSE(graph.isCellInUse(CAreaGraph::kNoCell));
    EXPECT_EQ(graph.freeListHead(), CAreaGraph::kNoCell);

    // A freed cell is handed out again.
    graph.freeCell(700);
    EXPECT_EQ(graph.allocCell(nullptr, &v), 700);
}

TEST_F(AreaGraphTest, AMaxOverAThousandCells) {
    // Values (37 i) mod 1000 over i < 1000 hold every whole number below
    // 1000 once (37 and 1000 are coprime): the maximum is 999.
    std::vector<int32_t> cells;
    for (int i = 0; i < 1000; ++i)
        cells.push_back(constantCell(float((37 * i) % 1000)));
    const int32_t max = alloc();
    Formula f(graph);
    for (int32_t id : cells)
        f.cell(id);
    f.k(1000).op(kCodeMaxOfN);
    graph.setFormula(max, f.f);
    EXPECT_EQ(graph.value(max), 999.0f);
    EXPECT_GT(graph.stackCapacity(), 1000);

    graph.setConstant(cells[500], 5000.0);
    EXPECT_EQ(graph.value(max), 5000.0f);

    // Formulas within 256 values still work on the same stack.
    const int32_t small = alloc();
    Formula g(graph);
    g.cell(cells[1]).cell(cells[2]).k(2).op(kCodeMaxOfN);
    graph.setFormula(small, g.f);
    EXPECT_EQ(graph.value(small), 74.0f);
}

TEST_F(AreaGraphTest, AFormulaOfMoreThan65535CodesIsRefused) {
    CAreaFormula f;
    for (uint32_t i = 0; i < 65534; ++i)
        f.append(kCodeHalve);
    f.append(kCodeHalve);
    EXPECT_EQ(f.count(), 65535u);
    EXPECT_EQ(f.capacity(), 65535u);
    EXPECT_FALSE(f.isOverflowed());
    f.append(kCodeHalve);
    EXPECT_EQ(f.count(), 65535u);
    EXPECT_TRUE(f.isOverflowed());

    const int32_t id = constantCell(4.0f);
    const int32_t input = constantCell(1.0f);
    Formula keep(graph);
    keep.cell(input).k(3).op(kCodeAdd);
    graph.setFormula(id, keep.f);
    graph.setFormula(id, f);
    EXPECT_EQ(graph.value(id), 4.0f);
    EXPECT_EQ(graph.formula(id)->count(), 5u);
    EXPECT_EQ(graph.dependantCount(input), 1);

    // appendFormula past the limit marks the copy too.
    CAreaFormula g;
    g.append(kCodeHalve);
    g.appendFormula(f);
    EXPECT_TRUE(g.isOverflowed());
    EXPECT_EQ(g.count(), 65535u);
}

} // namespace
} // namespace c_area_graph_test
