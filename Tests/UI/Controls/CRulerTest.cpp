// The ruler view over a compiled document (RulerDoc.xml): the gain ruler's
// hairline points and label geometry worked out by hand from the ruled
// view's rectangles, titles and the channel hint, line-count lines, labels
// reused and hidden, stepping texts, the attribute handlers' queueing, a
// ruler without a ruled view, a fixed extent, and the tick positions.
#include "UI/Graphs/CRuler.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CStringPtrArray.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/Dispatcher.h"
#include "UI/BitmapTestSupport.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Params/CMinMax.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/ProductLibraryFixture.h"
#include "UI/ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_ruler_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;

using Lines = std::vector<std::string>;
using Points = std::vector<std::pair<int, int>>;

Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

/// Counts the events its "count" handler receives.
struct RulerEventCounter : CObject {
    int count = 0;
    static CError onCount(CObject* object) {
        ++static_cast<RulerEventCounter*>(object)->count;
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->eventHandlerAt(CString("count")).handler = &RulerEventCounter::onCount;
    }
};

template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

class RulerTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(1.0)); }

    void open(double uiScale) {
        setDebugLogPath(nullptr);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-ruler-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        if (!creatorRegistry().find("test:ruler-window-data")) {
            ASSERT_EQ(CObject::registerCreator("test:ruler-window-data", &createObjectOf<CWindowSharedData>,
                                               recordOf<&CObject::registerEvents>()),
                      nullptr);
        }
        if (!creatorRegistry().find("test:ruler-counter")) {
            ASSERT_EQ(CObject::registerCreator("test:ruler-counter", &createObjectOf<RulerEventCounter>,
                                               recordOf<&RulerEventCounter::registerEvents>()),
                      nullptr);
        }
        platform::Dispatcher::current().pump();
        scale.emplace(uiScale);
        setUiTime(0.0);
        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("RulerDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        layout();
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        editor = nullptr;
        scale.reset();
        setUiTime(0.0);
        setDebugLogPath(nullptr);
        library.stop();
    }

    /// Runs the layout pass of the root view's tree.
    void layout() { ASSERT_EQ(takeLines(CViewArea::update(view("root")->area())), Lines{}); }

    CView* view(const std::string& path) {
        return dynamic_cast<CView*>(editor->resolvePath(CString(("ui." + path).c_str())));
    }
    CRuler& ruler(const char* name) { return *dynamic_cast<CRuler*>(view(std::string("root.") + name)); }
    CAreaRect total(const char* path) { return view(path)->area()->totalRect(); }
    CAreaRect clip(const char* path) { return view(path)->area()->clipRect(); }

    static Points points(const CRuler& r, int32_t lineClass) {
        Points out;
        if (auto* node = r.hairlines().find(lineClass))
            for (int32_t i = 0; i < node->value.count(); ++i)
                out.emplace_back(node->value[i].x, node->value[i].y);
        return out;
    }
    static std::string title(CView* label) { return narrow(label->getAttr(CString("title"))); }
    static double opacity(CView* label) { return label->opacity(); }
    void setValues(const char* list, const std::vector<const char*>& values) {
        CStringPtrArray texts;
        for (const char* v : values)
            texts.add(CString(v));
        auto* l = dynamic_cast<CValueList*>(editor->resolvePath(CString((std::string("ui.") + list).c_str())));
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(takeLines(l->setValues(texts)), Lines{});
    }
};

