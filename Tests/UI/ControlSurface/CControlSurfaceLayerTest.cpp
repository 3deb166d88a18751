// The control surface layer: point lists from "point-count" and "ui:cs-point"
// children, the template attributes, the record settings, the binding of
// its UI parameters (ordinary mode) into point records, the point count and
// order, and point removal as one undo step.
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "UI/View/CColorSwatch.h"
#include "UI/Params/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <utility>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_layer_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;
using XY = std::vector<std::pair<double, double>>;

// Deriving from CControlSurface lets this struct name the surface's protected members.
// `&Access::m_selection` is a pointer to a member of the class that declares it, not of Access, so
// `s->*Access::selection` works on a surface that is no Access, and no Access object is made.
struct Access : CControlSurface {
    static constexpr auto pendingCurrent = &Access::m_pendingCurrentPoint;
    static constexpr auto groupKey = &Access::m_pendingSelectionGroupKey;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto ignoreMinmax = &Access::m_isSimpleXyIgnoreMinmax;
};

// The static handler below has no fixture to write to, so the numbers go into one list that
// outlives a single test. A test must clear it before it counts.
std::vector<int32_t>& indexes() {
    static std::vector<int32_t> v;
    return v;
}

/// Records the "index" argument of the events it is told to hear.
struct IndexRecorder : CObject {
    // The event must carry an "index" argument; returning nullptr reports no error to the sender.
    static CError rec(CObject*, CAttrList* args) {
        indexes().push_back(args->getInt(CString("index")));
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        // The entry is switched to the form with arguments: the plain handler is cleared and
        // takesArguments set, so that rec is called with the attribute list it reads "index" from.
        CEventHandlerEntry& e = record->eventHandlerAt("rec");
        e.handler = nullptr;
        e.handlerWithArgs = &IndexRecorder::rec;
        e.takesArguments = 1;
    }
};

class ControlSurfaceLayerTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;

    // The base set-up comes first, as the tags and parameters below are added to the tree it
    // makes. Every audio parameter gets a bridge named after it, such as "lx-bridge"; the group
    // key test expects that very name.
    void SetUp() override {
        ControlSurfaceTree::SetUp();
        test::registerWithRecord("test:cs-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
        registerTag("ui:cs-point", &CObject::create);
        // Eight defaults make eight elements, so lx, ly, lbw and lmode can serve up to eight
        // points. lx, ly and lbw run from 0 to 1, so a plain value equals the position in the
        // plot.
        const char* eight = "0,0,0,0,0,0,0,0";
        for (const char* name : {"lx", "ly", "lbw"}) {
            CAudioParamInfo info;
            floatInfo(info, name, eight, "0", "1");
            info.setVisualName(name);
            defined(("audio." + std::string(name)).c_str(), info);
        }
        CAudioParamInfo mode;
        floatInfo(mode, "lmode", eight, "0", "10");
        defined("audio.lmode", mode);
        // One element for the whole layer. Its upper bound 64 comes back as the maximum count in
        // the getPointCount test.
        CAudioParamInfo count;
        floatInfo(count, "lcount", "0", "0", "64");
        count.setVisualName("Count");
        defined("audio.lcount", count);
        CAudioParamInfo sel;
        floatInfo(sel, "lsel", "0", "0", "64");
        defined("audio.lsel", sel);
        for (const char* name : {"lx", "ly", "lbw", "lmode", "lcount", "lsel"})
            bridge((std::string(name) + "-bridge").c_str(), ("audio." + std::string(name)).c_str());
    }

    // Makes a surface from the template with placed layers. The pump lets the bindings settle, and
    // the commands queued meanwhile are dropped so that a test sees just its own.
    TestSurface* layered() {
        TestSurface* made = make({}, nullptr, "t:layers");
        pump();
        takeCommands();
        return made;
    }
    // Gives null when the path leads nowhere or to an object that is no layer, so a test should
    // check the result before using it.
    CControlSurfaceLayer* layerObject(CControlSurface* surface, const char* name) {
        return dynamic_cast<CControlSurfaceLayer*>(surface->resolvePath(CString(("." + std::string(name)).c_str())));
    }
    /// A layer made under `surface` with `attributes`.
    CControlSurfaceLayer* layer(CControlSurface* surface, const std::vector<std::pair<const char*, const char*>>& a,
                                Lines* error = nullptr) {
        // The running number keeps names apart when one test makes several layers under the same
        // surface.
        const std::string name = "l" + std::to_string(made++);
        return UIParamTree::make<CControlSurfaceLayer>(surface, "test:cs-layer", name.c_str(), a, error);
    }
    // Bounded by both the records held and pointCount, since the two may differ: the list can hold
    // eight records while the layer shows three points.
    static XY pointsOf(const CControlSurfaceStructs::LayerRecord* r) {
        XY out;
        for (int32_t i = 0; i < r->points.count() && i < r->pointCount; ++i)
            out.emplace_back(r->points[i].x, r->points[i].y);
        return out;
    }
    // Writes component 0 of element `e` and zeroes the other three. The pump then delivers the
    // update to the surface, so the layer's records are current when this returns.
    void setPlain(CUIParam* p, int32_t e, double v) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setPlainValue(e, record, -1);
        pump();
    }
    CUIParam* paramOf(CControlSurfaceLayer* l, const char* name) {
        return dynamic_cast<CUIParam*>(l->resolvePath(CString(("." + std::string(name)).c_str())));
    }
};

