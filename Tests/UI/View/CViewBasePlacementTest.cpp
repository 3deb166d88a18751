// The placement layer of views: the tree links, layout nodes, z-indices,
// unclip levels and opacity products of a compiled view tree; redraw
// requests and the redraw list; disabling; opacity from code; the 32
// placement attributes as one table read back from the layout node's cells;
// the order of the inner-border setters; hiding and the sector map; the
// class record and the failures of init.
//
// Views are a test-only concrete view over the placement layer, its
// visibility hook running the layout pass of its tree as views do, with a
// "mouse-exit" handler that counts (and can fail).
#include "UI/View/CViewBasePlacement.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "../ViewAreaTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// The table is defined elsewhere. SetUp registers it before it loads "PlacementDoc.xml", because
// the document is looked up among the registered resources.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_base_placement_test {
namespace {

using namespace brm;
using test::errorLines;
using test::logLines;
using test::ScopedUiScale;
namespace fs = std::filesystem;
using A = CViewArea;

// --- The test view -------------------------------------------------------------------

struct TestView : CViewBasePlacement {
    // Both counters go up before a forced failure returns, so failed runs are counted too.
    int visibilityChanges = 0;
    int mouseExits = 0;
    // The fail flags are read at call time, so a test can create a view normally, switch a failure
    // on for one step and switch it off again.
    bool failMouseExit = false;
    bool failVisibility = false;
    bool failPlacement = false;

    // A forced failure returns before the base handler runs, so the layout node keeps its old
    // placement although the attribute's new text is already stored.
    CError attrPlacement(CAttrValue* value) override {
        if (failPlacement)
            return makeError(nullptr, "Tests/UI/TestView", 3, CString::empty(), "@id placement failed");
        return CViewBasePlacement::attrPlacement(value);
    }
    // The layout pass comes after the count and is skipped by a forced failure. Tests that hide a
    // view rely on it: they read the moved rectangles without calling layout() themselves.
    CError handleVisibilityChange() override {
        ++visibilityChanges;
        if (failVisibility)
            return makeError(nullptr, "Tests/UI/TestView", 1, CString::empty(), "@id visibility failed");
        return CViewArea::update(area());
    }
    // The handler is static because the record keeps a plain function pointer taking the object.
    // The static_cast holds as long as this handler is registered only in the record used to
    // create TestView objects.
    static CError onMouseExit(CObject* object) {
        auto* view = static_cast<TestView*>(object);
        ++view->mouseExits;
        if (view->failMouseExit)
            return makeError(nullptr, "Tests/UI/TestView", 2, CString::empty(), "@id mouse-exit failed");
        return nullptr;
    }
    // The base registration must run as well, since without it the record would lack the placement
    // attributes. The "mouse-exit" entry is this class's own addition: the base record alone holds
    // a single event, "release-child-bridged".
    static void registerEvents(CObjectClassRecord* record) {
        CViewBasePlacement::registerEvents(record);
        CEventHandlerEntry& exit = record->eventHandlerAt("mouse-exit");
        exit.handler = &TestView::onMouseExit;
        exit.takesArguments = 0;
    }
};

// The record is built on the first call and deliberately kept for the life of the process. Every
// fixture's SetUp hands the same pointer to registerCreator, so it must not die with a test.
CObjectClassRecord* viewRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        TestView::registerEvents(r);
        return r;
    }();
    return record;
}

// Builds the text of one position line of an error. For example position(448, "ui.root.t.v") gives
// "Sources/UI/CViewBasePlacement( 448 ) // ui.root.t.v". The numbers are compared literally, and
// the context is the full name of the view concerned.
std::string position(int line, const std::string& context = "") {
    std::string out = std::string("Sources/UI/CViewBasePlacement( ") + std::to_string(line) + " )";
    return context.empty() ? out : out + " // " + context;
}
// The class record's lines carry no view name, so unlike position() there is no context part.
std::string handlerPosition(int line) {
    return std::string(CViewBasePlacement::kHandlerReportedPath) + "( " + std::to_string(line) + " )";
}

// The first n lines of an error (all when fewer), and the error deleted.
std::vector<std::string> takeLines(CError error, size_t n = 3) {
    // The lines are copied out before drop() gives the error up. A null error yields an empty
    // list, which is how the tests express success.
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    if (lines.size() > n)
        lines.resize(n);
    return lines;
}

// --- Fixture -------------------------------------------------------------------------

// The product's start-up, the test document and the test view's tag, private
// application-data stores, user-interface scale 1.0.
class ViewBasePlacementTest : public ::testing::Test {
protected:
    // The log is declared before the library that is started with it, so it is destroyed after the
    // library.
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Optional, because the scale has to be set after the library starts and undone before it
    // stops, which does not match the fixture's own construction and destruction.
    std::optional<ScopedUiScale> scale;

    void SetUp() override {
        // A fatal assertion inside start() would only leave start(). The wrapper makes SetUp stop
        // as well, instead of going on with a half-started library.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-placement-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        // The tag must be known before the document is loaded, since the document's views are
        // created through it.
        ASSERT_EQ(CObject::registerCreator("test:placement-view", &createObjectOf<TestView>, viewRecord()), nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);

        // Cleared after start-up and before the document loads, so the first test can demand that
        // loading logs exactly one message.
        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("PlacementDoc.xml"));
        // The streamed text is evaluated only when the assertion fails, so errorLines(e)[0] is not
        // reached with the empty list of a null error.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early, in which case there may be no tree
        // to release.
        if (editor)
            CObject::releaseTree(editor);
        // The views are released while the scale is still in force, and the scale is undone before
        // the library stops.
        scale.reset();
        library.stop();
    }

    /// The view at "ui.root" followed by `path` ("" for the root view).
    TestView* view(const std::string& path) {
        const std::string full = path.empty() ? "ui.root" : "ui.root." + path;
        // The cast gives null both for a path that leads nowhere and for an object that is not a
        // TestView. Callers that are unsure of the path check the result before using it.
        return dynamic_cast<TestView*>(editor->resolvePath(CString(full.c_str())));
    }
    // Dereferences without a check, so it may be called only once SetUp has loaded the document.
    TestView& root() { return *view(""); }
    CAreaGraph* graph() { return root().area()->graph(); }

    /// A view made under `parent` by tag, through its whole life cycle;
    /// `attributes` are stored before its init (handlers deferred).
    TestView* make(CObject* parent, const char* name,
                   const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        // The list lives on the stack and has to outlast the createChild call below, which
        // receives its address.
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        TestView* made = nullptr;
        CError e = parent->createChild(made, CString("test:placement-view"), CString(name), false, nullptr, &list);
        // A failed creation is reported without stopping the test, and the result may then be null
        // or a view whose init failed. Callers that go on to use the view heavily assert on it
        // first.
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        return made;
    }
    /// Sets an attribute at once; the error's lines.
    static std::vector<std::string> set(CObject* object, const char* name, const char* text) {
        return takeLines(object->setAttr(CString(name), CString(text), true));
    }
    /// The redraw list as views.
    std::vector<CViewBasePlacement*> redrawList() {
        // The order of the list is kept, since several tests check which request came first.
        std::vector<CViewBasePlacement*> out;
        for (CViewArea* a : test::listed(graph()->redrawList()))
            out.push_back(CViewBasePlacement::viewOfArea(a));
        return out;
    }
    // Takes the list out of the graph and discards it. What a view itself remembers, its
    // full-redraw flag and its rectangles, is cleared separately with clearPendingRedraw().
    void dropRedrawList() { graph()->takeRedrawList().reset(); }
    void layout() {
        CError e = CViewArea::update(root().area());
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
    }
    std::vector<std::string> logged() const { return logLines(log); }
};

