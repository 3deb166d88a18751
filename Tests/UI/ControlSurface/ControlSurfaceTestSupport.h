#pragma once
// The control surface tests' fixture: the UI-parameter test editor (an
// interface base and client joined in process, the base connector recording
// every command, so the undo requests can be read) with a small registry:
//   "audio.env":   an envelope, element size 2, "def-values"
//                  "20 -12,20000 -12" (frequency, gain);
//   "audio.bands": a per-point parameter of 16 elements;
// bridges "ui.env-bridge" and "ui.bands-bridge" following them; a manual
// clock and the timer window class, so that timers tick when the test
// advances the clock and pumps; the debug log collected; the Offscreen
// window system with a native window of 500 × 300 pixels given to the root
// view's window object ("test:quiet-window", which opens nothing itself).
//
// The compiled document "ControlSurfaceDoc.xml" is loaded onto "ui": the
// root view "ui.main" (500 × 300) with the five configured surfaces, a
// text view "zoom-label", a ruler "ruler-x", a plain view and "surface", a
// 400 × 200 surface at (10, 20). Test tags ("test:cs-…") stand for the
// product's tags; "test:cs-surface" makes a TestSurface, a CControlSurface
// that counts its auto-scroll ticks and can make every handler of its
// class record fail.
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Application/CTimer.h"
#include "Platform/Clock.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CColorSwatch.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"
#include "UI/Params/CUIParam.h"
#include "UI/Graphs/CRuler.h"

#include "../QuietWindowTestSupport.h"
#include "../UIParamTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::cstest {

using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

/// A control surface that counts its auto-scroll ticks and, with `failing`
/// set, fails every handler of its class record with "@id <name> failed".
struct TestSurface : CControlSurface {
    static inline bool failing = false;
    int autoScrollTicks = 0;

    static CError fail(const char* name) {
        return makeError(nullptr, "Tests/UI/TestSurface", 1, CString::empty(),
                         CString(("@id " + std::string(name) + " failed").c_str()));
    }
    CError attrIsCrosshairShown(CAttrValue* v) override {
        return failing ? fail("is-crosshair-shown") : CControlSurface::attrIsCrosshairShown(v);
    }
    CError attrIsSliderMode(CAttrValue* v) override {
        return failing ? fail("is-slider-mode") : CControlSurface::attrIsSliderMode(v);
    }
    CError attrUiStyleShadowHidden(CAttrValue* v) override {
        return failing ? fail("ui-style-shadow-hidden") : CControlSurface::attrUiStyleShadowHidden(v);
    }
    CError attrUpdateFps(CAttrValue* v) override {
        return failing ? fail("update-fps") : CControlSurface::attrUpdateFps(v);
    }
    CError onAutoScrollTimer() override {
        ++autoScrollTicks;
        return failing ? fail("auto-scroll-timer") : CControlSurface::onAutoScrollTimer();
    }
    CError onCopyGroup(CAttrList* a) override { return failing ? fail("copy-group") : CControlSurface::onCopyGroup(a); }
    CError onMinMaxUpdate(CAttrList* a) override {
        return failing ? fail("min-max-update") : CControlSurface::onMinMaxUpdate(a);
    }
    CError onReset(CAttrList* a) override { return failing ? fail("reset") : CControlSurface::onReset(a); }
    CError onSelNext() override { return failing ? fail("sel-next") : CControlSurface::onSelNext(); }
    CError onSelPrev() override { return failing ? fail("sel-prev") : CControlSurface::onSelPrev(); }
    CError onToggleFreeformDrawing(CAttrList* a) override {
        return failing ? fail("toggle-freeform-drawing") : CControlSurface::onToggleFreeformDrawing(a);
    }
    CError onUnholdTimer() override { return failing ? fail("unhold-timer") : CControlSurface::onUnholdTimer(); }
    CError onUpdateTimer() override { return failing ? fail("update-timer") : CControlSurface::onUpdateTimer(); }
};

using Attrs = std::map<std::string, std::string>;

class ControlSurfaceTree : public uiparamtest::UIParamTree {
protected:
    platform::ManualClock clock{1000};
    CTimerClass timerClass;
    CDebugLogCollector log;
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    platform::WindowHandle handle = 0;
    CView* mainView = nullptr;
    int made = 0;

