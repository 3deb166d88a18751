// The control surface's temporary sweep point: its set-up from the
// surface's attributes, the groups a sweep covers (the audio side's group
// list, checked against the plug-in's group count, and the count
// parameter's group), start and end in ordinary and simple x-y mode, the
// bandwidth kept from one sweep to the next, the unit labels, and a
// surface without unit labels.
//
// The surface is made from "t:layers" (layer "group1" bound to per-point
// parameters, layer "plain"), whose parameters are redefined here with
// three groups of eight elements so that a sweep has groups to cover.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_sweep_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;
using Groups = std::vector<int32_t>;

// Reaches the protected state that the tests set directly, the active layer and the simple x-y
// mode, without driving the surface through its events.
struct Access : CControlSurface {
    static constexpr auto activeLayer = &Access::m_activeLayer;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto selection = &Access::m_selection;
};

class ControlSurfaceSweepTest : public ControlSurfaceTree {
protected:
    // The surface under test and the three objects its sweep refers to by name: the group list and
    // both unit labels. A test may point s at another surface, and the helpers below then read
    // that one.
    TestSurface* s = nullptr;
    CValueList* list = nullptr;
    CView* unitsX = nullptr;
    CView* unitsY = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        test::registerWithRecord("test:cs-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
        registerTag("ui:cs-point", &CObject::create);
        test::registerWithRecord("test:cs-value-list", &CValueList::create, &CValueList::registerEvents);
        // Semicolons separate the groups and commas the elements, so this gives three groups of
        // eight zeros. Starting from zero makes any value a sweep writes stand out.
        const char* eights = "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0";
        // Name and maximum of the per-point parameters. The bandwidth's range up to 4 leaves room
        // for the 1.2 that a later test sets.
        const std::pair<const char*, const char*> perPoint[] = {
            {"lx", "1"}, {"ly", "1"}, {"lbw", "4"}, {"lmode", "20"}};
        for (const auto& [name, max] : perPoint) {
            CAudioParamInfo info;
            floatInfo(info, name, eights, "0", max);
            info.setVisualName(name);
            defined(("audio." + std::string(name)).c_str(), info);
        }
        // The count and the selected number exist once in each group, not per point, so their
        // defaults hold a single value for each of the three groups.
        for (const char* name : {"lcount", "lsel"}) {
            CAudioParamInfo info;
            floatInfo(info, name, "0;0;0", "0", "64");
            info.setVisualName(name);
            defined(("audio." + std::string(name)).c_str(), info);
        }
        // Each parameter gets a bridge named after it, for example lx-bridge for audio.lx.
        for (const char* name : {"lx", "ly", "lbw", "lmode", "lcount", "lsel"})
            bridge((std::string(name) + "-bridge").c_str(), ("audio." + std::string(name)).c_str());

        list = UIParamTree::make<CValueList>(ui, "test:cs-value-list", "groups");
        ASSERT_NE(list, nullptr);
        // An item is a title and a group number counted from 1: "Main;1" is group 0 and "Side;2"
        // is group 1. "Third" has no number and so adds no group.
        setItems({"Main;1", "Side;2", "Third"});
        unitsX = UIParamTree::make<CView>(mainView, "test:cs-view", "units-x",
                                          {{"placement", "overlay"}, {"width", "20"}, {"height", "10"}});
        unitsY = UIParamTree::make<CView>(mainView, "test:cs-view", "units-y",
                                          {{"placement", "overlay"}, {"width", "20"}, {"height", "10"}});
        ASSERT_NE(unitsX, nullptr);
        ASSERT_NE(unitsY, nullptr);
        // Titles that look like references must come back as they were.
        ASSERT_EQ(takeLines(unitsX->setAttrLiteral(CString("title"), CString("{freq}"), true)), Lines{});
        // Set as a literal like the other title, so that the end of a sweep has a known text to
        // put back on each label.
        ASSERT_EQ(takeLines(unitsY->setAttrLiteral(CString("title"), CString("Gain"), true)), Lines{});
        s = sweepSurface({});
        ASSERT_NE(s, nullptr);
    }

