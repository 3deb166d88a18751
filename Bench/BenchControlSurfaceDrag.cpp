// The control surface's drag gestures on the main envelope editor's case: a
// 770 × 300 surface in simple x-y mode whose layer "group1" (vertical,
// editable, segments dragged) holds a 999-point curve bound through its
// "ui-param-xy" to a curve parameter. The parameter is a bridge held in
// memory here (two components an element, 0 … 1, a write stored at once and
// echoed as "param-change", as the in-process link echoes it), so the time
// is the surface's own. Beside it, in the same run:
//
//   - ControlSurface/drag-step: one mouse move of a left drag of 50 selected
//     neighbouring points (475 … 524): the point records move, the flush
//     writes them to the parameter and keeps the curve ordered by x (the
//     block crosses its neighbours: the whole curve is sorted and written
//     again). The pointer goes back and forth between 8 and 16 pixels right
//     of the press, so every step moves the block across its neighbours
//     (the counter "writes/step" counts the parameter writes: one a run of
//     consecutive changed elements, one for the sorted curve);
//   - ControlSurface/freehand-step: one mouse move of a freehand stroke
//     over the 999 markers (10 pixels back and forth at two heights, about
//     13 markers crossed a step);
//   - Reference/stable-sort: std::stable_sort of the 999 keys the drag
//     step's flush sorts (key, x, y and old index, by key), copied first;
//   - Reference/plain-write: a plain loop writing the records one drag step
//     writes: the 50 moved points (start + offset, clamped) and the 999
//     records of the sorted curve (x, y, 0, 0).
//
// Before each timed loop one step runs and is checked (the points moved,
// the parameter holds them); a benchmark whose check fails stops with
// SkipWithError. The window has no native window: the pointer counts as
// outside the view (the drag's cursor wrap finds no window and moves
// nothing). Items per second count steps.
#include "App/AppStartup.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CNotifyServer.h"
#include "UI/View/CColorSwatch.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/ControlSurface/CControlSurface.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 300;
constexpr int kPoints = 999;
constexpr int kFirstSelected = 475;
constexpr int kSelected = 50;
/// The drag's two pointer positions, right of the press (pixels).
constexpr double kNearStep = 8.0;
constexpr double kFarStep = 16.0;
/// The freehand stroke's width and its two heights (pixels from the top).
constexpr double kStrokeWidth = 10.0;
constexpr double kStrokeHigh = 60.0;
constexpr double kStrokeLow = 240.0;

using brm::bench::fail;

/// The curve parameter: `count` elements of (x, y), normalised values equal
/// to plain ones. A write is stored at once and announced as "param-change".
class CurveBridge : public CParamBridge {
public:
    std::vector<double> xy;
    int64_t writes = 0;
    /// The curve as the last partial write left it (what the flush's sort
    /// then reads).
    std::vector<double> beforeSort;

    int32_t count() const { return int32_t(xy.size() / 2); }

    double toPlain(double norm, int32_t) override { return norm; }
    CString& normToText(CString& out, double, int32_t, int32_t) override { return out; }
    double toNormalised(double plain, int32_t) override { return plain; }
    CString& plainToText(CString& out, double, int32_t, int32_t) override { return out; }
    void copyGroup(int32_t, int32_t, int32_t) override {}
    void endChange() override {}
    void getNormValues(int32_t, int32_t e, double* out) override {
        out[0] = e >= 0 && e < count() ? xy[size_t(e) * 2] : 0.0;
        out[1] = e >= 0 && e < count() ? xy[size_t(e) * 2 + 1] : 0.0;
    }
    double getDefaultNormValue(int32_t, int32_t) override { return 0.0; }
    double getDefaultPlainValue(int32_t, int32_t) override { return 0.0; }
    CString& getDefaultText(CString& out, int32_t, int32_t, int32_t) override { return out; }
    int32_t getElementCount(int32_t) override { return count(); }
    int32_t getElementSize() override { return 2; }
    bool isChanged() override { return writes > 0; }
    double getMaxValue(int32_t) override { return 1.0; }
    double getMinValue(int32_t) override { return 0.0; }
    const CAudioParamInfo& getParamInfo() override { return m_info; }
    void getPlainValues(int32_t g, int32_t e, double* out) override { getNormValues(g, e, out); }
    CString& getValueText(int32_t, int32_t, int32_t, CString& out, int32_t) override { return out; }
    const CBuffer& getRawValue(int32_t, int32_t, int32_t) override { return m_raw; }
    bool isConnected() override { return true; }
    bool isDiscrete(int32_t) override { return false; }
    bool isSingleGroup() override { return true; }
    void resetValues(int32_t, int32_t, int32_t, bool, bool) override {}
    void setNormValue(int32_t g, int32_t e, const double* norm) override { setNormValues(g, e, 1, norm, false); }
    void setNormValues(int32_t, int32_t first, int32_t n, const double* records, bool isReplacing) override {
        if (first < 0 || n < 0 || first + n > kPoints)
            return;
        if (isReplacing)
            xy.resize(size_t(first + n) * 2);
        else if (first + n > count())
            xy.resize(size_t(first + n) * 2, 0.0);
        for (int32_t i = 0; i < n; ++i) {
            xy[size_t(first + i) * 2] = records[i * kRecordSize];
            xy[size_t(first + i) * 2 + 1] = records[i * kRecordSize + 1];
        }
        ++writes;
        if (!isReplacing)
            beforeSort = xy;
        CAttrList args;
        args.setInt(CString("group"), 0);
        args.setInt(CString("element-offset"), first);
        args.setInt(CString("element-count"), n);
        args.getOrAdd(CString("is-replacing")).setBool(isReplacing);
        notifyWithArgs(CString("param-change"), &args).drop();
    }
    void setPlainValue(int32_t g, int32_t e, const double* plain) override { setNormValues(g, e, 1, plain, false); }
    void setTextValue(int32_t, int32_t, int32_t, const CString&) override {}
    void setRawValue(int32_t, int32_t, int32_t, const CBuffer&) override {}
    void setUndoId(int32_t) override {}
    void beginChange(int32_t, bool, int32_t, const int32_t*, int32_t) override {}

private:
    CBuffer m_raw;
    CAudioParamInfo m_info;
};

