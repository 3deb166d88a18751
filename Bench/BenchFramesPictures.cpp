// Frames, shadows, textures, global lights and gradients redrawn over a
// whole window, beside a plain loop in the same run. The window is 770 × 690
// (7 × 6 sectors of 128 × 128 pixels), tiled with 6 × 5 panels; each panel
// is a bordered frame over a hard shadow, with a tiled texture, a global
// light and a gradient overlay on it, all bound to the shipped image sets
// and palette. One iteration draws every view into every sector it covers
// (the render step's work without its caches); the reference fills each
// sector with a colour and copies it once per view covering it, the least
// that drawing the same views could cost. Items per second count
// whole-window passes.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewDrawSlot.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 690;
// Rounds up so that partly filled sectors count: (770 + 127) / 128 = 7 columns and (690 + 127) /
// 128 = 6 rows. The last column holds just 2 window pixels and the last row 50.
constexpr int kColumns = (kWidth + 127) / 128;
constexpr int kRows = (kHeight + 127) / 128;
constexpr int kPanelColumns = 6;
constexpr int kPanelRows = 5;

using brm::bench::fail;

// Passes the attributes at creation, so the view is configured as it is made. A creation error or
// an object that is not a view goes to fail.
CView* makeView(CObject* parent, const char* tag, const std::string& name,
                const std::vector<std::pair<const char*, std::string>>& attrs) {
    CAttrList attributes;
    for (const auto& a : attrs)
        attributes.setText(CString(a.first), CString(a.second.c_str()));
    CObject* made = nullptr;
    if (CError e = parent->createChild(made, CString(tag), CString(name.c_str()), false, nullptr, &attributes))
        fail(tag, std::move(e));
    auto* view = dynamic_cast<CView*>(made);
    if (view == nullptr)
        fail("not a view", nullptr);
    return view;
}

struct Window {
    CView* root = nullptr;
    // Holds the five drawn views of each of the 30 panels, 150 in all. The root and the cell
    // holders are left out, so they are neither drawn nor counted in the reference.
    std::vector<CView*> views; // in drawing order
};

