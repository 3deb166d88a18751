// One render step of a 770 × 690 editor window (42 sectors of 128 × 128)
// holding 320 views, half of them slot fills and half images of the shipped
// "button" image set, beside a plain loop that clears and copies the same
// number of 128 × 128 sectors in the same run.
//
//   - Editor/full: every sector loses its background and is drawn whole,
//     all views from the bottom (the reference clears and copies 42
//     sectors);
//   - Editor/dynamic: one meter-sized dynamic view (14 × 200 pixels, two
//     sectors) changes its level each step; only its dirty rectangle is
//     restored from the background and drawn (the reference clears and
//     copies 2 sectors).
//
// The window comes from a small compiled document (the root view, its
// window object and render timer); the views are made under the root view
// before timing. No native window is made, so the step ends without
// invalidations.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Area/CSectorMap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource benchEditorRenderResources[];
} // namespace brm::resources

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 690;
constexpr int kColumns = 20;
constexpr int kRows = 16;

const CColor& ramp() {
    static const CColor* color = [] {
        auto* c = new CColor;
        uint8_t* t = c->makeOwnedRamps();
        for (int i = 0; i < 768; ++i)
            t[i] = uint8_t(i * 5);
        c->setOpacity(1.0);
        return c;
    }();
    return *color;
}

/// A view that fills its base slot, or draws the first layer of its image
/// set's first image at its top-left corner, or (the meter) fills the lower
/// `level` part of its base slot.
struct BenchView : CView {
    enum Kind { kFill, kImage, kMeter } kind = kFill;
    int32_t shade = 128;
    double level = 0.5;
    int32_t meterSlot = -1;

    void draw() override {
        switch (kind) {
        case kFill:
            fillDrawSlot(baseSlotIndex(), &ramp(), shade);
            break;
        case kImage: {
            const CImage* image = findSetImage(0, false);
            if (image != nullptr && image->layerCount() > 0) {
                const CAreaRect& r = area()->totalRect();
                drawLayerAt(image->layer(0), CViewPixelPoint{int32_t(r.x), int32_t(r.y)}, baseSlotIndex(), &ramp(), 1.0,
                            false, false);
            }
            break;
        }
        case kMeter:
            fillDrawSlot(baseSlotIndex(), &ramp(), 20);
            fillDrawSlot(meterSlot, &ramp(), 230);
            break;
        }
    }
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

struct Editor {
    CObject* root = nullptr;
    BenchView* main = nullptr;
    CWindowRenderer* window = nullptr;
    BenchView* meter = nullptr;
};

BenchView* makeView(BenchView* parent, const std::string& name, double x, double y, double w, double h,
                    const char* imageSet, bool dynamic) {
    CAttrList attributes;
    attributes.setText(CString("placement"), CString("overlay"));
    const std::string border = "L" + std::to_string(int(x)) + " T" + std::to_string(int(y));
    attributes.setText(CString("outer-border"), CString(border.c_str()));
    attributes.setText(CString("width"), CString(std::to_string(int(w)).c_str()));
    attributes.setText(CString("height"), CString(std::to_string(int(h)).c_str()));
    if (imageSet != nullptr)
        attributes.setText(CString("image-set"), CString(imageSet));
    if (dynamic)
        attributes.setText(CString("is-dynamic"), CString("true"));
    CObject* made = nullptr;
    if (CError e = parent->createChild(made, CString("bench:view"), CString(name.c_str()), false, nullptr, &attributes))
        fail("view", std::move(e));
    return dynamic_cast<BenchView*>(made);
}

/// The started library, the window and its views, made once.
Editor& editor() {
    static Editor* made = [] {
        // The window object opens its window on the off-screen layer.
        platform::setWindowSystem(&platform::namedWindowSystem("offscreen"));
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        CResourceReader::registerResources(resources::benchEditorRenderResources);
        if (CError e = CObject::registerCreator("bench:view", &createObjectOf<BenchView>, benchViewRecord()))
            fail("creator", std::move(e));
        auto* ed = new Editor;
        if (CError e = CApplication::instance()->initRootObject(ed->root, CString("EditorRenderDoc.xml")))
            fail("document", std::move(e));
        ed->main = dynamic_cast<BenchView*>(ed->root->resolvePath(CString("ui.main")));
        ed->window = dynamic_cast<CWindowRenderer*>(ed->root->resolvePath(CString("ui.main.window-renderer")));
        if (ed->main == nullptr || ed->window == nullptr)
            fail("window", nullptr);
        ed->main->shade = 10;
        // A grid of panels, each a fill with an image on it: 320 views.
        const double cellW = double(kWidth) / kColumns;
        const double cellH = double(kHeight) / kRows;
        for (int row = 0; row < kRows / 2; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const double x = column * cellW;
                const double y = row * 2 * cellH;
                const std::string id = std::to_string(row) + "-" + std::to_string(column);
                BenchView* panel = makeView(ed->main, "p" + id, x + 1, y + 1, cellW - 2, 2 * cellH - 2, nullptr, false);
                panel->shade = 40 + (row * kColumns + column) % 180;
                BenchView* image =
                    makeView(ed->main, "i" + id, x + 2, y + 2, cellW - 4, 2 * cellH - 4, "shared::is.button", false);
                image->kind = BenchView::kImage;
            }
        }
        ed->meter = makeView(ed->main, "meter", 500, 300, 14, 200, nullptr, true);
        ed->meter->kind = BenchView::kMeter;
        ed->meter->meterSlot = ed->meter->addDrawSlot();
        if (CError e = CViewArea::update(ed->main->area()))
            fail("layout", std::move(e));
        if (CError e = ed->window->sectorMap->resize(ed->main, kWidth, kHeight))
            fail("sectors", std::move(e));
        if (ed->window->sectorMap->sectorCount() != 42)
            fail("not 42 sectors", nullptr);
        if (CError e = ed->window->render())
            fail("first render", std::move(e));
        return ed;
    }();
    return *made;
}

void renderStep(Editor& ed) {
    if (CError e = ed.window->render())
        fail("render", std::move(e));
}

void editorFull(benchmark::State& state) {
    Editor& ed = editor();
    const CAreaRect whole{0.0, 0.0, double(kWidth), double(kHeight)};
    for (auto _ : state) {
        ed.window->sectorMap->invalidateRect(whole);
        renderStep(ed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void editorDynamic(benchmark::State& state) {
    Editor& ed = editor();
    BenchView* meter = ed.meter;
    int step = 0;
    for (auto _ : state) {
        meter->level = double((step++ * 37) % 200) / 200.0;
        const double height = 200.0 * meter->level;
        meter->setDrawSlotRect(meter->meterSlot, CAreaRect{0.0, 200.0 - height, 14.0, height});
        meter->invalidate();
        renderStep(ed);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

/// The reference: clear and copy `count` 128 × 128 sectors.
void referenceSectors(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    const size_t bytes = 128 * 128 * 4;
    std::vector<uint8_t> sectors(count * bytes);
    std::vector<uint8_t> copies(count * bytes);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            std::memset(&sectors[i * bytes], int(i), bytes);
            std::memcpy(&copies[i * bytes], &sectors[i * bytes], bytes);
        }
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(editorFull)->Name("Editor/full/770x690");
BENCHMARK(referenceSectors)->Name("Reference/clear-copy-sectors/42")->Arg(42);
BENCHMARK(editorDynamic)->Name("Editor/dynamic/meter");
BENCHMARK(referenceSectors)->Name("Reference/clear-copy-sectors/2")->Arg(2);

BENCHMARK_MAIN();