using brm::bench::make;

/// The curve the benchmarks start from: x rising over the plot, y a slow
/// wave.
double startX(int32_t i) { return double(i) / double(kPoints - 1); }
double startY(int32_t i) { return 0.5 + 0.4 * std::sin(double(i) * 0.05); }

struct Editor {
    CObject* root = nullptr;
    CHIDInfo* hid = nullptr;
    CurveBridge* curve = nullptr;
    CControlSurface* surface = nullptr;
};

/// The started library and an editor tree ("ui" with the window data, the
/// global settings, the curve parameter and the root view holding the
/// surface), laid out once.
Editor& editor() {
    static Editor* made = [] {
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        static CObjectClassRecord* bridgeRecord = [] {
            auto* r = new CObjectClassRecord();
            CObject::registerEvents(r);
            return r;
        }();
        if (CError e =
                CObject::registerCreator(CString("bench:curve-bridge"), &createObjectOf<CurveBridge>, bridgeRecord))
            fail("bridge creator", std::move(e));

        auto* w = new Editor;
        w->root = new CObject();
        w->root->setUpRoot();
        w->root->setNotifyServer(new CNotifyServer());
        CObject* ui = make(w->root, "core:object", "ui", {});
        auto* shared = dynamic_cast<CWindowSharedData*>(make(ui, "ui:window-shared-data", "window-shared-data", {}));
        if (shared == nullptr)
            fail("no window data", nullptr);
        w->hid = &shared->hidInfo();
        make(ui, "ui:global-settings", "global-settings", {});
        w->curve = dynamic_cast<CurveBridge*>(make(ui, "bench:curve-bridge", "curve", {}));
        if (w->curve == nullptr)
            fail("no curve bridge", nullptr);
        for (int32_t i = 0; i < kPoints; ++i)
            w->curve->xy.insert(w->curve->xy.end(), {startX(i), startY(i)});

        auto* view = dynamic_cast<CView*>(make(ui, "ui:view", "main",
                                               {{"is-root-view", "true"},
                                                {"palette", "Default"},
                                                {"width", std::to_string(kWidth)},
                                                {"height", std::to_string(kHeight)}}));
        if (view == nullptr)
            fail("not a view", nullptr);
        auto* swatch = dynamic_cast<CColorSwatch*>(make(view, "ui:color-swatch", "cs-swatch", {}));
        if (swatch == nullptr)
            fail("not a colour swatch", nullptr);
        make(swatch, "core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Custom2"}});
        if (CError e = swatch->initChilds())
            fail("colour swatch", std::move(e));
        w->surface = dynamic_cast<CControlSurface*>(make(view, "ui:control-surface", "surface",
                                                         {{"placement", "overlay"},
                                                          {"width", std::to_string(kWidth)},
                                                          {"height", std::to_string(kHeight)},
                                                          {"timer-tag", "core:timer"},
                                                          {"image-set", "shared::is.csurface"},
                                                          {"brush-set", "shared::bs.brushes"},
                                                          {"is-draw-segments", "true"},
                                                          {"is-simple-xy-param-mode", "true"},
                                                          {"is-simple-xy-ignore-minmax", "true"},
                                                          {"is-selection-area-enabled", "true"},
                                                          {"freehand-right-button-delta", "3"},
                                                          {"temp-point-filter-mode", "1"},
                                                          {"segment-underlay-color", "/CSSegmentUnderlay"},
                                                          {"add-band-auto-types", ""}},
                                                         true));
        if (w->surface == nullptr)
            fail("not a control surface", nullptr);
        CObject* layer = make(w->surface, "ui:control-surface-layer", "group1",
                              {{"point-count", "0"},
                               {"is-vertical", "true"},
                               {"is-editable", "true"},
                               {"is-drag-segments", "true"},
                               {"color", "1"},
                               {"color-swatch", "^^cs-swatch"}},
                              true);
        make(layer, "ui:ui-param", "ui-param-xy", {{"element", "0"}, {"bridge", "ui.curve"}});
        if (CError e = CViewArea::update(view->area()))
            fail("layout", std::move(e));
        return w;
    }();
    return *made;
}

