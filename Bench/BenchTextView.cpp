// One full render step of a 770 × 690 editor window (42 sectors) filled with
// text views (5 columns × 30 rows of labels in the shipped base font, with
// bold and coloured mark-up), beside a plain scalar loop that blends the same
// glyph coverage (every glyph the views show, at the same places) into a
// 770 × 690 buffer in the same run.
//
//   - TextViews/full: every sector loses its background and is drawn whole;
//   - Reference/scalar-glyph-blend: for each glyph placement, each covered
//     pixel d := d + (c − d) × a / 255 per channel, a the glyph's coverage
//     (read back once, before timing, from the glyph layers drawn white on
//     black).
//
// The window comes from the editor render benchmark's document (the root
// view, its window object and render timer); the text views are made under
// the root view before timing. No native window is made.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource benchEditorRenderResources[];
} // namespace brm::resources

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 690;
constexpr int kColumns = 5;
constexpr int kRows = 30;

using brm::bench::fail;

CObjectClassRecord* plainViewRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CView::registerEvents(r);
        return r;
    }();
    return record;
}

/// One glyph layer's coverage as 8-bit values, and where it goes.
struct Mask {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
};
struct Placement {
    const Mask* mask;
    int32_t x, y;
};

struct Window {
    CObject* root = nullptr;
    CView* main = nullptr;
    CWindowRenderer* renderer = nullptr;
    std::vector<CTextView*> views;
    std::map<const CImageLayer*, Mask> masks;
    std::vector<Placement> placements;
};

/// The layer drawn white on black into a scratch bitmap, read back.
Mask coverageOf(const CImageLayer& layer) {
    static CColor* white = [] {
        auto* c = new CColor;
        uint8_t* t = c->makeOwnedRamps();
        for (int i = 0; i < 768; ++i)
            t[i] = uint8_t(i % 256);
        c->setOpacity(1.0);
        return c;
    }();
    Mask mask;
    mask.left = layer.left();
    mask.top = layer.top();
    mask.width = int32_t(layer.boxWidth());
    mask.height = int32_t(layer.boxHeight());
    CLinearBitmap scratch;
    if (mask.width <= 0 || mask.height <= 0 || scratch.resize(uint32_t(mask.width), uint32_t(mask.height)) != nullptr)
        return Mask{};
    std::memset(scratch.pixels(), 0, size_t(scratch.stride()) * scratch.height());
    scratch.drawImage(layer, -mask.left, -mask.top, CPixelRect{0, 0, mask.width, mask.height}, *white, 1.0, true);
    mask.coverage.resize(size_t(mask.width) * mask.height);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            mask.coverage[size_t(y) * mask.width + x] = scratch.pixels()[size_t(y) * scratch.stride() + size_t(x) * 4];
    return mask;
}