// --- Tree, z-index, unclip level, products --------------------------------------------

TEST_F(ViewBasePlacementTest, DocumentViewsJoinTheirTreeWithZIndicesAndUnclipLevels) {
    // Nothing has been laid out yet here: the root has its tile grid, but the grid has no sectors
    // until it is given a size.
    TestView& r = root();
    EXPECT_EQ(r.rootView(), &r);
    EXPECT_EQ(r.parentView(), nullptr);
    EXPECT_EQ(r.zIndex(), 0);
    ASSERT_NE(r.tileGrid(), nullptr);
    EXPECT_EQ(r.tileGrid()->sectorCount(), 0);
    EXPECT_EQ(r.area()->parent(), nullptr);

    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // Two traces: "b" is the second child and dynamic, so 0 + 2 + 1500 + 2 * 100000 = 201502;
    // "p.s1" is 5000 + 1 + 1000 = 6001, as the 100000 step applies directly under the root. A
    // child with its own z-index still uses up a count: "p.below" is the fourth child, so the
    // fifth, "p.hex", starts from 5000 + 5 + 1000 = 6005 and adds 16. A deeper base works the same
    // way: "q.d3.inherits" is 6503 + 1 + 1500 = 8004.
    const struct {
        const char* path;
        int32_t zIndex;
    } cases[] = {
        // Children of the root view: base 0, + count + 1000 (1500 dynamic)
        // + count * 100000.
        {"a", 101001},
        {"b", 201502},
        {"c", 301003},
        {"p", 5000}, // "5000 ^"
        // Children of a view at 5000.
        {"p.s1", 6001},
        {"p.s2", 6002},
        {"p.s3", 6003},
        {"p.below", 4999}, // "-1 ^"
        {"p.hex", 6021},   // default 6005 + 0x10
        {"p.word", 6006},  // "abc" adds 0
        {"p.lost", 6007},  // target missing: the default
        {"p.huge", kMax},  // 5000 + 2147483647 clamps
        {"p.lift", 200006009},
        {"q.d1", 6501},
        {"q.d2", 6502},
        {"q.d3", 6503},
        {"q.d3.inherits", 8004}, // dynamic through its parent
        {"q.d3.forced", 7505},   // "is-force-non-dynamic"
        {"bases", 601006},
        {"bases.st", 8001},     // "z-index-static-childs" 7000
        {"bases.dy", 10502},    // "z-index-dynamic-childs" 9000
        {"under-root", 701007}, // 0 - 1 is -1: the default
        {"top-clamp", kMax},
        {"o", 901009},
    };
    for (const auto& c : cases) {
        TestView* v = view(c.path);
        ASSERT_NE(v, nullptr) << c.path;
        EXPECT_EQ(v->zIndex(), c.zIndex) << c.path;
        EXPECT_EQ(v->rootView(), &r) << c.path;
        ASSERT_NE(v->area(), nullptr) << c.path;
        // The tree of layout nodes has to mirror the tree of views, and viewOfArea() has to lead
        // back from each node to its own view. The redraw list depends on that way back, as it
        // holds nodes rather than views.
        EXPECT_EQ(v->area()->parent(), v->parentView()->area()) << c.path;
        EXPECT_EQ(CViewBasePlacement::viewOfArea(v->area()), v) << c.path;
        EXPECT_EQ(v->traceName(), v->fullName()) << c.path;
    }
    EXPECT_EQ(view("p.s1")->parentView(), view("p"));
    EXPECT_TRUE(view("b")->isDynamic());
    EXPECT_TRUE(view("q.d3.inherits")->isDynamic());
    EXPECT_FALSE(view("q.d3.forced")->isDynamic());
    // Comparing the whole log also shows that the non-numeric "abc", the clamped values and the
    // rejected negative under the root pass without a message.
    EXPECT_EQ(logged(), std::vector<std::string>{"Z-index target not found: nowhere // ui.root.p.lost"});

    // Unclip levels: p at 2 gives its children 3; q at -1 gives -1; under
    // the root (level 0) nothing is set.
    EXPECT_EQ(view("p")->area()->unclipLevel(), 2);
    // A positive level grows by one per generation, 2 + 1 = 3, while -1 is handed down unchanged,
    // even to the grandchildren of "q" below.
    EXPECT_EQ(view("p.s1")->area()->unclipLevel(), 3);
    EXPECT_EQ(view("q.d1")->area()->unclipLevel(), -1);
    EXPECT_EQ(view("q.d3.inherits")->area()->unclipLevel(), -1);
    EXPECT_EQ(view("c")->area()->unclipLevel(), 0);
    EXPECT_FALSE(view("c")->area()->isForcedReport()); // setUnclipLevel never ran
    EXPECT_TRUE(view("p.s1")->area()->isForcedReport());
}

