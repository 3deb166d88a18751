// View initialisation: links, scratch bitmaps, colour tables owned and
// shared, colour-slot texts, the palette of a root view and the failing
// dynamic-palette lookup, draw slots, the init errors, scroller links, the
// root's layout, "content-ready" and "view-ready"; polylines stroked into a
// sector (checked against the geometry of the curve and the narrowing
// worked out by hand); the arguments the error-message window receives.
//
// Views come from a compiled test document through the product's creators.
// "test:init-view" records the "popup-toggle" arguments it receives,
// "test:init-window" counts "content-ready", "test:ready-counter" counts the
// "view-ready" of the object named by its "listen-to", and
// "test:placement-only" is a placement-layer view that is no CView.
#include "UI/View/CView.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_init_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;
namespace fs = std::filesystem;

// --- Test classes ----------------------------------------------------------------------

/// Argument name → (text, value type).
using Args = std::map<std::string, std::pair<std::string, int>>;

struct InitView : CView {
    std::vector<Args> toggles;
    bool failToggle = false;

    CError openPopup(CAttrList* args) override {
        Args got;
        for (auto it = args->begin(); !it.atEnd(); it.next()) {
            got[narrow(it->key)] = {narrow(CAttr::getString(it->value)), int(it->value.type())};
        }
        toggles.push_back(got);
        return failToggle ? makeError(nullptr, "Tests/UI/InitView", 1, CString::empty(), "@id window failed") : nullptr;
    }
    void aimBrushAt(double size) { setBrushSize(size); }
};

struct InitWindow : CObject {
    int contentReady = 0;
    static CError onContentReady(CObject* object) {
        ++static_cast<InitWindow*>(object)->contentReady;
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->eventHandlerAt(CString("content-ready")).handler = &InitWindow::onContentReady;
    }
};

/// Counts "view-ready" of the object its "listen-to" names (listening from
/// its own init, before that object's initChilds).
struct ReadyCounter : CObject {
    int ready = 0;
    CError init() override {
        if (CError error = CObject::init())
            return error;
        if (CObject* sender = resolvePath(getAttr(CString("listen-to"))))
            listenObject(sender->fullName(), CString("view-ready"), CString("on-ready"));
        return nullptr;
    }
    static CError onReady(CObject* object) {
        ++static_cast<ReadyCounter*>(object)->ready;
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->eventHandlerAt(CString("on-ready")).handler = &ReadyCounter::onReady;
    }
};

struct PlacementOnly : CViewBasePlacement {
    CError handleVisibilityChange() override { return nullptr; }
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

std::vector<std::string> takeLines(CError error) {
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    return lines;
}

std::string position(const char* source, int line, const std::string& context = "") {
    std::string out = std::string(source) + "( " + std::to_string(line) + " )";
    return context.empty() ? out : out + " // " + context;
}

std::vector<std::string> names(const CStringPtrArray& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.push_back(narrow(*list[i]));
    return out;
}

// --- Fixture -----------------------------------------------------------------------------

class ViewInitTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;

    void SetUp() override {
        setDebugLogPath(nullptr);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-view-init-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        struct Creator {
            const char* tag;
            CObjectCreator create;
            CObjectClassRecord* record;
        };
        const Creator creators[] = {
            {"test:init-view", &createObjectOf<InitView>, recordOf<&CView::registerEvents>()},
            {"test:init-window", &createObjectOf<InitWindow>, recordOf<&InitWindow::registerEvents>()},
            {"test:ready-counter", &createObjectOf<ReadyCounter>, recordOf<&ReadyCounter::registerEvents>()},
            {"test:window-shared-data", &createObjectOf<CWindowSharedData>, recordOf<&CObject::registerEvents>()},
            {"test:placement-only", &createObjectOf<PlacementOnly>, recordOf<&CViewBasePlacement::registerEvents>()},
            {"test:dynamic-palette", &createObjectOf<CDynamicPalette>, recordOf<&CObject::registerEvents>()},
        };
        for (const Creator& c : creators)
            ASSERT_EQ(CObject::registerCreator(c.tag, c.create, c.record), nullptr) << c.tag;
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);

        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("ViewInitDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        setDebugLogPath(nullptr);
        library.stop();
    }

