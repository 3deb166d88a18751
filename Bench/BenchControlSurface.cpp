// The control surface's display records and drawing, for the main envelope
// editor's case: a 770 × 300 surface in simple x-y mode holding a 999-point
// curve (998 segments), with the shipped "is.csurface" markers and
// "bs.brushes" brushes. Beside it, in the same run:
//
//   - ControlSurface/rebuildMarkers: the markers, segments and read-outs
//     rebuilt from the 999 point records;
//   - ControlSurface/render: one full render: the per-pass update, then
//     the draw into every 128 × 128 sector of the surface (7 × 3 sectors:
//     segments stroked, 999 markers drawn);
//   - Reference/cairo-stroke: cairo stroking the same 998 segments (width
//     3, round caps) onto a 770 × 300 image;
//   - Reference/pixman-over: pixman compositing the same 999 marker images
//     (decoded once to a8 masks) OVER a 770 × 300 image in a solid colour.
//
// Items per second count passes.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/ControlSurface/CControlSurface.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 300;
// Rounded up so that a partly covered sector still counts: 897 / 128 gives 7 columns and 427 / 128
// gives 3 rows. The last column holds only 2 pixels of the 770.
constexpr int kColumns = (kWidth + 127) / 128;
constexpr int kRows = (kHeight + 127) / 128;
constexpr int kPoints = 999;

using brm::bench::fail;
using brm::bench::make;

struct Window {
    CView* root = nullptr;
    CControlSurface* surface = nullptr;
};

/// The started library, the window and its surface with the curve, laid
/// out once.
Window& window() {
    // The static runs this set-up once, on the first call, and later calls return the same window.
    // Every benchmark calls it before its timed loop, so whichever runs first pays for the set-up
    // untimed. The benchmarks therefore share one surface, and a change one of them made to it
    // would be seen by the next.
    static Window* made = [] {
        // The services are installed before the library is attached, and both come before the
        // first object is made.
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        auto* w = new Window;
        // make returns a general object, so the cast doubles as a check: an object of another
        // class gives null and ends the run.
        w->root = dynamic_cast<CView*>(make(CObject::sharedRoot(), "ui:view", "bench-cs-window",
                                            {{"is-root-view", "true"},
                                             {"palette", "Default"},
                                             {"width", std::to_string(kWidth)},
                                             {"height", std::to_string(kHeight)}}));
        if (w->root == nullptr)
            fail("not a view", nullptr);
        auto* swatch = dynamic_cast<CColorSwatch*>(make(w->root, "ui:color-swatch", "cs-swatch", {}));
        if (swatch == nullptr)
            fail("not a colour swatch", nullptr);
        // Index 1 here is the colour that each point below selects with its colorIndex.
        make(swatch, "core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Custom2"}});
        // Runs after the colour entry has been added, so that the entry is among the children it
        // initialises.
        if (CError e = swatch->initChilds())
            fail("colour swatch", std::move(e));
        w->surface = dynamic_cast<CControlSurface*>(make(w->root, "ui:control-surface", "surface",
                                                         {{"placement", "overlay"},
                                                          {"width", std::to_string(kWidth)},
                                                          {"height", std::to_string(kHeight)},
                                                          {"timer-tag", "core:timer"},
                                                          {"image-set", "shared::is.csurface"},
                                                          {"brush-set", "shared::bs.brushes"},
                                                          {"is-draw-segments", "true"},
                                                          {"is-simple-xy-param-mode", "true"},
                                                          {"is-simple-xy-ignore-minmax", "true"},
                                                          {"segment-underlay-color", "/CSSegmentUnderlay"},
                                                          {"add-band-auto-types", ""}},
                                                         true));
        if (w->surface == nullptr)
            fail("not a control surface", nullptr);

        // The curve: the layer record filled as the parameter binding fills
        // it, x rising over the plot, y a slow wave.
        CControlSurface* s = w->surface;
        const int32_t l = s->addLayer(CString("group1"));
        auto* layer = s->layerAt(l);
        layer->isEditable = true;
        layer->isDragSegments = true;
        layer->colorSwatch = swatch;
        layer->pointCount = kPoints;
        for (int32_t i = 0; i < kPoints; ++i) {
            auto* p = layer->getPoint(i);
            p->colorIndex = 1;
            p->filterMode = 0;
            // Dividing by kPoints - 1 puts the first point at 0 and the last at exactly 1; point
            // 499 lies at 0.5. y stays between 0.1 and 0.9 and runs through about eight waves.
            p->x = double(i) / double(kPoints - 1);
            p->y = 0.5 + 0.4 * std::sin(double(i) * 0.05);
        }
        // The records were written directly, so the point order is rebuilt by hand before the
        // layout pass that follows.
        s->rebuildPointOrder(l);
        if (CError e = CViewArea::update(w->root->area()))
            fail("layout", std::move(e));
        // An open curve of n points has n - 1 segments. Without this check an empty surface would
        // be timed and look very fast.
        if (s->pointLabels().count() != kPoints || s->segments().count() != kPoints - 1)
            fail("the curve's markers or segments are missing", nullptr);
        // The pixman reference reads marker images from this image set, so a missing set must stop
        // the run here.
        if (s->brushSet() == nullptr || s->imageSet() == nullptr)
            fail("no brush set or image set", nullptr);
        return w;
    }();
    return *made;
}