// The ruled view sits at (10, 12) with 301 × 301 pixels; the gain ruler
// left of it is the worked gain scale (start 0, end 300).
TEST_F(RulerTest, TheGainRulerPlacesHairlinesAndLabelsOnTheRuledViewsEdge) {
    const CAreaRect t = total("root.center");
    ASSERT_EQ(t.x, 10.0);
    ASSERT_EQ(t.y, 12.0);
    ASSERT_EQ(t.width, 301.0);
    ASSERT_EQ(t.height, 301.0);
    CRuler& r = ruler("gain-ruler");
    EXPECT_TRUE(r.isVertical());
    EXPECT_EQ(total("root.gain-ruler").width, 10.0); // ruler-size × U
    EXPECT_EQ(r.scale().start, 0.0);
    EXPECT_EQ(r.scale().end, 300.0);
    EXPECT_EQ(r.scale().visibleFrom, 0.0);
    EXPECT_EQ(r.scale().visibleTo, 301.0);

    // x = pr(Cx); y = pr(p + Ty): 37.5 + 12 = 49.5 → 50 and so on.
    EXPECT_EQ(points(r, 0), (Points{{10, 50}, {10, 125}, {10, 200}, {10, 275}}));
    EXPECT_EQ(points(r, 1), (Points{{10, 87}, {10, 237}}));
    EXPECT_EQ(points(r, 2), (Points{{10, 12}, {10, 312}, {10, 162}}));
    EXPECT_TRUE(r.updateLayout());

    // Labels: 10 wide, 13 high, left edge pr(Cx) − rnd((10 + 3) · U) = −3,
    // top edge a − rnd(6.5) + 1.
    const std::vector<std::pair<const char*, int>> labels = {
        {"12", 12}, {"-12", 312}, {"0", 162}, {"6", 87}, {"-6", 237}, {"9", 50}, {"3", 125}, {"-3", 200}, {"-9", 275}};
    ASSERT_EQ(r.labelViews().count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        CView* label = r.labelViews()[i];
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(title(label), labels[i].first) << i;
        EXPECT_EQ(opacity(label), 1.0) << i;
        EXPECT_EQ(label->parent(), &r);
        EXPECT_EQ(label->getIntAttr(CString("element")), i);
        EXPECT_EQ(narrow(label->getAttr(CString("tab-group"))), "tg");
        EXPECT_EQ(narrow(label->getAttr(CString("text-alignment-v"))), "center");
        const CAreaRect box = label->area()->totalRect();
        EXPECT_EQ(box.width, 10.0) << i;
        EXPECT_EQ(box.height, 13.0) << i;
        EXPECT_EQ(box.x, -3.0) << i;
        EXPECT_EQ(box.y, labels[i].second - 6.0) << i;
    }

    // The mapping other views use.
    EXPECT_EQ(r.valueToPos(12, false), 0.0);
    EXPECT_EQ(r.valueToPos(0, false), 150.0);
    EXPECT_EQ(r.valueToPos(12, true), 300.0);
}

TEST_F(RulerTest, ARulerFollowsItsRuledViewsLayout) {
    CRuler& r = ruler("gain-ruler");
    const CAreaRect before = total("root.gain-ruler");
    // Only the ruled view moves: 10 pixels down, 10 shorter.
    ASSERT_EQ(takeLines(view("root.center")->setAttr(CString("outer-border"), CString("T10"), true)), Lines{});
    layout();
    const CAreaRect t = total("root.center");
    ASSERT_EQ(t.y, 22.0);
    ASSERT_EQ(t.height, 291.0);
    EXPECT_EQ(total("root.gain-ruler").height, before.height);
    EXPECT_EQ(r.scale().end, 290.0);
    EXPECT_EQ(points(r, 2), (Points{{10, 22}, {10, 312}, {10, 167}}));
    EXPECT_EQ(title(r.labelViews()[2]), "0");
    EXPECT_EQ(r.labelViews()[2]->area()->totalRect().y, 167.0 - 6.0);
}