// Balanced points lie at i / (n - 1) along y, or along x when vertical: 0, 0.5 and 1 for three. A
// single point has no n - 1 to divide by and gets the middle, 0.5. Without balance all points stay
// at (0, 0), and a zero or negative count gives an empty list.
TEST_F(ControlSurfaceLayerTest, PointCountAndBalanceSpreadThePoints) {
    s = surface();
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        XY expected;
    };
    const std::vector<Case> cases = {
        {{{"point-count", "1"}, {"is-balanced", "true"}, {"is-vertical", "false"}}, {{0.0, 0.5}}},
        {{{"point-count", "1"}, {"is-balanced", "true"}, {"is-vertical", "true"}}, {{0.5, 0.0}}},
        {{{"point-count", "3"}, {"is-balanced", "true"}}, {{0.0, 0.0}, {0.0, 0.5}, {0.0, 1.0}}},
        {{{"point-count", "3"}, {"is-balanced", "true"}, {"is-vertical", "true"}},
         {{0.0, 0.0}, {0.5, 0.0}, {1.0, 0.0}}},
        {{{"point-count", "2"}}, {{0.0, 0.0}, {0.0, 0.0}}},
        {{{"point-count", "-2"}}, {}},
        {{{"point-count", "0"}}, {}},
    };
    // The layers pile up on one surface, so each case looks up its record by the index its own
    // layer reports.
    for (const Case& c : cases) {
        CControlSurfaceLayer* l = layer(s, c.attrs);
        ASSERT_NE(l, nullptr);
        const auto* r = s->layerAt(l->layerIndex());
        EXPECT_EQ(pointsOf(r), c.expected) << l->layerIndex();
        EXPECT_EQ(r->pointCount, int32_t(c.expected.size()));
    }
}

// The count comes from markup and would otherwise ask for a billion records. The expectation uses
// the constant itself, so changing the limit needs no change here.
TEST_F(ControlSurfaceLayerTest, AHugeCountIsCapped) {
    s = surface();
    CControlSurfaceLayer* l = layer(s, {{"point-count", "1000000000"}});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(s->layerAt(l->layerIndex())->pointCount, CControlSurfaceLayer::kMaxPoints);
}

// The layer's own attributes form the template, and each child overrides parts of it. With
// "point-count" at 0, the three points can come from nowhere but the children.
TEST_F(ControlSurfaceLayerTest, PointChildrenGiveModesColoursAndFixedAxes) {
    s = surface();
    CControlSurfaceLayer* l = layer(s, {{"point-count", "0"}, {"color", "2"}, {"is-fixed-y", "true"}});
    ASSERT_NE(l, nullptr);
    CObject* child = nullptr;
    CAttrList a1;
    // p1 gives no "is-fixed-y" and so takes the template's true, while its x of 0.25 is its own.
    a1.setText(CString("kind"), CString("anchor"));
    a1.setText(CString("color"), CString("-1"));
    a1.setText(CString("x"), CString("0.25"));
    ASSERT_EQ(takeLines(l->createChild(child, CString("ui:cs-point"), CString("p1"), false, nullptr, &a1)), Lines{});
    CAttrList a2;
    a2.setText(CString("kind"), CString("point"));
    a2.setText(CString("color"), CString("4"));
    a2.setText(CString("is-fixed-y"), CString("false"));
    ASSERT_EQ(takeLines(l->createChild(child, CString("ui:cs-point"), CString("p2"), false, nullptr, &a2)), Lines{});
    CAttrList a3;
    // Kinds are matched with their case, so "Anchor" is unknown and leaves the template's mode 0.
    // The absent colour reads as 0, which counts as a colour of its own; it does not fall back to
    // the template's 2 as -1 does.
    a3.setText(CString("kind"), CString("Anchor"));
    ASSERT_EQ(takeLines(l->createChild(child, CString("ui:cs-point"), CString("p3"), false, nullptr, &a3)), Lines{});
    // The points are built from the children present at the call, so it follows the creation of
    // all three.
    ASSERT_EQ(takeLines(l->createPoints()), Lines{});

    const auto* r = s->layerAt(l->layerIndex());
    ASSERT_EQ(r->pointCount, 3);
    EXPECT_EQ(r->points[0].filterMode, 3);
    EXPECT_EQ(r->points[0].colorIndex, 2); // -1: the template's
    EXPECT_TRUE(r->points[0].isFixedY);
    EXPECT_EQ(r->points[0].x, 0.25);
    EXPECT_EQ(r->points[1].filterMode, 0);
    EXPECT_EQ(r->points[1].colorIndex, 4);
    EXPECT_FALSE(r->points[1].isFixedY);
    EXPECT_EQ(r->points[2].filterMode, 0); // "Anchor": the template's
    EXPECT_EQ(r->points[2].colorIndex, 0); // missing "color" reads 0
    // 49 is the character code of "1", the numbering start when no "base-point-num" is given.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r->points[i].numberBase, 49);
}

