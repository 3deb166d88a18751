// One render pass of a 770 × 690 editor window holding the output meter of
// eight channels and six per-band meters of 32 bands, every listener fed
// new readings before each pass (full activity), beside pixman compositing
// the same draw items in the same run.
//
//   - LevelMeter/pass: readings in, every sector invalidated, then the
//     window's render step: each meter's layout pass (draw items rebuilt
//     from the levels) and every sector drawn;
//   - Reference/pixman-over: the draw items of that last pass composited
//     by pixman onto a 770 × 690 surface: every lamp range and peak cell
//     OVER at its opacity (a solid mask) from the same strips and cells
//     decoded to a8r8g8b8, every threshold line filled.
//
// The window comes from a small compiled document (Data/LevelMeterBenchDoc
// .xml) and opens on the off-screen window layer.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Area/CSectorMap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Meters/CLevelMeter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource benchLevelMeterResources[];
} // namespace brm::resources

namespace {

using namespace brm;

constexpr int kWidth = 770;
constexpr int kHeight = 690;
constexpr int kOutputChannels = 8;
constexpr int kBands = 32;
constexpr int kBandChannels = 2;
const char* const kBandMeters[] = {"in", "out", "gr", "bal", "corr", "out2"};

using brm::bench::fail;

struct Editor {
    CObject* root = nullptr;
    CView* main = nullptr;
    CWindowRenderer* window = nullptr;
    std::vector<CLevelMeter*> meters; // the output meter first
    std::vector<CString> streams;
    int step = 0;
};

/// A level that sweeps with the step: 0 … 1, different per channel and band.
double sweep(int step, int channel, int band) {
    const double phase = 0.013 * step + 0.17 * channel + 0.09 * band;
    return 0.5 + 0.45 * std::sin(phase * 6.283185307179586);
}

/// New readings for every listener: amplitudes for the level meters, a
/// ratio around 1 for gain reduction and balance, −1 … 1 for correlation.
void feed(Editor& ed) {
    const int step = ed.step++;
    CAudioVizDataMeter record;
    for (size_t m = 0; m < ed.meters.size(); ++m) {
        CLevelMeterListener* listener = ed.meters[m]->firstListener();
        const bool output = m == 0;
        const int channels = output ? kOutputChannels : kBandChannels;
        const int bands = output ? 1 : kBands;
        for (int c = 0; c < channels; ++c) {
            for (int b = 0; b < bands; ++b) {
                const double s = sweep(step, c, b);
                double value = s;
                if (!output &&
                    (std::strcmp(kBandMeters[m - 1], "gr") == 0 || std::strcmp(kBandMeters[m - 1], "bal") == 0))
                    value = 0.25 + 3.0 * s;
                else if (!output && std::strcmp(kBandMeters[m - 1], "corr") == 0)
                    value = 2.0 * s - 1.0;
                record.channel = uint32_t(c);
                record.element = uint32_t(b);
                record.group = 0;
                record.value1 = value;
                record.value2 = value * 1.2;
                listener->onVizRecord(ed.streams[m], record);
            }
        }
    }
}

void renderPass(Editor& ed) {
    ed.window->sectorMap->invalidateRect(CAreaRect{0.0, 0.0, double(kWidth), double(kHeight)});
    if (CError e = ed.window->render())
        fail("render", std::move(e));
}

/// The started library, the window and its meters, made once.
Editor& editor() {
    static Editor* made = [] {
        // The window object opens its window on the off-screen layer.
        platform::setWindowSystem(&platform::namedWindowSystem("offscreen"));
        installStartupServices(productResources());
        if (!libraryAttach())
            fail("library start-up failed", nullptr);
        CResourceReader::registerResources(resources::benchLevelMeterResources);
        auto* ed = new Editor;
        if (CError e = CApplication::instance()->initRootObject(ed->root, CString("LevelMeterBenchDoc.xml")))
            fail("document", std::move(e));
        ed->main = dynamic_cast<CView*>(ed->root->resolvePath(CString("ui.main")));
        ed->window = dynamic_cast<CWindowRenderer*>(ed->root->resolvePath(CString("ui.main.window-renderer")));
        if (ed->main == nullptr || ed->window == nullptr)
            fail("window", nullptr);
        std::vector<std::string> paths = {"ui.main.output.meter"};
        ed->streams.push_back(CString("output"));
        for (const char* name : kBandMeters) {
            paths.push_back(std::string("ui.main.band-") + name + ".meter");
            ed->streams.push_back(CString((std::string("band-") + name).c_str()));
        }
        for (const std::string& path : paths) {
            auto* meter = dynamic_cast<CLevelMeter*>(ed->root->resolvePath(CString(path.c_str())));
            if (meter == nullptr || meter->firstListener() == nullptr)
                fail("meter", nullptr);
            ed->meters.push_back(meter);
        }
        if (CError e = CViewArea::update(ed->main->area()))
            fail("layout", std::move(e));
        if (CError e = ed->window->sectorMap->resize(ed->main, kWidth, kHeight))
            fail("sectors", std::move(e));
        // Two passes: channel and band counts arrive, lamps are laid out.
        for (int i = 0; i < 3; ++i) {
            feed(*ed);
            renderPass(*ed);
        }
        for (CLevelMeter* meter : ed->meters)
            if (meter->drawItemCount() == 0 || meter->lampCount() < 2)
                fail("meter without items", nullptr);
        return ed;
    }();
    return *made;
}

void levelMeterPass(benchmark::State& state) {
    Editor& ed = editor();
    int64_t items = 0;
    for (auto _ : state) {
        feed(ed);
        renderPass(ed);
        benchmark::ClobberMemory();
    }
    for (CLevelMeter* meter : ed.meters)
        items += meter->drawItemCount();
    state.counters["items"] = double(items);
    state.SetItemsProcessed(state.iterations());
}

// --- The pixman reference ------------------------------------------------------------------

/// An image layer decoded to premultiplied a8r8g8b8 (alpha 255 where the
/// layer drew, 0 elsewhere), through `colour` for grey layers.
struct Decoded {
    std::vector<uint32_t> bits;
    pixman_image_t* image = nullptr;
};

Decoded decode(const CImageLayer& layer, const CColor& colour) {
    Decoded out;
    const int w = int(layer.fullWidth());
    const int h = int(layer.fullHeight());
    CLinearBitmap black, white;
    if (black.resize(uint32_t(w), uint32_t(h)) != nullptr || white.resize(uint32_t(w), uint32_t(h)) != nullptr)
        fail("decode", nullptr);
    std::memset(black.pixels(), 0, size_t(black.stride()) * uint32_t(h));
    std::memset(white.pixels(), 255, size_t(white.stride()) * uint32_t(h));
    black.drawImage(layer, 0, 0, CPixelRect{0, 0, w, h}, colour, 1.0, false);
    white.drawImage(layer, 0, 0, CPixelRect{0, 0, w, h}, colour, 1.0, false);
    out.bits.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = black.pixels() + size_t(y) * black.stride() + size_t(x) * 4;
            const uint8_t* b = white.pixels() + size_t(y) * white.stride() + size_t(x) * 4;
            const bool drawn = std::memcmp(a, b, 3) == 0;
            out.bits[size_t(y) * size_t(w) + size_t(x)] =
                drawn ? 0xFF000000u | uint32_t(a[2]) << 16 | uint32_t(a[1]) << 8 | a[0] : 0u;
        }
    }
    out.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, out.bits.data(), w * 4);
    return out;
}