/// Layer 0 back at the start curve: parameter and records, holds released,
/// no selection, markers rebuilt.
void resetCurve(Editor& w) {
    CControlSurface* s = w.surface;
    std::vector<double> records;
    for (int32_t i = 0; i < kPoints; ++i)
        records.insert(records.end(), {startX(i), startY(i), 0.0, 0.0});
    w.curve->setNormValues(0, 0, kPoints, records.data(), true);
    w.curve->writes = 0;
    if (CError e = s->onUnholdTimer())
        fail("unhold", std::move(e));
    s->notifyLayerParams(0);
    s->clearSelection(false);
    if (CError e = s->rebuildMarkers())
        fail("markers", std::move(e));
}

/// The mouse at view (x, y): the pointer recorded first, as the window
/// does, then the arguments of the event.
struct Mouse {
    double x = 0.0;
    double y = 0.0;
    CAttrList args;
    Mouse(double atX, double atY, bool left) : x(atX), y(atY) {
        args.getOrAdd(CString("x")).setDouble(x);
        args.getOrAdd(CString("y")).setDouble(y);
        if (left)
            args.setInt(CString("is-button-l"), 1);
    }
    void point(CHIDInfo& hid) const {
        hid.x = hid.trackedX = x;
        hid.y = hid.trackedY = y;
    }
};

/// The view position of a point's marker.
bool markerOf(CControlSurface* s, int32_t point, double& x, double& y) {
    for (int32_t i = 0; i < s->pointLabels().count(); ++i) {
        const auto& label = *s->pointLabels()[i];
        if (label.layer == 0 && label.point == point) {
            x = label.x;
            y = label.y;
            return true;
        }
    }
    return false;
}

void release(Editor& w, const Mouse& at, const char* what) {
    at.point(*w.hid);
    if (CError e = w.surface->onMouseRelease(const_cast<CAttrList*>(&at.args)))
        fail(what, std::move(e));
    if (CError e = w.surface->onUnholdTimer())
        fail(what, std::move(e));
}

// --- The drag ----------------------------------------------------------------------------------

/// The selected block pressed on its middle marker; the drag running.
/// Empty text: ready; otherwise what failed.
std::string pressBlock(Editor& w, Mouse& press) {
    resetCurve(w);
    CControlSurface* s = w.surface;
    for (int32_t i = 0; i < kSelected; ++i)
        s->addToSelection(CControlSurfaceStructs::PointRef{0, kFirstSelected + i});
    double x = 0.0, y = 0.0;
    if (!markerOf(s, kFirstSelected + kSelected / 2, x, y))
        return "no marker for the pressed point";
    press = Mouse(x, y, false);
    press.point(*w.hid);
    if (CError e = s->onMousePress(&press.args))
        fail("press", std::move(e));
    if (!s->isPressed() || !s->dragInfo().active || s->selection().count() != kSelected)
        return "the press did not start a drag of the selected block";
    return std::string();
}

