// Knobs redrawn over a whole window beside pixman compositing the same
// layers in the same run. The window is 770 × 690 (7 × 6 sectors of
// 128 × 128 pixels) holding 32 knobs of 70 × 74 (8 × 4) over the shipped
// "is.knob" strip, each at its own value (so its own frame):
//
//   - View/knobs: every knob drawn into every sector it covers (the render
//     step's work without its caches): three film-strip layers a knob, each
//     in its palette colour;
//   - Reference/pixman-over: the same three layers of the same frames,
//     decoded once to masks, composited by pixman as solid colours OVER a
//     770 × 690 surface.
//
// Items per second count whole-window passes.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewDrawSlot.h"
#include "UI/Controls/CKnob.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace brm;

// Times a full redraw of a window of knobs, sector by sector, against pixman compositing masks
// made from the same image layers. window() builds the views once, and both benchmarks share them.
// reference() calls window() first, because it takes each knob's frame and position from the
// finished, laid-out view and decodes the layers from there. Both set-ups are reached before the
// timed loops, so either benchmark can run alone and neither times its preparation.
constexpr int kWidth = 770;
constexpr int kHeight = 690;
// Rounded up, so that a partly filled sector counts: (770 + 127) / 128 = 7 and (690 + 127) / 128 =
// 6. The last column holds only 2 window pixels and the last row 50.
constexpr int kColumns = (kWidth + 127) / 128;
constexpr int kRows = (kHeight + 127) / 128;
constexpr int kKnobColumns = 8;
constexpr int kKnobRows = 4;

using brm::bench::fail;
using brm::bench::make;

// The knobs are children of root, listed row by row; a knob's index also decides its value.
struct Window {
    CView* root = nullptr;
    std::vector<CKnob*> knobs;
};

/// The started library and the window, made once.
Window& window() {
    // The static's initialiser runs on the first call only. The object is never deleted, so the
    // pointers taken from it stay usable until the process ends.
    static Window* made = [] {
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        auto* w = new Window;
        w->root = dynamic_cast<CView*>(make(CObject::sharedRoot(), "ui:view", "bench-window",
                                            {{"is-root-view", "true"},
                                             {"palette", "Default"},
                                             {"width", std::to_string(kWidth)},
                                             {"height", std::to_string(kHeight)}}));
        // Whole-pixel cells of 96 × 172. The last knob (column 7, row 3) starts at 682, 566 and
        // ends at 752, 640, inside the window.
        const int cellW = kWidth / kKnobColumns, cellH = kHeight / kKnobRows;
        for (int r = 0; r < kKnobRows; ++r) {
            for (int c = 0; c < kKnobColumns; ++c) {
                const int n = r * kKnobColumns + c;
                auto* knob = dynamic_cast<CKnob*>(make(
                    w->root, "ui:knob", "knob" + std::to_string(n),
                    {{"placement", "overlay"},
                     {"width", "70"},
                     {"height", "74"},
                     {"outer-border", "L" + std::to_string(c * cellW + 10) + " T" + std::to_string(r * cellH + 50)},
                     {"image-set", "shared::is.knob"},
                     {"color", "Knob"},
                     {"center-x", "0.5"},
                     {"center-y", "0.45"},
                     {"inner-radius", "0.27"},
                     {"outer-radius", "0.44"},
                     {"zone-start", "0.89"},
                     {"zone-end", "0.60"}},
                    true));
                if (knob == nullptr)
                    fail("not a knob", nullptr);
                w->knobs.push_back(knob);
            }
        }
        // Their parameters and controllers, then each knob at its value.
        for (size_t i = 0; i < w->knobs.size(); ++i) {
            CKnob* knob = w->knobs[i];
            // The controller's attribute names the parameter made just before it, and initChilds()
            // runs once both children exist.
            make(knob, "ui:ui-param", "ui-param", {{"is-simple-attr", "true"}});
            make(knob, "ui:ui-param-controller", "ui-param-controller", {{"ui-param", "^ui-param"}});
            if (CError e = knob->initChilds())
                fail("knob links", std::move(e));
            // Values spread evenly from 0 to 1: knob 0 gets 0, knob 15 gets 15 / 31 = 0.48 and
            // knob 31 gets 1. The divisor needs at least two knobs.
            const double record[4] = {double(i) / double(w->knobs.size() - 1), 0, 0, 0};
            knob->uiParam()->setNormValue(0, record, -1);
            if (CError e = knob->onHandleUIParam(knob->uiParam(), 0, 0))
                fail("knob value", std::move(e));
        }
        // Layout comes after all knobs exist and have their values; covers() and reference() later
        // read the draw slots and rectangles of the laid-out views.
        if (CError e = CViewArea::update(w->root->area()))
            fail("layout", std::move(e));
        // A first frame above the last means an empty range; such a knob would make the benchmark
        // time less work than its name says.
        for (CKnob* k : w->knobs)
            if (k->rangeFirst() > k->rangeLast())
                fail("a knob has nothing to draw", nullptr);
        return w;
    }();
    return *made;
}

