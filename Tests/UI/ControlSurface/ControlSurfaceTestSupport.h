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
#include "Core/CAttrList.h"
#include "Core/CDebugLog.h"
#include "Core/CEmbeddedResource.h"
#include "Core/CErrorList.h"
#include "Core/CResourceReader.h"
#include "Core/CTimer.h"
#include "Platform/Clock.h"
#include "Platform/OffscreenWindowSystem.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextView.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CHIDInfo.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CRuler.h"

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

    static CErrorList* fail(const char* name) {
        return makeError(nullptr, "Tests/UI/TestSurface", 1, CString::empty(),
                         CString(("@id " + std::string(name) + " failed").c_str()));
    }
    CErrorList* attrIsCrosshairShown(CAttrValue* v) override {
        return failing ? fail("is-crosshair-shown") : CControlSurface::attrIsCrosshairShown(v);
    }
    CErrorList* attrIsSliderMode(CAttrValue* v) override {
        return failing ? fail("is-slider-mode") : CControlSurface::attrIsSliderMode(v);
    }
    CErrorList* attrUiStyleShadowHidden(CAttrValue* v) override {
        return failing ? fail("ui-style-shadow-hidden") : CControlSurface::attrUiStyleShadowHidden(v);
    }
    CErrorList* attrUpdateFps(CAttrValue* v) override {
        return failing ? fail("update-fps") : CControlSurface::attrUpdateFps(v);
    }
    CErrorList* onAutoScrollTimer() override {
        ++autoScrollTicks;
        return failing ? fail("auto-scroll-timer") : CControlSurface::onAutoScrollTimer();
    }
    CErrorList* onCopyGroup(CAttrList* a) override {
        return failing ? fail("copy-group") : CControlSurface::onCopyGroup(a);
    }
    CErrorList* onMinMaxUpdate(CAttrList* a) override {
        return failing ? fail("min-max-update") : CControlSurface::onMinMaxUpdate(a);
    }
    CErrorList* onReset(CAttrList* a) override { return failing ? fail("reset") : CControlSurface::onReset(a); }
    CErrorList* onSelNext() override { return failing ? fail("sel-next") : CControlSurface::onSelNext(); }
    CErrorList* onSelPrev() override { return failing ? fail("sel-prev") : CControlSurface::onSelPrev(); }
    CErrorList* onToggleFreeformDrawing(CAttrList* a) override {
        return failing ? fail("toggle-freeform-drawing") : CControlSurface::onToggleFreeformDrawing(a);
    }
    CErrorList* onUnholdTimer() override {
        return failing ? fail("unhold-timer") : CControlSurface::onUnholdTimer();
    }
    CErrorList* onUpdateTimer() override {
        return failing ? fail("update-timer") : CControlSurface::onUpdateTimer();
    }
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
        test::registerWithRecord("test:cs-shared-data", &CWindowSharedData::create,
                                 &CWindowSharedData::registerEvents);
        test::registerWithRecord("test:cs-global-settings", &CGlobalSettings::create,
                                 &CGlobalSettings::registerEvents);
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
        return mainView ? dynamic_cast<CWindowRenderer*>(mainView->resolvePath(CString(".window-renderer")))
                        : nullptr;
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
        Lines lines = takeLines(
            mainView->createChild(object, CString(templateName), CString(name.c_str()), true, &pending));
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