TEST_F(ViewBasePlacementTest, ProductsMultiplyTheOwnFactorsAlongTheChain) {
    // Each product is the view's own factor times its parent's product: "o.o1" has 0.5 * 0.5 =
    // 0.25, and "o.o1.o11" has 1.0 * 0.25. The two kinds do not mix: the draw product 0.8 comes
    // from "o" alone and reaches its descendants whatever their opacity is.
    const struct {
        const char* path;
        double opacity, opacityProduct, drawProduct;
    } cases[] = {
        {"o", 0.5, 0.5, 0.8},    {"o.o1", 0.5, 0.25, 0.8}, {"o.o1.o11", 1.0, 0.25, 0.8},
        {"o.o2", 1.0, 0.5, 0.8}, {"a", 1.0, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        TestView* v = view(c.path);
        // A view's own factor is stored as given and compared exactly. The products come from
        // multiplications, so they are compared with a few units of rounding allowed.
        EXPECT_EQ(v->opacity(), c.opacity) << c.path;
        EXPECT_DOUBLE_EQ(v->opacityProduct(), c.opacityProduct) << c.path;
        EXPECT_DOUBLE_EQ(v->drawOpacityProduct(), c.drawProduct) << c.path;
    }
    EXPECT_EQ(view("o")->drawOpacity(), 0.8);

    // setOpacity halves every descendant's product and queues only the view.
    dropRedrawList();
    TestView& o1 = *view("o.o1");
    o1.setOpacity(0.25);
    // 0.5 from "o" times the new 0.25 gives 0.125, and "o.o1.o11" follows with its own factor 1.0.
    // The sibling "o.o2" is outside the changed subtree and keeps 0.5.
    EXPECT_DOUBLE_EQ(o1.opacityProduct(), 0.125);
    EXPECT_DOUBLE_EQ(view("o.o1.o11")->opacityProduct(), 0.125);
    EXPECT_DOUBLE_EQ(view("o.o2")->opacityProduct(), 0.5);
    EXPECT_EQ(redrawList(), std::vector<CViewBasePlacement*>{&o1});
    EXPECT_TRUE(o1.isFullRedrawPending());

    // Within the epsilon, or not finite: nothing at all.
    dropRedrawList();
    // Doubles near 0.25 are about 5.6e-17 apart, so this argument really is a different number,
    // some four steps away. It is the tolerance in setOpacity that drops it, which the exact
    // comparison with 0.25 below confirms.
    o1.setOpacity(0.25 + 2.0e-16);
    o1.setOpacity(std::numeric_limits<double>::quiet_NaN());
    o1.setOpacity(std::numeric_limits<double>::infinity());
    EXPECT_EQ(o1.opacity(), 0.25);
    EXPECT_EQ(redrawList(), std::vector<CViewBasePlacement*>{});
    // No clamping from code.
    o1.setOpacity(2.0);
    // 0.5 * 2.0 * 1.0 = 1.0, so the factor 2.0 was kept as it is. Through the "opacity" attribute,
    // a value of 1.5 ends up as 1.0.
    EXPECT_DOUBLE_EQ(view("o.o1.o11")->opacityProduct(), 1.0);

    // A view made later starts from its ancestors' product.
    TestView* late = make(view("o.o1"), "late");
    // The late view was not there when the factors above were set, so its products must be worked
    // out from its parent when it joins: 1.0 and 0.8.
    EXPECT_DOUBLE_EQ(late->opacityProduct(), 1.0);
    EXPECT_DOUBLE_EQ(late->drawOpacityProduct(), 0.8);

    // Grandchildren follow as well.
    view("o")->setOpacity(0.25);
    // The factor 2.0 set on "o.o1" is still in force: 0.25 * 2.0 = 0.5. The views below it take
    // that 0.5, while "o.o2" has 0.25 * 1.0.
    EXPECT_DOUBLE_EQ(view("o.o1")->opacityProduct(), 0.5);
    EXPECT_DOUBLE_EQ(view("o.o1.o11")->opacityProduct(), 0.5);
    EXPECT_DOUBLE_EQ(late->opacityProduct(), 0.5);
    EXPECT_DOUBLE_EQ(view("o.o2")->opacityProduct(), 0.25);
    // The draw factor travels down the same way when it is set through its attribute: "late", two
    // levels below, goes from 0.8 to 0.5.
    EXPECT_EQ(set(view("o"), "draw-opacity", "0.5"), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(late->drawOpacityProduct(), 0.5);
}

// --- Redraw requests ------------------------------------------------------------------------

TEST_F(ViewBasePlacementTest, RedrawRequestsQueueEachNodeOnceWithRectanglesInWindowCoordinates) {
    TestView& c = *view("c");
    TestView& a = *view("a");
    // Moves the view off the window's left edge. With x at 0, a rectangle left in the view's own
    // coordinates would look the same horizontally as one moved to the window's.
    EXPECT_EQ(set(&c, "outer-border", "L7"), std::vector<std::string>{});
    layout();
    dropRedrawList();
    // c is the third strip docked at the top, 7 pixels in: (7, 40).
    ASSERT_EQ(c.area()->totalRect().x, 7.0);
    ASSERT_EQ(c.area()->totalRect().y, 40.0);

    // Any value other than 0 would do: it makes the reset to 0 by the redraw request visible.
    c.setLastLayoutPass(7);
    c.invalidate();
    c.invalidate();
    a.invalidate();
    // The second invalidate() of "c" adds no entry, and it does not move "c" behind "a" either: a
    // node keeps the place of its first request.
    EXPECT_EQ(redrawList(), (std::vector<CViewBasePlacement*>{&c, &a}));
    EXPECT_EQ(c.lastLayoutPass(), 0u);
    EXPECT_TRUE(c.isFullRedrawPending());

    // A rectangle after invalidate is still kept when none was pending ...
    c.invalidateArea({1, 2, 3, 4});
    ASSERT_EQ(c.pendingRedrawRects().count(), 1);
    const CAreaRect& moved = c.pendingRedrawRects()[0];
    // The origin (7, 40) is added to the position, 1 + 7 = 8 and 2 + 40 = 42, and the size stays
    // as it was.
    EXPECT_EQ(moved.x, 8.0);
    EXPECT_EQ(moved.y, 42.0);
    EXPECT_EQ(moved.width, 3.0);
    EXPECT_EQ(moved.height, 4.0);
    // ... but dropped once one is pending and the whole view is dirty.
    c.invalidateArea({5, 5, 5, 5});
    EXPECT_EQ(c.pendingRedrawRects().count(), 1);
    EXPECT_EQ(redrawList(), (std::vector<CViewBasePlacement*>{&c, &a}));

    // What the render step does, then partial requests only.
    dropRedrawList();
    // Dropping the graph's list is not enough to start afresh: the view's full-redraw flag and its
    // rectangle have to go too, or the next partial requests would be dropped as already covered.
    c.clearPendingRedraw();
    EXPECT_FALSE(c.isFullRedrawPending());
    EXPECT_EQ(c.pendingRedrawRects().count(), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row per reason to refuse a rectangle: a width or height under 0.00001, a size or
    // position that is not a number, and a negative width. None of them may queue the node or
    // leave a rectangle behind.
    for (const CAreaRect& ignored : {CAreaRect{0, 0, 0.000005, 10}, CAreaRect{0, 0, 10, 0.000005},
                                     CAreaRect{0, 0, nan, 10}, CAreaRect{nan, 0, 10, 10}, CAreaRect{0, 0, -1, 10}}) {
        c.invalidateArea(ignored);
    }
    EXPECT_EQ(c.pendingRedrawRects().count(), 0);
    EXPECT_EQ(redrawList(), std::vector<CViewBasePlacement*>{});
    c.setLastLayoutPass(3);
    // A width of exactly 0.00001 is still accepted, so the lower limit itself belongs to the
    // permitted range.
    c.invalidateArea({0, 0, 0.00001, 2});
    c.invalidateArea({10, 10, 2, 2});
    // Partial requests pile up as separate rectangles on the view, while the node is queued once.
    // They leave the full-redraw flag alone, yet they reset the layout pass just as invalidate()
    // does.
    EXPECT_EQ(c.pendingRedrawRects().count(), 2);
    EXPECT_EQ(c.lastLayoutPass(), 0u);
    EXPECT_FALSE(c.isFullRedrawPending());
    EXPECT_EQ(redrawList(), std::vector<CViewBasePlacement*>{&c});
}

TEST_F(ViewBasePlacementTest, InvalidateDescendantsQueuesTheSubtreeDepthFirst) {
    dropRedrawList();
    // The view it is called on is left out: "q" is neither in the list nor marked. "q.d3" comes
    // before its own two children, as a depth-first walk visits a parent first.
    view("q")->invalidateDescendants();
    EXPECT_EQ(redrawList(), (std::vector<CViewBasePlacement*>{view("q.d1"), view("q.d2"), view("q.d3"),
                                                              view("q.d3.inherits"), view("q.d3.forced")}));
    EXPECT_FALSE(view("q")->isFullRedrawPending());
}

TEST_F(ViewBasePlacementTest, AViewReleasedBeforeTheRenderStepLeavesNoNodeInTheRedrawList) {
    dropRedrawList();
    TestView* gone = make(view("p"), "gone");
    TestView* child = make(gone, "child");
    ASSERT_NE(child, nullptr);
    // The two doomed nodes are queued between "a" and "c", so their removal has to join the list
    // up again around them. One was queued by a full request and the other by a partial one.
    view("a")->invalidate();
    child->invalidate();
    gone->invalidateArea({0, 0, 5, 5});
    view("c")->invalidate();
    // Releasing "gone" releases "child" with it, so both nodes must leave the list. An entry left
    // behind would point to a node that no longer exists.
    CObject::releaseTree(gone);
    EXPECT_EQ(redrawList(), (std::vector<CViewBasePlacement*>{view("a"), view("c")}));
}

// --- Disabling --------------------------------------------------------------------------------

TEST_F(ViewBasePlacementTest, DisablingRunsMouseExitOnceAndRedrawsTheSubtree) {
    TestView& q = *view("q");
    TestView& inner = *view("q.d3.inherits");
    dropRedrawList();
    EXPECT_EQ(takeLines(q.setDisabled(true)), std::vector<std::string>{});
    // Setting the state the view already has is a success without effect, so the count below stays
    // at 1.
    EXPECT_EQ(takeLines(q.setDisabled(true)), std::vector<std::string>{});
    EXPECT_EQ(q.mouseExits, 1);
    EXPECT_TRUE(q.isDisabled());
    // Only "q" carries the flag. The question is answered by looking up the chain of parents,
    // which is why "inner" follows at once and "p", in another branch, does not.
    EXPECT_TRUE(inner.isDisabledInTree());
    EXPECT_FALSE(view("p")->isDisabledInTree());
    EXPECT_FALSE(CViewBasePlacement::isDisabledInTree(nullptr));
    // The view queues itself first and its descendants after it: "q", its three children and the
    // two children of "q.d3".
    EXPECT_EQ(redrawList().size(), 6u); // q and its five descendants
    EXPECT_EQ(redrawList().front(), &q);

    // Enabling runs it too.
    EXPECT_EQ(takeLines(q.setDisabled(false)), std::vector<std::string>{});
    EXPECT_EQ(q.mouseExits, 2);
    EXPECT_FALSE(inner.isDisabledInTree());

    // A failing "mouse-exit" through the attribute: the flag stays, nothing
    // is redrawn, and the error carries setDisabled's, the operation's and
    // the class record's lines in this order.
    dropRedrawList();
    q.failMouseExit = true;
    // The limit of 100 replaces the usual three lines, since an error passed up through several
    // calls is longer than that.
    const std::vector<std::string> lines = takeLines(q.setAttr(CString("is-disabled"), CString("true"), true), 100);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "mouse-exit failed");
    EXPECT_EQ(lines[1], "Tests/UI/TestView( 2 )");
    // The innermost caller comes first. std::search looks for the three lines as one unbroken run,
    // so their order and their adjacency are checked, while other lines may stand before and after
    // them.
    const std::vector<std::string> own = {position(352, "ui.root.q"), position(579, "ui.root.q"), handlerPosition(50)};
    auto at = std::search(lines.begin(), lines.end(), own.begin(), own.end());
    EXPECT_NE(at, lines.end());
    // The order inside setDisabled shows here: the flag is set, then the event runs, then the
    // redraw is requested. A failure of the event therefore leaves the view disabled and the
    // redraw list empty.
    EXPECT_TRUE(q.isDisabled());
    EXPECT_EQ(q.mouseExits, 3);
    EXPECT_EQ(redrawList(), std::vector<CViewBasePlacement*>{});
}

// --- The placement attributes ---------------------------------------------------------------

// One case: an attribute set at once on a fresh view under "ui.root.t"
// whose reference box is 200 x 100, at a scale, after `before` (set the
// same way), and what the node (or the view) shows afterwards.
struct AttrCase {
    // The table's rows keep bare pointers for these texts, so a text that is no literal must live
    // at least as long as the table.
    const char* attribute;
    const char* text;
    double scale;
    // Set with their handlers run, and each is expected to succeed. They give the tested attribute
    // something to replace, so that a fallback to a default can be told from no change at all.
    std::vector<std::pair<const char*, const char*>> before;
    // For attributes that must already be there when the view is initialised, such as
    // "is-scrollable" in the scrolling rows.
    std::vector<std::pair<const char*, const char*>> made; // stored before init
    std::vector<std::string> error;                        // first two lines
    // May be empty, and the loop then checks the error and the log alone.
    std::function<void(TestView&)> check;
    // Last and with a default, so a row that names no log lines demands that nothing was logged.
    std::vector<std::string> log = {};
};

TEST_F(ViewBasePlacementTest, AttributesReachTheLayoutNodeAsTabulated) {
    // Cells hold float values, so the figures expected from them are ones a float represents
    // exactly, such as 0.25, 18 or 200, and can be compared for equality.
    auto cell = [](TestView& v, int32_t index) { return double(v.area()->value(index)); };
    // The checks returned by these helpers run much later, from the table's loop, so they capture
    // by value. A reference to the parameter would be dangling by then.
    auto width = [cell](double w) { return [=](TestView& v) { EXPECT_EQ(cell(v, A::kWidth), w); }; };
    auto height = [cell](double h) { return [=](TestView& v) { EXPECT_EQ(cell(v, A::kHeight), h); }; };
    auto mode = [](int32_t m) { return [=](TestView& v) { EXPECT_EQ(v.area()->widthMode(), m); }; };
    // The argument must be the bottom cell of a border group, as the three other sides are reached
    // by counting on from it.
    auto borders = [cell](int32_t first, double l, double t, double r, double b) {
        // Cell order: bottom, left, right, top.
        return [=](TestView& v) {
            // "3 B4 LR0 *LT1 *RB-1" is read from left to right: 3 on every side, bottom 4, left
            // and right 0; the starred parts then add, giving left 1, top 4, right -1, bottom 3.
            // Sides not named start from 0 and not from the old border. Values are scaled and then
            // rounded with halves away from zero, so at 1.5 "t+1" gives 1.5 and ends as 2. A
            // syntax error is logged, not returned, and the parts read before it still count.
            EXPECT_EQ(cell(v, first + 1), l);
            EXPECT_EQ(cell(v, first + 3), t);
            EXPECT_EQ(cell(v, first + 2), r);
            EXPECT_EQ(cell(v, first), b);
        };
    };
    auto opacity = [](double o) { return [=](TestView& v) { EXPECT_EQ(v.opacity(), o); }; };
    auto drawOpacity = [](double o) { return [=](TestView& v) { EXPECT_EQ(v.drawOpacity(), o); }; };
    auto placement = [](int32_t code) { return [=](TestView& v) { EXPECT_EQ(v.area()->placement(), code); }; };
    // One fixed name serves every case, because each view "v" is released before the next one is
    // made.
    const std::string ctx = "ui.root.t.v";
    // 400 digits are beyond the range of a double, whose largest value is about 1.8e308. Such text
    // must count as invalid: read as infinity and then clamped, it would give an opacity of 1.0
    // where the table expects 0.0.
    const std::string longDigits(400, '9');
    const std::string longText = longDigits + ".0";

    // A row lists attribute, text, scale, earlier attributes, attributes for init, error, check
    // and log. Pixel sizes grow with the scale (26 at 2.0 is 52), while ratios, offsets and
    // percentages do not. Text that is no valid number falls back to a default that depends on the
    // attribute: 0 for a width, 1.0 for a ratio or the draw opacity, 0.0001 for the least ratio.
    // The minimum "compact" adds the inner borders: 30 + 2 + 3 = 35.
    const std::vector<AttrCase> cases = {
        // Alignments: exact words only.
        {"alignment-h", "center", 1.0, {{"alignment-h", "right"}}, {}, {},
         [](TestView& v) { EXPECT_EQ(v.area()->alignmentH(), 0); }},
        {"alignment-h", "right", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(v.area()->alignmentH(), 1); }},
        {"alignment-h", "Center", 1.0, {{"alignment-h", "left"}}, {},
         {"Invalid alignment-h 'Center'.", position(448, ctx)},
         [](TestView& v) { EXPECT_EQ(v.area()->alignmentH(), -1); }},
        {"alignment-v", "bottom", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(v.area()->alignmentV(), 1); }},
        {"alignment-v", "top", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(v.area()->alignmentV(), -1); }},
        {"alignment-v", "middle", 1.0, {}, {},
         {"Invalid alignment-v 'middle'.", position(462, ctx)},
         [](TestView& v) { EXPECT_EQ(v.area()->alignmentV(), 0); }},
        {"inline-alignment-h", "left", 1.0, {}, {}, {},
         [](TestView& v) { EXPECT_EQ(v.area()->inlineAlignmentH(), -1); }},
        {"inline-alignment-h", "", 1.0, {}, {},
         {"Invalid inline-alignment-h ''.", position(521, ctx)},
         [](TestView& v) { EXPECT_EQ(v.area()->inlineAlignmentH(), 0); }},
        {"inline-alignment-v", "bottom", 1.0, {}, {}, {},
         [](TestView& v) { EXPECT_EQ(v.area()->inlineAlignmentV(), 1); }},
        {"inline-alignment-v", "right", 1.0, {}, {},
         {"Invalid inline-alignment-v 'right'.", position(535, ctx)},
         nullptr},
        // Compact sizes: "auto" touches nothing.
        {"compact-width", "auto", 1.5, {}, {}, {},
         [cell](TestView& v) {
             // "auto" leaves the cell at 0 even at a scale of 1.5.
             EXPECT_TRUE(v.area()->isCompactWidthAuto());
             EXPECT_EQ(cell(v, A::kCompactWidth), 0.0);
         }},
        {"compact-width", "12", 1.5, {}, {}, {},
         [cell](TestView& v) {
             // A number ends the automatic state, and 12 * 1.5 = 18 reaches the cell.
             EXPECT_FALSE(v.area()->isCompactWidthAuto());
             EXPECT_EQ(cell(v, A::kCompactWidth), 18.0);
         }},
        {"compact-height", "7.5", 2.0, {}, {}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kCompactHeight), 15.0); }},
        // Width and height.
        {"width", "100%", 1.0, {}, {}, {}, [=](TestView& v) { width(200)(v); mode(A::kSizeRatio)(v); }},
        {"width", "full", 1.0, {}, {}, {}, [=](TestView& v) { width(200)(v); mode(A::kSizeRatio)(v); }},
        {"width", "50%", 1.0, {}, {}, {}, width(100)},
        {"width", "26", 2.0, {}, {}, {}, [=](TestView& v) { width(52)(v); mode(A::kSizePixels)(v); }},
        {"width", "2,5", 2.0, {}, {}, {}, width(5)},
        {"width", "1e3", 1.0, {{"width", "40"}}, {}, {}, width(0)},
        {"width", "auto", 1.0, {{"width", "40"}}, {}, {}, width(0)},
        {"width", "1.0000000000000000001", 1.0, {{"width", "40"}}, {}, {}, width(0)}, // 19 fraction digits
        {"width", longText.c_str(), 1.0, {{"width", "40"}}, {}, {}, width(0)},
        {"width", "balanced", 1.0, {}, {}, {}, mode(A::kSizeBalanced)},
        {"width", "compact", 1.0, {{"compact-width", "30"}}, {}, {},
         [=](TestView& v) { width(30)(v); mode(A::kSizeCompact)(v); }},
        {"width", "full-compact", 1.0, {{"placement", "inline"}}, {}, {},
         [=](TestView& v) {
             // An inline view is first moved to "top" through its own "placement" attribute, so
             // the stored text changes along with the node's code.
             EXPECT_EQ(test::narrow(v.getAttr("placement")), "top");
             placement(A::kPlacementTop)(v);
             mode(A::kSizeFullCompact)(v);
         }},
        {"width", "full-compact", 1.0, {{"placement", "overlay"}}, {}, {},
         [=](TestView& v) {
             // A placement other than inline is left as it is, so this row differs from the one
             // before it in that respect alone.
             EXPECT_EQ(test::narrow(v.getAttr("placement")), "overlay");
             placement(A::kPlacementOverlay)(v);
             mode(A::kSizeFullCompact)(v);
         }},
        {"height", "full-compact", 1.0, {{"placement", "inline"}}, {}, {},
         [=](TestView& v) {
             // The height has its own replacement for inline: "left" where the width uses "top".
             EXPECT_EQ(test::narrow(v.getAttr("placement")), "left");
             placement(A::kPlacementLeft)(v);
             EXPECT_EQ(v.area()->heightMode(), A::kSizeFullCompact);
         }},
        {"height", "40", 1.5, {}, {}, {}, height(60)},
        {"height", "25%", 1.0, {}, {}, {}, height(25)},
        // Limits.
        {"max-width", "50%", 1.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMaxWidth), 100.0); }},
        {"max-width", "30", 2.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMaxWidth), 60.0); }},
        {"max-height", "25%", 1.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMaxHeight), 25.0); }},
        {"max-height", "compact", 1.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMaxHeight), 0.0); }},
        {"min-width", "balanced", 1.0, {}, {}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMinWidth), 200.0); }}, // the parent arranges none yet
        {"min-width", "compact", 1.0, {{"compact-width", "30"}, {"inner-border", "L2 R3"}}, {}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMinWidth), 35.0); }},
        {"min-width", "20%", 1.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMinWidth), 40.0); }},
        {"min-width", "15", 2.0, {}, {}, {}, [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMinWidth), 30.0); }},
        {"min-height", "x", 1.0, {{"min-height", "5"}}, {}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kMinHeight), 0.0); }},
        // Scrolling (the view itself scrolls).
        {"min-ratio-x", "x", 1.0, {{"min-ratio-x", "0.5"}}, {}, {},
         [](TestView& v) { EXPECT_EQ(v.area()->minRatioX(), 0.0001); }},
        {"min-ratio-y", "0.25", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(v.area()->minRatioY(), 0.25); }},
        {"offset-x", "0.5", 2.0, {}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kOffsetX), 0.5); }},
        {"offset-y", "x", 1.0, {{"offset-y", "0.5"}}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kOffsetY), 0.0); }},
        {"ratio-x", "x", 1.0, {{"ratio-x", "0.5"}}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kRatioX), 1.0); }},
        {"ratio-y", "0,25", 2.0, {}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kRatioY), 0.25); }},
        {"scroller-width", "10", 1.5, {}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kScrollerWidth), 15.0); }},
        {"scroller-height", "x", 1.0, {{"scroller-height", "4"}}, {{"is-scrollable", "true"}}, {},
         [cell](TestView& v) { EXPECT_EQ(cell(v, A::kScrollerHeight), 0.0); }},
        // Opacity factors.
        {"opacity", "50%", 1.0, {}, {}, {}, opacity(0.5)},
        {"opacity", "1.5", 1.0, {{"opacity", "0.5"}}, {}, {}, opacity(1.0)},
        {"opacity", "-3", 1.0, {}, {}, {}, opacity(0.0)},
        {"opacity", "x", 1.0, {}, {}, {}, opacity(0.0)},
        {"opacity", longText.c_str(), 1.0, {}, {}, {}, opacity(0.0)}, // invalid, not infinite
        {"draw-opacity", "x", 1.0, {{"draw-opacity", "0.5"}}, {}, {}, drawOpacity(1.0)},
        {"draw-opacity", "", 1.0, {}, {}, {}, drawOpacity(0.0)},
        {"draw-opacity", "0.000000000000000001", 1.0, {}, {}, {}, drawOpacity(1e-18)},
        {"draw-opacity", "0.0000000000000000001", 1.0, {{"draw-opacity", "0.5"}}, {}, {}, drawOpacity(1.0)},
        {"draw-opacity", "25%", 1.0, {{"draw-opacity", "0.5"}}, {}, {}, drawOpacity(1.0)}, // no percentages
        // Borders.
        {"inner-border", "3 B4 LR0 *LT1 *RB-1", 1.0, {}, {}, {}, borders(A::kInnerBorderBottom, 1, 4, -1, 3)},
        {"inner-border", "B0.5", 1.0, {}, {}, {}, borders(A::kInnerBorderBottom, 0, 0, 0, 1)},
        {"inner-border", "B-0.5", 1.0, {}, {}, {}, borders(A::kInnerBorderBottom, 0, 0, 0, -1)},
        {"inner-border", "L5.4 R5", 1.0, {}, {}, {}, borders(A::kInnerBorderBottom, 5, 0, 5, 0)},
        {"inner-border", "+2 t+1", 1.5, {}, {}, {}, borders(A::kInnerBorderBottom, 3, 2, 3, 3)},
        {"outer-border", "L3", 1.0, {{"outer-border", "9"}}, {}, {}, borders(A::kOuterBorderBottom, 3, 0, 0, 0)},
        {"outer-border", "L", 1.0, {{"outer-border", "9"}}, {}, {}, borders(A::kOuterBorderBottom, 0, 0, 0, 0),
         {"Invalid border syntax: 'L' (1) // " + ctx}},
        {"outer-border", "4 L2px", 1.0, {}, {}, {}, borders(A::kOuterBorderBottom, 4, 4, 4, 4),
         {"Invalid border syntax: '4 L2px' (2) // " + ctx}},
        {"outer-border", "  2   *T5-3  ", 1.0, {}, {}, {}, borders(A::kOuterBorderBottom, 2, 2, 2, 2)},
        {"outer-border", "1,5", 1.0, {}, {}, {}, borders(A::kOuterBorderBottom, 0, 0, 0, 0),
         {"Invalid border syntax: '1,5' (2) // " + ctx}},
        {"spread", "B0.5", 1.0, {}, {}, {},
         [](TestView& v) {
             // Unlike the borders, a spread is not rounded: 0.5 stays 0.5 here, and 0.25 at a
             // scale of 3.0 gives 0.75 further down.
             EXPECT_EQ(v.area()->spreadBottom(), 0.5f);
             EXPECT_EQ(v.area()->spreadTop(), 0.0f);
         }},
        {"spread", "TL1 BR-1", 1.0, {}, {}, {},
         [](TestView& v) {
             EXPECT_EQ(v.area()->spreadTop(), 1.0f);
             EXPECT_EQ(v.area()->spreadLeft(), 1.0f);
             EXPECT_EQ(v.area()->spreadBottom(), -1.0f);
             EXPECT_EQ(v.area()->spreadRight(), -1.0f);
         }},
        {"spread", "r0.25", 3.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(v.area()->spreadRight(), 0.75f); }},
        // Flags and the hint.
        {"hint", "Drag to move", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_EQ(test::narrow(v.hint()), "Drag to move"); }},
        {"is-inline-vertical", "true", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_TRUE(v.area()->isInlineVertical()); }},
        {"is-new-inline-row", "1", 1.0, {}, {}, {}, [](TestView& v) { EXPECT_TRUE(v.area()->isNewInlineRow()); }},
        {"is-disabled", "true", 1.0, {}, {}, {},
         [](TestView& v) {
             // The attribute takes the same route as setDisabled(), so the "mouse-exit" handler
             // has run once.
             EXPECT_TRUE(v.isDisabled());
             EXPECT_EQ(v.mouseExits, 1);
         }},
        {"is-visible", "false", 1.0, {}, {}, {},
         [](TestView& v) {
             // "is-visible" has no state of its own that matters here: it is turned round and
             // stored as "is-hidden", whose handler then changes the node and calls the hook.
             EXPECT_EQ(v.getIntAttr("is-hidden"), 1);
             EXPECT_FALSE(v.area()->isVisible());
             EXPECT_EQ(v.visibilityChanges, 1);
         }},
        {"is-hidden", "true", 1.0, {{"is-hidden", "true"}}, {}, {},
         [](TestView& v) {
             EXPECT_FALSE(v.area()->isVisible());
             EXPECT_EQ(v.visibilityChanges, 1); // the second changed nothing
         }},
        {"is-visible", "true", 1.0, {{"is-hidden", "true"}}, {}, {},
         [](TestView& v) {
             // One change comes from hiding the view beforehand and one from showing it now.
             EXPECT_EQ(v.getIntAttr("is-hidden"), 0);
             EXPECT_TRUE(v.area()->isVisible());
             EXPECT_EQ(v.visibilityChanges, 2);
         }},
        // Placement.
        {"placement", "inline", 1.0, {}, {}, {}, placement(1)},
        {"placement", "full", 1.0, {}, {}, {}, placement(2)},
        {"placement", "top", 1.0, {}, {}, {}, placement(3)},
        {"placement", "bottom", 1.0, {}, {}, {}, placement(4)},
        {"placement", "left", 1.0, {}, {}, {}, placement(5)},
        {"placement", "right", 1.0, {}, {}, {}, placement(6)},
        {"placement", "overlay", 1.0, {}, {}, {}, placement(7)},
        {"placement", "window-overlay", 1.0, {}, {}, {}, placement(8)},
        {"placement", "scroller-h", 1.0, {}, {}, {}, placement(1),
         {"Invalid placement 10, parent view does not support scrolling"}},
        {"placement", "Top", 1.0, {{"placement", "left"}}, {},
         {"Invalid placement 'Top'.", position(790, ctx)}, placement(5)},
        {"placement", "match", 1.0, {{"placement-match", "^"}}, {}, {},
         [=](TestView& v) {
             // The name "^" resolves to the parent view, and the node then refers to that view's
             // layout node.
             placement(A::kPlacementMatch)(v);
             EXPECT_EQ(v.area()->matchArea(), v.parentView()->area());
         }},
        {"placement", "match", 1.0, {{"placement", "left"}, {"placement-match", "nowhere"}}, {},
         {"Invalid match 'nowhere'.", position(781, ctx)},
         [=](TestView& v) {
             // The name is looked up only when the placement becomes "match", which is why storing
             // "nowhere" beforehand succeeded. The failed lookup comes before any change, so the
             // node keeps "left" and has no match area.
             placement(A::kPlacementLeft)(v);
             EXPECT_EQ(v.area()->matchArea(), nullptr);
         }},
        {"placement", "match", 1.0, {{"placement-match", "ui"}}, {}, // an object that is no view
         {"Invalid match 'ui'.", position(781, ctx)}, placement(0)},
    };

    TestView* t = make(&root(), "t");
    ASSERT_NE(t, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        const AttrCase& c = cases[i];
        const std::string label = std::string(c.attribute) + " = '" + c.text + "' (case " + std::to_string(i) + ")";
        // Set before the view is made, so the attributes given to init are read at the same scale
        // as the one under test. It ends with each pass of the loop, so the next case does not
        // inherit it.
        ScopedUiScale caseScale(c.scale);
        TestView* v = make(t, "v", c.made);
        ASSERT_NE(v, nullptr) << label;
        ASSERT_EQ(v->fullName(), CString(ctx.c_str())) << label;
        // No layout pass runs here, so the reference box is fixed by hand. It gives percentages a
        // known base: a width of 50% is 100 and a height of 25% is 25.
        graph()->setConstant(v->area()->cellId(A::kRefWidth), 200.0);
        graph()->setConstant(v->area()->cellId(A::kRefHeight), 100.0);
        for (const auto& [name, text] : c.before)
            EXPECT_EQ(set(v, name, text), std::vector<std::string>{}) << label << " before: " << name;
        // Messages from the preparing attributes must not count as those of the tested one.
        log.clear();
        // Two lines are enough here, the message and the operation's position. The class record's
        // line is checked in the next test.
        const std::vector<std::string> lines = takeLines(v->setAttr(CString(c.attribute), CString(c.text), true), 2);
        EXPECT_EQ(lines, c.error) << label;
        EXPECT_EQ(logged(), c.log) << label;
        if (c.check)
            c.check(*v);
        // Frees the name "v" for the next case, on which the expected context in the error texts
        // depends.
        CObject::releaseTree(v);
    }
}