    CObject* ui() { return editor->resolvePath(CString("ui")); }
    CView* view(const std::string& path) {
        const std::string full = path.empty() ? "ui.root" : "ui.root." + path;
        return dynamic_cast<CView*>(editor->resolvePath(CString(full.c_str())));
    }
    CView& root() { return *view(""); }
    InitView& t() { return *dynamic_cast<InitView*>(view("t")); }
    template <class T>
    T* object(const char* path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path)));
    }
    /// Creates a child of `parent` with the given tag and attributes; returns
    /// its error lines and keeps the child (made) for release.
    std::vector<std::string> make(CObject* parent, const char* tag, const char* name,
                                  std::vector<std::pair<const char*, const char*>> attributes,
                                  CObject** out = nullptr) {
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(CString(key), CString(value));
        CObject* made = nullptr;
        std::vector<std::string> lines =
            takeLines(parent->createChild(made, CString(tag), CString(name), false, nullptr, &list));
        if (out)
            *out = made;
        return lines;
    }
    std::vector<std::string> logged() const { return test::logLines(log); }
};

// --- Initialisation ---------------------------------------------------------------------------

TEST_F(ViewInitTest, AViewTakesItsLinksSlotsAndLookFromTheTree) {
    CView& owner = *view("owner");
    auto* shared = object<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(shared, nullptr);
    for (CView* v : {&root(), &owner, view("t")}) {
        EXPECT_EQ(v->ownBitmap(), shared->workBitmap(0));
        EXPECT_EQ(v->morphFromBitmap(), shared->workBitmap(1));
        EXPECT_EQ(v->morphToBitmap(), shared->workBitmap(2));
        // Exactly two draw slots, slot 1 clipped by slot 0, slot 1 the last
        // reserved one.
        ASSERT_EQ(v->drawSlots().count(), 2);
        EXPECT_EQ(v->drawSlots()[0]->parent, nullptr);
        EXPECT_EQ(v->drawSlots()[1]->parent, v->drawSlots()[0]);
        EXPECT_EQ(v->baseSlotIndex(), 1);
        EXPECT_EQ(v->rootCView(), &root());
    }
    EXPECT_TRUE(owner.isAutoRatio());
    EXPECT_TRUE(owner.isDebugArea());
    EXPECT_FALSE(view("t")->isAutoRatio());
    EXPECT_FALSE(view("t")->isDebugArea());
    EXPECT_EQ(narrow(owner.imageSetRangeInEffect()), "r2");
    EXPECT_TRUE(root().isWindowDraggable());
    EXPECT_EQ(owner.sectorMapView(), &root());
    EXPECT_EQ(root().sectorMapView(), nullptr);

    // Later slots hang on slot 0 too and report their index.
    EXPECT_EQ(t().addDrawSlot(), 2);
    EXPECT_EQ(t().drawSlots()[2]->parent, t().drawSlots()[0]);
    CViewDrawSlot* added = t().appendDrawSlot();
    EXPECT_EQ(added, t().drawSlots()[3]);
    EXPECT_EQ(added->tileColumns, 0);
    EXPECT_EQ(added->rect.width, 0.0);
}

TEST_F(ViewInitTest, OwnersNameTheirTablesAndSharersLeaveThemAlone) {
    CViewColorTable* table = view("owner")->colorRecord();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rootColors(), root().colorRecord());
    EXPECT_EQ(root().colorRecord()->rootColors(), root().colorRecord());
    EXPECT_EQ(narrow(table->colorName), "Panel");
    // The initial colour state joins the list and is the current state.
    EXPECT_EQ(names(table->colorStateNames), (std::vector<std::string>{"", "Hover"}));
    EXPECT_EQ(table->colorSetIndex, 1);
    // ".|Outer|Inner|Text": "." is the empty name. The sharer's "X|Y" is not
    // applied and its state "Active" not added, but its colour-slot child
    // writes slot 5 of the shared table.
    EXPECT_EQ(names(table->slotColorNames), (std::vector<std::string>{"", "Outer", "Inner", "Text", "", "FromSharer"}));
    CView& sharer = *view("sharer");
    EXPECT_TRUE(sharer.isColorShared());
    EXPECT_EQ(sharer.colorRecord(), table);

    // "A||B|": empty pieces dropped.
    EXPECT_EQ(names(view("gaps")->colorRecord()->slotColorNames), (std::vector<std::string>{"A", "B"}));
    // Without "color-slots" the single empty slot name stays.
    EXPECT_EQ(names(view("t")->colorRecord()->slotColorNames), (std::vector<std::string>{""}));

    // A state already listed (the empty one) is selected, not added again.
    CViewColorTable* known = view("known")->colorRecord();
    EXPECT_EQ(names(known->colorStateNames), (std::vector<std::string>{""}));
    EXPECT_EQ(known->colorSetIndex, 0);
}