/// The selected points' x minus their start x, each within `tolerance` of
/// `expected`, and the parameter holding every record (x and y).
std::string checkDragged(Editor& w, double expected, double tolerance) {
    CControlSurface* s = w.surface;
    auto* layer = s->layerAt(0);
    if (s->selection().count() != kSelected)
        return "the selection changed size";
    if (w.curve->writes == 0)
        return "the flush wrote nothing";
    if (w.curve->count() != kPoints || layer->pointCount != kPoints)
        return "the curve lost points";
    // The flush's sort renumbers the selection; the block keeps its order.
    for (int32_t k = 0; k < kSelected; ++k) {
        const int32_t p = s->selection()[k].point;
        const double moved = layer->getPoint(p)->x - startX(kFirstSelected + k);
        if (std::fabs(moved - expected) > tolerance)
            return "point " + std::to_string(kFirstSelected + k) + " moved by " + std::to_string(moved);
    }
    for (int32_t i = 0; i < kPoints; ++i) {
        const auto* point = layer->getPoint(i);
        if (std::fabs(point->x - w.curve->xy[size_t(i) * 2]) > 1e-12 ||
            std::fabs(point->y - w.curve->xy[size_t(i) * 2 + 1]) > 1e-12)
            return "the parameter does not hold point " + std::to_string(i);
        // Ordered to the sort's key step (x in 1/10000).
        if (i > 0 && w.curve->xy[size_t(i) * 2] < w.curve->xy[size_t(i - 1) * 2] - 2e-4)
            return "the written curve is not ordered by x";
    }
    return std::string();
}

void dragStep(benchmark::State& state) {
    Editor& w = editor();
    CControlSurface* s = w.surface;
    Mouse press(0, 0, false);
    if (std::string why = pressBlock(w, press); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const Mouse near(press.x + kNearStep, press.y, true);
    const Mouse far(press.x + kFarStep, press.y, true);
    auto* nearArgs = const_cast<CAttrList*>(&near.args);
    auto* farArgs = const_cast<CAttrList*>(&far.args);

    // One step checked: the block moved by the step over the plot width,
    // and the flush wrote the curve, ordered.
    far.point(*w.hid);
    if (CError e = s->onMouseMove(farArgs))
        fail("move", std::move(e));
    if (std::string why = checkDragged(w, kFarStep / s->plotWidth(), 1e-9); !why.empty()) {
        state.SkipWithError(("drag step: " + why).c_str());
        release(w, far, "release");
        return;
    }
    const int64_t writesBefore = w.curve->writes;

    bool atFar = true;
    for (auto _ : state) {
        atFar = !atFar;
        const Mouse& to = atFar ? far : near;
        to.point(*w.hid);
        if (CError e = s->onMouseMove(atFar ? farArgs : nearArgs))
            fail("move", std::move(e));
        benchmark::ClobberMemory();
    }
    const int64_t writes = w.curve->writes - writesBefore;
    state.counters["writes/step"] = state.iterations() > 0 ? double(writes) / double(state.iterations()) : 0.0;
    const std::string why = checkDragged(w, (atFar ? kFarStep : kNearStep) / s->plotWidth(), 1e-9);
    release(w, atFar ? far : near, "release");
    if (!why.empty())
        state.SkipWithError(("after the loop: " + why).c_str());
    state.SetItemsProcessed(state.iterations());
}

// --- The freehand stroke -------------------------------------------------------------------------

/// The height the stroke gives the points under it: y from the pixel.
double heightAt(const CControlSurface* s, double py) { return 1.0 - (py - s->plotTop()) / s->plotHeight(); }

void freehandStep(benchmark::State& state) {
    Editor& w = editor();
    CControlSurface* s = w.surface;
    resetCurve(w);
    s->layerAt(0)->isFreeformDrawing = true;
    const double x0 = s->plotLeft() + 0.5 * s->plotWidth();
    const Mouse press(x0, kStrokeHigh, false);
    const Mouse right(x0 + kStrokeWidth, kStrokeLow, true);
    const Mouse left(x0, kStrokeHigh, true);
    auto* rightArgs = const_cast<CAttrList*>(&right.args);
    auto* leftArgs = const_cast<CAttrList*>(&left.args);
    press.point(*w.hid);
    if (CError e = s->onMousePress(const_cast<CAttrList*>(&press.args)))
        fail("press", std::move(e));

    // One step checked: every point whose marker lies strictly between the
    // two x positions took the stroke's height where it crossed it.
    right.point(*w.hid);
    if (CError e = s->onMouseMove(rightArgs))
        fail("move", std::move(e));
    std::string why;
    int crossed = 0;
    for (int32_t i = 0; i < s->pointLabels().count() && why.empty(); ++i) {
        const auto& label = *s->pointLabels()[i];
        if (!(label.x > x0 && label.x < x0 + kStrokeWidth))
            continue;
        ++crossed;
        const double t = (label.x - x0) / kStrokeWidth;
        const double expected = heightAt(s, kStrokeHigh + t * (kStrokeLow - kStrokeHigh));
        // The marker nearest the pointer takes the pointer's own height.
        if (std::fabs(s->layerAt(0)->getPoint(label.point)->y - expected) > 0.05)
            why = "point " + std::to_string(label.point) + " is not at the stroke's height";
    }
    if (why.empty() && crossed < 5)
        why = "the stroke crossed " + std::to_string(crossed) + " markers";
    if (!why.empty()) {
        s->layerAt(0)->isFreeformDrawing = false;
        release(w, right, "release");
        state.SkipWithError(("freehand step: " + why).c_str());
        return;
    }

    bool atRight = true;
    for (auto _ : state) {
        atRight = !atRight;
        const Mouse& to = atRight ? right : left;
        to.point(*w.hid);
        if (CError e = s->onMouseMove(atRight ? rightArgs : leftArgs))
            fail("move", std::move(e));
        benchmark::ClobberMemory();
    }
    state.counters["crossed"] = crossed;
    s->layerAt(0)->isFreeformDrawing = false;
    release(w, atRight ? right : left, "release");
    state.SetItemsProcessed(state.iterations());
}

// --- References ----------------------------------------------------------------------------------

struct SortEntry {
    int32_t key;
    double x;
    double y;
    int32_t oldIndex;
};

/// The keys the drag step's flush sorts: the curve after the block's write,
/// before the sort (taken from one checked step).
std::vector<SortEntry> dragKeys(Editor& w, std::string& why) {
    std::vector<SortEntry> keys;
    Mouse press(0, 0, false);
    why = pressBlock(w, press);
    if (!why.empty())
        return keys;
    const Mouse far(press.x + kFarStep, press.y, true);
    far.point(*w.hid);
    if (CError e = w.surface->onMouseMove(const_cast<CAttrList*>(&far.args)))
        fail("move", std::move(e));
    why = checkDragged(w, kFarStep / w.surface->plotWidth(), 1e-9);
    const std::vector<double> curve = w.curve->beforeSort;
    release(w, far, "release");
    if (!why.empty())
        return keys;
    if (curve.size() != size_t(kPoints) * 2) {
        why = "no partial write before the sort";
        return keys;
    }
    bool ordered = true;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double x = curve[size_t(i) * 2];
        keys.push_back(
            SortEntry{int32_t(std::lround(std::clamp(x, 0.0, 1.0) * 10000.0)), x, curve[size_t(i) * 2 + 1], i});
        ordered = ordered && (i == 0 || keys[size_t(i)].key >= keys[size_t(i) - 1].key);
    }
    if (ordered)
        why = "the keys before the sort are already in order";
    return keys;
}