// Setting an attribute to the value it already has must not rebuild the points, as a rebuild
// throws away what the records hold.
TEST_F(ControlSurfaceLayerTest, TemplateAttributesRebuildOnlyWhenChanged) {
    s = surface();
    CControlSurfaceLayer* l = layer(s, {{"point-count", "2"}, {"color", "1"}});
    ASSERT_NE(l, nullptr);
    auto* r = s->layerAt(l->layerIndex());
    // A surplus record serves as the marker: a rebuild brings the list back to the two points of
    // "point-count", so a count of 3 means nothing was rebuilt and 2 means it was.
    const auto extraRecord = [&] { r->points.add(CControlSurfaceStructs::PointRecord{}); };

    extraRecord();
    ASSERT_EQ(r->points.count(), 3);
    ASSERT_EQ(takeLines(l->setAttr(CString("color"), CString("1"), true)), Lines{});
    EXPECT_EQ(r->points.count(), 3) << "same colour: no rebuild";
    ASSERT_EQ(takeLines(l->setAttr(CString("color"), CString("5"), true)), Lines{});
    EXPECT_EQ(r->points.count(), 2) << "rebuilt";
    EXPECT_EQ(r->points[1].colorIndex, 5);
    EXPECT_EQ(r->pointTemplate.colorIndex, 5);

    ASSERT_EQ(takeLines(l->setAttr(CString("kind"), CString("anchor"), true)), Lines{});
    EXPECT_EQ(r->points[0].filterMode, 3);
    // An unknown kind keeps the mode set before, here 3 from "anchor"; it does not reset it to 0.
    ASSERT_EQ(takeLines(l->setAttr(CString("kind"), CString("Anchor"), true)), Lines{});
    EXPECT_EQ(l->pointTemplate().filterMode, 3);
    // The base is the character code of the text, so "A" gives 65. The empty text further down has
    // no character to take and leaves 65 in place.
    ASSERT_EQ(takeLines(l->setAttr(CString("base-point-num"), CString("A"), true)), Lines{});
    EXPECT_EQ(l->pointTemplate().numberBase, 65);
    EXPECT_EQ(r->points[0].numberBase, 65);
    ASSERT_EQ(takeLines(l->setAttr(CString("base-point-num"), CString(""), true)), Lines{});
    EXPECT_EQ(l->pointTemplate().numberBase, 65);

    ASSERT_EQ(takeLines(l->setAttr(CString("is-hidden"), CString("true"), true)), Lines{});
    EXPECT_FALSE(r->isVisible);
    // A text that is no boolean reads as false, so "maybe" shows the layer again after "true" hid
    // it.
    ASSERT_EQ(takeLines(l->setAttr(CString("is-hidden"), CString("maybe"), true)), Lines{});
    EXPECT_TRUE(r->isVisible);
    ASSERT_EQ(takeLines(l->setAttr(CString("min-distance"), CString("0.1"), true)), Lines{});
    EXPECT_EQ(r->minDistance, 0.1);
    ASSERT_EQ(takeLines(l->setAttr(CString("linked-layer"), CString("group-sweep"), true)), Lines{});
    EXPECT_EQ(text(r->linkedLayer), "group-sweep");
}