TEST_F(ViewInitTest, ARootViewNeedsAPaletteNameAndNeverAsksForADynamicPalette) {
    // Empty "palette": the lookup of "ui.palette" fails with its find error.
    CObject* made = nullptr;
    std::vector<std::string> lines = make(ui(), "ui:view", "bare", {{"is-root-view", "true"}}, &made);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to find object 'ui.palette' ('ui.palette')");
    EXPECT_EQ(lines[1], position("Sources/UI/../Core/CObject", CView::kLineFindError, "ui.bare"));
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 253, "ui.bare"));
    if (made)
        CObject::releaseTree(made);

    // An object of another class there: the cast error.
    CObject* holder = nullptr;
    ASSERT_TRUE(make(ui(), "core:object", "palette", {}, &holder).empty());
    lines = make(ui(), "ui:view", "bare2", {{"is-root-view", "true"}}, &made);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Incompatible type of object 'ui.palette' ('ui.palette')");
    EXPECT_EQ(lines[1], position("Sources/UI/../Core/CObject", CView::kLineCastError, "ui.bare2"));
    if (made)
        CObject::releaseTree(made);
    CObject::releaseTree(holder);

    // The typed lookup itself: a CDynamicPalette is found when one exists
    // (no product class makes one).
    CObject* dynamicPalette = nullptr;
    ASSERT_TRUE(make(ui(), "test:dynamic-palette", "palette", {}, &dynamicPalette).empty());
    CDynamicPalette* found = nullptr;
    EXPECT_EQ(root().findObjectChecked(found, CString("ui.palette")), nullptr);
    EXPECT_EQ(found, dynamicPalette);
    CObject::releaseTree(dynamicPalette);

    // A palette name binds that palette and "ui.palette" is never looked at:
    // an object of the wrong class there changes nothing.
    ASSERT_TRUE(make(ui(), "core:object", "palette", {}, &holder).empty());
    lines = make(ui(), "ui:view", "named", {{"is-root-view", "true"}, {"palette", "Default"}}, &made);
    EXPECT_TRUE(lines.empty()) << lines[0];
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CView*>(made)->colorRecord()->palette, nullptr);
    CObject::releaseTree(made);
    CObject::releaseTree(holder);
}

