// CView::drawPolyline over a whole window, beside the same strokes without
// the narrowing, in the same run: a 770-point pixel-spaced response curve
// with the generated brush of width 2.5, drawn into each of the 42 sectors
// of a 770 × 690 window (7 × 6 sectors of 128 × 128 pixels). With narrowing
// each sector's stroke gets only the points that can reach it; without it
// (pixel-spaced false) every sector strokes all 770 points. Items per second
// count whole-window passes.
//
// The view is a root view made under the shared tree of the started
// library, bound to the shipped palette and brush set.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CView.h"
#include "UI/View/CViewDrawSlot.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 690;
constexpr int kPoints = 770;
constexpr double kBrushWidth = 2.5;

/// A view whose brush choice aims at the benchmark's width.
struct BenchView : CView {
    void aimBrushAt(double size) { setBrushSize(size); }
};

CObjectClassRecord* benchViewRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CView::registerEvents(r);
        return r;
    }();
    return record;
}

using brm::bench::fail;

/// The started library and one 770 × 690 view with its brush, made once.
BenchView& window() {
    static BenchView* view = [] {
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        if (CError e = CObject::registerCreator("bench:view", &createObjectOf<BenchView>, benchViewRecord()))
            fail("creator", std::move(e));
        CAttrList attributes;
        attributes.setText(CString("is-root-view"), CString("true"));
        attributes.setText(CString("palette"), CString("Default"));
        CObject* made = nullptr;
        if (CError e = CObject::sharedRoot()->createChild(made, CString("bench:view"), CString("bench-window"), false,
                                                          nullptr, &attributes))
            fail("view", std::move(e));
        auto* v = dynamic_cast<BenchView*>(made);
        v->aimBrushAt(kBrushWidth);
        if (CError e = v->setAttr(CString("brush-set"), CString("shared::bs.brushes"), true))
            fail("brush set", std::move(e));
        if (v->brush() == nullptr || v->brush()->nominalWidth() != kBrushWidth)
            fail("no brush of width 2.5", nullptr);
        for (int32_t i = 0; i < 2; ++i) {
            v->drawSlots()[i]->rect = CAreaRect{0.0, 0.0, double(kWidth), double(kHeight)};
            CView::updateDrawSlotSectors(v->drawSlots()[i]);
        }
        return v;
    }();
    return *view;
}

/// A response curve with one point per pixel column.
std::vector<CStrokePoint> responseCurve() {
    std::vector<CStrokePoint> points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double t = double(i) / (kPoints - 1);
        points[i].x = double(i);
        points[i].y = kHeight * (0.5 - 0.35 * std::sin(t * 9.0) * std::exp(-t * 1.5));
    }
    return points;
}

CColor makeRamp() {
    CColor ramp;
    uint8_t* t = ramp.makeOwnedRamps();
    for (int i = 0; i < 768; ++i)
        t[i] = uint8_t(i * 5);
    ramp.setOpacity(1.0);
    return ramp;
}

void drawWindow(BenchView& view, CLinearBitmap& sector, const std::vector<CStrokePoint>& curve, const CColor& ramp,
                bool pixelSpaced) {
    const int columns = (kWidth + 127) / 128;
    const int rows = (kHeight + 127) / 128;
    view.setRenderTarget(&sector);
    view.renderClip() = CViewPixelRect{0, 0, 128, 128};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            view.setTile(column, row);
            view.tileOrigin().x = column * 128;
            view.tileOrigin().y = row * 128;
            view.drawPolyline(curve.data(), kPoints, 1.0, &ramp, 255, pixelSpaced);
        }
    }
}

void polylineWindow(benchmark::State& state) {
    const bool pixelSpaced = state.range(0) != 0;
    BenchView& view = window();
    const std::vector<CStrokePoint> curve = responseCurve();
    const CColor ramp = makeRamp();
    CLinearBitmap sector;
    sector.resize(128, 128).drop();
    drawWindow(view, sector, curve, ramp, pixelSpaced); // coverage rows made before the loop
    for (auto _ : state) {
        drawWindow(view, sector, curve, ramp, pixelSpaced);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(polylineWindow)->Name("View/polyline770/narrowed")->Arg(1);
BENCHMARK(polylineWindow)->Name("Reference/polyline770/every-point")->Arg(0);

BENCHMARK_MAIN();