// Two failures with different messages: the first path leads to an object of another type, the
// second to no object at all.
TEST_F(ControlSurfaceLayerTest, AnAxisThatIsNoMinMaxIsAnErrorAndTheOldOneStays) {
    s = surface();
    CControlSurfaceLayer* l = layer(s, {{"point-count", "1"}});
    ASSERT_NE(l, nullptr);
    const Lines lines = takeLines(l->setAttr(CString("min-max-x"), CString("ui.main.plain"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("incompatible type"), std::string::npos) << lines.front();
    // No axis had been set before, so null is what the refused one leaves behind.
    EXPECT_EQ(s->layerAt(l->layerIndex())->minMaxX, nullptr);
    const Lines missing = takeLines(l->setAttr(CString("min-max-y"), CString("ui.nothing"), true));
    ASSERT_FALSE(missing.empty());
    EXPECT_NE(missing.front().find("non-existent"), std::string::npos) << missing.front();
}

// The template's parameters are found by their names below the layer and stored in the record's
// slots. The xy slot stays null because this is ordinary mode, with x and y in separate
// parameters.
TEST_F(ControlSurfaceLayerTest, ThePlacedLayersBindTheirParametersIntoSlots) {
    s = layered();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->layers().count(), 2);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    ASSERT_NE(l, nullptr);
    const auto* r = s->layerAt(0);
    EXPECT_EQ(text(r->name), "group1");
    EXPECT_TRUE(r->isEditable);
    EXPECT_EQ(r->uiParamX, paramOf(l, "ui-param-x"));
    EXPECT_EQ(r->uiParamY, paramOf(l, "ui-param-y"));
    EXPECT_EQ(r->uiParamBw, paramOf(l, "ui-param-bw"));
    EXPECT_EQ(r->uiParamFilterMode, paramOf(l, "ui-param-filter-mode"));
    EXPECT_EQ(r->uiParamSel, paramOf(l, "ui-param-sel"));
    EXPECT_EQ(r->uiParamCount, paramOf(l, "ui-param-count"));
    EXPECT_EQ(l->countParam(), r->uiParamCount);
    EXPECT_EQ(r->uiParamXy, nullptr);
    // The count follows the bound count parameter, whose default is 0.
    EXPECT_EQ(r->pointCount, 0);
    // The plain layer: two balanced vertical points.
    EXPECT_EQ(pointsOf(s->layerAt(1)), (XY{{0.0, 0.0}, {1.0, 0.0}}));
}

// Values arrive through the bound parameters, one element per point: element 1 of x and of y
// together make point 1.
TEST_F(ControlSurfaceLayerTest, ValueUpdatesBecomePointRecords) {
    s = layered();
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    CUIParam* x = paramOf(l, "ui-param-x");
    CUIParam* y = paramOf(l, "ui-param-y");
    CUIParam* count = paramOf(l, "ui-param-count");
    // The positions are written while the count is still 0. Once the count rises to 3, the points
    // must show them; y was set for element 1 alone, so points 0 and 2 keep its default 0.
    setPlain(x, 0, 0.1);
    setPlain(x, 1, 0.5);
    setPlain(x, 2, 0.9);
    setPlain(y, 1, 0.75);
    setPlain(count, 0, 3.0);
    const auto* r = s->layerAt(0);
    ASSERT_EQ(r->pointCount, 3);
    EXPECT_EQ(pointsOf(r), (XY{{0.1, 0.0}, {0.5, 0.75}, {0.9, 0.0}}));
    EXPECT_EQ(s->getIntAttr(CString("point-count")), 0) << "the surface's own attributes are untouched";
    // The layer's own "point-count" attribute follows the count parameter, so it reads 3 although
    // no markup set it.
    EXPECT_EQ(l->getIntAttr(CString("point-count")), 3);

    // A change of one element with the count unchanged must reach the existing record.
    setPlain(x, 2, 0.3);
    EXPECT_EQ(r->points[2].x, 0.3);

    // A whole update of a parameter with more elements than points reads them all.
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, x, 0, 0)), Lines{});
    // lx has eight elements and the layer shows three points, so the list may be longer than
    // pointCount. Code that walks the records has to stop at the count.
    EXPECT_GE(r->points.count(), 8);
}

