// Raster operations of CLinearBitmap beside pixman doing the same work in the
// same run: opaque and translucent fills, whole copies, a blend of two
// bitmaps at half and at 0.3 weight, a translucent and an opaque 128 × 128
// image, and a 128 × 128 layer of one coverage byte a pixel at weight 0.15
// (the overlays' case: a light or a shadow; pixman: a solid source through
// an a8 mask), on one sector
// (128 × 128) and on a 770 × 690 bitmap, with our row loops at each
// processor level the machine has. pixman works on x8r8g8b8 images (the
// same byte order); its OVER composites take a premultiplied source.
//
// Every benchmark iteration is one round: a burst of our operation, then a
// burst of pixman's, each timed on its own, so load on the shared machine
// falls on both alike. The counters give the median time of one operation
// over the rounds, ours (ours_ns) and pixman's (pixman_ns), and the median
// of the rounds' ratios (ratio, ours over pixman: below 1 is faster).
// Nothing is allocated inside the timed loops.
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "Raster/CRasterKernels.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using namespace brm;

constexpr int kLayerSide = 128;

CColor makeRamp() {
    CColor ramp;
    uint8_t* t = ramp.makeOwnedRamps();
    for (int i = 0; i < 768; ++i)
        t[i] = uint8_t(i * 13);
    ramp.setOpacity(1.0);
    return ramp;
}

// A translucent picture: blue, green, red, coverage 4…248 (every pixel a
// translucent run pixel).
std::vector<uint8_t> translucentPicture() {
    std::vector<uint8_t> p(size_t(kLayerSide) * kLayerSide * 4);
    for (int y = 0; y < kLayerSide; ++y)
        for (int x = 0; x < kLayerSide; ++x) {
            uint8_t* q = &p[(size_t(y) * kLayerSide + x) * 4];
            q[0] = uint8_t(x * 2);
            q[1] = uint8_t(y * 2);
            q[2] = uint8_t(x + y);
            q[3] = uint8_t(4 + (x * 3 + y * 5) % 245);
        }
    return p;
}

struct Bitmaps {
    CLinearBitmap target, source;
    Bitmaps(int w, int h) {
        target.resize(w, h).drop();
        source.resize(w, h).drop();
        for (size_t i = 0; i < size_t(w) * h * 4; ++i) {
            target.pixels()[i] = uint8_t(i * 7);
            source.pixels()[i] = uint8_t(i * 11);
        }
    }
};

struct PixmanImages {
    std::vector<uint32_t> targetBits, sourceBits, layerBits;
    pixman_image_t* target = nullptr;
    pixman_image_t* source = nullptr;
    pixman_image_t* layer = nullptr;
    PixmanImages(int w, int h)
        : targetBits(size_t(w) * h), sourceBits(size_t(w) * h), layerBits(size_t(kLayerSide) * kLayerSide) {
        for (size_t i = 0; i < targetBits.size(); ++i) {
            targetBits[i] = uint32_t(i * 2654435761u);
            sourceBits[i] = uint32_t(i * 40503u);
        }
        const std::vector<uint8_t> p = translucentPicture();
        for (size_t i = 0; i < layerBits.size(); ++i) {
            const uint32_t a = p[i * 4 + 3];
            auto pre = [&](uint32_t c) { return (c * a + 127) / 255; };
            layerBits[i] = a << 24 | pre(p[i * 4 + 2]) << 16 | pre(p[i * 4 + 1]) << 8 | pre(p[i * 4]);
        }
        target = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, targetBits.data(), w * 4);
        source = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, sourceBits.data(), w * 4);
        layer = pixman_image_create_bits(PIXMAN_a8r8g8b8, kLayerSide, kLayerSide, layerBits.data(), kLayerSide * 4);
    }
    ~PixmanImages() {
        pixman_image_unref(target);
        pixman_image_unref(source);
        pixman_image_unref(layer);
    }
};

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Times `count` calls of `op` in seconds.
double burst(const std::function<void()>& op, int count) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        op();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One operation of ours and pixman's, prepared on bitmaps of one size.
struct Pair {
    std::function<void()> ours, pixman;
};