/// The started library and the window, made once.
Window& window() {
    // The static initialiser runs once, so both benchmarks measure the same views. The Window is
    // not deleted and lasts until the process ends.
    static Window* made = [] {
        // Services and library start-up come first because the views below refer to a palette,
        // image sets and the shared root.
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        auto* w = new Window;
        w->root = makeView(CObject::sharedRoot(), "ui:view", "bench-window",
                           {{"is-root-view", "true"},
                            {"palette", "Default"},
                            {"width", std::to_string(kWidth)},
                            {"height", std::to_string(kHeight)}});
        // Integer division gives panels of 128 × 138 pixels. Six of them span 768 of the 770
        // pixels across, while five fill the height of 690 exactly.
        const int panelW = kWidth / kPanelColumns, panelH = kHeight / kPanelRows;
        for (int r = 0; r < kPanelRows; ++r) {
            for (int c = 0; c < kPanelColumns; ++c) {
                // Row 1, column 2 gives n = 8: the holder is cell8 and its outer border is L256
                // T138.
                const std::string n = std::to_string(r * kPanelColumns + c);
                // A holder placed by its outer border; its children overlay it.
                CView* cell =
                    makeView(w->root, "ui:view", "cell" + n,
                             {{"placement", "overlay"},
                              {"width", std::to_string(panelW)},
                              {"height", std::to_string(panelH)},
                              {"outer-border", "L" + std::to_string(c * panelW) + " T" + std::to_string(r * panelH)}});
                const auto overlay = std::vector<std::pair<const char*, std::string>>{
                    {"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}};
                // Takes its list by value and appends the common size and placement, so the five
                // calls below state just what is particular to each view.
                auto with = [&](std::vector<std::pair<const char*, std::string>> a) {
                    a.insert(a.end(), overlay.begin(), overlay.end());
                    return a;
                };
                // The push order is the painting order: the shadow goes first so that the frame
                // covers it, and the texture, light and gradient then blend over the frame.
                w->views.push_back(makeView(cell, "ui:shadow", "shadow",
                                            with({{"has-borders", "true"},
                                                  {"image-set", "shared::is.shadowhard"},
                                                  {"color", "Shadow"},
                                                  {"draw-opacity", "0.5"}})));
                w->views.push_back(
                    makeView(cell, "ui:frame", "frame",
                             with({{"has-borders", "true"}, {"image-set", "shared::is.frame"}, {"color", "Panel"}})));
                w->views.push_back(makeView(cell, "ui:picture", "texture",
                                            with({{"image-set", "shared::is.texture"},
                                                  {"crop", "0"},
                                                  {"is-tiling-x", "true"},
                                                  {"is-tiling-y", "true"},
                                                  {"color", "PanelTexture"},
                                                  {"draw-opacity", "0.33"}})));
                w->views.push_back(makeView(cell, "ui:overlay-global-light", "light",
                                            with({{"image-set", "shared::is.globallight"},
                                                  {"crop", "0"},
                                                  {"pos-x", "0.3"},
                                                  {"pos-y", "0.2"},
                                                  {"color", "ShadowLight"},
                                                  {"draw-opacity", "0.15"}})));
                w->views.push_back(makeView(cell, "ui:overlay-gradient", "gradient",
                                            with({{"crop", "0"},
                                                  {"is-tiling-x", "true"},
                                                  {"is-tiling-y", "true"},
                                                  {"color", "RealisticPanelGradient"},
                                                  {"draw-opacity", "0.66"}})));
            }
        }
        // The area is laid out for the whole tree before each view updates its own layout. A view
        // with nothing to draw stops the set-up here, since it would make the measured pass look
        // cheaper than it is.
        if (CError e = CViewArea::update(w->root->area()))
            fail("layout", std::move(e));
        for (CView* v : w->views)
            if (!v->updateLayout())
                fail("a view has nothing to draw", nullptr);
        return w;
    }();
    return *made;
}

/// Whether the view's base slot reaches sector (column, row).
bool covers(const CView* view, int column, int row) {
    const CViewDrawSlot* slot = view->drawSlots()[1];
    // The ranges are half open: a first column of 2 with 2 tile columns covers columns 2 and 3. A
    // slot with no columns covers nothing.
    return slot->tileColumns > 0 && column >= slot->firstColumn && column < slot->firstColumn + slot->tileColumns &&
           row >= slot->firstRow && row < slot->firstRow + slot->tileRows;
}

// Sectors are the outer loops and views the inner one, so each sector is composed from back to
// front. One bitmap is reused for all of them and its pixels are not kept.
void drawWindow(Window& w, CLinearBitmap& sector) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            for (CView* v : w.views) {
                if (!covers(v, column, row))
                    continue;
                // Target, tile, origin and clip belong to the view and must all be set for this
                // sector before draw. The origin is in window pixels, the clip in sector pixels:
                // column 3, row 2 gives an origin of 384, 256, while the clip stays the full 128 ×
                // 128.
                v->setRenderTarget(&sector);
                v->setTile(column, row);
                v->tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
                v->renderClip() = CViewPixelRect{0, 0, 128, 128};
                v->draw();
            }
        }
    }
}

void framesWindow(benchmark::State& state) {
    Window& w = window();
    CLinearBitmap sector;
    sector.resize(128, 128).drop();
    // An untimed pass keeps work done on first use out of the measurement.
    drawWindow(w, sector);
    for (auto _ : state) {
        drawWindow(w, sector);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void fillAndCopyWindow(benchmark::State& state) {
    Window& w = window();
    // Each buffer is one sector of 32-bit pixels, 128 × 128 × 4 = 65536 bytes.
    std::vector<uint32_t> sector(128 * 128), source(128 * 128, 0x00334455u);
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                for (uint32_t& p : sector)
                    p = 0x00101010u;
                // Uses the same coverage test as drawWindow, so the number of copies equals the
                // number of draw calls. A copy moves the full sector even where the view touches
                // part of it.
                for (CView* v : w.views)
                    if (covers(v, column, row))
                        std::memcpy(sector.data(), source.data(), sector.size() * 4);
            }
        }
        benchmark::ClobberMemory();
    }
    // One iteration is one window pass, as in framesWindow, so the two items-per-second figures
    // compare directly.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// The explicit names replace the function names in reports and in benchmark filters, and both
// carry the window size.
BENCHMARK(framesWindow)->Name("View/frames-pictures/770x690");
BENCHMARK(fillAndCopyWindow)->Name("Reference/fill-copy/770x690");

BENCHMARK_MAIN();
