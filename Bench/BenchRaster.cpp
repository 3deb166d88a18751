// Raster operations of CLinearBitmap beside pixman doing the same work in the
// same run: opaque and translucent fills, whole copies, a blend of two
// bitmaps at half weight and a translucent 128 × 128 image, on one sector
// (128 × 128) and on a 770 × 690 bitmap. pixman works on x8r8g8b8 images
// (the same byte order); its OVER composites take a premultiplied source.
// Nothing is allocated inside the timed loops.
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CLinearBitmap.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

namespace {

using namespace brm;

constexpr int kLayerSide = 128;

CColor makeRamp()
{
    CColor ramp;
    uint8_t* t = ramp.makeOwnedRamps();
    for (int i = 0; i < 768; ++i)
        t[i] = uint8_t(i * 13);
    ramp.setOpacity(1.0);
    return ramp;
}

// A translucent picture: blue, green, red, coverage 4…248 (every pixel a
// translucent run pixel).
std::vector<uint8_t> translucentPicture()
{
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
    Bitmaps(int w, int h)
    {
        target.resize(w, h);
        source.resize(w, h);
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
    pixman_image_t* half = nullptr;
    PixmanImages(int w, int h)
        : targetBits(size_t(w) * h), sourceBits(size_t(w) * h), layerBits(size_t(kLayerSide) * kLayerSide)
    {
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
        const pixman_color_t halfGrey = {0x8000, 0x8000, 0x8000, 0x8000};
        half = pixman_image_create_solid_fill(&halfGrey);
    }
    ~PixmanImages()
    {
        pixman_image_unref(target);
        pixman_image_unref(source);
        pixman_image_unref(layer);
        pixman_image_unref(half);
    }
};

void setPixels(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// --- brm ------------------------------------------------------------------------------

void brmFill(benchmark::State& state, double opacity)
{
    Bitmaps b(int(state.range(0)), int(state.range(1)));
    const CColor ramp = makeRamp();
    const CPixelRect all{0, 0, int32_t(state.range(0)), int32_t(state.range(1))};
    for (auto _ : state) {
        b.target.fillRect(all, ramp, 200, opacity);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void brmCopy(benchmark::State& state)
{
    Bitmaps b(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        b.target.copyFrom(b.source);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void brmBlend(benchmark::State& state)
{
    Bitmaps b(int(state.range(0)), int(state.range(1)));
    const CPixelRect all{0, 0, int32_t(state.range(0)), int32_t(state.range(1))};
    for (auto _ : state) {
        b.target.blendRect(b.source, 0.5, all);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void brmImage(benchmark::State& state)
{
    Bitmaps b(int(state.range(0)), int(state.range(1)));
    const CColor ramp = makeRamp();
    const std::vector<uint8_t> picture = translucentPicture();
    CImageLayer layer;
    layer.encodePixels(1.0, 0, picture.data(), kLayerSide, kLayerSide, 32, 0, 0, 0, 0, 0.0, 4, false);
    const CPixelRect all{0, 0, int32_t(state.range(0)), int32_t(state.range(1))};
    for (auto _ : state) {
        b.target.drawImage(layer, 0, 0, all, ramp, 1.0, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLayerSide * kLayerSide);
}

// --- pixman ---------------------------------------------------------------------------

void pixmanFill(benchmark::State& state, bool translucent)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    PixmanImages p(w, h);
    const pixman_color_t colour = translucent ? pixman_color_t{0x4000, 0x6000, 0x2000, 0x8000}
                                              : pixman_color_t{0x8000, 0xC000, 0x4000, 0xFFFF};
    const pixman_rectangle16_t rect = {0, 0, uint16_t(w), uint16_t(h)};
    for (auto _ : state) {
        pixman_image_fill_rectangles(translucent ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, p.target, &colour, 1, &rect);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void pixmanCopy(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    PixmanImages p(w, h);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, p.source, nullptr, p.target, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void pixmanBlend(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    PixmanImages p(w, h);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, p.source, p.half, p.target, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void pixmanImage(benchmark::State& state)
{
    PixmanImages p(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, p.layer, nullptr, p.target, 0, 0, 0, 0, 0, 0, kLayerSide,
                                 kLayerSide);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLayerSide * kLayerSide);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({128, 128})->Args({770, 690});
}

} // namespace

BENCHMARK_CAPTURE(brmFill, opaque, 1.0)->Name("Brm/fillOpaque")->Apply(sizes);
BENCHMARK_CAPTURE(pixmanFill, opaque, false)->Name("Pixman/fillOpaque")->Apply(sizes);
BENCHMARK_CAPTURE(brmFill, translucent, 0.5)->Name("Brm/fillTranslucent")->Apply(sizes);
BENCHMARK_CAPTURE(pixmanFill, translucent, true)->Name("Pixman/fillTranslucent")->Apply(sizes);
BENCHMARK(brmCopy)->Name("Brm/copy")->Apply(sizes);
BENCHMARK(pixmanCopy)->Name("Pixman/copy")->Apply(sizes);
BENCHMARK(brmBlend)->Name("Brm/blendHalf")->Apply(sizes);
BENCHMARK(pixmanBlend)->Name("Pixman/blendHalf")->Apply(sizes);
BENCHMARK(brmImage)->Name("Brm/image128Translucent")->Apply(sizes);
BENCHMARK(pixmanImage)->Name("Pixman/image128Over")->Apply(sizes);

BENCHMARK_MAIN();