    /// A "t:layers" surface with the sweep attributes (over `attrs`), both
    /// layers given the document's colour swatch.
    TestSurface* sweepSurface(Attrs attrs, Lines* error = nullptr) {
        // The defaults describe a working sweep: filter mode 1, the list made in SetUp, layer
        // "group1" and both labels. Entries in attrs replace those of the same name, so a test
        // states just what differs.
        Attrs all{{"temp-point-filter-mode", "1"},
                  {"temp-point-audio-groups", "ui.groups"},
                  {"temp-point-layer-name", "group1"},
                  {"label-units-x", "ui.main.units-x"},
                  {"label-units-y", "ui.main.units-y"}};
        for (const auto& [k, v] : attrs)
            all[k] = v;
        // A surface that could not be made, or has fewer than two layers, is returned as it is,
        // before the layers are touched. Tests of bad attributes rely on this and look at the
        // error lines instead.
        TestSurface* made = make(all, error, "t:layers");
        if (made == nullptr || made->layers().count() < 2)
            return made;
        auto* swatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
        for (int32_t l = 0; l < 2; ++l)
            made->layerAt(l)->colorSwatch = swatch;
        // The plot: 400 × 200 from the view's corner.
        const CAreaRect rect{0.0, 0.0, 400.0, 200.0};
        // The sweep turns positions into parameter values by the plot's size, so the plot is given
        // round measures: x 100 becomes 100 / 400 = 0.25.
        EXPECT_EQ(takeLines(made->handleViewAreaUpdate(rect, rect)), Lines{});
        EXPECT_EQ(made->plotWidth(), 400.0);
        takeCommands();
        return made;
    }
    // Replaces the whole list. The groups are worked out anew at each collectGroups(), so a change
    // counts from the next call on.
    void setItems(const std::vector<const char*>& items) {
        CStringPtrArray values;
        for (const char* item : items)
            values.add(CString(item));
        ASSERT_EQ(takeLines(list->setValues(values)), Lines{});
    }
    /// A notice of the audio side to every editor (a name and numbers).
    void notice(const char* name, const std::vector<uint32_t>& values) {
        // The message is the name followed by the numbers as 32-bit values. The block is filled
        // before the stream's chunks are freed, and is itself released only after it was sent. The
        // pump at the end lets the editor take the notice in before the test goes on.
        CMemoryWriteBuffer out;
        ASSERT_EQ(takeLines(out.writeString(CString(name))), Lines{});
        for (uint32_t v : values)
            ASSERT_EQ(takeLines(out.writeUInt32(v)), Lines{});
        CBuffer block;
        out.getData(block, false);
        out.freeChunks();
        auto* connector =
            dynamic_cast<CAudioInterfaceBaseConnector*>(pluginRoot->resolvePath("interface-base-connector"));
        ASSERT_NE(connector, nullptr);
        connector->sendBaseData(CAudioInterfaceBase::kAllClients, block);
        block.release();
        pump();
    }
    // Collects afresh and returns the groups in the order found, which the tests compare too:
    // those of the list first, then the count parameter's group if it is not there yet.
    Groups groups() {
        s->sweep().collectGroups();
        Groups out;
        for (int32_t g : s->sweep().tempPointGroups)
            out.push_back(g);
        return out;
    }
    /// The sweep's entries as "group:layer,point".
    Lines elements() {
        // The map's key is the group and its value the point added there, so "1:0,0" reads as
        // group 1, layer 0, point 0.
        Lines out;
        for (auto it = s->sweep().tempPointElements.begin(); !it.atEnd(); it.next())
            out.push_back(std::to_string(it->key) + ":" + std::to_string(it->value.layer) + "," +
                          std::to_string(it->value.point));
        return out;
    }
    /// The audio side's first value of a parameter in each of the three groups.
    std::vector<double> firsts(const char* name) {
        // Reads the audio side rather than the editor's parameters, so the tests see what arrived
        // there. Group 2 is in no default sweep and should keep its zeros.
        std::vector<double> out;
        for (int32_t g = 0; g < 3; ++g)
            out.push_back(audioGroup(name, g).at(0));
        return out;
    }
    std::string title(CView* v) { return text(v->getAttr(CString("title"))); }
    // The path is relative to the surface s and goes through layer "group1".
    CUIParam* layerParam(const char* name) {
        return dynamic_cast<CUIParam*>(s->resolvePath(CString((".group1." + std::string(name)).c_str())));
    }
};