// The parameter numbers points from 1, with 0 for no selection, so 3 means index 2. The update
// just notes the point as pending; the current point stays none here.
TEST_F(ControlSurfaceLayerTest, TheSelectedPointParameterSetsThePendingCurrentPoint) {
    s = layered();
    ASSERT_NE(s, nullptr);
    CUIParam* sel = paramOf(layerObject(s, "group1"), "ui-param-sel");
    setPlain(sel, 0, 3.0);
    EXPECT_EQ(s->*Access::pendingCurrent, (PointRef{0, 2}));
    EXPECT_EQ(s->currentPoint(), PointRef::none());
}

TEST_F(ControlSurfaceLayerTest, FilterModeUpdatesAnnounceEachChangedPoint) {
    s = layered();
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    // Points 4 to 6 must exist before their modes are applied, so the count is raised to all eight
    // elements first.
    setPlain(paramOf(l, "ui-param-count"), 0, 8.0);
    test::registerWithRecord("test:cs-index-recorder", &createObjectOf<IndexRecorder>, &IndexRecorder::registerEvents);
    CObject* recorderObject = add(ui, "index-recorder", "test:cs-index-recorder");
    recorderObject->listenObject(s->fullName(), CString("band-mode-changed"), CString("rec"));
    // The list is static and may hold numbers from before, so it is emptied right before the call
    // under test.
    indexes().clear();
    const auto* r = s->layerAt(0);
    const double x4 = r->points[4].x;
    // First element 4 and a count of 3 cover points 4, 5 and 6, with one event for each. The
    // events are read after the pump.
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, paramOf(l, "ui-param-filter-mode"), 4, 3)), Lines{});
    pump();
    EXPECT_EQ(indexes(), (std::vector<int32_t>{4, 5, 6}));
    // A mode update must leave the position of the same point alone.
    EXPECT_EQ(r->points[4].x, x4);
}

// A preset text acts as the marker: it survives an update of layer 1, which is not active, and is
// replaced by one of layer 0.
TEST_F(ControlSurfaceLayerTest, TheGroupKeyIsBuiltForTheActiveEditableLayer) {
    s = layered();
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    (s->*Access::groupKey) = CString("unchanged");
    ASSERT_EQ(takeLines(s->applyLayerUIParam(1, paramOf(l, "ui-param-y"), 0, 0)), Lines{});
    EXPECT_EQ(text(s->*Access::groupKey), "unchanged") << "layer 1 is not active";
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, paramOf(l, "ui-param-y"), 0, 0)), Lines{});
    // The update was for y, yet the key names the bridge of x: the key describes the layer, not
    // the parameter that happened to change.
    EXPECT_EQ(text(s->*Access::groupKey), "Group=0,Bridge=lx-bridge");
}

// Three outcomes: a layer that does not exist gives 0 without an error, a bound count parameter
// gives its value, and a layer without one gives an error.
TEST_F(ControlSurfaceLayerTest, PointCountNeedsACountParameterInOrdinaryMode) {
    s = layered();
    ASSERT_NE(s, nullptr);
    int32_t count = -7;
    int32_t maxCount = -7;
    EXPECT_EQ(takeLines(s->getPointCount(5, count, maxCount, -1)), Lines{});
    EXPECT_EQ(count, 0);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    // A fractional count is rounded, so 2.5 becomes 3. The maximum of 64 is the upper bound of
    // lcount.
    setPlain(paramOf(l, "ui-param-count"), 0, 2.5);
    ASSERT_EQ(takeLines(s->getPointCount(0, count, maxCount, -1)), Lines{});
    EXPECT_EQ(count, 3);
    EXPECT_EQ(maxCount, 64);
    // Both outputs are set to -7 again so that a failed call which still wrote to the count would
    // show.
    count = maxCount = -7;
    const Lines lines = takeLines(s->getPointCount(1, count, maxCount, -1));
    ASSERT_EQ(lines.size(), 2u);
    // The first line is the message, the second the source position at which the error was raised.
    EXPECT_EQ(lines[0], "UIParamCount not defined.");
    EXPECT_NE(lines[1].find("Sources/UI/Controls/CControlSurfaceBase("), std::string::npos) << lines[1];
    EXPECT_EQ(count, -7);
}