TEST_F(ViewBasePlacementTest, AttributeErrorsCarryTheOperationAndTheClassRecordLines) {
    TestView* v = make(view("p"), "v");
    const struct {
        const char* attribute;
        const char* text;
        int operationLine;
        int handlerLine;
    } cases[] = {
        {"alignment-h", "x", 448, 41},        {"alignment-v", "x", 462, 42}, {"inline-alignment-h", "x", 521, 47},
        {"inline-alignment-v", "x", 535, 48}, {"placement", "x", 790, 65},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = set(v, c.attribute, c.text);
        // Fatal, because the two checks below index the list. The three lines are the message, the
        // operation that refused the text and the class record's handler.
        ASSERT_EQ(lines.size(), 3u) << c.attribute;
        EXPECT_EQ(lines[1], position(c.operationLine, "ui.root.p.v")) << c.attribute;
        EXPECT_EQ(lines[2], handlerPosition(c.handlerLine)) << c.attribute;
    }

    // Errors passed on: "is-hidden" from the visibility hook, "is-visible"
    // from "is-hidden", "width" from "placement".
    v->failVisibility = true;
    std::vector<std::string> lines = takeLines(v->setAttr(CString("is-visible"), CString("false"), true), 100);
    // Captures the list by reference, so the same helper also serves the later errors assigned to
    // it.
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "visibility failed");
    // The error grows as it passes outwards: 601 and 51 belong to "is-hidden", where the hook
    // failed, and 632 and 54 to "is-visible", which had called it.
    EXPECT_TRUE(has(position(601, "ui.root.p.v")));
    EXPECT_TRUE(has(handlerPosition(51)));
    EXPECT_TRUE(has(position(632, "ui.root.p.v")));
    EXPECT_TRUE(has(handlerPosition(54)));
    EXPECT_FALSE(v->area()->isVisible()); // the change itself took effect

    // "full-compact" moves an inline view to "top" through its attribute; a
    // failure there is the width's, and the width stays as it was.
    EXPECT_EQ(set(v, "placement", "inline"), std::vector<std::string>{});
    v->failPlacement = true;
    lines = takeLines(v->setAttr(CString("width"), CString("full-compact"), true), 100);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "placement failed");
    EXPECT_TRUE(has(handlerPosition(65)));
    EXPECT_TRUE(has(position(874, "ui.root.p.v")));
    EXPECT_TRUE(has(handlerPosition(71)));
    // The size mode is set after the change of placement has succeeded, so a failure there leaves
    // the mode untouched.
    EXPECT_EQ(v->area()->widthMode(), A::kSizeNone);
    // The failed handler left "top" stored: back to "inline" for the height.
    v->failPlacement = false;
    EXPECT_EQ(set(v, "placement", "inline"), std::vector<std::string>{});
    v->failPlacement = true;
    lines = takeLines(v->setAttr(CString("height"), CString("full-compact"), true), 100);
    // The height reports its own position, 903, where the width reported 874, although both fail
    // in the same "placement" handler.
    EXPECT_TRUE(has(position(903, "ui.root.p.v")));
    EXPECT_EQ(v->area()->heightMode(), A::kSizeNone);
}