// Runs rounds of `ours` and `pixman` in turn (bursts of about 50 µs each)
// and reports both medians and the ratio.
void runPair(benchmark::State& state, const Pair& pair, int64_t pixelsPerOp) {
    const auto level = raster::RasterLevel(state.range(2));
    if (!raster::setRasterLevelForTest(level)) {
        state.SkipWithError("the processor lacks this level");
        return;
    }
    // Burst length from one warm call of each.
    pair.ours();
    pair.pixman();
    const double once = std::max(burst(pair.ours, 1), burst(pair.pixman, 1));
    const int count = std::clamp(int(50e-6 / std::max(once, 1e-9)), 1, 10000);
    std::vector<double> ours, pixman, ratios;
    for (auto _ : state) {
        const double a = burst(pair.ours, count);
        const double b = burst(pair.pixman, count);
        ours.push_back(a / count);
        pixman.push_back(b / count);
        ratios.push_back(a / b);
        state.SetIterationTime(a + b);
    }
    state.counters["ours_ns"] = median(ours) * 1e9;
    state.counters["pixman_ns"] = median(pixman) * 1e9;
    state.counters["ratio"] = median(ratios);
    state.counters["ours_px/s"] = double(pixelsPerOp) / std::max(median(ours), 1e-12);
    raster::resetRasterLevelForTest();
}

void fill(benchmark::State& state, bool translucent) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Bitmaps b(w, h);
    PixmanImages p(w, h);
    const CColor ramp = makeRamp();
    const CPixelRect all{0, 0, w, h};
    const pixman_color_t colour =
        translucent ? pixman_color_t{0x4000, 0x6000, 0x2000, 0x8000} : pixman_color_t{0x8000, 0xC000, 0x4000, 0xFFFF};
    const pixman_rectangle16_t rect = {0, 0, uint16_t(w), uint16_t(h)};
    const double opacity = translucent ? 0.5 : 1.0;
    const pixman_op_t op = translucent ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
    runPair(state,
            {[&] { b.target.fillRect(all, ramp, 200, opacity); },
             [&] { pixman_image_fill_rectangles(op, p.target, &colour, 1, &rect); }},
            int64_t(w) * h);
}

void copy(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Bitmaps b(w, h);
    PixmanImages p(w, h);
    runPair(state,
            {[&] { b.target.copyFrom(b.source); },
             [&] { pixman_image_composite32(PIXMAN_OP_SRC, p.source, nullptr, p.target, 0, 0, 0, 0, 0, 0, w, h); }},
            int64_t(w) * h);
}

// A blend at `opacity` beside pixman's OVER through a solid mask of the
// same weight.
void blend(benchmark::State& state, double opacity) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Bitmaps b(w, h);
    PixmanImages p(w, h);
    const CPixelRect all{0, 0, w, h};
    const uint16_t weight = uint16_t(opacity * 65535.0 + 0.5);
    const pixman_color_t grey = {weight, weight, weight, weight};
    pixman_image_t* mask = pixman_image_create_solid_fill(&grey);
    runPair(state,
            {[&] { b.target.blendRect(b.source, opacity, all); },
             [&] { pixman_image_composite32(PIXMAN_OP_OVER, p.source, mask, p.target, 0, 0, 0, 0, 0, 0, w, h); }},
            int64_t(w) * h);
    pixman_image_unref(mask);
}