Window& window() {
    static Window* made = [] {
        // The window object opens its window on the off-screen layer.
        platform::setWindowSystem(&platform::namedWindowSystem("offscreen"));
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        CResourceReader::registerResources(resources::benchEditorRenderResources);
        if (CError e = CObject::registerCreator("bench:view", &CView::create, plainViewRecord()))
            fail("creator", std::move(e));
        auto* w = new Window;
        if (CError e = CApplication::instance()->initRootObject(w->root, CString("EditorRenderDoc.xml")))
            fail("document", std::move(e));
        w->main = dynamic_cast<CView*>(w->root->resolvePath(CString("ui.main")));
        w->renderer = dynamic_cast<CWindowRenderer*>(w->root->resolvePath(CString("ui.main.window-renderer")));
        if (w->main == nullptr || w->renderer == nullptr)
            fail("window", nullptr);
        const double cellW = double(kWidth) / kColumns;
        const double cellH = double(kHeight) / kRows;
        const char* titles[] = {"Threshold [B]-18.0 dB[/B]", "Ratio [C1]4.0:1[/C1]", "Attack 12.5 ms",
                                "Release [C2]180 ms[/C2]",   "Range -24 dB",         "Output gain +1.5 dB"};
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                CAttrList a;
                a.setText(CString("font-name"), CString("shared::font.base"));
                a.setText(CString("placement"), CString("overlay"));
                const std::string border =
                    "L" + std::to_string(int(column * cellW)) + " T" + std::to_string(int(row * cellH));
                a.setText(CString("outer-border"), CString(border.c_str()));
                a.setText(CString("width"), CString(std::to_string(int(cellW)).c_str()));
                a.setText(CString("height"), CString(std::to_string(int(cellH)).c_str()));
                a.setText(CString("text-alignment"), CString("left"));
                a.setText(CString("text-alignment-v"), CString("top"));
                a.setText(CString("text-color"), CString("Text"));
                a.setText(CString("text-color1"), CString("/Action"));
                a.setText(CString("text-color2"), CString("/Hilite"));
                a.setText(CString("is-read-only"), CString("true"));
                a.setText(CString("title"), CString(titles[(row * kColumns + column) % 6]));
                CObject* made = nullptr;
                const std::string name = "t" + std::to_string(row) + "-" + std::to_string(column);
                if (CError e =
                        w->main->createChild(made, CString("ui:textview"), CString(name.c_str()), false, nullptr, &a))
                    fail("text view", std::move(e));
                w->views.push_back(dynamic_cast<CTextView*>(made));
            }
        }
        if (CError e = CViewArea::update(w->main->area()))
            fail("layout", std::move(e));
        if (CError e = w->renderer->sectorMap->resize(w->main, kWidth, kHeight))
            fail("sectors", std::move(e));
        if (CError e = w->renderer->render())
            fail("first render", std::move(e));

        // The reference's glyph placements, as the views place them.
        for (CTextView* v : w->views) {
            const CAreaRect& r = v->area()->totalRect();
            for (auto it = v->wrapper()->lineIndex.begin(); !it.atEnd(); it.next()) {
                const CTextWrapper::CLine* line = it->value;
                double x = r.x + line->x;
                for (int32_t g = 0; g < line->glyphs.count(); ++g) {
                    const CTextWrapper::CGlyph& glyph = line->glyphs[g];
                    if (glyph.image != nullptr) {
                        for (int32_t l = 0; l < glyph.image->layerCount(); ++l) {
                            const CImageLayer* layer = glyph.image->layer(l);
                            auto found = w->masks.find(layer);
                            if (found == w->masks.end())
                                found = w->masks.emplace(layer, coverageOf(*layer)).first;
                            w->placements.push_back(Placement{
                                &found->second, int32_t(std::lround(x)),
                                int32_t(std::lround(line->raise + std::round(r.y) + line->y + glyph.yOffset))});
                        }
                    }
                    x += glyph.advance + (glyph.isSpace ? line->spaceExtra : 0.0);
                }
            }
        }
        return w;
    }();
    return *made;
}

void textViewsFull(benchmark::State& state) {
    Window& w = window();
    const CAreaRect whole{0.0, 0.0, double(kWidth), double(kHeight)};
    for (auto _ : state) {
        w.renderer->sectorMap->invalidateRect(whole);
        if (CError e = w.renderer->render())
            fail("render", std::move(e));
        benchmark::ClobberMemory();
    }
    state.counters["glyph-layers"] = double(w.placements.size());
    state.SetItemsProcessed(state.iterations());
}

/// The reference: the same coverage blended pixel by pixel, in a colour,
/// into a buffer of the window's size cleared first (as the full step
/// redraws every sector from nothing).
void scalarGlyphBlend(benchmark::State& state) {
    Window& w = window();
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4);
    const uint32_t colour[3] = {0xeb, 0xe8, 0xe6};
    for (auto _ : state) {
        std::memset(buffer.data(), 0x10, buffer.size());
        for (const Placement& p : w.placements) {
            const Mask& m = *p.mask;
            for (int32_t y = 0; y < m.height; ++y) {
                const int32_t wy = p.y + m.top + y;
                if (wy < 0 || wy >= kHeight)
                    continue;
                for (int32_t x = 0; x < m.width; ++x) {
                    const int32_t wx = p.x + m.left + x;
                    const uint32_t a = m.coverage[size_t(y) * m.width + x];
                    if (wx < 0 || wx >= kWidth || a == 0)
                        continue;
                    uint8_t* d = &buffer[(size_t(wy) * kWidth + wx) * 4];
                    for (int k = 0; k < 3; ++k)
                        d[k] = uint8_t((uint32_t(d[k]) * 255 + (colour[k] - d[k]) * a) / 255);
                }
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["glyph-layers"] = double(w.placements.size());
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(textViewsFull)->Name("TextViews/full/770x690");
BENCHMARK(scalarGlyphBlend)->Name("Reference/scalar-glyph-blend/770x690");

BENCHMARK_MAIN();