TEST_F(ControlSurfaceSweepTest, SetUpReadsTheModeTheListAndTheLayer) {
    EXPECT_EQ(s->sweep().tempPointFilterMode, 1);
    EXPECT_EQ(s->sweep().tempPointAudioGroups, list);
    EXPECT_EQ(s->sweep().tempPointLayer, 0);
    EXPECT_EQ(s->sweep().surface, s);

    // "group1" is layer 0 and "plain" is layer 1. A name that matches no layer falls back to layer
    // 0 without failing the set-up.
    TestSurface* plain = sweepSurface({{"temp-point-layer-name", "plain"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->sweep().tempPointLayer, 1);
    TestSurface* unknown = sweepSurface({{"temp-point-layer-name", "nothing"}});
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->sweep().tempPointLayer, 0);

    // Mode -1 never looks the list up, whatever it names.
    TestSurface* off = sweepSurface({{"temp-point-filter-mode", "-1"}, {"temp-point-audio-groups", "ui.nothing"}});
    // The list's name leads nowhere here, yet the surface is made: with mode -1 the name does not
    // matter and the list pointer stays null.
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->sweep().tempPointAudioGroups, nullptr);

    struct Case {
        const char* groups;
        const char* message;
    };
    // With a filter mode set, the list must be named, must exist and must be a value list; a view
    // such as the unit label is refused by its type. Each mistake has its own message.
    for (const Case& c : {Case{"", "cannot be empty"}, Case{"ui.nothing", "non-existent"},
                          Case{"ui.main.units-x", "incompatible type"}}) {
        Lines error;
        sweepSurface({{"temp-point-audio-groups", c.groups}}, &error);
        ASSERT_FALSE(error.empty()) << c.groups;
        EXPECT_NE(error.front().find(c.message), std::string::npos) << error.front();
        bool sweepLine = false;
        // One of the error lines has to name the sweep class, so the failure can be traced to the
        // sweep's set-up.
        for (const std::string& line : error)
            sweepLine = sweepLine || line.find("CControlSurfaceSweep") != std::string::npos;
        EXPECT_TRUE(sweepLine) << c.groups;
    }
}

TEST_F(ControlSurfaceSweepTest, TheGroupsComeFromTheListAndTheCountParameter) {
    ASSERT_EQ(client->groupCount(), 3u);
    // The count parameter's group 0 is already in the list's result and is not added a second
    // time.
    EXPECT_EQ(groups(), (Groups{0, 1}));
    setItems({"Side;2"});
    EXPECT_EQ(groups(), (Groups{1, 0})) << "the count parameter's group is added";
    // Only groups the plug-in has: 1 … group count.
    setItems({"x;", "y;0", "z;-3", "w;abc", "v;4", "u;3", "t;1;2", "s;0x10", "u;3"});
    // Three groups allow the numbers 1 to 3. Empty text, 0, -3, abc, 4 and 0x10 (16) drop out.
    // "u;3" gives group 2, once although it is listed twice, and "t;1;2" counts by its last field,
    // giving group 1. Group 0 comes from the count parameter.
    EXPECT_EQ(groups(), (Groups{2, 1, 0}));
    notice("update-group-count", {16});
    ASSERT_EQ(client->groupCount(), 16u);
    // The same items against sixteen groups: 4 and 0x10 are now in range and give groups 3 and 15.
    // The count is checked at each collection, so the list need not be set again.
    EXPECT_EQ(groups(), (Groups{3, 2, 1, 15, 0}));
    setItems({"s;$10", "t;#3", "u;0X2"});
    // Numbers may also be written with $, # or 0X in front: $10 is 16 and gives group 15, #3 gives
    // 2 and 0X2 gives 1.
    EXPECT_EQ(groups(), (Groups{15, 2, 1, 0}));

    // A negative active layer reads no layer.
    s->*Access::activeLayer = -1;
    setItems({"Side;2"});
    // The count parameter is reached through the active layer. Without one, group 0 is missing and
    // just the list's group is left.
    EXPECT_EQ(groups(), (Groups{1}));
    s->*Access::activeLayer = 0;

    // A list released meanwhile is not read.
    CObject::releaseTree(list);
    // The fixture's pointer is cleared because its object is gone. The surface still has its
    // set-up from before the release, so the next collection must notice this by itself and fall
    // back to the count parameter's group.
    list = nullptr;
    pump();
    EXPECT_EQ(groups(), (Groups{0}));
}