// Opaque: the same picture with every coverage 255 (opaque runs of three
// bytes a pixel), beside pixman's OVER of the opaque image.
void image(benchmark::State& state, bool opaque) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Bitmaps b(w, h);
    PixmanImages p(w, h);
    const CColor ramp = makeRamp();
    std::vector<uint8_t> picture = translucentPicture();
    if (opaque) {
        for (size_t i = 3; i < picture.size(); i += 4)
            picture[i] = 255;
        for (size_t i = 0; i < p.layerBits.size(); ++i)
            p.layerBits[i] =
                0xFF000000u | uint32_t(picture[i * 4 + 2]) << 16 | uint32_t(picture[i * 4 + 1]) << 8 | picture[i * 4];
    }
    CImageLayer layer;
    layer.encodePixels(1.0, 0, picture.data(), kLayerSide, kLayerSide, 32, 0, 0, 0, 0, 0.0, 4, false);
    const CPixelRect all{0, 0, w, h};
    runPair(state,
            {[&] { b.target.drawImage(layer, 0, 0, all, ramp, 1.0, false); },
             [&] {
                 pixman_image_composite32(PIXMAN_OP_OVER, p.layer, nullptr, p.target, 0, 0, 0, 0, 0, 0, kLayerSide,
                                          kLayerSide);
             }},
            int64_t(kLayerSide) * kLayerSide);
}

// A layer of one coverage byte a pixel (coverage 4…248, every pixel a
// translucent run pixel) in shade 255 of the ramp at weight 0.15, beside
// pixman's OVER of the solid colour at alpha 0.15 through the coverage as
// an a8 mask.
void coverage(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Bitmaps b(w, h);
    PixmanImages p(w, h);
    const CColor ramp = makeRamp();
    const std::vector<uint8_t> picture = translucentPicture();
    CImageLayer layer;
    layer.encodePixels(1.0, 0, picture.data(), kLayerSide, kLayerSide, 32, 0, 0, 0, 0, 0.0, 1, false);
    std::vector<uint8_t> maskBits(size_t(kLayerSide) * kLayerSide);
    for (size_t i = 0; i < maskBits.size(); ++i)
        maskBits[i] = picture[i * 4 + 3];
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kLayerSide, kLayerSide,
                                                    reinterpret_cast<uint32_t*>(maskBits.data()), kLayerSide);
    const uint16_t a = uint16_t(0.15 * 65535.0 + 0.5);
    auto pre = [&](int c) { return uint16_t(uint32_t(c) * 257u * a / 65535u); };
    const uint8_t* t = ramp.ramps();
    const pixman_color_t colour = {pre(t[255]), pre(t[256 + 255]), pre(t[512 + 255]), a};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    const CPixelRect all{0, 0, w, h};
    runPair(state,
            {[&] { b.target.drawImage(layer, 0, 0, all, ramp, 0.15, false); },
             [&] {
                 pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, p.target, 0, 0, 0, 0, 0, 0, kLayerSide,
                                          kLayerSide);
             }},
            int64_t(kLayerSide) * kLayerSide);
    pixman_image_unref(solid);
    pixman_image_unref(mask);
}

// Sizes × our levels (0 plain, 1 SSE2, 2 AVX2, 3 AVX-512); a level the
// processor lacks is reported as skipped.
void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "level"});
    for (int64_t level = 0; level < raster::kRasterLevelCount; ++level) {
        b->Args({128, 128, level});
        b->Args({770, 690, level});
    }
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

} // namespace

BENCHMARK_CAPTURE(fill, opaque, false)->Name("Raster/fillOpaque")->Apply(shapes);
BENCHMARK_CAPTURE(fill, translucent, true)->Name("Raster/fillTranslucent")->Apply(shapes);
BENCHMARK(copy)->Name("Raster/copy")->Apply(shapes);
BENCHMARK_CAPTURE(blend, half, 0.5)->Name("Raster/blendHalf")->Apply(shapes);
BENCHMARK_CAPTURE(blend, third, 0.3)->Name("Raster/blend30")->Apply(shapes);
BENCHMARK_CAPTURE(image, translucent, false)->Name("Raster/image128Translucent")->Apply(shapes);
BENCHMARK_CAPTURE(image, opaque, true)->Name("Raster/image128Opaque")->Apply(shapes);
BENCHMARK(coverage)->Name("Raster/coverage128Weight15")->Apply(shapes);

BENCHMARK_MAIN();