TEST_F(ViewBasePlacementTest, ThePlacementOfARootViewIsIgnored) {
    EXPECT_EQ(set(&root(), "placement", "inline"), std::vector<std::string>{});
    // For the root even an unknown word is no error: the text is not examined, and the node stays
    // at the full placement.
    EXPECT_EQ(set(&root(), "placement", "nonsense"), std::vector<std::string>{});
    EXPECT_EQ(root().area()->placement(), A::kPlacementFull);
}

TEST_F(ViewBasePlacementTest, InnerBorderSetsTheGrowingSideLast) {
    // Watch cells that keep the largest value of right - left and of
    // left - right seen while the setters run (a cell whose formula reads
    // itself keeps its maximum), and the same for bottom and top.
    TestView* v = make(view("p"), "v");
    CAreaGraph& g = *graph();
    CViewArea& a = *v->area();
    struct Watch {
        // Holds 0 until allocCell supplies the real cell number below.
        int32_t id;
        int32_t plus, minus; // value = max(self, plus - minus)
    };
    // The order of the rows is the order of the peaks expected in the steps: R-L, L-R, B-T, T-B.
    std::vector<Watch> watches = {{0, A::kInnerBorderRight, A::kInnerBorderLeft},
                                  {0, A::kInnerBorderLeft, A::kInnerBorderRight},
                                  {0, A::kInnerBorderBottom, A::kInnerBorderTop},
                                  {0, A::kInnerBorderTop, A::kInnerBorderBottom}};
    for (Watch& w : watches) {
        // allocCell hands out a pointer to the value as well, but the test reads the cells by
        // their number and has no use for it.
        float* value = nullptr;
        w.id = g.allocCell(&a, &value);
        ASSERT_NE(w.id, CAreaGraph::kNoCell);
    }
    // Setting the constant removes the formula of the step before, and with it the old peak. The
    // new formula then starts from -1000, far below any difference that occurs here, so its first
    // result is the difference in force at that moment.
    auto rearm = [&] {
        for (const Watch& w : watches) {
            CAreaFormula f;
            // The formula is written in postfix order, operands before operators: the cell itself,
            // plus, minus, subtract, then the maximum. That computes max(self, plus - minus), so a
            // value between two setters is kept even when the next setter undoes it.
            for (uint16_t code :
                 {uint16_t(kCodePushCell), uint16_t(w.id), uint16_t(kCodePushCell), uint16_t(a.cellId(w.plus)),
                  uint16_t(kCodePushCell), uint16_t(a.cellId(w.minus)), uint16_t(kCodeSubtract), uint16_t(kCodeMax)})
                f.append(code);
            g.setConstant(w.id, -1000.0);
            g.setFormula(w.id, f);
        }
    };
    auto peaks = [&] {
        std::vector<double> out;
        for (const Watch& w : watches)
            out.push_back(g.value(w.id));
        return out;
    };
    // The rule behind the figures is that right minus left never rises above the larger of its
    // values before and after the change. In the last step left goes from 1 to 4 while right is
    // still 2, so L-R peaks at 2; right then goes to 9 and R-L reaches 5. Bottom and top follow
    // the same rule.
    const struct {
        const char* text;
        std::vector<double> peaks; // R-L, L-R, B-T, T-B
    } steps[] = {
        // Both grow from 0: left then right (L - R peaks at 5), top then
        // bottom (T - B peaks at 3).
        {"5", {0, 5, 0, 5}},
        // Right and bottom shrink: right then left (L - R peaks at 5 - 2),
        // bottom then top.
        {"2", {0, 3, 0, 3}},
        // Equal right and bottom (left and top first).
        {"L1 R2 T0 B2", {1, 0, 2, 0}},
        // Right grows past the left: left then right (right first would
        // have shown R - L = 9 - 1).
        {"L4 R9 T1 B-1", {5, 2, 2, 2}},
    };
    for (const auto& s : steps) {
        // Each step needs fresh watches, or it would report the peaks of the steps before it.
        rearm();
        EXPECT_EQ(set(v, "inner-border", s.text), std::vector<std::string>{}) << s.text;
        EXPECT_EQ(peaks(), s.peaks) << s.text;
    }
    // The watches tell the order of the setters, and these four confirm that the final values
    // arrived as well.
    EXPECT_EQ(a.value(A::kInnerBorderLeft), 4.0f);
    EXPECT_EQ(a.value(A::kInnerBorderRight), 9.0f);
    EXPECT_EQ(a.value(A::kInnerBorderTop), 1.0f);
    EXPECT_EQ(a.value(A::kInnerBorderBottom), -1.0f);
    for (const Watch& w : watches)
        g.freeCell(w.id);
}