    void SetUp() override {
        platform::setClockProvider(&clock);
        platform::setWindowSystem(&windows);
        setDebugLogSink(&log);
        TestSurface::failing = false;
        UIParamTree::SetUp();
        ASSERT_EQ(takeLines(timerClass.init("Brumtal Morvelance vst ")), Lines{});
        if (!creatorRegistry().find("test:quiet-window")) {
            ASSERT_EQ(test::registerQuietWindow(), nullptr);
        }
        test::registerWithRecord("test:cs-timer", &CTimer::create, &CTimer::registerEvents);
        test::registerWithRecord("test:cs-view", &CView::create, &CView::registerEvents);
        test::registerWithRecord("test:cs-textview", &CTextView::create, &CTextView::registerEvents);
        test::registerWithRecord("test:cs-ruler", &CRuler::create, &CRuler::registerEvents);
        test::registerWithRecord("test:cs-surface", &createObjectOf<TestSurface>, &CControlSurface::registerEvents);
        test::registerWithRecord("test:cs-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents);
        test::registerWithRecord("test:cs-global-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents);
        registerTag("test:cs-palette", &createObjectOf<CDynamicPalette>);
        test::registerWithRecord("test:cs-color-swatch", &CColorSwatch::create, &CObject::registerEvents);
        registerTag("test:cs-object", &CObject::create);

        CAudioParamInfo env;
        floatInfo(env, "env", "20 -12,20000 -12", "0 -100", "30000 100", 2);
        env.setVisualName("Envelope");
        defined("audio.env", env);
        CAudioParamInfo bands;
        floatInfo(bands, "bands", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
        bands.setVisualName("Bands");
        defined("audio.bands", bands);
        bridge("env-bridge", "audio.env");
        bridge("bands-bridge", "audio.bands");

        scale.emplace(1.0);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(takeLines(ui->loadFromResource(CString("ControlSurfaceDoc.xml"), false)), Lines{});
        mainView = dynamic_cast<CView*>(ui->resolvePath(CString(".main")));
        ASSERT_NE(mainView, nullptr);
        ASSERT_NE(renderer(), nullptr);
        ASSERT_EQ(takeLines(renderer()->sectorMap->resize(mainView, 500.0, 300.0)), Lines{});
        const int r = platform::registerWindowClass(kWindowClass, &platform::defaultWindowProcedure);
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kWindowClass;
        params.width = 500;
        params.height = 300;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        renderer()->windowHandle = handle;
        pump();
        RecordingBaseConnector::commands().clear();
        heard().clear();
        log.clear();
    }
    void TearDown() override {
        TestSurface::failing = false;
        if (handle != 0)
            windows.destroy(handle);
        if (CWindowRenderer* w = renderer())
            w->windowHandle = 0;
        UIParamTree::TearDown();
        scale.reset();
        setDebugLogSink(nullptr);
        platform::setWindowSystem(nullptr);
        platform::setClockProvider(nullptr);
    }

    static constexpr const char* kWindowClass = "Control Surface Test UIWindow";

    using RecordingBaseConnector = uiparamtest::RecordingBaseConnector;

    CWindowRenderer* renderer() {
        return mainView ? dynamic_cast<CWindowRenderer*>(mainView->resolvePath(CString(".window-renderer"))) : nullptr;
    }
    /// The pointer and button record of the window set.
    CHIDInfo& hid() {
        return dynamic_cast<CWindowSharedData*>(ui->resolvePath(CString(".window-shared-data")))->hidInfo();
    }
    static Lines& heard() { return uiparamtest::heard(); }

    /// A surface of the document ("ui.main.<path>").
    TestSurface* surface(const char* path = "surface") {
        return dynamic_cast<TestSurface*>(mainView->resolvePath(CString(("." + std::string(path)).c_str())));
    }

    /// Makes a surface from `templateName` under the root view with
    /// `attrs` over the template's values; `error` receives the error lines
    /// (none given: they must be empty). Returns the surface (also after a
    /// failed init, when one was made).
    TestSurface* make(const Attrs& attrs, Lines* error = nullptr, const char* templateName = "t:surface") {
        CAttrList pending;
        for (const auto& [k, v] : attrs)
            pending.setFromString(CString(k.c_str()), CString(v.c_str()));
        CObject* object = nullptr;
        const std::string name = "s" + std::to_string(made++);
        Lines lines =
            takeLines(mainView->createChild(object, CString(templateName), CString(name.c_str()), true, &pending));
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        return dynamic_cast<TestSurface*>(object);
    }

    /// The debug log's lines since the last call (and forgets them).
    Lines takeLog() {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        log.clear();
        return out;
    }

    /// Advances the manual clock by `ms` and delivers what became due.
    void advance(uint64_t ms) {
        clock.advanceMs(ms);
        pump();
    }

    /// The mouse as the window's dispatch delivers it after the hit test:
    /// the pointer recorded at the view position, then the event raised on
    /// the surface with "x", "y" (view pixels) and the
    /// flags given ("is-shift", "is-ctrl", "is-alt", "is-double-click",
    /// "is-button-l", "is-button-r", "button"…).
    Lines mouse(CControlSurface* s, const char* event, double x, double y,
                const std::map<std::string, int>& flags = {}) {
        // The pointer in window pixels, as the window records it first.
        const CAreaRect& r = s->area()->totalRect();
        hid().x = r.x + x;
        hid().y = r.y + y;
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(x);
        args.getOrAdd(CString("y")).setDouble(y);
        for (const auto& [k, v] : flags)
            args.setInt(CString(k.c_str()), v);
        Lines out = takeLines(s->runEvent(CString(event), &args));
        pump();
        return out;
    }

    /// The names of the undo requests the audio side received since the
    /// last call (and forgets every command).
    Lines undoRequests() {
        Lines out;
        for (const std::string& c : takeCommands())
            if (c.find("undo") != std::string::npos)
                out.push_back(c);
        return out;
    }
};

// --- Layered surfaces (the command, scroll and wheel tests) ---------------------------------

/// ControlSurfaceTree with the registry the "t:layers" template binds to:
/// "audio.lx", "audio.ly", "audio.lbw" (eight elements, 0 … 1), "audio.lmode"
/// (eight elements, 0 … 10), "audio.lcount" and "audio.lsel" (0 … 64), each
/// followed by the bridge "ui.<name>-bridge"; the layer tag "test:cs-layer".
class ControlSurfaceLayeredTree : public ControlSurfaceTree {
protected:
    void SetUp() override {
        ControlSurfaceTree::SetUp();
        test::registerWithRecord("test:cs-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
        registerTag("ui:cs-point", &CObject::create);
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

    /// A surface made from "t:layers" (layer "group1" bound to x, y,
    /// bandwidth, filter mode, selected point and count; layer "plain"),
    /// with its commands forgotten.
    TestSurface* layered(const Attrs& attrs = {}) {
        TestSurface* made = make(attrs, nullptr, "t:layers");
        pump();
        takeCommands();
        return made;
    }
    /// The UI parameter `name` of the layer object `layer` of `surface`.
    static CUIParam* layerParam(CObject* surface, const char* layer, const char* name) {
        return dynamic_cast<CUIParam*>(
            surface->resolvePath(CString(("." + std::string(layer) + "." + std::string(name)).c_str())));
    }
    void setPlainAt(CUIParam* p, int32_t element, double value) {
        const double record[4] = {value, 0.0, 0.0, 0.0};
        p->setPlainValue(element, record, -1);
        pump();
    }
    double plainAt(CUIParam* p, int32_t element) {
        pump();
        double record[4] = {};
        return p->getPlainValue(record, element, -1)[0];
    }
};

} // namespace brm::cstest

// --- Gestures (press, moves, release, right button, pop-up result, zoom) --------------------------

namespace brm::cstest {

/// The surface's protected gesture state, through member pointers.
struct GestureAccess : CControlSurface {
    static constexpr auto selection = &GestureAccess::m_selection;
    static constexpr auto labels = &GestureAccess::m_pointLabels;
    static constexpr auto segments = &GestureAccess::m_segments;
    static constexpr auto plotLeft = &GestureAccess::m_plotLeft;
    static constexpr auto plotTop = &GestureAccess::m_plotTop;
    static constexpr auto plotWidth = &GestureAccess::m_plotWidth;
    static constexpr auto plotHeight = &GestureAccess::m_plotHeight;
    static constexpr auto simpleXy = &GestureAccess::m_isSimpleXyParamMode;
    static constexpr auto sliderMode = &GestureAccess::m_isSliderMode;
    static constexpr auto zooming = &GestureAccess::m_isZoomingEnabled;
    static constexpr auto dblclickAdd = &GestureAccess::m_isDblclickAddPoint;
    static constexpr auto areaEnabled = &GestureAccess::m_isSelectionAreaEnabled;
    static constexpr auto freehandAllowed = &GestureAccess::m_isFreehandModeAllowed;
    static constexpr auto drawSegments = &GestureAccess::m_isDrawSegments;
    static constexpr auto activeLayer = &GestureAccess::m_activeLayer;
    static constexpr auto currentPoint = &GestureAccess::m_currentPoint;
    static constexpr auto isSelectingArea = &GestureAccess::m_isSelectingArea;
    static constexpr auto isZoomDrag = &GestureAccess::m_isZoomDrag;
    static constexpr auto zoomStart = &GestureAccess::m_zoomStart;
    static constexpr auto isFreehandStroke = &GestureAccess::m_isFreehandStroke;
    static constexpr auto freehandTravel = &GestureAccess::m_freehandTravel;
    static constexpr auto freehandDelta = &GestureAccess::m_freehandRightButtonDelta;
    static constexpr auto pressResetDone = &GestureAccess::m_pressResetDone;
    static constexpr auto grabbedPoint = &GestureAccess::m_grabbedPoint;
    static constexpr auto grabbedSegment = &GestureAccess::m_grabbedSegment;
    static constexpr auto isGroupShifting = &GestureAccess::m_isGroupShifting;
    static constexpr auto isRightButtonDown = &GestureAccess::m_isRightButtonDown;
    static constexpr auto selectionRect = &GestureAccess::m_selectionRect;
    static constexpr auto lastAddedPoint = &GestureAccess::m_lastAddedPoint;
    static constexpr auto updateTimer = &GestureAccess::m_updateTimer;
    static constexpr auto pickedSegment = &GestureAccess::m_pickedSegment;
};

/// The gesture fixture: "surface" (400 × 200 at window (10, 20), the plot
/// the whole view) with layer 0 "a" bound to per-point parameters whose
/// plain values are their normalised values (x, y: 0 … 1; filter mode
/// 0 … 10; count 0 … 16; selected point 0 … 16; reset 0 … 1, default 1),
/// or, in simple x-y mode, to a two-component curve parameter (0 … 1 each,
/// at most 999 points); each parameter's title name is its own name, so an
/// undo step of one changed parameter reads "gx change (1)". Selection areas
/// are enabled; a freehand stroke starts after 3 pixels. Markers are placed by hand (hit rectangles of 10 × 10
/// pixels) from the point records (a rebuild of the surface's markers, as
/// after an added point, leaves them without hit rectangles: place them
/// again); mouse events set the pointer the drags follow as well.
class ControlSurfaceGestureTree : public ControlSurfaceTree {
protected:
    using PointRef = CControlSurfaceStructs::PointRef;
    using A = GestureAccess;
    TestSurface* s = nullptr;
    CObject* owner = nullptr;
    CUIParam* px = nullptr;
    CUIParam* py = nullptr;
    CUIParam* pmode = nullptr;
    CUIParam* pcount = nullptr;
    CUIParam* psel = nullptr;
    CUIParam* preset = nullptr;
    CUIParam* pxy = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        const char* zeros16 = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
        const auto def = [this](const char* name, const char* defaults, const char* min, const char* max,
                                int32_t size = 1) {
            CAudioParamInfo info;
            floatInfo(info, name, defaults, min, max, size);
            info.setVisualName(CString(name));
            defined(("audio." + std::string(name)).c_str(), info);
            bridge((std::string(name) + "-bridge").c_str(), ("audio." + std::string(name)).c_str());
        };
        def("gx", zeros16, "0", "1");
        def("gy", zeros16, "0", "1");
        def("gmode", zeros16, "0", "10");
        def("gcount", "0", "0", "16");
        def("gsel", "0", "0", "16");
        def("greset", "1", "0", "1");
        def("gxy", "0 0.5,1 0.5", "0 0", "1 1", 2);
        owner = add(ui, "gesture-owner", "test:direct-owner");
        const auto on = [this](const char* name) {
            return param(owner, name, {{"bridge", ("ui." + std::string(name) + "-bridge").c_str()}, {"element", "0"}});
        };
        px = on("gx");
        py = on("gy");
        pmode = on("gmode");
        pcount = on("gcount");
        psel = on("gsel");
        preset = on("greset");
        pxy = on("gxy");
        ASSERT_NO_FATAL_FAILURE(attach(s));
    }

    /// Makes `surface` (400 × 200) the surface of the tests: the plot its
    /// whole view, areas on, freehand after 3 pixels, the editable layer "a".
    void attach(TestSurface* surface) {
        s = surface;
        s->*A::plotLeft = 0.0;
        s->*A::plotTop = 0.0;
        s->*A::plotWidth = 400.0;
        s->*A::plotHeight = 200.0;
        s->*A::areaEnabled = true;
        s->*A::freehandDelta = 3.0;
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        s->layerAt(0)->isEditable = true;
        s->layerAt(0)->colorSwatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
        pump();
        takeCommands();
        heard().clear();
    }

    /// Ordinary mode: layer 0's points at axis positions, written to the
    /// parameters too, filter modes 1, the count and the markers.
    void ordinary(const std::vector<std::pair<double, double>>& points) {
        auto* layer = s->layerAt(0);
        layer->uiParamX = px;
        layer->uiParamY = py;
        layer->uiParamFilterMode = pmode;
        layer->uiParamCount = pcount;
        layer->uiParamSel = psel;
        layer->uiParamReset = preset;
        for (size_t i = 0; i < points.size(); ++i) {
            const double x[4] = {points[i].first, 0, 0, 0};
            const double y[4] = {points[i].second, 0, 0, 0};
            const double mode[4] = {1, 0, 0, 0};
            px->setPlainValue(int32_t(i), x, -1);
            py->setPlainValue(int32_t(i), y, -1);
            pmode->setPlainValue(int32_t(i), mode, -1);
        }
        const double count[4] = {double(points.size()), 0, 0, 0};
        pcount->setPlainValue(0, count, -1);
        records(points);
    }
    /// Simple x-y mode: layer 0's curve (x ascending), written as one
    /// replacing write of the curve parameter; no layer takes the sweep.
    void simpleXy(const std::vector<std::pair<double, double>>& points) {
        s->*A::simpleXy = true;
        s->sweep().tempPointLayer = -1; // layer 0 is no sweep layer

        auto* layer = s->layerAt(0);
        layer->uiParamXy = pxy;
        std::vector<double> values;
        for (const auto& p : points)
            values.insert(values.end(), {p.first, p.second, 0.0, 0.0});
        pxy->setNormValues(0, int32_t(points.size()), values.data(), true, -1);
        records(points);
    }
    /// The point records of layer 0 and their markers; no undo request left.
    void records(const std::vector<std::pair<double, double>>& points) {
        pump();
        auto* layer = s->layerAt(0);
        layer->pointCount = int32_t(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            auto* p = layer->getPoint(int32_t(i));
            p->x = points[i].first;
            p->y = points[i].second;
        }
        s->rebuildPointOrder(0);
        markers();
        takeCommands();
        newSteps();
    }
    /// Markers of every point of every layer at its record's position.
    void markers() {
        (s->*A::labels).deleteAll();
        for (int32_t l = 0; l < s->layers().count(); ++l) {
            auto* layer = s->layerAt(l);
            for (int32_t i = 0; i < layer->pointCount; ++i) {
                const auto* p = layer->getPoint(i);
                auto& label = s->addPointLabel();
                label.layer = l;
                label.point = i;
                label.x = p->x * 400.0;
                label.y = (1.0 - p->y) * 200.0;
                label.hitRect[0] = label.x - 5.0;
                label.hitRect[1] = label.y - 5.0;
                label.hitRect[2] = 10.0;
                label.hitRect[3] = 10.0;
            }
        }
    }
    /// View pixel of an axis position.
    static double px400(double x) { return x * 400.0; }
    static double py200(double y) { return (1.0 - y) * 200.0; }

    void select(const std::vector<PointRef>& refs) {
        auto& sel = s->*A::selection;
        sel.setCount(0);
        for (const PointRef& r : refs)
            sel.add(r);
    }
    std::vector<PointRef> selected() const {
        std::vector<PointRef> out;
        for (int32_t i = 0; i < s->selection().count(); ++i)
            out.push_back(s->selection()[i]);
        return out;
    }
    /// A mouse event at view (x, y); the pointer the drags follow moves there
    /// too (the window lies at the screen's origin).
    Lines at(const char* event, double x, double y, const std::map<std::string, int>& flags = {}) {
        const CAreaRect& r = s->area()->totalRect();
        hid().trackedX = r.x + x;
        hid().trackedY = r.y + y;
        return mouse(s, event, x, y, flags);
    }
    /// Normalised value of element `i` of `p` (component `c`).
    double norm(CUIParam* p, int32_t i, int32_t c = 0) {
        pump();
        double record[4] = {};
        return p->getNormValue(record, i, -1)[c];
    }
    /// The undo history entries the audio side added since the last call.
    Lines newSteps() {
        const Lines all = history();
        Lines out(all.begin() + std::min(all.size(), seenSteps), all.end());
        seenSteps = all.size();
        return out;
    }
    size_t seenSteps = 0;
};

} // namespace brm::cstest