TEST_F(RulerTest, TitlesAlongAHorizontalRulerAndTheChannelHint) {
    CRuler& r = ruler("channel-ruler");
    EXPECT_FALSE(r.isVertical());
    EXPECT_EQ(total("root.channel-ruler").height, 20.0);
    EXPECT_EQ(r.scale().start, 300.0); // total width 301
    EXPECT_EQ(r.scale().end, 0.0);
    // The routing list was empty at initChilds.
    EXPECT_EQ(narrow(r.hintTemplate()), "Channels: %s (%s)");
    EXPECT_EQ(narrow(r.getAttr(CString("hint"))), "Channels: N/A (N/A)");

    // The titles link does not listen ("is-ignore-titles-update"): a new
    // list shows at the next update for another reason.
    setValues("channels", {"L", "R", "C"});
    layout();
    EXPECT_EQ(r.labelViews().count(), 0);
    ASSERT_EQ(takeLines(r.setAttr(CString("label-format"), CString("%.1f"), true)), Lines{});
    layout();
    ASSERT_EQ(r.labelViews().count(), 3);
    EXPECT_TRUE(r.hairlines().isEmpty()); // titles make no lines
    EXPECT_FALSE(r.updateLayout());
    // Title i at start + span · i / 2: 300, 150, 0; a = pr(p + Tx); 40 wide
    // labels centred on a; top edge pr(Cy) + rnd(U · 2 + Ch) = 315. The
    // end labels stay inside the ruler's own area (10 … 319), their texts
    // set against its ends.
    struct Expected {
        const char* title;
        double x;
        const char* align;
    };
    const Expected expected[3] = {{"L", 279, "right"}, {"R", 140, ""}, {"C", 10, "left"}};
    for (int32_t i = 0; i < 3; ++i) {
        CView* label = r.labelViews()[i];
        EXPECT_EQ(title(label), expected[i].title);
        const CAreaRect box = label->area()->totalRect();
        EXPECT_EQ(box.x, expected[i].x) << i;
        EXPECT_EQ(narrow(label->getAttr(CString("text-alignment"))), expected[i].align) << i;
        EXPECT_EQ(box.y, 315.0) << i;
        EXPECT_EQ(box.width, 40.0);
        EXPECT_EQ(box.height, 20.0);
        EXPECT_EQ(narrow(label->getAttr(CString("text-alignment-v"))), "");
    }

    // The hint follows the routing list; a "%s" inside the list stays.
    setValues("routing", {"L", "R"});
    EXPECT_EQ(narrow(r.getAttr(CString("hint"))), "Channels: L, R (L, R)");
    setValues("routing", {"a%s", "{b}"});
    EXPECT_EQ(narrow(r.getAttr(CString("hint"))), "Channels: a%s, {b} (a%s, {b})");
    EXPECT_TRUE(r.isLiteralAttr(CString("hint")));
    setValues("routing", {""});
    EXPECT_EQ(narrow(r.getAttr(CString("hint"))), "Channels: N/A (N/A)");
}

TEST_F(RulerTest, LineCountLinesAlongATopRuler) {
    CRuler& r = ruler("count-ruler");
    // start 300, end 0, the whole width visible: t = k / 4 at 300 · t.
    EXPECT_EQ(points(r, 1), (Points{{10, 12}, {85, 12}, {160, 12}, {235, 12}, {310, 12}}));
    EXPECT_TRUE(points(r, 0).empty());
    ASSERT_EQ(r.labelViews().count(), 5);
    // Top: width labelSize 20, height 12, left a − 10, top pr(Cy) −
    // rnd((14 + 1) · U) = −3; the end labels moved inside the ruler's own
    // area (10 … 319). No UI parameter: "?".
    const int xs[5] = {10, 75, 150, 225, 299};
    for (int32_t i = 0; i < 5; ++i) {
        CView* label = r.labelViews()[i];
        EXPECT_EQ(title(label), "?");
        const CAreaRect box = label->area()->totalRect();
        EXPECT_EQ(box.x, xs[i]) << i;
        EXPECT_EQ(box.y, -3.0) << i;
        EXPECT_EQ(box.width, 20.0);
        EXPECT_EQ(box.height, 12.0);
    }
    // A path that names no UI parameter keeps "?" and nothing is kept.
    ASSERT_EQ(takeLines(r.setAttr(CString("line-count-ui-param"), CString("ui.gain"), true)), Lines{});
    r.queueRulerUpdate();
    layout();
    EXPECT_TRUE(r.lineCountUIParamName().isEmpty());
    EXPECT_EQ(title(r.labelViews()[0]), "?");
}