TEST_F(ViewBasePlacementTest, HidingAStaticViewMarksTheSectorsItCovered) {
    // The view must have been laid out before it is hidden, as the sectors to mark are found from
    // the rectangle it covers.
    layout();
    CSectorMap& map = *root().tileGrid();
    ASSERT_EQ(map.resize(nullptr, 400, 300), nullptr);
    // Empties the list of marked sectors, so each check sees only what its own step has marked.
    auto settle = [&] { map.dirtyList().setCount(0); };
    settle();
    // c covers (0, 40; 400 x 20): the sectors of row 0.
    EXPECT_EQ(set(view("c"), "is-hidden", "true"), std::vector<std::string>{});
    // Four sectors span the width of 400, so row 0 has the indices 0 to 3, and the strip from 40
    // to 60 lies within that row.
    std::vector<int32_t> dirty(map.dirtyList().begin(), map.dirtyList().end());
    EXPECT_EQ(dirty, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(view("c")->visibilityChanges, 1);
    // The layout pass has run: the views below moved up.
    EXPECT_EQ(view("p")->area()->totalRect().y, 40.0);

    // Showing it again marks nothing; hiding a dynamic view neither.
    settle();
    EXPECT_EQ(set(view("c"), "is-hidden", "false"), std::vector<std::string>{});
    EXPECT_EQ(set(view("b"), "is-hidden", "true"), std::vector<std::string>{});
    EXPECT_EQ(map.dirtyList().count(), 0);
    // Confirms that "b" really was hidden, so the empty list above is not due to an attribute that
    // had no effect.
    EXPECT_FALSE(view("b")->area()->isVisible());
}

// --- Class record and init failures -------------------------------------------------------------

TEST_F(ViewBasePlacementTest, TheClassRecordHoldsThe32AttributesAfterTheBaseEvent) {
    // A fresh record is filled by the base class alone, because viewRecord() also holds the test
    // view's "mouse-exit" handler and would spoil the count of events.
    CObjectClassRecord record;
    CViewBasePlacement::registerEvents(&record);
    // The order matches the positions reported for the handlers, which count up from 41:
    // "alignment-h" 41, "is-disabled" 50, "placement" 65, "width" 71.
    const char* names[] = {"alignment-h",
                           "alignment-v",
                           "compact-width",
                           "compact-height",
                           "draw-opacity",
                           "hint",
                           "inline-alignment-h",
                           "inline-alignment-v",
                           "inner-border",
                           "is-disabled",
                           "is-hidden",
                           "is-inline-vertical",
                           "is-new-inline-row",
                           "is-visible",
                           "max-width",
                           "max-height",
                           "min-ratio-x",
                           "min-ratio-y",
                           "min-width",
                           "min-height",
                           "offset-x",
                           "offset-y",
                           "opacity",
                           "outer-border",
                           "placement",
                           "ratio-x",
                           "ratio-y",
                           "scroller-width",
                           "scroller-height",
                           "spread",
                           "width",
                           "height"};
    // With 32 distinct names that are all found, a count of 32 also rules out an additional
    // attribute.
    EXPECT_EQ(record.attrHandlers().count(), 32);
    for (const char* name : names)
        EXPECT_NE(record.findAttrHandler(CString(name)), nullptr) << name;
    EXPECT_EQ(record.eventHandlers().count(), 1);
    EXPECT_NE(record.findEventHandler(CString("release-child-bridged")), nullptr);
}

TEST_F(ViewBasePlacementTest, InitFailsWithoutAParentViewOrARootView) {
    // "ui" is an object above the root view and no view itself, so a view made directly under it
    // finds no parent view.
    CObject* ui = editor->resolvePath("ui");
    TestView* orphan = nullptr;
    CError e = ui->createChild(orphan, CString("test:placement-view"), CString("orphan"), false);
    // The lines are taken and the error dropped at once, as the same variable receives the next
    // error further down.
    std::vector<std::string> lines = errorLines(e);
    e.drop();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to locate parent view.");
    EXPECT_EQ(lines[1], position(141, "ui.orphan"));
    ASSERT_NE(orphan, nullptr); // left attached by the core
    EXPECT_EQ(orphan->area(), nullptr);
    EXPECT_EQ(orphan->rootView(), nullptr);

    // A view under a view that never joined a tree.
    TestView* child = nullptr;
    e = orphan->createChild(child, CString("test:placement-view"), CString("child"), false);
    lines = errorLines(e);
    e.drop();
    ASSERT_GE(lines.size(), 2u);
    // The parent view is found this time, but it has no root view to pass on, so init gets one
    // step further and fails with a different message.
    EXPECT_EQ(lines[0], "Unable to locate root view.");
    EXPECT_EQ(lines[1], position(147, "ui.orphan.child"));

    // Attributes on such a view find no node and change nothing.
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{{"width", "10"},
                                                                                     {"placement", "top"},
                                                                                     {"is-hidden", "true"},
                                                                                     {"is-visible", "false"},
                                                                                     {"inner-border", "4"},
                                                                                     {"spread", "4"},
                                                                                     {"opacity", "0.5"},
                                                                                     {"alignment-h", "left"},
                                                                                     {"min-width", "compact"},
                                                                                     {"ratio-x", "0.5"}})
        EXPECT_EQ(set(orphan, name, text), std::vector<std::string>{}) << name;
    // The product does not depend on a layout node: the view's own factor 0.5 applies with nothing
    // above it to multiply by.
    EXPECT_EQ(orphan->opacityProduct(), 0.5);
    orphan->invalidate();
    orphan->invalidateArea({0, 0, 4, 4});
    // The rectangle is kept on the view although there is no node to put into a redraw list.
    EXPECT_EQ(orphan->pendingRedrawRects().count(), 1);
    // The core left both failed views attached, so releasing "orphan" takes its child with it.
    CObject::releaseTree(orphan);
}

} // namespace
} // namespace c_view_base_placement_test