// Points 0 and 2 share x = 0.5 on purpose: a tie must keep index order, or equal points could swap
// places from one rebuild to the next.
TEST_F(ControlSurfaceLayerTest, PointOrderFollowsXOrYWhenSorted) {
    s = surface();
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    auto* r = s->layerAt(0);
    r->pointCount = 3;
    r->getPoint(0)->x = 0.5;
    r->getPoint(1)->x = 0.2;
    r->getPoint(2)->x = 0.5;
    r->getPoint(0)->y = 0.1;
    r->getPoint(1)->y = 0.9;
    r->getPoint(2)->y = 0.0;
    const auto order = [&] { return std::vector<int32_t>(r->pointOrder.begin(), r->pointOrder.end()); };
    // While the layer is unsorted, the order is simply the index order, whatever the positions.
    s->rebuildPointOrder(0);
    EXPECT_EQ(order(), (std::vector<int32_t>{0, 1, 2}));
    // Switching sorting on rebuilds at once, by x: 0.2 (point 1), then 0.5 twice (points 0 and 2).
    s->setLayerSorted(0, true);
    EXPECT_EQ(order(), (std::vector<int32_t>{1, 0, 2}));
    // A vertical layer sorts by y: 0.0 (point 2), 0.1 (point 0), 0.9 (point 1).
    s->setLayerVertical(0, true);
    EXPECT_EQ(order(), (std::vector<int32_t>{2, 0, 1}));
    s->setLayerSorted(0, false);
    EXPECT_EQ(order(), (std::vector<int32_t>{2, 0, 1})) << "switching off rebuilds nothing";
    // Index 3 equals the count and is thus the first one past the end.
    EXPECT_EQ(s->getPointByRef({0, 3}), nullptr);
}

// New definitions replace a point's traits but keep the position of a point that was there, except
// on a fixed axis. Point 1 has a fixed x and takes 0.9 from the list, while its y stays 0.5.
// Points 4 and 5 are new and take both values.
TEST_F(ControlSurfaceLayerTest, PointDefinitionsKeepPositionsUnlessFixed) {
    s = surface();
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    auto* r = s->layerAt(0);
    r->pointCount = 4;
    for (int i = 0; i < 4; ++i) {
        r->getPoint(i)->x = 0.125 * (i + 1);
        r->getPoint(i)->y = 0.25 * (i + 1);
    }
    CArray<CControlSurfaceStructs::PointRecord, 1> list;
    for (int i = 0; i < 6; ++i) {
        CControlSurfaceStructs::PointRecord p;
        p.x = 0.9;
        p.y = 0.8;
        p.isFixedX = i == 1;
        list.add(p);
    }
    // The hover refers to a point of the old list, so replacing the definitions has to drop it.
    s->*Access::hoverPoint = PointRef{0, 1};
    s->setLayerPointDefinitions(0, list);
    // Raised by hand so that pointsOf also shows the two added records.
    r->pointCount = 6;
    EXPECT_EQ(pointsOf(r), (XY{{0.125, 0.25}, {0.9, 0.5}, {0.375, 0.75}, {0.5, 1.0}, {0.9, 0.8}, {0.9, 0.8}}));
    EXPECT_EQ(s->*Access::hoverPoint, PointRef::none());
}

// Removal keeps the elements dense without shifting them: the last point is copied into the freed
// slot and the count drops by one. Removing point 0 of x 0.1, 0.5, 0.9 gives 0.9, 0.5, so the
// indexes of the points between do not change.
TEST_F(ControlSurfaceLayerTest, RemovingAPointMovesTheLastIntoItsSlotInOneUndoStep) {
    s = layered();
    ASSERT_NE(s, nullptr);
    CControlSurfaceLayer* l = layerObject(s, "group1");
    CUIParam* x = paramOf(l, "ui-param-x");
    setPlain(x, 0, 0.1);
    setPlain(x, 1, 0.5);
    setPlain(x, 2, 0.9);
    setPlain(paramOf(l, "ui-param-count"), 0, 3.0);
    takeCommands();
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 0}, false, -1)), Lines{});
    // The pump has to run before the audio values and the records are compared, as both follow the
    // parameter updates.
    pump();
    EXPECT_EQ(audioGroup("audio.lx", 0)[0], 0.9);
    EXPECT_EQ(audioGroup("audio.lx", 0)[1], 0.5);
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 2.0);
    const auto* r = s->layerAt(0);
    EXPECT_EQ(r->pointCount, 2);
    EXPECT_EQ(r->points[0].x, 0.9);
    // The copied values and the lowered count belong to one entry; undoing half of it would leave
    // a doubled or a lost point.
    const Lines h = history();
    ASSERT_FALSE(h.empty());
    EXPECT_NE(h.back().find("Control point remove"), std::string::npos) << testing::PrintToString(h);

    // Removing the last point writes it onto itself and lowers the count.
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 1}, false, -1)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.lx", 0)[1], 0.5);
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 1.0);
    // A quiet removal of a point whose filter mode is not the temporary
    // point's removes nothing.
    s->sweep().tempPointFilterMode = 2;
    // The second argument asks for the quiet removal. Point 0 still has mode 0 and the sweep's
    // mode is 2, so the count stays at 1.
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 0}, true, -1)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 1.0);
    // Now the modes agree, and the same call takes the last remaining point away.
    setPlain(paramOf(l, "ui-param-filter-mode"), 0, 2.0);
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 0}, true, -1)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 0.0);
    setPlain(paramOf(l, "ui-param-count"), 0, 1.0);
    // A point past the count writes nothing.
    const size_t before = history().size();
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 5}, false, -1)), Lines{});
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 1.0);
    EXPECT_EQ(history().size(), before);
}