TEST_F(RulerTest, LabelViewsAreReusedHiddenAndSwitchedOff) {
    CRuler& r = ruler("gain-ruler");
    const int32_t children = r.childCount();
    std::vector<CView*> views;
    for (int32_t i = 0; i < r.labelViews().count(); ++i)
        views.push_back(r.labelViews()[i]);

    // −6 … 6 with steps 6/3: "6", "-6", "0", "3", "-3"; views 5 to 8 hidden.
    auto* range = dynamic_cast<CMinMax*>(editor->resolvePath(CString("ui.gain")));
    ASSERT_EQ(takeLines(range->setAttr(CString("min"), CString("-6"), true)), Lines{});
    ASSERT_EQ(takeLines(range->setAttr(CString("max"), CString("6"), true)), Lines{});
    layout();
    ASSERT_EQ(r.scale().ticks.count(), 5);
    ASSERT_EQ(r.labelViews().count(), 9);
    const char* shown[5] = {"6", "-6", "0", "3", "-3"};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(title(r.labelViews()[i]), shown[i]);
        EXPECT_EQ(opacity(r.labelViews()[i]), 1.0);
    }
    for (int32_t i = 5; i < 9; ++i)
        EXPECT_EQ(opacity(r.labelViews()[i]), 0.0) << i;

    // Back to −12 … 12: the same views, shown again, none made.
    ASSERT_EQ(takeLines(range->setAttr(CString("min"), CString("-12"), true)), Lines{});
    ASSERT_EQ(takeLines(range->setAttr(CString("max"), CString("12"), true)), Lines{});
    layout();
    EXPECT_EQ(r.childCount(), children);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(r.labelViews()[i], views[size_t(i)]);
        EXPECT_EQ(opacity(r.labelViews()[i]), 1.0) << i;
    }

    // A label view removed by someone else leaves a slot made again.
    CObject::releaseTree(r.labelViews()[4]);
    EXPECT_EQ(r.labelViews()[4], nullptr);
    r.queueRulerUpdate();
    layout();
    ASSERT_NE(r.labelViews()[4], nullptr);
    EXPECT_EQ(title(r.labelViews()[4]), "-6");
    EXPECT_EQ(r.childCount(), children);

    // The right ruler shows no labels and makes none.
    CRuler& bare = ruler("bare-ruler");
    EXPECT_EQ(bare.labelViews().count(), 0);
    EXPECT_TRUE(bare.scale().ticks.isEmpty());
    EXPECT_FALSE(bare.updateLayout()); // hairlines off
    EXPECT_EQ(points(bare, 2), (Points{{311, 12}, {311, 312}, {311, 162}}));
}

TEST_F(RulerTest, SteppingTexts) {
    CRuler& r = ruler("bare-ruler");
    using Pairs = std::vector<std::pair<double, double>>;
    struct Case {
        const char* text;
        Pairs pairs;
        bool fails;
    };
    const Case cases[] = {
        {"1/3 3/6 6/12", {{1, 3}, {3, 6}, {6, 12}}, false},
        {"  1/3   3/6 6/12  ", {{1, 3}, {3, 6}, {6, 12}}, false},
        {"1//3", {{1, 3}}, false},
        {"-1.5/2,5", {{-1.5, 2.5}}, false},
        {"1/x", {{1, 0}}, false},
        {"1-2/3", {{0, 3}}, false},
        {"+1/1e3", {{0, 0}}, false},
        {"1234567890123456789/1", {{0, 1}}, false}, // 19 digits: 0.0
        {"1/3 2", {{1, 3}}, true},
        {"1/2/3", {}, true},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        // The ruler's lines (the object core adds its own after them).
        Lines error;
        for (const std::string& line : takeLines(r.setAttr(CString("ruler-stepping"), CString(c.text), true)))
            if (line.rfind("Sources/Core/", 0) != 0)
                error.push_back(line);
        Pairs got;
        for (int32_t i = 0; i < r.scale().stepping.count(); ++i)
            got.emplace_back(r.scale().stepping[i]->minorStep, r.scale().stepping[i]->majorStep);
        EXPECT_EQ(got, c.pairs) << c.text;
        if (c.fails) {
            EXPECT_EQ(error, (Lines{"Invalid ruler-stepping format.",
                                    "Sources/UI/Controls/CRuler( 372 ) // ui.root.bare-ruler",
                                    "Sources/UI/Controls/CRuler.h( 135 )"}))
                << c.text;
        } else {
            EXPECT_EQ(error, Lines{}) << c.text;
        }
    }
}