TEST_F(ViewInitTest, InitReportsAMissingRootViewSectorMapOrSharedTable) {
    // A placement view that is no CView as the root: NoRootView.
    CObject* other = nullptr;
    ASSERT_TRUE(make(ui(), "test:placement-only", "other", {{"is-root-view", "true"}}, &other).empty());
    std::vector<std::string> lines = make(other, "ui:view", "v", {});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to find root view.");
    EXPECT_EQ(lines[1], position("Sources/UI/CView", 241, "ui.other.v"));

    // A CView root, but a parent that is no CView: NoSectorMap.
    CObject* middle = nullptr;
    ASSERT_TRUE(make(&root(), "test:placement-only", "middle", {}, &middle).empty());
    lines = make(middle, "ui:view", "v", {});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to find sector map.");
    EXPECT_EQ(lines[1], position("Sources/UI/CView", 258, "ui.root.middle.v"));

    // "shared-color" naming no view, or a view without a table yet.
    CObject* early = nullptr;
    ASSERT_TRUE(make(ui(), "core:object", "early", {}, &early).empty());
    for (const char* target : {"ui.nothing", "ui.win", "ui.root.middle"}) {
        lines = make(&root(), "ui:view", "lost", {{"shared-color", target}});
        ASSERT_GE(lines.size(), 2u) << target;
        EXPECT_EQ(lines[0], "Unable to find shared color.") << target;
        EXPECT_EQ(lines[1], position("Sources/UI/CView", 230, "ui.root.lost")) << target;
        if (CObject* lost = root().findChild(CString("lost")))
            CObject::releaseTree(lost);
    }
    CObject::releaseTree(early);
    CObject::releaseTree(middle);
    CObject::releaseTree(other);

    // A root view ignores "shared-color" and keeps a table of its own.
    CObject* made = nullptr;
    lines = make(ui(), "ui:view", "r2",
                 {{"is-root-view", "true"}, {"palette", "Default"}, {"shared-color", "ui.root.owner"}}, &made);
    EXPECT_TRUE(lines.empty());
    auto* r2 = dynamic_cast<CView*>(made);
    ASSERT_NE(r2, nullptr);
    EXPECT_FALSE(r2->isColorShared());
    EXPECT_NE(r2->colorRecord(), view("owner")->colorRecord());
    CObject::releaseTree(made);
}

TEST_F(ViewInitTest, WithoutSharedWindowDataTheScratchBitmapsStayNullAndTheLinkReports) {
    CObject::releaseTree(object<CObject>("ui.window-shared-data"));
    log.clear();
    CObject* made = nullptr;
    EXPECT_TRUE(make(&root(), "ui:view", "late", {}, &made).empty());
    auto* late = dynamic_cast<CView*>(made);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->ownBitmap(), nullptr);
    EXPECT_EQ(late->morphFromBitmap(), nullptr);
    EXPECT_EQ(late->morphToBitmap(), nullptr);
    const std::vector<std::string> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "NULL pointer usage detected!"), lines.end());
}

TEST_F(ViewInitTest, InitChildsLinksScrollersLaysOutTheRootAndAnnouncesViews) {
    // Scroller links on a scrollable view only.
    EXPECT_EQ(view("scroll")->scrollerV().getOrNull(), view("scroll.scroller-v.bar"));
    EXPECT_EQ(view("scroll")->scrollerH().getOrNull(), nullptr);
    EXPECT_EQ(view("flat")->scrollerV().owner(), nullptr);
    EXPECT_EQ(view("flat")->scrollerV().getOrNull(), nullptr);

    // The root's layout has run: the children have their places.
    const CAreaRect box = view("owner")->area()->totalRect();
    EXPECT_EQ(box.width, 300.0);
    EXPECT_EQ(box.height, 10.0);
    EXPECT_EQ(view("sharer")->area()->totalRect().y, 10.0);

    // "content-ready" once on the window, "view-ready" once from the root.
    EXPECT_EQ(object<InitWindow>("ui.win")->contentReady, 1);
    EXPECT_EQ(object<ReadyCounter>("ui.root.root-ready")->ready, 1);

    // A root without "window", or one naming nothing: no "content-ready", no
    // error; "view-ready" is still sent.
    for (const char* window : {"", "ui.nothing"}) {
        CObject* made = nullptr;
        std::vector<std::pair<const char*, const char*>> attributes = {{"is-root-view", "true"},
                                                                       {"palette", "Default"}};
        if (*window)
            attributes.emplace_back("window", window);
        EXPECT_TRUE(make(ui(), "ui:view", "lone", attributes, &made).empty()) << window;
        ASSERT_NE(made, nullptr);
        CObject* counter = nullptr;
        ASSERT_TRUE(make(made, "test:ready-counter", "c", {{"listen-to", "^"}}, &counter).empty());
        EXPECT_EQ(made->initChilds(), nullptr);
        EXPECT_EQ(dynamic_cast<ReadyCounter*>(counter)->ready, 1) << window;
        CObject::releaseTree(made);
    }
    EXPECT_EQ(object<InitWindow>("ui.win")->contentReady, 1);
}

