#pragma once
// The row loops of the raster operations, once per processor level: plain
// C++ (the reference every other level must match byte for byte), SSE2 (the
// x86-64 baseline), AVX2 and AVX-512 (byte and word operations). The level
// is picked once from the processor's identification (through
// brm::platform::cpu(), so tests can pose as another processor); every level
// computes exactly the same bytes, only faster.
//
// Threads: the level is fixed on first use (thread-safe); tests may change
// it while no drawing runs.
#include <cstdint>

namespace brm::raster {

enum class RasterLevel : int32_t {
    Scalar = 0,
    Sse2 = 1,
    Avx2 = 2,
    Avx512 = 3,
};
constexpr int32_t kRasterLevelCount = 4;

/// One level's row loops. Rows may start at any byte address; `pixels` and
/// `bytes` may be any count ≥ 0. The fourth byte of a pixel is changed only
/// by `blend`.
struct RasterKernels {
    /// Blue, green, red of every pixel := `colour` (bytes 0..2 of it).
    void (*fillOpaque)(uint8_t* d, int64_t pixels, uint32_t colour);
    /// d := floor((d × 256 + c × a − d × a) / 256) per blue, green, red, with
    /// c the bytes of `colour`, a in 1..254.
    void (*fillTranslucent)(uint8_t* d, int64_t pixels, uint32_t colour, uint32_t a);
    /// d := floor((d × 65536 + (s − d) × w + 32768) / 65536) for every byte,
    /// w in 0..65534.
    void (*blend)(uint8_t* d, const uint8_t* s, int64_t bytes, uint32_t w);
    /// Translucent four-byte layer pixels (blue, green, red, alpha) at full
    /// weight: d := floor((d × 256 + (c − d) × a) / 256) per blue, green, red.
    void (*drawTranslucent4)(uint8_t* d, const uint8_t* s, int64_t pixels);
    /// Opaque layer pixels of three bytes (blue, green, red) at full weight:
    /// d := c per blue, green, red. Reads exactly pixels × 3 bytes of s.
    void (*drawOpaque4)(uint8_t* d, const uint8_t* s, int64_t pixels);
    /// Translucent one-byte coverage pixels in one colour at partial weight
    /// (coverage a from `a`, one byte a pixel; op in 1..32639, the weight in
    /// 1/32768): w := a × op; d := floor((d × 2^23 + (c − d) × w) / 2^23)
    /// per blue, green, red, with c the bytes of `colour`. Reads exactly
    /// `pixels` bytes of a.
    void (*drawCoverage)(uint8_t* d, const uint8_t* a, int64_t pixels, uint32_t colour, uint32_t op);
};

/// The loops of one level. A level the processor lacks may still be asked
/// for (tests compare the table); its loops must not be run.
const RasterKernels& rasterKernels(RasterLevel level);

/// The loops of the level in force.
const RasterKernels& rasterKernels();

/// The highest level the processor (as the provider in force reports it)
/// and the operating system support.
RasterLevel highestRasterLevel();

/// The level in force: the highest supported, unless a test set another.
RasterLevel rasterLevel();

/// Tests only: makes `level` the level in force. Refuses (false, nothing
/// changed) a level above the highest supported one.
bool setRasterLevelForTest(RasterLevel level);

/// Tests only: forgets the detection, so the next use asks the provider in
/// force again.
void resetRasterLevelForTest();

namespace detail {
// Each level's table, defined in its own translation unit compiled for it.
extern const RasterKernels kScalarKernels;
extern const RasterKernels kSse2Kernels;
extern const RasterKernels kAvx2Kernels;
extern const RasterKernels kAvx512Kernels;
} // namespace detail

} // namespace brm::raster