// Draws one full pass over the 21 sectors. The same bitmap is the target for each of them in turn,
// so what it holds afterwards is not a picture of the whole surface.
void renderSurface(CControlSurface* s, CLinearBitmap& sector) {
    // Done once per pass, ahead of the sectors, so its cost is counted once and not 21 times.
    s->updateLayout();
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            s->setRenderTarget(&sector);
            s->setTile(column, row);
            // The origin is in surface pixels while the clip is relative to the sector: column 2,
            // row 1 has its origin at (256, 128) and a clip that still starts at (0, 0).
            s->tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
            s->renderClip() = CViewPixelRect{0, 0, 128, 128};
            s->draw();
        }
    }
    // The surface outlives the caller's local bitmap, so it must not keep pointing at it.
    s->setRenderTarget(nullptr);
}

void rebuildMarkers(benchmark::State& state) {
    Window& w = window();
    for (auto _ : state) {
        if (CError e = w.surface->rebuildMarkers())
            fail("rebuild", std::move(e));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void render(benchmark::State& state) {
    Window& w = window();
    CLinearBitmap sector;
    // resize returns an error object, so anything but null means failure.
    if (sector.resize(128, 128) != nullptr)
        fail("sector", nullptr);
    // One untimed pass keeps first-use work out of the measurement.
    renderSurface(w.surface, sector);
    for (auto _ : state) {
        renderSurface(w.surface, sector);
        benchmark::DoNotOptimize(sector.pixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- cairo: the same segments ----------------------------------------------------------------

void referenceCairo(benchmark::State& state) {
    Window& w = window();
    // The segment ends are flattened to four doubles each, x and y of both ends, before the timing
    // starts, so the loop measures cairo and not the walk through the surface's records.
    std::vector<double> ends;
    for (int32_t i = 0; i < w.surface->segments().count(); ++i)
        for (double e : w.surface->segments()[i]->ends)
            ends.push_back(e);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, 3.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(cr, 0.25, 0.66, 0.84);
    for (auto _ : state) {
        for (size_t i = 0; i + 3 < ends.size(); i += 4) {
            // Each move starts a new subpath, so the segments stay separate lines with their own
            // round caps although a single stroke draws them all.
            cairo_move_to(cr, ends[i], ends[i + 1]);
            cairo_line_to(cr, ends[i + 2], ends[i + 3]);
        }
        // Stroking also clears the path, so the next iteration starts from an empty one and the
        // work per pass stays constant.
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}

// --- pixman: the same marker images ----------------------------------------------------------

/// A layer decoded to an a8 mask: drawn in full white over black; the
/// blue byte is the coverage. Owns its pixman image, which goes before the
/// bits it reads.
struct Mask {
    Mask() = default;
    ~Mask() {
        if (image)
            pixman_image_unref(image);
    }
    // A copy would release the same pixman image twice, so masks are held by unique_ptr and passed
    // around as plain pointers.
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;

    std::vector<uint8_t> bits;
    pixman_image_t* image = nullptr;
    int32_t w = 0, h = 0;
};

// Gets a layer's coverage by drawing it: white at coverage c over black leaves c in each colour
// byte, so one byte per pixel is enough for the mask.
std::unique_ptr<Mask> decode(const CImageLayer& layer) {
    auto out = std::make_unique<Mask>();
    out->w = int32_t(layer.fullWidth());
    out->h = int32_t(layer.fullHeight());
    CColor white;
    // With every ramp byte at 255 the colour is white whichever entry the drawing looks up.
    uint8_t* t = white.makeOwnedRamps();
    for (int i = 0; i < 768; ++i)
        t[i] = 255;
    white.setOpacity(1.0);
    CLinearBitmap black;
    if (black.resize(uint32_t(out->w), uint32_t(out->h)) != nullptr)
        fail("decode", nullptr);
    // The background has to be zero, or its old content would be read back as coverage.
    std::memset(black.pixels(), 0, size_t(black.stride()) * uint32_t(out->h));
    black.drawImage(layer, 0, 0, CPixelRect{0, 0, out->w, out->h}, white, 1.0, false);
    // pixman needs rows that are a multiple of 4 bytes, so a width of 13 gets a stride of 16.
    const int stride = (out->w + 3) & ~3;
    // pixman reads this storage in place, so the vector gets its final size before the image is
    // created and must not be resized while the image lives.
    out->bits.assign(size_t(stride) * size_t(out->h), 0);
    // The two strides differ: the source has 4 bytes per pixel and the bitmap's own stride, the
    // mask one byte per pixel and the padded width.
    for (int y = 0; y < out->h; ++y)
        for (int x = 0; x < out->w; ++x)
            out->bits[size_t(y) * stride + x] = black.pixels()[size_t(y) * black.stride() + size_t(x) * 4];
    out->image =
        pixman_image_create_bits(PIXMAN_a8, out->w, out->h, reinterpret_cast<uint32_t*>(out->bits.data()), stride);
    return out;
}

// One image to composite and its position on the surface. The mask belongs to the decoded map in
// referencePixman, which must outlive the marker.
struct Marker {
    const Mask* mask;
    int32_t x, y;
};

void referencePixman(benchmark::State& state) {
    Window& w = window();
    std::map<int32_t, std::vector<std::unique_ptr<Mask>>> decoded; // by image index, one per layer
    std::vector<Marker> markers;
    for (int32_t i = 0; i < w.surface->pointLabels().count(); ++i) {
        const auto& label = *w.surface->pointLabels()[i];
        // A negative index means the label has no image; such labels are skipped, and the count
        // check below catches it if too few markers remain.
        const CImage* image =
            label.imageIndex >= 0 ? w.surface->imageSet()->image(uint32_t(label.imageIndex)) : nullptr;
        if (image == nullptr)
            continue;
        // Each image index is decoded once and its masks are shared by all markers that use it.
        // The masks sit behind unique_ptr, so the pointers stored in the markers stay valid as the
        // map and its vectors grow.
        auto& layers = decoded[label.imageIndex];
        if (layers.empty())
            for (int32_t l = 0; l < image->layerCount(); ++l)
                layers.push_back(decode(*image->layer(l)));
        for (const std::unique_ptr<Mask>& m : layers)
            markers.push_back(Marker{m.get(), label.windowX, label.windowY});
    }
    // An image with several layers adds one marker per layer, so the count may exceed kPoints but
    // must not fall below it.
    if (markers.size() < size_t(kPoints))
        fail("markers without images", nullptr);
    std::vector<uint32_t> bits(size_t(kWidth) * kHeight, 0xFF202428u);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
    // pixman colours have 16 bits per channel; this is close to the 0.25, 0.66, 0.84 used for the
    // cairo strokes, at full opacity.
    const pixman_color_t colour{0x3f3f, 0xa9a9, 0xd6d6, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        // The solid colour is the source and the marker its mask, so only covered pixels change.
        // pixman clips markers that reach over the edge of the target.
        for (const Marker& m : markers)
            pixman_image_composite32(PIXMAN_OP_OVER, solid, m.mask->image, target, 0, 0, 0, 0, m.x, m.y, m.mask->w,
                                     m.mask->h);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    // Released while the pixel vector it draws into still exists.
    pixman_image_unref(target);
    // Frees the masks and their images; the pointers in markers are dead from here on.
    decoded.clear();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(rebuildMarkers)->Name("ControlSurface/rebuildMarkers/999-points");
BENCHMARK(render)->Name("ControlSurface/render/770x300/999-points");
BENCHMARK(referenceCairo)->Name("Reference/cairo-stroke/998-segments");
BENCHMARK(referencePixman)->Name("Reference/pixman-over/999-markers");

BENCHMARK_MAIN();