TEST_F(ViewInitTest, FailuresOfInitChildsCarryTheirTrail) {
    // A window whose "content-ready" is unknown: the error and the trail.
    CObject* plain = nullptr;
    ASSERT_TRUE(make(ui(), "core:object", "plain-win", {}, &plain).empty());
    CObject* made = nullptr;
    std::vector<std::string> lines = make(
        ui(), "ui:view", "r3", {{"is-root-view", "true"}, {"palette", "Default"}, {"window", "ui.plain-win"}}, &made);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unknown event 'content-ready'.");
    EXPECT_EQ(lines[1].rfind("Sources/Core/CObject( ", 0), 0u);
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 335, "ui.r3"));
    if (made)
        CObject::releaseTree(made);
    CObject::releaseTree(plain);
}

// --- Polylines ------------------------------------------------------------------------------

// Public: the table of cases below arranges the fixture from lambdas.
class ViewPolylineTest : public ViewInitTest {
public:
    // Full coverage (255) blends d := (d × 256 + (c − d) × 255) >> 8, which
    // is floor(255 (c + 1) / 256) = c exactly over a background of 255.
    static constexpr uint8_t kBackground = 0xFF;
    static constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 50;
    CLinearBitmap sector;
    CColor color;
    std::vector<CStrokePoint> points;