/// Whether the knob's own slot reaches sector (column, row).
bool covers(const CView* view, int column, int row) {
    // The ranges are half-open: a slot with firstColumn 1 and tileColumns 2 covers columns 1 and
    // 2, not 3. A slot with no columns covers nothing.
    const CViewDrawSlot* slot = view->drawSlots()[CKnob::kKnobSlot];
    return slot->tileColumns > 0 && column >= slot->firstColumn && column < slot->firstColumn + slot->tileColumns &&
           row >= slot->firstRow && row < slot->firstRow + slot->tileRows;
}

// One bitmap serves every sector in turn and is not cleared in between, so a pass costs the knob
// drawing plus 7 × 6 × 32 = 1344 cover tests. A knob that crosses a sector border is drawn once
// for each sector it touches.
void drawWindow(Window& w, CLinearBitmap& sector) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            for (CKnob* k : w.knobs) {
                if (!covers(k, column, row))
                    continue;
                k->setRenderTarget(&sector);
                k->setTile(column, row);
                // The origin is in window pixels, so column 2, row 1 starts at 256, 128, while the
                // clip is in the sector's own coordinates and stays the same.
                k->tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
                k->renderClip() = CViewPixelRect{0, 0, 128, 128};
                k->draw();
            }
        }
    }
}