struct Reference {
    std::vector<uint32_t> targetBits;
    pixman_image_t* target = nullptr;
    pixman_image_t* masks[256] = {};
    struct Meter {
        const CLevelMeter* meter;
        int32_t x, y;
        const CImageLayer* layers[4];
        Decoded decoded[4];
    };
    std::vector<Meter> meters;
};

Reference& reference() {
    static Reference* made = [] {
        Editor& ed = editor();
        auto* r = new Reference;
        r->targetBits.assign(size_t(kWidth) * kHeight, 0xFF202428u);
        r->target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, r->targetBits.data(), kWidth * 4);
        for (int a = 0; a < 256; ++a) {
            const uint16_t alpha = uint16_t(a * 257);
            const pixman_color_t c{alpha, alpha, alpha, alpha};
            r->masks[a] = pixman_image_create_solid_fill(&c);
        }
        CColor grey;
        uint8_t* t = grey.makeOwnedRamps();
        for (int i = 0; i < 768; ++i)
            t[i] = uint8_t(i & 255);
        grey.setOpacity(1.0);
        for (CLevelMeter* meter : ed.meters) {
            const CAreaRect rect = meter->meterRect();
            Reference::Meter m{meter, int32_t(rect.x), int32_t(rect.y), {}, {}};
            m.layers[0] = meter->lampStrip(0);
            m.layers[1] = meter->lampStrip(1);
            m.layers[2] = meter->lampCellImage(0);
            m.layers[3] = meter->lampCellImage(1);
            for (int i = 0; i < 4; ++i)
                m.decoded[i] = decode(*m.layers[i], grey);
            r->meters.push_back(std::move(m));
        }
        return r;
    }();
    return *made;
}

void referencePixman(benchmark::State& state) {
    Reference& r = reference();
    const pixman_color_t threshold{0xF000, 0xA000, 0x3000, 0xFFFF};
    for (auto _ : state) {
        for (const Reference::Meter& m : r.meters) {
            for (int32_t i = 0; i < m.meter->drawItemCount(); ++i) {
                const CLevelMeterDrawItem& item = m.meter->drawItem(i);
                if (item.image == nullptr) {
                    const pixman_box32_t box{m.x + int32_t(item.x), m.y + int32_t(item.y),
                                             m.x + int32_t(item.x + item.width), m.y + int32_t(item.y + item.height)};
                    pixman_image_fill_boxes(PIXMAN_OP_OVER, r.target, &threshold, 1, &box);
                    continue;
                }
                int which = 0;
                while (which < 4 && m.layers[which] != item.image)
                    ++which;
                if (which == 4)
                    continue;
                pixman_image_t* source = m.decoded[which].image;
                pixman_image_t* mask = r.masks[int(std::lround(std::clamp(item.opacity, 0.0, 1.0) * 255.0))];
                if (item.ownSlot) {
                    // The strip at the column's origin, clipped to the range.
                    const int32_t dx = m.x + int32_t(item.x), dy = m.y + int32_t(item.y);
                    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, r.target, dx - item.imageX, dy - item.imageY,
                                             0, 0, dx, dy, int32_t(item.width), int32_t(item.height));
                } else {
                    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, r.target, 0, 0, 0, 0, item.imageX,
                                             item.imageY, int32_t(item.image->fullWidth()),
                                             int32_t(item.image->fullHeight()));
                }
            }
        }
        benchmark::DoNotOptimize(r.targetBits.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(levelMeterPass)->Name("LevelMeter/pass/770x690/8ch+6x32bands");
BENCHMARK(referencePixman)->Name("Reference/pixman-over/same-items");

BENCHMARK_MAIN();