    void SetUp() override {
        ViewInitTest::SetUp();
        if (HasFatalFailure())
            return;
        // An opaque colour whose entry 255 is (200, 100, 50).
        color.setOpacity(1.0);
        uint8_t* ramps = color.makeOwnedRamps();
        for (int i = 0; i < 256; ++i) {
            ramps[i] = uint8_t(i * kRed / 255);
            ramps[256 + i] = uint8_t(i * kGreen / 255);
            ramps[512 + i] = uint8_t(i * kBlue / 255);
        }
        ASSERT_EQ(sector.resize(128, 128), nullptr);
        std::fill(sector.pixels(), sector.pixels() + 128 * 128 * 4, kBackground);

        // A 300 × 128 view at (0, 0): slot 0 (its clip) and slot 1 (the
        // view) cover sectors 0 to 2 of row 0.
        InitView& v = t();
        v.aimBrushAt(4.5);
        CError e = v.setAttr(CString("brush-set"), CString("shared::bs.brushes"), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(v.brush(), nullptr);
        ASSERT_EQ(v.brush()->nominalWidth(), 4.5);
        for (int32_t i = 0; i < 2; ++i) {
            v.drawSlots()[i]->rect = CAreaRect{0.0, 0.0, 300.0, 128.0};
            CView::updateDrawSlotSectors(v.drawSlots()[i]);
        }
        ASSERT_EQ(v.drawSlots()[1]->tileColumns, 3);
        renderSector(1, 0);

        // y = 64.5 at every pixel column 0 … 299.
        for (int x = 0; x < 300; ++x)
            points.push_back({double(x), 64.5});
    }
    void renderSector(int32_t column, int32_t row) {
        InitView& v = t();
        v.setRenderTarget(&sector);
        v.setTile(column, row);
        v.tileOrigin().x = column * 128;
        v.tileOrigin().y = row * 128;
        v.renderClip() = CViewPixelRect{0, 0, 128, 128};
    }
    const uint8_t* pixel(int x, int y) const { return sector.pixels() + (y * 128 + x) * 4; }
    bool untouched(int x, int y) const {
        const uint8_t* p = pixel(x, y);
        return p[0] == kBackground && p[1] == kBackground && p[2] == kBackground && p[3] == kBackground;
    }
    bool painted(int x, int y) const {
        const uint8_t* p = pixel(x, y);
        return p[0] == kBlue && p[1] == kGreen && p[2] == kRed;
    }
    int touchedCount() const {
        int n = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                n += untouched(x, y) ? 0 : 1;
        return n;
    }
    void draw(bool pixelSpaced = true) {
        t().drawPolyline(points.data(), int32_t(points.size()), 1.0, &color, 255, pixelSpaced);
    }
};

TEST_F(ViewPolylineTest, AHorizontalCurveFillsItsRowAcrossTheSectorAndNothingFarFromIt) {
    draw();
    // The brush (4.5 wide) around y = 64.5 covers rows 62.25 … 66.75: row 64
    // lies wholly inside; rows more than 3 away are never reached.
    for (int x = 0; x < 128; ++x) {
        EXPECT_TRUE(painted(x, 64)) << x;
        for (int y = 0; y < 128; ++y) {
            if (y < 61 || y > 67) {
                ASSERT_TRUE(untouched(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(ViewPolylineTest, PixelSpacedPointsReachTheStrokeFrom124To260) {
    // half = ⌈4.5 / 2⌉ = 3; the part is sector pixels 0 … 128, the sector at
    // window x 128: right limit 128 + 128 + 3 + 2 = 261, left limit
    // 0 + 128 − 4 = 124; first x 0 → skip 124, count 300 − 124 = 176, cut to
    // 261 − 124 = 137: points 124 … 260. Points at the edges of that range
    // are moved into the sector so that each one's presence shows.
    points[123] = {200.0, 10.0};  // would draw near row 10
    points[124] = {200.0, 30.0};  // must draw near row 30
    points[260] = {200.0, 100.0}; // must draw near row 100
    points[261] = {200.0, 118.0}; // would draw near row 118
    draw();
    EXPECT_FALSE(untouched(72, 30));
    EXPECT_FALSE(untouched(72, 100));
    for (int x = 0; x < 128; ++x) {
        EXPECT_TRUE(untouched(x, 10)) << x;
        EXPECT_TRUE(untouched(x, 118)) << x;
    }

    // Without narrowing every point is stroked, the two outer ones too.
    std::fill(sector.pixels(), sector.pixels() + 128 * 128 * 4, kBackground);
    draw(false);
    EXPECT_FALSE(untouched(72, 10));
    EXPECT_FALSE(untouched(72, 118));
}

TEST_F(ViewPolylineTest, NothingIsDrawnOutsideTheRulesOfTheCall) {
    struct Case {
        const char* what;
        std::function<void(ViewPolylineTest&)> arrange;
    };
    const std::vector<Case> cases = {
        {"first x at the right limit",
         [](ViewPolylineTest& f) {
             for (size_t i = 0; i < f.points.size(); ++i)
                 f.points[i].x = 261.0 + double(i);
         }},
        {"every point left of the left limit",
         [](ViewPolylineTest& f) {
             for (size_t i = 0; i < f.points.size(); ++i)
                 f.points[i].x = -400.0 + double(i);
         }},
        {"a first x that is not finite", [](ViewPolylineTest& f) { f.points[0].x = std::nan(""); }},
        {"a first x far beyond any integer", [](ViewPolylineTest& f) { f.points[0].x = -1e300; }},
        {"no brush",
         [](ViewPolylineTest& f) {
             CError e = f.t().setAttr(CString("brush-set"), CString(""), true);
             e.drop();
         }},
        {"a sector the slot does not cover", [](ViewPolylineTest& f) { f.renderSector(3, 0); }},
        {"a sector row whose part of the slot is empty", [](ViewPolylineTest& f) { f.renderSector(1, 1); }},
        {"an empty render clip", [](ViewPolylineTest& f) { f.t().renderClip().width = 0; }},
        {"a slot that covers nothing",
         [](ViewPolylineTest& f) {
             f.t().drawSlots()[1]->rect.width = 0.0;
             CView::updateDrawSlotSectors(f.t().drawSlots()[1]);
         }},
        {"no points", [](ViewPolylineTest& f) { f.points.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CStrokePoint> saved = points;
        c.arrange(*this);
        draw();
        EXPECT_EQ(touchedCount(), 0);
        // Restore the view between cases.
        points = saved;
        renderSector(1, 0);
        t().aimBrushAt(4.5);
        t().setAttr(CString("brush-set"), CString("shared::bs.brushes"), true).drop();
        t().drawSlots()[1]->rect = CAreaRect{0.0, 0.0, 300.0, 128.0};
        CView::updateDrawSlotSectors(t().drawSlots()[1]);
    }
    // Still drawing after all of them, with the draw opacity applied.
    draw();
    EXPECT_TRUE(painted(5, 64));
}

TEST_F(ViewPolylineTest, TheClipNarrowsTheStrokeAndOpacityMultipliesTheDrawOpacity) {
    // A render clip of columns 32 … 63 only.
    t().renderClip() = CViewPixelRect{32, 0, 32, 128};
    draw();
    for (int x = 0; x < 128; ++x)
        EXPECT_EQ(painted(x, 64), x >= 32 && x < 64) << x;

    // Half the draw opacity: row 64 gets the colour at half weight over the
    // background, (d + c) / 2 within a unit.
    std::fill(sector.pixels(), sector.pixels() + 128 * 128 * 4, kBackground);
    t().renderClip() = CViewPixelRect{0, 0, 128, 128};
    CError e = t().setAttr(CString("draw-opacity"), CString("0.5"), true);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    ASSERT_EQ(t().drawOpacityProduct(), 0.5);
    draw();
    const uint8_t* p = pixel(40, 64);
    EXPECT_NEAR(p[0], (kBackground + kBlue) / 2, 1);
    EXPECT_NEAR(p[1], (kBackground + kGreen) / 2, 1);
    EXPECT_NEAR(p[2], (kBackground + kRed) / 2, 1);
}

// --- Error-message window ---------------------------------------------------------------------

CError twoLineError() {
    CError error = makeError(nullptr, "Sources/UI/Somewhere", 7, CString("ui.root.t"),
                             CString("@brmstr_X_y_Z   Something failed.  "));
    return makeError(std::move(error), "Sources/UI/Caller", 9, CString("ui.root"), CString::empty());
}

TEST_F(ViewInitTest, TheErrorWindowGetsItsArgumentsInOrder) {
    InitView& v = t();
    ASSERT_TRUE(v.showErrorWindow(twoLineError(), CString("  T "), true));
    ASSERT_EQ(v.toggles.size(), 1u);
    const Args& a = v.toggles[0];
    const int kInt = CAttrValue::kInt, kText = CAttrValue::kText;
    const Args expected = {
        {"do-showerror", {"0", kInt}},
        {"is-popup-toggle-always-create", {"1", kInt}},
        {"popup-tag", {"ui:win-error-message", kText}},
        {"title", {"T", kText}},
        {"is-copy-to-clipboard-hidden", {"0", kInt}},
        {"title-message", {"Something failed.", kText}},
        {"owner-window", {"ui.root", kText}},
    };
    EXPECT_EQ(a, expected);

    // An empty title sends no "title"; no copy button: hidden 1.
    ASSERT_TRUE(v.showErrorWindow(twoLineError(), CString("  "), false));
    ASSERT_EQ(v.toggles.size(), 2u);
    EXPECT_EQ(v.toggles[1].count("title"), 0u);
    EXPECT_EQ(v.toggles[1].at("is-copy-to-clipboard-hidden"), std::make_pair(std::string("1"), kInt));

    // A null list: false and nothing sent.
    EXPECT_FALSE(v.showErrorWindow(nullptr, CString("T"), true));
    EXPECT_EQ(v.toggles.size(), 2u);
}

TEST_F(ViewInitTest, WithADebugLogEveryLineReachesTheErrorWindow) {
    const fs::path file = library.folder / "debug.log";
    setDebugLogPath(file.c_str());
    InitView& v = t();
    ASSERT_TRUE(v.showErrorWindow(twoLineError(), CString::empty(), true));
    ASSERT_EQ(v.toggles.size(), 1u);
    // Every line, CR LF between them; only the ends of the whole text are
    // trimmed.
    EXPECT_EQ(v.toggles[0].at("title-message").first, "Something failed.  \r\n" +
                                                          position("Sources/UI/Somewhere", 7, "ui.root.t") + "\r\n" +
                                                          position("Sources/UI/Caller", 9, "ui.root"));
    EXPECT_EQ(v.toggles[0].count("title"), 0u);
}

TEST_F(ViewInitTest, AFailingErrorWindowIsLoggedAndStillCounts) {
    InitView& v = t();
    v.failToggle = true;
    log.clear();
    EXPECT_TRUE(v.showErrorWindow(twoLineError(), CString("T"), true));
    ASSERT_EQ(v.toggles.size(), 1u);
    const std::vector<std::string> lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "window failed"), lines.end());
}

} // namespace
} // namespace c_view_init_test