void referenceStableSort(benchmark::State& state) {
    Editor& w = editor();
    std::string why;
    const std::vector<SortEntry> keys = dragKeys(w, why);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<SortEntry> work(keys.size());
    for (auto _ : state) {
        std::copy(keys.begin(), keys.end(), work.begin());
        std::stable_sort(work.begin(), work.end(),
                         [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void referencePlainWrite(benchmark::State& state) {
    Editor& w = editor();
    std::string why;
    const std::vector<SortEntry> keys = dragKeys(w, why);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<double> startXs(kSelected);
    for (int32_t k = 0; k < kSelected; ++k)
        startXs[size_t(k)] = startX(kFirstSelected + k);
    std::vector<double> moved(size_t(kSelected) * 4);
    std::vector<double> store(size_t(kPoints) * 4);
    double offset = kFarStep / w.surface->plotWidth();
    for (auto _ : state) {
        // The moved block's records, then the whole curve's.
        for (int32_t k = 0; k < kSelected; ++k) {
            double* r = &moved[size_t(k) * 4];
            r[0] = std::clamp(startXs[size_t(k)] + offset, 0.0, 1.0);
            r[1] = keys[size_t(kFirstSelected + k)].y;
            r[2] = 0.0;
            r[3] = 0.0;
        }
        for (int32_t i = 0; i < kPoints; ++i) {
            double* r = &store[size_t(i) * 4];
            r[0] = keys[size_t(i)].x;
            r[1] = keys[size_t(i)].y;
            r[2] = 0.0;
            r[3] = 0.0;
        }
        benchmark::DoNotOptimize(moved.data());
        benchmark::DoNotOptimize(store.data());
        benchmark::DoNotOptimize(offset);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(dragStep)->Name("ControlSurface/drag-step/50-of-999-points");
BENCHMARK(freehandStep)->Name("ControlSurface/freehand-step/999-markers");
BENCHMARK(referenceStableSort)->Name("Reference/stable-sort/999-keys");
BENCHMARK(referencePlainWrite)->Name("Reference/plain-write/50+999-records");

BENCHMARK_MAIN();