TEST_F(RulerTest, HandlersQueueOnlyRealChanges) {
    CRuler& r = ruler("gain-ruler");
    CViewArea* node = r.area();
    struct Step {
        const char* attr;
        const char* value;
        bool queued;
    };
    const Step steps[] = {
        {"label-format", "%.0f", false}, {"label-format", "%.1f", true},
        {"label-shift", "3", false},     {"label-shift", "3.0000000000000002", false},
        {"label-shift", "4", true},      {"step-major", "6", false},
        {"step-major", "12", true},      {"step-minor", "3", false},
        {"step-minor", "x", true},       {"label-size", "13", false},
        {"min-max", "ui.gain", true},
    };
    for (const Step& s : steps) {
        layout();
        ASSERT_FALSE(node->isForcedReport());
        EXPECT_EQ(takeLines(r.setAttr(CString(s.attr), CString(s.value), true)), Lines{});
        EXPECT_EQ(node->isForcedReport(), s.queued) << s.attr << " " << s.value;
    }
    EXPECT_EQ(r.scale().stepMinor, 0.0);

    // "label-size" 13 at UI scale 1.5 is 19.5, rounded away from zero.
    layout();
    scale.emplace(1.5);
    EXPECT_EQ(takeLines(r.setAttr(CString("label-size"), CString("13"), true)), Lines{});
    EXPECT_EQ(r.scale().labelSize, 20.0);
    EXPECT_TRUE(node->isForcedReport());
    layout();
    EXPECT_EQ(takeLines(r.setAttr(CString("label-size"), CString("13"), true)), Lines{});
    EXPECT_FALSE(node->isForcedReport());
    EXPECT_EQ(total("root.gain-ruler").width, 15.0);
}

TEST_F(RulerTest, WithoutARuledViewNothingIsComputedUntilOneIsLinked) {
    CRuler& r = ruler("lost-ruler");
    CObject* made = nullptr;
    ASSERT_EQ(takeLines(editor->resolvePath(CString("ui"))->addChild(made, "test:ruler-counter", "counter", false)),
              Lines{});
    auto* counter = static_cast<RulerEventCounter*>(made);
    counter->listenObject(r.fullName(), CString("hairlines-update"), CString("count"));
    r.queueRulerUpdate();
    layout();
    EXPECT_EQ(counter->count, 0);
    EXPECT_TRUE(r.scale().ticks.isEmpty());
    EXPECT_EQ(r.scale().max, 1.0); // the range was not copied either
    EXPECT_TRUE(r.hairlines().isEmpty());

    ASSERT_EQ(takeLines(r.setAttr(CString("ruled-view"), CString("^center"), true)), Lines{});
    EXPECT_EQ(counter->count, 0);
    ASSERT_EQ(takeLines(r.setAttr(CString("min-max"), CString("ui.gain"), true)), Lines{});
    layout();
    EXPECT_GE(counter->count, 1);
    EXPECT_EQ(r.scale().max, 12.0);
    EXPECT_EQ(r.scale().end, 300.0);
    // Labels shown, hairlines off; no minor step: the fixed ticks only.
    EXPECT_EQ(r.labelViews().count(), 3);
    EXPECT_FALSE(r.updateLayout());
}

TEST_F(RulerTest, ALabelThatCannotBeMadeEndsTheUpdateAndIsTriedAgain) {
    const struct {
        const char* name;
        Lines expected;
    } cases[] = {
        {"bad-label-ruler",
         {"Run-time template 'test:no-such-label' does not exist.",
          "Sources/UI/Controls/CRuler( 540 ) // ui.root.bad-label-ruler",
          "Sources/UI/Controls/CRuler( 468 ) // ui.root.bad-label-ruler"}},
        {"object-label-ruler",
         {"Unable to create a label.", "Sources/UI/Controls/CRuler( 547 ) // ui.root.object-label-ruler",
          "Sources/UI/Controls/CRuler( 468 ) // ui.root.object-label-ruler"}},
    };
    for (const auto& c : cases) {
        CRuler& r = ruler(c.name);
        const int32_t children = r.childCount();
        ASSERT_EQ(takeLines(r.setAttr(CString("ruled-view"), CString("^center"), true)), Lines{});
        ASSERT_EQ(takeLines(r.setAttr(CString("min-max"), CString("ui.gain"), true)), Lines{});
        for (int round = 0; round < 2; ++round) {
            // The ruler's lines: the message, then its positions up to the
            // update's (the core and the layout pass add theirs).
            Lines own;
            for (const std::string& line : takeLines(CViewArea::update(view("root")->area()))) {
                if (line.rfind("Sources/Core/", 0) == 0 || line.rfind("Sources/UI/CViewArea", 0) == 0)
                    continue;
                own.push_back(line);
                if (line.find("CRuler( 468 )") != std::string::npos)
                    break;
            }
            EXPECT_EQ(own, c.expected) << c.name << " " << round;
            // The hairlines were rebuilt; no label stays behind.
            EXPECT_FALSE(r.hairlines().isEmpty());
            EXPECT_EQ(r.childCount(), children);
            ASSERT_EQ(r.labelViews().count(), 3);
            EXPECT_EQ(r.labelViews()[0], nullptr);
            r.queueRulerUpdate();
        }
        // Unlinked again, the ruler stops failing the layout pass.
        ASSERT_EQ(takeLines(r.setAttr(CString("ruled-view"), CString("^nowhere"), true)), Lines{});
        layout();
    }
}