// --- Adding points -----------------------------------------------------------------------

class ControlSurfaceAddTest : public ControlSurfaceLayerTest {
protected:
    CControlSurfaceLayer* l = nullptr;
    // Starts from three points on layer 0, so the next one added gets index 3 and number 4.
    void SetUp() override {
        ControlSurfaceLayerTest::SetUp();
        s = layered();
        ASSERT_NE(s, nullptr);
        auto* swatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
        ASSERT_NE(swatch, nullptr);
        s->layerAt(0)->colorSwatch = swatch;
        s->layerAt(1)->colorSwatch = swatch;
        // The layout pass gives the plot its size. The pixel values in these tests rely on a width
        // of 400, which is therefore checked at once.
        ASSERT_EQ(takeLines(mainView->updateArea()), Lines{});
        ASSERT_EQ(s->plotWidth(), 400.0);
        l = layerObject(s, "group1");
        setPlain(paramOf(l, "ui-param-x"), 0, 0.1);
        setPlain(paramOf(l, "ui-param-count"), 0, 3.0);
        takeCommands();
    }
};

// Adding writes x, y, the count and the selected point number, and all of it must end up in a
// single undo entry.
TEST_F(ControlSurfaceAddTest, AnOrdinaryPointTakesTheNextElementsInOneUndoStep) {
    CUIParam* sel = paramOf(l, "ui-param-sel");
    // Number 2 is index 1, so parameter, current point and selection agree before the new point
    // takes over.
    setPlain(sel, 0, 2.0);
    s->*Access::currentPoint = PointRef{0, 1};
    (s->*Access::selection).add(PointRef{0, 1});
    const size_t before = history().size();
    // View pixel (100, 50) of the 400 × 200 plot: x 0.25, y 0.75.
    ASSERT_EQ(takeLines(s->addPoint(0, 100.0, 50.0, false, -1)), Lines{});
    pump();
    EXPECT_EQ(s->lastAddedPoint(), (PointRef{0, 3}));
    EXPECT_EQ(audioGroup("audio.lcount", 0)[0], 4.0);
    // 100 / 400 = 0.25 across. Pixels grow downwards and values upwards, so y is 1 - 50 / 200 =
    // 0.75.
    EXPECT_DOUBLE_EQ(audioGroup("audio.lx", 0)[3], 0.25);
    EXPECT_DOUBLE_EQ(audioGroup("audio.ly", 0)[3], 0.75);
    EXPECT_EQ(audioGroup("audio.lsel", 0)[0], 4.0) << "the new point's number";
    const Lines h = history();
    ASSERT_EQ(h.size(), before + 1);
    EXPECT_NE(h.back().find("Control point add"), std::string::npos) << h.back();
    EXPECT_EQ(s->layerAt(0)->pointCount, 4);

    // Outside the plot: clamped to 0 (left) and 1 (above).
    ASSERT_EQ(takeLines(s->addPoint(0, -50.0, -30.0, false, -1)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.lx", 0)[4], 0.0);
    EXPECT_EQ(audioGroup("audio.ly", 0)[4], 1.0);
}

// A temporary point is written to the parameters like an ordinary one, with its filter mode taken
// from the sweep record, but it must not show up in the undo history.
TEST_F(ControlSurfaceAddTest, ATemporaryPointMakesNoUndoEntryAndTakesTheSweepMode) {
    s->sweep().tempPointFilterMode = 7;
    const size_t before = history().size();
    ASSERT_EQ(takeLines(s->addPoint(0, 200.0, 100.0, true, -1)), Lines{});
    pump();
    EXPECT_EQ(history().size(), before);
    EXPECT_EQ(audioGroup("audio.lmode", 0)[3], 7.0);
    EXPECT_EQ(s->lastAddedPoint(), (PointRef{0, 3}));
}

// Both calls return without an error. For the layer that has no count parameter this differs from
// getPointCount, which reports one.
TEST_F(ControlSurfaceAddTest, NoLayerOrNoCountAddsNothing) {
    ASSERT_EQ(takeLines(s->addPoint(-1, 10.0, 10.0, false, -1)), Lines{});
    EXPECT_EQ(s->lastAddedPoint(), PointRef::none());
    ASSERT_EQ(takeLines(s->addPoint(1, 10.0, 10.0, false, -1)), Lines{}) << "the plain layer has no count";
    EXPECT_EQ(s->lastAddedPoint(), PointRef::none());
}

TEST_F(ControlSurfaceLayerTest, BandTypesFollowTheFirstMatchingRule) {
    TestSurface* env = surface("envelope");
    ASSERT_NE(env, nullptr);
    // Pairs of frequency and expected type. 99.6 gets the type of 100 and 7000.4 that of 7000. NaN
    // and -1e300 must give 0; converting either straight to an integer is undefined in C++, so
    // they need care before any such step.
    const std::vector<std::pair<double, int>> cases = {
        {50.0, 5},   {100.0, 5},   {1000.0, 1},
        {7000.0, 1}, {10000.0, 6}, {96001.0, 0},
        {99.6, 5},   {7000.4, 1},  {std::numeric_limits<double>::quiet_NaN(), 0},
        {-1e300, 0}};
    for (const auto& [hz, type] : cases)
        EXPECT_EQ(env->autoBandType(hz), type) << hz;
    s = surface();
    EXPECT_EQ(s->autoBandType(50.0), 0) << "no rules";
}

// In simple xy mode one parameter holds the whole curve, one element per point, with x in
// component 0 and y in component 1. The first and last point bound the curve, and a new one has to
// fall between them.
TEST_F(ControlSurfaceLayerTest, ASimpleXyPointIsInsertedInsideTheCurveOnly) {
    s = surface();
    s->*Access::simpleXy = true;
    s->*Access::ignoreMinmax = true;
    ASSERT_EQ(s->addLayer(CString("curve")), 0);
    auto* r = s->layerAt(0);
    r->colorSwatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
    r->isEditable = true;
    CUIParam* xy = param(add(ui, "owner", "test:direct-owner"), "xy", {{"bridge", "ui.env-bridge"}, {"element", "0"}});
    r->uiParamXy = xy;
    // Four numbers per record: x, y and two unused components. The curve runs from x = 0.25 to x =
    // 0.75.
    const double records[8] = {0.25, 0.5, 0, 0, 0.75, 0.5, 0, 0};
    xy->setNormValues(0, 2, records, true, -1);
    pump();
    // Loads the curve into the layer's records; the area update on the next line gives the plot
    // the size that addPoint needs to turn pixels into positions.
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    ASSERT_EQ(takeLines(s->handleViewAreaUpdate(s->area()->totalRect(), s->area()->clipRect())), Lines{});
    ASSERT_EQ(r->pointCount, 2);
    (s->*Access::selection).add(PointRef{0, 0});
    // Left of the first point, or within 0.001 of an end: nothing, no error.
    for (double px : {50.0, 100.2, 299.8}) {
        // On a plot 400 wide, 50 is x = 0.125, left of the curve. 100.2 is 0.2505 and 299.8 is
        // 0.7495, each 0.0005 from an end.
        ASSERT_EQ(takeLines(s->addPoint(0, px, 100.0, false, -1)), Lines{}) << px;
        EXPECT_EQ(s->lastAddedPoint(), PointRef::none()) << px;
        EXPECT_EQ(xy->getElementCount(-1), 2) << px;
    }
    // The selection is cleared even though no point was added.
    EXPECT_EQ(s->selection().count(), 0);
    // Inside: inserted in x order; the point count read before.
    ASSERT_EQ(takeLines(s->addPoint(0, 200.0, 50.0, false, -1)), Lines{});
    pump();
    ASSERT_EQ(xy->getElementCount(-1), 3);
    double v[4] = {};
    EXPECT_EQ(xy->getNormValue(v, 1, -1)[0], 0.5);
    EXPECT_EQ(xy->getNormValue(v, 1, -1)[1], 0.75);
    EXPECT_EQ(xy->getNormValue(v, 2, -1)[0], 0.75);
    // The new record landed at element 1, but lastAddedPoint gives index 2, the count before the
    // insertion. The two agree in ordinary mode, where points are appended.
    EXPECT_EQ(s->lastAddedPoint(), (PointRef{0, 2}));
}

} // namespace
} // namespace c_control_surface_layer_test
} // namespace brm::cstest
