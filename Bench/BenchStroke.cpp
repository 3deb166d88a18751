// Brush strokes beside cairo stroking the same polyline antialiased at the
// same width on an image surface, in the same run: a 770-point response
// curve across one 128 × 128 sector and across a 770 × 690 bitmap. The brm
// stroke uses the generated brush of width 1.48 at scale 1.0; its coverage
// rows are made before the timed loop (no allocation per stroke after the
// first). Items per second count strokes.
#include "App/AppStartup.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CBrushSet.h"
#include "Other/CColor.h"
#include "Other/CDataSet.h"
#include "UI/Bitmap/CLinearBitmap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace brm;

constexpr int kPoints = 770;
constexpr double kPenWidth = 1.48;

// A response curve of 770 points spread across a w × h area.
std::vector<CStrokePoint> responseCurve(int w, int h) {
    std::vector<CStrokePoint> points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double t = double(i) / (kPoints - 1);
        points[i].x = t * w;
        points[i].y = h * (0.5 - 0.35 * std::sin(t * 9.0) * std::exp(-t * 1.5));
    }
    return points;
}

const CBrush& penBrush() {
    static CBrushSet set;
    if (set.brushCount() == 0) {
        CResourceReader::registerResources(productResources());
        CDataSet::setUserInterfaceScale(1.0);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!CResourceReader::findResource(CString("../../../Gfx/Brushes/brushes.bs"), data, size)) {
            std::fprintf(stderr, "the brush set is not embedded\n");
            std::abort();
        }
        CMemoryReader setReader(data, int32_t(size));
        set.read(setReader).drop();
    }
    for (int i = 0; i < set.brushCount(); ++i)
        if (set.brush(i)->nominalWidth() == kPenWidth)
            return *set.brush(i);
    std::fprintf(stderr, "no brush of width %g\n", kPenWidth);
    std::abort();
}

CColor makeRamp() {
    CColor ramp;
    uint8_t* t = ramp.makeOwnedRamps();
    for (int i = 0; i < 768; ++i)
        t[i] = uint8_t(i * 5);
    ramp.setOpacity(1.0);
    return ramp;
}

void brmStroke(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<CStrokePoint> curve = responseCurve(w, h);
    const CBrush& brush = penBrush();
    const CColor ramp = makeRamp();
    CLinearBitmap b;
    b.resize(w, h).drop();
    const CPixelRect all{0, 0, w, h};
    b.drawStroke(curve.data(), kPoints, 0, 0, brush, all, ramp, 255, 1.0);
    for (auto _ : state) {
        b.drawStroke(curve.data(), kPoints, 0, 0, brush, all, ramp, 255, 1.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void cairoStroke(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<CStrokePoint> curve = responseCurve(w, h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, kPenWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 0.9, 0.6, 0.2);
    for (auto _ : state) {
        cairo_move_to(cr, curve[0].x, curve[0].y);
        for (int i = 1; i < kPoints; ++i)
            cairo_line_to(cr, curve[i].x, curve[i].y);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({128, 128})->Args({770, 690}); }

} // namespace

BENCHMARK(brmStroke)->Name("Brm/stroke770")->Apply(sizes);
BENCHMARK(cairoStroke)->Name("Cairo/stroke770")->Apply(sizes);

BENCHMARK_MAIN();