// Tick positions: fractions of the extent with the ruled view's origin (y
// 12) taken off, whoever set the extent.
TEST_F(RulerTest, TickPositionsAreFractionsOfTheExtent) {
    CRuler& r = ruler("gain-ruler");
    CArray<double, 4> out;
    out.add(42.0);
    r.getTickPositions(out);
    // Class 0 (pixels 50, 125, 200, 275), class 1 (87, 237), class 2 (12,
    // 312, 162), each less 12, over 300.
    const std::vector<double> expected = {38.0 / 300, 113.0 / 300, 188.0 / 300, 263.0 / 300, 0.25, 0.75, 0.0, 1.0, 0.5};
    ASSERT_EQ(out.count(), int32_t(expected.size()));
    EXPECT_FALSE(out.isInline());
    for (int32_t i = 0; i < out.count(); ++i)
        EXPECT_NEAR(out[i], expected[size_t(i)], 1e-12) << i;

    // An owner's extent 100 … 300 survives updates; the ticks give the
    // same fractions of it. (The zero line is tested against the extent's
    // offsets as they stand, so it is missing here.)
    r.scale().start = 100.0;
    r.scale().end = 300.0;
    r.setFixedExtent();
    layout();
    EXPECT_EQ(r.scale().start, 100.0);
    EXPECT_EQ(r.scale().end, 300.0);
    EXPECT_EQ(r.scale().visibleTo, 301.0);
    EXPECT_EQ(points(r, 0), (Points{{10, 137}, {10, 187}, {10, 237}, {10, 287}}));
    EXPECT_EQ(points(r, 1), (Points{{10, 162}, {10, 262}}));
    EXPECT_EQ(points(r, 2), (Points{{10, 112}, {10, 312}}));
    r.getTickPositions(out);
    const std::vector<double> fixed = {0.125, 0.375, 0.625, 0.875, 0.25, 0.75, 0.0, 1.0};
    ASSERT_EQ(out.count(), int32_t(fixed.size()));
    for (int32_t i = 0; i < out.count(); ++i)
        EXPECT_NEAR(out[i], fixed[size_t(i)], 1e-12) << i;

    // Reversed: −(c − end − offset) / span, so y 162 of 300 … 100 is 0.25.
    r.scale().start = 300.0;
    r.scale().end = 100.0;
    r.getTickPositions(out);
    EXPECT_NEAR(out[4], 0.25, 1e-12);

    // A horizontal ruler reports x, less the ruled view's x (10): the top
    // ruler's lines at x 10 … 310 over start 300, end 0.
    CArray<double, 4> across;
    ruler("count-ruler").getTickPositions(across);
    ASSERT_EQ(across.count(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(across[i], 0.25 * i, 1e-12) << i;

    // Less than one pixel: empty.
    r.scale().start = 0.0;
    r.scale().end = 0.5;
    r.getTickPositions(out);
    EXPECT_EQ(out.count(), 0);
}

TEST(RulerLabels, LabelsSnapToTheFirstOfTheNearestLines) {
    CRulerScale s;
    s.lines.getOrAdd(1)->value.add(100.0);
    s.lines.getOrAdd(0)->value.add(102.0);
    EXPECT_EQ(CRuler::snapToLine(s, 101.0), 102.0); // class 0 comes first
    s.lines.getOrAdd(0)->value.add(100.5);
    EXPECT_EQ(CRuler::snapToLine(s, 101.0), 100.5);
    s.lines.getOrAdd(0)->value.add(101.5);
    EXPECT_EQ(CRuler::snapToLine(s, 101.0), 100.5); // equally near: the first
    EXPECT_EQ(CRuler::snapToLine(s, 20000.0), 20000.0);
    CRulerScale none;
    EXPECT_EQ(CRuler::snapToLine(none, 7.25), 7.25);
}

TEST(RulerLabels, PixelRoundingGoesThroughTenthsAndStaysInRange) {
    EXPECT_EQ(CRuler::pixelRound(2.44), 2); // 24.4 → 24 → 2.4 → 2
    EXPECT_EQ(CRuler::pixelRound(2.46), 3); // 24.6 → 25 → 2.5 → 3 (not 2)
    EXPECT_EQ(CRuler::pixelRound(49.5), 50);
    EXPECT_EQ(CRuler::pixelRound(-2.5), -3);
    EXPECT_EQ(CRuler::pixelRound(1e12), 32767);
    EXPECT_EQ(CRuler::pixelRound(-1e12), -32767);
    EXPECT_EQ(CRuler::pixelRound(NAN), 0);
}

TEST_F(RulerTest, LabelsOutsideTheClipAreHiddenWithTheirOldTextAndOtherPlacementsShowNothing) {
    CRuler& r = ruler("gain-ruler");
    // The owner stretches the extent to 0 … 600 and the texts change: ticks
    // beyond the ruled view's last row (a > 312) are hidden untitled.
    r.scale().start = 0.0;
    r.scale().end = 600.0;
    r.setFixedExtent();
    ASSERT_EQ(takeLines(r.setAttr(CString("label-format"), CString("%.1f"), true)), Lines{});
    layout();
    const std::vector<std::pair<const char*, double>> expected = {{"12.0", 1.0}, {"-12", 0.0}, {"0.0", 1.0},
                                                                  {"6.0", 1.0},  {"-6", 0.0},  {"9.0", 1.0},
                                                                  {"3.0", 1.0},  {"-3", 0.0},  {"-9", 0.0}};
    ASSERT_EQ(r.labelViews().count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(title(r.labelViews()[i]), expected[size_t(i)].first) << i;
        EXPECT_EQ(opacity(r.labelViews()[i]), expected[size_t(i)].second) << i;
        // Titles the ruler set are stored as given, never expanded.
        if (expected[size_t(i)].second == 1.0) {
            EXPECT_TRUE(r.labelViews()[i]->isLiteralAttr(CString("title"))) << i;
        }
    }

    // An overlay ruler: no hairlines, every label hidden.
    ASSERT_EQ(takeLines(r.setAttr(CString("placement"), CString("overlay"), true)), Lines{});
    r.queueRulerUpdate();
    layout();
    EXPECT_TRUE(r.hairlines().isEmpty());
    EXPECT_FALSE(r.updateLayout());
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(opacity(r.labelViews()[i]), 0.0) << i;
}

TEST_F(RulerTest, TheDocumentsLabelTemplateMakesReadOnlyTextViews) {
    CRuler& r = ruler("text-ruler");
    ASSERT_EQ(r.labelViews().count(), 3); // no steps: the fixed ticks
    const char* titles[3] = {"12", "-12", "0"};
    // The end labels sit inside the ruler, against its top and bottom.
    const char* alignV[3] = {"top", "bottom", "center"};
    for (int32_t i = 0; i < 3; ++i) {
        auto* label = dynamic_cast<CTextView*>(r.labelViews()[i]);
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(title(label), titles[i]);
        EXPECT_EQ(narrow(label->getAttr(CString("text-alignment"))), "right");
        EXPECT_EQ(narrow(label->getAttr(CString("text-alignment-v"))), alignV[i]);
        EXPECT_EQ(label->area()->unclipLevel(), 2);
    }
    for (const std::string& line : test::logLines(log))
        EXPECT_EQ(line.find("text-ruler"), std::string::npos) << line;
}

// --- Drawing -------------------------------------------------------------------------------

/// A 1 × 1 image layer of grey level `level`, fully covered, in colour slot 0,
/// its pixel `dx`, `dy` from the drawing point.
CImageLayer* greyDot(uint8_t level, int32_t dx, int32_t dy) {
    const uint8_t bgra[4] = {level, level, level, 255};
    auto* layer = new CImageLayer();
    for (bool toMap : {false, true})
        layer->encodePixels(1.0, 0, bgra, 1, 1, 32, dx, dy, 0, 0, 0.0, 2, toMap);
    return layer;
}

// The grey level of test image n.
uint8_t levelOf(int32_t n) { return uint8_t(10 * (n + 1)); }

// Each ruler draws image class × 8 + side × 2 + 1 (outward) at each of its
// hairline points into its own rectangle; with one-pixel images of distinct
// levels (those of the top and left sides one pixel outward, into the
// ruler) every hairline shows its image's level through the ruler's colour.
TEST_F(RulerTest, EveryHairlineShowsTheImageOfItsClassAndSide) {
    CImageSet set;
    for (int32_t n = 0; n < 24; ++n) {
        const int32_t side = (n % 8) / 2;
        const bool outward = n % 2 == 1;
        const int32_t dx = outward && side == 2 ? -1 : 0;
        const int32_t dy = outward && side == 0 ? -1 : 0;
        auto* image = new CImage();
        image->addLayer(greyDot(levelOf(n), dx, dy));
        set.setImage(uint32_t(n), image);
    }
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(set.write(buffer), nullptr);
    CBuffer block;
    buffer.getData(block, false);
    const std::string path = library.folder.string() + "/ruler-test.is";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    CObject* made = nullptr;
    CAttrList attributes;
    attributes.setText(CString("file"), CString(path.c_str()));
    ASSERT_EQ(takeLines(editor->resolvePath(CString("ui"))
                            ->createChild(made, CString("imageset"), CString("imgs"), false, nullptr, &attributes)),
              Lines{});

    // The bottom ruler gets steps instead of titles.
    CRuler& bottom = ruler("channel-ruler");
    bottom.scale().isLabelsLinear = false;
    ASSERT_EQ(takeLines(bottom.setAttr(CString("step-minor"), CString("0.25"), true)), Lines{});
    layout();

    CLinearBitmap target;
    ASSERT_EQ(target.resize(128, 128), nullptr);
    int checked = 0;
    for (const auto& [name, side] : std::vector<std::pair<const char*, int>>{
             {"count-ruler", 0}, {"channel-ruler", 1}, {"gain-ruler", 2}, {"bare-ruler", 3}}) {
        CRuler& r = ruler(name);
        ASSERT_EQ(takeLines(r.setAttr(CString("image-set"), CString("ui.imgs"), true)), Lines{}) << name;
        CViewColorSlot::resolveColor(r.colorRecord(), uiTime());
        ASSERT_GE(r.colorRecord()->slotColors.count(), 1) << name;
        const CColor& colour = *r.colorRecord()->slotColors[0];
        ASSERT_FALSE(r.hairlines().isEmpty()) << name;
        for (auto it = r.hairlines().begin(); !it.atEnd(); ++it) {
            const int32_t n = it->key * 8 + side * 2 + 1;
            for (int32_t i = 0; i < it->value.count(); ++i) {
                int32_t x = it->value[i].x - (side == 2 ? 1 : 0);
                int32_t y = it->value[i].y - (side == 0 ? 1 : 0);
                // Render the sector that holds the pixel.
                const int32_t column = x / 128, row = y / 128;
                test::fillBytes(target, 200);
                r.setRenderTarget(&target);
                r.setTile(column, row);
                r.tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
                r.renderClip() = CViewPixelRect{0, 0, 128, 128};
                r.draw();
                x -= column * 128;
                y -= row * 128;
                const uint8_t* p = target.pixels() + size_t(y) * target.stride() + size_t(x) * 4;
                const uint8_t level = levelOf(n);
                EXPECT_EQ(int(p[0]), int(colour.blue()[level])) << name << " class " << it->key << " #" << i;
                EXPECT_EQ(int(p[1]), int(colour.green()[level])) << name << " class " << it->key << " #" << i;
                EXPECT_EQ(int(p[2]), int(colour.red()[level])) << name << " class " << it->key << " #" << i;
                ++checked;
            }
        }
        r.setRenderTarget(nullptr);
    }
    EXPECT_GT(checked, 20);
}

} // namespace
} // namespace c_ruler_test