TEST_F(ControlSurfaceSweepTest, ASweepAddsATemporaryPointToEveryGroupAndTheEndRemovesThem) {
    ASSERT_EQ(takeLines(s->sweep().start(100.0, 50.0)), Lines{});
    pump();
    // Both groups had no points, so the new one has index 0 in each. The group is the map's key
    // because layer and point alone would not tell the two entries apart.
    EXPECT_EQ(elements(), (Lines{"0:0,0", "1:0,0"}));
    EXPECT_EQ(s->sweep().tempPoint, (PointRef{0, 0}));
    ASSERT_EQ(s->selection().count(), 1);
    EXPECT_EQ(s->selection()[0], (PointRef{0, 0}));
    // The count goes from 0 to 1 in the two covered groups. Group 2 has no number in the list and
    // stays untouched, here and in the parameters below.
    EXPECT_EQ(firsts("audio.lcount"), (std::vector<double>{1.0, 1.0, 0.0}));
    // The mode written to the points equals the surface's temp-point-filter-mode attribute, 1.
    EXPECT_EQ(firsts("audio.lmode"), (std::vector<double>{1.0, 1.0, 0.0}));
    // 0.5 is the bandwidth of a surface's first sweep; later ones start from what the sweep before
    // ended with.
    EXPECT_EQ(firsts("audio.lbw"), (std::vector<double>{0.5, 0.5, 0.0}));
    // x: 100 / 400 of the plot, y: 1 - 50 / 200.
    EXPECT_EQ(firsts("audio.lx"), (std::vector<double>{0.25, 0.25, 0.0}));
    EXPECT_EQ(firsts("audio.ly"), (std::vector<double>{0.75, 0.75, 0.0}));
    // While the sweep runs the labels show units in place of their own titles, which are kept for
    // the end.
    EXPECT_EQ(title(unitsX), "Hz");
    EXPECT_EQ(title(unitsY), "dB");
    EXPECT_EQ(s->layerAt(0)->pointCount, 1);

    ASSERT_EQ(takeLines(s->sweep().end()), Lines{});
    pump();
    EXPECT_EQ(elements(), Lines{});
    EXPECT_TRUE(s->sweep().tempPoint.isNone());
    EXPECT_EQ(firsts("audio.lcount"), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(title(unitsX), "{freq}");
    // The text alone is not enough: the title must come back as a literal, or "{freq}" could be
    // taken for a reference.
    EXPECT_TRUE(unitsX->isLiteralAttr(CString("title")));
    EXPECT_EQ(title(unitsY), "Gain");
    EXPECT_EQ(s->layerAt(0)->pointCount, 0);
    // A sweep leaves no undo step.
    EXPECT_EQ(undoRequests(), Lines{});
}

TEST_F(ControlSurfaceSweepTest, TheBandwidthAtTheEndStartsTheNextSweep) {
    ASSERT_EQ(takeLines(s->sweep().start(100.0, 50.0)), Lines{});
    pump();
    const double wide[4] = {1.2, 0.0, 0.0, 0.0};
    // Changes the bandwidth as a control of the layer would, during the sweep. The pump that
    // follows comes before end(), which reads the value to keep.
    layerParam("ui-param-bw")->setPlainValue(0, wide, -1);
    pump();
    ASSERT_EQ(takeLines(s->sweep().end()), Lines{});
    // end() stores the bandwidth in the sweep object, so it outlives the removed point. The next
    // start writes it to both groups, although the change was made through one parameter.
    EXPECT_DOUBLE_EQ(s->sweep().tempPointBw, 1.2);
    ASSERT_EQ(takeLines(s->sweep().start(200.0, 50.0)), Lines{});
    pump();
    const std::vector<double> bw = firsts("audio.lbw");
    EXPECT_DOUBLE_EQ(bw[0], 1.2);
    EXPECT_DOUBLE_EQ(bw[1], 1.2);
    ASSERT_EQ(takeLines(s->sweep().end()), Lines{});
}

TEST_F(ControlSurfaceSweepTest, InSimpleXyModeTheSweepLayerIsActiveForTheSweepOnly) {
    s->*Access::simpleXy = true;
    // The plain layer is active and the sweep's own layer is 0, so the test can tell whether the
    // sweep switches over.
    s->*Access::activeLayer = 1;
    ASSERT_EQ(takeLines(s->sweep().start(100.0, 50.0)), Lines{});
    pump();
    EXPECT_EQ(s->activeLayer(), 0);
    // start() keeps the previous active layer here and end() puts it back. -1 means that nothing
    // is saved, which is also the state after the end.
    EXPECT_EQ(s->sweep().savedActiveLayer, 1);
    EXPECT_EQ(elements(), (Lines{"0:0,0", "1:0,0"}));
    ASSERT_EQ(takeLines(s->sweep().end()), Lines{});
    EXPECT_EQ(s->activeLayer(), 1);
    EXPECT_EQ(s->sweep().savedActiveLayer, -1);
    EXPECT_EQ(firsts("audio.lcount"), (std::vector<double>{0.0, 0.0, 0.0}));
    s->*Access::simpleXy = false;

    // Outside that mode the active layer stays and takes the points.
    ASSERT_EQ(takeLines(s->sweep().start(100.0, 50.0)), Lines{});
    // The sweep's layer name plays no part outside simple x-y mode: plain layer 1 stays active. It
    // has no count parameter, so no point can be added, and start and end must both manage without
    // one.
    EXPECT_EQ(s->activeLayer(), 1);
    EXPECT_EQ(elements(), Lines{}) << "the plain layer has no count parameter";
    ASSERT_EQ(takeLines(s->sweep().end()), Lines{});
    EXPECT_EQ(s->activeLayer(), 1);
}

TEST_F(ControlSurfaceSweepTest, WithoutUnitLabelsTheSweepStillAddsAndRemovesItsPoints) {
    s = sweepSurface({{"label-units-x", ""}});
    ASSERT_NE(s, nullptr);
    // The missing label is reported, but the points are added all the same, so the returned lines
    // do not mean that the sweep failed to start. It still needs its end().
    const Lines started = takeLines(s->sweep().start(100.0, 50.0));
    pump();
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), "Object name attribute 'label-units-x' cannot be empty.");
    EXPECT_EQ(elements(), (Lines{"0:0,0", "1:0,0"}));
    EXPECT_EQ(firsts("audio.lcount"), (std::vector<double>{1.0, 1.0, 0.0}));
    EXPECT_EQ(title(unitsY), "Gain") << "no title changes before both labels are found";

    const Lines ended = takeLines(s->sweep().end());
    pump();
    ASSERT_FALSE(ended.empty());
    // end() looks the labels up again and reports the same line, and must still remove the points;
    // otherwise temporary points would stay in both groups.
    EXPECT_EQ(ended.front(), started.front());
    EXPECT_EQ(elements(), Lines{});
    EXPECT_EQ(firsts("audio.lcount"), (std::vector<double>{0.0, 0.0, 0.0}));
}

} // namespace
} // namespace c_control_surface_sweep_test
} // namespace brm::cstest