void knobsWindow(benchmark::State& state) {
    Window& w = window();
    CLinearBitmap sector;
    sector.resize(128, 128).drop();
    // One untimed pass keeps work that only a first drawing needs out of the measurement.
    drawWindow(w, sector);
    for (auto _ : state) {
        drawWindow(w, sector);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- The pixman reference ------------------------------------------------------------------

/// A layer decoded to an a8 mask: 255 where it draws, 0 elsewhere (drawn
/// once over black and once over white in full white; equal bytes mean
/// the layer covered the pixel).
struct Mask {
    // image points into this buffer, so the two must stay together. Moving a Mask keeps the
    // buffer's address, but a copy's image would still refer to the original's bits.
    std::vector<uint8_t> bits;
    pixman_image_t* image = nullptr;
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// x and y are only stored, as the place where the mask is composited later; the layer itself is
// drawn at 0, 0 into bitmaps of its full size.
Mask decode(const CImageLayer& layer, int32_t x, int32_t y) {
    Mask out;
    out.x = x;
    out.y = y;
    out.w = int32_t(layer.fullWidth());
    out.h = int32_t(layer.fullHeight());
    CColor white;
    uint8_t* t = white.makeOwnedRamps();
    // With every ramp byte at 255 the layer is drawn in white, whichever ramp entry a pixel uses.
    for (int i = 0; i < 768; ++i)
        t[i] = 255;
    white.setOpacity(1.0);
    CLinearBitmap black, light;
    if (black.resize(uint32_t(out.w), uint32_t(out.h)) != nullptr ||
        light.resize(uint32_t(out.w), uint32_t(out.h)) != nullptr)
        fail("decode", nullptr);
    std::memset(black.pixels(), 0, size_t(black.stride()) * uint32_t(out.h));
    std::memset(light.pixels(), 255, size_t(light.stride()) * uint32_t(out.h));
    black.drawImage(layer, 0, 0, CPixelRect{0, 0, out.w, out.h}, white, 1.0, false);
    light.drawImage(layer, 0, 0, CPixelRect{0, 0, out.w, out.h}, white, 1.0, false);
    // pixman needs rows that are a multiple of 4 bytes: a width of 70 gives a stride of 72, and 72
    // stays 72.
    const int stride = (out.w + 3) & ~3;
    out.bits.assign(size_t(stride) * size_t(out.h), 0);
    // The mask takes the first byte of each 4-byte pixel of the bitmap that began as zeros, so
    // untouched pixels stay 0.
    for (int yy = 0; yy < out.h; ++yy)
        for (int xx = 0; xx < out.w; ++xx)
            out.bits[size_t(yy) * stride + xx] = black.pixels()[size_t(yy) * black.stride() + size_t(xx) * 4];
    out.image = pixman_image_create_bits(PIXMAN_a8, out.w, out.h, reinterpret_cast<uint32_t*>(out.bits.data()), stride);
    return out;
}

// masks and colourOf run in parallel, one entry per layer. target draws straight into targetBits,
// which must therefore not be resized once the image exists.
struct Reference {
    std::vector<uint32_t> targetBits;
    pixman_image_t* target = nullptr;
    pixman_image_t* colours[3] = {};
    std::vector<Mask> masks; // three a knob, in drawing order
    std::vector<int> colourOf;
};

Reference& reference() {
    static Reference* made = [] {
        Window& w = window();
        auto* r = new Reference;
        r->targetBits.assign(size_t(kWidth) * kHeight, 0xFF202428u);
        r->target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, r->targetBits.data(), kWidth * 4);
        // pixman colours have 16 bits a channel, so each 8-bit value is repeated (0x8a becomes
        // 0x8a8a). Full alpha means premultiplying changes nothing.
        const pixman_color_t colours[3] = {
            {0x8a8a, 0x9090, 0x9999, 0xFFFF}, {0x3f3f, 0xa9a9, 0xd6d6, 0xFFFF}, {0xf2f2, 0xa4a4, 0x5c5c, 0xFFFF}};
        for (int i = 0; i < 3; ++i)
            r->colours[i] = pixman_image_create_solid_fill(&colours[i]);
        for (CKnob* k : w.knobs) {
            // The frame comes from CKnob's own function with the knob's value and range, so the
            // masks follow the values set in window().
            const int32_t frame = CKnob::frameFor(k->value(), k->rangeFirst(), k->rangeLast());
            const CImage* image = k->imageSet()->image(uint32_t(frame));
            const CAreaRect& total = k->lastTotalRect();
            for (int32_t l = 0; l < image->layerCount(); ++l) {
                r->masks.push_back(
                    decode(*image->layer(l), int32_t(total.x) + k->imagePos().x, int32_t(total.y) + k->imagePos().y));
                // The layer's colour slot is folded onto the three solid fills: slot 4 uses colour
                // 1.
                r->colourOf.push_back(int(image->layer(l)->colorSlot()) % 3);
            }
        }
        return r;
    }();
    return *made;
}

void referencePixman(benchmark::State& state) {
    Reference& r = reference();
    for (auto _ : state) {
        // The stored order matters, since later layers go over earlier ones. The target is not
        // cleared between passes, so each pass composites onto the previous result.
        for (size_t i = 0; i < r.masks.size(); ++i) {
            const Mask& m = r.masks[i];
            pixman_image_composite32(PIXMAN_OP_OVER, r.colours[r.colourOf[i]], m.image, r.target, 0, 0, 0, 0, m.x, m.y,
                                     m.w, m.h);
        }
        benchmark::DoNotOptimize(r.targetBits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(knobsWindow)->Name("View/knobs/770x690/32");
BENCHMARK(referencePixman)->Name("Reference/pixman-over/same-layers");

BENCHMARK_MAIN();
